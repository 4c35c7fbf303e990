#include "FuzzReader.h"
#include "pgraphic/formats/JPEG.h"

namespace {
// Bits 0 and 1: the DCT method of reading.
void SetOptions(uint8_t Bits) {
  SetJPEGOptionDefaults();
  JPEGReadDCTMethod = uint8_t((Bits & 3) % 3);
}
} // namespace

PG_READER_FUZZ_TARGET_WITH_OPTIONS("jpg", SetOptions)
