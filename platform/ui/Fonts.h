// Fonts of forms and their controls. The design's faces ("MS Sans Serif",
// "System") are not installed here; they map to a sans face of similar
// metrics (Liberation Sans, else DejaVu Sans) at the pixel size the point
// size has at 96 pixels per inch, the same mapping the graphics layer uses,
// so that captions take the room the designed sizes leave them.
#pragma once

#include <QFont>
#include <cstdint>
#include <string>

namespace ui {

QFont UIFont(const std::string &Name, int32_t Points);

// Gives the form and every control on it the font (children inherit it).
class TForm;
void SetFormFont(TForm &Form, const std::string &Name, int32_t Points);

} // namespace ui
