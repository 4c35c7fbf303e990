#include "pgraphic/controls/PGPanel.h"

void TPGPanel::Invalidate() {
  TTransparentWinControl::Invalidate();
  pgcontrols::InvalidateTransparentChildren(*this);
}

void TPGPanel::Paint() {
  if (GetTransparent()) {
    TCanvas &c = GetCanvas();
    gdi::HDC dc = c.GetHandle();
    if (!dc) return;
    TRect r = GetClientRect();
    c.GetBrush().SetStyle(bsClear);
    ui::AssignFont(c.GetFont(), GetFont());
    const int32_t h = c.TextHeight("W");
    r.Top = (r.Top + r.Bottom - h) / 2;
    r.Bottom = r.Top + h;
    ui::DrawCanvasText(c, GetCaption(), r,
                       gdi::DT_EXPANDTABS | gdi::DT_VCENTER | ui::AlignmentFormat(GetAlignment()),
                       gdi::TRANSPARENT);
    // The platform painting below then reaches only the bevel and border
    // ring; the inside keeps showing the parent.
    const TRect inner = InnerRect();
    gdi::ExcludeClipRect(dc, inner.Left, inner.Top, inner.Right, inner.Bottom);
  }
  ui::TPanel::Paint();
}
