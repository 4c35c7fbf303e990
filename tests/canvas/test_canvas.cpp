// The pixel graphic's canvas: drawing into every colour resolution, the
// device context's life (released when the storage or palette changes, the
// canvas list, FreeCanvasContexts), change notification, and the gamma
// correction that completes a load.
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "core/ColorTestUtil.h"
#include "pgraphic/canvas/PGCanvas.h"
#include "pgraphic/core/Gamma.h"
#include "platform/gdi/GdiDC.h"

namespace {

// The colours a test graphic of this resolution gets, in index order; empty for 24 bits, which
// MakeGraphic takes as no palette to set. TColor keeps red in its low byte, so 0x0000FF in the
// 16-colour table is red. The gamma test relies on entry 7 being grey and entry 15 white.
std::vector<TColor> PaletteFor(TColorRes Res) {
  std::vector<TColor> p;
  switch (Res) {
  case cr1Bit:
    p = {RGBColor(0, 0, 0), RGBColor(255, 255, 255)};
    break;
  case cr4Bit:
    p = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
         0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    break;
  case cr8Bit:
    // Red takes eight steps, green eight and blue four, so all 256 entries differ. Entry 77 is 5 +
    // 1 * 8 + 1 * 64, which gives RGB (180, 36, 85).
    for (int i = 0; i < 256; ++i)
      p.push_back(RGBColor((i % 8) * 36, ((i / 8) % 8) * 36, (i / 64) * 85));
    break;
  default:
    break;
  }
  return p;
}

// SetSize comes first because it fixes the resolution that the palette then has to fit. At 24 bits
// no palette call is made.
void MakeGraphic(TPixelGraphic &G, TColorRes Res, int32_t W, int32_t H) {
  G.SetSize(W, H, Res);
  const std::vector<TColor> p = PaletteFor(Res);
  if (!p.empty()) {
    G.SetPaletteCount(int32_t(p.size()));
    for (size_t i = 0; i < p.size(); ++i)
      G.SetPaletteEntry(int32_t(i), p[i]);
  }
}

// What a direct write put at (X, Y) before any drawing.
uint32_t Background(TColorRes Res, int32_t X, int32_t Y) {
  // Palette resolutions yield an index that stays inside the palette, 24 bits a colour. At 4 bits
  // (39, 31) gives (273 + 93) % 16 = 14 and (1, 0) gives 7.
  switch (Res) {
  case cr1Bit:
    return uint32_t((X + Y) & 1);
  case cr4Bit:
    return uint32_t((X * 7 + Y * 3) % 16);
  case cr8Bit:
    return uint32_t((X * 7 + Y * 13) % 256);
  default:
    return RGBColor(X * 5, Y * 7, 99);
  }
}

} // namespace

class CanvasDrawTest : public testing::TestWithParam<TColorRes> {};

// Fills the graphic by direct writes, draws shapes over it through the canvas, then sorts every
// pixel by the shape that may have touched it. Pixels outside all shapes must still hold their
// background.
TEST_P(CanvasDrawTest, DrawingIsSeenByGetPixelAndLeavesOtherPixelsAlone) {
  const TColorRes res = GetParam();
  TPixelGraphic g;
  MakeGraphic(g, res, 40, 32);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 40; ++x)
      g.SetPixel(x, y, Background(res, x, y));
  const std::vector<TColor> pal = PaletteFor(res);
  // GetPixel returns an index for palette graphics, so a drawn colour is expected as the index of
  // its nearest entry; at 24 bits it is the colour itself.
  auto expected = [&](TColor C) { return res == cr24Bit ? C : NearestOf(pal, C); };

  const TColor fill = RGBColor(200, 30, 20), line = RGBColor(20, 40, 230),
               inside = RGBColor(90, 200, 80), text = RGBColor(250, 250, 10);
  TPGCanvas &c = g.Canvas();
  c.GetBrush().SetColor(fill);
  c.FillRect(TRect{2, 2, 12, 10});
  // The value is taken from (1, 0) because it differs from this pixel's own background at each
  // resolution, so losing the write would show. It happens while the canvas already has a context
  // from FillRect, and the later drawing must not undo it.
  g.SetPixel(39, 31, Background(res, 1, 0)); // a direct write between drawings
  c.GetPen().SetColor(line);
  c.MoveTo(0, 20);
  // The end point is not drawn: the line covers x = 0 to 29, which is why lineRect ends at 30.
  c.LineTo(30, 20);
  c.GetBrush().SetColor(inside);
  c.Ellipse(20, 2, 35, 17);
  c.GetFont().SetColor(text);
  // With a clear brush the text box is not filled, so pixels between the strokes keep their
  // background, as the check on textRect demands.
  c.GetBrush().SetStyle(bsClear);
  c.TextOut(2, 22, "Wj");
  const gdi::SIZE ext = c.TextExtent("Wj");

  auto in = [](int32_t X, int32_t Y, const TRect &R) {
    return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom;
  };
  // Right and bottom edges are exclusive. The text box gets four spare columns because strokes may
  // reach past the measured extent.
  const TRect fillRect{2, 2, 12, 10}, lineRect{0, 20, 30, 21}, ellipseRect{20, 2, 35, 17},
      textRect{2, 22, 2 + ext.cx + 4, 22 + ext.cy};
  int textPixels = 0;
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const uint32_t v = g.GetPixel(x, y);
      const uint32_t before = (x == 39 && y == 31) ? Background(res, 1, 0) : Background(res, x, y);
      if (in(x, y, fillRect)) {
        ASSERT_EQ(v, expected(fill)) << x << "," << y;
      } else if (in(x, y, lineRect)) {
        ASSERT_EQ(v, expected(line)) << x << "," << y;
      } else if (in(x, y, textRect)) {
        // The font decides which pixels are set, so either value is accepted here; textPixels
        // later proves that some text appeared.
        ASSERT_TRUE(v == before || v == expected(text)) << x << "," << y;
        // Counts a pixel only if the text changed it, since a background pixel may already hold
        // the text's value.
        textPixels += v == expected(text) && v != before;
      } else if (!in(x, y, ellipseRect)) {
        ASSERT_EQ(v, before) << x << "," << y;
      }
    }
  EXPECT_EQ(g.GetPixel(27, 9), expected(inside));       // the ellipse's centre: the brush
  EXPECT_EQ(g.GetPixel(20, 9), expected(line));         // its left edge: the pen
  EXPECT_EQ(g.GetPixel(20, 2), Background(res, 20, 2)); // its corner: untouched
  // At 1 bit the checkerboard already holds the text's value in half of the pixels, so the count
  // says little there.
  if (res != cr1Bit) {
    EXPECT_GT(textPixels, 10);
  }
  FreeCanvasContexts();
}

INSTANTIATE_TEST_SUITE_P(AllResolutions, CanvasDrawTest,
                         testing::Values(cr1Bit, cr4Bit, cr8Bit, cr24Bit));

TEST(CanvasTest, EachDrawingOperationNotifiesTheOwnerOnce) {
  TPixelGraphic g;
  MakeGraphic(g, cr24Bit, 10, 10);
  int changes = 0;
  // Set after MakeGraphic, so that the size and palette calls are not counted.
  g.SetOnChange([&](TObject *Sender) {
    EXPECT_EQ(Sender, &g);
    ++changes;
  });
  TPGCanvas &c = g.Canvas();
  c.FillRect(TRect{0, 0, 5, 5});
  EXPECT_EQ(changes, 1);
  // MoveTo changes no pixel and therefore must not notify; the four drawing calls after LineTo
  // starts bring the count from 1 to 5.
  c.MoveTo(1, 1);
  EXPECT_EQ(changes, 1);
  c.LineTo(8, 8);
  c.Ellipse(0, 0, 6, 6);
  c.Rectangle(1, 1, 4, 4);
  c.TextOut(0, 0, "x");
  EXPECT_EQ(changes, 5);
  // Inside an update the notification is held back, and EndUpdate delivers it.
  g.BeginUpdate();
  c.FrameRect(TRect{0, 0, 3, 3});
  EXPECT_EQ(changes, 5);
  g.EndUpdate();
  EXPECT_EQ(changes, 6);
  // The handler refers to a local that ends before g does, so it is taken off before g is
  // destroyed.
  g.SetOnChange(nullptr);
}

TEST(CanvasTest, ContextHoldsTheBitmapAndPaletteAndGoesWhenTheyChange) {
  TPixelGraphic g;
  MakeGraphic(g, cr8Bit, 6, 4);
  TPGCanvas &c = g.Canvas();
  EXPECT_FALSE(c.HasContext()); // made when drawing needs it
  // Asking for the handle is enough to create the context, with the graphic's bitmap and palette
  // selected into it.
  gdi::HDC dc = c.GetHandle();
  ASSERT_NE(dc, nullptr);
  EXPECT_TRUE(c.HasContext());
  EXPECT_EQ(gdi::GetCurrentObject(dc, gdi::OBJ_BITMAP), g.BitmapHandle());
  EXPECT_EQ(gdi::GetCurrentObject(dc, gdi::OBJ_PAL), g.GetPalette());
  EXPECT_EQ(g.BitmapHandle()->SelectedInto, dc);

  // A palette entry changes: the context goes, the next drawing sees the
  // new colour in the colour table.
  g.SetPaletteEntry(77, RGBColor(18, 200, 128)); // far from every other entry
  EXPECT_FALSE(c.HasContext());
  EXPECT_EQ(g.BitmapHandle()->SelectedInto, nullptr);
  // Two steps off entry 77 in each channel, so index 77 is the nearest only if the new context's
  // colour table has the changed entry; its former colour was (180, 36, 85).
  c.GetBrush().SetColor(RGBColor(20, 198, 126));
  c.FillRect(TRect{0, 0, 6, 4});
  EXPECT_EQ(g.GetPixel(3, 2), 77u);

  // The fill above made a context again, so this checks that changing the count releases it as
  // well.
  g.SetPaletteCount(16);
  EXPECT_FALSE(c.HasContext());
  c.FillRect(TRect{0, 0, 1, 1});
  EXPECT_TRUE(c.HasContext());

  // New storage: released, and drawing goes to the new bitmap.
  g.SetSize(9, 9, cr24Bit);
  EXPECT_FALSE(c.HasContext());
  c.GetBrush().SetColor(RGBColor(1, 2, 3));
  c.FillRect(TRect{0, 0, 9, 9});
  // (8, 8) lies outside the former 6 x 4 bitmap, so only the new storage can hold this pixel.
  EXPECT_EQ(g.GetPixel(8, 8), RGBColor(1, 2, 3));
  EXPECT_EQ(gdi::GetCurrentObject(c.GetHandle(), gdi::OBJ_BITMAP), g.BitmapHandle());
  FreeCanvasContexts();
}

TEST(CanvasTest, FreeCanvasContextsReleasesEveryCanvas) {
  TPixelGraphic a, b;
  MakeGraphic(a, cr24Bit, 3, 3);
  MakeGraphic(b, cr4Bit, 3, 3);
  {
    // If its canvas stayed in the list, the FreeCanvasContexts call below would reach a destroyed
    // object.
    auto doomed = std::make_unique<TPixelGraphic>();
    MakeGraphic(*doomed, cr8Bit, 2, 2);
    doomed->Canvas().FillRect(TRect{0, 0, 1, 1});
  } // a graphic that goes while holding a context leaves the list
  a.Canvas().FillRect(TRect{0, 0, 1, 1});
  b.Canvas().FillRect(TRect{0, 0, 1, 1});
  EXPECT_TRUE(a.Canvas().HasContext());
  EXPECT_TRUE(b.Canvas().HasContext());
  FreeCanvasContexts();
  EXPECT_FALSE(a.Canvas().HasContext());
  EXPECT_FALSE(b.Canvas().HasContext());
  EXPECT_EQ(a.BitmapHandle()->SelectedInto, nullptr);
  FreeCanvasContexts(); // nothing left: harmless
  // Drawing after the release makes a new context.
  a.Canvas().GetBrush().SetColor(RGBColor(9, 8, 7));
  a.Canvas().FillRect(TRect{0, 0, 3, 3});
  EXPECT_EQ(a.GetPixel(2, 2), RGBColor(9, 8, 7));
  FreeCanvasContexts();
}

// With no size there is no bitmap to draw into; the calls must neither fail nor give the graphic
// any storage.
TEST(CanvasTest, AnEmptyGraphicCanBeDrawnOnWithoutEffect) {
  TPixelGraphic g;
  g.Canvas().FillRect(TRect{0, 0, 10, 10});
  g.Canvas().LineTo(5, 5);
  EXPECT_TRUE(g.GetEmpty());
  FreeCanvasContexts();
}

// ---- gamma correction

TEST(GammaTest, CorrectsOnlyFromAFivePercentDifference) {
  struct Case {
    long double Factor;
    bool Corrected;
  } cases[] = {{1.0L, false}, {1.04L, false}, {0.96L, false}, {1.06L, true}, {0.5L, true}};
  // Factor is the graphic's gamma relative to the default. 1.04 and 0.96 lie within five percent
  // and leave the bytes alone, while 1.06 and 0.5 correct them.
  for (const Case &c : cases) {
    SCOPED_TRACE(double(c.Factor));
    TPixelGraphic g;
    g.SetSize(13, 2, cr24Bit); // 39 bytes of pixels, one of padding per row
    for (int32_t y = 0; y < 2; ++y) {
      uint8_t *row = g.ScanLine(y);
      for (int i = 0; i < 39; ++i)
        row[i] = uint8_t(i * 6 + y);
      // A marker in the padding byte, which shows whether the correction runs past the 39 pixel
      // bytes of a row.
      row[39] = 0xAB;
    }
    g.SetGamma(DefaultGamma * c.Factor);
    ApplyGammaCorrection(g);
    for (int32_t y = 0; y < 2; ++y) {
      const uint8_t *row = g.ScanLine(y);
      for (int i = 0; i < 39; ++i) {
        const int v = i * 6 + y;
        // With factor 0.5 the byte 60 becomes 255 * sqrt(60 / 255) = 123.7, rounded to 124.
        const int want =
            c.Corrected ? int(std::lround(255.0 * std::pow(v / 255.0, double(c.Factor)))) : v;
        ASSERT_EQ(row[i], want) << i;
      }
      EXPECT_EQ(row[39], 0xAB); // padding untouched
    }
    // A corrected graphic is set to the default gamma, so applying the correction again would find
    // a factor of 1 and change nothing.
    EXPECT_EQ(g.GetGamma(), c.Corrected ? DefaultGamma : DefaultGamma * c.Factor);
  }
}

TEST(GammaTest, PaletteGraphicsCorrectTheirEntriesNotTheirIndices) {
  TPixelGraphic g;
  MakeGraphic(g, cr4Bit, 3, 1);
  g.SetPixel(1, 0, 7);
  g.SetGamma(DefaultGamma * 2);
  ApplyGammaCorrection(g);
  EXPECT_EQ(g.GetPixel(1, 0), 7u);
  const TColor grey = PaletteFor(cr4Bit)[7]; // C0C0C0
  // Grey 192 with factor 2 gives 255 * (192 / 255)^2 = 144.6, rounded to 145. White stays 255, as
  // 1 to any power is 1.
  const int v = int(std::lround(255.0 * std::pow(GetRValue(grey) / 255.0, 2.0)));
  EXPECT_EQ(g.GetPaletteEntry(7), RGBColor(v, v, v));
  EXPECT_EQ(g.GetPaletteEntry(15), RGBColor(255, 255, 255));
  EXPECT_EQ(g.GetGamma(), DefaultGamma);
}

TEST(GammaTest, SwitchedOffOrMeaninglessGammaChangesNothing) {
  const long double values[] = {DefaultGamma * 2, 0.0L, -1.0L,
                                std::numeric_limits<long double>::quiet_NaN(),
                                std::numeric_limits<long double>::infinity()};
  for (size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(i);
    TPixelGraphic g;
    g.SetSize(2, 1, cr24Bit);
    g.ScanLine(0)[0] = 100;
    g.SetGamma(values[i]);
    // Factor 2 would turn 100 into 39, so in the first case only the switch can keep the byte. The
    // switch is global and is turned on again for the tests that follow.
    GammaCorrection = i != 0; // the first case: correction switched off
    ApplyGammaCorrection(g);
    GammaCorrection = true;
    EXPECT_EQ(g.ScanLine(0)[0], 100);
  }
}
