// The gamma correction that completes a load.
#pragma once

#include "pgraphic/core/PixelGraphic.h"

// When GammaCorrection is on and the graphic's Gamma differs from
// DefaultGamma by 5 % or more, maps every colour through
// 255 * (v / 255) ^ (Gamma / DefaultGamma): the bytes of a 24-bit picture,
// the palette entries otherwise; then Gamma becomes DefaultGamma. A gamma
// that is not a positive finite number is left alone (nothing is known
// about the data).
void ApplyGammaCorrection(TPixelGraphic &Graphic);
