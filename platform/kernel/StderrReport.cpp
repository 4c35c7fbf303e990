/*
 * Turns a message's line breaks into newlines and writes it to stderr behind its caption.
 */
#include "platform/kernel/StderrReport.h"

#include <cstdio>

namespace kernel {

std::string UnixLineBreaks(const std::string &Text) {
  std::string result;
  result.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\r') {
      result += '\n';
      // Skips the second half of a "\r\n" pair: "a\r\nb" gives one break, "a\r\rb" two.
      if (i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    } else {
      result += Text[i];
    }
  }
  return result;
}

void ReportOnStderr(const std::string &Caption, const std::string &Text) {
  const std::string line = (Caption.empty() ? "" : Caption + ": ") + UnixLineBreaks(Text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

} // namespace kernel
