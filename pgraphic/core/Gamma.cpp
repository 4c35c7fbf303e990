/*
 * Builds a 256-entry lookup table once and runs the picture's bytes or palette entries through it.
 * Storing DefaultGamma afterwards makes a second call see an exponent of 1 and return, so the same
 * picture is not corrected twice.
 */
#include "pgraphic/core/Gamma.h"

#include <cmath>

void ApplyGammaCorrection(TPixelGraphic &Graphic) {
  const long double gamma = Graphic.GetGamma();
  if (!GammaCorrection || !std::isfinite(gamma) || gamma <= 0 || !std::isfinite(DefaultGamma) ||
      DefaultGamma <= 0)
    return;
  const long double exponent = gamma / DefaultGamma;
  if (std::fabs(exponent - 1) < 0.05L) return;
  uint8_t table[256];
  // Black and white stay fixed at 0 and 255; with an exponent of 2, 128 becomes 64.
  for (int i = 0; i < 256; ++i)
    table[i] = uint8_t(std::lround(double(255.0L * std::pow(i / 255.0L, exponent))));
  if (Graphic.GetColorRes() == cr24Bit) {
    const int32_t bytes = Graphic.GetWidth() * 3;
    for (int32_t y = 0; y < Graphic.GetHeight(); ++y) {
      uint8_t *row = Graphic.ScanLine(y);
      if (!row) break;
      for (int32_t i = 0; i < bytes; ++i)
        row[i] = table[row[i]];
    }
  } else {
    for (int32_t i = 0; i < Graphic.PaletteCount(); ++i) {
      const TColor c = Graphic.GetPaletteEntry(i);
      Graphic.SetPaletteEntry(
          i, RGBColor(table[GetRValue(c)], table[GetGValue(c)], table[GetBValue(c)]));
    }
  }
  Graphic.SetGamma(DefaultGamma);
}
