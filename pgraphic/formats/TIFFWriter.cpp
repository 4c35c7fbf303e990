// TIFF writing: a header, then per image one directory with its values and
// the strips. Strips stay below 32 KiB even when PackBits grows a row.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/core/PGMessages.h"
#include "pgraphic/formats/FormatUtil.h"
#include "pgraphic/formats/TIFF.h"
#include "pgraphic/formats/TIFFPackBits.h"

namespace {

constexpr uint16_t ftShort = 3, ftLong = 4, ftRational = 5;

[[noreturn]] void Fail(const std::string &Text) {
  throw EPGTIFFileFormatWriter("TIFF: " + Text);
}

// Byte-order aware little builders of the file's parts.
struct TOrder {
  bool Motorola;
  void Put16(uint8_t *P, uint32_t V) const { Motorola ? PutBE16(P, V) : PutLE16(P, V); }
  void Put32(uint8_t *P, uint32_t V) const { Motorola ? PutBE32(P, V) : PutLE32(P, V); }
};

struct TDirEntry {
  uint16_t Tag, Type;
  uint32_t Count;
  uint32_t Value; // the value, or the offset of the values
};

// A position relative to the TIFF start as a file offset.
uint32_t FileOffset(int64_t Position, int64_t Start) {
  const int64_t off = Position - Start;
  if (off < 0 || off > int64_t(UINT32_MAX)) Fail("Internal Error");
  return uint32_t(off);
}

void WriteAt(TStream &Stream, int64_t Position, const uint8_t *Data, int64_t Count) {
  const int64_t back = Stream.GetPosition();
  Stream.Seek(Position, soBeginning);
  Stream.WriteBuffer(Data, Count);
  Stream.Seek(back, soBeginning);
}

uint32_t ResolutionUnitValue() {
  switch (TIFFResolutionUnit) {
  case 0:
    return 1; // none
  case 2:
    return 3; // centimetre
  default:
    return 2; // inch; also for values the option does not define
  }
}

// One graphic row as file bytes.
void BuildRow(TPixelGraphic &Graphic, int32_t Y, bool Invert, bool CMYK, uint8_t *Dest,
              int64_t RowSize) {
  const uint8_t *src = Graphic.ScanLine(Y);
  const int32_t width = Graphic.GetWidth();
  if (Graphic.GetColorRes() != cr24Bit) {
    // 1, 4 and 8-bit rows have the file's bit layout; inverting a value is
    // flipping its bits.
    if (Invert) {
      for (int64_t i = 0; i < RowSize; ++i)
        Dest[i] = uint8_t(~src[i]);
    } else {
      std::memcpy(Dest, src, size_t(RowSize));
    }
    // Bits past the last pixel of a 1 or 4-bit row stay zero.
    const int32_t bits = Graphic.BitCount() * width;
    if (bits % 8) Dest[RowSize - 1] &= uint8_t(0xFF << (8 - bits % 8));
    return;
  }
  if (!CMYK) {
    SwapRedBlue(src, Dest, size_t(width));
    return;
  }
  for (int32_t x = 0; x < width; ++x, src += 3, Dest += 4) {
    const uint8_t c = uint8_t(255 - src[2]), m = uint8_t(255 - src[1]), y = uint8_t(255 - src[0]);
    const uint8_t k = std::min({c, m, y});
    Dest[0] = uint8_t(c - k);
    Dest[1] = uint8_t(m - k);
    Dest[2] = uint8_t(y - k);
    Dest[3] = k;
  }
}

} // namespace

TTIFFileFormatWriter::TTIFFileFormatWriter() {
  FExtension = "tif";
  FDescription = "Tagged Image File Format";
  FCanWriteResolutions = TWriteResolutions::All();
  FCanWriteResolutions.Exclude(wr2Colors);
}

void TTIFFileFormatWriter::Write(TStream &Stream, TPixelGraphic &Graphic) {
  WriteHeader(Stream);
  WriteImage(Stream, Graphic);
  WriteTrailer(Stream);
}

void TTIFFileFormatWriter::WriteHeader(TStream &Stream) {
  FStart = Stream.GetPosition();
  uint8_t header[8];
  const TOrder order{TIFFMotorolaOrder};
  header[0] = header[1] = TIFFMotorolaOrder ? 'M' : 'I';
  order.Put16(header + 2, 42);
  order.Put32(header + 4, 0);
  Stream.WriteBuffer(header, 8);
  FLinkPosition = FStart + 4;
}

void TTIFFileFormatWriter::WriteTrailer(TStream &) {}

void TTIFFileFormatWriter::WriteImage(TStream &Stream, TPixelGraphic &Graphic) {
  // An empty graphic has no rows to put into strips.
  if (Graphic.GetEmpty() || Graphic.GetWidth() <= 0 || Graphic.GetHeight() <= 0)
    Fail(PGLangStr(lsWidthOrHeightZero));
  if (TIFFCompression != 1 && TIFFCompression != 32773) Fail("Internal Error");
  // The header's byte order holds for the whole file.
  const TOrder order{TIFFMotorolaOrder};
  const bool packBits = TIFFCompression == 32773;
  const int32_t width = Graphic.GetWidth(), height = Graphic.GetHeight();
  const TColorRes res = Graphic.GetColorRes();
  const TPaletteIdent ident = Graphic.GetPaletteIdent();
  const bool cmyk = res == cr24Bit && TIFFWriteCMYK;

  int64_t rowSize = 0;
  switch (res) {
  case cr1Bit:
    rowSize = (int64_t(width) + 7) / 8;
    break;
  case cr4Bit:
    rowSize = (int64_t(width) + 1) / 2;
    break;
  case cr8Bit:
    rowSize = width;
    break;
  case cr24Bit:
    rowSize = int64_t(width) * (cmyk ? 4 : 3);
    break;
  }
  const int64_t rowsPerStrip =
      std::clamp<int64_t>(32767 / (packBits ? 2 * rowSize : rowSize), 1, height);
  const int64_t stripCount = (height + rowsPerStrip - 1) / rowsPerStrip;
  if (stripCount > int64_t(UINT32_MAX) / 4) Fail("Internal Error");

  const bool grey = (res == cr1Bit) || (res == cr4Bit && ident == pGray16) ||
                    (res == cr8Bit && ident == pGray256);
  const bool colorMap = !grey && (res == cr4Bit || res == cr8Bit);
  const bool invert = TIFFWhiteIsZero && grey;
  uint32_t photometric = 2;
  if (grey)
    photometric = TIFFWhiteIsZero ? 0 : 1;
  else if (colorMap)
    photometric = 3;
  else if (cmyk)
    photometric = 5;
  const uint32_t samples = res == cr24Bit ? (cmyk ? 4 : 3) : 1;
  const uint32_t bitsPerSample = res == cr24Bit ? 8 : uint32_t(Graphic.BitCount());

  // Layout of the directory and the values behind it; a directory begins
  // on a word boundary.
  if ((Stream.GetPosition() - FStart) & 1) {
    const uint8_t pad = 0;
    Stream.WriteBuffer(&pad, 1);
  }
  const int64_t dirPos = Stream.GetPosition();
  const uint32_t dirOffset = FileOffset(dirPos, FStart);
  const int entryCount = colorMap ? 14 : 13;
  const int64_t dirSize = 2 + 12 * int64_t(entryCount) + 4;
  int64_t pos = dirPos + dirSize;
  const int64_t colorMapPos = pos;
  const uint32_t colorMapCount = colorMap ? 3u << bitsPerSample : 0;
  pos += 2 * int64_t(colorMapCount);
  const int64_t bitsPos = pos;
  if (samples > 1) pos += 2 * samples;
  const int64_t xResPos = pos, yResPos = pos + 8;
  pos += 16;
  const int64_t offsetsPos = pos, countsPos = pos + 4 * stripCount;
  if (stripCount > 1) pos += 8 * stripCount;
  const int64_t dataPos = pos;

  std::vector<TDirEntry> entries = {
      {254, ftLong, 1, 0},
      {256, ftLong, 1, uint32_t(width)},
      {257, ftLong, 1, uint32_t(height)},
      {258, ftShort, samples, samples > 1 ? FileOffset(bitsPos, FStart) : bitsPerSample},
      {259, ftShort, 1, uint32_t(TIFFCompression)},
      {262, ftShort, 1, photometric},
      {273, ftLong, uint32_t(stripCount), stripCount > 1 ? FileOffset(offsetsPos, FStart) : 0},
      {277, ftShort, 1, samples},
      {278, ftLong, 1, uint32_t(rowsPerStrip)},
      {279, ftLong, uint32_t(stripCount), stripCount > 1 ? FileOffset(countsPos, FStart) : 0},
      {282, ftRational, 1, FileOffset(xResPos, FStart)},
      {283, ftRational, 1, FileOffset(yResPos, FStart)},
      {296, ftShort, 1, ResolutionUnitValue()},
  };
  if (colorMap) entries.push_back({320, ftShort, colorMapCount, FileOffset(colorMapPos, FStart)});

  std::vector<uint8_t> head(size_t(dataPos - dirPos), 0);
  uint8_t *p = head.data();
  order.Put16(p, uint16_t(entries.size()));
  p += 2;
  for (const TDirEntry &e : entries) {
    order.Put16(p, e.Tag);
    order.Put16(p + 2, e.Type);
    order.Put32(p + 4, e.Count);
    // A SHORT stored in the entry is left-justified, a zero after it.
    if (e.Type == ftShort && e.Count == 1)
      order.Put16(p + 8, e.Value);
    else
      order.Put32(p + 8, e.Value);
    p += 12;
  }
  order.Put32(p, 0); // next directory: none yet
  const int64_t nextLinkPos = dirPos + 2 + 12 * int64_t(entries.size());
  if (colorMap) {
    uint8_t *map = head.data() + (colorMapPos - dirPos);
    const uint32_t n = colorMapCount / 3;
    for (uint32_t i = 0; i < n; ++i) {
      const TColor c =
          int32_t(i) < Graphic.PaletteCount() ? Graphic.GetPaletteEntry(int32_t(i)) : 0;
      // 65535 is full intensity: c * 257 keeps c as the high byte and
      // gives 255 full scale in readers that scale by 65535.
      order.Put16(map + 2 * i, GetRValue(c) * 257u);
      order.Put16(map + 2 * (n + i), GetGValue(c) * 257u);
      order.Put16(map + 2 * (2 * n + i), GetBValue(c) * 257u);
    }
  }
  if (samples > 1)
    for (uint32_t i = 0; i < samples; ++i)
      order.Put16(head.data() + (bitsPos - dirPos) + 2 * i, 8);
  order.Put32(head.data() + (xResPos - dirPos), TIFFXResolution.Numerator);
  order.Put32(head.data() + (xResPos - dirPos) + 4, TIFFXResolution.Denominator);
  order.Put32(head.data() + (yResPos - dirPos), TIFFYResolution.Numerator);
  order.Put32(head.data() + (yResPos - dirPos) + 4, TIFFYResolution.Denominator);

  // Link the directory, then write it with its values.
  uint8_t link[4];
  order.Put32(link, dirOffset);
  WriteAt(Stream, FLinkPosition, link, 4);
  Stream.WriteBuffer(head.data(), int64_t(head.size()));
  FLinkPosition = nextLinkPos;

  std::vector<uint32_t> stripOffsets(static_cast<size_t>(stripCount));
  std::vector<uint32_t> stripCounts(static_cast<size_t>(stripCount));
  std::vector<uint8_t> row(static_cast<size_t>(rowSize));
  std::vector<uint8_t> packed(packBits ? size_t(PackBitsMaxEncodedSize(rowSize)) : 0);
  std::vector<int32_t> runs;
  int64_t position = dataPos;
  int64_t stripStart = 0;
  {
    TBufferedWriter out(Stream);
    if (Graphic.GetOnProgressStart()) Graphic.GetOnProgressStart()(this);
    try {
      for (int32_t y = 0; y < height; ++y) {
        const int64_t strip = y / rowsPerStrip;
        if (y % rowsPerStrip == 0) {
          if ((position - FStart) & 1) {
            out.WriteByte(0);
            ++position;
          }
          stripStart = position;
          stripOffsets[size_t(strip)] = FileOffset(position, FStart);
        }
        BuildRow(Graphic, y, invert, cmyk, row.data(), rowSize);
        if (packBits) {
          const int64_t n = PackBitsEncodeRow(row.data(), rowSize, packed.data(), runs);
          out.Write(packed.data(), size_t(n));
          position += n;
        } else {
          out.Write(row.data(), size_t(rowSize));
          position += rowSize;
        }
        if ((y + 1) % rowsPerStrip == 0 || y + 1 == height)
          stripCounts[size_t(strip)] = uint32_t(position - stripStart);
        bool abort = false; // writing goes on whatever the handler says
        if (Graphic.GetOnProgress()) Graphic.GetOnProgress()(this, y, height - 1, abort);
      }
      out.Flush();
    } catch (...) {
      if (Graphic.GetOnProgressEnd()) Graphic.GetOnProgressEnd()(this);
      throw;
    }
    if (Graphic.GetOnProgressEnd()) Graphic.GetOnProgressEnd()(this);
  }
  FileOffset(position, FStart); // the whole image must be addressable

  // Fill in the strip tables (or the two entries' single values).
  if (stripCount > 1) {
    std::vector<uint8_t> tables(size_t(8 * stripCount));
    for (int64_t i = 0; i < stripCount; ++i) {
      order.Put32(tables.data() + 4 * i, stripOffsets[size_t(i)]);
      order.Put32(tables.data() + 4 * (stripCount + i), stripCounts[size_t(i)]);
    }
    WriteAt(Stream, offsetsPos, tables.data(), int64_t(tables.size()));
  } else {
    uint8_t v[4];
    order.Put32(v, stripOffsets[0]);
    WriteAt(Stream, dirPos + 2 + 12 * 6 + 8, v, 4);
    order.Put32(v, stripCounts[0]);
    WriteAt(Stream, dirPos + 2 + 12 * 9 + 8, v, 4);
  }
  Stream.Seek(position, soBeginning);
}
