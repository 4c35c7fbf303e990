// The standard palettes: building them, recognising them, and the grey value
// that the grey palettes map colours by.
#include <algorithm>

#include "pgraphic/core/ColorInternals.h"

namespace pgcolor {
namespace {

// Builds the fixed colour tables at compile time and ties them to palette kinds in both
// directions. MakeTables fills one constant block, and StandardPalette turns a kind into a pointer
// and a count within it. SetPaletteIdent goes from kind to colours by copying such a table into a
// graphic, while ClassifyEntries goes from colours back to kind by comparing the graphic's entries
// with the same tables. The grey flag is worked out again whenever a table is loaded or the
// entries are classified.
constexpr TColor Hex(uint32_t RRGGBB) {
  return RGBColor((RRGGBB >> 16) & 0xFF, (RRGGBB >> 8) & 0xFF, RRGGBB & 0xFF);
}

// Written as red, green, blue from the high byte down, so 0x800000 is red 128. The order matters
// as much as the colours: pSys16 is served from the first sixteen entries, and recognition
// compares position by position.
constexpr uint32_t Special252Hex[252] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF, 0x000040, 0x0000C0,
    0x004000, 0x004040, 0x004080, 0x0040C0, 0x0040FF, 0x008040, 0x0080C0, 0x0080FF, 0x00C000,
    0x00C040, 0x00C080, 0x00C0C0, 0x00C0FF, 0x00FF40, 0x00FF80, 0x00FFC0, 0x400000, 0x400040,
    0x400080, 0x4000C0, 0x4000FF, 0x404000, 0x404040, 0x404080, 0x4040C0, 0x4040FF, 0x408000,
    0x408040, 0x408080, 0x4080C0, 0x4080FF, 0x40C000, 0x40C040, 0x40C080, 0x40C0C0, 0x40C0FF,
    0x40FF00, 0x40FF40, 0x40FF80, 0x40FFC0, 0x40FFFF, 0x800040, 0x8000C0, 0x8000FF, 0x804000,
    0x804040, 0x804080, 0x8040C0, 0x8040FF, 0x808040, 0x8080C0, 0x8080FF, 0x80C000, 0x80C040,
    0x80C080, 0x80C0C0, 0x80C0FF, 0x80FF00, 0x80FF40, 0x80FF80, 0x80FFC0, 0x80FFFF, 0xC00000,
    0xC00040, 0xC00080, 0xC000C0, 0xC000FF, 0xC04000, 0xC04040, 0xC04080, 0xC040C0, 0xC040FF,
    0xC08000, 0xC08040, 0xC08080, 0xC080C0, 0xC080FF, 0xC0C000, 0xC0C040, 0xC0C080, 0xC0C0FF,
    0xC0FF00, 0xC0FF40, 0xC0FF80, 0xC0FFC0, 0xC0FFFF, 0xFF0040, 0xFF0080, 0xFF00C0, 0xFF4000,
    0xFF4040, 0xFF4080, 0xFF40C0, 0xFF40FF, 0xFF8000, 0xFF8040, 0xFF8080, 0xFF80C0, 0xFF80FF,
    0xFFC000, 0xFFC040, 0xFFC080, 0xFFC0C0, 0xFFC0FF, 0xFFFF40, 0xFFFF80, 0xFFFFC0, 0x202020,
    0x606060, 0xA0A0A0, 0xE0E0E0, 0xFFE0FF, 0xE0E0FF, 0xE0FFFF, 0xE0FFE0, 0xFFFFE0, 0xFFE0E0,
    0xFFC0E0, 0xE0C0FF, 0xC0E0FF, 0xC0FFE0, 0xE0FFC0, 0xFFE0C0, 0xE0C0E0, 0xC0C0E0, 0xC0E0E0,
    0xC0E0C0, 0xE0E0C0, 0xE0C0C0, 0xFFA0C0, 0xFFA0E0, 0xFFA0FF, 0xE0A0FF, 0xC0A0FF, 0xA0A0FF,
    0xA0C0FF, 0xA0E0FF, 0xA0FFFF, 0xA0FFE0, 0xA0FFC0, 0xA0FFA0, 0xC0FFA0, 0xE0FFA0, 0xFFFFA0,
    0xFFE0A0, 0xFFC0A0, 0xFFA0A0, 0xE0A0C0, 0xE0A0E0, 0xC0A0E0, 0xA0A0E0, 0xA0C0E0, 0xA0E0E0,
    0xA0E0C0, 0xA0E0A0, 0xC0E0A0, 0xE0E0A0, 0xE0C0A0, 0xE0A0A0, 0xFF80A0, 0xFF80E0, 0xE080FF,
    0xA080FF, 0x80A0FF, 0x80E0FF, 0x80FFE0, 0x80FFA0, 0xA0FF80, 0xE0FF80, 0xFFE080, 0xFFA080,
    0xC0A0C0, 0xA0A0C0, 0xA0C0C0, 0xA0C0A0, 0xC0C0A0, 0xC0A0A0, 0xE080A0, 0xE080C0, 0xE080E0,
    0xC080E0, 0xA080E0, 0x8080E0, 0x80A0E0, 0x80C0E0, 0x80E0E0, 0x80E0C0, 0x80E0A0, 0x80E080,
    0xA0E080, 0xC0E080, 0xE0E080, 0xE0C080, 0xE0A080, 0xE08080, 0xFF6080, 0xFF60A0, 0xFF60C0,
    0xFF60E0, 0xFF60FF, 0xE060FF, 0xC060FF, 0xA060FF, 0x8060FF, 0x6060FF, 0x6080FF, 0x60A0FF,
    0x60C0FF, 0x60E0FF, 0x60FFFF, 0x60FFE0, 0x60FFC0, 0x60FFA0, 0x60FF80, 0x60FF60, 0x80FF60,
    0xA0FF60, 0xC0FF60, 0xE0FF60, 0xFFFF60, 0xFFE060, 0xFFC060, 0xFFA060, 0xFF8060, 0xFF6060,
    0xC080A0, 0xA080C0, 0x80A0C0, 0x80C0A0, 0xA0C080, 0xC0A080, 0xE06080, 0xE060A0, 0xE060C0,
};

// The array sizes reappear as literals in the loops of MakeTables and in the counts of
// StandardPalette, so a change to one has to be made in all three places.
struct TTables {
  std::array<TColor, 2> BlackWhite;
  std::array<TColor, 4> SysGray4;
  std::array<TColor, 4> Gray4;
  std::array<TColor, 16> Gray16;
  std::array<TColor, 236> Gray236;
  std::array<TColor, 256> Gray256;
  std::array<TColor, 125> Special125;
  std::array<TColor, 216> Special216;
  std::array<TColor, 252> Special252;
};

constexpr TColor Grey(int32_t V) {
  return RGBColor(V, V, V);
}

constexpr TTables MakeTables() {
  TTables t{};
  t.BlackWhite = {Grey(0), Grey(255)};
  t.SysGray4 = {Grey(0), Grey(128), Grey(192), Grey(255)};
  // Both divisions in the evenly spaced small ramps are exact: steps of 85 give 0, 85, 170, 255
  // here, and steps of 17 fill the sixteen-level ramp below.
  for (int32_t i = 0; i < 4; ++i)
    t.Gray4[i] = Grey(i * 255 / 3);
  for (int32_t i = 0; i < 16; ++i)
    t.Gray16[i] = Grey(i * 255 / 15);
  // 255 i / 235 rounded; no level falls on a half.
  for (int32_t i = 0; i < 236; ++i)
    t.Gray236[i] = Grey((2 * 255 * i + 235) / 470);
  for (int32_t i = 0; i < 256; ++i)
    t.Gray256[i] = Grey(i);
  // Blue varies fastest, so levels (1, 2, 3) land at 25 + 10 + 3 = 38. Adding 3 before dividing by
  // 4 rounds up: 63.75, 127.5 and 191.25 become 64, 128 and 192.
  for (int32_t r = 0; r < 5; ++r)
    for (int32_t g = 0; g < 5; ++g)
      for (int32_t b = 0; b < 5; ++b)
        t.Special125[r * 25 + g * 5 + b] =
            RGBColor((r * 255 + 3) / 4, (g * 255 + 3) / 4, (b * 255 + 3) / 4);
  // Here 255 / 5 is exactly 51, so the added 4 never changes a level: 1 gives 259 / 5 = 51, and
  // the steps are 0, 51, 102, 153, 204, 255.
  for (int32_t r = 0; r < 6; ++r)
    for (int32_t g = 0; g < 6; ++g)
      for (int32_t b = 0; b < 6; ++b)
        t.Special216[r * 36 + g * 6 + b] =
            RGBColor((r * 255 + 4) / 5, (g * 255 + 4) / 5, (b * 255 + 4) / 5);
  for (int32_t i = 0; i < 252; ++i)
    t.Special252[i] = Hex(Special252Hex[i]);
  return t;
}

// Being constexpr, the tables exist before any dynamic initialiser runs, and an index outside an
// array in MakeTables would stop the build.
constexpr TTables Tables = MakeTables();

} // namespace

// The entries point into constant static storage, so they stay valid for the whole run and the
// caller has nothing to release. Kinds without a fixed table get a value-initialised result.
TStandardPalette StandardPalette(TPaletteIdent Ident) {
  switch (Ident) {
  case pBlackWhite:
    return {Tables.BlackWhite.data(), 2};
  case pSysGray4:
    return {Tables.SysGray4.data(), 4};
  // The sixteen system colours are the first sixteen of the 252 table.
  case pSys16:
    return {Tables.Special252.data(), 16};
  case pGray4:
    return {Tables.Gray4.data(), 4};
  case pGray16:
    return {Tables.Gray16.data(), 16};
  case pGray236:
    return {Tables.Gray236.data(), 236};
  case pGray256:
    return {Tables.Gray256.data(), 256};
  case pSpecial125:
    return {Tables.Special125.data(), 125};
  case pSpecial216:
    return {Tables.Special216.data(), 216};
  case pSpecial252:
    return {Tables.Special252.data(), 252};
  default:
    return {};
  }
}

} // namespace pgcolor

int32_t GreyLevel3(TColor Color, bool Weighted) {
  return pgcolor::GreyLevel3RGB(GetRValue(Color), GetGValue(Color), GetBValue(Color), Weighted);
}

void TPixelGraphic::SetPaletteIdent(TPaletteIdent Ident) {
  // Asking for the current kind leaves the entries and the caches untouched.
  if (Ident == FPaletteIdent) return;
  switch (Ident) {
  case pNone:
  case pTrueColor:
    SetPaletteCount(0);
    FPaletteIdent = Ident;
    break;
  case pUnknown:
    // Only the label changes; the entries stay as they are.
    FPaletteIdent = pUnknown;
    break;
  case pOptimized252Sys16:
  case pSource:
    // Choices of the image view, never the kind of a stored palette.
    break;
  default: {
    const pgcolor::TStandardPalette pal = pgcolor::StandardPalette(Ident);
    SetPaletteCount(pal.Count);
    for (int32_t i = 0; i < pal.Count; ++i)
      SetPaletteEntry(i, pal.Entries[i]);
    // Assigned after the entries are stored, so the requested kind is what remains whatever the
    // setters above did to it.
    FPaletteIdent = Ident;
    FIsGrayPalette = TColorMatch::ComputeIsGray(*this);
  }
  }
  // Reached by each case that passes the early return, even the two that leave the palette alone.
  InvalidateMemo();
  FPaletteHandleDirty = true;
  ResetNearestColorCache();
}

// An empty palette counts as grey, since all_of is true for an empty range; callers that need
// another answer must test for that themselves.
bool TColorMatch::ComputeIsGray(const TPixelGraphic &G) {
  return std::all_of(G.FPaletteEntries.begin(), G.FPaletteEntries.end(), [](TColor C) {
    return GetRValue(C) == GetGValue(C) && GetGValue(C) == GetBValue(C);
  });
}

void TPixelGraphic::ClassifyPalette() {
  const TPaletteIdent before = FPaletteIdent;
  ClassifyEntries();
  // The memo answered for the old kind; the kinds can answer differently.
  if (FPaletteIdent != before) InvalidateMemo();
}

void TPixelGraphic::ClassifyEntries() {
  // The resolution test keeps a 24-bit graphic without entries from being reported as grey.
  FIsGrayPalette = FColorRes != cr24Bit && TColorMatch::ComputeIsGray(*this);
  // Checked in this order; the first exact, in-order match names the kind.
  static constexpr TPaletteIdent Order[] = {pBlackWhite, pGray4,     pSysGray4, pGray16,
                                            pGray236,    pGray256,   pSys16,    pSpecial216,
                                            pSpecial125, pSpecial252};
  for (const TPaletteIdent kind : Order) {
    const pgcolor::TStandardPalette pal = pgcolor::StandardPalette(kind);
    // The count has to be compared first, because std::equal reads pal.Count entries from the
    // graphic's palette. Tables of equal length differ in their second entry (85 against 128 for
    // the two four-colour greys), so at most one kind can match.
    if (pal.Count == FPaletteCount &&
        std::equal(pal.Entries, pal.Entries + pal.Count, FPaletteEntries.begin())) {
      FPaletteIdent = kind;
      return;
    }
  }
  // Nothing matched. One altered entry in a standard palette is enough to end up as pUnknown.
  if (FPaletteCount == 0)
    FPaletteIdent = FColorRes == cr24Bit ? pTrueColor : pNone;
  else
    FPaletteIdent = pUnknown;
}
