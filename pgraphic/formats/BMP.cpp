// The BMP/DIB/RLE reader and writer objects, GetInfo, and the encoding of a
// packed bitmap. Decoding is in BMPRead.cpp.
#include "pgraphic/formats/BMP.h"

#include <cstring>
#include <vector>

#include "pgraphic/core/PGMessages.h"
#include "pgraphic/formats/FormatUtil.h"

namespace {

// Parses and checks bitmap headers, describes them, and writes a graphic as an uncompressed
// bitmap. ReadBMPFileHeader has to run first: it steps over the file header, leaves the stream at
// the bitmap header and returns the size that decides which of two layouts TBMPHeader::Read
// parses. Loading then continues in ReadDIBFromStream, while GetInfo stops after the header. For
// writing, the file header, DIBStreamSize and WriteDIBToStream take the table length from
// ColorTableEntries, which keeps the stated offsets in step with the bytes written.
constexpr uint32_t FileHeaderSize = 14;

[[noreturn]] void FailBMP(const std::string &Text) {
  throw EPGBMPFileFormatReader("BMP: " + Text);
}
[[noreturn]] void FailInvalid(const std::string &What) {
  FailBMP(PGLangStrS1(lsInvalid, What));
}

// "Colors" of GetInfo for a bit count.
std::string ColorsText(int32_t BitCount) {
  // Goes by the bit count alone, so 16-bit pixels are "64K" even with five bits per channel, and
  // 24 and 32 bits share the default.
  switch (BitCount) {
  case 1:
    return "2";
  case 2:
    return "4";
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

// ---- headers

uint32_t ReadBMPFileHeader(TStream &Stream, int32_t Index) {
  if (Index != 0) FailInvalid("Index");
  // Reads four bytes too many to see the size field of the next header, then steps back by the
  // excess: 18 bytes read means a seek of -4. The buffer starts zeroed, so a stream that ends
  // within the file header yields size 0, which is refused below.
  uint8_t h[FileHeaderSize + 4] = {};
  const int64_t got = ReadUpTo(Stream, h, sizeof(h));
  if (got > FileHeaderSize) Stream.Seek(-(got - FileHeaderSize), soCurrent);
  const uint32_t size = GetLE32(h + FileHeaderSize);
  if (!TBMPHeader::KnownSize(size))
    FailBMP(PGLangStrS1(lsInvalidSizeOf, "BitmapInfoHeader/BitmapCoreHeader"));
  return size;
}

TBMPHeader TBMPHeader::Read(TStream &Stream, bool CoreHeader) {
  TBMPHeader h;
  // The core layout has no compression, mask or colour count fields, so those members keep their
  // defaults.
  if (CoreHeader) {
    uint8_t b[CoreSize] = {};
    ReadUpTo(Stream, b, CoreSize);
    h.Size = CoreSize;
    h.Width = GetLE16(b + 4);
    h.Height = GetLE16(b + 6);
    h.Planes = uint16_t(GetLE16(b + 8));
    h.BitCount = uint16_t(GetLE16(b + 10));
    if (h.Planes != 1) FailInvalid("BitmapCoreHeader.bcPlanes");
    if (h.BitCount != 1 && h.BitCount != 4 && h.BitCount != 8 && h.BitCount != 24)
      FailInvalid("BitmapCoreHeader.bcBitCount");
    return h;
  }
  uint8_t b[V5Size] = {};
  ReadUpTo(Stream, b, InfoSize);
  // A size this reader does not know is read as an info header, as it
  // always was where the caller asked for one.
  const uint32_t stored = GetLE32(b);
  // A stored size of 12 is replaced too: 40 bytes are already consumed, and keeping 12 would make
  // Core() true and shrink the colour-table entries to 3 bytes.
  h.Size = KnownSize(stored) && stored != CoreSize ? stored : InfoSize;
  // The buffer holds the longest known header, so this cannot run past it. A V4 header, for
  // example, takes 108 - 40 = 68 more bytes.
  if (h.Size > InfoSize) ReadUpTo(Stream, b + InfoSize, h.Size - InfoSize);
  h.Width = int32_t(GetLE32(b + 4));
  h.Height = int32_t(GetLE32(b + 8));
  h.Planes = uint16_t(GetLE16(b + 12));
  h.BitCount = uint16_t(GetLE16(b + 14));
  h.Compression = GetLE32(b + 16);
  h.SizeImage = GetLE32(b + 20);
  h.ClrUsed = GetLE32(b + 32);
  if (h.Planes != 1) FailInvalid("BitmapInfoHeader.biPlanes");
  const int32_t bits = h.BitCount;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    FailInvalid("BitmapInfoHeader.biBitCount");
  // OS/2 2.x gives compression 3 and 4 other meanings (Huffman, RLE24).
  const bool fields =
      h.Size != OS2Size && (h.Compression == gdi::BI_BITFIELDS || h.Compression == AlphaBitFields);
  // Bit fields need 16 or 32 bits, and each run-length form needs its own bit count and bottom-up
  // rows.
  const bool ok = h.Compression == gdi::BI_RGB || (fields && (bits == 16 || bits == 32)) ||
                  (h.Compression == gdi::BI_RLE4 && bits == 4 && !h.TopDown()) ||
                  (h.Compression == gdi::BI_RLE8 && bits == 8 && !h.TopDown());
  if (!ok) FailInvalid("BitmapInfoHeader.biCompression");
  if (fields && h.Size >= V2Size) {
    // From V2 on the header holds the colour masks, from V3 on the alpha
    // mask too.
    const int inHeader = h.Size >= V3Size ? 4 : 3;
    for (int i = 0; i < inHeader; ++i)
      h.Masks[i] = GetLE32(b + InfoSize + 4 * i);
  } else if (fields) {
    // With a plain info header the masks are separate words after it, 12 or 16 bytes. Reading them
    // here also moves the stream on to whatever follows them.
    const int count = h.Compression == AlphaBitFields ? 4 : 3;
    uint8_t m[16] = {};
    ReadUpTo(Stream, m, 4 * count);
    for (int i = 0; i < count; ++i)
      h.Masks[i] = GetLE32(m + 4 * i);
  } else if (bits == 16) {
    // Uncompressed 16-bit pixels carry no masks of their own and get five bits per channel, red
    // highest.
    h.Masks[0] = 0x7C00, h.Masks[1] = 0x03E0, h.Masks[2] = 0x001F;
  } else if (bits == 32) {
    h.Masks[0] = 0xFF0000, h.Masks[1] = 0x00FF00, h.Masks[2] = 0x0000FF;
  }
  return h;
}

// Writes an info header whatever Size says, and drops the masks. Bytes must have room for InfoSize
// bytes; fields not set here are left zero.
void TBMPHeader::Store(uint8_t *Bytes) const {
  std::memset(Bytes, 0, InfoSize);
  PutLE32(Bytes, InfoSize);
  PutLE32(Bytes + 4, uint32_t(Width));
  PutLE32(Bytes + 8, uint32_t(Height));
  PutLE16(Bytes + 12, Planes);
  PutLE16(Bytes + 14, BitCount);
  PutLE32(Bytes + 16, Compression);
  PutLE32(Bytes + 20, SizeImage);
  PutLE32(Bytes + 32, ClrUsed);
}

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
  const uint32_t size = ReadBMPFileHeader(Stream, Index);
  ReadDIBFromStream(Graphic, Stream, size == TBMPHeader::CoreSize);
}

void TBMPFileFormatReader::GetInfo(TStream &Stream, int32_t Index, std::string &SubFormat,
                                   std::string &Details, int32_t &Width, int32_t &Height,
                                   std::string &Colors, int32_t &BitCount, int32_t &ImageCount) {
  // Called first so that the values found below replace its own; Details and ImageCount stay as it
  // leaves them.
  TFileFormatReader::GetInfo(Stream, Index, SubFormat, Details, Width, Height, Colors, BitCount,
                             ImageCount);
  const uint32_t size = ReadBMPFileHeader(Stream, Index);
  const TBMPHeader h = TBMPHeader::Read(Stream, size == TBMPHeader::CoreSize);
  Width = h.Width;
  Height = h.Height;
  BitCount = h.BitCount;
  if (h.Core()) {
    SubFormat = "OS/2";
  } else {
    switch (h.Size) {
    case TBMPHeader::V2Size:
      SubFormat = "Windows V2";
      break;
    case TBMPHeader::V3Size:
      SubFormat = "Windows V3";
      break;
    case TBMPHeader::OS2Size:
      SubFormat = "OS/2 2.x";
      break;
    case TBMPHeader::V4Size:
      SubFormat = "Windows V4";
      break;
    case TBMPHeader::V5Size:
      SubFormat = "Windows V5";
      break;
    default:
      SubFormat = "Windows";
      break;
    }
    // At most one compression suffix applies, and bit fields add none. An RLE8 file with a V4
    // header reads "Windows V4, RLE8".
    if (h.Compression == gdi::BI_RGB) SubFormat += ", RGB";
    if (h.Compression == gdi::BI_RLE8) SubFormat += ", RLE8";
    if (h.Compression == gdi::BI_RLE4) SubFormat += ", RLE4";
    if (h.TopDown()) SubFormat += ", Top-Down";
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
  // The pixel offset: 14 + 40 = 54 without a colour table, 54 + 4 * 256 = 1078 with a full 8-bit
  // one.
  const uint32_t offBits =
      uint32_t(FileHeaderSize + TBMPHeader::InfoSize + 4 * ColorTableEntries(Graphic));
  uint8_t h[FileHeaderSize] = {'B', 'M'};
  PutLE32(h + 2, offBits + uint32_t(Graphic.ImageSize()));
  PutLE32(h + 10, offBits);
  Stream.WriteBuffer(h, sizeof(h));
  WriteDIBToStream(Graphic, Stream);
}

int64_t DIBStreamSize(TPixelGraphic &Graphic) {
  return TBMPHeader::InfoSize + 4 * int64_t(ColorTableEntries(Graphic)) + Graphic.ImageSize();
}

void WriteDIBToStream(TPixelGraphic &Graphic, TStream &Stream) {
  const int32_t entries = ColorTableEntries(Graphic);
  TBMPHeader info;
  info.Width = Graphic.GetWidth();
  info.Height = Graphic.GetHeight();
  info.BitCount = uint16_t(Graphic.BitCount());
  info.Compression = gdi::BI_RGB;
  info.SizeImage = uint32_t(Graphic.ImageSize());
  info.ClrUsed = uint32_t(entries);
  // Zero filling supplies the fourth, reserved byte of each table entry, which the loop does not
  // set.
  std::vector<uint8_t> head(TBMPHeader::InfoSize + 4 * size_t(entries), 0);
  info.Store(head.data());
  for (int32_t i = 0; i < entries; ++i) {
    // Black is used only when the graphic has no entries at all; otherwise the table is never
    // longer than the palette.
    const TColor c = i < Graphic.PaletteCount() ? Graphic.GetPaletteEntry(i) : 0;
    uint8_t *e = head.data() + TBMPHeader::InfoSize + 4 * i;
    e[0] = GetBValue(c);
    e[1] = GetGValue(c);
    e[2] = GetRValue(c);
  }
  Stream.WriteBuffer(head.data(), int64_t(head.size()));
  // Height was stored as the graphic gives it and the rows go out in storage order, without
  // conversion or flipping.
  if (const uint8_t *bits = Graphic.Bits()) Stream.WriteBuffer(bits, Graphic.ImageSize());
}
