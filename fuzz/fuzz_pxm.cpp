// The first byte picks the extension, so that the three readers of the
// family are reached both by content and by name.
#include "FuzzReader.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::StartLibrary();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static const char *const extensions[] = {"pbm", "pgm", "ppm", ""};
  if (Size < 1) return 0;
  fuzz::ReadAs(Data + 1, Size - 1, extensions[Data[0] & 3]);
  return 0;
}
