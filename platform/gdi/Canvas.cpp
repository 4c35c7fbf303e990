/*
 * Keeps drawing tools and a device context in step, so that a drawing call uses the current brush,
 * pen and font. Each tool caches a handle, drops it when a property that shapes it changes, and
 * makes a new one when next asked. The change notice makes the canvas put the context's former
 * tools back, and RequireHandle selects the new ones at the next drawing. The FOld fields carry
 * this state: null means the canvas has not selected that tool.
 */
#include "platform/gdi/Canvas.h"

#include <cmath>

#include "platform/dib/Graphic.h"

namespace {
gdi::COLORREF Ref(TColor C) {
  // Keeps bit 24, which marks a palette entry, and drops the bits above it: 0x01000005 is
  // unchanged, 0x02123456 becomes 0x00123456.
  return C & 0x01FFFFFF;
}
} // namespace

void TGraphicsObject::Changed() {
  if (FOnChange) FOnChange(this);
}

// ---- TBrush

TBrush::~TBrush() {
  FreeHandle();
}

// Setters call this before Changed, while the brush may still be selected. DeleteObject then only
// marks it, and it is freed once Changed makes the canvas deselect it.
void TBrush::FreeHandle() {
  if (FHandle) gdi::DeleteObject(FHandle);
  FHandle = nullptr;
}

void TBrush::SetColor(TColor Value) {
  // With a pattern set, even the same colour must go on, because setting a colour also removes the
  // pattern.
  if (Value == FColor && !FBitmap) return;
  FColor = Value;
  FBitmap = nullptr;
  if (FStyle == bsClear) FStyle = bsSolid;
  FreeHandle();
  Changed();
}

void TBrush::SetStyle(TBrushStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  FreeHandle();
  Changed();
}

void TBrush::SetBitmap(gdi::HBITMAP Value) {
  if (Value == FBitmap) return;
  FBitmap = Value;
  FreeHandle();
  Changed();
}

gdi::HBRUSH TBrush::GetHandle() {
  if (!FHandle) {
    // The pattern wins over style and colour. The clear style yields a stock brush, which
    // FreeHandle may pass to DeleteObject because stock objects are ignored there.
    if (FBitmap)
      FHandle = gdi::CreatePatternBrush(FBitmap);
    else if (FStyle == bsClear)
      FHandle = static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::NULL_BRUSH));
    else
      FHandle = gdi::CreateSolidBrush(Ref(FColor));
  }
  return FHandle;
}

// ---- TPen

TPen::~TPen() {
  FreeHandle();
}

void TPen::FreeHandle() {
  if (FHandle) gdi::DeleteObject(FHandle);
  FHandle = nullptr;
}

void TPen::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  FreeHandle();
  Changed();
}

void TPen::SetWidth(int32_t Value) {
  // Clamped before the comparison, so setting 0 on a pen of width 1 changes nothing and sends no
  // notice.
  if (Value < 1) Value = 1;
  if (Value == FWidth) return;
  FWidth = Value;
  FreeHandle();
  Changed();
}

void TPen::SetStyle(TPenStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  FreeHandle();
  Changed();
}

gdi::HPEN TPen::GetHandle() {
  if (!FHandle) {
    // Indexed by TPenStyle, so the order must match the enum. psDashDot is drawn as dashes and
    // psDashDotDot as dots; the modulo keeps the index inside the table.
    static const int styles[] = {gdi::PS_SOLID, gdi::PS_DASH, gdi::PS_DOT,        gdi::PS_DASH,
                                 gdi::PS_DOT,   gdi::PS_NULL, gdi::PS_INSIDEFRAME};
    FHandle = gdi::CreatePen(styles[FStyle % 7], FWidth, Ref(FColor));
  }
  return FHandle;
}

// ---- TFont

TFont::~TFont() {
  FreeHandle();
}

void TFont::FreeHandle() {
  if (FHandle) gdi::DeleteObject(FHandle);
  FHandle = nullptr;
}

void TFont::SetName(const std::string &Value) {
  if (Value == FName) return;
  FName = Value;
  FreeHandle();
  Changed();
}

int32_t TFont::GetSize() const {
  // A height of -11 gives 8.25, so 8 points. SetSize(8) gives 10.67, rounded to 11 and stored as
  // -11.
  return int32_t(std::lround(-double(FHeight) * 72.0 / 96.0));
}

void TFont::SetSize(int32_t Value) {
  SetHeight(-int32_t(std::lround(double(Value) * 96.0 / 72.0)));
}

void TFont::SetHeight(int32_t Value) {
  if (Value == FHeight) return;
  FHeight = Value;
  FreeHandle();
  Changed();
}

void TFont::SetStyle(TFontStyles Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  FreeHandle();
  Changed();
}

void TFont::SetColor(TColor Value) {
  if (Value == FColor) return;
  // The handle is kept because colour is not part of the font object; RequireHandle sets it as the
  // text colour.
  FColor = Value;
  Changed();
}

gdi::HFONT TFont::GetHandle() {
  if (!FHandle) {
    gdi::LOGFONT lf;
    lf.lfHeight = FHeight;
    lf.lfWeight = (FStyle & FontStyleBit(fsBold)) ? gdi::FW_BOLD : gdi::FW_NORMAL;
    lf.lfItalic = (FStyle & FontStyleBit(fsItalic)) ? 1 : 0;
    lf.lfUnderline = (FStyle & FontStyleBit(fsUnderline)) ? 1 : 0;
    lf.lfStrikeOut = (FStyle & FontStyleBit(fsStrikeOut)) ? 1 : 0;
    lf.lfFaceName = FName;
    FHandle = gdi::CreateFontIndirect(&lf);
  }
  return FHandle;
}

// ---- TCanvas

TCanvas::TCanvas() {
  // A changed tool is selected again before the next drawing.
  FBrush.SetOnChange([this](TObject *) { DeselectTools(); });
  FPen.SetOnChange([this](TObject *) { DeselectTools(); });
  FFont.SetOnChange([this](TObject *) { DeselectTools(); });
}

TCanvas::~TCanvas() {
  // Must run while the context still exists and before the tool members are destroyed, since their
  // destructors delete the handles.
  DeselectTools();
}

gdi::HDC TCanvas::GetHandle() {
  if (!FHandle) CreateHandle();
  return FHandle;
}

void TCanvas::SetHandle(gdi::HDC Value) {
  if (Value == FHandle) return;
  // Done before FHandle changes, because the saved tools belong to the old context.
  DeselectTools();
  FHandle = Value;
}

void TCanvas::DeselectTools() {
  if (!FHandle) return;
  // The DC gives the tools back before they can be freed.
  if (FOldBrush) gdi::SelectObject(FHandle, FOldBrush);
  if (FOldPen) gdi::SelectObject(FHandle, FOldPen);
  if (FOldFont) gdi::SelectObject(FHandle, FOldFont);
  // Cleared so that the next RequireHandle selects and saves again.
  FOldBrush = FOldPen = FOldFont = nullptr;
}

gdi::HDC TCanvas::RequireHandle() {
  gdi::HDC dc = GetHandle();
  if (!dc) return nullptr;
  // Saves the context's own tool only on first selection; repeating it would overwrite the saved
  // one with the canvas's own.
  if (!FOldBrush) FOldBrush = gdi::SelectObject(dc, FBrush.GetHandle());
  if (!FOldPen) FOldPen = gdi::SelectObject(dc, FPen.GetHandle());
  if (!FOldFont) FOldFont = gdi::SelectObject(dc, FFont.GetHandle());
  // Set on every call, since these context settings are not tracked by the FOld fields. A clear
  // brush also makes text and gaps in lines leave the background showing.
  gdi::SetTextColor(dc, Ref(FFont.GetColor()));
  gdi::SetBkColor(dc, Ref(FBrush.GetColor()));
  gdi::SetBkMode(dc, FBrush.GetStyle() == bsClear ? gdi::TRANSPARENT : gdi::OPAQUE);
  return dc;
}

void TCanvas::Changed() {
  if (FOnChange) FOnChange(this);
}

TRect TCanvas::GetClipRect() {
  gdi::RECT r{};
  if (gdi::HDC dc = GetHandle()) gdi::GetClipBox(dc, &r);
  return r;
}

void TCanvas::FillRect(const TRect &R) {
  if (gdi::HDC dc = RequireHandle()) gdi::FillRect(dc, &R, FBrush.GetHandle());
  Changed();
}

void TCanvas::FrameRect(const TRect &R) {
  if (gdi::HDC dc = RequireHandle()) gdi::FrameRect(dc, &R, FBrush.GetHandle());
  Changed();
}

void TCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (gdi::HDC dc = RequireHandle()) gdi::Rectangle(dc, X1, Y1, X2, Y2);
  Changed();
}

void TCanvas::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (gdi::HDC dc = RequireHandle()) gdi::Ellipse(dc, X1, Y1, X2, Y2);
  Changed();
}

void TCanvas::MoveTo(int32_t X, int32_t Y) {
  // Sends no change notice, as moving the position paints nothing.
  if (gdi::HDC dc = RequireHandle()) gdi::MoveToEx(dc, X, Y, nullptr);
}

void TCanvas::LineTo(int32_t X, int32_t Y) {
  if (gdi::HDC dc = RequireHandle()) gdi::LineTo(dc, X, Y);
  Changed();
}

void TCanvas::TextOut(int32_t X, int32_t Y, const std::string &Text) {
  if (gdi::HDC dc = RequireHandle()) gdi::TextOut(dc, X, Y, Text);
  Changed();
}

gdi::SIZE TCanvas::TextExtent(const std::string &Text) {
  gdi::SIZE s{};
  if (gdi::HDC dc = RequireHandle()) gdi::GetTextExtentPoint32(dc, Text, &s);
  return s;
}

void TCanvas::Draw(int32_t X, int32_t Y, TGraphic &Graphic) {
  // An empty graphic returns before StretchDraw, so no change notice is sent either.
  if (Graphic.GetEmpty()) return;
  StretchDraw(TRect{X, Y, X + Graphic.GetWidth(), Y + Graphic.GetHeight()}, Graphic);
}

void TCanvas::StretchDraw(const TRect &R, TGraphic &Graphic) {
  // The tools are selected before the graphic draws itself; without a context it is not called,
  // but the notice still goes out.
  if (RequireHandle()) Graphic.Draw(*this, R);
  Changed();
}

void TCanvas::CopyRect(const TRect &Dest, TCanvas &Source, const TRect &SourceRect) {
  // The source is only read, so its context is fetched without selecting its tools.
  gdi::HDC src = Source.GetHandle();
  if (gdi::HDC dc = RequireHandle(); dc && src)
    gdi::StretchBlt(dc, Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), src, SourceRect.Left,
                    SourceRect.Top, SourceRect.Width(), SourceRect.Height(), FCopyMode);
  Changed();
}

TColor TCanvas::GetPixel(int32_t X, int32_t Y) {
  gdi::HDC dc = GetHandle();
  // Without a context the result is CLR_INVALID, which has bits set above the colour range and so
  // can't be mistaken for a plain colour.
  return dc ? gdi::GetPixel(dc, X, Y) : gdi::CLR_INVALID;
}

void TCanvas::SetPixel(int32_t X, int32_t Y, TColor Color) {
  // The colour is passed directly, so no tools need selecting.
  if (gdi::HDC dc = GetHandle()) gdi::SetPixel(dc, X, Y, Ref(Color));
  Changed();
}
