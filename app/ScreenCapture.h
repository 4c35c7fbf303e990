// Freezing the screen: a copy of the whole primary display at the display's
// own colour depth, handed to the selection window's image view.
#pragma once

#include <cstdint>

class TPGImage;

// Copies the screen into a new pixel graphic of the screen's size (4 bits
// with the 16-colour system palette on a 4-bit display, 8 bits with a copy
// of the system palette on an 8-bit one, else 24 bits) and gives it to
// Image, which frees the picture it showed before. An error while the
// picture is made leaves Image as it was.
void CaptureScreen(TPGImage &Image);

// Lets other programs repaint what a window of ours uncovered before the
// screen is read: waits until the window that held it on the screen
// (ui::x11::ScreenWindowOf: a window manager's frame goes a moment after
// the window) has left, then a moment for the programs under it. Nothing
// to wait for without a real display.
void LetScreenSettle(uint32_t ScreenWindow);

// The moment LetScreenSettle gives other programs, in milliseconds.
constexpr int ScreenSettleMilliseconds = 100;
