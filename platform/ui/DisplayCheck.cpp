/*
 * Finds out before Qt starts whether the display it would use can be reached, and words the answer
 * as one line, empty when nothing is wrong. DisplayProblem settles QT_QPA_PLATFORM first, then
 * follows it to a socket connection for Wayland or to the default visual's class for X11. The
 * setting stays in the environment, where Qt and UndoOutputScaling read it later.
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
  const char *platform = std::getenv("QT_QPA_PLATFORM");
  if (!platform || !*platform) {
    setenv("QT_QPA_PLATFORM", DefaultPlatform().c_str(), 1);
    // Read again because setenv may have moved the value, and the earlier pointer was null or at
    // an empty string.
    platform = std::getenv("QT_QPA_PLATFORM");
  }
  // A list such as "wayland;xcb" skips this check and the xcb one below, and so yields "": Qt can
  // fall back to its next entry.
  if (std::strncmp(platform, "wayland", 7) == 0 && !std::strchr(platform, ';'))
    return WaylandDisplayProblem();
  if (std::strncmp(platform, "xcb", 3) != 0) return {};
  Display *dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    const char *name = std::getenv("DISPLAY");
    return std::string("cannot open the X11 display \"") + (name ? name : "") +
           "\" (is DISPLAY set?)";
  }
  // The text is a string of its own, so it outlives the display closed next.
  const std::string problem = X11VisualProblem(dpy);
  XCloseDisplay(dpy);
  return problem;
}

std::string WaylandDisplayProblem() {
  const char *env = std::getenv("WAYLAND_DISPLAY");
  const std::string name = env && *env ? env : "wayland-0";
  std::string path = name;
  if (name.front() != '/') {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
      return "cannot connect to the Wayland display \"" + name + "\" (XDG_RUNTIME_DIR is not set)";
    path = std::string(runtime) + "/" + name;
  }
  bool answers = false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, to leave room for the terminating zero copied below. A longer path is never
  // tried and is reported like a compositor that does not answer.
  if (path.size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
      // Connecting is the whole test; nothing is sent before the socket is closed.
      answers = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
      close(fd);
    }
  }
  if (answers) return "";
  return "cannot connect to the Wayland display \"" + name +
         "\" (is a Wayland compositor running?)";
}

std::string X11VisualProblem(_XDisplay *Dpy) {
  if (!Dpy) return "";
  XVisualInfo wanted{};
  wanted.visualid = XVisualIDFromVisual(DefaultVisual(Dpy, DefaultScreen(Dpy)));
  int count = 0;
  XVisualInfo *info = XGetVisualInfo(Dpy, VisualIDMask, &wanted, &count);
  if (!info) return "";
  // Copied out because XFree releases the record they are read from.
  const int visualClass = info->c_class, depth = info->depth;
  XFree(info);
  if (visualClass == TrueColor || visualClass == DirectColor) return "";
  const char *kind = visualClass == PseudoColor   ? "PseudoColor"
                     : visualClass == StaticColor ? "StaticColor"
                     : visualClass == GrayScale   ? "GrayScale"
                                                  : "StaticGray";
  return "the X11 display \"" + std::string(DisplayString(Dpy)) + "\" is a palette display (" +
         std::to_string(depth) + "-bit " + kind +
         "), which the toolkit cannot draw on; use a true-colour display "
         "(palette displays are simulated with PG_DISPLAY_DEPTH)";
}

} // namespace ui
