// quillmark: freezes the screen and lets the user mark a rectangle for the
// print tool Kestrune. No arguments but --help, --version and --recall (any
// other is refused with the usage and status 1); the exit code is 0 however
// it ends, except that without a display it says so and ends with 1. One
// runs per user: a second start, or `quillmark --recall` (for a desktop's
// key binding), brings the running one's start dialog to the front.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/CommandLine.h"
#include "app/RectMain.h"
#include "app/SingleInstance.h"
#include "app/rs.h"
#include "pgraphic/PGraphic.h"
#include "platform/ui/Application.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/DisplayCheck.h"

// Xlib last: its macros (Bool, Status...) clash with Qt's names.
#include <X11/Xlib.h>

namespace {

// The tool grabs the screen and a global key of an X11 desktop: Qt is to
// use xcb unless told otherwise, and must not abort for want of a display.
bool CheckDisplay() {
  const char *Platform = std::getenv("QT_QPA_PLATFORM");
  if (!Platform || !*Platform) {
    // A Wayland session runs on Qt's wayland platform, others on xcb.
    setenv("QT_QPA_PLATFORM", ui::DefaultPlatform().c_str(), 1);
    Platform = std::getenv("QT_QPA_PLATFORM");
  }
  if (std::strncmp(Platform, "wayland", 7) == 0 && !std::strchr(Platform, ';')) {
    const std::string Problem = ui::WaylandDisplayProblem();
    if (!Problem.empty()) std::fprintf(stderr, "quillmark: %s\n", Problem.c_str());
    return Problem.empty();
  }
  if (std::strncmp(Platform, "xcb", 3) != 0) return true;
  Display *Dpy = XOpenDisplay(nullptr);
  if (!Dpy) {
    const char *Name = std::getenv("DISPLAY");
    std::fprintf(stderr, "quillmark: cannot open the X11 display \"%s\" (is DISPLAY set?)\n",
                 Name ? Name : "");
    return false;
  }
  const std::string Problem = ui::X11VisualProblem(Dpy);
  XCloseDisplay(Dpy);
  if (!Problem.empty()) std::fprintf(stderr, "quillmark: %s\n", Problem.c_str());
  return Problem.empty();
}

} // namespace

int main(int argc, char **argv) {
  const TQuillmarkCommand Command = ParseQuillmarkCommandLine({argv + 1, argv + argc});
  std::fputs(Command.Out.c_str(), stdout);
  std::fputs(Command.Err.c_str(), stderr);
  if (Command.Kind == TQuillmarkCommand::qcExit) return Command.ExitCode;
  if (Command.Kind == TQuillmarkCommand::qcRecall) {
    if (TSingleInstance::Recall()) return 0;
    std::fprintf(stderr, "quillmark: no running quillmark to recall\n");
    return 1;
  }
  TSingleInstance Instance;
  if (!Instance.Acquire()) {
    if (TSingleInstance::Recall()) return 0;
    std::fprintf(stderr, "quillmark: another quillmark runs but does not answer\n");
    return 1;
  }
  if (!CheckDisplay()) return 1;
  // One image pixel is one screen pixel: no scaling of any kind.
  unsetenv("QT_SCREEN_SCALE_FACTORS");
  unsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
  ui::TApplication App(argc, argv);
  App.setQuitOnLastWindowClosed(false); // closing the selection window ends the program
  PGraphicStartup();
  App.SetTitle("Brivo - Kestrune/Quillmark");
  Instance.Listen([] { TSelStartDlg::RecallShown(); });
  {
    TRectMainForm RectMainForm;
    if (!RectMainForm.GetEnded()) {
      ui::GuardedCall([&] { RectMainForm.ShowSelectionWindow(); });
      App.Run();
    }
  }
  Instance.StopListening();
  PGraphicShutdown();
  return 0;
}
