// Floyd-Steinberg error diffusion with an error limit: the per-pixel step
// and the working storage of one run.
#include <algorithm>

#include "pgraphic/core/ColorInternals.h"

namespace pgcolor {

int32_t AutoErrorLimit(TPaletteIdent Ident) {
  switch (Ident) {
  case pBlackWhite:
    return 255;
  case pSysGray4:
  case pSys16:
  case pGray4:
    return 128;
  case pGray16:
    return 32;
  case pGray236:
    return 3;
  case pGray256:
    return 2;
  case pSpecial125:
    return 104;
  case pSpecial216:
    return 86;
  case pSpecial252:
    return 104;
  default:
    return 32; // pNone, pTrueColor, pUnknown
  }
}

// Table needs 511 slots; the value for error e is at e + 255. A hard limit cuts errors off at
// Limit, a soft one first slows them to half slope from Limit / 2 to 3 * Limit / 2. With Limit 128
// an error of 64 stays 64, 128 becomes 96 and 192 reaches 128.
void BuildErrorLimitTable(int32_t Limit, bool Soft, int32_t *Table) {
  int32_t *t = Table + 255;
  for (int32_t e = 0; e <= 255; ++e)
    t[e] = e;
  // Without a ceiling there is no knee either: L = 255 is the identity.
  if (Limit < 255) {
    for (int32_t e = Limit; e <= 255; ++e)
      t[e] = Limit;
    if (Soft)
      for (int32_t e = Limit / 2; e <= 3 * Limit / 2 && e < 255; ++e)
        t[e] = e / 2 + Limit / 4;
  }
  for (int32_t e = 1; e <= 255; ++e)
    t[-e] = -t[e];
}

} // namespace pgcolor

void TPixelGraphic::BeginErrorDiffusion() {
  FErrorDiffusion.reset();
  auto state = std::make_unique<TErrorDiffusionState>();
  state->Width = FWidth;
  // One spare pixel on either side takes the shares that DiffusePixel pushes past the row ends, so
  // it needs no edge test. A width of 4 gives 6 * 3 = 18 cells.
  const size_t cells = (size_t(std::max(FWidth, 0)) + 2) * 3;
  state->CurrentRow.assign(cells, 0);
  state->NextRow.assign(cells, 0);
  FIsGrayPalette = TColorMatch::ComputeIsGray(*this);
  state->Gray = FIsGrayPalette;
  const bool autoLimit = FDitherErrorLimitAuto;
  const int32_t limit = autoLimit ? pgcolor::AutoErrorLimit(FPaletteIdent) : FDitherErrorLimit;
  pgcolor::BuildErrorLimitTable(limit, autoLimit || FDitherErrorLimitSoft,
                                state->LimitTable.data());
  FErrorDiffusion = std::move(state);
}

// Call this before each row, the first included, as CopyRect does: what was collected for the next
// row becomes current, and the other buffer is cleared for reuse.
void TPixelGraphic::NextErrorRow() {
  if (!FErrorDiffusion) return;
  TErrorDiffusionState &s = *FErrorDiffusion;
  s.CurrentRow.swap(s.NextRow);
  std::fill(s.NextRow.begin(), s.NextRow.end(), 0);
}

void TPixelGraphic::DiffusePixel(int32_t X, int32_t Y, int32_t Red, int32_t Green, int32_t Blue) {
  Red = std::clamp(Red, 0, 255);
  Green = std::clamp(Green, 0, 255);
  Blue = std::clamp(Blue, 0, 255);
  TErrorDiffusionState *s = FErrorDiffusion.get();
  if (!s || X < 0 || X >= s->Width) {
    // No run, or no accumulator for this column: a plain write.
    SetPixelColor(X, Y, RGBColor(Red, Green, Blue));
    return;
  }
  using pgcolor::Clamp255;
  const int32_t *limit = s->LimitTable.data() + 255;
  auto transfer = [limit](int32_t E) {
    return limit[std::clamp(pgcolor::RoundError16(E), -255, 255)];
  };
  // Odd rows run from right to left, so their forward neighbour is at X - 1. The caller has to
  // visit pixels in that order, or the largest share lands on pixels already written.
  const int32_t ahead = (Y & 1) ? -3 : 3;
  int32_t *cur = s->CurrentRow.data() + size_t(X + 1) * 3;
  int32_t *next = s->NextRow.data() + size_t(X + 1) * 3;
  // The stored errors are sixteenths: the weights 7, 1, 5 and 3 add up to 16, and transfer scales
  // them back when the pixel is reached.
  auto spread = [&](int32_t Channel, int32_t D) {
    cur[ahead + Channel] += 7 * D;
    next[ahead + Channel] += D;
    next[Channel] += 5 * D;
    next[-ahead + Channel] += 3 * D;
  };
  // Grey needs one accumulator, so only the green slot is used.
  if (s->Gray) {
    const int32_t v =
        Clamp255(pgcolor::GreyLevel3RGB(Red, Green, Blue, FRGBWeighting) / 3 + transfer(cur[1]));
    const uint32_t i = NearestPaletteIndex(RGBColor(v, v, v));
    SetPixel(X, Y, i);
    spread(1, v - GetGValue(GetPaletteEntry(int32_t(i))));
  } else {
    const int32_t r = Clamp255(Red + transfer(cur[0]));
    const int32_t g = Clamp255(Green + transfer(cur[1]));
    const int32_t b = Clamp255(Blue + transfer(cur[2]));
    const uint32_t i = NearestPaletteIndex(RGBColor(r, g, b));
    SetPixel(X, Y, i);
    const TColor p = GetPaletteEntry(int32_t(i));
    spread(0, r - GetRValue(p));
    spread(1, g - GetGValue(p));
    spread(2, b - GetBValue(p));
  }
}

void TPixelGraphic::EndErrorDiffusion() {
  FErrorDiffusion.reset();
}
