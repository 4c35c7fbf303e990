/*
 * Works through an X connection separate from Qt's, opened at first use and shared by the
 * functions here. Requests that may fail run inside Trapped, which swallows this connection's
 * errors and tells by their count whether one came. Key presses are read by Drain, called from a
 * socket notifier and after most trapped requests, and go to a single handler without the lock
 * modifiers. Activating a window or changing its desktop is asked of the window manager by
 * messages to the root window.
 */
#include "platform/ui/X11Desktop.h"

#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

// Xlib last: its macros (None, Bool, KeyPress...) would clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "platform/ui/HotKey.h"

namespace ui::x11 {

namespace {

struct TConnection {
  Display *Dpy = nullptr;
  bool Tried = false;
  // The notifier belongs to the application object, which may delete it before this static is
  // destroyed; the QPointer then becomes null.
  QPointer<QSocketNotifier> Notifier;
  TRootKeyHandler Handler;
  unsigned int NumLockMask = 0;
  // These defaults stand unless ReadModifierMasks finds the left Alt or Super key under another
  // modifier.
  unsigned int AltMask = Mod1Mask;
  unsigned int SuperMask = Mod4Mask;
  Time LastKeyTime = CurrentTime;

  ~TConnection() {
    if (Dpy) XCloseDisplay(Dpy);
  }
};

TConnection &Conn() {
  static TConnection c;
  return c;
}

// X errors of our own requests are expected (a grab another client holds, a
// window that is not viewable yet): they are counted, never reported.
int TrappedErrors = 0;
XErrorHandler PreviousHandler = nullptr;

// Xlib has one error handler for the whole process, so errors on Qt's connection also land here
// and are passed on to the handler that was set before.
int TrapHandler(Display *Dpy, XErrorEvent *Error) {
  if (Dpy == Conn().Dpy) {
    ++TrappedErrors;
    return 0;
  }
  return PreviousHandler ? PreviousHandler(Dpy, Error) : 0;
}

// Runs the requests of Fn and waits for their answers; true when none failed.
template <class F> bool Trapped(F &&Fn) {
  // The first XSync lets errors of earlier requests reach the old handler, the second collects
  // those of Fn before the handler is put back. Calls must not be nested: an inner one would reset
  // the count and leave PreviousHandler null for the outer.
  Display *dpy = Conn().Dpy;
  XSync(dpy, False);
  TrappedErrors = 0;
  PreviousHandler = XSetErrorHandler(TrapHandler);
  Fn(dpy);
  XSync(dpy, False);
  XSetErrorHandler(PreviousHandler);
  PreviousHandler = nullptr;
  return TrappedErrors == 0;
}

void Drain() {
  TConnection &c = Conn();
  if (!c.Dpy) return;
  // XPending also sees events Xlib has already queued, for which the socket would no longer
  // signal.
  while (XPending(c.Dpy)) {
    XEvent ev;
    XNextEvent(c.Dpy, &ev);
    if (ev.type != KeyPress) continue;
    c.LastKeyTime = ev.xkey.time;
    const unsigned int state = ev.xkey.state & ~(LockMask | c.NumLockMask);
    if (c.Handler) c.Handler(ev.xkey.keycode, state, uint32_t(ev.xkey.time));
  }
}

void ReadModifierMasks(TConnection &c) {
  XModifierKeymap *map = XGetModifierMapping(c.Dpy);
  if (!map) return;
  const KeyCode numLock = XKeysymToKeycode(c.Dpy, XK_Num_Lock);
  const KeyCode altL = XKeysymToKeycode(c.Dpy, XK_Alt_L);
  const KeyCode superL = XKeysymToKeycode(c.Dpy, XK_Super_L);
  for (int mod = 0; mod < 8; ++mod)
    for (int k = 0; k < map->max_keypermod; ++k) {
      // The map holds eight rows of max_keypermod codes. With 4 codes a row, index 17 is in row 4,
      // whose mask is 1 << 4, Mod2Mask. Empty slots are 0 and must be skipped, since a key the
      // keyboard lacks also has keycode 0 and would match them.
      const KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
      if (!code) continue;
      if (code == numLock) c.NumLockMask = 1u << mod;
      if (code == altL) c.AltMask = 1u << mod;
      if (code == superL) c.SuperMask = 1u << mod;
    }
  XFreeModifiermap(map);
}

// Qt's own display comes first, as the program may have been started on another one than DISPLAY
// names.
std::string DisplayName() {
  if (auto *x = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
    if (Display *qtDpy = x->display()) return DisplayString(qtDpy);
  const char *env = std::getenv("DISPLAY");
  return env ? env : "";
}

bool Open() {
  TConnection &c = Conn();
  if (c.Dpy) return true;
  if (c.Tried) return false;
  // Set before the checks, so the first failure is final: a call made before the QGuiApplication
  // exists rules out X11 for the rest of the run.
  c.Tried = true;
  if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return false;
  const std::string name = DisplayName();
  c.Dpy = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (!c.Dpy) return false;
  ReadModifierMasks(c);
  c.Notifier = new QSocketNotifier(ConnectionNumber(c.Dpy), QSocketNotifier::Read, qGuiApp);
  QObject::connect(c.Notifier.data(), &QSocketNotifier::activated, [] { Drain(); });
  return true;
}

Atom AtomOf(const char *Name) {
  return XInternAtom(Conn().Dpy, Name, False);
}

// The window manager's check window, when one that follows the desktop
// conventions runs.
bool WindowManagerRuns(Display *Dpy) {
  Window root = DefaultRootWindow(Dpy);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = nullptr;
  bool runs = false;
  if (XGetWindowProperty(Dpy, root, AtomOf("_NET_SUPPORTING_WM_CHECK"), 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success &&
      data && count == 1 && format == 32)
    runs = *reinterpret_cast<Window *>(data) != 0;
  if (data) XFree(data);
  return runs;
}

// A 32-bit cardinal of the root window, or -1.
long RootCardinal(Display *Dpy, const char *Name) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = nullptr;
  long value = -1;
  if (XGetWindowProperty(Dpy, DefaultRootWindow(Dpy), AtomOf(Name), 0, 1, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data && count == 1 && format == 32)
    value = *reinterpret_cast<long *>(data);
  if (data) XFree(data);
  return value;
}

// Qt's requests for the window (its mapping, its hints) are to reach the
// server before ours about it.
void AfterQtsRequests() {
  QGuiApplication::sync();
}

} // namespace

bool Available() {
  return Open();
}

void SetRootKeyHandler(TRootKeyHandler Handler) {
  Conn().Handler = std::move(Handler);
}

uint32_t ModifierMask(uint32_t HotKeyModifiers) {
  if (!Open()) return 0;
  const TConnection &c = Conn();
  uint32_t mask = 0;
  if (HotKeyModifiers & MOD_ALT) mask |= c.AltMask;
  if (HotKeyModifiers & MOD_CONTROL) mask |= ControlMask;
  if (HotKeyModifiers & MOD_SHIFT) mask |= ShiftMask;
  if (HotKeyModifiers & MOD_WIN) mask |= c.SuperMask;
  return mask;
}

// The keysyms of each range are consecutive, so an offset is enough: 'C' gives XK_a + 2, which is
// XK_c. Letters use the lower-case keysym, the one on the unshifted key.
uint32_t KeyCodeOf(uint32_t VirtualKey) {
  if (!Open()) return 0;
  KeySym sym = NoSymbol;
  if (VirtualKey >= VK_F1 && VirtualKey < VK_F1 + 24)
    sym = XK_F1 + (VirtualKey - VK_F1);
  else if (VirtualKey >= 'A' && VirtualKey <= 'Z')
    sym = XK_a + (VirtualKey - 'A');
  else if (VirtualKey >= '0' && VirtualKey <= '9')
    sym = XK_0 + (VirtualKey - '0');
  return sym == NoSymbol ? 0 : XKeysymToKeycode(Conn().Dpy, sym);
}

bool GrabRootKey(uint32_t KeyCode, uint32_t Modifiers) {
  if (!Open() || !KeyCode) return false;
  const unsigned int num = Conn().NumLockMask;
  // A grab matches the modifier state exactly, so with a lock on the plain combination would not
  // fire. Without a NumLock key num is 0 and two entries repeat, which is harmless for grabs of
  // the same client.
  const unsigned int extras[4] = {0, LockMask, num, LockMask | num};
  const bool ok = Trapped([&](Display *dpy) {
    for (unsigned int e : extras)
      XGrabKey(dpy, int(KeyCode), Modifiers | e, DefaultRootWindow(dpy), False, GrabModeAsync,
               GrabModeAsync);
  });
  // Half a hot key is none: give back what was taken (another client's
  // grabs are not touched by an ungrab of ours).
  if (!ok) UngrabRootKey(KeyCode, Modifiers);
  // The round trips above may have read key presses into Xlib's queue, where the notifier does not
  // see them; they are delivered now.
  Drain();
  return ok;
}

void UngrabRootKey(uint32_t KeyCode, uint32_t Modifiers) {
  if (!Open() || !KeyCode) return;
  const unsigned int num = Conn().NumLockMask;
  const unsigned int extras[4] = {0, LockMask, num, LockMask | num};
  Trapped([&](Display *dpy) {
    for (unsigned int e : extras)
      XUngrabKey(dpy, int(KeyCode), Modifiers | e, DefaultRootWindow(dpy));
  });
  Drain();
}

uint32_t ScreenWindowOf(QWidget *TopLevel) {
  if (!TopLevel || !Open()) return 0;
  Window w = Window(TopLevel->winId());
  // Climbs from the window to the ancestor directly below the root. If a query fails on the way,
  // the last window reached is the result.
  Trapped([&](Display *dpy) {
    for (;;) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) break;
      if (children) XFree(children);
      if (!parent || parent == root) break;
      w = parent;
    }
  });
  return uint32_t(w);
}

bool WaitUntilOffScreen(uint32_t Window_, int32_t TimeoutMs) {
  if (!Window_ || !Open()) return true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    bool onScreen = false;
    Trapped([&](Display *dpy) {
      XWindowAttributes a;
      // A destroyed window fails the query, and one that is unmapped or has an unmapped ancestor
      // is not viewable; both leave onScreen false.
      if (!XGetWindowAttributes(dpy, Window(Window_), &a) || a.map_state != IsViewable) return;
      Window child;
      int x = 0, y = 0;
      XTranslateCoordinates(dpy, Window(Window_), a.root, 0, 0, &x, &y, &child);
      XWindowAttributes r;
      if (!XGetWindowAttributes(dpy, a.root, &r)) return;
      // Touching the edge does not count as showing: a window 300 wide at x = -300 ends at 0 and
      // is off, at x = -299 one column is still on the screen.
      onScreen = x < r.width && y < r.height && x + a.width > 0 && y + a.height > 0;
    });
    if (!onScreen) return true;
    // Checked after the look at the window, so even a timeout of 0 looks once.
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool ActivateWindow(QWidget *TopLevel) {
  if (!TopLevel || !Open()) return false;
  const Window win = Window(TopLevel->winId());
  TConnection &c = Conn();
  // True means only that no request failed; whether the window manager complied is not known here.
  const bool ok = Trapped([&](Display *dpy) {
    if (WindowManagerRuns(dpy)) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = win;
      ev.xclient.message_type = AtomOf("_NET_ACTIVE_WINDOW");
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = 2; // a pager's request: the user asked for it
      // Window managers may compare this time with the user's last activity before they hand over
      // the focus. It is CurrentTime until a hot key has been caught.
      ev.xclient.data.l[1] = long(c.LastKeyTime);
      ev.xclient.data.l[2] = 0;
      XSendEvent(dpy, DefaultRootWindow(dpy), False,
                 SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    } else {
      XRaiseWindow(dpy, win);
      // The server refuses the focus to a window that is not viewable; Trapped turns that error
      // into false.
      XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
    }
  });
  Drain();
  return ok;
}

void MoveToCurrentDesktop(QWidget *TopLevel) {
  if (!TopLevel || !Open()) return;
  const Window win = Window(TopLevel->winId());
  // The server keeps no order between two connections, so without this our message could overtake
  // Qt's mapping of the window.
  AfterQtsRequests();
  Trapped([&](Display *dpy) {
    if (!WindowManagerRuns(dpy)) return;
    const long desktop = RootCardinal(dpy, "_NET_CURRENT_DESKTOP");
    // The manager publishes no current desktop, so the window stays where it is.
    if (desktop < 0) return;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = win;
    ev.xclient.message_type = AtomOf("_NET_WM_DESKTOP");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = desktop;
    ev.xclient.data.l[1] = 2; // a pager's request
    XSendEvent(dpy, DefaultRootWindow(dpy), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  });
  Drain();
}

void OfferMoveOnly(QWidget *TopLevel) {
  if (!TopLevel || !Open()) return;
  const Window win = Window(TopLevel->winId());
  AfterQtsRequests();
  // flags, functions, decorations, input mode, status
  enum : long { HintFunctions = 1, HintDecorations = 2, FunctionMove = 4 };
  long hints[5] = {0, 0, 0, 0, 0};
  const Atom motif = AtomOf("_MOTIF_WM_HINTS");
  Trapped([&](Display *dpy) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, win, motif, 0, 5, False, motif, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32)
      for (unsigned long i = 0; i < count && i < 5; ++i)
        hints[i] = reinterpret_cast<long *>(data)[i];
    if (data) XFree(data);
    // Keeps the decorations flag and its value as read but replaces the functions: {2, 0, 1, 0, 0}
    // becomes {3, 4, 1, 0, 0}. Where the property was missing, the result is {1, 4, 0, 0, 0}.
    hints[0] = (hints[0] & HintDecorations) | HintFunctions;
    hints[1] = FunctionMove;
    XChangeProperty(dpy, win, motif, motif, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(hints), 5);
  });
  Drain();
}

bool KeyIsDown(uint32_t KeyCode) {
  if (!KeyCode || KeyCode > 255 || !Open()) return false;
  char keys[32] = {};
  XQueryKeymap(Conn().Dpy, keys);
  // The server answers with one bit per keycode, lowest bit first: keycode 38 is bit 6 of byte 4.
  // The limit of 255 keeps the index inside the 32 bytes.
  return (keys[KeyCode / 8] >> (KeyCode % 8)) & 1;
}

} // namespace ui::x11
