#include "platform/kernel/StderrReport.h"

#include <cstdio>

namespace kernel {

std::string UnixLineBreaks(const std::string &Text) {
  std::string Result;
  Result.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '\r') {
      Result += '\n';
      if (I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
    } else {
      Result += Text[I];
    }
  }
  return Result;
}

void ReportOnStderr(const std::string &Caption, const std::string &Text) {
  const std::string Line = (Caption.empty() ? "" : Caption + ": ") + UnixLineBreaks(Text) + "\n";
  std::fwrite(Line.data(), 1, Line.size(), stderr);
  std::fflush(stderr);
}

} // namespace kernel
