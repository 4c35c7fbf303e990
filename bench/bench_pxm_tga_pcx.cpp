// Load and save of a 4096 x 4096 24-bit picture as PPM (binary and ASCII)
// and TGA, and load of a 24-bit PCX, all on memory streams so that the
// codecs are measured rather than the disk. BM_ReadBytesOnce is the floor a
// lossless load should approach: moving the file's bytes once.
#include "BenchMain.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "pgraphic/core/PixelGraphic.h"
#include "pgraphic/formats/FileFormat.h"
#include "pgraphic/formats/PxM.h"
#include "platform/kernel/Streams.h"

namespace {

constexpr int32_t N = 4096;

TPixelGraphic &Picture() {
  static TPixelGraphic g;
  if (g.GetEmpty()) {
    g.SetSize(N, N, cr24Bit);
    for (int32_t y = 0; y < N; ++y) {
      uint8_t *row = g.ScanLine(y);
      for (int32_t x = 0; x < N; ++x) {
        // Smooth areas with some noise: runs for the PCX encoder, all
        // number lengths for the ASCII writer.
        const uint32_t noise = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 28;
        row[3 * x] = uint8_t(x / 16 + noise);
        row[3 * x + 1] = uint8_t(y / 16);
        row[3 * x + 2] = uint8_t((x + y) / 32);
      }
    }
  }
  return g;
}

std::vector<uint8_t> Encoded(const std::string &Ext, bool Binary) {
  const bool saved = PxMWriteBinary;
  PxMWriteBinary = Binary;
  TMemoryStream s;
  Picture().SaveToStreamFormat(s, Ext);
  PxMWriteBinary = saved;
  return s.Data();
}

// A 24-bit PCX of the picture: planes red, green, blue, runs within lines.
std::vector<uint8_t> EncodedPCX() {
  TPixelGraphic &g = Picture();
  std::vector<uint8_t> out(128, 0);
  out[0] = 0x0A;
  out[1] = 5;
  out[2] = 1;
  out[3] = 8;
  out[8] = uint8_t(N - 1);
  out[9] = uint8_t((N - 1) >> 8);
  out[10] = uint8_t(N - 1);
  out[11] = uint8_t((N - 1) >> 8);
  out[65] = 3;
  out[66] = uint8_t(N);
  out[67] = uint8_t(N >> 8);
  out[68] = 1;
  std::vector<uint8_t> plane(N);
  for (int32_t y = 0; y < N; ++y) {
    const uint8_t *row = g.ScanLine(y);
    for (int p = 0; p < 3; ++p) {
      for (int32_t x = 0; x < N; ++x)
        plane[x] = row[3 * x + 2 - p];
      for (int32_t x = 0; x < N;) {
        int32_t n = 1;
        while (x + n < N && n < 63 && plane[x + n] == plane[x])
          ++n;
        if (n > 1 || plane[x] >= 0xC0) out.push_back(uint8_t(0xC0 | n));
        out.push_back(plane[x]);
        x += n;
      }
    }
  }
  return out;
}

void Load(benchmark::State &State, const std::vector<uint8_t> &File, const char *Ext) {
  TMemoryStream s(File);
  TPixelGraphic g;
  for (auto _ : State) {
    s.SetPosition(0);
    LoadGraphicFromStream(g, s, Ext, 0);
    benchmark::DoNotOptimize(g.Bits());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(File.size()));
}

void Save(benchmark::State &State, const char *Ext, bool Binary) {
  TPixelGraphic &g = Picture();
  const bool saved = PxMWriteBinary;
  PxMWriteBinary = Binary;
  TMemoryStream s;
  for (auto _ : State) {
    s.Clear();
    g.SaveToStreamFormat(s, Ext);
    benchmark::DoNotOptimize(s.Data().data());
  }
  PxMWriteBinary = saved;
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(s.Data().size()));
}

void BM_ReadBytesOnce(benchmark::State &State) {
  static const std::vector<uint8_t> file = Encoded("ppm", true);
  TMemoryStream s(file);
  for (auto _ : State) {
    // Fresh memory each time, as a load gets a fresh pixel section.
    auto *dest = static_cast<uint8_t *>(std::calloc(file.size(), 1));
    s.SetPosition(0);
    s.ReadBuffer(dest, int64_t(file.size()));
    benchmark::DoNotOptimize(dest);
    std::free(dest);
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(file.size()));
}

void BM_LoadPPMBinary(benchmark::State &State) {
  static const std::vector<uint8_t> file = Encoded("ppm", true);
  Load(State, file, "ppm");
}
void BM_LoadPPMAscii(benchmark::State &State) {
  static const std::vector<uint8_t> file = Encoded("ppm", false);
  Load(State, file, "ppm");
}
void BM_LoadTGA(benchmark::State &State) {
  static const std::vector<uint8_t> file = Encoded("tga", false);
  Load(State, file, "tga");
}
void BM_LoadPCX24(benchmark::State &State) {
  static const std::vector<uint8_t> file = EncodedPCX();
  Load(State, file, "pcx");
}

void BM_SavePPMBinary(benchmark::State &State) {
  Save(State, "ppm", true);
}
void BM_SavePPMAscii(benchmark::State &State) {
  Save(State, "ppm", false);
}
void BM_SaveTGA(benchmark::State &State) {
  Save(State, "tga", false);
}

} // namespace

BENCHMARK(BM_ReadBytesOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPPMBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPPMAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTGA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPCX24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePPMBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePPMAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTGA)->Unit(benchmark::kMillisecond);

PG_BENCHMARK_MAIN();
