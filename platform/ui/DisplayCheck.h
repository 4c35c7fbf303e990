// Checks made before the toolkit starts, so that a display it cannot use
// ends the program with one clear line instead of a toolkit abort.
#pragma once

#include <string>

struct _XDisplay;

namespace ui {

// Before the toolkit starts: gives Qt the platform of the session
// (DefaultPlatform) unless QT_QPA_PLATFORM names one, and says in one line
// why the display of that platform cannot be used, or "" when it can (or
// the platform is neither Wayland's nor X11's).
std::string DisplayProblem();

// Why no Wayland compositor answers at $WAYLAND_DISPLAY (default
// "wayland-0", relative to $XDG_RUNTIME_DIR), or "" when one does.
std::string WaylandDisplayProblem();

// Why the toolkit cannot draw on the X11 display's default visual (a
// palette visual: PseudoColor, StaticColor or grey scale), or "" when it can.
std::string X11VisualProblem(_XDisplay *Display);

} // namespace ui
