// Error diffusion and CopyRect: the limit table, the visit order, the row
// path against the pixel-by-pixel path, and the working storage.
#include <gtest/gtest.h>

#include "ColorTestUtil.h"
#include "pgraphic/core/ColorInternals.h"

namespace {

TColor Grey(int32_t V) {
  return RGBColor(V, V, V);
}

std::vector<int32_t> Limits(int32_t L, bool Soft) {
  // One element for each error from -255 to 255. BuildErrorLimitTable gets only a bare pointer, so
  // the room has to be there before the call.
  std::vector<int32_t> t(511);
  pgcolor::BuildErrorLimitTable(L, Soft, t.data());
  return t;
}
int32_t T(const std::vector<int32_t> &Table, int32_t E) {
  // The table starts at error -255, so -255 reads element 0, 0 reads element 255 and 255 reads
  // element 510. E must stay within that range.
  return Table[size_t(E + 255)];
}

TEST(ErrorLimit, TransferTable) {
  for (const bool soft : {false, true}) {
    const auto t = Limits(255, soft); // no ceiling, no knee
    for (int32_t e = -255; e <= 255; ++e)
      ASSERT_EQ(T(t, e), e) << e;
  }
  const auto hard = Limits(32, false);
  EXPECT_EQ(T(hard, 31), 31);
  EXPECT_EQ(T(hard, 32), 32);
  EXPECT_EQ(T(hard, 255), 32);
  EXPECT_EQ(T(hard, -200), -32);
  // Up to half the limit the error passes unchanged, then it rises at half speed: 21 becomes 16 +
  // (21 - 16) / 2 = 18. At 48 it reaches the ceiling of 32 and stays there.
  const auto soft = Limits(32, true); // knee from 16 to 48
  EXPECT_EQ(T(soft, 15), 15);
  EXPECT_EQ(T(soft, 16), 16);
  EXPECT_EQ(T(soft, 21), 18);
  EXPECT_EQ(T(soft, 48), 32);
  EXPECT_EQ(T(soft, 49), 32);
  EXPECT_EQ(T(soft, -21), -18);
  // The knee would run from 100 to 300, past the end of the table. 254 still gives 100 + 154 / 2 =
  // 177, but the last element is the limit itself, 200.
  const auto knee = Limits(200, true); // the knee stops below 255
  EXPECT_EQ(T(knee, 99), 99);
  EXPECT_EQ(T(knee, 100), 100);
  EXPECT_EQ(T(knee, 254), 177);
  EXPECT_EQ(T(knee, 255), 200);
  const auto zero = Limits(0, true);
  for (int32_t e = -255; e <= 255; ++e)
    ASSERT_EQ(T(zero, e), 0);
}

TEST(ErrorLimit, RoundingOfAccumulatedErrors) {
  // Halves go away from zero on both sides.
  for (int32_t e = -5000; e <= 5000; ++e)
    ASSERT_EQ(pgcolor::RoundError16(e), e >= 0 ? (e + 8) / 16 : -((-e + 8) / 16)) << e;
}

// These values decide what the tests that leave the limit on automatic can expect. With 255, black
// and white passes errors on uncut.
TEST(ErrorLimit, AutomaticLimitByKind) {
  const std::pair<TPaletteIdent, int32_t> cases[] = {
      {pNone, 32},       {pTrueColor, 32}, {pUnknown, 32},     {pBlackWhite, 255},
      {pSysGray4, 128},  {pSys16, 128},    {pGray4, 128},      {pGray16, 32},
      {pGray236, 3},     {pGray256, 2},    {pSpecial125, 104}, {pSpecial216, 86},
      {pSpecial252, 104}};
  for (const auto &[kind, limit] : cases)
    EXPECT_EQ(pgcolor::AutoErrorLimit(kind), limit);
}

// A 24-bit picture from rows of grey values.
void MakeGrey(TPixelGraphic &G, const std::vector<std::vector<int32_t>> &Rows) {
  // The first row sets the width, so there must be at least one row and all of them should have
  // its length.
  G.SetSize(int32_t(Rows[0].size()), int32_t(Rows.size()), cr24Bit);
  for (size_t y = 0; y < Rows.size(); ++y)
    for (size_t x = 0; x < Rows[y].size(); ++x)
      G.SetPixel(int32_t(x), int32_t(y), Grey(Rows[y][x]));
}

TEST(CopyRect, BlackWhiteDiffusionVisitsOddRowsRightToLeft) {
  // Worked by hand with full diffusion (the automatic limit of black and
  // white is 255). Visiting row 1 left to right would give 0 1 1.
  TPixelGraphic src;
  MakeGrey(src, {{170, 40, 220}, {90, 170, 170}});
  // The row path and the pixel-by-pixel path both have to match the result worked by hand.
  for (const bool literal : {false, true}) {
    std::unique_ptr<TPixelGraphic> dst =
        literal ? std::make_unique<TLiteralGraphic>() : std::make_unique<TPixelGraphic>();
    dst->SetSize(3, 2, cr1Bit);
    dst->SetPaletteIdent(pBlackWhite);
    dst->CopyRect(0, 0, src, 0, 0, 3, 2);
    EXPECT_EQ(Row(*dst, 0), (std::vector<uint32_t>{1, 0, 1})) << literal;
    // Row 1 starts at the right: 170 with an error of -10 from above is 160, white, and leaves
    // -95. Its share takes the middle pixel down to 118, black, whose remainder lifts the left one
    // only to 116, black too.
    EXPECT_EQ(Row(*dst, 1), (std::vector<uint32_t>{0, 0, 1})) << literal;
  }
}

TEST(CopyRect, ColourDiffusionSpreadsSevenOneFiveThree) {
  // Red 30 everywhere into pSpecial216 with the limit at 255, worked by
  // hand (red channel; green and blue stay 0):
  //   row 0, x0: 30 -> level 51 (index 36), d = -21: x1 gets 7d = -147 now,
  //              the next row gets 5d = -105 at x0 and 1d = -21 at x1;
  //   row 0, x1: -147 rounds to -9: 21 -> level 0, d = 21: the next row
  //              gets 5d = 105 at x1 and 3d = 63 at x0;
  //   row 1 runs right to left: x1: 84 -> 5: 35 -> 51, d = -16, so x0 gets
  //              7d = -112 on top of -42: -154 -> -10: 20 -> level 0.
  TPixelGraphic src;
  src.SetSize(2, 2, cr24Bit);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x)
      src.SetPixel(x, y, RGBColor(30, 0, 0));
  TPixelGraphic dst;
  dst.SetSize(2, 2, cr8Bit);
  dst.SetPaletteIdent(pSpecial216);
  // The fixed limit replaces the automatic one of 86. The rounded errors here are no larger than
  // 10, so the limit table hands them on unchanged.
  dst.SetDitherErrorLimitAuto(false);
  dst.SetDitherErrorLimit(255);
  dst.CopyRect(0, 0, src, 0, 0, 2, 2);
  EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{36, 0}));
  EXPECT_EQ(Row(dst, 1), (std::vector<uint32_t>{0, 36}));
}

TEST(CopyRect, WithoutDitherBlackWhiteThresholdsAt383) {
  TPixelGraphic src;
  src.SetSize(3, 1, cr24Bit);
  src.SetPixel(0, 0, RGBColor(127, 127, 128));
  src.SetPixel(1, 0, RGBColor(127, 128, 128));
  src.SetPixel(2, 0, RGBColor(255, 255, 255));
  TPixelGraphic dst;
  dst.SetSize(3, 1, cr1Bit);
  dst.SetPaletteIdent(pBlackWhite);
  dst.SetDither(false);
  // Makes the grey value the plain sum, so the three pixels stand at 382, 383 and 765, and the
  // first two lie on either side of the threshold.
  dst.SetRGBWeighting(false);
  dst.CopyRect(0, 0, src, 0, 0, 3, 1);
  EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{0, 1, 1}));
}

struct TargetSetup {
  TColorRes Res;
  TPaletteIdent Kind; // pUnknown: random colours; pNone here: random greys (pUnknown)
  bool UseCache;
};

// The palette depends only on S and Seed, so two graphics prepared with equal arguments can be
// compared pixel by pixel. The 8-bit random palettes have 200 entries and so leave part of the
// index range unused.
void Prepare(TPixelGraphic &G, int32_t W, int32_t H, const TargetSetup &S, uint32_t Seed) {
  G.SetSize(W, H, S.Res);
  G.SetUseNearestColorCache(S.UseCache);
  if (S.Kind == pUnknown || S.Kind == pNone) {
    std::mt19937 rng(Seed);
    const int32_t n = S.Res == cr8Bit ? 200 : S.Res == cr4Bit ? 16 : 2;
    G.SetPaletteCount(n);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t v = int32_t(rng() & 255);
      G.SetPaletteEntry(i, S.Kind == pNone ? Grey(v) : RGBColor(v, rng() & 255, rng() & 255));
    }
  } else if (S.Kind != pTrueColor) {
    G.SetPaletteIdent(S.Kind);
  }
}

// Covers the fixed kinds at their usual depth, then random palettes with and without the cache,
// and pSys16 a second time in 8 bits, where most index values have no entry.
const TargetSetup Targets[] = {
    {cr24Bit, pTrueColor, true}, {cr1Bit, pBlackWhite, true}, {cr4Bit, pSysGray4, true},
    {cr4Bit, pSys16, true},      {cr4Bit, pGray4, true},      {cr4Bit, pGray16, true},
    {cr8Bit, pGray236, true},    {cr8Bit, pGray256, true},    {cr8Bit, pSpecial125, true},
    {cr8Bit, pSpecial216, true}, {cr8Bit, pSpecial252, true}, {cr8Bit, pUnknown, true},
    {cr8Bit, pUnknown, false},   {cr4Bit, pUnknown, true},    {cr1Bit, pUnknown, true},
    {cr8Bit, pNone, true},       {cr8Bit, pSys16, true},
};

TEST(CopyRect, RowPathEqualsPixelPath) {
  TPixelGraphic src24, src8, src4;
  src24.SetSize(37, 23, cr24Bit);
  FillRandom(src24, 1, 7); // few levels: runs of equal colours for the memo
  src8.SetSize(37, 23, cr8Bit);
  src8.SetPaletteIdent(pSpecial216);
  FillRandom(src8, 2);
  src4.SetSize(37, 23, cr4Bit);
  src4.SetPaletteIdent(pSys16);
  FillRandom(src4, 3);
  struct Settings {
    bool Dither, Auto, Soft, Weighted;
    int32_t Limit;
  } settings[] = {{true, true, true, true, 0},
                  {false, true, true, true, 0},
                  {true, false, false, false, 20},
                  {true, false, true, true, 90}};
  uint32_t seed = 10;
  for (const TargetSetup &t : Targets)
    for (const Settings &s : settings)
      for (TPixelGraphic *src : {&src24, &src8, &src4}) {
        // With this many combinations in one test, a mismatch would be hard to place without the
        // settings in the message.
        SCOPED_TRACE(testing::Message() << "res " << int(t.Res) << " kind " << int(t.Kind)
                                        << " cache " << t.UseCache << " dither " << s.Dither
                                        << " limit " << s.Limit << " src " << src->BitCount());
        TPixelGraphic fast;
        TLiteralGraphic literal;
        for (TPixelGraphic *g :
             {static_cast<TPixelGraphic *>(&fast), static_cast<TPixelGraphic *>(&literal)}) {
          Prepare(*g, 31, 19, t, seed);
          g->SetDither(s.Dither);
          g->SetDitherErrorLimitAuto(s.Auto);
          g->SetDitherErrorLimitSoft(s.Soft);
          g->SetDitherErrorLimit(uint8_t(s.Limit));
          g->SetRGBWeighting(s.Weighted);
          // Partly outside both graphics.
          g->CopyRect(-3, 2, *src, 5, -1, 40, 30);
        }
        ++seed;
        // The whole pictures are compared, so a pixel written outside the clipped area by only one
        // of the paths shows as well.
        ASSERT_EQ(Pixels(fast), Pixels(literal));
      }
}

TEST(CopyRect, BetweenTrueColourGraphicsCopiesBytesWithoutProgress) {
  TPixelGraphic src, dst;
  src.SetSize(5, 4, cr24Bit);
  FillRandom(src, 4);
  dst.SetSize(6, 6, cr24Bit);
  // Fills the target with a recognisable colour, so that writes outside the copied area are
  // caught.
  dst.SetBackGroundColor(0x010203);
  dst.Clear();
  TEventLog log;
  // Attached after the setup, so that only the copy's own events are counted.
  log.Attach(dst);
  dst.CopyRect(2, 3, src, 1, 0, 10, 10); // 4 columns, 3 rows fit
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      const bool inside = x >= 2 && y >= 3;
      EXPECT_EQ(dst.GetPixel(x, y), inside ? src.GetPixel(x - 1, y - 3) : 0x010203u) << x << y;
    }
  EXPECT_TRUE(log.Steps.empty());
  EXPECT_EQ(log.Starts, 1);
  EXPECT_EQ(log.Ends, 1);
  EXPECT_EQ(log.Changes, 1);
}

TEST(CopyRect, NoOverlapNotifiesOnlyAndEmptyGraphicsNotEvenThat) {
  TPixelGraphic src, dst;
  src.SetSize(4, 4, cr24Bit);
  dst.SetSize(4, 4, cr24Bit);
  TEventLog log;
  log.Attach(dst);
  dst.CopyRect(0, 0, src, 10, 0, 4, 4);
  // An empty intersection still reports a change, but does not start any progress. The later copy
  // from a graphic without a size leaves this count at 1.
  EXPECT_EQ(log.Changes, 1);
  EXPECT_EQ(log.Starts, 0);
  TPixelGraphic empty;
  dst.CopyRect(0, 0, empty, 0, 0, 4, 4);
  EXPECT_EQ(log.Changes, 1);
}

TEST(CopyRect, ProgressPerRowAndAbortKeepsTheRowsDone) {
  TPixelGraphic src, dst;
  src.SetSize(4, 6, cr24Bit);
  src.SetBackGroundColor(Grey(255));
  src.Clear();
  dst.SetSize(4, 6, cr8Bit);
  dst.SetPaletteIdent(pGray256);
  TEventLog log;
  log.AbortAfter = 2;
  log.Attach(dst);
  dst.CopyRect(0, 1, src, 0, 0, 4, 9); // target rows 1..5
  // Progress is reported after a row is finished, with steps from 0 to the number of rows minus
  // one. The target has 5 rows from row 1 down, hence the maximum of 4.
  EXPECT_EQ(log.Steps, (std::vector<std::pair<int32_t, int32_t>>{{0, 4}, {1, 4}}));
  EXPECT_EQ(log.Ends, 1);
  EXPECT_EQ(log.Changes, 1);
  EXPECT_EQ(Row(dst, 1), (std::vector<uint32_t>{255, 255, 255, 255}));
  EXPECT_EQ(Row(dst, 2), (std::vector<uint32_t>{255, 255, 255, 255}));
  // The abort set by the second report keeps rows 1 and 2 and stops before this one. The end and
  // change events still fire once each.
  EXPECT_EQ(Row(dst, 3), (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(TErrorDiffusionAccess::State(dst), nullptr);
}

TEST(CopyRect, FailuresFreeTheWorkingStorage) {
  TPixelGraphic src;
  src.SetSize(4, 2, cr24Bit);
  TPixelGraphic dst;
  dst.SetSize(4, 2, cr8Bit);
  dst.SetPaletteIdent(pNone);
  EXPECT_THROW(dst.CopyRect(0, 0, src, 0, 0, 4, 2), EPGNoPalette);
  // The diffusion state is released on the way out of the exception too, so a later copy on the
  // same graphic does not find old errors.
  EXPECT_EQ(TErrorDiffusionAccess::State(dst), nullptr);

  // A handler that throws ends the copy the same way, and the end event
  // still fires.
  dst.SetPaletteIdent(pGray256);
  int ends = 0;
  dst.SetOnProgressEnd([&ends](TObject *) { ++ends; });
  // Throws at the first report, when one row has been written and the diffusion state is in use.
  dst.SetOnProgress([](TObject *, int32_t, int32_t, bool &) { throw std::runtime_error("x"); });
  EXPECT_THROW(dst.CopyRect(0, 0, src, 0, 0, 4, 2), std::runtime_error);
  EXPECT_EQ(TErrorDiffusionAccess::State(dst), nullptr);
  EXPECT_EQ(ends, 1);
}

TEST(CopyRect, SourceIndexBeyondItsPaletteFailsAtThatPixel) {
  TPixelGraphic src;
  src.SetSize(4, 1, cr8Bit);
  // Only two entries in an 8-bit picture: a pixel can hold 7, but the lookup of its colour fails.
  src.SetPaletteIdent(pBlackWhite);
  src.SetPixel(1, 0, 1);
  src.SetPixel(2, 0, 7); // no such entry
  TPixelGraphic dst;
  dst.SetSize(4, 1, cr24Bit);
  dst.SetBackGroundColor(0x123456);
  dst.Clear();
  EXPECT_THROW(dst.CopyRect(0, 0, src, 0, 0, 4, 1), EPGInvalidPaletteIndex);
  // Row 0 runs left to right: the two pixels before the bad one are written.
  EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{0, 0xFFFFFF, 0x123456, 0x123456}));
}

TEST(CopyRect, OntoItself) {
  TPixelGraphic g;
  g.SetSize(4, 3, cr24Bit);
  FillRandom(g, 5);
  // The copy overwrites its own source, so the expected values have to be saved beforehand.
  const std::vector<uint32_t> before = Pixels(g);
  g.CopyRect(1, 0, g, 0, 0, 3, 3); // rows shift right by one
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 1; x < 4; ++x)
      EXPECT_EQ(g.GetPixel(x, y), before[size_t(y * 4 + x - 1)]);

  // Palette graphics go pixel by pixel in visit order: row 0 left to right
  // smears the first pixel along.
  TPixelGraphic p;
  p.SetSize(4, 1, cr8Bit);
  p.SetPaletteIdent(pGray256);
  // Without diffusion the smearing comes from the order of reads and writes alone: pixel 1 becomes
  // 10, pixel 2 then reads that 10, and so on.
  p.SetDither(false);
  for (int32_t x = 0; x < 4; ++x)
    p.SetPixel(x, 0, uint32_t(10 * x + 10));
  p.CopyRect(1, 0, p, 0, 0, 3, 1);
  EXPECT_EQ(Row(p, 0), (std::vector<uint32_t>{10, 10, 10, 10}));
}

TEST(CopyRect, PaletteChangesOfAHandlerApplyFromTheNextRow) {
  TPixelGraphic src;
  src.SetSize(16, 8, cr24Bit);
  FillRandom(src, 8);
  TPixelGraphic fast;
  TLiteralGraphic literal;
  for (TPixelGraphic *g :
       {static_cast<TPixelGraphic *>(&fast), static_cast<TPixelGraphic *>(&literal)}) {
    Prepare(*g, 16, 8, {cr8Bit, pUnknown, true}, 9);
    // Reports come after their row, so a change made at step 1 is first seen by row 2. The three
    // changes are an edited entry, an emptied cache and a different palette kind, and both paths
    // must pick each up at the same row.
    g->SetOnProgress([g](TObject *, int32_t Step, int32_t, bool &) {
      if (Step == 1) g->SetPaletteEntry(0, RGBColor(128, 128, 128));
      if (Step == 3) g->ResetNearestColorCache();
      if (Step == 5) g->SetPaletteIdent(pSpecial216);
    });
    g->CopyRect(0, 0, src, 0, 0, 16, 8);
  }
  EXPECT_EQ(Pixels(fast), Pixels(literal));
}

TEST(CopyRect, AHandlerDiffusingPixelsOfItsOwnCannotUpsetTheRows) {
  TPixelGraphic src;
  src.SetSize(16, 6, cr24Bit);
  FillRandom(src, 10);
  TPixelGraphic dst;
  dst.SetSize(16, 6, cr1Bit);
  dst.SetPaletteIdent(pBlackWhite);
  dst.SetOnProgress([&dst](TObject *, int32_t Step, int32_t, bool &) {
    // DiffusePixel works with the same error storage as the running copy. Repeating one position
    // 2000 times piles up error there, while the limit table covers only -255 to 255.
    for (int32_t k = 0; k < 2000; ++k)
      dst.DiffusePixel(5, Step, 128, 128, 128);
  });
  dst.CopyRect(0, 0, src, 0, 0, 16, 6); // must stay inside its tables
  for (uint32_t p : Pixels(dst))
    EXPECT_LE(p, 1u);
}

TEST(CopyRect, AHandlerThatResizesTheTargetEndsTheCopy) {
  TPixelGraphic src, dst;
  src.SetSize(8, 8, cr24Bit);
  FillRandom(src, 6);
  dst.SetSize(8, 8, cr8Bit);
  dst.SetPaletteIdent(pSpecial252);
  int32_t calls = 0;
  dst.SetOnProgress([&](TObject *, int32_t, int32_t, bool &) {
    // The resize replaces the pixel rows the copy is working on, so the copy must not go on with
    // row 3.
    if (++calls == 2) dst.SetSize(2, 2, cr8Bit);
  });
  dst.CopyRect(0, 0, src, 0, 0, 8, 8);
  // Eight rows would give eight reports. Two show that the copy ended right after the resize, and
  // the new width shows that the resize stands.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(dst.GetWidth(), 2);
}

} // namespace
