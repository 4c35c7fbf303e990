/*
 * Creates, fills and frees the objects behind bitmap and palette handles. Bitmaps funnel through
 * CreateDIBSection, which checks the header, sizes the rows and takes zeroed memory from
 * AllocPixels; CreateBitmap gets there through MakeSection and then copies its rows in.
 * AllocPixels picks the heap or a private mapping by size and records the choice in the section,
 * which its destructor reads to release the memory the same way. DeleteObject leaves stock objects
 * alone and only marks selected ones.
 */
#include "platform/dib/Gdi.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "platform/dib/PaletteMatch.h"

namespace gdi {

uint64_t MaxDIBSectionBytes = uint64_t(1) << 30;

namespace {

// Pixel memory is zero-filled. Large pictures get their own mapping with
// transparent huge pages: faulting in 48 MiB page by page costs five times
// what it does in 2 MiB pages, and loading a photo is mostly that.
constexpr size_t HugePage = size_t(2) << 20;
constexpr size_t MapFrom = 2 * HugePage;
// Atomic because sections may be created and destroyed on different threads. It counts whole
// mappings, alignment slack included.
std::atomic<uint64_t> Mapped{0};

bool AllocPixels(DIBSection &S, size_t Bytes) {
  if (Bytes < MapFrom) {
    S.Bits = static_cast<uint8_t *>(std::calloc(Bytes, 1));
    return S.Bits != nullptr;
  }
  // The extra huge page leaves room to round the start up to a 2 MiB boundary. A base of
  // 0x10201000 gives Bits at 0x10400000, 0x1FF000 bytes in, so Bytes still fit.
  const size_t len = Bytes + HugePage;
  void *base = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return false;
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(base) + HugePage - 1) & ~(HugePage - 1);
  S.Bits = reinterpret_cast<uint8_t *>(aligned);
  // munmap needs the original base and length, which can't be recovered from the rounded Bits.
  S.MapBase = base;
  S.MapBytes = len;
  Mapped += len;
#ifdef MADV_HUGEPAGE
  // Only a hint: if it fails, the mapping still works with ordinary pages, so the result is
  // ignored.
  madvise(base, len, MADV_HUGEPAGE);
#endif
  return true;
}

} // namespace

DIBSection::~DIBSection() {
  if (MapBase) {
    munmap(MapBase, MapBytes);
    Mapped -= MapBytes;
  } else {
    // Also reached when allocation failed, with Bits null, which free accepts.
    std::free(Bits);
  }
}

uint64_t MappedPixelBytes() {
  return Mapped;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO *Info, UINT Usage, void **Bits, void *, DWORD) {
  if (Bits) *Bits = nullptr;
  if (!Info || Usage != DIB_RGB_COLORS) return nullptr;
  const BITMAPINFOHEADER &h = Info->bmiHeader;
  const int bc = h.biBitCount;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 ||
      (bc != 1 && bc != 4 && bc != 8 && bc != 24 && bc != 32) || h.biCompression != BI_RGB)
    return nullptr;
  const int64_t w = h.biWidth;
  // Widened before negating, since the negation of the lowest 32-bit height doesn't fit in 32
  // bits.
  const int64_t hh = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
  if (w <= 0 || hh <= 0) return nullptr;
  // Rounds up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, so 16 bytes. Even the
  // largest width and height keep total within 64 bits.
  const uint64_t row = ((uint64_t(bc) * uint64_t(w) + 31) / 32) * 4;
  const uint64_t total = row * uint64_t(hh);
  // The second test holds even if the limit is raised, because biSizeImage has 32 bits.
  if (total > MaxDIBSectionBytes || total > UINT32_MAX) return nullptr;
  auto *s = new (std::nothrow) DIBSection;
  if (!s) return nullptr;
  if (!AllocPixels(*s, total)) {
    delete s;
    return nullptr;
  }
  void *mem = s->Bits;
  s->Header = h;
  s->Header.biSize = sizeof(BITMAPINFOHEADER);
  s->Header.biSizeImage = uint32_t(total);
  s->ImageBytes = total;
  s->ColorCount = bc <= 8 ? (1 << bc) : 0;
  if (s->ColorCount) {
    // Entries beyond biClrUsed are black, as the table the header describes ends there.
    const uint32_t used =
        h.biClrUsed == 0 ? uint32_t(s->ColorCount) : std::min<uint32_t>(h.biClrUsed, s->ColorCount);
    // A 4-bit header with biClrUsed 5 copies 5 entries and leaves 11 zero; a count above the table
    // size is clamped.
    std::memcpy(s->ColorTable, Info->bmiColors, sizeof(RGBQUAD) * used);
  }
  if (Bits) *Bits = mem;
  return s;
}

namespace {

// A section of Width x Height at BitCount bits, zero-filled, with Colors
// (Count entries) as its colour table.
HBITMAP MakeSection(int32_t Width, int32_t Height, int BitCount, const RGBQUAD *Colors, int Count) {
  // Puts the colours straight after the header, where bmiColors is read. biClrUsed stays 0, so the
  // full table for the bit depth is taken.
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
  static const RGBQUAD mono[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  HBITMAP s = MakeSection(Width, Height, int(BitsPerPixel), mono, 2);
  if (!s || !Bits) return s;
  // Source rows are top-down and padded to 2 bytes; the section's are
  // bottom-up and padded to 4.
  const size_t srcRow = ((size_t(BitsPerPixel) * size_t(Width) + 15) / 16) * 2;
  // Only bytes holding pixels are copied. Three 24-bit pixels use 9 bytes, from source rows of 10
  // into section rows of 12, whose padding stays zero.
  const size_t used = (size_t(BitsPerPixel) * size_t(Width) + 7) / 8;
  const auto *src = static_cast<const uint8_t *>(Bits);
  for (int32_t y = 0; y < Height; ++y)
    std::memcpy(s->Bits + size_t(Height - 1 - y) * s->RowBytes(), src + size_t(y) * srcRow, used);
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
  if (Object->Stock) return 1;
  // Returns success although the object lives on until its last context releases it.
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
