// Blits: StretchDIBits and StretchBlt. Every blit samples
// the nearest source pixel and works row by row on memory: a source row is
// read through a column table into a row of colours (for a 32-bit target
// straight into the target row), which is then stored in the target's
// format. A target row that samples the same source row as the one before
// is copied from it.
#include <QPainter>
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/dib/PackedPixels.h"
#include "platform/gdi/GdiInternal.h"

namespace gdi {

namespace {

// One axis of a blit: destination pixels Start .. Start+Len-1 sample source
// pixels SrcStart .. SrcStart+SrcLen-1, reversed when Flip. 64-bit, so that
// no caller's coordinates can overflow.
struct Axis {
  int64_t Start = 0, Len = 0;
  int64_t SrcStart = 0, SrcLen = 0;
  bool Flip = false;
  int64_t Map(int64_t D) const {
    int64_t t = D - Start;
    if (Flip) t = Len - 1 - t;
    return SrcStart + ((2 * t + 1) * SrcLen) / (2 * Len);
  }
};

// A signed extent (X, W) covers X .. X+W-1, or X+W+1 .. X when W < 0.
void Normalise(int64_t &X, int64_t &W, bool &Flip) {
  if (W < 0) {
    X = X + W + 1;
    W = -W;
    Flip = !Flip;
  }
}

// The device rectangle of a normalised blit, limited to what Qt's 32-bit
// rectangles hold; drawing never reaches that far anyway.
QRect DestRect(const Axis &X, const Axis &Y) {
  return SafeRect(X.Start, Y.Start, X.Start + X.Len, Y.Start + Y.Len);
}

// Destination range [From, To) of an axis whose samples lie in [0, SrcSize),
// within [Lo, Hi). The mapping is monotonic, so that range is contiguous.
void ValidRange(const Axis &A, int32_t SrcSize, int32_t Lo, int32_t Hi, int32_t &From, int32_t &To,
                std::vector<int32_t> &Map) {
  Lo = int32_t(std::max<int64_t>(Lo, A.Start));
  Hi = int32_t(std::min<int64_t>(Hi, A.Start + A.Len));
  Map.clear();
  From = To = Lo;
  if (Lo >= Hi) return;
  Map.resize(size_t(Hi - Lo));
  for (int32_t d = Lo; d < Hi; ++d) {
    const int64_t m = A.Map(d);
    Map[size_t(d - Lo)] = m < 0 || m >= SrcSize ? -1 : int32_t(m);
  }
  int32_t a = Lo, b = Hi;
  while (a < b && Map[size_t(a - Lo)] < 0)
    ++a;
  while (b > a && Map[size_t(b - 1 - Lo)] < 0)
    --b;
  From = a;
  To = b;
}

// ---- reading source rows into colours (0xFFRRGGBB)

using FetchFn = void (*)(const uint8_t *Row, const int32_t *Xs, int32_t N, const uint32_t *Lut,
                         uint32_t *Out);
using FetchRunFn = void (*)(const uint8_t *Row, int32_t X0, int32_t N, const uint32_t *Lut,
                            uint32_t *Out);

template <int Bpp> inline uint32_t Sample(const uint8_t *Row, int32_t X, const uint32_t *Lut) {
  if constexpr (Bpp == 32) {
    return reinterpret_cast<const uint32_t *>(Row)[X] | 0xFF000000u;
  } else if constexpr (Bpp == 24) {
    const uint8_t *p = Row + 3 * ptrdiff_t(X);
    return 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  } else if constexpr (Bpp == 8) {
    return Lut[Row[X]];
  } else if constexpr (Bpp == 4) {
    return Lut[GetIndex4(Row, X)];
  } else {
    return Lut[GetIndex1(Row, X)];
  }
}

template <int Bpp> inline uint8_t SampleIndex(const uint8_t *Row, int32_t X) {
  if constexpr (Bpp == 8)
    return Row[X];
  else if constexpr (Bpp == 4)
    return GetIndex4(Row, X);
  else
    return GetIndex1(Row, X);
}

template <int Bpp>
void Fetch(const uint8_t *Row, const int32_t *Xs, int32_t N, const uint32_t *Lut, uint32_t *Out) {
  for (int32_t i = 0; i < N; ++i)
    Out[i] = Sample<Bpp>(Row, Xs[i], Lut);
}

template <int Bpp>
void FetchRun(const uint8_t *Row, int32_t X0, int32_t N, const uint32_t *Lut, uint32_t *Out) {
  if constexpr (Bpp == 24) {
    const uint8_t *p = Row + 3 * ptrdiff_t(X0);
    int32_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // Four bytes at a time; the fourth belongs to the next pixel.
      for (; i + 1 < N; ++i, p += 3) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        Out[i] = v | 0xFF000000u;
      }
    }
    for (; i < N; ++i, p += 3)
      Out[i] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  } else if constexpr (Bpp == 32) {
    const uint32_t *p = reinterpret_cast<const uint32_t *>(Row) + X0;
    for (int32_t i = 0; i < N; ++i)
      Out[i] = p[i] | 0xFF000000u;
  } else if constexpr (Bpp == 8) {
    const uint8_t *p = Row + X0;
    for (int32_t i = 0; i < N; ++i)
      Out[i] = Lut[p[i]];
  } else {
    for (int32_t i = 0; i < N; ++i)
      Out[i] = Sample<Bpp>(Row, X0 + i, Lut);
  }
}

template <int Bpp> void FetchIndex(const uint8_t *Row, const int32_t *Xs, int32_t N, uint8_t *Out) {
  for (int32_t i = 0; i < N; ++i)
    Out[i] = SampleIndex<Bpp>(Row, Xs[i]);
}

FetchFn FetchFor(int Bpp) {
  switch (Bpp) {
  case 32:
    return Fetch<32>;
  case 24:
    return Fetch<24>;
  case 8:
    return Fetch<8>;
  case 4:
    return Fetch<4>;
  default:
    return Fetch<1>;
  }
}

FetchRunFn FetchRunFor(int Bpp) {
  switch (Bpp) {
  case 32:
    return FetchRun<32>;
  case 24:
    return FetchRun<24>;
  case 8:
    return FetchRun<8>;
  case 4:
    return FetchRun<4>;
  default:
    return FetchRun<1>;
  }
}

// ---- storing colours or indices into target rows

template <int Bpp> inline void PutIndex(uint8_t *Row, int32_t X, uint8_t V) {
  if constexpr (Bpp == 8) {
    Row[X] = V;
  } else if constexpr (Bpp == 4) {
    SetIndex4(Row, X, V);
  } else {
    SetIndex1(Row, X, V);
  }
}

void StoreColors(const PixelView &V, uint8_t *Row, int32_t X0, int32_t N, const uint32_t *C,
                 ColorMatcher *M) {
  switch (V.Bpp) {
  case 32:
    std::memcpy(reinterpret_cast<uint32_t *>(Row) + X0, C, size_t(N) * 4);
    break;
  case 24: {
    uint8_t *p = Row + 3 * ptrdiff_t(X0);
    int32_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // Four bytes at a time; the fourth is rewritten by the next pixel.
      for (; i + 1 < N; ++i, p += 3)
        std::memcpy(p, &C[i], 4);
    }
    for (; i < N; ++i, p += 3) {
      p[0] = uint8_t(C[i]);
      p[1] = uint8_t(C[i] >> 8);
      p[2] = uint8_t(C[i] >> 16);
    }
    break;
  }
  case 8:
    for (int32_t i = 0; i < N; ++i)
      Row[X0 + i] = M ? M->Nearest(C[i]) : 0;
    break;
  case 4:
    for (int32_t i = 0; i < N; ++i)
      PutIndex<4>(Row, X0 + i, M ? M->Nearest(C[i]) : 0);
    break;
  case 1:
    for (int32_t i = 0; i < N; ++i)
      PutIndex<1>(Row, X0 + i, M ? M->Nearest(C[i]) : 0);
    break;
  default:
    break;
  }
}

void StoreIndices(int Bpp, uint8_t *Row, int32_t X0, int32_t N, const uint8_t *Idx) {
  switch (Bpp) {
  case 8:
    std::memcpy(Row + X0, Idx, size_t(N));
    break;
  case 4:
    for (int32_t i = 0; i < N; ++i)
      PutIndex<4>(Row, X0 + i, Idx[i]);
    break;
  default:
    for (int32_t i = 0; i < N; ++i)
      PutIndex<1>(Row, X0 + i, Idx[i]);
    break;
  }
}

// The colours of a palette view's entries; black beyond its table.
void LutOf(const PixelView &V, uint32_t *Lut) {
  for (int i = 0; i < 256; ++i)
    Lut[i] = i < V.ColorCount && V.Colors ? RgbOf(V.Colors[i]) : 0xFF000000u;
}

// The colour of the pattern of P at device point (X, Y).
uint32_t PatternAt(const Paint &P, int32_t X, int32_t Y) {
  if (!P.IsPattern) return P.Rgb;
  const int w = P.Pattern->width(), h = P.Pattern->height();
  int px = X % w, py = Y % h;
  if (px < 0) px += w;
  if (py < 0) py += h;
  return reinterpret_cast<const uint32_t *>(P.Pattern->constScanLine(py))[px] | 0xFF000000u;
}

struct Source {
  PixelView View;
  uint32_t Lut[256];
};

// Copies the mapped source into the destination's visible part of
// DestRect. Source coordinates of the axes are top-down rows and columns
// of Src.View.
bool Blit(DeviceContext &Dst, const Axis &AX, const Axis &AY, const Source &Src, DWORD Rop) {
  const uint8_t code = RopCode(Rop);
  const bool copy = code == 0xCC;
  const QRegion &visible = Dst.Visible();
  const QRect vb = visible.boundingRect();
  std::vector<int32_t> xmap, ymap;
  int32_t x0, x1, y0, y1;
  ValidRange(AX, Src.View.Width, vb.left(), vb.right() + 1, x0, x1, xmap);
  ValidRange(AY, Src.View.Height, vb.top(), vb.bottom() + 1, y0, y1, ymap);
  if (x0 >= x1 || y0 >= y1) return true;
  const int32_t mapX0 = int32_t(std::max<int64_t>(vb.left(), AX.Start));
  const int32_t mapY0 = int32_t(std::max<int64_t>(vb.top(), AY.Start));
  const QRegion area = visible.intersected(QRect(x0, y0, x1 - x0, y1 - y0));

  PixelView dv;
  const bool memory = Dst.MemoryView(dv);
  if (!memory && !copy) return false; // painters cannot be read back
  ColorMatcher *matcher = nullptr;
  if (memory && dv.Bpp <= 8) {
    DIBSection *s = Dst.Section();
    if (!s) return false;
    matcher = &MatcherOf(*s);
  }
  // Palette to palette: translate indices through one table.
  const bool translate = memory && copy && dv.Bpp <= 8 && Src.View.Bpp <= 8;
  uint8_t xlat[256];
  if (translate)
    for (int i = 0; i < 256; ++i)
      xlat[i] = matcher->Nearest(Src.Lut[i]);
  uint32_t dstLut[256];
  if (memory && !copy) LutOf(dv, dstLut);
  const Paint pattern = PaintOf(Dst, Dst.State.Brush);

  const FetchFn fetch = FetchFor(Src.View.Bpp);
  const FetchRunFn fetchRun = FetchRunFor(Src.View.Bpp);
  const FetchRunFn fetchDst = memory ? FetchRunFor(dv.Bpp) : nullptr;
  std::vector<uint32_t> colors(size_t(x1 - x0)), dcolors;
  std::vector<uint8_t> idx;
  if (translate) idx.resize(size_t(x1 - x0));
  if (!copy) dcolors.resize(size_t(x1 - x0));
  const bool reuse = memory && copy && dv.Bpp >= 8;

  for (const QRect &r : area) {
    const int32_t rx = r.left(), n = r.width();
    const int32_t *xs = xmap.data() + (rx - mapX0);
    // A run when the columns are consecutive source pixels.
    const bool run = !AX.Flip && AX.Len == AX.SrcLen;
    QImage tmp;
    if (!memory) tmp = QImage(r.size(), QImage::Format_RGB32);
    int32_t prevSy = -1;
    uint8_t *prevRow = nullptr;
    for (int32_t y = r.top(); y <= r.bottom(); ++y) {
      const int32_t sy = ymap[size_t(y - mapY0)];
      uint8_t *drow = memory ? dv.Row(y) : tmp.scanLine(y - r.top());
      const int32_t dx0 = memory ? rx : 0;
      if (reuse && sy == prevSy) {
        const size_t bpp = size_t(dv.Bpp / 8);
        std::memcpy(drow + size_t(rx) * bpp, prevRow + size_t(rx) * bpp, size_t(n) * bpp);
        continue;
      }
      const uint8_t *srow = Src.View.Row(sy);
      if (translate) {
        switch (Src.View.Bpp) {
        case 8:
          FetchIndex<8>(srow, xs, n, idx.data());
          break;
        case 4:
          FetchIndex<4>(srow, xs, n, idx.data());
          break;
        default:
          FetchIndex<1>(srow, xs, n, idx.data());
          break;
        }
        for (int32_t i = 0; i < n; ++i)
          idx[size_t(i)] = xlat[idx[size_t(i)]];
        StoreIndices(dv.Bpp, drow, dx0, n, idx.data());
      } else {
        // Colours go straight into a 32-bit target row.
        uint32_t *out = (copy && (!memory || dv.Bpp == 32))
                            ? reinterpret_cast<uint32_t *>(drow) + dx0
                            : colors.data();
        if (run)
          fetchRun(srow, xs[0], n, Src.Lut, out);
        else
          fetch(srow, xs, n, Src.Lut, out);
        if (!copy) {
          fetchDst(drow, rx, n, dstLut, dcolors.data());
          for (int32_t i = 0; i < n; ++i)
            out[i] = Rop3(code, PatternAt(pattern, rx + i, y), out[i], dcolors[size_t(i)]);
        }
        if (out == colors.data()) StoreColors(dv, drow, dx0, n, out, matcher);
      }
      prevSy = sy;
      prevRow = drow;
    }
    if (!memory) {
      if (QImage *img = Dst.SurfaceImage()) {
        QPainter p(img);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(r.topLeft(), tmp);
      } else if (Dst.Painter) {
        Dst.Painter->save();
        Dst.Painter->setCompositionMode(QPainter::CompositionMode_Source);
        Dst.Painter->drawImage(r.topLeft(), tmp);
        Dst.Painter->restore();
      }
    }
  }
  return true;
}

// The source of a blit from a device context, or false when it cannot be
// read. A source that is also the target is copied first.
bool SourceOf(DeviceContext &DC, const PixelView &Target, Source &Out, QImage &Holder) {
  PixelView v;
  if (!DC.MemoryView(v, false)) {
    QImage *img = DC.SurfaceImage();
    if (!img || img->isNull()) return false;
    Holder = img->convertToFormat(QImage::Format_RGB32);
    v = PixelView{};
    v.Bits = const_cast<uint8_t *>(Holder.constBits());
    v.Stride = Holder.bytesPerLine();
    v.Width = Holder.width();
    v.Height = Holder.height();
    v.Bpp = 32;
  } else if (Target.Bits && v.Bits == Target.Bits) {
    // Same memory: copy the rows so the blit does not read what it wrote.
    const size_t rowBytes = size_t(std::abs(v.Stride));
    Holder = QImage(int(rowBytes / 4 + 1), v.Height, QImage::Format_RGB32);
    for (int32_t y = 0; y < v.Height; ++y)
      std::memcpy(Holder.scanLine(y), v.Row(y), rowBytes);
    v.Bits = Holder.scanLine(0);
    v.Stride = Holder.bytesPerLine();
  }
  Out.View = v;
  LutOf(v, Out.Lut);
  return true;
}

// Fills the visible part of R with a pattern operation.
BOOL PatternOp(DeviceContext &DC, const QRect &R, DWORD Rop) {
  const uint8_t code = RopCode(Rop);
  const Paint brush = PaintOf(DC, DC.State.Brush);
  const bool nullBrush = !DC.State.Brush || DC.State.Brush->Style == BS_NULL;
  if (code == 0xF0) { // PATCOPY
    if (!nullBrush) FillArea(DC, QRegion(R), brush);
    return 1;
  }
  if (!RopUsesDest(code)) {
    // Depends on the pattern only (or on nothing): BLACKNESS, WHITENESS, NOT PATCOPY...
    if (!RopUsesPattern(code)) {
      Paint p;
      p.Rgb = Rop3(code, 0, 0, 0);
      FillArea(DC, QRegion(R), p);
      return 1;
    }
  }
  PixelView v;
  if (!DC.MemoryView(v)) return 0;
  const QRegion area = DC.Visible().intersected(R);
  DIBSection *section = DC.Section();
  for (const QRect &r : area)
    for (int32_t y = r.top(); y <= r.bottom(); ++y)
      for (int32_t x = r.left(); x <= r.right(); ++x)
        StoreRgb(v, section, x, y, Rop3(code, PatternAt(brush, x, y), 0, LoadRgb(v, x, y)));
  return 1;
}

} // namespace

int StretchDIBits(HDC DC, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                  int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void *Bits,
                  const BITMAPINFO *Info, UINT Usage, DWORD Rop) {
  if (!DC || !Info || !Bits || Usage != DIB_RGB_COLORS) return 0;
  if (!(GetDeviceCaps(DC, RASTERCAPS) & RC_STRETCHDIB)) return 0;
  const BITMAPINFOHEADER &h = Info->bmiHeader;
  const int bpp = h.biBitCount;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != BI_RGB ||
      (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) || h.biWidth <= 0 ||
      h.biHeight == 0 || h.biHeight == INT32_MIN)
    return 0;
  if (DestWidth == 0 || DestHeight == 0 || SrcWidth == 0 || SrcHeight == 0) return 0;
  Source src;
  const int32_t height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const int64_t row = ((int64_t(bpp) * h.biWidth + 31) / 32) * 4;
  const bool bottomUp = h.biHeight > 0;
  src.View.Width = h.biWidth;
  src.View.Height = height;
  src.View.Bpp = bpp;
  src.View.Bits = const_cast<uint8_t *>(static_cast<const uint8_t *>(Bits)) +
                  (bottomUp ? (height - 1) * row : 0);
  src.View.Stride = bottomUp ? -row : row;
  if (bpp <= 8) {
    const int max = 1 << bpp;
    src.View.Colors = Info->bmiColors;
    src.View.ColorCount = h.biClrUsed == 0 ? max : int(std::min<DWORD>(h.biClrUsed, DWORD(max)));
  }
  LutOf(src.View, src.Lut);

  Axis ax, ay;
  ax.Start = int64_t(XDest) + DC->Origin().x();
  ax.Len = DestWidth;
  ay.Start = int64_t(YDest) + DC->Origin().y();
  ay.Len = DestHeight;
  Normalise(ax.Start, ax.Len, ax.Flip);
  Normalise(ay.Start, ay.Len, ay.Flip);
  ax.SrcStart = XSrc;
  ax.SrcLen = SrcWidth;
  Normalise(ax.SrcStart, ax.SrcLen, ax.Flip);
  int64_t sy = YSrc, sh = SrcHeight;
  Normalise(sy, sh, ay.Flip);
  // A bottom-up DIB counts source rows from its bottom row.
  ay.SrcStart = bottomUp ? height - sy - sh : sy;
  ay.SrcLen = sh;
  const uint8_t code = RopCode(Rop);
  if (!RopUsesSource(code)) return PatternOp(*DC, DestRect(ax, ay), Rop) ? int(sh) : 0;
  return Blit(*DC, ax, ay, src, Rop) ? int(sh) : 0;
}

BOOL StretchBlt(HDC Dest, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                HDC Src, int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight,
                DWORD Rop) {
  if (!Dest) return 0;
  Axis ax, ay;
  ax.Start = int64_t(XDest) + Dest->Origin().x();
  ax.Len = DestWidth;
  ay.Start = int64_t(YDest) + Dest->Origin().y();
  ay.Len = DestHeight;
  if (ax.Len == 0 || ay.Len == 0) return 0;
  Normalise(ax.Start, ax.Len, ax.Flip);
  Normalise(ay.Start, ay.Len, ay.Flip);
  const uint8_t code = RopCode(Rop);
  if (!RopUsesSource(code)) return PatternOp(*Dest, DestRect(ax, ay), Rop);
  if (!Src || SrcWidth == 0 || SrcHeight == 0) return 0;
  ax.SrcStart = int64_t(XSrc) + Src->Origin().x();
  ax.SrcLen = SrcWidth;
  ay.SrcStart = int64_t(YSrc) + Src->Origin().y();
  ay.SrcLen = SrcHeight;
  Normalise(ax.SrcStart, ax.SrcLen, ax.Flip);
  Normalise(ay.SrcStart, ay.SrcLen, ay.Flip);
  PixelView target;
  if (!Dest->MemoryView(target)) target = PixelView{};
  Source src;
  QImage holder;
  if (!SourceOf(*Src, target, src, holder)) return 0;
  return Blit(*Dest, ax, ay, src, Rop);
}

} // namespace gdi
