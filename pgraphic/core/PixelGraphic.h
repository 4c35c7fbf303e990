// TPixelGraphic: the in-memory raster image of 1, 4, 8 or 24 bits per pixel,
// held in a DIB section that the graphics layer draws from directly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/core/PGWarning.h"
#include "platform/dib/Gdi.h"
#include "platform/dib/Graphic.h"
#include "platform/kernel/Types.h"

enum TColorRes : uint8_t { cr1Bit, cr4Bit, cr8Bit, cr24Bit };

enum TPaletteIdent : uint8_t {
  pNone,
  pTrueColor,
  pUnknown,
  pBlackWhite,
  pSysGray4,
  pSys16,
  pGray4,
  pGray16,
  pGray236,
  pGray256,
  pSpecial125,
  pSpecial216,
  pSpecial252,
  pOptimized252Sys16,
  pSource
};
// The image view's two palette settings take values of these ranges.
using TPalette8BitSys8BitGraphic = TPaletteIdent;  // pBlackWhite..pSource
using TPalette8BitSys24BitGraphic = TPaletteIdent; // pBlackWhite..pOptimized252Sys16

enum TStretchMode : uint8_t { smFast, smMedium, smPrecise };

using TColor = uint32_t; // red + green * 256 + blue * 65536
using TRGB = uint32_t;   // 0..$FFFFFF

inline constexpr TColor RGBColor(uint32_t R, uint32_t G, uint32_t B) {
  return (R & 0xFF) | ((G & 0xFF) << 8) | ((B & 0xFF) << 16);
}
inline constexpr uint8_t GetRValue(TColor C) {
  return uint8_t(C);
}
inline constexpr uint8_t GetGValue(TColor C) {
  return uint8_t(C >> 8);
}
inline constexpr uint8_t GetBValue(TColor C) {
  return uint8_t(C >> 16);
}

using TPGProgressEvent =
    std::function<void(TObject *Sender, int32_t Step, int32_t Max, bool &Abort)>;

// Bits per pixel of a colour resolution, and the reverse mapping (which
// raises EPGInvalidBitCountNum for anything but 1, 4, 8 and 24).
int32_t BitCountOf(TColorRes ColorRes);
TColorRes ColorResOfBitCount(int32_t BitCountNum);
// Maximum palette entries of a resolution: 2, 16, 256, 0.
int32_t MaxPaletteCount(TColorRes ColorRes);

// Grey value of a colour on a scale of 0..765 (Weighted: by luminance).
int32_t GreyLevel3(TColor Color, bool Weighted);

class TPGCanvas;
class TPixelGraphic;

// What a graphic needs of its canvas, which belongs to the drawing layer:
// the core deletes it and has it let go of its device context through
// these, so that the core links no device code.
class TPGCanvasLink {
public:
  virtual ~TPGCanvasLink() = default;
  virtual void ReleaseContext() = 0;
};

// Drawing a graphic onto a canvas (TGraphic::Draw) is done by the drawing
// layer, which installs this at start-up.
using TPGDrawHook = void (*)(TPixelGraphic &Graphic, TCanvas &ACanvas, const TRect &R);
void SetPGDrawHook(TPGDrawHook Hook);

// Library-wide settings of loading.
extern long double DefaultGamma; // 1.8
extern bool GammaCorrection;     // true

class TPixelGraphic : public TGraphic {
public:
  TPixelGraphic();
  ~TPixelGraphic() override;
  TPixelGraphic(const TPixelGraphic &) = delete;
  TPixelGraphic &operator=(const TPixelGraphic &) = delete;

  // ---- storage and size
  void SetSize(int32_t AWidth, int32_t AHeight, TColorRes AColorRes);
  int32_t GetWidth() const override { return FWidth; }
  int32_t GetHeight() const override { return FHeight; }
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  TColorRes GetColorRes() const { return FColorRes; }
  void SetColorRes(TColorRes Value);
  bool GetEmpty() const override { return FBits == nullptr; }
  int32_t BitCount() const { return BitCountOf(FColorRes); }
  int32_t RowSize() const { return FRowSize; }
  int32_t ImageSize() const { return FImageSize; }
  uint8_t *Bits();              // flushes pending canvas drawing first
  uint8_t *ScanLine(int32_t Y); // row Y (0 = top); null when empty
  const gdi::BITMAPINFO *BitmapInfo() const { return FBitmapInfo.get(); }
  gdi::HBITMAP BitmapHandle() const { return FBitmap.get(); }
  void Clear();

  // ---- pixels
  uint32_t GetPixel(int32_t X, int32_t Y);
  void SetPixel(int32_t X, int32_t Y, uint32_t Value);
  TColor GetPixelColor(int32_t X, int32_t Y);
  void SetPixelColor(int32_t X, int32_t Y, TColor Color);

  // ---- palette
  int32_t PaletteCount() const { return FPaletteCount; }
  virtual void SetPaletteCount(int32_t N);
  TColor GetPaletteEntry(int32_t Index) const;
  virtual void SetPaletteEntry(int32_t Index, TColor Color);
  const TColor *PaletteEntries() const { return FPaletteEntries.data(); }
  TPaletteIdent GetPaletteIdent() const { return FPaletteIdent; }
  virtual void SetPaletteIdent(TPaletteIdent Ident);
  void CopyPaletteFrom(TPixelGraphic &Source);
  void ClassifyPalette();
  bool GetIsGrayPalette() const { return FIsGrayPalette; }
  virtual uint32_t NearestPaletteIndex(TColor Color);
  virtual void ResetNearestColorCache();
  gdi::HPALETTE GetPalette() override;
  bool GetReservedPaletteEntries() const { return FReservedPaletteEntries; }
  void SetReservedPaletteEntries(bool Value);

  // ---- settings
  uint32_t GetBackGroundColor() const { return FBackGroundColor; }
  void SetBackGroundColor(TColor Color);
  TColor BackGroundColorAsColor() const;
  bool GetDither() const { return FDither; }
  void SetDither(bool V) { FDither = V; }
  uint8_t GetDitherErrorLimit() const { return FDitherErrorLimit; }
  void SetDitherErrorLimit(uint8_t V) { FDitherErrorLimit = V; }
  bool GetDitherErrorLimitAuto() const { return FDitherErrorLimitAuto; }
  void SetDitherErrorLimitAuto(bool V) { FDitherErrorLimitAuto = V; }
  bool GetDitherErrorLimitSoft() const { return FDitherErrorLimitSoft; }
  void SetDitherErrorLimitSoft(bool V) { FDitherErrorLimitSoft = V; }
  bool GetUseNearestColorCache() const { return FUseNearestColorCache; }
  virtual void SetUseNearestColorCache(bool Value);
  bool GetSkipRealizePalette() const { return FSkipRealizePalette; }
  void SetSkipRealizePalette(bool V) { FSkipRealizePalette = V; }
  long double GetGamma() const { return FGamma; }
  void SetGamma(long double V) { FGamma = V; }
  bool GetRGBWeighting() const { return FRGBWeighting; }
  virtual void SetRGBWeighting(bool Value);
  TStretchMode GetStretchMode() const { return FStretchMode; }
  void SetStretchMode(TStretchMode V) { FStretchMode = V; }
  bool GetTransparent() const override { return FTransparent; }
  void SetTransparent(bool V) override { FTransparent = V; }
  TPGWarningAction GetReadWarningAction() const { return FReadWarningAction; }
  void SetReadWarningAction(TPGWarningAction V) { FReadWarningAction = V; }
  bool GetRaiseOnXYOutOfRange() const { return FRaiseOnXYOutOfRange; }
  void SetRaiseOnXYOutOfRange(bool V) { FRaiseOnXYOutOfRange = V; }
  TPGWarningAction GetSaveColorResWarningAction() const { return FSaveColorResWarningAction; }
  void SetSaveColorResWarningAction(TPGWarningAction V) { FSaveColorResWarningAction = V; }

  // ---- events
  void SetOnChange(TNotifyEvent E) { FOnChange = std::move(E); }
  void SetOnProgress(TPGProgressEvent E) { FOnProgress = std::move(E); }
  void SetOnProgressStart(TNotifyEvent E) { FOnProgressStart = std::move(E); }
  void SetOnProgressEnd(TNotifyEvent E) { FOnProgressEnd = std::move(E); }
  const TNotifyEvent &GetOnChange() const { return FOnChange; }
  const TPGProgressEvent &GetOnProgress() const { return FOnProgress; }
  const TNotifyEvent &GetOnProgressStart() const { return FOnProgressStart; }
  const TNotifyEvent &GetOnProgressEnd() const { return FOnProgressEnd; }
  // Fires OnProgress (skipped when unassigned) and returns the handler's
  // Abort; work that also reports start and end uses TProgressScope.
  bool Progress(int32_t Step, int32_t Max);

  // ---- change notification
  void Assign(const TGraphic *Source) override;
  void BeginUpdate();
  void EndUpdate();
  void Changed() override;

  // ---- colour reduction and resampling
  void CopyRect(int32_t DestX, int32_t DestY, TPixelGraphic &Source, int32_t SourceX,
                int32_t SourceY, int32_t AWidth, int32_t AHeight);
  void StretchCopy(int32_t DestX, int32_t DestY, int32_t DestWidth, int32_t DestHeight,
                   int32_t SourceX, int32_t SourceY, int32_t SourceWidth, int32_t SourceHeight,
                   TPixelGraphic &Source);
  void StretchCopyFrom(TPixelGraphic &Source);
  void BeginErrorDiffusion();
  void NextErrorRow();
  void DiffusePixel(int32_t X, int32_t Y, int32_t Red, int32_t Green, int32_t Blue);
  void EndErrorDiffusion();

  // ---- drawing
  void DrawToDC(gdi::HDC DC, const TRect &R, bool ForceBackground, uint32_t RasterOp);
  void Draw(TCanvas &ACanvas, const TRect &R) override;
  TPGCanvas &Canvas();
  // Completes pending canvas drawing before direct access to the pixels.
  void FlushPending();
  // Releases the device context of this graphic's canvas, if it holds one.
  void ReleaseCanvasContext();

  // ---- files and exchange forms
  void LoadFromFile(const std::string &FileName) override;
  void SaveToFile(const std::string &FileName) override;
  void LoadFromStream(TStream &Stream) override;
  void SaveToStream(TStream &Stream) override;
  virtual void SaveToStreamFormat(TStream &Stream, const std::string &Extension);
  void LoadFromClipboardFormat(TClipboardFormat Format, HGLOBAL Data,
                               gdi::HPALETTE APalette) override;
  void SaveToClipboardFormat(TClipboardFormat &Format, HGLOBAL &Data,
                             gdi::HPALETTE &APalette) override;
  void ReadData(TStream &Stream) override;
  void WriteData(TStream &Stream) override;
  void ReadDIB(TStream &Stream, bool CoreHeader);
  void WriteDIB(TStream &Stream);

  // ---- colour matching internals shared by the conversion loops
  struct TErrorDiffusionState;
  struct TNearestColorCache;

private:
  friend class TPGCanvas;
  void FreeStorage();
  void InvalidateMemo() { FLastAnswerInvalid = true; }
  void ClassifyEntries(); // ClassifyPalette without the memo bookkeeping
  void WriteColorTableEntry(int32_t Index, TColor Color);

  uint32_t FBackGroundColor = 0;
  TColorRes FColorRes = cr24Bit;
  uint8_t *FBits = nullptr;
  std::unique_ptr<gdi::BITMAPINFO, void (*)(gdi::BITMAPINFO *)> FBitmapInfo{nullptr, nullptr};
  std::unique_ptr<TPGCanvasLink> FCanvas; // a TPGCanvas
  bool FDither = true;
  uint8_t FDitherErrorLimit = 32;
  bool FDitherErrorLimitAuto = true;
  bool FDitherErrorLimitSoft = true;
  std::unique_ptr<TErrorDiffusionState> FErrorDiffusion; // error rows and limit table
  bool FUseNearestColorCache = true;
  int32_t FHeight = 0;
  bool FSkipRealizePalette = false;
  bool FIsGrayPalette = false;
  long double FGamma;
  int32_t FImageSize = 0;
  int32_t FPaletteCount = 0;
  int32_t FRowSize = 0;
  TNotifyEvent FOnChange;
  TPGProgressEvent FOnProgress;
  TNotifyEvent FOnProgressEnd;
  TNotifyEvent FOnProgressStart;
  gdi::Owned<gdi::Palette> FPaletteHandle;
  bool FReservedPaletteEntries = false;
  std::unique_ptr<TNearestColorCache> FNearestColorCache; // 65,536 cells + validity bits
  bool FCacheDirty = true;
  TColor FLastQueryColor = 0;
  bool FLastAnswerInvalid = true;
  uint32_t FLastAnswer = 0;
  bool FPaletteHandleDirty = false;
  std::vector<TColor> FPaletteEntries;
  TPaletteIdent FPaletteIdent = pTrueColor;
  bool FRGBWeighting = true;
  TStretchMode FStretchMode = smPrecise;
  bool FTransparent = false;
  int32_t FUpdateCount = 0;
  TPGWarningAction FReadWarningAction = pgwaOKCancelBox;
  bool FRaiseOnXYOutOfRange = false;
  TPGWarningAction FSaveColorResWarningAction = pgwaOKCancelBox;
  bool FFlushPending = false;
  int32_t FWidth = 0;
  gdi::Owned<gdi::DIBSection> FBitmap;

  // Colour matching and error diffusion keep their state in these members;
  // their implementation files own the definitions.
  friend struct TColorMatch;
  friend struct TErrorDiffusionAccess;
};
