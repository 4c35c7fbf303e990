// Same-size copy between two pixel graphics with colour conversion.
#include <algorithm>
#include <cstring>
#include <memory>

#include "pgraphic/core/ColorConvert.h"
#include "pgraphic/core/ProgressScope.h"

using namespace pgcolor;

namespace {

// One band's share of a copy on several threads: its own source rows and
// sink.
struct TCopyBand {
  TSourceRows Source;
  TPixelSink Out;
  int64_t Shift;        // source row of target row Y: Y + Shift
  int32_t SourceHeight; // rows of the source
  int32_t X0, X1, SX0, SX1;

  TCopyBand(TPixelGraphic &Target, TPixelGraphic &ASource, int64_t AShift, int32_t AX0, int32_t AX1,
            int32_t ASX0, int32_t ASX1)
      : Source(ASource), Out(Target, false, &ASource != &Target), Shift(AShift),
        SourceHeight(ASource.GetHeight()), X0(AX0), X1(AX1), SX0(ASX0), SX1(ASX1) {}
  TPixelSink &Sink() { return Out; }
  bool Splittable() const { return Out.Splittable() && Source.EveryIndexHasColor(); }
  bool Row(int32_t Y) {
    const int64_t sy = Y + Shift;
    if (sy < 0 || sy >= SourceHeight) return false;
    Out.WriteRow(Y, X0, X1, Source.Row(int32_t(sy), SX0, SX1));
    return true;
  }
};

} // namespace

void TPixelGraphic::CopyRect(int32_t DestX, int32_t DestY, TPixelGraphic &Source, int32_t SourceX,
                             int32_t SourceY, int32_t AWidth, int32_t AHeight) {
  FlushPending();
  if (FWidth <= 0 || FHeight <= 0 || Source.FWidth <= 0 || Source.FHeight <= 0) return;
  // Sized, but the storage could not be made: nothing to read or write.
  if (!FBits || !Source.FBits) return;
  Source.FlushPending();

  const int64_t firstRow = std::max<int64_t>(DestY, 0);
  const int64_t lastRow = std::min<int64_t>(int64_t(DestY) + AHeight - 1, FHeight - 1);
  // Columns inside the target whose source column is inside the source.
  const int64_t shift = int64_t(SourceX) - DestX;
  const int32_t x0 = int32_t(std::max<int64_t>({DestX, 0, -shift}));
  const int32_t x1 = int32_t(std::min<int64_t>(
      {int64_t(DestX) + AWidth - 1, FWidth - 1, int64_t(Source.FWidth) - 1 - shift}));

  TErrorDiffusionScope scope{*this};
  if (x0 > x1) {
    EndErrorDiffusion();
    Changed();
    return;
  }
  const bool diffuse = FDither && FColorRes != cr24Bit;
  if (diffuse)
    BeginErrorDiffusion();
  else
    EndErrorDiffusion();
  {
    // The end event fires also when a handler throws.
    TProgressScope progress(*this, this);

    const bool both24 = FColorRes == cr24Bit && Source.FColorRes == cr24Bit;
    const int32_t sx0 = int32_t(x0 + shift), sx1 = int32_t(x1 + shift);
    TSourceRows source(Source);
    TPixelSink sink(*this, diffuse, &Source != this);
    const TGeometry target0 = GeometryOf(*this), source0 = GeometryOf(Source);

    int64_t y = firstRow;
    // Same-size 24-bit rows are one copy each, as fast as memory goes.
    const int32_t bands =
        diffuse || both24 ? 1 : RowBandCount(lastRow - firstRow + 1, int64_t(x1 - x0 + 1) * 3);
    if (bands > 1) {
      y = CopyRowsInBands(*this, Source, int32_t(firstRow), int32_t(lastRow), bands, progress, [&] {
        return std::make_unique<TCopyBand>(*this, Source, int64_t(SourceY) - DestY, x0, x1, sx0,
                                           sx1);
      });
      if (y <= lastRow) {
        source.Setup();
        sink.Refresh();
      }
    }
    for (; y <= lastRow; ++y) {
      const int64_t sy = y - DestY + SourceY;
      if (sy < 0 || sy >= Source.FHeight) continue;
      if (both24) {
        std::memmove(RowAddress(FBits, target0, int32_t(y)) + size_t(x0) * 3,
                     RowAddress(Source.FBits, source0, int32_t(sy)) + size_t(sx0) * 3,
                     size_t(x1 - x0 + 1) * 3);
        continue;
      }
      if (diffuse) NextErrorRow();
      const uint8_t *bgr = sink.Fast() ? source.Row(int32_t(sy), sx0, sx1) : nullptr;
      if (bgr) {
        sink.WriteRow(int32_t(y), x0, x1, bgr);
      } else {
        const bool odd = (y & 1) != 0;
        for (int32_t i = 0; i <= x1 - x0; ++i) {
          const int32_t x = odd ? x1 - i : x0 + i;
          sink.WritePixel(x, int32_t(y), source.Pixel(int32_t(x + shift), int32_t(sy)));
        }
      }
      if (progress.Aborted(int32_t(y - firstRow), int32_t(lastRow - firstRow))) break;
      if (FOnProgress) {
        // A handler that resized either graphic has freed the rows we hold;
        // a changed palette or setting is picked up.
        if (!(GeometryOf(*this) == target0 && GeometryOf(Source) == source0)) break;
        source.Setup();
        sink.Refresh();
      }
    }
  }
  EndErrorDiffusion();
  Changed();
}
