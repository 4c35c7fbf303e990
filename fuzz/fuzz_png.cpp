#include "FuzzReader.h"
#include "pgraphic/formats/PNG.h"

namespace {
// Bit 0: the graphic's background instead of the file's.
void SetOptions(uint8_t Bits) {
  SetPNGOptionDefaults();
  PNGUseFileBackground = !(Bits & 1);
}
} // namespace

PG_READER_FUZZ_TARGET_WITH_OPTIONS("png", SetOptions)
