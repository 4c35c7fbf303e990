#include "platform/ui/Desktop.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/ui/Portal.h"
#include "platform/ui/WaylandOutputs.h"
#include "platform/ui/X11Desktop.h"

namespace ui {

namespace {

std::string Env(const char *Name) {
  const char *Value = std::getenv(Name);
  return Value ? Value : "";
}

bool QtHasPlatform(const char *Plugin) {
  const QString Dir = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
  return QFileInfo::exists(Dir + QStringLiteral("/libq") + QLatin1String(Plugin) +
                           QStringLiteral(".so"));
}

} // namespace

std::string DefaultPlatform() {
  return !Env("WAYLAND_DISPLAY").empty() && QtHasPlatform("wayland-generic") ? "wayland" : "xcb";
}

void UndoOutputScaling() {
  if (Env("QT_QPA_PLATFORM").rfind("wayland", 0) != 0) return;
  const wayland::TQtScaling Scaling = wayland::QtScalingFor(wayland::Outputs());
  if (!Scaling.ScaleFactor.empty()) setenv("QT_SCALE_FACTOR", Scaling.ScaleFactor.c_str(), 1);
  if (!Scaling.ScreenScaleFactors.empty())
    setenv("QT_SCREEN_SCALE_FACTORS", Scaling.ScreenScaleFactors.c_str(), 1);
}

bool IsWaylandSession() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool CanPlaceWindows() {
  return !IsWaylandSession();
}

namespace {
// The screen of our window that had the focus last.
QPointer<QScreen> LastFocusScreen;
} // namespace

QScreen *WorkScreen() {
  if (!IsWaylandSession()) return QGuiApplication::primaryScreen();
  if (QWindow *W = QGuiApplication::focusWindow())
    if (W->screen()) return W->screen();
  return LastFocusScreen ? LastFocusScreen.data() : QGuiApplication::primaryScreen();
}

void FollowWorkScreen() {
  auto *App = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
  if (!App) return;
  // A window learns its output only after it is shown and may have the
  // focus before: the last focused window's later moves count too.
  static QMetaObject::Connection FollowScreen;
  QObject::connect(App, &QGuiApplication::focusWindowChanged, App, [](QWindow *W) {
    if (!W) return;
    QObject::disconnect(FollowScreen);
    if (W->screen()) LastFocusScreen = W->screen();
    FollowScreen = QObject::connect(W, &QWindow::screenChanged, W, [](QScreen *S) {
      if (S) LastFocusScreen = S;
    });
  });
}

TScreenPicture TScreenPicture::Take() {
  TScreenPicture Picture;
  if (!IsWaylandSession()) return Picture;
  Picture.FFileName = portal::Screenshot();
  // The layout of this moment: outputs come and go.
  Picture.FOutputs = wayland::Outputs();
  if (QScreen *S = WorkScreen()) Picture.FOutputName = S->name().toStdString();
  return Picture;
}

TRect TScreenPicture::WorkScreenArea(int32_t Width, int32_t Height) const {
  return wayland::OutputAreaInPicture(FOutputs, FOutputName, Width, Height);
}

TScreenPicture::TScreenPicture(TScreenPicture &&Other) noexcept
    : FFileName(std::exchange(Other.FFileName, {})), FOutputs(std::move(Other.FOutputs)),
      FOutputName(std::move(Other.FOutputName)) {}

TScreenPicture &TScreenPicture::operator=(TScreenPicture &&Other) noexcept {
  if (this != &Other) {
    Remove();
    FFileName = std::exchange(Other.FFileName, {});
    FOutputs = std::move(Other.FOutputs);
    FOutputName = std::move(Other.FOutputName);
  }
  return *this;
}

TScreenPicture::~TScreenPicture() {
  Remove();
}

void TScreenPicture::Remove() {
  if (FFileName.empty()) return;
  // Only a file of ours: the path came from another program.
  struct stat St;
  if (lstat(FFileName.c_str(), &St) == 0 && S_ISREG(St.st_mode) && St.st_uid == getuid())
    unlink(FFileName.c_str());
  FFileName.clear();
}

void KeepAboveOurWindows(QWidget *TopLevel) {
  if (!TopLevel || !IsWaylandSession()) return;
  TopLevel->winId(); // its window exists from here on
  QWindow *Own = TopLevel->windowHandle();
  if (!Own) return;
  QWindow *Parent = QGuiApplication::focusWindow();
  if (!Parent || !Parent->isVisible() || Parent == Own) {
    Parent = nullptr;
    for (QWindow *W : QGuiApplication::topLevelWindows())
      if (W != Own && W->isVisible() && (W->windowStates() & Qt::WindowFullScreen)) Parent = W;
  }
  if (Parent) Own->setTransientParent(Parent);
}

namespace {
const QWidget *Remapping = nullptr;
} // namespace

void RemapWindow(QWidget *TopLevel) {
  if (!TopLevel || !IsWaylandSession() || Remapping) return;
  Remapping = TopLevel;
  TopLevel->hide();
  QGuiApplication::sync(); // the compositor sees it go before it comes back
  TopLevel->show();
  Remapping = nullptr;
}

bool IsRemapping(const QWidget *TopLevel) {
  return TopLevel && TopLevel == Remapping;
}

void WaitForHiddenWindows() {
  if (!IsWaylandSession()) return;
  // The compositor learns of the hiding with our next flush and drops the
  // window at its next frame; a few frames leave room for a slow one.
  QGuiApplication::sync();
  for (int i = 0; i < 6; ++i) {
    QThread::msleep(25);
    QGuiApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

} // namespace ui
