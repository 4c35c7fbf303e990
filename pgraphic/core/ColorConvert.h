// The row machinery shared by CopyRect and StretchCopy: reading source rows
// as colours, and writing colour rows into a target with colour matching and
// error diffusion. The fast path works on whole rows through row pointers;
// the literal path goes pixel by pixel through the graphic's own members and
// serves the cases the fast path cannot (a graphic copied onto itself, a
// subclass, palette kinds without a table, source pixels beyond the palette).
#pragma once

#include <memory>
#include <vector>

#include "pgraphic/core/ColorInternals.h"
#include "pgraphic/core/ProgressScope.h"
#include "pgraphic/core/RowBands.h"

namespace pgcolor {

// What a progress handler must not change under a running copy: the
// storage and its layout.
struct TGeometry {
  const uint8_t *Bits = nullptr;
  int32_t Width = 0, Height = 0, RowSize = 0;
  TColorRes ColorRes = cr24Bit;
  bool operator==(const TGeometry &) const = default;
};
TGeometry GeometryOf(TPixelGraphic &G);

// Address of row Y (0 = top) of a graphic with storage.
inline uint8_t *RowAddress(uint8_t *Bits, const TGeometry &G, int32_t Y) {
  return Bits + int64_t(G.Height - 1 - Y) * G.RowSize;
}

// Colours of a source graphic, a row segment at a time, as bytes blue,
// green, red.
class TSourceRows {
public:
  explicit TSourceRows(TPixelGraphic &Source);
  // Rereads the palette (after a progress handler ran).
  void Setup();
  // Columns X0..X1 (inside) of row Y: pixel X0 at the result. Null when a
  // pixel holds an index beyond the source's palette; the literal path then
  // raises at the very pixel that needs it.
  const uint8_t *Row(int32_t Y, int32_t X0, int32_t X1);
  // Row never gives null: every index the pixels can hold has a colour.
  bool EveryIndexHasColor() const;
  // One pixel's colour, as GetPixelColor gives it.
  TColor Pixel(int32_t X, int32_t Y);

private:
  TPixelGraphic &FSource;
  TGeometry FGeometry;
  uint8_t *FBits = nullptr;
  uint32_t FLut[256]; // colour per index; bit 31 marks an index beyond the palette
  std::vector<uint8_t> FBuffer;
};

// Writes colour rows into a target: 24-bit bytes, or palette indices with or
// without error diffusion.
class TPixelSink {
public:
  TPixelSink(TPixelGraphic &Target, bool Diffuse, bool AllowFast);
  // (Re)reads palette, kind, cache, memo and error state; decides whether
  // the fast path applies.
  void Setup();
  // After a progress handler ran: Setup again only when something the
  // tables depend on changed.
  void Refresh();
  bool Fast() const { return FFast; }
  // The fast path's rows can be written in any order on several threads
  // with the same result: no error diffusion, and no nearest-colour cache
  // (whose answer for a cell is that of the first colour asked).
  bool Splittable() const {
    return FFast && (FGeometry.ColorRes == cr24Bit || (!Diffuse && !Cache));
  }
  // WriteRow stores the memo in the target after each row; a sink of one
  // band among several leaves that to the calling thread.
  bool StoreMemo = true;
  // Fast path: pixels X0..X1 of row Y from Bgr (pixel X0 at Bgr[0]),
  // visited left to right on even rows and right to left on odd ones.
  void WriteRow(int32_t Y, int32_t X0, int32_t X1, const uint8_t *Bgr);
  // Literal path: one pixel through SetPixel, DiffusePixel or SetPixelColor.
  void WritePixel(int32_t X, int32_t Y, TColor Color);

  // State the row kernels read.
  TPixelGraphic &Target;
  bool Diffuse;
  TPixelGraphic::TErrorDiffusionState *Error = nullptr;
  int32_t PalR[256], PalG[256], PalB[256];
  int32_t PalCount = 0;
  bool Weighted = true;
  const uint8_t *GreyLut = nullptr;
  const uint8_t *CubeLut = nullptr;
  // For the grey kinds and the cubes: the index and the remaining error of
  // an unclamped value u = -255..510 at [u + 255], so that the error of one
  // pixel is ready for the next after two lookups.
  uint8_t GreyIndex[766];
  int16_t GreyDiff[766];
  uint8_t CubeIndex[3][766]; // per channel: red, green, blue contributions
  int16_t CubeDiff[766];
  struct TSys16Cell {
    uint32_t Index[3];
    int32_t R[3], G[3], B[3];
  };
  TSys16Cell Sys16Cells[64];
  TPixelGraphic::TNearestColorCache *Cache = nullptr;
  TColorMatch::TMemo Memo{};

  using TRowKernel = void (*)(TPixelSink &, int32_t Y, int32_t X0, int32_t X1, const uint8_t *Bgr,
                              uint8_t *Out);

private:
  bool FAllowFast;
  bool FFast = false;
  TGeometry FGeometry;
  uint8_t *FBits = nullptr;
  TRowKernel FKernel = nullptr;
  std::vector<uint8_t> FIndices; // a row of indices for 1- and 4-bit targets
  struct TKey {
    TGeometry Geometry;
    TPaletteIdent Ident = pNone;
    bool Weighted = false, UseCache = false;
    const void *Error = nullptr;
    bool operator==(const TKey &) const = default;
  };
  TKey KeyOf();
  TKey FKey;
  std::vector<TColor> FEntries; // the palette the tables were made from
};

// Rows Y0..Y1 of a copy without error diffusion, split by rows over Bands
// threads. Make() gives a band its worker: Splittable() (its sink's), and
// Row(Y), which writes target row Y and says whether it did (a row outside
// the source is skipped and gets no progress event). The progress events
// fire on the calling thread, after the rows they count, as many as a single
// pass fires; between chunks of rows no band runs, so a handler may change
// the graphics, and the next chunk starts from what it left. Returns the
// first row left to a single pass (the work stopped being splittable), or
// Y1 + 1 when all is done, aborted or the geometry changed under a handler.
template <class TMake>
int32_t CopyRowsInBands(TPixelGraphic &Target, TPixelGraphic &Source, int32_t Y0, int32_t Y1,
                        int32_t Bands, TProgressScope &Progress, TMake &&Make) {
  const TGeometry target0 = GeometryOf(Target), source0 = GeometryOf(Source);
  const bool handler = bool(Target.GetOnProgress());
  const int32_t rows = Y1 - Y0 + 1;
  // With a handler, chunks: it is asked about Abort every eighth of the way.
  const int32_t chunk = handler ? std::max(Bands * 16, (rows + 7) / 8) : rows;
  using TWorker = typename decltype(Make())::element_type;
  std::vector<char> counted(size_t(rows), 0);
  int32_t y = Y0;
  while (y <= Y1) {
    std::vector<std::unique_ptr<TWorker>> workers;
    for (int32_t b = 0; b < Bands; ++b) {
      workers.push_back(Make());
      workers.back()->Sink().StoreMemo = false;
    }
    if (!workers[0]->Splittable()) return y;
    const int32_t last = int32_t(std::min<int64_t>(Y1, int64_t(y) + chunk - 1));
    std::vector<char> wrote(size_t(Bands), 0);
    RunRowBands(y, last, Bands, [&](int32_t Band, int32_t First, int32_t Last) {
      for (int32_t r = First; r <= Last; ++r)
        if (workers[size_t(Band)]->Row(r)) counted[size_t(r - Y0)] = wrote[size_t(Band)] = 1;
    });
    // The memo as the last row written leaves it.
    for (int32_t b = Bands - 1; b >= 0; --b)
      if (wrote[size_t(b)]) {
        if (Target.GetColorRes() != cr24Bit)
          TColorMatch::SetMemo(Target, workers[size_t(b)]->Sink().Memo);
        break;
      }
    for (int32_t r = y; r <= last; ++r) {
      if (!counted[size_t(r - Y0)]) continue;
      if (Progress.Aborted(r - Y0, Y1 - Y0)) return Y1 + 1;
      if (handler && !(GeometryOf(Target) == target0 && GeometryOf(Source) == source0))
        return Y1 + 1;
    }
    y = last + 1;
  }
  return y;
}

// Frees the error-diffusion state of a graphic when it goes out of scope,
// whatever way the copy ends.
struct TErrorDiffusionScope {
  TPixelGraphic &G;
  ~TErrorDiffusionScope() { G.EndErrorDiffusion(); }
};

} // namespace pgcolor
