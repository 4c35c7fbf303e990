// pgconvert: reads any image file the library knows, optionally resamples it
// and reduces its colours, and writes it through the library's save path.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "pgraphic/PGraphic.h"
#include "pgraphic/core/PGMessages.h"
#include "pgraphic/core/PixelGraphicIO.h"
#include "pgraphic/formats/FileFormat.h"
#include "pgraphic/formats/PxM.h"
#include "platform/ui/MessageBox.h"
#include "tools/pgconvert/Options.h"
#include "tools/pgconvert/Progress.h"

namespace {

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

void PrintInfo(const TConvertOptions &O) {
  TFileStream stream(O.Input, fmOpenRead);
  TFileFormatReader *reader = FindFileFormatReader(stream, FileNameExtension(O.Input));
  if (!reader) throw EPGUnknownFileFormat(PGLangStr(lsUnknownFileFormat));
  std::string subFormat, details, colors;
  int32_t width = 0, height = 0, bitCount = 0, imageCount = 0;
  reader->GetInfo(stream, O.Index, subFormat, details, width, height, colors, bitCount, imageCount);
  std::printf("File:        %s\n", O.Input.c_str());
  std::printf("Format:      %s (%s)\n", reader->GetDescription().c_str(),
              reader->GetExtension().c_str());
  std::printf("Sub-format:  %s\n", subFormat.c_str());
  std::printf("Details:     %s\n", details.c_str());
  std::printf("Size:        %d x %d\n", int(width), int(height));
  std::printf("Colors:      %s\n", colors.c_str());
  std::printf("Bit count:   %d\n", int(bitCount));
  std::printf("Images:      %d\n", int(imageCount));
  std::fflush(stdout);
}

void Convert(const TConvertOptions &O, TProgressBar &Bar) {
  TPixelGraphic source;
  source.SetStretchMode(O.StretchMode);
  source.SetDither(O.Dither);
  Bar.Attach(source);
  Bar.SetPhase("Reading");
  {
    TFileStream stream(O.Input, fmOpenRead);
    LoadGraphicFromStream(source, stream, FileNameExtension(O.Input), O.Index);
  }

  TPixelGraphic *result = &source;
  std::unique_ptr<TPixelGraphic> target;
  if (O.Resize || O.ReduceColors) {
    // One new graphic of the requested size and form, filled by one stretch copy.
    target = std::make_unique<TPixelGraphic>();
    target->SetStretchMode(O.StretchMode);
    target->SetDither(O.Dither);
    Bar.Attach(*target);
    Bar.SetPhase("Converting");
    const int32_t w = O.Resize ? O.Width : source.GetWidth();
    const int32_t h = O.Resize ? O.Height : source.GetHeight();
    if (O.ReduceColors) {
      PrepareWriteResolution(source, *target, w, h, O.Colors);
    } else {
      target->SetSize(w, h, source.GetColorRes());
      if (source.GetColorRes() != cr24Bit) target->CopyPaletteFrom(source);
    }
    if (!source.GetEmpty() && !target->GetEmpty()) target->StretchCopyFrom(source);
    target->ClassifyPalette();
    result = target.get();
  }

  Bar.SetPhase("Writing");
  PxMWriteBinary = O.Raw;
  result->SaveToFile(O.Output);
}

} // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  TConvertOptions options;
  try {
    options = ParseConvertOptions(args);
  } catch (const EUsage &e) {
    std::fprintf(stderr, "pgconvert: %s\nTry 'pgconvert --help' for more information.\n", e.what());
    return 1;
  }
  if (options.Help) {
    std::fputs(ConvertUsage, stdout);
    return 0;
  }

  TProgressBar bar(!options.Quiet && isatty(STDERR_FILENO));
  // Warnings of reading and saving are printed and answered with OK.
  ui::SetMessageBoxHook([&](const std::string &Text, const std::string &Caption, unsigned) {
    if (!options.Quiet) {
      bar.Clear();
      std::fprintf(stderr, "pgconvert: %s: %s\n", Caption.c_str(), OneLine(Text).c_str());
    }
    return ui::IDOK;
  });

  int status = 0;
  try {
    PGraphicStartup();
    if (options.Info) PrintInfo(options);
    if (!options.Output.empty()) Convert(options, bar);
  } catch (const std::exception &e) {
    bar.Clear();
    std::fprintf(stderr, "pgconvert: %s\n", OneLine(e.what()).c_str());
    status = 1;
  }
  bar.Clear();
  PGraphicShutdown();
  return status;
}
