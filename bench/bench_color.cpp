// Colour reduction, resampling and optimised palettes on a 4096 x 4096
// photo-like picture (gradients, noise, sharp edges). Each benchmark reports
// the time per target pixel as "per_pixel".
#include "BenchMain.h"

#include <cmath>

#include "pgraphic/core/OptimizedPalette.h"
#include "pgraphic/core/PixelGraphic.h"

namespace {

// Converts, stretches and analyses pictures that are painted on first use and shared from then on.
// One painter draws the same scene at either size, and the 8-bit source is reduced from the large
// photo. Targets are sized and given their palette or mode before the timed loop, so only the
// conversion itself is measured. The shared sources must not be changed by a benchmark.
constexpr int32_t N = 4096;

// Smooth gradients with a soft wave, fine noise, and flat shapes with hard
// edges (discs, bars, a checkerboard) on top.
void Paint(TPixelGraphic &G, int32_t Size) {
  G.SetSize(Size, Size, cr24Bit);
  uint32_t seed = 12345;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // The top five bits give 0..31, shifted to be roughly even around zero.
    return int32_t(seed >> 27) - 16; // -16..15
  };
  // Maps pixels to a 4096-unit scene, so shapes keep their relative place: at Size 1024, k is 4
  // and pixel 375 lies at 1500, the centre line of the disc.
  const double k = 4096.0 / Size;
  for (int32_t y = 0; y < Size; ++y) {
    uint8_t *row = G.ScanLine(y);
    for (int32_t x = 0; x < Size; ++x) {
      const double fx = x * k, fy = y * k;
      int32_t r = int32_t(fx / 16 + 40 * std::sin(fy / 300));
      int32_t g = int32_t(fy / 16 + 30 * std::cos(fx / 200));
      int32_t b = int32_t((fx + fy) / 32 + 60 * std::sin((fx - fy) / 500));
      const double dx = fx - 1500, dy = fy - 2200;
      if (dx * dx + dy * dy < 700.0 * 700.0) r = 230, g = 40, b = 60; // a red disc
      if (fx > 2800 && fx < 3300) r = g = b = 20;                     // a dark bar
      // Squares of 64 units; only those with an odd sum of column and row are painted, the
      // gradient shows through the others.
      if (fy > 400 && fy < 900 && fx < 1200 && ((int32_t(fx) / 64 + int32_t(fy) / 64) & 1))
        r = g = b = 250; // a checkerboard
      // One value serves all three channels with different weight and sign, so the noise shifts
      // the hue too: -16 takes 16 from blue and 8 from green and adds 16 to red. The clamp stops
      // 250 + 15 from wrapping to 9.
      const int32_t n = noise();
      row[3 * x] = uint8_t(std::clamp(b + n, 0, 255));
      row[3 * x + 1] = uint8_t(std::clamp(g + n / 2, 0, 255));
      row[3 * x + 2] = uint8_t(std::clamp(r - n, 0, 255));
    }
  }
}

TPixelGraphic &Photo() {
  static TPixelGraphic g;
  if (g.GetEmpty()) Paint(g, N);
  return g;
}

TPixelGraphic &SmallPhoto() {
  static TPixelGraphic g;
  if (g.GetEmpty()) Paint(g, 1024);
  return g;
}

// The photo reduced to the 216-colour cube: a palette source.
TPixelGraphic &Photo8() {
  static TPixelGraphic g;
  if (g.GetEmpty()) {
    g.SetSize(N, N, cr8Bit);
    // Must come before the copy, which reduces the photo to the palette the target has at that
    // moment.
    g.SetPaletteIdent(pSpecial216);
    g.CopyRect(0, 0, Photo(), 0, 0, N, N);
  }
  return g;
}

void PerPixel(benchmark::State &State, int64_t Pixels) {
  // The rate is pixels times iterations over time, and kInvert turns it into seconds per pixel:
  // 16,777,216 pixels in 0.1 s a round are shown as about 6 ns.
  State.counters["per_pixel"] = benchmark::Counter(
      double(Pixels), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CopyRectOptimized252(benchmark::State &State) {
  TPixelGraphic &src = Photo();
  TPixelGraphic dst;
  dst.SetSize(N, N, cr8Bit);
  // Built once outside the loop, so this benchmark times the mapping to 252 colours and not the
  // search for them.
  BuildOptimizedPalette(dst, src, 252, true);
  dst.SetDither(State.range(0) != 0);
  for (auto _ : State) {
    dst.ResetNearestColorCache(); // every conversion starts with a new palette's cache
    dst.CopyRect(0, 0, src, 0, 0, N, N);
    benchmark::ClobberMemory();
  }
  PerPixel(State, int64_t(N) * N);
}

void BM_CopyRectStandard(benchmark::State &State) {
  const auto kind = TPaletteIdent(State.range(0));
  // The depth has to suit the palette: 1 bit for pBlackWhite, 4 for pSys16, 8 for the other kinds.
  const TColorRes res = kind == pBlackWhite ? cr1Bit : kind == pSys16 ? cr4Bit : cr8Bit;
  TPixelGraphic &src = Photo();
  TPixelGraphic dst;
  dst.SetSize(N, N, res);
  dst.SetPaletteIdent(kind);
  dst.SetDither(State.range(1) != 0);
  for (auto _ : State) {
    dst.CopyRect(0, 0, src, 0, 0, N, N);
    benchmark::ClobberMemory();
  }
  PerPixel(State, int64_t(N) * N);
}

void BM_StretchShrink(benchmark::State &State) {
  TPixelGraphic &src = Photo();
  TPixelGraphic dst;
  dst.SetSize(1024, 1024, cr24Bit);
  dst.SetStretchMode(TStretchMode(State.range(0)));
  for (auto _ : State) {
    dst.StretchCopyFrom(src);
    benchmark::ClobberMemory();
  }
  PerPixel(State, 1024 * 1024);
  // Shrinking 4096 to 1024 a side reads 16 source pixels for each target pixel, so this figure is
  // a sixteenth of per_pixel: 16 ns there is 1 ns here.
  State.counters["per_source_pixel"] = benchmark::Counter(
      double(N) * N, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_StretchEnlargePrecise(benchmark::State &State) {
  TPixelGraphic &src = SmallPhoto();
  TPixelGraphic dst;
  dst.SetSize(N, N, cr24Bit);
  dst.SetStretchMode(smPrecise);
  for (auto _ : State) {
    dst.StretchCopyFrom(src);
    benchmark::ClobberMemory();
  }
  PerPixel(State, int64_t(N) * N);
}

void BM_OptimizedPaletteMedianCut(benchmark::State &State) {
  TPixelGraphic &src = Photo();
  TPixelGraphic dst;
  // The target only receives the palette, so one pixel is enough; per_pixel here counts the source
  // pixels examined.
  dst.SetSize(1, 1, cr8Bit);
  for (auto _ : State)
    BuildOptimizedPalette(dst, src, 252, true);
  PerPixel(State, int64_t(N) * N);
}

void BM_OptimizedPaletteOctree(benchmark::State &State) {
  // The call is the same as in the benchmark above; only the source differs, 8-bit with a palette
  // instead of 24-bit.
  TPixelGraphic &src = Photo8();
  TPixelGraphic dst;
  dst.SetSize(1, 1, cr8Bit);
  for (auto _ : State)
    BuildOptimizedPalette(dst, src, 252, true);
  PerPixel(State, int64_t(N) * N);
}

BENCHMARK(BM_CopyRectOptimized252)
    ->ArgName("dither")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
// Four palettes, each with dithering on and off, make eight runs.
BENCHMARK(BM_CopyRectStandard)
    ->ArgNames({"kind", "dither"})
    ->ArgsProduct({{pGray256, pBlackWhite, pSys16, pSpecial216}, {1, 0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchShrink)
    ->ArgName("mode")
    ->Arg(smFast)
    ->Arg(smMedium)
    ->Arg(smPrecise)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchEnlargePrecise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimizedPaletteMedianCut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimizedPaletteOctree)->Unit(benchmark::kMillisecond);

} // namespace

PG_BENCHMARK_MAIN()
