// Drawing a 1920 x 1080 graphic onto a window-sized surface (an image DC as
// the ui layer's back buffer, and a painter DC as a widget's paint cycle)
// at 1:1 and zoomed 2x, and the screen capture's copy of a 1920 x 1080
// screen into the canvas of a 24-bit and an 8-bit graphic. The memcpy of
// the 24-bit picture's bytes is the yardstick for "one pass".
#include "BenchMain.h"

#include <QImage>
#include <QPainter>
#include <cstring>
#include <vector>

#include "pgraphic/canvas/PGCanvas.h"
#include "platform/gdi/Display.h"
#include "platform/gdi/GdiDC.h"

namespace {

// The picture, the window surface and the faked screen all share this size, so a 1:1 draw covers
// the surface exactly and no benchmark scales unless its zoom asks for it.
constexpr int32_t W = 1920, H = 1080;

// Keeps one graphic per colour resolution for the whole run and fills it on the first request
// only, recognised by its still being empty. The benchmarks fetch it before their timing loop, so
// the filling is never timed. Res indexes the array directly and must lie in 0 to 3.
TPixelGraphic &Picture(TColorRes Res) {
  static TPixelGraphic g[4];
  TPixelGraphic &p = g[Res];
  if (p.GetEmpty()) {
    p.SetSize(W, H, Res);
    if (Res == cr8Bit) {
      p.SetPaletteCount(256);
      // Gives neighbouring indices clearly different colours; index 100, for example, becomes 100,
      // 155, 188, as 700 & 255 is 188.
      for (int32_t i = 0; i < 256; ++i)
        p.SetPaletteEntry(i, RGBColor(i, 255 - i, (i * 7) & 255));
    }
    for (int32_t y = 0; y < H; ++y) {
      // Fills raw bytes over the whole row size, so one loop serves every pixel format. The cast
      // wraps: byte 20 of row 2 is 260 + 14 = 274, stored as 18.
      uint8_t *row = p.ScanLine(y);
      for (int32_t i = 0; i < p.RowSize(); ++i)
        row[i] = uint8_t(i * 13 + y * 7);
    }
  }
  return p;
}

// Both kinds of DC draw onto this one image. Its format takes four bytes per pixel, which is where
// the factor 4 in the byte counts comes from.
QImage &Window() {
  static QImage img(W, H, QImage::Format_RGB32);
  return img;
}

void DrawToImage(benchmark::State &State, TColorRes Res, int Zoom) {
  TPixelGraphic &g = Picture(Res);
  gdi::HDC dc = gdi::CreateImageDC(Window());
  for (auto _ : State) {
    // At zoom 2 the target is 3840 x 2160 on a 1920 x 1080 surface, so only the picture's top left
    // quarter can land on it.
    g.DrawToDC(dc, TRect{0, 0, W * Zoom, H * Zoom}, false, gdi::SRCCOPY);
    benchmark::ClobberMemory();
  }
  gdi::DeleteDC(dc);
  // Counts the surface's bytes, 1920 * 1080 * 4 = 8294400 per pass, whatever the depth or zoom, so
  // that the rates of all draw benchmarks can be compared directly.
  State.SetBytesProcessed(State.iterations() * int64_t(W) * H * 4);
}

void DrawToPainter(benchmark::State &State, TColorRes Res, int Zoom) {
  TPixelGraphic &g = Picture(Res);
  QPainter painter(&Window());
  // The DC works through the painter, so it is created after the painter and deleted before the
  // painter's destructor ends the painting on the image.
  gdi::HDC dc = gdi::CreatePainterDC(painter, W, H);
  for (auto _ : State) {
    g.DrawToDC(dc, TRect{0, 0, W * Zoom, H * Zoom}, false, gdi::SRCCOPY);
    benchmark::ClobberMemory();
  }
  gdi::DeleteDC(dc);
  State.SetBytesProcessed(State.iterations() * int64_t(W) * H * 4);
}

void BM_DrawToDC_24Bit_1to1(benchmark::State &S) {
  DrawToImage(S, cr24Bit, 1);
}
void BM_DrawToDC_24Bit_Zoom2(benchmark::State &S) {
  DrawToImage(S, cr24Bit, 2);
}
void BM_DrawToDC_8Bit_1to1(benchmark::State &S) {
  DrawToImage(S, cr8Bit, 1);
}
void BM_DrawToDC_8Bit_Zoom2(benchmark::State &S) {
  DrawToImage(S, cr8Bit, 2);
}
void BM_DrawToPainterDC_24Bit_1to1(benchmark::State &S) {
  DrawToPainter(S, cr24Bit, 1);
}
void BM_DrawToPainterDC_8Bit_Zoom2(benchmark::State &S) {
  DrawToPainter(S, cr8Bit, 2);
}

// Copying the picture's bytes once: what "one pass" costs.
void BM_Memcpy24BitPicture(benchmark::State &State) {
  TPixelGraphic &g = Picture(cr24Bit);
  std::vector<uint8_t> out(size_t(g.ImageSize()));
  for (auto _ : State) {
    std::memcpy(out.data(), g.Bits(), out.size());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(State.iterations() * int64_t(g.ImageSize()));
}

// A screen with flat areas, gradients and photo-like noise.
QImage ScreenImage() {
  QImage img(W, H, QImage::Format_RGB32);
  uint32_t seed = 12345;
  for (int32_t y = 0; y < H; ++y) {
    auto *row = reinterpret_cast<uint32_t *>(img.scanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      // A fixed seed gives the same screen on every run. The generator steps for every pixel, also
      // in the bands that ignore it, and wraps modulo 2^32; the noise takes its high bits because
      // the low ones repeat after short periods.
      seed = seed * 1103515245u + 12345u;
      // Three bands of 640 pixels each. The first alternates its two colours every 40 rows: row 45
      // gives 45 / 40 = 1, odd, hence the light grey.
      if (x < W / 3)
        row[x] = (y / 40) % 2 ? 0xFFF0F0F0u : 0xFF2060A0u; // window chrome
      else if (x < 2 * W / 3)
        row[x] = qRgb(x & 255, y & 255, 128); // gradient
      else
        row[x] = qRgb((x + (seed >> 28)) & 255, (y * 3 + (seed >> 24)) & 255, (seed >> 16) & 255);
    }
  }
  return img;
}

void ScreenToCanvas(benchmark::State &State, TColorRes Res) {
  gdi::SetScreenImage(ScreenImage());
  TPixelGraphic g;
  g.SetSize(W, H, Res);
  if (Res == cr8Bit) {
    // The canvas gets the system palette's own 256 colours, so the 8-bit copy has the same colour
    // table to map the screen to.
    const gdi::PALETTEENTRY *sys = gdi::SystemPalette256();
    g.SetPaletteCount(256);
    for (int32_t i = 0; i < 256; ++i)
      g.SetPaletteEntry(i, RGBColor(sys[i].peRed, sys[i].peGreen, sys[i].peBlue));
  }
  for (auto _ : State) {
    // Each pass is a whole capture: fetch the screen DC, copy, free the canvas contexts, release
    // the DC. The canvas handle is therefore asked for anew in every pass and must not be kept
    // across them.
    gdi::HDC screen = gdi::GetDC(nullptr);
    gdi::StretchBlt(g.Canvas().GetHandle(), 0, 0, W, H, screen, 0, 0, W, H, gdi::SRCCOPY);
    FreeCanvasContexts();
    gdi::ReleaseDC(nullptr, screen);
    benchmark::ClobberMemory();
  }
  // Takes the faked screen away again, so that it does not outlive this benchmark.
  gdi::ClearScreenImage();
  State.SetBytesProcessed(State.iterations() * int64_t(W) * H * 4);
}

void BM_ScreenToCanvas_24Bit(benchmark::State &S) {
  ScreenToCanvas(S, cr24Bit);
}
void BM_ScreenToCanvas_8Bit(benchmark::State &S) {
  ScreenToCanvas(S, cr8Bit);
}

} // namespace

BENCHMARK(BM_Memcpy24BitPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawToDC_24Bit_1to1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawToDC_24Bit_Zoom2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawToDC_8Bit_1to1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawToDC_8Bit_Zoom2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawToPainterDC_24Bit_1to1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawToPainterDC_8Bit_Zoom2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenToCanvas_24Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenToCanvas_8Bit)->Unit(benchmark::kMillisecond);

PG_BENCHMARK_MAIN()
