// Optimised palettes: median cut from 24-bit pictures, octree from palette
// pictures, the system colours, progress and abort.
#include <gtest/gtest.h>

#include "ColorTestUtil.h"
#include "pgraphic/core/ColorInternals.h"
#include "pgraphic/core/OptimizedPalette.h"

namespace {

// Copies the entries in use into a vector, so that one comparison covers count, order and colours,
// and a later rebuild cannot alter the copy.
std::vector<TColor> Entries(const TPixelGraphic &G) {
  return {G.PaletteEntries(), G.PaletteEntries() + G.PaletteCount()};
}

// The reference for the system colours is taken from the library's own table, in its order.
std::vector<TColor> Sys16() {
  const pgcolor::TStandardPalette p = pgcolor::StandardPalette(pSys16);
  return {p.Entries, p.Entries + p.Count};
}

// The graphic is static and returned by reference, so tests share it and a second call resizes the
// same object. Whatever a test attaches to it stays attached until removed.
TPixelGraphic &Target() {
  static TPixelGraphic t;
  t.SetSize(4, 4, cr8Bit);
  return t;
}

// Colours are counted in cells 8 wide in red and blue and 4 wide in green, and a cell stands for
// its centre: 200 gives 25 * 8 + 4 = 204, 100 gives 25 * 4 + 2 = 102. Picture colours come first,
// system colours after them.
TEST(OptimizedPalette, OnePixelGivesItsCellCentreAndTheSystemColours) {
  TPixelGraphic src;
  src.SetSize(1, 1, cr24Bit);
  src.SetPixel(0, 0, RGBColor(200, 100, 50));
  TPixelGraphic &t = Target();
  BuildOptimizedPalette(t, src, 252, true);
  std::vector<TColor> expected{RGBColor(204, 102, 52)};
  for (TColor c : Sys16())
    expected.push_back(c);
  EXPECT_EQ(Entries(t), expected);
}

TEST(OptimizedPalette, MedianCutSplitsTheLongestAxisAndAveragesByCount) {
  TPixelGraphic src;
  src.SetSize(4, 1, cr24Bit);
  for (int32_t x = 0; x < 3; ++x)
    src.SetPixel(x, 0, RGBColor(200, 100, 50));
  src.SetPixel(3, 0, RGBColor(10, 20, 30));
  TPixelGraphic &t = Target();
  // One box: the count-weighted mean of the cell centres (204, 102, 52) x 3
  // and (12, 22, 28) x 1, rounded.
  BuildOptimizedPalette(t, src, 1, false);
  // Red is (3 * 204 + 12) / 4 = 156, green (3 * 102 + 22) / 4 = 82 and blue (3 * 52 + 28) / 4 =
  // 46.
  EXPECT_EQ(Entries(t), (std::vector<TColor>{RGBColor(156, 82, 46)}));
  // Two boxes: red is the longest scaled axis; the lower half comes first.
  BuildOptimizedPalette(t, src, 16, false);
  // Sixteen places were offered, but two occupied cells cannot be split into more than two boxes,
  // so the palette is shorter than the count.
  EXPECT_EQ(Entries(t), (std::vector<TColor>{RGBColor(12, 22, 28), RGBColor(204, 102, 52)}));
  EXPECT_EQ(t.GetPaletteIdent(), pUnknown);
}

TEST(OptimizedPalette, MedianCutNeverExceedsTheCount) {
  TPixelGraphic src;
  src.SetSize(64, 64, cr24Bit);
  FillRandom(src, 61);
  for (int32_t count : {2, 16, 100, 252, 256}) {
    TPixelGraphic &t = Target();
    BuildOptimizedPalette(t, src, count, false);
    EXPECT_EQ(t.PaletteCount(), count);
  }
  TPixelGraphic &t = Target();
  BuildOptimizedPalette(t, src, 1000, true); // no palette holds more than 256
  EXPECT_EQ(t.PaletteCount(), 256);
  // The count includes the system colours: of 252 places 236 go to the picture and the last 16 to
  // them.
  BuildOptimizedPalette(t, src, 252, true);
  EXPECT_EQ(t.PaletteCount(), 252);
  const std::vector<TColor> e = Entries(t);
  EXPECT_EQ(std::vector<TColor>(e.end() - 16, e.end()), Sys16());
}

TEST(OptimizedPalette, SmallCountsAndEmptySources) {
  TPixelGraphic src;
  src.SetSize(2, 1, cr24Bit);
  src.SetPixel(1, 0, 0xFFFFFF);
  const std::vector<TColor> sys = Sys16();
  TPixelGraphic &t = Target();
  BuildOptimizedPalette(t, src, 10, true); // nothing left for picture colours
  // Sixteen system colours do not fit into ten places, so the list is cut. A cut list is no
  // standard palette, hence pUnknown.
  EXPECT_EQ(Entries(t), std::vector<TColor>(sys.begin(), sys.begin() + 10));
  EXPECT_EQ(t.GetPaletteIdent(), pUnknown);

  // Never given a size, so there are no pixels to count. The result is then the system colours
  // alone, recognised as pSys16.
  TPixelGraphic empty;
  BuildOptimizedPalette(t, empty, 252, true);
  EXPECT_EQ(Entries(t), Sys16());
  EXPECT_EQ(t.GetPaletteIdent(), pSys16);
  // Without picture colours the system colours step in even though they were not asked for, cut to
  // the five places.
  BuildOptimizedPalette(t, empty, 5, false);
  EXPECT_EQ(Entries(t), std::vector<TColor>(sys.begin(), sys.begin() + 5));
}

TEST(OptimizedPalette, AbortDuringTheCountingPassKeepsTheRowsCounted) {
  TPixelGraphic src;
  src.SetSize(2, 3, cr24Bit);
  src.SetPixel(0, 0, RGBColor(255, 0, 0));
  src.SetPixel(1, 0, RGBColor(255, 0, 0));
  for (int32_t y = 1; y < 3; ++y)
    for (int32_t x = 0; x < 2; ++x)
      src.SetPixel(x, y, RGBColor(0, 0, 255));
  TPixelGraphic &t = Target();
  TEventLog log;
  // Stops at the first progress step, after row 0. That row is all red and the others all blue, so
  // a blue entry in the result would show that counting went on.
  log.AbortAfter = 1;
  log.Attach(t);
  BuildOptimizedPalette(t, src, 16, false);
  EXPECT_EQ(log.Steps, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}}));
  // Red 255 falls in the cell with centre 31 * 8 + 4 = 252; green 0 and blue 0 give the centres 2
  // and 4.
  EXPECT_EQ(Entries(t), (std::vector<TColor>{RGBColor(252, 2, 4)}));
  // The target is static while log is local, so handlers left in place would call into a dead
  // object in a later test.
  t.SetOnProgress(nullptr);
  t.SetOnChange(nullptr);
  t.SetOnProgressStart(nullptr);
  t.SetOnProgressEnd(nullptr);
}

// Builds a picture one row high from palette indices. Pixels are not compared with the palette
// size here, which the test of an index beyond the palette relies on.
void PaletteSource(TPixelGraphic &src, const std::vector<TColor> &Palette,
                   const std::vector<uint8_t> &Pixels) {
  src.SetSize(int32_t(Pixels.size()), 1, cr8Bit);
  src.SetPaletteCount(int32_t(Palette.size()));
  for (size_t i = 0; i < Palette.size(); ++i)
    src.SetPaletteEntry(int32_t(i), Palette[i]);
  for (size_t x = 0; x < Pixels.size(); ++x)
    src.SetPixel(int32_t(x), 0, Pixels[x]);
}

TEST(OptimizedPalette, OctreeFoldsTheLightestReducibleNode) {
  // Entries 2 and 5 repeat 0 and 3, which puts the two deepest branching
  // nodes in the reducible list. Green (6) then makes five leaves for four
  // places: the node of the dark pair weighs least and is folded.
  const std::vector<TColor> pal{
      RGBColor(0, 0, 0),       RGBColor(0, 0, 1),       RGBColor(0, 0, 0),  RGBColor(254, 254, 254),
      RGBColor(254, 254, 255), RGBColor(254, 254, 254), RGBColor(0, 255, 0)};
  TPixelGraphic src;
  PaletteSource(src, pal, {0, 1, 2, 3, 4, 5, 6, 6});
  TPixelGraphic &t = Target();
  BuildOptimizedPalette(t, src, 4, false);
  // Folding the dark pair averages its blue to (0 + 1 + 0) / 3 = 0, so black stands for both. The
  // order is that of the tree and not of the source palette: green was last there and is second
  // here.
  EXPECT_EQ(Entries(t), (std::vector<TColor>{RGBColor(0, 0, 0), RGBColor(0, 255, 0),
                                             RGBColor(254, 254, 254), RGBColor(254, 254, 255)}));
}

// Three different colours for two places force one fold. 10 and 11 differ in the lowest bit of red
// alone, so they share the deepest branching node, and entry 3 repeats entry 0 to make that node
// reducible.
TEST(OptimizedPalette, OctreeAveragesByPixelCount) {
  const std::vector<TColor> pal{RGBColor(10, 0, 0), RGBColor(11, 0, 0), RGBColor(200, 0, 0),
                                RGBColor(10, 0, 0)};
  TPixelGraphic src;
  PaletteSource(src, pal, {0, 0, 0, 1, 2, 3});
  TPixelGraphic &t = Target();
  BuildOptimizedPalette(t, src, 2, false);
  // 10 x 3, 11 x 1 and 10 x 1 fold into one leaf: 51 / 5 = 10.
  EXPECT_EQ(Entries(t), (std::vector<TColor>{RGBColor(10, 0, 0), RGBColor(200, 0, 0)}));
}

TEST(OptimizedPalette, OctreeNeverExceedsTheCount) {
  // Colours that only ever open new branches leave nothing in the reducible
  // lists; the palette must still fit.
  const std::vector<TColor> pal{RGBColor(0, 0, 0), RGBColor(255, 0, 0), RGBColor(0, 255, 0)};
  TPixelGraphic src;
  PaletteSource(src, pal, {0, 1, 2});
  TPixelGraphic one;
  // A 1-bit target, so the palette has room for two entries while the source brings three colours.
  one.SetSize(3, 1, cr1Bit);
  BuildOptimizedPalette(one, src, 2, false);
  EXPECT_LE(one.PaletteCount(), 2);
  EXPECT_GE(one.PaletteCount(), 1);

  TPixelGraphic big;
  big.SetSize(64, 64, cr8Bit);
  big.SetPaletteIdent(pSpecial216);
  FillRandom(big, 71);
  for (int32_t count : {2, 16, 236}) {
    TPixelGraphic &t = Target();
    BuildOptimizedPalette(t, big, count, false);
    EXPECT_LE(t.PaletteCount(), count);
    // One fold replaces several leaves at once, so the exact count is not fixed; for 16 anything
    // from 8 to 16 passes.
    EXPECT_GE(t.PaletteCount(), count == 2 ? 1 : count / 2); // folding can overshoot
  }
}

// The palette has one entry and the second pixel holds 9. Storing it succeeds, and the error has
// to come from the build, which must not read past the palette.
TEST(OptimizedPalette, OctreeSourcePixelBeyondItsPaletteFails) {
  TPixelGraphic src;
  PaletteSource(src, {RGBColor(1, 2, 3)}, {0, 9});
  EXPECT_THROW(BuildOptimizedPalette(Target(), src, 16, false), EPGInvalidPaletteIndex);
}

} // namespace
