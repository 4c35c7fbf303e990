/*
 * Paints the caption first, cuts its rectangle out of the clip region, then draws the background
 * and frame around it.
 */
#include "pgraphic/controls/PGGroupBox.h"

void TPGGroupBox::Invalidate() {
  TTransparentWinControl::Invalidate();
  pgcontrols::InvalidateTransparentChildren(*this);
}

void TPGGroupBox::Paint() {
  TCanvas &c = GetCanvas();
  gdi::HDC dc = c.GetHandle();
  if (!dc) return;
  const bool transparent = GetTransparent();
  ui::AssignFont(c.GetFont(), GetFont());
  const int32_t h = c.TextHeight("0");
  if (!GetCaption().empty()) {
    TRect r{8, 0, 0, h};
    // DT_CALCRECT draws nothing: it sets r to the caption's size, which the drawing and the
    // clipping below rely on.
    ui::DrawCanvasText(c, GetCaption(), r, gdi::DT_SINGLELINE | gdi::DT_CALCRECT, gdi::TRANSPARENT);
    if (!transparent) ui::SetSolidBrush(c, GetColor());
    ui::DrawCanvasText(c, GetCaption(), r, gdi::DT_SINGLELINE,
                       transparent ? gdi::TRANSPARENT : gdi::OPAQUE);
    // The frame must not cross the caption.
    gdi::ExcludeClipRect(dc, r.Left - 1, r.Top, r.Right + 1, r.Bottom);
  }
  // Filling after the caption does not erase it, since its rectangle is already clipped out.
  if (!transparent) {
    ui::SetSolidBrush(c, GetColor());
    c.FillRect({0, 0, GetWidth(), GetHeight()});
  }
  // The frame's top edge runs through the middle of the caption line: a text height of 16 puts it
  // at 7.
  TRect r{0, h / 2 - 1, GetWidth(), GetHeight()};
  if (GetCtl3D()) {
    r.Left += 1;
    r.Top += 1;
    ui::SetSolidBrush(c, ui::clBtnHighlight);
    c.FrameRect(r);
    // The shadow frame goes one pixel up and left of the highlight and over it, which gives the
    // etched look.
    r = {r.Left - 1, r.Top - 1, r.Right - 1, r.Bottom - 1};
    ui::SetSolidBrush(c, ui::clBtnShadow);
    c.FrameRect(r);
  } else {
    ui::SetSolidBrush(c, ui::clWindowFrame);
    c.FrameRect(r);
  }
}
