/*
 * Turns the arguments into a TQuillmarkCommand and prints nothing itself: the texts and exit code
 * travel back in the result for the caller to act on. The arguments are gone through twice, first
 * for a request for help or the version, then to accept or refuse what is there. With no arguments
 * both loops do nothing and the default command, a plain start, comes back.
 */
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
  TQuillmarkCommand Command;
  Command.Kind = TQuillmarkCommand::qcExit;
  Command.Out = std::move(Out);
  Command.Err = std::move(Err);
  Command.ExitCode = ExitCode;
  return Command;
}

} // namespace

TQuillmarkCommand ParseQuillmarkCommandLine(const std::vector<std::string> &Args) {
  for (const std::string &Arg : Args) {
    // Words after "--" are not options, so "-- --help" shows no help; the second loop refuses it
    // as an unexpected argument.
    if (Arg == "--") break;
    if (Arg == "--version" || Arg == "-v") return Exit("quillmark " PGRAPHIC_VERSION "\n", "", 0);
    if (Arg == "--help" || Arg == "-h") return Exit(std::string(Usage) + Help, "", 0);
  }
  TQuillmarkCommand Command;
  bool Options = true;
  for (const std::string &Arg : Args) {
    if (Options && Arg == "--") {
      Options = false;
    } else if (Options && Arg == "--recall") {
      // No return here: the rest is still checked, so "--recall x" ends as an error.
      Command.Kind = TQuillmarkCommand::qcRecall;
    } else {
      // A lone "-" or an empty argument is reported as an argument, not an option. After "--"
      // everything is, a second "--" included.
      const bool IsOption = Options && Arg.size() > 1 && Arg[0] == '-';
      return Exit(
          "",
          "quillmark: " + std::string(IsOption ? "unknown option " : "unexpected argument ") + "'" +
              Arg + "'\n" + Usage,
          1);
    }
  }
  return Command;
}
