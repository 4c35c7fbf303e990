/*
 * Holds a picture in a bitmap section and keeps its pixels, palette and cached helpers in step.
 * SetSize rebuilds the storage, and FBits points into the section for as long as that lives; the
 * pixel accessors call FlushPending first so that queued GDI drawing has landed. The palette is
 * kept in FPaletteEntries, the bitmap header and the section's colour table, so changes go through
 * SetPaletteCount and SetPaletteEntry, which also mark the palette handle and the nearest colour
 * cache as stale. Changed reports to OnChange unless BeginUpdate holds it back.
 */
#include "pgraphic/core/PixelGraphic.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <typeinfo>

#include "pgraphic/core/ColorInternals.h"
#include "pgraphic/core/PGMessages.h"
#include "platform/dib/PackedPixels.h"

long double DefaultGamma = 1.8L;
bool GammaCorrection = true;

int32_t BitCountOf(TColorRes ColorRes) {
  static constexpr int32_t bits[] = {1, 4, 8, 24};
  // The mask keeps the index inside the table for any value, so 4 would read as 0 and give 1 bit.
  // Callers that must refuse bad values check first, as SetSize does.
  return bits[ColorRes & 3];
}

TColorRes ColorResOfBitCount(int32_t BitCountNum) {
  switch (BitCountNum) {
  case 1:
    return cr1Bit;
  case 4:
    return cr4Bit;
  case 8:
    return cr8Bit;
  case 24:
    return cr24Bit;
  default:
    throw EPGInvalidBitCountNum(PGLangStrS1(lsInvalidValueFor, "BitCountNum"));
  }
}

int32_t MaxPaletteCount(TColorRes ColorRes) {
  static constexpr int32_t max[] = {2, 16, 256, 0};
  return max[ColorRes & 3];
}

namespace {
void FreeBitmapInfo(gdi::BITMAPINFO *Info) {
  std::free(Info);
}
} // namespace

namespace {
TPGDrawHook DrawHook = nullptr;
} // namespace

void SetPGDrawHook(TPGDrawHook Hook) {
  DrawHook = Hook;
}

void TPixelGraphic::Draw(TCanvas &ACanvas, const TRect &R) {
  if (!DrawHook) throw std::logic_error("drawing onto a canvas needs PGraphicStartup");
  DrawHook(*this, ACanvas, R);
}

// DefaultGamma is copied at construction, so a later change to it leaves the FGamma of existing
// graphics as it was.
TPixelGraphic::TPixelGraphic() : FGamma(DefaultGamma) {}

// Pending drawing is finished while its bitmap still exists, and the canvas goes before the bitmap
// it draws into.
TPixelGraphic::~TPixelGraphic() {
  FlushPending();
  FErrorDiffusion.reset();
  FNearestColorCache.reset();
  FCanvas.reset();
  FPaletteHandle.reset();
  FBitmap.reset();
  FBitmapInfo.reset();
}

void TPixelGraphic::FlushPending() {
  if (FFlushPending) {
    gdi::GdiFlush();
    FFlushPending = false;
  }
}

void TPixelGraphic::ReleaseCanvasContext() {
  if (FCanvas) FCanvas->ReleaseContext();
}

void TPixelGraphic::FreeStorage() {
  FlushPending();
  // GDI does not delete a bitmap that is still selected into a device context, so the canvas has
  // to let go first.
  ReleaseCanvasContext();
  FBitmap.reset();
  FBitmapInfo.reset();
  FBits = nullptr;
}

void TPixelGraphic::SetSize(int32_t AWidth, int32_t AHeight, TColorRes AColorRes) {
  if (AWidth < 0) throw EPGInvalidSize(PGLangStr(lsNegativeWidth));
  if (AHeight < 0) throw EPGInvalidSize(PGLangStr(lsNegativeHeight));
  if (AColorRes > cr24Bit) throw EPGInvalidBitCountNum(PGLangStrS1(lsInvalidValueFor, "ColorRes"));
  // An unchanged size keeps the section and its address, and the pixels are only set to the
  // background colour. SetWidth, SetHeight and SetColorRes skip the call for an equal value and so
  // leave the pixels alone.
  if (AWidth == FWidth && AHeight == FHeight && AColorRes == FColorRes) {
    Clear();
    return;
  }
  FWidth = AWidth;
  FHeight = AHeight;
  FColorRes = AColorRes;
  FreeStorage();

  // 64-bit sizes: a row or image beyond the 32-bit fields cannot be held.
  // The row is checked before the product, which could pass 64 bits.
  const int64_t row = ((int64_t(BitCountOf(FColorRes)) * FWidth + 31) / 32) * 4;
  // Rows are padded to 4 bytes: 24 bits at width 5 are 120 bits, which round up to 4 words or 16
  // bytes. Dividing INT32_MAX by the height tests the product without forming it.
  const bool tooLarge = FHeight > 0 && (row > INT32_MAX || row > INT32_MAX / FHeight);
  // One past INT32_MAX marks an image that is too large. Being non-zero it enters the branch
  // below, where it skips CreateDIBSection and ends in the same exception as a failed call. A zero
  // width or height gives 0 and no section at all.
  const int64_t image = tooLarge ? int64_t(INT32_MAX) + 1 : row * FHeight;
  FRowSize = row > INT32_MAX ? 0 : int32_t(row);
  FImageSize = tooLarge ? 0 : int32_t(image);

  if (image != 0) {
    const int32_t max = MaxPaletteCount(FColorRes);
    if (FPaletteCount > max) SetPaletteCount(max);
    if (FColorRes == cr24Bit)
      FPaletteIdent = pTrueColor;
    else if (FPaletteIdent == pTrueColor)
      FPaletteIdent = pNone; // a palette resolution that has no palette yet

    const size_t infoSize = sizeof(gdi::BITMAPINFOHEADER) + sizeof(gdi::RGBQUAD) * size_t(max);
    // calloc clears the header fields that are not set below. The additional colour leaves room
    // for one entry in 24 bit, where max is 0.
    auto *info = static_cast<gdi::BITMAPINFO *>(std::calloc(1, infoSize + sizeof(gdi::RGBQUAD)));
    if (!info) throw std::bad_alloc();
    FBitmapInfo = decltype(FBitmapInfo)(info, FreeBitmapInfo);
    gdi::BITMAPINFOHEADER &h = info->bmiHeader;
    h.biSize = sizeof(gdi::BITMAPINFOHEADER);
    h.biWidth = FWidth;
    // A positive height makes the rows run bottom-up, so row Y of the picture lies at FHeight - 1
    // - Y in memory; ScanLine, GetPixel and SetPixel all count that way.
    h.biHeight = FHeight;
    h.biPlanes = 1;
    h.biBitCount = uint16_t(BitCountOf(FColorRes));
    h.biCompression = gdi::BI_RGB;
    h.biSizeImage = uint32_t(FImageSize);
    h.biClrUsed = uint32_t(max);
    // Places beyond the palette repeat entry 0, or are black without a palette. With 8 bit and 16
    // colours, entries 16 to 255 take the colour of entry 0.
    for (int32_t i = 0; i < max; ++i) {
      const TColor c = i < FPaletteCount   ? FPaletteEntries[i]
                       : FPaletteCount > 0 ? FPaletteEntries[0]
                                           : 0;
      info->bmiColors[i] = gdi::RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
    }
    void *bits = nullptr;
    gdi::HBITMAP bmp = image > INT32_MAX ? nullptr
                                         : gdi::CreateDIBSection(nullptr, info, gdi::DIB_RGB_COLORS,
                                                                 &bits, nullptr, 0);
    if (!bmp || !bits) {
      gdi::DeleteObject(bmp);
      throw EPixelGraphic(PGLangStrS1(lsFailed, "CreateDIBSection"));
    }
    FBitmap.reset(bmp);
    FBits = static_cast<uint8_t *>(bits);
  }
  Changed();
}

void TPixelGraphic::SetWidth(int32_t Value) {
  if (Value != FWidth) SetSize(Value, FHeight, FColorRes);
}

void TPixelGraphic::SetHeight(int32_t Value) {
  if (Value != FHeight) SetSize(FWidth, Value, FColorRes);
}

void TPixelGraphic::SetColorRes(TColorRes Value) {
  if (Value != FColorRes) SetSize(FWidth, FHeight, Value);
}

uint8_t *TPixelGraphic::Bits() {
  FlushPending();
  return FBits;
}

uint8_t *TPixelGraphic::ScanLine(int32_t Y) {
  FlushPending();
  if (!FBits || Y < 0 || Y >= FHeight) return nullptr;
  return FBits + (int64_t(FHeight) - 1 - Y) * FRowSize;
}

void TPixelGraphic::Clear() {
  FlushPending();
  if (!FBits || FWidth <= 0 || FHeight <= 0) return;
  // Zero bytes mean value 0 at every depth, so the whole buffer, padding included, can be filled
  // at once.
  if (FBackGroundColor == 0) {
    std::memset(FBits, 0, size_t(FImageSize));
  } else if (FColorRes == cr8Bit) {
    for (int32_t y = 0; y < FHeight; ++y)
      std::memset(FBits + int64_t(y) * FRowSize, int(FBackGroundColor & 0xFF), size_t(FWidth));
  } else if (FColorRes == cr24Bit) {
    // Fill the first row pixel by pixel, then copy it to the others.
    uint8_t *row = FBits;
    for (int32_t x = 0; x < FWidth; ++x) {
      row[3 * x] = GetBValue(FBackGroundColor);
      row[3 * x + 1] = GetGValue(FBackGroundColor);
      row[3 * x + 2] = GetRValue(FBackGroundColor);
    }
    for (int32_t y = 1; y < FHeight; ++y)
      std::memcpy(FBits + int64_t(y) * FRowSize, row, size_t(3 * FWidth));
  } else {
    for (int32_t y = 0; y < FHeight; ++y)
      for (int32_t x = 0; x < FWidth; ++x)
        SetPixel(x, y, FBackGroundColor);
  }
  Changed();
}

uint32_t TPixelGraphic::GetPixel(int32_t X, int32_t Y) {
  FlushPending();
  if (X < 0 || X >= FWidth || Y < 0 || Y >= FHeight) {
    if (FRaiseOnXYOutOfRange) throw EPGXYIndexOutOfRange(PGLangStr(lsXYIndexOutOfRange));
    return FBackGroundColor;
  }
  if (!FBits) return FBackGroundColor; // sized, but the section could not be made
  const uint8_t *row = FBits + int64_t(FHeight - 1 - Y) * FRowSize;
  switch (FColorRes) {
  case cr1Bit:
    return gdi::GetIndex1(row, X);
  case cr4Bit:
    return gdi::GetIndex4(row, X);
  case cr8Bit:
    return row[X];
  default: {
    const uint8_t *p = row + 3 * X;
    // The bytes lie as blue, green, red, while the result has red lowest: the bytes 10 20 30 in
    // hex read as 0x102030.
    return uint32_t(p[2]) | (uint32_t(p[1]) << 8) | (uint32_t(p[0]) << 16);
  }
  }
}

void TPixelGraphic::SetPixel(int32_t X, int32_t Y, uint32_t Value) {
  FlushPending();
  if (X < 0 || X >= FWidth || Y < 0 || Y >= FHeight) {
    if (FRaiseOnXYOutOfRange) throw EPGXYIndexOutOfRange(PGLangStr(lsXYIndexOutOfRange));
    return;
  }
  if (!FBits) return;
  uint8_t *row = FBits + int64_t(FHeight - 1 - Y) * FRowSize;
  switch (FColorRes) {
  case cr1Bit:
    // Only the value 1 sets the bit; 2 or 255 writes 0.
    gdi::SetIndex1(row, X, Value == 1);
    break;
  case cr4Bit:
    gdi::SetIndex4(row, X, Value);
    break;
  case cr8Bit:
    row[X] = uint8_t(Value);
    break;
  default: {
    uint8_t *p = row + 3 * X;
    p[0] = GetBValue(Value);
    p[1] = GetGValue(Value);
    p[2] = GetRValue(Value);
  }
  }
}

TColor TPixelGraphic::GetPixelColor(int32_t X, int32_t Y) {
  const uint32_t v = GetPixel(X, Y);
  return FColorRes == cr24Bit ? v : GetPaletteEntry(int32_t(v));
}

void TPixelGraphic::SetPixelColor(int32_t X, int32_t Y, TColor Color) {
  SetPixel(X, Y, FColorRes == cr24Bit ? Color : NearestPaletteIndex(Color));
}

void TPixelGraphic::SetPaletteCount(int32_t N) {
  // The colour table holds at most the resolution's maximum; a larger count
  // would describe entries no pixel can address.
  const int32_t limit = FBits && FColorRes != cr24Bit ? MaxPaletteCount(FColorRes) : 256;
  if (N < 0 || N > limit)
    throw EPGInvalidPaletteIndex(PGLangStrS1(lsInvalidValueFor, "PaletteCount"));
  if (N != FPaletteCount) {
    FlushPending();
    ReleaseCanvasContext();
    FPaletteEntries.resize(size_t(N), 0);
    // Added entries are black in the colour table too, whatever a larger
    // palette left there before.
    for (int32_t i = FPaletteCount; i < N; ++i)
      WriteColorTableEntry(i, 0);
    FPaletteCount = N;
    FPaletteIdent = N == 0 ? pNone : pUnknown;
    InvalidateMemo();
    if (FBitmapInfo) FBitmapInfo->bmiHeader.biClrUsed = uint32_t(N);
  }
  FPaletteHandleDirty = true;
  ResetNearestColorCache();
}

TColor TPixelGraphic::GetPaletteEntry(int32_t Index) const {
  // In true colour the pixel value is the colour itself, so it is returned without a range check.
  if (FPaletteIdent == pTrueColor) return TColor(Index);
  if (Index < 0 || Index >= FPaletteCount)
    throw EPGInvalidPaletteIndex(PGLangStr(lsInvalidPaletteIndex));
  return FPaletteEntries[size_t(Index)];
}

void TPixelGraphic::WriteColorTableEntry(int32_t Index, TColor Color) {
  // The bound is the resolution's maximum, not the palette count, because SetPaletteCount writes
  // new entries before it raises the count. Index must not be negative.
  if (!FBitmapInfo || Index >= MaxPaletteCount(FColorRes)) return;
  FBitmapInfo->bmiColors[Index] =
      gdi::RGBQUAD{GetBValue(Color), GetGValue(Color), GetRValue(Color), 0};
  if (FBitmap && Index < FBitmap->ColorCount)
    FBitmap->ColorTable[Index] = FBitmapInfo->bmiColors[Index];
}

void TPixelGraphic::SetPaletteEntry(int32_t Index, TColor Color) {
  // All checks come before the first write, so a refused call changes nothing. A new palette needs
  // SetPaletteCount first, as that moves the kind from pNone to pUnknown.
  if (FPaletteIdent == pNone || FPaletteIdent == pTrueColor)
    throw EPGNoPalette(PGLangStr(lsNoPalette));
  if (Index < 0 || Index >= FPaletteCount)
    throw EPGInvalidPaletteIndex(PGLangStr(lsInvalidPaletteIndex));
  ReleaseCanvasContext();
  Color &= 0xFFFFFF;
  WriteColorTableEntry(Index, Color);
  FPaletteEntries[size_t(Index)] = Color;
  FPaletteIdent = pUnknown;
  InvalidateMemo();
  FPaletteHandleDirty = true;
  ResetNearestColorCache();
}

void TPixelGraphic::ResetNearestColorCache() {
  FCacheDirty = true;
  FNearestColorCache.reset();
}

void TPixelGraphic::CopyPaletteFrom(TPixelGraphic &Source) {
  // Throws when Source has more colours than this resolution can hold, such as 256 for a 4-bit
  // graphic with pixels; no entry has been changed by then.
  SetPaletteCount(Source.PaletteCount());
  for (int32_t i = 0; i < Source.PaletteCount(); ++i)
    SetPaletteEntry(i, Source.GetPaletteEntry(i));
  ClassifyPalette();
}

// Builds the handle on the first call after a change and reuses it until the next one. The graphic
// owns it and drops it at the next rebuild, so callers must not delete or keep it. The result is
// null in true colour or without a palette.
gdi::HPALETTE TPixelGraphic::GetPalette() {
  if (FPaletteHandleDirty) {
    FPaletteHandle.reset();
    if (FPaletteIdent != pTrueColor && FPaletteCount > 0) {
      struct {
        gdi::WORD Version, Count;
        gdi::PALETTEENTRY Entries[256];
      } log{0x300, gdi::WORD(FPaletteCount), {}};
      const gdi::BYTE flags = FReservedPaletteEntries ? gdi::PC_RESERVED : 0;
      for (int32_t i = 0; i < FPaletteCount; ++i) {
        const TColor c = FPaletteEntries[size_t(i)];
        log.Entries[i] = gdi::PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), flags};
      }
      FPaletteHandle.reset(gdi::CreatePalette(reinterpret_cast<const gdi::LOGPALETTE *>(&log)));
    }
    FPaletteHandleDirty = false;
  }
  return FPaletteHandle.get();
}

void TPixelGraphic::SetReservedPaletteEntries(bool Value) {
  if (Value == FReservedPaletteEntries) return;
  FReservedPaletteEntries = Value;
  FPaletteHandleDirty = true;
}

void TPixelGraphic::SetBackGroundColor(TColor Color) {
  // Stored as a pixel value, so in a palette resolution it is an index, and a later change to that
  // entry changes the background colour too.
  FBackGroundColor = FColorRes == cr24Bit ? Color : NearestPaletteIndex(Color);
}

TColor TPixelGraphic::BackGroundColorAsColor() const {
  if (FColorRes == cr24Bit) return FBackGroundColor;
  if (int64_t(FBackGroundColor) < FPaletteCount) return FPaletteEntries[FBackGroundColor];
  return 0;
}

void TPixelGraphic::SetUseNearestColorCache(bool Value) {
  if (Value == FUseNearestColorCache) return;
  FUseNearestColorCache = Value;
  InvalidateMemo();
  Changed();
}

void TPixelGraphic::SetRGBWeighting(bool Value) {
  if (Value == FRGBWeighting) return;
  FRGBWeighting = Value;
  InvalidateMemo();
}

bool TPixelGraphic::Progress(int32_t Step, int32_t Max) {
  bool abort = false;
  if (FOnProgress) FOnProgress(this, Step, Max, abort);
  return abort;
}

void TPixelGraphic::BeginUpdate() {
  ++FUpdateCount;
}

void TPixelGraphic::EndUpdate() {
  // An EndUpdate without a BeginUpdate leaves the counter at 0, so later calls still pair up.
  if (FUpdateCount > 0) --FUpdateCount;
  Changed();
}

void TPixelGraphic::Changed() {
  if (FUpdateCount == 0 && FOnChange) FOnChange(this);
}

void TPixelGraphic::Assign(const TGraphic *Source) {
  auto *src = dynamic_cast<const TPixelGraphic *>(Source);
  if (Source && !src)
    throw EConvertError(std::string("Cannot assign a ") + typeid(*Source).name() +
                        " to a TPixelGraphic");
  // Without this, SetSize below would clear the pixels before they are copied.
  if (src == this) return;
  BeginUpdate();
  try {
    if (!src) {
      SetSize(0, 0, cr24Bit);
    } else {
      auto &s = const_cast<TPixelGraphic &>(*src);
      FlushPending();
      s.FlushPending();
      SetSize(s.FWidth, s.FHeight, s.FColorRes);
      if (FBits && s.FBits) std::memcpy(FBits, s.FBits, size_t(FImageSize));
      SetPaletteIdent(s.FPaletteIdent);
      SetPaletteCount(s.FPaletteCount);
      FBackGroundColor = s.FBackGroundColor;
      FDither = s.FDither;
      FDitherErrorLimit = s.FDitherErrorLimit;
      FDitherErrorLimitAuto = s.FDitherErrorLimitAuto;
      FDitherErrorLimitSoft = s.FDitherErrorLimitSoft;
      SetUseNearestColorCache(s.FUseNearestColorCache);
      FGamma = s.FGamma;
      SetRGBWeighting(s.FRGBWeighting);
      FStretchMode = s.FStretchMode;
      FReadWarningAction = s.FReadWarningAction;
      FTransparent = s.FTransparent;
      FRaiseOnXYOutOfRange = s.FRaiseOnXYOutOfRange;
      FSaveColorResWarningAction = s.FSaveColorResWarningAction;
      for (int32_t i = 0; i < s.FPaletteCount; ++i)
        SetPaletteEntry(i, s.GetPaletteEntry(i));
      // SetPaletteEntry leaves the kind at pUnknown, so it is determined anew once all entries are
      // in.
      ClassifyPalette();
    }
  } catch (...) {
    // Balances BeginUpdate; a count left above 0 would silence OnChange for good. What was copied
    // before the failure stays.
    EndUpdate();
    throw;
  }
  EndUpdate();
}
