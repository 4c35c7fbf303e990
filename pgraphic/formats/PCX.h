// PCX files (read only): run-length encoded Paintbrush images of 1, 4, 8 and
// 24 bits per pixel.
#pragma once

#include "pgraphic/formats/FileFormat.h"

class TPCXFileFormatReader : public TFileFormatReader {
public:
  TPCXFileFormatReader();
  bool MatchesSignature(const uint8_t Header[17]) const override;
  void Read(TStream &Stream, TPixelGraphic &Graphic, int32_t Index) override;
  void GetInfo(TStream &Stream, int32_t Index, std::string &SubFormat, std::string &Details,
               int32_t &Width, int32_t &Height, std::string &Colors, int32_t &BitCount,
               int32_t &ImageCount) override;
};
