#include "FuzzReader.h"
#include "pgraphic/formats/BMP.h"

namespace {
// Bit 0: 16-bit channels widened without the addend.
void SetOptions(uint8_t Bits) {
  BMPExpand16Bit = !(Bits & 1);
}
} // namespace

PG_READER_FUZZ_TARGET_WITH_OPTIONS("bmp", SetOptions)
