// TIFF writing: a header, then per image one directory with its values and
// the strips, stored, PackBits or Deflate. Strips stay below 32 KiB of rows
// (even when PackBits grows a row).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/core/PGMessages.h"
#include "pgraphic/core/ProgressScope.h"
#include "pgraphic/formats/FormatUtil.h"
#include "pgraphic/formats/TIFF.h"
#include "pgraphic/formats/TIFFPackBits.h"
#include "pgraphic/formats/TIFFTags.h"

namespace {
constexpr int32_t DefaultCompression = tiff::cmpNone;
constexpr bool DefaultWriteCMYK = false;
constexpr bool DefaultWhiteIsZero = false;
constexpr bool DefaultMotorolaOrder = false;
constexpr int32_t DefaultResolutionUnit = 1; // inch
constexpr TTIFFRational DefaultResolution = {300, 1};
} // namespace

int32_t TIFFCompression = DefaultCompression;
bool TIFFWriteCMYK = DefaultWriteCMYK;
bool TIFFWhiteIsZero = DefaultWhiteIsZero;
bool TIFFMotorolaOrder = DefaultMotorolaOrder;
int32_t TIFFResolutionUnit = DefaultResolutionUnit;
TTIFFRational TIFFXResolution = DefaultResolution;
TTIFFRational TIFFYResolution = DefaultResolution;

void SetTIFFWriterOptionDefaults() {
  TIFFCompression = DefaultCompression;
  TIFFWriteCMYK = DefaultWriteCMYK;
  TIFFWhiteIsZero = DefaultWhiteIsZero;
  TIFFMotorolaOrder = DefaultMotorolaOrder;
  TIFFResolutionUnit = DefaultResolutionUnit;
  TIFFXResolution = DefaultResolution;
  TIFFYResolution = DefaultResolution;
}

namespace {

using namespace tiff;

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
    return ruNone;
  case 2:
    return ruCentimetre;
  default:
    return ruInch; // also for values the option does not define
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

// What the graphic becomes in the file.
struct TImageForm {
  int32_t Width = 0, Height = 0;
  int64_t RowSize = 0;
  int64_t RowsPerStrip = 0, StripCount = 0;
  uint32_t Samples = 1, BitsPerSample = 8, Photometric = pmRGB;
  bool ColorMap = false; // a 4 or 8-bit palette other than the grey ones
  bool Invert = false;   // grey values written WhiteIsZero
  bool CMYK = false;
  bool PackBits = false;
  bool Deflate = false;
};

TImageForm ImageForm(TPixelGraphic &Graphic) {
  TImageForm f;
  f.Width = Graphic.GetWidth();
  f.Height = Graphic.GetHeight();
  f.PackBits = TIFFCompression == int32_t(cmpPackBits);
  f.Deflate = TIFFCompression == int32_t(cmpDeflate);
  const TColorRes res = Graphic.GetColorRes();
  const TPaletteIdent ident = Graphic.GetPaletteIdent();
  f.CMYK = res == cr24Bit && TIFFWriteCMYK;
  switch (res) {
  case cr1Bit:
    f.RowSize = (int64_t(f.Width) + 7) / 8;
    break;
  case cr4Bit:
    f.RowSize = (int64_t(f.Width) + 1) / 2;
    break;
  case cr8Bit:
    f.RowSize = f.Width;
    break;
  case cr24Bit:
    f.RowSize = int64_t(f.Width) * (f.CMYK ? 4 : 3);
    break;
  }
  f.RowsPerStrip =
      std::clamp<int64_t>(32767 / (f.PackBits ? 2 * f.RowSize : f.RowSize), 1, f.Height);
  f.StripCount = (f.Height + f.RowsPerStrip - 1) / f.RowsPerStrip;
  if (f.StripCount > int64_t(UINT32_MAX) / 4) Fail("Internal Error");

  const bool grey = (res == cr1Bit) || (res == cr4Bit && ident == pGray16) ||
                    (res == cr8Bit && ident == pGray256);
  f.ColorMap = !grey && (res == cr4Bit || res == cr8Bit);
  f.Invert = TIFFWhiteIsZero && grey;
  if (grey)
    f.Photometric = TIFFWhiteIsZero ? pmWhiteIsZero : pmBlackIsZero;
  else if (f.ColorMap)
    f.Photometric = pmPalette;
  else if (f.CMYK)
    f.Photometric = pmSeparated;
  f.Samples = res == cr24Bit ? (f.CMYK ? 4 : 3) : 1;
  f.BitsPerSample = res == cr24Bit ? 8 : uint32_t(Graphic.BitCount());
  return f;
}

// Where the directory and the values behind it go (absolute positions).
struct TDirectoryLayout {
  int64_t Directory = 0;
  int64_t NextLink = 0; // the directory's next-directory offset field
  int64_t ColorMap = 0, BitsPerSample = 0, XResolution = 0, YResolution = 0;
  int64_t StripOffsets = 0, StripByteCounts = 0; // tables, with several strips
  int64_t Data = 0;                              // the first strip
  int32_t StripOffsetsEntry = 0, StripByteCountsEntry = 0;
};

// Writes the directory and its values at the stream's position (a word
// boundary) and links it from LinkPosition; the strip tables are
// placeholders until the strips are written.
TDirectoryLayout WriteDirectory(TStream &Stream, TPixelGraphic &Graphic, const TImageForm &F,
                                int64_t Start, int64_t LinkPosition) {
  const TOrder order{TIFFMotorolaOrder};
  TDirectoryLayout l;
  l.Directory = Stream.GetPosition();
  const int entryCount = F.ColorMap ? 14 : 13;
  int64_t pos = l.Directory + 2 + 12 * int64_t(entryCount) + 4;
  l.ColorMap = pos;
  const uint32_t colorMapCount = F.ColorMap ? 3u << F.BitsPerSample : 0;
  pos += 2 * int64_t(colorMapCount);
  l.BitsPerSample = pos;
  if (F.Samples > 1) pos += 2 * F.Samples;
  l.XResolution = pos;
  l.YResolution = pos + 8;
  pos += 16;
  l.StripOffsets = pos;
  l.StripByteCounts = pos + 4 * F.StripCount;
  if (F.StripCount > 1) pos += 8 * F.StripCount;
  l.Data = pos;

  const bool tables = F.StripCount > 1;
  std::vector<TDirEntry> entries = {
      {tagNewSubfileType, ftLong, 1, 0},
      {tagImageWidth, ftLong, 1, uint32_t(F.Width)},
      {tagImageLength, ftLong, 1, uint32_t(F.Height)},
      {tagBitsPerSample, ftShort, F.Samples,
       F.Samples > 1 ? FileOffset(l.BitsPerSample, Start) : F.BitsPerSample},
      {tagCompression, ftShort, 1, uint32_t(TIFFCompression)},
      {tagPhotometric, ftShort, 1, F.Photometric},
      {tagStripOffsets, ftLong, uint32_t(F.StripCount),
       tables ? FileOffset(l.StripOffsets, Start) : 0},
      {tagSamplesPerPixel, ftShort, 1, F.Samples},
      {tagRowsPerStrip, ftLong, 1, uint32_t(F.RowsPerStrip)},
      {tagStripByteCounts, ftLong, uint32_t(F.StripCount),
       tables ? FileOffset(l.StripByteCounts, Start) : 0},
      {tagXResolution, ftRational, 1, FileOffset(l.XResolution, Start)},
      {tagYResolution, ftRational, 1, FileOffset(l.YResolution, Start)},
      {tagResolutionUnit, ftShort, 1, ResolutionUnitValue()},
  };
  if (F.ColorMap)
    entries.push_back({tagColorMap, ftShort, colorMapCount, FileOffset(l.ColorMap, Start)});
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].Tag == tagStripOffsets) l.StripOffsetsEntry = int32_t(i);
    if (entries[i].Tag == tagStripByteCounts) l.StripByteCountsEntry = int32_t(i);
  }

  std::vector<uint8_t> head(size_t(l.Data - l.Directory), 0);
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
  l.NextLink = l.Directory + 2 + 12 * int64_t(entries.size());
  const auto at = [&](int64_t Position) { return head.data() + (Position - l.Directory); };
  if (F.ColorMap) {
    uint8_t *map = at(l.ColorMap);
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
  for (uint32_t i = 0; F.Samples > 1 && i < F.Samples; ++i)
    order.Put16(at(l.BitsPerSample) + 2 * i, 8);
  order.Put32(at(l.XResolution), TIFFXResolution.Numerator);
  order.Put32(at(l.XResolution) + 4, TIFFXResolution.Denominator);
  order.Put32(at(l.YResolution), TIFFYResolution.Numerator);
  order.Put32(at(l.YResolution) + 4, TIFFYResolution.Denominator);

  uint8_t link[4];
  order.Put32(link, FileOffset(l.Directory, Start));
  WriteAt(Stream, LinkPosition, link, 4);
  Stream.WriteBuffer(head.data(), int64_t(head.size()));
  return l;
}

// A strip's rows through zlib; the output goes to the file as it comes.
class TDeflateStrip {
public:
  explicit TDeflateStrip(TBufferedWriter &Out) : FOut(Out) {
    if (deflateInit(&FZ, Z_DEFAULT_COMPRESSION) != Z_OK) Fail("Internal Error");
  }
  ~TDeflateStrip() { deflateEnd(&FZ); }
  TDeflateStrip(const TDeflateStrip &) = delete;
  TDeflateStrip &operator=(const TDeflateStrip &) = delete;

  // Compresses a row (or, with Finish, ends the strip); returns the bytes
  // written to the file.
  int64_t Put(const uint8_t *Row, size_t Count, bool Finish) {
    FZ.next_in = const_cast<uint8_t *>(Row);
    FZ.avail_in = uInt(Count);
    int64_t written = 0;
    for (;;) {
      FZ.next_out = FBuffer;
      FZ.avail_out = sizeof FBuffer;
      const int r = deflate(&FZ, Finish ? Z_FINISH : Z_NO_FLUSH);
      if (r == Z_STREAM_ERROR) Fail("Internal Error");
      const size_t n = sizeof FBuffer - FZ.avail_out;
      FOut.Write(FBuffer, n);
      written += int64_t(n);
      if (Finish ? r == Z_STREAM_END : FZ.avail_out > 0) break;
    }
    if (Finish) deflateReset(&FZ);
    return written;
  }

private:
  TBufferedWriter &FOut;
  z_stream FZ{};
  uint8_t FBuffer[16384];
};

struct TStrips {
  std::vector<uint32_t> Offsets, ByteCounts;
  int64_t End = 0; // the position after the last strip
};

// The rows, strip by strip, each strip starting on a word boundary;
// progress once per row (writing does not stop for Abort).
TStrips WriteStrips(TStream &Stream, TPixelGraphic &Graphic, const TImageForm &F, int64_t Start,
                    int64_t Position, TObject *Sender) {
  TStrips strips;
  strips.Offsets.resize(size_t(F.StripCount));
  strips.ByteCounts.resize(size_t(F.StripCount));
  std::vector<uint8_t> row(static_cast<size_t>(F.RowSize));
  std::vector<uint8_t> packed(F.PackBits ? size_t(PackBitsMaxEncodedSize(F.RowSize)) : 0);
  std::vector<int32_t> runs;
  int64_t stripStart = 0;
  // Pieces of about a megabyte: a stream writes pieces that large straight
  // through (no copy into its own buffer), and a 48 MiB picture takes some
  // fifty writes instead of eight hundred.
  constexpr size_t PieceSize = size_t(1) << 20;
  TBufferedWriter out(Stream, PieceSize);
  std::unique_ptr<TDeflateStrip> deflater;
  if (F.Deflate) deflater = std::make_unique<TDeflateStrip>(out);
  {
    TProgressScope progress(Graphic, Sender);
    for (int32_t y = 0; y < F.Height; ++y) {
      const size_t strip = size_t(y / F.RowsPerStrip);
      if (y % F.RowsPerStrip == 0) {
        if ((Position - Start) & 1) {
          out.WriteByte(0);
          ++Position;
        }
        stripStart = Position;
        strips.Offsets[strip] = FileOffset(Position, Start);
      }
      // Stored rows are built where they are written from.
      const bool direct = !F.PackBits && !F.Deflate && size_t(F.RowSize) <= PieceSize;
      uint8_t *dest = direct ? out.Reserve(size_t(F.RowSize)) : row.data();
      BuildRow(Graphic, y, F.Invert, F.CMYK, dest, F.RowSize);
      const bool stripEnds = (y + 1) % F.RowsPerStrip == 0 || y + 1 == F.Height;
      if (direct) {
        out.Commit(size_t(F.RowSize));
        Position += F.RowSize;
      } else if (F.PackBits) {
        const int64_t n = PackBitsEncodeRow(row.data(), F.RowSize, packed.data(), runs);
        out.Write(packed.data(), size_t(n));
        Position += n;
      } else if (F.Deflate) {
        Position += deflater->Put(row.data(), size_t(F.RowSize), false);
        if (stripEnds) Position += deflater->Put(nullptr, 0, true);
      } else {
        out.Write(row.data(), size_t(F.RowSize));
        Position += F.RowSize;
      }
      if (stripEnds) strips.ByteCounts[strip] = uint32_t(Position - stripStart);
      progress.Aborted(y, F.Height - 1);
    }
    out.Flush();
  }
  FileOffset(Position, Start); // the whole image must be addressable
  strips.End = Position;
  return strips;
}

// Fills in the strip tables, or with one strip the two entries' values.
void PatchStripTables(TStream &Stream, const TDirectoryLayout &L, const TStrips &S) {
  const TOrder order{TIFFMotorolaOrder};
  const size_t n = S.Offsets.size();
  if (n > 1) {
    std::vector<uint8_t> tables(8 * n);
    for (size_t i = 0; i < n; ++i) {
      order.Put32(tables.data() + 4 * i, S.Offsets[i]);
      order.Put32(tables.data() + 4 * (n + i), S.ByteCounts[i]);
    }
    WriteAt(Stream, L.StripOffsets, tables.data(), int64_t(tables.size()));
    return;
  }
  uint8_t v[4];
  order.Put32(v, S.Offsets[0]);
  WriteAt(Stream, L.Directory + 2 + 12 * int64_t(L.StripOffsetsEntry) + 8, v, 4);
  order.Put32(v, S.ByteCounts[0]);
  WriteAt(Stream, L.Directory + 2 + 12 * int64_t(L.StripByteCountsEntry) + 8, v, 4);
}

} // namespace

TTIFFileFormatWriter::TTIFFileFormatWriter() {
  FExtension = "tif";
  FDescription = "Tagged Image File Format";
  FCanWriteResolutions = TWriteResolutions::All();
  FCanWriteResolutions.Exclude(wr2Colors);
}

void TTIFFFileWriting::Header(TStream &Stream) {
  FStart = Stream.GetPosition();
  uint8_t header[8];
  const TOrder order{TIFFMotorolaOrder};
  header[0] = header[1] = TIFFMotorolaOrder ? 'M' : 'I';
  order.Put16(header + 2, 42);
  order.Put32(header + 4, 0);
  Stream.WriteBuffer(header, 8);
  FLinkPosition = FStart + 4;
}

void TTIFFFileWriting::Image(TStream &Stream, TPixelGraphic &Graphic, TObject *Sender) {
  // An empty graphic has no rows to put into strips.
  if (Graphic.GetEmpty() || Graphic.GetWidth() <= 0 || Graphic.GetHeight() <= 0)
    Fail(PGLangStr(lsWidthOrHeightZero));
  if (TIFFCompression != int32_t(cmpNone) && TIFFCompression != int32_t(cmpPackBits) &&
      TIFFCompression != int32_t(cmpDeflate))
    Fail("Internal Error");
  const TImageForm form = ImageForm(Graphic);
  // A directory begins on a word boundary.
  if ((Stream.GetPosition() - FStart) & 1) {
    const uint8_t pad = 0;
    Stream.WriteBuffer(&pad, 1);
  }
  const TDirectoryLayout layout = WriteDirectory(Stream, Graphic, form, FStart, FLinkPosition);
  FLinkPosition = layout.NextLink;
  const TStrips strips = WriteStrips(Stream, Graphic, form, FStart, layout.Data, Sender);
  PatchStripTables(Stream, layout, strips);
  Stream.Seek(strips.End, soBeginning);
}

namespace {
// The file a Write call on this thread is making; the three steps it calls
// keep their positions there instead of in the shared writer.
thread_local TTIFFFileWriting *CallFile = nullptr;
} // namespace

TTIFFFileWriting &TTIFFileFormatWriter::File() {
  return CallFile ? *CallFile : FParts;
}

void TTIFFileFormatWriter::Write(TStream &Stream, TPixelGraphic &Graphic) {
  TTIFFFileWriting file;
  struct TRestore {
    TTIFFFileWriting *Old;
    ~TRestore() { CallFile = Old; }
  } restore{std::exchange(CallFile, &file)};
  WriteHeader(Stream);
  WriteImage(Stream, Graphic);
  WriteTrailer(Stream);
}

void TTIFFileFormatWriter::WriteHeader(TStream &Stream) {
  File().Header(Stream);
}

void TTIFFileFormatWriter::WriteImage(TStream &Stream, TPixelGraphic &Graphic) {
  File().Image(Stream, Graphic, this);
}

void TTIFFileFormatWriter::WriteTrailer(TStream &) {}
