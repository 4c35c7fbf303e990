// Windows bitmap files (BMP, DIB, RLE): the library's native format. The
// pixel graphic keeps its pixels in the row layout of a bottom-up DIB, so an
// uncompressed file is mostly one block copy either way.
#pragma once

#include "pgraphic/formats/FileFormat.h"

// Widen 16-bit channel values with an addend so that full scale maps to 255
// (default true).
extern bool BMPExpand16Bit;

class TBMPFileFormatReader : public TFileFormatReader {
public:
  TBMPFileFormatReader();
  bool MatchesSignature(const uint8_t Header[17]) const override;
  void Read(TStream &Stream, TPixelGraphic &Graphic, int32_t Index) override;
  void GetInfo(TStream &Stream, int32_t Index, std::string &SubFormat, std::string &Details,
               int32_t &Width, int32_t &Height, std::string &Colors, int32_t &BitCount,
               int32_t &ImageCount) override;
};

class TDIBFileFormatReader : public TBMPFileFormatReader {
public:
  TDIBFileFormatReader() { FExtension = "dib"; }
};

class TRLEFileFormatReader : public TBMPFileFormatReader {
public:
  TRLEFileFormatReader() { FExtension = "rle"; }
};

class TBMPFileFormatWriter : public TFileFormatWriter {
public:
  TBMPFileFormatWriter();
  std::string ClassName() const override { return "TBMPFileFormatWriter"; }
  void Write(TStream &Stream, TPixelGraphic &Graphic) override;
};

class TDIBFileFormatWriter : public TBMPFileFormatWriter {
public:
  TDIBFileFormatWriter() { FExtension = "dib"; }
  std::string ClassName() const override { return "TDIBFileFormatWriter"; }
};

// The packed bitmap after the file header: a core header (CoreHeader) or an
// info header, masks, colour table and pixels from the stream's position.
// Replaces Graphic's size, resolution, palette and pixels.
void ReadDIBFromStream(TPixelGraphic &Graphic, TStream &Stream, bool CoreHeader);
// Info header, colour table and pixel rows of Graphic.
void WriteDIBToStream(TPixelGraphic &Graphic, TStream &Stream);
// Bytes WriteDIBToStream writes for Graphic.
int64_t DIBStreamSize(TPixelGraphic &Graphic);
