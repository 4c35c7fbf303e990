// PBM, PGM and PPM: hand-made files of every variant, the number reader's
// rules, hostile headers, the writers' exact output, round trips, the public
// libtiff PNM files and a cross-check of our output with ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "FormatTestUtil.h"
#include "TestUtil.h"
#include "pgraphic/formats/FileFormat.h"
#include "pgraphic/formats/PxM.h"
#include "platform/kernel/Streams.h"

namespace {

// Copies the string's full length, embedded zero bytes included. A char literal loses everything
// after its first \x00 when it becomes a std::string, so test data holding zero bytes is built
// with an explicit length.
std::vector<uint8_t> Bytes(const std::string &S) {
  return std::vector<uint8_t>(S.begin(), S.end());
}

// Reads through the reader object itself (no signature lookup).
void ReadPxM(TPixelGraphic &G, const std::string &Data, int32_t Index = 0) {
  TMemoryStream s(Bytes(Data));
  // The PPM reader serves every variant here: the tests also hand it P1, P2 and P5 data, because
  // Read goes by the magic number in the data and not by the reader's class. Calling it directly
  // lets data with a bad magic number reach the reader's own checks.
  TPPMFileFormatReader reader;
  reader.Read(s, G, Index);
}

// The whole load path: content decides the reader.
void LoadPxM(TPixelGraphic &G, const std::string &Data, const std::string &Ext = "") {
  TMemoryStream s(Bytes(Data));
  LoadGraphicFromStream(G, s, Ext, 0);
}

// Calls the writer directly, so none of the colour conversion done by SaveToStreamFormat takes
// place; the refusal tests depend on that. The result is built from iterators, which keeps zero
// bytes in binary output.
std::string WriteWith(TFileFormatWriter &W, TPixelGraphic &G) {
  TMemoryStream s;
  W.Write(s, G);
  return std::string(s.Data().begin(), s.Data().end());
}

// Sets the global PxMWriteBinary for one scope. Saved is initialised before the constructor body
// runs, so it holds the previous value, and the destructor puts that back even when an ASSERT
// leaves the test early. It has to be a named variable, since a temporary would restore the
// setting at the end of its own statement.
struct BinaryOption {
  bool Saved = PxMWriteBinary;
  explicit BinaryOption(bool V) { PxMWriteBinary = V; }
  ~BinaryOption() { PxMWriteBinary = Saved; }
};

// Gives the picture the palette the reader produces, index 0 black and index 1 white, so a round
// trip can compare palettes as well as pixels. The file format counts the other way round, with 1
// as black. Pixels that are not set afterwards are expected to be index 0, black.
void MakeBlackWhite(TPixelGraphic &G, int32_t W, int32_t H) {
  G.SetSize(W, H, cr1Bit);
  G.SetPaletteCount(2);
  G.SetPaletteEntry(0, RGBColor(0, 0, 0));
  G.SetPaletteEntry(1, RGBColor(255, 255, 255));
}

// Builds an identity palette: index i is the gray level i. A value given to SetPixel is therefore
// also the sample expected in the file, for example 99 is written as "99".
void MakeGray(TPixelGraphic &G, int32_t W, int32_t H) {
  G.SetSize(W, H, cr8Bit);
  G.SetPaletteCount(256);
  for (int i = 0; i < 256; ++i)
    G.SetPaletteEntry(i, RGBColor(i, i, i));
}

using fmttest::HaveImageMagick;
using fmttest::ImageMagickRGB;
using fmttest::Message;
using fmttest::OurRGB;

} // namespace

// ---- reading the six variants

TEST(PxMRead, PlainBitmapRasterDigitsArePixels) {
  // Every raster digit is one pixel (0 white = index 1, anything else black =
  // index 0), separators or not; header numbers keep several digits.
  struct {
    const char *File;
    const char *Pixels; // row by row, top first, as indices
  } cases[] = {
      {"P1\n3 2\n1 0 1\n0 0 1\n", "010110"},     // as our writer writes it
      {"P1\n3 2\n101\n001\n", "010110"},         // the separator-free plain writer
      {"P1 3 2 101001", "010110"},               // rows run on
      {"P1 3 2\n1 0\n1001", "010110"},           // mixed
      {"P1 12 1\n101010101010", "010101010101"}, // a width of two digits
      {"P1 3 1 1#c\n01", "010"},                 // a comment inside the raster
      {"P1 2 1 20", "01"},                       // any digit but 0 is black
  };
  for (const auto &c : cases) {
    // A fresh picture for each case, so no pixels from the previous case can make a failed read
    // look right.
    TPixelGraphic g;
    LoadPxM(g, c.File);
    std::string got;
    // Joins the rows without a separator, top row first, to match Pixels. The file digits 1 0 1 /
    // 0 0 1 become the indices 0 1 0 / 1 1 0, that is "010110".
    for (int32_t y = 0; y < g.GetHeight(); ++y)
      for (int32_t x = 0; x < g.GetWidth(); ++x)
        got += char('0' + g.GetPixel(x, y));
    EXPECT_EQ(got, c.Pixels) << c.File;
  }
  // A raster shorter than the picture still ends early.
  TPixelGraphic g;
  // Five digits for a picture of six pixels: the missing sixth is an error and is not filled in
  // silently.
  EXPECT_EQ(Message([&] { ReadPxM(g, "P1 3 2 10100"); }), "PBM, PGM, PPM: Unexpected end of file");
}

TEST(PxMRead, AsciiBitmapWithComment) {
  TPixelGraphic g;
  LoadPxM(g, "P1\n# made by hand\n3 2\n1 0 1\n0 0 1\n");
  ASSERT_EQ(g.GetColorRes(), cr1Bit);
  ASSERT_EQ(g.GetWidth(), 3);
  ASSERT_EQ(g.GetHeight(), 2);
  // The palette must be recognised as the standard black and white one, not merely have two
  // entries.
  EXPECT_EQ(g.GetPaletteIdent(), pBlackWhite);
  // 0 is white (index 1), anything else black (index 0).
  const uint32_t want[2][3] = {{0, 1, 0}, {1, 1, 0}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(g.GetPixel(x, y), want[y][x]) << x << "," << y;
}

TEST(PxMRead, AsciiGraymapScalesByMaxVal) {
  TPixelGraphic g;
  LoadPxM(g, "P2 4 1 15\n0 5 15 7\n");
  ASSERT_EQ(g.GetColorRes(), cr8Bit);
  EXPECT_EQ(g.GetPaletteIdent(), pGray256);
  // All four divisions come out exact (5 * 255 / 15 = 85, 7 * 255 / 15 = 119), so this case says
  // nothing about rounding. The binary graymap test covers that with 127.5.
  const uint32_t want[4] = {0, 85, 255, 119}; // n * 255 div 15
  for (int x = 0; x < 4; ++x)
    EXPECT_EQ(g.GetPixel(x, 0), want[x]);
}

TEST(PxMRead, AsciiGraymapWith16BitMaxValIsAccepted) {
  TPixelGraphic g;
  // 257 is the smallest sample that reaches level 1 here: 257 * 255 = 65535, and 65535 div 65535 =
  // 1. A sample of 256 would give 0.
  LoadPxM(g, "P2\n2 1\n65535\n65535 257\n");
  EXPECT_EQ(g.GetPixel(0, 0), 255u);
  EXPECT_EQ(g.GetPixel(1, 0), 1u);
}

TEST(PxMRead, BinaryMapsWithTwoByteSamples) {
  // MaxVal 256..65535: two bytes per sample, most significant first, scaled
  // n * 255 div MaxVal like the ASCII samples.
  TPixelGraphic g;
  // The length of 19 is 13 header bytes plus three samples of two bytes; it is needed because the
  // data contains a zero byte. 0x8000 is 32768, and 32768 * 255 div 65535 is 127, cut down from
  // about 127.5.
  LoadPxM(g, std::string("P5 3 1 65535\n\xFF\xFF\x01\x01\x80\x00", 19));
  ASSERT_EQ(g.GetColorRes(), cr8Bit);
  EXPECT_EQ(g.GetPixel(0, 0), 255u);
  EXPECT_EQ(g.GetPixel(1, 0), 1u);
  EXPECT_EQ(g.GetPixel(2, 0), 127u);
  // With MaxVal 1000, 0x03E8 is 1000 and gives 255, and 0x01F4 is 500 and gives 127. In the second
  // pixel 4, 100 and 512 give 1, 25 and 130, each cut down and not rounded.
  LoadPxM(g, std::string("P6 2 1 1000\n\x03\xE8\x00\x00\x01\xF4"
                         "\x00\x04\x00\x64\x02\x00",
                         24));
  ASSERT_EQ(g.GetColorRes(), cr24Bit);
  EXPECT_EQ(g.GetPixelColor(0, 0), RGBColor(255, 0, 127));
  EXPECT_EQ(g.GetPixelColor(1, 0), RGBColor(1, 25, 130));
  // MaxVal 256 is the first with two bytes; 255 keeps one.
  LoadPxM(g, std::string("P5 1 1 256\n\x01\x00", 13));
  // Checks the byte order too: 01 00 read high byte first is 256, the full MaxVal, so 255. Read
  // low byte first it would be 1, which scales to 0.
  EXPECT_EQ(g.GetPixel(0, 0), 255u);
  // The same two data bytes as before, now two separate samples 1 and 0, because MaxVal 255 still
  // fits in one byte.
  LoadPxM(g, std::string("P5 2 1 255\n\x01\x00", 13));
  EXPECT_EQ(g.GetPixel(0, 0), 1u);
  EXPECT_EQ(g.GetPixel(1, 0), 0u);
}

TEST(PxMRead, SixteenBitFilesOfImageMagickLoadWithTheirPixels) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir dir;
  const std::string src = dir.File("src.png");
  ASSERT_EQ(std::system(("convert -size 40x7 gradient:'#ff8000-#0030e0' '" + src + "'").c_str()),
            0);
  for (const char *name : {"deep.ppm", "deep.pgm"}) {
    const std::string file = dir.File(name);
    ASSERT_EQ(std::system(("convert '" + src + "' -depth 16 '" + file + "'").c_str()), 0);
    const auto bytes = fmttest::ReadFileBytes(file);
    ASSERT_GT(bytes.size(), 2u);
    // Character 6 of the name is 'p' in deep.ppm and 'g' in deep.pgm. The check makes sure
    // ImageMagick wrote the binary variants P6 and P5, since with ASCII files this test would not
    // exercise two-byte samples.
    EXPECT_EQ(bytes[1], name[6] == 'p' ? '6' : '5') << name;
    TPixelGraphic g;
    g.LoadFromFile(file);
    // ImageMagick rounds to 8 bits where the reader truncates.
    const auto theirs = ImageMagickRGB(file, dir.File("deep.rgb"));
    const auto ours = OurRGB(g);
    // The sizes must agree before the loop, which indexes both buffers by the length of ours.
    ASSERT_EQ(theirs.size(), ours.size()) << name;
    for (size_t i = 0; i < ours.size(); ++i)
      ASSERT_LE(std::abs(int(theirs[i]) - int(ours[i])), 1) << name << " sample " << i;
  }
}

TEST(PxMRead, AsciiPixmap) {
  TPixelGraphic g;
  // With MaxVal 255 the scaling n * 255 div 255 leaves samples unchanged. The last pixel has three
  // different values, so swapped channels would show.
  LoadPxM(g, "P3\n2 2\n255\n255 0 0  0 255 0\n0 0 255  10 20 30\n");
  ASSERT_EQ(g.GetColorRes(), cr24Bit);
  EXPECT_EQ(g.GetPixelColor(0, 0), RGBColor(255, 0, 0));
  EXPECT_EQ(g.GetPixelColor(1, 0), RGBColor(0, 255, 0));
  EXPECT_EQ(g.GetPixelColor(0, 1), RGBColor(0, 0, 255));
  EXPECT_EQ(g.GetPixelColor(1, 1), RGBColor(10, 20, 30));
}

TEST(PxMRead, BinaryBitmapTenWide) {
  // Two rows of two bytes; 1 bits are black.
  const std::string data = std::string("P4\n10 2\n") + "\xC0\x40" + "\x01\x80";
  TPixelGraphic g;
  LoadPxM(g, data);
  ASSERT_EQ(g.GetColorRes(), cr1Bit);
  ASSERT_EQ(g.GetWidth(), 10);
  const char *rows[2] = {"0011111110", "1111111001"}; // index: 0 black, 1 white
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(g.GetPixel(x, y), uint32_t(rows[y][x] - '0')) << x;
}

TEST(PxMRead, BinaryGraymapAndPixmap) {
  TPixelGraphic g;
  // The raster is a separate string with a length of 3 because it begins with a zero byte.
  LoadPxM(g, std::string("P5 3 1 100\n") + std::string("\x00\x32\x64", 3));
  EXPECT_EQ(g.GetPixel(0, 0), 0u);
  EXPECT_EQ(g.GetPixel(1, 0), 127u); // 50 * 255 div 100
  EXPECT_EQ(g.GetPixel(2, 0), 255u);

  LoadPxM(g, std::string("P6\n2 1\n255\n") + "\x01\x02\x03\xFA\xFB\xFC");
  ASSERT_EQ(g.GetColorRes(), cr24Bit);
  EXPECT_EQ(g.GetPixelColor(0, 0), RGBColor(1, 2, 3));
  EXPECT_EQ(g.GetPixelColor(1, 0), RGBColor(250, 251, 252));
}

TEST(PxMRead, NumberReaderRules) {
  // One picture is reused for all the loads in this test, so each load must replace the size and
  // pixels of the one before.
  TPixelGraphic g;
  // A comment between height and MaxVal, and one that ends MaxVal itself:
  // binary data starts after that comment's line feed.
  LoadPxM(g, std::string("P5 2 1\n# between\n255# after\n") + "\x07\x08");
  EXPECT_EQ(g.GetPixel(0, 0), 7u);
  EXPECT_EQ(g.GetPixel(1, 0), 8u);

  // Any non-digit separates; the last sample may end the file.
  LoadPxM(g, "P2,2;1:9 x3y9");
  // The letters and punctuation split the text into width 2, height 1, MaxVal 9 and the samples 3
  // and 9: 3 * 255 div 9 = 85 and 9 * 255 div 9 = 255. The final 9 is ended by the end of the data
  // alone.
  EXPECT_EQ(g.GetPixel(0, 0), 85u);
  EXPECT_EQ(g.GetPixel(1, 0), 255u);

  // Samples above MaxVal keep the low 8 bits of n * 255 div MaxVal.
  LoadPxM(g, "P2 1 1 1 2\n");
  // 2 * 255 div 1 = 510, which is 0x1FE, so the low byte 254 remains. The value wraps and is not
  // clamped to 255.
  EXPECT_EQ(g.GetPixel(0, 0), uint32_t((2 * 255) & 0xFF));
}

TEST(PxMRead, LargeFilesAcrossReadBufferBoundaries) {
  // Pixels and numbers that straddle the reader's buffer fills.
  const int w = 301, h = 633; // binary: more than two fills
  // The cast wraps the sum to a byte. Column, row and channel have different steps, so losing or
  // repeating a byte at a buffer boundary shifts the pattern and is noticed.
  auto value = [](int x, int y, int c) { return uint8_t(x * 3 + y * 5 + c * 70); };
  std::string binary = "P6\n301 633\n255\n", ascii = "P3 301 633 255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        // The raw raster alone comes to 301 * 633 * 3 = 571,599 bytes.
        binary += char(value(x, y, c));
        // Numbers are one to three digits long, so they fall at irregular positions and some can
        // be cut in two by a buffer fill.
        ascii += std::to_string(value(x, y, c)) + (c == 2 ? "\n" : " ");
      }
  for (const std::string &file : {binary, ascii}) {
    TPixelGraphic g;
    LoadPxM(g, file);
    // ASSERT stops at the first wrong pixel; after a slip in the data, EXPECT could report most of
    // the 190,533 pixels.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(g.GetPixelColor(x, y), RGBColor(value(x, y, 0), value(x, y, 1), value(x, y, 2)))
            << x << "," << y;
  }
}

TEST(PxMRead, AnyVariantUnderAnyExtension) {
  // A .pgm file holding P6 data is a 24-bit image; each of the three
  // readers recognises only its own magic numbers.
  TPixelGraphic g;
  // The extension deliberately contradicts the content, and the content must win.
  LoadPxM(g, std::string("P6 1 1 255\n") + "\x10\x20\x30", "pgm");
  EXPECT_EQ(g.GetColorRes(), cr24Bit);
  EXPECT_EQ(g.GetPixelColor(0, 0), RGBColor(0x10, 0x20, 0x30));

  // The elements after the first two are zero, so the readers have only the magic number to go by.
  uint8_t h[17] = {'P', '4'};
  EXPECT_TRUE(TPBMFileFormatReader().MatchesSignature(h));
  EXPECT_FALSE(TPGMFileFormatReader().MatchesSignature(h));
  h[1] = '5';
  EXPECT_TRUE(TPGMFileFormatReader().MatchesSignature(h));
  h[1] = '3';
  EXPECT_TRUE(TPPMFileFormatReader().MatchesSignature(h));
  // h holds P3 at this point. The common reader class must not claim it, although the PPM reader
  // just did.
  EXPECT_FALSE(TPxMFileFormatReader().MatchesSignature(h));
}

TEST(PxMRead, ShortFileKeepsWhatWasRead) {
  TPixelGraphic g;
  // Five of the eight samples are present: row 0 is complete and row 1 has one pixel. The error is
  // raised, yet the picture keeps its size and both the full and the partial row, with the rest at
  // 0.
  EXPECT_EQ(Message([&] { LoadPxM(g, std::string("P5 4 2 255\n") + "\x11\x22\x33\x44\x55"); }),
            "PBM, PGM, PPM: Unexpected end of file");
  ASSERT_EQ(g.GetWidth(), 4);
  EXPECT_EQ(g.GetPixel(3, 0), 0x44u);
  EXPECT_EQ(g.GetPixel(0, 1), 0x55u);
  EXPECT_EQ(g.GetPixel(1, 1), 0u);

  EXPECT_EQ(Message([&] { LoadPxM(g, std::string("P6 2 1 255\n") + "\x01\x02\x03\x04"); }),
            "PBM, PGM, PPM: Unexpected end of file");
  EXPECT_EQ(g.GetPixelColor(0, 0), RGBColor(1, 2, 3));
  // Only one of the second pixel's three bytes was present. An incomplete pixel is left at 0 and
  // not stored with one channel set.
  EXPECT_EQ(g.GetPixelColor(1, 0), 0u);

  // The ASCII path follows the same rule: the lone 4 starts a pixel that never completes, while
  // the first pixel is kept.
  EXPECT_EQ(Message([&] { LoadPxM(g, "P3 2 1 255 1 2 3 4"); }),
            "PBM, PGM, PPM: Unexpected end of file");
  EXPECT_EQ(g.GetPixelColor(0, 0), RGBColor(1, 2, 3));
}

TEST(PxMRead, Refusals) {
  struct Case {
    const char *Name;
    std::string Data;
    const char *Message;
  };
  // Three inputs of about 3 MB (3 << 20 characters) that never finish the item being read: a
  // comment without a line feed, separators without a digit, and a number without an end. Each
  // must run to the end of the data and fail there.
  const std::string longComment = "P2 # " + std::string(3 << 20, 'c');
  const std::string longSpace = "P2" + std::string(3 << 20, ' ');
  const std::string longNumber = "P2 " + std::string(3 << 20, '9');
  // Entries containing zero bytes carry an explicit length. "wide samples cut short" has 12 header
  // bytes and 5 data bytes where one pixel of two-byte samples needs 6. In "huge numbers" the
  // width has 23 digits, more than 64 bits can hold, and it must still end in the size refusal and
  // not wrap round to a small valid size.
  const Case cases[] = {
      {"not P", "Q5 1 1 255\n\x01", "PBM, PGM, PPM: Not a PBM, PGM, PPM file"},
      {"variant 7", "P7 1 1 255\n\x01", "PBM, PGM, PPM: Unknown subformat"},
      {"variant 0", "P0 1 1 255\n\x01", "PBM, PGM, PPM: Unknown subformat"},
      {"empty", "", "PBM, PGM, PPM: Unexpected end of file"},
      {"MaxVal 0 ASCII", "P2 1 1 0 0\n", "PBM, PGM, PPM: Not supported subformat"},
      {"MaxVal 0 binary", "P6 1 1 0\n\x01\x02\x03", "PBM, PGM, PPM: Not supported subformat"},
      {"width 0", "P5 0 1 255\n", "PBM, PGM, PPM: Not supported subformat"},
      {"height 0", "P1 1 0\n", "PBM, PGM, PPM: Not supported subformat"},
      {"binary MaxVal 65536", std::string("P5 1 1 65536\n\x00\x01\x00", 16),
       "PBM, PGM, PPM: Not supported subformat"},
      {"wide samples cut short", std::string("P6 1 1 1000\n\x00\x01\x00\x01\x00", 17),
       "PBM, PGM, PPM: Unexpected end of file"},
      {"size over the limit", "P6 100000 100000 255\n", "CreateDIBSection failed"},
      {"huge numbers", "P5 99999999999999999999999 99999999999999 255\n",
       "CreateDIBSection failed"},
      {"header cut short", "P6 10 10", "PBM, PGM, PPM: Unexpected end of file"},
      {"endless comment", longComment, "PBM, PGM, PPM: Unexpected end of file"},
      {"endless separators", longSpace, "PBM, PGM, PPM: Unexpected end of file"},
      {"endless number", longNumber, "PBM, PGM, PPM: Unexpected end of file"},
  };
  for (const Case &c : cases) {
    TPixelGraphic g;
    // Uses ReadPxM because the empty data and the wrong magic numbers have to reach the reader
    // itself, without a signature lookup in front of it.
    EXPECT_EQ(Message([&] { ReadPxM(g, c.Data); }), c.Message) << c.Name;
  }
  TPixelGraphic g;
  // The file is valid here; only the index is wrong. A file holds one picture, so 0 is the only
  // index accepted.
  EXPECT_EQ(Message([&] { ReadPxM(g, "P5 1 1 255\n\x01", 1); }), "PxM: Index invalid");
}

TEST(PxMRead, GetInfo) {
  struct Case {
    std::string Data;
    const char *SubFormat;
    int32_t BitCount;
    const char *Colors;
  };
  // None of these has a raster, and the P6 entry even lacks its MaxVal. GetInfo must answer from
  // the magic number and the two sizes alone.
  const Case cases[] = {
      {"P1 7 3\n", "ASCII", 1, "2"},          {"P2 7 3 255\n", "ASCII", 8, "256"},
      {"P3 7 3 255\n", "ASCII", 24, "16.7M"}, {"P4 7 3\n", "Binary", 1, "2"},
      {"P5 7 3 255\n", "Binary", 8, "256"},   {"P6 7 3\n", "Binary", 24, "16.7M"}};
  // The PBM reader reports on all six variants, so GetInfo does not depend on the reader's class
  // either.
  TPBMFileFormatReader reader;
  for (const Case &c : cases) {
    TMemoryStream s(Bytes(c.Data));
    std::string sub, details, colors;
    int32_t w, h, bits, count;
    reader.GetInfo(s, 0, sub, details, w, h, colors, bits, count);
    EXPECT_EQ(sub, c.SubFormat) << c.Data;
    EXPECT_EQ(details, "");
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(bits, c.BitCount);
    EXPECT_EQ(colors, c.Colors);
    EXPECT_EQ(count, 1);
  }
  TMemoryStream s(Bytes("P5 1 1 255\n"));
  std::string a, b, c;
  int32_t w, h, bits, count;
  // GetInfo refuses a wrong index with its own text, which differs from the message Read gives for
  // the same mistake.
  EXPECT_EQ(Message([&] { reader.GetInfo(s, 1, a, b, w, h, c, bits, count); }),
            "PBM, PGM, PPM: Invalid value for Index");
  TMemoryStream bad(Bytes("X5 1 1"));
  EXPECT_EQ(Message([&] { reader.GetInfo(bad, 0, a, b, w, h, c, bits, count); }),
            "PBM, PGM, PPM: Not a PBM, PGM, PPM file");
}

TEST(PxMRead, AbortStopsAfterTheCurrentRow) {
  TPixelGraphic g;
  int rows = 0;
  g.SetOnProgress([&](TObject *Sender, int32_t Step, int32_t Max, bool &Abort) {
    EXPECT_NE(Sender, static_cast<TObject *>(&g)); // the reader reports
    EXPECT_EQ(Max, 3);
    ++rows;
    // Requests the abort on the first report, Step 0. Row 0 has been stored by then, and rows 1
    // and 2 must never be reported.
    Abort = Step == 0;
  });
  int ends = 0;
  // The end event must come exactly once for an aborted read as well, so that a progress display
  // can close.
  g.SetOnProgressEnd([&](TObject *) { ++ends; });
  // An abort is not an error: Read returns normally, and an exception here would fail the test.
  ReadPxM(g, std::string("P5 1 3 255\n") + "\x01\x02\x03");
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(g.GetPixel(0, 0), 1u);
  EXPECT_EQ(g.GetPixel(0, 1), 0u);
}

// ---- writing

TEST(PxMWrite, ExactAsciiOutput) {
  BinaryOption ascii(false);
  TPixelGraphic bw;
  MakeBlackWhite(bw, 3, 2);
  bw.SetPixel(0, 0, 1);
  bw.SetPixel(2, 1, 1);
  TPBMFileFormatWriter pbm;
  // Only (0,0) and (2,1) were set to white, index 1, and the writer inverts: white becomes 0 and
  // black becomes 1. Values are split by single spaces, with none at the end of a line.
  EXPECT_EQ(WriteWith(pbm, bw), "P1\n3 2\n0 1 1\n1 1 0\n");

  TPixelGraphic gray;
  MakeGray(gray, 3, 1);
  gray.SetPixel(0, 0, 0);
  gray.SetPixel(1, 0, 99);
  gray.SetPixel(2, 0, 255);
  TPGMFileFormatWriter pgm;
  EXPECT_EQ(WriteWith(pgm, gray), "P2\n3 1\n255\n0 99 255\n");

  TPixelGraphic rgb;
  rgb.SetSize(2, 1, cr24Bit);
  rgb.SetPixel(0, 0, RGBColor(1, 22, 255));
  rgb.SetPixel(1, 0, RGBColor(100, 0, 7));
  TPPMFileFormatWriter ppm;
  EXPECT_EQ(WriteWith(ppm, rgb), "P3\n2 1\n255\n1 22 255 100 0 7\n");
}

TEST(PxMWrite, ExactBinaryOutput) {
  BinaryOption binary(true);
  // 10 x 2 black and white: "P4", the sizes, 2 rows of 2 bytes.
  TPixelGraphic bw;
  MakeBlackWhite(bw, 10, 2);
  for (int x = 0; x < 10; ++x)
    bw.SetPixel(x, 0, x % 2);
  TPBMFileFormatWriter pbm;
  const std::string out = WriteWith(pbm, bw);
  // The header is 8 bytes, and 10 pixels need 2 bytes per row, so two rows add 4.
  ASSERT_EQ(out.size(), 8u + 4u);
  EXPECT_EQ(out.substr(0, 8), "P4\n10 2\n");
  // Row 0 alternates black and white starting with black, and black is a 1 bit: 10101010 is 0xAA,
  // and the last two pixels give 10 in the next byte.
  EXPECT_EQ(uint8_t(out[8]), 0xAAu);
  // Only the top two bits belong to pixels 8 and 9. The mask leaves the six padding bits out of
  // the comparison, so their value is not fixed by this test.
  EXPECT_EQ(uint8_t(out[9]) & 0xC0, 0x80u);
  EXPECT_EQ(uint8_t(out[10]), 0xFFu); // row 2 all black
  EXPECT_EQ(uint8_t(out[11]) & 0xC0, 0xC0u);

  TPixelGraphic gray;
  MakeGray(gray, 2, 1);
  gray.SetPixel(1, 0, 200);
  TPGMFileFormatWriter pgm;
  // The zero sample is appended as a single char, because a string literal would end at it.
  EXPECT_EQ(WriteWith(pgm, gray), std::string("P5\n2 1\n255\n") + '\0' + "\xC8");

  TPixelGraphic rgb;
  rgb.SetSize(1, 1, cr24Bit);
  rgb.SetPixel(0, 0, RGBColor(1, 2, 3));
  TPPMFileFormatWriter ppm;
  EXPECT_EQ(WriteWith(ppm, rgb), "P6\n1 1\n255\n\x01\x02\x03");
}

TEST(PxMWrite, TrueColorSavedAsGraymapIsConvertedFirst) {
  BinaryOption ascii(false);
  TPixelGraphic rgb;
  rgb.SetSize(3, 2, cr24Bit);
  rgb.SetPixel(0, 0, RGBColor(255, 255, 255));
  rgb.SetPixel(1, 1, RGBColor(128, 128, 128));
  // A 24-bit picture has to lose colour to become a graymap. Ignoring the warning lets the save go
  // ahead with the conversion.
  rgb.SetSaveColorResWarningAction(pgwaIgnore);
  TMemoryStream s;
  rgb.SaveToStreamFormat(s, "pgm");
  const std::string out(s.Data().begin(), s.Data().end());
  EXPECT_EQ(out.substr(0, 11), "P2\n3 2\n255\n");
  // Three header lines (magic number, sizes, MaxVal) plus two rows make five line feeds.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3 + 2); // one line per row
  TPixelGraphic back;
  LoadPxM(back, out);
  // Pixels with equal channels must keep their level through the conversion, so 128, 128, 128
  // comes back as 128. The unset pixel (2,1) is black and comes back as 0.
  EXPECT_EQ(back.GetPixel(0, 0), 255u);
  EXPECT_EQ(back.GetPixel(1, 1), 128u);
  EXPECT_EQ(back.GetPixel(2, 1), 0u);
}

TEST(PxMWrite, Refusals) {
  // Never given a size, so its width and height are 0.
  TPixelGraphic empty;
  TPBMFileFormatWriter pbm;
  TPGMFileFormatWriter pgm;
  TPPMFileFormatWriter ppm;
  EXPECT_EQ(Message([&] { WriteWith(ppm, empty); }), "PBM, PGM, PPM: Width = 0 or Height = 0");

  TPixelGraphic rgb;
  rgb.SetSize(2, 2, cr24Bit);
  // WriteWith skips the conversion a normal save would do, so the writer sees the unsuitable
  // colour resolution and must refuse it.
  EXPECT_EQ(Message([&] { WriteWith(pbm, rgb); }), "PBM: Invalid color resolution");
  EXPECT_EQ(Message([&] { WriteWith(pgm, rgb); }), "PGM: Invalid color resolution");
  TPixelGraphic four;
  four.SetSize(2, 2, cr4Bit);
  EXPECT_EQ(Message([&] { WriteWith(ppm, four); }), "PPM: Invalid color resolution");

  // The common writer takes its format from the extension. "pnm" names none of the three, and the
  // message must quote it.
  TPXMFileFormatWriter foreign;
  foreign.SetExtension("pnm");
  EXPECT_EQ(Message([&] { WriteWith(foreign, rgb); }),
            "PBM, PGM, PPM: Unknown file extension \"pnm\"");
}

TEST(PxMWrite, RoundTripsBothVariants) {
  TempDir dir;
  for (bool binary : {false, true}) {
    // Lives for one pass of the loop, so the setting is restored before the other variant is
    // tried.
    BinaryOption option(binary);
    TPixelGraphic bw, gray, rgb;
    // The widths are deliberately odd. 37 one-bit pixels take 5 bytes with 3 bits left over, so a
    // mistake in row padding would shift the rows that follow.
    MakeBlackWhite(bw, 37, 5);
    MakeGray(gray, 29, 4);
    rgb.SetSize(31, 3, cr24Bit);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 37; ++x) {
        bw.SetPixel(x, y, (x * 7 + y) % 3 == 0);
        gray.SetPixel(x, y, uint32_t(x * 9 + y * 31));
        rgb.SetPixel(x, y, RGBColor(x * 8, y * 60, x * y * 3 + 1));
      }
    struct Item {
      TPixelGraphic *G;
      const char *Ext;
    } items[] = {{&bw, "pbm"}, {&gray, "pgm"}, {&rgb, "ppm"}};
    for (const Item &it : items) {
      const std::string file = dir.File(std::string("rt.") + it.Ext);
      it.G->SetSaveColorResWarningAction(pgwaRaise); // the right kind needs no conversion
      // Saving and loading go through the file extension and the content lookup, so the choice of
      // writer and reader is tested along with the data.
      it.G->SaveToFile(file);
      TPixelGraphic back;
      back.LoadFromFile(file);
      // Sizes, colour resolution and palette length are asserted first, since the loops below
      // index both pictures with the same bounds.
      ASSERT_EQ(back.GetWidth(), it.G->GetWidth()) << it.Ext << binary;
      ASSERT_EQ(back.GetHeight(), it.G->GetHeight());
      ASSERT_EQ(back.GetColorRes(), it.G->GetColorRes());
      ASSERT_EQ(back.PaletteCount(), it.G->PaletteCount());
      for (int32_t i = 0; i < back.PaletteCount(); ++i)
        EXPECT_EQ(back.GetPaletteEntry(i), it.G->GetPaletteEntry(i));
      for (int32_t y = 0; y < back.GetHeight(); ++y)
        for (int32_t x = 0; x < back.GetWidth(); ++x)
          ASSERT_EQ(back.GetPixel(x, y), it.G->GetPixel(x, y)) << it.Ext << binary << x << y;
    }
  }
}

TEST(PxMWrite, ImageMagickDecodesOurFiles) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir dir;
  for (bool binary : {false, true}) {
    BinaryOption option(binary);
    TPixelGraphic bw, gray, rgb;
    MakeBlackWhite(bw, 13, 6);
    MakeGray(gray, 13, 6);
    rgb.SetSize(13, 6, cr24Bit);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 13; ++x) {
        bw.SetPixel(x, y, (x + y) % 2);
        // The factors keep every value within a byte: at most 12 * 19 + 5 * 3 = 243 here, and 228,
        // 200 and 195 to 255 for the colour channels below.
        gray.SetPixel(x, y, uint32_t(x * 19 + y * 3));
        rgb.SetPixel(x, y, RGBColor(x * 19, y * 40, 255 - x * y));
      }
    TPBMFileFormatWriter pbm;
    TPGMFileFormatWriter pgm;
    TPPMFileFormatWriter ppm;
    struct Item {
      TPixelGraphic *G;
      TFileFormatWriter *W;
    } items[] = {{&bw, &pbm}, {&gray, &pgm}, {&rgb, &ppm}};
    for (const Item &it : items) {
      const std::string file = dir.File("im." + it.W->GetExtension());
      {
        // The inner block destroys the stream, and so closes the file, before ImageMagick opens
        // it.
        TFileStream f(file, fmCreate);
        it.W->Write(f, *it.G);
      }
      // Equality is exact here, unlike in the 16-bit test: these samples use the full 0 to 255
      // range and need no scaling, so there is no rounding to differ over.
      EXPECT_EQ(ImageMagickRGB(file, dir.File("im.rgb")), OurRGB(*it.G))
          << it.W->GetExtension() << (binary ? " binary" : " ascii");
    }
  }
}

// ---- files no one here wrote

TEST(PxMRead, LibtiffPortableMaps) {
  REQUIRE_TESTDATA();
  struct Case {
    const char *File;
    TColorRes Res;
  } cases[] = {{"minisblack-1c-8b.pgm", cr8Bit},
               {"miniswhite-1c-1b.pbm", cr1Bit},
               {"rgb-3c-8b.ppm", cr24Bit}};
  // Only remembered here and not skipped on, because size and colour resolution can be checked
  // without ImageMagick.
  const bool im = HaveImageMagick();
  TempDir dir;
  for (const Case &c : cases) {
    const std::string file = TestDataDir() + "/libtiff-images/" + c.File;
    TPixelGraphic g;
    ASSERT_NO_THROW(g.LoadFromFile(file)) << c.File;
    EXPECT_EQ(g.GetWidth(), 157);
    EXPECT_EQ(g.GetHeight(), 151);
    EXPECT_EQ(g.GetColorRes(), c.Res);
    if (im) {
      EXPECT_EQ(OurRGB(g), ImageMagickRGB(file, dir.File("ref.rgb"))) << c.File;
    }
  }
  // Comes after the loop so that the other checks have already run; the skip only reports that the
  // pixel comparison was left out.
  if (!im) GTEST_SKIP() << "ImageMagick's convert is not installed: pixels not cross-checked";
}
