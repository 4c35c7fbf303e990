#include "FuzzReader.h"
#include "pgraphic/formats/TIFF.h"

namespace {
// Bit 0: walk the whole directory chain (so that the index counts); bits 1
// and 2: how many directories the walk follows.
void SetOptions(uint8_t Bits) {
  SetTIFFReaderOptionDefaults();
  TIFFReadAllImages = Bits & 1;
  constexpr int32_t most[4] = {1000, 1, 2, 5};
  TIFFMaxImages = most[(Bits >> 1) & 3];
}
} // namespace

PG_READER_FUZZ_TARGET_WITH_OPTIONS("tiff", SetOptions)
