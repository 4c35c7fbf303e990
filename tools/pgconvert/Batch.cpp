/*
 * Plans a batch: turns the inputs and the output choice into one job per input, in the same order,
 * before a picture is read or written. PlanConvertJobs first settles what holds for the whole run,
 * raising EUsage, then names each job's output from a folder, a pattern or a plain file name. A
 * problem with one input goes into that job's Error, so the other jobs stay usable.
 */
#include "tools/pgconvert/Batch.h"

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

bool IsPattern(const std::string &Output) {
  return Output.find('%') != std::string::npos;
}

// The pattern with %s replaced by Stem and %% by %. Raises EUsage for any
// other %-sequence.
std::string ExpandPattern(const std::string &Pattern, const std::string &Stem) {
  std::string out;
  for (size_t i = 0; i < Pattern.size(); ++i) {
    if (Pattern[i] != '%') {
      out += Pattern[i];
      continue;
    }
    // A lone % at the end gives '\0' here and ends in the error. Pairs are consumed whole, so
    // "%%s" yields a literal "%s", not the stem.
    const char next = i + 1 < Pattern.size() ? Pattern[i + 1] : '\0';
    if (next == 's')
      out += Stem;
    else if (next == '%')
      out += '%';
    else
      throw EUsage("invalid output pattern '" + Pattern + "': only %s and %% may follow %");
    ++i;
  }
  return out;
}

// "photos/cat.png" -> "cat".
std::string Stem(const std::string &Input) {
  return fs::path(Input).stem().string();
}

// The extension as the input's name has it ("PNG" stays "PNG"), without dot.
std::string OwnExtension(const std::string &Input) {
  // Both "notes" and the dot file ".png" have an empty extension here.
  const std::string e = fs::path(Input).extension().string();
  return e.empty() ? "" : e.substr(1);
}

} // namespace

std::string InputName(const std::string &Input) {
  return Input == "-" ? "standard input" : Input;
}

bool IsFolderOutput(const std::string &Output) {
  if (!Output.empty() && Output.back() == '/') return true;
  std::error_code ec;
  // The error_code overload makes a path that can't be examined count as no folder instead of
  // throwing.
  return fs::is_directory(Output, ec);
}

std::vector<TConvertJob> PlanConvertJobs(const TConvertOptions &O) {
  std::vector<TConvertJob> jobs;
  for (const std::string &in : O.Inputs)
    jobs.push_back({in, "", "", ""});
  if (O.Output.empty()) return jobs;

  const std::string &out = O.Output;
  const bool several = O.Inputs.size() > 1;
  if (out == "-") {
    if (several) throw EUsage("only one input can be written to standard output");
    if (O.Format.empty()) throw EUsage("writing to standard output needs --format");
    jobs[0].Output = "-";
    jobs[0].Extension = O.Format;
    return jobs;
  }
  if (IsPattern(out)) {
    ExpandPattern(out, ""); // checks the pattern once for all
    if (several && out.find("%s") == std::string::npos)
      throw EUsage("the output pattern '" + out + "' has no %s: every input would overwrite " +
                   "the same file");
  } else if (!IsFolderOutput(out) && several) {
    throw EUsage("several inputs need -o FOLDER/ or -o PATTERN (with %s), not the file '" + out +
                 "'");
  }

  const bool folder = !IsPattern(out) && IsFolderOutput(out);
  std::map<std::string, std::string> taken; // output -> first input writing it
  for (TConvertJob &j : jobs) {
    if ((folder || IsPattern(out)) && j.Input == "-") {
      j.Error = "standard input has no name to make an output name from; use -o FILE or -o -";
      continue;
    }
    if (folder) {
      const std::string ext = O.Format.empty() ? OwnExtension(j.Input) : O.Format;
      if (ext.empty()) {
        j.Error = "no output type: the input has no extension; use --format";
        continue;
      }
      j.Output = (fs::path(out) / (Stem(j.Input) + "." + ext)).string();
    } else if (IsPattern(out)) {
      j.Output = ExpandPattern(out, Stem(j.Input));
      j.MakeFolder = true;
    } else {
      j.Output = out;
    }
    // A given format wins over the name: "x.dat" with format png gets the extension png.
    j.Extension = O.Format.empty() ? FileNameExtension(j.Output) : O.Format;
    if (j.Extension.empty()) {
      j.Error = "the output " + j.Output +
                " has no extension to choose the type by; give it with --format";
      j.Output.clear();
      continue;
    }
    // a/cat.png and b/cat.png sent to out/ both give out/cat.png: the first input keeps it, a
    // later one gets the error. Normalizing makes out/./cat.png the same key, but it works on the
    // text alone and follows no symbolic links.
    const std::string key = fs::path(j.Output).lexically_normal().string();
    const auto [it, fresh] = taken.emplace(key, j.Input);
    if (!fresh) {
      j.Error = "its output " + j.Output + " is also the output of " + InputName(it->second);
      j.Output.clear();
    }
  }
  return jobs;
}
