// One thread against two on one picture, side by side in one run: each round
// runs every case with PGThreadCount 1 and 2, alternating which goes first,
// and the table gives the median wall time of each and their ratio. The load
// average is printed beside the figures: on a shared machine the second
// thread only helps when a core is free.
//
//   bench_split [--rounds=N] [--input=FILE.ppm]
//
// Cases: shrink 4096 -> 1024 (area) and enlarge 1024 -> 4096 (linear) of a
// 24-bit picture, its grey conversion and its mapping to the 216-colour cube
// without dither, and the writing of it as PNG (filtering on two threads).
// Every two-thread result is compared byte for byte with the one-thread one.
// Only the work that splits is timed: making the target picture and copying
// its bytes out for the comparison stay outside the clock, as they would
// otherwise add the same one-thread time to both columns. The enlarge runs
// twice: into a fresh picture, as a program does, and into one whose memory
// was written once before, which leaves out the first touch of fresh pages
// (on a virtual machine the host may serve those one at a time).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <time.h>
#include <vector>

#include "BenchClock.h"
#include "BenchPPM.h"
#include "pgraphic/PGraphicCore.h"
#include "pgraphic/core/PixelGraphic.h"
#include "pgraphic/core/RowBands.h"
#include "pgraphic/formats/PNG.h"
#include "platform/kernel/Streams.h"

namespace {

// Photo-like: smooth shading, edges and a little noise.
void Paint(TPixelGraphic &G, int32_t Size) {
  G.SetSize(Size, Size, cr24Bit);
  uint32_t seed = 12345;
  const double k = 4096.0 / Size;
  for (int32_t y = 0; y < Size; ++y) {
    uint8_t *row = G.ScanLine(y);
    for (int32_t x = 0; x < Size; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int32_t n = int32_t(seed >> 27) - 16;
      const double fx = x * k, fy = y * k;
      int32_t r = int32_t(fx / 16 + 40 * std::sin(fy / 300));
      int32_t g = int32_t(fy / 16 + 30 * std::cos(fx / 200));
      int32_t b = int32_t((fx + fy) / 32 + 60 * std::sin((fx - fy) / 500));
      const double dx = fx - 1500, dy = fy - 2200;
      if (dx * dx + dy * dy < 700.0 * 700.0) r = 230, g = 40, b = 60;
      row[3 * x] = uint8_t(std::clamp(b + n, 0, 255));
      row[3 * x + 1] = uint8_t(std::clamp(g + n / 2, 0, 255));
      row[3 * x + 2] = uint8_t(std::clamp(r - n, 0, 255));
    }
  }
}

std::vector<uint8_t> Pixels(TPixelGraphic &G) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < G.GetHeight(); ++y) {
    const uint8_t *row = G.ScanLine(y);
    out.insert(out.end(), row, row + G.RowSize());
  }
  return out;
}

// Times the calls it is handed; a case hands it only the work that splits.
struct TClock {
  double Wall = 0, Cpu = 0;
  void operator()(const std::function<void()> &Work) {
    const double c0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    Work();
    const auto t1 = std::chrono::steady_clock::now();
    Cpu += CpuSeconds() - c0;
    Wall += std::chrono::duration<double>(t1 - t0).count();
  }
};

struct TCase {
  TCase(std::string AName, std::function<std::vector<uint8_t>(TClock &)> ARun)
      : Name(std::move(AName)), Run(std::move(ARun)) {}
  std::string Name;
  std::function<std::vector<uint8_t>(TClock &)> Run; // the result's bytes
  std::vector<double> Times[2], Cpu[2];
  std::vector<uint8_t> Result[2];
};

} // namespace

int main(int argc, char **argv) {
  int rounds = 5;
  std::string input;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(a.c_str() + 9));
    if (a.rfind("--input=", 0) == 0) input = a.substr(8);
  }
  PGraphicCoreStartup();
  TPixelGraphic big, small;
  if (input.empty() || !LoadPPM(input, big)) Paint(big, 4096);
  small.SetSize(big.GetWidth() / 4, big.GetHeight() / 4, cr24Bit);
  small.SetStretchMode(smPrecise);
  small.StretchCopyFrom(big);
  const int32_t w = big.GetWidth(), h = big.GetHeight();

  std::vector<TCase> cases;
  auto stretch = [&](TPixelGraphic &Source, int32_t Width, int32_t Height, TClock &Clock,
                     bool Touched = false) {
    TPixelGraphic t;
    t.SetSize(Width, Height, cr24Bit);
    t.SetStretchMode(smPrecise);
    if (Touched) std::memset(t.ScanLine(Height - 1), 1, size_t(t.RowSize()) * size_t(Height));
    Clock([&] { t.StretchCopyFrom(Source); });
    return Pixels(t);
  };
  cases.push_back({"shrink " + std::to_string(w) + " -> " + std::to_string(w / 4) + " (area)",
                   [&](TClock &Clock) { return stretch(big, w / 4, h / 4, Clock); }});
  cases.push_back({"enlarge " + std::to_string(w / 4) + " -> " + std::to_string(w) + " (linear)",
                   [&](TClock &Clock) { return stretch(small, w, h, Clock); }});
  cases.push_back({"enlarge " + std::to_string(w / 4) + " -> " + std::to_string(w) +
                       " (linear), memory touched",
                   [&](TClock &Clock) { return stretch(small, w, h, Clock, true); }});
  auto reduce = [&](TPaletteIdent Kind, TClock &Clock) {
    TPixelGraphic t;
    t.SetSize(w, h, cr8Bit);
    t.SetPaletteIdent(Kind);
    t.SetDither(false);
    Clock([&] { t.StretchCopyFrom(big); });
    return Pixels(t);
  };
  cases.push_back(
      {"grey conversion, no dither", [&](TClock &Clock) { return reduce(pGray256, Clock); }});
  cases.push_back(
      {"216-colour cube, no dither", [&](TClock &Clock) { return reduce(pSpecial216, Clock); }});
  cases.push_back({"PNG encode", [&](TClock &Clock) {
                     TMemoryStream s;
                     Clock([&] { TPNGFileFormatWriter().Write(s, big); });
                     return std::move(s.Data());
                   }});

  std::printf("bench_split: %d x %d picture, %d rounds, load average at start %s\n", int(w), int(h),
              rounds, Load().c_str());
  for (int r = 0; r < rounds; ++r)
    for (TCase &c : cases)
      for (int k = 0; k < 2; ++k) {
        const int threads = (r + k) % 2 == 0 ? 1 : 2;
        PGThreadCount = threads;
        TClock clock;
        c.Result[threads - 1] = c.Run(clock);
        c.Cpu[threads - 1].push_back(clock.Cpu);
        c.Times[threads - 1].push_back(clock.Wall);
      }
  std::printf("| Work | 1 thread s | 2 threads s | 1 / 2 (speed-up) | CPU s, 1 / 2 threads | same "
              "bytes |\n|---|---|---|---|---|---|\n");
  for (const TCase &c : cases) {
    const double a = Median(c.Times[0]), b = Median(c.Times[1]);
    std::printf("| %s | %.3f | %.3f | %.2f | %.3f / %.3f | %s |\n", c.Name.c_str(), a, b, a / b,
                Median(c.Cpu[0]), Median(c.Cpu[1]), c.Result[0] == c.Result[1] ? "yes" : "NO");
  }
  std::printf("load average at end %s\n", Load().c_str());
  PGraphicCoreShutdown();
  return 0;
}
