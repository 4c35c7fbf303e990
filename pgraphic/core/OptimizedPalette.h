// Palettes made for one picture: median cut over a colour histogram for
// 24-bit sources, an octree over the used palette colours for palette
// sources.
#pragma once

#include <cstdint>

#include "pgraphic/core/PixelGraphic.h"

// Sets Target's palette to at most Count colours (at most 256) chosen for
// Source; with AddSystemColors the sixteen system colours take the last
// sixteen places.
// Target's OnProgress sees the pass over Source's pixels and may abort it,
// in which case the palette is made from the rows counted so far.
void BuildOptimizedPalette(TPixelGraphic &Target, TPixelGraphic &Source, int32_t Count,
                           bool AddSystemColors);
