/*
 * Sets the canvas brush to the control's colour, then lets OnPaint draw.
 */
#include "platform/ui/PaintBox.h"

namespace ui {

TPaintBox::TPaintBox() {
  FParentColor = true;
  FWidth = 105;
  FHeight = 105;
}

void TPaintBox::Paint() {
  GetCanvas().GetBrush().SetColor(ColorToRGB(GetColor()));
  if (FOnPaint) FOnPaint(this);
}

} // namespace ui
