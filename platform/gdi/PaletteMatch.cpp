// Nearest colour-table entry for colours drawn into palette sections.
#include <algorithm>
#include <cstring>

#include "platform/gdi/GdiInternal.h"

namespace gdi {

void ColorMatcher::Use(const RGBQUAD *Table, int Count) {
  Count = std::clamp(Count, 0, 256);
  // An unchanged table keeps its sorted order and cached values, so a repeated call costs just
  // this comparison.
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
  // The cached values belong to the previous table and must go with it.
  FKeys.assign(size_t(1) << CacheBits, 0);
  FValues.assign(size_t(1) << CacheBits, 0);
  FLastRgb = 0xFFFFFFFF;
}

// Finds the entry with the smallest squared RGB distance; equal distances go to the lowest table
// index, whatever the order of the walk. An empty table gives 0.
uint8_t ColorMatcher::Search(uint32_t Rgb) const {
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
      // The green part alone is a lower bound of the distance, and it only grows further out. With
      // best at 25, an entry 5 greens away may still tie and win by its index; one 6 away (36)
      // ends this direction.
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
  // The starting value 256 never gets here: the first entry considered always beats INT32_MAX.
  return uint8_t(bestIndex);
}

// The matcher is made on first use and kept by the section. Each call compares it with the colour
// table again, so a changed table is noticed here.
ColorMatcher &MatcherOf(DIBSection &Section) {
  if (!Section.Matcher) Section.Matcher = std::make_unique<ColorMatcher>();
  Section.Matcher->Use(Section.ColorTable, Section.ColorCount);
  return *Section.Matcher;
}

} // namespace gdi
