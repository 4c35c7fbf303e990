// Storage layout, sizing, pixel and palette access, change notification and
// Assign of the pixel graphic.
#include <gtest/gtest.h>

#include <cstring>

#include "pgraphic/core/PGMessages.h"
#include "pgraphic/core/PixelGraphic.h"

namespace {

// RowSize is the expected bytes per row: the pixel bits rounded up to a multiple of four bytes.
// Thirteen 24-bit pixels take 39 bytes and give 40; thirty-three 1-bit pixels take 5 bytes and
// give 8.
struct LayoutCase {
  TColorRes Res;
  int32_t Width;
  int32_t RowSize;
};

TEST(PixelGraphicLayout, RowSizeAndImageSize) {
  const LayoutCase cases[] = {
      {cr1Bit, 1, 4}, {cr1Bit, 32, 4}, {cr1Bit, 33, 8},   {cr4Bit, 7, 4},   {cr4Bit, 9, 8},
      {cr8Bit, 4, 4}, {cr8Bit, 5, 8},  {cr24Bit, 13, 40}, {cr24Bit, 4, 12}, {cr24Bit, 1, 4},
  };
  for (const auto &c : cases) {
    TPixelGraphic g;
    g.SetSize(c.Width, 3, c.Res);
    EXPECT_EQ(g.RowSize(), c.RowSize) << int(c.Res) << " " << c.Width;
    EXPECT_EQ(g.ImageSize(), c.RowSize * 3);
    EXPECT_EQ(g.BitmapInfo()->bmiHeader.biSizeImage, uint32_t(c.RowSize * 3));
    EXPECT_EQ(g.BitmapInfo()->bmiHeader.biHeight, 3);
    EXPECT_FALSE(g.GetEmpty());
  }
}

TEST(PixelGraphicLayout, BottomUpRowsAndBitOrder) {
  TPixelGraphic g;
  g.SetSize(10, 4, cr1Bit);
  // Rows are stored bottom up, so the last row sits at the start of the storage and row 0 begins
  // three row sizes further on.
  EXPECT_EQ(g.ScanLine(3), g.Bits());
  EXPECT_EQ(g.ScanLine(0), g.Bits() + 3 * g.RowSize());
  // The leftmost pixel is the highest bit of its byte. Pixel 9 is therefore the second bit of the
  // second byte, which gives 0x40.
  g.SetPixel(0, 0, 1);
  g.SetPixel(9, 0, 1);
  EXPECT_EQ(g.ScanLine(0)[0], 0x80);
  EXPECT_EQ(g.ScanLine(0)[1], 0x40);
  g.SetPixel(0, 0, 7); // any value but 1 clears
  EXPECT_EQ(g.ScanLine(0)[0], 0x00);

  TPixelGraphic n;
  n.SetSize(3, 2, cr4Bit);
  // Even columns use the high half of the byte and odd columns the low half. 0xAB is cut to 0xB
  // before it is stored, so together with the 5 beside it the byte reads 0xB5.
  n.SetPixel(0, 1, 0xAB); // low nibble stored
  n.SetPixel(1, 1, 0x5);
  EXPECT_EQ(n.ScanLine(1)[0], 0xB5);
  EXPECT_EQ(n.GetPixel(0, 1), 0xBu);
  EXPECT_EQ(n.GetPixel(1, 1), 0x5u);

  TPixelGraphic t;
  t.SetSize(2, 2, cr24Bit);
  // A colour value has red in its lowest byte, while the storage holds blue first. Pixel 1 starts
  // three bytes into the row.
  t.SetPixel(1, 0, 0x123456);
  const uint8_t *p = t.ScanLine(0) + 3;
  EXPECT_EQ(p[0], 0x12); // blue
  EXPECT_EQ(p[1], 0x34); // green
  EXPECT_EQ(p[2], 0x56); // red
  EXPECT_EQ(t.GetPixel(1, 0), 0x123456u);
}

TEST(PixelGraphicSize, EmptyNegativeAndUnchanged) {
  TPixelGraphic g;
  int changes = 0;
  g.SetOnChange([&](TObject *) { ++changes; });
  // A size without pixels is valid: it makes no bitmap handle, yet it still counts as a change and
  // notifies once.
  g.SetSize(0, 0, cr8Bit);
  EXPECT_TRUE(g.GetEmpty());
  EXPECT_EQ(g.ImageSize(), 0);
  EXPECT_EQ(g.BitmapHandle(), nullptr);
  EXPECT_EQ(changes, 1);

  // The width is checked before the height, so a size with both negative reports the width. The
  // inner handler checks the text and throws again so that EXPECT_THROW can check the type.
  EXPECT_THROW(
      try { g.SetSize(-1, -1, cr8Bit); } catch (const EPGInvalidSize &e) {
        EXPECT_STREQ(e.what(), "Negative width");
        throw;
      },
      EPGInvalidSize);
  EXPECT_THROW(
      try { g.SetSize(1, -1, cr8Bit); } catch (const EPGInvalidSize &e) {
        EXPECT_STREQ(e.what(), "Negative height");
        throw;
      },
      EPGInvalidSize);

  // The first SetSize gives zeroed storage, the same call again fills with
  // the background colour.
  TPixelGraphic t;
  t.SetSize(5, 3, cr24Bit);
  t.SetBackGroundColor(0x0000FF);
  // Setting the background colour alone leaves the existing pixels as they are.
  EXPECT_EQ(t.GetPixel(4, 2), 0u);
  t.SetSize(5, 3, cr24Bit);
  EXPECT_EQ(t.GetPixel(4, 2), 0x0000FFu);
  EXPECT_EQ(t.GetPixel(0, 0), 0x0000FFu);
}

TEST(PixelGraphicSize, OverLimitStoresSizeButNoStorage) {
  // The limit is a global shared with other tests, so the old value is put back once the failure
  // has been seen. This picture needs 300 bytes for each of 100 rows, 30000 in all, far above the
  // limit of 1024.
  const uint64_t old = gdi::MaxDIBSectionBytes;
  gdi::MaxDIBSectionBytes = 1024;
  TPixelGraphic g;
  try {
    g.SetSize(100, 100, cr24Bit);
    FAIL() << "expected failure";
  } catch (const EPixelGraphic &e) {
    EXPECT_STREQ(e.what(), "CreateDIBSection failed");
  }
  gdi::MaxDIBSectionBytes = old;
  // The requested size stays in the fields although no storage exists. Positive dimensions
  // therefore do not prove that there are pixels to reach; GetEmpty tells that.
  EXPECT_EQ(g.GetWidth(), 100);
  EXPECT_EQ(g.GetHeight(), 100);
  EXPECT_TRUE(g.GetEmpty());
  g.SetBackGroundColor(0x42);
  g.SetPixel(50, 50, 7); // no storage: dropped
  // The position lies inside the stored size, so this is not the out of range path. Without
  // storage a read falls back to the background colour.
  EXPECT_EQ(g.GetPixel(50, 50), 0x42u);
  g.Clear();
  EXPECT_EQ(g.ScanLine(0), nullptr);
  // 32-bit overflow of the image size is refused the same way.
  EXPECT_THROW(g.SetSize(70000, 70000, cr24Bit), EPixelGraphic);
}

// Sizes whose row or image products pass 32 or even 64 bits: refused with
// the same message, the stored fields stay within their ranges.
TEST(PixelGraphicSize, ProductsBeyondEveryIntegerWidthAreRefused) {
  struct Case {
    int32_t Width, Height;
    TColorRes Res;
  };
  // The cases fail at different points. 65536 by 32768 at one byte per pixel is exactly 2^31, one
  // more than a signed 32-bit size holds; INT32_MAX pixels of three bytes overflow in the row
  // alone; both at INT32_MAX in 24 bits pass even a signed 64-bit byte count.
  for (const Case &c : {Case{INT32_MAX, INT32_MAX, cr24Bit}, Case{INT32_MAX, 1, cr24Bit},
                        Case{INT32_MAX, INT32_MAX, cr1Bit}, Case{1, INT32_MAX, cr24Bit},
                        Case{65536, 32768, cr8Bit}}) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
    TPixelGraphic g;
    try {
      g.SetSize(c.Width, c.Height, c.Res);
      FAIL() << "expected failure";
    } catch (const EPixelGraphic &e) {
      EXPECT_STREQ(e.what(), "CreateDIBSection failed");
    }
    EXPECT_EQ(g.GetWidth(), c.Width);
    EXPECT_EQ(g.GetHeight(), c.Height);
    EXPECT_TRUE(g.GetEmpty());
    EXPECT_EQ(g.ImageSize(), 0);
    // The exact row size is left open for a refused picture; it must only not wrap to a negative
    // number.
    EXPECT_GE(g.RowSize(), 0);
    EXPECT_EQ(g.ScanLine(0), nullptr);
    // Turning a row number into a bottom-up position subtracts it from the height. With INT32_MIN
    // that difference does not fit 32 bits, so the range has to be tested before it is computed
    // that way.
    EXPECT_EQ(g.ScanLine(INT32_MIN), nullptr);
    EXPECT_EQ(g.GetPixel(c.Width - 1, c.Height - 1), g.GetBackGroundColor());
    g.Clear();
  }
  // A picture wider than any 32-bit row but without rows is simply empty.
  TPixelGraphic g;
  // With no rows the image size is zero whatever the row would need, so this call must not throw
  // as the 24-bit case with one row does.
  g.SetSize(INT32_MAX, 0, cr24Bit);
  EXPECT_TRUE(g.GetEmpty());
  EXPECT_EQ(g.ImageSize(), 0);
}

TEST(PixelGraphicLayout, ScanLineOnlyInsideThePicture) {
  TPixelGraphic g;
  g.SetSize(3, 5, cr8Bit);
  EXPECT_EQ(g.ScanLine(4), g.Bits());
  EXPECT_EQ(g.ScanLine(0), g.Bits() + 4 * g.RowSize());
  // Rows just outside either end give null instead of a pointer beyond the storage. The two
  // extreme values also catch a range test that overflows.
  for (int32_t y : {-1, 5, INT32_MIN, INT32_MAX})
    EXPECT_EQ(g.ScanLine(y), nullptr) << y;
}

TEST(Rect, ExtentsBeyondThirtyTwoBitsSaturate) {
  // The true extent is 2^32 - 1, which a plain 32-bit subtraction would wrap to -1. Saturating
  // keeps the sign, so a huge rectangle is not taken for an inverted one.
  EXPECT_EQ((TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}.Width()), INT32_MAX);
  EXPECT_EQ((TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}.Height()), INT32_MAX);
  EXPECT_EQ((TRect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}.Width()), INT32_MIN);
  EXPECT_EQ((TRect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}.Height()), INT32_MIN);
  // The extent is the far edge minus the near one and is not normalised: 10 - (-5) is 15, and 2 -
  // 7 stays -5.
  EXPECT_EQ((TRect{-5, 7, 10, 2}.Width()), 15);
  EXPECT_EQ((TRect{-5, 7, 10, 2}.Height()), -5);
}

TEST(PixelGraphicPixels, OutsideThePicture) {
  TPixelGraphic g;
  g.SetSize(4, 4, cr8Bit);
  g.SetPaletteIdent(pGray256);
  g.SetBackGroundColor(RGBColor(9, 9, 9));
  EXPECT_EQ(g.GetPixel(-1, 0), g.GetBackGroundColor());
  // Rows here are four bytes without padding, and row 0 is the last one in storage. An unchecked
  // write at column 4 would land just behind the 16 bytes of the image.
  g.SetPixel(4, 0, 200);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(g.GetPixel(x, y), 0u);
  // The flag turns the same stray reads and writes, answered quietly above, into exceptions.
  g.SetRaiseOnXYOutOfRange(true);
  try {
    g.GetPixel(0, 4);
    FAIL();
  } catch (const EPGXYIndexOutOfRange &e) {
    EXPECT_STREQ(e.what(), "X, Y index out of range");
  }
  EXPECT_THROW(g.SetPixel(-1, -1, 0), EPGXYIndexOutOfRange);
}

TEST(PixelGraphicPixels, ClearFillsEveryResolution) {
  for (TColorRes res : {cr1Bit, cr4Bit, cr8Bit, cr24Bit}) {
    TPixelGraphic g;
    // Nine columns leave the last byte of a row partly used, with one bit in 1-bit and half a byte
    // in 4-bit pictures, so a fill that handles whole bytes wrongly at the row end shows up.
    g.SetSize(9, 3, res);
    if (res != cr24Bit) g.SetPaletteCount(MaxPaletteCount(res));
    const uint32_t bg = res == cr24Bit ? 0xABCDEF : 1;
    g.SetBackGroundColor(bg);
    if (res != cr24Bit) {
      EXPECT_EQ(g.GetBackGroundColor(), 0u); // all entries black: index 0
    }
    // Background stored raw through SetSize's clear path needs a direct index.
    g.SetSize(9, 3, res);
    g.Clear();
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 9; ++x)
        EXPECT_EQ(g.GetPixel(x, y), g.GetBackGroundColor());
  }
}

TEST(PixelGraphicPalette, EntriesAndCount) {
  TPixelGraphic t;
  t.SetSize(2, 2, cr24Bit);
  // In 24 bits the pixel value is itself the colour, so a lookup returns its argument without any
  // range check. Writing an entry has no such meaning and is refused.
  EXPECT_EQ(t.GetPaletteEntry(12345), 12345u);
  try {
    t.SetPaletteEntry(0, 0);
    FAIL();
  } catch (const EPGNoPalette &e) {
    EXPECT_STREQ(e.what(), "No palette");
  }

  TPixelGraphic g;
  g.SetSize(2, 2, cr4Bit);
  EXPECT_EQ(g.GetPaletteIdent(), pNone);
  g.SetPaletteCount(4);
  EXPECT_EQ(g.GetPaletteIdent(), pUnknown);
  for (int i = 0; i < 4; ++i)
    g.SetPaletteEntry(i, RGBColor(10 * i, 1, 2));
  // Growing keeps the entries already set and adds black ones. The header count and the colour
  // table of the bitmap must follow, as they are read separately from the palette.
  g.SetPaletteCount(16);
  EXPECT_EQ(g.PaletteCount(), 16);
  EXPECT_EQ(g.GetPaletteEntry(3), RGBColor(30, 1, 2));
  EXPECT_EQ(g.GetPaletteEntry(15), 0u);
  EXPECT_EQ(g.BitmapInfo()->bmiHeader.biClrUsed, 16u);
  EXPECT_EQ(g.BitmapInfo()->bmiColors[3].rgbRed, 30);
  EXPECT_THROW(g.GetPaletteEntry(16), EPGInvalidPaletteIndex);
  EXPECT_THROW(g.SetPaletteEntry(-1, 0), EPGInvalidPaletteIndex);
  // More entries than the resolution can address are refused.
  EXPECT_THROW(g.SetPaletteCount(17), EPGInvalidPaletteIndex);
  // A count of zero removes the palette altogether, so the write below fails for want of a palette
  // and not because of its index.
  g.SetPaletteCount(0);
  EXPECT_EQ(g.GetPaletteIdent(), pNone);
  EXPECT_THROW(g.SetPaletteEntry(0, 0), EPGNoPalette);
}

// Entries that come back after a shrink are black in the colour table that
// drawing uses, as in the palette.
TEST(PixelGraphicPalette, EntriesAddedAfterAShrinkAreBlackEverywhere) {
  TPixelGraphic g;
  g.SetSize(2, 1, cr8Bit);
  g.SetPaletteCount(2);
  g.SetPaletteEntry(0, 0x0000FF);
  g.SetPaletteEntry(1, 0x00FF00);
  // Entry 1 was green before this shrink. Either the shrink or the growth after it has to clear
  // the colour in the bitmap's table, while entry 0 must survive both.
  g.SetPaletteCount(1);
  g.SetPaletteCount(2);
  EXPECT_EQ(g.GetPaletteEntry(1), 0u);
  const gdi::RGBQUAD &q = g.BitmapInfo()->bmiColors[1];
  EXPECT_EQ(q.rgbRed | q.rgbGreen | q.rgbBlue, 0);
  EXPECT_EQ(g.BitmapInfo()->bmiColors[0].rgbRed, 0xFF);
}

TEST(PixelGraphicPalette, ResolutionChangeTrimsPaletteAndDropsPixels) {
  TPixelGraphic g;
  g.SetSize(4, 4, cr8Bit);
  g.SetPaletteCount(256);
  g.SetPaletteEntry(5, 0x00FF00);
  g.SetPixel(1, 1, 5);
  // The pixels are not converted: the picture gets fresh zeroed storage, while the palette keeps
  // its first 16 entries, the number 4 bits can address.
  g.SetColorRes(cr4Bit);
  EXPECT_EQ(g.PaletteCount(), 16);
  EXPECT_EQ(g.GetPaletteEntry(5), 0x00FF00u);
  EXPECT_EQ(g.GetPixel(1, 1), 0u);
  g.SetColorRes(cr24Bit);
  EXPECT_EQ(g.GetPaletteIdent(), pTrueColor);
}

TEST(PixelGraphicPalette, HandleRebuiltOnlyWhenDirty) {
  TPixelGraphic g;
  g.SetSize(2, 2, cr1Bit);
  g.SetPaletteCount(2);
  g.SetPaletteEntry(1, 0xFFFFFF);
  gdi::HPALETTE h = g.GetPalette();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->Count, 2);
  EXPECT_EQ(h->Entries[1].peRed, 0xFF);
  // Without a change in between, the cached handle comes back. The handle is fetched again after
  // the next setting, since that change makes the graphic rebuild it.
  EXPECT_EQ(g.GetPalette(), h);
  g.SetReservedPaletteEntries(true);
  h = g.GetPalette();
  EXPECT_EQ(h->Entries[0].peFlags, gdi::PC_RESERVED);
  TPixelGraphic t;
  t.SetSize(2, 2, cr24Bit);
  EXPECT_EQ(t.GetPalette(), nullptr);
}

TEST(PixelGraphicNotify, UpdatesPairAndNotifyOnce) {
  TPixelGraphic g;
  int changes = 0;
  g.SetOnChange([&](TObject *s) {
    EXPECT_EQ(s, &g);
    ++changes;
  });
  // Changes inside the pair are held back and come out as a single notification when it is closed.
  g.BeginUpdate();
  g.SetSize(3, 3, cr24Bit);
  g.Clear();
  EXPECT_EQ(changes, 0);
  g.EndUpdate();
  EXPECT_EQ(changes, 1);
  g.SetPixel(0, 0, 1); // pixel writes do not notify
  // Changing a setting notifies even though no pixel is touched. The count of 2 also shows that
  // the pixel write before it added nothing.
  g.SetUseNearestColorCache(false);
  EXPECT_EQ(changes, 2);
}

TEST(PixelGraphicAssign, CopiesPixelsPaletteAndSettings) {
  TPixelGraphic s;
  s.SetSize(5, 3, cr8Bit);
  s.SetPaletteCount(3);
  s.SetPaletteEntry(2, 0x102030);
  s.SetPixel(4, 2, 2);
  s.SetDither(false);
  s.SetStretchMode(smFast);
  s.SetGamma(2.2L);
  s.SetTransparent(true);

  TPixelGraphic d;
  int changes = 0;
  d.SetOnChange([&](TObject *) { ++changes; });
  d.Assign(&s);
  // Size, palette, pixels and settings all change, but listeners hear of the assignment once, when
  // they can see a complete copy.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(d.GetWidth(), 5);
  EXPECT_EQ(d.GetColorRes(), cr8Bit);
  EXPECT_EQ(d.PaletteCount(), 3);
  EXPECT_EQ(d.GetPaletteEntry(2), 0x102030u);
  EXPECT_EQ(d.GetPixel(4, 2), 2u);
  // The comparison takes whole rows with their padding: five pixels occupy eight bytes, so 24
  // bytes have to agree.
  EXPECT_EQ(0, std::memcmp(d.Bits(), s.Bits(), size_t(s.ImageSize())));
  EXPECT_FALSE(d.GetDither());
  EXPECT_EQ(d.GetStretchMode(), smFast);
  EXPECT_EQ(d.GetGamma(), 2.2L);
  EXPECT_TRUE(d.GetTransparent());

  // Assigning null is no error; it resets the graphic to an empty 24-bit one.
  d.Assign(nullptr);
  EXPECT_TRUE(d.GetEmpty());
  EXPECT_EQ(d.GetColorRes(), cr24Bit);
}

TEST(PixelGraphicAssign, ClassifiesTheCopy) {
  static const TColor sys16[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                   0x808000, 0xC0C0C0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                                   0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  TPixelGraphic s;
  s.SetSize(2, 2, cr8Bit);
  s.SetPaletteCount(16);
  for (int i = 0; i < 16; ++i)
    s.SetPaletteEntry(i, sys16[i]);
  // Entries set one at a time leave the palette unclassified even when they match a known set.
  // Assign compares the colours and gives the copy the fitting identity, while the source is not
  // asked to carry it.
  EXPECT_EQ(s.GetPaletteIdent(), pUnknown);
  TPixelGraphic d;
  d.Assign(&s);
  EXPECT_EQ(d.GetPaletteIdent(), pSys16);
}

class OtherGraphic : public TPixelGraphic {};

TEST(PixelGraphicAssign, RefusesOtherGraphicClasses) {
  // The bodies are empty because only the type counts: Assign has to refuse a graphic that does
  // not derive from the pixel graphic.
  struct Foreign : TGraphic {
    void Assign(const TGraphic *) override {}
    void Changed() override {}
    void Draw(TCanvas &, const TRect &) override {}
    bool GetEmpty() const override { return true; }
    int32_t GetHeight() const override { return 0; }
    gdi::HPALETTE GetPalette() override { return nullptr; }
    bool GetTransparent() const override { return false; }
    int32_t GetWidth() const override { return 0; }
    void ReadData(TStream &) override {}
    void SetHeight(int32_t) override {}
    void SetTransparent(bool) override {}
    void SetWidth(int32_t) override {}
    void WriteData(TStream &) override {}
    void LoadFromFile(const std::string &) override {}
    void SaveToFile(const std::string &) override {}
    void LoadFromStream(TStream &) override {}
    void SaveToStream(TStream &) override {}
    void LoadFromClipboardFormat(TClipboardFormat, HGLOBAL, gdi::HPALETTE) override {}
    void SaveToClipboardFormat(TClipboardFormat &, HGLOBAL &, gdi::HPALETTE &) override {}
  } foreign;
  TPixelGraphic d;
  EXPECT_THROW(d.Assign(&foreign), EConvertError);
  OtherGraphic o;
  o.SetSize(1, 1, cr24Bit);
  d.Assign(&o); // a descendant is a pixel graphic
  EXPECT_EQ(d.GetWidth(), 1);
}

TEST(PixelGraphicBitCount, Mapping) {
  EXPECT_EQ(ColorResOfBitCount(4), cr4Bit);
  try {
    // A depth without a matching colour resolution throws instead of being rounded to a neighbour.
    ColorResOfBitCount(16);
    FAIL();
  } catch (const EPGInvalidBitCountNum &e) {
    EXPECT_STREQ(e.what(), "Invalid value for BitCountNum");
  }
}

} // namespace
