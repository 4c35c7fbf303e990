// Nearest colour-table entries for drawing into palette DIB sections. Data
// only, so the sections that own a matcher need no windowing toolkit.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dib/Gdi.h"

namespace gdi {

// Nearest entry of a colour table (squared RGB distance, lowest index on a
// tie), with a one-entry memo and a direct-mapped cache of answers.
class ColorMatcher {
public:
  // Makes the matcher answer for Table; cheap when the table is unchanged
  // (the section's table may be written directly, so it is compared).
  void Use(const RGBQUAD *Table, int Count);
  uint8_t Nearest(uint32_t Rgb) {
    Rgb &= 0xFFFFFF;
    if (Rgb == FLastRgb) return FLastIndex;
    const uint32_t h = (Rgb * 0x9E3779B1u) >> (32 - CacheBits);
    uint8_t idx;
    if (FKeys[h] == (Rgb | 0x80000000u)) {
      idx = FValues[h];
    } else {
      idx = Search(Rgb);
      FKeys[h] = Rgb | 0x80000000u;
      FValues[h] = idx;
    }
    FLastRgb = Rgb;
    FLastIndex = idx;
    return idx;
  }

private:
  static constexpr int CacheBits = 15;
  uint8_t Search(uint32_t Rgb);
  uint8_t SearchSorted(uint32_t Rgb) const;
  void BuildGrid();
  RGBQUAD FTable[256]{};
  int FCount = -1;
  int FSortedCount = 0;
  uint8_t FOrder[256]{};  // indices sorted by green, then index
  uint8_t FGreens[256]{}; // green of FOrder[i]
  // After many misses: for each cell of 16 x 16 x 16 colour levels, the
  // entries that can be nearest to a colour in it, by ascending index.
  int FMisses = 0;
  std::vector<uint32_t> FCellStart; // 4097 offsets into FCellEntries
  std::vector<uint8_t> FCellEntries;
  std::vector<uint32_t> FKeys;
  std::vector<uint8_t> FValues;
  uint32_t FLastRgb = 0xFFFFFFFF;
  uint8_t FLastIndex = 0;
};
// The matcher of a palette section, prepared for its current table.
ColorMatcher &MatcherOf(DIBSection &Section);

} // namespace gdi
