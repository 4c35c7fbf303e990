// PCX: hand-made files of the four accepted layouts, run-length rules,
// short lines and files, refusals, GetInfo, and a cross-check of the
// fixtures with ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FormatTestUtil.h"
#include "TestUtil.h"
#include "pgraphic/formats/FileFormat.h"
#include "pgraphic/formats/PCX.h"
#include "platform/kernel/Streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Header fields that the tests vary. The edges are inclusive, so the defaults describe a picture
// of one pixel by one, with 8 bits in one plane. BytesPerLine counts the bytes of one plane, not
// of the whole line.
struct PcxSpec {
  uint8_t Version = 5, BitsPerPixel = 8, NPlanes = 1, Reserved = 0;
  int16_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  uint16_t BytesPerLine = 0, PaletteInfo = 1;
  Bytes ColorMap; // up to 48 bytes
};

// Builds the 128-byte header. Bytes that are not set here stay zero.
Bytes Header(const PcxSpec &s) {
  Bytes b(128, 0);
  b[0] = 0x0A;
  b[1] = s.Version;
  b[2] = 1;
  b[3] = s.BitsPerPixel;
  // Numbers are stored low byte first. Negative edges go through uint16_t: -5 becomes 0xFFFB and
  // is stored as FB FF.
  auto put16 = [&](int at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  };
  put16(4, uint16_t(s.XMin));
  put16(6, uint16_t(s.YMin));
  put16(8, uint16_t(s.XMax));
  put16(10, uint16_t(s.YMax));
  put16(12, 72);
  put16(14, 72);
  // The map starts at byte 16 and the next field at 64, hence the limit of 48 bytes; the copy
  // itself does not check it. A shorter map leaves its remaining entries black.
  std::copy(s.ColorMap.begin(), s.ColorMap.end(), b.begin() + 16);
  b[64] = s.Reserved;
  b[65] = s.NPlanes;
  put16(66, s.BytesPerLine);
  put16(68, s.PaletteInfo);
  return b;
}

// Run-length encodes whole lines; runs never cross a line.
Bytes Encode(const Bytes &Data, size_t LineLength) {
  // Data must be a whole number of lines and LineLength must not be 0, because the inner loop runs
  // to the end of its line without looking at the size of Data.
  Bytes out;
  for (size_t l = 0; l < Data.size(); l += LineLength)
    for (size_t i = l; i < l + LineLength;) {
      size_t n = 1;
      // The count has six bits, so a run ends at 63: seventy bytes of 05 become FF 05 C7 05.
      while (i + n < l + LineLength && n < 63 && Data[i + n] == Data[i])
        ++n;
      // A single byte of 0xC0 or more needs a count of one in front, or it would be read as a
      // count itself: C5 becomes C1 C5, while 05 stays as it is.
      if (n > 1 || Data[i] >= 0xC0) out.push_back(uint8_t(0xC0 | n));
      out.push_back(Data[i]);
      i += n;
    }
  return out;
}

Bytes Cat(Bytes A, const Bytes &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// The marker byte and 256 entries of red, green and blue, 769 bytes together. It has to be the
// last part of the file, because the reader looks for the marker 769 bytes before the end.
Bytes TrailingPalette(const std::function<TColor(int)> &Color) {
  Bytes p = {0x0C};
  for (int i = 0; i < 256; ++i) {
    const TColor c = Color(i);
    p.insert(p.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
  }
  return p;
}

// Goes through the general stream loader instead of calling TPCXFileFormatReader, so the tests
// also depend on the data being recognised as PCX.
void LoadPcx(TPixelGraphic &G, const Bytes &Data) {
  TMemoryStream s(Data);
  LoadGraphicFromStream(G, s, "", 0);
}

using fmttest::HaveImageMagick;
using fmttest::ImageMagickRGB;
using fmttest::Message;
using fmttest::OurRGB;

// Each channel has its own formula, so swapped planes show up. The largest picture made with it,
// 13 x 5, ends at (240, 200, 111), so no channel leaves 0..255. Blue stays above 0, which tells a
// decoded pixel from one left at 0.
TColor Pattern24(int x, int y) {
  return RGBColor(x * 20, y * 50, 255 - x * y * 3);
}

// 24-bit file of W x H with the pattern above; planes red, green, blue.
Bytes Make24(int W, int H, uint16_t BytesPerLine) {
  // The picture starts at (10, 20), not at the origin, so a reader that takes XMax and YMax for
  // the size gets it wrong.
  PcxSpec s;
  s.NPlanes = 3;
  s.XMin = 10;
  s.YMin = 20;
  s.XMax = int16_t(10 + W - 1);
  s.YMax = int16_t(20 + H - 1);
  s.BytesPerLine = BytesPerLine;
  Bytes lines;
  for (int y = 0; y < H; ++y)
    for (int plane = 0; plane < 3; ++plane)
      for (int x = 0; x < BytesPerLine; ++x) {
        // Columns from W on are padding. With BytesPerLine below W the line is simply cut: 4 bytes
        // for 9 pixels store x = 0..3 only.
        const TColor c = x < W ? Pattern24(x, y) : 0;
        lines.push_back(plane == 0 ? GetRValue(c) : plane == 1 ? GetGValue(c) : GetBValue(c));
      }
  // The three planes of a row form one line for the run-length code, so a run may pass from one
  // plane into the next.
  return Cat(Header(s), Encode(lines, size_t(BytesPerLine) * 3));
}

// Red equals the index, so all 256 entries differ. Green wraps: entry 100 is (100, 44, 155).
TColor Pattern8(int i) {
  return RGBColor(i, (i * 3) & 0xFF, 255 - i);
}

Bytes Make8(int W, int H) {
  PcxSpec s;
  s.XMax = int16_t(W - 1);
  s.YMax = int16_t(H - 1);
  // Rounded up to an even number: 7 pixels take 8 bytes, 6 take 6. The loop below fills the
  // padding column with pattern values too, not with zeros.
  s.BytesPerLine = uint16_t(W + (W & 1));
  Bytes lines;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < s.BytesPerLine; ++x)
      lines.push_back(uint8_t(x * 16 + y));
  return Cat(Cat(Header(s), Encode(lines, s.BytesPerLine)), TrailingPalette(Pattern8));
}

} // namespace

// ---- the four layouts

TEST(PCXRead, TwentyFourBitPlanes) {
  TPixelGraphic g;
  // Five pixels are stored in six bytes per plane, so the reader has to step over one padding byte
  // before the next plane.
  LoadPcx(g, Make24(5, 3, 6));
  ASSERT_EQ(g.GetColorRes(), cr24Bit);
  ASSERT_EQ(g.GetWidth(), 5); // edges 10..14 and 20..22
  ASSERT_EQ(g.GetHeight(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(g.GetPixelColor(x, y), Pattern24(x, y)) << x << y;
}

TEST(PCXRead, EightBitWithTrailingPalette) {
  TPixelGraphic g;
  LoadPcx(g, Make8(7, 4));
  ASSERT_EQ(g.GetColorRes(), cr8Bit);
  ASSERT_EQ(g.PaletteCount(), 256);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(g.GetPaletteEntry(i), Pattern8(i)) << i;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(g.GetPixel(x, y), uint32_t(x * 16 + y));
}

TEST(PCXRead, FourBitPlanesWithHeaderPaletteOrSystemColors) {
  // 10 pixels whose index is x (and 15 for the last two): planes 0..3 hold
  // bits 0..3 of each index, most significant bit first.
  const uint8_t index[10] = {0, 1, 2, 3, 4, 5, 6, 7, 15, 15};
  Bytes line;
  for (int k = 0; k < 4; ++k) {
    // Plane 0 collects the odd indexes, at x = 1, 3, 5, 7, 8 and 9, which gives 0x55C0 and the
    // bytes 55 C0. The second one needs a count in front, so the line goes through Encode below.
    uint16_t bits = 0;
    for (int x = 0; x < 10; ++x)
      if (index[x] & (1 << k)) bits |= uint16_t(0x8000 >> x);
    line.push_back(uint8_t(bits >> 8));
    line.push_back(uint8_t(bits));
  }
  PcxSpec s;
  s.BitsPerPixel = 1;
  s.NPlanes = 4;
  s.XMax = 9;
  s.BytesPerLine = 2;
  for (int i = 0; i < 16; ++i)
    s.ColorMap.insert(s.ColorMap.end(), {uint8_t(i * 16), 1, 2});
  // Pixels and header palette are the same in both rounds; the version byte alone decides whether
  // the palette is used.
  for (uint8_t version : {5, 3}) {
    s.Version = version;
    TPixelGraphic g;
    LoadPcx(g, Cat(Header(s), Encode(line, 8)));
    ASSERT_EQ(g.GetColorRes(), cr4Bit);
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(g.GetPixel(x, 0), index[x]) << x;
    if (version == 3) {
      EXPECT_EQ(g.GetPaletteIdent(), pSys16); // the header palette is not used
    } else {
      ASSERT_EQ(g.PaletteCount(), 16);
      EXPECT_EQ(g.GetPaletteEntry(5), RGBColor(80, 1, 2));
    }
  }
}

TEST(PCXRead, OneBitIsAlwaysBlackAndWhite) {
  PcxSpec s;
  s.BitsPerPixel = 1;
  s.XMax = 11;
  s.YMax = 1;
  s.BytesPerLine = 2;
  s.ColorMap = {200, 0, 0, 0, 200, 0}; // ignored
  TPixelGraphic g;
  // The low half of the 0xFF lies behind pixel 11. It is set in the file so that the last check
  // can tell whether the reader clears it.
  LoadPcx(g, Cat(Header(s), Encode({0xA5, 0xFF, 0x0F, 0x00}, 2)));
  ASSERT_EQ(g.GetColorRes(), cr1Bit);
  ASSERT_EQ(g.PaletteCount(), 2);
  EXPECT_EQ(g.GetPaletteEntry(0), RGBColor(0, 0, 0));
  EXPECT_EQ(g.GetPaletteEntry(1), RGBColor(255, 255, 255));
  const char *rows[2] = {"101001011111", "000011110000"};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(g.GetPixel(x, y), uint32_t(rows[y][x] - '0'));
  // The bits after the last pixel are cleared.
  EXPECT_EQ(g.ScanLine(0)[1] & 0x0F, 0);
}

// ---- run-length rules and short lines

TEST(PCXRead, RunsStopAtTheEndOfALine) {
  // Encode ends its runs with the line and cannot make this input, so the codes are written out.
  // 0xC5 means five copies of 9, of which a line of three bytes takes three.
  PcxSpec s;
  s.XMax = 2;
  s.YMax = 1;
  s.BytesPerLine = 3;
  TPixelGraphic g;
  // A run of 5 fills line 1 and drops the rest; line 2 starts with a fresh byte.
  LoadPcx(g, Cat(Cat(Header(s), {0xC5, 9, 1, 2, 3}), TrailingPalette(Pattern8)));
  const uint32_t want[2][3] = {{9, 9, 9}, {1, 2, 3}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(g.GetPixel(x, y), want[y][x]);
}

TEST(PCXRead, ShortBytesPerLineStaysInsideTheLine) {
  // Lines shorter than the width: the pixels they do not cover stay 0.
  TPixelGraphic g;
  LoadPcx(g, Make24(9, 2, 4)); // only 4 of 9 pixels per plane
  for (int x = 0; x < 9; ++x)
    EXPECT_EQ(g.GetPixelColor(x, 1), x < 4 ? Pattern24(x, 1) : 0u) << x;

  // The same graphic is loaded again and again here, so the zeros expected below also need the
  // earlier picture to be gone. The settings of s carry over from one load to the next as well.
  PcxSpec s;
  s.BitsPerPixel = 1;
  s.NPlanes = 4;
  s.XMax = 39;
  s.BytesPerLine = 1; // 8 of 40 pixels
  // These bytes are codes: the first FF is a count of 63 and the second its value. The run is cut
  // at the four bytes of the line and fills all four planes, so pixels 0 to 7 get index 15.
  LoadPcx(g, Cat(Header(s), {0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(g.GetPixel(7, 0), 15u);
  EXPECT_EQ(g.GetPixel(8, 0), 0u);
  EXPECT_EQ(g.GetPixel(39, 0), 0u);

  s.BitsPerPixel = 8;
  s.NPlanes = 1;
  s.BytesPerLine = 0; // nothing at all per line
  LoadPcx(g, Cat(Header(s), TrailingPalette(Pattern8)));
  EXPECT_EQ(g.GetWidth(), 40);
  EXPECT_EQ(g.GetPixel(0, 0), 0u);

  s.BitsPerPixel = 1;
  s.BytesPerLine = 1; // 1 bit, 8 of 40 pixels
  // 0x5A is below 0xC0 and stands for itself: 01011010, so pixel 1 is set.
  LoadPcx(g, Cat(Header(s), {0x5A}));
  EXPECT_EQ(g.GetPixel(1, 0), 1u);
  EXPECT_EQ(g.GetPixel(8, 0), 0u);
}

TEST(PCXRead, CodesAcrossReadBufferBoundaries) {
  // Lines of an odd number of bytes made mostly of two-byte codes: over
  // 800 KB some count byte lands on the last byte of every buffer fill.
  const int w = 4000, h = 100;
  PcxSpec s;
  s.XMax = w - 1;
  s.YMax = h - 1;
  s.BytesPerLine = w;
  Bytes data;
  for (int y = 0; y < h; ++y) {
    // The row number stays below 100 and is a single byte without a count. A line is therefore 1 +
    // 2 * 3999 = 7999 bytes long, and count bytes change between even and odd offsets from row to
    // row.
    data.push_back(uint8_t(y));
    for (int x = 1; x < w; ++x)
      data.insert(data.end(), {0xC1, uint8_t(x * 7 + y)});
  }
  TPixelGraphic g;
  LoadPcx(g, Cat(Cat(Header(s), data), TrailingPalette(Pattern8)));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(g.GetPixel(x, y), x == 0 ? uint32_t(y) : uint32_t(uint8_t(x * 7 + y))) << x << y;
}

TEST(PCXRead, Refusals) {
  // An 8-bit picture of 4 x 4 from which the refused headers below are derived.
  PcxSpec good;
  good.XMax = 3;
  good.YMax = 3;
  good.BytesPerLine = 4;
  // Sevens are below 0xC0, so they can follow the header without encoding.
  const Bytes pixels(16, 7);
  struct Case {
    const char *Name;
    Bytes Data;
    const char *Message;
  };
  PcxSpec gray = good;
  gray.PaletteInfo = 2;
  PcxSpec reserved = good;
  reserved.Reserved = 1;
  PcxSpec planes = good;
  planes.NPlanes = 4;
  PcxSpec bits2 = good;
  bits2.BitsPerPixel = 2;
  PcxSpec huge = good;
  huge.NPlanes = 3;
  // These edges give 65536 pixels each way, about 12.9 GB at 24 bits. The case holds no pixel
  // data, so the refusal has to come from the size alone.
  huge.XMin = -32768;
  huge.XMax = 32767;
  huge.YMin = -32768;
  huge.YMax = 32767;
  PcxSpec negative = good;
  // 1 - 5 + 1 gives a width of -3.
  negative.XMin = 5;
  negative.XMax = 1;
  Bytes noMarker = Cat(Cat(Header(good), pixels), TrailingPalette(Pattern8));
  noMarker[noMarker.size() - 769] = 0x0B;
  const Case cases[] = {
      {"grey-scale PaletteInfo", Cat(Header(gray), pixels), "PCX: Unknown subformat"},
      {"reserved byte", Cat(Header(reserved), pixels), "PCX: Unknown subformat"},
      {"8 bits, 4 planes", Cat(Header(planes), pixels), "PCX: Unknown subformat"},
      {"2 bits", Cat(Header(bits2), pixels), "PCX: Unknown subformat"},
      {"no 0Ch marker", noMarker, "PCX: Unknown subformat"},
      {"shorter than a palette", Cat(Header(good), pixels), "PCX: Unknown subformat"},
      {"header only", Bytes(60, 0x0A), "PCX: Unknown subformat"},
      {"size over the limit", Header(huge), "CreateDIBSection failed"},
      {"negative width", Cat(Header(negative), TrailingPalette(Pattern8)), "Negative width"},
  };
  for (const Case &c : cases) {
    TPixelGraphic g;
    EXPECT_EQ(Message([&] { LoadPcx(g, c.Data); }), c.Message) << c.Name;
  }
  TPCXFileFormatReader reader;
  TPixelGraphic g;
  // The file itself is valid, so only the index of 1 can be the reason for the refusal.
  TMemoryStream s(Make24(2, 2, 2));
  EXPECT_EQ(Message([&] { reader.Read(s, g, 1); }), "PCX: Index invalid");
}

TEST(PCXRead, PaletteInfoZeroReadsAsColour) {
  // Several programs leave PaletteInfo at 0: the file reads as with 1.
  for (const Bytes &file : {Make24(5, 3, 6), Make8(6, 4)}) {
    Bytes zero = file;
    zero[68] = 0;
    zero[69] = 0;
    TPixelGraphic a, b;
    LoadPcx(a, file);
    LoadPcx(b, zero);
    EXPECT_TRUE(fmttest::SameGraphic(a, b)) << a.BitCount();
    // GetInfo reads the header on its own path and must accept the zero as well.
    TPCXFileFormatReader reader;
    TMemoryStream st(zero);
    std::string sub, details, colors;
    int32_t w = 0, h = 0, bits = 0, count = 0;
    EXPECT_EQ(Message([&] { reader.GetInfo(st, 0, sub, details, w, h, colors, bits, count); }),
              "(no exception)");
    EXPECT_EQ(bits, a.BitCount());
  }
}

TEST(PCXRead, CutOffDataKeepsTheDecodedRows) {
  Bytes file = Make24(4, 3, 4);
  // The last row takes 14 bytes: 4 for red, 2 for the run of green, 8 for blue. Cutting 5 leaves
  // blue as C1 FF C1, a count without its value. That row is expected to stay 0 as a whole,
  // although its red and green are complete.
  file.resize(file.size() - 5);
  TPixelGraphic g;
  EXPECT_EQ(Message([&] { LoadPcx(g, file); }), "PCX: Unexpected end of file");
  ASSERT_EQ(g.GetHeight(), 3);
  EXPECT_EQ(g.GetPixelColor(3, 1), Pattern24(3, 1));
  EXPECT_EQ(g.GetPixelColor(0, 2), 0u);
}

TEST(PCXRead, AbortLeavesTheRestAsSized) {
  TPixelGraphic g;
  int starts = 0, ends = 0;
  g.SetOnProgressStart([&](TObject *) { ++starts; });
  g.SetOnProgressEnd([&](TObject *) { ++ends; });
  g.SetOnProgress([&](TObject *, int32_t Step, int32_t Max, bool &Abort) {
    EXPECT_EQ(Max, 3);
    // Step is the row just stored, so rows 0 and 1 are kept and row 2 is not read.
    Abort = Step == 1;
  });
  LoadPcx(g, Make24(4, 3, 4));
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(g.GetPixelColor(2, 1), Pattern24(2, 1));
  EXPECT_EQ(g.GetPixelColor(2, 2), 0u);
}

TEST(PCXRead, GetInfo) {
  struct Case {
    uint8_t Version, Bits, Planes;
    const char *SubFormat, *Colors;
    // Bits times planes, which may go far beyond what Read accepts: 255 * 255 = 65025.
    int32_t BitCount;
  } cases[] = {
      {0, 1, 1, "Version 2.5 (0)", "2", 1},
      {2, 1, 4, "Version 2.8 (2) with Palette", "16", 4},
      {3, 8, 1, "Version 2.8 (3) without Palette", "256", 8},
      {5, 8, 3, "Version 3.0 (5)", "16.7M", 24},
      {4, 8, 4, "", "4294967296", 32}, // any layout is described
      {5, 255, 255, "Version 3.0 (5)", "2^65025", 65025},
  };
  TPCXFileFormatReader reader;
  for (const Case &c : cases) {
    PcxSpec s;
    s.Version = c.Version;
    s.BitsPerPixel = c.Bits;
    s.NPlanes = c.Planes;
    s.XMin = -5;
    s.XMax = 94;
    s.YMax = 49;
    // The header alone is enough for GetInfo; the edges -5 and 94 give the width of 100.
    TMemoryStream st(Header(s));
    std::string sub, details, colors;
    int32_t w, h, bits, count;
    reader.GetInfo(st, 0, sub, details, w, h, colors, bits, count);
    EXPECT_EQ(sub, c.SubFormat);
    EXPECT_EQ(details, "");
    EXPECT_EQ(colors, c.Colors);
    EXPECT_EQ(bits, c.BitCount);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    EXPECT_EQ(count, 1);
  }
  PcxSpec gray;
  gray.PaletteInfo = 2;
  TMemoryStream st(Header(gray));
  std::string a, b, c;
  int32_t w, h, bits, count;
  EXPECT_EQ(Message([&] { reader.GetInfo(st, 0, a, b, w, h, c, bits, count); }),
            "PCX: Unknown subformat");
  // The header is still the refused grey-scale one, so this message shows that the index is
  // checked first.
  EXPECT_EQ(Message([&] { reader.GetInfo(st, 1, a, b, w, h, c, bits, count); }),
            "PCX: Invalid value for Index");
}

TEST(PCXRead, ImageMagickAgreesOnTheFixtures) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir dir;
  for (const Bytes &file : {Make24(13, 5, 14), Make8(9, 6)}) {
    const std::string name = dir.File("fixture.pcx");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is loaded.
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
    TPixelGraphic g;
    g.LoadFromFile(name);
    EXPECT_EQ(ImageMagickRGB(name, dir.File("fixture.rgb")), OurRGB(g)) << g.BitCount();
  }
}
