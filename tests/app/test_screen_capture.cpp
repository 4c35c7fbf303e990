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
  for (int Depth : {1, 15, 16, 24, 32}) {
    SCOPED_TRACE(Depth);
    gdi::SetDisplayDepth(Depth);
    TPGImage View;
    CaptureScreen(View);
    TPixelGraphic *G = View.GetPixelGraphic();
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(G->GetWidth(), CW);
    EXPECT_EQ(G->GetHeight(), CH);
    EXPECT_EQ(G->GetColorRes(), cr24Bit);
    EXPECT_EQ(G->PaletteCount(), 0);
    const QImage Want = ScreenPicture(CW, CH, 9);
    int Wrong = 0;
    for (int y = 0; y < CH; ++y)
      for (int x = 0; x < CW; ++x) {
        const QRgb c = Want.pixel(x, y);
        Wrong += G->GetPixelColor(x, y) != RGBColor(qRed(c), qGreen(c), qBlue(c));
      }
    EXPECT_EQ(Wrong, 0);
  }
}

TEST_F(ScreenCaptureTest, An8BitDisplayGivesItsSystemPaletteAndIndexes) {
  gdi::SetDisplayDepth(8);
  const gdi::PALETTEENTRY *Sys = gdi::SystemPalette256();
  ShowPaletteScreen(Sys, 256);
  TPGImage View;
  CaptureScreen(View);
  TPixelGraphic *G = View.GetPixelGraphic();
  ASSERT_NE(G, nullptr);
  EXPECT_EQ(G->GetColorRes(), cr8Bit);
  EXPECT_EQ(G->GetWidth(), CW);
  EXPECT_EQ(G->GetHeight(), CH);
  ASSERT_EQ(G->PaletteCount(), 256);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(G->GetPaletteEntry(i), ColorOf(Sys[i])) << i;
  // Every screen colour is a palette colour: the copy is exact.
  int Wrong = 0;
  for (int y = 0; y < CH; ++y)
    for (int x = 0; x < CW; ++x)
      Wrong += G->GetPixelColor(x, y) != ColorOf(Sys[(x + 3 * y) % 256]);
  EXPECT_EQ(Wrong, 0);
}

TEST_F(ScreenCaptureTest, A4BitDisplayGivesTheSixteenColourSystemPalette) {
  gdi::SetDisplayDepth(4);
  const gdi::PALETTEENTRY *Sys16 = gdi::SystemPalette16();
  ShowPaletteScreen(Sys16, 16);
  TPGImage View;
  CaptureScreen(View);
  TPixelGraphic *G = View.GetPixelGraphic();
  ASSERT_NE(G, nullptr);
  EXPECT_EQ(G->GetColorRes(), cr4Bit);
  EXPECT_EQ(G->GetPaletteIdent(), pSys16);
  EXPECT_EQ(G->PaletteCount(), 16);
  int Wrong = 0;
  for (int y = 0; y < CH; ++y)
    for (int x = 0; x < CW; ++x)
      Wrong += G->GetPixelColor(x, y) != ColorOf(Sys16[(x + 3 * y) % 16]);
  EXPECT_EQ(Wrong, 0);
  // Other colours go to their nearest palette colour.
  QImage img(CW, CH, QImage::Format_RGB32);
  img.fill(qRgb(250, 5, 3));
  gdi::SetScreenImage(img);
  CaptureScreen(View);
  EXPECT_EQ(View.GetPixelGraphic()->GetPixelColor(CW - 1, CH - 1), RGBColor(255, 0, 0));
}

TEST_F(ScreenCaptureTest, AFailedCaptureLeavesTheViewAsItWas) {
  gdi::SetScreenImage(ScreenPicture(CW, CH, 1));
  TPGImage View;
  CaptureScreen(View);
  TPixelGraphic *Before = View.GetPixelGraphic();
  ASSERT_NE(Before, nullptr);
  // A screen far beyond what a bitmap may hold.
  ui::SetScreenSizeOverride(200000, 200000);
  EXPECT_ANY_THROW(CaptureScreen(View));
  EXPECT_EQ(View.GetPixelGraphic(), Before);
  EXPECT_EQ(Before->GetWidth(), CW);
  EXPECT_EQ(Before->GetPixelColor(5, 6), RGBColor(5, 6, 12));
}

// The desktop's picture of the screen (a Wayland session) is read with our
// own PNG reader into a 24-bit graphic whatever kind of PNG the desktop
// writes: true colour, with alpha, or with a palette.
TEST_F(ScreenCaptureTest, TheDesktopsPictureBecomesA24BitGraphic) {
  const QImage Screen = ScreenPicture(CW, CH, 4);
  const struct {
    const char *Name;
    QImage Picture;
  } Cases[] = {
      {"rgb", Screen.convertToFormat(QImage::Format_RGB888)},
      {"rgba", Screen.convertToFormat(QImage::Format_ARGB32)},
      {"palette", Screen.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)},
  };
  for (const auto &c : Cases) {
    SCOPED_TRACE(c.Name);
    const std::string File = Dir.File(std::string("desktop-") + c.Name + ".png");
    ASSERT_TRUE(c.Picture.save(QString::fromStdString(File), "PNG"));
    const std::unique_ptr<TPixelGraphic> G = ReadScreenPicture(File);
    ASSERT_EQ(G->GetColorRes(), cr24Bit);
    ASSERT_EQ(G->GetWidth(), CW);
    ASSERT_EQ(G->GetHeight(), CH);
    int Wrong = 0;
    for (int y = 0; y < CH; ++y)
      for (int x = 0; x < CW; ++x) {
        const QRgb P = c.Picture.pixel(x, y);
        Wrong += G->GetPixelColor(x, y) != RGBColor(qRed(P), qGreen(P), qBlue(P));
      }
    EXPECT_EQ(Wrong, 0);
  }
}

TEST_F(ScreenCaptureTest, ADesktopPictureThatIsNoPNGIsAnErrorForTheUser) {
  const std::string File = Dir.File("desktop-broken.png");
  FILE *F = std::fopen(File.c_str(), "wb");
  ASSERT_NE(F, nullptr);
  std::fputs("\x89PNG\r\n\x1a\n and then nothing of a PNG", F);
  std::fclose(F);
  EXPECT_ANY_THROW(ReadScreenPicture(File));
}

} // namespace
