// TGA files: Truevision Targa images, read in all depths, origins and with
// run-length encoding; written uncompressed as 8-bit colour-mapped or 24-bit
// true-colour images. TGA has no signature: the reader is found by extension.
#pragma once

#include "pgraphic/formats/FileFormat.h"

class TTGAFileFormatReader : public TFileFormatReader {
public:
  TTGAFileFormatReader();
  void Read(TStream &Stream, TPixelGraphic &Graphic, int32_t Index) override;
  void GetInfo(TStream &Stream, int32_t Index, std::string &SubFormat, std::string &Details,
               int32_t &Width, int32_t &Height, std::string &Colors, int32_t &BitCount,
               int32_t &ImageCount) override;
};

class TTGAFileFormatWriter : public TFileFormatWriter {
public:
  TTGAFileFormatWriter();
  std::string ClassName() const override { return "TTGAFileFormatWriter"; }
  void Write(TStream &Stream, TPixelGraphic &Graphic) override;
};
