/*
 * Implements a caption control whose setters ignore an unchanged value and otherwise store it and
 * refit the bounds, request a repaint, or both. Measuring and painting take their DrawText flags
 * from the same TextFormat, so both lay the text out alike.
 */
#include "platform/ui/Label.h"

namespace ui {

TLabel::TLabel() {
  FControlStyle |= csOpaque;
  FWidth = 65;
  FHeight = 17;
  // Changes made through GetFont reach the label only by this callback; without it the bounds
  // would keep the old font's size.
  FFont.SetOnChange([this](TObject *) {
    AdjustBounds();
    Invalidate();
  });
}

void TLabel::SetCaption(const std::string &Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  AdjustBounds();
  Invalidate();
}

void TLabel::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  Invalidate();
}

void TLabel::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  AdjustBounds();
}

void TLabel::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  if (Value)
    FControlStyle &= ~csOpaque;
  else
    FControlStyle |= csOpaque;
  Invalidate();
}

gdi::UINT TLabel::TextFormat() const {
  return AlignmentFormat(FAlignment);
}

void TLabel::AdjustBounds() {
  if (!FAutoSize) return;
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  if (!dc) return;
  const gdi::HGDIOBJ old = gdi::SelectObject(dc, FFont.GetHandle());
  // An empty caption keeps the height of one line.
  const std::string text = FCaption.empty() ? std::string(" ") : FCaption;
  TRect r{0, 0, 0, 0};
  // DT_CALCRECT draws nothing; it only writes the needed size into r.
  gdi::DrawText(dc, text, &r, TextFormat() | gdi::DT_CALCRECT);
  if (old) gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  const int32_t w = FCaption.empty() ? 0 : r.Width();
  // Right-justified text keeps its right edge: FLeft 100, FWidth 65 and a new width of 40 give
  // left 125, and the edge stays at 165.
  const int32_t left = FAlignment == taRightJustify ? FLeft + FWidth - w : FLeft;
  SetBounds(left, FTop, w, r.Height());
}

void TLabel::Paint() {
  TCanvas &c = GetCanvas();
  const TRect client = GetClientRect();
  if (!FTransparent) {
    SetSolidBrush(c, GetColor());
    c.FillRect(client);
  }
  if (FCaption.empty()) return;
  AssignFont(c.GetFont(), FFont);
  // Must follow AssignFont, which would overwrite the grey.
  if (!GetEnabled()) c.GetFont().SetColor(clGrayText);
  TRect r = client;
  DrawCanvasText(c, FCaption, r, TextFormat(), gdi::TRANSPARENT);
}

} // namespace ui
