// The BMP/DIB/RLE reader and writer objects, GetInfo, and the encoding of a
// packed bitmap. Decoding is in BMPRead.cpp.
#include "pgraphic/formats/BMP.h"

#include <vector>

#include "pgraphic/core/PGMessages.h"
#include "pgraphic/formats/FormatUtil.h"

namespace {

[[noreturn]] void FailBMP(const std::string &Text) {
  throw EPGBMPFileFormatReader("BMP: " + Text);
}
[[noreturn]] void FailInvalid(const std::string &What) {
  FailBMP(PGLangStrS1(lsInvalid, What));
}

// Reads the file header and the size of the bitmap header that follows it,
// leaving the stream at the bitmap header. Returns the header size.
uint32_t ReadFileHeader(TStream &Stream, int32_t Index) {
  if (Index != 0) FailInvalid("Index");
  uint8_t h[14 + 4] = {};
  const int64_t got = ReadUpTo(Stream, h, sizeof(h));
  if (got > 14) Stream.Seek(-(got - 14), soCurrent);
  const uint32_t size = GetLE32(h + 14);
  if (size != 12 && size != 40)
    FailBMP(PGLangStrS1(lsInvalidSizeOf, "BitmapInfoHeader/BitmapCoreHeader"));
  return size;
}

// "Colors" of GetInfo for a bit count.
std::string ColorsText(int32_t BitCount) {
  switch (BitCount) {
  case 1:
    return "2";
  case 4:
    return "16";
  case 8:
    return "256";
  case 16:
    return "64K";
  default:
    return "16.7M";
  }
}

// Colour-table entries written for the graphic. A palette resolution without
// entries still gets its full table (black, as its storage shows it), since
// biClrUsed = 0 would tell a reader to expect that many.
int32_t ColorTableEntries(TPixelGraphic &G) {
  const int32_t max = MaxPaletteCount(G.GetColorRes());
  if (max == 0) return 0;
  return G.PaletteCount() > 0 ? std::min(G.PaletteCount(), max) : max;
}

} // namespace

// ---- reader

TBMPFileFormatReader::TBMPFileFormatReader() {
  FExtension = "bmp";
  FDescription = "Bitmap";
  FDetectsByContent = true;
}

bool TBMPFileFormatReader::MatchesSignature(const uint8_t Header[17]) const {
  return Header[0] == 'B' && Header[1] == 'M';
}

void TBMPFileFormatReader::Read(TStream &Stream, TPixelGraphic &Graphic, int32_t Index) {
  const uint32_t size = ReadFileHeader(Stream, Index);
  ReadDIBFromStream(Graphic, Stream, size == 12);
}

void TBMPFileFormatReader::GetInfo(TStream &Stream, int32_t Index, std::string &SubFormat,
                                   std::string &Details, int32_t &Width, int32_t &Height,
                                   std::string &Colors, int32_t &BitCount, int32_t &ImageCount) {
  TFileFormatReader::GetInfo(Stream, Index, SubFormat, Details, Width, Height, Colors, BitCount,
                             ImageCount);
  const uint32_t size = ReadFileHeader(Stream, Index);
  if (size == 12) {
    uint8_t h[12] = {};
    ReadUpTo(Stream, h, 12);
    SubFormat = "OS/2";
    if (GetLE16(h + 8) != 1) FailInvalid("BitmapCoreHeader.bcPlanes");
    BitCount = GetLE16(h + 10);
    if (BitCount != 1 && BitCount != 4 && BitCount != 8 && BitCount != 24)
      FailInvalid("BitmapCoreHeader.bcBitCount");
    Width = GetLE16(h + 4);
    Height = GetLE16(h + 6);
  } else {
    uint8_t h[40] = {};
    ReadUpTo(Stream, h, 40);
    SubFormat = "Windows";
    if (GetLE16(h + 12) != 1) FailInvalid("BitmapInfoHeader.biPlanes");
    BitCount = GetLE16(h + 14);
    if (BitCount != 1 && BitCount != 4 && BitCount != 8 && BitCount != 16 && BitCount != 24 &&
        BitCount != 32)
      FailInvalid("BitmapInfoHeader.biBitCount");
    Width = int32_t(GetLE32(h + 4));
    Height = int32_t(GetLE32(h + 8));
    const uint32_t compression = GetLE32(h + 16);
    const bool ok = compression == gdi::BI_RGB ||
                    (compression == gdi::BI_BITFIELDS && (BitCount == 16 || BitCount == 32)) ||
                    (compression == gdi::BI_RLE4 && BitCount == 4 && Height >= 0) ||
                    (compression == gdi::BI_RLE8 && BitCount == 8 && Height >= 0);
    if (!ok) FailInvalid("BitmapInfoHeader.biCompression");
    if (compression == gdi::BI_RGB) SubFormat += ", RGB";
    if (compression == gdi::BI_RLE8) SubFormat += ", RLE8";
    if (compression == gdi::BI_RLE4) SubFormat += ", RLE4";
    if (Height < 0) SubFormat += ", Top-Down";
  }
  Colors = ColorsText(BitCount);
}

// ---- writer

TBMPFileFormatWriter::TBMPFileFormatWriter() {
  FExtension = "bmp";
  FDescription = "Bitmap";
  FCanWriteResolutions = TWriteResolutions::All();
}

void TBMPFileFormatWriter::Write(TStream &Stream, TPixelGraphic &Graphic) {
  const uint32_t offBits = uint32_t(54 + 4 * ColorTableEntries(Graphic));
  uint8_t h[14] = {'B', 'M'};
  PutLE32(h + 2, offBits + uint32_t(Graphic.ImageSize()));
  PutLE32(h + 10, offBits);
  Stream.WriteBuffer(h, sizeof(h));
  WriteDIBToStream(Graphic, Stream);
}

int64_t DIBStreamSize(TPixelGraphic &Graphic) {
  return 40 + 4 * int64_t(ColorTableEntries(Graphic)) + Graphic.ImageSize();
}

void WriteDIBToStream(TPixelGraphic &Graphic, TStream &Stream) {
  const int32_t entries = ColorTableEntries(Graphic);
  std::vector<uint8_t> head(40 + 4 * size_t(entries), 0);
  uint8_t *h = head.data();
  PutLE32(h, 40);
  PutLE32(h + 4, uint32_t(Graphic.GetWidth()));
  PutLE32(h + 8, uint32_t(Graphic.GetHeight()));
  PutLE16(h + 12, 1);
  PutLE16(h + 14, uint32_t(Graphic.BitCount()));
  PutLE32(h + 16, gdi::BI_RGB);
  PutLE32(h + 20, uint32_t(Graphic.ImageSize()));
  PutLE32(h + 32, uint32_t(entries));
  for (int32_t i = 0; i < entries; ++i) {
    const TColor c = i < Graphic.PaletteCount() ? Graphic.GetPaletteEntry(i) : 0;
    uint8_t *e = h + 40 + 4 * i;
    e[0] = GetBValue(c);
    e[1] = GetGValue(c);
    e[2] = GetRValue(c);
  }
  Stream.WriteBuffer(head.data(), int64_t(head.size()));
  if (const uint8_t *bits = Graphic.Bits()) Stream.WriteBuffer(bits, Graphic.ImageSize());
}
