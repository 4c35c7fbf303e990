// Resampling one pixel graphic into a rectangle of another: nearest, offset,
// two-sample linear and area filters per axis, with colour conversion.
#include <algorithm>
#include <memory>

#include "pgraphic/core/ColorConvert.h"
#include "pgraphic/core/ProgressScope.h"

using namespace pgcolor;

namespace {

enum TAxisFilter { afNearest, afOffset, afLinear, afArea };

// The source samples of one target position along one axis.
struct TSample {
  int64_t First = 0, Last = 0, WFirst = 0, WLast = 0;
  uint8_t Kind = 0; // 0 single sample, 1 two samples, 2 a run with full-weight interior
  bool Valid = false;
};

struct TAxis {
  TAxisFilter Filter;
  int64_t S, D, SX, Extent; // source and target size, source offset, source graphic size
  int64_t Divisor;

  TAxis(TStretchMode Mode, int64_t AS, int64_t AD, int64_t ASX, int64_t AExtent)
      : S(AS), D(AD), SX(ASX), Extent(AExtent) {
    if (Mode == smFast)
      Filter = afNearest;
    else if (S == D)
      Filter = afOffset;
    else if (Mode == smMedium)
      Filter = S > D ? afLinear : afArea;
    else
      Filter = S > D ? afArea : afLinear;
    Divisor = Filter == afLinear ? 2 * D : Filter == afArea ? S : 1;
  }

  // Divisions truncate toward zero, as the weights below expect.
  TSample At(int64_t T) const {
    TSample s;
    switch (Filter) {
    case afNearest:
      s.First = s.Last = T * S / D + SX;
      s.WFirst = s.WLast = 1;
      break;
    case afOffset:
      s.First = s.Last = T + SX;
      s.WFirst = s.WLast = 1;
      break;
    case afLinear: {
      const int64_t p = (2 * T + 1) * S; // target centre in units of 1 / (2D) source pixels
      s.First = (p - D) / (2 * D) + SX;
      s.Last = (p + D) / (2 * D) + SX;
      s.Kind = 1;
      if (S < D) { // enlarging: an edge pair straddling the source's border is clamped
        if (s.First == -1 && s.Last == 0)
          s.First = 0;
        else if (s.First == Extent - 1 && s.Last == Extent)
          s.Last = Extent - 1;
      }
      s.WFirst = (2 * (s.First - SX) + 3) * D - p;
      s.WLast = p - (2 * (s.Last - SX) - 1) * D;
      if ((2 * (s.First - SX) + 1) * D == p || s.First == s.Last) {
        s.Kind = 0;
        s.WFirst = 2 * D;
      }
      break;
    }
    case afArea:
      s.First = T * S / D + SX;
      s.Last = (T + 1) * S / D + SX - ((T + 1) * S % D == 0 ? 1 : 0);
      s.WFirst = (s.First - SX + 1) * D - T * S;
      s.WLast = (T + 1) * S - (s.Last - SX) * D;
      if (s.First == s.Last) {
        s.WFirst = S;
        s.Kind = 0;
      } else {
        s.Kind = s.Last - s.First < 2 ? 1 : 2;
      }
      break;
    }
    s.Valid = s.First >= 0 && s.First < Extent && s.Last >= 0 && s.Last < Extent;
    return s;
  }
};

// The colour of one target pixel, sample by sample: the literal path.
TColor SampleColor(TSourceRows &Source, const TSample &Col, const TSample &Row, const TAxis &H,
                   const TAxis &V) {
  int64_t total[3] = {};
  auto addRow = [&](int64_t R, int64_t WR) {
    int64_t sum[3] = {};
    auto addColumn = [&](int64_t C, int64_t WC) {
      const TColor p = Source.Pixel(int32_t(C), int32_t(R));
      sum[0] += WC * GetRValue(p);
      sum[1] += WC * GetGValue(p);
      sum[2] += WC * GetBValue(p);
    };
    addColumn(Col.First, Col.WFirst);
    if (Col.Kind == 2)
      for (int64_t c = Col.First + 1; c < Col.Last; ++c)
        addColumn(c, H.D);
    if (Col.Kind >= 1) addColumn(Col.Last, Col.WLast);
    for (int32_t k = 0; k < 3; ++k)
      total[k] += sum[k] / H.Divisor * WR;
  };
  addRow(Row.First, Row.WFirst);
  if (Row.Kind == 2)
    for (int64_t r = Row.First + 1; r < Row.Last; ++r)
      addRow(r, V.D);
  if (Row.Kind >= 1) addRow(Row.Last, Row.WLast);
  return RGBColor(uint32_t(total[0] / V.Divisor), uint32_t(total[1] / V.Divisor),
                  uint32_t(total[2] / V.Divisor));
}

// Division by an invariant divisor for 32-bit dividends: one multiplication
// with ceil(2^64 / d), exact for every 32-bit dividend and divisor.
struct TFastDiv {
  uint32_t D;
  uint64_t M;
  explicit TFastDiv(uint32_t AD) : D(AD), M(AD > 1 ? UINT64_MAX / AD + 1 : 0) {}
  uint32_t operator()(uint32_t N) const {
    return D == 1 ? N : uint32_t((static_cast<unsigned __int128>(M) * N) >> 64);
  }
};

// Sums that stay below 2^32 for channels up to 255.
constexpr int64_t MaxFastDivisor = 16843009; // 255 * 16843009 < 2^32

// The row-wise path: each source row is filtered horizontally once into a
// row of per-column sums (already divided, as the arithmetic asks), and the
// two edge rows of a target row are kept for the next target row, which
// usually shares them.
class TFastStretch {
public:
  TFastStretch(TSourceRows &Source, const std::vector<TSample> &Cols, int32_t X0, const TAxis &H,
               const TAxis &V)
      : FSource(Source), FHDiv(uint32_t(H.Divisor)), FVDiv(uint32_t(V.Divisor)),
        FHD(uint32_t(std::min<int64_t>(H.D, UINT32_MAX))),
        FVD(uint32_t(std::min<int64_t>(V.D, UINT32_MAX))) {
    if (H.Divisor > MaxFastDivisor || V.Divisor > MaxFastDivisor) return;
    // The valid columns form one run (the samples grow with the position).
    int32_t first = -1, last = -1;
    for (size_t i = 0; i < Cols.size(); ++i)
      if (Cols[i].Valid) {
        if (first < 0)
          first = int32_t(i);
        else if (last != int32_t(i) - 1)
          return;
        last = int32_t(i);
      }
    FUsable = true;
    if (first < 0) return;
    FX0 = X0 + first;
    FX1 = X0 + last;
    FSpan0 = int32_t(Cols[size_t(first)].First);
    FSpan1 = int32_t(Cols[size_t(last)].Last);
    const size_t n = size_t(last - first + 1);
    FFirst.resize(n);
    FLength.resize(n);
    FKind.resize(n);
    FWFirst.resize(n);
    FWLast.resize(n);
    for (size_t j = 0; j < n; ++j) {
      const TSample &s = Cols[size_t(first) + j];
      FFirst[j] = int32_t(s.First - FSpan0);
      FLength[j] = int32_t(s.Last - s.First);
      FKind[j] = s.Kind;
      FWFirst[j] = uint32_t(s.WFirst);
      FWLast[j] = uint32_t(s.WLast);
    }
    for (auto &slot : FSlots)
      slot.Sums.resize(n * 3);
    FTemp.resize(n * 3);
    FAcc.resize(n * 3);
    FOut.resize(n * 3);
  }

  bool Usable() const { return FUsable; }
  bool HasColumns() const { return FX0 <= FX1; }
  int32_t X0() const { return FX0; }
  int32_t X1() const { return FX1; }
  // Source colours may have changed (a progress handler ran).
  void Forget() {
    for (auto &slot : FSlots)
      slot.Row = -1;
  }

  // Bytes blue, green, red of the valid columns; null when a source row
  // holds an index beyond its palette.
  const uint8_t *Row(const TSample &R) {
    const size_t n = FFirst.size();
    const TFastDiv vdiv(FVDiv);
    const uint32_t *a = Sums(R.First, R.Last);
    if (!a) return nullptr;
    if (R.Kind == 0) {
      // A single row's weight is the divisor itself.
      for (size_t k = 0; k < n * 3; ++k)
        FOut[k] = uint8_t(a[k]);
      return FOut.data();
    }
    const uint32_t *b = Sums(R.Last, R.First);
    if (!b) return nullptr;
    const uint32_t wa = uint32_t(R.WFirst), wb = uint32_t(R.WLast);
    if (R.Kind == 1) {
      for (size_t k = 0; k < n * 3; ++k)
        FOut[k] = uint8_t(vdiv(a[k] * wa + b[k] * wb));
      return FOut.data();
    }
    for (size_t k = 0; k < n * 3; ++k)
      FAcc[k] = a[k] * wa + b[k] * wb;
    for (int64_t r = R.First + 1; r < R.Last; ++r) {
      if (!Filter(int32_t(r), FTemp.data())) return nullptr;
      for (size_t k = 0; k < n * 3; ++k)
        FAcc[k] += FTemp[k] * FVD;
    }
    for (size_t k = 0; k < n * 3; ++k)
      FOut[k] = uint8_t(vdiv(FAcc[k]));
    return FOut.data();
  }

private:
  struct TSlot {
    int64_t Row = -1;
    std::vector<uint32_t> Sums;
  };

  // The filtered sums of source row R, keeping the slot of row Keep.
  const uint32_t *Sums(int64_t R, int64_t Keep) {
    for (auto &slot : FSlots)
      if (slot.Row == R) return slot.Sums.data();
    TSlot &slot = FSlots[0].Row == Keep ? FSlots[1] : FSlots[0];
    slot.Row = -1;
    if (!Filter(int32_t(R), slot.Sums.data())) return nullptr;
    slot.Row = R;
    return slot.Sums.data();
  }

  bool Filter(int32_t R, uint32_t *Out) {
    const uint8_t *px = FSource.Row(R, FSpan0, FSpan1);
    if (!px) return false;
    const TFastDiv hdiv(FHDiv);
    const size_t n = FFirst.size();
    for (size_t j = 0; j < n; ++j, Out += 3) {
      const uint8_t *a = px + size_t(FFirst[j]) * 3;
      switch (FKind[j]) {
      case 0: // the single sample's weight is the divisor itself
        Out[0] = a[0];
        Out[1] = a[1];
        Out[2] = a[2];
        break;
      case 1: {
        const uint32_t wa = FWFirst[j], wb = FWLast[j];
        Out[0] = hdiv(a[0] * wa + a[3] * wb);
        Out[1] = hdiv(a[1] * wa + a[4] * wb);
        Out[2] = hdiv(a[2] * wa + a[5] * wb);
        break;
      }
      default: {
        const uint8_t *b = a + size_t(FLength[j]) * 3;
        uint32_t s0 = 0, s1 = 0, s2 = 0;
        for (const uint8_t *p = a + 3; p < b; p += 3) {
          s0 += p[0];
          s1 += p[1];
          s2 += p[2];
        }
        const uint32_t wa = FWFirst[j], wb = FWLast[j];
        Out[0] = hdiv(a[0] * wa + s0 * FHD + b[0] * wb);
        Out[1] = hdiv(a[1] * wa + s1 * FHD + b[1] * wb);
        Out[2] = hdiv(a[2] * wa + s2 * FHD + b[2] * wb);
      }
      }
    }
    return true;
  }

  TSourceRows &FSource;
  uint32_t FHDiv, FVDiv, FHD, FVD;
  bool FUsable = false;
  int32_t FX0 = 0, FX1 = -1, FSpan0 = 0, FSpan1 = -1;
  std::vector<int32_t> FFirst, FLength;
  std::vector<uint8_t> FKind;
  std::vector<uint32_t> FWFirst, FWLast;
  TSlot FSlots[2];
  std::vector<uint32_t> FTemp, FAcc;
  std::vector<uint8_t> FOut;
};

// One band's share of a stretch on several threads: its own source rows,
// sink and row filter.
struct TStretchBand {
  TSourceRows Source;
  TPixelSink Out;
  TFastStretch Fast;
  const TAxis &V;
  int32_t DestY;

  TStretchBand(TPixelGraphic &Target, TPixelGraphic &ASource, const std::vector<TSample> &Cols,
               int32_t X0, const TAxis &H, const TAxis &AV, int32_t ADestY)
      : Source(ASource), Out(Target, false, &ASource != &Target), Fast(Source, Cols, X0, H, AV),
        V(AV), DestY(ADestY) {}
  TPixelSink &Sink() { return Out; }
  bool Splittable() const {
    return Out.Splittable() && Fast.Usable() && Fast.HasColumns() && Source.EveryIndexHasColor();
  }
  bool Row(int32_t Y) {
    const TSample row = V.At(int64_t(Y) - DestY);
    if (!row.Valid) return false;
    Out.WriteRow(Y, Fast.X0(), Fast.X1(), Fast.Row(row));
    return true;
  }
};

} // namespace

void TPixelGraphic::StretchCopy(int32_t DestX, int32_t DestY, int32_t DestWidth, int32_t DestHeight,
                                int32_t SourceX, int32_t SourceY, int32_t SourceWidth,
                                int32_t SourceHeight, TPixelGraphic &Source) {
  FlushPending();
  if (DestWidth == SourceWidth && DestHeight == SourceHeight) {
    CopyRect(DestX, DestY, Source, SourceX, SourceY, DestWidth, DestHeight);
    return;
  }
  if (FWidth <= 0 || FHeight <= 0 || !FBits || Source.FWidth <= 0 || Source.FHeight <= 0 ||
      !Source.FBits)
    return;
  // An empty or negative rectangle has nothing to sample (and would divide by
  // zero).
  if (DestWidth <= 0 || DestHeight <= 0 || SourceWidth <= 0 || SourceHeight <= 0) return;
  Source.FlushPending();

  const int32_t x0 = std::max(DestX, 0);
  const int32_t x1 = int32_t(std::min<int64_t>(int64_t(DestX) + DestWidth - 1, FWidth - 1));
  const int32_t y0 = std::max(DestY, 0);
  const int32_t y1 = int32_t(std::min<int64_t>(int64_t(DestY) + DestHeight - 1, FHeight - 1));

  TErrorDiffusionScope scope{*this};
  const bool diffuse = FDither && FColorRes != cr24Bit;
  if (diffuse)
    BeginErrorDiffusion();
  else
    EndErrorDiffusion();

  const TAxis h(FStretchMode, SourceWidth, DestWidth, SourceX, Source.FWidth);
  const TAxis v(FStretchMode, SourceHeight, DestHeight, SourceY, Source.FHeight);
  std::vector<TSample> cols;
  if (x0 <= x1) {
    cols.resize(size_t(x1 - x0 + 1));
    for (int32_t x = x0; x <= x1; ++x)
      cols[size_t(x - x0)] = h.At(int64_t(x) - DestX);
  }
  {
    // The end event fires also when a handler throws.
    TProgressScope progress(*this, this);

    TSourceRows source(Source);
    TPixelSink sink(*this, diffuse, &Source != this);
    TFastStretch fast(source, cols, x0, h, v);
    const TGeometry target0 = GeometryOf(*this), source0 = GeometryOf(Source);

    int32_t y = y0;
    const int32_t bands =
        diffuse || x0 > x1 ? 1 : RowBandCount(int64_t(y1) - y0 + 1, int64_t(x1 - x0 + 1) * 3);
    if (bands > 1) {
      y = CopyRowsInBands(*this, Source, y0, y1, bands, progress, [&] {
        return std::make_unique<TStretchBand>(*this, Source, cols, x0, h, v, DestY);
      });
      if (y <= y1) {
        source.Setup();
        sink.Refresh();
        fast.Forget();
      }
    }
    for (; y <= y1; ++y) {
      if (diffuse) NextErrorRow();
      const TSample row = v.At(int64_t(y) - DestY);
      if (!row.Valid) continue;
      bool done = false;
      if (sink.Fast() && fast.Usable()) {
        if (!fast.HasColumns()) {
          done = true;
        } else if (const uint8_t *bgr = fast.Row(row)) {
          sink.WriteRow(y, fast.X0(), fast.X1(), bgr);
          done = true;
        }
      }
      if (!done) {
        const bool odd = (y & 1) != 0;
        for (int32_t i = 0; i <= x1 - x0; ++i) {
          const int32_t x = odd ? x1 - i : x0 + i;
          const TSample &col = cols[size_t(x - x0)];
          if (col.Valid) sink.WritePixel(x, y, SampleColor(source, col, row, h, v));
        }
      }
      if (progress.Aborted(y - y0, y1 - y0)) break;
      if (FOnProgress) {
        if (!(GeometryOf(*this) == target0 && GeometryOf(Source) == source0)) break;
        source.Setup();
        sink.Refresh();
        fast.Forget();
      }
    }
  }
  EndErrorDiffusion();
  Changed();
}

void TPixelGraphic::StretchCopyFrom(TPixelGraphic &Source) {
  StretchCopy(0, 0, FWidth, FHeight, 0, 0, Source.FWidth, Source.FHeight, Source);
}
