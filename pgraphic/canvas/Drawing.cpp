// Drawing a pixel graphic onto a device context, and its canvas.
#include "pgraphic/canvas/PGCanvas.h"
#include "platform/gdi/GdiDC.h"

void TPixelGraphic::DrawToDC(gdi::HDC DC, const TRect &R, bool ForceBackground, uint32_t RasterOp) {
  if (FWidth <= 0 || FHeight <= 0) return;
  gdi::SetStretchBltMode(DC, gdi::COLORONCOLOR);
  gdi::HPALETTE previous = nullptr;
  const gdi::HPALETTE palette = GetPalette();
  if (palette) {
    previous = gdi::SelectPalette(DC, palette, ForceBackground);
    if (!FSkipRealizePalette) gdi::RealizePalette(DC);
  }
  try {
    // Drawing done through the canvas has to reach the pixels before FBits is read.
    FlushPending();
    if (FBits) {
      // A device that cannot stretch raw bits gets the picture from the graphic's own canvas
      // context instead.
      if (gdi::GetDeviceCaps(DC, gdi::RASTERCAPS) & gdi::RC_STRETCHDIB)
        gdi::StretchDIBits(DC, R.Left, R.Top, R.Width(), R.Height(), 0, 0, FWidth, FHeight, FBits,
                           FBitmapInfo.get(), gdi::DIB_RGB_COLORS, RasterOp);
      else
        gdi::StretchBlt(DC, R.Left, R.Top, R.Width(), R.Height(), Canvas().GetHandle(), 0, 0,
                        FWidth, FHeight, RasterOp);
    }
  } catch (...) {
    // The device context belongs to the caller, so its palette is put back on a throw as well.
    if (previous) gdi::SelectPalette(DC, previous, ForceBackground);
    throw;
  }
  if (previous) gdi::SelectPalette(DC, previous, ForceBackground);
}

TPGCanvas &TPixelGraphic::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TPGCanvas>(*this);
  // Set on every call, not only on creation, because the caller may draw through the returned
  // reference each time.
  FFlushPending = true;
  return static_cast<TPGCanvas &>(*FCanvas);
}
