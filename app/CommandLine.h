// The few options quillmark understands: --help, --version and --recall.
// Anything else is refused with the usage, so that a mistyped option does
// not start the tool as if nothing had been given.
#pragma once

#include <string>
#include <vector>

// What a command line asks for, and what is to be printed first.
struct TQuillmarkCommand {
  enum TKind {
    qcStart,  // no options: the tool starts
    qcRecall, // --recall: the running one's start dialog comes to the front
    qcExit    // --help, --version, or a wrong command line: print and end
  };
  TKind Kind = qcStart;
  std::string Out; // for standard output
  std::string Err; // for standard error
  int ExitCode = 0;
};

// Args without the program's name. --help or --version anywhere wins (the
// first of them); otherwise an argument other than --recall is an error.
// "--" ends the options; no arguments are taken after it either.
TQuillmarkCommand ParseQuillmarkCommandLine(const std::vector<std::string> &Args);
