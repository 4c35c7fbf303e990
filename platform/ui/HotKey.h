// Global hot keys: RegisterHotKey takes a key combination for the whole
// desktop through the desktop session (Desktop.h: on X11 a grab on the root
// window, with and without NumLock and CapsLock; in a Wayland session a
// global shortcut of the desktop portal) and posts WM_HOTKEY (wParam: the
// id, lParam: modifiers in the low word, virtual key in the high word) to
// the window whenever it is pressed, whichever program has the focus.
// Registration fails (false, no message, no side effect) when the session
// offers no such key, when the combination or the window's id is registered
// in this process already, or when another program holds the key.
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
