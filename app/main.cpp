// Placeholder entry until the selection tool's windows are built.
#include <cstdio>

int main() {
  std::puts("quillmark: the selection tool is not built yet");
  return 0;
}
