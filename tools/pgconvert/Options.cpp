/*
 * Turns the command line into a TConvertOptions and works out the size a --resize request gives.
 * The arguments are walked once: options store their checked values at once, while names are
 * collected and only divided into inputs and output after the loop, since -o and --info change
 * what a name means. Every refusal is an EUsage, so a caller gets either complete options or an
 * exception. TResize::Apply runs later, when the size of the picture is known.
 */
#include "tools/pgconvert/Options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

// The text contains "%s" and "N%", so it has to be printed as plain text, as main does with fputs,
// and not as a printf format. The defaults it names are the initial values in TConvertOptions;
// change both together.
const char *const ConvertUsage =
    "Usage: pgconvert [options] INPUT [OUTPUT]\n"
    "       pgconvert [options] -o OUTPUT INPUT...\n"
    "       pgconvert --info [--index N] INPUT...\n"
    "Reads each INPUT (BMP, DIB, RLE, PCX, PBM, PGM, PPM, TGA, TIFF, JPEG, PNG),\n"
    "optionally resamples it and reduces its colours, and writes it in the format\n"
    "of the output's extension (or of --format). INPUT '-' is standard input.\n"
    "\n"
    "OUTPUT is a file, a folder (ends in '/' or exists; the file keeps its name\n"
    "and takes the extension of --format), a pattern in which %s stands for the\n"
    "input's name without extension (out/%s-small.png; missing folders are made),\n"
    "or '-' for standard output (needs --format). Several inputs need a folder or\n"
    "a pattern. Devices, FIFOs and links are written through, never replaced.\n"
    "\n"
    "  -o, --output OUTPUT  where to write (see above)\n"
    "  --format EXT         output type by extension: bmp, dib, jpg, png, pbm,\n"
    "                       pgm, ppm, tga, tif, ...\n"
    "  -j, --jobs N         use N threads (default: one per processor): files at\n"
    "                       once, the rest on the rows of each picture\n"
    "  --info               print the format, sub-format, details, size, colours,\n"
    "                       bit count and image count of each INPUT\n"
    "  --index N            read image N of a multi-image file (default 0)\n"
    "  --resize SIZE        WxH, Wx or xH (the other side keeps the aspect), or N%\n"
    "  --stretch-mode MODE  fast, medium or precise (default precise)\n"
    "  --colors KIND        bw, 2, gray16, sys16, 16, gray256, 256 or true\n"
    "  --no-dither          reduce colours without error diffusion\n"
    "  --raw                write PBM, PGM and PPM in binary form (default: text)\n"
    "  --gamma-correct      correct the colours of a file that states its gamma\n"
    "                       (PNG gAMA) to the display gamma 1.8 (default: the\n"
    "                       pixel values are kept as the file holds them)\n"
    "  -q, --quiet          no progress bar and no warnings on stderr\n"
    "  -h, --help           show this text\n"
    "  --version            show the version\n"
    "\n"
    "Warnings are printed and the work goes on. A file that fails is named with\n"
    "its error and the others are still converted; the exit status is 0 only when\n"
    "every file was, and a run of several files ends with how many failed.\n";

namespace {

// Accepts plain decimal digits from Min to INT32_MAX. strtoll would also take leading blanks and a
// sign, hence the test of the first character: "+5" and " 5" are refused, and so is "12x", where
// end stops at the "x". errno is cleared first because strtoll sets it on overflow but does not
// reset it.
int32_t ParseInt(const std::string &Text, const std::string &Option, int32_t Min) {
  char *end = nullptr;
  errno = 0;
  const long long v = std::strtoll(Text.c_str(), &end, 10);
  if (Text.empty() || *end != '\0' || errno != 0 || v < Min || v > INT32_MAX ||
      !std::isdigit(static_cast<unsigned char>(Text[0])))
    throw EUsage("invalid value for " + Option + ": '" + Text + "'");
  return int32_t(v);
}

// Kind tells which of the other fields count, so when --resize is repeated the last one wins even
// if fields of the earlier one stay set.
void ParseResize(const std::string &Text, TResize &R) {
  const auto bad = [&] {
    return EUsage("invalid value for --resize: '" + Text + "' (expected WxH, Wx, xH or N%)");
  };
  try {
    if (!Text.empty() && Text.back() == '%') {
      const std::string n = Text.substr(0, Text.size() - 1);
      char *end = nullptr;
      errno = 0;
      const double p = std::strtod(n.c_str(), &end);
      // strtod also reads exponents, hexadecimal, "inf" and signs; the character test leaves only
      // digits and points. "1.2.3" passes that test but stops at its second point, which *end
      // catches.
      if (n.empty() || n.find_first_not_of("0123456789.") != std::string::npos || *end != '\0' ||
          errno != 0 || !std::isfinite(p) || p <= 0 || p > 1e6)
        throw bad();
      R.Kind = TResize::rkPercent;
      R.Percent = p;
      return;
    }
    // The first x divides the text, so "8x6x2" leaves "6x2" as the height, which ParseInt refuses.
    const size_t x = Text.find_first_of("xX");
    if (x == std::string::npos) throw bad();
    const std::string w = Text.substr(0, x), h = Text.substr(x + 1);
    if (w.empty() && h.empty()) throw bad();
    // 0 marks a side that was not given; a typed 0 cannot be mistaken for it, as ParseInt demands
    // at least 1 here.
    R.Width = w.empty() ? 0 : ParseInt(w, "--resize", 1);
    R.Height = h.empty() ? 0 : ParseInt(h, "--resize", 1);
    R.Kind = w.empty() ? TResize::rkHeight : h.empty() ? TResize::rkWidth : TResize::rkSize;
  } catch (const EUsage &) {
    // An error from ParseInt names one side only; this one shows the whole value and the expected
    // forms.
    throw bad();
  }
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
  // The match is exact, case included: "BW" is refused.
  for (const auto &k : kinds)
    if (Text == k.Name) return k.Value;
  throw EUsage("invalid value for --colors: '" + Text + "'");
}

std::string ParseFormat(std::string Text) {
  // One leading point is dropped, so ".PNG" and "png" both give "png".
  if (!Text.empty() && Text[0] == '.') Text.erase(0, 1);
  if (Text.empty() || Text.find_first_of("/%") != std::string::npos)
    throw EUsage("invalid value for --format: '" + Text + "'");
  return LowerCaseASCII(Text);
}

// A side scaled by Factor, rounded, kept within 1 .. INT32_MAX.
int32_t Scaled(double Side, double Factor) {
  const double v = std::round(Side * Factor);
  // The limits are tested on the double, because casting a value outside int32_t is undefined. A
  // side of 3 at 10% rounds to 0 and becomes 1.
  return v < 1 ? 1 : v > INT32_MAX ? INT32_MAX : int32_t(v);
}

} // namespace

// "800x" on a 1600 x 1200 picture scales the height by 800 / 1600 and gives 800 x 600. With rkNone
// the source size passes through, which a run that only reduces colours relies on.
void TResize::Apply(int32_t SourceWidth, int32_t SourceHeight, int32_t &W, int32_t &H) const {
  W = SourceWidth;
  H = SourceHeight;
  switch (Kind) {
  case rkNone:
    break;
  case rkSize:
    W = Width;
    H = Height;
    break;
  case rkWidth:
    W = Width;
    // A source without width has no aspect to keep and would divide by zero, so the given side is
    // used for both.
    H = SourceWidth > 0 ? Scaled(SourceHeight, double(Width) / SourceWidth) : Width;
    break;
  case rkHeight:
    H = Height;
    W = SourceHeight > 0 ? Scaled(SourceWidth, double(Height) / SourceHeight) : Height;
    break;
  case rkPercent:
    W = Scaled(SourceWidth, Percent / 100);
    H = Scaled(SourceHeight, Percent / 100);
    break;
  }
}

TConvertOptions ParseConvertOptions(const std::vector<std::string> &Args) {
  TConvertOptions o;
  std::vector<std::string> files;
  bool optionsEnded = false, outputGiven = false;
  for (size_t i = 0; i < Args.size(); ++i) {
    std::string arg = Args[i];
    // A lone "-" is a name, not an option, as it stands for a standard stream. After "--" names
    // may begin with "-" too.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=value", "--name value", "-j4" or "-j 4".
    std::string value;
    bool hasValue = false;
    const size_t eq = arg.find('=');
    // Only the first "=" separates, so the value may contain more of them.
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    } else if (arg[1] != '-' && arg.size() > 2 && (arg[1] == 'j' || arg[1] == 'o')) {
      // Only -j and -o take an attached value; other short options cannot be joined, and "-qh"
      // ends as unknown.
      value = arg.substr(2);
      arg = arg.substr(0, 2);
      hasValue = true;
    }
    // Without an attached value this takes the next argument and moves i past it, so the loop does
    // not see it again. That argument may begin with "-", which lets "-o -" name standard output.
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
      // Index 0 is also the default, so this flag is what tells that an index was asked for.
      o.IndexGiven = true;
    } else if (arg == "--resize") {
      ParseResize(needValue(), o.Resize);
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
    } else if (arg == "--gamma-correct") {
      noValue();
      o.GammaCorrect = true;
    } else if (arg == "--format") {
      o.Format = ParseFormat(needValue());
    } else if (arg == "-o" || arg == "--output") {
      if (outputGiven) throw EUsage("option " + arg + " given twice");
      o.Output = needValue();
      // An empty Output means that none was given, so "--output=" must not pass as a value.
      if (o.Output.empty()) throw EUsage("option " + arg + " needs a value");
      outputGiven = true;
    } else if (arg == "-j" || arg == "--jobs") {
      o.Jobs = ParseInt(needValue(), arg, 1);
    } else if (arg == "--quiet" || arg == "-q") {
      noValue();
      o.Quiet = true;
    } else if (arg == "--help" || arg == "-h") {
      noValue();
      o.Help = true;
    } else if (arg == "--version") {
      noValue();
      o.Version = true;
    } else {
      throw EUsage("unknown option " + arg);
    }
  }
  // Help and version need no files, so they leave before the checks below. The loop has finished
  // by then, and a bad option next to --help still raises.
  if (o.Help || o.Version) return o;
  if (files.empty()) throw EUsage("no input file given");
  if (outputGiven || o.Info) {
    // Every name is an input; the output, if any, came with -o.
    o.Inputs = files;
  } else {
    // Without -o two names are input and output; a third makes it unclear which is the output.
    if (files.size() > 2)
      throw EUsage("several inputs need -o FOLDER/ or -o PATTERN: '" + files[2] + "'");
    o.Inputs = {files[0]};
    if (files.size() == 2) o.Output = files[1];
  }
  // --info alone writes no file, so it may go without an output.
  if (o.Output.empty() && !o.Info) throw EUsage("no output file given");
  return o;
}
