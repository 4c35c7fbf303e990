// Windows bitmap files (BMP, DIB, RLE): the library's native format. The
// pixel graphic keeps its pixels in the row layout of a bottom-up DIB, so an
// uncompressed file is mostly one block copy either way.
#pragma once

#include "pgraphic/formats/FileFormat.h"

// Widen 16-bit channel values with an addend so that full scale maps to 255.
extern bool BMPExpand16Bit;
constexpr bool DefaultBMPExpand16Bit = true;

// The bitmap header that follows the 14-byte file header, parsed and checked
// in one place for the readers, GetInfo and the writers. Besides the core and
// info headers it reads the longer ones other programs write: V2 (52 bytes:
// the colour masks), V3 (56: and the alpha mask), OS/2 2.x (64), V4 (108)
// and V5 (124); their extra fields (colour space, gamma, rendering hints)
// are read past.
struct TBMPHeader {
  static constexpr uint32_t CoreSize = 12, InfoSize = 40, V2Size = 52, V3Size = 56, OS2Size = 64,
                            V4Size = 108, V5Size = 124;
  // Bit fields with a fourth mask for alpha after an info header.
  static constexpr uint32_t AlphaBitFields = 6;

  uint32_t Size = InfoSize;      // one of the sizes above
  int32_t Width = 0, Height = 0; // a negative Height stores the rows top row first
  uint16_t Planes = 1, BitCount = 0;
  uint32_t Compression = 0; // gdi::BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS or AlphaBitFields
  uint32_t SizeImage = 0;   // bytes of compressed data
  uint32_t ClrUsed = 0;     // colour-table entries; 0: the full table of BitCount
  // Red, green, blue and alpha of 16- and 32-bit pixels; no alpha mask:
  // opaque.
  uint32_t Masks[4] = {};

  static bool KnownSize(uint32_t Size) {
    return Size == CoreSize || Size == InfoSize || Size == V2Size || Size == V3Size ||
           Size == OS2Size || Size == V4Size || Size == V5Size;
  }
  bool Core() const { return Size == CoreSize; }
  bool TopDown() const { return Height < 0; }
  // Bytes of one colour-table entry.
  int32_t EntrySize() const { return Core() ? 3 : 4; }

  // Reads the header (and the bit masks that follow an info header) from the
  // stream's position and checks planes, bit count and compression, raising
  // EPGBMPFileFormatReader. Bytes a short stream lacks read as 0.
  static TBMPHeader Read(TStream &Stream, bool CoreHeader);
  // Puts the info header's InfoSize bytes at Bytes.
  void Store(uint8_t *Bytes) const;
};

// The size of the bitmap header that follows the file header at the stream's
// position, leaving the stream at that header. Raises "Index invalid" for an
// Index other than 0 and refuses a size the reader does not know.
uint32_t ReadBMPFileHeader(TStream &Stream, int32_t Index);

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
