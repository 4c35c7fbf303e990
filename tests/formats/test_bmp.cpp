// BMP, DIB and RLE: round trips, decoding of every variant from exact bytes,
// hostile headers and data, GetInfo, and an independent decoder's view of
// what the writer produces.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "BMPTestUtil.h"
#include "FormatTestUtil.h"
#include "TestUtil.h"
#include "pgraphic/formats/BMP.h"
#include "pgraphic/formats/FormatUtil.h"
#include "platform/dib/Gdi.h"

using namespace fmttest;

namespace {

std::unique_ptr<TPixelGraphic> LoadBytes(const std::vector<uint8_t> &Bytes) {
  auto g = std::make_unique<TPixelGraphic>();
  TMemoryStream s(Bytes);
  g->LoadFromStream(s);
  return g;
}

std::string LoadError(const std::vector<uint8_t> &Bytes) {
  try {
    LoadBytes(Bytes);
  } catch (const EPGBMPFileFormatReader &e) {
    return e.what();
  } catch (const EPixelGraphic &e) {
    return std::string("other: ") + e.what();
  }
  return "";
}

// Restores a format option when the test ends.
struct TExpand16Guard {
  bool Saved = BMPExpand16Bit;
  ~TExpand16Guard() { BMPExpand16Bit = Saved; }
};

} // namespace

// ---- round trips

struct TRoundTripCase {
  TColorRes Res;
  int32_t Entries; // -1: full palette
};

class BMPRoundTrip : public ::testing::TestWithParam<TRoundTripCase> {};

TEST_P(BMPRoundTrip, WriteThenReadGivesTheSameGraphic) {
  const TRoundTripCase c = GetParam();
  for (int32_t w : {1, 2, 3, 7, 8, 9, 13, 33}) {
    for (int32_t h : {1, 4}) {
      auto src = MakePattern(w, h, c.Res, c.Entries);
      for (const char *ext : {"", "bmp", "dib"}) {
        TMemoryStream s;
        if (*ext)
          src->SaveToStreamFormat(s, ext);
        else
          src->SaveToStream(s);
        s.SetPosition(0);
        TPixelGraphic back;
        back.LoadFromStream(s);
        EXPECT_TRUE(SameGraphic(*src, back)) << w << "x" << h << " via '" << ext << "'";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllResolutions, BMPRoundTrip,
                         ::testing::Values(TRoundTripCase{cr1Bit, -1}, TRoundTripCase{cr1Bit, 1},
                                           TRoundTripCase{cr4Bit, -1}, TRoundTripCase{cr4Bit, 5},
                                           TRoundTripCase{cr8Bit, -1}, TRoundTripCase{cr8Bit, 20},
                                           TRoundTripCase{cr24Bit, 0}));

TEST(BMPWriter, HeaderFieldsAndSizes) {
  // 4 bits with 16 entries: 14 + 40 + 64 bytes before the rows.
  auto g = MakePattern(13, 3, cr4Bit);
  TMemoryStream s;
  g->SaveToStream(s);
  const auto &d = s.Data();
  ASSERT_EQ(d.size(), size_t(14 + 40 + 64 + 8 * 3));
  EXPECT_EQ(d[0], 'B');
  EXPECT_EQ(d[1], 'M');
  EXPECT_EQ(GetLE32(d.data() + 2), d.size());         // bfSize
  EXPECT_EQ(GetLE32(d.data() + 10), 14u + 40u + 64u); // bfOffBits
  EXPECT_EQ(GetLE32(d.data() + 14), 40u);
  EXPECT_EQ(int32_t(GetLE32(d.data() + 18)), 13);
  EXPECT_EQ(int32_t(GetLE32(d.data() + 22)), 3); // bottom-up
  EXPECT_EQ(GetLE16(d.data() + 26), 1);
  EXPECT_EQ(GetLE16(d.data() + 28), 4);
  EXPECT_EQ(GetLE32(d.data() + 30), 0u);      // never compressed
  EXPECT_EQ(GetLE32(d.data() + 34), 8u * 3u); // biSizeImage
  EXPECT_EQ(GetLE32(d.data() + 46), 16u);     // biClrUsed
  EXPECT_EQ(d[54 + 3], 0);                    // reserved byte of entry 0
  // The rows are the pixel memory unchanged.
  EXPECT_EQ(0, std::memcmp(d.data() + 118, g->Bits(), size_t(g->ImageSize())));
}

TEST(BMPWriter, PaletteResolutionWithoutEntriesWritesAFullTable) {
  // biClrUsed 0 would make every reader expect 256 entries; the writer gives
  // them, so the file stays readable and the pixels survive.
  TPixelGraphic g;
  g.SetSize(5, 2, cr8Bit);
  ASSERT_EQ(g.PaletteCount(), 0);
  g.SetPixel(1, 1, 7);
  TMemoryStream s;
  g.SaveToStream(s);
  EXPECT_EQ(s.Data().size(), size_t(14 + 40 + 1024 + 8 * 2));
  EXPECT_EQ(GetLE32(s.Data().data() + 46), 256u);
  s.SetPosition(0);
  TPixelGraphic back;
  back.LoadFromStream(s);
  EXPECT_EQ(back.PaletteCount(), 256);
  EXPECT_EQ(back.GetPixel(1, 1), 7u);
}

TEST(BMPWriter, EmptyGraphicWritesAValidEmptyBitmap) {
  TPixelGraphic g;
  TMemoryStream s;
  g.SaveToStream(s);
  EXPECT_EQ(s.Data().size(), 54u);
  s.SetPosition(0);
  TPixelGraphic back;
  back.LoadFromStream(s);
  EXPECT_TRUE(back.GetEmpty());
}

// ---- decoding from exact bytes

TEST(BMPReader, BottomUpAndTopDown24Bit) {
  // Rows of 2 pixels (6 bytes + 2 padding). File row 0 is the bottom line
  // unless the height is negative.
  TBMPSpec s;
  s.Width = 2;
  s.Height = 2;
  s.Pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  auto up = LoadBytes(BuildBMP(s));
  EXPECT_EQ(up->GetPixel(0, 1), RGBColor(3, 2, 1));
  EXPECT_EQ(up->GetPixel(1, 0), RGBColor(12, 11, 10));
  s.Height = -2;
  auto down = LoadBytes(BuildBMP(s));
  EXPECT_EQ(down->GetHeight(), 2);
  EXPECT_EQ(down->GetPixel(0, 0), RGBColor(3, 2, 1));
  EXPECT_EQ(down->GetPixel(1, 1), RGBColor(12, 11, 10));
}

TEST(BMPReader, TopDownPaletteFileAcrossProgressChunks) {
  // Big enough for the ten-chunk read, so chunks end inside rows.
  auto src = MakePattern(37, 29, cr8Bit);
  TBMPSpec s;
  s.Width = 37;
  s.Height = -29;
  s.BitCount = 8;
  for (int32_t i = 0; i < 256; ++i)
    s.Palette.push_back(src->GetPaletteEntry(i));
  for (int32_t y = 0; y < 29; ++y) {
    const uint8_t *row = src->ScanLine(y);
    s.Pixels.insert(s.Pixels.end(), row, row + src->RowSize());
  }
  auto g = LoadBytes(BuildBMP(s));
  EXPECT_TRUE(SameGraphic(*src, *g));
}

TEST(BMPReader, SixteenBitDefaultMasksAndExpansion) {
  TExpand16Guard guard;
  TBMPSpec s;
  s.Width = 3;
  s.Height = 1;
  s.BitCount = 16;
  // White, red 1 / green 0 / blue 31, black.
  s.Pixels = {0xFF, 0x7F, 0x1F, 0x04, 0x00, 0x00, 0, 0};
  BMPExpand16Bit = true;
  auto g = LoadBytes(BuildBMP(s));
  EXPECT_EQ(g->GetPixel(0, 0), RGBColor(255, 255, 255));
  EXPECT_EQ(g->GetPixel(1, 0), RGBColor(16, 0, 255));
  EXPECT_EQ(g->GetPixel(2, 0), RGBColor(0, 0, 0));
  BMPExpand16Bit = false;
  g = LoadBytes(BuildBMP(s));
  EXPECT_EQ(g->GetPixel(0, 0), RGBColor(248, 248, 248));
  EXPECT_EQ(g->GetPixel(1, 0), RGBColor(8, 0, 248));
}

TEST(BMPReader, BitFields565And32Bit) {
  TBMPSpec s;
  s.Width = 2;
  s.Height = 1;
  s.BitCount = 16;
  s.Compression = 3;
  s.Masks = {0xF800, 0x07E0, 0x001F};
  // green 32 of 63 (6 bits): 32 * 4 + 4; then all green.
  s.Pixels = {0x00, 0x04, 0xE0, 0x07};
  auto g = LoadBytes(BuildBMP(s));
  EXPECT_EQ(g->GetPixel(0, 0), RGBColor(0, 132, 0));
  EXPECT_EQ(g->GetPixel(1, 0), RGBColor(0, 255, 0));

  // 32 bits with the channels in an unusual order, no addend.
  TBMPSpec t;
  t.Width = 1;
  t.Height = 1;
  t.BitCount = 32;
  t.Compression = 3;
  t.Masks = {0x0000FF00, 0xFF000000, 0x000000FF};
  t.Pixels = {0x30, 0x20, 0x00, 0x10};
  g = LoadBytes(BuildBMP(t));
  EXPECT_EQ(g->GetPixel(0, 0), RGBColor(0x20, 0x10, 0x30));

  // Default 32-bit layout, top-down.
  t.Compression = 0;
  t.Masks.clear();
  t.Height = -1;
  t.Pixels = {0x01, 0x02, 0x03, 0xFF};
  g = LoadBytes(BuildBMP(t));
  EXPECT_EQ(g->GetPixel(0, 0), RGBColor(3, 2, 1));
}

TEST(BMPReader, FieldsWiderThanEightBitsGiveTheirTopEightBits) {
  // 10-10-10 and 11-11-10 in 32 bits, 3-10-3 in 16 bits: full scale is 255,
  // half scale 127 or 128, and the low bits are dropped.
  struct {
    uint16_t Bits;
    std::vector<uint32_t> Masks;
    uint32_t Pixel;
    TColor Expect;
  } cases[] = {
      {32, {0x3FF00000, 0xFFC00, 0x3FF}, 0x3FF803FF, RGBColor(255, 128, 255)},
      {32, {0x3FF00000, 0xFFC00, 0x3FF}, 0x00000003, RGBColor(0, 0, 0)},
      {32, {0xFFE00000, 0x1FFC00, 0x3FF}, 0x7FF00200, RGBColor(127, 128, 128)},
      {16, {0xE000, 0x1FF8, 0x7}, 0x0FFF, RGBColor(0, 127, 255)},
  };
  for (const auto &c : cases) {
    TBMPSpec s;
    s.Width = 1;
    s.Height = 1;
    s.BitCount = c.Bits;
    s.Compression = 3;
    s.Masks = c.Masks;
    PutLE(s.Pixels, c.Pixel, 4);
    auto g = LoadBytes(BuildBMP(s));
    EXPECT_EQ(g->GetPixelColor(0, 0), c.Expect) << std::hex << c.Pixel;
  }
}

TEST(BMPReader, ZeroMaskGivesAZeroChannelAndEnds) {
  TBMPSpec s;
  s.Width = 1;
  s.Height = 1;
  s.BitCount = 16;
  s.Compression = 3;
  s.Masks = {0xFF00, 0x00FF, 0};
  s.Pixels = {0x80, 0x40, 0, 0};
  // 8-bit fields get the addend 1 of their lowest bit.
  auto g = LoadBytes(BuildBMP(s));
  EXPECT_EQ(g->GetPixel(0, 0), RGBColor(0x41, 0x81, 0));
}

TEST(BMPReader, PaletteCountFromClrUsedAndPixelsRightAfterTheTable) {
  TBMPSpec s;
  s.Width = 2;
  s.Height = 1;
  s.BitCount = 8;
  for (int i = 0; i < 20; ++i)
    s.Palette.push_back(RGBColor(i, 2 * i, 3 * i));
  s.OffBits = 2000; // ignored
  s.Pixels = {19, 3, 0, 0};
  auto g = LoadBytes(BuildBMP(s));
  EXPECT_EQ(g->PaletteCount(), 20);
  EXPECT_EQ(g->GetPixel(0, 0), 19u);
  EXPECT_EQ(g->GetPixelColor(1, 0), RGBColor(3, 6, 9));
}

TEST(BMPReader, OversizedColorTablesAreSkipped) {
  // 300 entries for 8 bits: the first 256 are kept, the pixels follow the
  // whole table. A 24-bit file's table is skipped.
  TBMPSpec s;
  s.Width = 1;
  s.Height = 1;
  s.BitCount = 8;
  for (int i = 0; i < 300; ++i)
    s.Palette.push_back(RGBColor(i & 0xFF, 1, 2));
  s.Pixels = {200, 0, 0, 0};
  auto g = LoadBytes(BuildBMP(s));
  EXPECT_EQ(g->PaletteCount(), 256);
  EXPECT_EQ(g->GetPixel(0, 0), 200u);

  TBMPSpec t;
  t.Width = 1;
  t.Height = 1;
  t.Palette = {RGBColor(9, 9, 9), RGBColor(8, 8, 8)};
  t.Pixels = {1, 2, 3, 0};
  g = LoadBytes(BuildBMP(t));
  EXPECT_EQ(g->GetColorRes(), cr24Bit);
  EXPECT_EQ(g->GetPixel(0, 0), RGBColor(3, 2, 1));
}

TEST(BMPReader, CoreHeaderVariants) {
  TBMPSpec s;
  s.HeaderSize = 12;
  s.Width = 3;
  s.Height = 2;
  s.BitCount = 1;
  s.Palette = {RGBColor(10, 20, 30), RGBColor(200, 100, 50)};
  s.Pixels = {0xA0, 0, 0, 0, 0x40, 0, 0, 0};
  auto g = LoadBytes(BuildBMP(s));
  EXPECT_EQ(g->GetColorRes(), cr1Bit);
  EXPECT_EQ(g->PaletteCount(), 2);
  EXPECT_EQ(g->GetPaletteEntry(1), RGBColor(200, 100, 50));
  EXPECT_EQ(g->GetPixel(0, 1), 1u);
  EXPECT_EQ(g->GetPixel(1, 1), 0u);
  EXPECT_EQ(g->GetPixel(2, 1), 1u);
  EXPECT_EQ(g->GetPixel(1, 0), 1u);

  TBMPSpec t;
  t.HeaderSize = 12;
  t.Width = 1;
  t.Height = 1;
  t.BitCount = 24;
  t.Pixels = {1, 2, 3, 0};
  g = LoadBytes(BuildBMP(t));
  EXPECT_EQ(g->GetPixel(0, 0), RGBColor(3, 2, 1));
}

TEST(BMPReader, RLE8Items) {
  TBMPSpec s;
  s.Width = 6;
  s.Height = 3;
  s.BitCount = 8;
  s.Compression = 1;
  for (int i = 0; i < 8; ++i)
    s.Palette.push_back(RGBColor(i, i, i));
  s.Pixels = {
      3, 5,          // run of three 5s on the bottom line
      0, 3, 1, 2, 3, // absolute run of three, padded to even
      0, 0, 0,       // end of line
      0, 2, 2, 1,    // delta: right 2, up 1 (to the top line)
      2, 7,          // run of two 7s at x 2..3
      0, 1,          // end of bitmap
      9, 9,          // never reached
  };
  auto g = LoadBytes(BuildBMP(s));
  const uint32_t want[3][6] = {{0, 0, 7, 7, 0, 0}, {0, 0, 0, 0, 0, 0}, {5, 5, 5, 1, 2, 3}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(g->GetPixel(x, y), want[y][x]) << x << "," << y;
}

TEST(BMPReader, RLE4Items) {
  TBMPSpec s;
  s.Width = 7;
  s.Height = 2;
  s.BitCount = 4;
  s.Compression = 2;
  for (int i = 0; i < 16; ++i)
    s.Palette.push_back(RGBColor(i, i, i));
  s.Pixels = {
      5,    0x12,             // 1 2 1 2 1
      0,    3,    0x34, 0x50, // absolute 3 4 5 (two bytes, already even)
      0,    0,                // end of line
      4,    0xAB,             // A B A B
      0,    5,    0xCD, 0xEF,
      0x90, 0, // absolute C D E F 9 (the last two would be right of the picture)
      0,    1,
  };
  auto g = LoadBytes(BuildBMP(s));
  const uint32_t want[2][7] = {{10, 11, 10, 11, 12, 13, 14}, {1, 2, 1, 2, 1, 3, 4}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(g->GetPixel(x, y), want[y][x]) << x << "," << y;
}

TEST(BMPReader, HostileRLEStaysInsideItsBuffers) {
  // Runs past the right edge, deltas above the top and far to the right,
  // lines below the bottom, and an absolute run that claims more bytes than
  // the data holds.
  for (uint16_t bits : {4, 8}) {
    TBMPSpec s;
    s.Width = 3;
    s.Height = 2;
    s.BitCount = bits;
    s.Compression = bits == 8 ? 1 : 2;
    s.Palette = {0, 0xFFFFFF};
    const uint8_t one = bits == 8 ? 1 : 0x11;
    s.Pixels = {255, one, 0, 2, 255, 255, 0, 2, 255, 255, 200, one, 0, 0, 0,
                0,   0,   0, 0, 0,   0,   0, 0, 0,   3,   one, 0,   2, 0, 1};
    for (int i = 0; i < 300; ++i)
      s.Pixels.insert(s.Pixels.end(), {0, 2, 255, 0});
    s.Pixels.insert(s.Pixels.end(), {0, 250, 1, 1});
    auto g = LoadBytes(BuildBMP(s));
    EXPECT_EQ(g->GetPixel(0, 1), 1u) << bits;
    EXPECT_EQ(g->GetPixel(2, 1), 1u) << bits;
    EXPECT_EQ(g->GetPixel(0, 0), 0u) << bits;
  }
}

TEST(BMPReader, RLEPixelsOutsideRaiseOnlyWhenTheGraphicChecksRanges) {
  TBMPSpec s;
  s.Width = 2;
  s.Height = 1;
  s.BitCount = 8;
  s.Compression = 1;
  s.Palette = {0, 0xFFFFFF};
  s.Pixels = {0, 0, 1, 1, 0, 1}; // end of line, then a pixel above the top
  const auto bytes = BuildBMP(s);
  EXPECT_NO_THROW(LoadBytes(bytes));
  TPixelGraphic g;
  g.SetRaiseOnXYOutOfRange(true);
  TMemoryStream m(bytes);
  EXPECT_THROW(g.LoadFromStream(m), EPGXYIndexOutOfRange);

  // RLE4 drops pixels right of the picture silently.
  TBMPSpec t = s;
  t.BitCount = 4;
  t.Compression = 2;
  t.Pixels = {5, 0x11, 0, 1};
  TMemoryStream m4(BuildBMP(t));
  TPixelGraphic g4;
  g4.SetRaiseOnXYOutOfRange(true);
  EXPECT_NO_THROW(g4.LoadFromStream(m4));
  EXPECT_EQ(g4.GetPixel(1, 0), 1u);
}

TEST(BMPReader, RLEWithAClaimedSizeBeyondTheFile) {
  // biSizeImage of 4 GiB on a tiny file: only the bytes present are taken.
  TBMPSpec s;
  s.Width = 2;
  s.Height = 1;
  s.BitCount = 8;
  s.Compression = 1;
  s.Palette = {0, 0xFFFFFF};
  s.SizeImage = 0xFFFFFFFF;
  s.Pixels = {2, 1, 0, 1};
  auto g = LoadBytes(BuildBMP(s));
  EXPECT_EQ(g->GetPixel(1, 0), 1u);
}

TEST(BMPReader, HeaderErrors) {
  struct TCase {
    const char *Name;
    TBMPSpec Spec;
    const char *Message;
  };
  auto spec = [](uint32_t header, uint16_t planes, uint16_t bits, uint32_t compression,
                 int32_t height) {
    TBMPSpec s;
    s.HeaderSize = header;
    s.Width = 1;
    s.Height = height;
    s.Planes = planes;
    s.BitCount = bits;
    s.Compression = compression;
    s.Pixels = {0, 0, 0, 0};
    return s;
  };
  const TCase cases[] = {
      {"header of 48", spec(48, 1, 24, 0, 1),
       "BMP: Invalid size of BitmapInfoHeader/BitmapCoreHeader"},
      {"header of 66", spec(66, 1, 24, 0, 1),
       "BMP: Invalid size of BitmapInfoHeader/BitmapCoreHeader"},
      {"core planes", spec(12, 2, 24, 0, 1), "BMP: BitmapCoreHeader.bcPlanes invalid"},
      {"core 16 bits", spec(12, 1, 16, 0, 1), "BMP: BitmapCoreHeader.bcBitCount invalid"},
      {"core 2 bits", spec(12, 1, 2, 0, 1), "BMP: BitmapCoreHeader.bcBitCount invalid"},
      {"info planes", spec(40, 0, 24, 0, 1), "BMP: BitmapInfoHeader.biPlanes invalid"},
      {"info 3 bits", spec(40, 1, 3, 0, 1), "BMP: BitmapInfoHeader.biBitCount invalid"},
      {"V5 planes", spec(124, 2, 24, 0, 1), "BMP: BitmapInfoHeader.biPlanes invalid"},
      {"V4 64 bits", spec(108, 1, 64, 0, 1), "BMP: BitmapInfoHeader.biBitCount invalid"},
      {"2 bits RLE4", spec(40, 1, 2, 2, 1), "BMP: BitmapInfoHeader.biCompression invalid"},
      {"alpha bit fields on 24 bits", spec(40, 1, 24, 6, 1),
       "BMP: BitmapInfoHeader.biCompression invalid"},
      {"OS/2 2.x Huffman", spec(64, 1, 1, 3, 1), "BMP: BitmapInfoHeader.biCompression invalid"},
      {"OS/2 2.x RLE24", spec(64, 1, 24, 4, 1), "BMP: BitmapInfoHeader.biCompression invalid"},
      {"OS/2 2.x bit fields", spec(64, 1, 32, 3, 1), "BMP: BitmapInfoHeader.biCompression invalid"},
      {"V5 JPEG", spec(124, 1, 24, 4, 1), "BMP: BitmapInfoHeader.biCompression invalid"},
      {"V5 PNG", spec(124, 1, 24, 5, 1), "BMP: BitmapInfoHeader.biCompression invalid"},
      {"V4 RLE8 top-down", spec(108, 1, 8, 1, -1), "BMP: BitmapInfoHeader.biCompression invalid"},
      {"RLE8 top-down", spec(40, 1, 8, 1, -1), "BMP: BitmapInfoHeader.biCompression invalid"},
      {"RLE4 top-down", spec(40, 1, 4, 2, -1), "BMP: BitmapInfoHeader.biCompression invalid"},
      {"RLE8 on 4 bits", spec(40, 1, 4, 1, 1), "BMP: BitmapInfoHeader.biCompression invalid"},
      {"bit fields on 24 bits", spec(40, 1, 24, 3, 1),
       "BMP: BitmapInfoHeader.biCompression invalid"},
      {"compression 4", spec(40, 1, 24, 4, 1), "BMP: BitmapInfoHeader.biCompression invalid"},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(LoadError(BuildBMP(c.Spec)), c.Message) << c.Name;
}

// ---- the longer headers of later versions, alpha and 2-bit pixels

TEST(BMPReader, LongerHeadersReadLikeTheInfoHeader) {
  // The same pixels behind a 40-, 64-, 108- and 124-byte header, palette
  // and true colour, bottom-up and top-down: the same picture.
  for (uint16_t bits : {uint16_t(1), uint16_t(4), uint16_t(8), uint16_t(24)})
    for (int32_t height : {3, -3}) {
      auto src = MakePattern(6, 3, ColorResOfBitCount(bits));
      TBMPSpec info;
      info.Width = 6;
      info.Height = height;
      info.BitCount = bits;
      for (int32_t i = 0; i < src->PaletteCount(); ++i)
        info.Palette.push_back(src->GetPaletteEntry(i));
      const int32_t rowSize = src->RowSize();
      for (int32_t r = 0; r < 3; ++r) {
        const uint8_t *row = src->ScanLine(height < 0 ? r : 2 - r);
        info.Pixels.insert(info.Pixels.end(), row, row + rowSize);
      }
      auto reference = LoadBytes(BuildBMP(info));
      ASSERT_TRUE(SameGraphic(*reference, *src)) << bits << " " << height;
      for (uint32_t size : {52u, 56u, 64u, 108u, 124u}) {
        TBMPSpec longer = info;
        longer.HeaderSize = size;
        // Colour-space fields and masks are present but say nothing here.
        if (size != 64) longer.Masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
        auto g = LoadBytes(BuildBMP(longer));
        EXPECT_TRUE(SameGraphic(*g, *src)) << bits << " " << height << " " << size;
      }
    }
}

TEST(BMPReader, AlphaMasksAreBlendedWithTheBackground) {
  // Three pixels of colour (200, 100, 40) with alpha 255, 0 and 128 against
  // a background of (0, 50, 250): opaque, background, half way (rounded).
  const TColor background = RGBColor(0, 50, 250);
  const TColor expect[3] = {RGBColor(200, 100, 40), background, RGBColor(100, 75, 145)};
  auto check = [&](const TBMPSpec &S, const char *Name) {
    TPixelGraphic g;
    g.SetBackGroundColor(background);
    TMemoryStream m(BuildBMP(S));
    g.LoadFromStream(m);
    ASSERT_EQ(g.GetColorRes(), cr24Bit) << Name;
    for (int32_t x = 0; x < 3; ++x)
      EXPECT_EQ(g.GetPixelColor(x, 0), expect[x]) << Name << " pixel " << x;
  };
  TBMPSpec v5;
  v5.HeaderSize = 124;
  v5.Width = 3;
  v5.Height = 1;
  v5.BitCount = 32;
  v5.Compression = 3;
  v5.Masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  for (uint32_t a : {255u, 0u, 128u})
    PutLE(v5.Pixels, (a << 24) | (200u << 16) | (100u << 8) | 40u, 4);
  check(v5, "V5 bit fields");
  TBMPSpec v4 = v5;
  v4.HeaderSize = 108;
  check(v4, "V4 bit fields");
  TBMPSpec v3 = v5;
  v3.HeaderSize = 56;
  check(v3, "V3 bit fields");
  // A V2 header holds no alpha mask: the same pixels are opaque.
  TBMPSpec v2 = v5;
  v2.HeaderSize = 52;
  auto opaqueV2 = LoadBytes(BuildBMP(v2));
  for (int32_t x = 0; x < 3; ++x)
    EXPECT_EQ(opaqueV2->GetPixelColor(x, 0), RGBColor(200, 100, 40)) << "V2 pixel " << x;
  // Alpha bit fields after an info header: four masks follow it; here the
  // alpha sits in the low byte.
  TBMPSpec abf = v5;
  abf.HeaderSize = 40;
  abf.Compression = 6;
  abf.Masks = {0xFF000000, 0xFF0000, 0xFF00, 0xFF};
  abf.Pixels.clear();
  for (uint32_t a : {255u, 0u, 128u})
    PutLE(abf.Pixels, (200u << 24) | (100u << 16) | (40u << 8) | a, 4);
  check(abf, "alpha bit fields");
  // The same in a V5 header.
  TBMPSpec abf5 = abf;
  abf5.HeaderSize = 124;
  check(abf5, "V5 alpha bit fields");

  // 16 bits with a 1-bit alpha: transparent or opaque. An alpha mask in a
  // V5 header without bit fields is not used.
  TBMPSpec a16;
  a16.HeaderSize = 124;
  a16.Width = 2;
  a16.Height = 1;
  a16.BitCount = 16;
  a16.Compression = 3;
  a16.Masks = {0x7C00, 0x03E0, 0x001F, 0x8000};
  a16.Pixels = {0xFF, 0xFF, 0xFF, 0x7F};
  TPixelGraphic g;
  g.SetBackGroundColor(background);
  TMemoryStream m(BuildBMP(a16));
  g.LoadFromStream(m);
  EXPECT_EQ(g.GetPixelColor(0, 0), RGBColor(255, 255, 255));
  EXPECT_EQ(g.GetPixelColor(1, 0), background);
  TBMPSpec rgb = v5;
  rgb.Compression = 0;
  for (size_t i = 3; i < rgb.Pixels.size(); i += 4)
    rgb.Pixels[i] = 0; // alpha 0 everywhere: still opaque
  auto opaque = LoadBytes(BuildBMP(rgb));
  for (int32_t x = 0; x < 3; ++x)
    EXPECT_EQ(opaque->GetPixelColor(x, 0), RGBColor(200, 100, 40));
}

TEST(BMPReader, AnAlphaOfZeroEverywhereIsOpaque) {
  // Programs that write an alpha mask and no alpha leave every value 0:
  // that picture is shown opaque. Once one pixel has alpha, alpha 0 is
  // transparent in every row, also in rows read before that pixel.
  const TColor background = RGBColor(0, 50, 250);
  auto load = [&](const std::vector<uint32_t> &Alphas, uint32_t Header, uint16_t Bits) {
    TBMPSpec s;
    s.HeaderSize = Header;
    s.Width = 2;
    s.Height = int32_t(Alphas.size() / 2);
    s.BitCount = Bits;
    s.Compression = Header == 40 ? 6 : 3;
    if (Bits == 32) {
      s.Masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
      for (uint32_t a : Alphas)
        PutLE(s.Pixels, (a << 24) | (200u << 16) | (100u << 8) | 40u, 4);
    } else {
      // 4-4-4-4: colour (0xC, 0x6, 0x3) widens to (208, 112, 64).
      s.Masks = {0xF00, 0xF0, 0xF, 0xF000};
      for (uint32_t a : Alphas)
        PutLE(s.Pixels, ((a >> 4) << 12) | 0xC63, 2);
    }
    auto g = std::make_unique<TPixelGraphic>();
    g->SetBackGroundColor(background);
    TMemoryStream m(BuildBMP(s));
    g->LoadFromStream(m);
    return g;
  };
  for (uint32_t header : {40u, 56u, 124u})
    for (uint16_t bits : {uint16_t(16), uint16_t(32)}) {
      const TColor colour = bits == 32 ? RGBColor(200, 100, 40) : RGBColor(208, 112, 64);
      const std::string what = std::to_string(header) + "/" + std::to_string(bits);
      auto none = load({0, 0, 0, 0, 0, 0}, header, bits);
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 2; ++x)
          EXPECT_EQ(none->GetPixelColor(x, y), colour) << what;
      // File rows run bottom-up: the last file row is the top line, and
      // its one opaque pixel makes the rows below transparent.
      auto some = load({0, 0, 0, 0, 255, 0}, header, bits);
      EXPECT_EQ(some->GetPixelColor(0, 0), colour) << what;
      EXPECT_EQ(some->GetPixelColor(1, 0), background) << what;
      for (int32_t y = 1; y < 3; ++y)
        for (int32_t x = 0; x < 2; ++x)
          EXPECT_EQ(some->GetPixelColor(x, y), background) << what;
    }
}

TEST(BMPReader, TwoBitPixelsBecomeFourBitOnes) {
  // 2-bit pixels 0..3 in a row of 7 (two bytes, padded to four), a palette
  // of 3 entries (biClrUsed) or the full 4 (biClrUsed 0), both row orders.
  for (int64_t clrUsed : {int64_t(3), int64_t(0)})
    for (int32_t height : {2, -2}) {
      TBMPSpec s;
      s.Width = 7;
      s.Height = height;
      s.BitCount = 2;
      s.ClrUsed = clrUsed;
      s.Palette = {RGBColor(1, 2, 3), RGBColor(40, 50, 60), RGBColor(200, 0, 9)};
      if (clrUsed == 0) s.Palette.push_back(RGBColor(7, 7, 7));
      // First file row 0 1 2 3 3 2 1, second 1 1 1 1 0 0 0.
      s.Pixels = {0x1B, 0xE4, 0, 0, 0x55, 0x00, 0, 0};
      auto g = LoadBytes(BuildBMP(s));
      ASSERT_EQ(g->GetColorRes(), cr4Bit);
      ASSERT_EQ(g->PaletteCount(), int32_t(s.Palette.size()));
      EXPECT_EQ(g->GetPaletteEntry(2), RGBColor(200, 0, 9));
      const int32_t first = height < 0 ? 0 : 1, second = 1 - first;
      const uint32_t a[7] = {0, 1, 2, 3, 3, 2, 1}, b[7] = {1, 1, 1, 1, 0, 0, 0};
      for (int32_t x = 0; x < 7; ++x) {
        EXPECT_EQ(g->GetPixel(x, first), a[x]) << x << " " << height;
        EXPECT_EQ(g->GetPixel(x, second), b[x]) << x << " " << height;
      }
    }
  // A short file leaves the rest at 0.
  TBMPSpec s;
  s.Width = 4;
  s.Height = 2;
  s.BitCount = 2;
  s.Palette = {0, 0xFFFFFF, 0x00FF00, 0xFF0000};
  s.Pixels = {0xFF, 0, 0, 0};
  auto g = LoadBytes(BuildBMP(s));
  EXPECT_EQ(g->GetPixel(3, 1), 3u);
  EXPECT_EQ(g->GetPixel(3, 0), 0u);
}

TEST(BMPReader, ImageMagicksV3AndV5FilesLoadWithTheirPixels) {
  // ImageMagick writes a 40-byte header for BMP3: and a 124-byte one for
  // BMP:, with bit fields and an alpha mask when the picture has alpha.
  REQUIRE_IMAGEMAGICK();
  TempDir dir;
  const std::string src = dir.File("src.png"), alpha = dir.File("alpha.png");
  ASSERT_EQ(std::system(("convert -size 23x9 gradient:'#f08020-#2040c0' -rotate 90 '" + src +
                         "' 2>/dev/null")
                            .c_str()),
            0);
  ASSERT_EQ(std::system(("convert '" + src + "' -alpha set -channel A -fx 'i/w' +channel '" +
                         alpha + "' 2>/dev/null")
                            .c_str()),
            0);
  struct {
    const char *Name, *Source, *Options;
  } cases[] = {
      {"v3-24.bmp", "src", "-type TrueColor BMP3:"},
      {"v3-8.bmp", "src", "-colors 20 -type Palette BMP3:"},
      {"v5-24.bmp", "src", "-type TrueColor BMP:"},
      {"v5-8.bmp", "src", "-colors 20 -type Palette BMP:"},
      {"v5-4.bmp", "src", "-colors 9 -type Palette BMP:"},
      {"v5-1.bmp", "src", "-colors 2 -type Palette BMP:"},
      {"v5-32a.bmp", "alpha", "BMP:"},
  };
  for (const auto &c : cases) {
    const std::string file = dir.File(c.Name), flat = dir.File(std::string(c.Name) + ".png");
    const std::string from = std::string(c.Source) == "src" ? src : alpha;
    std::string options = c.Options;
    const std::string prefix = options.substr(options.rfind(' ') + 1);
    options = options.substr(0, options.rfind(' ') + 1);
    ASSERT_EQ(
        std::system(
            ("convert '" + from + "' " + options + prefix + "'" + file + "' 2>/dev/null").c_str()),
        0)
        << c.Name;
    // Its own decoding, blended on the same background as ours.
    ASSERT_EQ(std::system(("convert '" + file + "' -background 'rgb(10,200,30)' -flatten '" + flat +
                           "' 2>/dev/null")
                              .c_str()),
              0)
        << c.Name;
    TDecoded d;
    ASSERT_TRUE(DecodeWithImageMagick(flat, d)) << c.Name;
    TPixelGraphic g;
    g.SetBackGroundColor(RGBColor(10, 200, 30));
    ASSERT_NO_THROW(g.LoadFromFile(file)) << c.Name;
    EXPECT_TRUE(SameColors(g, d, 1)) << c.Name;
  }
}

TEST(BMPReader, SizesBeyondTheLimitFailBeforeAllocating) {
  struct TCase {
    int32_t Width, Height;
    uint16_t Bits;
  };
  const TCase cases[] = {
      {3000000, 2000000, 24}, {1, INT32_MIN, 8}, {INT32_MAX, 1, 32}, {100000, 100000, 1}};
  for (const TCase &c : cases) {
    TBMPSpec s;
    s.Width = c.Width;
    s.Height = c.Height;
    s.BitCount = c.Bits;
    EXPECT_EQ(LoadError(BuildBMP(s)), "other: CreateDIBSection failed") << c.Width;
  }
  TBMPSpec neg;
  neg.Width = -5;
  neg.Height = 1;
  EXPECT_EQ(LoadError(BuildBMP(neg)), "other: Negative width");
}

TEST(BMPReader, ShortFilesLeaveUnreadPixelsAtZero) {
  auto src = MakePattern(11, 40, cr24Bit);
  TMemoryStream s;
  src->SaveToStream(s);
  for (size_t cut : {size_t(20), size_t(60), size_t(54 + 36 * 7 + 5), s.Data().size() - 1}) {
    std::vector<uint8_t> bytes(s.Data().begin(), s.Data().begin() + int64_t(cut));
    std::unique_ptr<TPixelGraphic> g;
    if (cut < 54) {
      EXPECT_FALSE(LoadError(bytes).empty());
      continue;
    }
    ASSERT_NO_THROW(g = LoadBytes(bytes)) << cut;
    const int64_t pixelBytes = int64_t(cut) - 54;
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 11; ++x) {
        const int64_t offset = int64_t(39 - y) * src->RowSize() + x * 3;
        const bool read = offset + 3 <= pixelBytes;
        if (read) {
          EXPECT_EQ(g->GetPixel(x, y), src->GetPixel(x, y)) << cut;
        } else if (offset >= pixelBytes) {
          EXPECT_EQ(g->GetPixel(x, y), 0u) << cut;
        }
      }
  }
}

TEST(BMPReader, HugeClrUsedAndIndexOtherThanZero) {
  TBMPSpec s;
  s.Width = 1;
  s.Height = 1;
  s.BitCount = 1;
  s.ClrUsed = 305402420;
  s.Palette = {RGBColor(1, 2, 3), RGBColor(4, 5, 6)};
  s.Pixels = {0x80, 0, 0, 0};
  auto g = LoadBytes(BuildBMP(s));
  EXPECT_EQ(g->PaletteCount(), 2);
  EXPECT_EQ(g->GetPaletteEntry(1), RGBColor(4, 5, 6));

  TBMPFileFormatReader reader;
  TMemoryStream m(BuildBMP(s));
  TPixelGraphic target;
  try {
    reader.Read(m, target, 1);
    FAIL() << "index 1 accepted";
  } catch (const EPGBMPFileFormatReader &e) {
    EXPECT_STREQ(e.what(), "BMP: Index invalid");
  }
}

TEST(BMPReader, ProgressChunksAndAbort) {
  auto src = MakePattern(40, 20, cr24Bit);
  TMemoryStream s;
  src->SaveToStream(s);
  int starts = 0, ends = 0;
  std::vector<std::pair<int32_t, int32_t>> steps;
  TPixelGraphic g;
  g.SetOnProgressStart([&](TObject *) { ++starts; });
  g.SetOnProgressEnd([&](TObject *) { ++ends; });
  g.SetOnProgress([&](TObject *Sender, int32_t Step, int32_t Max, bool &Abort) {
    EXPECT_EQ(Sender, &g);
    steps.push_back({Step, Max});
    Abort = Step == 3;
  });
  s.SetPosition(0);
  g.LoadFromStream(s);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ends, 1);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps.back(), std::make_pair(3, 10));
  // Three tenths of the rows, from the bottom, were read.
  EXPECT_EQ(g.GetPixel(5, 19), src->GetPixel(5, 19));
  EXPECT_EQ(g.GetPixel(5, 0), 0u);
}

TEST(BMPReader, GetInfo) {
  struct TCase {
    TBMPSpec Spec;
    const char *SubFormat, *Colors;
    int32_t Width, Height, BitCount;
  };
  auto spec = [](uint32_t header, uint16_t bits, uint32_t compression, int32_t height) {
    TBMPSpec s;
    s.HeaderSize = header;
    s.Width = 5;
    s.Height = height;
    s.BitCount = bits;
    s.Compression = compression;
    if (compression == 3) s.Masks = {0xF800, 0x7E0, 0x1F};
    if (compression == 6) s.Masks = {0xF00, 0xF0, 0xF, 0xF000};
    return s;
  };
  const TCase cases[] = {
      {spec(12, 8, 0, 3), "OS/2", "256", 5, 3, 8},
      {spec(40, 1, 0, 3), "Windows, RGB", "2", 5, 3, 1},
      {spec(40, 4, 2, 3), "Windows, RLE4", "16", 5, 3, 4},
      {spec(40, 8, 1, 3), "Windows, RLE8", "256", 5, 3, 8},
      {spec(40, 16, 3, 3), "Windows", "64K", 5, 3, 16},
      {spec(40, 24, 0, -3), "Windows, RGB, Top-Down", "16.7M", 5, -3, 24},
      {spec(40, 32, 0, 3), "Windows, RGB", "16.7M", 5, 3, 32},
      {spec(40, 2, 0, 3), "Windows, RGB", "4", 5, 3, 2},
      {spec(52, 32, 3, 3), "Windows V2", "16.7M", 5, 3, 32},
      {spec(56, 16, 0, -3), "Windows V3, RGB, Top-Down", "64K", 5, -3, 16},
      {spec(64, 8, 1, 3), "OS/2 2.x, RLE8", "256", 5, 3, 8},
      {spec(108, 24, 0, -3), "Windows V4, RGB, Top-Down", "16.7M", 5, -3, 24},
      {spec(124, 32, 3, 3), "Windows V5", "16.7M", 5, 3, 32},
      {spec(40, 16, 6, 3), "Windows", "64K", 5, 3, 16},
  };
  TBMPFileFormatReader reader;
  for (const TCase &c : cases) {
    TMemoryStream m(BuildBMP(c.Spec));
    std::string sub = "x", details = "x", colors;
    int32_t w = -1, h = -1, bits = -1, count = -1;
    reader.GetInfo(m, 0, sub, details, w, h, colors, bits, count);
    EXPECT_EQ(sub, c.SubFormat);
    EXPECT_EQ(details, "");
    EXPECT_EQ(colors, c.Colors) << c.SubFormat;
    EXPECT_EQ(w, c.Width);
    EXPECT_EQ(h, c.Height);
    EXPECT_EQ(bits, c.BitCount);
    EXPECT_EQ(count, 1);
  }
  TMemoryStream bad(BuildBMP(spec(40, 8, 1, -3)));
  std::string a, b, c;
  int32_t w, h, bits, count;
  EXPECT_THROW(reader.GetInfo(bad, 0, a, b, w, h, c, bits, count), EPGBMPFileFormatReader);
}

TEST(BMPReader, StreamPositionAfterReadingIsTheEndOfTheBitmap) {
  auto src = MakePattern(9, 9, cr8Bit);
  TMemoryStream s;
  src->SaveToStream(s);
  const int64_t size = int64_t(s.Data().size());
  const uint8_t tail[3] = {1, 2, 3};
  s.WriteBuffer(tail, 3);
  s.SetPosition(0);
  TPixelGraphic g;
  g.LoadFromStream(s);
  EXPECT_EQ(s.GetPosition(), size);
}

// ---- an independent decoder reads what the writer writes

TEST(BMPWriter, ImageMagickDecodesTheSamePixels) {
  REQUIRE_IMAGEMAGICK();
  TempDir dir;
  const TRoundTripCase cases[] = {{cr1Bit, -1}, {cr1Bit, 1},  {cr4Bit, -1}, {cr4Bit, 5},
                                  {cr8Bit, -1}, {cr8Bit, 20}, {cr24Bit, 0}};
  for (const TRoundTripCase &c : cases) {
    for (const char *ext : {"bmp", "dib"}) {
      auto g = MakePattern(37, 11, c.Res, c.Entries);
      const std::string file = dir.File("pic" + std::to_string(int(c.Res)) + "_" +
                                        std::to_string(c.Entries) + "." + ext);
      g->SaveToFile(file);
      TDecoded d;
      // ImageMagick knows the .dib name for the same layout only as BMP.
      ASSERT_TRUE(DecodeWithImageMagick(std::string("bmp:") + file, d)) << file;
      EXPECT_TRUE(SameColors(*g, d)) << file;
    }
  }
}

// An alpha mask outside the pixel's 16 bits says nothing: opaque. (The
// file's outcome is in the table of tests/formats/test_corrupt.cpp.)
TEST(BMPRead, AlphaMaskBeyondSixteenBitsIsOpaque) {
  TPixelGraphic g;
  g.LoadFromFile(PG_SOURCE_DIR "/tests/formats/corrupt/bmp-alpha-mask-beyond-16-bits.bmp");
  EXPECT_EQ(g.GetPixelColor(1, 0), RGBColor(255, 255, 255));
}
