// TIFF files: strips or tiles, uncompressed, PackBits, LZW, Deflate or
// JPEG; bilevel, 4, 16 and 256 greys or palette colours, RGB (with or without
// an extra sample) and CMYK, in 1 to 16 bits per sample, chunky or planar, in
// both byte orders. The reader can walk the directory chain to read any
// image of a multi-image file; the writer builds a file from a header, one
// image directory per image and a (empty) trailer.
#pragma once

#include <cstdint>

#include "pgraphic/formats/FileFormat.h"

// ---- format options (library-wide; SetTIFFOptionDefaults gives the defaults)

// Reading (defined with the reader).

// Walk the whole directory chain so that any image of a multi-image file can
// be read by index (false: every file counts as one image).
extern bool TIFFReadAllImages;
// Most directories the walk follows (a limit for hostile input too; the
// others are in ReadLimits.h).
extern int32_t TIFFMaxImages;

// Writing (defined with the writer).

// Compression written: 1 none, 32773 PackBits, 8 Deflate.
extern int32_t TIFFCompression;
// 24-bit images are written as CMYK (4 samples, photometric 5).
extern bool TIFFWriteCMYK;
// Bilevel and grey images are written with photometric 0 and inverted values.
extern bool TIFFWhiteIsZero;
// Files are written in "MM" (big-endian) order instead of "II".
extern bool TIFFMotorolaOrder;
// ResolutionUnit written: 0 none, 1 inch, 2 centimetre.
extern int32_t TIFFResolutionUnit;
// XResolution and YResolution written, as numerator and denominator.
struct TTIFFRational {
  uint32_t Numerator;
  uint32_t Denominator;
};
extern TTIFFRational TIFFXResolution;
extern TTIFFRational TIFFYResolution;

void SetTIFFReaderOptionDefaults();
void SetTIFFWriterOptionDefaults();
inline void SetTIFFOptionDefaults() {
  SetTIFFReaderOptionDefaults();
  SetTIFFWriterOptionDefaults();
}

// ---- reader

class TTIFFileFormatReader : public TFileFormatReader {
public:
  TTIFFileFormatReader();
  bool MatchesSignature(const uint8_t Header[17]) const override;
  void Read(TStream &Stream, TPixelGraphic &Graphic, int32_t Index) override;
  void GetInfo(TStream &Stream, int32_t Index, std::string &SubFormat, std::string &Details,
               int32_t &Width, int32_t &Height, std::string &Colors, int32_t &BitCount,
               int32_t &ImageCount) override;
};

class TTIFFFileFormatReader : public TTIFFileFormatReader {
public:
  TTIFFFileFormatReader() { FExtension = "tiff"; }
};

// ---- writer

// One TIFF file as it is written: where its data begins, and the offset
// field the next directory is linked from (both absolute stream positions).
class TTIFFFileWriting {
public:
  // The header, at the stream's position.
  void Header(TStream &Stream);
  // One image directory and its strips, linked from the last one; Sender
  // sends the progress events.
  void Image(TStream &Stream, TPixelGraphic &Graphic, TObject *Sender);

private:
  int64_t FStart = 0;
  int64_t FLinkPosition = 0;
};

class TTIFFileFormatWriter : public TFileFormatWriter {
public:
  TTIFFileFormatWriter();
  std::string ClassName() const override { return "TTIFFileFormatWriter"; }
  // A whole one-image file: the three steps below, with the positions kept
  // in the call, so that any number of threads may save through the one
  // registered writer at once.
  void Write(TStream &Stream, TPixelGraphic &Graphic) override;
  // A file of several images in parts: WriteHeader, then WriteImage for
  // each image, then WriteTrailer (which does nothing). The parts keep that
  // one file's positions in the writer object: one such file at a time.
  void WriteHeader(TStream &Stream) override;
  void WriteImage(TStream &Stream, TPixelGraphic &Graphic) override;
  void WriteTrailer(TStream &Stream) override;

private:
  // The file of the running Write call on this thread, else FParts.
  TTIFFFileWriting &File();
  TTIFFFileWriting FParts; // the file WriteHeader began
};

class TTIFFFileFormatWriter : public TTIFFileFormatWriter {
public:
  TTIFFFileFormatWriter() { FExtension = "tiff"; }
  std::string ClassName() const override { return "TTIFFFileFormatWriter"; }
};
