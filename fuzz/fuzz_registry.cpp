// The registry file parser: whatever it accepts must be written back in a
// form it accepts again with the same keys and values.
#include <cstdlib>
#include <string_view>

#include "platform/registry/RegistryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size > reg::MaxRegistryFileBytes) return 0;
  std::string_view text(reinterpret_cast<const char *>(Data), Size);
  reg::RegHive hive;
  if (!reg::ParseRegistryText(text, hive)) return 0;
  const std::string written = reg::FormatRegistryText(hive);
  reg::RegHive again;
  if (!reg::ParseRegistryText(written, again)) abort();
  if (again.Keys.size() != hive.Keys.size()) abort();
  for (size_t i = 0; i < hive.Keys.size(); ++i) {
    const reg::RegKey &a = hive.Keys[i], &b = again.Keys[i];
    if (!reg::SameName(a.Path, b.Path) || a.Values.size() != b.Values.size()) abort();
    for (size_t v = 0; v < a.Values.size(); ++v)
      if (a.Values[v].Name != b.Values[v].Name || a.Values[v].Type != b.Values[v].Type ||
          a.Values[v].Data != b.Values[v].Data)
        abort();
  }
  return 0;
}
