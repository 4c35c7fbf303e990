// TPGCanvas: the canvas that draws into a pixel graphic's own pixels
// through a memory device context holding the graphic's bitmap section.
#pragma once

#include "pgraphic/core/PixelGraphic.h"
#include "platform/gdi/Canvas.h"

class TPGCanvas : public TCanvas, public TPGCanvasLink {
public:
  explicit TPGCanvas(TPixelGraphic &Owner);
  ~TPGCanvas() override;
  // Gives the device context back: the previous bitmap and palette are
  // selected again, the context is deleted and the canvas leaves the canvas
  // list. The next drawing makes a new one.
  void ReleaseContext() override;
  bool HasContext() const { return FDC != nullptr; }

protected:
  void CreateHandle() override;

private:
  gdi::HDC FDC = nullptr;
  TPixelGraphic &FOwner;
  gdi::HGDIOBJ FOldBitmap = nullptr;
  gdi::HPALETTE FOldPalette = nullptr;
};

// Releases the device contexts of all canvases that hold one.
void FreeCanvasContexts();
