// The graphics stand-in: memory DCs on sections of every depth, drawing
// primitives, clipping and saved states, blits with stretching and
// mirroring, palette mapping, the screen DC, the display depth and the
// printer-like DC.
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>
#include <vector>

#include "platform/dib/Gdi.h"
#include "platform/gdi/Display.h"
#include "platform/gdi/GdiDC.h"

using namespace gdi;

namespace {

// Checks the drawing layer pixel by pixel: a test draws through a device context, then reads the
// bitmap's memory directly and compares it with values worked out independently. MemDC couples a
// memory DC with a section of a chosen depth; its Raw and SetRaw go round the drawing functions,
// so a drawing fault cannot hide in the reading. Nearest is a plain linear search that serves as
// the reference for palette matching. Later tests draw on images, painters, the screen and a
// printer-like DC. Display depth and screen image are global settings, so the tests that change
// them put them back.
struct DCDeleter {
  void operator()(DeviceContext *DC) const { DeleteDC(DC); }
};
using DCPtr = std::unique_ptr<DeviceContext, DCDeleter>;

// A section of Width x Height at Bits bits with Colors as its colour table.
HBITMAP Section(int32_t Width, int32_t Height, int Bits, const std::vector<COLORREF> &Colors = {}) {
  // The colour table must follow the header directly in memory, so both sit in one struct with
  // room for the 256 entries of an 8-bit section. Zero-filling leaves biClrUsed at 0, which means
  // the full table for the depth.
  struct {
    BITMAPINFOHEADER H;
    RGBQUAD C[256];
  } info{};
  info.H.biSize = sizeof(BITMAPINFOHEADER);
  info.H.biWidth = Width;
  info.H.biHeight = Height;
  info.H.biPlanes = 1;
  info.H.biBitCount = WORD(Bits);
  // A COLORREF keeps red in its low byte, an RGBQUAD starts with blue: RGB(255, 0, 0) is 0x0000FF
  // and becomes {0, 0, 255, 0}. Colors may hold at most 256 entries.
  for (size_t i = 0; i < Colors.size(); ++i)
    info.C[i] = RGBQUAD{BYTE(Colors[i] >> 16), BYTE(Colors[i] >> 8), BYTE(Colors[i]), 0};
  return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS, nullptr,
                          nullptr, 0);
}

// A memory DC owning a section; the section is deleted with the fixture.
struct MemDC {
  // Member order matters: the destructor's body takes the bitmap out of the DC, then Bitmap is
  // released, and the DC goes last.
  DCPtr DC{CreateCompatibleDC(nullptr)};
  Owned<DIBSection> Bitmap;
  HGDIOBJ Old = nullptr;
  MemDC(int32_t W, int32_t H, int Bits, const std::vector<COLORREF> &Colors = {})
      : Bitmap(Section(W, H, Bits, Colors)) {
    // Keeps the object that was selected before, because the destructor needs it to push the
    // section out again.
    Old = SelectObject(DC.get(), Bitmap.get());
  }
  ~MemDC() { SelectObject(DC.get(), Old); }
  HDC operator*() const { return DC.get(); }
  // Raw value of pixel (X, Y), Y from the top.
  uint32_t Raw(int32_t X, int32_t Y) const {
    const DIBSection &s = *Bitmap;
    // Rows are stored bottom first, so the row is counted from the end: in a section 9 high, Y = 0
    // is stored row 8 and Y = 8 is stored row 0.
    const uint8_t *row = s.Bits + size_t(s.Height() - 1 - Y) * s.RowBytes();
    switch (s.BitCount()) {
    case 1:
      // The leftmost pixel is the highest bit: X = 10 is in byte 1, shifted right by 7 - 2 = 5.
      return (row[X >> 3] >> (7 - (X & 7))) & 1;
    case 4:
      // Two pixels share a byte, with the even column in the high half.
      return (X & 1) ? (row[X >> 1] & 15) : (row[X >> 1] >> 4);
    case 8:
      return row[X];
    case 24:
      return row[3 * X] | (row[3 * X + 1] << 8) | (uint32_t(row[3 * X + 2]) << 16);
    default:
      // The fourth byte is masked off, so 24-bit and 32-bit sections can be compared with the same
      // expected values.
      return reinterpret_cast<const uint32_t *>(row)[X] & 0xFFFFFF;
    }
  }
  // Writes a pixel without any drawing call, with the same addressing as Raw. At 1 and 4 bits the
  // other pixels in the byte are kept.
  void SetRaw(int32_t X, int32_t Y, uint32_t V) {
    DIBSection &s = *Bitmap;
    uint8_t *row = s.Bits + size_t(s.Height() - 1 - Y) * s.RowBytes();
    switch (s.BitCount()) {
    case 1:
      row[X >> 3] = uint8_t((row[X >> 3] & ~(0x80 >> (X & 7))) | ((V & 1) << (7 - (X & 7))));
      break;
    case 4:
      row[X >> 1] = (X & 1) ? uint8_t((row[X >> 1] & 0xF0) | (V & 15))
                            : uint8_t((row[X >> 1] & 0x0F) | ((V & 15) << 4));
      break;
    case 8:
      row[X] = uint8_t(V);
      break;
    case 24:
      row[3 * X] = uint8_t(V);
      row[3 * X + 1] = uint8_t(V >> 8);
      row[3 * X + 2] = uint8_t(V >> 16);
      break;
    default:
      reinterpret_cast<uint32_t *>(row)[X] = V;
    }
  }
};

// 24-bit raw values are 0xRRGGBB read as B, G, R bytes: the COLORREF's
// channels swapped.
uint32_t Raw24(COLORREF C) {
  // RGB(250, 240, 10) is 0x0AF0FA and gives 0xFAF00A. Swapping twice restores the input, so the
  // function also turns a raw value back into a COLORREF.
  return ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF);
}

// Returns the index with the smallest squared distance over red, green and blue. The strict
// comparison makes the lowest index win a tie, so the tested matcher must settle ties the same
// way. An empty table gives 0.
int Nearest(const std::vector<COLORREF> &Table, COLORREF C) {
  int best = 0, bestD = INT32_MAX;
  for (size_t i = 0; i < Table.size(); ++i) {
    const int dr = int(Table[i] & 0xFF) - int(C & 0xFF);
    const int dg = int((Table[i] >> 8) & 0xFF) - int((C >> 8) & 0xFF);
    const int db = int((Table[i] >> 16) & 0xFF) - int((C >> 16) & 0xFF);
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestD) {
      bestD = d;
      best = int(i);
    }
  }
  return best;
}

// The order counts: tests name entries by index, such as 7 and 8 for the greys, 9 for red, 12 for
// blue and 15 for white.
const std::vector<COLORREF> Vga16 = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};

// Owns a brush for a scope and deletes it at the end, so each handle belongs in just one BrushPtr.
struct BrushPtr {
  HBRUSH B;
  explicit BrushPtr(HBRUSH H) : B(H) {}
  ~BrushPtr() { DeleteObject(B); }
  operator HBRUSH() const { return B; }
};

} // namespace

// ---- fills, frames and patterns

TEST(GdiSectionTest, SmallAndLargeSectionsAreZeroedAndGiveTheirMemoryBack) {
  // The counter is compared with this starting value, not with zero, so sections alive elsewhere
  // do not disturb the test.
  const uint64_t before = MappedPixelBytes();
  // 64 x 64 lives on the heap, 3000 x 1000 at 24 bits (9 MB) in its own mapping.
  for (const auto &[w, h, mapped] : {std::tuple{64, 64, false}, std::tuple{3000, 1000, true}}) {
    HBITMAP s = Section(w, h, 24);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(MappedPixelBytes() > before, mapped) << w;
    // At 24 bits a row of 3000 pixels takes 9000 bytes, already a multiple of 4, so 1000 rows make
    // 9,000,000 bytes.
    EXPECT_EQ(size_t(s->ImageBytes), size_t(s->RowBytes()) * size_t(h));
    // The first, middle and last byte stand for the whole block, so the large mapping need not be
    // read through.
    for (size_t i : {size_t(0), s->ImageBytes / 2, s->ImageBytes - 1})
      EXPECT_EQ(s->Bits[i], 0) << w << " at " << i;
    s->Bits[s->ImageBytes - 1] = 0xFF; // the last byte is writable
    DeleteObject(s);
    EXPECT_EQ(MappedPixelBytes(), before) << w;
  }
}

TEST(GdiDrawTest, FillRectCoversExactlyItsPixelsAtEveryDepth) {
  for (int bits : {1, 4, 8, 24, 32}) {
    SCOPED_TRACE(bits);
    const std::vector<COLORREF> table =
        bits == 1 ? std::vector<COLORREF>{0, RGB(255, 255, 255)} : Vga16;
    MemDC m(13, 9, bits, bits <= 8 ? table : std::vector<COLORREF>{});
    // Untouched pixels must keep what was written directly.
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 13; ++x)
        m.SetRaw(x, y, bits <= 8 ? uint32_t((x + y) & 1) : 0x123456);
    const COLORREF c = RGB(250, 240, 10); // nearest VGA entry: yellow (11)
    BrushPtr brush(CreateSolidBrush(c));
    // The edges fall inside packed bytes: at 1 bit columns 3 to 9 run across two bytes, and at 4
    // bits column 3 is the low half of byte 1. Neighbours in those bytes must survive.
    const RECT r{3, 2, 10, 7};
    ASSERT_TRUE(FillRect(*m, &r, brush));
    // With just black and white, this yellow is nearer to white: 25 + 225 + 60025 = 60275 against
    // 120200 for black, hence index 1.
    const uint32_t want = bits == 1 ? 1 : bits <= 8 ? uint32_t(Nearest(table, c)) : Raw24(c);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 13; ++x) {
        const bool inside = x >= 3 && x < 10 && y >= 2 && y < 7;
        const uint32_t old = bits <= 8 ? uint32_t((x + y) & 1) : 0x123456;
        ASSERT_EQ(m.Raw(x, y), inside ? want : old) << x << "," << y;
      }
  }
}

TEST(GdiDrawTest, FrameRectAndRectangleStayInsideTheRectangle) {
  MemDC m(12, 10, 24);
  BrushPtr white(CreateSolidBrush(RGB(255, 255, 255)));
  const RECT all{0, 0, 12, 10};
  FillRect(*m, &all, white);
  BrushPtr red(CreateSolidBrush(RGB(255, 0, 0)));
  const RECT r{2, 2, 7, 6};
  FrameRect(*m, &r, red);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      // Right and bottom are exclusive, so the frame's last column is 6 and its last row 5.
      // Everything inside it must stay white.
      const bool frame =
          (x >= 2 && x < 7 && y >= 2 && y < 6) && (x == 2 || x == 6 || y == 2 || y == 5);
      EXPECT_EQ(m.Raw(x, y), frame ? 0xFF0000u : 0xFFFFFFu) << x << "," << y;
    }

  // Rectangle: pen outline on the edge pixels, brush inside; null pen fills
  // one pixel less to the right and bottom.
  FillRect(*m, &all, white);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
  HGDIOBJ oldPen = SelectObject(*m, pen);
  // The green brush's handle is kept nowhere else; the DC holds it until the old brush is selected
  // again below.
  HGDIOBJ oldBrush = SelectObject(*m, CreateSolidBrush(RGB(0, 255, 0)));
  // The outline is drawn on columns 1 to 5 and rows 1 to 4. Column 6 and row 5 are outside and
  // stay white.
  Rectangle(*m, 1, 1, 6, 5);
  EXPECT_EQ(m.Raw(1, 1), 0x0000FFu);
  EXPECT_EQ(m.Raw(5, 4), 0x0000FFu);
  EXPECT_EQ(m.Raw(2, 2), 0x00FF00u);
  EXPECT_EQ(m.Raw(6, 4), 0xFFFFFFu);
  EXPECT_EQ(m.Raw(5, 5), 0xFFFFFFu);
  SelectObject(*m, GetStockObject(NULL_PEN));
  // Without an outline the brush fills columns 7 to 9 and rows 1 to 3, so (10, 3) and (9, 4) stay
  // white although a pen would have covered them.
  Rectangle(*m, 7, 1, 11, 5);
  EXPECT_EQ(m.Raw(7, 1), 0x00FF00u);
  EXPECT_EQ(m.Raw(9, 3), 0x00FF00u);
  EXPECT_EQ(m.Raw(10, 3), 0xFFFFFFu);
  EXPECT_EQ(m.Raw(9, 4), 0xFFFFFFu);
  DeleteObject(SelectObject(*m, oldBrush)); // the green brush comes back and goes
  SelectObject(*m, oldPen);
  DeleteObject(pen);
}

TEST(GdiDrawTest, PatternBrushIsAlignedToTheSurfaceOrigin) {
  // Column 0 of the 8 x 8 pattern is red, the rest black.
  uint32_t pixels[8 * 8] = {};
  // Sets the first pixel of each of the eight rows, which makes a vertical stripe that repeats
  // every 8 columns.
  for (int y = 0; y < 8; ++y)
    pixels[y * 8] = 0x00FF0000; // B, G, R, unused: red
  HBITMAP pat = CreateBitmap(8, 8, 1, 32, pixels);
  ASSERT_NE(pat, nullptr);
  BrushPtr brush(CreatePatternBrush(pat));
  DeleteObject(pat); // the brush keeps its own copy
  for (int bits : {8, 24}) {
    SCOPED_TRACE(bits);
    MemDC m(40, 6, bits, Vga16);
    // Starting at column 3, off the pattern's grid, tells the two alignments apart: red must
    // appear at 8, 16, 24 and 32, not at 3, 11 and so on.
    const RECT r{3, 1, 37, 5};
    FillRect(*m, &r, brush);
    const uint32_t red = bits == 8 ? 9 : 0xFF0000, black = 0;
    for (int x = 3; x < 37; ++x)
      EXPECT_EQ(m.Raw(x, 2), x % 8 == 0 ? red : black) << x;
    // The same with the viewport moved: the pattern stays on the surface's grid.
    OffsetViewportOrgEx(*m, 5, 0, nullptr);
    // With the origin moved by 5 this covers device columns 5 to 34. Red is still expected at 8,
    // 16, 24 and 32, although those are now logical 3, 11, 19 and 27.
    const RECT r2{0, 5, 30, 6};
    FillRect(*m, &r2, brush);
    for (int x = 5; x < 35; ++x)
      EXPECT_EQ(m.Raw(x, 5), x % 8 == 0 ? red : black) << x;
  }
}

TEST(GdiDrawTest, LinesLeaveOutTheirLastPixel) {
  MemDC m(10, 10, 24);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(*m, pen);
  MoveToEx(*m, 1, 1, nullptr);
  // Draws columns 1 to 5 but leaves the current position at (6, 1), the end point it did not
  // paint.
  LineTo(*m, 6, 1);
  for (int x = 0; x < 10; ++x)
    EXPECT_EQ(m.Raw(x, 1), x >= 1 && x < 6 ? 0xFF0000u : 0u) << x;
  // Starts with (6, 1), the pixel the first line left out, so joined lines paint their corner
  // once.
  LineTo(*m, 6, 6); // from the current position
  for (int y = 1; y < 6; ++y)
    EXPECT_EQ(m.Raw(6, y), 0xFF0000u) << y;
  EXPECT_EQ(m.Raw(6, 6), 0u);
  MoveToEx(*m, 0, 9, nullptr);
  // Paints (0, 9), (1, 8), (2, 7) and (3, 6), and stops before (4, 5).
  LineTo(*m, 4, 5); // diagonal
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(m.Raw(i, 9 - i), 0xFF0000u) << i;
  EXPECT_EQ(m.Raw(4, 5), 0u);
  SelectObject(*m, old);
  DeleteObject(pen);
}

TEST(GdiDrawTest, EllipseIsInscribedAndFilled) {
  MemDC m(20, 20, 8, Vga16);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      m.SetRaw(x, y, 7);
  // Background 7, outline 0 and filling 15 are different indices, so each pixel shows what painted
  // it.
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HGDIOBJ oldPen = SelectObject(*m, pen);
  HBRUSH brush = CreateSolidBrush(RGB(255, 255, 255));
  HGDIOBJ oldBrush = SelectObject(*m, brush);
  // Right and bottom are exclusive: the circle covers columns 2 to 16 and rows 3 to 17.
  Ellipse(*m, 2, 3, 17, 18); // the progress clock's 15 x 15 circle
  // Outline touches the four sides of (2, 3)..(16, 17), nothing beyond.
  EXPECT_EQ(m.Raw(2, 10), 0u);
  EXPECT_EQ(m.Raw(16, 10), 0u);
  EXPECT_EQ(m.Raw(9, 3), 0u);
  EXPECT_EQ(m.Raw(9, 17), 0u);
  EXPECT_EQ(m.Raw(9, 10), 15u); // inside: the brush
  EXPECT_EQ(m.Raw(2, 3), 7u);   // corners untouched
  EXPECT_EQ(m.Raw(16, 17), 7u);
  // Walks the columns and rows directly outside the circle, 1 and 17 across, 2 and 18 down, over
  // the full surface.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(m.Raw(1, i), 7u);
    EXPECT_EQ(m.Raw(17, i), 7u);
    EXPECT_EQ(m.Raw(i, 2), 7u);
    EXPECT_EQ(m.Raw(i, 18), 7u);
  }
  // Symmetric about the centre (9, 10).
  for (int y = 3; y < 18; ++y)
    for (int x = 2; x < 17; ++x)
      ASSERT_EQ(m.Raw(x, y), m.Raw(18 - x, 20 - y)) << x << "," << y;
  SelectObject(*m, oldPen);
  SelectObject(*m, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

TEST(GdiDrawTest, TextIsDrawnInTheTextColourWithinItsCell) {
  MemDC m(80, 30, 8, Vga16);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 80; ++x)
      m.SetRaw(x, y, 8);
  SetTextColor(*m, RGB(250, 0, 0)); // nearest: red (9)
  SetBkMode(*m, TRANSPARENT);
  TextOut(*m, 5, 4, "Hello");
  SIZE ext{};
  GetTextExtentPoint32(*m, "Hello", &ext);
  ASSERT_GT(ext.cx, 10);
  ASSERT_GT(ext.cy, 5);
  int red = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 80; ++x) {
      const uint32_t v = m.Raw(x, y);
      // Just the grey background and red may occur: a smoothed glyph edge that maps to some other
      // palette entry fails here.
      ASSERT_TRUE(v == 8 || v == 9) << x << "," << y;
      if (v == 9) {
        ++red;
        // Glyphs may overhang the measured width by two columns at the right, but may not leave
        // the cell on the other sides.
        EXPECT_TRUE(x >= 5 && x < 5 + ext.cx + 2 && y >= 4 && y < 4 + ext.cy) << x << "," << y;
      }
    }
  // Without this the loop above would also pass on a surface where no text was drawn.
  EXPECT_GT(red, 20);
  // Opaque: the cell gets the background colour.
  SetBkMode(*m, OPAQUE);
  // The nearest entry is pure blue, index 12. It must fill the cell from its first pixel to its
  // last, while three columns past the cell the grey 8 remains.
  SetBkColor(*m, RGB(0, 0, 250));
  TextOut(*m, 5, 4, "Hello");
  EXPECT_EQ(m.Raw(5, 4), 12u);
  EXPECT_EQ(m.Raw(5 + ext.cx - 1, 4 + ext.cy - 1), 12u);
  EXPECT_EQ(m.Raw(5 + ext.cx + 3, 4), 8u);

  RECT calc{0, 0, 0, 0};
  // With DT_CALCRECT the text is measured and not drawn: the height is returned and the width goes
  // into calc. The ampersand marks the access key and must not add to the width.
  const int h = DrawText(*m, "&Begin", &calc, DT_SINGLELINE | DT_CALCRECT);
  EXPECT_EQ(h, ext.cy);
  SIZE begin{};
  GetTextExtentPoint32(*m, "Begin", &begin);
  EXPECT_EQ(calc.Right, begin.cx);
  // Tabs stop every 8 characters; lines stack.
  RECT tabs{0, 0, 0, 0};
  // After two letters the tab has six columns left to the stop at 8, so the first line must be as
  // wide as "ab", six spaces and "c". The second line only adds to the height.
  DrawText(*m, "ab\tc\nd", &tabs, DT_EXPANDTABS | DT_CALCRECT);
  SIZE spaced{};
  GetTextExtentPoint32(*m, "ab      c", &spaced);
  EXPECT_EQ(tabs.Right, spaced.cx);
  EXPECT_EQ(tabs.Bottom, 2 * ext.cy);
  // The underlined access key of a drawn caption is a line under its letter.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 80; ++x)
      m.SetRaw(x, y, 8);
  SetBkMode(*m, TRANSPARENT);
  RECT box{0, 0, 80, 30};
  // The text colour is still the red set at the start, so the underline shows up as index 9.
  DrawText(*m, "&W", &box, DT_SINGLELINE);
  SIZE w{};
  GetTextExtentPoint32(*m, "W", &w);
  int underline = 0;
  // Looks at rows from the middle of the cell to just below it and keeps the highest number of red
  // pixels in a row. The underline must reach the letter's full width, less one pixel at most.
  for (int y = ext.cy / 2; y < ext.cy + 2; ++y) {
    int run = 0;
    for (int x = 0; x < w.cx; ++x)
      run += m.Raw(x, y) == 9;
    underline = std::max(underline, run);
  }
  EXPECT_GE(underline, w.cx - 1);
}

// ---- clipping and state

TEST(GdiStateTest, ClippingLimitsDrawingAndGetClipBoxReportsIt) {
  MemDC m(20, 20, 24);
  BrushPtr red(CreateSolidBrush(RGB(255, 0, 0)));
  const RECT all{0, 0, 20, 20};
  RECT box{};
  EXPECT_EQ(GetClipBox(*m, &box), SIMPLEREGION);
  EXPECT_EQ(box, all);

  // Saves the unclipped state, so that the restore below removes both the clip changes and the
  // moved origin.
  const int saved = SaveDC(*m);
  IntersectClipRect(*m, 2, 3, 8, 9);
  // Cuts a hole into the clip rectangle. The region is then no longer a single rectangle, but its
  // bounding box stays {2, 3, 8, 9}.
  ExcludeClipRect(*m, 4, 4, 6, 6);
  EXPECT_EQ(GetClipBox(*m, &box), COMPLEXREGION);
  EXPECT_EQ(box, (RECT{2, 3, 8, 9}));
  FillRect(*m, &all, red);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool in = x >= 2 && x < 8 && y >= 3 && y < 9 && !(x >= 4 && x < 6 && y >= 4 && y < 6);
      ASSERT_EQ(m.Raw(x, y), in ? 0xFF0000u : 0u) << x << "," << y;
    }
  // Logical clip rectangles follow the viewport; clip regions are device.
  OffsetViewportOrgEx(*m, 10, 10, nullptr);
  EXPECT_EQ(GetClipBox(*m, &box), COMPLEXREGION);
  // The region stays where it was on the device, and the box is reported in logical units: 2 - 10
  // = -8, 3 - 10 = -7, 8 - 10 = -2, 9 - 10 = -1.
  EXPECT_EQ(box, (RECT{-8, -7, -2, -1}));

  ASSERT_TRUE(RestoreDC(*m, saved));
  EXPECT_EQ(GetClipBox(*m, &box), SIMPLEREGION);
  EXPECT_EQ(box, all);
  POINT org{};
  // A move by zero changes nothing and hands back the current origin, which is how the test reads
  // it.
  OffsetViewportOrgEx(*m, 0, 0, &org);
  EXPECT_EQ(org, (POINT{0, 0}));
  EXPECT_FALSE(RestoreDC(*m, 1)); // nothing saved any more
}

TEST(GdiStateTest, RestoreDCBringsBackObjectsColoursAndModes) {
  MemDC m(4, 4, 24);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
  HGDIOBJ basePen = GetCurrentObject(*m, OBJ_PEN);
  SetTextColor(*m, RGB(9, 9, 9));
  // This first level holds the base pen and the colour 9, 9, 9. What is changed from here on must
  // be gone after going back to it.
  const int level = SaveDC(*m);
  SelectObject(*m, pen);
  SetTextColor(*m, RGB(7, 7, 7));
  SetBkMode(*m, TRANSPARENT);
  SaveDC(*m);
  SetStretchBltMode(*m, HALFTONE);
  // The third save comes after the change to HALFTONE, so restoring with -1, which takes back just
  // the latest save, still finds HALFTONE set.
  EXPECT_EQ(SaveDC(*m), 3);
  ASSERT_TRUE(RestoreDC(*m, -1));
  EXPECT_EQ(GetStretchBltMode(*m), HALFTONE);
  // Going back to level 1 also discards level 2, so the stack is empty and the last RestoreDC must
  // fail.
  ASSERT_TRUE(RestoreDC(*m, level)); // drops the later level too
  EXPECT_EQ(GetCurrentObject(*m, OBJ_PEN), basePen);
  EXPECT_EQ(GetTextColor(*m), RGB(9, 9, 9));
  EXPECT_EQ(GetBkMode(*m), OPAQUE);
  EXPECT_EQ(GetStretchBltMode(*m), BLACKONWHITE);
  EXPECT_FALSE(RestoreDC(*m, -1));
  // The pen was deleted while a saved state still held it: freed when the
  // last reference went (the sanitizer checks for leaks and dangling use).
  DeleteObject(pen);
}

TEST(GdiStateTest, ObjectsDeletedWhileSelectedStayUsableUntilDeselected) {
  MemDC m(4, 1, 24);
  HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
  HGDIOBJ old = SelectObject(*m, brush);
  EXPECT_TRUE(DeleteObject(brush));
  // One row high, the rectangle is all outline, so this does not yet show the brush at work; the
  // PATCOPY below does.
  Rectangle(*m, 0, 0, 4, 1); // draws with the pen only (one row), brush still valid
  // PATCOPY paints with the selected brush and needs no source DC. A green pixel proves that the
  // brush outlived its deletion.
  StretchBlt(*m, 0, 0, 4, 1, nullptr, 0, 0, 0, 0, PATCOPY);
  EXPECT_EQ(m.Raw(2, 0), 0x00FF00u);
  SelectObject(*m, old);                                  // frees it now
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH))); // stock objects are never freed
  EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);
}

TEST(GdiStateTest, ABitmapGoesIntoOneMemoryDCAtATime) {
  Owned<DIBSection> bmp(Section(4, 4, 24));
  // Declared after bmp, so both DCs are gone before the bitmap is released.
  DCPtr a(CreateCompatibleDC(nullptr)), b(CreateCompatibleDC(nullptr));
  HGDIOBJ oldA = SelectObject(a.get(), bmp.get());
  ASSERT_NE(oldA, nullptr);
  // The refusal must leave the bitmap in the first DC; once that DC lets go of it, the same call
  // succeeds.
  EXPECT_EQ(SelectObject(b.get(), bmp.get()), nullptr);
  SelectObject(a.get(), oldA);
  HGDIOBJ oldB = SelectObject(b.get(), bmp.get());
  EXPECT_NE(oldB, nullptr);
  SelectObject(b.get(), oldB);
  // Not into a window DC.
  QImage img(4, 4, QImage::Format_RGB32);
  DCPtr w(CreateImageDC(img));
  EXPECT_EQ(SelectObject(w.get(), bmp.get()), nullptr);
}

TEST(GdiStateTest, ExtremeCoordinatesAreClippedToTheSurface) {
  MemDC m(10, 10, 24);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(*m, pen);
  MoveToEx(*m, -2000000000, 5, nullptr);
  // The line spans 4,000,000,000 columns, more than 32 bits signed can hold, and walking them all
  // would take far too long. It must be clipped before it is stepped.
  LineTo(*m, 2000000000, 5); // visits only the visible pixels
  for (int x = 0; x < 10; ++x)
    EXPECT_EQ(m.Raw(x, 5), 0xFF0000u) << x;
  // The steepest spans on both axes at once. No pixel is checked: the call has to return without
  // overflowing.
  MoveToEx(*m, INT32_MIN, INT32_MIN, nullptr);
  LineTo(*m, INT32_MAX, INT32_MAX);
  SelectObject(*m, old);
  DeleteObject(pen);
  BrushPtr blue(CreateSolidBrush(RGB(0, 0, 255)));
  // Its width is 4,294,967,295, so right minus left does not fit in an int32_t.
  const RECT huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  FillRect(*m, &huge, blue);
  EXPECT_EQ(m.Raw(0, 0), 0x0000FFu);
  EXPECT_EQ(m.Raw(9, 9), 0x0000FFu);
  const int saved = SaveDC(*m);
  // Two such moves add up to more than INT32_MAX, so the sum must be limited instead of wrapping
  // to a negative origin.
  OffsetViewportOrgEx(*m, INT32_MAX, 0, nullptr);
  OffsetViewportOrgEx(*m, INT32_MAX, 0, nullptr); // stays at the largest origin
  FillRect(*m, &huge, blue);
  Ellipse(*m, INT32_MIN, 0, INT32_MAX, 10);
  RestoreDC(*m, saved);
  MemDC src(2, 2, 24);
  src.SetRaw(0, 0, 0x123456);
  // Each of the two source columns is stretched over about a billion destination columns, so the
  // ten visible ones all read column 0. The other source pixels are zero, so a wrong sample would
  // show.
  EXPECT_TRUE(StretchBlt(*m, 0, 0, INT32_MAX, INT32_MAX, *src, 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(m.Raw(9, 9), 0x123456u); // everything visible samples pixel (0, 0)
  // A width of INT32_MIN asks for mirroring, but its positive counterpart does not fit in 32 bits,
  // so it cannot simply be negated.
  EXPECT_TRUE(StretchBlt(*m, 9, 0, INT32_MIN, 10, *src, 0, 0, 2, 2, SRCCOPY));
  EXPECT_TRUE(
      StretchBlt(*m, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, nullptr, 0, 0, 0, 0, WHITENESS));
}

// ---- blits

namespace {

// Source row of four pixels A, B, C, D (and a second row a, b, c, d).
const uint32_t Row0[4] = {0x110000, 0x220000, 0x330000, 0x440000};
// Row 0 uses the high byte of the value and row 1 the low one, so a swapped row shows up as
// clearly as a swapped column.
const uint32_t Row1[4] = {0x000011, 0x000022, 0x000033, 0x000044};

// One stretch and its expected picture. A negative width or height runs from the start point
// towards smaller coordinates: X = 3 with W = -4 covers columns 3, 2, 1 and 0.
struct BlitCase {
  const char *Name;
  int32_t X, Y, W, H;     // destination rectangle
  int32_t SX, SY, SW, SH; // source rectangle
  const char *Expected;   // rows of letters: ABCD for row 0, abcd for row 1, . untouched
};

// Any character that is not a source letter gives white, the colour the destination is filled with
// beforehand, so a dot means an untouched pixel.
uint32_t LetterValue(char C) {
  if (C >= 'A' && C <= 'D') return Row0[C - 'A'];
  if (C >= 'a' && C <= 'd') return Row1[C - 'a'];
  return 0xFFFFFF;
}

} // namespace

TEST(GdiBlitTest, StretchBltSamplesTheNearestPixelAndMirrorsReversedRectangles) {
  // Sampling is at pixel centres. In "shrink", four columns go into two: 0.5 * 2 = 1 picks b and
  // 1.5 * 2 = 3 picks d, and the single row reads source row 1. In "source beyond its edge",
  // columns 4 and 5 do not exist, so their destination pixels stay untouched.
  const BlitCase cases[] = {
      {"copy", 0, 0, 4, 2, 0, 0, 4, 2, "ABCD....|abcd....|........|........"},
      {"offset", 2, 1, 4, 2, 0, 0, 4, 2, "........|..ABCD..|..abcd..|........"},
      {"zoom 2x", 0, 0, 8, 4, 0, 0, 4, 2, "AABBCCDD|AABBCCDD|aabbccdd|aabbccdd"},
      {"shrink", 0, 0, 2, 1, 0, 0, 4, 2, "bd......|........|........|........"},
      {"sub-rectangle", 0, 0, 2, 1, 1, 1, 2, 1, "bc......|........|........|........"},
      {"mirror x", 3, 0, -4, 2, 0, 0, 4, 2, "DCBA....|dcba....|........|........"},
      {"mirror source x", 0, 0, 4, 2, 3, 0, -4, 2, "DCBA....|dcba....|........|........"},
      {"mirror both ways", 3, 1, -4, -2, 0, 0, 4, 2, "dcba....|DCBA....|........|........"},
      {"double mirror", 3, 0, -4, 2, 3, 0, -4, 2, "ABCD....|abcd....|........|........"},
      {"zoom mirrored", 7, 0, -8, 2, 0, 0, 4, 2, "DDCCBBAA|ddccbbaa|........|........"},
      {"clipped at the edge", 6, 2, 4, 2, 0, 0, 4, 2, "........|........|......AB|......ab"},
      {"source beyond its edge", 0, 0, 4, 1, 2, 0, 4, 1, "CD......|........|........|........"},
  };
  MemDC src(4, 2, 24);
  for (int x = 0; x < 4; ++x) {
    src.SetRaw(x, 0, Row0[x]);
    src.SetRaw(x, 1, Row1[x]);
  }
  for (int bits : {24, 32}) {
    for (const BlitCase &c : cases) {
      SCOPED_TRACE(std::string(c.Name) + " at " + std::to_string(bits));
      MemDC dst(8, 4, bits);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
          dst.SetRaw(x, y, 0xFFFFFF);
      EXPECT_TRUE(StretchBlt(*dst, c.X, c.Y, c.W, c.H, *src, c.SX, c.SY, c.SW, c.SH, SRCCOPY));
      const std::string want = c.Expected;
      // Each expected row is eight letters and a bar, nine characters, so pixel (x, y) is at y * 9
      // + x: (2, 1) is character 11.
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
          EXPECT_EQ(dst.Raw(x, y), LetterValue(want[size_t(y * 9 + x)])) << x << "," << y;
    }
  }
}

TEST(GdiBlitTest, StretchDIBitsCountsSourceRowsFromTheBottomOfABottomUpDIB) {
  // 2 x 3 bottom-up 8-bit DIB: stored rows bottom first hold indices 0, 1, 2.
  struct {
    BITMAPINFOHEADER H;
    RGBQUAD C[3];
  } info{};
  // The positive height of 3 makes the picture bottom-up, and the last field but one limits the
  // colour table to three entries.
  info.H = BITMAPINFOHEADER{40, 2, 3, 1, 8, BI_RGB, 0, 0, 0, 3, 0};
  info.C[0] = RGBQUAD{0, 0, 10, 0};
  info.C[1] = RGBQUAD{0, 0, 20, 0};
  info.C[2] = RGBQUAD{0, 0, 30, 0};
  // Rows are padded to four bytes: two indices and two unused bytes. The entries differ just in
  // red, 10, 20 and 30, so a pixel tells its stored row.
  const uint8_t bits[12] = {0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0};
  MemDC dst(2, 3, 24);
  const auto *bi = reinterpret_cast<const BITMAPINFO *>(&info);
  // The return value is the number of source rows used, 3 here and 1 for the single row below; a
  // refused call gives 0.
  EXPECT_EQ(StretchDIBits(*dst, 0, 0, 2, 3, 0, 0, 2, 3, bits, bi, DIB_RGB_COLORS, SRCCOPY), 3);
  EXPECT_EQ(dst.Raw(0, 0), 30u << 16); // top row of the picture = last stored row
  EXPECT_EQ(dst.Raw(1, 2), 10u << 16);
  // Source rectangle (0, 0, 2, 1): the bottom row.
  EXPECT_EQ(StretchDIBits(*dst, 0, 0, 2, 1, 0, 0, 2, 1, bits, bi, DIB_RGB_COLORS, SRCCOPY), 1);
  // Source row 0 is the bottom one, with red 10. It replaces the 30 that the full copy had put at
  // this place.
  EXPECT_EQ(dst.Raw(0, 0), 10u << 16);
  // Refused: palette colours, bad header.
  EXPECT_EQ(StretchDIBits(*dst, 0, 0, 2, 3, 0, 0, 2, 3, bits, bi, DIB_PAL_COLORS, SRCCOPY), 0);
  // Only the compression field changes, so the refusal that follows is due to it alone.
  info.H.biCompression = BI_RLE8;
  EXPECT_EQ(StretchDIBits(*dst, 0, 0, 2, 3, 0, 0, 2, 3, bits, bi, DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST(GdiBlitTest, BlitsIntoPaletteSectionsPickTheNearestEntry) {
  // True-colour source with colours near several VGA entries.
  const COLORREF colours[] = {RGB(250, 5, 5),     RGB(10, 120, 10), RGB(200, 200, 190),
                              RGB(60, 60, 60),    RGB(0, 250, 250), RGB(120, 0, 130),
                              RGB(255, 255, 255), RGB(3, 3, 3)};
  MemDC src(8, 1, 24);
  for (int x = 0; x < 8; ++x)
    src.SetRaw(x, 0, Raw24(colours[x]));
  for (int bits : {1, 4, 8}) {
    SCOPED_TRACE(bits);
    const std::vector<COLORREF> table =
        bits == 1 ? std::vector<COLORREF>{RGB(0, 0, 0), RGB(255, 255, 255)} : Vga16;
    // Two columns wider than the source: columns 0 and 9 hold index 1 as guards and must survive a
    // blit that starts or ends inside a packed byte.
    MemDC dst(10, 2, bits, table);
    for (int x = 0; x < 10; ++x)
      dst.SetRaw(x, 0, 1);
    ASSERT_TRUE(StretchBlt(*dst, 1, 0, 8, 1, *src, 0, 0, 8, 1, SRCCOPY));
    EXPECT_EQ(dst.Raw(0, 0), 1u);
    EXPECT_EQ(dst.Raw(9, 0), 1u);
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(dst.Raw(x + 1, 0), uint32_t(Nearest(table, colours[x]))) << x;
  }
  // Palette to palette: the indices are translated through the colours.
  MemDC p8(4, 1, 8, {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 0, 255), RGB(255, 255, 255)});
  for (int x = 0; x < 4; ++x)
    p8.SetRaw(x, 0, uint32_t(x));
  // The same colours sit at other indices here: red is 1 in the source and 9 in this table, blue 2
  // and 12, white 3 and 15. Copying the indices unchanged would fail.
  MemDC p4(4, 1, 4, Vga16);
  ASSERT_TRUE(StretchBlt(*p4, 0, 0, 4, 1, *p8, 0, 0, 4, 1, SRCCOPY));
  EXPECT_EQ(p4.Raw(0, 0), 0u);
  EXPECT_EQ(p4.Raw(1, 0), 9u);
  EXPECT_EQ(p4.Raw(2, 0), 12u);
  EXPECT_EQ(p4.Raw(3, 0), 15u);
  // A colour table changed through SetDIBColorTable is used from then on.
  const RGBQUAD swapped[2] = {{0, 0, 255, 0}, {0, 0, 0, 0}}; // 0 red, 1 black
  // Replaces just entries 0 and 1, so red now stands at both 0 and 9. The expected result for red
  // is 0, the lower index, and black moves to 1.
  EXPECT_EQ(SetDIBColorTable(*p4, 0, 2, swapped), 2u);
  ASSERT_TRUE(StretchBlt(*p4, 0, 0, 4, 1, *p8, 0, 0, 4, 1, SRCCOPY));
  EXPECT_EQ(p4.Raw(0, 0), 1u);
  EXPECT_EQ(p4.Raw(1, 0), 0u);
}

TEST(GdiBlitTest, ManyDistinctColoursStillMapToTheNearestEntry) {
  // Enough different colours that the matcher switches to its cell grid.
  const PALETTEENTRY *sys = SystemPalette256();
  std::vector<COLORREF> table;
  for (int i = 0; i < 256; ++i)
    table.push_back(RGB(sys[i].peRed, sys[i].peGreen, sys[i].peBlue));
  MemDC src(256, 40, 24), dst(256, 40, 8, table);
  uint32_t seed = 7;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 256; ++x) {
      // A fixed seed and wrapping 32-bit arithmetic give the same noise on every run, so a
      // mismatch can be reproduced.
      seed = seed * 1664525u + 1013904223u;
      // The two grey rows reach every level from 0 to 255. The other 38 rows supply 9728 noise
      // pixels, taken from the upper 24 bits of the generator.
      src.SetRaw(x, y, y < 2 ? uint32_t(x * 0x010101) : (seed >> 8)); // greys, then noise
    }
  ASSERT_TRUE(StretchBlt(*dst, 0, 0, 256, 40, *src, 0, 0, 256, 40, SRCCOPY));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 256; ++x)
      ASSERT_EQ(dst.Raw(x, y), uint32_t(Nearest(table, Raw24(src.Raw(x, y))))) << x << "," << y;
}

TEST(GdiBlitTest, RasterOperationsCombineSourceDestinationAndPattern) {
  MemDC src(2, 1, 24), dst(2, 1, 24);
  src.SetRaw(0, 0, 0x0F0F0F);
  src.SetRaw(1, 0, 0xFF0000);
  dst.SetRaw(0, 0, 0x00FF00);
  dst.SetRaw(1, 0, 0xFF00FF);
  // The operations build on each other's results, so their order matters. Here 0x0F0F0F ^ 0x00FF00
  // = 0x0FF00F, and the SRCAND below then gives 0x0FF00F & 0x0F0F0F = 0x0F000F.
  ASSERT_TRUE(StretchBlt(*dst, 0, 0, 2, 1, *src, 0, 0, 2, 1, SRCINVERT));
  EXPECT_EQ(dst.Raw(0, 0), 0x0FF00Fu);
  EXPECT_EQ(dst.Raw(1, 0), 0x0000FFu);
  ASSERT_TRUE(StretchBlt(*dst, 0, 0, 2, 1, *src, 0, 0, 2, 1, SRCAND));
  EXPECT_EQ(dst.Raw(0, 0), 0x0F000Fu);
  ASSERT_TRUE(StretchBlt(*dst, 0, 0, 2, 1, nullptr, 0, 0, 2, 1, WHITENESS));
  EXPECT_EQ(dst.Raw(1, 0), 0xFFFFFFu);
  // Inverts the first pixel alone, leaving black next to white. The blue pattern then turns black
  // into 0x0000FF and white into 0xFFFF00.
  ASSERT_TRUE(StretchBlt(*dst, 0, 0, 1, 1, nullptr, 0, 0, 0, 0, DSTINVERT));
  EXPECT_EQ(dst.Raw(0, 0), 0u);
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255)); // raw 0x0000FF
  HGDIOBJ old = SelectObject(*dst, brush);
  ASSERT_TRUE(StretchBlt(*dst, 0, 0, 2, 1, nullptr, 0, 0, 0, 0, PATINVERT));
  EXPECT_EQ(dst.Raw(0, 0), 0x0000FFu);
  EXPECT_EQ(dst.Raw(1, 0), 0xFFFF00u);
  SelectObject(*dst, old);
  DeleteObject(brush);
}

TEST(GdiBlitTest, OverlappingCopyWithinOneSurfaceReadsTheOriginal) {
  MemDC m(6, 1, 8, Vga16);
  for (int x = 0; x < 6; ++x)
    m.SetRaw(x, 0, uint32_t(x + 1));
  // Moves the row one pixel to the right over itself. Copying left to right in place would spread
  // the first 1 over the whole row; the expected result is 1, 1, 2, 3, 4, 5.
  ASSERT_TRUE(StretchBlt(*m, 1, 0, 5, 1, *m, 0, 0, 5, 1, SRCCOPY));
  for (int x = 1; x < 6; ++x)
    EXPECT_EQ(m.Raw(x, 0), uint32_t(x)) << x;
}

TEST(GdiBlitTest, ImageAndPainterDCsGiveTheSamePixels) {
  MemDC src(5, 4, 8, Vga16);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      src.SetRaw(x, y, uint32_t((x * 3 + y * 5) & 15));
  QImage viaImage(16, 12, QImage::Format_RGB32), viaPainter(16, 12, QImage::Format_RGB32);
  viaImage.fill(Qt::white);
  viaPainter.fill(Qt::white);
  // The same calls run on both kinds of DC, so any difference between the two images comes from
  // how the DC writes its pixels.
  auto draw = [&](HDC dc) {
    StretchBlt(dc, 1, 1, 10, 8, *src, 0, 0, 5, 4, SRCCOPY);
    // Mirrored both ways while reading just part of the source: it covers columns 15 down to 12
    // and rows 11 down to 9.
    StretchBlt(dc, 15, 11, -4, -3, *src, 1, 1, 4, 3, SRCCOPY);
    HBRUSH b = CreateSolidBrush(RGB(10, 200, 30));
    RECT r{11, 1, 15, 4};
    FillRect(dc, &r, b);
    HGDIOBJ old = SelectObject(dc, b);
    Ellipse(dc, 0, 8, 8, 12);
    MoveToEx(dc, 0, 11, nullptr);
    LineTo(dc, 12, 9);
    SelectObject(dc, old);
    DeleteObject(b);
    // Diagonal stripes as the selection frame draws them.
    uint32_t stripes[64];
    // Adding column and row shifts the bands by one pixel per row: row 0 is yellow in columns 0 to
    // 3, row 1 in columns 0 to 2 and 7.
    for (int i = 0; i < 64; ++i)
      stripes[i] = ((i % 8 + i / 8) % 8) < 4 ? 0x00FFFF00 : 0x000000FF;
    HBITMAP bmp = CreateBitmap(8, 8, 1, 32, stripes);
    HBRUSH pattern = CreatePatternBrush(bmp);
    DeleteObject(bmp);
    RECT frame{2, 1, 14, 11};
    FrameRect(dc, &frame, pattern);
    DeleteObject(pattern);
  };
  {
    DCPtr dc(CreateImageDC(viaImage));
    draw(dc.get());
  }
  {
    QPainter painter(&viaPainter);
    // Declared after the painter, so the DC is deleted first and the painter has finished before
    // the image is compared.
    DCPtr dc(CreatePainterDC(painter, 16, 12));
    draw(dc.get());
  }
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(viaImage.pixel(x, y), viaPainter.pixel(x, y)) << x << "," << y;
  // Spot checks against the source's colours.
  DCPtr dc(CreateImageDC(viaImage));
  EXPECT_EQ(GetPixel(dc.get(), 1, 1), Vga16[0]);
  // The source is enlarged twofold from (1, 1), so pixel (3, 3) reads source (1, 1), whose index
  // is 3 + 5 = 8.
  EXPECT_EQ(GetPixel(dc.get(), 3, 3), Vga16[(1 * 3 + 1 * 5) & 15]);
  EXPECT_EQ(GetPixel(dc.get(), 0, 0), RGB(255, 255, 255));
}

// ---- the display, the screen DC and the printer-like DC

TEST(GdiDisplayTest, DepthOverrideAndEnvironmentSimulateLowColourDisplays) {
  // Opened before the depth is changed and used throughout, so the same DC must report each new
  // depth at once.
  DCPtr screen(GetDC(nullptr));
  ASSERT_NE(screen, nullptr);
  const int real = GetDeviceCaps(screen.get(), BITSPIXEL);
  EXPECT_GT(real, 8);
  EXPECT_EQ(GetSystemPaletteEntries(screen.get(), 0, 256, nullptr), 0u);

  SetDisplayDepth(8);
  EXPECT_EQ(GetDeviceCaps(screen.get(), BITSPIXEL) * GetDeviceCaps(screen.get(), PLANES), 8);
  EXPECT_TRUE(GetDeviceCaps(screen.get(), RASTERCAPS) & RC_PALETTE);
  EXPECT_EQ(GetDeviceCaps(screen.get(), SIZEPALETTE), 256);
  PALETTEENTRY sys[256];
  ASSERT_EQ(GetSystemPaletteEntries(screen.get(), 0, 256, sys), 256u);
  const PALETTEENTRY *table = SystemPalette256();
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(sys[i].peRed, table[i].peRed);
    EXPECT_EQ(sys[i].peFlags, 0);
  }
  // The documented layout.
  auto rgb = [&](int i) { return RGB(sys[i].peRed, sys[i].peGreen, sys[i].peBlue); };
  EXPECT_EQ(rgb(0), RGB(0, 0, 0));
  EXPECT_EQ(rgb(7), RGB(0xC0, 0xC0, 0xC0));
  // The colour cube starts at entry 10 in steps of 51: 10 + 180 + 12 + 1 = 203 has red 5 * 51 =
  // 255, green 2 * 51 = 102 and blue 51.
  EXPECT_EQ(rgb(10 + 36 * 5 + 6 * 2 + 1), RGB(255, 102, 51));
  EXPECT_EQ(rgb(226), RGB(12, 12, 12));
  EXPECT_EQ(rgb(245), RGB(242, 242, 242));
  EXPECT_EQ(rgb(246), RGB(0xFF, 0xFB, 0xF0));
  EXPECT_EQ(rgb(255), RGB(255, 255, 255));

  SetDisplayDepth(4);
  EXPECT_EQ(GetDeviceCaps(screen.get(), BITSPIXEL), 4);
  // Asks for 256 entries but gets the 16 that exist at 4 bits; entries beyond them are not to be
  // read.
  EXPECT_EQ(GetSystemPaletteEntries(screen.get(), 0, 256, sys), 16u);
  EXPECT_EQ(RGB(sys[9].peRed, sys[9].peGreen, sys[9].peBlue), RGB(255, 0, 0));
  // Zero removes the override. It is global, so leaving it set would also hide the environment
  // variable tested next.
  SetDisplayDepth(0);

  // The variable has to be read again for each query: the expected depth follows every change made
  // to it below.
  setenv("PG_DISPLAY_DEPTH", "8", 1);
  EXPECT_EQ(DisplayDepth(), 8);
  SetDisplayDepth(4); // the hook wins over the environment
  EXPECT_EQ(DisplayDepth(), 4);
  SetDisplayDepth(0);
  setenv("PG_DISPLAY_DEPTH", "7", 1); // not a depth: ignored
  EXPECT_EQ(DisplayDepth(), real);
  // Cleared at the end, because tests that run later in the same process would otherwise see it.
  unsetenv("PG_DISPLAY_DEPTH");
  EXPECT_EQ(DisplayDepth(), real);
}

TEST(GdiDisplayTest, ScreenDCReadsTheSubstitutedScreenImage) {
  QImage shot(30, 20, QImage::Format_RGB32);
  // The largest values are 29 * 8 = 232 and 19 * 12 = 228, so each column and row has its own
  // colour without overflowing a byte.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x)
      shot.setPixel(x, y, qRgb(x * 8, y * 12, 77));
  SetScreenImage(shot);
  {
    DCPtr screen(GetDC(nullptr));
    EXPECT_EQ(GetDeviceCaps(screen.get(), HORZRES), 30);
    EXPECT_EQ(GetDeviceCaps(screen.get(), VERTRES), 20);
    EXPECT_EQ(ScreenSize().cx, 30);
    EXPECT_EQ(GetPixel(screen.get(), 3, 4), RGB(24, 48, 77));
    MemDC copy(30, 20, 24);
    ASSERT_TRUE(StretchBlt(*copy, 0, 0, 30, 20, screen.get(), 0, 0, 30, 20, SRCCOPY));
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x)
        ASSERT_EQ(copy.Raw(x, y), Raw24(RGB(x * 8, y * 12, 77)));
    // release() gives up the handle, so that ReleaseDC is the one to end the DC and the smart
    // pointer does not delete it again.
    EXPECT_EQ(ReleaseDC(nullptr, screen.release()), 1);
  }
  // The substitute is global. A DC opened after this must show the display's own width again, not
  // 30.
  ClearScreenImage();
  DCPtr screen(GetDC(nullptr));
  EXPECT_NE(GetDeviceCaps(screen.get(), HORZRES), 30);
}

TEST(GdiDisplayTest, PrinterDCLacksStretchDIBitsButBlits) {
  QImage page(6, 4, QImage::Format_RGB32);
  page.fill(Qt::white);
  DCPtr printer(CreatePrinterDC(page));
  // Code that prints is expected to look at this capability; the call below checks that
  // StretchDIBits really refuses, returning 0 and leaving the page white.
  EXPECT_FALSE(GetDeviceCaps(printer.get(), RASTERCAPS) & RC_STRETCHDIB);
  EXPECT_EQ(GetDeviceCaps(printer.get(), TECHNOLOGY), DT_RASPRINTER);
  struct {
    BITMAPINFOHEADER H;
  } info{{40, 1, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0}};
  // One red pixel in blue, green, red order, and a fourth byte to pad the row.
  const uint8_t px[4] = {0, 0, 255, 0};
  EXPECT_EQ(StretchDIBits(printer.get(), 0, 0, 6, 4, 0, 0, 1, 1, px,
                          reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS, SRCCOPY),
            0);
  EXPECT_EQ(page.pixel(0, 0), qRgb(255, 255, 255));
  MemDC src(1, 1, 24);
  src.SetRaw(0, 0, 0xFF0000);
  // Enlarges a single pixel to the whole page, so the far corner (5, 3) shows that the fill
  // reached the end.
  ASSERT_TRUE(StretchBlt(printer.get(), 0, 0, 6, 4, *src, 0, 0, 1, 1, SRCCOPY));
  EXPECT_EQ(page.pixel(5, 3), qRgb(255, 0, 0));
}
