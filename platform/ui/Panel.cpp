/*
 * Paints from the outside in with one rectangle that each bevel or border narrows; what remains is
 * filled and carries the caption. InnerRect repeats that arithmetic without drawing, so a change
 * to the frames in Paint has to be made there too.
 */
#include "platform/ui/Panel.h"

#include <QWidget>

#include <algorithm>

namespace ui {

namespace {
// Narrows R by the bevel. bvSpace takes the same room but shows only the face colour; bvNone
// leaves R as it was.
void DrawBevel(gdi::HDC DC, TRect &R, TPanelBevel Bevel, int32_t Width) {
  if (Bevel == bvNone) return;
  TColor top = clBtnHighlight, bottom = clBtnShadow;
  if (Bevel == bvLowered) std::swap(top, bottom);
  if (Bevel == bvSpace) top = bottom = clBtnFace;
  Frame3D(DC, R, top, bottom, Width);
}
} // namespace

TPanel::TPanel() {
  FControlStyle |= csOpaque;
  FWidth = 185;
  FHeight = 41;
  OuterWidget()->resize(FWidth, FHeight);
}

void TPanel::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  Invalidate();
}

void TPanel::SetBevelInner(TPanelBevel Value) {
  if (Value == FBevelInner) return;
  FBevelInner = Value;
  Invalidate();
}

void TPanel::SetBevelOuter(TPanelBevel Value) {
  if (Value == FBevelOuter) return;
  FBevelOuter = Value;
  Invalidate();
}

void TPanel::SetBevelWidth(int32_t Value) {
  // Clamping comes before the comparison, so setting 0 on a width of 1 counts as no change.
  Value = std::max<int32_t>(Value, 1);
  if (Value == FBevelWidth) return;
  FBevelWidth = Value;
  Invalidate();
}

void TPanel::SetBorderWidth(int32_t Value) {
  Value = std::max<int32_t>(Value, 0);
  if (Value == FBorderWidth) return;
  FBorderWidth = Value;
  Invalidate();
}

TRect TPanel::InnerRect() const {
  TRect r = GetClientRect();
  int32_t in = 0;
  if (FBevelOuter != bvNone) in += FBevelWidth;
  if (FBevelInner != bvNone) in += FBevelWidth;
  in += FBorderWidth;
  // With both bevels on, a bevel width of 2 and a border of 3, each side loses 7: 185 x 41 leaves
  // 171 x 27.
  return {r.Left + in, r.Top + in, r.Right - in, r.Bottom - in};
}

void TPanel::Paint() {
  TCanvas &c = GetCanvas();
  gdi::HDC dc = c.GetHandle();
  TRect r = GetClientRect();
  DrawBevel(dc, r, FBevelOuter, FBevelWidth);
  Frame3D(dc, r, GetColor(), GetColor(), FBorderWidth);
  DrawBevel(dc, r, FBevelInner, FBevelWidth);
  SetSolidBrush(c, GetColor());
  c.FillRect(r);
  if (GetCaption().empty()) return;
  AssignFont(c.GetFont(), GetFont());
  const int32_t h = c.TextHeight("W");
  // For a face from 1 to 40 and text 13 high, the line runs from 14 to 27.
  r.Top = (r.Top + r.Bottom - h) / 2;
  r.Bottom = r.Top + h;
  DrawCanvasText(c, GetCaption(), r, gdi::DT_VCENTER | AlignmentFormat(FAlignment),
                 gdi::TRANSPARENT);
}

} // namespace ui
