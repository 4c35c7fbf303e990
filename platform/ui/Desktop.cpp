/*
 * Chooses the desktop session that matches Qt's platform, gives out the work screen's rectangle,
 * and owns the picture file of a capture until it is deleted. DefaultPlatform and
 * UndoOutputScaling work through environment variables and belong before the application object,
 * while IsWaylandSession and Session depend on the platform name Qt reports once it runs. A
 * session set for tests takes precedence over the platform's own on every call.
 */
#include "platform/ui/Desktop.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/gdi/Display.h"
#include "platform/ui/Metrics.h"
#include "platform/ui/WaylandSession.h"
#include "platform/ui/X11Desktop.h"

namespace ui {

namespace {

std::string Env(const char *Name) {
  const char *value = std::getenv(Name);
  return value ? value : "";
}

bool QtHasPlatform(const char *Plugin) {
  const QString dir = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
  return QFileInfo::exists(dir + QStringLiteral("/libq") + QLatin1String(Plugin) +
                           QStringLiteral(".so"));
}

TDesktopSession *TestSession = nullptr;

} // namespace

std::string DefaultPlatform() {
  return !Env("WAYLAND_DISPLAY").empty() && QtHasPlatform("wayland-generic") ? "wayland" : "xcb";
}

void UndoOutputScaling() {
  // A prefix test, so "wayland-egl" and "wayland;xcb" pass as well. An unset variable reads as ""
  // and ends here, so a default platform must already have been written to it.
  if (Env("QT_QPA_PLATFORM").rfind("wayland", 0) != 0) return;
  const wayland::TQtScaling scaling = wayland::QtScalingFor(wayland::Outputs());
  if (!scaling.ScaleFactor.empty()) setenv("QT_SCALE_FACTOR", scaling.ScaleFactor.c_str(), 1);
  if (!scaling.ScreenScaleFactors.empty())
    setenv("QT_SCREEN_SCALE_FACTORS", scaling.ScreenScaleFactors.c_str(), 1);
}

bool IsWaylandSession() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

TDesktopSession &Session() {
  // Tested ahead of the static below, so a program that starts on a test session does not build
  // the platform's one until the pointer is null again.
  if (TestSession) return *TestSession;
  // Once: the platform does not change while the program runs. Every
  // platform that is not Wayland's is treated as X11's, which offers
  // nothing where no X server answers (the offscreen platform of tests).
  static const std::unique_ptr<TDesktopSession> chosen = [] {
    // The screen device context reads the screen the user works on.
    gdi::SetDisplayScreenHook([]() -> QScreen * { return Session().WorkScreen(); });
    // Neither factory may call Session() while it runs, since re-entering a static's initialiser
    // is undefined. The hook above calls it only when invoked.
    return IsWaylandSession() ? MakeWaylandSession() : x11::MakeX11Session();
  }();
  return *chosen;
}

void SetSessionForTests(TDesktopSession *Session) {
  TestSession = Session;
}

TRect TDesktopSession::WorkScreenRect() {
  QScreen *screen = WorkScreen();
  if (!screen) return {};
  const QPoint origin = screen->geometry().topLeft();
  // Origin from Qt, size from the metrics: a 1280 wide screen at x 1920 spans 1920 to 3200, the
  // right edge exclusive.
  const int32_t w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  return {origin.x(), origin.y(), origin.x() + w, origin.y() + h};
}

TScreenPicture::TScreenPicture(std::string FileName, std::vector<wayland::TOutput> Outputs,
                               std::string OutputName)
    : FFileName(std::move(FileName)), FOutputs(std::move(Outputs)),
      FOutputName(std::move(OutputName)) {}

TRect TScreenPicture::WorkScreenArea(int32_t Width, int32_t Height) const {
  return wayland::OutputAreaInPicture(FOutputs, FOutputName, Width, Height);
}

TScreenPicture::TScreenPicture(TScreenPicture &&Other) noexcept
    : FFileName(std::exchange(Other.FFileName, {})), FOutputs(std::move(Other.FOutputs)),
      FOutputName(std::move(Other.FOutputName)) {}

TScreenPicture &TScreenPicture::operator=(TScreenPicture &&Other) noexcept {
  // Without this test, assigning an object to itself would delete its own file.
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
  struct stat st;
  // lstat does not follow a symbolic link, so a link fails the regular-file test and stays.
  if (lstat(FFileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid())
    unlink(FFileName.c_str());
  FFileName.clear();
}

} // namespace ui
