// Screen metrics: the primary screen in device pixels, and the test override.
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include "platform/ui/Metrics.h"

// Compares GetSystemMetrics with Qt's own view of the primary screen, then with a size set by
// hand. The override is shared by the whole process, so a test that sets it has to clear it before
// others measure the real screen.
TEST(MetricsTest, ReportsThePrimaryScreenInDevicePixels) {
  QScreen *Screen = QGuiApplication::primaryScreen();
  ASSERT_NE(Screen, nullptr);
  // Qt gives the geometry in device-independent pixels, so a screen 1280 wide at ratio 1.5 must be
  // reported as 1920.
  const double Ratio = Screen->devicePixelRatio();
  EXPECT_EQ(ui::GetSystemMetrics(ui::SM_CXSCREEN), qRound(Screen->geometry().width() * Ratio));
  EXPECT_EQ(ui::GetSystemMetrics(ui::SM_CYSCREEN), qRound(Screen->geometry().height() * Ratio));
  EXPECT_GT(ui::GetSystemMetrics(ui::SM_CXSCREEN), 0);
  // An index that is not known gives 0, whether negative or too large.
  EXPECT_EQ(ui::GetSystemMetrics(-1), 0);
  EXPECT_EQ(ui::GetSystemMetrics(999), 0);
}

TEST(MetricsTest, OverrideStandsInForTheScreenUntilCleared) {
  // Read before the override is set, so that the last two checks can tell that the real size came
  // back.
  const int32_t Width = ui::GetSystemMetrics(ui::SM_CXSCREEN);
  const int32_t Height = ui::GetSystemMetrics(ui::SM_CYSCREEN);
  ui::SetScreenSizeOverride(1024, 768);
  EXPECT_EQ(ui::GetSystemMetrics(ui::SM_CXSCREEN), 1024);
  EXPECT_EQ(ui::GetSystemMetrics(ui::SM_CYSCREEN), 768);
  ui::ClearScreenSizeOverride();
  EXPECT_EQ(ui::GetSystemMetrics(ui::SM_CXSCREEN), Width);
  EXPECT_EQ(ui::GetSystemMetrics(ui::SM_CYSCREEN), Height);
}
