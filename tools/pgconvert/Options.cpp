#include "tools/pgconvert/Options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

const char *const ConvertUsage =
    "Usage: pgconvert [options] INPUT [OUTPUT]\n"
    "Reads INPUT (BMP, DIB, RLE, PCX, PBM, PGM, PPM, TGA, TIFF, JPEG, PNG), optionally\n"
    "resamples it and reduces its colours, and writes OUTPUT in the format of its\n"
    "extension.\n"
    "\n"
    "  --info                 print the format, sub-format, details, size, colours,\n"
    "                         bit count and image count of INPUT\n"
    "  --index N              read image N of a multi-image file (default 0)\n"
    "  --resize WxH           resample to W x H pixels\n"
    "  --stretch-mode MODE    fast, medium or precise (default precise)\n"
    "  --colors KIND          bw, 2, gray16, sys16, 16, gray256, 256 or true\n"
    "  --no-dither            reduce colours without error diffusion\n"
    "  --raw                  write PBM, PGM and PPM in binary form (default: plain text)\n"
    "  --quiet                no progress bar and no warnings on stderr\n"
    "  --help                 show this text\n"
    "\n"
    "Warnings are printed and the conversion goes on; errors end it with status 1.\n";

namespace {

int32_t ParseInt(const std::string &Text, const std::string &Option, int32_t Min) {
  char *end = nullptr;
  errno = 0;
  const long long v = std::strtoll(Text.c_str(), &end, 10);
  if (Text.empty() || *end != '\0' || errno != 0 || v < Min || v > INT32_MAX)
    throw EUsage("invalid value for " + Option + ": '" + Text + "'");
  return int32_t(v);
}

void ParseSize(const std::string &Text, TConvertOptions &O) {
  const size_t x = Text.find_first_of("xX");
  try {
    if (x == std::string::npos) throw EUsage("no x");
    O.Width = ParseInt(Text.substr(0, x), "--resize", 1);
    O.Height = ParseInt(Text.substr(x + 1), "--resize", 1);
  } catch (const EUsage &) {
    throw EUsage("invalid value for --resize: '" + Text + "' (expected WxH)");
  }
  O.Resize = true;
}

TStretchMode ParseStretchMode(const std::string &Text) {
  if (Text == "fast") return smFast;
  if (Text == "medium") return smMedium;
  if (Text == "precise") return smPrecise;
  throw EUsage("invalid value for --stretch-mode: '" + Text + "'");
}

TWriteResolution ParseColors(const std::string &Text) {
  static const struct {
    const char *Name;
    TWriteResolution Value;
  } kinds[] = {{"bw", wrBlackWhite}, {"2", wr2Colors},     {"gray16", wrGray16},
               {"sys16", wrSys16},   {"16", wr16Colors},   {"gray256", wrGray256},
               {"256", wr256Colors}, {"true", wrTrueColor}};
  for (const auto &k : kinds)
    if (Text == k.Name) return k.Value;
  throw EUsage("invalid value for --colors: '" + Text + "'");
}

} // namespace

TConvertOptions ParseConvertOptions(const std::vector<std::string> &Args) {
  TConvertOptions o;
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (size_t i = 0; i < Args.size(); ++i) {
    std::string arg = Args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=value" or "--name value".
    std::string value;
    bool hasValue = false;
    const size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    auto needValue = [&]() -> const std::string & {
      if (!hasValue) {
        if (i + 1 >= Args.size()) throw EUsage("option " + arg + " needs a value");
        value = Args[++i];
        hasValue = true;
      }
      return value;
    };
    auto noValue = [&]() {
      if (hasValue) throw EUsage("option " + arg + " takes no value");
    };
    if (arg == "--info") {
      noValue();
      o.Info = true;
    } else if (arg == "--index") {
      o.Index = ParseInt(needValue(), arg, 0);
    } else if (arg == "--resize") {
      ParseSize(needValue(), o);
    } else if (arg == "--stretch-mode") {
      o.StretchMode = ParseStretchMode(needValue());
    } else if (arg == "--colors") {
      o.Colors = ParseColors(needValue());
      o.ReduceColors = true;
    } else if (arg == "--no-dither") {
      noValue();
      o.Dither = false;
    } else if (arg == "--raw") {
      noValue();
      o.Raw = true;
    } else if (arg == "--quiet" || arg == "-q") {
      noValue();
      o.Quiet = true;
    } else if (arg == "--help" || arg == "-h") {
      noValue();
      o.Help = true;
    } else {
      throw EUsage("unknown option " + arg);
    }
  }
  if (o.Help) return o;
  if (files.empty()) throw EUsage("no input file given");
  if (files.size() > 2) throw EUsage("too many files given: '" + files[2] + "'");
  o.Input = files[0];
  if (files.size() == 2) o.Output = files[1];
  if (o.Output.empty() && !o.Info) throw EUsage("no output file given");
  return o;
}
