// pgconvert: reads image files the library knows, optionally resamples them
// and reduces their colours, and writes them through the library's save
// path; several files at once on several threads.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pgraphic/PGraphicCore.h"
#include "pgraphic/Version.h"
#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/core/PGMessages.h"
#include "pgraphic/core/PixelGraphic.h"
#include "pgraphic/core/PixelGraphicIO.h"
#include "pgraphic/core/RowBands.h"
#include "pgraphic/formats/FileFormat.h"
#include "pgraphic/formats/FormatUtil.h"
#include "pgraphic/formats/PxM.h"
#include "pgraphic/formats/TIFF.h"
#include "platform/dib/Gdi.h"
#include "tools/pgconvert/Batch.h"
#include "tools/pgconvert/Info.h"
#include "tools/pgconvert/Options.h"
#include "tools/pgconvert/Progress.h"

namespace {

// Standard input is read once, whole, and shared by every use of "-".
constexpr size_t MaxStdinBytes = size_t(2) << 30;
std::vector<uint8_t> StdinData;

void ReadStdin() {
  uint8_t buf[1 << 16];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EStreamError("cannot read standard input");
    if (n == 0) break;
    if (StdinData.size() + size_t(n) > MaxStdinBytes)
      throw EStreamError("standard input is larger than 2 GiB");
    StdinData.insert(StdinData.end(), buf, buf + n);
  }
}

// An input as a stream: the file, or the bytes of standard input.
std::unique_ptr<TStream> OpenInput(const std::string &Input) {
  if (Input == "-")
    return std::make_unique<TFixedMemoryStream>(StdinData.data(), int64_t(StdinData.size()));
  return std::make_unique<TFileStream>(Input, fmOpenRead);
}

std::string InputExtension(const std::string &Input) {
  return Input == "-" ? "" : FileNameExtension(Input);
}

// Message texts break lines with "\r"; on one stderr line they become spaces.
std::string OneLine(const std::string &Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\r' || Text[i] == '\n') {
      while (i + 1 < Text.size() && (Text[i + 1] == '\r' || Text[i + 1] == '\n'))
        ++i;
      out += ' ';
    } else {
      out += Text[i];
    }
  }
  return out;
}

// One block per file, a blank line between them.
void PrintInfo(const TConvertOptions &O, const std::string &Input, bool &First) {
  std::unique_ptr<TStream> stream = OpenInput(Input);
  TFileFormatReader *reader = FindFileFormatReader(*stream, InputExtension(Input));
  if (!reader) throw EPGUnknownFileFormat(PGLangStr(lsUnknownFileFormat));
  std::string subFormat, details, colors;
  int32_t width = 0, height = 0, bitCount = 0, imageCount = 0;
  reader->GetInfo(*stream, O.Index, subFormat, details, width, height, colors, bitCount,
                  imageCount);
  const std::string ext = LowerCaseASCII(reader->GetExtension());
  if (!First) std::printf("\n");
  First = false;
  std::printf("File:        %s\n", InputName(Input).c_str());
  std::printf("Format:      %s (%s)\n", reader->GetDescription().c_str(),
              reader->GetExtension().c_str());
  std::printf("Sub-format:  %s\n", ReadableSubFormat(ext, subFormat).c_str());
  if (!details.empty()) std::printf("Details:     %s\n", details.c_str());
  std::printf("Size:        %d x %d\n", int(width), int(height));
  std::printf("Colors:      %s\n", ReadableColors(ext, subFormat, colors, bitCount).c_str());
  std::printf("Bit count:   %d\n", int(bitCount));
  std::printf("Images:      %d\n", int(imageCount));
  std::fflush(stdout);
}

void WriteStdout(const std::vector<uint8_t> &Data) {
  size_t done = 0;
  while (done < Data.size()) {
    const ssize_t n = write(STDOUT_FILENO, Data.data() + done, Data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw EStreamError(std::string("cannot write standard output: ") +
                         std::strerror(n == 0 ? EIO : errno));
    done += size_t(n);
  }
}

// The folder a pattern's output goes into, made when missing. Other
// threads may make it at the same time: an existing folder is no error.
void MakeFolderOf(const std::string &Output) {
  const std::filesystem::path folder = std::filesystem::path(Output).parent_path();
  std::error_code error;
  if (folder.empty() || std::filesystem::create_directories(folder, error) || !error) return;
  std::string why = error.message();
  if (!why.empty()) why[0] = char(std::toupper(static_cast<unsigned char>(why[0])));
  throw EStreamError("Cannot create folder \"" + folder.string() + "\". " + why);
}

// "27.9 GiB", "512.0 MiB".
std::string MemoryText(uint64_t Bytes) {
  char text[32];
  if (Bytes >= (uint64_t(1) << 30))
    std::snprintf(text, sizeof(text), "%.1f GiB", double(Bytes) / double(uint64_t(1) << 30));
  else
    std::snprintf(text, sizeof(text), "%.1f MiB", double(Bytes) / double(uint64_t(1) << 20));
  return text;
}

// The picture a resize or colour reduction makes could not be created: say
// how much memory it would take, then the library's message.
[[noreturn]] void TooLarge(const std::exception &Error, int32_t Width, int32_t Height,
                           int32_t BitCount) {
  const uint64_t bytes = uint64_t(DIBRowSize(Width, BitCount)) * uint64_t(Height);
  const uint64_t most = std::min<uint64_t>(gdi::MaxDIBSectionBytes, INT32_MAX);
  std::string text = "a " + std::to_string(Width) + " x " + std::to_string(Height) +
                     " picture of " + std::to_string(BitCount) +
                     (BitCount == 1 ? " bit" : " bits") + " per pixel needs " + MemoryText(bytes) +
                     " of memory";
  if (bytes > most) text += ", more than a picture may take (" + MemoryText(most) + ")";
  throw EPixelGraphic(text + ": " + Error.what());
}

int32_t BitCountOfKind(TWriteResolution Kind) {
  switch (Kind) {
  case wrBlackWhite:
  case wr2Colors:
    return 1;
  case wrGray16:
  case wrSys16:
  case wr16Colors:
    return 4;
  case wrGray256:
  case wr256Colors:
    return 8;
  default:
    return 24;
  }
}

// A message about an image index the file does not have, with the indexes
// it has; other messages as they are.
std::string WithImageCount(const TConvertOptions &O, const std::string &Input,
                           const std::string &Message) {
  if (!O.IndexGiven || O.Index == 0) return Message;
  try {
    std::unique_ptr<TStream> stream = OpenInput(Input);
    TFileFormatReader *reader = FindFileFormatReader(*stream, InputExtension(Input));
    if (!reader) return Message;
    std::string subFormat, details, colors;
    int32_t width = 0, height = 0, bitCount = 0, count = 0;
    reader->GetInfo(*stream, 0, subFormat, details, width, height, colors, bitCount, count);
    if (count <= 0 || O.Index < count) return Message;
    return Message + " (the file holds " + std::to_string(count) +
           (count == 1 ? " image: --index 0)"
                       : " images: --index 0 to " + std::to_string(count - 1) + ")");
  } catch (const std::exception &) {
    return Message;
  }
}

// One file. At most two pictures are held at a time: the one read and the
// one resampled or reduced from it.
void ConvertOne(const TConvertOptions &O, const TConvertJob &J, TProgressBar &Bar, size_t Slot) {
  auto source = std::make_unique<TPixelGraphic>();
  source->SetStretchMode(O.StretchMode);
  source->SetDither(O.Dither);
  Bar.Attach(*source, Slot);
  Bar.SetPhase(Slot, "Reading", 0, 0.4);
  {
    std::unique_ptr<TStream> stream = OpenInput(J.Input);
    LoadGraphicFromStream(*source, *stream, InputExtension(J.Input), O.Index);
  }

  std::unique_ptr<TPixelGraphic> target;
  if (O.Resize.Kind != TResize::rkNone || O.ReduceColors) {
    // One new graphic of the requested size and form, filled by one stretch copy.
    target = std::make_unique<TPixelGraphic>();
    target->SetStretchMode(O.StretchMode);
    target->SetDither(O.Dither);
    Bar.Attach(*target, Slot);
    Bar.SetPhase(Slot, "Converting", 0.4, 0.8);
    int32_t w = 0, h = 0;
    O.Resize.Apply(source->GetWidth(), source->GetHeight(), w, h);
    try {
      if (O.ReduceColors) {
        PrepareWriteResolution(*source, *target, w, h, O.Colors);
      } else {
        target->SetSize(w, h, source->GetColorRes());
        if (source->GetColorRes() != cr24Bit) target->CopyPaletteFrom(*source);
      }
    } catch (const EPixelGraphic &e) {
      TooLarge(e, w, h,
               O.ReduceColors ? BitCountOfKind(O.Colors) : BitCountOf(source->GetColorRes()));
    }
    if (!source->GetEmpty() && !target->GetEmpty()) target->StretchCopyFrom(*source);
    target->ClassifyPalette();
    source.reset();
  }
  TPixelGraphic &result = target ? *target : *source;

  Bar.SetPhase(Slot, "Writing", 0.8, 1);
  if (J.MakeFolder) MakeFolderOf(J.Output);
  if (J.Output == "-") {
    TMemoryStream out;
    SaveGraphic(result, false, "", J.Extension, &out);
    WriteStdout(out.Data());
  } else {
    SaveGraphic(result, true, J.Output, J.Extension, nullptr);
  }
}

// Processors this process may run on.
int32_t ProcessorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? int32_t(n) : 1;
}

// The input a thread works on, for the warnings it prints.
thread_local std::string CurrentInput;

} // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  TConvertOptions options;
  std::vector<TConvertJob> jobs;
  try {
    options = ParseConvertOptions(args);
    if (!options.Help && !options.Version) jobs = PlanConvertJobs(options);
  } catch (const EUsage &e) {
    std::fprintf(stderr, "pgconvert: %s\nTry 'pgconvert --help' for more information.\n", e.what());
    return 1;
  }
  if (options.Help) {
    std::fputs(ConvertUsage, stdout);
    return 0;
  }
  if (options.Version) {
    std::puts("pgconvert " PGRAPHIC_VERSION);
    return 0;
  }

  bool readsStdin = false, writesStdout = false;
  size_t toConvert = 0;
  for (const TConvertJob &j : jobs) {
    readsStdin = readsStdin || j.Input == "-";
    writesStdout = writesStdout || j.Output == "-";
    toConvert += j.Output.empty() && j.Error.empty() ? 0 : 1;
  }
  if (writesStdout && isatty(STDOUT_FILENO)) {
    std::fputs("pgconvert: standard output is a terminal; redirect it to a file or a pipe\n",
               stderr);
    return 1;
  }
  try {
    if (readsStdin) ReadStdin();
    // A folder named with a trailing "/" is made when it is missing.
    if (!options.Output.empty() && options.Output.back() == '/' &&
        options.Output.find('%') == std::string::npos)
      std::filesystem::create_directories(options.Output);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "pgconvert: %s\n", e.what());
    return 1;
  }

  const int32_t threadCount = options.Jobs > 0 ? options.Jobs : ProcessorCount();
  const int32_t workers =
      int32_t(std::max<size_t>(1, std::min<size_t>(toConvert, size_t(threadCount))));
  // Threads the files leave over work on the rows of one picture.
  PGThreadCount = std::max(1, threadCount / workers);
  TProgressBar bar(!options.Quiet && isatty(STDERR_FILENO), toConvert, size_t(workers));
  auto report = [&](const std::string &Input, const std::string &Text) {
    bar.Print("pgconvert: " + InputName(Input) + ": " + OneLine(Text) + "\n");
  };
  // Warnings of reading and saving are printed and answered with OK.
  SetPGWarningBoxHook([&](const std::string &Caption, const std::string &Text, bool) {
    if (!options.Quiet) report(CurrentInput, Caption + ": " + Text);
    return true;
  });

  std::atomic<size_t> failed{0};
  try {
    PGraphicCoreStartup();
    // The threads share the format lists; sorted once here, lookups only read them.
    SortFileFormatReaders();
    SortFileFormatWriters();
    PxMWriteBinary = options.Raw;
    GammaCorrection = options.GammaCorrect;
    // Every image of a multi-image TIFF counts when one is asked for by
    // index and for the image count of --info.
    if (options.Info || options.IndexGiven) TIFFReadAllImages = true;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "pgconvert: %s\n", OneLine(e.what()).c_str());
    return 1;
  }

  std::vector<bool> skip(jobs.size(), false);
  bool firstInfo = true;
  if (options.Info)
    for (size_t i = 0; i < jobs.size(); ++i) {
      try {
        PrintInfo(options, jobs[i].Input, firstInfo);
      } catch (const std::exception &e) {
        report(jobs[i].Input, WithImageCount(options, jobs[i].Input, e.what()));
        ++failed;
        skip[i] = true;
      }
    }

  // Workers take the next job until none is left; a failed file does not
  // stop the others.
  std::atomic<size_t> next{0};
  auto work = [&](size_t Slot) {
    for (size_t i; (i = next++) < jobs.size();) {
      const TConvertJob &j = jobs[i];
      if (j.Output.empty() && j.Error.empty()) continue;
      CurrentInput = j.Input;
      if (!j.Error.empty()) {
        report(j.Input, j.Error);
        ++failed;
      } else if (skip[i]) {
        // Its error is printed already.
      } else {
        try {
          ConvertOne(options, j, bar, Slot);
        } catch (const std::exception &e) {
          report(j.Input, WithImageCount(options, j.Input, e.what()));
          ++failed;
        }
      }
      bar.FileDone(Slot);
    }
  };
  std::vector<std::thread> threads;
  for (int32_t t = 1; t < workers; ++t)
    threads.emplace_back(work, size_t(t));
  work(0);
  for (std::thread &t : threads)
    t.join();

  bar.Clear();
  if (failed > 0 && jobs.size() > 1)
    std::fprintf(stderr, "pgconvert: %zu of %zu files failed\n", failed.load(), jobs.size());
  PGraphicCoreShutdown();
  return failed > 0 ? 1 : 0;
}
