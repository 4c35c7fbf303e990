#include "pgraphic/formats/TGA.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pgraphic/core/PGMessages.h"
#include "pgraphic/core/ProgressScope.h"
#include "pgraphic/formats/FormatUtil.h"
#include "platform/dib/PackedPixels.h"

namespace {

constexpr int32_t HeaderSize = 18;

[[noreturn]] void Fail(const std::string &Text) {
  throw EPGTGAFileFormatReader("TGA: " + Text);
}
// Header, colour map and uncompressed pixels are exact reads: a short file
// fails with the stream's own error.
[[noreturn]] void ReadError() {
  throw EStreamError("Stream read error");
}

// The 18-byte header, for the reader, GetInfo and the writer alike.
struct TTGAHeader {
  uint8_t IDLength = 0, ColorMapType = 0, ImageType = 0;
  uint16_t FirstIndex = 0, MapLength = 0;
  uint8_t MapEntrySize = 0;
  uint16_t Width = 0, Height = 0; // XOrigin and YOrigin are neither read nor written
  uint8_t PixelDepth = 0, Descriptor = 0;

  static TTGAHeader Read(TStream &Stream) {
    uint8_t b[HeaderSize];
    Stream.ReadBuffer(b, HeaderSize);
    TTGAHeader h;
    h.IDLength = b[0];
    h.ColorMapType = b[1];
    h.ImageType = b[2];
    h.FirstIndex = uint16_t(GetLE16(b + 3));
    h.MapLength = uint16_t(GetLE16(b + 5));
    h.MapEntrySize = b[7];
    h.Width = uint16_t(GetLE16(b + 12));
    h.Height = uint16_t(GetLE16(b + 14));
    h.PixelDepth = b[16];
    h.Descriptor = b[17];
    return h;
  }
  void Write(TBufferedWriter &Out) const {
    uint8_t b[HeaderSize] = {};
    b[0] = IDLength;
    b[1] = ColorMapType;
    b[2] = ImageType;
    PutLE16(b + 3, FirstIndex);
    PutLE16(b + 5, MapLength);
    b[7] = MapEntrySize;
    PutLE16(b + 12, Width);
    PutLE16(b + 14, Height);
    b[16] = PixelDepth;
    b[17] = Descriptor;
    Out.Write(b, HeaderSize);
  }
  bool RunLength() const { return (ImageType & 0x08) != 0; }
  bool RightToLeft() const { return (Descriptor & 0x10) != 0; }
  bool TopDown() const { return (Descriptor & 0x20) != 0; }
  // Refuses a pixel depth the reader does not decode.
  void CheckPixelDepth() const {
    if (PixelDepth != 8 && PixelDepth != 16 && PixelDepth != 24 && PixelDepth != 32)
      Fail(PGLangStr(lsNotSupportedSubformat));
  }
};

// Red, green and blue of a 16-bit value: 5-bit fields times 8.
inline void Store16(uint8_t *Dest, const uint8_t *Src) {
  const uint32_t w = GetLE16(Src);
  Dest[0] = uint8_t((w & 0x1F) << 3);
  Dest[1] = uint8_t(((w >> 5) & 0x1F) << 3);
  Dest[2] = uint8_t(((w >> 10) & 0x1F) << 3);
}

TColor MapEntryColor(const uint8_t *P, int32_t EntrySize) {
  if (EntrySize == 16) {
    uint8_t bgr[3];
    Store16(bgr, P);
    return RGBColor(bgr[2], bgr[1], bgr[0]);
  }
  return RGBColor(P[2], P[1], P[0]);
}

// Stores Count file pixels of BytesPerPixel bytes into a row of the graphic,
// left to right from column 0 or right to left from the last column.
void StorePixels(const uint8_t *Src, int64_t Count, int32_t BytesPerPixel, uint8_t *Row,
                 int32_t Width, bool RightToLeft) {
  if (BytesPerPixel == 1) {
    if (!RightToLeft) {
      std::memcpy(Row, Src, size_t(Count));
      return;
    }
    for (int64_t x = 0; x < Count; ++x)
      Row[Width - 1 - x] = Src[x];
    return;
  }
  uint8_t *dest = RightToLeft ? Row + 3 * int64_t(Width - 1) : Row;
  const int64_t step = RightToLeft ? -3 : 3;
  for (int64_t x = 0; x < Count; ++x, dest += step, Src += BytesPerPixel) {
    if (BytesPerPixel == 2) {
      Store16(dest, Src);
    } else {
      dest[0] = Src[0];
      dest[1] = Src[1];
      dest[2] = Src[2];
    }
  }
}

// Run-length decoder. A packet that reaches past the end of a row carries on
// into the next row, as encoders that ignore row boundaries intend; what is
// left after the last row is dropped.
class TRunLengthDecoder {
public:
  TRunLengthDecoder(TBufferedReader &In, int32_t BytesPerPixel) : FIn(In), FBpp(BytesPerPixel) {}
  // Decodes up to Count pixels into Dest; fewer only when the data ends.
  int64_t Decode(uint8_t *Dest, int64_t Count) {
    int64_t done = 0;
    while (done < Count) {
      if (FLeft == 0) {
        const int h = FIn.ReadByte();
        if (h < 0) return done;
        FLeft = uint32_t(h & 0x7F) + 1;
        FRepeat = (h & 0x80) != 0;
        if (FRepeat && !FIn.ReadExact(FValue, FBpp)) {
          FLeft = 0;
          return done;
        }
      }
      const int64_t n = std::min<int64_t>(FLeft, Count - done);
      uint8_t *d = Dest + done * FBpp;
      if (FRepeat) {
        if (FBpp == 1) {
          std::memset(d, FValue[0], size_t(n));
        } else {
          for (int64_t i = 0; i < n; ++i, d += FBpp)
            std::memcpy(d, FValue, size_t(FBpp));
        }
      } else {
        const int64_t got = FIn.Read(d, n * FBpp);
        if (got < n * FBpp) {
          FLeft = 0;
          return done + got / FBpp;
        }
      }
      done += n;
      FLeft -= uint32_t(n);
    }
    return done;
  }

private:
  TBufferedReader &FIn;
  int32_t FBpp;
  uint32_t FLeft = 0;
  bool FRepeat = false;
  uint8_t FValue[4] = {};
};

void SetPaletteColors(TPixelGraphic &Graphic, const TColor *Colors, int32_t Count) {
  Graphic.SetPaletteCount(0); // a fresh pUnknown palette whatever was there
  Graphic.SetPaletteCount(Count);
  for (int32_t i = 0; i < Count; ++i)
    Graphic.SetPaletteEntry(i, Colors[i]);
}

// Reads the colour map of an 8-bit image into a palette. Entry i of the map
// is palette index FirstIndex + i; indices below it stay black. Returns the
// palette size (0 when no entry lands in 0..255).
int32_t ReadColorMap(TBufferedReader &In, const TTGAHeader &h, TColor (&Colors)[256]) {
  if (h.MapLength == 0) return 0;
  if (h.MapEntrySize != 16 && h.MapEntrySize != 24 && h.MapEntrySize != 32)
    Fail(PGLangStr(lsNotSupportedSubformat));
  if (h.FirstIndex >= 256) return 0;
  const int32_t used = std::min<int32_t>(h.MapLength, 256 - h.FirstIndex);
  const int32_t entryBytes = h.MapEntrySize / 8;
  uint8_t map[256 * 4];
  if (!In.ReadExact(map, int64_t(used) * entryBytes)) ReadError();
  std::fill(Colors, Colors + 256, RGBColor(0, 0, 0));
  for (int32_t i = 0; i < used; ++i)
    Colors[h.FirstIndex + i] = MapEntryColor(map + i * entryBytes, h.MapEntrySize);
  return h.FirstIndex + used;
}

// Rows stored as in the pixel memory are read and written this many bytes
// at a time.
constexpr int32_t BandBytes = int32_t(1) << 20;

uint8_t *RowOfImage(uint8_t *Bits, int32_t RowSize, int32_t Height, int32_t Y) {
  return Bits + int64_t(Height - 1 - Y) * RowSize;
}

} // namespace

// ---- reader

TTGAFileFormatReader::TTGAFileFormatReader() {
  FExtension = "tga";
  FDescription = "Truevision Targa";
  FDetectsByContent = false;
}

void TTGAFileFormatReader::Read(TStream &Stream, TPixelGraphic &Graphic, int32_t Index) {
  if (Index != 0) Fail(PGLangStrS1(lsInvalid, "Index"));
  const TTGAHeader h = TTGAHeader::Read(Stream);
  h.CheckPixelDepth();
  const int32_t depth = h.PixelDepth;
  const int32_t bpp = depth / 8;

  TBufferedReader in(Stream);
  in.Skip(h.IDLength);
  const int64_t mapStart = in.Position();
  TColor colors[256];
  int32_t paletteCount = 0;
  if (depth == 8 && h.ColorMapType == 1) paletteCount = ReadColorMap(in, h, colors);
  if (!in.Seek(mapStart + int64_t(h.MapLength) * h.MapEntrySize / 8)) ReadError();

  const TColorRes res = depth == 8 ? cr8Bit : cr24Bit;
  Graphic.SetSize(0, 0, res);
  if (depth == 8) {
    if (paletteCount > 0)
      SetPaletteColors(Graphic, colors, paletteCount);
    else
      Graphic.SetPaletteIdent(pGray256);
  }
  CheckDIBSize(h.Width, h.Height, BitCountOf(res));
  const bool rle = h.RunLength();
  // Pixel data that cannot fit in the rest of the file is cut short: say so
  // before the picture's memory is taken, so that a small file claiming a
  // huge picture costs nothing. A run packet gives at most 128 pixels.
  if (h.Width > 0 && h.Height > 0 && Stream.GetSize() >= 0) {
    const uint64_t pixels = uint64_t(h.Width) * uint64_t(h.Height);
    const uint64_t least = rle ? (pixels + 127) / 128 * uint64_t(1 + bpp) : pixels * uint64_t(bpp);
    if (least > uint64_t(in.Available() + StreamRemaining(Stream))) {
      if (rle) Fail(PGLangStr(lsUnexpectedEndOfFile));
      ReadError();
    }
  }
  Graphic.SetSize(h.Width, h.Height, res);
  if (Graphic.GetEmpty()) return;

  const int32_t width = h.Width, height = h.Height;
  const bool rightToLeft = h.RightToLeft();
  const bool topDown = h.TopDown();
  const int64_t rowBytes = int64_t(width) * bpp;
  const bool direct = !rle && !rightToLeft && (depth == 8 || depth == 24);
  std::vector<uint8_t> buffer(direct ? 0 : size_t(rowBytes));
  TRunLengthDecoder decoder(in, bpp);
  uint8_t *bits = Graphic.Bits();
  const int32_t rowSize = Graphic.RowSize();

  TProgressScope progress(Graphic, this);
  // Bottom-up rows without padding lie in the file as in the pixel memory:
  // they are read in bands straight into it, then reported row by row as
  // if read one at a time (a short row fails, rows after an abort stay
  // empty).
  const int32_t band =
      direct && !topDown && rowBytes == rowSize ? std::max<int32_t>(1, BandBytes / rowSize) : 1;
  for (int32_t r0 = 0; band > 1 && r0 < height; r0 += band) {
    const int32_t n = std::min(band, height - r0);
    uint8_t *first = bits + int64_t(r0) * rowSize;
    const int64_t got = in.Read(first, n * rowBytes);
    for (int32_t r = r0; r < r0 + n; ++r) {
      if (got < (r - r0 + 1) * rowBytes) ReadError();
      if (progress.Aborted(r, height)) {
        std::memset(bits + int64_t(r + 1) * rowSize, 0, size_t(r0 + n - r - 1) * rowSize);
        return;
      }
    }
  }
  for (int32_t r = 0; band == 1 && r < height; ++r) {
    uint8_t *row = RowOfImage(bits, rowSize, height, topDown ? r : height - 1 - r);
    if (direct) {
      if (in.Read(row, rowBytes) < rowBytes) ReadError();
    } else {
      const int64_t got =
          rle ? decoder.Decode(buffer.data(), width) : in.Read(buffer.data(), rowBytes) / bpp;
      StorePixels(buffer.data(), got, bpp, row, width, rightToLeft);
      if (got < width) {
        if (rle) Fail(PGLangStr(lsUnexpectedEndOfFile));
        ReadError();
      }
    }
    if (progress.Aborted(r, height)) break;
  }
}

void TTGAFileFormatReader::GetInfo(TStream &Stream, int32_t Index, std::string &SubFormat,
                                   std::string &Details, int32_t &Width, int32_t &Height,
                                   std::string &Colors, int32_t &BitCount, int32_t &ImageCount) {
  TFileFormatReader::GetInfo(Stream, Index, SubFormat, Details, Width, Height, Colors, BitCount,
                             ImageCount);
  if (Index != 0) Fail(PGLangStrS1(lsInvalidValueFor, "Index"));
  const TTGAHeader h = TTGAHeader::Read(Stream);
  switch (h.ImageType) {
  case 1:
  case 2:
  case 3:
    SubFormat = "Uncompressed";
    break;
  case 9:
  case 10:
  case 11:
    SubFormat = "Run-length encoded";
    break;
  default:
    Fail(PGLangStrS1(lsInvalidValueFor, "ImageType"));
  }
  switch (h.ImageType & 7) {
  case 1:
    Details = "Color-mapped";
    break;
  case 2:
    Details = "True-color";
    break;
  default:
    Details = "\"Black-and-white\"";
    break;
  }
  Width = h.Width;
  Height = h.Height;
  BitCount = h.PixelDepth;
  if (h.PixelDepth < 24)
    Colors = std::to_string(uint32_t(1) << h.PixelDepth);
  else
    Colors = h.PixelDepth == 24 ? "16.7M" : "16.7M ?";
}

// ---- writer

TTGAFileFormatWriter::TTGAFileFormatWriter() {
  FExtension = "tga";
  FDescription = "Truevision Targa";
  FCanWriteResolutions = {wr256Colors, wrTrueColor};
}

void TTGAFileFormatWriter::Write(TStream &Stream, TPixelGraphic &Graphic) {
  const int32_t width = Graphic.GetWidth(), height = Graphic.GetHeight();
  // The header holds 16-bit sizes; a larger image cannot be stored.
  if (width > 0xFFFF) Fail(PGLangStrS1(lsOutOfRange, "Width"));
  if (height > 0xFFFF) Fail(PGLangStrS1(lsOutOfRange, "Height"));
  const bool trueColor = Graphic.GetColorRes() == cr24Bit;
  const int32_t paletteCount = trueColor ? 0 : Graphic.PaletteCount();

  // Uncompressed, bottom-up, left to right: the order of the pixel memory.
  TTGAHeader h;
  h.ColorMapType = trueColor ? 0 : 1;
  h.ImageType = trueColor ? 2 : 1;
  h.MapLength = uint16_t(paletteCount);
  h.MapEntrySize = trueColor ? 0 : 24;
  h.Width = uint16_t(width);
  h.Height = uint16_t(height);
  h.PixelDepth = trueColor ? 24 : 8;

  TBufferedWriter out(Stream);
  h.Write(out);
  for (int32_t i = 0; i < paletteCount; ++i) {
    const TColor c = Graphic.GetPaletteEntry(i);
    const uint8_t bgr[3] = {GetBValue(c), GetGValue(c), GetRValue(c)};
    out.Write(bgr, 3);
  }
  if (height > 0) {
    TProgressScope progress(Graphic, &Graphic);
    if (!Graphic.GetEmpty()) {
      const uint8_t *bits = Graphic.Bits();
      const int32_t rowSize = Graphic.RowSize();
      const int32_t bitCount = Graphic.BitCount();
      std::vector<uint8_t> indices(bitCount < 8 ? size_t(width) : 0);
      // Rows bottom to top: the order of the pixel memory. Rows without
      // padding lie there as in the file and go out in bands straight from it.
      const int64_t rowBytes = int64_t(width) * (bitCount / 8);
      const int32_t band =
          bitCount >= 8 && rowBytes == rowSize ? std::max<int32_t>(1, BandBytes / rowSize) : 1;
      for (int32_t i = 0; i < height; i += band) {
        const int32_t n = std::min(band, height - i);
        const uint8_t *row = bits + int64_t(i) * rowSize;
        if (bitCount >= 8) {
          out.Write(row, size_t(n) * size_t(rowBytes));
        } else {
          // 1- and 4-bit graphics are stored as 8-bit indices.
          for (int32_t x = 0; x < width; ++x)
            indices[x] = gdi::GetIndex(row, x, bitCount);
          out.Write(indices.data(), indices.size());
        }
        for (int32_t k = i; k < i + n; ++k)
          progress.Aborted(k, height); // a save is not cancelled half-way
      }
    }
    out.Flush();
  }
  out.Flush();
}
