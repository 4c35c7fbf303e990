/*
 * Paints a face of Color, a frame set half a text line down, and last the caption across its top
 * edge; this order matters because each step draws over the one before.
 */
#include "platform/ui/GroupBox.h"

#include <QWidget>

namespace ui {

TGroupBox::TGroupBox() {
  FWidth = 185;
  FHeight = 105;
  OuterWidget()->resize(FWidth, FHeight);
}

void TGroupBox::Paint() {
  TCanvas &c = GetCanvas();
  SetSolidBrush(c, GetColor());
  c.FillRect(GetClientRect());
  AssignFont(c.GetFont(), GetFont());
  const int32_t h = c.TextHeight("0");
  gdi::HDC dc = c.GetHandle();
  TRect r{0, h / 2 - 1, GetWidth(), GetHeight()};
  if (GetCtl3D()) {
    // Two frames one pixel apart look etched: the highlight goes down first, and the shadow
    // overlaps it up and to the left.
    r.Left += 1;
    r.Top += 1;
    TRect inner = r;
    Frame3D(dc, inner, clBtnHighlight, clBtnHighlight, 1);
    r = {r.Left - 1, r.Top - 1, r.Right - 1, r.Bottom - 1};
    Frame3D(dc, r, clBtnShadow, clBtnShadow, 1);
  } else {
    Frame3D(dc, r, clWindowFrame, clWindowFrame, 1);
  }
  if (GetCaption().empty()) return;
  // The caption on a patch of Color that cuts the frame's top edge.
  TRect t{8, 0, 0, h};
  DrawCanvasText(c, GetCaption(), t, gdi::DT_SINGLELINE | gdi::DT_CALCRECT, gdi::OPAQUE);
  DrawCanvasText(c, GetCaption(), t, gdi::DT_SINGLELINE, gdi::OPAQUE);
}

} // namespace ui
