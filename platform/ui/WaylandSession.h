// The desktop session on Qt's wayland platform: the compositor places the
// windows and keeps the screen; pictures and the recall key come from the
// desktop portal.
#pragma once

#include <memory>

#include "platform/ui/Desktop.h"

namespace ui {

std::unique_ptr<TDesktopSession> MakeWaylandSession();

} // namespace ui
