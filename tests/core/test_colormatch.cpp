// Colour to palette index for every kind of palette, with memo and cache.
#include <gtest/gtest.h>

#include <random>

#include "pgraphic/core/ColorInternals.h"

namespace {

// The grey kinds work on the sum of the components, so Grey(64) has the grey value 192.
TColor Grey(int32_t V) {
  return RGBColor(V, V, V);
}

uint32_t Dist(TColor A, TColor B) {
  return pgcolor::SquaredDistance(GetRValue(A), GetGValue(A), GetBValue(A), GetRValue(B),
                                  GetGValue(B), GetBValue(B));
}

struct MatchCase {
  TPaletteIdent Kind;
  // Pure red shows the difference this makes: its grey value is 228 with weighting and 255
  // without, which leads to different entries of pGray16.
  bool Weighted;
  TColor Color;
  uint32_t Index;
};

TEST(NearestPaletteIndex, StandardKinds) {
  // Most of the grey rows come in pairs whose grey values differ by one, so a threshold that moves
  // by a single step breaks one of the two. In the cubes the index is a number in base 5 or 6: for
  // pSpecial216, (26 + 24) div 51 = 0, (27 + 24) div 51 = 1 and (255 + 24) div 51 = 5 give index
  // 11.
  const MatchCase cases[] = {
      // Grey kinds map by grey value.
      {pBlackWhite, false, RGBColor(127, 127, 128), 0}, // 382
      {pBlackWhite, false, RGBColor(127, 128, 128), 1}, // 383
      {pSysGray4, false, Grey(64), 0},                  // 192
      {pSysGray4, false, RGBColor(64, 64, 65), 1},      // 193
      {pSysGray4, false, Grey(160), 1},                 // 480
      {pSysGray4, false, RGBColor(160, 160, 161), 2},   // 481
      {pSysGray4, false, RGBColor(223, 223, 224), 2},   // 670
      {pSysGray4, false, RGBColor(223, 224, 224), 3},   // 671
      {pGray4, false, RGBColor(42, 42, 43), 0},         // 127
      {pGray4, false, RGBColor(42, 43, 43), 1},         // 128
      {pGray16, true, RGBColor(255, 0, 0), 4},          // grey value 228
      {pGray16, false, RGBColor(255, 0, 0), 5},         // grey value 255
      {pGray256, false, RGBColor(0, 0, 1), 0},          // 1: (1 + 1) div 3
      {pGray256, false, RGBColor(0, 1, 1), 1},          // 2
      {pGray236, false, Grey(6), 5},                    // 6: levels 5 and 7 tie
      {pGray236, false, RGBColor(6, 6, 7), 6},          // 6.33: level 7 is nearer
      {pGray236, false, Grey(255), 235},
      // Cubes map each component to its nearest level.
      {pSpecial125, false, RGBColor(224, 223, 32), 4 * 25 + 3 * 5 + 0},
      {pSpecial125, false, RGBColor(33, 0, 0), 25},
      // (c + 24) div 51 puts 26 on level 0 although 51 is nearer.
      {pSpecial216, false, RGBColor(26, 27, 255), 0 * 36 + 1 * 6 + 5},
      // Only the cell's candidates compete.
      {pSys16, false, RGBColor(66, 192, 192), 14},
      {pSys16, false, RGBColor(200, 10, 10), 9},
      {pSpecial252, false, Grey(16), 125},
  };
  for (const MatchCase &c : cases) {
    // A new graphic for each case, so that no remembered answer of the previous case can take
    // part.
    TPixelGraphic g;
    g.SetSize(1, 1, cr8Bit);
    g.SetPaletteIdent(c.Kind);
    g.SetRGBWeighting(c.Weighted);
    EXPECT_EQ(g.NearestPaletteIndex(c.Color), c.Index)
        << "kind " << int(c.Kind) << " colour " << std::hex << c.Color;
  }
}

TEST(NearestPaletteIndex, Gray236TiesGoToTheLowerLevel) {
  TPixelGraphic g;
  g.SetSize(1, 1, cr8Bit);
  g.SetPaletteIdent(pGray236);
  g.SetRGBWeighting(false);
  // Levels 5 and 7 (entries 5 and 6): grey value 18 is exactly 6, between them.
  EXPECT_EQ(g.NearestPaletteIndex(Grey(6)), 5u);
  // Runs through all sums of three components, 0 to 765.
  for (int32_t v = 0; v <= 765; ++v) {
    const uint32_t i =
        g.NearestPaletteIndex(RGBColor(v / 3, v / 3 + (v % 3 > 1), v / 3 + (v % 3 > 0)));
    const int32_t level = GetRValue(g.GetPaletteEntry(int32_t(i)));
    for (int32_t j = 0; j < 236; ++j) {
      const int32_t other = GetRValue(g.GetPaletteEntry(j));
      // Both distances are taken on the tripled scale, where a third of a grey level is still a
      // whole number. The answer must be at least as near as each other entry and have the lowest
      // index among equals.
      const int32_t dl = std::abs(3 * level - v), dj = std::abs(3 * other - v);
      ASSERT_TRUE(dl < dj || (dl == dj && int32_t(i) <= j)) << v << " " << j;
    }
  }
}

TEST(NearestPaletteIndex, Sys16AnswersOnlyFromTheCellsCandidates) {
  TPixelGraphic g;
  g.SetSize(1, 1, cr8Bit);
  g.SetPaletteIdent(pSys16);
  std::mt19937 rng(7);
  for (int k = 0; k < 20000; ++k) {
    const int32_t r = rng() & 255, gg = rng() & 255, b = rng() & 255;
    // Two bits of each component select one of 64 cells: (66, 192, 192) falls into 1 * 16 + 3 * 4
    // + 3 = 31. An entry outside the cell's three candidates is not an acceptable answer, even if
    // it were nearer.
    const uint8_t *cand = pgcolor::Sys16Candidates[(r / 64) * 16 + (gg / 64) * 4 + b / 64];
    const uint32_t i = g.NearestPaletteIndex(RGBColor(r, gg, b));
    ASSERT_TRUE(i == cand[0] || i == cand[1] || i == cand[2]);
    // No candidate is strictly nearer than the answer.
    for (int j = 0; j < 3; ++j)
      ASSERT_GE(Dist(g.GetPaletteEntry(cand[j]), RGBColor(r, gg, b)),
                Dist(g.GetPaletteEntry(int32_t(i)), RGBColor(r, gg, b)));
  }
}

TEST(Special252, CandidateListsAre1928EntriesIn729Cells) {
  // Start holds offsets into Entries: the candidates of a cell run from Start[cell] up to, but not
  // including, Start[cell + 1]. The extra offset at 729 closes the last cell.
  const pgcolor::TSpecial252Candidates &lists = pgcolor::Special252Candidates();
  EXPECT_EQ(lists.Entries.size(), 1928u);
  EXPECT_EQ(lists.Start[0], 0);
  EXPECT_EQ(lists.Start[729], 1928);
  for (int32_t cell = 0; cell < 729; ++cell) {
    const int32_t n = lists.Start[cell + 1] - lists.Start[cell];
    // An empty list would leave the colours of that cell without an answer. The loop below also
    // requires strictly rising indices, which rules out duplicates.
    EXPECT_GE(n, 1) << cell;
    EXPECT_LE(n, 8) << cell;
    for (int32_t k = lists.Start[cell] + 1; k < lists.Start[cell + 1]; ++k)
      EXPECT_LT(lists.Entries[k - 1], lists.Entries[k]) << cell;
  }
}

// The definition, colour by colour, for a few cells: the entries that are
// the only nearest one for some colour of the cell.
TEST(Special252, CandidateListsMatchTheDefinition) {
  TPixelGraphic g;
  g.SetSize(1, 1, cr8Bit);
  g.SetPaletteIdent(pSpecial252);
  const pgcolor::TSpecial252Candidates &lists = pgcolor::Special252Candidates();
  // Both extreme corners, two inner cells and one on the border of the cube. An inner cell has 32
  // * 32 * 32 = 32768 colours, and each is measured against all 252 entries.
  for (const int32_t cell : {0, 1 * 81 + 1 * 9 + 1, 4 * 81 + 5 * 9 + 6, 728, 8 * 81 + 0 * 9 + 3}) {
    // Undoes the base 9 numbering: cell 651 gives 651 / 81 = 8, 651 / 9 % 9 = 0 and 651 % 9 = 3.
    const int32_t kr = cell / 81, kg = cell / 9 % 9, kb = cell % 9;
    // Cells are centred on multiples of 32. Cell 1 spans 16 to 47, while the clamping leaves cell
    // 0 with 0 to 15 and cell 8 with 240 to 255.
    auto lo = [](int32_t k) { return std::max(0, 32 * k - 16); };
    auto hi = [](int32_t k) { return std::min(255, 32 * k + 15); };
    std::vector<bool> wins(252);
    for (int32_t r = lo(kr); r <= hi(kr); ++r)
      for (int32_t gg = lo(kg); gg <= hi(kg); ++gg)
        for (int32_t b = lo(kb); b <= hi(kb); ++b) {
          uint32_t best = UINT32_MAX;
          int32_t who = -1, ties = 0;
          for (int32_t e = 0; e < 252; ++e) {
            const uint32_t d = Dist(g.GetPaletteEntry(e), RGBColor(r, gg, b));
            // A nearer entry starts the tie count again at one, so after the loop it is the number
            // of entries at the smallest distance.
            if (d < best)
              best = d, who = e, ties = 1;
            else if (d == best)
              ++ties;
          }
          // A tied colour adds no entry at all: an entry that only ever ties never gets into the
          // list.
          if (ties == 1) wins[size_t(who)] = true;
        }
    std::vector<int32_t> expected, actual;
    for (int32_t e = 0; e < 252; ++e)
      if (wins[size_t(e)]) expected.push_back(e);
    for (int32_t k = lists.Start[cell]; k < lists.Start[cell + 1]; ++k)
      actual.push_back(lists.Entries[k]);
    EXPECT_EQ(actual, expected) << "cell " << cell;
  }
}

TEST(Special252, AnswerIsTheNearestEntryWheneverThatIsUnique) {
  TPixelGraphic g;
  g.SetSize(1, 1, cr8Bit);
  g.SetPaletteIdent(pSpecial252);
  std::mt19937 rng(11);
  for (int k = 0; k < 20000; ++k) {
    const TColor c = RGBColor(rng() & 255, rng() & 255, rng() & 255);
    uint32_t best = UINT32_MAX;
    int32_t who = -1, ties = 0;
    for (int32_t e = 0; e < 252; ++e) {
      const uint32_t d = Dist(g.GetPaletteEntry(e), c);
      if (d < best)
        best = d, who = e, ties = 1;
      else if (d == best)
        ++ties;
    }
    const uint32_t i = g.NearestPaletteIndex(c);
    // The lists keep only sole winners, so a tied entry may be missing from its cell. For a tie
    // the index is therefore left open, and just the distance has to be the smallest.
    if (ties == 1) {
      ASSERT_EQ(i, uint32_t(who)) << std::hex << c;
    } else {
      ASSERT_EQ(Dist(g.GetPaletteEntry(int32_t(i)), c), best) << std::hex << c;
    }
  }
}

// Entries get their indices in the order of Colors. The count is set first because the entries are
// written one by one into the palette it provides.
void MakeUnknown(TPixelGraphic &G, std::initializer_list<TColor> Colors) {
  G.SetSize(1, 1, cr8Bit);
  G.SetPaletteCount(int32_t(Colors.size()));
  int32_t i = 0;
  for (TColor c : Colors)
    G.SetPaletteEntry(i++, c);
}

TEST(NearestPaletteIndex, UnknownWithoutCacheIsExactAndLowestIndexWinsATie) {
  TPixelGraphic g;
  MakeUnknown(g, {Grey(255), Grey(0), RGBColor(255, 0, 0), Grey(10), Grey(200), Grey(90), Grey(250),
                  Grey(30)});
  g.SetUseNearestColorCache(false);
  // Entries 3 (10) and 7 (30) are equally near to 20.
  EXPECT_EQ(g.NearestPaletteIndex(Grey(20)), 3u);
  // Grey 21 is 11 away from entry 3 and 9 from entry 7, so here the higher index wins on distance
  // alone.
  EXPECT_EQ(g.NearestPaletteIndex(Grey(21)), 7u);
  EXPECT_EQ(g.NearestPaletteIndex(RGBColor(250, 10, 10)), 2u);
}

TEST(NearestPaletteIndex, CacheSeedsCellsNearTheEntries) {
  // Seeding runs ring by ring around the entries' cells, so a cell goes to
  // the entry with fewer cell steps even where another is exactly nearer.
  TPixelGraphic g;
  MakeUnknown(g, {RGBColor(0, 0, 0), RGBColor(40, 0, 0)});  // red cells 0 and 5
  EXPECT_EQ(g.NearestPaletteIndex(RGBColor(23, 0, 0)), 0u); // cell 2: ring 2 of entry 0
  EXPECT_EQ(g.NearestPaletteIndex(RGBColor(24, 0, 0)), 1u); // cell 3: ring 2 of entry 1
  // The same graphic is then asked for a colour it has already answered, so the answer given with
  // the cache on must not be reused.
  g.SetUseNearestColorCache(false);
  EXPECT_EQ(g.NearestPaletteIndex(RGBColor(23, 0, 0)), 1u); // exact: 17 < 23
}

TEST(NearestPaletteIndex, CacheMissStoresTheFirstAnswerForTheWholeCell) {
  // Far from both entries, the cell of red 96..103 is decided by the first
  // colour asked for.
  for (const bool lowFirst : {true, false}) {
    // Has to be new for each order of asking, since the cell is decided once and for all by the
    // first question.
    TPixelGraphic g;
    MakeUnknown(g, {RGBColor(0, 100, 100), RGBColor(199, 100, 100)});
    // Red 99 is 99 from entry 0 and 100 from entry 1; red 100 is the reverse. Both divided by 8
    // give cell 12.
    const TColor low = RGBColor(99, 100, 100), high = RGBColor(100, 100, 100);
    const uint32_t first = g.NearestPaletteIndex(lowFirst ? low : high);
    EXPECT_EQ(first, lowFirst ? 0u : 1u);
    EXPECT_EQ(g.NearestPaletteIndex(lowFirst ? high : low), first);
  }
}

TEST(NearestPaletteIndex, PaletteChangesInvalidateMemoAndCache) {
  TPixelGraphic g;
  MakeUnknown(g, {Grey(0), Grey(255)});
  // The same grey is asked for after each change, so a stale answer would show: it is 100 from
  // black and 155 from white at first, then only 20 from the new entry 1.
  EXPECT_EQ(g.NearestPaletteIndex(Grey(100)), 0u);
  g.SetPaletteEntry(1, Grey(120));
  EXPECT_EQ(g.NearestPaletteIndex(Grey(100)), 1u);
  // Entry 1, the previous answer, no longer exists after this.
  g.SetPaletteCount(1);
  EXPECT_EQ(g.NearestPaletteIndex(Grey(100)), 0u);

  TPixelGraphic w;
  w.SetSize(1, 1, cr8Bit);
  w.SetPaletteIdent(pGray16);
  EXPECT_EQ(w.NearestPaletteIndex(RGBColor(255, 0, 0)), 4u);
  w.SetRGBWeighting(false);
  EXPECT_EQ(w.NearestPaletteIndex(RGBColor(255, 0, 0)), 5u);
}

TEST(NearestPaletteIndex, NoPaletteFailsEveryTimeAndTrueColourAnswersTheColour) {
  TPixelGraphic g;
  g.SetSize(1, 1, cr8Bit);
  g.SetPaletteIdent(pNone);
  EXPECT_THROW(g.NearestPaletteIndex(Grey(5)), EPGNoPalette);
  // Asked twice because a failed search must not leave something behind that answers the second
  // call.
  EXPECT_THROW(g.NearestPaletteIndex(Grey(5)), EPGNoPalette);
  EXPECT_THROW(g.SetPixelColor(0, 0, Grey(5)), EPGNoPalette);

  TPixelGraphic t;
  t.SetSize(1, 1, cr24Bit);
  // Without a palette to search, the colour value itself is the pixel value.
  EXPECT_EQ(t.NearestPaletteIndex(0x123456), 0x123456u);
}

} // namespace
