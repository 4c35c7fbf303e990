// Command line of pgconvert.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "pgraphic/core/PixelGraphic.h"
#include "pgraphic/formats/FileFormat.h"

struct TConvertOptions {
  std::string Input, Output;
  bool Info = false;
  int32_t Index = 0;
  bool Resize = false;
  int32_t Width = 0, Height = 0;
  TStretchMode StretchMode = smPrecise;
  bool ReduceColors = false;
  TWriteResolution Colors = wrTrueColor;
  bool Dither = true;
  bool Raw = false; // PBM/PGM/PPM output in binary form
  bool Quiet = false;
  bool Help = false;
};

// A command line that cannot be understood; the text says why.
class EUsage : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name. Raises EUsage.
TConvertOptions ParseConvertOptions(const std::vector<std::string> &Args);

extern const char *const ConvertUsage;
