// Stand-in for the graphics device interface the library was designed on:
// DIB sections, logical palettes and (in GdiDC.h) device contexts.
// Names follow the services they replace so that the algorithms built on
// them read literally.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace gdi {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using BOOL = int32_t;
using COLORREF = uint32_t;

constexpr UINT DIB_RGB_COLORS = 0;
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

// Every handle is a pointer to an object derived from GdiObject.
class GdiObject {
public:
  virtual ~GdiObject() = default;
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
  int32_t Width() const { return Header.biWidth; }
  int32_t Height() const { return Header.biHeight < 0 ? -Header.biHeight : Header.biHeight; }
  int BitCount() const { return Header.biBitCount; }
  size_t RowBytes() const {
    return ((size_t(Header.biBitCount) * size_t(Width()) + 31) / 32) * 4;
  }
  ~DIBSection() override;
};

class Palette : public GdiObject {
public:
  int Count = 0;
  PALETTEENTRY Entries[256]{};
};

using HGDIOBJ = GdiObject *;
using HBITMAP = DIBSection *;
using HPALETTE = Palette *;
class DeviceContext;
using HDC = DeviceContext *;

// Largest pixel memory a DIB section may have; a larger request yields no
// section, so a hostile header cannot exhaust memory.
extern uint64_t MaxDIBSectionBytes; // default 1 GiB

// Creates a section from the header and colour table of Info. Returns null
// (and *Bits = null) for an unsupported header or a size over the limit.
HBITMAP CreateDIBSection(HDC DC, const BITMAPINFO *Info, UINT Usage, void **Bits,
                         void *Section, DWORD Offset);
HPALETTE CreatePalette(const LOGPALETTE *Palette);
BOOL DeleteObject(HGDIOBJ Object);
// Completes queued drawing; direct reads of section memory see all drawing after it.
BOOL GdiFlush();

// Owning wrapper for a handle: deletes it with DeleteObject.
struct ObjectDeleter {
  void operator()(GdiObject *Object) const { DeleteObject(Object); }
};
template <class T> using Owned = std::unique_ptr<T, ObjectDeleter>;

} // namespace gdi
