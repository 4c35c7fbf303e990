// Drawing a pixel graphic onto a device context: every pixel at 1:1, the
// mirrored and nearest-neighbour stretched draws, the canvas path of a device
// without StretchDIBits, the palette given back, and the screen capture
// through the screen device context.
#include <QImage>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "core/ColorTestUtil.h"
#include "pgraphic/canvas/PGCanvas.h"
#include "platform/gdi/Display.h"
#include "platform/gdi/GdiDC.h"

namespace {

// Lets a unique_ptr end a device context with DeleteDC. The tests declare the image before the
// pointer, so the image outlives the context that draws into it.
struct DCDeleter {
  void operator()(gdi::DeviceContext *DC) const { gdi::DeleteDC(DC); }
};
using DCPtr = std::unique_ptr<gdi::DeviceContext, DCDeleter>;

// A graphic of W x H with distinct colours or indices in every pixel.
void MakePicture(TPixelGraphic &G, TColorRes Res, int32_t W, int32_t H) {
  G.SetSize(W, H, Res);
  // A count of 0 means the resolution has no palette, and the pixels below then get colours
  // instead of indices.
  const int32_t n = MaxPaletteCount(Res);
  if (n > 0) {
    G.SetPaletteCount(n);
    for (int32_t i = 0; i < n; ++i)
      G.SetPaletteEntry(i, RGBColor(i * 37 + 11, 255 - i, (i * 91) & 255));
  }
  // The remainder keeps each index inside the palette: at 4 bits (3, 2) gives 15 + 22 + 6 = 43,
  // and 43 % 16 = 11. The x * y term makes the step between columns differ from row to row.
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      G.SetPixel(x, y,
                 n > 0 ? uint32_t((x * 5 + y * 11 + x * y) % n)
                       : RGBColor(x * 7, y * 9, (x ^ y) * 3));
}

// TColor has red in the low byte, QRgb has it in the third with an opaque alpha above, so the two
// cannot be compared directly.
QRgb QtOf(TColor C) {
  return qRgb(GetRValue(C), GetGValue(C), GetBValue(C));
}

// Alpha is 0xFF because QImage::pixel reports Format_RGB32 pixels as opaque.
constexpr QRgb Paper = 0xFFFFFFFF;

// Draws G into R of a white Format_RGB32 image of W x H through an image DC
// (or a printer DC).
QImage DrawnImage(TPixelGraphic &G, const TRect &R, int32_t W, int32_t H, bool Printer = false) {
  QImage img(W, H, QImage::Format_RGB32);
  img.fill(Paper);
  DCPtr dc(Printer ? gdi::CreatePrinterDC(img) : gdi::CreateImageDC(img));
  G.DrawToDC(dc.get(), R, false, gdi::SRCCOPY);
  return img;
}

// The expected image: source column/row of target position t on an axis
// of S source and D target pixels (nearest, centre sampling).
int32_t SampleOf(int32_t T, int32_t S, int32_t D) {
  // This is (t + 1/2) * S / D rounded down, in whole numbers. Shrinking 7 columns to 3 reads
  // columns 1, 3 and 5; with S equal to D it returns t itself. The 64-bit product cannot overflow
  // for 32-bit sizes.
  return int32_t(((2 * int64_t(T) + 1) * S) / (2 * int64_t(D)));
}

// Checks the whole image, so a pixel drawn outside Box fails as well as a wrong one inside. Box is
// the area covered, with left and top below right and bottom even for a mirrored draw.
void ExpectStretched(TPixelGraphic &G, const QImage &Img, const TRect &Box, bool FlipX,
                     bool FlipY) {
  const int32_t w = Box.Width(), h = Box.Height();
  for (int32_t y = 0; y < Img.height(); ++y)
    for (int32_t x = 0; x < Img.width(); ++x) {
      QRgb want = Paper;
      if (x >= Box.Left && x < Box.Right && y >= Box.Top && y < Box.Bottom) {
        int32_t tx = x - Box.Left, ty = y - Box.Top;
        // Mirroring is applied to the target position before sampling. In a 21 pixel wide box over
        // 7 columns, x = 0 becomes 20 and reads source column 6.
        if (FlipX) tx = w - 1 - tx;
        if (FlipY) ty = h - 1 - ty;
        // GetPixelColor looks an index up in the palette, so the same comparison serves all
        // resolutions.
        want = QtOf(G.GetPixelColor(SampleOf(tx, G.GetWidth(), w), SampleOf(ty, G.GetHeight(), h)));
      }
      ASSERT_EQ(Img.pixel(x, y), want) << x << "," << y;
    }
}

} // namespace

class DrawToDCTest : public testing::TestWithParam<TColorRes> {};

TEST_P(DrawToDCTest, OneToOneReproducesEveryPixel) {
  TPixelGraphic g;
  // With a width of 37 a row fills neither whole bytes at 1 bit nor a multiple of four bytes at 24
  // bits, so row padding is involved.
  MakePicture(g, GetParam(), 37, 23);
  for (bool printer : {false, true}) {
    SCOPED_TRACE(printer ? "printer" : "window");
    // The image is larger than the target on all sides, leaving a margin that must stay white.
    const QImage img = DrawnImage(g, TRect{2, 3, 39, 26}, 41, 28, printer);
    ExpectStretched(g, img, TRect{2, 3, 39, 26}, false, false);
  }
  FreeCanvasContexts();
}

TEST_P(DrawToDCTest, ReversedRectanglesMirrorAndLargerOnesStretch) {
  TPixelGraphic g;
  MakePicture(g, GetParam(), 7, 5);
  // A reversed axis runs from its first edge down to, but not including, its second. Left 8 and
  // right 1 cover columns 8 to 2, which as a box is 2 to 9; left 20 and right -1 cover the 21
  // columns 20 to 0.
  struct Case {
    const char *Name;
    TRect Drawn; // as given to DrawToDC
    TRect Box;   // the pixels it covers
    bool FlipX, FlipY;
  } cases[] = {
      // The view's mirrored tiles: edges exchanged and both decreased by 1.
      {"mirror x", {8, 1, 1, 6}, {2, 1, 9, 6}, true, false},
      {"mirror y", {2, 5, 9, 0}, {2, 1, 9, 6}, false, true},
      {"mirror both", {8, 5, 1, 0}, {2, 1, 9, 6}, true, true},
      {"zoom 2x", {0, 0, 14, 10}, {0, 0, 14, 10}, false, false},
      {"zoom 3x mirrored", {20, 0, -1, 15}, {0, 0, 21, 15}, true, false},
      {"odd stretch", {1, 2, 18, 9}, {1, 2, 18, 9}, false, false},
      {"shrink", {0, 0, 3, 2}, {0, 0, 3, 2}, false, false},
  };
  for (const Case &c : cases)
    for (bool printer : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (printer ? " on the printer" : ""));
      // 22 x 16 exceeds the largest box, 21 x 15, so each case leaves some paper to check.
      const QImage img = DrawnImage(g, c.Drawn, 22, 16, printer);
      ExpectStretched(g, img, c.Box, c.FlipX, c.FlipY);
    }
  FreeCanvasContexts();
}

INSTANTIATE_TEST_SUITE_P(AllResolutions, DrawToDCTest,
                         testing::Values(cr1Bit, cr4Bit, cr8Bit, cr24Bit));

TEST(DrawTest, DrawingIntoAnotherGraphicsCanvasKeepsColoursAndIndices) {
  // 24 bits into 24 bits: the same bytes; 8 bits into an 8-bit graphic with
  // the same palette: the same indices.
  for (TColorRes res : {cr8Bit, cr24Bit}) {
    SCOPED_TRACE(int(res));
    TPixelGraphic src, dst;
    MakePicture(src, res, 19, 11);
    MakePicture(dst, res, 19, 11);
    // Both graphics start with the same pixels and palette. Clearing the target removes the
    // pixels, so that a draw without effect cannot pass.
    dst.Clear();
    src.DrawToDC(dst.Canvas().GetHandle(), TRect{0, 0, 19, 11}, false, gdi::SRCCOPY);
    for (int32_t y = 0; y < 11; ++y)
      for (int32_t x = 0; x < 19; ++x)
        ASSERT_EQ(dst.GetPixel(x, y), src.GetPixel(x, y));
  }
  // Palette entries that return after a shrink draw black, as they read.
  {
    // Pixel 1 keeps index 1 while the palette shrinks to one entry and grows back, and the
    // returned entry reads as black rather than its former green.
    TPixelGraphic src, dst;
    src.SetSize(2, 1, cr8Bit);
    src.SetPaletteCount(2);
    src.SetPaletteEntry(0, RGBColor(255, 0, 0));
    src.SetPaletteEntry(1, RGBColor(0, 255, 0));
    src.SetPixel(1, 0, 1);
    src.SetPaletteCount(1);
    src.SetPaletteCount(2);
    dst.SetSize(2, 1, cr24Bit);
    // A white target tells a pixel drawn black from one that was not drawn.
    dst.SetBackGroundColor(0xFFFFFF);
    dst.Clear();
    src.DrawToDC(dst.Canvas().GetHandle(), TRect{0, 0, 2, 1}, false, gdi::SRCCOPY);
    EXPECT_EQ(dst.GetPixel(0, 0), RGBColor(255, 0, 0));
    EXPECT_EQ(dst.GetPixel(1, 0), src.GetPixelColor(1, 0));
    EXPECT_EQ(dst.GetPixel(1, 0), 0u);
  }
  // A 24-bit picture into a 4-bit graphic: nearest palette entries.
  TPixelGraphic src, dst;
  MakePicture(src, cr24Bit, 9, 4);
  MakePicture(dst, cr4Bit, 9, 4);
  src.DrawToDC(dst.Canvas().GetHandle(), TRect{0, 0, 9, 4}, false, gdi::SRCCOPY);
  // GetPixel gives indices in the 4-bit target, so its palette is copied to work out which entry
  // is nearest to each source colour.
  const std::vector<TColor> pal(dst.PaletteEntries(), dst.PaletteEntries() + 16);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 9; ++x)
      EXPECT_EQ(dst.GetPixel(x, y), NearestOf(pal, src.GetPixel(x, y)));
  FreeCanvasContexts();
}

TEST(DrawTest, ThePreviousPaletteIsSelectedAgainAfterDrawing) {
  TPixelGraphic g;
  MakePicture(g, cr8Bit, 4, 4);
  QImage page(4, 4, QImage::Format_RGB32);
  for (bool printer : {false, true}) {
    DCPtr dc(printer ? gdi::CreatePrinterDC(page) : gdi::CreateImageDC(page));
    // A palette of one entry, which stands for whatever the caller had selected before the draw.
    gdi::LOGPALETTE log{0x300, 1, {{1, 2, 3, 0}}};
    gdi::HPALETTE mine = gdi::CreatePalette(&log);
    gdi::SelectPalette(dc.get(), mine, 0);
    // The palette must come back whether or not realizing is skipped, and the stretch mode is
    // COLORONCOLOR after either draw.
    for (bool skip : {false, true}) {
      g.SetSkipRealizePalette(skip);
      g.DrawToDC(dc.get(), TRect{0, 0, 4, 4}, true, gdi::SRCCOPY);
      EXPECT_EQ(gdi::GetCurrentObject(dc.get(), gdi::OBJ_PAL), mine);
      EXPECT_EQ(gdi::GetStretchBltMode(dc.get()), gdi::COLORONCOLOR);
    }
    // A palette must not be deleted while a device context still holds it, so it is deselected
    // first.
    gdi::SelectPalette(dc.get(), nullptr, 0);
    gdi::DeleteObject(mine);
  }
  FreeCanvasContexts();
}

TEST(DrawTest, DrawingFollowsTheClipAndNothingIsDrawnForAnEmptyGraphic) {
  TPixelGraphic g;
  MakePicture(g, cr24Bit, 10, 10);
  QImage img(10, 10, QImage::Format_RGB32);
  img.fill(Paper);
  DCPtr dc(gdi::CreateImageDC(img));
  // The clip's right and bottom edges are exclusive: columns 3 to 5 and rows 4 to 7 may change,
  // twelve pixels in all.
  gdi::IntersectClipRect(dc.get(), 3, 4, 6, 8);
  g.DrawToDC(dc.get(), TRect{0, 0, 10, 10}, false, gdi::SRCCOPY);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x)
      ASSERT_EQ(img.pixel(x, y),
                x >= 3 && x < 6 && y >= 4 && y < 8 ? QtOf(g.GetPixel(x, y)) : Paper);
  TPixelGraphic empty;
  QImage before = img;
  empty.DrawToDC(dc.get(), TRect{0, 0, 10, 10}, false, gdi::SRCCOPY);
  EXPECT_EQ(img, before);
}

TEST(DrawTest, CanvasStretchDrawUsesTheCanvasCopyMode) {
  TPixelGraphic g;
  MakePicture(g, cr24Bit, 5, 5);
  QImage img(10, 10, QImage::Format_RGB32);
  img.fill(Paper);
  DCPtr dc(gdi::CreateImageDC(img));
  TCanvas canvas;
  canvas.SetHandle(dc.get());
  canvas.StretchDraw(TRect{0, 0, 10, 10}, g);
  // Doubling 5 pixels to 10 reads source 19 * 5 / 20 = 4 for position 9, and source 1 for both
  // positions 2 and 3.
  EXPECT_EQ(img.pixel(9, 9), QtOf(g.GetPixel(4, 4)));
  EXPECT_EQ(img.pixel(2, 3), QtOf(g.GetPixel(1, 1)));
  const QImage drawn = img;
  canvas.SetCopyMode(gdi::SRCINVERT);
  canvas.Draw(0, 0, g); // inverts where it draws: the top-left 5 x 5 becomes 0
  EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));
  // Combining with the same picture by exclusive or a second time cancels the first, so the image
  // must equal the stretched one again, including the part outside the 5 x 5 area.
  canvas.Draw(0, 0, g);
  EXPECT_EQ(img, drawn);
  // The device context belongs to dc, and the canvas gives up the handle before dc deletes it.
  canvas.SetHandle(nullptr);
}

// ---- the screen capture

namespace {

QImage ScreenShot() {
  // At 64 x 40 the products x * 4 and y * 6 reach 252 and 234, so they stay within a byte.
  QImage shot(64, 40, QImage::Format_RGB32);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 64; ++x)
      shot.setPixel(x, y, qRgb(x * 4, y * 6, (x * y) & 255));
  // A few exact system colours too.
  shot.setPixel(0, 0, qRgb(255, 0, 0));
  shot.setPixel(1, 0, qRgb(192, 192, 192));
  return shot;
}

// Copies the screen into a new graphic as the selection tool does.
std::unique_ptr<TPixelGraphic> Capture() {
  gdi::HDC screen = gdi::GetDC(nullptr);
  auto g = std::make_unique<TPixelGraphic>();
  // A 16-colour display may report one bit on each of four planes or four bits on one plane; the
  // product is 4 in both cases.
  const int32_t depth =
      gdi::GetDeviceCaps(screen, gdi::BITSPIXEL) * gdi::GetDeviceCaps(screen, gdi::PLANES);
  const gdi::SIZE size = gdi::ScreenSize();
  if (depth == 4) {
    g->SetSize(size.cx, size.cy, cr4Bit);
    g->SetPaletteIdent(pSys16);
  } else if (depth == 8) {
    g->SetSize(size.cx, size.cy, cr8Bit);
    std::vector<gdi::PALETTEENTRY> entries(256);
    // The palette has to be filled before the copy, because the copy turns screen colours into
    // indices of the palette it finds in the canvas context.
    gdi::GetSystemPaletteEntries(screen, 0, 256, entries.data());
    g->SetPaletteCount(256);
    for (int32_t i = 0; i < 256; ++i) {
      const gdi::PALETTEENTRY &e = entries[size_t(i)];
      g->SetPaletteEntry(i, RGBColor(e.peRed, e.peGreen, e.peBlue));
    }
  } else {
    // Both 24 and 32 bits per pixel end up in a 24-bit graphic.
    g->SetSize(size.cx, size.cy, cr24Bit);
  }
  // Source and target sizes are equal, so nothing is scaled. Asking for the canvas handle creates
  // the context that the copy writes through.
  gdi::StretchBlt(g->Canvas().GetHandle(), 0, 0, g->GetWidth(), g->GetHeight(), screen, 0, 0,
                  size.cx, size.cy, gdi::SRCCOPY);
  // Releases the canvas context before the graphic is handed over, so its bitmap is no longer
  // selected anywhere. The screen context came from GetDC and is given back with ReleaseDC, not
  // deleted.
  FreeCanvasContexts();
  gdi::ReleaseDC(nullptr, screen);
  return g;
}

} // namespace

TEST(ScreenCaptureTest, CopiesTheScreenAtItsDepthThroughTheCanvas) {
  const QImage shot = ScreenShot();
  gdi::SetScreenImage(shot);
  // Takes the same picture at each depth: the two deep ones must reproduce it exactly, the two
  // palette ones through the nearest entry.
  for (int32_t depth : {24, 32, 8, 4}) {
    SCOPED_TRACE(depth);
    gdi::SetDisplayDepth(depth);
    std::unique_ptr<TPixelGraphic> g = Capture();
    ASSERT_EQ(g->GetWidth(), 64);
    ASSERT_EQ(g->GetHeight(), 40);
    EXPECT_FALSE(g->Canvas().HasContext()); // FreeCanvasContexts released it
    EXPECT_EQ(g->BitmapHandle()->SelectedInto, nullptr);
    std::vector<TColor> pal(g->PaletteEntries(), g->PaletteEntries() + g->PaletteCount());
    if (depth == 4) {
      EXPECT_EQ(g->GetColorRes(), cr4Bit);
      EXPECT_EQ(g->GetPaletteIdent(), pSys16);
      ASSERT_EQ(g->PaletteCount(), 16);
    } else if (depth == 8) {
      EXPECT_EQ(g->GetColorRes(), cr8Bit);
      ASSERT_EQ(g->PaletteCount(), 256);
      // The graphic's entries must match the system palette one by one and in order, as the stored
      // pixels are indices into it.
      const gdi::PALETTEENTRY *sys = gdi::SystemPalette256();
      for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(pal[size_t(i)], RGBColor(sys[i].peRed, sys[i].peGreen, sys[i].peBlue));
    } else {
      EXPECT_EQ(g->GetColorRes(), cr24Bit);
    }
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        const QRgb s = shot.pixel(x, y);
        const TColor c = RGBColor(qRed(s), qGreen(s), qBlue(s));
        // Above 8 bits GetPixel returns a colour, otherwise an index, so the expected value
        // changes its meaning with the depth.
        ASSERT_EQ(g->GetPixel(x, y), depth > 8 ? c : NearestOf(pal, c)) << x << "," << y;
      }
    if (depth <= 8) {
      // Red and light grey are exact entries of both system palettes, so these two pixels must
      // survive without any rounding to a neighbour.
      EXPECT_EQ(g->GetPixelColor(0, 0), RGBColor(255, 0, 0));
      EXPECT_EQ(g->GetPixelColor(1, 0), RGBColor(192, 192, 192));
    }
  }
  // Display depth and screen image are shared by the whole program, so they are put back for the
  // tests that run afterwards.
  gdi::SetDisplayDepth(0);
  gdi::ClearScreenImage();
}
