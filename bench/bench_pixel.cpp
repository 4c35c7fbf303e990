// Pixel access on a 4096 x 4096 graphic per colour resolution: the
// per-pixel GetPixel/SetPixel calls against row access through ScanLine.
#include "BenchMain.h"

#include "pgraphic/core/PixelGraphic.h"

namespace {

constexpr int32_t N = 4096;

// Built on first use and kept, so the three benchmarks work on the same pixels, including those an
// earlier one has changed. At 24 bits the graphic takes 48 MiB.
TPixelGraphic &Graphic(TColorRes Res) {
  static TPixelGraphic g[4];
  if (g[Res].GetEmpty()) {
    g[Res].SetSize(N, N, Res);
    if (Res != cr24Bit) g[Res].SetPaletteCount(MaxPaletteCount(Res));
  }
  return g[Res];
}

void BM_SetPixel(benchmark::State &State) {
  auto &g = Graphic(TColorRes(State.range(0)));
  for (auto _ : State) {
    for (int32_t y = 0; y < N; ++y)
      for (int32_t x = 0; x < N; ++x)
        g.SetPixel(x, y, uint32_t(x ^ y));
    benchmark::ClobberMemory();
  }
  State.SetItemsProcessed(State.iterations() * N * N);
}

void BM_GetPixel(benchmark::State &State) {
  auto &g = Graphic(TColorRes(State.range(0)));
  for (auto _ : State) {
    uint32_t sum = 0;
    for (int32_t y = 0; y < N; ++y)
      for (int32_t x = 0; x < N; ++x)
        sum += g.GetPixel(x, y);
    // Keeps the sum alive; without a use of it the compiler could drop the reads.
    benchmark::DoNotOptimize(sum);
  }
  State.SetItemsProcessed(State.iterations() * N * N);
}

void BM_RowAccess(benchmark::State &State) {
  auto &g = Graphic(TColorRes(State.range(0)));
  // Rounds up to whole bytes and leaves out any row padding: 512 bytes at 1 bit, 12288 at 24 bits.
  const int32_t bytes = (g.BitCount() * N + 7) / 8;
  for (auto _ : State) {
    uint32_t sum = 0;
    for (int32_t y = 0; y < N; ++y) {
      uint8_t *row = g.ScanLine(y);
      for (int32_t i = 0; i < bytes; ++i) {
        row[i] = uint8_t(row[i] + 1);
        sum += row[i];
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  // Counts pixels although the loop steps through bytes, so the rate compares with the per-pixel
  // calls.
  State.SetItemsProcessed(State.iterations() * N * N);
}

} // namespace

// Both ends are included; each value comes back through State.range(0) as the colour resolution.
BENCHMARK(BM_SetPixel)->DenseRange(cr1Bit, cr24Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetPixel)->DenseRange(cr1Bit, cr24Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowAccess)->DenseRange(cr1Bit, cr24Bit)->Unit(benchmark::kMillisecond);

PG_BENCHMARK_MAIN();
