/*
 * Finds out whether the display can be used by trying it directly, without Qt. DisplayProblem
 * settles QT_QPA_PLATFORM first, then hands over to the Wayland socket test or opens an X11
 * connection for the visual test. Each function returns its message as text, and an empty string
 * lets the start go on.
 */
#include "platform/ui/DisplayCheck.h"

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/ui/Desktop.h"

// Xlib last: its macros (Bool, Status...) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ui {

std::string DisplayProblem() {
  const char *Platform = std::getenv("QT_QPA_PLATFORM");
  if (!Platform || !*Platform) {
    setenv("QT_QPA_PLATFORM", DefaultPlatform().c_str(), 1);
    // Read again, because the old pointer is null or points at the empty value just replaced.
    Platform = std::getenv("QT_QPA_PLATFORM");
  }
  // A list such as "wayland;xcb" fails this test and the next, so it is not checked here: Qt tries
  // its entries in turn.
  if (std::strncmp(Platform, "wayland", 7) == 0 && !std::strchr(Platform, ';'))
    return WaylandDisplayProblem();
  if (std::strncmp(Platform, "xcb", 3) != 0) return {};
  Display *Dpy = XOpenDisplay(nullptr);
  if (!Dpy) {
    const char *Name = std::getenv("DISPLAY");
    return std::string("cannot open the X11 display \"") + (Name ? Name : "") +
           "\" (is DISPLAY set?)";
  }
  // The message is a string of its own, so it outlives the connection closed next.
  const std::string Problem = X11VisualProblem(Dpy);
  XCloseDisplay(Dpy);
  return Problem;
}

std::string WaylandDisplayProblem() {
  const char *Env = std::getenv("WAYLAND_DISPLAY");
  const std::string Name = Env && *Env ? Env : "wayland-0";
  std::string Path = Name;
  // Name is never empty here, so front() is valid. With XDG_RUNTIME_DIR at /run/user/1000,
  // "wayland-0" becomes /run/user/1000/wayland-0.
  if (Name.front() != '/') {
    const char *Runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!Runtime || !*Runtime)
      return "cannot connect to the Wayland display \"" + Name + "\" (XDG_RUNTIME_DIR is not set)";
    Path = std::string(Runtime) + "/" + Name;
  }
  bool Answers = false;
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  // Strictly less, to leave room for the terminating null copied below; a longer path counts as no
  // answer.
  if (Path.size() < sizeof Address.sun_path) {
    std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
    const int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd >= 0) {
      Answers = connect(Fd, reinterpret_cast<sockaddr *>(&Address), sizeof Address) == 0;
      close(Fd);
    }
  }
  if (Answers) return "";
  return "cannot connect to the Wayland display \"" + Name +
         "\" (is a Wayland compositor running?)";
}

std::string X11VisualProblem(_XDisplay *Dpy) {
  if (!Dpy) return "";
  XVisualInfo Template{};
  Template.visualid = XVisualIDFromVisual(DefaultVisual(Dpy, DefaultScreen(Dpy)));
  int Count = 0;
  // The visual ID selects one entry, whose class and depth are copied before the list is freed.
  XVisualInfo *Info = XGetVisualInfo(Dpy, VisualIDMask, &Template, &Count);
  if (!Info) return "";
  const int Class = Info->c_class, Depth = Info->depth;
  XFree(Info);
  if (Class == TrueColor || Class == DirectColor) return "";
  const char *Kind = Class == PseudoColor   ? "PseudoColor"
                     : Class == StaticColor ? "StaticColor"
                     : Class == GrayScale   ? "GrayScale"
                                            : "StaticGray";
  return "the X11 display \"" + std::string(DisplayString(Dpy)) + "\" is a palette display (" +
         std::to_string(Depth) + "-bit " + Kind +
         "), which the toolkit cannot draw on; use a true-colour display "
         "(palette displays are simulated with PG_DISPLAY_DEPTH)";
}

} // namespace ui
