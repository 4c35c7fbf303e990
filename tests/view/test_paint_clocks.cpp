// The progress clocks of the waiting frame: how many show for a paint box's
// size, where their hands point, and that a progress report repaints only
// the clocks.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "PaintTestUtil.h"

namespace {

constexpr TColor Line = 0x0000FF, Back = 0x00FF00;

class PaintClocks : public JobGateTest {
protected:
  void SetUp() override {
    JobGateTest::SetUp();
    JobGate::Close(); // every job is held: the waiting frame stays
    gdi::SetDisplayDepth(8);
  }
};

// A view whose paint box of W x H at (0, 0) waits for its copy.
std::unique_ptr<SpyView> Waiting(int32_t W, int32_t H) {
  auto v = MakeSpyView(300, 300);
  v->SetProgressClockLineColor(Line);
  v->SetProgressClockBkColor(Back);
  v->SetPicBoxParentColor(false);
  v->SetPicBoxColor(0xFFFFFF);
  v->SetPixelGraphic(MakePicture(W, H));
  return v;
}

struct ClockCase {
  int32_t W, H;
  bool Five, Visible;
  int Clocks; // 0, 1 (middle) or 5
};

const ClockCase Clocks[] = {
    {20, 50, true, true, 0},    {50, 20, true, true, 0},    {21, 21, true, true, 1},
    {101, 100, true, true, 1},  {100, 101, true, true, 1},  {101, 101, true, true, 5},
    {240, 180, false, true, 1}, {240, 180, true, false, 0}, {240, 180, true, true, 5},
};

TEST_F(PaintClocks, NumberOfClocksFollowsThePaintBoxSize) {
  for (const ClockCase &c : Clocks) {
    SCOPED_TRACE(testing::Message() << c.W << " x " << c.H << (c.Five ? " five" : " one")
                                    << (c.Visible ? "" : " invisible"));
    auto v = Waiting(c.W, c.H);
    v->SetProgress5Clocks(c.Five);
    v->SetProgressClockVisible(c.Visible);
    const QImage img = PaintView(*v);
    ASSERT_EQ(v->GetPaintPixelGraphic(), nullptr);
    // A clock's centre lies on its hands.
    const TPoint middle{c.W / 2 - 7, c.H / 2 - 7};
    const TPoint corners[4] = {{5, 5}, {c.W - 20, 5}, {5, c.H - 20}, {c.W - 20, c.H - 20}};
    EXPECT_EQ(img.pixel(middle.X + 7, middle.Y + 7) == Rgb(Line), c.Clocks >= 1);
    for (const TPoint &p : corners)
      if (p.X >= 0 && p.Y >= 0) {
        EXPECT_EQ(img.pixel(p.X + 7, p.Y + 7) == Rgb(Line), c.Clocks == 5) << p.X << "," << p.Y;
      }
    if (c.Clocks > 0) {
      EXPECT_EQ(img.pixel(middle.X + 3, middle.Y + 10), Rgb(Back));
    }
  }
}

TEST_F(PaintClocks, HandsShowStepAndPercentage) {
  auto v = Waiting(120, 120);
  ShowView(*v);
  const int x = 53, y = 53; // the middle clock's corner
  // 0 % of step 1: both hands point up.
  QImage img = PaintView(*v);
  EXPECT_EQ(img.pixel(x + 7, y + 2), Rgb(Line));
  EXPECT_EQ(img.pixel(x + 7, y + 12), Rgb(Back));
  // 50 % of step 1: the minute hand points down, the hour hand a 24th of a
  // turn to the right (to x + 9, y + 1).
  v->ResetPaintedPixels();
  ui::SendMessage(v->Handle(), ui::WM_USER + 1, 1, 50);
  // Only the five clocks' squares were repainted.
  EXPECT_GT(v->PaintedPixels(), 0u);
  EXPECT_LE(v->PaintedPixels(), 5u * 15 * 15);
  img = PaintView(*v);
  EXPECT_EQ(img.pixel(x + 7, y + 12), Rgb(Line));
  EXPECT_NE(img.pixel(x + 7, y + 2), Rgb(Line));
  EXPECT_EQ(img.pixel(x + 9, y + 2), Rgb(Line));
  EXPECT_EQ(img.pixel(x + 7, y + 7), Rgb(Line));
  // 25 % of step 3: the minute hand points right, the hour hand at a bit
  // more than two hours.
  ui::SendMessage(v->Handle(), ui::WM_USER + 1, 3, 25);
  img = PaintView(*v);
  EXPECT_EQ(img.pixel(x + 12, y + 7), Rgb(Line));
  EXPECT_EQ(img.pixel(x + 7, y + 12), Rgb(Back));
  EXPECT_EQ(img.pixel(x + 7, y + 2), Rgb(Back));
  EXPECT_EQ(img.pixel(x + 10, y + 6), Rgb(Line));
}

// What the view's window holds now, without painting it again.
QImage OnScreen(TPGImage &V) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(V.OuterWidget()->winId())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// With the old copy kept while a new one is made, a progress report draws
// the clocks over the old copy; a report of a job that is over draws none.
TEST_F(PaintClocks, ProgressReportDrawsTheClocksOverAKeptCopy) {
  JobGate::Open = true;
  auto v = Waiting(120, 120);
  v->SetKeepOldPaintPixelGraphic(true);
  ShowView(*v);
  PaintView(*v);
  ASSERT_TRUE(WaitForJob(*v));
  ASSERT_NE(v->GetPaintPixelGraphic(), nullptr);
  v->SetDither(false);
  JobGate::Close();
  PaintView(*v);
  ASSERT_TRUE(WaitUntil([] { return JobGate::Held == 1; }));
  const int x = 53, y = 53; // the middle clock's corner
  ASSERT_NE(OnScreen(*v).pixel(x + 7, y + 12), Rgb(Line));
  ui::SendMessage(v->Handle(), ui::WM_USER + 1, 1, 50);
  QImage img = OnScreen(*v);
  EXPECT_EQ(img.pixel(x + 7, y + 7), Rgb(Line));
  EXPECT_EQ(img.pixel(x + 7, y + 12), Rgb(Line));
  EXPECT_EQ(img.pixel(x + 3, y + 10), Rgb(Back));
  EXPECT_EQ(img.pixel(5 + 7, 5 + 7), Rgb(Line)); // a corner clock
  JobGate::Open = true;
  ASSERT_TRUE(WaitForJob(*v));
  v->Invalidate();
  v->UpdateWindow();
  ASSERT_NE(OnScreen(*v).pixel(x + 7, y + 12), Rgb(Line));
  ui::SendMessage(v->Handle(), ui::WM_USER + 1, 2, 50);
  img = OnScreen(*v);
  EXPECT_NE(img.pixel(x + 7, y + 12), Rgb(Line));
  EXPECT_NE(img.pixel(x + 3, y + 10), Rgb(Back));
}

} // namespace
