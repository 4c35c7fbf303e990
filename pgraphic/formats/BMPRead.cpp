// Decoding of a packed bitmap (core or info header, bit fields, RLE8, RLE4,
// top-down rows) into a pixel graphic.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "pgraphic/core/PGMessages.h"
#include "pgraphic/core/ProgressScope.h"
#include "pgraphic/formats/BMP.h"
#include "pgraphic/formats/FormatUtil.h"
#include "platform/dib/PackedPixels.h"

bool BMPExpand16Bit = DefaultBMPExpand16Bit;

namespace {

// Reads Total bytes in ten chunks with a progress report after each (one
// read without reports up to 100 bytes). ReadRange(From, To) reads the file
// bytes [From, To). Returns false when a handler asked to stop.
template <class F> bool ReadChunked(TProgressScope &P, int64_t Total, F &&ReadRange) {
  if (Total <= 100) {
    ReadRange(int64_t(0), Total);
    return true;
  }
  const int64_t chunk = Total / 10;
  for (int32_t step = 1; step <= 10; ++step) {
    const int64_t from = (step - 1) * chunk;
    const int64_t to = step == 10 ? Total : step * chunk;
    ReadRange(from, to);
    if (P.Aborted(step, 10)) return false;
  }
  return true;
}

// File pixel rows of the graphic's own layout: straight into the pixel
// memory; a top-down file's row r goes to the stored row of line r.
bool ReadPixelBlock(TBufferedReader &R, TPixelGraphic &G, TProgressScope &P, bool TopDown) {
  uint8_t *bits = G.Bits();
  if (!bits) return true;
  const int64_t rowSize = G.RowSize();
  const int64_t height = G.GetHeight();
  const int64_t total = rowSize * height;
  bool ended = false;
  return ReadChunked(P, total, [&](int64_t From, int64_t To) {
    if (ended) return;
    if (!TopDown) {
      ended = R.Read(bits + From, To - From) < To - From;
      return;
    }
    while (From < To) {
      const int64_t row = From / rowSize, inRow = From % rowSize;
      const int64_t n = std::min(To - From, rowSize - inRow);
      if (R.Read(bits + (height - 1 - row) * rowSize + inRow, n) < n) {
        ended = true;
        return;
      }
      From += n;
    }
  });
}

// One channel of a bit-field pixel.
struct TChannel {
  uint32_t Mask = 0;
  int32_t Shift = 0;
  uint32_t Addend = 0;
};

TChannel MakeChannel(uint32_t Mask, int32_t BitCount) {
  TChannel c;
  c.Mask = Mask;
  // A channel without mask bits is 0: the shift search has nothing to find.
  if (Mask == 0) return c;
  uint32_t m = Mask;
  while (!(m & 1)) {
    m >>= 1;
    --c.Shift;
  }
  if (m > 0xFF) {
    // A field wider than 8 bits keeps its top eight; aligning bit 7 within
    // the field would leave most of its values clipped to 255.
    while (m > 0xFF) {
      m >>= 1;
      --c.Shift;
    }
    return c;
  }
  while (!(m & 0x80)) {
    m <<= 1;
    ++c.Shift;
  }
  if (BMPExpand16Bit && BitCount == 16) c.Addend = m & (~m + 1);
  return c;
}

inline uint8_t ChannelValue(const TChannel &C, uint32_t Word) {
  const uint32_t v = Word & C.Mask;
  if (v == 0) return 0; // also what the formula gives whenever the addend is 0
  const uint64_t val = (C.Shift >= 0 ? uint64_t(v) << C.Shift : uint64_t(v) >> -C.Shift) + C.Addend;
  return val > 255 ? 255 : uint8_t(val);
}

// An alpha channel scaled exactly to 0..255 (no widening rule applies).
struct TAlpha {
  uint32_t Mask = 0, Max = 0;
  int32_t Shift = 0;
  explicit TAlpha(uint32_t M) : Mask(M) {
    if (M == 0) return;
    while (!((M >> Shift) & 1))
      ++Shift;
    Max = M >> Shift;
  }
  uint32_t Value(uint32_t Word) const {
    return uint32_t((uint64_t((Word & Mask) >> Shift) * 255 + Max / 2) / Max);
  }
};

// A colour value blended with the background by its alpha, rounded.
inline uint8_t Composite(uint8_t Fg, uint32_t Alpha, uint8_t Bg) {
  return uint8_t((Fg * Alpha + Bg * (255 - Alpha) + 127) / 255);
}

void DecodeBitFields(TBufferedReader &R, TPixelGraphic &G, TProgressScope &P, int32_t BitCount,
                     bool TopDown, const uint32_t Masks[4]) {
  const int32_t width = G.GetWidth(), height = G.GetHeight();
  if (!G.Bits()) return;
  const TChannel red = MakeChannel(Masks[0], BitCount), green = MakeChannel(Masks[1], BitCount),
                 blue = MakeChannel(Masks[2], BitCount);
  // Transparent pixels are blended with the graphic's background colour,
  // as PNG and TIFF alpha is: the graphic holds no alpha.
  // An alpha mask beyond the pixel's bits says nothing: opaque.
  const TAlpha alpha(BitCount == 16 ? Masks[3] & 0xFFFF : Masks[3]);
  const TColor background = G.BackGroundColorAsColor();
  const uint8_t bgRed = GetRValue(background), bgGreen = GetGValue(background),
                bgBlue = GetBValue(background);
  // Many programs write an alpha mask and leave every alpha value 0: such
  // a picture is opaque. So blending starts with the first row that has an
  // alpha value other than 0; the rows before it, all transparent, then
  // become the background.
  bool blending = false;
  const int64_t fileRow = DIBRowSize(width, BitCount);
  const int32_t bytesPerPixel = BitCount / 8;
  std::vector<uint8_t> row(static_cast<size_t>(fileRow));
  const auto word = [&](const uint8_t *Src) {
    return BitCount == 16 ? uint32_t(GetLE16(Src)) : GetLE32(Src);
  };
  for (int32_t r = 0; r < height; ++r) {
    const int64_t got = R.Read(row.data(), fileRow);
    const int32_t pixels = int32_t(std::min<int64_t>(width, got / bytesPerPixel));
    const int32_t line = TopDown ? r : height - 1 - r;
    uint8_t *dest = G.ScanLine(line);
    const uint8_t *src = row.data();
    for (int32_t x = 0; x < pixels; ++x, src += bytesPerPixel, dest += 3) {
      const uint32_t w = word(src);
      dest[0] = ChannelValue(blue, w);
      dest[1] = ChannelValue(green, w);
      dest[2] = ChannelValue(red, w);
    }
    if (alpha.Mask != 0 && !blending) {
      src = row.data();
      for (int32_t x = 0; x < pixels && !blending; ++x, src += bytesPerPixel)
        blending = (word(src) & alpha.Mask) != 0;
      if (blending)
        for (int32_t earlier = 0; earlier < r; ++earlier) {
          uint8_t *d = G.ScanLine(TopDown ? earlier : height - 1 - earlier);
          for (int32_t x = 0; x < width; ++x, d += 3) {
            d[0] = bgBlue;
            d[1] = bgGreen;
            d[2] = bgRed;
          }
        }
    }
    if (blending) {
      src = row.data();
      uint8_t *d = G.ScanLine(line);
      for (int32_t x = 0; x < pixels; ++x, src += bytesPerPixel, d += 3) {
        const uint32_t a = alpha.Value(word(src));
        d[0] = Composite(d[0], a, bgBlue);
        d[1] = Composite(d[1], a, bgGreen);
        d[2] = Composite(d[2], a, bgRed);
      }
    }
    if (got < fileRow) break; // the file ended: the rest keeps its initial value
    if (P.Aborted(r, height)) break;
  }
}

// 2-bit rows widened to the graphic's 4-bit pixels, one file row at a time.
void DecodeTwoBit(TBufferedReader &R, TPixelGraphic &G, TProgressScope &P, bool TopDown) {
  const int32_t width = G.GetWidth(), height = G.GetHeight();
  if (!G.Bits()) return;
  const int64_t fileRow = DIBRowSize(width, 2);
  std::vector<uint8_t> row(static_cast<size_t>(fileRow));
  for (int32_t r = 0; r < height; ++r) {
    const int64_t got = R.Read(row.data(), fileRow);
    const int32_t pixels = int32_t(std::min<int64_t>(width, got * 4));
    uint8_t *dest = G.ScanLine(TopDown ? r : height - 1 - r);
    for (int32_t x = 0; x < pixels; ++x)
      gdi::SetIndex4(dest, x, gdi::GetIndex2(row.data(), x));
    if (got < fileRow) break; // the file ended: the rest keeps its initial value
    if (P.Aborted(r, height)) break;
  }
}

// Pixel writes of the RLE walks. Lines are counted from the top; the walk
// starts on the bottom line. Coordinates are 64-bit: deltas may run far.
class TRLECanvas {
public:
  explicit TRLECanvas(TPixelGraphic &G)
      : FBits(G.Bits()), FWidth(G.GetWidth()), FHeight(G.GetHeight()), FRowSize(G.RowSize()),
        FRaise(G.GetRaiseOnXYOutOfRange()) {}
  // Row of line Y, or null outside the picture (which raises when the
  // graphic checks ranges).
  uint8_t *Row(int64_t Y) {
    if (FBits && Y >= 0 && Y < FHeight) return FBits + (FHeight - 1 - Y) * FRowSize;
    OutOfRange();
    return nullptr;
  }
  void OutOfRange() const {
    if (FRaise) throw EPGXYIndexOutOfRange(PGLangStr(lsXYIndexOutOfRange));
  }
  int64_t Width() const { return FWidth; }

private:
  uint8_t *FBits;
  int64_t FWidth, FHeight, FRowSize;
  bool FRaise;
};

// The walk shared by RLE8 and RLE4; Run(y, x, n, p) and Absolute(y, x, k, p)
// write the pixels of one item, given that the item's bytes lie in the data.
template <class RunF, class AbsF>
void WalkRLE(TPixelGraphic &G, TProgressScope &P, const uint8_t *D, int64_t Size, bool Nibbles,
             RunF &&Run, AbsF &&Absolute) {
  int64_t p = 0, x = 0, y = int64_t(G.GetHeight()) - 1;
  const int64_t interval = Size / 10;
  while (p < Size - 1) {
    const uint8_t n = D[p];
    if (n > 0) {
      Run(y, x, int64_t(n), D[p + 1]);
      x += n;
      p += 2;
    } else {
      const uint8_t c = D[p + 1];
      if (c == 0) {
        x = 0;
        --y;
        p += 2;
      } else if (c == 1) {
        break;
      } else if (c == 2) {
        if (p >= Size - 3) break;
        x += D[p + 2];
        y -= D[p + 3];
        p += 4;
      } else {
        const int64_t bytes = Nibbles ? (c + 1) / 2 : c;
        // An absolute run that crosses the end of the data writes what is
        // there and ends the walk.
        const int64_t have = std::min<int64_t>(bytes, Size - (p + 2));
        const int64_t pixels = Nibbles ? std::min<int64_t>(c, have * 2) : have;
        Absolute(y, x, pixels, D + p + 2);
        if (have < bytes) break;
        x += c;
        p += 2 + bytes;
        if (p & 1) ++p;
      }
    }
    // Reports only where a tenth of the data divides evenly; data under ten
    // bytes reports nothing.
    if (interval > 0 && p % interval == 0 && P.Aborted(int32_t(p / interval), 10)) break;
  }
}

void DecodeRLE8(TPixelGraphic &G, TProgressScope &P, const uint8_t *D, int64_t Size) {
  TRLECanvas c(G);
  WalkRLE(
      G, P, D, Size, false,
      [&](int64_t y, int64_t x, int64_t n, uint8_t index) {
        uint8_t *row = c.Row(y);
        if (!row) return;
        const int64_t from = std::max<int64_t>(x, 0), to = std::min(x + n, c.Width());
        if (from < to) std::memset(row + from, index, size_t(to - from));
        if (x + n > c.Width()) c.OutOfRange();
      },
      [&](int64_t y, int64_t x, int64_t k, const uint8_t *src) {
        if (k <= 0) return;
        uint8_t *row = c.Row(y);
        if (!row) return;
        const int64_t to = std::min(x + k, c.Width());
        if (x < to) std::memcpy(row + x, src, size_t(to - x));
        if (x + k > c.Width()) c.OutOfRange();
      });
}

void DecodeRLE4(TPixelGraphic &G, TProgressScope &P, const uint8_t *D, int64_t Size) {
  TRLECanvas c(G);
  // Pixels right of the picture are skipped; x still advances.
  WalkRLE(
      G, P, D, Size, true,
      [&](int64_t y, int64_t x, int64_t n, uint8_t pair) {
        uint8_t *row = c.Row(y);
        if (!row) return;
        for (int64_t i = 0; i < n && x + i < c.Width(); ++i)
          gdi::SetIndex4(row, int32_t(x + i), (i & 1) ? (pair & 0x0F) : (pair >> 4));
      },
      [&](int64_t y, int64_t x, int64_t k, const uint8_t *src) {
        if (k <= 0) return;
        uint8_t *row = c.Row(y);
        if (!row) return;
        for (int64_t i = 0; i < k && x + i < c.Width(); ++i)
          gdi::SetIndex4(row, int32_t(x + i), gdi::GetIndex4(src, int32_t(i)));
      });
}

// Compressed data of biSizeImage bytes, read with progress. The buffer grows
// with the bytes that really arrive, so a claimed size far beyond the file
// takes no memory. Returns the bytes read, or -1 when a handler asked to stop.
int64_t ReadCompressed(TBufferedReader &R, TProgressScope &P, uint32_t SizeImage,
                       std::vector<uint8_t> &Data) {
  constexpr int64_t Block = int64_t(1) << 22;
  Data.clear();
  const int64_t known = R.Available() + StreamRemaining(R.Stream());
  Data.reserve(size_t(std::min<int64_t>(SizeImage, std::max<int64_t>(known, Block))));
  bool ended = false;
  const bool goOn = ReadChunked(P, SizeImage, [&](int64_t From, int64_t To) {
    while (!ended && From < To) {
      const int64_t n = std::min(To - From, Block);
      const size_t old = Data.size();
      Data.resize(old + size_t(n));
      const int64_t got = R.Read(Data.data() + old, n);
      Data.resize(old + size_t(got));
      ended = got < n;
      From += n;
    }
  });
  return goOn ? int64_t(Data.size()) : -1;
}

// Sets PaletteCount entries from a colour table of EntrySize-byte entries
// (blue, green, red first), reading TableEntries entries of which only the
// first PaletteCount are kept. Entries the file lacks are black.
void ReadColorTable(TBufferedReader &R, TPixelGraphic &G, int64_t TableEntries,
                    int32_t PaletteCount, int32_t EntrySize) {
  std::vector<uint8_t> table(size_t(PaletteCount) * EntrySize, 0);
  R.Read(table.data(), int64_t(table.size()));
  if (TableEntries > PaletteCount) R.Skip((TableEntries - PaletteCount) * EntrySize);
  G.SetPaletteCount(PaletteCount);
  for (int32_t i = 0; i < PaletteCount; ++i) {
    const uint8_t *e = table.data() + size_t(i) * EntrySize;
    G.SetPaletteEntry(i, RGBColor(e[2], e[1], e[0]));
  }
}

void ReadCoreDIB(TBufferedReader &R, TPixelGraphic &G, TProgressScope &P, const TBMPHeader &H) {
  CheckDIBSize(H.Width, H.Height, H.BitCount);
  const TColorRes res = ColorResOfBitCount(H.BitCount);
  G.SetSize(H.Width, H.Height, res);
  const int32_t count = MaxPaletteCount(res);
  if (count > 0)
    ReadColorTable(R, G, count, count, H.EntrySize());
  else
    G.SetPaletteIdent(pTrueColor);
  ReadPixelBlock(R, G, P, false);
}

void ReadInfoDIB(TBufferedReader &R, TPixelGraphic &G, TProgressScope &P, const TBMPHeader &H) {
  const int32_t bitCount = H.BitCount;
  // |INT32_MIN| does not fit: such a height is beyond any limit.
  const int64_t absHeight = H.TopDown() ? -int64_t(H.Height) : int64_t(H.Height);
  const int32_t storedHeight = int32_t(std::min<int64_t>(absHeight, INT32_MAX));
  CheckDIBSize(H.Width, absHeight, bitCount == 2 ? 4 : bitCount <= 8 ? bitCount : 24);

  if (bitCount <= 8) {
    // 2-bit pixels become 4-bit ones with the file's (at most 4) colours.
    const TColorRes res = ColorResOfBitCount(bitCount == 2 ? 4 : bitCount);
    G.SetSize(H.Width, storedHeight, res);
    const int32_t max = bitCount == 2 ? 4 : MaxPaletteCount(res);
    // More entries than the resolution holds: keep the first ones and skip
    // the rest, so the pixels still start right after the table.
    const int64_t entries = H.ClrUsed == 0 ? max : int64_t(H.ClrUsed);
    ReadColorTable(R, G, entries, int32_t(std::min<int64_t>(entries, max)), H.EntrySize());
  } else {
    G.SetSize(H.Width, storedHeight, cr24Bit);
    G.SetPaletteIdent(pTrueColor);
    if (H.ClrUsed > 0) R.Skip(int64_t(H.ClrUsed) * H.EntrySize());
  }

  if (H.Compression == gdi::BI_RLE8 || H.Compression == gdi::BI_RLE4) {
    std::vector<uint8_t> data;
    const int64_t got = ReadCompressed(R, P, H.SizeImage, data);
    if (got <= 0 || !G.Bits()) return;
    if (H.Compression == gdi::BI_RLE8)
      DecodeRLE8(G, P, data.data(), got);
    else
      DecodeRLE4(G, P, data.data(), got);
  } else if (bitCount == 16 || bitCount == 32) {
    DecodeBitFields(R, G, P, bitCount, H.TopDown(), H.Masks);
  } else if (bitCount == 2) {
    DecodeTwoBit(R, G, P, H.TopDown());
  } else {
    ReadPixelBlock(R, G, P, H.TopDown());
  }
}

} // namespace

void ReadDIBFromStream(TPixelGraphic &Graphic, TStream &Stream, bool CoreHeader) {
  // Here the graphic itself is the sender of the progress events.
  TProgressScope progress(Graphic, &Graphic);
  const TBMPHeader header = TBMPHeader::Read(Stream, CoreHeader);
  TBufferedReader reader(Stream);
  if (header.Core())
    ReadCoreDIB(reader, Graphic, progress, header);
  else
    ReadInfoDIB(reader, Graphic, progress, header);
}
