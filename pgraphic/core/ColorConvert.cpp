/*
 * Reads rows of a source graphic as blue, green, red bytes and writes such rows into a target,
 * turning colours into palette indices where the target has a palette. TSourceRows resolves source
 * indices through a lookup table; TPixelSink picks in Setup a row kernel compiled for one matcher
 * and one diffusion mode, and WriteRow then runs it. Tables, memo and error state are read from
 * the graphics beforehand, so a progress handler must be followed by TSourceRows::Setup and
 * TPixelSink::Refresh. Fast() must hold before WriteRow is used; otherwise pixels go through
 * WritePixel.
 */
#include "pgraphic/core/ColorConvert.h"
#include "platform/dib/PackedPixels.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace pgcolor {

TGeometry GeometryOf(TPixelGraphic &G) {
  return {TColorMatch::RawBits(G), G.GetWidth(), G.GetHeight(), G.RowSize(), G.GetColorRes()};
}

// ---------------------------------------------------------------- source rows

TSourceRows::TSourceRows(TPixelGraphic &Source) : FSource(Source) {
  Setup();
}

// Must run again after a palette or storage change, because Row works from the pointer and colours
// saved here. A 24-bit source needs neither table nor buffer and leaves early.
void TSourceRows::Setup() {
  FGeometry = GeometryOf(FSource);
  FBits = TColorMatch::RawBits(FSource);
  if (FGeometry.ColorRes == cr24Bit) return;
  const int32_t count = FSource.PaletteCount();
  const bool trueColor = FSource.GetPaletteIdent() == pTrueColor;
  const TColor *entries = FSource.PaletteEntries();
  // With pTrueColor the index itself is the colour. Otherwise places past the palette get bit 31,
  // so with 10 entries, indices 10 to 255 are marked.
  for (int32_t i = 0; i < 256; ++i)
    FLut[i] = trueColor ? uint32_t(i) : i < count ? entries[i] : 0x80000000u;
  FBuffer.resize(size_t(FGeometry.Width) * 3);
}

// The result points into the graphic itself for 24 bits and into FBuffer otherwise, where the next
// call overwrites it. Use a row up before asking for another.
const uint8_t *TSourceRows::Row(int32_t Y, int32_t X0, int32_t X1) {
  const uint8_t *row = RowAddress(FBits, FGeometry, Y);
  if (FGeometry.ColorRes == cr24Bit) return row + size_t(X0) * 3;
  uint8_t *out = FBuffer.data();
  // Collects the bits of every colour looked up, so one test of bit 31 after the loop replaces a
  // check per pixel.
  uint32_t bad = 0;
  auto put = [&](uint32_t C) {
    bad |= C;
    out[0] = GetBValue(C);
    out[1] = GetGValue(C);
    out[2] = GetRValue(C);
    out += 3;
  };
  switch (FGeometry.ColorRes) {
  case cr8Bit:
    for (int32_t x = X0; x <= X1; ++x)
      put(FLut[row[x]]);
    break;
  case cr4Bit:
    for (int32_t x = X0; x <= X1; ++x)
      put(FLut[gdi::GetIndex4(row, x)]);
    break;
  default:
    for (int32_t x = X0; x <= X1; ++x)
      put(FLut[gdi::GetIndex1(row, x)]);
    break;
  }
  return (bad & 0x80000000u) ? nullptr : FBuffer.data();
}

bool TSourceRows::EveryIndexHasColor() const {
  if (FGeometry.ColorRes == cr24Bit) return true;
  // Looks at just the indices the pixel size can express: 2, 16 or 256. A 4-bit source with 10
  // colours fails at index 10 even if no pixel uses it.
  const int32_t n = 1 << BitCountOf(FGeometry.ColorRes);
  for (int32_t i = 0; i < n; ++i)
    if (FLut[i] & 0x80000000u) return false;
  return true;
}

// Palette sources go through GetPixelColor rather than the table, so an index without a colour is
// handled by the graphic and not read here as a marked entry.
TColor TSourceRows::Pixel(int32_t X, int32_t Y) {
  if (FGeometry.ColorRes == cr24Bit) {
    const uint8_t *p = RowAddress(FBits, FGeometry, Y) + size_t(X) * 3;
    return RGBColor(p[2], p[1], p[0]);
  }
  return FSource.GetPixelColor(X, Y);
}

// ---------------------------------------------------------------- matchers

namespace {

// Every matcher answers Find(r, g, b). Those whose answer is expensive sit
// behind the one-entry memo; for the rest the memo only records the last
// query, as NearestPaletteIndex would leave it.
struct TGreyFind {
  const uint8_t *Lut;
  bool Weighted;
  explicit TGreyFind(const TPixelSink &S) : Lut(S.GreyLut), Weighted(S.Weighted) {}
  // The table is indexed by three times the grey value. White gives 765 whether weighted or not,
  // the last valid index.
  uint32_t Find(int32_t R, int32_t G, int32_t B) const {
    return Lut[GreyLevel3RGB(R, G, B, Weighted)];
  }
  static constexpr bool UseMemo = false;
};

// The palette is a regular cube, so the index is the sum of one contribution per component and no
// distance is computed.
struct TCubeFind {
  const uint8_t *Lut;
  explicit TCubeFind(const TPixelSink &S) : Lut(S.CubeLut) {}
  uint32_t Find(int32_t R, int32_t G, int32_t B) const {
    return uint32_t(Lut[R]) + Lut[256 + G] + Lut[512 + B];
  }
  static constexpr bool UseMemo = false;
};

// The sixteen system colours: per cell the three candidates with their
// colours side by side, so that the answer's colour (needed for its error)
// comes out of the same selection as the answer.
struct TSys16Find {
  const TPixelSink::TSys16Cell *Cells;
  explicit TSys16Find(const TPixelSink &S) : Cells(S.Sys16Cells) {}
  // Selections by mask: on photographs the comparisons are coin tosses. The
  // table repeats a candidate instead of leaving a place empty; a repeated
  // one is never strictly nearer, so all three can be compared.
  uint32_t Find(int32_t R, int32_t G, int32_t B, int32_t &PR, int32_t &PG, int32_t &PB) const {
    // The top two bits of each component choose the cell: (200, 100, 30) gives 3 * 16 + 1 * 4 + 0
    // = 52.
    const TPixelSink::TSys16Cell &c = Cells[Sys16Cell(R, G, B)];
    uint32_t d[3];
    for (int32_t k = 0; k < 3; ++k)
      d[k] = SquaredDistance(R, G, B, c.R[k], c.G[k], c.B[k]);
    uint32_t answer = c.Index[0], best = d[0];
    int32_t r = c.R[0], g = c.G[0], b = c.B[0];
    for (int32_t k = 1; k < 3; ++k) {
      // All ones when candidate k is strictly nearer, else zero. On a tie the mask is zero and the
      // earlier candidate stays.
      const uint32_t m = 0u - uint32_t(d[k] < best);
      answer = (c.Index[k] & m) | (answer & ~m);
      best = (d[k] & m) | (best & ~m);
      r = int32_t((uint32_t(c.R[k]) & m) | (uint32_t(r) & ~m));
      g = int32_t((uint32_t(c.G[k]) & m) | (uint32_t(g) & ~m));
      b = int32_t((uint32_t(c.B[k]) & m) | (uint32_t(b) & ~m));
    }
    PR = r, PG = g, PB = b;
    return answer;
  }
  uint32_t Find(int32_t R, int32_t G, int32_t B) const {
    int32_t r, g, b;
    return Find(R, G, B, r, g, b);
  }
  static constexpr bool UseMemo = false;
};

// Searches the short candidate list of the colour's cell instead of the whole palette. Cells are
// centred on multiples of 32, nine per component: 15 falls in 0, 16 in 1 and 255 in 8. The list is
// in index order and the comparison strict, so the lowest index wins a tie.
struct TSpecial252Find {
  const TPixelSink &S;
  const TSpecial252Candidates &Lists;
  explicit TSpecial252Find(const TPixelSink &Sink) : S(Sink), Lists(Special252Candidates()) {}
  uint32_t Find(int32_t R, int32_t G, int32_t B) const {
    const int32_t cell = Special252Cell(R, G, B);
    const uint8_t *k = Lists.Entries.data() + Lists.Start[size_t(cell)];
    const uint8_t *end = Lists.Entries.data() + Lists.Start[size_t(cell) + 1];
    // Reads the first candidate before the loop tests for the end, so every cell's list must hold
    // at least one entry.
    uint32_t answer = *k, best = UINT32_MAX;
    for (; k != end; ++k) {
      const uint32_t d = SquaredDistance(R, G, B, S.PalR[*k], S.PalG[*k], S.PalB[*k]);
      const uint32_t m = 0u - uint32_t(d < best);
      answer = (*k & m) | (answer & ~m);
      best = (d & m) | (best & ~m);
    }
    return answer;
  }
  static constexpr bool UseMemo = true;
};

// The exact search over the sink's copy of the palette. The lowest index wins a tie, and an empty
// palette answers 0.
uint32_t SearchPalette(const TPixelSink &S, int32_t R, int32_t G, int32_t B) {
  uint32_t answer = 0, best = UINT32_MAX;
  for (int32_t i = 0; i < S.PalCount; ++i) {
    const uint32_t d = SquaredDistance(R, G, B, S.PalR[i], S.PalG[i], S.PalB[i]);
    if (d < best) best = d, answer = uint32_t(i);
  }
  return answer;
}

struct TSearchFind {
  const TPixelSink &S;
  explicit TSearchFind(const TPixelSink &Sink) : S(Sink) {}
  uint32_t Find(int32_t R, int32_t G, int32_t B) const { return SearchPalette(S, R, G, B); }
  static constexpr bool UseMemo = true;
};

// A cell's answer is that of the first colour asked in it, so results depend on the order of the
// queries. That is why a sink with a cache does not count as splittable.
struct TCacheFind {
  const TPixelSink &S;
  TPixelGraphic::TNearestColorCache &Cache;
  explicit TCacheFind(const TPixelSink &Sink) : S(Sink), Cache(*Sink.Cache) {}
  uint32_t Find(int32_t R, int32_t G, int32_t B) const {
    return CachedNearest(Cache, R, G, B, [this](int32_t r, int32_t g, int32_t b) {
      return SearchPalette(S, r, g, b);
    });
  }
  static constexpr bool UseMemo = true;
};

// Asks the finder unless the memo already holds this colour. The memo is written even for finders
// that don't read it, because it is handed back to the target after the row.
template <class F>
inline uint32_t Match(const F &Finder, TColorMatch::TMemo &Memo, int32_t R, int32_t G, int32_t B) {
  const TColor c = RGBColor(R, G, B);
  if constexpr (F::UseMemo)
    if (Memo.Valid && Memo.Color == c) return Memo.Answer;
  const uint32_t answer = Finder.Find(R, G, B);
  Memo = {true, c, answer};
  return answer;
}

// kmPlain matches without diffusion, kmColor diffuses three channels, and kmGrey diffuses one grey
// value using the green accumulators.
enum TKernelMode { kmPlain, kmColor, kmGrey };

inline int32_t Clamp(int32_t V) {
  return V < 0 ? 0 : V > 255 ? 255 : V;
}

// One row in visit order. Out is indexed by target column.
//
// The error a pixel pushes ahead (7/16) is needed by the very next pixel, so
// it travels in a register instead of through the current row; the cells of
// the next row around x also stay in registers until no later pixel of the
// row adds to them. The sums are the same; the chain from one pixel's error
// to the next is a few instructions long.
template <class F, TKernelMode Mode>
void RowKernel(TPixelSink &S, int32_t Y, int32_t X0, int32_t X1, const uint8_t *Bgr, uint8_t *Out) {
  const F finder(S);
  TColorMatch::TMemo memo = S.Memo;
  // Odd rows run from right to left, so end lies one step before X0: columns 2 to 5 are visited 5,
  // 4, 3, 2 and stop at 1. The row must not be empty.
  const bool odd = (Y & 1) != 0;
  const int32_t step = odd ? -1 : 1;
  const int32_t end = odd ? X0 - 1 : X1 + 1;
  int32_t x = odd ? X1 : X0;
  if constexpr (Mode == kmPlain) {
    for (; x != end; x += step) {
      // Bgr is stored by ascending column whatever the direction of the visit, hence the offset
      // from X0.
      const uint8_t *p = Bgr + size_t(x - X0) * 3;
      Out[x] = uint8_t(Match(finder, memo, p[2], p[1], p[0]));
    }
    S.Memo = memo;
    return;
  }

  TPixelGraphic::TErrorDiffusionState &e = *S.Error;
  // Points at the middle of the table, so that errors from -255 to 255 index it directly.
  const int32_t *limit = e.LimitTable.data() + 255;
  const int32_t *cur = e.CurrentRow.data() + 3; // pixel x at cur[3 x]
  int32_t *next = e.NextRow.data() + 3;
  constexpr int32_t Channels = Mode == kmColor ? 3 : 1;
  constexpr int32_t First = Mode == kmColor ? 0 : 1; // grey: green only
  // carry is the error for the next pixel of this row. behind and at are the sums still held back
  // for the next row's cells at x - step and x.
  int32_t carry[3] = {}, behind[3] = {}, at[3] = {};
  int32_t u[3] = {}; // the last pixel's unclamped values
  uint32_t i = 0;
  for (; x != end; x += step) {
    const uint8_t *p = Bgr + size_t(x - X0) * 3;
    const int32_t *c = cur + size_t(x) * 3;
    int32_t d[3];
    if constexpr (Mode == kmColor) {
      // A cell holds up to 9 * 255 sixteenths and carry up to 7 * 255, together 16 * 255, which
      // rounds to at most 255 either way and stays inside the limit table. Index 2 - k turns blue,
      // green, red into red, green, blue.
      for (int32_t k = 0; k < 3; ++k)
        u[k] = p[2 - k] + limit[RoundError16(c[k] + carry[k])];
      if constexpr (std::is_same_v<F, TCubeFind>) {
        i = uint32_t(S.CubeIndex[0][u[0] + 255]) + S.CubeIndex[1][u[1] + 255] +
            S.CubeIndex[2][u[2] + 255];
        for (int32_t k = 0; k < 3; ++k)
          d[k] = S.CubeDiff[u[k] + 255];
      } else if constexpr (std::is_same_v<F, TSys16Find>) {
        // The error is taken from the clamped value, so what lies outside 0..255 is dropped and
        // not passed on to neighbours.
        const int32_t r = Clamp(u[0]), g = Clamp(u[1]), b = Clamp(u[2]);
        int32_t pr, pg, pb;
        i = finder.Find(r, g, b, pr, pg, pb);
        d[0] = r - pr;
        d[1] = g - pg;
        d[2] = b - pb;
        // Find is called directly here to get the entry's colour too, which bypasses Match, so the
        // memo is set by hand.
        memo = {true, RGBColor(r, g, b), i};
      } else {
        const int32_t r = Clamp(u[0]), g = Clamp(u[1]), b = Clamp(u[2]);
        i = Match(finder, memo, r, g, b);
        d[0] = r - S.PalR[i];
        d[1] = g - S.PalG[i];
        d[2] = b - S.PalB[i];
      }
    } else {
      // Dividing by 3 brings the grey level from 0..765 to 0..255. The single channel reads the
      // green cell, c[1], but keeps its carry at place 0.
      u[0] = GreyLevel3RGB(p[2], p[1], p[0], S.Weighted) / 3 + limit[RoundError16(c[1] + carry[0])];
      if constexpr (std::is_same_v<F, TGreyFind>) {
        i = S.GreyIndex[u[0] + 255];
        d[0] = S.GreyDiff[u[0] + 255];
      } else {
        const int32_t v = Clamp(u[0]);
        i = Match(finder, memo, v, v, v);
        d[0] = v - S.PalG[i];
      }
    }
    Out[x] = uint8_t(i);
    // Signed offsets: x - step is -1 at the row's start, inside the row's margin.
    int32_t *nb = next + (ptrdiff_t(x - step) * 3 + First);
    for (int32_t k = 0; k < Channels; ++k) {
      // An error of 8 adds 24 to the cell at x - step, 40 at x and 8 at x + step, and carries 56
      // along the row: 128 sixteenths, exactly 8. The order matters: behind must be used before it
      // takes over at, and at before it takes this pixel's error.
      nb[k] += behind[k] + 3 * d[k]; // complete: 1, 5 and 3 sixteenths
      behind[k] = at[k] + 5 * d[k];
      at[k] = d[k];
      carry[k] = 7 * d[k];
    }
  }
  // The loop writes a cell once the pixel after it is done, so two remain: the last column's, and
  // the one beyond it, which may fall on the spare pixel at the row's end.
  const int32_t last = end - step;
  for (int32_t k = 0; k < Channels; ++k) {
    next[ptrdiff_t(last) * 3 + First + k] += behind[k];
    next[ptrdiff_t(last + step) * 3 + First + k] += at[k];
  }
  // These table lookups bypass Match as well, so the last pixel's clamped colour and index are
  // recorded here.
  if constexpr (std::is_same_v<F, TCubeFind> && Mode == kmColor)
    memo = {true, RGBColor(Clamp(u[0]), Clamp(u[1]), Clamp(u[2])), i};
  if constexpr (std::is_same_v<F, TGreyFind> && Mode == kmGrey)
    memo = {true, RGBColor(Clamp(u[0]), Clamp(u[0]), Clamp(u[0])), i};
  S.Memo = memo;
}

// Fixes matcher and mode once per Setup, so the choice costs one indirect call per row and no test
// per pixel.
template <class F> TPixelSink::TRowKernel KernelFor(bool Diffuse, bool Grey) {
  if (!Diffuse) return &RowKernel<F, kmPlain>;
  return Grey ? &RowKernel<F, kmGrey> : &RowKernel<F, kmColor>;
}

} // namespace

// ---------------------------------------------------------------- sink

TPixelSink::TPixelSink(TPixelGraphic &ATarget, bool ADiffuse, bool AllowFast)
    : Target(ATarget), Diffuse(ADiffuse), FAllowFast(AllowFast) {
  Setup();
}

// Gathers what the tables depend on apart from the palette entries, which Refresh compares
// separately. The address of the error state is part of it, so a state that was freed or moved
// leads to a new Setup.
TPixelSink::TKey TPixelSink::KeyOf() {
  return {GeometryOf(Target), Target.GetPaletteIdent(), Target.GetRGBWeighting(),
          Target.GetUseNearestColorCache(), TErrorDiffusionAccess::State(Target)};
}

void TPixelSink::Refresh() {
  // The row kernels rely on the next row holding at most 9 x 255
  // sixteenths per cell, which only a handler calling DiffusePixel could
  // break; keep the table lookups inside their tables whatever it did.
  if (TPixelGraphic::TErrorDiffusionState *e = TErrorDiffusionAccess::State(Target))
    for (int32_t &v : e->NextRow)
      v = std::clamp(v, -9 * 255, 9 * 255);
  const TColor *entries = Target.PaletteEntries();
  // The counts are compared before the entries, so that std::equal doesn't read past a palette
  // that has shrunk.
  if (KeyOf() == FKey && size_t(Target.PaletteCount()) == FEntries.size() &&
      std::equal(FEntries.begin(), FEntries.end(), entries)) {
    // The handler may have matched colours itself, so the memo is read again even when the tables
    // still stand.
    Memo = TColorMatch::GetMemo(Target);
    if (Cache) Cache = &TColorMatch::Cache(Target); // a handler may have reset it
    return;
  }
  Setup();
}

// Order matters: the palette copies must be filled before the tables built from them, and Cache
// and FKernel are cleared before the first early return so that no old pointer outlives a change
// of kind.
void TPixelSink::Setup() {
  FKey = KeyOf();
  FEntries.assign(Target.PaletteEntries(), Target.PaletteEntries() + Target.PaletteCount());
  Cache = nullptr;
  FGeometry = GeometryOf(Target);
  FBits = TColorMatch::RawBits(Target);
  // A subclass may answer NearestPaletteIndex its own way: it gets the
  // literal path, which asks it.
  FFast = FAllowFast && FBits && typeid(Target) == typeid(TPixelGraphic);
  FKernel = nullptr;
  if (!FFast || FGeometry.ColorRes == cr24Bit) return;

  Error = Diffuse ? TErrorDiffusionAccess::State(Target) : nullptr;
  // The kernels index the accumulators by target column, so a state that is absent or made for
  // another width sends the copy down the literal path.
  if (Diffuse && (!Error || Error->Width != FGeometry.Width)) {
    FFast = false;
    return;
  }
  PalCount = Target.PaletteCount();
  const TColor *entries = Target.PaletteEntries();
  // Places beyond the palette are filled with black, so that all 256 hold defined values.
  for (int32_t i = 0; i < 256; ++i) {
    const TColor c = i < PalCount ? entries[i] : 0;
    PalR[i] = GetRValue(c);
    PalG[i] = GetGValue(c);
    PalB[i] = GetBValue(c);
  }
  Weighted = Target.GetRGBWeighting();
  Memo = TColorMatch::GetMemo(Target);
  // Error is known to be set when Diffuse is, so the flag can be read without another test.
  const bool grey = Diffuse && Error->Gray;
  const TPaletteIdent kind = Target.GetPaletteIdent();
  switch (kind) {
  case pBlackWhite:
  case pSysGray4:
  case pGray4:
  case pGray16:
  case pGray236:
  case pGray256:
    GreyLut = GreyIndexTable(kind);
    // Clamping is built into the table: u = 300 gives the index and error of 255, and u = -20
    // those of 0. The lookup uses 3 * v because GreyLut is indexed by the threefold grey value.
    for (int32_t u = -255; u <= 510; ++u) {
      const int32_t v = Clamp(u);
      GreyIndex[u + 255] = GreyLut[3 * v];
      GreyDiff[u + 255] = int16_t(v - PalG[GreyLut[3 * v]]);
    }
    FKernel = KernelFor<TGreyFind>(Diffuse, grey);
    break;
  case pSpecial125:
  case pSpecial216:
    CubeLut = CubeIndexTable(kind);
    for (int32_t u = -255; u <= 510; ++u) {
      const int32_t v = Clamp(u);
      for (int32_t k = 0; k < 3; ++k)
        CubeIndex[k][u + 255] = CubeLut[256 * k + v];
      // One error table serves all three channels, which relies on red, green and blue having the
      // same levels.
      CubeDiff[u + 255] = int16_t(v - PalR[CubeLut[v]]); // entry (level, 0, 0)
    }
    FKernel = KernelFor<TCubeFind>(Diffuse, grey);
    break;
  case pSys16:
    // Copies the candidates' colours next to their indices, so a search touches one cell and not
    // the palette arrays.
    for (int32_t cell = 0; cell < 64; ++cell)
      for (int32_t k = 0; k < 3; ++k) {
        const uint8_t i = Sys16Candidates[cell][k];
        Sys16Cells[cell].Index[k] = i;
        Sys16Cells[cell].R[k] = PalR[i];
        Sys16Cells[cell].G[k] = PalG[i];
        Sys16Cells[cell].B[k] = PalB[i];
      }
    FKernel = KernelFor<TSys16Find>(Diffuse, grey);
    break;
  case pSpecial252:
    FKernel = KernelFor<TSpecial252Find>(Diffuse, grey);
    break;
  case pUnknown:
  case pOptimized252Sys16:
  case pSource:
    // These kinds have no table of their own, so the palette is searched for each colour, either
    // exactly or through the cache.
    if (Target.GetUseNearestColorCache()) {
      Cache = &TColorMatch::Cache(Target);
      FKernel = KernelFor<TCacheFind>(Diffuse, grey);
    } else {
      FKernel = KernelFor<TSearchFind>(Diffuse, grey);
    }
    break;
  default: // pNone raises, pTrueColor stores colours: both through the members
    FFast = false;
    return;
  }
  // The kernel writes one byte per pixel, so targets with smaller pixels need a row to hold the
  // indices until they are packed.
  if (FGeometry.ColorRes != cr8Bit) FIndices.resize(size_t(FGeometry.Width));
}

// Needs Fast() to be true, since FKernel is null or FBits may be out of use otherwise. With
// diffusion the rows must come in order, because each one feeds the accumulators of the next.
void TPixelSink::WriteRow(int32_t Y, int32_t X0, int32_t X1, const uint8_t *Bgr) {
  uint8_t *row = RowAddress(FBits, FGeometry, Y);
  if (FGeometry.ColorRes == cr24Bit) {
    // A 24-bit source row is passed as a pointer into its own storage, and memmove allows the two
    // ranges to overlap. No matching takes place, so the memo is left alone.
    std::memmove(row + size_t(X0) * 3, Bgr, size_t(X1 - X0 + 1) * 3);
    return;
  }
  uint8_t *out = FGeometry.ColorRes == cr8Bit ? row : FIndices.data();
  FKernel(*this, Y, X0, X1, Bgr, out);
  if (StoreMemo) TColorMatch::SetMemo(Target, Memo);
  // Packing waits until the whole segment is matched, and since out is indexed by target column
  // like the row, both use the same x.
  if (FGeometry.ColorRes == cr4Bit) {
    for (int32_t x = X0; x <= X1; ++x)
      gdi::SetIndex4(row, x, out[x]);
  } else if (FGeometry.ColorRes == cr1Bit) {
    for (int32_t x = X0; x <= X1; ++x)
      gdi::SetIndex1(row, x, out[x] == 1);
  }
}

// Asks the target for its pixel format at each call instead of using the saved geometry. A 24-bit
// target stores the colour as it is, even when Diffuse is set.
void TPixelSink::WritePixel(int32_t X, int32_t Y, TColor Color) {
  if (Target.GetColorRes() == cr24Bit)
    Target.SetPixel(X, Y, Color);
  else if (Diffuse)
    Target.DiffusePixel(X, Y, GetRValue(Color), GetGValue(Color), GetBValue(Color));
  else
    Target.SetPixelColor(X, Y, Color);
}

} // namespace pgcolor
