// StretchCopy: the sample arithmetic of every filter, the row path against
// the pixel path, clipping, progress and the working storage.
#include <gtest/gtest.h>
#include <stdexcept>

#include "ColorTestUtil.h"
#include "pgraphic/core/ColorInternals.h"

namespace {

TColor Red(int32_t V) {
  return RGBColor(V, 0, 0);
}

std::vector<uint32_t> StretchRow(const std::vector<int32_t> &Values, int32_t DestWidth,
                                 TStretchMode Mode) {
  TPixelGraphic src, dst;
  src.SetSize(int32_t(Values.size()), 1, cr24Bit);
  for (size_t x = 0; x < Values.size(); ++x)
    src.SetPixel(int32_t(x), 0, Red(Values[x]));
  dst.SetSize(DestWidth, 1, cr24Bit);
  dst.SetStretchMode(Mode);
  dst.StretchCopyFrom(src);
  return Row(dst, 0);
}

TEST(StretchCopy, ShrinkingByTwo) {
  const std::vector<int32_t> src{0, 100, 200, 250};
  EXPECT_EQ(StretchRow(src, 2, smPrecise), (std::vector<uint32_t>{Red(50), Red(225)}));
  EXPECT_EQ(StretchRow(src, 2, smMedium), (std::vector<uint32_t>{Red(50), Red(225)}));
  EXPECT_EQ(StretchRow(src, 2, smFast), (std::vector<uint32_t>{Red(0), Red(200)}));
}

TEST(StretchCopy, EnlargingByTwoClampsTheEdgePairs) {
  // p = 2, 6, 10, 14: the ends take the edge pixels, the middle blends 3:1
  // and 1:3.
  EXPECT_EQ(StretchRow({0, 200}, 4, smPrecise),
            (std::vector<uint32_t>{Red(0), Red(50), Red(150), Red(200)}));
  // Area enlarging: each target pixel lies within one source pixel.
  EXPECT_EQ(StretchRow({0, 200}, 4, smMedium),
            (std::vector<uint32_t>{Red(0), Red(0), Red(200), Red(200)}));
  EXPECT_EQ(StretchRow({0, 200}, 4, smFast),
            (std::vector<uint32_t>{Red(0), Red(0), Red(200), Red(200)}));
}

TEST(StretchCopy, TruncatingDivisions) {
  // 3 -> 2 by area: weights 2 and 1 of 3 per pixel: (2*10 + 1*20) div 3 = 13,
  // (1*20 + 2*31) div 3 = 27.
  EXPECT_EQ(StretchRow({10, 20, 31}, 2, smPrecise), (std::vector<uint32_t>{Red(13), Red(27)}));
  // 3 -> 2 linear: p = 3 and 9 in quarters: samples 0, 1 weighted 3:1 and
  // 1, 2 weighted 1:3 -> 50 div 4 = 12 and 113 div 4 = 28.
  EXPECT_EQ(StretchRow({10, 20, 31}, 2, smMedium), (std::vector<uint32_t>{Red(12), Red(28)}));
  // 2 -> 3 area (smMedium enlarging): t = 1 straddles: weights 1 and 1 of 2.
  EXPECT_EQ(StretchRow({10, 21}, 3, smMedium), (std::vector<uint32_t>{Red(10), Red(15), Red(21)}));
}

// An independent transcription of the sample rules for 24-bit targets.
struct RefAxis {
  int64_t S, D, SX, Extent;
  int Filter; // 0 nearest, 1 offset, 2 linear, 3 area
  int64_t Div() const { return Filter == 2 ? 2 * D : Filter == 3 ? S : 1; }
};

RefAxis MakeAxis(TStretchMode M, int64_t S, int64_t D, int64_t SX, int64_t E) {
  int f;
  if (M == smFast)
    f = 0;
  else if (S == D)
    f = 1;
  else if (M == smMedium)
    f = S > D ? 2 : 3;
  else
    f = S > D ? 3 : 2;
  return {S, D, SX, E, f};
}

// Samples (position, weight) of target position t; empty when invalid.
std::vector<std::pair<int64_t, int64_t>> Samples(const RefAxis &A, int64_t t) {
  std::vector<std::pair<int64_t, int64_t>> out;
  int64_t f, l;
  if (A.Filter <= 1) {
    f = l = (A.Filter == 0 ? t * A.S / A.D : t) + A.SX;
    out = {{f, 1}};
  } else if (A.Filter == 2) {
    const int64_t p = (2 * t + 1) * A.S;
    f = (p - A.D) / (2 * A.D) + A.SX;
    l = (p + A.D) / (2 * A.D) + A.SX;
    if (A.S < A.D && f == -1 && l == 0) f = 0;
    if (A.S < A.D && f == A.Extent - 1 && l == A.Extent) l = f;
    if (f == l || (2 * (f - A.SX) + 1) * A.D == p)
      out = {{f, 2 * A.D}};
    else
      out = {{f, (2 * (f - A.SX) + 3) * A.D - p}, {l, p - (2 * (l - A.SX) - 1) * A.D}};
  } else {
    f = t * A.S / A.D + A.SX;
    l = ((t + 1) * A.S - 1) / A.D + A.SX; // the last pixel the interval touches
    if (f == l) {
      out = {{f, A.S}};
    } else {
      out.push_back({f, (f - A.SX + 1) * A.D - t * A.S});
      for (int64_t k = f + 1; k < l; ++k)
        out.push_back({k, A.D});
      out.push_back({l, (t + 1) * A.S - (l - A.SX) * A.D});
    }
  }
  if (f < 0 || f >= A.Extent || l < 0 || l >= A.Extent) out.clear();
  return out;
}

void RefStretch(TPixelGraphic &Dst, int32_t DX, int32_t DY, int32_t DW, int32_t DH, int32_t SX,
                int32_t SY, int32_t SW, int32_t SH, TPixelGraphic &Src) {
  const RefAxis h = MakeAxis(Dst.GetStretchMode(), SW, DW, SX, Src.GetWidth());
  const RefAxis v = MakeAxis(Dst.GetStretchMode(), SH, DH, SY, Src.GetHeight());
  for (int32_t y = std::max(DY, 0); y < std::min(DY + DH, Dst.GetHeight()); ++y) {
    const auto rows = Samples(v, y - DY);
    if (rows.empty()) continue;
    for (int32_t x = std::max(DX, 0); x < std::min(DX + DW, Dst.GetWidth()); ++x) {
      const auto cols = Samples(h, x - DX);
      if (cols.empty()) continue;
      int64_t total[3] = {};
      for (const auto &[r, wr] : rows) {
        int64_t sum[3] = {};
        for (const auto &[c, wc] : cols) {
          const TColor p = Src.GetPixelColor(int32_t(c), int32_t(r));
          sum[0] += wc * GetRValue(p);
          sum[1] += wc * GetGValue(p);
          sum[2] += wc * GetBValue(p);
        }
        for (int k = 0; k < 3; ++k)
          total[k] += sum[k] / h.Div() * wr;
      }
      Dst.SetPixel(x, y,
                   RGBColor(uint32_t(total[0] / v.Div()), uint32_t(total[1] / v.Div()),
                            uint32_t(total[2] / v.Div())));
    }
  }
}

TEST(StretchCopy, MatchesTheSampleRulesForEveryModeAndClipping) {
  TPixelGraphic src24, src8;
  src24.SetSize(23, 17, cr24Bit);
  FillRandom(src24, 21);
  src8.SetSize(23, 17, cr8Bit);
  src8.SetPaletteIdent(pSpecial252);
  FillRandom(src8, 22);
  struct Rect {
    int32_t DX, DY, DW, DH, SX, SY, SW, SH;
  } rects[] = {
      {0, 0, 9, 7, 0, 0, 23, 17},     // shrink
      {0, 0, 40, 31, 0, 0, 23, 17},   // enlarge
      {-5, 3, 50, 12, 0, 0, 23, 17},  // target rectangle beyond the target
      {2, -2, 33, 29, -4, 3, 30, 20}, // source rectangle beyond the source
      {0, 0, 30, 5, 1, 1, 21, 15},    // enlarge one axis, shrink the other
      {0, 0, 23, 31, 0, 0, 23, 17},   // one axis the same size
      {1, 1, 7, 40, 20, 0, 3, 17},    // enlarge from a narrow strip at the edge
  };
  for (TStretchMode mode : {smFast, smMedium, smPrecise})
    for (const Rect &r : rects)
      for (TPixelGraphic *src : {&src24, &src8}) {
        SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " rect " << r.DW << "x" << r.DH
                                        << " src " << src->BitCount());
        TPixelGraphic dst, ref;
        for (TPixelGraphic *g : {&dst, &ref}) {
          g->SetSize(37, 29, cr24Bit);
          g->SetBackGroundColor(0x0A0B0C);
          g->Clear();
          g->SetStretchMode(mode);
        }
        dst.StretchCopy(r.DX, r.DY, r.DW, r.DH, r.SX, r.SY, r.SW, r.SH, *src);
        RefStretch(ref, r.DX, r.DY, r.DW, r.DH, r.SX, r.SY, r.SW, r.SH, *src);
        ASSERT_EQ(Pixels(dst), Pixels(ref));
      }
}

TEST(StretchCopy, ConstantPicturesStayConstant) {
  // Every set of weights adds up to its divisor.
  TPixelGraphic src;
  src.SetSize(13, 11, cr24Bit);
  src.SetBackGroundColor(0xFFFFFF);
  src.Clear();
  for (TStretchMode mode : {smFast, smMedium, smPrecise})
    for (auto [w, h] : {std::pair{5, 3}, {29, 31}, {3, 40}, {1, 1}, {1000, 2}}) {
      TPixelGraphic dst;
      dst.SetSize(w, h, cr24Bit);
      dst.SetStretchMode(mode);
      dst.StretchCopyFrom(src);
      for (uint32_t p : Pixels(dst))
        ASSERT_EQ(p, 0xFFFFFFu) << int(mode) << " " << w << "x" << h;
    }
}

TEST(StretchCopy, PaletteTargetsRowPathEqualsPixelPath) {
  TPixelGraphic src24, src4;
  src24.SetSize(41, 29, cr24Bit);
  FillRandom(src24, 31, 5);
  src4.SetSize(41, 29, cr4Bit);
  src4.SetPaletteIdent(pGray16);
  FillRandom(src4, 32);
  const std::pair<TColorRes, TPaletteIdent> kinds[] = {{cr1Bit, pBlackWhite}, {cr4Bit, pSys16},
                                                       {cr8Bit, pGray256},    {cr8Bit, pSpecial216},
                                                       {cr8Bit, pSpecial252}, {cr8Bit, pUnknown}};
  for (const auto &[res, kind] : kinds)
    for (TStretchMode mode : {smFast, smMedium, smPrecise})
      for (const bool dither : {true, false})
        for (TPixelGraphic *src : {&src24, &src4}) {
          SCOPED_TRACE(testing::Message()
                       << "kind " << int(kind) << " mode " << int(mode) << " dither " << dither);
          TPixelGraphic fast;
          TLiteralGraphic literal;
          for (TPixelGraphic *g :
               {static_cast<TPixelGraphic *>(&fast), static_cast<TPixelGraphic *>(&literal)}) {
            g->SetSize(30, 45, res);
            if (kind == pUnknown) {
              g->SetPaletteCount(100);
              std::mt19937 rng(5);
              for (int32_t i = 0; i < 100; ++i)
                g->SetPaletteEntry(i, RGBColor(rng() & 255, rng() & 255, rng() & 255));
            } else {
              g->SetPaletteIdent(kind);
            }
            g->SetStretchMode(mode);
            g->SetDither(dither);
            g->StretchCopy(-2, 1, 33, 50, 0, 0, 41, 29, *src);
          }
          ASSERT_EQ(Pixels(fast), Pixels(literal));
        }
}

TEST(StretchCopy, OddRowsRightToLeftMatterOnlyWithDiffusion) {
  TPixelGraphic src;
  src.SetSize(8, 1, cr24Bit);
  for (int32_t x = 0; x < 8; ++x)
    src.SetPixel(x, 0, RGBColor(100, 100, 100));
  // Rows 0 and 1 of the target sample the same source row; with diffusion
  // they differ from each other as the errors run in opposite directions.
  TPixelGraphic dst;
  dst.SetSize(8, 2, cr1Bit);
  dst.SetPaletteIdent(pBlackWhite);
  dst.SetStretchMode(smFast);
  dst.StretchCopyFrom(src);
  EXPECT_NE(Row(dst, 0), Row(dst, 1));
  dst.SetDither(false);
  dst.StretchCopyFrom(src);
  EXPECT_EQ(Row(dst, 0), Row(dst, 1));
}

TEST(StretchCopy, SameSizeIsACopyRect) {
  TPixelGraphic src, dst;
  src.SetSize(6, 5, cr24Bit);
  FillRandom(src, 41);
  dst.SetSize(6, 5, cr24Bit);
  TEventLog log;
  log.Attach(dst);
  dst.StretchCopy(1, 1, 3, 3, 2, 0, 3, 3, src);
  EXPECT_EQ(dst.GetPixel(1, 1), src.GetPixel(2, 0));
  EXPECT_EQ(dst.GetPixel(3, 3), src.GetPixel(4, 2));
  EXPECT_EQ(dst.GetPixel(0, 0), 0u);
  EXPECT_TRUE(log.Steps.empty()); // 24-bit to 24-bit reports no rows
}

TEST(StretchCopy, EmptyGraphicsAndRectanglesDoNothing) {
  TPixelGraphic src, dst, empty;
  src.SetSize(4, 4, cr24Bit);
  dst.SetSize(4, 4, cr24Bit);
  TEventLog log;
  log.Attach(dst);
  dst.StretchCopy(0, 0, 4, 4, 0, 0, 2, 2, empty);
  dst.StretchCopy(0, 0, 4, 4, 0, 0, 0, 3, src);
  dst.StretchCopy(0, 0, 4, 4, 0, 0, -2, 3, src);
  EXPECT_EQ(log.Changes, 0);
  EXPECT_EQ(log.Starts, 0);
}

TEST(StretchCopy, AbortAndFailuresFreeTheWorkingStorage) {
  TPixelGraphic src;
  src.SetSize(10, 10, cr24Bit);
  src.SetBackGroundColor(0xFFFFFF);
  src.Clear();
  TPixelGraphic dst;
  dst.SetSize(5, 5, cr8Bit);
  dst.SetPaletteIdent(pGray256);
  TEventLog log;
  log.AbortAfter = 3;
  log.Attach(dst);
  dst.StretchCopyFrom(src);
  EXPECT_EQ(log.Steps.size(), 3u);
  EXPECT_EQ(log.Steps.back(), (std::pair<int32_t, int32_t>{2, 4}));
  EXPECT_EQ(log.Ends, 1);
  EXPECT_EQ(log.Changes, 1);
  EXPECT_EQ(Row(dst, 2), (std::vector<uint32_t>(5, 255)));
  EXPECT_EQ(Row(dst, 3), (std::vector<uint32_t>(5, 0)));
  EXPECT_EQ(TErrorDiffusionAccess::State(dst), nullptr);

  TPixelGraphic none;
  none.SetSize(5, 5, cr8Bit);
  none.SetPaletteIdent(pNone);
  EXPECT_THROW(none.StretchCopyFrom(src), EPGNoPalette);
  EXPECT_EQ(TErrorDiffusionAccess::State(none), nullptr);

  // A progress handler that throws: the end event still fires.
  int ends = 0;
  dst.SetOnProgressEnd([&ends](TObject *) { ++ends; });
  dst.SetOnProgress([](TObject *, int32_t, int32_t, bool &) { throw std::runtime_error("x"); });
  EXPECT_THROW(dst.StretchCopyFrom(src), std::runtime_error);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(TErrorDiffusionAccess::State(dst), nullptr);
}

TEST(StretchCopy, OntoItselfReadsWhatItWrote) {
  // Enlarging the left half onto the whole width, pixel by pixel in visit
  // order, reading what earlier pixels of the row wrote.
  TPixelGraphic g;
  g.SetSize(6, 2, cr24Bit);
  FillRandom(g, 51);
  TPixelGraphic copy;
  copy.Assign(&g);
  g.SetStretchMode(smFast);
  g.StretchCopy(0, 0, 6, 2, 0, 0, 3, 2, g);
  // Row 0 runs left to right: column 2 samples column 1, which already
  // holds column 0's colour. Row 1 runs right to left: column 5 samples
  // column 2 before it is overwritten.
  EXPECT_EQ(g.GetPixel(0, 0), copy.GetPixel(0, 0));
  EXPECT_EQ(g.GetPixel(2, 0), copy.GetPixel(0, 0));
  EXPECT_EQ(g.GetPixel(5, 1), copy.GetPixel(2, 1));
}

} // namespace
