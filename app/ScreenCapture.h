// Freezing the screen: a copy of the whole primary display at the display's
// own colour depth, handed to the selection window's image view.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TPGImage;
class TPixelGraphic;

// Copies the screen into a new pixel graphic of the screen's size (4 bits
// with the 16-colour system palette on a 4-bit display, 8 bits with a copy
// of the system palette on an 8-bit one, else 24 bits) and gives it to
// Image, which frees the picture it showed before. Where the desktop hands
// over a picture of the desktop instead (a Wayland session), the part of it
// that shows the output the user works on is the screen (all of it where
// that part cannot be told): its size is the capture's size. An error while the picture is
// taken or made (a portal that refuses, for one) leaves Image as it was.
void CaptureScreen(TPGImage &Image);

// The desktop's PNG picture of the screen as a 24-bit pixel graphic.
std::unique_ptr<TPixelGraphic> ReadScreenPicture(const std::string &FileName);
