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
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/core/PGMessages.h"
#include "pgraphic/core/ProgressScope.h"
#include "pgraphic/formats/FormatUtil.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/PackedPixels.h"

bool PNGUseFileBackground = DefaultPNGUseFileBackground;
bool PNGWriteGamma = DefaultPNGWriteGamma;
int PNGCompressionLevel = DefaultPNGCompressionLevel;
uint32_t PNGMaxChunkBytes = 8u << 20;
uint32_t PNGMaxChunkCount = 1000;

void SetPNGOptionDefaults() {
  PNGUseFileBackground = DefaultPNGUseFileBackground;
  PNGWriteGamma = DefaultPNGWriteGamma;
  PNGCompressionLevel = DefaultPNGCompressionLevel;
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
  if (colour) png_set_bgr(p.Png);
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
        png_read_rows(p.Png, &row, nullptr, 1);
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
  png_set_compression_level(p.Png, std::clamp(PNGCompressionLevel, 0, 9));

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
  // Paeth on every row of RGB and 8-bit grey: within 1% of the adaptive
  // choice's size on photos and screens, and a third faster. Palette rows go
  // unfiltered, as filters rarely help indices.
  const bool indexed = res != cr24Bit && Graphic.GetPaletteIdent() != pGray256;
  png_set_filter(p.Png, PNG_FILTER_TYPE_BASE, indexed ? PNG_FILTER_NONE : PNG_FILTER_PAETH);
  png_write_info(p.Png, p.Info);
  png_set_bgr(p.Png);

  {
    TProgressScope progress(Graphic, this);
    for (int32_t y = 0; y < height; ++y) {
      png_bytep row = Graphic.ScanLine(y);
      png_write_rows(p.Png, &row, 1);
      progress.Aborted(y, height - 1); // writing goes on whatever the handler says
    }
  }
  png_write_end(p.Png, p.Info);
}
