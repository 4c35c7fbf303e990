// The desktop session the tool runs in, behind one interface: an X11
// session, where the program reads the screen, grabs keys and places its
// windows itself, or a Wayland session, where the compositor does all of
// that and the program asks the desktop portal for pictures and shortcuts.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/Types.h"
#include "platform/ui/WaylandOutputs.h"

class QScreen;
class QWidget;

namespace ui {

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

// Whether the program can place its windows and read the screen itself
// (X11); in a Wayland session only the compositor can.
bool CanPlaceWindows();

// The screen the user works on. In a Wayland session no program learns where
// the pointer is: it is the screen of our window that had the keyboard focus
// last, the output the compositor gives the focus (sway: the one the user
// clicked or moved the focus to). Elsewhere the primary screen. Null
// without a screen.
QScreen *WorkScreen();

// Once the application exists: lets WorkScreen follow the focus.
void FollowWorkScreen();

// A picture of the screen for one capture. Where the program can read the
// screen itself there is nothing to take: the screen device context reads
// it live. In a Wayland session it is the PNG file that the desktop portal
// wrote, removed when this object goes.
class TScreenPicture {
public:
  // Takes the picture now. Raises portal::EPortalError with a text for the
  // user when the portal is missing, refuses or does not answer.
  static TScreenPicture Take();

  TScreenPicture() = default;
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
  // The desktop's layout and the work screen's name when it was taken.
  std::vector<wayland::TOutput> FOutputs;
  std::string FOutputName;
};

// Before a dialog or message box is shown: in a Wayland session it is made
// a child of our window that has the focus (or of our full-screen one), so
// that the compositor shows it above that window, even above a full-screen
// one. Nothing to do where programs stack their windows themselves.
void KeepAboveOurWindows(QWidget *TopLevel);

// Brings a shown top-level window to the front where only the compositor
// decides (Wayland): it leaves the screen and comes back, as a window that
// appears is put in front with the focus. The hiding in between is no
// hiding for the program: IsRemapping is true during it. Nothing happens
// elsewhere.
void RemapWindow(QWidget *TopLevel);
bool IsRemapping(const QWidget *TopLevel);

// Waits until the windows we hid a moment ago have left the screen: in a
// Wayland session the compositor drops them at its next frame.
void WaitForHiddenWindows();

} // namespace ui
