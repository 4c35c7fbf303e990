// Stand-in for the graphics device interface the library was designed on,
// the part that is data only and needs no windowing toolkit: DIB sections,
// colour tables and logical palettes. Device contexts, drawing and the
// drawing tools (brushes, pens, fonts, regions) are in GdiDC.h, the display
// (depth, system palette, screen image) in Display.h. Names follow the
// services they replace so that the algorithms built on them read literally.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/kernel/Types.h"

namespace gdi {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using BOOL = int32_t;
using COLORREF = uint32_t; // 0x00BBGGRR; 0x01000000 | i is entry i of the DC's palette
using RECT = TRect;        // right and bottom exclusive
using POINT = TPoint;
struct SIZE {
  LONG cx = 0, cy = 0;
};

inline constexpr COLORREF RGB(BYTE R, BYTE G, BYTE B) {
  return COLORREF(R) | (COLORREF(G) << 8) | (COLORREF(B) << 16);
}
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
constexpr UINT GDI_ERROR = 0xFFFFFFFF;

constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1; // not supported: functions given it fail
constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;
constexpr BYTE PC_RESERVED = 0x01;

#pragma pack(push, 1)
struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct RGBTRIPLE {
  BYTE rgbtBlue, rgbtGreen, rgbtRed;
};
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
struct BITMAPCOREHEADER {
  DWORD bcSize;
  WORD bcWidth;
  WORD bcHeight;
  WORD bcPlanes;
  WORD bcBitCount;
};
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1]; // followed by the rest of the colour table
};
struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};
struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1]; // followed by the rest of the entries
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(BITMAPFILEHEADER) == 14);
static_assert(sizeof(BITMAPCOREHEADER) == 12);

class DeviceContext;
class ColorMatcher;

// Every handle is a pointer to an object derived from GdiObject. An object
// that is selected into a device context (or saved with SaveDC) is not freed
// by DeleteObject at once: it goes when the last context lets go of it, so a
// handle in a context never dangles. Stock objects are never freed.
class GdiObject {
public:
  virtual ~GdiObject() = default;
  int32_t SelectCount = 0;    // references from device contexts and their saved states
  bool DeletePending = false; // DeleteObject came while selected
  bool Stock = false;         // from GetStockObject: DeleteObject ignores it
};

// A device-independent bitmap section: owns its pixel memory (bottom-up rows
// padded to 4 bytes) and a copy of its header and colour table.
class DIBSection : public GdiObject {
public:
  BITMAPINFOHEADER Header{};
  RGBQUAD ColorTable[256]{};
  int ColorCount = 0; // entries of the colour table (0 for 24 bits)
  uint8_t *Bits = nullptr;
  size_t ImageBytes = 0;
  void *MapBase = nullptr; // large pictures: the mapping holding Bits, unmapped on destruction
  size_t MapBytes = 0;
  DeviceContext *SelectedInto = nullptr; // the one memory DC holding it, if any
  std::unique_ptr<ColorMatcher>
      Matcher; // nearest colour-table entry of drawn colours, made on demand
  int32_t Width() const { return Header.biWidth; }
  int32_t Height() const { return Header.biHeight < 0 ? -Header.biHeight : Header.biHeight; }
  int BitCount() const { return Header.biBitCount; }
  size_t RowBytes() const { return ((size_t(Header.biBitCount) * size_t(Width()) + 31) / 32) * 4; }
  ~DIBSection() override;
};

// A logical palette: Count entries of colour and flags.
class Palette : public GdiObject {
public:
  int Count = 0;
  PALETTEENTRY Entries[256]{};
};

class Brush;
class Pen;
class Font;

using HGDIOBJ = GdiObject *;
using HBITMAP = DIBSection *;
using HPALETTE = Palette *;
using HBRUSH = Brush *;
using HPEN = Pen *;
using HFONT = Font *;
using HDC = DeviceContext *;

// Largest pixel memory a DIB section may have; a larger request yields no
// section, so a hostile header cannot exhaust memory.
extern uint64_t MaxDIBSectionBytes; // default 1 GiB
// Bytes of the large pictures' own mappings now (they are not on the heap);
// a test seam: memory tests add it to the heap.
uint64_t MappedPixelBytes();

// Creates a section from the header and colour table of Info. Returns null
// (and *Bits = null) for an unsupported header or a size over the limit.
HBITMAP CreateDIBSection(HDC DC, const BITMAPINFO *Info, UINT Usage, void **Bits, void *Section,
                         DWORD Offset);
// A bitmap of Width x Height from top-down rows padded to 2 bytes (or zeros
// when Bits is null): BitsPerPixel 1 (black and white), 24 (blue, green,
// red) or 32 (blue, green, red, unused). Held as a DIB section.
HBITMAP CreateBitmap(int32_t Width, int32_t Height, UINT Planes, UINT BitsPerPixel,
                     const void *Bits);
HPALETTE CreatePalette(const LOGPALETTE *Palette);

// Frees an object; deferred while it is selected into a device context.
BOOL DeleteObject(HGDIOBJ Object);
// Completes queued drawing; direct reads of section memory see all drawing
// after it. Drawing here is synchronous, so there is never anything queued;
// callers still call it where the design says so.
BOOL GdiFlush();

// Owning wrapper for a handle: deletes it with DeleteObject.
struct ObjectDeleter {
  void operator()(GdiObject *Object) const { DeleteObject(Object); }
};
template <class T> using Owned = std::unique_ptr<T, ObjectDeleter>;

} // namespace gdi
