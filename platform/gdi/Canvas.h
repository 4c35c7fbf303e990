// The component library's canvas: drawing tools (brush, pen, font) and
// drawing operations bound to a device context. Every drawing operation
// fires OnChange after it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dib/Gdi.h"
#include "platform/gdi/GdiDC.h"
#include "platform/kernel/Object.h"
#include "platform/kernel/Types.h"

class TGraphic;

using TColor = uint32_t; // red + green * 256 + blue * 65536

enum TBrushStyle : uint8_t { bsSolid, bsClear };
enum TPenStyle : uint8_t {
  psSolid,
  psDash,
  psDot,
  psDashDot,
  psDashDotDot,
  psClear,
  psInsideFrame
};
enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = uint8_t; // bit (1 << fsBold) ...
inline constexpr TFontStyles FontStyleBit(TFontStyle S) {
  return TFontStyles(1u << S);
}

// A drawing tool: owns the handle it makes on demand and drops it when a
// property changes.
class TGraphicsObject : public TObject {
public:
  void SetOnChange(TNotifyEvent E) { FOnChange = std::move(E); }

protected:
  void Changed();
  TNotifyEvent FOnChange;
};

class TBrush : public TGraphicsObject {
public:
  ~TBrush() override;
  TColor GetColor() const { return FColor; }
  void SetColor(TColor Value);
  TBrushStyle GetStyle() const { return FStyle; }
  void SetStyle(TBrushStyle Value);
  // A pattern bitmap (not owned, must stay alive while set) replaces the
  // solid colour; null returns to Color and Style.
  void SetBitmap(gdi::HBITMAP Value);
  gdi::HBRUSH GetHandle();

private:
  void FreeHandle();
  TColor FColor = 0xFFFFFF;
  TBrushStyle FStyle = bsSolid;
  gdi::HBITMAP FBitmap = nullptr;
  gdi::HBRUSH FHandle = nullptr;
};

class TPen : public TGraphicsObject {
public:
  ~TPen() override;
  TColor GetColor() const { return FColor; }
  void SetColor(TColor Value);
  int32_t GetWidth() const { return FWidth; }
  void SetWidth(int32_t Value);
  TPenStyle GetStyle() const { return FStyle; }
  void SetStyle(TPenStyle Value);
  gdi::HPEN GetHandle();

private:
  void FreeHandle();
  TColor FColor = 0;
  int32_t FWidth = 1;
  TPenStyle FStyle = psSolid;
  gdi::HPEN FHandle = nullptr;
};

class TFont : public TGraphicsObject {
public:
  ~TFont() override;
  const std::string &GetName() const { return FName; }
  void SetName(const std::string &Value);
  // Size in points at 96 pixels per inch; Height in pixels (negative:
  // character height). Setting one sets the other.
  int32_t GetSize() const;
  void SetSize(int32_t Value);
  int32_t GetHeight() const { return FHeight; }
  void SetHeight(int32_t Value);
  TFontStyles GetStyle() const { return FStyle; }
  void SetStyle(TFontStyles Value);
  TColor GetColor() const { return FColor; }
  void SetColor(TColor Value);
  gdi::HFONT GetHandle();

private:
  void FreeHandle();
  std::string FName = "MS Sans Serif";
  int32_t FHeight = -11; // 8 points
  TFontStyles FStyle = 0;
  TColor FColor = 0;
  gdi::HFONT FHandle = nullptr;
};

class TCanvas : public TObject {
public:
  TCanvas();
  ~TCanvas() override;
  TCanvas(const TCanvas &) = delete;
  TCanvas &operator=(const TCanvas &) = delete;

  // The device context; a canvas that makes its own (CreateHandle) makes it
  // here when it has none.
  gdi::HDC GetHandle();
  // Binds the canvas to a DC the caller owns (null detaches). The canvas's
  // tools are deselected from the old DC first.
  void SetHandle(gdi::HDC Value);
  bool HandleAllocated() const { return FHandle != nullptr; }

  TBrush &GetBrush() { return FBrush; }
  TPen &GetPen() { return FPen; }
  TFont &GetFont() { return FFont; }
  uint32_t GetCopyMode() const { return FCopyMode; }
  // For the library's users: the raster operation a pixel graphic draws with.
  void SetCopyMode(uint32_t Value) { FCopyMode = Value; }
  // The clip box in logical coordinates.
  TRect GetClipRect();

  void FillRect(const TRect &R);
  void FrameRect(const TRect &R);
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Rectangle(const TRect &R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
  void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Ellipse(const TRect &R) { Ellipse(R.Left, R.Top, R.Right, R.Bottom); }
  void MoveTo(int32_t X, int32_t Y);
  void LineTo(int32_t X, int32_t Y);
  void TextOut(int32_t X, int32_t Y, const std::string &Text);
  gdi::SIZE TextExtent(const std::string &Text);
  int32_t TextHeight(const std::string &Text) { return TextExtent(Text).cy; }
  // Draws Graphic at its own size with its top-left corner at (X, Y).
  void Draw(int32_t X, int32_t Y, TGraphic &Graphic);
  // Draws Graphic stretched into R (a reversed R mirrors it).
  void StretchDraw(const TRect &R, TGraphic &Graphic);
  // StretchBlt of Source's rectangle into this canvas's rectangle with CopyMode.
  void CopyRect(const TRect &Dest, TCanvas &Source, const TRect &SourceRect);
  TColor GetPixel(int32_t X, int32_t Y);
  void SetPixel(int32_t X, int32_t Y, TColor Color);

  void SetOnChange(TNotifyEvent E) { FOnChange = std::move(E); }

protected:
  // Makes the device context when a drawing needs one and none is bound.
  virtual void CreateHandle() {}
  virtual void Changed();
  // Selects the canvas's pen, brush and font into the DC; returns it.
  gdi::HDC RequireHandle();

private:
  // Gives the DC back the brush, pen and font it held before.
  void DeselectTools();
  gdi::HDC FHandle = nullptr;
  TBrush FBrush;
  TPen FPen;
  TFont FFont;
  uint32_t FCopyMode = gdi::SRCCOPY;
  // What the DC held before the canvas selected its tools.
  gdi::HGDIOBJ FOldBrush = nullptr, FOldPen = nullptr, FOldFont = nullptr;
  TNotifyEvent FOnChange;
};
