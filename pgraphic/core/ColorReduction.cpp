// Placeholder until the colour code lands: the standard palettes, colour
// matching and error diffusion.
#include "pgraphic/core/ColorInternals.h"
#include "pgraphic/core/PGMessages.h"

// The sum of the channels, 0..765, is not divided by three, which keeps the fraction an average
// would lose; white gives 765.
int32_t GreyLevel3(TColor Color, bool) {
  return GetRValue(Color) + GetGValue(Color) + GetBValue(Color);
}
// The two kinds that keep no entries drop them first. FPaletteIdent is written last, so the
// requested kind stands whatever SetPaletteCount does to it; asking for the current kind leaves
// the entries alone.
void TPixelGraphic::SetPaletteIdent(TPaletteIdent Ident) {
  if (Ident == FPaletteIdent) return;
  if (Ident == pNone || Ident == pTrueColor) SetPaletteCount(0);
  FPaletteIdent = Ident;
}
void TPixelGraphic::ClassifyPalette() {}
uint32_t TPixelGraphic::NearestPaletteIndex(TColor Color) {
  return FPaletteIdent == pTrueColor ? Color : 0;
}
void TPixelGraphic::CopyRect(int32_t, int32_t, TPixelGraphic &, int32_t, int32_t, int32_t, int32_t) {}
void TPixelGraphic::BeginErrorDiffusion() {}
void TPixelGraphic::NextErrorRow() {}
void TPixelGraphic::DiffusePixel(int32_t, int32_t, int32_t, int32_t, int32_t) {}
void TPixelGraphic::EndErrorDiffusion() {}
void TPixelGraphic::StretchCopy(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                int32_t, TPixelGraphic &) {}
void TPixelGraphic::StretchCopyFrom(TPixelGraphic &Source) {
  StretchCopy(0, 0, FWidth, FHeight, 0, 0, Source.GetWidth(), Source.GetHeight(), Source);
}
