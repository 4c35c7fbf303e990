// Device contexts: making and freeing them, the objects selected into them,
// saved states, palettes, capabilities, coordinates and clipping.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "platform/gdi/Display.h"
#include "platform/gdi/GdiInternal.h"

namespace gdi {

namespace {

// SelectCount counts the DC states, current and saved, that hold the object. A null slot is
// skipped, so callers can pass a state whose bitmap is absent.
void Ref(GdiObject *O) {
  if (O) ++O->SelectCount;
}

// Drops one reference. The last one clears SelectedInto, which lets another DC select the bitmap,
// and frees an object already marked DeletePending. Stock objects outlive their last reference.
void Unref(GdiObject *O) {
  if (!O || --O->SelectCount > 0) return;
  O->SelectCount = 0;
  if (auto *b = dynamic_cast<DIBSection *>(O)) b->SelectedInto = nullptr;
  if (O->DeletePending && !O->Stock) delete O;
}

// Every copy of a DCState that is kept must be counted here once and released through UnrefState
// once, since the copy itself only duplicates pointers.
void RefState(const DCState &S) {
  Ref(S.Bitmap);
  Ref(S.Palette);
  Ref(S.Brush);
  Ref(S.Pen);
  Ref(S.Font);
}

void UnrefState(const DCState &S) {
  Unref(S.Bitmap);
  Unref(S.Palette);
  Unref(S.Brush);
  Unref(S.Pen);
  Unref(S.Font);
}

// The 1 x 1 monochrome bitmap of a fresh memory DC.
HBITMAP DefaultBitmap() {
  static HBITMAP b = [] {
    HBITMAP s = CreateBitmap(1, 1, 1, 1, nullptr);
    // Stock exempts this shared bitmap from the one-DC rule in SelectObject, so many memory DCs
    // can hold it at the same time, and Unref does not free it.
    s->Stock = true;
    return s;
  }();
  return b;
}

// Builds a DC whose state is filled with stock objects and already referenced; the destructor's
// UnrefState balances that. The caller owns the result.
DeviceContext *Make(SurfaceKind Kind) {
  auto *dc = new DeviceContext(Kind);
  DCState &s = dc->State;
  if (Kind == SurfaceKind::Memory) s.Bitmap = DefaultBitmap();
  s.Palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  s.Brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  s.Pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  s.Font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  RefState(s);
  return dc;
}

template <class T> T *Swap(T *&Slot, T *Value) {
  T *old = Slot;
  // The new value is referenced before the old one is released. When both are the same object with
  // a count of 1, the reverse order would drop it to 0 and could free it.
  Ref(Value);
  Slot = Value;
  Unref(old);
  return old;
}

int KindOf(const QRegion &R) {
  if (R.isEmpty()) return NULLREGION;
  return R.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

} // namespace

// Builds a rectangle from two corners in either order, the right and bottom edges exclusive: X1 =
// 10, X2 = 4 gives left 4, width 6. Edges are limited to 2^28 either way, so a width is at most
// 2^29 and fits an int.
QRect SafeRect(int64_t X1, int64_t Y1, int64_t X2, int64_t Y2) {
  const int64_t lim = int64_t(1) << 28;
  auto clamp = [&](int64_t V) { return std::clamp(V, -lim, lim); };
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  X1 = clamp(X1);
  X2 = clamp(X2);
  Y1 = clamp(Y1);
  Y2 = clamp(Y2);
  return QRect(int(X1), int(Y1), int(X2 - X1), int(Y2 - Y1));
}

// Saved levels still on the stack hold their own references and are released too, so a SaveDC
// without a RestoreDC does not keep objects selected.
DeviceContext::~DeviceContext() {
  UnrefState(State);
  for (const DCState &s : Saved)
    UnrefState(s);
}

// The stored origin may be any 32-bit value; it is limited only here, on reading, so offsets
// accumulate in State without being cut to 2^28.
QPoint DeviceContext::Origin() const {
  const int64_t lim = int64_t(1) << 28;
  return QPoint(int(std::clamp(int64_t(State.ViewportOrg.x()), -lim, lim)),
                int(std::clamp(int64_t(State.ViewportOrg.y()), -lim, lim)));
}

QPoint DeviceContext::ToDevice(int32_t X, int32_t Y) const {
  const int64_t lim = int64_t(1) << 28;
  // The sum is formed in 64 bits, as X may lie near the 32-bit limit before the origin is added.
  const QPoint o = Origin();
  return QPoint(int(std::clamp(int64_t(X) + o.x(), -lim, lim)),
                int(std::clamp(int64_t(Y) + o.y(), -lim, lim)));
}

QRect DeviceContext::ToDevice(const RECT &R) const {
  const QPoint o = Origin();
  return SafeRect(int64_t(R.Left) + o.x(), int64_t(R.Top) + o.y(), int64_t(R.Right) + o.x(),
                  int64_t(R.Bottom) + o.y());
}

// The surface in device pixels, before clipping. For a screen DC this loads the screen picture
// through SurfaceImage.
QRect DeviceContext::Bounds() {
  switch (Kind) {
  case SurfaceKind::Memory:
    return State.Bitmap ? QRect(0, 0, State.Bitmap->Width(), State.Bitmap->Height()) : QRect();
  case SurfaceKind::Painter:
    return QRect(0, 0, PainterWidth, PainterHeight);
  default: {
    QImage *img = SurfaceImage();
    return img ? img->rect() : QRect();
  }
  }
}

// The drawable area in device pixels, cached until InvalidateVisible. Whatever changes the bitmap
// or either clip must invalidate it, or drawing would use the former area.
const QRegion &DeviceContext::Visible() {
  if (!FVisibleValid) {
    FVisible = QRegion(Bounds());
    if (HasSystemClip) FVisible &= SystemClip;
    if (State.HasClip) FVisible &= State.Clip;
    // Set last, because Bounds may load the screen picture, and that resets the flag.
    FVisibleValid = true;
  }
  return FVisible;
}

QImage *DeviceContext::SurfaceImage() {
  switch (Kind) {
  case SurfaceKind::Image:
  case SurfaceKind::Printer:
    return Image;
  case SurfaceKind::Screen:
    // The screen is captured on first use and kept for the life of the DC, so later reads see the
    // same picture and writes change only this private copy.
    if (!ScreenLoaded) {
      OwnImage = ScreenPicture();
      ScreenLoaded = true;
      FVisibleValid = false;
    }
    return &OwnImage;
  default:
    return nullptr;
  }
}

// Gives direct access to the pixels, or false when there are none to reach, as with a painter DC
// or an image that is not 32 bits per pixel. The view borrows the memory and must not outlive the
// bitmap or image.
bool DeviceContext::MemoryView(PixelView &View, bool ForWriting) {
  if (Kind == SurfaceKind::Memory) {
    if (!State.Bitmap || !State.Bitmap->Bits) return false;
    View = ViewOf(*State.Bitmap);
    return true;
  }
  QImage *img = SurfaceImage();
  if (!img || img->isNull()) return false;
  const QImage::Format f = img->format();
  if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 &&
      f != QImage::Format_ARGB32_Premultiplied)
    return false;
  View = PixelView{};
  // bits() detaches a QImage that shares its data, so writing cannot alter other copies;
  // constBits() avoids that copy when the caller only reads.
  View.Bits = ForWriting ? img->bits() : const_cast<uint8_t *>(img->constBits());
  View.Stride = img->bytesPerLine();
  View.Width = img->width();
  View.Height = img->height();
  View.Bpp = 32;
  return true;
}

// A high byte of 1 marks a palette index in the low 16 bits: 0x01000005 is entry 5 of the selected
// palette. An index past its end gives black. Otherwise the high byte is dropped and the rest is a
// plain colour.
uint32_t DeviceContext::Resolve(COLORREF C) const {
  if ((C >> 24) == 1) {
    const uint32_t i = C & 0xFFFF;
    if (State.Palette && i < uint32_t(State.Palette->Count)) {
      const PALETTEENTRY &e = State.Palette->Entries[i];
      return 0xFF000000u | (uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue;
    }
    return 0xFF000000u;
  }
  return RgbOf(C & 0xFFFFFF);
}

PixelView ViewOf(DIBSection &S) {
  PixelView v;
  const ptrdiff_t row = ptrdiff_t(S.RowBytes());
  v.Width = S.Width();
  v.Height = S.Height();
  v.Bpp = S.BitCount();
  // A positive height means the bottom row comes first in memory. The view starts at the last
  // stored row and steps backwards, so row 0 is the top one. For 10 x 3 pixels at 24 bits a row
  // has 32 bytes: Bits moves by 64 and Stride is -32.
  if (S.Header.biHeight > 0) {
    v.Bits = S.Bits + ptrdiff_t(v.Height - 1) * row;
    v.Stride = -row;
  } else {
    v.Bits = S.Bits;
    v.Stride = row;
  }
  v.Colors = S.ColorTable;
  v.ColorCount = S.ColorCount;
  return v;
}

// ---- making and freeing

HDC CreateCompatibleDC(HDC) {
  return Make(SurfaceKind::Memory);
}

// Only the address is kept, so Image must outlive the DC.
HDC CreateImageDC(QImage &Image) {
  DeviceContext *dc = Make(SurfaceKind::Image);
  dc->Image = &Image;
  return dc;
}

// The size is passed in because Bounds has no image to ask. A negative size becomes 0, which
// leaves nothing visible.
HDC CreatePainterDC(QPainter &Painter, int32_t Width, int32_t Height) {
  DeviceContext *dc = Make(SurfaceKind::Painter);
  dc->Painter = &Painter;
  dc->PainterWidth = std::max(Width, 0);
  dc->PainterHeight = std::max(Height, 0);
  return dc;
}

// Draws on Page like an image DC, but the kind makes GetDeviceCaps leave out RC_STRETCHDIB, and
// StretchDIBits then returns 0.
HDC CreatePrinterDC(QImage &Page) {
  DeviceContext *dc = Make(SurfaceKind::Printer);
  dc->Image = &Page;
  return dc;
}

// Null removes the clip. It is kept outside DCState, so SaveDC and RestoreDC leave it alone, and
// Visible intersects it with the DC's own clip.
void SetDCSystemClip(HDC DC, const QRegion *Region) {
  if (!DC) return;
  DC->HasSystemClip = Region != nullptr;
  DC->SystemClip = Region ? *Region : QRegion();
  DC->InvalidateVisible();
}

BOOL DeleteDC(HDC DC) {
  if (!DC) return 0;
  delete DC;
  return 1;
}

HDC GetDC(HWND Window) {
  if (Window) return nullptr; // window DCs come from the ui layer
  DeviceContext *dc = Make(SurfaceKind::Screen);
  dc->FromGetDC = true;
  return dc;
}

// Accepts only DCs made by GetDC; for others it returns 0 and frees nothing.
int ReleaseDC(HWND, HDC DC) {
  if (!DC || !DC->FromGetDC) return 0;
  delete DC;
  return 1;
}

// ---- objects and state

HGDIOBJ SelectObject(HDC DC, HGDIOBJ Object) {
  if (!DC || !Object) return nullptr;
  if (auto *b = dynamic_cast<DIBSection *>(Object)) {
    // Only a memory DC draws into State.Bitmap.
    if (DC->Kind != SurfaceKind::Memory) return nullptr;
    // A bitmap belongs to one DC at a time, also while just a saved state of that DC holds it.
    // Selecting it again into the same DC is allowed.
    if (!b->Stock && b->SelectedInto && b->SelectedInto != DC) return nullptr;
    HBITMAP old = Swap(DC->State.Bitmap, b);
    if (!b->Stock) b->SelectedInto = DC;
    // The surface size comes from the bitmap, so the cached area no longer holds.
    DC->InvalidateVisible();
    return old;
  }
  if (auto *b = dynamic_cast<Brush *>(Object)) return Swap(DC->State.Brush, b);
  if (auto *p = dynamic_cast<Pen *>(Object)) return Swap(DC->State.Pen, p);
  if (auto *f = dynamic_cast<Font *>(Object)) return Swap(DC->State.Font, f);
  if (auto *p = dynamic_cast<Palette *>(Object)) return SelectPalette(DC, p, 0);
  return nullptr;
}

HGDIOBJ GetCurrentObject(HDC DC, UINT Type) {
  if (!DC) return nullptr;
  switch (Type) {
  case OBJ_PEN:
    return DC->State.Pen;
  case OBJ_BRUSH:
    return DC->State.Brush;
  case OBJ_PAL:
    return DC->State.Palette;
  case OBJ_FONT:
    return DC->State.Font;
  case OBJ_BITMAP:
    return DC->State.Bitmap;
  default:
    return nullptr;
  }
}

// Returns the new depth, which is also the level number that brings this state back through
// RestoreDC.
int SaveDC(HDC DC) {
  if (!DC) return 0;
  DC->Saved.push_back(DC->State);
  RefState(DC->Saved.back());
  return int(DC->Saved.size());
}

BOOL RestoreDC(HDC DC, int Saved) {
  if (!DC) return 0;
  const int depth = int(DC->Saved.size());
  // A negative number counts back from the newest level: at depth 3, -1 is level 3 and -3 is level
  // 1, while -4 gives 0 and is refused.
  const int level = Saved < 0 ? depth + Saved + 1 : Saved;
  if (level < 1 || level > depth) return 0;
  // Objects shared with the saved level survive this, since that level holds references of its
  // own.
  UnrefState(DC->State);
  DC->State = DC->Saved[size_t(level - 1)]; // takes over the saved references
  for (size_t i = size_t(level); i < DC->Saved.size(); ++i)
    UnrefState(DC->Saved[i]);
  // The restored level goes as well as those above it. Restoring level 2 of 3 releases level 3 and
  // leaves one. Level 2 is not released, as its references now belong to State.
  DC->Saved.resize(size_t(level - 1));
  DC->InvalidateVisible();
  return 1;
}

// ---- palettes

HPALETTE SelectPalette(HDC DC, HPALETTE Pal, BOOL) {
  if (!DC) return nullptr;
  // Null selects the stock palette, so the slot does not become empty.
  if (!Pal) Pal = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  return Swap(DC->State.Palette, Pal);
}

UINT RealizePalette(HDC DC) {
  if (!DC || !DC->State.Palette || DC->State.Palette->Stock) return 0;
  return UINT(DC->State.Palette->Count);
}

UINT SetDIBColorTable(HDC DC, UINT Start, UINT Count, const RGBQUAD *Colors) {
  DIBSection *s = DC ? DC->Section() : nullptr;
  // A 24-bit section has no colour entries, so every Start is refused.
  if (!s || !Colors || Start >= UINT(s->ColorCount)) return 0;
  // Cuts Count to the table's end: with 16 entries, Start 10 and Count 20 change 6.
  const UINT n = std::min(Count, UINT(s->ColorCount) - Start);
  std::memcpy(s->ColorTable + Start, Colors, sizeof(RGBQUAD) * n);
  return n;
}

UINT GetSystemPaletteEntries(HDC DC, UINT Start, UINT Count, PALETTEENTRY *Entries) {
  if (!DC) return 0;
  const int32_t depth = DisplayDepth();
  if (depth != 8 && depth != 4) return 0;
  const PALETTEENTRY *table = depth == 8 ? SystemPalette256() : SystemPalette16();
  const UINT size = depth == 8 ? 256 : 16;
  // Without a buffer the call reports the table size, whatever Start and Count are.
  if (!Entries) return size;
  UINT n = 0;
  for (UINT i = Start; i < size && n < Count; ++i, ++n)
    Entries[n] = table[i];
  return n;
}

// ---- capabilities

int GetDeviceCaps(HDC DC, int Index) {
  if (!DC) return 0;
  const bool printer = DC->Kind == SurfaceKind::Printer;
  // A printer page is 24 bits deep whatever display is being simulated.
  const int32_t depth = printer ? 24 : DisplayDepth();
  switch (Index) {
  case TECHNOLOGY:
    return printer ? DT_RASPRINTER : DT_RASDISPLAY;
  case HORZRES:
    // Asking ScreenSize avoids Bounds, which would capture the whole screen just to learn its
    // size.
    if (DC->Kind == SurfaceKind::Screen) return ScreenSize().cx;
    return DC->Bounds().width();
  case VERTRES:
    if (DC->Kind == SurfaceKind::Screen) return ScreenSize().cy;
    return DC->Bounds().height();
  case BITSPIXEL:
    return depth;
  case PLANES:
    return 1;
  case NUMCOLORS:
    // An 8-bit display reports its 20 static colours rather than 256; a 4-bit one gives 1 << 4 =
    // 16, and deeper ones -1.
    return depth <= 8 ? (depth == 8 ? 20 : 1 << depth) : -1;
  case RASTERCAPS:
    return RC_BITBLT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | (printer ? 0 : RC_STRETCHDIB) |
           (!printer && depth == 8 ? RC_PALETTE : 0);
  case LOGPIXELSX:
  case LOGPIXELSY:
    return 96;
  case SIZEPALETTE:
    return depth == 8 ? 256 : 0;
  case NUMRESERVED:
    return depth == 8 ? 20 : 0;
  case COLORRES:
    return depth == 8 ? 18 : 24;
  default:
    return 0;
  }
}

// ---- coordinates

namespace {
BOOL SetPoint(HDC DC, QPoint DCState::*Field, int32_t X, int32_t Y, POINT *Old) {
  if (!DC) return 0;
  QPoint &p = DC->State.*Field;
  if (Old) *Old = POINT{p.x(), p.y()};
  p = QPoint(X, Y);
  return 1;
}
} // namespace

// Moves the origin, stopping at the 32-bit limits instead of wrapping. The visible area stays
// valid, because clips are stored in device pixels and do not move with the origin.
BOOL OffsetViewportOrgEx(HDC DC, int32_t DX, int32_t DY, POINT *Old) {
  if (!DC) return 0;
  const QPoint p = DC->State.ViewportOrg;
  auto add = [](int32_t A, int32_t B) {
    return int32_t(std::clamp<int64_t>(int64_t(A) + B, INT32_MIN, INT32_MAX));
  };
  return SetPoint(DC, &DCState::ViewportOrg, add(p.x(), DX), add(p.y(), DY), Old);
}

// ---- clipping

namespace {
// The clip region, or the whole surface when there is none.
QRegion CurrentClip(DeviceContext &DC) {
  return DC.State.HasClip ? DC.State.Clip : QRegion(DC.Bounds());
}
int SetClip(DeviceContext &DC, const QRegion &R) {
  // The flag stays set even for an empty region, which then means that nothing is visible, not
  // that there is no clip.
  DC.State.HasClip = true;
  DC.State.Clip = R;
  DC.InvalidateVisible();
  // The result describes the visible area, after the surface bounds and the system clip are
  // applied, not R alone.
  return KindOf(DC.Visible());
}
} // namespace

int ExcludeClipRect(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (!DC) return ERROR;
  return SetClip(*DC, CurrentClip(*DC).subtracted(DC->ToDevice(RECT{Left, Top, Right, Bottom})));
}

int IntersectClipRect(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (!DC) return ERROR;
  return SetClip(*DC, CurrentClip(*DC).intersected(DC->ToDevice(RECT{Left, Top, Right, Bottom})));
}

int GetClipBox(HDC DC, RECT *Rect) {
  if (!DC || !Rect) return ERROR;
  const QRegion &v = DC->Visible();
  if (v.isEmpty()) {
    *Rect = RECT{};
    return NULLREGION;
  }
  // Converts back to the caller's coordinates. QRect's right and bottom are the last pixels
  // inside, hence the + 1: device columns 0 to 99 with origin 10 give Left -10 and Right 90.
  const QRect b = v.boundingRect().translated(-DC->Origin());
  *Rect = RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
  return KindOf(v);
}

BOOL RectVisible(HDC DC, const RECT *Rect) {
  return DC && Rect && DC->Visible().intersects(DC->ToDevice(*Rect));
}

// ---- colours and modes

COLORREF SetTextColor(HDC DC, COLORREF Color) {
  // The colour is stored as given, so a palette index is not tied to the palette selected at this
  // moment.
  if (!DC) return CLR_INVALID;
  return std::exchange(DC->State.TextColor, Color);
}
COLORREF GetTextColor(HDC DC) {
  return DC ? DC->State.TextColor : CLR_INVALID;
}
COLORREF SetBkColor(HDC DC, COLORREF Color) {
  if (!DC) return CLR_INVALID;
  return std::exchange(DC->State.BkColor, Color);
}
COLORREF GetBkColor(HDC DC) {
  return DC ? DC->State.BkColor : CLR_INVALID;
}
int SetBkMode(HDC DC, int Mode) {
  // An unknown mode leaves the state unchanged and returns 0.
  if (!DC || (Mode != TRANSPARENT && Mode != OPAQUE)) return 0;
  return std::exchange(DC->State.BkMode, Mode);
}
int GetBkMode(HDC DC) {
  return DC ? DC->State.BkMode : 0;
}
int SetStretchBltMode(HDC DC, int Mode) {
  if (!DC || Mode < BLACKONWHITE || Mode > HALFTONE) return 0;
  return std::exchange(DC->State.StretchMode, Mode);
}
int GetStretchBltMode(HDC DC) {
  return DC ? DC->State.StretchMode : 0;
}

} // namespace gdi
