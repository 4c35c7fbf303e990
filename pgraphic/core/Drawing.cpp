// Placeholder until the drawing code lands: the canvas and drawing onto a
// device context.
#include "pgraphic/core/PGCanvas.h"

void TPixelGraphic::DrawToDC(gdi::HDC, const TRect &, bool, uint32_t) {}
void TPixelGraphic::Draw(TCanvas &, const TRect &) {}
TPGCanvas &TPixelGraphic::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TPGCanvas>(*this);
  FFlushPending = true;
  return *FCanvas;
}
void FreeCanvasContexts() {}
