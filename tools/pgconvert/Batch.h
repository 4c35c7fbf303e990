// The files of one pgconvert run: which input goes to which output with
// which writer.
#pragma once

#include <string>
#include <vector>

#include "tools/pgconvert/Options.h"

struct TConvertJob {
  std::string Input;       // "-" is standard input
  std::string Output;      // "" (nothing to write), a file, or "-" for standard output
  std::string Extension;   // chooses the writer
  std::string Error;       // why this file cannot be converted, found before any work
  bool MakeFolder = false; // the output's folder is made when missing (pattern outputs)
};

// One job per input, in the order given. Raises EUsage when the output
// cannot serve these inputs at all (a single file for several inputs, a
// pattern without %s...). Two inputs that would write the same file: the
// second one's job carries an error, so that nothing is overwritten.
std::vector<TConvertJob> PlanConvertJobs(const TConvertOptions &O);

// The input's name in messages.
std::string InputName(const std::string &Input);

// True when Output names a folder: ends in "/" or is an existing folder.
bool IsFolderOutput(const std::string &Output);
