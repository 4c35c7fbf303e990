// Freezing the screen: the colour resolution and palette by display depth,
// the pixels, the size, and an error that leaves the view as it was.
#include <QImage>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

#include "AppTestUtil.h"
#include "app/ScreenCapture.h"
#include "pgraphic/core/PixelGraphic.h"
#include "pgraphic/view/PGImage.h"

namespace {

class ScreenCaptureTest : public ToolTest {
protected:
  // An odd width, so that rows are padded in every resolution.
  static constexpr int CW = 333, CH = 77;
  void SetUp() override {
    ToolTest::SetUp();
    ui::SetScreenSizeOverride(CW, CH);
  }
  // A screen showing only the colours of Table (Count entries), entry
  // (x + 3 y) mod Count at (x, y).
  static void ShowPaletteScreen(const gdi::PALETTEENTRY *Table, int Count) {
    QImage img(CW, CH, QImage::Format_RGB32);
    for (int y = 0; y < CH; ++y)
      for (int x = 0; x < CW; ++x) {
        const gdi::PALETTEENTRY &e = Table[(x + 3 * y) % Count];
        img.setPixel(x, y, qRgb(e.peRed, e.peGreen, e.peBlue));
      }
    gdi::SetScreenImage(img);
  }
  static TColor ColorOf(const gdi::PALETTEENTRY &E) {
    return RGBColor(E.peRed, E.peGreen, E.peBlue);
  }
};

TEST_F(ScreenCaptureTest, TrueColourDisplaysGiveA24BitCopyWithoutPalette) {
  gdi::SetScreenImage(ScreenPicture(CW, CH, 9));
  for (int depth : {1, 15, 16, 24, 32}) {
    SCOPED_TRACE(depth);
    gdi::SetDisplayDepth(depth);
    TPGImage view;
    CaptureScreen(view);
    TPixelGraphic *g = view.GetPixelGraphic();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetWidth(), CW);
    EXPECT_EQ(g->GetHeight(), CH);
    EXPECT_EQ(g->GetColorRes(), cr24Bit);
    EXPECT_EQ(g->PaletteCount(), 0);
    const QImage want = ScreenPicture(CW, CH, 9);
    int wrong = 0;
    for (int y = 0; y < CH; ++y)
      for (int x = 0; x < CW; ++x) {
        const QRgb c = want.pixel(x, y);
        wrong += g->GetPixelColor(x, y) != RGBColor(qRed(c), qGreen(c), qBlue(c));
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(ScreenCaptureTest, An8BitDisplayGivesItsSystemPaletteAndIndexes) {
  gdi::SetDisplayDepth(8);
  const gdi::PALETTEENTRY *sys = gdi::SystemPalette256();
  ShowPaletteScreen(sys, 256);
  TPGImage view;
  CaptureScreen(view);
  TPixelGraphic *g = view.GetPixelGraphic();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetColorRes(), cr8Bit);
  EXPECT_EQ(g->GetWidth(), CW);
  EXPECT_EQ(g->GetHeight(), CH);
  ASSERT_EQ(g->PaletteCount(), 256);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(g->GetPaletteEntry(i), ColorOf(sys[i])) << i;
  // Every screen colour is a palette colour: the copy is exact.
  int wrong = 0;
  for (int y = 0; y < CH; ++y)
    for (int x = 0; x < CW; ++x)
      wrong += g->GetPixelColor(x, y) != ColorOf(sys[(x + 3 * y) % 256]);
  EXPECT_EQ(wrong, 0);
}

TEST_F(ScreenCaptureTest, A4BitDisplayGivesTheSixteenColourSystemPalette) {
  gdi::SetDisplayDepth(4);
  const gdi::PALETTEENTRY *sys16 = gdi::SystemPalette16();
  ShowPaletteScreen(sys16, 16);
  TPGImage view;
  CaptureScreen(view);
  TPixelGraphic *g = view.GetPixelGraphic();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetColorRes(), cr4Bit);
  EXPECT_EQ(g->GetPaletteIdent(), pSys16);
  EXPECT_EQ(g->PaletteCount(), 16);
  int wrong = 0;
  for (int y = 0; y < CH; ++y)
    for (int x = 0; x < CW; ++x)
      wrong += g->GetPixelColor(x, y) != ColorOf(sys16[(x + 3 * y) % 16]);
  EXPECT_EQ(wrong, 0);
  // Other colours go to their nearest palette colour.
  QImage img(CW, CH, QImage::Format_RGB32);
  img.fill(qRgb(250, 5, 3));
  gdi::SetScreenImage(img);
  CaptureScreen(view);
  EXPECT_EQ(view.GetPixelGraphic()->GetPixelColor(CW - 1, CH - 1), RGBColor(255, 0, 0));
}

TEST_F(ScreenCaptureTest, AFailedCaptureLeavesTheViewAsItWas) {
  gdi::SetScreenImage(ScreenPicture(CW, CH, 1));
  TPGImage view;
  CaptureScreen(view);
  TPixelGraphic *before = view.GetPixelGraphic();
  ASSERT_NE(before, nullptr);
  // A screen far beyond what a bitmap may hold.
  ui::SetScreenSizeOverride(200000, 200000);
  EXPECT_ANY_THROW(CaptureScreen(view));
  EXPECT_EQ(view.GetPixelGraphic(), before);
  EXPECT_EQ(before->GetWidth(), CW);
  EXPECT_EQ(before->GetPixelColor(5, 6), RGBColor(5, 6, 12));
}

// The desktop's picture of the screen (a Wayland session) is read with our
// own PNG reader into a 24-bit graphic whatever kind of PNG the desktop
// writes: true colour, with alpha, or with a palette.
TEST_F(ScreenCaptureTest, TheDesktopsPictureBecomesA24BitGraphic) {
  const QImage screen = ScreenPicture(CW, CH, 4);
  const struct {
    const char *Name;
    QImage Picture;
  } cases[] = {
      {"rgb", screen.convertToFormat(QImage::Format_RGB888)},
      {"rgba", screen.convertToFormat(QImage::Format_ARGB32)},
      {"palette", screen.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Dir.File(std::string("desktop-") + c.Name + ".png");
    ASSERT_TRUE(c.Picture.save(QString::fromStdString(file), "PNG"));
    const std::unique_ptr<TPixelGraphic> g = ReadScreenPicture(file);
    ASSERT_EQ(g->GetColorRes(), cr24Bit);
    ASSERT_EQ(g->GetWidth(), CW);
    ASSERT_EQ(g->GetHeight(), CH);
    int wrong = 0;
    for (int y = 0; y < CH; ++y)
      for (int x = 0; x < CW; ++x) {
        const QRgb p = c.Picture.pixel(x, y);
        wrong += g->GetPixelColor(x, y) != RGBColor(qRed(p), qGreen(p), qBlue(p));
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(ScreenCaptureTest, ADesktopPictureThatIsNoPNGIsAnErrorForTheUser) {
  const std::string file = Dir.File("desktop-broken.png");
  FILE *f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("\x89PNG\r\n\x1a\n and then nothing of a PNG", f);
  std::fclose(f);
  EXPECT_ANY_THROW(ReadScreenPicture(file));
}

} // namespace
