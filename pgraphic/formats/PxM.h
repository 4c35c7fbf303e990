// The portable bitmap, graymap and pixmap formats (PBM, PGM, PPM) in their
// ASCII and binary variants. One reader class reads all six variants; its
// three registered descendants differ only in extension, description and
// signature. One writer class writes the variant its extension names.
#pragma once

#include "pgraphic/formats/FileFormat.h"

// Format option: the writers produce P4, P5 and P6 instead of P1, P2 and P3.
extern bool PxMWriteBinary;
constexpr bool DefaultPxMWriteBinary = false;

class TPxMFileFormatReader : public TFileFormatReader {
public:
  TPxMFileFormatReader();
  void Read(TStream &Stream, TPixelGraphic &Graphic, int32_t Index) override;
  void GetInfo(TStream &Stream, int32_t Index, std::string &SubFormat, std::string &Details,
               int32_t &Width, int32_t &Height, std::string &Colors, int32_t &BitCount,
               int32_t &ImageCount) override;
};

class TPBMFileFormatReader : public TPxMFileFormatReader {
public:
  TPBMFileFormatReader();
  bool MatchesSignature(const uint8_t Header[17]) const override;
};

class TPGMFileFormatReader : public TPxMFileFormatReader {
public:
  TPGMFileFormatReader();
  bool MatchesSignature(const uint8_t Header[17]) const override;
};

class TPPMFileFormatReader : public TPxMFileFormatReader {
public:
  TPPMFileFormatReader();
  bool MatchesSignature(const uint8_t Header[17]) const override;
};

// Writes the variant named by its Extension ("pbm", "pgm", "ppm").
class TPXMFileFormatWriter : public TFileFormatWriter {
public:
  std::string ClassName() const override { return "TPXMFileFormatWriter"; }
  void Write(TStream &Stream, TPixelGraphic &Graphic) override;
};

class TPBMFileFormatWriter : public TPXMFileFormatWriter {
public:
  TPBMFileFormatWriter();
  std::string ClassName() const override { return "TPBMFileFormatWriter"; }
};

class TPGMFileFormatWriter : public TPXMFileFormatWriter {
public:
  TPGMFileFormatWriter();
  std::string ClassName() const override { return "TPGMFileFormatWriter"; }
};

class TPPMFileFormatWriter : public TPXMFileFormatWriter {
public:
  TPPMFileFormatWriter();
  std::string ClassName() const override { return "TPPMFileFormatWriter"; }
};
