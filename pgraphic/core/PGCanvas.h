// TPGCanvas: the canvas that draws into a pixel graphic's own pixels.
#pragma once

#include "pgraphic/core/PixelGraphic.h"

class TPGCanvas {
public:
  explicit TPGCanvas(TPixelGraphic &Owner) : FOwner(Owner) {}
  ~TPGCanvas() { ReleaseContext(); }
  void ReleaseContext() {}
  bool HasContext() const { return false; }

private:
  TPixelGraphic &FOwner;
};

// Releases the device contexts of all canvases that hold one.
void FreeCanvasContexts();
