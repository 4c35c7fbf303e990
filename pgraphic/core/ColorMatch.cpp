// Colour to palette index: constant-time mappings for the standard kinds, a
// seeded per-graphic cache for other palettes, and the one-entry memo in
// front of both.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "pgraphic/core/ColorInternals.h"
#include "pgraphic/core/PGMessages.h"

namespace pgcolor {

namespace {
// Slot i + 510 holds i clamped to 0..255. The range fits a colour byte plus an error of up to 255
// either way: 300 sits in slot 810 and gives 255.
constexpr std::array<uint8_t, 1021> MakeClampTable() {
  std::array<uint8_t, 1021> t{};
  for (int32_t i = -510; i <= 510; ++i)
    t[size_t(i + 510)] = uint8_t(std::clamp(i, 0, 255));
  return t;
}
} // namespace

const std::array<uint8_t, 1021> ClampTable = MakeClampTable();

// One row per cell number from Sys16Cell, listing up to three palette indices that Compute has to
// compare. Shorter lists repeat their last index, and indices ascend within a row; Compute relies
// on both to skip duplicates and to let the lower index win a tie.
const uint8_t Sys16Candidates[64][3] = {
    {0, 0, 0},   {4, 4, 4},    {4, 4, 4},    {12, 12, 12}, {2, 2, 2},    {6, 6, 6},    {6, 6, 6},
    {6, 12, 12}, {2, 2, 2},    {6, 6, 6},    {6, 6, 6},    {6, 14, 14},  {10, 10, 10}, {6, 10, 10},
    {6, 14, 14}, {14, 14, 14}, {1, 1, 1},    {5, 5, 5},    {5, 5, 5},    {5, 12, 12},  {3, 3, 3},
    {8, 8, 8},   {8, 8, 8},    {8, 12, 12},  {3, 3, 3},    {8, 8, 8},    {8, 8, 8},    {7, 8, 14},
    {3, 10, 10}, {8, 10, 10},  {7, 8, 14},   {7, 14, 14},  {1, 1, 1},    {5, 5, 5},    {5, 5, 5},
    {5, 13, 13}, {3, 3, 3},    {8, 8, 8},    {8, 8, 8},    {7, 8, 13},   {3, 3, 3},    {8, 8, 8},
    {7, 8, 8},   {7, 7, 7},    {3, 11, 11},  {7, 8, 11},   {7, 7, 7},    {7, 7, 7},    {9, 9, 9},
    {5, 9, 9},   {5, 13, 13},  {13, 13, 13}, {3, 9, 9},    {8, 9, 9},    {7, 8, 13},   {7, 13, 13},
    {3, 11, 11}, {7, 8, 11},   {7, 7, 7},    {7, 7, 7},    {11, 11, 11}, {7, 11, 11},  {7, 7, 7},
    {7, 15, 15},
};

namespace {

int32_t GreyAnswer(TPaletteIdent Ident, int32_t I) {
  switch (Ident) {
  case pBlackWhite:
    return (I + 1) / 384;
  case pSysGray4:
    return I <= 192 ? 0 : I <= 480 ? 1 : I <= 670 ? 2 : 3;
  case pGray4:
    return (I + 127) / 255;
  case pGray16:
    return (I + 25) / 51;
  case pGray236: {
    // The level nearest to I / 3, compared exactly as |3 level - I|; the
    // lower index wins a tie.
    const TColor *levels = StandardPalette(pGray236).Entries;
    int32_t best = 0, bestDist = INT32_MAX;
    for (int32_t i = 0; i < 236; ++i) {
      const int32_t d = std::abs(3 * int32_t(GetRValue(levels[i])) - I);
      if (d < bestDist) bestDist = d, best = i;
    }
    return best;
  }
  case pGray256:
    return (I + 1) / 3;
  default:
    return 0;
  }
}

// Levels change after 32, 96 and 160, but the top step comes earlier: 224 as it stands would give
// 255 / 64 = 3, so it is raised to 225 and lands on level 4.
int32_t Level125(int32_t C) {
  return ((C == 224 ? 225 : C) + 31) / 64;
}
int32_t Level216(int32_t C) {
  return (C + 24) / 51;
}

// Entry e is a candidate of a cell when it is the only nearest entry for at
// least one colour of the cell. Entries that are farther from every colour of
// the cell than some entry is from all of them are dropped first; the rest is
// decided colour by colour, with the entries grouped by their blue level so
// that the innermost loop runs over at most nine levels.
TSpecial252Candidates ComputeSpecial252() {
  const TStandardPalette pal = StandardPalette(pSpecial252);
  int32_t er[252], eg[252], eb[252];
  for (int32_t e = 0; e < 252; ++e) {
    er[e] = GetRValue(pal.Entries[e]);
    eg[e] = GetGValue(pal.Entries[e]);
    eb[e] = GetBValue(pal.Entries[e]);
  }
  // Cell k of an axis spans 32k - 16 to 32k + 15, cut to the byte range: cell 0 is 0..15, cell 1
  // is 16..47 and cell 8 is 240..255.
  auto lo = [](int32_t k) { return std::max(0, 32 * k - 16); };
  auto hi = [](int32_t k) { return std::min(255, 32 * k + 15); };
  // Squared distance from v to the closest point of the range, zero inside it; axisMax takes the
  // farthest end instead. Summed over three axes they bracket an entry's distance to the colours
  // of the cell.
  auto axisMin = [](int32_t v, int32_t l, int32_t h) {
    const int32_t d = v < l ? l - v : v > h ? v - h : 0;
    return d * d;
  };
  auto axisMax = [](int32_t v, int32_t l, int32_t h) {
    const int32_t d = std::max(std::abs(v - l), std::abs(v - h));
    return d * d;
  };

  TSpecial252Candidates out;
  out.Entries.reserve(2048);
  for (int32_t cell = 0; cell < 729; ++cell) {
    // Start holds offsets into one shared list, so a cell's candidates run from its own offset up
    // to the next one.
    out.Start[size_t(cell)] = uint16_t(out.Entries.size());
    const int32_t kr = cell / 81, kg = cell / 9 % 9, kb = cell % 9;
    const int32_t rl = lo(kr), rh = hi(kr), gl = lo(kg), gh = hi(kg), bl = lo(kb), bh = hi(kb);
    // The smallest worst case among the entries. An entry whose best case exceeds this loses for
    // every colour of the cell and can be left out of the costly loops.
    int32_t bound = INT32_MAX;
    for (int32_t e = 0; e < 252; ++e)
      bound =
          std::min(bound, axisMax(er[e], rl, rh) + axisMax(eg[e], gl, gh) + axisMax(eb[e], bl, bh));
    int32_t near[252], nearCount = 0;
    for (int32_t e = 0; e < 252; ++e)
      if (axisMin(er[e], rl, rh) + axisMin(eg[e], gl, gh) + axisMin(eb[e], bl, bh) <= bound)
        near[nearCount++] = e;
    int32_t levels[9], levelCount = 0;
    for (int32_t k = 0; k < 9; ++k)
      for (int32_t i = 0; i < nearCount; ++i)
        if ((eb[near[i]] + 16) >> 5 == k) {
          levels[levelCount++] = k;
          break;
        }

    bool wins[252] = {};
    for (int32_t r = rl; r <= rh; ++r)
      for (int32_t g = gl; g <= gh; ++g) {
        // Per blue level: the smallest red-green distance, its entry and how
        // many entries share it.
        int32_t minRG[9], who[9] = {}, ties[9] = {};
        std::fill(minRG, minRG + 9, INT32_MAX);
        for (int32_t i = 0; i < nearCount; ++i) {
          const int32_t e = near[i], k = (eb[e] + 16) >> 5;
          const int32_t d = (r - er[e]) * (r - er[e]) + (g - eg[e]) * (g - eg[e]);
          if (d < minRG[k]) {
            minRG[k] = d, who[k] = e, ties[k] = 1;
          } else if (d == minRG[k]) {
            ++ties[k];
          }
        }
        for (int32_t b = bl; b <= bh; ++b) {
          int32_t best = INT32_MAX, bestK = 0, count = 0;
          for (int32_t j = 0; j < levelCount; ++j) {
            const int32_t k = levels[j];
            // Level 8 stands for blue 255 because 256 does not fit a byte. The grouping holds only
            // while the palette's blue values are multiples of 32 or 255; another value would be
            // measured from the wrong place.
            const int32_t lb = k == 8 ? 255 : 32 * k;
            const int32_t d = minRG[k] + (b - lb) * (b - lb);
            if (d < best) {
              best = d, bestK = k, count = ties[k];
            } else if (d == best) {
              count += ties[k];
            }
          }
          // A tied colour marks no entry, so two entries of equal colour would both stay unlisted.
          if (count == 1) wins[who[bestK]] = true;
        }
      }
    for (int32_t e = 0; e < 252; ++e)
      if (wins[e]) out.Entries.push_back(uint8_t(e));
  }
  out.Start[729] = uint16_t(out.Entries.size());
  return out;
}

} // namespace

const TSpecial252Candidates &Special252Candidates() {
  static const TSpecial252Candidates lists = ComputeSpecial252();
  return lists;
}

// One byte per channel sum 0..765, taken from GreyAnswer so that users of the table and Compute
// agree; null for a kind that is not listed.
const uint8_t *GreyIndexTable(TPaletteIdent Ident) {
  static constexpr TPaletteIdent Kinds[] = {pBlackWhite, pSysGray4, pGray4,
                                            pGray16,     pGray236,  pGray256};
  static const auto tables = [] {
    std::array<std::array<uint8_t, 766>, 6> t{};
    for (size_t k = 0; k < 6; ++k)
      for (int32_t i = 0; i < 766; ++i)
        t[k][size_t(i)] = uint8_t(GreyAnswer(Kinds[k], i));
    return t;
  }();
  for (size_t k = 0; k < 6; ++k)
    if (Kinds[k] == Ident) return tables[k].data();
  return nullptr;
}

// Three runs of 256 bytes for red, green and blue, already multiplied by their place value, so an
// index is the sum of three lookups. For pSpecial125, (255, 64, 0) gives 100 + 5 + 0 = 105. The
// largest sums, 124 and 215, fit a byte. Other kinds get null.
const uint8_t *CubeIndexTable(TPaletteIdent Ident) {
  static const auto tables = [] {
    std::array<std::array<uint8_t, 768>, 2> t{};
    for (int32_t c = 0; c < 256; ++c) {
      t[0][size_t(c)] = uint8_t(Level125(c) * 25);
      t[0][size_t(256 + c)] = uint8_t(Level125(c) * 5);
      t[0][size_t(512 + c)] = uint8_t(Level125(c));
      t[1][size_t(c)] = uint8_t(Level216(c) * 36);
      t[1][size_t(256 + c)] = uint8_t(Level216(c) * 6);
      t[1][size_t(512 + c)] = uint8_t(Level216(c));
    }
    return t;
  }();
  if (Ident == pSpecial125) return tables[0].data();
  if (Ident == pSpecial216) return tables[1].data();
  return nullptr;
}

} // namespace pgcolor

using namespace pgcolor;

uint32_t TColorMatch::SearchAll(const TPixelGraphic &G, int32_t R, int32_t Gr, int32_t B) {
  uint32_t best = 0, bestDist = UINT32_MAX;
  const TColor *e = G.FPaletteEntries.data();
  for (int32_t i = 0; i < G.FPaletteCount; ++i) {
    const uint32_t d = SquaredDistance(R, Gr, B, GetRValue(e[i]), GetGValue(e[i]), GetBValue(e[i]));
    if (d < bestDist) bestDist = d, best = uint32_t(i);
  }
  return best;
}

// Builds the cache on demand when it is missing or marked dirty, so a change of palette entries
// has to set FCacheDirty. The reference holds until the next rebuild.
TPixelGraphic::TNearestColorCache &TColorMatch::Cache(TPixelGraphic &G) {
  if (G.FCacheDirty || !G.FNearestColorCache) {
    auto cache = std::make_unique<TPixelGraphic::TNearestColorCache>(); // all cleared
    // Seed the cells around every entry, nearer rings first, lower indices
    // first within a ring.
    const TColor *e = G.FPaletteEntries.data();
    // Distance must be the outer loop: the first entry to reach a cell keeps it, so with the loops
    // swapped entry 0 would claim cells that lie closer to entry 1.
    for (int32_t d = 0; d <= 4; ++d)
      for (int32_t i = 0; i < G.FPaletteCount; ++i) {
        const int32_t cr = GetRValue(e[i]) >> 3, cg = GetGValue(e[i]) >> 2,
                      cb = GetBValue(e[i]) >> 3;
        for (int32_t r = std::max(cr - d, 0); r <= std::min(cr + d, 31); ++r)
          for (int32_t g = std::max(cg - d, 0); g <= std::min(cg + d, 63); ++g)
            for (int32_t b = std::max(cb - d, 0); b <= std::min(cb + d, 31); ++b) {
              if (std::max({std::abs(r - cr), std::abs(g - cg), std::abs(b - cb)}) != d) continue;
              // Red and blue keep 5 bits and green 6. (255, 0, 8) gives (31 << 11) | 1 = 63489,
              // whose flag is bit 1 of byte 7936.
              const int32_t cell = (r << 11) | (g << 5) | b;
              uint8_t &valid = cache->Valid[cell >> 3];
              const uint8_t bit = uint8_t(1u << (cell & 7));
              if (valid & bit) continue;
              valid |= bit;
              cache->Table[cell] = uint8_t(i);
            }
      }
    // Installed only when complete, so a failed allocation above leaves the old state untouched.
    G.FNearestColorCache = std::move(cache);
    G.FCacheDirty = false;
  }
  return *G.FNearestColorCache;
}

uint32_t TColorMatch::Compute(TPixelGraphic &G, TColor Color) {
  const int32_t r = GetRValue(Color), g = GetGValue(Color), b = GetBValue(Color);
  switch (G.FPaletteIdent) {
  case pNone:
    throw EPGNoPalette(PGLangStr(lsNoPalette));
  // There is no index here; the colour itself is the pixel value.
  case pTrueColor:
    return Color;
  case pBlackWhite:
  case pSysGray4:
  case pGray4:
  case pGray16:
  case pGray236:
  case pGray256:
    return uint32_t(GreyAnswer(G.FPaletteIdent, GreyLevel3RGB(r, g, b, G.FRGBWeighting)));
  case pSys16: {
    const TColor *pal = StandardPalette(pSys16).Entries;
    auto dist = [&](uint32_t i) {
      return SquaredDistance(r, g, b, GetRValue(pal[i]), GetGValue(pal[i]), GetBValue(pal[i]));
    };
    const uint8_t *c = Sys16Candidates[Sys16Cell(r, g, b)];
    uint32_t answer = c[0];
    // A row such as {6, 12, 12} costs two distances, and a row of three equal indices costs none.
    if (c[1] != c[0] && dist(c[1]) < dist(answer)) answer = c[1];
    if (c[2] != c[1] && dist(c[2]) < dist(answer)) answer = c[2];
    return answer;
  }
  case pSpecial125:
    return uint32_t(Level125(r) * 25 + Level125(g) * 5 + Level125(b));
  case pSpecial216:
    return uint32_t(Level216(r) * 36 + Level216(g) * 6 + Level216(b));
  case pSpecial252: {
    const TColor *pal = StandardPalette(pSpecial252).Entries;
    const TSpecial252Candidates &lists = Special252Candidates();
    const int32_t cell = Special252Cell(r, g, b);
    uint32_t answer = 0, best = UINT32_MAX;
    for (int32_t k = lists.Start[size_t(cell)]; k < lists.Start[size_t(cell) + 1]; ++k) {
      const uint32_t i = lists.Entries[size_t(k)];
      const uint32_t d =
          SquaredDistance(r, g, b, GetRValue(pal[i]), GetGValue(pal[i]), GetBValue(pal[i]));
      if (d < best) best = d, answer = i;
    }
    return answer;
  }
  default: { // pUnknown, and the view's choices should one ever be stored
    if (!G.FUseNearestColorCache) return SearchAll(G, r, g, b);
    return CachedNearest(Cache(G), r, g, b,
                         [&G](int32_t R, int32_t Gr, int32_t B) { return SearchAll(G, R, Gr, B); });
  }
  }
}

// The memo holds one colour and its answer. Code that changes the palette, its kind or a matching
// setting has to set FLastAnswerInvalid, or a repeat of the last colour returns the old index.
uint32_t TPixelGraphic::NearestPaletteIndex(TColor Color) {
  if (!FLastAnswerInvalid && Color == FLastQueryColor) return FLastAnswer;
  const uint32_t answer = TColorMatch::Compute(*this, Color); // pNone throws: memo stays invalid
  FLastAnswerInvalid = false;
  FLastQueryColor = Color;
  FLastAnswer = answer;
  return answer;
}
