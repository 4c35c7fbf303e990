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
#include "platform/ui/DisplayCheck.h"

int main(int argc, char **argv) {
  const TQuillmarkCommand command = ParseQuillmarkCommandLine({argv + 1, argv + argc});
  std::fputs(command.Out.c_str(), stdout);
  std::fputs(command.Err.c_str(), stderr);
  if (command.Kind == TQuillmarkCommand::qcExit) return command.ExitCode;
  if (command.Kind == TQuillmarkCommand::qcRecall) {
    if (TSingleInstance::Recall()) return 0;
    std::fprintf(stderr, "quillmark: no running quillmark to recall\n");
    return 1;
  }
  TSingleInstance instance;
  if (!instance.Acquire()) {
    if (TSingleInstance::Recall()) return 0;
    std::fprintf(stderr, "quillmark: another quillmark runs but does not answer\n");
    return 1;
  }
  // Qt must not abort for want of a display: one line says what is wrong.
  if (const std::string problem = ui::DisplayProblem(); !problem.empty()) {
    std::fprintf(stderr, "quillmark: %s\n", problem.c_str());
    return 1;
  }
  // One image pixel is one screen pixel: no scaling of any kind.
  unsetenv("QT_SCREEN_SCALE_FACTORS");
  unsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
  ui::TApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false); // closing the selection window ends the program
  PGraphicStartup();
  app.SetTitle("Brivo - Kestrune/Quillmark");
  instance.Listen([] { TSelStartDlg::RecallShown(); });
  {
    TRectMainForm rectMainForm;
    if (!rectMainForm.GetEnded()) {
      ui::GuardedCall([&] { rectMainForm.ShowSelectionWindow(); });
      app.Run();
    }
  }
  instance.StopListening();
  PGraphicShutdown();
  return 0;
}
