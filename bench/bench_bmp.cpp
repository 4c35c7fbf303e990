// BMP load and save of a 4096 x 4096 picture, and load of an 8-bit RLE BMP,
// next to the cost of moving the same bytes once (memcpy, read()).
#include "BenchMain.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "pgraphic/core/PixelGraphic.h"
#include "pgraphic/formats/FormatUtil.h"
#include "platform/kernel/Streams.h"

namespace {

// Times loads and saves through memory streams and files against plain memcpy and read()
// baselines. The inputs are built on first use and then shared: one painted picture yields both
// the BMP bytes and the BMP file, while the RLE file is put together byte by byte. Benchmarks
// fetch their inputs outside the timed loops, so building them is not measured. The shared picture
// must stay unchanged, or later benchmarks would work on other data than earlier ones.
constexpr int32_t N = 4096;

// The process id keeps two runs at once from sharing files, and the same Name gives the same path
// for the whole run: load24.bmp in process 77 is /tmp/pgbench-77-load24.bmp. An empty TMPDIR
// counts as unset.
std::string TempName(const char *Name) {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/pgbench-" + std::to_string(getpid()) + "-" +
         Name;
}

TPixelGraphic &Picture24() {
  static TPixelGraphic g;
  if (g.GetEmpty()) {
    g.SetSize(N, N, cr24Bit);
    for (int32_t y = 0; y < N; ++y) {
      uint8_t *row = g.ScanLine(y);
      // x counts bytes, not pixels, so a row takes 12288 steps. The sum wraps to a byte: y = 1, x
      // = 40 gives 280 + 13 + 1 = 294, stored as 38.
      for (int32_t x = 0; x < 3 * N; ++x)
        row[x] = uint8_t(x * 7 + y * 13 + (x >> 5));
    }
  }
  return g;
}

const std::vector<uint8_t> &BMP24Bytes() {
  static std::vector<uint8_t> bytes;
  if (bytes.empty()) {
    TMemoryStream s;
    Picture24().SaveToStream(s);
    // The stream is about to go, so its buffer is moved out instead of copying some 50 MB.
    bytes = std::move(s.Data());
  }
  return bytes;
}

const std::string &BMP24File() {
  static std::string name;
  if (name.empty()) {
    name = TempName("load24.bmp");
    Picture24().SaveToFile(name);
  }
  return name;
}

// An 8-bit RLE file of encoded runs (flat areas) and absolute runs (detail),
// as a screen shot compresses.
const std::vector<uint8_t> &RLE8Bytes() {
  static std::vector<uint8_t> bytes;
  if (!bytes.empty()) return bytes;
  std::vector<uint8_t> data;
  for (int32_t y = 0; y < N; ++y) {
    int32_t x = 0;
    while (x < N) {
      const int32_t left = N - x;
      // The kind of run is chosen from the 64-pixel block it starts in, and a run may cross into
      // the next block. In row 0, flat runs start at 0 and 40, absolute ones at 80, 104, 128, 152
      // and 176, and the next flat one at 200.
      if (((x >> 6) + y) % 3 == 0) {
        const int32_t n = std::min(left, 40);
        // An encoded run is a count and a colour index. The count is 1 to 40, never 0, which would
        // introduce an escape.
        data.push_back(uint8_t(n));
        data.push_back(uint8_t(y + x));
        x += n;
      } else {
        const int32_t n = std::min(left, 24);
        // After a 0 byte the values 0, 1 and 2 mean end of line, end of bitmap and delta, so an
        // absolute run needs at least 3 pixels. A shorter rest is written as an encoded run.
        if (n < 3) {
          data.push_back(uint8_t(n));
          data.push_back(uint8_t(x));
          x += n;
          continue;
        }
        data.push_back(0);
        data.push_back(uint8_t(n));
        for (int32_t i = 0; i < n; ++i)
          data.push_back(uint8_t(x * 3 + i + y));
        // Absolute runs are padded to an even number of bytes: 5 pixels take 0, 5, the five
        // indices and one 0.
        if (n & 1) data.push_back(0);
        x += n;
      }
    }
    data.push_back(0);
    data.push_back(0);
  }
  data.push_back(0);
  data.push_back(1);
  // File header, info header and 256 palette entries of 4 bytes: the pixel data starts at 1078.
  // Fields not set below stay zero from the assign.
  const uint32_t headers = 14 + 40 + 1024;
  bytes.assign(headers, 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  PutLE32(&bytes[2], uint32_t(headers + data.size()));
  PutLE32(&bytes[10], headers);
  uint8_t *h = &bytes[14];
  PutLE32(h, 40);
  PutLE32(h + 4, N);
  PutLE32(h + 8, N);
  PutLE16(h + 12, 1);
  PutLE16(h + 14, 8);
  // Compression 1 is BI_RLE8, for which the data size in the next field has to be given.
  PutLE32(h + 16, 1);
  PutLE32(h + 20, uint32_t(data.size()));
  PutLE32(h + 32, 256);
  // A grey ramp from byte 54 on, the fourth byte of each entry left zero: entry 1 fills bytes 58
  // to 60.
  for (int i = 0; i < 256; ++i)
    bytes[54 + 4 * i] = bytes[55 + 4 * i] = bytes[56 + 4 * i] = uint8_t(i);
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

// ---- baselines: the bytes moved once

void BM_Baseline_MemcpyBMP24(benchmark::State &State) {
  const auto &src = BMP24Bytes();
  std::vector<uint8_t> dst(src.size());
  for (auto _ : State) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(src.size()));
}

// What every load into a new picture pays besides the copy: fresh pages.
void BM_Baseline_CopyIntoFreshMemory(benchmark::State &State) {
  const auto &src = BMP24Bytes();
  for (auto _ : State) {
    void *dst = std::calloc(src.size(), 1);
    std::memcpy(dst, src.data(), src.size());
    benchmark::DoNotOptimize(dst);
    std::free(dst);
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(src.size()));
}

void BM_Baseline_ReadFileBMP24(benchmark::State &State) {
  const std::string &name = BMP24File();
  std::vector<uint8_t> dst(BMP24Bytes().size());
  for (auto _ : State) {
    const int fd = open(name.c_str(), O_RDONLY);
    size_t done = 0;
    ssize_t n;
    // read() may deliver less than asked for, so it is repeated; once the buffer is full it is
    // asked for 0 bytes, returns 0 and ends the loop.
    while ((n = read(fd, dst.data() + done, dst.size() - done)) > 0)
      done += size_t(n);
    close(fd);
    benchmark::DoNotOptimize(done);
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(dst.size()));
}

// ---- BMP

// Loads the file held in Bytes again and again from memory.
void LoadFromMemory(benchmark::State &State, const std::vector<uint8_t> &Bytes) {
  TMemoryStream s(Bytes);
  TPixelGraphic g;
  for (auto _ : State) {
    s.SetPosition(0);
    g.LoadFromStream(s);
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Bytes.size()));
}

void BM_BMPLoad24_Memory(benchmark::State &State) {
  LoadFromMemory(State, BMP24Bytes());
}

void BM_BMPLoad24_File(benchmark::State &State) {
  const std::string &name = BMP24File();
  TPixelGraphic g;
  for (auto _ : State) {
    g.LoadFromFile(name);
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(BMP24Bytes().size()));
}

void BM_BMPSave24_Memory(benchmark::State &State) {
  TPixelGraphic &g = Picture24();
  TMemoryStream s;
  s.Data().reserve(BMP24Bytes().size());
  for (auto _ : State) {
    // Back to the start, so that each save writes over the last one in the buffer reserved above.
    s.SetPosition(0);
    g.SaveToStreamFormat(s, "bmp");
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(BMP24Bytes().size()));
}

// Through the temporary file, fsync and rename that protect the old file.
void BM_BMPSave24_File(benchmark::State &State) {
  TPixelGraphic &g = Picture24();
  const std::string name = TempName("save24.bmp");
  for (auto _ : State)
    g.SaveToFile(name);
  unlink(name.c_str());
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(BMP24Bytes().size()));
}

void BM_BMPLoadRLE8_Memory(benchmark::State &State) {
  LoadFromMemory(State, RLE8Bytes());
  // Items are pixels, 16,777,216 a round, because the rate in compressed bytes cannot be compared
  // with the 24-bit loads.
  State.SetItemsProcessed(int64_t(State.iterations()) * N * N);
}

// Removes the shared load file at program exit. It works the name out again rather than asking
// BMP24File, whose string, created later than this object, is already destroyed by then.
struct TCleanup {
  ~TCleanup() { unlink(TempName("load24.bmp").c_str()); }
} Cleanup;

} // namespace

BENCHMARK(BM_Baseline_MemcpyBMP24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_CopyIntoFreshMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_ReadFileBMP24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BMPLoad24_Memory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BMPLoad24_File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BMPSave24_Memory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BMPSave24_File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BMPLoadRLE8_Memory)->Unit(benchmark::kMillisecond);

PG_BENCHMARK_MAIN()
