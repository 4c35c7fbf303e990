// The desktop side of X11 that Qt does not offer: a connection of our own to
// the display Qt shows its windows on, for passive key grabs on the root
// window (whose errors must stay silent) and for bringing a window to the
// front the way a pager does, which window managers honour.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace ui {
class TDesktopSession;
}

namespace ui::x11 {

// The desktop session on X11 (X11Session.cpp): the program reads the
// screen, grabs keys and places its windows itself. Where no X server
// answers (another platform than xcb) it offers nothing.
std::unique_ptr<TDesktopSession> MakeX11Session();

// The moment other programs get to repaint what a window of ours uncovered
// before the screen is read, in milliseconds.
constexpr int ScreenSettleMilliseconds = 100;

// Whether the connection is open or can be opened: Qt runs on xcb and the
// display answers. Opened at the first use, closed at exit.
bool Available();

// A key press on the root window that a grab of ours caught: its X keycode,
// its modifier state without NumLock and CapsLock, and its time.
using TRootKeyHandler = std::function<void(uint32_t KeyCode, uint32_t Modifiers, uint32_t Time)>;
void SetRootKeyHandler(TRootKeyHandler Handler);

// X modifier masks of the hot-key modifiers (MOD_ALT, MOD_SHIFT...), and the
// keycode of a function key VK_F1..VK_F24 or of a letter or digit; 0 when
// the keyboard has none.
uint32_t ModifierMask(uint32_t HotKeyModifiers);
uint32_t KeyCodeOf(uint32_t VirtualKey);

// Grabs the key on the root window with the modifiers, each time also with
// NumLock, CapsLock and both. False, and nothing grabbed, when any of the
// four is held by another client. Ungrab gives all four back.
bool GrabRootKey(uint32_t KeyCode, uint32_t Modifiers);
void UngrabRootKey(uint32_t KeyCode, uint32_t Modifiers);

// The window that holds the top-level window on the screen: the window
// manager's frame around it, or the window itself. 0 without X11.
uint32_t ScreenWindowOf(QWidget *TopLevel);
// Waits until Window has left the screen (destroyed, unmapped or moved
// wholly outside it), at most TimeoutMs; false when it is still there.
bool WaitUntilOffScreen(uint32_t Window, int32_t TimeoutMs);

// Raises the top-level window and gives it the keyboard focus: through the
// window manager as a pager would, or directly when none runs. The time of
// the last hot key stands for the user's request. False without X11.
bool ActivateWindow(QWidget *TopLevel);

// Whether the key of that X keycode is held down now; false without X11.
bool KeyIsDown(uint32_t KeyCode);

// Moves the top-level window to the workspace the user is on, when a window
// manager with workspaces runs (a window on another one is unmapped by it).
void MoveToCurrentDesktop(QWidget *TopLevel);

// Takes minimising (and resizing, maximising, closing) out of what the window
// manager offers for the top-level window, for managers that follow the Motif
// hints; its decorations stay as they are.
void OfferMoveOnly(QWidget *TopLevel);

} // namespace ui::x11
