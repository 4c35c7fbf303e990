// Layout of the view: stretch rules, centring, effective zoom, auto-size,
// coordinate mapping and the tile set.
#include <gtest/gtest.h>

#include "ViewTestUtil.h"
#include "platform/ui/Metrics.h"

namespace {

// Builds a view for each check, gives it its properties and a picture, and reads back where the
// paint box lies, which zoom is in effect, how the scroll bars stand and which tiles are shown.
// LayoutRules runs one fresh view for each row of a table of stretch modes; the tests after it
// mostly change a view step by step, since scroll positions and zoom events depend on what came
// before. The constants hold the bar sizes that the platform layer reports, while the table holds
// 16 as a plain number, so one test ties the two together.
const int32_t SH = ui::GetSystemMetrics(ui::SM_CYHSCROLL);
const int32_t SV = ui::GetSystemMetrics(ui::SM_CXVSCROLL);

// One row of the table, inputs first and results last. A longer-edge row shows how a result comes
// about: 800 x 200 in a 400 x 300 view leaves 300 - 16 = 284 rows above the horizontal bar, so the
// factor is 284 / 200 = 1.42 and the width 800 * 1.42 = 1136.
struct LayoutCase {
  const char *Name;
  TStretch Stretch;
  // Matters to the sZoomKAR rows; the others pass 1. Scaled sizes are rounded to the nearest
  // integer and ties go to the even one: 3 * 2.5 = 7.5 becomes 8, while 5 * 0.5 = 2.5 becomes 2.
  long double Zoom;
  bool Center;
  int32_t ViewW, ViewH, IW, IH;
  // In client coordinates, so a picture scrolled to the right has a negative Left.
  TRect PicBox; // expected bounds
  // Expected effective zoom; -1 where the mode scales the two axes independently. Shrinking 800 x
  // 200 into 400 x 300 halves the width and keeps the height, so no single factor describes it.
  long double Z;
};

class LayoutRules : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutRules, PaintBoxAndZoom) {
  const LayoutCase &c = GetParam();
  auto v = MakeView(c.ViewW, c.ViewH);
  v->SetStretch(c.Stretch);
  v->SetZoomFactor(c.Zoom);
  v->SetCenter(c.Center);
  // The picture goes in last, so its layout sees all settings of the row together.
  v->SetPixelGraphic(MakePicture(c.IW, c.IH));
  EXPECT_EQ(v->GetPicBox()->GetBoundsRect(), c.PicBox) << c.Name;
  // Factors such as 0.568 have no exact binary form, hence a tolerance instead of equality.
  EXPECT_NEAR(double(v->GetEffectiveZoom()), double(c.Z), 1e-9) << c.Name;
}

// SH and SV are 16 here (the scroll box's bars).
const LayoutCase Cases[] = {
    {"NeverKAR keeps the size", sNeverKAR, 1, false, 400, 300, 800, 600, {0, 0, 800, 600}, 1.0},
    {"AlwaysKAR wide", sAlwaysKAR, 1, false, 400, 400, 800, 600, {0, 0, 400, 300}, 0.5},
    {"AlwaysKAR tall", sAlwaysKAR, 1, false, 400, 400, 600, 800, {0, 0, 300, 400}, 0.5},
    {"AlwaysKAR tall centred", sAlwaysKAR, 1, true, 400, 400, 600, 800, {50, 0, 350, 400}, 0.5},
    {"Always fills the room", sAlways, 1, false, 400, 300, 50, 70, {0, 0, 400, 300}, -1.0},
    {"Shrink only the wider axis", sShrink, 1, false, 400, 300, 800, 200, {0, 0, 400, 200}, -1.0},
    {"Shrink leaves a small image", sShrink, 1, false, 400, 300, 100, 50, {0, 0, 100, 50}, 1.0},
    {"ShrinkKAR", sShrinkKAR, 1, false, 400, 300, 1000, 500, {0, 0, 400, 200}, 0.4},
    {"Enlarge", sEnlarge, 1, false, 400, 300, 100, 100, {0, 0, 400, 300}, -1.0},
    {"Enlarge a wide image leaves room for the bar",
     sEnlarge,
     1,
     false,
     400,
     300,
     800,
     100,
     {0, 0, 800, 300 - 16},
     -1.0},
    {"EnlargeKAR", sEnlargeKAR, 1, false, 400, 300, 100, 50, {0, 0, 400, 200}, 4.0},
    {"EnlargeKAR leaves a large image",
     sEnlargeKAR,
     1,
     false,
     400,
     300,
     500,
     50,
     {0, 0, 500, 50},
     1.0},
    {"AlwaysLongerEdgeKAR",
     sAlwaysLongerEdgeKAR,
     1,
     false,
     400,
     300,
     800,
     200,
     {0, 0, 1136, 284},
     284.0L / 200},
    {"ShrinkLongerEdgeKAR applies",
     sShrinkLongerEdgeKAR,
     1,
     false,
     400,
     300,
     1000,
     500,
     {0, 0, 568, 284},
     0.568},
    {"ShrinkLongerEdgeKAR does not apply",
     sShrinkLongerEdgeKAR,
     1,
     false,
     400,
     300,
     800,
     200,
     {0, 0, 800, 200},
     1.0},
    {"EnlargeShrinkLongerEdgeKAR small",
     sEnlargeShrinkLongerEdgeKAR,
     1,
     false,
     400,
     300,
     100,
     50,
     {0, 0, 400, 200},
     4.0},
    {"EnlargeShrinkLongerEdgeKAR large",
     sEnlargeShrinkLongerEdgeKAR,
     1,
     false,
     400,
     300,
     1000,
     500,
     {0, 0, 568, 284},
     0.568},
    {"EnlargeLongerEdgeKAR",
     sEnlargeLongerEdgeKAR,
     1,
     false,
     400,
     300,
     100,
     50,
     {0, 0, 568, 284},
     5.68},
    {"ZoomKAR rounds 7.5 to 8", sZoomKAR, 2.5, false, 400, 300, 3, 3, {0, 0, 8, 8}, 2.5},
    {"ZoomKAR rounds 2.5 to 2", sZoomKAR, 0.5, false, 400, 300, 5, 5, {0, 0, 2, 2}, 0.5},
    {"ZoomKAR treats 0 as 1", sZoomKAR, 0, false, 400, 300, 5, 7, {0, 0, 5, 7}, 1.0},
    {"Centre a small image", sNeverKAR, 1, true, 400, 300, 100, 50, {150, 125, 250, 175}, 1.0},
    {"Centre a wide image below the bar",
     sNeverKAR,
     1,
     true,
     400,
     300,
     800,
     100,
     {-200, 92, 600, 192},
     1.0}, // scrolled to the middle: (800 - 400) / 2
    {"Empty client keeps the image", sAlways, 1, false, 0, 0, 30, 20, {0, 0, 30, 20}, 1.0},
};

INSTANTIATE_TEST_SUITE_P(View, LayoutRules, testing::ValuesIn(Cases));

TEST(ViewLayout, ScrollBarsAreSixteenPixels) {
  // The table above relies on it.
  EXPECT_EQ(SH, 16);
  EXPECT_EQ(SV, 16);
}

TEST(ViewLayout, ImageLargerThanTheRoomShowsBothBars) {
  auto v = MakeView(400, 300, 800, 600);
  EXPECT_TRUE(v->HorzScrollBar().IsScrollBarVisible());
  EXPECT_TRUE(v->VertScrollBar().IsScrollBarVisible());
  // Each bar takes its thickness from the other direction: the vertical bar narrows the client,
  // the horizontal one lowers it. The range stays the full picture width, not the part that is
  // hidden.
  EXPECT_EQ(v->GetClientWidth(), 400 - SV);
  EXPECT_EQ(v->GetClientHeight(), 300 - SH);
  EXPECT_EQ(v->HorzScrollBar().GetRange(), 800);
}

TEST(ViewLayout, CentredWideImageScrollsToTheMiddle) {
  auto v = MakeView(400, 300);
  v->SetCenter(true);
  v->SetPixelGraphic(MakePicture(800, 100));
  // No vertical bar appears, as 100 rows fit, so the client keeps its 400 columns and the middle
  // is (800 - 400) / 2 = 200.
  EXPECT_EQ(v->HorzScrollBar().GetPosition(), (800 - v->GetClientWidth()) / 2);
  // Scrolling moves the paint box: its Left is in client coordinates.
  EXPECT_EQ(v->GetPicBox()->GetLeft(), -v->HorzScrollBar().GetPosition());
}

TEST(ViewLayout, ZoomChangeFiresOnlyWhenTheEffectiveZoomChanges) {
  auto v = MakeView(400, 300, 400, 300);
  int fired = 0;
  v->SetOnZoomFactorChange([&](TObject *S) {
    EXPECT_EQ(S, v.get());
    ++fired;
  });
  // The picture fits the view exactly, so sAlways leaves its size alone; the step of the effective
  // zoom from 1 to -1 is enough to fire the event.
  v->SetStretch(sAlways);
  EXPECT_EQ(v->GetEffectiveZoom(), -1.0L);
  EXPECT_EQ(fired, 1);
  v->SetStretch(sNeverKAR);
  EXPECT_EQ(v->GetEffectiveZoom(), 1.0L);
  EXPECT_EQ(fired, 2);
  // A zoom factor outside sZoomKAR lays out but changes nothing visible.
  v->SetZoomFactor(3);
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(v->GetPicBox()->GetWidth(), 400);
}

TEST(ViewLayout, ResizingResetsTheScrollPositions) {
  auto v = MakeView(400, 300, 800, 600);
  v->HorzScrollBar().SetPosition(100);
  v->VertScrollBar().SetPosition(50);
  EXPECT_EQ(v->GetPicBox()->GetLeft(), -100);
  // Only the width changes, yet both positions must return to 0.
  v->SetBounds(0, 0, 500, 300);
  EXPECT_EQ(v->HorzScrollBar().GetPosition(), 0);
  EXPECT_EQ(v->VertScrollBar().GetPosition(), 0);
  EXPECT_EQ(v->GetPicBox()->GetBoundsRect(), (TRect{0, 0, 800, 600}));
}

TEST(ViewLayout, ChangeProcessingKeepsTheScrollUnlessRearrangeAlways) {
  auto v = MakeView(400, 300, 800, 600);
  v->HorzScrollBar().SetPosition(100);
  v->PixelGraphicChanged();
  EXPECT_EQ(v->HorzScrollBar().GetPosition(), 100);
  v->SetRearrangeAlways(true);
  v->PixelGraphicChanged();
  EXPECT_EQ(v->HorzScrollBar().GetPosition(), 0);
}

TEST(ViewLayout, BorderEntersTheRoom) {
  // Made without MakeView to get the default border; the views from MakeView offer their whole
  // size as room.
  auto v = std::make_unique<TPGImage>();
  EXPECT_EQ(v->FrameSize(), 2); // single border, 3-D
  // FrameSize counts one side, so 404 - 2 * 2 leaves a room of 400 x 400, into which 800 x 600
  // goes at factor 0.5.
  v->SetBounds(0, 0, 404, 404);
  v->SetStretch(sAlwaysKAR);
  v->SetPixelGraphic(MakePicture(800, 600));
  EXPECT_EQ(v->GetPicBox()->GetBoundsRect(), (TRect{0, 0, 400, 300}));
  v->SetCtl3D(false);
  EXPECT_EQ(v->FrameSize(), 1);
  v->SetBorderStyle(ui::bsNone);
  EXPECT_EQ(v->FrameSize(), 0);
}

struct AutoSizeCase {
  int32_t MinW, MaxW, MinH, MaxH;
  int32_t W, H;
};

TEST(ViewLayout, AutoSize) {
  // 2147483647 means no limit. An axis cut short needs a scroll bar, whose 16 pixels are added to
  // the other axis: 640 columns held to 500 give a height of 480 + 16. A maximum on that other
  // axis still holds, so limits of 600 and 400 together give exactly 600 x 400.
  const AutoSizeCase cases[] = {
      {0, 2147483647, 0, 2147483647, 640, 480}, {0, 500, 0, 2147483647, 500, 480 + 16},
      {800, 500, 0, 2147483647, 800, 480 + 16}, // a minimum above the maximum wins
      {0, 2147483647, 0, 400, 640 + 16, 400},   {0, 600, 0, 400, 600, 400},
  };
  for (const AutoSizeCase &c : cases) {
    auto v = MakeView(100, 100, 640, 480);
    v->SetAutoSizeMinWidth(c.MinW);
    v->SetAutoSizeMaxWidth(c.MaxW);
    v->SetAutoSizeMinHeight(c.MinH);
    v->SetAutoSizeMaxHeight(c.MaxH);
    // No size is negative, so a handler that is never called shows up as -1.
    int32_t reportedW = -1, reportedH = -1;
    v->SetOnNewAutoSize([&](TObject *, int32_t W, int32_t H) {
      reportedW = W;
      reportedH = H;
    });
    v->PixelGraphicChanged();
    // Reported whether or not AutoSize is on; applied only when it is.
    EXPECT_EQ(reportedW, c.W);
    EXPECT_EQ(reportedH, c.H);
    EXPECT_EQ(v->GetWidth(), 100);
    // Switching AutoSize on resizes the view at once, without another change of the picture.
    v->SetAutoSize(true);
    EXPECT_EQ(v->GetWidth(), c.W);
    EXPECT_EQ(v->GetHeight(), c.H);
  }
}

TEST(ViewLayout, Mapping) {
  auto v = MakeView(400, 300, 10, 10);
  v->SetStretch(sZoomKAR);
  v->SetZoomFactor(2);
  ASSERT_EQ(v->GetPicBox()->GetWidth(), 20);
  // The box is 20 wide for 10 image pixels: 3 * 20 / 10 = 6 one way, and 7 * 10 / 20 = 3.5, cut to
  // 3, the other way.
  EXPECT_EQ(v->ImageToPicBoxX(3), 6);
  EXPECT_EQ(v->PicBoxToImageX(7), 3);
  EXPECT_EQ(v->ImageToPicBoxX(10), 20); // IW maps to PW
  EXPECT_EQ(v->ImageToPicBoxY(-3), -6);
  // -1 * 10 / 20 is -0.5 and becomes 0, so a point just outside the box yields the same row as one
  // just inside. Whoever must tell them apart has to test the box coordinate itself.
  EXPECT_EQ(v->PicBoxToImageY(-1), 0); // truncation toward zero
  // The products need 64 bits.
  EXPECT_EQ(v->PicBoxToImageX(2000000000), 1000000000);
  EXPECT_EQ(v->ImageToPicBoxX(1500000000), 2147483647); // beyond 32 bits: saturated
  // The mapping ignores flipping and tiling.
  v->SetFlipHorizontal(true);
  v->SetTiling(tMirror);
  EXPECT_EQ(v->ImageToPicBoxX(3), 6);
}

TEST(ViewLayout, MappingWithoutImageOrPaintBox) {
  auto v = MakeView(400, 300);
  // Without a picture both sizes that the mapping could divide by are 0; the answer is then 0 in
  // either direction.
  EXPECT_EQ(v->ImageToPicBoxX(5), 0);
  EXPECT_EQ(v->PicBoxToImageY(5), 0);
  EXPECT_EQ(v->GetPicBox()->GetBoundsRect(), (TRect{0, 0, 0, 0}));
}

TEST(ViewLayout, TileSet) {
  auto v = MakeView(400, 100);
  v->SetCenter(true);
  v->SetPixelGraphic(MakePicture(100, 100));
  ASSERT_EQ(v->GetPicBox()->GetBoundsRect(), (TRect{150, 0, 250, 100}));
  EXPECT_EQ(v->GetTileSet().Count(), 1); // tNone: the paint box only
  v->SetTiling(tRepeat);
  TPGTileSet s = v->GetTileSet();
  // Column c starts at 150 + 100 * c. Column -2 covers -50 to 50 and column 2 covers 350 to 450,
  // so both still meet the client of 0 to 400. The single row fills the height exactly, and rows
  // that would only touch an edge are left out.
  EXPECT_EQ(s.ColumnFirst, -2);
  EXPECT_EQ(s.ColumnLast, 2);
  EXPECT_EQ(s.RowFirst, 0);
  EXPECT_EQ(s.RowLast, 0);
  EXPECT_EQ(s.Tile(0, -2).Rect, (TRect{-50, 0, 50, 100}));
  EXPECT_EQ(s.Tile(0, 2).Rect, (TRect{350, 0, 450, 100}));
  v->SetTiling(tMirrorHorizontal);
  s = v->GetTileSet();
  for (int c = -2; c <= 2; ++c) {
    // Odd columns are mirrored, counted from the paint box as column 0, and negative ones follow
    // the same rule.
    EXPECT_EQ(s.Tile(0, c).MirrorHorizontal, c == -1 || c == 1) << c;
    EXPECT_FALSE(s.Tile(0, c).MirrorVertical);
  }
  // FlipHorizontal inverts every tile's mirroring.
  v->SetFlipHorizontal(true);
  s = v->GetTileSet();
  EXPECT_TRUE(s.Tile(0, 0).MirrorHorizontal);
  EXPECT_FALSE(s.Tile(0, 1).MirrorHorizontal);
  v->SetTiling(tMirror);
  // Row -1 lies outside the set's own range of 0 to 0; Tile still derives the mirroring from the
  // row number.
  EXPECT_TRUE(v->GetTileSet().Tile(-1, 0).MirrorVertical);
}

} // namespace
