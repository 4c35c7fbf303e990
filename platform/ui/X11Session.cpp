#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/Desktop.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Metrics.h"
#include "platform/ui/X11Desktop.h"

namespace ui::x11 {

namespace {

// The monitor under the pointer: X11 tells every program where it is. The
// primary screen where there is one monitor, or none under the pointer.
QScreen *ScreenAtPointer() {
  if (QGuiApplication::screens().size() > 1)
    if (QScreen *s = QGuiApplication::screenAt(QCursor::pos())) return s;
  return QGuiApplication::primaryScreen();
}

class TX11Session : public TDesktopSession, private QObject {
public:
  bool CanPlaceWindows() const override { return true; }

  // The monitor under the pointer; from the moment a form leaves the screen
  // for a capture the monitor then under the pointer, held until the form
  // that covers it is hidden: the frozen monitor, whatever the pointer does
  // meanwhile.
  QScreen *WorkScreen() override { return Frozen ? Frozen.data() : ScreenAtPointer(); }

  // The bounds are set explicitly and fixed (minimum = maximum size); no
  // full-screen state is asked of a window manager, so none has to honour
  // one.
  void CoverWorkScreen(TForm &Form) override {
    if (Cover != Form.OuterWidget()) {
      if (Cover) Cover->removeEventFilter(this);
      Cover = Form.OuterWidget();
      Cover->installEventFilter(this);
    }
    Form.SetBorderStyle(bsNone);
    Form.SetFormStyle(fsStayOnTop);
    const TRect r = WorkScreenRect();
    QWidget *w = Form.OuterWidget();
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    Form.SetBounds(r.Left, r.Top, r.Width(), r.Height());
    w->setFixedSize(r.Width(), r.Height());
  }

  // The screen device context reads the screen live.
  TScreenPicture TakeScreenPicture() override { return {}; }

  // The window's top edge, its frame included, goes to the bottom of the
  // screen, and the window is repainted there before it closes. The window
  // that holds it on the screen is remembered: a window manager's frame
  // goes a moment after the window.
  void TakeOffScreen(TForm &Form) override {
    Frozen = ScreenAtPointer();
    const int32_t bottom = WorkScreenRect().Bottom;
    QWidget *w = Form.OuterWidget();
    Form.SetTop(bottom);
    w->move(w->x(), bottom);
    Form.UpdateWindow();
    if (Available()) QGuiApplication::sync();
    Leaving.push_back(ScreenWindowOf(w));
  }

  void WaitUntilOffScreen() override {
    std::vector<uint32_t> windows;
    windows.swap(Leaving);
    if (!Available()) return;
    QGuiApplication::sync();
    for (uint32_t w : windows)
      x11::WaitUntilOffScreen(w, 2000);
    std::this_thread::sleep_for(std::chrono::milliseconds(ScreenSettleMilliseconds));
  }

  // The window manager may have minimised the window or left it on another
  // workspace.
  void BringToUser(QWidget *TopLevel) override {
    if (!TopLevel) return;
    if (TopLevel->isMinimized()) TopLevel->showNormal();
    MoveToCurrentDesktop(TopLevel);
  }

  // Also as a pager asks it: a window manager may refuse a program that is
  // not in front, and without one Qt's focus request may be stale.
  void Activate(QWidget *TopLevel) override {
    if (!TopLevel) return;
    TopLevel->raise();
    TopLevel->activateWindow();
    if (TopLevel->isVisible()) ActivateWindow(TopLevel);
  }

  // A passive grab on the root window, with and without NumLock and
  // CapsLock.
  bool GrabKey(UINT Modifiers, UINT VirtualKey, std::function<void()> OnPressed) override {
    if (!Available()) return false;
    const TKey key{KeyCodeOf(VirtualKey), ModifierMask(Modifiers)};
    if (!key.first || !GrabRootKey(key.first, key.second)) return false;
    Pressed[key] = std::move(OnPressed);
    SetRootKeyHandler([this](uint32_t KeyCode, uint32_t State, uint32_t) {
      const auto it = Pressed.find({KeyCode, State});
      if (it == Pressed.end() || !it->second) return;
      const std::function<void()> handler = it->second; // it may release the key
      handler();
    });
    return true;
  }

  void ReleaseKey(UINT Modifiers, UINT VirtualKey) override {
    if (!Available()) return;
    const TKey key{KeyCodeOf(VirtualKey), ModifierMask(Modifiers)};
    if (Pressed.erase(key)) UngrabRootKey(key.first, key.second);
  }

  // Programs stack their windows themselves: a stay-on-top dialog is
  // above the selection window already.
  void KeepAboveOurWindows(QWidget *) override {}

private:
  // The program hid the form on the frozen monitor: the next capture
  // freezes the monitor the user is on then.
  bool eventFilter(QObject *Watched, QEvent *Event) override {
    if (Watched == Cover && Event->type() == QEvent::Hide && !Event->spontaneous())
      Frozen = nullptr;
    return false;
  }

  QPointer<QScreen> Frozen;
  QPointer<QWidget> Cover;
  using TKey = std::pair<uint32_t, uint32_t>; // X keycode, modifier mask
  std::map<TKey, std::function<void()>> Pressed;
  std::vector<uint32_t> Leaving;
};

} // namespace

std::unique_ptr<TDesktopSession> MakeX11Session() {
  return std::make_unique<TX11Session>();
}

} // namespace ui::x11
