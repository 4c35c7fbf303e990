// Hot keys in a Wayland session, where no program may grab keys: the
// combination is bound once as a global shortcut of the desktop portal (the
// desktop may ask the user the first time) and each activation is posted as
// WM_HOTKEY to the window that holds the registration at that moment.
#pragma once

#include <string>

#include "platform/ui/Messages.h"

namespace ui::portal {

// As RegisterHotKey: false when the window has the id already, the
// combination is registered, or the desktop offers no global shortcuts.
bool RegisterHotKey(HWND Window, int Id, UINT Modifiers, UINT VirtualKey);
bool UnregisterHotKey(HWND Window, int Id);
int HotKeyCount();

// The shortcut notation of a combination ("ALT+SHIFT+F12"); empty for a
// key that has none.
std::string ShortcutTrigger(UINT Modifiers, UINT VirtualKey);

} // namespace ui::portal
