// JPEG: files of cjpeg and ImageMagick decoded exactly as djpeg decodes them,
// our writer's files byte for byte as cjpeg writes them, GetInfo, warnings
// and errors from libjpeg, and hostile input.
#include <gtest/gtest.h>

#include <cstdio> // before jpeglib.h
#include <cstring>
#include <jpeglib.h>

#include "FormatTestUtil.h"
#include "TestUtil.h"
#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/formats/FormatUtil.h"
#include "pgraphic/formats/JPEG.h"

using namespace fmttest;

namespace {

using EJPG = EPGJPGFileFormatReaderWriter;

// The warning action must be set before Read. By default a libjpeg warning raises, so a test that
// decodes a good file also fails on a mere complaint; tests of damaged input pass pgwaIgnore to
// get the picture anyway.
std::unique_ptr<TPixelGraphic> ReadJPEG(const std::vector<uint8_t> &Bytes,
                                        TPGWarningAction Action = pgwaRaise) {
  auto g = std::make_unique<TPixelGraphic>();
  g->SetReadWarningAction(Action);
  TMemoryStream s(Bytes);
  TJPGFileFormatReader().Read(s, *g, 0);
  return g;
}

// Gives the message of the reader's own exception, or an empty string when the decode succeeds,
// which is how some tests below state success.
std::string ReadError(const std::vector<uint8_t> &Bytes, TPGWarningAction Action = pgwaRaise) {
  return ErrorOf<EJPG>([&] { ReadJPEG(Bytes, Action); });
}

// Encodes with whatever the global JPEG options hold at the time of the call, so a test that
// depends on the bytes sets them first.
std::vector<uint8_t> WriteJPEG(TPixelGraphic &G) {
  return WriteRaising<TJPGFileFormatWriter>(G);
}

// Index counts from 0, and the files here hold one picture, so 1 is already refused.
TInfo InfoOf(const std::vector<uint8_t> &Bytes, int32_t Index = 0) {
  return ReaderInfo<TJPGFileFormatReader>(Bytes, Index);
}

// Samples of djpeg's decoding of File (PPM or PGM), widened to RGB.
bool Djpeg(const std::string &File, const std::string &Options, std::vector<uint32_t> &RGB) {
  // Returns false when djpeg fails or its output can't be parsed. RGB then holds three samples a
  // pixel for grey and colour files alike, so callers need one comparison only.
  std::vector<uint8_t> out;
  if (!Capture("djpeg " + Options + " -pnm '" + File + "'", out)) return false;
  int32_t w = 0, h = 0;
  if (!PNMSamples(out, w, h, RGB)) return false;
  // The second byte of the PNM header tells the kinds apart: P5 has one sample a pixel, so each is
  // tripled. Samples 10, 200 become 10, 10, 10, 200, 200, 200.
  if (out[1] == '5') {
    std::vector<uint32_t> rgb;
    for (uint32_t v : RGB)
      rgb.insert(rgb.end(), {v, v, v});
    RGB.swap(rgb);
  }
  return true;
}

// The largest and the mean difference of the channels.
void Difference(TPixelGraphic &G, const std::vector<uint32_t> &RGB, int &Max, double &Mean) {
  // RGB must hold three samples for each pixel of G, row by row from the top, and G must not be
  // empty, since the mean divides by its area. Both results are reset here, so the same variables
  // can serve several calls.
  Max = 0;
  double sum = 0;
  for (int32_t y = 0; y < G.GetHeight(); ++y)
    for (int32_t x = 0; x < G.GetWidth(); ++x) {
      const TColor c = PixelRGB(G, x, y);
      // The offset counts pixels, then samples: in a picture 40 wide, pixel (2, 1) is number 42
      // and starts at sample 126.
      const uint32_t *e = RGB.data() + (size_t(y) * G.GetWidth() + x) * 3;
      for (int k = 0; k < 3; ++k) {
        // TColor keeps red in its low byte, so k = 0, 1, 2 meets the order red, green, blue of the
        // samples. Both sides become int first, because an unsigned difference would wrap below
        // zero.
        const int d = std::abs(int((c >> (8 * k)) & 0xFF) - int(e[k]));
        Max = std::max(Max, d);
        sum += d;
      }
    }
  Mean = sum / (3.0 * G.GetWidth() * G.GetHeight());
}

// Writes one byte a pixel after a P5 header with maximum 255. It suits pictures with the grey
// palette of GreyPicture, where the low byte of a pixel is its light.
std::vector<uint8_t> GreyPGM(TPixelGraphic &G) {
  const std::string head =
      "P5\n" + std::to_string(G.GetWidth()) + " " + std::to_string(G.GetHeight()) + "\n255\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  for (int32_t y = 0; y < G.GetHeight(); ++y)
    for (int32_t x = 0; x < G.GetWidth(); ++x)
      out.push_back(uint8_t(G.GetPixel(x, y)));
  return out;
}

// An 8-bit picture needs the pGray256 palette to be accepted by the JPEG writer, and with it the
// pixel value is the light itself. Each value is the whole-number mean of the photo's channels:
// (30, 60, 92) gives 182 / 3 = 60.
std::unique_ptr<TPixelGraphic> GreyPicture(int32_t W, int32_t H) {
  auto photo = MakePhoto(W, H);
  auto g = std::make_unique<TPixelGraphic>();
  g->SetSize(W, H, cr8Bit);
  g->SetPaletteIdent(pGray256);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const TColor c = photo->GetPixel(x, y);
      g->SetPixel(x, y, (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3);
    }
  return g;
}

// The options are globals shared by the tests in this program. Declared before the first change,
// the guard puts them back when the scope ends, also when an ASSERT returns early or an exception
// passes through.
struct TJPEGOptionsGuard {
  TRestore<uint8_t> A{JPEGReadDCTMethod}, B{JPEGWriteDCTMethod}, C{JPEGQuality};
  TRestore<bool> D{JPEGProgressive};
};

} // namespace

// ---- signature and library agreement

TEST(JPEGSignature, StartOfImage) {
  TJPGFileFormatReader r;
  // The bytes after the third stay zero, so the match rests on FF D8 FF alone; changing the second
  // to D9, the end-of-image marker, is enough to lose it.
  uint8_t h[17] = {0xFF, 0xD8, 0xFF};
  EXPECT_TRUE(r.MatchesSignature(h));
  h[1] = 0xD9;
  EXPECT_FALSE(r.MatchesSignature(h));
  EXPECT_EQ(TJPEGFileFormatReader().GetExtension(), "jpeg");
  EXPECT_EQ(TJIFFileFormatReader().GetExtension(), "jif");
  EXPECT_EQ(r.GetDescription(), "JPEG (JFIF compliant)");
  EXPECT_TRUE(TJPGFileFormatWriter().GetCanWriteResolutions() ==
              (TWriteResolutions{wrGray256, wrTrueColor}));
}

// The number and the text of the version must both fit: 62 with another release's text is refused,
// and so is 80 with the text of 6b. A null text is refused rather than read.
TEST(JPEGBinding, VersionAgreementAndStructureSizes) {
  EXPECT_TRUE(JPEGLibraryVersionAccepted(62, "6b  27-Mar-1998"));
  EXPECT_FALSE(JPEGLibraryVersionAccepted(62, "6a  7-Feb-96"));
  EXPECT_FALSE(JPEGLibraryVersionAccepted(62, "8d  15-Jan-2012"));
  EXPECT_FALSE(JPEGLibraryVersionAccepted(80, "6b  27-Mar-1998"));
  EXPECT_FALSE(JPEGLibraryVersionAccepted(62, nullptr));
  EXPECT_NO_THROW(CheckJPEGBinding());
  const size_t d = sizeof(jpeg_decompress_struct), c = sizeof(jpeg_compress_struct);
  // The sizes passed are wrong on purpose, one too small and one too large, so the check must test
  // for equality and not just for enough room. The message gives the passed size first and the
  // library's second.
  EXPECT_EQ(ErrorOf<EPixelGraphic>([&] { CheckJPEGStructSize(true, d - 8); }),
            "jpeg_decompress_struct: the sizes of the binding (" + std::to_string(d - 8) +
                ") and of the library (" + std::to_string(d) + ") are different");
  EXPECT_EQ(ErrorOf<EPixelGraphic>([&] { CheckJPEGStructSize(false, c + 16); }),
            "jpeg_compress_struct: the sizes of the binding (" + std::to_string(c + 16) +
                ") and of the library (" + std::to_string(c) + ") are different");
}

// ---- files of the tools

TEST(JPEGIndependent, FilesOfCjpegAndImageMagickDecodeAsDjpegDecodesThem) {
  REQUIRE_TOOL("cjpeg");
  REQUIRE_TOOL("djpeg");
  TJPEGOptionsGuard guard;
  TempDir tmp;
  // Neither side is a multiple of 8 or 16, so the last blocks at the right and bottom are only
  // partly picture and the decoder must drop their padding.
  auto photo = MakePhoto(61, 47);
  WriteFileBytes(tmp.File("src.ppm"), ToPPM(*photo));
  auto grey = GreyPicture(61, 47);
  WriteFileBytes(tmp.File("src.pgm"), GreyPGM(*grey));
  // DCT and DjpegOptions must name the same method, because the inverse DCTs round differently: 0
  // goes with djpeg's default, 1 with fast and 2 with float.
  struct {
    std::string Name, Command;
    TColorRes Res;
    uint8_t DCT;
    std::string DjpegOptions;
  } cases[] = {
      {"q90.jpg", "cjpeg -quality 90 src.ppm > q90.jpg", cr24Bit, 0, ""},
      {"q20-444.jpg", "cjpeg -quality 20 -sample 1x1 src.ppm > q20-444.jpg", cr24Bit, 0, ""},
      {"prog.jpg", "cjpeg -progressive src.ppm > prog.jpg", cr24Bit, 0, ""},
      {"restart.jpg", "cjpeg -restart 1 -optimize src.ppm > restart.jpg", cr24Bit, 0, ""},
      {"arith.jpg", "cjpeg -arithmetic src.ppm > arith.jpg", cr24Bit, 0, ""},
      {"rgb.jpg", "cjpeg -rgb src.ppm > rgb.jpg", cr24Bit, 0, ""},
      {"grey.jpg", "cjpeg src.pgm > grey.jpg", cr8Bit, 0, ""},
      {"grey-of-colour.jpg", "cjpeg -grayscale src.ppm > grey-of-colour.jpg", cr8Bit, 0, ""},
      {"fast.jpg", "cjpeg src.ppm > fast.jpg", cr24Bit, 1, "-dct fast"},
      {"float.jpg", "cjpeg src.ppm > float.jpg", cr24Bit, 2, "-dct float"},
      {"im.jpg", Magick() + " src.ppm -quality 85 im.jpg", cr24Bit, 0, ""},
      {"im-grey.jpg", Magick() + " src.pgm -quality 60 im-grey.jpg", cr8Bit, 0, ""},
  };
  for (const auto &c : cases) {
    // The commands use bare file names and shell redirection, so they have to run inside the
    // temporary directory.
    ASSERT_TRUE(RunQuiet("cd '" + tmp.Path.string() + "' && " + c.Command)) << c.Command;
    JPEGReadDCTMethod = c.DCT;
    auto g = ReadJPEG(ReadFileBytes(tmp.File(c.Name)));
    EXPECT_EQ(g->GetColorRes(), c.Res) << c.Name;
    if (c.Res == cr8Bit) {
      EXPECT_EQ(g->GetPaletteIdent(), pGray256) << c.Name;
    }
    std::vector<uint32_t> rgb;
    ASSERT_TRUE(Djpeg(tmp.File(c.Name), c.DjpegOptions, rgb)) << c.Name;
    EXPECT_TRUE(ColorsEqual(*g, rgb)) << c.Name;
  }
}

namespace {
// A JPEG of ink values made by the library itself: four components stored
// as CMYK or YCCK, with the Adobe marker the library writes for them.
// Inks hold 255 - light, and are written inverted as Adobe's writers do.
std::vector<uint8_t> InkJPEG(TPixelGraphic &Photo, J_COLOR_SPACE Space) {
  // Follows libjpeg's required order: error manager, create, destination, picture description,
  // defaults, overrides, start, rows, finish. The standard error manager exits the process on a
  // fatal error, so no failure is returned to the caller.
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  // With a null buffer the library allocates one and may replace it as the data grows, so out and
  // size can be relied on only after jpeg_finish_compress.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(Photo.GetWidth());
  c.image_height = JDIMENSION(Photo.GetHeight());
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  // Picks its settings from in_color_space, so that must be set before. It also resets the stored
  // colour space and the quality, so both overrides must come after it.
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, Space);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(size_t(Photo.GetWidth()) * 4);
  for (int32_t y = 0; y < Photo.GetHeight(); ++y) {
    for (int32_t x = 0; x < Photo.GetWidth(); ++x) {
      const TColor p = Photo.GetPixel(x, y);
      const int cy = 255 - GetRValue(p), m = 255 - GetGValue(p), ye = 255 - GetBValue(p);
      // Half of the smallest ink is at most 127, which keeps the divisor 255 - k at 128 or more.
      // For light (55, 155, 215) the inks are 200, 100, 40, k is 20, the rest scale to 195, 86,
      // 21, and the stored bytes are 60, 169, 234, 235.
      const int k = std::min({cy, m, ye}) / 2; // some black, some colour ink
      const int ink[4] = {(cy - k) * 255 / (255 - k), (m - k) * 255 / (255 - k),
                          (ye - k) * 255 / (255 - k), k};
      for (int i = 0; i < 4; ++i)
        row[size_t(x) * 4 + i] = JSAMPLE(255 - ink[i]);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  // The bytes are copied before the buffer goes: jpeg_destroy_compress does not release what
  // jpeg_mem_dest allocated, so it takes a separate free.
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  free(out);
  return bytes;
}
} // namespace

TEST(JPEGIndependent, CMYKAndYCCKBecomeRGB) {
  REQUIRE_TOOL("convert");
  TempDir tmp;
  auto photo = MakePhoto(40, 24);
  WriteFileBytes(tmp.File("src.ppm"), ToPPM(*photo));
  ASSERT_TRUE(RunQuiet(Magick() + " '" + tmp.File("src.ppm") + "' -colorspace CMYK '" +
                       tmp.File("im.jpg") + "'"));
  WriteFileBytes(tmp.File("cmyk.jpg"), InkJPEG(*photo, JCS_CMYK));
  WriteFileBytes(tmp.File("ycck.jpg"), InkJPEG(*photo, JCS_YCCK));
  struct {
    const char *File, *SubFormat;
  } cases[] = {{"im.jpg", "Adope, "}, {"cmyk.jpg", "Adope, CMYK"}, {"ycck.jpg", "Adope, YCbCrK"}};
  for (const auto &c : cases) {
    const auto bytes = ReadFileBytes(tmp.File(c.File));
    const TInfo i = InfoOf(bytes);
    // rfind from position 0 can match only at the start, so this is a prefix test. For
    // ImageMagick's file the prefix stops before the colour space, leaving open which of the two
    // it stored.
    EXPECT_EQ(i.SubFormat.rfind(c.SubFormat, 0), 0u) << c.File << ": " << i.SubFormat;
    // GetInfo reports the four stored components, 4 x 8 bits, while the decoded picture has 24.
    EXPECT_EQ(i.BitCount, 32);
    auto g = ReadJPEG(bytes);
    ASSERT_EQ(g->GetColorRes(), cr24Bit) << c.File;
    ASSERT_EQ(g->GetWidth(), 40);
    // ImageMagick's light from the same inks.
    std::vector<uint8_t> raw;
    ASSERT_TRUE(
        Capture(Magick() + " '" + tmp.File(c.File) + "' -colorspace sRGB -depth 8 rgb:-", raw));
    const std::vector<uint32_t> rgb(raw.begin(), raw.end());
    EXPECT_TRUE(ColorsEqual(*g, rgb, 1)) << c.File;
    // And close to the picture the inks were made from.
    int max = 0;
    double mean = 0;
    std::vector<uint8_t> src = ToPPM(*photo);
    int32_t w = 0, h = 0;
    std::vector<uint32_t> srcRGB;
    ASSERT_TRUE(PNMSamples(src, w, h, srcRGB));
    Difference(*g, srcRGB, max, mean);
    // Only the mean is bounded, because lossy coding can put single samples far off at sharp
    // edges.
    EXPECT_LT(mean, 4.0) << c.File;
  }
}

// ---- our writer

TEST(JPEGWrite, SameBytesAsCjpegWithTheOptions) {
  REQUIRE_TOOL("cjpeg");
  TJPEGOptionsGuard guard;
  TempDir tmp;
  auto photo = MakePhoto(70, 33);
  WriteFileBytes(tmp.File("src.ppm"), ToPPM(*photo));
  auto grey = GreyPicture(70, 33);
  WriteFileBytes(tmp.File("src.pgm"), GreyPGM(*grey));
  // Each row states the same settings twice, as our globals and as cjpeg's options, and the two
  // must be changed together. Equal bytes also need the same quantiser tables, sampling factors,
  // Huffman tables and scan order, so a shift in any of these shows here.
  struct {
    bool Grey;
    uint8_t Quality, DCT;
    bool Progressive;
    std::string CjpegOptions;
  } cases[] = {
      // The defaults: quality 80, floating-point DCT, baseline.
      {false, 80, 2, false, "-quality 80 -dct float -baseline"},
      {false, 30, 0, false, "-quality 30 -dct int -baseline"},
      {false, 95, 1, true, "-quality 95 -dct fast -baseline -progressive"},
      {true, 80, 2, false, "-quality 80 -dct float -baseline"},
      {true, 50, 2, true, "-quality 50 -dct float -baseline -progressive"},
  };
  for (const auto &c : cases) {
    JPEGQuality = c.Quality;
    JPEGWriteDCTMethod = c.DCT;
    JPEGProgressive = c.Progressive;
    const auto ours = WriteJPEG(c.Grey ? *grey : *photo);
    std::vector<uint8_t> theirs;
    // cjpeg gets no output name and so writes to standard output, which is captured. From the PGM
    // it makes a one-component file without a further option.
    ASSERT_TRUE(Capture(
        "cjpeg " + c.CjpegOptions + " '" + tmp.File(c.Grey ? "src.pgm" : "src.ppm") + "'", theirs));
    EXPECT_EQ(ours, theirs) << c.CjpegOptions << (c.Grey ? " grey" : "");
  }
}

TEST(JPEGWrite, DefaultsGiveABaselineFileThatDecodesCloseToTheSource) {
  TJPEGOptionsGuard guard;
  SetJPEGOptionDefaults();
  TempDir tmp;
  auto photo = MakePhoto(97, 64);
  const auto bytes = WriteJPEG(*photo);
  // A baseline frame (SOF0), not a progressive one (SOF2).
  bool sof0 = false, sof2 = false;
  // The search starts after the start-of-image marker. Within the coded data an FF byte is
  // followed by 00 or a restart marker, so FF C0 and FF C2 can't turn up there by chance.
  for (size_t i = 2; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF) {
      sof0 |= bytes[i + 1] == 0xC0;
      sof2 |= bytes[i + 1] == 0xC2;
    }
  EXPECT_TRUE(sof0);
  EXPECT_FALSE(sof2);
  const TInfo info = InfoOf(bytes);
  EXPECT_EQ(info.SubFormat, "JFIF, YCbCr");
  EXPECT_EQ(info.Colors, "16.7M");
  EXPECT_EQ(info.BitCount, 24);
  EXPECT_EQ(info.Width, 97);
  EXPECT_EQ(info.Height, 64);
  EXPECT_EQ(info.ImageCount, 1);
  std::vector<uint32_t> source;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 97; ++x) {
      const TColor c = photo->GetPixel(x, y);
      source.insert(source.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
    }
  auto back = ReadJPEG(bytes);
  int max = 0;
  double mean = 0;
  Difference(*back, source, max, mean);
  EXPECT_LT(mean, 4.0);
  // The checks above need no outside tool and have run by now; only the comparison with a second
  // decoder is left out.
  if (!HaveTool("convert")) return;
  // ImageMagick decodes our file as we do, within the codec's tolerance.
  const std::string file = tmp.File("ours.jpg");
  WriteFileBytes(file, bytes);
  std::vector<uint32_t> seen;
  ASSERT_TRUE(MagickSamples(file, "rgb", 8, seen));
  Difference(*back, seen, max, mean);
  EXPECT_LE(max, 8);
  EXPECT_LT(mean, 1.0);
}

TEST(JPEGWrite, GreyRoundTripAndRefusedResolutions) {
  TJPEGOptionsGuard guard;
  auto grey = GreyPicture(40, 30);
  auto back = ReadJPEG(WriteJPEG(*grey));
  EXPECT_EQ(back->GetColorRes(), cr8Bit);
  EXPECT_EQ(InfoOf(WriteJPEG(*grey)).SubFormat, "JFIF, GrayScale");
  EXPECT_EQ(InfoOf(WriteJPEG(*grey)).Colors, "256");
  // Eight bits are not enough: a palette with a red entry is refused, and so is the 16-step grey
  // below, though it is grey.
  TPixelGraphic pal;
  pal.SetSize(4, 4, cr8Bit);
  pal.SetPaletteCount(2);
  pal.SetPaletteEntry(1, RGBColor(255, 0, 0));
  EXPECT_EQ(ErrorOf<EJPG>([&] { WriteJPEG(pal); }), "JPG: Invalid value for BitCount");
  TPixelGraphic four;
  four.SetSize(4, 4, cr4Bit);
  four.SetPaletteIdent(pGray16);
  EXPECT_EQ(ErrorOf<EJPG>([&] { WriteJPEG(four); }), "JPG: Invalid value for BitCount");
  TPixelGraphic empty;
  EXPECT_EQ(ErrorOf<EJPG>([&] { WriteJPEG(empty); }), "JPG: Empty JPEG image (DNL not supported)");
  // Takes no bytes and throws nothing, like a full disk, so the writer can notice the failure only
  // by comparing the count Write returns.
  class TFullStream : public TMemoryStream {
  public:
    int64_t Write(const void *, int64_t) override { return 0; }
  } full;
  EXPECT_EQ(ErrorOf<EJPG>([&] { TJPGFileFormatWriter().Write(full, *grey); }),
            "JPG: Output file write error --- out of disk space?");
}

TEST(JPEGInfo, ProgressiveAndIndex) {
  TJPEGOptionsGuard guard;
  JPEGProgressive = true;
  auto photo = MakePhoto(8, 8);
  const auto bytes = WriteJPEG(*photo);
  EXPECT_EQ(InfoOf(bytes).SubFormat, "JFIF, YCbCr, Progressive");
  // GetInfo and Read both refuse an index past the single picture, but with different texts, and
  // the test holds each to its own.
  EXPECT_EQ(ErrorOf<EJPG>([&] { InfoOf(bytes, 1); }), "JPG: Invalid value for Index");
  EXPECT_EQ(ErrorOf<EJPG>([&] {
              TPixelGraphic g;
              TMemoryStream s(bytes);
              TJPGFileFormatReader().Read(s, g, 1);
            }),
            "JPG: Index invalid");
}

// ---- warnings, errors and hostile input

TEST(JPEGRead, TruncatedFileWarnsByTheSetting) {
  auto photo = MakePhoto(64, 64);
  auto bytes = WriteJPEG(*photo);
  // The cut loses the end of the coded data. libjpeg treats this as a warning and fills in the
  // rest, so when warnings are ignored the picture still has the full size given in its header.
  bytes.resize(bytes.size() * 2 / 3);
  ExpectWarningFollowsTheAction("JPG", "Premature end of JPEG file",
                                [&](TPGWarningAction Action) { return ReadError(bytes, Action); });
  auto g = ReadJPEG(bytes, pgwaIgnore);
  EXPECT_EQ(g->GetWidth(), 64);
}

TEST(JPEGRead, FatalErrorsCarryTheLibrarysText) {
  EXPECT_EQ(ReadError({}), "JPG: Empty input file");
  EXPECT_EQ(ReadError({0xFF, 0xD8, 0xFF, 0xD9}), "JPG: JPEG datastream contains no image");
  EXPECT_EQ(ReadError({0x47, 0x49, 0x46, 0x38}), "JPG: Not a JPEG file: starts with 0x47 0x49");
  auto photo = MakePhoto(16, 16);
  auto bytes = WriteJPEG(*photo);
  // A quantisation table selector that does not exist.
  for (size_t i = 2; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      // From the marker: 2 bytes of marker, 2 of length, 6 of precision, height, width and
      // component count, then the component's id and sampling byte, so its table number is at i +
      // 12. Valid numbers are 0 to 3.
      bytes[i + 2 + 2 + 6 + 2] = 9; // first component's table
      break;
    }
  EXPECT_EQ(ReadError(bytes).rfind("JPG: ", 0), 0u);
}

TEST(JPEGRead, AbortEndsWithTheLibrarysComplaint) {
  auto photo = MakePhoto(16, 40);
  const auto bytes = WriteJPEG(*photo);
  TPixelGraphic g;
  TJPGFileFormatReader reader;
  int ends = 0, steps = 0;
  // Counts only calls whose sender is the reader, so one end at the bottom proves the sender as
  // well as the number of calls.
  g.SetOnProgressEnd([&](TObject *s) { ends += s == &reader; });
  g.SetOnProgress([&](TObject *s, int32_t Step, int32_t Max, bool &Abort) {
    EXPECT_EQ(s, &reader);
    EXPECT_EQ(Max, 40);
    // Steps must run 1, 2, 3 without a gap, one for each of the 40 rows. After the abort at 10 no
    // further step may come, yet the end is still reported once.
    EXPECT_EQ(Step, ++steps);
    Abort = Step == 10;
  });
  TMemoryStream s(bytes);
  EXPECT_EQ(ErrorOf<EJPG>([&] { reader.Read(s, g, 0); }),
            "JPG: Application transferred too few scanlines");
  EXPECT_EQ(steps, 10);
  EXPECT_EQ(ends, 1);
}

TEST(JPEGRead, StreamAndHandlerExceptionsLeaveNothingBehind) {
  auto photo = MakePhoto(200, 100);
  const auto bytes = WriteJPEG(*photo);
  // One limit stops the stream at the very start of the file, the other halfway through its bytes.
  // The stream's exception must come out with its own type, not as a JPEG error.
  for (int64_t limit : {int64_t(1), int64_t(bytes.size() / 2)}) {
    TFailingStream s(bytes, limit);
    TPixelGraphic g;
    EXPECT_THROW(TJPGFileFormatReader().Read(s, g, 0), EStreamError) << limit;
  }
  TPixelGraphic g;
  g.SetOnProgress([](TObject *, int32_t Step, int32_t, bool &) {
    if (Step == 50) throw std::runtime_error("handler");
  });
  TMemoryStream s(bytes);
  EXPECT_THROW(TJPGFileFormatReader().Read(s, g, 0), std::runtime_error);
  // The handler goes on a copy, so the shared photo stays without one. The writer too must let a
  // handler's exception through unchanged.
  TPixelGraphic w;
  w.Assign(photo.get());
  w.SetOnProgress([](TObject *, int32_t Step, int32_t, bool &) {
    if (Step == 3) throw std::runtime_error("handler");
  });
  TMemoryStream out;
  EXPECT_THROW(TJPGFileFormatWriter().Write(out, w), std::runtime_error);
}

TEST(JPEGRead, HostileSizesScansAndMemory) {
  TJPEGOptionsGuard guard;
  auto photo = MakePhoto(64, 48);
  // A frame header claiming 60000 x 60000: refused before the library
  // allocates anything for it.
  auto big = WriteJPEG(*photo);
  // After the marker come 2 bytes of length and 1 of precision, so height is at i + 5 and width at
  // i + 7; the loop bound keeps the last of these bytes, i + 8, inside the file. 60000 is below
  // libjpeg's own side limit of 65500, so libjpeg would not object itself, while the pixels would
  // take 10.8 billion bytes.
  for (size_t i = 2; i + 8 < big.size(); ++i)
    if (big[i] == 0xFF && big[i + 1] == 0xC0) {
      PutBE16(&big[i + 5], 60000);
      PutBE16(&big[i + 7], 60000);
      break;
    }
  EXPECT_EQ(ErrorOf<EPixelGraphic>([&] { ReadJPEG(big, pgwaIgnore); }), "CreateDIBSection failed");
  {
    // The library-wide side limits hold for JPEG as for every reader.
    TRestore<int32_t> side(ReadMaxWidth, 63);
    // The photo is 64 wide, one more than allowed. The block ends the lowered limit before the
    // later decodes of the same photo, which must succeed.
    EXPECT_EQ(ErrorOf<EPixelGraphic>([&] { ReadJPEG(WriteJPEG(*photo), pgwaIgnore); }),
              "CreateDIBSection failed");
  }

  // A progressive file with 520 extra scans: it decodes, but past 500 scans
  // the reader stops, as libjpeg-turbo's tools do for untrusted input.
  JPEGProgressive = true;
  auto prog = WriteJPEG(*photo);
  size_t lastScan = 0, end = 0;
  // Ends up at the last start-of-scan marker. The copy taken from it has no Huffman tables of its
  // own and decodes with those already defined before it.
  for (size_t i = 2; i + 1 < prog.size(); ++i)
    if (prog[i] == 0xFF && prog[i + 1] == 0xDA) lastScan = i;
  // Leaves out the two-byte end-of-image marker, which must follow the added scans, because the
  // decoder stops there.
  end = prog.size() - 2;
  const std::vector<uint8_t> scan(prog.begin() + int64_t(lastScan), prog.begin() + int64_t(end));
  std::vector<uint8_t> many(prog.begin(), prog.begin() + int64_t(end));
  for (int i = 0; i < 520; ++i)
    many.insert(many.end(), scan.begin(), scan.end());
  many.insert(many.end(), {0xFF, 0xD9});
  // Warnings are ignored because libjpeg also complains when a refinement scan repeats bits it
  // already has, and that would hide the scan limit.
  EXPECT_EQ(ReadError(many, pgwaIgnore), "JPG: Scan number 501 exceeds maximum scans (500)");
  // Cuts exactly after the 100th copy: the original without its end marker, plus 100 whole scans.
  // The cut removes the old end marker, so a new one is added.
  many.resize(prog.size() - 2 + 100 * scan.size());
  many.insert(many.end(), {0xFF, 0xD9});
  EXPECT_EQ(ReadError(many, pgwaIgnore), ""); // 100 extra scans are fine

  // Whole-image buffers obey the pixel-memory limit: a progressive picture
  // whose coefficients (2 bytes a sample) need more than the limit is
  // refused, though its pixels would fit.
  auto large = MakePhoto(640, 480);
  const auto largeProg = WriteJPEG(*large);
  // Decoding first under the normal limit shows that the file is good, so the refusal below can
  // come only from the lowered limit.
  EXPECT_EQ(ReadError(largeProg, pgwaIgnore), "");
  // The limit is 921600 bytes, just what the 24-bit pixels need. With chroma halved both ways the
  // coefficients take 614400 + 2 x 153600 = 921600 as well, so libjpeg's other buffers push it
  // over, and it then asks for a backing store.
  TRestore<uint64_t> limit(gdi::MaxDIBSectionBytes, 640 * 480 * 3);
  EXPECT_EQ(ReadError(largeProg, pgwaIgnore), "JPG: Backing store not supported");
}
