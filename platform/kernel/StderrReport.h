// A message for a person when no window can show it: a report on stderr.
#pragma once

#include <string>

namespace kernel {

// Texts of the library break lines with "\r" (and "\r\r" for a blank line);
// the result breaks them with "\n" ("\r\n" stays one break).
std::string UnixLineBreaks(const std::string &Text);

// Writes "Caption: Text" (Text alone when Caption is empty) and a line break
// to stderr at once.
void ReportOnStderr(const std::string &Caption, const std::string &Text);

} // namespace kernel
