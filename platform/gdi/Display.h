// The display as the graphics stand-in sees it: its colour depth, the
// system palette of a palette display, and the picture of the screen.
//
// The depth is the primary screen's, unless overridden: SetDisplayDepth
// (tests) or the environment variable PG_DISPLAY_DEPTH=4|8|24|32 (manual
// runs) simulate another display so that the palette paths run.
//
// System palette of a simulated 8-bit display (fixed, 256 entries):
//   0..9     the static colours black, 800000, 008000, 808000, 000080,
//            800080, 008080, C0C0C0, C0DCC0, A6CAF0  (RRGGBB)
//   10..225  the 6 x 6 x 6 colour cube, levels 00 33 66 99 CC FF, entry
//            10 + 36 r + 6 g + b for the levels r, g, b (blue fastest)
//   226..245 greys: entry 225 + k has the level k * 255 / 21 (integer
//            division) for k = 1..20, levels 0C..F2, none of them a cube level
//   246..255 the static colours FFFBF0, A0A0A4, 808080, FF0000, 00FF00,
//            FFFF00, 0000FF, FF00FF, 00FFFF, FFFFFF
// A simulated 4-bit display has the 16 colours black, 800000, 008000,
// 808000, 000080, 800080, 008080, C0C0C0, 808080, FF0000, 00FF00, FFFF00,
// 0000FF, FF00FF, 00FFFF, FFFFFF. Realising a palette does not change the
// system palette.
#pragma once

#include <cstdint>

#include "platform/dib/Gdi.h"

class QImage;
class QScreen;

namespace gdi {

// Bits per pixel of the display: the override when one is set, else
// PG_DISPLAY_DEPTH when it holds 1, 4, 8, 15, 16, 24 or 32, else the primary
// screen's depth (24 without a screen).
int32_t DisplayDepth();
// Simulates a display of Bits bits per pixel (0 ends the simulation and
// returns to the environment variable or the real screen).
void SetDisplayDepth(int32_t Bits);

// The fixed system palette tables described above.
const PALETTEENTRY *SystemPalette256();
const PALETTEENTRY *SystemPalette16();

// The screen that the screen DC reads: the primary one, unless the layer
// that knows where the user works names another through Hook (called on the
// UI thread; null: the primary screen).
void SetDisplayScreenHook(QScreen *(*Hook)());

// Size of that screen in device pixels (of the test image while one is
// set).
SIZE ScreenSize();
// Substitutes Image for the screen's picture (read by the screen DC) until
// ClearScreenImage; the image is copied. A test seam: a known screen.
void SetScreenImage(const QImage &Image);
void ClearScreenImage();

} // namespace gdi
