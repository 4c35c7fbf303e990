#include "app/CommandLine.h"

#include <utility>

#include "pgraphic/Version.h"

namespace {

const char *const Usage = "Usage: quillmark [--help | --version | --recall]\n";

const char *const Help =
    "Freezes the screen and lets you mark a rectangle on it for the print program\n"
    "Kestrune. Needs an X11 display (DISPLAY) or a Wayland session (WAYLAND_DISPLAY)\n"
    "with the desktop portal.\n"
    "\n"
    "  Begin selecting     freeze the screen and drag a rectangle\n"
    "  Enter, right click  show the rectangle; hand it over, go on, hide or exit\n"
    "  Alt+Shift+F12       bring the start dialog to the front while it is shown\n"
    "\n"
    "The selection is written to $BRIVO_REGISTRY, by default\n"
    "/var/lib/brivo/HKEY_LOCAL_MACHINE.reg; members of the group brivo may write it.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "  --recall   bring the running quillmark's start dialog to the front (for a\n"
    "             key binding of the desktop); a second start does the same\n";

TQuillmarkCommand Exit(std::string Out, std::string Err, int ExitCode) {
  TQuillmarkCommand command;
  command.Kind = TQuillmarkCommand::qcExit;
  command.Out = std::move(Out);
  command.Err = std::move(Err);
  command.ExitCode = ExitCode;
  return command;
}

} // namespace

TQuillmarkCommand ParseQuillmarkCommandLine(const std::vector<std::string> &Args) {
  for (const std::string &arg : Args) {
    if (arg == "--") break;
    if (arg == "--version" || arg == "-v") return Exit("quillmark " PGRAPHIC_VERSION "\n", "", 0);
    if (arg == "--help" || arg == "-h") return Exit(std::string(Usage) + Help, "", 0);
  }
  TQuillmarkCommand command;
  bool options = true;
  for (const std::string &arg : Args) {
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--recall") {
      command.Kind = TQuillmarkCommand::qcRecall;
    } else {
      const bool isOption = options && arg.size() > 1 && arg[0] == '-';
      return Exit(
          "",
          "quillmark: " + std::string(isOption ? "unknown option " : "unexpected argument ") + "'" +
              arg + "'\n" + Usage,
          1);
    }
  }
  return command;
}
