// Standard palettes, their recognition and the grey value.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "pgraphic/core/ColorInternals.h"

namespace {

// Copies the entries in use, so one comparison checks their number as well as their colours.
std::vector<TColor> Entries(const TPixelGraphic &G) {
  return {G.PaletteEntries(), G.PaletteEntries() + G.PaletteCount()};
}

// V goes into all three channels and has to lie in 0 to 255.
TColor Grey(int32_t V) {
  return RGBColor(V, V, V);
}

// The 252-colour table as RRGGBB, in entry order.
const char *const Special252Text =
    "000000 800000 008000 808000 000080 800080 008080 C0C0C0 808080 FF0000 00FF00 FFFF00 "
    "0000FF FF00FF 00FFFF FFFFFF 000040 0000C0 004000 004040 004080 0040C0 0040FF 008040 "
    "0080C0 0080FF 00C000 00C040 00C080 00C0C0 00C0FF 00FF40 00FF80 00FFC0 400000 400040 "
    "400080 4000C0 4000FF 404000 404040 404080 4040C0 4040FF 408000 408040 408080 4080C0 "
    "4080FF 40C000 40C040 40C080 40C0C0 40C0FF 40FF00 40FF40 40FF80 40FFC0 40FFFF 800040 "
    "8000C0 8000FF 804000 804040 804080 8040C0 8040FF 808040 8080C0 8080FF 80C000 80C040 "
    "80C080 80C0C0 80C0FF 80FF00 80FF40 80FF80 80FFC0 80FFFF C00000 C00040 C00080 C000C0 "
    "C000FF C04000 C04040 C04080 C040C0 C040FF C08000 C08040 C08080 C080C0 C080FF C0C000 "
    "C0C040 C0C080 C0C0FF C0FF00 C0FF40 C0FF80 C0FFC0 C0FFFF FF0040 FF0080 FF00C0 FF4000 "
    "FF4040 FF4080 FF40C0 FF40FF FF8000 FF8040 FF8080 FF80C0 FF80FF FFC000 FFC040 FFC080 "
    "FFC0C0 FFC0FF FFFF40 FFFF80 FFFFC0 202020 606060 A0A0A0 E0E0E0 FFE0FF E0E0FF E0FFFF "
    "E0FFE0 FFFFE0 FFE0E0 FFC0E0 E0C0FF C0E0FF C0FFE0 E0FFC0 FFE0C0 E0C0E0 C0C0E0 C0E0E0 "
    "C0E0C0 E0E0C0 E0C0C0 FFA0C0 FFA0E0 FFA0FF E0A0FF C0A0FF A0A0FF A0C0FF A0E0FF A0FFFF "
    "A0FFE0 A0FFC0 A0FFA0 C0FFA0 E0FFA0 FFFFA0 FFE0A0 FFC0A0 FFA0A0 E0A0C0 E0A0E0 C0A0E0 "
    "A0A0E0 A0C0E0 A0E0E0 A0E0C0 A0E0A0 C0E0A0 E0E0A0 E0C0A0 E0A0A0 FF80A0 FF80E0 E080FF "
    "A080FF 80A0FF 80E0FF 80FFE0 80FFA0 A0FF80 E0FF80 FFE080 FFA080 C0A0C0 A0A0C0 A0C0C0 "
    "A0C0A0 C0C0A0 C0A0A0 E080A0 E080C0 E080E0 C080E0 A080E0 8080E0 80A0E0 80C0E0 80E0E0 "
    "80E0C0 80E0A0 80E080 A0E080 C0E080 E0E080 E0C080 E0A080 E08080 FF6080 FF60A0 FF60C0 "
    "FF60E0 FF60FF E060FF C060FF A060FF 8060FF 6060FF 6080FF 60A0FF 60C0FF 60E0FF 60FFFF "
    "60FFE0 60FFC0 60FFA0 60FF80 60FF60 80FF60 A0FF60 C0FF60 E0FF60 FFFF60 FFE060 FFC060 "
    "FFA060 FF8060 FF6060 C080A0 A080C0 80A0C0 80C0A0 A0C080 C0A080 E06080 E060A0 E060C0";

std::vector<TColor> Special252Expected() {
  // Extraction splits at white space. The blank at the end of a line of the table matters, because
  // adjacent literals are joined and two colours would otherwise become one long number.
  std::istringstream in(Special252Text);
  std::vector<TColor> out;
  std::string hex;
  while (in >> hex) {
    const uint32_t v = uint32_t(std::stoul(hex, nullptr, 16));
    // The text is RRGGBB, so red is in the top byte: "FF8040" gives red 255, green 128 and blue
    // 64. Six digits leave nothing above red, which therefore needs no mask.
    out.push_back(RGBColor(v >> 16, (v >> 8) & 0xFF, v & 0xFF));
  }
  return out;
}

TEST(StandardPalettes, Special252IsTheFixedTable) {
  TPixelGraphic g;
  g.SetSize(4, 4, cr8Bit);
  g.SetPaletteIdent(pSpecial252);
  const std::vector<TColor> expected = Special252Expected();
  // Guards the expected table itself: a colour lost or joined in the text stops the test here
  // instead of looking like a wrong palette.
  ASSERT_EQ(expected.size(), 252u);
  EXPECT_EQ(Entries(g), expected);
  EXPECT_EQ(g.GetPaletteIdent(), pSpecial252);
  // Its first sixteen are the system colours.
  g.SetPaletteIdent(pSys16);
  EXPECT_EQ(Entries(g), std::vector<TColor>(expected.begin(), expected.begin() + 16));
}

// Checks chosen entries that pin down the formula of a palette, together with its count, rather
// than whole tables.
TEST(StandardPalettes, LevelsOfRampsAndCubes) {
  TPixelGraphic g;
  g.SetSize(2, 2, cr8Bit);
  struct Case {
    TPaletteIdent Kind;
    int32_t Count;
    std::vector<std::pair<int32_t, TColor>> Samples; // entry, colour
  };
  // The even ramps are i * 255 / (count - 1), rounded: in pGray236 entry 5 is 5.4 and gives 5,
  // entry 6 is 6.5 and gives 7. pSysGray4 is not even. In the cubes blue runs fastest, then green,
  // then red: entry 43 of pSpecial216 is 36 + 6 + 1, one step of 51 in each channel.
  const Case cases[] = {
      {pBlackWhite, 2, {{0, Grey(0)}, {1, Grey(255)}}},
      {pSysGray4, 4, {{0, Grey(0)}, {1, Grey(128)}, {2, Grey(192)}, {3, Grey(255)}}},
      {pGray4, 4, {{0, Grey(0)}, {1, Grey(85)}, {2, Grey(170)}, {3, Grey(255)}}},
      {pGray16, 16, {{1, Grey(17)}, {8, Grey(136)}, {15, Grey(255)}}},
      {pGray236,
       236,
       {{0, Grey(0)},
        {1, Grey(1)},
        {2, Grey(2)},
        {3, Grey(3)},
        {4, Grey(4)},
        {5, Grey(5)},
        {6, Grey(7)},
        {117, Grey(127)},
        {118, Grey(128)},
        {235, Grey(255)}}},
      {pGray256, 256, {{0, Grey(0)}, {200, Grey(200)}, {255, Grey(255)}}},
      {pSpecial125,
       125,
       {{1, RGBColor(0, 0, 64)},
        {2, RGBColor(0, 0, 128)},
        {3, RGBColor(0, 0, 192)},
        {4, RGBColor(0, 0, 255)},
        {5, RGBColor(0, 64, 0)},
        {25, RGBColor(64, 0, 0)},
        {124, Grey(255)}}},
      {pSpecial216,
       216,
       {{1, RGBColor(0, 0, 51)},
        {5, RGBColor(0, 0, 255)},
        {6, RGBColor(0, 51, 0)},
        {36, RGBColor(51, 0, 0)},
        {43, RGBColor(51, 51, 51)},
        {215, Grey(255)}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.Kind));
    // The same graphic takes one kind after another, so a longer palette followed by a shorter one
    // must also leave the right count.
    g.SetPaletteIdent(c.Kind);
    EXPECT_EQ(g.GetPaletteIdent(), c.Kind);
    // ASSERT comes before the samples, since a wrong count could put their entry numbers outside
    // the palette.
    ASSERT_EQ(g.PaletteCount(), c.Count);
    for (const auto &[i, colour] : c.Samples)
      EXPECT_EQ(g.GetPaletteEntry(i), colour) << i;
  }
  // The colour table the bitmap is drawn with follows the entries.
  g.SetPaletteIdent(pSpecial216);
  // The entries are also held in the bitmap header's colour table, and drawing would show old
  // colours if a palette change did not reach it.
  const gdi::RGBQUAD &q = g.BitmapInfo()->bmiColors[43];
  EXPECT_EQ(q.rgbRed, 51);
  EXPECT_EQ(q.rgbBlue, 51);
}

TEST(StandardPalettes, SetPaletteIdentNonStandardKinds) {
  TPixelGraphic g;
  g.SetSize(2, 2, cr8Bit);
  // Gives the palette sixteen entries, whose survival shows that the next two calls leave the
  // colours alone.
  g.SetPaletteIdent(pSys16);
  g.SetPaletteIdent(pUnknown); // only the name changes
  EXPECT_EQ(g.GetPaletteIdent(), pUnknown);
  EXPECT_EQ(g.PaletteCount(), 16);
  g.SetPaletteIdent(pOptimized252Sys16); // a choice of the view, never stored
  EXPECT_EQ(g.GetPaletteIdent(), pUnknown);
  EXPECT_EQ(g.PaletteCount(), 16);
  // Unlike pUnknown, pNone also empties the palette.
  g.SetPaletteIdent(pNone);
  EXPECT_EQ(g.GetPaletteIdent(), pNone);
  EXPECT_EQ(g.PaletteCount(), 0);
}

TEST(StandardPalettes, SetPaletteIdentUnchangedKeepsTheEntries) {
  TPixelGraphic g;
  g.SetSize(2, 2, cr8Bit);
  g.SetPaletteIdent(pGray16);
  // Changing an entry makes the kind pUnknown, so naming the kind again
  // rebuilds it.
  g.SetPaletteEntry(3, RGBColor(1, 2, 3));
  EXPECT_EQ(g.GetPaletteIdent(), pUnknown);
  g.SetPaletteIdent(pGray16);
  // Entry 3 of sixteen even greys is 3 * 17 = 51, so the colour (1, 2, 3) has been replaced.
  EXPECT_EQ(g.GetPaletteEntry(3), Grey(51));
}

TEST(ClassifyPalette, RecognisesEveryStandardKindByItsEntries) {
  for (TPaletteIdent kind : {pBlackWhite, pSysGray4, pSys16, pGray4, pGray16, pGray236, pGray256,
                             pSpecial125, pSpecial216, pSpecial252}) {
    SCOPED_TRACE(int(kind));
    TPixelGraphic ref;
    ref.SetSize(1, 1, cr8Bit);
    ref.SetPaletteIdent(kind);
    // The colours are copied one by one and the kind is never named, so ClassifyPalette has
    // nothing but the entries to go by.
    TPixelGraphic g;
    g.SetSize(1, 1, cr8Bit);
    g.SetPaletteCount(ref.PaletteCount());
    for (int32_t i = 0; i < ref.PaletteCount(); ++i)
      g.SetPaletteEntry(i, ref.GetPaletteEntry(i));
    // Makes sure the kind was still unknown; without this the check after ClassifyPalette could
    // pass with a kind set earlier.
    ASSERT_EQ(g.GetPaletteIdent(), pUnknown);
    g.ClassifyPalette();
    EXPECT_EQ(g.GetPaletteIdent(), kind);
    // All kinds but these four consist of greys, and the grey flag has to agree with that.
    const bool grey =
        kind != pSys16 && kind != pSpecial125 && kind != pSpecial216 && kind != pSpecial252;
    EXPECT_EQ(g.GetIsGrayPalette(), grey);
    // The same colours in another order are of no standard kind.
    const TColor a = g.GetPaletteEntry(0), b = g.GetPaletteEntry(1);
    // Both colours were read before either is written, so this is a true swap. The first two
    // entries differ in all ten kinds, and even white before black is not accepted as pBlackWhite.
    g.SetPaletteEntry(0, b);
    g.SetPaletteEntry(1, a);
    g.ClassifyPalette();
    EXPECT_EQ(g.GetPaletteIdent(), pUnknown);
  }
}

TEST(ClassifyPalette, EmptyPalettesAndTrueColour) {
  TPixelGraphic g;
  g.SetSize(2, 2, cr8Bit);
  g.SetPaletteCount(0);
  g.ClassifyPalette();
  EXPECT_EQ(g.GetPaletteIdent(), pNone);
  // With no entries there is none that is not grey, so an empty palette counts as grey, while a
  // true colour picture below does not.
  EXPECT_TRUE(g.GetIsGrayPalette());

  TPixelGraphic t;
  t.SetSize(2, 2, cr24Bit);
  t.ClassifyPalette();
  EXPECT_EQ(t.GetPaletteIdent(), pTrueColor);
  EXPECT_FALSE(t.GetIsGrayPalette());

  // Three grey entries: grey, but of no standard kind.
  g.SetPaletteCount(3);
  // The count grew from 0 to 3 and no colour was set, so the new entries themselves have to count
  // as grey.
  g.ClassifyPalette();
  EXPECT_EQ(g.GetPaletteIdent(), pUnknown);
  EXPECT_TRUE(g.GetIsGrayPalette());
}

TEST(ClassifyPalette, AChangedKindInvalidatesTheMemo) {
  // (66, 192, 192): the nearest of the sixteen colours is grey (8), but the
  // system-colour table answers aqua (14).
  TPixelGraphic g;
  g.SetSize(1, 1, cr8Bit);
  TPixelGraphic sys;
  sys.SetSize(1, 1, cr8Bit);
  sys.SetPaletteIdent(pSys16);
  // Copies the system colours entry by entry, which leaves the kind pUnknown and makes the first
  // search compare distances.
  g.SetPaletteCount(16);
  for (int32_t i = 0; i < 16; ++i)
    g.SetPaletteEntry(i, sys.GetPaletteEntry(i));
  const TColor c = RGBColor(66, 192, 192);
  // Squared distances: grey (128, 128, 128) is 62² + 64² + 64² = 12036 away, aqua (0, 255, 255)
  // 66² + 63² + 63² = 12294. This call also fills the memo with 8.
  EXPECT_EQ(g.NearestPaletteIndex(c), 8u);
  g.ClassifyPalette();
  // The entries are the same and just the kind has changed to pSys16. An answer still remembered
  // from the call above would be 8.
  EXPECT_EQ(g.NearestPaletteIndex(c), 14u);
}

// The result is three times the grey value, from 0 to 765. Plain is the sum of the channels;
// weighted is (299 R + 587 G + 114 B) * 3 / 1000, cut off: red 255 gives 228735 / 1000 = 228. The
// cut comes after summing, so white gives 765 although its three parts alone add up to 764.
TEST(GreyLevel3, WeightedAndUnweighted) {
  struct Case {
    TColor Color;
    int32_t Weighted, Plain;
  } cases[] = {
      {RGBColor(255, 0, 0), 228, 255}, {RGBColor(0, 255, 0), 449, 255},
      {RGBColor(0, 0, 255), 87, 255},  {RGBColor(255, 255, 255), 765, 765},
      {RGBColor(0, 0, 0), 0, 0},       {RGBColor(100, 100, 100), 300, 300},
      {RGBColor(1, 1, 0), 2, 2}, // (299 + 587) * 3 = 2658 -> 2
  };
  for (const Case &c : cases) {
    EXPECT_EQ(GreyLevel3(c.Color, true), c.Weighted) << std::hex << c.Color;
    EXPECT_EQ(GreyLevel3(c.Color, false), c.Plain) << std::hex << c.Color;
  }
}

} // namespace
