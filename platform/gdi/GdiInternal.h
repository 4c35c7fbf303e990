// Insides of the graphics stand-in shared by its source files: the object
// classes behind the handles, the device context, raster views and the
// nearest-colour matcher.
#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dib/Gdi.h"
#include "platform/dib/PaletteMatch.h"
#include "platform/gdi/GdiDC.h"

class QPainter;

namespace gdi {

// The Qt font of a logical font (no antialiasing, full hinting).
QFont QtFontOf(const Font &F);

// Colours inside the layer: 0xFFRRGGBB, the memory layout of a 32-bit DIB
// pixel and of a QImage::Format_RGB32 pixel.
inline uint32_t RgbOf(COLORREF C) {
  return 0xFF000000u | ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF);
}
inline COLORREF ColorRefOf(uint32_t Rgb) {
  return ((Rgb >> 16) & 0xFF) | (Rgb & 0xFF00) | ((Rgb & 0xFF) << 16);
}
inline uint32_t RgbOf(const RGBQUAD &Q) {
  return 0xFF000000u | (uint32_t(Q.rgbRed) << 16) | (uint32_t(Q.rgbGreen) << 8) | Q.rgbBlue;
}

// A raster seen as top-down rows: row Y starts at Bits + Y * Stride.
struct PixelView {
  uint8_t *Bits = nullptr;
  ptrdiff_t Stride = 0;
  int32_t Width = 0, Height = 0;
  int Bpp = 0;                     // 1, 4, 8, 24 or 32
  const RGBQUAD *Colors = nullptr; // colour table of 1/4/8 bits
  int ColorCount = 0;
  uint8_t *Row(int32_t Y) const { return Bits + ptrdiff_t(Y) * Stride; }
};
PixelView ViewOf(DIBSection &Section);

enum class SurfaceKind : uint8_t { Memory, Image, Painter, Screen, Printer };

struct DCState {
  HBITMAP Bitmap = nullptr;
  HPALETTE Palette = nullptr;
  HBRUSH Brush = nullptr;
  HPEN Pen = nullptr;
  HFONT Font = nullptr;
  bool HasClip = false;
  QRegion Clip; // device coordinates
  QPoint ViewportOrg, CurPos;
  COLORREF TextColor = 0;
  COLORREF BkColor = 0xFFFFFF;
  int BkMode = OPAQUE;
  int StretchMode = BLACKONWHITE;
};

class DeviceContext {
public:
  explicit DeviceContext(SurfaceKind K) : Kind(K) {}
  ~DeviceContext();
  SurfaceKind Kind;
  QImage *Image = nullptr; // Image and Printer kinds
  QImage OwnImage;         // the Screen kind's picture, loaded on first use
  bool ScreenLoaded = false;
  QPainter *Painter = nullptr;
  int32_t PainterWidth = 0, PainterHeight = 0;
  bool FromGetDC = false;
  DCState State;
  std::vector<DCState> Saved;
  bool HasSystemClip = false;
  QRegion SystemClip;

  // Logical to device offset (viewport origin - window origin), within +-2^28.
  QPoint Origin() const;
  // Device points are kept within +-2^28 (see SafeRect).
  QPoint ToDevice(int32_t X, int32_t Y) const;
  QRect ToDevice(const RECT &R) const;
  // The surface rectangle in device coordinates.
  QRect Bounds();
  // Where drawing may change pixels: surface, system clip and clip region.
  const QRegion &Visible();
  void InvalidateVisible() { FVisibleValid = false; }
  // The surface as rows of memory, when it has one (memory DCs with a
  // bitmap, 32-bit images, the screen picture). A view only read does not
  // detach a shared image.
  bool MemoryView(PixelView &View, bool ForWriting = true);
  // The image a non-memory surface draws on (null for painters).
  QImage *SurfaceImage();
  // The section for palette mapping of a memory DC (null otherwise).
  DIBSection *Section() const { return Kind == SurfaceKind::Memory ? State.Bitmap : nullptr; }
  // A colour as 0xFFRRGGBB (resolving PALETTEINDEX through the palette).
  uint32_t Resolve(COLORREF C) const;

private:
  bool FVisibleValid = false;
  QRegion FVisible;
};

// The picture the screen DC shows (Display.cpp).
QImage ScreenPicture();

// The rectangle between two corners (in either order), limited to
// +-2^28 so that Qt's 32-bit rectangle arithmetic cannot overflow.
QRect SafeRect(int64_t X1, int64_t Y1, int64_t X2, int64_t Y2);

// What fills an area: one colour, or a pattern repeated from the device origin.
struct Paint {
  bool IsPattern = false;
  uint32_t Rgb = 0;                // 0xFFRRGGBB when solid
  const QImage *Pattern = nullptr; // Format_RGB32
};
Paint PaintOf(DeviceContext &DC, HBRUSH Brush);

// Fills the device-coordinate area Area (limited to what is visible).
void FillArea(DeviceContext &DC, const QRegion &Area, const Paint &P);
// Writes the pixels of Layer (ARGB32_Premultiplied, placed at device point
// At) whose alpha is not zero, limited to what is visible.
void CompositeLayer(DeviceContext &DC, const QImage &Layer, QPoint At);
// Writes one colour to the memory pixel (X, Y) of View (no clipping).
void StoreRgb(PixelView &View, DIBSection *Section, int32_t X, int32_t Y, uint32_t Rgb);
uint32_t LoadRgb(const PixelView &View, int32_t X, int32_t Y);

// Applies a ternary raster operation code (bits 16..23 of a ROP) to colours.
inline uint32_t Rop3(uint8_t Code, uint32_t P, uint32_t S, uint32_t D) {
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i)
    if ((Code >> i) & 1) r |= ((i & 4) ? P : ~P) & ((i & 2) ? S : ~S) & ((i & 1) ? D : ~D);
  return 0xFF000000u | (r & 0xFFFFFF);
}
inline uint8_t RopCode(DWORD Rop) {
  return uint8_t(Rop >> 16);
}
inline bool RopUsesSource(uint8_t Code) {
  return ((Code >> 2) & 0x33) != (Code & 0x33);
}
inline bool RopUsesDest(uint8_t Code) {
  return ((Code >> 1) & 0x55) != (Code & 0x55);
}
inline bool RopUsesPattern(uint8_t Code) {
  return ((Code >> 4) & 0x0F) != (Code & 0x0F);
}

} // namespace gdi
