/*
 * Creates, queries and destroys the graphics objects: sections, brushes, pens, fonts, palettes and
 * regions. Bitmap creation of every kind ends in CreateDIBSection, which checks the header and has
 * AllocPixels choose between the heap and a private mapping; the section's destructor makes the
 * matching release. Creators hand back an owning raw pointer that goes to DeleteObject, which
 * spares stock objects and postpones objects still selected. Region functions translate between
 * exclusive right and bottom edges and Qt's inclusive rectangles.
 */
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "platform/gdi/Display.h"
#include "platform/gdi/GdiInternal.h"

namespace gdi {

// Read at each creation, so a change affects later sections and leaves existing ones alone.
uint64_t MaxDIBSectionBytes = uint64_t(1) << 30;

namespace {

// Pixel memory is zero-filled. Large pictures get their own mapping with
// transparent huge pages: faulting in 48 MiB page by page costs five times
// what it does in 2 MiB pages, and loading a photo is mostly that.
constexpr size_t HugePage = size_t(2) << 20;
// Requests below 4 MiB use calloc; from there on the extra huge page spent on alignment is small
// beside the pixels.
constexpr size_t MapFrom = 2 * HugePage;
std::atomic<uint64_t> Mapped{0};

// Sets Bits, and for a mapping also MapBase and MapBytes. On failure the section is left
// untouched, so its destructor has nothing to release.
bool AllocPixels(DIBSection &S, size_t Bytes) {
  if (Bytes < MapFrom) {
    S.Bits = static_cast<uint8_t *>(std::calloc(Bytes, 1));
    return S.Bits != nullptr;
  }
  // One spare huge page guarantees that a 2 MiB boundary with Bytes bytes behind it lies inside
  // the mapping.
  const size_t len = Bytes + HugePage;
  void *base = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return false;
  // Rounds up to the next 2 MiB boundary: base 0x201000 gives 0x400000. The shift is always less
  // than one huge page.
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(base) + HugePage - 1) & ~(HugePage - 1);
  S.Bits = reinterpret_cast<uint8_t *>(aligned);
  // munmap needs the address and length of the whole mapping, which the aligned Bits no longer
  // tells.
  S.MapBase = base;
  S.MapBytes = len;
  Mapped += len;
#ifdef MADV_HUGEPAGE
  // Merely advice: if the kernel declines, the memory works with ordinary pages, so the result is
  // not checked.
  madvise(base, len, MADV_HUGEPAGE);
#endif
  return true;
}

} // namespace

// MapBase tells which allocator supplied the pixels. A section whose allocation failed has both
// pointers null, and free accepts null.
DIBSection::~DIBSection() {
  if (MapBase) {
    munmap(MapBase, MapBytes);
    Mapped -= MapBytes;
  } else {
    std::free(Bits);
  }
}

uint64_t MappedPixelBytes() {
  return Mapped;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO *Info, UINT Usage, void **Bits, void *, DWORD) {
  // Cleared before any check, so every failing return leaves the caller with null.
  if (Bits) *Bits = nullptr;
  if (!Info || Usage != DIB_RGB_COLORS) return nullptr;
  const BITMAPINFOHEADER &h = Info->bmiHeader;
  const int bc = h.biBitCount;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 ||
      (bc != 1 && bc != 4 && bc != 8 && bc != 24 && bc != 32) || h.biCompression != BI_RGB)
    return nullptr;
  const int64_t w = h.biWidth;
  // Widened before negating, because the most negative 32-bit height has no positive 32-bit
  // counterpart.
  const int64_t hh = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
  if (w <= 0 || hh <= 0) return nullptr;
  // Rounds the row's bits up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, hence 4
  // words or 16 bytes.
  const uint64_t row = ((uint64_t(bc) * uint64_t(w) + 31) / 32) * 4;
  const uint64_t total = row * uint64_t(hh);
  // The largest possible product stays just under 2^64, so it cannot wrap past this test. The
  // second bound is needed because biSizeImage holds 32 bits even if the limit is raised.
  if (total > MaxDIBSectionBytes || total > UINT32_MAX) return nullptr;
  auto *s = new (std::nothrow) DIBSection;
  if (!s) return nullptr;
  if (!AllocPixels(*s, total)) {
    delete s;
    return nullptr;
  }
  void *mem = s->Bits;
  // The sign of biHeight is kept in the copy; Height() returns the magnitude. biSize is reset
  // since just the basic header is stored.
  s->Header = h;
  s->Header.biSize = sizeof(BITMAPINFOHEADER);
  s->Header.biSizeImage = uint32_t(total);
  s->ImageBytes = total;
  s->ColorCount = bc <= 8 ? (1 << bc) : 0;
  if (s->ColorCount) {
    // Entries beyond biClrUsed are black, as the table the header describes ends there.
    const uint32_t used =
        h.biClrUsed == 0 ? uint32_t(s->ColorCount) : std::min<uint32_t>(h.biClrUsed, s->ColorCount);
    std::memcpy(s->ColorTable, Info->bmiColors, sizeof(RGBQUAD) * used);
  }
  if (Bits) *Bits = mem;
  return s;
}

namespace {

// A section of Width x Height at BitCount bits, zero-filled, with Colors
// (Count entries) as its colour table.
HBITMAP MakeSection(int32_t Width, int32_t Height, int BitCount, const RGBQUAD *Colors, int Count) {
  // BITMAPINFO declares a single colour, so this gives the same layout with room for 256. Zeroing
  // leaves biClrUsed at 0, which makes CreateDIBSection take the full table; entries past Count
  // are black. Count must not exceed 256.
  struct {
    BITMAPINFOHEADER Header;
    RGBQUAD Colors[256];
  } info{};
  info.Header.biSize = sizeof(BITMAPINFOHEADER);
  info.Header.biWidth = Width;
  info.Header.biHeight = Height;
  info.Header.biPlanes = 1;
  info.Header.biBitCount = WORD(BitCount);
  info.Header.biCompression = BI_RGB;
  if (Colors && Count > 0) std::memcpy(info.Colors, Colors, sizeof(RGBQUAD) * size_t(Count));
  return CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO *>(&info), DIB_RGB_COLORS,
                          nullptr, nullptr, 0);
}

} // namespace

HBITMAP CreateBitmap(int32_t Width, int32_t Height, UINT Planes, UINT BitsPerPixel,
                     const void *Bits) {
  if (Planes != 1 || (BitsPerPixel != 1 && BitsPerPixel != 24 && BitsPerPixel != 32))
    return nullptr;
  // Bit 0 is black and bit 1 white. At 24 and 32 bits the section has no colour table and these
  // are ignored.
  static const RGBQUAD mono[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  HBITMAP s = MakeSection(Width, Height, int(BitsPerPixel), mono, 2);
  if (!s || !Bits) return s;
  // Source rows are top-down and padded to 2 bytes; the section's are
  // bottom-up and padded to 4.
  const size_t srcRow = ((size_t(BitsPerPixel) * size_t(Width) + 15) / 16) * 2;
  // Bytes that hold pixels, without padding: 3 pixels at 24 bits use 9 bytes, in a source row of
  // 10 and a section row of 12. Copying just these avoids reading padding.
  const size_t used = (size_t(BitsPerPixel) * size_t(Width) + 7) / 8;
  const auto *src = static_cast<const uint8_t *>(Bits);
  for (int32_t y = 0; y < Height; ++y)
    std::memcpy(s->Bits + size_t(Height - 1 - y) * s->RowBytes(), src + size_t(y) * srcRow, used);
  return s;
}

// A simulated 8-bit, 4-bit or 1-bit display gets a section of that depth with its fixed colours;
// every other depth, 16 and 24 included, gets 32 bits.
HBITMAP CreateCompatibleBitmap(HDC, int32_t Width, int32_t Height) {
  const int32_t depth = DisplayDepth();
  RGBQUAD table[256]{};
  if (depth == 8 || depth == 4) {
    const PALETTEENTRY *pal = depth == 8 ? SystemPalette256() : SystemPalette16();
    const int n = depth == 8 ? 256 : 16;
    // The channels are reordered: a palette entry stores red first, a colour table entry blue
    // first.
    for (int i = 0; i < n; ++i)
      table[i] = RGBQUAD{pal[i].peBlue, pal[i].peGreen, pal[i].peRed, 0};
    return MakeSection(Width, Height, depth, table, n);
  }
  if (depth == 1) {
    table[1] = RGBQUAD{255, 255, 255, 0};
    return MakeSection(Width, Height, 1, table, 2);
  }
  return MakeSection(Width, Height, 32, nullptr, 0);
}

HPALETTE CreatePalette(const LOGPALETTE *Log) {
  // 256 is the capacity of Entries, so this check also bounds the copy below.
  if (!Log || Log->palNumEntries == 0 || Log->palNumEntries > 256) return nullptr;
  auto *p = new Palette;
  p->Count = Log->palNumEntries;
  std::memcpy(p->Entries, Log->palPalEntry, sizeof(PALETTEENTRY) * p->Count);
  return p;
}

// Without a buffer the result is the palette's size, whatever Start and Count are. Otherwise it is
// the number copied: Start 250 and Count 10 on 256 entries give 6.
UINT GetPaletteEntries(HPALETTE Pal, UINT Start, UINT Count, PALETTEENTRY *Entries) {
  if (!Pal) return 0;
  if (!Entries) return UINT(Pal->Count);
  UINT n = 0;
  for (UINT i = Start; i < UINT(Pal->Count) && n < Count; ++i, ++n)
    Entries[n] = Pal->Entries[i];
  return n;
}

HBRUSH CreateSolidBrush(COLORREF Color) {
  auto *b = new Brush;
  b->Style = BS_SOLID;
  b->Color = Color;
  return b;
}

// Converts the bitmap pixel by pixel into an image of the brush's own, so later drawing into the
// bitmap or deleting it does not alter the brush.
HBRUSH CreatePatternBrush(HBITMAP Bitmap) {
  if (!Bitmap || !Bitmap->Bits) return nullptr;
  PixelView v = ViewOf(*Bitmap);
  auto *b = new Brush;
  b->Style = BS_PATTERN;
  b->Pattern = QImage(v.Width, v.Height, QImage::Format_RGB32);
  for (int32_t y = 0; y < v.Height; ++y) {
    auto *row = reinterpret_cast<uint32_t *>(b->Pattern.scanLine(y));
    for (int32_t x = 0; x < v.Width; ++x)
      row[x] = LoadRgb(v, x, y);
  }
  return b;
}

HPEN CreatePen(int Style, int Width, COLORREF Color) {
  auto *p = new Pen;
  p->Style = Style;
  p->Width = Width < 1 ? 1 : Width;
  p->Color = Color;
  return p;
}

HFONT CreateFontIndirect(const LOGFONT *Log) {
  if (!Log) return nullptr;
  auto *f = new Font;
  f->Log = *Log;
  return f;
}

QFont QtFontOf(const Font &F) {
  QFont f(F.Log.lfFaceName.empty() ? QStringLiteral("Sans Serif")
                                   : QString::fromStdString(F.Log.lfFaceName));
  // These two faces are replaced by a list of families that Qt tries in order.
  if (F.Log.lfFaceName == "MS Sans Serif" || F.Log.lfFaceName == "System")
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                   QStringLiteral("Sans Serif")});
  f.setStyleHint(QFont::SansSerif);
  // A negative height is the character height, a positive one the cell
  // height (taken as the pixel size too: the difference is the leading).
  const int px = F.Log.lfHeight == 0 ? 13 : (F.Log.lfHeight < 0 ? -F.Log.lfHeight : F.Log.lfHeight);
  f.setPixelSize(px);
  f.setWeight(F.Log.lfWeight >= 600 ? QFont::Bold : QFont::Normal);
  f.setItalic(F.Log.lfItalic != 0);
  f.setUnderline(F.Log.lfUnderline != 0);
  f.setStrikeOut(F.Log.lfStrikeOut != 0);
  // Without antialiasing, glyph edges are not blended into intermediate colours.
  f.setStyleStrategy(QFont::NoAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

HRGN CreateRectRgn(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  auto *r = new Region;
  SetRectRgn(r, Left, Top, Right, Bottom);
  return r;
}

HRGN CreateRectRgnIndirect(const RECT *Rect) {
  return Rect ? CreateRectRgn(Rect->Left, Rect->Top, Rect->Right, Rect->Bottom) : nullptr;
}

namespace {
// The region functions report their result through this, so callers can detect an empty region
// without a second call.
int KindOf(const QRegion &R) {
  if (R.isEmpty()) return NULLREGION;
  return R.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
} // namespace

// Accepts corners in any order: (10, 0, 2, 5) covers columns 2 to 9 and rows 0 to 4.
BOOL SetRectRgn(HRGN Rgn, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (!Rgn) return 0;
  if (Left > Right) std::swap(Left, Right);
  if (Top > Bottom) std::swap(Top, Bottom);
  Rgn->Rgn = QRegion(QRect(QPoint(Left, Top), QPoint(Right - 1, Bottom - 1)));
  // A zero width or height encloses no pixels, so the region is made explicitly empty.
  if (Left == Right || Top == Bottom) Rgn->Rgn = QRegion();
  return 1;
}

// Src2 may be null for RGN_COPY alone. Each result is computed before it is assigned, so Dest may
// also be a source; an error leaves Dest unchanged.
int CombineRgn(HRGN Dest, HRGN Src1, HRGN Src2, int Mode) {
  if (!Dest || !Src1 || (Mode != RGN_COPY && !Src2)) return ERROR;
  switch (Mode) {
  case RGN_AND:
    Dest->Rgn = Src1->Rgn.intersected(Src2->Rgn);
    break;
  case RGN_OR:
    Dest->Rgn = Src1->Rgn.united(Src2->Rgn);
    break;
  case RGN_XOR:
    Dest->Rgn = Src1->Rgn.xored(Src2->Rgn);
    break;
  case RGN_DIFF:
    Dest->Rgn = Src1->Rgn.subtracted(Src2->Rgn);
    break;
  case RGN_COPY:
    Dest->Rgn = Src1->Rgn;
    break;
  default:
    return ERROR;
  }
  return KindOf(Dest->Rgn);
}

int OffsetRgn(HRGN Rgn, int32_t X, int32_t Y) {
  if (!Rgn) return ERROR;
  Rgn->Rgn.translate(X, Y);
  return KindOf(Rgn->Rgn);
}

int GetRgnBox(HRGN Rgn, RECT *Box) {
  if (!Rgn || !Box) return ERROR;
  const QRect b = Rgn->Rgn.boundingRect();
  *Box = b.isEmpty() ? RECT{} : RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
  return KindOf(Rgn->Rgn);
}

BOOL PtInRegion(HRGN Rgn, int32_t X, int32_t Y) {
  return Rgn && Rgn->Rgn.contains(QPoint(X, Y));
}

// An empty or reversed rectangle hits nothing; unlike in SetRectRgn, its corners are not swapped.
BOOL RectInRegion(HRGN Rgn, const RECT *Rect) {
  if (!Rgn || !Rect || Rect->Right <= Rect->Left || Rect->Bottom <= Rect->Top) return 0;
  return Rgn->Rgn.intersects(
      QRect(QPoint(Rect->Left, Rect->Top), QPoint(Rect->Right - 1, Rect->Bottom - 1)));
}

BOOL EqualRgn(HRGN A, HRGN B) {
  return A && B && A->Rgn == B->Rgn;
}

// The table is built on the first call and shared from then on. A position in it is the stock
// index, so the null slots must stay to keep later entries in place.
HGDIOBJ GetStockObject(int Index) {
  // The Stock mark makes DeleteObject report success without deleting, so callers can treat stock
  // handles like their own.
  auto stock = [](GdiObject *O) {
    O->Stock = true;
    return O;
  };
  static GdiObject *const objects[] = {
      stock(CreateSolidBrush(RGB(255, 255, 255))),
      stock(CreateSolidBrush(RGB(192, 192, 192))),
      stock(CreateSolidBrush(RGB(128, 128, 128))),
      stock(CreateSolidBrush(RGB(64, 64, 64))),
      stock(CreateSolidBrush(RGB(0, 0, 0))),
      [&] {
        auto *b = new Brush;
        b->Style = BS_NULL;
        return stock(b);
      }(),
      stock(CreatePen(PS_SOLID, 1, RGB(255, 255, 255))),
      stock(CreatePen(PS_SOLID, 1, RGB(0, 0, 0))),
      stock(CreatePen(PS_NULL, 1, 0)),
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      [&] {
        LOGFONT lf;
        lf.lfHeight = -13;
        lf.lfWeight = FW_BOLD;
        lf.lfFaceName = "System";
        return stock(CreateFontIndirect(&lf));
      }(),
      nullptr,
      [&] {
        // The 20 static colours of the system palette.
        struct {
          WORD Version, Count;
          PALETTEENTRY Entries[20];
        } log{0x300, 20, {}};
        const PALETTEENTRY *sys = SystemPalette256();
        // Entries 0 to 9 come from the start of the system palette and 10 to 19 from its last ten,
        // 246 to 255.
        for (int i = 0; i < 10; ++i) {
          log.Entries[i] = sys[i];
          log.Entries[10 + i] = sys[246 + i];
        }
        return stock(CreatePalette(reinterpret_cast<const LOGPALETTE *>(&log)));
      }(),
      nullptr,
      [&] {
        LOGFONT lf;
        lf.lfHeight = -11;
        lf.lfFaceName = "MS Sans Serif";
        return stock(CreateFontIndirect(&lf));
      }(),
  };
  if (Index < 0 || Index >= int(sizeof(objects) / sizeof(objects[0]))) return nullptr;
  return objects[Index];
}

BOOL DeleteObject(HGDIOBJ Object) {
  if (!Object) return 0;
  if (Object->Stock) return 1;
  // A selected object is still in use by a device context, so it is just marked here and the
  // caller sees success. The caller should treat the handle as gone either way.
  if (Object->SelectCount > 0) {
    Object->DeletePending = true;
    return 1;
  }
  delete Object;
  return 1;
}

BOOL GdiFlush() {
  return 1;
}

} // namespace gdi
