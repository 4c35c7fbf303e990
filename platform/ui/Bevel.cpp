/*
 * Paints from two system colours, swapped for the raised style, into a device context that the
 * parent sets on the canvas for the time of Paint. The setters ignore unchanged values and
 * otherwise only mark the area for repainting.
 */
#include "platform/ui/Bevel.h"

#include <utility>

#include "platform/ui/CustomControl.h"

namespace ui {

TBevel::TBevel() {
  FWidth = 50;
  FHeight = 50;
}

void TBevel::SetShape(TBevelShape Value) {
  if (Value == FShape) return;
  FShape = Value;
  Invalidate();
}

void TBevel::SetStyle(TBevelStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  Invalidate();
}

void TBevel::Paint() {
  gdi::HDC dc = GetCanvas().GetHandle();
  if (!dc) return;
  // Lowered: the shadow edge first and the light edge beside it.
  TColor first = clBtnShadow, second = clBtnHighlight;
  if (FStyle == bsRaised) std::swap(first, second);
  const int32_t w = GetWidth(), h = GetHeight();
  switch (FShape) {
  case bsBox: {
    TRect r{0, 0, w, h};
    Frame3D(dc, r, first, second, 1);
    break;
  }
  case bsFrame: {
    // Two rings offset by one pixel: a groove (lowered) or a ridge.
    TRect outer{0, 0, w - 1, h - 1}, inner{1, 1, w, h};
    // The outer ring is drawn last so that its colour wins where the rings cross, such as at (w -
    // 2, 1).
    Frame3D(dc, inner, second, second, 1);
    Frame3D(dc, outer, first, first, 1);
    break;
  }
  case bsTopLine:
    FillSolid(dc, {0, 0, w, 1}, first);
    FillSolid(dc, {0, 1, w, 2}, second);
    break;
  case bsBottomLine:
    // Right and bottom edges are exclusive: with h = 50 this fills row 48, and the next call row
    // 49.
    FillSolid(dc, {0, h - 2, w, h - 1}, first);
    FillSolid(dc, {0, h - 1, w, h}, second);
    break;
  case bsLeftLine:
    FillSolid(dc, {0, 0, 1, h}, first);
    FillSolid(dc, {1, 0, 2, h}, second);
    break;
  case bsRightLine:
    FillSolid(dc, {w - 2, 0, w - 1, h}, first);
    FillSolid(dc, {w - 1, 0, w, h}, second);
    break;
  case bsSpacer:
    break;
  }
}

} // namespace ui
