// The libjpeg binding. The library's fatal-error hook must not return; ours
// throws the format's exception through the library's frames (Debian builds
// libjpeg with unwind tables, and a C frame has nothing to clean up), and
// the library objects are owned by guards whose destructors destroy them on
// every way out. The stream source and destination are ours, so reads and
// writes go to the caller's TStream at its position.
#include "pgraphic/formats/JPEG.h"

#include <climits>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <cstring>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/core/PGMessages.h"
#include "pgraphic/core/ProgressScope.h"
#include "pgraphic/formats/FormatUtil.h"
#include "platform/dib/Gdi.h"

static_assert(JPEG_LIB_VERSION == 62, "the binding is written for the libjpeg 6.2 API");
static_assert(BITS_IN_JSAMPLE == 8, "the binding works on 8-bit samples");
#ifndef JCS_EXTENSIONS
#error "the binding hands 24-bit rows over in blue, green, red order (JCS_EXT_BGR)"
#endif

namespace {
constexpr uint8_t DefaultReadDCTMethod = JDCT_ISLOW;
constexpr uint8_t DefaultWriteDCTMethod = JDCT_FLOAT;
constexpr uint8_t DefaultQuality = 80;
constexpr bool DefaultProgressive = false;
} // namespace

uint8_t JPEGReadDCTMethod = DefaultReadDCTMethod;
uint8_t JPEGWriteDCTMethod = DefaultWriteDCTMethod;
uint8_t JPEGQuality = DefaultQuality;
bool JPEGProgressive = DefaultProgressive;

void SetJPEGOptionDefaults() {
  JPEGReadDCTMethod = DefaultReadDCTMethod;
  JPEGWriteDCTMethod = DefaultWriteDCTMethod;
  JPEGQuality = DefaultQuality;
  JPEGProgressive = DefaultProgressive;
}

namespace {

using EJPG = EPGJPGFileFormatReaderWriter;

[[noreturn]] void Fail(const std::string &Text) {
  throw EJPG("JPG: " + Text);
}

// ---- error manager

// The standard manager with our fatal-error and output hooks. libjpeg hands
// back &Mgr as cinfo->err, so Mgr comes first.
struct TErrorManager {
  jpeg_error_mgr Mgr;
  TPGWarningAction Action = pgwaRaise;
};

std::string LibraryMessage(j_common_ptr Info) {
  char text[JMSG_LENGTH_MAX];
  (*Info->err->format_message)(Info, text);
  return text;
}

[[noreturn]] void ErrorExit(j_common_ptr Info) {
  const int code = Info->err->msg_code;
  if (code == JERR_BAD_LIB_VERSION || code == JERR_BAD_STRUCT_SIZE) Fail("Invalid library version");
  Fail(LibraryMessage(Info));
}

// Warnings reach this hook by the library's own rule (the first of an image).
void OutputMessage(j_common_ptr Info) {
  const auto *manager = reinterpret_cast<TErrorManager *>(Info->err);
  PGReaderWarning<EJPG>(manager->Action, "JPG", LibraryMessage(Info));
}

void InitErrorManager(TErrorManager &Manager, TPGWarningAction Action) {
  jpeg_std_error(&Manager.Mgr);
  Manager.Mgr.error_exit = ErrorExit;
  Manager.Mgr.output_message = OutputMessage;
  Manager.Action = Action;
}

void CheckVersion() {
  jpeg_error_mgr probe;
  jpeg_std_error(&probe);
  const char *text =
      JMSG_VERSION <= probe.last_jpeg_message ? probe.jpeg_message_table[JMSG_VERSION] : nullptr;
  if (!JPEGLibraryVersionAccepted(JPEG_LIB_VERSION, text)) Fail("Invalid library version");
}

// ---- stream source and destination

constexpr size_t IOBufferSize = 65536;

struct TStreamSource {
  jpeg_source_mgr Pub; // first: libjpeg sees only this part
  TStream *Stream;
  bool StartOfFile = true;
  std::vector<JOCTET> Buffer;
};

void InitSource(j_decompress_ptr Info) {
  reinterpret_cast<TStreamSource *>(Info->src)->StartOfFile = true;
}

boolean FillInputBuffer(j_decompress_ptr Info) {
  auto *src = reinterpret_cast<TStreamSource *>(Info->src);
  int64_t got = src->Stream->Read(src->Buffer.data(), int64_t(src->Buffer.size()));
  if (got <= 0) {
    if (src->StartOfFile) ERREXIT(Info, JERR_INPUT_EMPTY);
    // A truncated file: warn and end it with a fake end-of-image marker.
    WARNMS(Info, JWRN_JPEG_EOF);
    src->Buffer[0] = 0xFF;
    src->Buffer[1] = JPEG_EOI;
    got = 2;
  }
  src->Pub.next_input_byte = src->Buffer.data();
  src->Pub.bytes_in_buffer = size_t(got);
  src->StartOfFile = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr Info, long Count) {
  jpeg_source_mgr *src = Info->src;
  if (Count <= 0) return;
  while (Count > long(src->bytes_in_buffer)) {
    Count -= long(src->bytes_in_buffer);
    FillInputBuffer(Info);
  }
  src->next_input_byte += Count;
  src->bytes_in_buffer -= size_t(Count);
}

void TermSource(j_decompress_ptr) {}

void AttachSource(jpeg_decompress_struct &Info, TStreamSource &Source, TStream &Stream) {
  Source.Stream = &Stream;
  Source.Pub.init_source = InitSource;
  Source.Pub.fill_input_buffer = FillInputBuffer;
  Source.Pub.skip_input_data = SkipInputData;
  Source.Pub.resync_to_restart = jpeg_resync_to_restart;
  Source.Pub.term_source = TermSource;
  Source.Pub.bytes_in_buffer = 0;
  Source.Pub.next_input_byte = nullptr;
  Info.src = &Source.Pub;
}

struct TStreamDestination {
  jpeg_destination_mgr Pub; // first: libjpeg sees only this part
  TStream *Stream;
  std::vector<JOCTET> Buffer;
};

void InitDestination(j_compress_ptr Info) {
  auto *dest = reinterpret_cast<TStreamDestination *>(Info->dest);
  dest->Pub.next_output_byte = dest->Buffer.data();
  dest->Pub.free_in_buffer = dest->Buffer.size();
}

boolean EmptyOutputBuffer(j_compress_ptr Info) {
  auto *dest = reinterpret_cast<TStreamDestination *>(Info->dest);
  const int64_t n = int64_t(dest->Buffer.size());
  if (dest->Stream->Write(dest->Buffer.data(), n) != n) ERREXIT(Info, JERR_FILE_WRITE);
  InitDestination(Info);
  return TRUE;
}

void TermDestination(j_compress_ptr Info) {
  auto *dest = reinterpret_cast<TStreamDestination *>(Info->dest);
  const int64_t n = int64_t(dest->Buffer.size() - dest->Pub.free_in_buffer);
  if (n > 0 && dest->Stream->Write(dest->Buffer.data(), n) != n) ERREXIT(Info, JERR_FILE_WRITE);
}

// ---- owners of the library objects

struct TDecompressor {
  TErrorManager Errors;
  jpeg_decompress_struct Info{};
  TStreamSource Source{};
  jpeg_progress_mgr Progress{};

  TDecompressor(TStream &Stream, TPGWarningAction Action) {
    // Everything that can fail comes before the library object exists, so
    // that a constructor that throws leaves nothing behind.
    Source.Buffer.resize(IOBufferSize);
    InitErrorManager(Errors, Action);
    Info.err = &Errors.Mgr;
    jpeg_create_decompress(&Info); // throws before it allocates anything
    AttachSource(Info, Source, Stream);
    // Whole-image buffers (progressive and multi-scan files) obey the same
    // limit as the pixel memory; beyond it the library refuses, having no
    // backing store.
    Info.mem->max_memory_to_use = long(std::min<uint64_t>(gdi::MaxDIBSectionBytes, LONG_MAX));
    Progress.progress_monitor = LimitScans;
    Info.progress = &Progress;
  }
  ~TDecompressor() { jpeg_destroy_decompress(&Info); }
  TDecompressor(const TDecompressor &) = delete;
  TDecompressor &operator=(const TDecompressor &) = delete;

  static void LimitScans(j_common_ptr Common) {
    auto *info = reinterpret_cast<j_decompress_ptr>(Common);
    if (info->input_scan_number > JPEGMaxScans)
      Fail("Scan number " + std::to_string(info->input_scan_number) + " exceeds maximum scans (" +
           std::to_string(JPEGMaxScans) + ")");
  }
};

struct TCompressor {
  TErrorManager Errors;
  jpeg_compress_struct Info{};
  TStreamDestination Destination{};

  TCompressor(TStream &Stream, TPGWarningAction Action) {
    Destination.Buffer.resize(IOBufferSize);
    InitErrorManager(Errors, Action);
    Info.err = &Errors.Mgr;
    jpeg_create_compress(&Info);
    Destination.Stream = &Stream;
    Destination.Pub.init_destination = InitDestination;
    Destination.Pub.empty_output_buffer = EmptyOutputBuffer;
    Destination.Pub.term_destination = TermDestination;
    Info.dest = &Destination.Pub;
  }
  ~TCompressor() { jpeg_destroy_compress(&Info); }
  TCompressor(const TCompressor &) = delete;
  TCompressor &operator=(const TCompressor &) = delete;
};

// GetInfo's texts for the file's colour space and number of components.
const char *ColorSpaceText(J_COLOR_SPACE Space) {
  switch (Space) {
  case JCS_UNKNOWN:
    return "unknown";
  case JCS_GRAYSCALE:
    return "GrayScale";
  case JCS_RGB:
    return "RGB";
  case JCS_YCbCr:
    return "YCbCr";
  case JCS_CMYK:
    return "CMYK";
  case JCS_YCCK:
    return "YCbCrK";
  default:
    return "";
  }
}

const char *ColorsText(int Components) {
  switch (Components) {
  case 1:
    return "256";
  case 2:
    return "64K";
  case 3:
    return "16.7M";
  case 4:
    return "4294.9M";
  default:
    return "?";
  }
}

// Ink to light: each colour is what its ink and the black ink leave,
// (255 - ink) x (255 - black) / 255.
void CMYKToBGR(const JSAMPLE *Inks, uint8_t *Dest, JDIMENSION Width, bool Inverted) {
  const int flip = Inverted ? 0 : 255;
  for (JDIMENSION x = 0; x < Width; ++x, Inks += 4, Dest += 3) {
    const int k = Inks[3] ^ flip;
    Dest[0] = uint8_t(((Inks[2] ^ flip) * k + 127) / 255);
    Dest[1] = uint8_t(((Inks[1] ^ flip) * k + 127) / 255);
    Dest[2] = uint8_t(((Inks[0] ^ flip) * k + 127) / 255);
  }
}

J_DCT_METHOD DCTMethod(uint8_t Value) {
  return J_DCT_METHOD(Value);
}

// The start-up check's error hook: remembers what the library refused.
struct TCheckErrors {
  jpeg_error_mgr Mgr;
};
struct ECheckFailed {
  int Code;
  long LibrarySize;
  std::string Text;
};
[[noreturn]] void CheckErrorExit(j_common_ptr Info) {
  throw ECheckFailed{Info->err->msg_code, Info->err->msg_parm.i[0], LibraryMessage(Info)};
}

} // namespace

bool JPEGLibraryVersionAccepted(int HeaderVersion, const char *LibraryVersionText) {
  return HeaderVersion == 62 && LibraryVersionText != nullptr &&
         std::strncmp(LibraryVersionText, "6b", 2) == 0;
}

void CheckJPEGStructSize(bool Decompressor, std::size_t ClaimedSize) {
  const char *name = Decompressor ? "jpeg_decompress_struct" : "jpeg_compress_struct";
  jpeg_error_mgr errors;
  jpeg_std_error(&errors);
  errors.error_exit = CheckErrorExit;
  try {
    if (Decompressor) {
      jpeg_decompress_struct info{};
      info.err = &errors;
      jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, ClaimedSize);
      jpeg_destroy_decompress(&info);
    } else {
      jpeg_compress_struct info{};
      info.err = &errors;
      jpeg_CreateCompress(&info, JPEG_LIB_VERSION, ClaimedSize);
      jpeg_destroy_compress(&info);
    }
  } catch (const ECheckFailed &e) {
    if (e.Code == JERR_BAD_STRUCT_SIZE)
      throw EPixelGraphic(std::string(name) + ": the sizes of the binding (" +
                          std::to_string(ClaimedSize) + ") and of the library (" +
                          std::to_string(e.LibrarySize) + ") are different");
    throw EPixelGraphic(std::string(name) + ": " + e.Text);
  }
}

void CheckJPEGBinding() {
  CheckJPEGStructSize(true, sizeof(jpeg_decompress_struct));
  CheckJPEGStructSize(false, sizeof(jpeg_compress_struct));
}

// ---- reader

TJPGFileFormatReader::TJPGFileFormatReader() {
  FExtension = "jpg";
  FDescription = "JPEG (JFIF compliant)";
  FDetectsByContent = true;
}

bool TJPGFileFormatReader::MatchesSignature(const uint8_t Header[17]) const {
  return Header[0] == 0xFF && Header[1] == 0xD8;
}

void TJPGFileFormatReader::Read(TStream &Stream, TPixelGraphic &Graphic, int32_t Index) {
  if (Index != 0) Fail(PGLangStrS1(lsInvalid, "Index"));
  CheckVersion();
  Graphic.SetGamma(DefaultGamma);

  TDecompressor d(Stream, Graphic.GetReadWarningAction());
  jpeg_read_header(&d.Info, TRUE);
  d.Info.scale_num = 1;
  d.Info.scale_denom = 1;
  d.Info.dct_method = DCTMethod(JPEGReadDCTMethod);
  d.Info.quantize_colors = FALSE;
  d.Info.dither_mode = JDITHER_NONE;
  d.Info.two_pass_quantize = FALSE;
  // The library's default output space, with colour in the graphic's order.
  if (d.Info.out_color_space == JCS_RGB) d.Info.out_color_space = JCS_EXT_BGR;
  // Ink files come out as CMYK and are turned into RGB row by row.
  const bool cmyk = d.Info.jpeg_color_space == JCS_CMYK || d.Info.jpeg_color_space == JCS_YCCK;
  if (cmyk) d.Info.out_color_space = JCS_CMYK;
  jpeg_calc_output_dimensions(&d.Info);
  TColorRes res;
  if (d.Info.output_components == 1)
    res = cr8Bit;
  else if (d.Info.output_components == 3 || (cmyk && d.Info.output_components == 4))
    res = cr24Bit;
  else
    Fail(PGLangStr(lsNotSupportedSubformat));
  // The graphic first: a picture beyond the pixel-memory limit is refused
  // before the library allocates its own buffers for it.
  const int32_t height = int32_t(d.Info.output_height);
  CheckDIBSize(d.Info.output_width, height, res == cr24Bit ? 24 : 8);
  Graphic.SetSize(int32_t(d.Info.output_width), height, res);
  if (res == cr8Bit) Graphic.SetPaletteIdent(pGray256);
  jpeg_start_decompress(&d.Info);

  {
    TProgressScope progress(Graphic, this);
    std::vector<JSAMPLE> inks(cmyk ? size_t(d.Info.output_width) * 4 : 0);
    // Adobe's writers store the inks inverted (0 is full ink).
    const bool inverted = d.Info.saw_Adobe_marker;
    while (d.Info.output_scanline < d.Info.output_height) {
      const int32_t y = int32_t(d.Info.output_scanline);
      JSAMPROW row = cmyk ? inks.data() : Graphic.ScanLine(y);
      jpeg_read_scanlines(&d.Info, &row, 1);
      if (cmyk) CMYKToBGR(inks.data(), Graphic.ScanLine(y), d.Info.output_width, inverted);
      if (progress.Aborted(int32_t(d.Info.output_scanline), height)) break;
    }
  }
  // After an abort the library complains of too few scanlines: the read
  // ends with the format's exception.
  jpeg_finish_decompress(&d.Info);
}

void TJPGFileFormatReader::GetInfo(TStream &Stream, int32_t Index, std::string &SubFormat,
                                   std::string &Details, int32_t &Width, int32_t &Height,
                                   std::string &Colors, int32_t &BitCount, int32_t &ImageCount) {
  TFileFormatReader::GetInfo(Stream, Index, SubFormat, Details, Width, Height, Colors, BitCount,
                             ImageCount);
  if (Index != 0) Fail(PGLangStrS1(lsInvalidValueFor, "Index"));
  TDecompressor d(Stream, pgwaRaise);
  jpeg_read_header(&d.Info, TRUE);
  Width = int32_t(d.Info.image_width);
  Height = int32_t(d.Info.image_height);
  SubFormat = ColorSpaceText(d.Info.jpeg_color_space);
  if (d.Info.progressive_mode) SubFormat += ", Progressive";
  if (d.Info.saw_Adobe_marker) SubFormat = "Adope, " + SubFormat;
  if (d.Info.saw_JFIF_marker) SubFormat = "JFIF, " + SubFormat;
  Colors = ColorsText(d.Info.num_components);
  BitCount = 8 * d.Info.num_components;
}

// ---- writer

TJPGFileFormatWriter::TJPGFileFormatWriter() {
  FExtension = "jpg";
  FDescription = "JPEG (JFIF compliant)";
  FCanWriteResolutions = {wrGray256, wrTrueColor};
}

void TJPGFileFormatWriter::Write(TStream &Stream, TPixelGraphic &Graphic) {
  CheckVersion();
  TCompressor c(Stream, Graphic.GetReadWarningAction());
  const int32_t width = Graphic.GetWidth(), height = Graphic.GetHeight();
  c.Info.image_width = JDIMENSION(width);
  c.Info.image_height = JDIMENSION(height);
  Graphic.ClassifyPalette();
  if (Graphic.GetColorRes() == cr24Bit) {
    c.Info.input_components = 3;
    c.Info.in_color_space = JCS_EXT_BGR;
  } else if (Graphic.GetColorRes() == cr8Bit && Graphic.GetPaletteIdent() == pGray256) {
    c.Info.input_components = 1;
    c.Info.in_color_space = JCS_GRAYSCALE;
  } else {
    Fail(PGLangStrS1(lsInvalidValueFor, "BitCount"));
  }
  jpeg_set_defaults(&c.Info);
  if (JPEGProgressive) jpeg_simple_progression(&c.Info);
  jpeg_set_quality(&c.Info, JPEGQuality, TRUE);
  c.Info.dct_method = DCTMethod(JPEGWriteDCTMethod);
  jpeg_start_compress(&c.Info, TRUE);

  {
    TProgressScope progress(Graphic, this);
    while (c.Info.next_scanline < c.Info.image_height) {
      JSAMPROW row = Graphic.ScanLine(int32_t(c.Info.next_scanline));
      jpeg_write_scanlines(&c.Info, &row, 1);
      progress.Aborted(int32_t(c.Info.next_scanline), height); // writing goes on regardless
    }
  }
  jpeg_finish_compress(&c.Info);
}

// ---- JPEG streams inside TIFF files

struct TJPEGChunkDecoder::TImpl {
  TMemoryStream Tables, Data;
  TDecompressor D;
  TImpl(const std::vector<uint8_t> &TableBytes, std::vector<uint8_t> DataBytes)
      : Tables(TableBytes), Data(std::move(DataBytes)), D(Tables, pgwaIgnore) {}
};

TJPEGChunkDecoder::TJPEGChunkDecoder(const std::vector<uint8_t> &Tables, std::vector<uint8_t> Data,
                                     bool YCbCr, int Components)
    : F(std::make_unique<TImpl>(Tables, std::move(Data))) {
  jpeg_decompress_struct &info = F->D.Info;
  if (!Tables.empty()) jpeg_read_header(&info, FALSE); // tables only
  // The strip's own stream from its start.
  F->D.Source.Stream = &F->Data;
  F->D.Source.StartOfFile = true;
  info.src->bytes_in_buffer = 0;
  info.src->next_input_byte = nullptr;
  jpeg_read_header(&info, TRUE);
  if (info.num_components != Components) Fail(PGLangStr(lsNotSupportedSubformat));
  if (Components == 3) {
    // TIFF says how the colour is stored; the stream's markers do not.
    info.jpeg_color_space = YCbCr ? JCS_YCbCr : JCS_RGB;
    info.out_color_space = JCS_RGB;
  } else {
    info.jpeg_color_space = JCS_GRAYSCALE;
    info.out_color_space = JCS_GRAYSCALE;
  }
  info.dct_method = DCTMethod(JPEGReadDCTMethod);
  CheckDIBSize(info.image_width, info.image_height, 8 * Components);
  jpeg_start_decompress(&info);
}

TJPEGChunkDecoder::~TJPEGChunkDecoder() = default;

uint32_t TJPEGChunkDecoder::Width() const {
  return F->D.Info.output_width;
}

uint32_t TJPEGChunkDecoder::Height() const {
  return F->D.Info.output_height;
}

bool TJPEGChunkDecoder::NextRow(uint8_t *Row) {
  jpeg_decompress_struct &info = F->D.Info;
  if (info.output_scanline >= info.output_height) return false;
  JSAMPROW row = Row;
  return jpeg_read_scanlines(&info, &row, 1) == 1;
}
