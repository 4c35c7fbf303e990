// The command line: --help and --version print and end well, --recall asks
// for the running one, and anything else is refused with the usage and
// status 1 instead of starting as if nothing had been given.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

const std::string UsageLine = "Usage: quillmark [--help | --version | --recall]\n";

struct TCase {
  std::vector<std::string> Args;
  TQuillmarkCommand::TKind Kind;
  int ExitCode;
  std::string Err; // exactly; "" for none
};

TEST(CommandLine, KindExitCodeAndErrorText) {
  const TCase cases[] = {
      {{}, TQuillmarkCommand::qcStart, 0, ""},
      {{"--"}, TQuillmarkCommand::qcStart, 0, ""},
      {{"--recall"}, TQuillmarkCommand::qcRecall, 0, ""},
      {{"--recall", "--"}, TQuillmarkCommand::qcRecall, 0, ""},
      {{"--bogus"},
       TQuillmarkCommand::qcExit,
       1,
       "quillmark: unknown option '--bogus'\n" + UsageLine},
      {{"-x"}, TQuillmarkCommand::qcExit, 1, "quillmark: unknown option '-x'\n" + UsageLine},
      // The toolkit's own options are not passed on any more.
      {{"-platform", "xcb"},
       TQuillmarkCommand::qcExit,
       1,
       "quillmark: unknown option '-platform'\n" + UsageLine},
      {{"--recall", "--bogus"},
       TQuillmarkCommand::qcExit,
       1,
       "quillmark: unknown option '--bogus'\n" + UsageLine},
      {{"file.png"},
       TQuillmarkCommand::qcExit,
       1,
       "quillmark: unexpected argument 'file.png'\n" + UsageLine},
      {{"-"}, TQuillmarkCommand::qcExit, 1, "quillmark: unexpected argument '-'\n" + UsageLine},
      // After "--" nothing is an option, and nothing is taken either.
      {{"--", "--recall"},
       TQuillmarkCommand::qcExit,
       1,
       "quillmark: unexpected argument '--recall'\n" + UsageLine},
      {{"--", "--help"},
       TQuillmarkCommand::qcExit,
       1,
       "quillmark: unexpected argument '--help'\n" + UsageLine},
      // Help and version win over everything else before "--".
      {{"--bogus", "--version"}, TQuillmarkCommand::qcExit, 0, ""},
      {{"--recall", "-h"}, TQuillmarkCommand::qcExit, 0, ""},
  };
  for (const TCase &c : cases) {
    std::string shown;
    for (const std::string &arg : c.Args)
      shown += " " + arg;
    const TQuillmarkCommand command = ParseQuillmarkCommandLine(c.Args);
    EXPECT_EQ(command.Kind, c.Kind) << shown;
    EXPECT_EQ(command.ExitCode, c.ExitCode) << shown;
    EXPECT_EQ(command.Err, c.Err) << shown;
    if (c.Kind != TQuillmarkCommand::qcExit || c.ExitCode != 0) {
      EXPECT_EQ(command.Out, "") << shown;
    }
  }
}

TEST(CommandLine, HelpAndVersionPrintOnStandardOutput) {
  const TQuillmarkCommand version = ParseQuillmarkCommandLine({"--version"});
  EXPECT_EQ(version.Out.rfind("quillmark ", 0), 0U);
  EXPECT_EQ(version.Out.back(), '\n');
  EXPECT_EQ(ParseQuillmarkCommandLine({"-v"}).Out, version.Out);
  // The first of them wins.
  EXPECT_EQ(ParseQuillmarkCommandLine({"--version", "--help"}).Out, version.Out);

  const TQuillmarkCommand help = ParseQuillmarkCommandLine({"--help"});
  EXPECT_EQ(help.Out.rfind(UsageLine, 0), 0U);
  EXPECT_NE(help.Out.find("--recall"), std::string::npos);
  EXPECT_EQ(ParseQuillmarkCommandLine({"-h"}).Out, help.Out);
  EXPECT_EQ(help.Err, "");
}

} // namespace
