// Decode and encode of a 4096 x 4096 24-bit picture as JPEG (quality 80),
// PNG and TIFF (uncompressed and PackBits), through memory streams.
// codec_compare.sh runs the JPEG pair next to libjpeg-turbo's own cjpeg and
// djpeg on the same picture (--write-ppm=FILE writes it for them).
#include "BenchMain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h> // after <cstdio>

#include "pgraphic/core/PixelGraphic.h"
#include "pgraphic/formats/JPEG.h"
#include "pgraphic/formats/PNG.h"
#include "pgraphic/formats/TIFF.h"
#include "platform/kernel/Streams.h"

namespace {

// Runs one synthetic picture through writer and reader classes given as template arguments, so
// that every format is timed by the same two loops. Encode supplies the files the decoders read,
// outside the timing. Two further benchmarks call libjpeg directly on the same pixels. Rates count
// the raw 3 bytes a pixel rather than the file size, which keeps formats of different compression
// comparable. The main function either exports the picture or runs the benchmarks.
constexpr int32_t N = 4096;

// Smooth shading, edges and a little noise, like a photograph or a screen
// shot with pictures in it: neither trivially compressible nor noise.
TPixelGraphic &Picture() {
  static TPixelGraphic g;
  if (g.GetEmpty()) {
    g.SetSize(N, N, cr24Bit);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < N; ++y) {
      uint8_t *row = g.ScanLine(y);
      for (int32_t x = 0; x < N; ++x) {
        // The seed is fixed and the arithmetic wraps at 32 bits, so the picture is the same in
        // every run, as comparing timings requires.
        seed = seed * 1103515245u + 12345u;
        // Bits 16 to 18 give 0..7, hence noise of -4..3. The lowest bits of such a generator
        // repeat after a few steps and would show as a pattern.
        const int noise = int((seed >> 16) & 7) - 4;
        const double r = std::sqrt(double((x - 1500) * (x - 1500) + (y - 2200) * (y - 2200)));
        // Squares of 128 pixels, one in five along each row and column of squares, give hard
        // edges: the square at 0,0 is one, the next in its row starts at x = 640.
        const bool block = ((x >> 7) + (y >> 7)) % 5 == 0;
        const int b = block ? 40 : int(x * 255 / N);
        const int gr = int(128 + 100 * std::sin(r / 40.0));
        const int rd = block ? 230 : int(y * 255 / N);
        // Stored blue, green, red. Without the clamp, noise of -4 on a blue of 0 would wrap to
        // 252.
        row[3 * x + 0] = uint8_t(std::clamp(b + noise, 0, 255));
        row[3 * x + 1] = uint8_t(std::clamp(gr + noise, 0, 255));
        row[3 * x + 2] = uint8_t(std::clamp(rd + noise, 0, 255));
      }
    }
  }
  return g;
}

template <class Writer> std::vector<uint8_t> Encode() {
  TMemoryStream s;
  Writer().Write(s, Picture());
  // Data() refers to the stream's own buffer, not to a local, so without the move the file would
  // be copied.
  return std::move(s.Data());
}

template <class Writer> void BM_Encode(benchmark::State &State) {
  TPixelGraphic &g = Picture();
  size_t bytes = 0;
  for (auto _ : State) {
    TMemoryStream s;
    // Room for 50,331,648 bytes of pixels and 65,536 more, so that a file of about raw size is
    // written without timing the growth of the buffer.
    s.Data().reserve(size_t(N) * N * 3 + 65536);
    Writer().Write(s, g);
    bytes = s.Data().size();
    benchmark::DoNotOptimize(s.Data().data());
  }
  State.counters["file_MB"] = double(bytes) / 1e6;
  State.SetBytesProcessed(int64_t(State.iterations()) * N * N * 3);
}

template <class Writer, class Reader> void BM_Decode(benchmark::State &State) {
  const std::vector<uint8_t> file = Encode<Writer>();
  TPixelGraphic g;
  g.SetReadWarningAction(pgwaRaise);
  for (auto _ : State) {
    // A new stream each round starts at the beginning of the file; making it is part of the time
    // measured.
    TMemoryStream s(file);
    Reader().Read(s, g, 0);
    benchmark::DoNotOptimize(g.ScanLine(0));
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * N * N * 3);
}

// libjpeg alone, from and to memory, with the settings the binding uses:
// what the binding costs is the difference to these.
void BM_RawLibjpegEncode(benchmark::State &State) {
  TPixelGraphic &g = Picture();
  unsigned long size = 0;
  for (auto _ : State) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The standard handler ends the process on a fatal error, so no error path is needed here.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // With a null buffer and size 0, jpeg_mem_dest allocates the output itself and enlarges it as
    // needed; the caller has to free it, once a round.
    unsigned char *out = nullptr;
    size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = N;
    c.image_height = N;
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    // The defaults depend on the input colour space, so that is set before. Quality and DCT method
    // come after, as this call would overwrite them.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 80, TRUE);
    c.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = g.ScanLine(int32_t(c.next_scanline));
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::free(out);
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * N * N * 3);
}

void BM_RawLibjpegDecode(benchmark::State &State) {
  const std::vector<uint8_t> file = Encode<TJPGFileFormatWriter>();
  std::vector<uint8_t> pixels(size_t(N) * N * 3);
  for (auto _ : State) {
    // The picture's memory is cleared first, as the reader's SetSize clears
    // a graphic of the same size.
    std::fill(pixels.begin(), pixels.end(), 0);
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    // Set between the two calls around it: reading the header chooses a default colour space, and
    // starting the decompression fixes it.
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = pixels.data() + size_t(d.output_scanline) * N * 3;
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(pixels.data());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * N * N * 3);
}

// TIFF with PackBits: the option is global, so the benchmark sets it.
struct TTIFFPackBitsWriter : TTIFFileFormatWriter {
  // The old value is put back after the write, so the uncompressed TIFF benchmarks in the same
  // process are not affected. The setting is needed only for writing, which is why decoding uses
  // the ordinary reader.
  void Write(TStream &Stream, TPixelGraphic &Graphic) override {
    const int32_t saved = TIFFCompression;
    TIFFCompression = 32773;
    TTIFFileFormatWriter::Write(Stream, Graphic);
    TIFFCompression = saved;
  }
};

BENCHMARK(BM_Encode<TJPGFileFormatWriter>)->Name("JPEG_q80/encode")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<TJPGFileFormatWriter, TJPGFileFormatReader>)
    ->Name("JPEG_q80/decode")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawLibjpegEncode)
    ->Name("JPEG_q80/encode_libjpeg_alone")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawLibjpegDecode)
    ->Name("JPEG_q80/decode_libjpeg_alone")
    ->Unit(benchmark::kMillisecond);
// A fixed two rounds replace the library's own choice of how many to run.
BENCHMARK(BM_Encode<TPNGFileFormatWriter>)
    ->Name("PNG/encode")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_Decode<TPNGFileFormatWriter, TPNGFileFormatReader>)
    ->Name("PNG/decode")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode<TTIFFileFormatWriter>)->Name("TIFF_none/encode")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<TTIFFileFormatWriter, TTIFFileFormatReader>)
    ->Name("TIFF_none/decode")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode<TTIFFPackBitsWriter>)
    ->Name("TIFF_packbits/encode")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<TTIFFPackBitsWriter, TTIFFileFormatReader>)
    ->Name("TIFF_packbits/decode")
    ->Unit(benchmark::kMillisecond);

// The picture as a binary PPM, for the command-line tools.
bool WritePPM(const std::string &Name) {
  std::FILE *f = std::fopen(Name.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", N, N);
  std::vector<uint8_t> rgb(size_t(N) * 3);
  for (int32_t y = 0; y < N; ++y) {
    const uint8_t *row = Picture().ScanLine(y);
    for (int32_t x = 0; x < N; ++x) {
      // PPM wants red first, so blue and red change places.
      rgb[3 * size_t(x)] = row[3 * x + 2];
      rgb[3 * size_t(x) + 1] = row[3 * x + 1];
      rgb[3 * size_t(x) + 2] = row[3 * x];
    }
    std::fwrite(rgb.data(), 1, rgb.size(), f);
  }
  // Closing writes out what is still buffered, so a failure here also makes the result false.
  return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  PGraphicStartup();
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--write-ppm=", 12) == 0) {
      const bool ok = WritePPM(argv[i] + 12);
      PGraphicShutdown();
      return ok ? 0 : 1;
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PGraphicShutdown();
  return 0;
}
