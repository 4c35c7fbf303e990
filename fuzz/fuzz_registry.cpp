// The registry file parser: whatever it accepts must be written back in a
// form it accepts again and writes the same way.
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
  // Writing may normalise (a string's terminating NUL is dropped), but what
  // it writes is a fixed point: read back and written again, it is the same.
  if (reg::FormatRegistryText(again) != written) abort();
  return 0;
}
