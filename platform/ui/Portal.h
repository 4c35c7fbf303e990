// The desktop portal (org.freedesktop.portal.Desktop on the D-Bus session
// bus): what a program in a Wayland session asks of the desktop instead of
// reading the screen or grabbing keys itself, which Wayland does not allow.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace ui::portal {

// A request the portal could not carry out; the text is for the user.
class EPortalError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// How long a request may wait for the portal's answer, in milliseconds:
// QUILLMARK_PORTAL_TIMEOUT_MS when set (tests), else 30 seconds, which
// leaves a person time to answer a permission question of the desktop.
int TimeoutMs();

// A picture of the whole screen, taken without asking the user to choose:
// the path of the PNG file the portal wrote. Raises EPortalError when there
// is no session bus or no portal, when the portal refuses or fails, or when
// it has not answered within TimeoutMs. The user's input to our windows
// waits meanwhile.
std::string Screenshot();

// Binds one global shortcut through org.freedesktop.portal.GlobalShortcuts
// (the desktop may ask the user once) and calls OnActivated whenever it is
// pressed, for the rest of the program. Trigger is the preferred key in the
// shortcut notation ("ALT+SHIFT+F12"). Returns at once; false when no bus
// or no portal offering global shortcuts is there. Binding the same Id
// again only replaces the handler.
bool BindShortcut(const std::string &Id, const std::string &Description, const std::string &Trigger,
                  std::function<void()> OnActivated);

// The shortcut notation of a hot-key combination (MOD_ALT... and a virtual
// key: "ALT+SHIFT+F12"); empty for a key that has none.
std::string ShortcutTrigger(unsigned Modifiers, unsigned VirtualKey);

} // namespace ui::portal
