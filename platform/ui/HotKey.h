// Global hot keys: RegisterHotKey grabs a key combination on the X11 root
// window for the whole desktop and posts WM_HOTKEY (wParam: the id, lParam:
// modifiers in the low word, virtual key in the high word) to the window
// whenever it is pressed, whichever program has the focus. The grab holds
// with and without NumLock and CapsLock. Registration fails (false, no
// message, no side effect) without an X11 display, when the combination is
// taken by this process already or when another client holds the grab. In a
// Wayland session the key is a global shortcut of the desktop portal
// instead (PortalHotKey.h).
#pragma once

#include <cstdint>

#include "platform/ui/Messages.h"

namespace ui {

constexpr UINT MOD_ALT = 0x0001;
constexpr UINT MOD_CONTROL = 0x0002;
constexpr UINT MOD_SHIFT = 0x0004;
constexpr UINT MOD_WIN = 0x0008;

// Virtual keys that hot keys use: letters and digits are their ASCII
// capitals, the function keys VK_F1..VK_F24 are 0x70..0x87.
constexpr UINT VK_F1 = 0x70;
constexpr UINT VK_F12 = 0x7B;

bool RegisterHotKey(HWND Window, int Id, UINT Modifiers, UINT VirtualKey);
// Gives up the grab of the window's hot key Id; false when it had none.
bool UnregisterHotKey(HWND Window, int Id);

// Registrations currently held (tests).
int32_t HotKeyCount();

} // namespace ui
