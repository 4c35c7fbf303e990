// PNG of a 24-bit picture, measured side by side in one run, each round
// alternating the order:
//   encode: the writer against libpng writing the same rows itself (Paeth,
//           zlib level 1: how the writer worked before);
//   deflate: the filtered picture compressed by libdeflate in one call
//           against zlib level 1 in chunks on two threads, each chunk primed
//           with the 32 KiB before it so that they join into one stream;
//   decode: where a read's time goes - zlib's inflate of the pixel data
//           alone, libpng's rows without transformation, and the reader.
// Medians of the rounds, with the load average beside them.
//
//   bench_png [--rounds=N] [--input=FILE.ppm] [--only=TEXT]
//
// --only runs just the lines whose name holds TEXT, e.g. the reader alone
// under callgrind (--toggle-collect='TPNGFileFormatReader::Read*' leaves out
// making the picture and its files).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

#include <emmintrin.h>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include "BenchClock.h"
#include "BenchPPM.h"
#include "pgraphic/PGraphicCore.h"
#include "pgraphic/core/PixelGraphic.h"
#include "pgraphic/formats/PNG.h"
#include "platform/kernel/Streams.h"

namespace {

void Paint(TPixelGraphic &G, int32_t Size) {
  G.SetSize(Size, Size, cr24Bit);
  uint32_t seed = 12345;
  for (int32_t y = 0; y < Size; ++y) {
    uint8_t *row = G.ScanLine(y);
    for (int32_t x = 0; x < Size; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The top three bits give noise from -4 to 3. The fixed seed makes every run compress the
      // same picture.
      const int32_t n = int32_t(seed >> 29) - 4;
      // Distance from a fixed centre; its sine draws rings about 251 pixels apart (40 * 2 pi).
      const double r = std::sqrt(double((x - 1500) * (x - 1500) + (y - 2200) * (y - 2200)));
      // Clamped before the cast, since 255 + 3 would otherwise wrap to 2 and put a hard speck into
      // a smooth area.
      row[3 * x] = uint8_t(std::clamp(int32_t(x * 255 / Size) + n, 0, 255));
      row[3 * x + 1] = uint8_t(std::clamp(int32_t(128 + 100 * std::sin(r / 40.0)) + n, 0, 255));
      row[3 * x + 2] = uint8_t(std::clamp(int32_t(y * 255 / Size) + n, 0, 255));
    }
  }
}

// ---- libpng writing the rows itself, as the writer did before

void MemWrite(png_structp Png, png_bytep Data, png_size_t N) {
  auto *v = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(Png));
  v->insert(v->end(), Data, Data + N);
}
// Nothing to do: MemWrite has already put the bytes into the vector.
void MemFlush(png_structp) {}

std::vector<uint8_t> LibpngRows(TPixelGraphic &G) {
  std::vector<uint8_t> out;
  // Reserves the uncompressed size, so that growing the vector hardly weighs on the measured time.
  out.reserve(size_t(G.GetWidth()) * size_t(G.GetHeight()) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, MemWrite, MemFlush);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, png_uint_32(G.GetWidth()), png_uint_32(G.GetHeight()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
  png_write_info(png, info);
  // The header declares RGB but the rows hold blue first; libpng swaps the samples as it takes
  // each row.
  png_set_bgr(png);
  for (int32_t y = 0; y < G.GetHeight(); ++y) {
    png_bytep row = G.ScanLine(y);
    png_write_rows(png, &row, 1);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// ---- the pixel data of a file, and a file's rows through libpng

std::vector<uint8_t> IDATStream(const std::vector<uint8_t> &File) {
  std::vector<uint8_t> z;
  // Starts behind the 8-byte signature. A chunk is length, type, data and CRC, so it spans 12 + n
  // bytes: the 13-byte IHDR at 8 puts the next chunk at 33. The data of all IDAT chunks is joined
  // because together they form one zlib stream.
  for (size_t p = 8; p + 12 <= File.size();) {
    const uint32_t n = uint32_t(File[p]) << 24 | uint32_t(File[p + 1]) << 16 |
                       uint32_t(File[p + 2]) << 8 | File[p + 3];
    if (std::memcmp(&File[p + 4], "IDAT", 4) == 0)
      z.insert(z.end(), File.begin() + int64_t(p) + 8, File.begin() + int64_t(p) + 8 + n);
    p += 12 + n;
  }
  return z;
}

// Out must already be large enough for the whole result, as it is not resized here. n goes in as
// the capacity and comes back as the size produced; a failure returns 0, which then shows in the
// table's size column.
size_t Inflate(const std::vector<uint8_t> &Z, std::vector<uint8_t> &Out) {
  uLongf n = uLongf(Out.size());
  if (uncompress(Out.data(), &n, Z.data(), uLong(Z.size())) != Z_OK) return 0;
  return n;
}

// A read position over a borrowed file; the vector must outlive the reading.
struct TMemRead {
  const std::vector<uint8_t> *File;
  size_t At;
};
void MemRead(png_structp Png, png_bytep Data, png_size_t N) {
  auto *r = static_cast<TMemRead *>(png_get_io_ptr(Png));
  // png_error does not return, so the copy below never runs past the end of the file.
  if (r->At + N > r->File->size()) png_error(Png, "short");
  std::memcpy(Data, r->File->data() + r->At, N);
  r->At += N;
}

void LibpngRead(const std::vector<uint8_t> &File, std::vector<uint8_t> &Pixels) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  TMemRead r{&File, 0};
  png_set_read_fn(png, &r, MemRead);
  png_read_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y) {
    // Rows are packed without gaps, so Pixels must hold at least row bytes times height before the
    // call.
    png_bytep row = Pixels.data() + rowBytes * y;
    png_read_rows(png, &row, nullptr, 1);
  }
  png_read_end(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
}

// ---- the pixel data outside libpng: what the reader would gain by it

// Undoes the filters of 8-bit RGB rows (In: the inflated stream, a filter
// byte before each row) into Out, Paeth a pixel at a time in SSE2 registers
// (a pixel depends on the one left of it). False on a bad filter type.
bool Unfilter(const uint8_t *In, size_t Width, size_t Height, uint8_t *Out) {
  const size_t n = Width * 3;
  std::vector<uint8_t> zero(n + 1, 0);
  const __m128i z = _mm_setzero_si128();
  auto load3 = [&](const uint8_t *P) {
    uint32_t v = 0;
    std::memcpy(&v, P, 3);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), z);
  };
  auto abs16 = [](__m128i V) { return _mm_max_epi16(V, _mm_sub_epi16(_mm_setzero_si128(), V)); };
  for (size_t y = 0; y < Height; ++y) {
    const uint8_t type = In[y * (n + 1)];
    const uint8_t *raw = In + y * (n + 1) + 1;
    uint8_t *row = Out + y * n;
    const uint8_t *prior = y ? row - n : zero.data();
    switch (type) {
    case 0:
      std::memcpy(row, raw, n);
      break;
    case 1:
      for (size_t i = 0; i < n; ++i)
        row[i] = uint8_t(raw[i] + (i >= 3 ? row[i - 3] : 0));
      break;
    case 2:
      for (size_t i = 0; i < n; ++i)
        row[i] = uint8_t(raw[i] + prior[i]);
      break;
    case 3:
      for (size_t i = 0; i < n; ++i)
        row[i] = uint8_t(raw[i] + ((i >= 3 ? row[i - 3] : 0) + prior[i]) / 2);
      break;
    case 4: {
      __m128i a = z, c = z;
      for (size_t x = 0; x < Width; ++x) {
        const __m128i b = load3(prior + 3 * x);
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
        const __m128i least = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
        const __m128i useA = _mm_cmpeq_epi16(pa, least), useB = _mm_cmpeq_epi16(pb, least);
        const __m128i bOrC = _mm_or_si128(_mm_and_si128(useB, b), _mm_andnot_si128(useB, c));
        const __m128i pred = _mm_or_si128(_mm_and_si128(useA, a), _mm_andnot_si128(useA, bOrC));
        const __m128i out = _mm_add_epi8(
            _mm_packus_epi16(pred, z),
            _mm_cvtsi32_si128(int(raw[3 * x] | raw[3 * x + 1] << 8 | raw[3 * x + 2] << 16)));
        const uint32_t v = uint32_t(_mm_cvtsi128_si32(out));
        std::memcpy(row + 3 * x, &v, 3);
        a = _mm_unpacklo_epi8(out, z);
        c = b;
      }
      break;
    }
    default:
      return false;
    }
  }
  return true;
}

// libdeflate over the whole pixel data, then the filters undone; the
// inflated stream is held whole.
bool OutsideLibpng(const std::vector<uint8_t> &Z, size_t Width, size_t Height,
                   std::vector<uint8_t> &Inflated, std::vector<uint8_t> &Pixels) {
  libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  const bool ok = libdeflate_zlib_decompress(d, Z.data(), Z.size(), Inflated.data(),
                                             Inflated.size(), nullptr) == LIBDEFLATE_SUCCESS;
  libdeflate_free_decompressor(d);
  return ok && Unfilter(Inflated.data(), Width, Height, Pixels.data());
}

// ---- the two compressors over the same filtered picture

std::vector<uint8_t> Filtered(TPixelGraphic &G) {
  const size_t n = size_t(G.GetWidth()) * 3;
  // prior starts as zeros because PNG treats the row above the first one as all zero.
  std::vector<uint8_t> out, prior(n, 0), raw(n);
  out.reserve((n + 1) * size_t(G.GetHeight()));
  for (int32_t y = 0; y < G.GetHeight(); ++y) {
    const uint8_t *row = G.ScanLine(y);
    for (size_t i = 0; i < n; i += 3)
      raw[i] = row[i + 2], raw[i + 1] = row[i + 1], raw[i + 2] = row[i];
    // The filter type byte that precedes every row; 4 is Paeth.
    out.push_back(4);
    for (size_t i = 0; i < n; ++i) {
      // a is the same sample one pixel to the left, b the one above, c the one above left; outside
      // the picture they count as 0.
      const int a = i >= 3 ? raw[i - 3] : 0, b = prior[i], c = i >= 3 ? prior[i - 3] : 0;
      // Distances of a + b - c from each neighbour; the nearest one predicts, ties going to a,
      // then b. With a = 10, b = 20, c = 12 they are 8, 2 and 6, so b is subtracted and a sample
      // of 25 is stored as 5.
      const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
      out.push_back(uint8_t(raw[i] - (pa <= pb && pa <= pc ? a : pb <= pc ? b : c)));
    }
    // Keeps the unfiltered row, since a decoder predicts from restored samples, not from filtered
    // ones.
    prior = raw;
  }
  return out;
}

size_t LibdeflateWhole(const std::vector<uint8_t> &In, std::vector<uint8_t> &Out) {
  libdeflate_compressor *c = libdeflate_alloc_compressor(1);
  // With room for the worst case the compression cannot fail for lack of space. Out keeps that
  // length; only the returned size says how much of it is used.
  Out.resize(libdeflate_zlib_compress_bound(c, In.size()));
  const size_t n = libdeflate_zlib_compress(c, In.data(), In.size(), Out.data(), Out.size());
  libdeflate_free_compressor(c);
  return n;
}

// zlib level 1, the input in Chunks pieces on as many threads: raw deflate
// each, primed with the 32 KiB before it, ended with a full flush (all but
// the last); joined behind a zlib header with the Adler-32 of the whole.
size_t ZlibChunks(const std::vector<uint8_t> &In, int Chunks, std::vector<uint8_t> &Out) {
  // One slot per piece: each thread writes only its own, so no lock is needed.
  std::vector<std::vector<uint8_t>> parts(static_cast<size_t>(Chunks));
  auto work = [&](int K) {
    // Neighbouring pieces share their boundary formula, so they leave no gap or overlap: 10 bytes
    // in 3 pieces split into 0-3, 3-6 and 6-10.
    const size_t a = In.size() * size_t(K) / size_t(Chunks);
    const size_t b = In.size() * size_t(K + 1) / size_t(Chunks);
    z_stream z{};
    // Negative window bits ask for raw deflate, without header or checksum, which could not stand
    // in the middle of a joined stream.
    deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Lets matches reach back into the previous piece. This is valid after joining, because the
    // decoder then has those same bytes in its window.
    if (a > 0) {
      const size_t d = std::min<size_t>(a, 32768);
      deflateSetDictionary(&z, In.data() + a - d, uInt(d));
    }
    std::vector<uint8_t> &o = parts[size_t(K)];
    // deflateBound reckons with one finishing call; the extra bytes leave room for the marker of a
    // full flush.
    o.resize(deflateBound(&z, uLong(b - a)) + 16);
    z.next_in = const_cast<Bytef *>(In.data() + a);
    z.avail_in = uInt(b - a);
    z.next_out = o.data();
    z.avail_out = uInt(o.size());
    // A full flush ends on a byte boundary without marking a final block, so the next piece can
    // follow directly. Only the last piece may finish the stream, or a decoder would stop early.
    deflate(&z, K == Chunks - 1 ? Z_FINISH : Z_FULL_FLUSH);
    o.resize(o.size() - z.avail_out);
    deflateEnd(&z);
  };
  // Piece 0 runs on the calling thread, so two pieces start just one extra thread. All are joined
  // before the parts are read.
  std::vector<std::thread> threads;
  for (int k = 1; k < Chunks; ++k)
    threads.emplace_back(work, k);
  work(0);
  for (auto &t : threads)
    t.join();
  // Zlib header for deflate with a 32 KiB window; the two bytes read as one number, 30721, must be
  // divisible by 31.
  Out = {0x78, 0x01};
  for (auto &p : parts)
    Out.insert(Out.end(), p.begin(), p.end());
  const uLong adler = adler32(1, In.data(), uInt(In.size()));
  // The checksum goes out with its highest byte first, as zlib requires.
  for (int s = 24; s >= 0; s -= 8)
    Out.push_back(uint8_t(adler >> s));
  return Out.size();
}

// One row of the table. Times and Cpu gain one value per round, while Size keeps the result of the
// last run.
struct TEntry {
  TEntry(std::string AName, std::function<size_t()> ARun)
      : Name(std::move(AName)), Run(std::move(ARun)) {}
  std::string Name;
  std::function<size_t()> Run; // a size to print
  std::vector<double> Times, Cpu;
  size_t Size = 0;
};

} // namespace

int main(int argc, char **argv) {
  int rounds = 5;
  std::string input, only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(a.c_str() + 9));
    if (a.rfind("--input=", 0) == 0) input = a.substr(8);
    if (a.rfind("--only=", 0) == 0) only = a.substr(7);
  }
  PGraphicCoreStartup();
  TPixelGraphic g;
  if (input.empty() || !LoadPPM(input, g)) Paint(g, 4096);
  const int32_t w = g.GetWidth(), h = g.GetHeight();

  const std::vector<uint8_t> before = LibpngRows(g);
  TMemoryStream afterStream;
  TPNGFileFormatWriter().Write(afterStream, g);
  const std::vector<uint8_t> after = afterStream.Data();
  const std::vector<uint8_t> filtered = Filtered(g);
  std::vector<uint8_t> pixels(size_t(w) * 3 * size_t(h) + size_t(h)), scratch;
  std::vector<uint8_t> inflated(size_t(w) * 3 * size_t(h) + size_t(h));
  // The rows outside libpng are libpng's rows, or the line says nothing.
  for (const auto *file : {&before, &after}) {
    std::vector<uint8_t> ours(pixels.size());
    LibpngRead(*file, pixels);
    if (!OutsideLibpng(IDATStream(*file), size_t(w), size_t(h), inflated, ours) ||
        std::memcmp(ours.data(), pixels.data(), size_t(w) * 3 * size_t(h)) != 0) {
      std::fprintf(stderr, "bench_png: the rows outside libpng differ from libpng's\n");
      return 1;
    }
  }
  TPixelGraphic back;
  back.SetReadWarningAction(pgwaRaise);

  std::vector<TEntry> encode = {
      {"encode: libpng rows, zlib 1 (before)", [&] { return LibpngRows(g).size(); }},
      {"encode: the writer (after)",
       [&] {
         TMemoryStream s;
         TPNGFileFormatWriter().Write(s, g);
         return s.Data().size();
       }},
      {"deflate: libdeflate 1, whole, one thread",
       [&] { return LibdeflateWhole(filtered, scratch); }},
      {"deflate: zlib 1, 2 primed chunks, two threads",
       [&] { return ZlibChunks(filtered, 2, scratch); }},
  };
  std::vector<TEntry> decode;
  for (const auto *file : {&before, &after}) {
    const std::string which = file == &before ? " (file before)" : " (file after)";
    const std::vector<uint8_t> z = IDATStream(*file);
    decode.push_back(
        {"decode: zlib inflate alone" + which, [&pixels, z] { return Inflate(z, pixels); }});
    decode.push_back({"decode: libpng rows, no transformation" + which, [&pixels, file] {
                        LibpngRead(*file, pixels);
                        return file->size();
                      }});
    decode.push_back({"decode: libdeflate + SSE2 unfilter, outside libpng" + which,
                      [&pixels, &inflated, z, w, h] {
                        OutsideLibpng(z, size_t(w), size_t(h), inflated, pixels);
                        return inflated.size();
                      }});
    decode.push_back({"decode: the reader" + which, [&back, file] {
                        TMemoryStream s(*file);
                        TPNGFileFormatReader().Read(s, back, 0);
                        return file->size();
                      }});
  }

  for (auto *list : {&encode, &decode})
    list->erase(
        std::remove_if(list->begin(), list->end(),
                       [&](const TEntry &E) { return E.Name.find(only) == std::string::npos; }),
        list->end());
  std::printf("bench_png: %d x %d picture, %d rounds, load average at start %s\n", int(w), int(h),
              rounds, Load().c_str());
  for (auto *list : {&encode, &decode})
    for (int r = 0; r < rounds; ++r)
      for (size_t k = 0; k < list->size(); ++k) {
        TEntry &e = (*list)[r % 2 ? list->size() - 1 - k : k];
        const double c0 = CpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        e.Size = e.Run();
        const auto t1 = std::chrono::steady_clock::now();
        e.Cpu.push_back(CpuSeconds() - c0);
        e.Times.push_back(std::chrono::duration<double>(t1 - t0).count());
      }
  std::printf("| Work | wall s | CPU s | MiB |\n|---|---|---|---|\n");
  for (auto *list : {&encode, &decode})
    for (const TEntry &e : *list)
      std::printf("| %s | %.3f | %.3f | %.2f |\n", e.Name.c_str(), Median(e.Times), Median(e.Cpu),
                  double(e.Size) / 1048576);
  if (only.empty())
    std::printf("encode after / before: wall %.2f, CPU %.2f; files %.2f and %.2f MiB\n",
                Median(encode[1].Times) / Median(encode[0].Times),
                Median(encode[1].Cpu) / Median(encode[0].Cpu), double(after.size()) / 1048576,
                double(before.size()) / 1048576);
  std::printf("load average at end %s\n", Load().c_str());
  PGraphicCoreShutdown();
  return 0;
}
