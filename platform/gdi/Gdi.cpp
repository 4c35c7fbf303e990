#include "platform/gdi/Gdi.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace gdi {

uint64_t MaxDIBSectionBytes = uint64_t(1) << 30;

DIBSection::~DIBSection() { std::free(Bits); }

HBITMAP CreateDIBSection(HDC, const BITMAPINFO *Info, UINT, void **Bits, void *, DWORD) {
  if (Bits) *Bits = nullptr;
  if (!Info) return nullptr;
  const BITMAPINFOHEADER &h = Info->bmiHeader;
  const int bc = h.biBitCount;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 ||
      (bc != 1 && bc != 4 && bc != 8 && bc != 24 && bc != 32) || h.biCompression != BI_RGB)
    return nullptr;
  const int64_t w = h.biWidth;
  const int64_t hh = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
  if (w <= 0 || hh <= 0) return nullptr;
  const uint64_t row = ((uint64_t(bc) * uint64_t(w) + 31) / 32) * 4;
  const uint64_t total = row * uint64_t(hh);
  if (total > MaxDIBSectionBytes) return nullptr;
  void *mem = std::calloc(total, 1);
  if (!mem) return nullptr;
  auto *s = new (std::nothrow) DIBSection;
  if (!s) {
    std::free(mem);
    return nullptr;
  }
  s->Header = h;
  s->Header.biSize = sizeof(BITMAPINFOHEADER);
  s->Header.biSizeImage = uint32_t(total);
  s->Bits = static_cast<uint8_t *>(mem);
  s->ImageBytes = total;
  s->ColorCount = bc <= 8 ? (1 << bc) : 0;
  if (s->ColorCount) std::memcpy(s->ColorTable, Info->bmiColors, sizeof(RGBQUAD) * s->ColorCount);
  if (Bits) *Bits = mem;
  return s;
}

HPALETTE CreatePalette(const LOGPALETTE *Log) {
  if (!Log || Log->palNumEntries == 0 || Log->palNumEntries > 256) return nullptr;
  auto *p = new Palette;
  p->Count = Log->palNumEntries;
  std::memcpy(p->Entries, Log->palPalEntry, sizeof(PALETTEENTRY) * p->Count);
  return p;
}

BOOL DeleteObject(HGDIOBJ Object) {
  if (!Object) return 0;
  delete Object;
  return 1;
}

BOOL GdiFlush() { return 1; }

} // namespace gdi
