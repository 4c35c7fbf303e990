// Window styles, the control-colour request of static text and queries of
// the area marked for repainting.
//
// A window with WS_EX_TRANSPARENT is see-through: what lies beneath it is
// painted first and the window draws only what it draws. Without it the
// window is opaque and must paint every pixel of its area.
#pragma once

#include <cstdint>

#include "platform/kernel/Types.h"
#include "platform/ui/Messages.h"

namespace ui {

using LONG = int32_t;

constexpr int GWL_EXSTYLE = -20;
constexpr LONG WS_EX_TRANSPARENT = 0x00000020;
constexpr LONG WS_EX_CONTROLPARENT = 0x00010000;

// Static text asks for its brush and colours: WParam is the device context,
// LParam the window; the answer is a brush handle. The control library
// reflects it to the control itself as CN_CTLCOLORSTATIC.
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
constexpr UINT CN_BASE = 0xBC00;
constexpr UINT CN_CTLCOLORSTATIC = CN_BASE + WM_CTLCOLORSTATIC;

// Only GWL_EXSTYLE is kept; other indices read 0 and write nothing. Windows
// that are not controls' windows read 0.
LONG GetWindowLong(HWND Window, int Index);
// Returns the previous value.
LONG SetWindowLong(HWND Window, int Index, LONG Value);

// Whether the next paint of the window erases its background first (a test
// seam).
bool GetUpdateErase(HWND Window);
// Removes R (client coordinates; null: all) from the area marked for
// repainting, as if it had been painted (a test seam).
bool ValidateRect(HWND Window, const TRect *Rect);

} // namespace ui
