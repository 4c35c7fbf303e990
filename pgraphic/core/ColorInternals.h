// State and tables of colour matching and error diffusion. TPixelGraphic
// owns the state; only the colour-reduction code (and its tests) use it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pgraphic/core/PixelGraphic.h"

// Per-graphic nearest-colour cache: 65,536 one-byte answers, one per 5-6-5
// colour cell, and one validity bit per cell.
struct TPixelGraphic::TNearestColorCache {
  uint8_t Table[65536];
  uint8_t Valid[8192];
};

// Working storage of one error-diffusion run. Accumulators are in sixteenths,
// three per pixel (red, green, blue), with one spare pixel at each end: pixel
// x lives at (x + 1) * 3.
struct TPixelGraphic::TErrorDiffusionState {
  int32_t Width = 0;
  bool Gray = false;                   // only the green accumulators carry error
  std::array<int32_t, 511> LimitTable; // transfer T(e) at index e + 255
  std::vector<int32_t> CurrentRow;
  std::vector<int32_t> NextRow;
};

namespace pgcolor {

// ---- small arithmetic shared by every path

// The value limited to 0..255, for -510..510.
extern const std::array<uint8_t, 1021> ClampTable;
inline uint8_t Clamp255(int32_t I) {
  return ClampTable[size_t(I + 510)];
}

inline int32_t GreyLevel3RGB(int32_t R, int32_t G, int32_t B, bool Weighted) {
  return Weighted ? (299 * R + 587 * G + 114 * B) * 3 / 1000 : R + G + B;
}

// An accumulated error in sixteenths rounded to whole units, halves away
// from zero: (E + 8) div 16 for E >= 0, -((-E + 8) div 16) below. Without a
// branch: for negative E that equals floor((E + 7) / 16).
inline int32_t RoundError16(int32_t E) {
  return (E + 8 + (E >> 31)) >> 4;
}

inline uint32_t SquaredDistance(int32_t R1, int32_t G1, int32_t B1, int32_t R2, int32_t G2,
                                int32_t B2) {
  const int32_t dr = R1 - R2, dg = G1 - G2, db = B1 - B2;
  return uint32_t(dr * dr + dg * dg + db * db);
}

// ---- standard palettes

struct TStandardPalette {
  const TColor *Entries = nullptr;
  int32_t Count = 0; // 0: not a standard kind
};
// The entries of a standard kind (pBlackWhite..pSpecial252).
TStandardPalette StandardPalette(TPaletteIdent Ident);

// Index answers of the grey kinds (pBlackWhite, pSysGray4, pGray4, pGray16,
// pGray236, pGray256) for every grey value 0..765; null for other kinds.
const uint8_t *GreyIndexTable(TPaletteIdent Ident);
// Per-component index contributions of the cube kinds: Index = T[r] + T[256
// + g] + T[512 + b]; null for other kinds.
const uint8_t *CubeIndexTable(TPaletteIdent Ident);

// Candidates of the pSys16 search, per cell (r div 64) * 16 + (g div 64) * 4
// + b div 64.
extern const uint8_t Sys16Candidates[64][3];
inline int32_t Sys16Cell(int32_t R, int32_t G, int32_t B) {
  return (R >> 6) * 16 + (G >> 6) * 4 + (B >> 6);
}

// Candidates of the pSpecial252 search: the entries that are the only
// nearest entry for some colour of the cell, in index order. Cell c lists
// Entries[Start[c]] .. Entries[Start[c + 1] - 1]. Computed once.
struct TSpecial252Candidates {
  std::array<uint16_t, 730> Start;
  std::vector<uint8_t> Entries;
};
const TSpecial252Candidates &Special252Candidates();
inline int32_t Special252Cell(int32_t R, int32_t G, int32_t B) {
  return ((R + 16) >> 5) * 81 + ((G + 16) >> 5) * 9 + ((B + 16) >> 5);
}

// The 5-6-5 cell of the nearest-colour cache.
inline int32_t CacheCell(int32_t R, int32_t G, int32_t B) {
  return ((R >> 3) << 11) | ((G >> 2) << 5) | (B >> 3);
}

// The cache's answer for the colour's cell. On a miss, Search's exact answer
// for this colour stands for its whole cell.
template <class F>
uint32_t CachedNearest(TPixelGraphic::TNearestColorCache &Cache, int32_t R, int32_t G, int32_t B,
                       F &&Search) {
  const int32_t cell = CacheCell(R, G, B);
  const uint8_t bit = uint8_t(1u << (cell & 7));
  if (Cache.Valid[cell >> 3] & bit) return Cache.Table[cell];
  const uint32_t answer = Search(R, G, B);
  Cache.Table[cell] = uint8_t(answer);
  Cache.Valid[cell >> 3] |= bit;
  return answer;
}

// ---- error diffusion

// Error limit that the automatic setting picks for a palette kind.
int32_t AutoErrorLimit(TPaletteIdent Ident);
// Fills the transfer table T(e), e = -255..255 at index e + 255.
void BuildErrorLimitTable(int32_t Limit, bool Soft, int32_t *Table);

} // namespace pgcolor

// Access of the colour code to the private state of a pixel graphic.
struct TColorMatch {
  // The answer of NearestPaletteIndex without the memo.
  static uint32_t Compute(TPixelGraphic &G, TColor Color);
  // Exhaustive search over all entries (lowest index wins a tie).
  static uint32_t SearchAll(const TPixelGraphic &G, int32_t R, int32_t Gr, int32_t B);
  // The cache of a pUnknown palette, rebuilt when dirty.
  static TPixelGraphic::TNearestColorCache &Cache(TPixelGraphic &G);

  struct TMemo {
    bool Valid;
    TColor Color;
    uint32_t Answer;
  };
  static TMemo GetMemo(const TPixelGraphic &G) {
    return {!G.FLastAnswerInvalid, G.FLastQueryColor, G.FLastAnswer};
  }
  static void SetMemo(TPixelGraphic &G, const TMemo &M) {
    G.FLastAnswerInvalid = !M.Valid;
    G.FLastQueryColor = M.Color;
    G.FLastAnswer = M.Answer;
  }
  static bool ComputeIsGray(const TPixelGraphic &G);
  static uint8_t *RawBits(TPixelGraphic &G) { return G.FBits; }
};

struct TErrorDiffusionAccess {
  static TPixelGraphic::TErrorDiffusionState *State(TPixelGraphic &G) {
    return G.FErrorDiffusion.get();
  }
};
