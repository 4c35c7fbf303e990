// JPEG files through libjpeg (the 6.2 API of libjpeg-turbo): 8-bit grey and
// 24-bit colour pictures are decoded straight into the graphic's rows and
// encoded straight from them. The library's fatal errors come back as
// EPGJPGFileFormatReaderWriter with the library's text; its warnings follow
// the graphic's ReadWarningAction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pgraphic/formats/FileFormat.h"
#include "pgraphic/formats/ReadLimits.h" // JPEGMaxScans

// ---- format options (library-wide; SetJPEGOptionDefaults gives the defaults)

// DCT methods: 0 accurate integer, 1 fast integer, 2 floating point.
extern uint8_t JPEGReadDCTMethod;
extern uint8_t JPEGWriteDCTMethod;
// 0..100, handed to the library's quality scaling.
extern uint8_t JPEGQuality;
// Write a progressive file (the library's simple progression).
extern bool JPEGProgressive;

void SetJPEGOptionDefaults();

class TJPGFileFormatReader : public TFileFormatReader {
public:
  TJPGFileFormatReader();
  bool MatchesSignature(const uint8_t Header[17]) const override;
  void Read(TStream &Stream, TPixelGraphic &Graphic, int32_t Index) override;
  void GetInfo(TStream &Stream, int32_t Index, std::string &SubFormat, std::string &Details,
               int32_t &Width, int32_t &Height, std::string &Colors, int32_t &BitCount,
               int32_t &ImageCount) override;
};

class TJPEGFileFormatReader : public TJPGFileFormatReader {
public:
  TJPEGFileFormatReader() { FExtension = "jpeg"; }
};

class TJIFFileFormatReader : public TJPGFileFormatReader {
public:
  TJIFFileFormatReader() { FExtension = "jif"; }
};

class TJPGFileFormatWriter : public TFileFormatWriter {
public:
  TJPGFileFormatWriter();
  std::string ClassName() const override { return "TJPGFileFormatWriter"; }
  void Write(TStream &Stream, TPixelGraphic &Graphic) override;
};

class TJPEGFileFormatWriter : public TJPGFileFormatWriter {
public:
  TJPEGFileFormatWriter() { FExtension = "jpeg"; }
  std::string ClassName() const override { return "TJPEGFileFormatWriter"; }
};

class TJIFFileFormatWriter : public TJPGFileFormatWriter {
public:
  TJIFFileFormatWriter() { FExtension = "jif"; }
  std::string ClassName() const override { return "TJIFFileFormatWriter"; }
};

// ---- agreement with the library

// The library generation the binding accepts: headers of the 6.2 API
// (JPEG_LIB_VERSION 62) and a loaded library whose version text (its
// message JMSG_VERSION) names that generation ("6b ...").
bool JPEGLibraryVersionAccepted(int HeaderVersion, const char *LibraryVersionText);

// Start-up check: the library must accept the decompressor and compressor
// structures as the headers declare them (it compares their sizes itself).
// Raises EPixelGraphic naming the structure and both sizes otherwise.
void CheckJPEGBinding();
// One structure of that check, with the size the binding claims; exposed
// so that the refusal can be shown.
void CheckJPEGStructSize(bool Decompressor, std::size_t ClaimedSize);

// ---- JPEG streams inside TIFF files (compression 7)

// One strip or tile: an abbreviated JPEG stream whose tables may come from a
// separate tables-only stream. Rows of Width() x Components bytes, colour in
// red, green, blue order (from YCbCr when YCbCr is set, else as stored).
// Errors raise EPGJPGFileFormatReaderWriter with the library's text.
class TJPEGChunkDecoder {
public:
  TJPEGChunkDecoder(const std::vector<uint8_t> &Tables, std::vector<uint8_t> Data, bool YCbCr,
                    int Components);
  ~TJPEGChunkDecoder();
  TJPEGChunkDecoder(const TJPEGChunkDecoder &) = delete;
  TJPEGChunkDecoder &operator=(const TJPEGChunkDecoder &) = delete;
  uint32_t Width() const;
  uint32_t Height() const;
  // The next row; false when the picture has no more.
  bool NextRow(uint8_t *Row);

private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};
