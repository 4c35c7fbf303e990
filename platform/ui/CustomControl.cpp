/*
 * Gives a custom control its painting cycle and holds the drawing helpers that such controls
 * share. PaintWindow binds the control's canvas to the device context for the length of one Paint
 * call, and font or caption changes lead back to it through Invalidate. The helpers take either a
 * canvas or a bare device context.
 */
#include "platform/ui/CustomControl.h"

namespace ui {

TCustomControl::TCustomControl() {
  FFont.SetOnChange([this](TObject *) { Invalidate(); });
}

void TCustomControl::SetCaption(const std::string &Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  Invalidate();
}

void TCustomControl::PaintWindow(gdi::HDC DC) {
  struct Unbind {
    TCanvas &Canvas;
    // As a destructor this also runs when Paint throws, so the canvas never keeps a context past
    // its paint cycle.
    ~Unbind() { Canvas.SetHandle(nullptr); }
  } unbind{FCanvas};
  FCanvas.SetHandle(DC);
  Paint();
}

void AssignFont(TFont &Dest, const TFont &Source) {
  Dest.SetName(Source.GetName());
  Dest.SetHeight(Source.GetHeight());
  Dest.SetStyle(Source.GetStyle());
  Dest.SetColor(Source.GetColor());
}

// Rect goes to DrawText by pointer, so a format that measures can change it for the caller.
// Without a device context the result is 0. The old font is put back, but the colours and
// background mode stay set.
int DrawCanvasText(TCanvas &Canvas, const std::string &Text, TRect &Rect, gdi::UINT Format,
                   int BkMode) {
  gdi::HDC dc = Canvas.GetHandle();
  if (!dc) return 0;
  const gdi::HGDIOBJ oldFont = gdi::SelectObject(dc, Canvas.GetFont().GetHandle());
  gdi::SetTextColor(dc, ColorToRGB(Canvas.GetFont().GetColor()));
  gdi::SetBkColor(dc, ColorToRGB(Canvas.GetBrush().GetColor()));
  gdi::SetBkMode(dc, BkMode);
  const int height = gdi::DrawText(dc, Text, &Rect, Format);
  if (oldFont) gdi::SelectObject(dc, oldFont);
  return height;
}

void SetSolidBrush(TCanvas &Canvas, TColor Color) {
  Canvas.GetBrush().SetColor(ColorToRGB(Color));
  Canvas.GetBrush().SetStyle(bsSolid);
}

void FillSolid(gdi::HDC DC, const TRect &R, TColor Color) {
  if (R.Right <= R.Left || R.Bottom <= R.Top) return;
  gdi::Owned<gdi::Brush> brush(gdi::CreateSolidBrush(ColorToRGB(Color)));
  gdi::FillRect(DC, &R, brush.get());
}

// Each pass draws a one-pixel ring and shrinks R, leaving the caller the inner area: {0, 0, 10,
// 10} with Width 2 ends as {2, 2, 8, 8}. The top and left strips stop one pixel short, so the top
// right and bottom left corners take BottomColor.
void Frame3D(gdi::HDC DC, TRect &R, TColor TopColor, TColor BottomColor, int32_t Width) {
  for (int32_t i = 0; i < Width; ++i) {
    if (R.Right - R.Left < 1 || R.Bottom - R.Top < 1) return;
    FillSolid(DC, {R.Left, R.Top, R.Right - 1, R.Top + 1}, TopColor);
    FillSolid(DC, {R.Left, R.Top, R.Left + 1, R.Bottom - 1}, TopColor);
    FillSolid(DC, {R.Right - 1, R.Top, R.Right, R.Bottom}, BottomColor);
    FillSolid(DC, {R.Left, R.Bottom - 1, R.Right, R.Bottom}, BottomColor);
    R = {R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1};
  }
}

gdi::UINT AlignmentFormat(TAlignment Alignment) {
  switch (Alignment) {
  case taRightJustify:
    return gdi::DT_RIGHT;
  case taCenter:
    return gdi::DT_CENTER;
  default:
    return gdi::DT_LEFT;
  }
}

} // namespace ui
