#include "platform/ui/WaylandSession.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <map>
#include <string>

#include "platform/ui/Application.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Portal.h"
#include "platform/ui/WaylandOutputs.h"

namespace ui {

namespace {

const QWidget *Remapping = nullptr;

// Brings a shown window to the front: it leaves the screen and comes back,
// as a window that appears is put in front with the focus.
void RemapWindow(QWidget *TopLevel) {
  if (!TopLevel || Remapping) return;
  Remapping = TopLevel;
  TopLevel->hide();
  QGuiApplication::sync(); // the compositor sees it go before it comes back
  TopLevel->show();
  Remapping = nullptr;
}

class TWaylandSession : public TDesktopSession {
public:
  TWaylandSession() { FollowFocus(); }

  bool CanPlaceWindows() const override { return false; }

  // No program learns where the pointer is: the work screen is the screen
  // of our window that had the keyboard focus last, the output the
  // compositor gives the focus (sway: the one the user clicked or moved
  // the focus to).
  QScreen *WorkScreen() override {
    if (QWindow *w = QGuiApplication::focusWindow())
      if (w->screen()) return w->screen();
    return LastFocusScreen ? LastFocusScreen.data() : QGuiApplication::primaryScreen();
  }

  // A full-screen window is asked for on the work screen, the one whose
  // picture it shows; the compositor gives it that output.
  void CoverWorkScreen(TForm &Form) override {
    Form.SetBorderStyle(bsNone);
    Form.SetFormStyle(fsStayOnTop);
    QWidget *w = Form.OuterWidget();
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (QScreen *s = WorkScreen()) {
      w->setScreen(s);
      const QRect g = s->geometry();
      Form.SetBounds(g.x(), g.y(), g.width(), g.height());
    }
    w->setWindowState(w->windowState() | Qt::WindowFullScreen);
  }

  TScreenPicture TakeScreenPicture() override {
    std::string file = portal::Screenshot();
    // The layout of this moment: outputs come and go.
    std::vector<wayland::TOutput> outputs = wayland::Outputs();
    std::string name;
    if (QScreen *s = WorkScreen()) name = s->name().toStdString();
    return TScreenPicture(std::move(file), std::move(outputs), std::move(name));
  }

  // Only the compositor places windows: the form leaves the screen by
  // hiding.
  void TakeOffScreen(TForm &Form) override { Form.Hide(); }

  void WaitUntilOffScreen() override {
    // The compositor learns of the hiding with our next flush and drops the
    // window at its next frame; a few frames leave room for a slow one.
    QGuiApplication::sync();
    for (int i = 0; i < 6; ++i) {
      QThread::msleep(25);
      QGuiApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
  }

  // The compositor keeps workspaces to itself; a minimised window comes
  // back by being shown normally.
  void BringToUser(QWidget *TopLevel) override {
    if (TopLevel && TopLevel->isMinimized()) TopLevel->showNormal();
  }

  // A compositor gives the focus to a window as it appears, and to none
  // that merely asks for it.
  void Activate(QWidget *TopLevel) override {
    if (!TopLevel) return;
    if (TopLevel->isVisible() && !TopLevel->isActiveWindow()) {
      StopPaintingForHiding(TopLevel);
      RemapWindow(TopLevel);
      ResumePainting(TopLevel);
    }
    TopLevel->raise();
    TopLevel->activateWindow();
  }

  // No program may grab keys: the combination is bound once as a global
  // shortcut of the desktop portal (the desktop may ask the user the first
  // time) and stays bound for the rest of the program, since binding again
  // could ask the user again; a released key's activations reach nothing.
  bool GrabKey(UINT Modifiers, UINT VirtualKey, std::function<void()> OnPressed) override {
    const std::string trigger = portal::ShortcutTrigger(Modifiers, VirtualKey);
    if (trigger.empty()) return false;
    Pressed[trigger] = std::move(OnPressed);
    const std::string name = ApplicationTitle();
    if (portal::BindShortcut("hotkey-" + trigger,
                             (name.empty() ? "Hot key" : name) + ": " + trigger, trigger,
                             [this, trigger] { Deliver(trigger); }))
      return true;
    Pressed.erase(trigger);
    return false;
  }

  void ReleaseKey(UINT Modifiers, UINT VirtualKey) override {
    Pressed.erase(portal::ShortcutTrigger(Modifiers, VirtualKey));
  }

  // A dialog is made a child of our window that has the focus (or of our
  // full-screen one), so that the compositor shows it above that window,
  // even above a full-screen one.
  void KeepAboveOurWindows(QWidget *TopLevel) override {
    if (!TopLevel) return;
    TopLevel->winId(); // its window exists from here on
    QWindow *own = TopLevel->windowHandle();
    if (!own) return;
    QWindow *parent = QGuiApplication::focusWindow();
    if (!parent || !parent->isVisible() || parent == own) {
      parent = nullptr;
      for (QWindow *w : QGuiApplication::topLevelWindows())
        if (w != own && w->isVisible() && (w->windowStates() & Qt::WindowFullScreen)) parent = w;
    }
    if (parent) own->setTransientParent(parent);
  }

private:
  // A window learns its output only after it is shown and may have the
  // focus before: the last focused window's later moves count too.
  void FollowFocus() {
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app) return;
    QObject::connect(app, &QGuiApplication::focusWindowChanged, app, [this](QWindow *W) {
      if (!W) return;
      QObject::disconnect(FollowScreen);
      if (W->screen()) LastFocusScreen = W->screen();
      FollowScreen = QObject::connect(W, &QWindow::screenChanged, W, [this](QScreen *S) {
        if (S) LastFocusScreen = S;
      });
    });
  }

  void Deliver(const std::string &Trigger) {
    const auto it = Pressed.find(Trigger);
    if (it == Pressed.end() || !it->second) return;
    const std::function<void()> handler = it->second; // it may release the key
    handler();
  }

  // The screen of our window that had the focus last.
  QPointer<QScreen> LastFocusScreen;
  QMetaObject::Connection FollowScreen;
  std::map<std::string, std::function<void()>> Pressed;
};

} // namespace

std::unique_ptr<TDesktopSession> MakeWaylandSession() {
  return std::make_unique<TWaylandSession>();
}

bool IsRemapping(const QWidget *TopLevel) {
  return TopLevel && TopLevel == Remapping;
}

} // namespace ui
