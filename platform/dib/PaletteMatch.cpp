// Nearest colour-table entry for colours drawn into palette sections.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/dib/PaletteMatch.h"

namespace gdi {

void ColorMatcher::Use(const RGBQUAD *Table, int Count) {
  Count = std::clamp(Count, 0, 256);
  if (Count == FCount && std::memcmp(Table, FTable, sizeof(RGBQUAD) * size_t(Count)) == 0) return;
  FCount = Count;
  std::memcpy(FTable, Table, sizeof(RGBQUAD) * size_t(Count));
  // Sorting by green lets the search stop once the green distance alone
  // exceeds the best distance found.
  for (int i = 0; i < Count; ++i)
    FOrder[i] = uint8_t(i);
  std::stable_sort(FOrder, FOrder + Count,
                   [&](uint8_t A, uint8_t B) { return FTable[A].rgbGreen < FTable[B].rgbGreen; });
  for (int i = 0; i < Count; ++i)
    FGreens[i] = FTable[FOrder[i]].rgbGreen;
  FSortedCount = Count;
  FMisses = 0;
  FCellStart.clear();
  FCellEntries.clear();
  FKeys.assign(size_t(1) << CacheBits, 0);
  FValues.assign(size_t(1) << CacheBits, 0);
  FLastRgb = 0xFFFFFFFF;
}

// Many different colours (a photo, a screen) make the cell grid pay: each
// search then looks at a handful of entries instead of walking the table.
uint8_t ColorMatcher::Search(uint32_t Rgb) {
  if (FCellStart.empty()) {
    if (++FMisses < 2048 || FSortedCount == 0) return SearchSorted(Rgb);
    BuildGrid();
  }
  const int r = int((Rgb >> 16) & 0xFF), g = int((Rgb >> 8) & 0xFF), b = int(Rgb & 0xFF);
  const int cell = ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
  int best = INT32_MAX, bestIndex = 0;
  for (uint32_t k = FCellStart[size_t(cell)]; k < FCellStart[size_t(cell) + 1]; ++k) {
    const RGBQUAD &q = FTable[FCellEntries[size_t(k)]];
    const int dr = q.rgbRed - r, dg = q.rgbGreen - g, db = q.rgbBlue - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best) { // ascending index: a tie keeps the lower one
      best = d;
      bestIndex = FCellEntries[size_t(k)];
    }
  }
  return uint8_t(bestIndex);
}

void ColorMatcher::BuildGrid() {
  // An entry can be nearest to some colour of a cell only if its smallest
  // distance to the cell is at most the largest distance from the cell of
  // the entry that is farthest at worst the least.
  auto axis = [](int Lo, int V, int &Min, int &Max) {
    const int hi = Lo + 15;
    const int dmin = V < Lo ? Lo - V : (V > hi ? V - hi : 0);
    const int dmax = std::max(std::abs(V - Lo), std::abs(V - hi));
    Min = dmin * dmin;
    Max = dmax * dmax;
  };
  FCellStart.assign(4097, 0);
  FCellEntries.clear();
  FCellEntries.reserve(size_t(4096) * 8);
  int minD[256], maxD[256];
  for (int cell = 0; cell < 4096; ++cell) {
    const int r0 = (cell >> 8) << 4, g0 = ((cell >> 4) & 15) << 4, b0 = (cell & 15) << 4;
    int limit = INT32_MAX;
    for (int i = 0; i < FCount; ++i) {
      int minR, minG, minB, maxR, maxG, maxB;
      axis(r0, FTable[i].rgbRed, minR, maxR);
      axis(g0, FTable[i].rgbGreen, minG, maxG);
      axis(b0, FTable[i].rgbBlue, minB, maxB);
      minD[i] = minR + minG + minB;
      maxD[i] = maxR + maxG + maxB;
      limit = std::min(limit, maxD[i]);
    }
    for (int i = 0; i < FCount; ++i)
      if (minD[i] <= limit) FCellEntries.push_back(uint8_t(i));
    FCellStart[size_t(cell) + 1] = uint32_t(FCellEntries.size());
  }
}

uint8_t ColorMatcher::SearchSorted(uint32_t Rgb) const {
  if (FSortedCount == 0) return 0;
  const int r = int((Rgb >> 16) & 0xFF), g = int((Rgb >> 8) & 0xFF), b = int(Rgb & 0xFF);
  int best = INT32_MAX, bestIndex = 256;
  auto consider = [&](int Pos) {
    const RGBQUAD &q = FTable[FOrder[Pos]];
    const int dr = q.rgbRed - r, dg = q.rgbGreen - g, db = q.rgbBlue - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best || (d == best && FOrder[Pos] < bestIndex)) {
      best = d;
      bestIndex = FOrder[Pos];
    }
  };
  // Walk outwards from the first entry with green >= g.
  const int start = int(std::lower_bound(FGreens, FGreens + FSortedCount, uint8_t(g)) - FGreens);
  int up = start, down = start - 1;
  while (up < FSortedCount || down >= 0) {
    bool progressed = false;
    if (up < FSortedCount) {
      const int dg = FGreens[up] - g;
      if (dg * dg <= best) {
        consider(up++);
        progressed = true;
      } else {
        up = FSortedCount;
      }
    }
    if (down >= 0) {
      const int dg = g - FGreens[down];
      if (dg * dg <= best) {
        consider(down--);
        progressed = true;
      } else {
        down = -1;
      }
    }
    if (!progressed && up >= FSortedCount && down < 0) break;
  }
  return uint8_t(bestIndex);
}

ColorMatcher &MatcherOf(DIBSection &Section) {
  if (!Section.Matcher) Section.Matcher = std::make_unique<ColorMatcher>();
  Section.Matcher->Use(Section.ColorTable, Section.ColorCount);
  return *Section.Matcher;
}

} // namespace gdi
