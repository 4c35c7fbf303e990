// TGA: hand-made files of every depth, with and without run-length
// encoding, in the four origins; refusals and short files; the rules by
// which the framework finds (or does not find) the TGA reader; the writer's
// exact header, round trips and a cross-check with ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "FormatTestUtil.h"
#include "TestUtil.h"
#include "pgraphic/formats/FileFormat.h"
#include "pgraphic/formats/PCX.h"
#include "pgraphic/formats/TGA.h"
#include "platform/kernel/Streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The defaults describe an uncompressed 24-bit file without a map, stored bottom-up and left to
// right. Width and Height start at 0, so a test that loads pixels has to set both.
struct TgaSpec {
  uint8_t IDLength = 0, ColorMapType = 0, ImageType = 2;
  uint16_t FirstIndex = 0, MapLength = 0;
  uint8_t MapEntrySize = 0;
  uint16_t Width = 0, Height = 0;
  uint8_t PixelDepth = 24, Descriptor = 0;
};

// Builds the 18-byte header with 16-bit fields low byte first, so a Width of 300 becomes 2C 01.
// Bytes 8 to 11, the image origin, stay zero.
Bytes Header(const TgaSpec &s) {
  Bytes b(18, 0);
  b[0] = s.IDLength;
  b[1] = s.ColorMapType;
  b[2] = s.ImageType;
  b[3] = uint8_t(s.FirstIndex);
  b[4] = uint8_t(s.FirstIndex >> 8);
  b[5] = uint8_t(s.MapLength);
  b[6] = uint8_t(s.MapLength >> 8);
  b[7] = s.MapEntrySize;
  b[12] = uint8_t(s.Width);
  b[13] = uint8_t(s.Width >> 8);
  b[14] = uint8_t(s.Height);
  b[15] = uint8_t(s.Height >> 8);
  b[16] = s.PixelDepth;
  b[17] = s.Descriptor;
  // The ID text is real, non-zero data: a reader that failed to skip it would take the letters for
  // map or pixel bytes and the colour checks would fail.
  for (int i = 0; i < s.IDLength; ++i)
    b.push_back(uint8_t('A' + i));
  return b;
}

// A is taken by value, so the arguments stay unchanged and calls can be nested in file order:
// header and ID, then map, then pixels.
Bytes Cat(Bytes A, const Bytes &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// The extension has to be passed, because an ordinary TGA file is not recognised by its content.
void LoadTga(TPixelGraphic &G, const Bytes &Data) {
  TMemoryStream s(Data);
  LoadGraphicFromStream(G, s, "tga", 0);
}

// Six distinct colours of a 3 x 2 test image, top row first.
const TColor Six[2][3] = {{RGBColor(255, 0, 0), RGBColor(0, 255, 0), RGBColor(0, 0, 255)},
                          {RGBColor(255, 255, 0), RGBColor(0, 255, 255), RGBColor(255, 0, 255)}};

// The pixel bytes of Six in the file order a descriptor asks for.
Bytes SixPixels(uint8_t Descriptor, int Depth) {
  const bool topDown = Descriptor & 0x20, rightToLeft = Descriptor & 0x10;
  Bytes out;
  for (int row = 0; row < 2; ++row) {
    const int y = topDown ? row : 1 - row;
    for (int i = 0; i < 3; ++i) {
      const TColor c = Six[y][rightToLeft ? 2 - i : i];
      const uint8_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
      if (Depth == 16) {
        const uint16_t w = uint16_t(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        out.insert(out.end(), {uint8_t(w), uint8_t(w >> 8)});
      } else {
        out.insert(out.end(), {b, g, r});
        if (Depth == 32) out.push_back(0x80);
      }
    }
  }
  return out;
}

// Wraps raw pixel bytes of BytesPerPixel into raw packets of one row each.
Bytes RawPackets(const Bytes &Pixels, int BytesPerPixel, int Width) {
  // Pixels must hold whole rows, otherwise the last insert would run past its end. Width may be at
  // most 128, the longest run a packet can describe.
  Bytes out;
  const size_t row = size_t(Width) * BytesPerPixel;
  for (size_t i = 0; i < Pixels.size(); i += row) {
    // A clear top bit marks a raw packet and the low seven bits hold the count less one, so a row
    // of 3 pixels starts with 02h.
    out.push_back(uint8_t(Width - 1));
    out.insert(out.end(), Pixels.begin() + long(i), Pixels.begin() + long(i + row));
  }
  return out;
}

// The reader leaves the three low bits at zero instead of stretching the range: 255 is stored as
// 31 and comes back as 248.
TColor Expect16(TColor C) { // what 5-bit fields give back
  return RGBColor(GetRValue(C) & 0xF8, GetGValue(C) & 0xF8, GetBValue(C) & 0xF8);
}

using fmttest::HaveImageMagick;
using fmttest::ImageMagickRGB;
using fmttest::Message;
using fmttest::OurRGB;

} // namespace

// ---- true colour in every depth, origin and encoding

TEST(TGARead, ColorMappedAllOriginsAndEncodings) {
  for (uint8_t descriptor : {0x00, 0x10, 0x20, 0x30})
    for (bool rle : {false, true}) {
      TgaSpec s;
      s.ColorMapType = 1;
      s.ImageType = rle ? 9 : 1;
      // One map entry for each pixel makes the index equal to the position y * 3 + x, so a
      // misplaced pixel shows up as a wrong index even before its colour is looked at.
      s.MapLength = 6;
      s.MapEntrySize = 24;
      s.Width = 3;
      s.Height = 2;
      s.PixelDepth = 8;
      s.Descriptor = descriptor;
      Bytes map, pixels;
      for (int i = 0; i < 6; ++i) {
        const TColor c = Six[i / 3][i % 3];
        map.insert(map.end(), {GetBValue(c), GetGValue(c), GetRValue(c)});
      }
      for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 3; ++i) {
          const int y = (descriptor & 0x20) ? r : 1 - r;
          // Descriptor 00h gives the file order 3 4 5 0 1 2, and 30h gives 2 1 0 5 4 3. Both must
          // load as the same picture.
          pixels.push_back(uint8_t(y * 3 + ((descriptor & 0x10) ? 2 - i : i)));
        }
      if (rle) pixels = RawPackets(pixels, 1, 3);
      TPixelGraphic g;
      LoadTga(g, Cat(Cat(Header(s), map), pixels));
      ASSERT_EQ(g.GetColorRes(), cr8Bit);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
          EXPECT_EQ(g.GetPixel(x, y), uint32_t(y * 3 + x)) << int(descriptor) << rle;
          EXPECT_EQ(g.GetPixelColor(x, y), Six[y][x]);
        }
    }
}

TEST(TGARead, TrueColorAllDepthsOriginsAndEncodings) {
  for (int depth : {16, 24, 32})
    for (uint8_t descriptor : {0x00, 0x10, 0x20, 0x30})
      for (bool rle : {false, true}) {
        TgaSpec s;
        s.ImageType = rle ? 10 : 2;
        s.Width = 3;
        s.Height = 2;
        s.PixelDepth = uint8_t(depth);
        s.Descriptor = uint8_t(descriptor | 0x08); // low bits (alpha size) are ignored
        s.IDLength = 3;
        Bytes pixels = SixPixels(descriptor, depth);
        // Packets count pixels, not bytes, so the pixel size of 2, 3 or 4 bytes only decides how
        // much data follows each count.
        if (rle) pixels = RawPackets(pixels, depth / 8, 3);
        TPixelGraphic g;
        LoadTga(g, Cat(Header(s), pixels));
        // All three depths end up as cr24Bit; the graphic does not keep the 16 or 32 bits of the
        // file.
        ASSERT_EQ(g.GetColorRes(), cr24Bit);
        ASSERT_EQ(g.GetWidth(), 3);
        ASSERT_EQ(g.GetHeight(), 2);
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < 3; ++x)
            EXPECT_EQ(g.GetPixelColor(x, y), depth == 16 ? Expect16(Six[y][x]) : Six[y][x])
                << "depth " << depth << " descriptor " << int(descriptor) << " rle " << rle
                << " at " << x << "," << y;
      }
}

TEST(TGARead, RunLengthPackets) {
  // 16-bit repeat packet of 7FFFh gives white 248s; a raw packet follows.
  TgaSpec s;
  s.ImageType = 10;
  s.Width = 4;
  s.Height = 1;
  s.PixelDepth = 16;
  TPixelGraphic g;
  // 82h repeats FF 7F three times, and 00h introduces one raw pixel, 001Fh, which is blue. That
  // fills the row of 4, so the last two bytes are surplus and must be ignored.
  LoadTga(g, Cat(Header(s), {0x82, 0xFF, 0x7F, 0x00, 0x1F, 0x00, 0xE0, 0x03}));
  EXPECT_EQ(g.GetPixelColor(0, 0), RGBColor(248, 248, 248));
  EXPECT_EQ(g.GetPixelColor(2, 0), RGBColor(248, 248, 248));
  EXPECT_EQ(g.GetPixelColor(3, 0), RGBColor(0, 0, 248));

  // Packets that cross rows carry on into the next row; a run past the
  // last row is cut at the image's end.
  s.PixelDepth = 8;
  s.ImageType = 11;
  s.Width = 3;
  s.Height = 2;
  // 83h writes four 7s, three into the first file row and one into the next, and 01h adds 9 and
  // 10. The six pixels are then complete, so the 128-pixel run of 42 must leave no trace. The
  // graphic is reused, so this load also has to replace its former size and format.
  LoadTga(g, Cat(Header(s), {0x83, 7, 0x01, 9, 10, 0xFF, 42}));
  ASSERT_EQ(g.GetColorRes(), cr8Bit);
  // File rows are bottom-up: 7 7 7 / 7 9 10.
  const uint32_t want[2][3] = {{7, 9, 10}, {7, 7, 7}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(g.GetPixel(x, y), want[y][x]) << x << "," << y;
}

TEST(TGARead, LargeRunLengthFileAcrossReadBufferBoundaries) {
  // Alternating repeat and raw packets of 24-bit pixels over 900 KB, packets
  // crossing rows: values and positions must survive every buffer refill.
  const int w = 333, h = 903;
  auto value = [](int i) { return RGBColor(i * 7, i / 3, i * 11 + 1); };
  TgaSpec s;
  s.ImageType = 10;
  s.Width = w;
  s.Height = h;
  s.Descriptor = 0x20;
  Bytes data = Header(s);
  std::vector<TColor> want;
  for (int i = 0; int(want.size()) < w * h; ++i) {
    const int n = 1 + (i * 37) % 128;
    const TColor c = value(i);
    if (i % 2) {
      data.insert(data.end(), {uint8_t(0x80 | (n - 1)), GetBValue(c), GetGValue(c), GetRValue(c)});
      want.insert(want.end(), size_t(n), c);
    } else {
      data.push_back(uint8_t(n - 1));
      for (int k = 0; k < n; ++k) {
        const TColor d = value(i + k);
        data.insert(data.end(), {GetBValue(d), GetGValue(d), GetRValue(d)});
        want.push_back(d);
      }
    }
  }
  TPixelGraphic g;
  LoadTga(g, data);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(g.GetPixelColor(x, y), want[size_t(y * w + x)]) << x << y;
}

// ---- colour-mapped and grey

TEST(TGARead, ColorMaps) {
  struct Case {
    const char *Name;
    uint8_t EntrySize;
    // Entries are stored blue first: 30, 20, 10 means RGB(10, 20, 30). The 32-bit case uses FFh
    // and 0 as fourth bytes to show that neither changes the colour.
    Bytes Entry0, Entry1;
  } cases[] = {
      {"24-bit map", 24, {30, 20, 10}, {3, 2, 1}},
      {"32-bit map", 32, {30, 20, 10, 0xFF}, {3, 2, 1, 0}},
      {"16-bit map", 16, {0x00, 0x7C}, {0x1F, 0x00}}, // red, blue
  };
  for (const Case &c : cases) {
    TgaSpec s;
    s.ColorMapType = 1;
    s.ImageType = 1;
    s.MapLength = 2;
    s.MapEntrySize = c.EntrySize;
    s.Width = 2;
    s.Height = 1;
    s.PixelDepth = 8;
    s.IDLength = 5;
    TPixelGraphic g;
    // The pixels are 1, 0, the reverse of their positions, so indices that were merely counted up
    // would fail. The 5 ID bytes lie before the map and must be skipped first.
    LoadTga(g, Cat(Cat(Cat(Header(s), c.Entry0), c.Entry1), {1, 0}));
    ASSERT_EQ(g.GetColorRes(), cr8Bit) << c.Name;
    ASSERT_EQ(g.PaletteCount(), 2) << c.Name;
    if (c.EntrySize == 16) {
      EXPECT_EQ(g.GetPaletteEntry(0), RGBColor(248, 0, 0));
      EXPECT_EQ(g.GetPaletteEntry(1), RGBColor(0, 0, 248));
    } else {
      EXPECT_EQ(g.GetPaletteEntry(0), RGBColor(10, 20, 30)) << c.Name;
      EXPECT_EQ(g.GetPaletteEntry(1), RGBColor(1, 2, 3)) << c.Name;
    }
    EXPECT_EQ(g.GetPixel(0, 0), 1u);
    EXPECT_EQ(g.GetPixel(1, 0), 0u);
  }
}

TEST(TGARead, MapOf300EntriesUsesTheFirst256) {
  TgaSpec s;
  s.ColorMapType = 1;
  s.ImageType = 1;
  s.MapLength = 300;
  s.MapEntrySize = 24;
  s.Width = 1;
  s.Height = 1;
  s.PixelDepth = 8;
  // Entry 255 is stored as 255, 127, 7 and so reads as RGB(7, 127, 255). If only 256 entries were
  // passed over, the pixel would be the first byte of entry 256, which is 0, and not 255.
  Bytes map;
  for (int i = 0; i < 300; ++i)
    map.insert(map.end(), {uint8_t(i), uint8_t(i / 2), 7});
  TPixelGraphic g;
  LoadTga(g, Cat(Cat(Header(s), map), {255}));
  ASSERT_EQ(g.PaletteCount(), 256);
  EXPECT_EQ(g.GetPaletteEntry(255), RGBColor(7, 127, 255));
  EXPECT_EQ(g.GetPixel(0, 0), 255u); // the pixel data was found after all 300 entries
}

TEST(TGARead, MapWithFirstIndexPlacesEntriesThere) {
  TgaSpec s;
  s.ColorMapType = 1;
  s.ImageType = 1;
  s.FirstIndex = 4;
  s.MapLength = 2;
  s.MapEntrySize = 24;
  s.Width = 1;
  s.Height = 1;
  s.PixelDepth = 8;
  TPixelGraphic g;
  // The file holds only the two entries for 4 and 5. The palette still gets 4 + 2 = 6 entries with
  // the gap left black, and the pixel value 5 counts from palette entry 0, not from the first
  // stored entry.
  LoadTga(g, Cat(Header(s), {0, 0, 200, 0, 100, 0, 5}));
  ASSERT_EQ(g.PaletteCount(), 6);
  EXPECT_EQ(g.GetPaletteEntry(0), 0u);
  EXPECT_EQ(g.GetPaletteEntry(4), RGBColor(200, 0, 0));
  EXPECT_EQ(g.GetPaletteEntry(5), RGBColor(0, 100, 0));
  EXPECT_EQ(g.GetPixelColor(0, 0), RGBColor(0, 100, 0));
}

TEST(TGARead, EightBitWithoutMapIsGray) {
  TgaSpec s;
  s.ImageType = 3;
  s.Width = 2;
  s.Height = 1;
  s.PixelDepth = 8;
  s.Descriptor = 0x20;
  TPixelGraphic g;
  // There is no map in the file; the reader supplies the grey palette itself, so index 200 shows
  // as RGB(200, 200, 200).
  LoadTga(g, Cat(Header(s), {0, 200}));
  ASSERT_EQ(g.GetColorRes(), cr8Bit);
  EXPECT_EQ(g.GetPaletteIdent(), pGray256);
  EXPECT_EQ(g.GetPixelColor(1, 0), RGBColor(200, 200, 200));
}

TEST(TGARead, TrueColorSkipsAnUnusedMap) {
  TgaSpec s;
  s.ColorMapType = 1;
  s.MapLength = 3;
  s.MapEntrySize = 15; // not read for 24-bit pixels, only skipped: (3 * 15) div 8 = 5 bytes
  s.Width = 1;
  s.Height = 1;
  TPixelGraphic g;
  // The five 9s are the map. Rounding each 15-bit entry up to 2 bytes would skip 6 bytes and start
  // the pixel one byte late.
  LoadTga(g, Cat(Header(s), {9, 9, 9, 9, 9, 3, 2, 1}));
  EXPECT_EQ(g.GetPixelColor(0, 0), RGBColor(1, 2, 3));
}

// ---- refusals, short files, hostile headers

TEST(TGARead, Refusals) {
  // A 2 x 2 picture at 24 bits needs 12 pixel bytes. The two subformat cases supply 12 bytes after
  // the header, while the uncompressed short case supplies only 7 and breaks off in its second
  // row.
  TgaSpec base;
  base.Width = 2;
  base.Height = 2;
  struct Case {
    const char *Name;
    Bytes Data;
    const char *Message;
  };
  TgaSpec depth15 = base;
  depth15.PixelDepth = 15;
  TgaSpec map15 = base;
  map15.PixelDepth = 8;
  map15.ColorMapType = 1;
  map15.ImageType = 1;
  map15.MapLength = 2;
  map15.MapEntrySize = 15;
  // Only the header is given, and the message is about creating the bitmap and not about a read
  // error, so the size is refused before any pixel is read.
  TgaSpec huge = base;
  huge.Width = 65535;
  huge.Height = 65535;
  // Packet 81h covers two of the four pixels. One case ends after that complete packet, the other
  // in the middle of its 3-byte colour, and both must give the same message.
  TgaSpec rle = base;
  rle.ImageType = 10;
  const Case cases[] = {
      {"depth 15", Cat(Header(depth15), Bytes(12, 0)), "TGA: Not supported subformat"},
      {"15-bit map", Cat(Header(map15), Bytes(12, 0)), "TGA: Not supported subformat"},
      {"size over the limit", Header(huge), "CreateDIBSection failed"},
      {"header cut short", Bytes(10, 0), "Stream read error"},
      {"uncompressed cut short", Cat(Header(base), Bytes(7, 0)), "Stream read error"},
      {"run-length cut short", Cat(Header(rle), {0x81, 1, 2, 3}), "TGA: Unexpected end of file"},
      {"repeat value cut short", Cat(Header(rle), {0x81, 1}), "TGA: Unexpected end of file"},
  };
  for (const Case &c : cases) {
    TPixelGraphic g;
    EXPECT_EQ(Message([&] { LoadTga(g, c.Data); }), c.Message) << c.Name;
  }
  TPixelGraphic g;
  TTGAFileFormatReader reader;
  // The data is complete here, so the index 1 is the sole reason for the refusal: a TGA file holds
  // one image, with index 0.
  TMemoryStream s(Cat(Header(base), Bytes(12, 0)));
  EXPECT_EQ(Message([&] { reader.Read(s, g, 1); }), "TGA: Index invalid");
}

TEST(TGARead, ShortFileKeepsDecodedPixels) {
  TgaSpec s;
  s.ImageType = 10;
  s.Width = 2;
  s.Height = 2;
  TPixelGraphic g;
  // First file row (the bottom row) complete, the second cut after one pixel.
  EXPECT_EQ(Message([&] {
              // 81h fills the bottom row with RGB(3, 2, 1) and 00h adds one pixel of the top row.
              // The error must not clear what is already decoded, and the pixel that never arrived
              // stays 0.
              LoadTga(g, Cat(Header(s), {0x81, 1, 2, 3, 0x00, 4, 5, 6}));
            }),
            "TGA: Unexpected end of file");
  EXPECT_EQ(g.GetPixelColor(1, 1), RGBColor(3, 2, 1));
  EXPECT_EQ(g.GetPixelColor(0, 0), RGBColor(6, 5, 4));
  EXPECT_EQ(g.GetPixelColor(1, 0), 0u);
}

// Bottom-up rows without padding go straight between the file and the
// pixel memory in bands of rows. Pictures of several bands load as the
// same picture stored top-down (row by row), progress still comes once per
// row, and an abort inside a band leaves the rows after it empty.
TEST(TGARead, BandsOfUnpaddedRows) {
  // A width of 1024 gives rows of 1024 or 3072 bytes. Both are multiples of 4, so the rows need no
  // padding in memory.
  const int w = 1024, h = 1100; // 8-bit: 2 bands, 24-bit: 4
  for (const int depth : {8, 24}) {
    SCOPED_TRACE(depth);
    const size_t rowBytes = size_t(w) * size_t(depth / 8);
    Bytes rows; // file order, bottom row first
    for (int r = 0; r < h; ++r)
      for (size_t i = 0; i < rowBytes; ++i)
        rows.push_back(uint8_t(i * 7 + size_t(r) * 13));
    TgaSpec s;
    s.ImageType = depth == 8 ? 3 : 2;
    s.PixelDepth = uint8_t(depth);
    s.Width = w;
    s.Height = h;
    Bytes topDownRows;
    // Reverses the order of the rows but not the bytes within them; together with descriptor 20h
    // this describes the same picture.
    for (int r = h - 1; r >= 0; --r)
      topDownRows.insert(topDownRows.end(), rows.begin() + long(r * rowBytes),
                         rows.begin() + long((r + 1) * rowBytes));
    TgaSpec t = s;
    t.Descriptor = 0x20;
    TPixelGraphic banded, byRow;
    LoadTga(banded, Cat(Header(s), rows));
    LoadTga(byRow, Cat(Header(t), topDownRows));
    // The comparisons below treat the pixel memory as one block, which is valid only if rows have
    // no padding.
    ASSERT_EQ(banded.RowSize(), int32_t(rowBytes));
    // Bits() starts with the bottom row, just like a bottom-up file, so memory and file bytes can
    // be compared without reordering.
    EXPECT_EQ(std::memcmp(banded.Bits(), rows.data(), rows.size()), 0);
    EXPECT_EQ(std::memcmp(byRow.Bits(), rows.data(), rows.size()), 0);

    const int stop = 700; // inside the second band either way
    TPixelGraphic g;
    int steps = 0;
    // Steps count from 0 and run once per row, even though several rows are read at a time. Abort
    // becomes true only at step 700.
    g.SetOnProgress([&](TObject *, int32_t Step, int32_t Max, bool &Abort) {
      EXPECT_EQ(Step, steps);
      EXPECT_EQ(Max, h);
      ++steps;
      Abort = Step == stop;
    });
    // An abort is not an error: the load returns normally and leaves a partly filled graphic.
    LoadTga(g, Cat(Header(s), rows));
    EXPECT_EQ(steps, stop + 1);
    // The row whose progress call asks for the abort is already stored, so 701 rows are kept. At 8
    // bits that is 717824 bytes, and the remaining 399 rows must be zero.
    const size_t kept = size_t(stop + 1) * rowBytes;
    EXPECT_EQ(std::memcmp(g.Bits(), rows.data(), kept), 0);
    EXPECT_EQ(std::count(g.Bits() + kept, g.Bits() + rows.size(), 0), long(rows.size() - kept));
  }
}

TEST(TGARead, GetInfo) {
  struct Case {
    uint8_t ImageType, Depth;
    const char *SubFormat, *Details, *Colors;
  } cases[] = {
      {1, 8, "Uncompressed", "Color-mapped", "256"},
      {2, 16, "Uncompressed", "True-color", "65536"},
      {3, 8, "Uncompressed", "\"Black-and-white\"", "256"},
      {9, 8, "Run-length encoded", "Color-mapped", "256"},
      {10, 24, "Run-length encoded", "True-color", "16.7M"},
      {11, 32, "Run-length encoded", "\"Black-and-white\"", "16.7M ?"},
  };
  TTGAFileFormatReader reader;
  for (const Case &c : cases) {
    TgaSpec s;
    s.ImageType = c.ImageType;
    s.PixelDepth = c.Depth;
    s.Width = 640;
    s.Height = 480;
    // The header alone is enough, without map or pixels. The color-mapped cases even leave
    // ColorMapType at 0, as the texts follow from ImageType and PixelDepth.
    TMemoryStream st(Header(s));
    std::string sub, details, colors;
    int32_t w, h, bits, count;
    reader.GetInfo(st, 0, sub, details, w, h, colors, bits, count);
    EXPECT_EQ(sub, c.SubFormat);
    EXPECT_EQ(details, c.Details);
    EXPECT_EQ(colors, c.Colors);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(bits, c.Depth);
    EXPECT_EQ(count, 1);
  }
  // The quotation marks belong to the text: 15 characters and 2 quotes.
  EXPECT_EQ(std::string("\"Black-and-white\"").size(), 17u);
  TgaSpec bad;
  bad.ImageType = 5;
  TMemoryStream st(Header(bad));
  std::string a, b, c;
  int32_t w, h, bits, count;
  EXPECT_EQ(Message([&] { reader.GetInfo(st, 0, a, b, w, h, c, bits, count); }),
            "TGA: Invalid value for ImageType");
  // The first call has moved the stream, so it must be rewound. ImageType is still the invalid 5,
  // yet the message names Index, so the index is checked first.
  st.SetPosition(0);
  EXPECT_EQ(Message([&] { reader.GetInfo(st, 1, a, b, w, h, c, bits, count); }),
            "TGA: Invalid value for Index");
}

// ---- how the framework finds the TGA reader

TEST(TGAFramework, FoundOnlyByExtension) {
  TgaSpec s;
  s.Width = 1;
  s.Height = 1;
  const Bytes file = Cat(Header(s), {1, 2, 3});
  TMemoryStream st(file);
  // The extension may come with or without its dot and in either case.
  EXPECT_NE(dynamic_cast<TTGAFileFormatReader *>(FindFileFormatReader(st, "tga")), nullptr);
  EXPECT_NE(dynamic_cast<TTGAFileFormatReader *>(FindFileFormatReader(st, ".TGA")), nullptr);
  EXPECT_EQ(FindFileFormatReader(st, ""), nullptr);
  // Looking for a reader must leave the stream at its start, because the reader that is found
  // begins reading from there.
  EXPECT_EQ(st.GetPosition(), 0);

  TPixelGraphic g;
  TMemoryStream again(file);
  // Without an extension the same valid bytes are refused, and the graphic stays empty.
  EXPECT_EQ(Message([&] { g.LoadFromStream(again); }), "Unknown file format");
  EXPECT_TRUE(g.GetEmpty());
}

TEST(TGAFramework, IdLengthTenIsTakenByThePCXReader) {
  TgaSpec s;
  // The ID length is the first byte of the file, and 10 is also the first byte of a PCX file.
  // Recognition by content goes before the extension, so even "tga" leads to the PCX reader, which
  // then rejects the rest of the header.
  s.IDLength = 10;
  s.Width = 1;
  s.Height = 1;
  const Bytes file = Cat(Header(s), {1, 2, 3});
  TMemoryStream st(file);
  EXPECT_NE(dynamic_cast<TPCXFileFormatReader *>(FindFileFormatReader(st, "tga")), nullptr);
  TPixelGraphic g;
  EXPECT_EQ(Message([&] { LoadTga(g, file); }), "PCX: Unknown subformat");
}

// ---- writing

TEST(TGAWrite, ExactHeaders) {
  TTGAFileFormatWriter w;
  TPixelGraphic rgb;
  rgb.SetSize(300, 2, cr24Bit);
  TMemoryStream s;
  w.Write(s, rgb);
  // Width 300 is stored as 2C 01. Descriptor 0 says that the rows follow bottom-up, and the size
  // check above the comparison leaves no room for a footer.
  const Bytes want24 = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0x01, 2, 0, 24, 0};
  ASSERT_EQ(s.Data().size(), 18u + 300 * 3 * 2);
  EXPECT_EQ(Bytes(s.Data().begin(), s.Data().begin() + 18), want24);

  TPixelGraphic pal;
  pal.SetSize(3, 1, cr8Bit);
  pal.SetPaletteCount(2);
  pal.SetPaletteEntry(0, RGBColor(1, 2, 3));
  pal.SetPaletteEntry(1, RGBColor(4, 5, 6));
  pal.SetPixel(1, 0, 1);
  TMemoryStream p;
  w.Write(p, pal);
  // After the 18 header bytes come the two map entries, blue first, and then the indices 0 1 0.
  // The row takes exactly 3 bytes, without padding to a multiple of 4.
  const Bytes want8 = {0, 1, 1, 0, 0, 2, 0, 24, 0, 0, 0, 0, 3, 0,
                       1, 0, 8, 0, 3, 2, 1, 6,  5, 4, 0, 1, 0};
  EXPECT_EQ(p.Data(), want8);
}

TEST(TGAWrite, NarrowGraphicsAreWrittenAsEightBitIndices) {
  TPixelGraphic four;
  four.SetSize(3, 1, cr4Bit);
  four.SetPaletteCount(16);
  four.SetPixel(0, 0, 15);
  four.SetPixel(2, 0, 9);
  TTGAFileFormatWriter w;
  TMemoryStream s;
  w.Write(s, four);
  // 18 header bytes, 48 for the 16 map entries and one byte per pixel make 69; two 4-bit pixels
  // are not packed into one byte.
  ASSERT_EQ(s.Data().size(), 18u + 16 * 3 + 3);
  EXPECT_EQ(s.Data()[16], 8);
  EXPECT_EQ(Bytes(s.Data().end() - 3, s.Data().end()), Bytes({15, 0, 9}));
}

TEST(TGAWrite, RefusesSizesTheHeaderCannotHold) {
  TPixelGraphic wide;
  // 65536 is the first width that no longer fits in 16 bits; its low 16 bits are 0. The check
  // comes before any output, so the stream stays empty.
  wide.SetSize(65536, 1, cr8Bit);
  TTGAFileFormatWriter w;
  TMemoryStream s;
  EXPECT_EQ(Message([&] { w.Write(s, wide); }), "TGA: Width out of range");
  EXPECT_EQ(s.GetSize(), 0);
}

TEST(TGAWrite, GrayImageIsSavedWithAColorMap) {
  TPixelGraphic gray;
  gray.SetSize(16, 4, cr8Bit);
  gray.SetPaletteIdent(pGray256);
  // Steps of 17 cover the whole range, from 0 to 15 * 17 = 255.
  for (int x = 0; x < 16; ++x)
    gray.SetPixel(x, 1, uint32_t(x * 17));
  gray.SetSaveColorResWarningAction(pgwaIgnore); // gray 256 becomes 256 colours
  TMemoryStream s;
  gray.SaveToStreamFormat(s, "tga");
  ASSERT_GE(s.Data().size(), 18u);
  EXPECT_EQ(s.Data()[1], 1);  // colour map present
  EXPECT_EQ(s.Data()[2], 1);  // uncompressed colour-mapped
  EXPECT_EQ(s.Data()[7], 24); // 24-bit map entries
  EXPECT_EQ(s.Data()[16], 8);
  TPixelGraphic back;
  // Writing leaves the position at the end, so the stream must be rewound before it is read back.
  s.SetPosition(0);
  LoadGraphicFromStream(back, s, "tga", 0);
  ASSERT_EQ(back.GetColorRes(), cr8Bit);
  for (int x = 0; x < 16; ++x) {
    const TColor c = back.GetPixelColor(x, 1);
    // The conversion to 256 colours may choose a nearby palette entry, hence the tolerance of 12.
    // Equal red and blue show that the result has not taken on a tint between those two.
    EXPECT_NEAR(GetRValue(c), x * 17, 12) << x;
    EXPECT_EQ(GetRValue(c), GetBValue(c));
  }
}

TEST(TGAWrite, RoundTripsEightAndTwentyFourBit) {
  TempDir dir;
  TPixelGraphic pal, rgb;
  // Widths 41 and 43 give rows of 41 and 129 bytes, neither a multiple of 4, so memory rows have
  // padding that must not get into the file.
  pal.SetSize(41, 7, cr8Bit);
  pal.SetPaletteCount(200);
  for (int i = 0; i < 200; ++i)
    pal.SetPaletteEntry(i, RGBColor(i, 255 - i, i * 7));
  rgb.SetSize(43, 9, cr24Bit);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 43; ++x) {
      pal.SetPixel(x, y, uint32_t((x * 13 + y * 5) % 200));
      rgb.SetPixel(x, y, RGBColor(x * 6, y * 28, (x ^ y) * 5));
    }
  for (TPixelGraphic *g : {&pal, &rgb}) {
    const std::string file = dir.File("rt.TGA"); // extensions compare in lower case
    // With pgwaRaise a save that would lose colours fails, so this also shows that both formats
    // can be stored as they are.
    g->SetSaveColorResWarningAction(pgwaRaise);
    g->SaveToFile(file);
    TPixelGraphic back;
    back.LoadFromFile(file);
    ASSERT_EQ(back.GetWidth(), g->GetWidth());
    ASSERT_EQ(back.GetHeight(), g->GetHeight());
    ASSERT_EQ(back.GetColorRes(), g->GetColorRes());
    ASSERT_EQ(back.PaletteCount(), g->PaletteCount());
    for (int32_t i = 0; i < back.PaletteCount(); ++i)
      EXPECT_EQ(back.GetPaletteEntry(i), g->GetPaletteEntry(i));
    for (int32_t y = 0; y < back.GetHeight(); ++y)
      for (int32_t x = 0; x < back.GetWidth(); ++x)
        ASSERT_EQ(back.GetPixel(x, y), g->GetPixel(x, y)) << x << "," << y;
  }
}

// Rows without padding are written in bands straight from the pixel memory:
// the file holds them in order, and progress comes once per row.
TEST(TGAWrite, BandsOfUnpaddedRows) {
  const int w = 1024, h = 1100;
  for (const TColorRes res : {cr8Bit, cr24Bit}) {
    TPixelGraphic g;
    g.SetSize(w, h, res);
    if (res == cr8Bit) g.SetPaletteIdent(pGray256);
    const size_t bytes = size_t(g.RowSize()) * size_t(h);
    // i * 7 alone would repeat every 256 bytes and make rows of 1024 bytes identical. The i / 4099
    // term shifts the pattern along the picture, so bands written in the wrong order can be
    // noticed.
    for (size_t i = 0; i < bytes; ++i)
      g.Bits()[i] = uint8_t(i * 7 + i / 4099);
    int steps = 0;
    g.SetOnProgress([&](TObject *, int32_t Step, int32_t, bool &) { EXPECT_EQ(Step, steps++); });
    TMemoryStream out;
    TTGAFileFormatWriter().Write(out, g);
    EXPECT_EQ(steps, h);
    ASSERT_GE(out.Data().size(), bytes);
    // Counted from the end, because the 8-bit file has a color map before its pixels and the
    // 24-bit file has none. This relies on nothing being written after the pixels.
    const uint8_t *pixels = out.Data().data() + out.Data().size() - bytes;
    EXPECT_EQ(std::memcmp(pixels, g.Bits(), bytes), 0);
  }
}

TEST(TGAWrite, ImageMagickDecodesOurFiles) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir dir;
  TPixelGraphic pal, rgb;
  pal.SetSize(17, 5, cr8Bit);
  pal.SetPaletteCount(30);
  for (int i = 0; i < 30; ++i)
    pal.SetPaletteEntry(i, RGBColor(i * 8, 100, 255 - i * 8));
  rgb.SetSize(19, 6, cr24Bit);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 19; ++x) {
      pal.SetPixel(x, y, uint32_t((x + y * 3) % 30));
      // The factors keep each channel within 0 to 255: 18 * 13 = 234, 5 * 40 = 200, and blue never
      // falls below 200 - 18 * 5 = 110.
      rgb.SetPixel(x, y, RGBColor(x * 13, y * 40, 200 - x * y));
    }
  TTGAFileFormatWriter w;
  for (TPixelGraphic *g : {&pal, &rgb}) {
    const std::string file = dir.File("im.tga");
    {
      // The inner block closes the file before ImageMagick opens it, so the data is completely
      // written by then.
      TFileStream f(file, fmCreate);
      w.Write(f, *g);
    }
    // A round trip through our own reader would miss a mistake shared by reader and writer; an
    // independent decoder also checks row order, channel order and the map.
    EXPECT_EQ(ImageMagickRGB(file, dir.File("im.rgb")), OurRGB(*g)) << g->BitCount();
  }
}
