// The desktop session the tool runs in, behind one interface: an X11
// session, where the program reads the screen, grabs keys and places its
// windows itself, or a Wayland session, where the compositor does all of
// that and the program asks the desktop portal for pictures and shortcuts.
// The session is chosen once, by the platform Qt runs on, at the first use
// after the application object exists; the program above speaks only to it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/Types.h"
#include "platform/ui/Messages.h"
#include "platform/ui/WaylandOutputs.h"

class QScreen;
class QWidget;

namespace ui {

class TForm;

// The Qt platform for a program that was not told one: wayland in a Wayland
// session (WAYLAND_DISPLAY set) when Qt has that platform, else xcb.
std::string DefaultPlatform();

// Before Qt starts on its wayland platform: tells Qt to cancel the scale of
// every output, so that one image pixel is one device pixel (a compositor
// asks clients for integer scales; a fractional one is rendered at the next
// integer and reduced by the compositor, which no client can undo).
void UndoOutputScaling();

// Whether the program runs in a Wayland session (Qt's wayland platform).
bool IsWaylandSession();

// A picture of the screen for one capture. Where the program can read the
// screen itself there is nothing to take: the screen device context reads
// it live. In a Wayland session it is the PNG file that the desktop portal
// wrote, removed when this object goes.
class TScreenPicture {
public:
  TScreenPicture() = default;
  // Takes over the portal's file with the desktop's layout of that moment
  // and the name of the work screen's output.
  TScreenPicture(std::string FileName, std::vector<wayland::TOutput> Outputs,
                 std::string OutputName);
  TScreenPicture(TScreenPicture &&Other) noexcept;
  TScreenPicture &operator=(TScreenPicture &&Other) noexcept;
  ~TScreenPicture();

  bool GetIsFile() const { return !FFileName.empty(); }
  const std::string &GetFileName() const { return FFileName; }
  // The part of the file's picture (Width x Height) that shows the work
  // screen: portals photograph the whole desktop, every output where the
  // layout puts it. All of it where that part cannot be told.
  TRect WorkScreenArea(int32_t Width, int32_t Height) const;

private:
  void Remove();
  std::string FFileName;
  std::vector<wayland::TOutput> FOutputs;
  std::string FOutputName;
};

class TDesktopSession {
public:
  virtual ~TDesktopSession() = default;

  // Whether the program places its windows and reads the screen itself
  // (X11); in a Wayland session only the compositor does.
  virtual bool CanPlaceWindows() const = 0;

  // The screen the user works on: the one frozen, the one dialogs open on,
  // the one whose size GetSystemMetrics reports. Null without a screen.
  virtual QScreen *WorkScreen() = 0;
  // Its rectangle in device pixels, in the coordinates windows are placed
  // in; empty without a screen.
  TRect WorkScreenRect();
  // Places a frameless form on top of the whole work screen.
  virtual void CoverWorkScreen(TForm &Form) = 0;

  // Takes the picture for one capture now (see TScreenPicture). Raises
  // portal::EPortalError with a text for the user when a desktop that must
  // hand one over does not.
  virtual TScreenPicture TakeScreenPicture() = 0;
  // Takes a form off the screen for a capture without it: below the work
  // screen and repainted there at once where the program places its
  // windows, else hidden.
  virtual void TakeOffScreen(TForm &Form) = 0;
  // Waits until the forms taken off the screen (and closed since) have left
  // it, and other programs have repainted what they uncovered.
  virtual void WaitUntilOffScreen() = 0;

  // Brings a top-level window back to where the user is: out of the
  // minimised state, onto the workspace the user is on.
  virtual void BringToUser(QWidget *TopLevel) = 0;
  // Raises the top-level window and gives it the keyboard focus, as far as
  // the desktop lets a program.
  virtual void Activate(QWidget *TopLevel) = 0;

  // Takes the key combination (MOD_ALT... and a virtual key) for the whole
  // desktop: OnPressed runs on the UI thread at each press, whichever
  // program has the focus. False, and nothing taken, when the desktop
  // offers no such key or another program holds it.
  virtual bool GrabKey(UINT Modifiers, UINT VirtualKey, std::function<void()> OnPressed) = 0;
  // Gives the combination back; its presses reach nothing from now on.
  virtual void ReleaseKey(UINT Modifiers, UINT VirtualKey) = 0;

  // Before a dialog or message box is shown: keeps it above our other
  // windows, even a full-screen one, where the compositor stacks them.
  virtual void KeepAboveOurWindows(QWidget *TopLevel) = 0;
};

// The session of this program.
TDesktopSession &Session();

// Tests: runs the program on Session (null: the one of the platform again).
void SetSessionForTests(TDesktopSession *Session);

// Whether the top-level window is hidden only to be shown again at once
// (where only the compositor decides, that is how a window comes to the
// front): such a hiding is no hiding for the program.
bool IsRemapping(const QWidget *TopLevel);

// Shorthands of the session's answers.
inline bool CanPlaceWindows() {
  return Session().CanPlaceWindows();
}
inline QScreen *WorkScreen() {
  return Session().WorkScreen();
}
inline void KeepAboveOurWindows(QWidget *TopLevel) {
  Session().KeepAboveOurWindows(TopLevel);
}

} // namespace ui
