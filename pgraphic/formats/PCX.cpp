#include "pgraphic/formats/PCX.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pgraphic/core/PGMessages.h"
#include "pgraphic/core/ProgressScope.h"
#include "pgraphic/formats/FormatUtil.h"
#include "platform/dib/PackedPixels.h"

namespace {

constexpr int32_t HeaderSize = 128;
constexpr int32_t PaletteSize = 769; // marker 0Ch and 256 x RGB at the end of 8-bit files

[[noreturn]] void Fail(const std::string &Text) {
  throw EPGPCXFileFormatReader("PCX: " + Text);
}

struct TPCXHeader {
  uint8_t Version, BitsPerPixel, Reserved, NPlanes;
  int32_t Width, Height; // from the signed edges; may be 0 or negative
  uint32_t BytesPerLine, PaletteInfo;
  const uint8_t *ColorMap;
};

TPCXHeader ParseHeader(const uint8_t *H) {
  TPCXHeader h;
  h.Version = H[1];
  h.BitsPerPixel = H[3];
  h.Width = int32_t(int16_t(GetLE16(H + 8))) - int32_t(int16_t(GetLE16(H + 4))) + 1;
  h.Height = int32_t(int16_t(GetLE16(H + 10))) - int32_t(int16_t(GetLE16(H + 6))) + 1;
  h.ColorMap = H + 16;
  h.Reserved = H[64];
  h.NPlanes = H[65];
  h.BytesPerLine = GetLE16(H + 66);
  // Several programs leave PaletteInfo 0; it means the same as 1 (colour).
  h.PaletteInfo = GetLE16(H + 68) == 0 ? 1 : GetLE16(H + 68);
  return h;
}

// The header is read with a plain read: a file shorter than 128 bytes leaves
// the rest zero, which the subformat checks then refuse.
void ReadHeader(TStream &Stream, uint8_t (&H)[HeaderSize]) {
  std::memset(H, 0, sizeof H);
  ReadUpTo(Stream, H, HeaderSize);
}

void CheckPaletteInfo(const TPCXHeader &h) {
  if (h.PaletteInfo != 1 || h.Reserved != 0) Fail(PGLangStr(lsUnknownSubformat));
}

// 2 to the power N in decimal; beyond 64 bits the power is shown as such.
std::string PowerOfTwoText(uint32_t N) {
  if (N < 64) return std::to_string(uint64_t(1) << N);
  return "2^" + std::to_string(N);
}

void SetPaletteColors(TPixelGraphic &Graphic, const TColor *Colors, int32_t Count) {
  Graphic.SetPaletteCount(0); // a fresh pUnknown palette whatever was there
  Graphic.SetPaletteCount(Count);
  for (int32_t i = 0; i < Count; ++i)
    Graphic.SetPaletteEntry(i, Colors[i]);
}

// Reads the 256-colour palette at the end of the stream, keeping the position.
void ReadTrailingPalette(TStream &Stream, TColor (&Colors)[256]) {
  const int64_t pos = Stream.GetPosition();
  const int64_t size = Stream.GetSize();
  uint8_t pal[PaletteSize];
  const bool ok = size >= PaletteSize && Stream.Seek(size - PaletteSize, soBeginning) >= 0 &&
                  ReadUpTo(Stream, pal, PaletteSize) == PaletteSize && pal[0] == 0x0C;
  Stream.Seek(pos, soBeginning);
  if (!ok) Fail(PGLangStr(lsUnknownSubformat));
  for (int i = 0; i < 256; ++i)
    Colors[i] = RGBColor(pal[1 + 3 * i], pal[2 + 3 * i], pal[3 + 3 * i]);
}

// Decodes one run-length encoded line. Runs that reach past the line are cut
// there; the next line starts with a fresh byte. Works on the reader's buffer
// directly; a count byte and its value may straddle two fills.
void DecodeLine(TBufferedReader &In, uint8_t *Line, size_t Length) {
  size_t i = 0;
  while (i < Length) {
    if (In.Available() < 2 && In.Fill(2) == 0) Fail(PGLangStr(lsUnexpectedEndOfFile));
    const uint8_t *p = In.Data();
    const uint8_t *const end = p + In.Available();
    // Whole codes that lie in the buffer.
    while (i < Length && p < end) {
      const uint8_t b = *p;
      if (b < 0xC0) {
        Line[i++] = b;
        ++p;
        continue;
      }
      if (end - p < 2) break;
      const size_t n = std::min(size_t(b & 0x3F), Length - i);
      std::memset(Line + i, p[1], n);
      i += n;
      p += 2;
    }
    In.Consume(size_t(p - In.Data()));
    if (i < Length && In.Available() == 1 && In.Fill(2) < 2)
      Fail(PGLangStr(lsUnexpectedEndOfFile)); // a count byte with no value
  }
}

// Line-to-row conversions. Every read of the line stays inside one plane of
// BytesPerLine bytes: pixels a short line does not cover keep their value.
void Store1Bit(const uint8_t *Line, size_t Length, uint8_t *Row, int32_t RowSize, int32_t Width) {
  std::memcpy(Row, Line, std::min(Length, size_t(RowSize)));
  const int32_t last = Width / 8;
  if (Width % 8 != 0)
    Row[last] &= uint8_t(0xFF00 >> (Width % 8));
  else if (last < RowSize)
    Row[last] = 0;
}

void Store4Bit(const uint8_t *Line, uint32_t BytesPerLine, uint8_t *Row, int32_t Width) {
  const int32_t covered = int32_t(std::min<int64_t>(Width, int64_t(BytesPerLine) * 8));
  for (int32_t x = 0; x < covered; ++x) {
    uint8_t index = 0;
    for (int k = 0; k < 4; ++k)
      index |= uint8_t(gdi::GetIndex1(Line + size_t(k) * BytesPerLine, x) << k);
    gdi::SetIndex4(Row, x, index);
  }
}

void Store24Bit(const uint8_t *Line, uint32_t BytesPerLine, uint8_t *Row, int32_t Width) {
  const int32_t covered = int32_t(std::min<int64_t>(Width, BytesPerLine));
  const uint8_t *r = Line, *g = Line + BytesPerLine, *b = Line + 2 * size_t(BytesPerLine);
  for (int32_t x = 0; x < covered; ++x) {
    Row[0] = b[x];
    Row[1] = g[x];
    Row[2] = r[x];
    Row += 3;
  }
}

} // namespace

TPCXFileFormatReader::TPCXFileFormatReader() {
  FExtension = "pcx";
  FDescription = "Paintbrush";
  FDetectsByContent = true;
}

bool TPCXFileFormatReader::MatchesSignature(const uint8_t Header[17]) const {
  return Header[0] == 0x0A;
}

void TPCXFileFormatReader::Read(TStream &Stream, TPixelGraphic &Graphic, int32_t Index) {
  if (Index != 0) Fail(PGLangStrS1(lsInvalid, "Index"));
  Graphic.SetGamma(DefaultGamma);
  uint8_t raw[HeaderSize];
  ReadHeader(Stream, raw);
  const TPCXHeader h = ParseHeader(raw);

  CheckPaletteInfo(h);
  TColorRes res;
  if (h.BitsPerPixel == 1 && h.NPlanes == 1)
    res = cr1Bit;
  else if (h.BitsPerPixel == 1 && h.NPlanes == 4)
    res = cr4Bit;
  else if (h.BitsPerPixel == 8 && h.NPlanes == 1)
    res = cr8Bit;
  else if (h.BitsPerPixel == 8 && h.NPlanes == 3)
    res = cr24Bit;
  else
    Fail(PGLangStr(lsUnknownSubformat));
  Graphic.SetSize(0, 0, res);

  TColor colors[256];
  if (res == cr1Bit) {
    colors[0] = RGBColor(0, 0, 0);
    colors[1] = RGBColor(255, 255, 255);
    SetPaletteColors(Graphic, colors, 2);
  } else if (res == cr4Bit) {
    if (h.Version == 3) {
      Graphic.SetPaletteIdent(pSys16);
    } else {
      for (int i = 0; i < 16; ++i)
        colors[i] = RGBColor(h.ColorMap[3 * i], h.ColorMap[3 * i + 1], h.ColorMap[3 * i + 2]);
      SetPaletteColors(Graphic, colors, 16);
    }
  } else if (res == cr8Bit) {
    ReadTrailingPalette(Stream, colors);
    SetPaletteColors(Graphic, colors, 256);
  }

  CheckDIBSize(h.Width, h.Height, BitCountOf(res));
  const size_t lineLength = size_t(h.NPlanes) * h.BytesPerLine;
  // Pixel data that cannot fit in the rest of the file is cut short: say so
  // before the picture's memory is taken, so that a small file claiming a
  // huge picture costs nothing. A code of two bytes gives at most 63 bytes
  // and never reaches into the next line.
  if (h.Height > 0 && Stream.GetSize() >= 0) {
    const uint64_t leastPerLine = 2 * (lineLength / 63) + (lineLength % 63 != 0);
    if (leastPerLine * uint64_t(h.Height) > uint64_t(StreamRemaining(Stream)))
      Fail(PGLangStr(lsUnexpectedEndOfFile));
  }
  Graphic.SetSize(h.Width, h.Height, res);

  TProgressScope progress(Graphic, this);
  std::vector<uint8_t> line(std::max<size_t>(lineLength, 1));
  TBufferedReader in(Stream);
  uint8_t *bits = Graphic.GetEmpty() ? nullptr : Graphic.Bits();
  const int32_t rowSize = Graphic.RowSize();
  for (int32_t y = 0; y < h.Height; ++y) {
    DecodeLine(in, line.data(), lineLength);
    if (bits) {
      uint8_t *row = bits + int64_t(h.Height - 1 - y) * rowSize;
      switch (res) {
      case cr1Bit:
        Store1Bit(line.data(), lineLength, row, rowSize, h.Width);
        break;
      case cr4Bit:
        Store4Bit(line.data(), h.BytesPerLine, row, h.Width);
        break;
      case cr8Bit:
        std::memcpy(row, line.data(), std::min<size_t>(size_t(h.Width), lineLength));
        break;
      case cr24Bit:
        Store24Bit(line.data(), h.BytesPerLine, row, h.Width);
        break;
      }
    }
    if (progress.Aborted(y, h.Height)) break;
  }
}

void TPCXFileFormatReader::GetInfo(TStream &Stream, int32_t Index, std::string &SubFormat,
                                   std::string &Details, int32_t &Width, int32_t &Height,
                                   std::string &Colors, int32_t &BitCount, int32_t &ImageCount) {
  TFileFormatReader::GetInfo(Stream, Index, SubFormat, Details, Width, Height, Colors, BitCount,
                             ImageCount);
  if (Index != 0) Fail(PGLangStrS1(lsInvalidValueFor, "Index"));
  uint8_t raw[HeaderSize];
  ReadHeader(Stream, raw);
  const TPCXHeader h = ParseHeader(raw);
  CheckPaletteInfo(h);
  BitCount = int32_t(h.BitsPerPixel) * h.NPlanes;
  Width = h.Width;
  Height = h.Height;
  switch (h.Version) {
  case 0:
    SubFormat = "Version 2.5 (0)";
    break;
  case 2:
    SubFormat = "Version 2.8 (2) with Palette";
    break;
  case 3:
    SubFormat = "Version 2.8 (3) without Palette";
    break;
  case 5:
    SubFormat = "Version 3.0 (5)";
    break;
  default:
    break;
  }
  Colors = BitCount == 24 ? "16.7M" : PowerOfTwoText(uint32_t(BitCount));
}
