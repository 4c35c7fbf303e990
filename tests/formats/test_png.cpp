// PNG: the public PngSuite against ImageMagick's decoding, transparency and
// background, GetInfo, the writer as libpng, ImageMagick and Pillow see it,
// warnings and errors from libpng, and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <png.h>
#include <zlib.h>

#include "FormatTestUtil.h"
#include "TestUtil.h"
#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/core/RowBands.h"
#include "pgraphic/formats/FormatUtil.h"
#include "pgraphic/formats/PNG.h"

using namespace fmttest;

namespace {

using EPNG = EPGPNGFileFormatReaderWriter;

// Calls the PNG reader directly. Both settings have to be in place before Read, which uses them
// while it decodes. With the default action a warning from libpng ends the read with an exception,
// so callers that accept imperfect files pass pgwaIgnore.
std::unique_ptr<TPixelGraphic> ReadPNG(const std::vector<uint8_t> &Bytes,
                                       TPGWarningAction Action = pgwaRaise, TColor Background = 0) {
  auto g = std::make_unique<TPixelGraphic>();
  g->SetReadWarningAction(Action);
  g->SetBackGroundColor(Background);
  TMemoryStream s(Bytes);
  TPNGFileFormatReader().Read(s, *g, 0);
  return g;
}

std::string ReadError(const std::vector<uint8_t> &Bytes, TPGWarningAction Action = pgwaRaise) {
  return ErrorOf<EPNG>([&] { ReadPNG(Bytes, Action); });
}

std::vector<uint8_t> WritePNG(TPixelGraphic &G) {
  return WriteRaising<TPNGFileFormatWriter>(G);
}

// ---- chunks, parsed here independently of libpng

struct TChunk {
  // Data is the content alone, without the length, the type and the checksum around it.
  std::string Type;
  std::vector<uint8_t> Data;
};

// Starts behind the 8-byte signature. A chunk takes 12 bytes besides its data: length, type and
// CRC of four bytes each. The CRC is not checked, and a chunk that runs past the end of the file
// ends the walk with the ones before it kept.
std::vector<TChunk> Chunks(const std::vector<uint8_t> &File) {
  std::vector<TChunk> out;
  for (size_t p = 8; p + 12 <= File.size();) {
    const uint32_t n = GetBE32(&File[p]);
    if (p + 12 + n > File.size()) break;
    out.push_back(
        {std::string(File.begin() + int64_t(p) + 4, File.begin() + int64_t(p) + 8),
         std::vector<uint8_t>(File.begin() + int64_t(p) + 8, File.begin() + int64_t(p) + 8 + n)});
    p += 12 + n;
  }
  return out;
}

// Returns the first chunk of that type or null. The pointer leads into C, so the list has to live
// as long as the result is used.
const TChunk *Find(const std::vector<TChunk> &C, const std::string &Type) {
  for (const auto &c : C)
    if (c.Type == Type) return &c;
  return nullptr;
}

// Type must have four letters. The CRC covers the type and the data but not the length, which is
// why it starts at byte 4.
std::vector<uint8_t> MakeChunk(const std::string &Type, const std::vector<uint8_t> &Data) {
  std::vector<uint8_t> c(8 + Data.size() + 4);
  PutBE32(&c[0], uint32_t(Data.size()));
  std::memcpy(&c[4], Type.data(), 4);
  std::copy(Data.begin(), Data.end(), c.begin() + 8);
  PutBE32(&c[8 + Data.size()], uint32_t(crc32(0, &c[4], uInt(4 + Data.size()))));
  return c;
}

// The file with Chunk put right after IHDR.
std::vector<uint8_t> WithChunk(std::vector<uint8_t> File, const std::vector<uint8_t> &Chunk) {
  // 33 is the signature of 8 bytes and the IHDR chunk of 12 + 13. In nested calls the chunk added
  // last comes first in the file.
  File.insert(File.begin() + 33, Chunk.begin(), Chunk.end());
  return File;
}

// Only the signature and IHDR, without pixel data or IEND. The last three bytes of IHDR stay 0:
// the standard compression and filter methods, and no interlacing.
std::vector<uint8_t> Header(uint32_t W, uint32_t H, uint8_t Depth, uint8_t Type) {
  std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr(13);
  PutBE32(&ihdr[0], W);
  PutBE32(&ihdr[4], H);
  ihdr[8] = Depth;
  ihdr[9] = Type;
  const auto c = MakeChunk("IHDR", ihdr);
  f.insert(f.end(), c.begin(), c.end());
  return f;
}

TInfo InfoOf(const std::vector<uint8_t> &Bytes) {
  return ReaderInfo<TPNGFileFormatReader>(Bytes);
}

// ---- what a file means, from ImageMagick's RGBA and the file's chunks

int Composite8(int Fg, int Alpha, int Bg) {
  // Adding 127 rounds to the nearest value: 10 at alpha 200 over black is 2000 / 255 = 7.8 and
  // gives 8, where plain division would give 7.
  return (Fg * Alpha + Bg * (255 - Alpha) + 127) / 255;
}

// The 8-bit colours a reader must give: opaque samples stripped to 8 bits,
// transparent ones blended (in the file's own precision) against Bg16
// (16-bit red, green, blue).
std::vector<uint32_t> ExpectedColors(const std::vector<uint32_t> &RGBA16, int BitDepth,
                                     int ColorType, const uint32_t Bg16[3]) {
  // Four samples per pixel go in and three come out, as alpha is used up by the blending.
  std::vector<uint32_t> out;
  const bool palette = ColorType == 3;
  for (size_t i = 0; i + 3 < RGBA16.size(); i += 4) {
    const uint32_t a = RGBA16[i + 3];
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = RGBA16[i + k];
      if (a == 65535) {
        // Opaque samples lose their low byte without rounding: 0x80FF gives 0x80.
        out.push_back(v >> 8);
      } else if (BitDepth == 16) {
        // Here the blend comes first and the cut to 8 bits last: 65535 at alpha 32768 over black
        // is 32768, which gives 128. Cutting first could end one step away.
        const uint64_t c = (uint64_t(v) * a + uint64_t(Bg16[k]) * (65535 - a) + 32767) / 65535;
        out.push_back(uint32_t(c >> 8));
      } else {
        // 8 bits and fewer (palettes are blended as 8-bit entries)
        (void)palette;
        // An 8-bit sample arrives as 257 times its value, so the shift brings back exactly what
        // the file holds: 0x5A5A gives 0x5A.
        out.push_back(uint32_t(Composite8(int(v >> 8), int(a >> 8), int(Bg16[k] >> 8))));
      }
    }
  }
  return out;
}

// The background the file asks for, as 16-bit red, green, blue.
bool FileBackground(const std::vector<TChunk> &C, int BitDepth, int ColorType, uint32_t Bg[3]) {
  const TChunk *b = Find(C, "bKGD");
  // Bg is left alone here, so the caller's preset colour stays in force.
  if (!b) return false;
  // With a palette the chunk holds one index. The entry's 8-bit channels are widened by 257, which
  // takes 255 to 65535.
  if (ColorType == 3) {
    const TChunk *plte = Find(C, "PLTE");
    const uint8_t i = b->Data[0];
    for (int k = 0; k < 3; ++k)
      Bg[k] = plte->Data[3 * i + k] * 257u;
  } else if ((ColorType & 2) == 0) {
    // Greyscale files, with or without alpha, store one two-byte sample in the range of their bit
    // depth. At 2 bits a sample of 1 becomes 65535 / 3 = 21845, which is 85 in 8 bits.
    const uint32_t g = GetBE16(b->Data.data());
    const uint32_t max = (1u << BitDepth) - 1;
    for (int k = 0; k < 3; ++k)
      Bg[k] = g * 65535 / max;
  } else {
    const uint32_t max = (1u << BitDepth) - 1;
    for (int k = 0; k < 3; ++k)
      Bg[k] = uint32_t(GetBE16(&b->Data[2 * k])) * 65535 / max;
  }
  return true;
}

// Both options are globals. A test declares this before it changes them, and they are put back
// when it ends, also when an assertion leaves it early.
struct TPNGOptionsGuard {
  TRestore<bool> A{PNGUseFileBackground}, B{PNGWriteGamma};
};

} // namespace

// ---- signature and library agreement

TEST(PNGSignature, EightBytes) {
  TPNGFileFormatReader r;
  uint8_t h[17] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_TRUE(r.MatchesSignature(h));
  for (int i = 0; i < 8; ++i) {
    uint8_t bad[17];
    std::memcpy(bad, h, 17);
    // One bit is changed in each byte in turn, so a reader that compares only part of the
    // signature fails. The bytes behind the eighth are 0 throughout.
    bad[i] ^= 0x20;
    EXPECT_FALSE(r.MatchesSignature(bad)) << i;
  }
}

TEST(PNGBinding, VersionAgreement) {
  // The arguments are the libpng version of the headers and of the loaded library, then the same
  // pair for zlib. A libpng of the same 1.6 series is accepted, older or newer than the headers,
  // but 1.5 and 1.7 are not. For zlib 1.3.1 passes beside 1.2.13, while 2.0.0 and a null version
  // are refused.
  EXPECT_TRUE(PNGLibraryVersionAccepted(10639, 10640, "1.2.13", "1.3.1"));
  EXPECT_TRUE(PNGLibraryVersionAccepted(10639, 10600, "1.2.13", "1.2.13"));
  EXPECT_FALSE(PNGLibraryVersionAccepted(10639, 10540, "1.2.13", "1.2.13"));
  EXPECT_FALSE(PNGLibraryVersionAccepted(10639, 10700, "1.2.13", "1.2.13"));
  EXPECT_FALSE(PNGLibraryVersionAccepted(10639, 10639, "1.2.13", "2.0.0"));
  EXPECT_FALSE(PNGLibraryVersionAccepted(10639, 10639, "1.2.13", nullptr));
  // The loaded libraries agree with the headers, and the start-up check passes.
  EXPECT_NO_THROW(CheckPNGBinding());
}

// ---- the public suite

TEST(PNGSuite, EveryFileLoadsAsTheFileMeansOrIsRefused) {
  REQUIRE_TESTDATA();
  const bool magick = HaveTool("convert");
  const std::string dir = TestDataDir() + "/pngsuite";
  int valid = 0, invalid = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".png") continue;
    const auto bytes = ReadFileBytes(entry.path().string());
    TBoxAnswerer box;
    // The suite's damaged files have names that begin with x. Warnings are ignored for them, so
    // the refusal has to come from an error.
    if (name[0] == 'x') {
      ++invalid;
      const std::string err = ReadError(bytes, pgwaIgnore);
      // rfind with position 0 tests whether the message begins with the prefix.
      EXPECT_EQ(err.rfind("PNG: ", 0), 0u) << name << ": " << err;
      continue;
    }
    ++valid;
    std::unique_ptr<TPixelGraphic> g;
    try {
      g = ReadPNG(bytes, pgwaIgnore);
    } catch (const std::exception &e) {
      // Recorded without leaving the test, so one bad file does not hide the results of the
      // others.
      ADD_FAILURE() << name << ": " << e.what();
      continue;
    }
    const auto chunks = Chunks(bytes);
    // IHDR holds the width and height in four bytes each, then the bit depth and the colour type.
    const auto &ihdr = chunks.at(0).Data;
    const uint32_t w = GetBE32(&ihdr[0]), h = GetBE32(&ihdr[4]);
    const int depth = ihdr[8], type = ihdr[9];
    EXPECT_EQ(g->GetWidth(), int32_t(w)) << name;
    EXPECT_EQ(g->GetHeight(), int32_t(h)) << name;
    // The graphic has no 2-bit and no 16-bit form: 2-bit pixels go into cr4Bit, 16-bit grey into
    // cr8Bit, and colour of either depth into cr24Bit. The types with alpha lose it, because the
    // reader blends.
    const TColorRes res = (type == 2 || type == 6) ? cr24Bit
                          : depth == 1             ? cr1Bit
                          : depth <= 4             ? cr4Bit
                                                   : cr8Bit;
    EXPECT_EQ(g->GetColorRes(), res) << name;
    if (type == 3) {
      EXPECT_EQ(g->PaletteCount(), int32_t(Find(chunks, "PLTE")->Data.size() / 3)) << name;
    } else if (type == 0 || type == 4) {
      EXPECT_EQ(g->GetPaletteIdent(), depth == 1   ? pBlackWhite
                                      : depth == 2 ? pGray4
                                      : depth == 4 ? pGray16
                                                   : pGray256)
          << name;
    }
    // The chunk stores 100000 times the file's gamma and the graphic keeps the reciprocal: 45455
    // in the file is about 2.2 here.
    if (const TChunk *gama = Find(chunks, "gAMA"))
      EXPECT_NEAR(double(g->GetGamma()), 100000.0 / GetBE32(gama->Data.data()), 1e-4) << name;
    else
      EXPECT_EQ(g->GetGamma(), DefaultGamma) << name;
    // The checks above need only the chunks and run without ImageMagick; those below compare
    // pixels.
    if (!magick) continue;
    std::vector<uint32_t> rgba;
    ASSERT_TRUE(MagickSamples(entry.path().string(), "rgba", 16, rgba)) << name;
    // Black is what ReadPNG sets by default, and it stays when the file has no bKGD. That is why
    // the result of FileBackground is not looked at.
    uint32_t bg[3] = {0, 0, 0};
    FileBackground(chunks, depth, type, bg);
    const auto expect = ExpectedColors(rgba, depth, type, bg);
    EXPECT_TRUE(ColorsEqual(*g, expect, 1)) << name;
    // The file's background is expected in the graphic only where there is transparency to blend
    // with it: a tRNS chunk or a colour type with the alpha bit.
    if (Find(chunks, "bKGD") && (Find(chunks, "tRNS") || (type & 4))) {
      const TColor c = g->BackGroundColorAsColor();
      EXPECT_EQ(c, RGBColor(bg[0] >> 8, bg[1] >> 8, bg[2] >> 8)) << name;
    }
  }
  // Without these counts an empty or incomplete directory would pass, since the loop would have
  // nothing to check.
  EXPECT_EQ(valid, 161);
  EXPECT_EQ(invalid, 14);
}

// The same files through LoadFromFile, which has to find the reader as well. For the refused ones
// the base class EPixelGraphic is enough here, while the test above asks for messages of the PNG
// reader.
TEST(PNGSuite, LoadCoreTakesEveryValidFileAndRefusesTheOthers) {
  REQUIRE_TESTDATA();
  for (const auto &entry : std::filesystem::directory_iterator(TestDataDir() + "/pngsuite")) {
    if (entry.path().extension() != ".png") continue;
    const std::string name = entry.path().filename().string();
    TPixelGraphic g;
    g.SetReadWarningAction(pgwaIgnore);
    if (name[0] == 'x') {
      EXPECT_THROW(g.LoadFromFile(entry.path().string()), EPixelGraphic) << name;
    } else {
      EXPECT_NO_THROW(g.LoadFromFile(entry.path().string())) << name;
      EXPECT_FALSE(g.GetEmpty()) << name;
    }
  }
}

// ---- transparency and background

TEST(PNGRead, OwnBackgroundWhenTheFileHasNoneOrItIsNotWanted) {
  REQUIRE_TESTDATA();
  TPNGOptionsGuard guard;
  const std::string dir = TestDataDir() + "/pngsuite/";
  const TColor red = RGBColor(255, 0, 0);
  struct {
    const char *File;
    bool UseFile;
    TColor Expect; // colour of a fully transparent pixel
  } cases[] = {
      {"bgan6a08.png", true, red},                     // no bKGD: ours
      {"bgwn6a08.png", true, RGBColor(255, 255, 255)}, // white bKGD
      {"bgwn6a08.png", false, red},
      {"bgyn6a16.png", true, RGBColor(255, 255, 0)},
      {"bgyn6a16.png", false, red},
      {"bgai4a08.png", true, RGBColor(85, 85, 85)}, // grey picture: grey of red
      {"tbrn2c08.png", false, red},
      {"tbyn3p08.png", true, RGBColor(255, 255, 0)},
      {"tbyn3p08.png", false, red},
      {"tp1n3p08.png", true, red},
  };
  for (const auto &c : cases) {
    PNGUseFileBackground = c.UseFile;
    const std::string file = dir + c.File;
    auto g = ReadPNG(ReadFileBytes(file), pgwaIgnore, red);
    std::vector<uint32_t> rgba;
    ASSERT_TRUE(MagickSamples(file, "rgba", 16, rgba));
    // Makes sure that the file really has a fully transparent pixel; without one the loop would
    // pass with nothing compared.
    bool seen = false;
    for (int32_t i = 0; i < g->GetWidth() * g->GetHeight(); ++i)
      if (rgba[size_t(i) * 4 + 3] == 0) {
        seen = true;
        ASSERT_EQ(PixelRGB(*g, i % g->GetWidth(), i / g->GetWidth()), c.Expect)
            << c.File << " pixel " << i;
      }
    EXPECT_TRUE(seen) << c.File;
    // The graphic's background names the colour transparent pixels got.
    if (c.Expect != RGBColor(85, 85, 85)) {
      EXPECT_EQ(g->BackGroundColorAsColor(), c.Expect) << c.File;
    }
  }
}

TEST(PNGRead, TwoBitPixelsBecomeFourBitValues) {
  REQUIRE_TESTDATA();
  auto g = ReadPNG(ReadFileBytes(TestDataDir() + "/pngsuite/basn0g02.png"));
  EXPECT_EQ(g->GetColorRes(), cr4Bit);
  EXPECT_EQ(g->GetPaletteIdent(), pGray4);
  // The values stay 0 to 3 and index the four greys of pGray4. Scaled up to four bits, the largest
  // would be 15.
  uint32_t max = 0;
  for (int32_t y = 0; y < g->GetHeight(); ++y)
    for (int32_t x = 0; x < g->GetWidth(); ++x)
      max = std::max(max, g->GetPixel(x, y));
  EXPECT_EQ(max, 3u);
}

TEST(PNGRead, InterlacedProgressAndAbort) {
  REQUIRE_TESTDATA();
  const auto bytes = ReadFileBytes(TestDataDir() + "/pngsuite/basi2c08.png");
  TPixelGraphic g;
  g.SetReadWarningAction(pgwaRaise);
  TPNGFileFormatReader reader;
  int steps = 0, starts = 0, ends = 0;
  int32_t lastMax = 0, lastStep = -1;
  bool abortAt = false;
  g.SetOnProgressStart([&](TObject *s) { starts += s == &reader; });
  g.SetOnProgressEnd([&](TObject *s) { ends += s == &reader; });
  g.SetOnProgress([&](TObject *s, int32_t Step, int32_t Max, bool &Abort) {
    EXPECT_EQ(s, &reader);
    ++steps;
    lastStep = Step;
    lastMax = Max;
    // abortAt is captured by reference, so the same handler serves the full read and the aborted
    // one.
    Abort = abortAt && Step == 40;
  });
  {
    TMemoryStream s(bytes);
    reader.Read(s, g, 0);
  }
  // Each of the seven passes reports all 32 rows, so the steps run from 0 to 223 and Max is their
  // number.
  EXPECT_EQ(steps, 7 * 32);
  EXPECT_EQ(lastMax, 7 * 32);
  EXPECT_EQ(lastStep, 7 * 32 - 1);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ends, 1);
  // An abort ends the read quietly with what was read.
  abortAt = true;
  steps = 0;
  TMemoryStream s(bytes);
  EXPECT_NO_THROW(reader.Read(s, g, 0));
  // Steps 0 to 40 were reported. The end event comes after an abort as well, which makes it two
  // over both reads.
  EXPECT_EQ(steps, 41);
  EXPECT_EQ(ends, 2);
}

// ---- GetInfo

TEST(PNGInfo, SubFormatDetailsAndColors) {
  TPNGOptionsGuard guard;
  // Without this the writer would add a gAMA chunk, and the details below would not be empty for
  // the plain file.
  PNGWriteGamma = false;
  auto rgb = MakePhoto(7, 5);
  const auto plain = WritePNG(*rgb);
  // Both chunks are nine bytes long: two four-byte numbers, high byte first, and a unit. Setting
  // byte 3 makes the first number 1.
  std::vector<uint8_t> phys(9, 0), offs(9, 0);
  phys[3] = 1;
  struct {
    std::vector<uint8_t> File;
    std::string SubFormat, Details, Colors;
    int32_t BitCount;
  } cases[] = {
      {plain, "RGB", "", "16.7M", 24},
      {WithChunk(plain, MakeChunk("pHYs", phys)), "RGB", "(phys)", "16.7M", 24},
      {WithChunk(plain, MakeChunk("oFFs", offs)), "RGB", "(offs)", "16.7M", 24},
  };
  for (const auto &c : cases) {
    const TInfo i = InfoOf(c.File);
    EXPECT_EQ(i.SubFormat, c.SubFormat);
    EXPECT_EQ(i.Details, c.Details);
    EXPECT_EQ(i.Colors, c.Colors);
    EXPECT_EQ(i.BitCount, c.BitCount);
    EXPECT_EQ(i.Width, 7);
    EXPECT_EQ(i.Height, 5);
    EXPECT_EQ(i.ImageCount, 1);
  }
}

TEST(PNGRead, AnSRGBChunkGivesNoGammaAndNoChunksTheFileLacks) {
  // A file of one (10, 20, 30) pixel whose only colour chunk is sRGB keeps
  // its pixel through the whole load path; gAMA and cHRM count only when the
  // file holds them, beside sRGB or not.
  TPNGOptionsGuard guard;
  PNGWriteGamma = false;
  TPixelGraphic one;
  one.SetSize(1, 1, cr24Bit);
  one.SetPixel(0, 0, RGBColor(10, 20, 30));
  const auto plain = WritePNG(one);
  const auto srgb = MakeChunk("sRGB", {0});
  std::vector<uint8_t> gama(4), chrm(32);
  PutBE32(gama.data(), 55556); // 1 / 1.8: the default gamma, nothing to correct
  // White point, red, green and blue, each as x and y times 100000: 31270 stands for 0.3127.
  const uint32_t points[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
  for (int i = 0; i < 8; ++i)
    PutBE32(&chrm[4 * size_t(i)], points[i]);
  // In the second and third case the added chunk stands before sRGB, as WithChunk inserts right
  // behind IHDR. sRGB itself is not named in the details.
  struct {
    std::vector<uint8_t> File;
    const char *Details;
  } cases[] = {
      {WithChunk(plain, srgb), ""},
      {WithChunk(WithChunk(plain, srgb), MakeChunk("gAMA", gama)), "(gama)"},
      {WithChunk(WithChunk(plain, srgb), MakeChunk("cHRM", chrm)), "(chrm)"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(InfoOf(c.File).Details, c.Details);
    TPixelGraphic g;
    TMemoryStream s(c.File);
    LoadGraphicFromStream(g, s, "", 0);
    EXPECT_EQ(PixelRGB(g, 0, 0), RGBColor(10, 20, 30)) << c.Details;
  }
}

TEST(PNGInfo, SuiteFiles) {
  REQUIRE_TESTDATA();
  const std::string dir = TestDataDir() + "/pngsuite/";
  // BitCount describes the file and not the loaded graphic: bit depth times samples per pixel.
  // basn2c16 has 16 * 3 = 48 although it loads as 24 bits, and basn4a08 has 8 * 2 = 16. The
  // question mark stands in Colors for files with alpha and for the 48-bit one.
  struct {
    const char *File, *SubFormat, *Details, *Colors;
    int32_t BitCount;
  } cases[] = {
      {"basn6a08.png", "RGB, alpha", "(gama)", "16.7M?", 32},
      {"basn4a08.png", "GrayScale, alpha", "(gama)", "64K?", 16},
      {"basi0g08.png", "GrayScale, interlaced", "(gama)", "256", 8},
      {"basn0g01.png", "GrayScale", "(gama)", "2", 1},
      {"basn3p02.png", "palette", "(gama, sbit, plte)", "4", 2},
      {"basn3p04.png", "palette", "(gama, sbit, plte)", "16", 4},
      {"tbbn3p08.png", "palette", "(gama, plte, trns, bkgd)", "256", 8},
      {"basn2c16.png", "RGB", "(gama)", "?", 48},
      {"tm3n3p02.png", "palette", "(plte, trns)", "4", 2},
  };
  for (const auto &c : cases) {
    const TInfo i = InfoOf(ReadFileBytes(dir + c.File));
    EXPECT_EQ(i.SubFormat, c.SubFormat) << c.File;
    EXPECT_EQ(i.Details, c.Details) << c.File;
    EXPECT_EQ(i.Colors, c.Colors) << c.File;
    EXPECT_EQ(i.BitCount, c.BitCount) << c.File;
  }
  EXPECT_EQ(ErrorOf<EPNG>([&] {
              TInfo i;
              TMemoryStream s(ReadFileBytes(dir + "basn0g01.png"));
              TPNGFileFormatReader().GetInfo(s, 1, i.SubFormat, i.Details, i.Width, i.Height,
                                             i.Colors, i.BitCount, i.ImageCount);
            }),
            "PNG: Invalid value for Index");
}

// ---- the writer

TEST(PNGWrite, HeaderByResolutionAndGamma) {
  TPNGOptionsGuard guard;
  PNGWriteGamma = true;
  TPixelGraphic grey;
  grey.SetSize(3, 2, cr8Bit);
  grey.SetPaletteIdent(pGray256);
  // The file stores the reciprocal times 100000, so 1.8 becomes 55556, rounded up from 55555.6.
  grey.SetGamma(1.8L);
  auto bytes = WritePNG(grey);
  auto chunks = Chunks(bytes);
  EXPECT_EQ(chunks[0].Data[8], 8);
  EXPECT_EQ(chunks[0].Data[9], 0); // grey
  ASSERT_NE(Find(chunks, "gAMA"), nullptr);
  EXPECT_EQ(GetBE32(Find(chunks, "gAMA")->Data.data()), 55556u);
  EXPECT_EQ(Find(chunks, "PLTE"), nullptr);

  TPixelGraphic bw;
  bw.SetSize(9, 2, cr1Bit);
  // Only entry 1 gets a colour; the PLTE check below expects entry 0 to be black already.
  bw.SetPaletteCount(2);
  bw.SetPaletteEntry(1, RGBColor(255, 255, 255));
  bw.SetPaletteIdent(pBlackWhite);
  bytes = WritePNG(bw);
  chunks = Chunks(bytes);
  EXPECT_EQ(chunks[0].Data[8], 1);
  EXPECT_EQ(chunks[0].Data[9], 3); // black and white is written as a palette
  ASSERT_NE(Find(chunks, "PLTE"), nullptr);
  EXPECT_EQ(Find(chunks, "PLTE")->Data, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));

  PNGWriteGamma = false;
  auto rgb = MakePhoto(4, 4);
  chunks = Chunks(WritePNG(*rgb));
  EXPECT_EQ(chunks[0].Data[9], 2);
  EXPECT_EQ(Find(chunks, "gAMA"), nullptr);
}

TEST(PNGWrite, EveryResolutionRoundTripsAndImageMagickAgrees) {
  TPNGOptionsGuard guard;
  const bool magick = HaveTool("convert");
  TempDir tmp;
  struct {
    TColorRes Res;
    int32_t Entries; // 0: 256 greys
  } forms[] = {{cr1Bit, 2}, {cr4Bit, 16}, {cr4Bit, 5}, {cr8Bit, 256},
               {cr8Bit, 0}, {cr8Bit, 77}, {cr24Bit, 0}};
  for (const auto &f : forms)
    for (int32_t w : {1, 3, 17, 64}) {
      // Widths 1, 3 and 17 end inside a byte at 1 and 4 bits, so padding bits must not turn into
      // pixels; 64 fills its bytes exactly.
      TPixelGraphic g;
      if (f.Res == cr24Bit) {
        g.Assign(MakePhoto(w, 9).get());
      } else {
        g.SetSize(w, 9, f.Res);
        const int32_t n = f.Entries ? f.Entries : 256;
        if (f.Entries) {
          g.SetPaletteCount(n);
          for (int32_t i = 0; i < n; ++i)
            g.SetPaletteEntry(i, RGBColor(i * 3, 255 - i, i * 101));
        } else {
          g.SetPaletteIdent(pGray256);
        }
        for (int32_t y = 0; y < 9; ++y)
          for (int32_t x = 0; x < w; ++x)
            g.SetPixel(x, y, uint32_t(x * 5 + y * 3) % n);
      }
      const auto bytes = WritePNG(g);
      auto back = ReadPNG(bytes);
      // The expected colours come from the source graphic, with the palette resolved. The same
      // list can then be held against our reader and against ImageMagick, which returns plain RGB.
      std::vector<uint32_t> expect;
      for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < w; ++x) {
          const TColor c = PixelRGB(g, x, y);
          expect.insert(expect.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
        }
      EXPECT_TRUE(ColorsEqual(*back, expect)) << int(f.Res) << " " << f.Entries << " w" << w;
      EXPECT_EQ(back->GetColorRes(), f.Res);
      if (!magick) continue;
      const std::string file = tmp.File("out.png");
      WriteFileBytes(file, bytes);
      std::vector<uint32_t> seen;
      ASSERT_TRUE(MagickSamples(file, "rgb", 8, seen));
      EXPECT_EQ(seen, expect) << int(f.Res) << " " << f.Entries << " w" << w;
    }
}

TEST(PNGIndependent, FilesOfImageMagickLoadWithTheirPixels) {
  REQUIRE_TOOL("convert");
  TempDir tmp;
  auto photo = MakePhoto(45, 31);
  WriteFileBytes(tmp.File("src.ppm"), ToPPM(*photo));
  const std::string m = Magick();
  struct {
    std::string Name, Options;
    TColorRes Res;
  } cases[] = {
      {"rgb.png", "", cr24Bit},
      {"rgb16.png", "-depth 16", cr24Bit},
      {"interlaced.png", "-interlace PNG", cr24Bit},
      {"grey.png", "-colorspace Gray -depth 8 -define png:color-type=0", cr8Bit},
      {"pal.png", "-colors 40 -define png:color-type=3", cr8Bit},
      {"pal4.png", "-colors 12 -define png:color-type=3 -define png:bit-depth=4", cr4Bit},
      {"bw.png", "-threshold 50% -define png:color-type=0 -define png:bit-depth=1", cr1Bit},
  };
  for (const auto &c : cases) {
    const std::string file = tmp.File(c.Name);
    ASSERT_TRUE(RunQuiet(m + " '" + tmp.File("src.ppm") + "' " + c.Options + " '" + file + "'"));
    auto g = ReadPNG(ReadFileBytes(file));
    EXPECT_EQ(g->GetColorRes(), c.Res) << c.Name;
    std::vector<uint32_t> rgba;
    ASSERT_TRUE(MagickSamples(file, "rgba", 16, rgba));
    // The source is a PPM and has no alpha, so its pixels are opaque and this background does not
    // enter the result.
    const uint32_t black[3] = {0, 0, 0};
    // Depth and colour type are taken from the file, since ImageMagick decides them itself where
    // the options leave them open.
    const auto chunks = Chunks(ReadFileBytes(file));
    EXPECT_TRUE(
        ColorsEqual(*g, ExpectedColors(rgba, chunks[0].Data[8], chunks[0].Data[9], black), 0))
        << c.Name;
  }
}

// ---- warnings and errors

TEST(PNGRead, WarningsFollowTheSetting) {
  TPNGOptionsGuard guard;
  PNGWriteGamma = false;
  auto photo = MakePhoto(5, 5);
  // A tEXt chunk is a keyword, a zero byte and the text. libpng takes a wrong CRC as a warning
  // here because the chunk is not critical; in IHDR or IDAT it would be an error.
  auto text = MakeChunk("tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'});
  text.back() ^= 0xFF; // a broken checksum on an ancillary chunk: a warning
  const auto bytes = WithChunk(WritePNG(*photo), text);
  ExpectWarningFollowsTheAction("PNG", "tEXt: CRC error",
                                [&](TPGWarningAction Action) { return ReadError(bytes, Action); });
}

TEST(PNGRead, ErrorsCarryTheLibrarysText) {
  auto photo = MakePhoto(20, 20);
  const auto good = WritePNG(*photo);
  auto truncated = good;
  truncated.resize(good.size() / 2);
  auto badIdat = good;
  badIdat[badIdat.size() - 20] ^= 0x55; // inside the compressed data or its checksum
  // The width of 0 is refused while IHDR is read, so no further chunks are needed.
  std::vector<uint8_t> zeroWidth = Header(0, 5, 8, 2);
  struct {
    const char *Name;
    std::vector<uint8_t> Bytes;
    std::string Message;
  } cases[] = {
      {"truncated", truncated, "PNG: Read Error"},
      {"not PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}, "PNG: Not a PNG file"},
      {"empty", {}, "PNG: Read Error"},
      {"zero width", zeroWidth, "PNG: IHDR: invalid"},
  };
  for (const auto &c : cases) {
    const std::string err = ReadError(c.Bytes);
    EXPECT_EQ(err.rfind("PNG: ", 0), 0u) << c.Name << ": " << err;
    // For this case only the prefix is required; the text in the table is not compared.
    if (std::string(c.Name) != "zero width") {
      EXPECT_EQ(err, c.Message) << c.Name;
    }
  }
  EXPECT_EQ(ReadError(badIdat).rfind("PNG: ", 0), 0u);
  EXPECT_EQ(ErrorOf<EPNG>([&] {
              TPixelGraphic g;
              TMemoryStream s(good);
              TPNGFileFormatReader().Read(s, g, 1);
            }),
            "PNG: Index invalid");
}

// libpng checks the pixel data's chunk CRC after it has finished the last
// row: the failure leaves every row read, the last one too, in the graphic's
// order of samples.
TEST(PNGRead, ABadCRCBehindTheLastRowLeavesEveryRowRead) {
  // 33 pixels take 99 bytes, so the comparison at the end covers just those and leaves out what
  // may pad the row.
  auto photo = MakePhoto(33, 7);
  const auto good = WritePNG(*photo);
  // Data is copied before the temporary chunk list goes away at the end of the statement; keeping
  // the pointer from Find would not do.
  const auto idat = Find(Chunks(good), "IDAT")->Data;
  // Finds the pixel data in the file by its content. The byte right behind it is the first of the
  // CRC, provided that the picture is small enough for one IDAT chunk.
  const auto at = std::search(good.begin(), good.end(), idat.begin(), idat.end()) - good.begin();
  auto bad = good;
  bad[size_t(at) + idat.size()] ^= 0x01; // the first byte of the CRC
  TPixelGraphic g;
  g.SetReadWarningAction(pgwaRaise);
  TMemoryStream s(bad);
  EXPECT_EQ(ErrorOf<EPNG>([&] { TPNGFileFormatReader().Read(s, g, 0); }), "PNG: IDAT: CRC error");
  ASSERT_EQ(g.GetHeight(), photo->GetHeight());
  for (int32_t y = 0; y < g.GetHeight(); ++y)
    EXPECT_EQ(std::memcmp(g.ScanLine(y), photo->ScanLine(y), 33 * 3), 0) << "row " << y;
}

TEST(PNGRead, HostileHeadersAreRefusedBeforeAllocating) {
  // Claimed sizes far beyond the pixel-memory limit, with no data behind.
  for (auto [w, h] : {std::pair{0x7FFFFFFFu, 0x7FFFFFFFu}, std::pair{100000u, 100000u},
                      std::pair{1u, 0x7FFFFFFFu}}) {
    auto file = Header(w, h, 8, 6);
    // libpng reads chunks up to the first IDAT before it hands over the header. With no IDAT the
    // read would end with a missing-data error, and the size would not be put to the test.
    const auto idat = MakeChunk("IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
    file.insert(file.end(), idat.begin(), idat.end());
    const std::string err = ErrorOf<EPixelGraphic>([&] { ReadPNG(file); });
    // Either side may refuse: libpng has limits of its own for width and height, and what passes
    // them meets the graphic's memory limit. 100000 x 100000 pixels would need 30 GB.
    EXPECT_TRUE(err == "CreateDIBSection failed" || err.rfind("PNG: ", 0) == 0) << err;
  }
}

TEST(PNGRead, StreamAndHandlerExceptionsLeaveNothingBehind) {
  auto photo = MakePhoto(40, 40);
  const auto bytes = WritePNG(*photo);
  // The stream breaks in the middle of the data (through libpng's frames).
  for (int64_t limit : {int64_t(4), int64_t(40), int64_t(bytes.size() / 2)}) {
    // The limits fall inside the signature, shortly behind IHDR and in the middle of the file. The
    // stream's own exception has to come out unchanged, not as a PNG error.
    TFailingStream s(bytes, limit);
    TPixelGraphic g;
    EXPECT_THROW(TPNGFileFormatReader().Read(s, g, 0), EStreamError) << limit;
  }
  // A progress handler that throws.
  TPixelGraphic g;
  int ends = 0;
  g.SetOnProgressEnd([&](TObject *) { ++ends; });
  g.SetOnProgress([](TObject *, int32_t Step, int32_t, bool &) {
    if (Step == 7) throw std::runtime_error("handler");
  });
  TMemoryStream s(bytes);
  EXPECT_THROW(TPNGFileFormatReader().Read(s, g, 0), std::runtime_error);
  // The end event is sent although the handler has thrown, so a progress display that was opened
  // gets closed.
  EXPECT_EQ(ends, 1);
  // The writer's output breaks.
  class TFullStream : public TMemoryStream {
  public:
    // Reports that nothing was written, which the writer must turn into an error.
    int64_t Write(const void *, int64_t) override { return 0; }
  } full;
  EXPECT_EQ(ErrorOf<EPNG>([&] { TPNGFileFormatWriter().Write(full, *photo); }), "PNG: Write Error");
  // A graphic without a size cannot become a PNG, and the writer has to say so with its own
  // exception.
  TPixelGraphic empty;
  empty.SetReadWarningAction(pgwaRaise);
  TMemoryStream out;
  EXPECT_EQ(ErrorOf<EPNG>([&] { TPNGFileFormatWriter().Write(out, empty); }).rfind("PNG: ", 0), 0u);
}

// ---- the writer's pixel data

namespace {

// libpng calls this for each piece of output; the pointer given to png_set_write_fn comes back
// through png_get_io_ptr.
void ToVector(png_structp Png, png_bytep Data, png_size_t N) {
  auto *v = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(Png));
  v->insert(v->end(), Data, Data + N);
}
// There is nothing to flush, but the function must be given: for a null pointer libpng uses its
// own, which takes the io pointer for a FILE.
void NoFlush(png_structp) {}

// The file as libpng makes it when it is handed the rows itself (Paeth on
// RGB and 256 greys, palette rows unfiltered, zlib level 1): how the writer
// wrote before it compressed the pixel data in one piece.
std::vector<uint8_t> LibpngRowsFile(TPixelGraphic &G) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, ToVector, NoFlush);
  png_set_compression_level(png, 1);
  // Only the 256 greys are stored as greyscale. Other palettes, black and white included, go out
  // as palette files.
  const bool rgb = G.GetColorRes() == cr24Bit, grey = !rgb && G.GetPaletteIdent() == pGray256;
  png_set_IHDR(png, info, png_uint_32(G.GetWidth()), png_uint_32(G.GetHeight()),
               rgb ? 8 : G.BitCount(),
               rgb    ? PNG_COLOR_TYPE_RGB
               : grey ? PNG_COLOR_TYPE_GRAY
                      : PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // The condition ends the loop at once for RGB and grey, so the list stays empty and no PLTE is
  // written.
  for (int32_t i = 0; !rgb && !grey && i < G.PaletteCount(); ++i) {
    const TColor c = G.GetPaletteEntry(i);
    palette.push_back({GetRValue(c), GetGValue(c), GetBValue(c)});
  }
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  png_set_filter(png, PNG_FILTER_TYPE_BASE, rgb || grey ? PNG_FILTER_PAETH : PNG_FILTER_NONE);
  png_write_info(png, info);
  // The rows of a 24-bit graphic hold blue first, while PNG wants red first. libpng expects such
  // transformations after png_write_info and before the first row.
  png_set_bgr(png);
  for (int32_t y = 0; y < G.GetHeight(); ++y) {
    png_bytep row = G.ScanLine(y);
    png_write_rows(png, &row, 1);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Red, green, blue of every pixel, the palette resolved.
std::vector<uint32_t> RGBOf(TPixelGraphic &G) {
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < G.GetHeight(); ++y)
    for (int32_t x = 0; x < G.GetWidth(); ++x) {
      const TColor c = PixelRGB(G, x, y);
      out.insert(out.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
    }
  return out;
}

// Every resolution the writer stores; noise in the last form makes its pixel
// data more than one IDAT chunk of the writer.
std::vector<std::unique_ptr<TPixelGraphic>> WriterForms() {
  std::vector<std::unique_ptr<TPixelGraphic>> out;
  const struct {
    TColorRes Res;
    int32_t Entries; // 0: 256 greys
  } forms[] = {{cr1Bit, 2}, {cr4Bit, 16}, {cr4Bit, 5}, {cr8Bit, 256}, {cr8Bit, 0}, {cr8Bit, 77}};
  for (const auto &f : forms)
    for (int32_t w : {1, 17, 301}) {
      // For the greys the pattern is made with 256 entries, and the identifier set below then
      // turns it into a greyscale picture.
      auto g = MakePattern(w, 23, f.Res, f.Entries ? f.Entries : 256);
      if (!f.Entries) g->SetPaletteIdent(pGray256);
      out.push_back(std::move(g));
    }
  for (int32_t w : {1, 2, 5, 17, 301})
    out.push_back(MakePhoto(w, 29));
  auto noise = std::make_unique<TPixelGraphic>();
  // With one filter byte per row this is 2101 * 600 = 1260600 bytes. Noise hardly shrinks, so the
  // result is above 1048576 bytes and needs a second chunk. A test below knows this form by its
  // width of 700.
  noise->SetSize(700, 600, cr24Bit);
  uint32_t seed = 99;
  for (int32_t y = 0; y < 600; ++y) {
    uint8_t *row = noise->ScanLine(y);
    for (int32_t x = 0; x < 700 * 3; ++x) {
      // The fixed seed gives the same noise in each run, and the multiplication wraps at 32 bits.
      // The sample is taken from the high bits because the low ones of such a generator repeat
      // after a few steps.
      seed = seed * 1103515245u + 12345u;
      row[x] = uint8_t(seed >> 23);
    }
  }
  out.push_back(std::move(noise));
  return out;
}

std::string FormName(TPixelGraphic &G) {
  return std::to_string(G.BitCount()) + " bit, " + std::to_string(G.PaletteCount()) + " entries, " +
         std::to_string(G.GetWidth()) + " x " + std::to_string(G.GetHeight());
}

} // namespace

TEST(PNGWrite, PixelsAsLibpngsOwnRowsGaveThemAtEveryLevelThreadCountAndWay) {
  TPNGOptionsGuard guard;
  TRestore<int> level(PNGCompressionLevel);
  TRestore<int32_t> threads(PGThreadCount);
  TRestore<uint64_t> whole(PNGWriteWholeBytes);
  for (auto &g : WriterForms()) {
    SCOPED_TRACE(FormName(*g));
    // The reference is what our reader makes of libpng's own file. It is first held against the
    // source, so a difference found later lies in the writer's path.
    auto before = ReadPNG(LibpngRowsFile(*g));
    ASSERT_TRUE(SameGraphic(*before, *g));
    // Sixteen writes for each form: four levels, two thread counts and both ways of compressing.
    // The bytes may differ between them, but the pixels may not.
    for (int l : {0, 1, 6, 9})
      for (int32_t t : {1, 2})
        for (uint64_t w : {DefaultPNGWriteWholeBytes, uint64_t(0)}) {
          PNGCompressionLevel = l;
          PGThreadCount = t;
          PNGWriteWholeBytes = w; // 0: row by row through zlib
          auto after = ReadPNG(WritePNG(*g));
          EXPECT_TRUE(SameGraphic(*after, *before))
              << "level " << l << ", " << t << " threads, " << (w ? "whole" : "by rows");
        }
  }
}

TEST(PNGWrite, OneOrTwoThreadsWriteTheSameBytesInChunksOfAtMostAMebibyte) {
  TRestore<int32_t> threads(PGThreadCount);
  for (auto &g : WriterForms()) {
    SCOPED_TRACE(FormName(*g));
    PGThreadCount = 1;
    const auto one = WritePNG(*g);
    PGThreadCount = 2;
    // Equal bytes, not just equal pixels: how the rows are shared out among threads must not show
    // in the file.
    EXPECT_EQ(WritePNG(*g), one);
    size_t idat = 0;
    for (const auto &c : Chunks(one)) {
      if (c.Type == "IDAT") {
        EXPECT_LE(c.Data.size(), size_t(1) << 20);
      }
      idat += c.Type == "IDAT";
    }
    // Only the noise form is 700 wide, and it has to be split for the limit above to mean
    // anything.
    EXPECT_GE(idat, g->GetWidth() == 700 ? 2u : 1u);
    EXPECT_EQ(Chunks(one).back().Type, "IEND");
  }
}

TEST(PNGWrite, ProgressCountsEveryRowWithOneOrTwoThreads) {
  TRestore<int32_t> threads(PGThreadCount);
  auto g = MakePhoto(400, 700);
  for (int32_t t : {1, 2}) {
    PGThreadCount = t;
    std::vector<int32_t> steps;
    int starts = 0, ends = 0;
    g->SetOnProgressStart([&](TObject *) { ++starts; });
    g->SetOnProgressEnd([&](TObject *) { ++ends; });
    g->SetOnProgress([&](TObject *, int32_t Step, int32_t Max, bool &Abort) {
      // Max is the last row's index here, 699 for 700 rows, while in the reader's test above it is
      // the number of steps.
      EXPECT_EQ(Max, 699);
      steps.push_back(Step);
      Abort = true; // not looked at: writing goes on
    });
    auto back = ReadPNG(WritePNG(*g));
    std::vector<int32_t> expect(700);
    for (int32_t i = 0; i < 700; ++i)
      expect[size_t(i)] = i;
    // Compared as a sequence, so with two threads the rows must still be reported once each and in
    // ascending order.
    EXPECT_EQ(steps, expect) << t << " threads";
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    // The handler holds steps by reference, so it is removed before that vector goes out of scope.
    g->SetOnProgress({});
    EXPECT_TRUE(SameGraphic(*back, *g));
  }
}

TEST(PNGIndependent, ImageMagickAndPillowReadTheWrittenPixels) {
  const bool magick = HaveTool("convert");
  // Debian's Pillow belongs to the system's Python, which another one on
  // the PATH may hide.
  const std::string python = RunQuiet("test -x /usr/bin/python3") ? "/usr/bin/python3" : "python3";
  // Importing the module is the test for Pillow; the interpreter alone does not prove that it is
  // installed.
  const bool pillow = RunQuiet(python + " -c 'import PIL.Image'");
  if (!magick && !pillow) GTEST_SKIP() << "neither ImageMagick nor Pillow found";
  TempDir tmp;
  const std::string file = tmp.File("w.png");
  for (auto &g : WriterForms()) {
    SCOPED_TRACE(FormName(*g));
    WriteFileBytes(file, WritePNG(*g));
    const std::vector<uint32_t> expect = RGBOf(*g);
    if (magick) {
      std::vector<uint32_t> seen;
      ASSERT_TRUE(MagickSamples(file, "rgb", 8, seen));
      // Compared inside EXPECT_TRUE, so a mismatch does not print both lists, which reach 1260000
      // values for the noise.
      EXPECT_TRUE(seen == expect) << "ImageMagick";
    }
    if (pillow) {
      std::vector<uint8_t> raw;
      // The script writes the raw RGB bytes to the binary side of standard output, where no text
      // conversion changes them. The file name is passed as an argument and is not part of the
      // script.
      ASSERT_TRUE(
          Capture(python +
                      " -c 'import sys, PIL.Image; "
                      "sys.stdout.buffer.write(PIL.Image.open(sys.argv[1]).convert(\"RGB\")."
                      "tobytes())' '" +
                      file + "'",
                  raw));
      EXPECT_TRUE(std::vector<uint32_t>(raw.begin(), raw.end()) == expect) << "Pillow";
    }
  }
}
