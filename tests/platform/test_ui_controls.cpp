// The component stand-in: scroll box ranges and positions, paint box
// painting order, cursors from masks, timers and posted messages.
#include <gtest/gtest.h>

#include <QBitmap>
#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QTest>

#include "platform/ui/Application.h"
#include "platform/ui/Cursors.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Metrics.h"
#include "platform/ui/PaintBox.h"
#include "platform/ui/ScrollBox.h"
#include "platform/ui/Timers.h"

namespace {

TEST(UiScrollBox, RangesFollowTheChildrenAndClientExcludesBars) {
  ui::TScrollBox box;
  box.SetBorderStyle(ui::bsNone);
  box.SetBounds(0, 0, 200, 100);
  ui::TPaintBox child;
  child.SetParent(&box);
  child.SetBounds(0, 0, 150, 80);
  EXPECT_FALSE(box.HorzScrollBar().IsScrollBarVisible());
  EXPECT_EQ(box.GetClientWidth(), 200);
  child.SetBounds(0, 0, 300, 80);
  const int32_t sh = ui::GetSystemMetrics(ui::SM_CYHSCROLL);
  EXPECT_TRUE(box.HorzScrollBar().IsScrollBarVisible());
  EXPECT_FALSE(box.VertScrollBar().IsScrollBarVisible());
  EXPECT_EQ(box.HorzScrollBar().GetRange(), 300);
  EXPECT_EQ(box.GetClientHeight(), 100 - sh);
  // A child that fits only without the horizontal bar brings the vertical one.
  child.SetBounds(0, 0, 300, 95);
  EXPECT_TRUE(box.VertScrollBar().IsScrollBarVisible());
  EXPECT_EQ(box.GetClientWidth(), 200 - ui::GetSystemMetrics(ui::SM_CXVSCROLL));
}

TEST(UiScrollBox, PositionsClampAndMoveTheChildren) {
  ui::TScrollBox box;
  box.SetBorderStyle(ui::bsNone);
  box.SetBounds(0, 0, 100, 100);
  ui::TPaintBox child;
  child.SetParent(&box);
  child.SetBounds(0, 0, 400, 50);
  box.HorzScrollBar().SetPosition(120);
  EXPECT_EQ(box.HorzScrollBar().GetPosition(), 120);
  EXPECT_EQ(child.GetLeft(), -120);
  EXPECT_EQ(box.HorzScrollBar().GetRange(), 400); // content coordinates
  box.HorzScrollBar().SetPosition(100000);
  EXPECT_EQ(box.HorzScrollBar().GetPosition(), 300);
  box.HorzScrollBar().SetPosition(-5);
  EXPECT_EQ(child.GetLeft(), 0);
  // A shrinking child brings the position back into the range.
  box.HorzScrollBar().SetPosition(300);
  child.SetWidth(150);
  EXPECT_EQ(box.HorzScrollBar().GetPosition(), 50);
  EXPECT_EQ(child.GetLeft(), -50);
  // Bars that may not show keep the client whole.
  box.HorzScrollBar().SetVisible(false);
  EXPECT_FALSE(box.HorzScrollBar().IsScrollBarVisible());
  EXPECT_EQ(box.GetClientHeight(), 100);
}

TEST(UiScrollBox, BorderWidth) {
  ui::TScrollBox box;
  EXPECT_EQ(box.BorderWidth(), 2);
  box.SetBounds(0, 0, 100, 80);
  EXPECT_EQ(box.GetClientWidth(), 96);
  box.SetCtl3D(false);
  EXPECT_EQ(box.BorderWidth(), 1);
}

// A paint box that paints its rectangle red; it is not opaque, so the box
// below has painted its own colour first.
TEST(UiPaintBox, PaintedAfterItsParentInsideItsBounds) {
  ui::TScrollBox box;
  box.SetBorderStyle(ui::bsNone);
  box.SetColor(ui::clWhite);
  box.SetBounds(0, 0, 60, 40);
  ui::TPaintBox pb;
  pb.SetParent(&box);
  pb.SetBounds(10, 5, 20, 10);
  EXPECT_FALSE(pb.GetControlStyle() & ui::csOpaque);
  int paints = 0;
  pb.SetOnPaint([&](TObject *) {
    ++paints;
    TCanvas &c = pb.GetCanvas();
    c.GetBrush().SetColor(0x0000FF);
    c.FillRect({-100, -100, 100, 100}); // clipped to the paint box
  });
  box.OuterWidget()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box.OuterWidget()));
  box.Invalidate(); // erasing paints the box's colour
  const QImage img = box.Handle()->grab().toImage();
  EXPECT_GE(paints, 1);
  EXPECT_EQ(img.pixel(9, 5), qRgb(255, 255, 255));
  EXPECT_EQ(img.pixel(10, 5), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(29, 14), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(30, 14), qRgb(255, 255, 255));
}

TEST(UiCursors, MasksGiveBlackWhiteAndTransparentPixels) {
  // 16 x 1: pixels 0..3 black, 4..7 white, 8..15 transparent.
  const uint8_t andMask[2] = {0x00, 0xFF};
  const uint8_t xorMask[2] = {0x0F, 0x00};
  ui::HCURSOR c = ui::CreateCursor(nullptr, 3, 0, 16, 1, andMask, xorMask);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->HotSpot(), (TPoint{3, 0}));
  const QCursor q = c->Get();
  const QImage bitmap = q.bitmap().toImage(), mask = q.mask().toImage();
  ASSERT_EQ(bitmap.width(), 16);
  EXPECT_EQ(q.hotSpot(), QPoint(3, 0));
  // Qt: bitmap set and mask set is black, bitmap clear and mask set white.
  auto set = [](const QImage &I, int X) { return qGray(I.pixel(X, 0)) < 128; };
  EXPECT_TRUE(set(bitmap, 0) && set(mask, 0));
  EXPECT_TRUE(!set(bitmap, 5) && set(mask, 5));
  EXPECT_FALSE(set(mask, 12));
  EXPECT_TRUE(ui::DestroyCursor(c));
  EXPECT_EQ(ui::CreateCursor(nullptr, 0, 0, 0, 1, andMask, xorMask), nullptr);
  // Standard cursors are shared and never destroyed.
  ui::HCURSOR ns = ui::LoadCursor(nullptr, ui::IDC_SIZENS);
  EXPECT_EQ(ns, ui::LoadCursor(nullptr, ui::IDC_SIZENS));
  EXPECT_EQ(ns->Get().shape(), Qt::SizeVerCursor);
  EXPECT_FALSE(ui::DestroyCursor(ns));
}

TEST(UiCursors, ScreenCursorOverridesAndRestores) {
  ui::Screen().SetCursor(ui::crHourGlass);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  ui::Screen().SetCursor(ui::crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(UiTimers, FireOnTheUiThreadAndMayFreeThemselves) {
  const int32_t base = ui::TTimer::LiveCount();
  int ticks = 0;
  std::unique_ptr<ui::TTimer> t;
  t = std::make_unique<ui::TTimer>(5, [&](TObject *) {
    if (++ticks == 3) t.reset(); // freed by its own handler
  });
  EXPECT_EQ(ui::TTimer::LiveCount(), base + 1);
  for (int i = 0; i < 200 && t; ++i)
    QTest::qWait(5);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(ui::TTimer::LiveCount(), base);
  QCoreApplication::processEvents();
}

struct Payload : TObject {
  static int Live;
  Payload() { ++Live; }
  ~Payload() override { --Live; }
};
int Payload::Live = 0;

struct Receiver : ui::TWinControl {
  int Got = 0;
  std::unique_ptr<TObject> Kept;
  void WndProc(ui::TMessage &M) override {
    if (M.Msg == ui::WM_USER + 7) {
      ++Got;
      if (M.LParam == 1) return; // plain message
      Kept = M.TakePayload();
      return;
    }
    TWinControl::WndProc(M);
  }
};

TEST(UiMessages, PostedPayloadsBelongToTheEvent) {
  Payload::Live = 0;
  {
    Receiver r;
    ui::PostMessage(r.Handle(), ui::WM_USER + 7, 0, std::make_unique<Payload>());
    ui::PostMessage(r.Handle(), ui::WM_USER + 7, 0, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.Got, 2);
    EXPECT_EQ(Payload::Live, 1); // kept by the handler
    // Still queued when the window goes: freed with the event.
    ui::PostMessage(r.Handle(), ui::WM_USER + 7, 0, std::make_unique<Payload>());
    EXPECT_EQ(Payload::Live, 2);
  }
  EXPECT_EQ(Payload::Live, 0);
  EXPECT_FALSE(ui::PostMessage(nullptr, ui::WM_USER, 0, 0));
}

TEST(UiApplication, GuardedCallReportsInsteadOfUnwinding) {
  std::string shown;
  auto old = ui::SetMessageBoxHook([&](const std::string &Text, const std::string &, unsigned) {
    shown = Text;
    // An error while the box is up goes to stderr, not into a second box.
    ui::GuardedCall([] { throw std::runtime_error("second"); });
    return ui::IDOK;
  });
  EXPECT_FALSE(ui::GuardedCall([] { throw std::runtime_error("first"); }));
  ui::SetMessageBoxHook(old);
  EXPECT_EQ(shown, "first");
  EXPECT_TRUE(ui::GuardedCall([] {}));
}

} // namespace
