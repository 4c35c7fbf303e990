// State of colour matching and error diffusion that TPixelGraphic owns but
// only the colour-reduction code uses.
#pragma once

#include <cstdint>
#include <vector>

#include "pgraphic/core/PixelGraphic.h"

// Per-graphic nearest-colour cache: 65,536 one-byte answers and one
// validity bit per cell.
struct TPixelGraphic::TNearestColorCache {
  uint8_t Table[65536];
  uint8_t Valid[8192];
};

// Working storage of one error-diffusion run: the limit table and the
// current and next error rows.
struct TPixelGraphic::TErrorDiffusionState {
  std::vector<int32_t> LimitTable;
  std::vector<int32_t> CurrentRow;
  std::vector<int32_t> NextRow;
};
