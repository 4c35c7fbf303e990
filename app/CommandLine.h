// The few options quillmark understands: --help and --version. Anything
// else on the command line is left to the toolkit as before.
#pragma once

#include <string>
#include <vector>

// The text for --help or --version, or "" when neither was asked for
// (the first of them on the command line wins).
std::string QuillmarkInfoText(const std::vector<std::string> &Args);
