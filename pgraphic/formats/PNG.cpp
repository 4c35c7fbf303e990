// The libpng binding. libpng's error hook must not return; ours throws the
// format's exception through the library's frames (Debian builds libpng with
// unwind tables, and a C frame has nothing to clean up), and the library
// objects are owned by guards whose destructors destroy them on every way
// out. Input and output go through the caller's TStream at its position.
#include "pgraphic/formats/PNG.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <libdeflate.h>
#include <png.h>
#include <sys/mman.h>
#include <zlib.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/core/PGMessages.h"
#include "pgraphic/core/ProgressScope.h"
#include "pgraphic/core/RowBands.h"
#include "pgraphic/formats/FormatUtil.h"
#include "platform/dib/Gdi.h"
#include "platform/dib/PackedPixels.h"

bool PNGUseFileBackground = DefaultPNGUseFileBackground;
bool PNGWriteGamma = DefaultPNGWriteGamma;
int PNGCompressionLevel = DefaultPNGCompressionLevel;
uint64_t PNGWriteWholeBytes = DefaultPNGWriteWholeBytes;

void SetPNGOptionDefaults() {
  PNGUseFileBackground = DefaultPNGUseFileBackground;
  PNGWriteGamma = DefaultPNGWriteGamma;
  PNGCompressionLevel = DefaultPNGCompressionLevel;
  PNGWriteWholeBytes = DefaultPNGWriteWholeBytes;
}

namespace {

using EPNG = EPGPNGFileFormatReaderWriter;

[[noreturn]] void Fail(const std::string &Text) {
  throw EPNG("PNG: " + Text);
}

// ---- hooks

struct TContext {
  TPGWarningAction Action = pgwaRaise;
};

[[noreturn]] void ErrorFn(png_structp, png_const_charp Message) {
  Fail(Message ? Message : "");
}

void WarningFn(png_structp Png, png_const_charp Message) {
  const auto *context = static_cast<const TContext *>(png_get_error_ptr(Png));
  PGReaderWarning<EPNG>(context ? context->Action : pgwaRaise, "PNG", Message ? Message : "");
}

void ReadFn(png_structp Png, png_bytep Data, png_size_t Length) {
  auto *stream = static_cast<TStream *>(png_get_io_ptr(Png));
  if (ReadUpTo(*stream, Data, int64_t(Length)) != int64_t(Length)) png_error(Png, "Read Error");
}

void WriteFn(png_structp Png, png_bytep Data, png_size_t Length) {
  auto *stream = static_cast<TStream *>(png_get_io_ptr(Png));
  if (stream->Write(Data, int64_t(Length)) != int64_t(Length)) png_error(Png, "Write Error");
}

void FlushFn(png_structp) {}

void CheckVersion() {
  if (!PNGLibraryVersionAccepted(PNG_LIBPNG_VER, png_access_version_number(), ZLIB_VERSION,
                                 zlibVersion()))
    Fail("Invalid library version");
}

// ---- owners of the library objects

struct TReadObjects {
  TContext Context;
  png_structp Png = nullptr;
  png_infop Info = nullptr;

  explicit TReadObjects(TPGWarningAction Action) {
    Context.Action = Action;
    Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &Context, ErrorFn, WarningFn);
    if (!Png) Fail("png_create_read_struct failed");
    Info = png_create_info_struct(Png);
    if (!Info) {
      png_destroy_read_struct(&Png, nullptr, nullptr);
      Fail("png_create_info_struct failed");
    }
  }
  ~TReadObjects() { png_destroy_read_struct(&Png, &Info, nullptr); }
  TReadObjects(const TReadObjects &) = delete;
  TReadObjects &operator=(const TReadObjects &) = delete;
};

struct TWriteObjects {
  TContext Context;
  png_structp Png = nullptr;
  png_infop Info = nullptr;

  explicit TWriteObjects(TPGWarningAction Action) {
    Context.Action = Action;
    Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &Context, ErrorFn, WarningFn);
    if (!Png) Fail("png_create_write_struct failed");
    Info = png_create_info_struct(Png);
    if (!Info) {
      png_destroy_write_struct(&Png, nullptr);
      Fail("png_create_info_struct failed");
    }
  }
  ~TWriteObjects() { png_destroy_write_struct(&Png, &Info); }
  TWriteObjects(const TWriteObjects &) = delete;
  TWriteObjects &operator=(const TWriteObjects &) = delete;
};

// No picture beyond what a graphic may hold gets past the header: a row
// takes at least 1 bit per pixel and 4 bytes.
void LimitInput(png_structp Png) {
  const uint64_t limit = gdi::MaxDIBSectionBytes;
  const uint64_t maxWidth = std::min<uint64_t>(
      {limit * 8, PNG_UINT_31_MAX, uint64_t(std::max<int32_t>(ReadMaxWidth, 0))});
  const uint64_t maxHeight = std::min<uint64_t>(
      {limit / 4, PNG_UINT_31_MAX, uint64_t(std::max<int32_t>(ReadMaxHeight, 0))});
  png_set_user_limits(Png, png_uint_32(std::max<uint64_t>(maxWidth, 1)),
                      png_uint_32(std::max<uint64_t>(maxHeight, 1)));
  png_set_chunk_cache_max(Png, PNGMaxChunkCount);
  png_set_chunk_malloc_max(Png, PNGMaxChunkBytes);
}

// libpng derives a gamma and chromaticities from an sRGB chunk (and from an
// iCCP chunk holding a known sRGB profile) and then reports them as if the
// file held gAMA and cHRM. Neither chunk is used here, so they are passed
// over unread: the gamma and the chunk list are those the file really holds.
void SkipDerivedColorSpace(png_structp Png) {
  static const png_byte chunks[] = {'s', 'R', 'G', 'B', 0, 'i', 'C', 'C', 'P', 0};
  png_set_keep_unknown_chunks(Png, PNG_HANDLE_CHUNK_NEVER, chunks, 2);
}

// ---- background of transparent pixels

// libpng composes in the file's own sample format (need_expand on): a grey
// level or a colour at the image's bit depth, 8-bit red, green and blue for a
// palette image, whose palette it blends. These convert between that form
// and the 8-bit colour the graphic gets.
png_color_16 BackgroundInFileFormat(TColor Color, int ColorType, int BitDepth) {
  png_color_16 b{};
  const uint8_t r = GetRValue(Color), g = GetGValue(Color), bl = GetBValue(Color);
  if (ColorType == PNG_COLOR_TYPE_PALETTE) {
    b.red = r;
    b.green = g;
    b.blue = bl;
    return b;
  }
  const uint32_t max = (1u << BitDepth) - 1;
  const auto scale = [max](uint32_t v) { return png_uint_16((v * max + 127) / 255); };
  b.red = scale(r);
  b.green = scale(g);
  b.blue = scale(bl);
  b.gray = scale((uint32_t(r) + g + bl) / 3);
  return b;
}

TColor BackgroundAsColor(const png_color_16 &B, int ColorType, int BitDepth) {
  if (ColorType == PNG_COLOR_TYPE_PALETTE)
    return RGBColor(B.red & 0xFF, B.green & 0xFF, B.blue & 0xFF);
  // 16-bit samples are stripped to their high byte, as the pixels are.
  const auto to8 = [BitDepth](uint32_t v) -> uint32_t {
    if (BitDepth == 16) return v >> 8;
    const uint32_t max = (1u << BitDepth) - 1;
    return std::min<uint32_t>(v, max) * 255 / max;
  };
  if ((ColorType & PNG_COLOR_MASK_COLOR) == 0) {
    const uint32_t g = to8(B.gray);
    return RGBColor(g, g, g);
  }
  return RGBColor(to8(B.red), to8(B.green), to8(B.blue));
}

// GetInfo's number of colours for the bits per pixel.
const char *ColorsText(int32_t BitsPerPixel) {
  switch (BitsPerPixel) {
  case 1:
    return "2";
  case 2:
    return "4";
  case 4:
    return "16";
  case 8:
    return "256";
  case 16:
    return "64K?";
  case 24:
    return "16.7M";
  case 32:
    return "16.7M?";
  default:
    return "?";
  }
}

// Widens the 2-bit pixels of a row in place to 4 bits, from the right so
// that the wider pixels overwrite only bytes already read.
void ExpandTwoBitRow(uint8_t *Row, int32_t Width) {
  for (int32_t x = Width - 1; x >= 0; --x) {
    gdi::SetIndex4(Row, x, gdi::GetIndex2(Row, x));
  }
}

// Puts a row libpng has finished in the graphic's order of samples (blue,
// green, red), also when libpng fails after finishing it: the end of the
// pixel data is checked behind the last row, and a row libpng's own swap
// had ordered stays so.
struct TSwapFinishedRow {
  png_structp Png; // null: libpng orders the samples
  png_bytep Row;
  int32_t Y, Width;
  ~TSwapFinishedRow() {
    if (Png && png_get_current_row_number(Png) > png_uint_32(Y))
      SwapRedBlue(Row, Row, size_t(Width));
  }
};

// ---- the writer's pixel data

// Bytes per IDAT chunk of the writer.
constexpr size_t IDATBytes = size_t(1) << 20;

// Paeth-filters N bytes of a row against the row above (Prior), Bpp bytes
// per pixel. The encoder knows every input of the predictor beforehand, so
// sixteen bytes go at a time.
void PaethRow(const uint8_t *Raw, const uint8_t *Prior, size_t N, size_t Bpp, uint8_t *Out) {
  size_t i = 0;
  // Left of the first pixel a and c are 0: the predictor is b.
  for (; i < Bpp && i < N; ++i)
    Out[i] = uint8_t(Raw[i] - Prior[i]);
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  auto predict = [](__m128i A, __m128i B, __m128i C) {
    const __m128i bc = _mm_sub_epi16(B, C), ac = _mm_sub_epi16(A, C);
    const __m128i abc = _mm_add_epi16(bc, ac);
    const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(_mm_setzero_si128(), bc));
    const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(_mm_setzero_si128(), ac));
    const __m128i pc = _mm_max_epi16(abc, _mm_sub_epi16(_mm_setzero_si128(), abc));
    // a where pa <= pb and pa <= pc; else b where pb <= pc; else c.
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i useC = _mm_cmpgt_epi16(pb, pc);
    const __m128i bOrC = _mm_or_si128(_mm_and_si128(useC, C), _mm_andnot_si128(useC, B));
    return _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, A));
  };
  for (; i + 16 <= N; i += 16) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Raw + i));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Raw + i - Bpp));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Prior + i));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Prior + i - Bpp));
    const __m128i lo =
        predict(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i hi =
        predict(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(Out + i),
                     _mm_sub_epi8(raw, _mm_packus_epi16(lo, hi)));
  }
#endif
  for (; i < N; ++i) {
    const int a = Raw[i - Bpp], b = Prior[i], c = Prior[i - Bpp];
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    Out[i] = uint8_t(Raw[i] - pred);
  }
}

// Memory for the whole filtered picture and its compressed form: mapped in
// 2 MiB pages where the system offers them, since faulting in 70 MiB page by
// page costs more than filtering it. Pages never written are never touched.
class TLargeBuffer {
public:
  explicit TLargeBuffer(size_t Bytes) : FBytes(std::max<size_t>(Bytes, 1)) {
    void *p = mmap(nullptr, FBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    FData = static_cast<uint8_t *>(p);
#ifdef MADV_HUGEPAGE
    madvise(p, FBytes, MADV_HUGEPAGE);
#endif
  }
  ~TLargeBuffer() {
    if (FData) munmap(FData, FBytes);
  }
  TLargeBuffer(const TLargeBuffer &) = delete;
  TLargeBuffer &operator=(const TLargeBuffer &) = delete;
  uint8_t *Data() const {
    return FData;
  }

private:
  size_t FBytes;
  uint8_t *FData = nullptr;
};

// zlib row by row into IDAT chunks: the writer's way when the whole filtered
// picture does not fit in memory.
class TZlibRows {
public:
  TZlibRows(png_structp Png, int Level) : FPng(Png), FOut(64 * 1024) {
    if (deflateInit(&FZ, Level) != Z_OK) png_error(FPng, "zlib failed to initialize compressor");
  }
  ~TZlibRows() { deflateEnd(&FZ); }
  TZlibRows(const TZlibRows &) = delete;
  TZlibRows &operator=(const TZlibRows &) = delete;

  void Add(const uint8_t *Data, size_t N, bool Last) {
    FZ.next_in = const_cast<Bytef *>(Data);
    FZ.avail_in = uInt(N);
    for (;;) {
      FZ.next_out = FOut.data();
      FZ.avail_out = uInt(FOut.size());
      const int r = deflate(&FZ, Last ? Z_FINISH : Z_NO_FLUSH);
      if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) png_error(FPng, "zlib error");
      const size_t made = FOut.size() - FZ.avail_out;
      if (made > 0)
        png_write_chunk(FPng, reinterpret_cast<png_const_bytep>("IDAT"), FOut.data(), made);
      if (Last ? r == Z_STREAM_END : FZ.avail_in == 0 && FZ.avail_out != 0) break;
    }
  }

private:
  png_structp FPng;
  z_stream FZ{};
  std::vector<uint8_t> FOut;
};

// The pixel data as PNG stores it: each row in PNG's order of samples (red,
// green, blue), behind its filter type. Paeth on every row of RGB and 8-bit
// grey: within 1% of the adaptive choice's size on photos and screens, and a
// third faster. Palette rows go unfiltered, as filters rarely help indices.
class TImageData {
public:
  explicit TImageData(TPixelGraphic &G)
      : FTop(G.ScanLine(0)), FStride(G.RowSize()), FHeight(G.GetHeight()), FRowBytes(RowBytesOf(G)),
        FBpp(G.GetColorRes() == cr24Bit ? 3 : 1),
        FFilter(G.GetColorRes() == cr24Bit || G.GetPaletteIdent() == pGray256 ? 4 : 0) {}

  // Filters every row into one buffer and compresses it with one call of
  // libdeflate, about 2.4 times zlib's speed at the same size. False, before
  // any row, when it is larger than PNGWriteWholeBytes or there is no memory
  // for it.
  template <class TReport> bool DeflateWhole(int Level, TReport &&Report) {
    const size_t line = FRowBytes + 1, total = line * size_t(FHeight);
    if (total > PNGWriteWholeBytes) return false;
    libdeflate_compressor *c = libdeflate_alloc_compressor(Level);
    if (!c) return false;
    const size_t bound = libdeflate_zlib_compress_bound(c, total);
    TLargeBuffer filtered(total);
    FCompressed = std::make_unique<TLargeBuffer>(bound);
    if (!filtered.Data() || !FCompressed->Data()) {
      libdeflate_free_compressor(c);
      return false;
    }
    const int32_t bands = RowBandCount(FHeight, int64_t(line));
    RunRowBands(0, FHeight - 1, bands, [&](int32_t, int32_t First, int32_t Last) {
      TRows rows(*this);
      for (int32_t y = First; y <= Last; ++y) {
        rows.Filter(y, filtered.Data() + line * size_t(y));
        if (bands == 1) Report(y);
      }
    });
    if (bands > 1)
      for (int32_t y = 0; y < FHeight; ++y)
        Report(y);
    FCompressedSize =
        libdeflate_zlib_compress(c, filtered.Data(), total, FCompressed->Data(), bound);
    libdeflate_free_compressor(c);
    // The bound holds whatever the input; nothing made means no stream.
    if (FCompressedSize == 0) throw EPNG("PNG: compression failed");
    return true;
  }
  const uint8_t *Compressed() const { return FCompressed->Data(); }
  size_t CompressedSize() const { return FCompressedSize; }

  template <class TReport> void DeflateRows(TZlibRows &Z, TReport &&Report) {
    std::vector<uint8_t> line(FRowBytes + 1);
    TRows rows(*this);
    for (int32_t y = 0; y < FHeight; ++y) {
      rows.Filter(y, line.data());
      Z.Add(line.data(), line.size(), y == FHeight - 1);
      Report(y);
    }
    if (FHeight == 0) Z.Add(nullptr, 0, true);
  }

private:
  static size_t RowBytesOf(TPixelGraphic &G) {
    return (size_t(G.GetWidth()) * size_t(G.BitCount()) + 7) / 8;
  }

  // The rows of one pass from top to bottom: the row above in PNG's order.
  class TRows {
  public:
    explicit TRows(const TImageData &D) : FData(D), FPrior(D.FRowBytes, 0), FRaw(D.FRowBytes) {}
    void Filter(int32_t Y, uint8_t *Out) {
      const size_t n = FData.FRowBytes;
      const uint8_t *row = FData.Row(Y);
      Out[0] = uint8_t(FData.FFilter);
      if (FData.FFilter == 0) {
        std::memcpy(Out + 1, row, n);
        return;
      }
      if (Y > 0 && FPriorRow != Y - 1) Raw(Y - 1, FPrior.data());
      const uint8_t *raw = Raw(Y, FRaw.data());
      PaethRow(raw, FPrior.data(), n, FData.FBpp, Out + 1);
      std::memcpy(FPrior.data(), raw, n);
      FPriorRow = Y;
    }

  private:
    // Row Y in PNG's order: red, green, blue for 24 bits.
    const uint8_t *Raw(int32_t Y, uint8_t *Buffer) {
      const uint8_t *row = FData.Row(Y);
      if (FData.FBpp == 1) {
        std::memcpy(Buffer, row, FData.FRowBytes);
      } else {
        for (size_t i = 0; i < FData.FRowBytes; i += 3) {
          Buffer[i] = row[i + 2];
          Buffer[i + 1] = row[i + 1];
          Buffer[i + 2] = row[i];
        }
      }
      return Buffer;
    }

    const TImageData &FData;
    std::vector<uint8_t> FPrior, FRaw;
    int32_t FPriorRow = -1;
  };

  // Rows go up in memory (bottom-up storage); the bands read them through
  // these, never through the graphic's members.
  const uint8_t *Row(int32_t Y) const { return FTop - Y * FStride; }

  const uint8_t *FTop;
  int64_t FStride;
  int32_t FHeight;
  size_t FRowBytes;
  size_t FBpp;
  int FFilter;
  std::unique_ptr<TLargeBuffer> FCompressed;
  size_t FCompressedSize = 0;
};

} // namespace

bool PNGLibraryVersionAccepted(uint32_t HeaderVersion, uint32_t LibraryVersion,
                               const char *ZlibHeaderVersion, const char *ZlibLibraryVersion) {
  return HeaderVersion / 100 == LibraryVersion / 100 && ZlibHeaderVersion && ZlibLibraryVersion &&
         ZlibHeaderVersion[0] != 0 && ZlibHeaderVersion[0] == ZlibLibraryVersion[0];
}

void CheckPNGBinding() {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png)
    throw EPixelGraphic(std::string("png_struct: libpng ") + png_get_libpng_ver(nullptr) +
                        " refuses the binding's structures (headers " PNG_LIBPNG_VER_STRING ")");
  png_destroy_read_struct(&png, nullptr, nullptr);
}

// ---- reader

TPNGFileFormatReader::TPNGFileFormatReader() {
  FExtension = "png";
  FDescription = "Portable Network Graphics";
  FDetectsByContent = true;
}

bool TPNGFileFormatReader::MatchesSignature(const uint8_t Header[17]) const {
  static const uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  return std::memcmp(Header, signature, 8) == 0;
}

void TPNGFileFormatReader::Read(TStream &Stream, TPixelGraphic &Graphic, int32_t Index) {
  if (Index != 0) Fail(PGLangStrS1(lsInvalid, "Index"));
  CheckVersion();
  Graphic.SetGamma(DefaultGamma);
  const TColor ownBackground = Graphic.BackGroundColorAsColor();

  TReadObjects p(Graphic.GetReadWarningAction());
  png_set_read_fn(p.Png, &Stream, ReadFn);
  LimitInput(p.Png);
  SkipDerivedColorSpace(p.Png);
  png_read_info(p.Png, p.Info);

  png_uint_32 w = 0, h = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(p.Png, p.Info, &w, &h, &bitDepth, &colorType, &interlace, nullptr, nullptr);
  const bool colour = (colorType & PNG_COLOR_MASK_COLOR) && colorType != PNG_COLOR_TYPE_PALETTE;
  TColorRes res = cr24Bit;
  if (!colour) res = bitDepth == 1 ? cr1Bit : bitDepth <= 4 ? cr4Bit : cr8Bit;
  CheckDIBSize(w, h, BitCountOf(res));

  const bool blend =
      png_get_valid(p.Png, p.Info, PNG_INFO_tRNS) || (colorType & PNG_COLOR_MASK_ALPHA);
  TColor background = ownBackground;
  if (blend) {
    png_color_16p fileBackground = nullptr;
    if (PNGUseFileBackground && png_get_bKGD(p.Png, p.Info, &fileBackground) && fileBackground) {
      background = BackgroundAsColor(*fileBackground, colorType, bitDepth);
      png_set_background(p.Png, fileBackground, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
    } else {
      const png_color_16 b = BackgroundInFileFormat(ownBackground, colorType, bitDepth);
      png_set_background(p.Png, &b, PNG_BACKGROUND_GAMMA_SCREEN, 1, 1.0);
    }
  }
  double fileGamma = 0;
  if (png_get_gAMA(p.Png, p.Info, &fileGamma) && fileGamma > 0) Graphic.SetGamma(1.0L / fileGamma);
  if (bitDepth == 16) png_set_strip_16(p.Png);
  // Interlaced rows are put together pass by pass, so libpng orders their
  // samples; whole rows are swapped here, four pixels at a step where
  // libpng's own swap goes byte by byte.
  const bool swapRows = colour && interlace == PNG_INTERLACE_NONE;
  if (colour && !swapRows) png_set_bgr(p.Png);
  const int passes = png_set_interlace_handling(p.Png);
  png_read_update_info(p.Png, p.Info);

  const int32_t width = int32_t(w), height = int32_t(h);
  Graphic.SetSize(width, height, res);
  // libpng writes whole rows into the graphic's memory: they must fit.
  if (png_get_rowbytes(p.Png, p.Info) > size_t(Graphic.RowSize())) Fail("Invalid row size");
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    // Read after the update: transparent entries are blended by then.
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(p.Png, p.Info, &palette, &count);
    count = std::clamp(count, 0, MaxPaletteCount(res));
    Graphic.SetPaletteCount(count);
    for (int i = 0; i < count; ++i)
      Graphic.SetPaletteEntry(i, RGBColor(palette[i].red, palette[i].green, palette[i].blue));
  } else if (!colour) {
    Graphic.SetPaletteIdent(bitDepth == 1   ? pBlackWhite
                            : bitDepth == 2 ? pGray4
                            : bitDepth == 4 ? pGray16
                                            : pGray256);
  }
  // The colour transparent pixels were blended with, as the graphic stores it.
  if (blend) Graphic.SetBackGroundColor(background);

  bool aborted = false;
  {
    TProgressScope progress(Graphic, this);
    for (int pass = 0; pass < passes && !aborted; ++pass)
      for (int32_t y = 0; y < height; ++y) {
        png_bytep row = Graphic.ScanLine(y);
        {
          const TSwapFinishedRow swap{swapRows ? p.Png : nullptr, row, y, width};
          png_read_rows(p.Png, &row, nullptr, 1);
        }
        if (progress.Aborted(pass * height + y, height * passes)) {
          aborted = true;
          break;
        }
      }
    if (!aborted && bitDepth == 2)
      for (int32_t y = 0; y < height; ++y)
        ExpandTwoBitRow(Graphic.ScanLine(y), width);
  }
  if (!aborted) png_read_end(p.Png, p.Info);
}

void TPNGFileFormatReader::GetInfo(TStream &Stream, int32_t Index, std::string &SubFormat,
                                   std::string &Details, int32_t &Width, int32_t &Height,
                                   std::string &Colors, int32_t &BitCount, int32_t &ImageCount) {
  TFileFormatReader::GetInfo(Stream, Index, SubFormat, Details, Width, Height, Colors, BitCount,
                             ImageCount);
  if (Index != 0) Fail(PGLangStrS1(lsInvalidValueFor, "Index"));
  TReadObjects p(pgwaRaise);
  png_set_read_fn(p.Png, &Stream, ReadFn);
  LimitInput(p.Png);
  SkipDerivedColorSpace(p.Png);
  png_read_info(p.Png, p.Info);

  const int colorType = png_get_color_type(p.Png, p.Info);
  SubFormat = "GrayScale";
  if (colorType & PNG_COLOR_MASK_PALETTE)
    SubFormat = "palette";
  else if (colorType & PNG_COLOR_MASK_COLOR)
    SubFormat = "RGB";
  if (colorType & PNG_COLOR_MASK_ALPHA) SubFormat += ", alpha";
  if (png_get_interlace_type(p.Png, p.Info) == PNG_INTERLACE_ADAM7) SubFormat += ", interlaced";

  static const struct {
    png_uint_32 Flag;
    const char *Name;
  } chunks[] = {{PNG_INFO_gAMA, "gama"}, {PNG_INFO_sBIT, "sbit"}, {PNG_INFO_cHRM, "chrm"},
                {PNG_INFO_PLTE, "plte"}, {PNG_INFO_tRNS, "trns"}, {PNG_INFO_bKGD, "bkgd"},
                {PNG_INFO_hIST, "hist"}, {PNG_INFO_pHYs, "phys"}, {PNG_INFO_oFFs, "offs"},
                {PNG_INFO_tIME, "time"}};
  std::string list;
  for (const auto &c : chunks)
    if (png_get_valid(p.Png, p.Info, c.Flag))
      list += (list.empty() ? "" : ", ") + std::string(c.Name);
  if (!list.empty()) Details = "(" + list + ")";

  Width = int32_t(png_get_image_width(p.Png, p.Info));
  Height = int32_t(png_get_image_height(p.Png, p.Info));
  BitCount = png_get_bit_depth(p.Png, p.Info) * png_get_channels(p.Png, p.Info);
  Colors = ColorsText(BitCount);
}

// ---- writer

TPNGFileFormatWriter::TPNGFileFormatWriter() {
  FExtension = "png";
  FDescription = "Portable Network Graphics";
  FCanWriteResolutions = TWriteResolutions::All();
}

void TPNGFileFormatWriter::Write(TStream &Stream, TPixelGraphic &Graphic) {
  CheckVersion();
  TWriteObjects p(Graphic.GetReadWarningAction());
  png_set_write_fn(p.Png, &Stream, WriteFn, FlushFn);

  const int32_t width = Graphic.GetWidth(), height = Graphic.GetHeight();
  const TColorRes res = Graphic.GetColorRes();
  std::vector<png_color> palette;
  if (res == cr24Bit) {
    png_set_IHDR(p.Png, p.Info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  } else {
    // Only 256 greys are written as grey: every other palette, the grey
    // ones included, is stored as a palette.
    const bool grey = Graphic.GetPaletteIdent() == pGray256;
    png_set_IHDR(p.Png, p.Info, png_uint_32(width), png_uint_32(height), Graphic.BitCount(),
                 grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!grey) {
      palette.resize(size_t(Graphic.PaletteCount()));
      for (size_t i = 0; i < palette.size(); ++i) {
        const TColor c = Graphic.GetPaletteEntry(int32_t(i));
        palette[i] = {GetRValue(c), GetGValue(c), GetBValue(c)};
      }
      png_set_PLTE(p.Png, p.Info, palette.data(), int(palette.size()));
    }
  }
  if (PNGWriteGamma) {
    const long double gamma = Graphic.GetGamma();
    // gAMA holds 1 / Gamma in units of 1/100000; a gamma it cannot hold is
    // not written.
    if (std::isfinite(double(gamma)) && gamma > 0 && 1.0L / gamma <= 21474.0L &&
        1.0L / gamma >= 0.00001L)
      png_set_gAMA(p.Png, p.Info, double(1.0L / gamma));
  }
  // The signature and the chunks before the pixels come from libpng; the
  // pixel data (IDAT) and the end (IEND) are made here, see TImageData.
  png_write_info(p.Png, p.Info);
  const int level = std::clamp(PNGCompressionLevel, 0, 9);
  {
    TProgressScope progress(Graphic, this);
    TImageData data(Graphic);
    // Writing goes on whatever a progress handler says.
    auto report = [&](int32_t Y) { progress.Aborted(Y, height - 1); };
    if (!data.DeflateWhole(level, report)) {
      // Too large to hold whole: row by row through zlib.
      TZlibRows z(p.Png, level);
      data.DeflateRows(z, report);
    } else {
      const uint8_t *z = data.Compressed();
      for (size_t at = 0; at < data.CompressedSize(); at += IDATBytes)
        png_write_chunk(p.Png, reinterpret_cast<png_const_bytep>("IDAT"), z + at,
                        std::min(IDATBytes, data.CompressedSize() - at));
    }
  }
  png_write_chunk(p.Png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
}
