// A form that covers the primary screen: no frame, on top of other windows
// and placed on the screen's own rectangle in device pixels. The bounds are
// set explicitly and fixed (minimum = maximum size); no full-screen state is
// asked of a window manager, so none has to honour one. In a Wayland session
// only the compositor places windows: there the form asks to be full-screen
// on the output the user works on (WorkScreen) and covers the output the
// compositor gives it.
#pragma once

#include "platform/kernel/Types.h"

namespace ui {

class TForm;

// The primary screen in the coordinates forms are placed in: its top-left
// corner, and the size GetSystemMetrics reports.
TRect PrimaryScreenRect();

void CoverPrimaryScreen(TForm &Form);

} // namespace ui
