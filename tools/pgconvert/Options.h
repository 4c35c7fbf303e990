// Command line of pgconvert.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "pgraphic/core/PixelGraphic.h"
#include "pgraphic/formats/FileFormat.h"

// What --resize asks for: both sides, one side with the other following the
// picture's aspect, or a percentage of both.
struct TResize {
  enum TKind : uint8_t { rkNone, rkSize, rkWidth, rkHeight, rkPercent } Kind = rkNone;
  int32_t Width = 0, Height = 0;
  double Percent = 0;
  // The size for a picture of SourceWidth x SourceHeight (each side at least 1).
  void Apply(int32_t SourceWidth, int32_t SourceHeight, int32_t &W, int32_t &H) const;
};

struct TConvertOptions {
  std::vector<std::string> Inputs; // "-" is standard input
  // An output file, a folder (ends in "/" or exists as one), a pattern with
  // %s for the input's name without extension, or "-" for standard output.
  std::string Output;
  std::string Format; // writer's extension; "" = the output's extension
  bool Info = false;
  bool IndexGiven = false;
  int32_t Index = 0;
  TResize Resize;
  TStretchMode StretchMode = smPrecise;
  bool ReduceColors = false;
  TWriteResolution Colors = wrTrueColor;
  bool Dither = true;
  bool Raw = false; // PBM/PGM/PPM output in binary form
  // The library's display-gamma correction at load time. Off: a converter
  // keeps the pixel values as the file holds them.
  bool GammaCorrect = false;
  int32_t Jobs = 0; // 0: one per processor
  bool Quiet = false;
  bool Help = false;
  bool Version = false;
};

// A command line that cannot be understood; the text says why.
class EUsage : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name. Raises EUsage.
TConvertOptions ParseConvertOptions(const std::vector<std::string> &Args);

extern const char *const ConvertUsage;
