// Screen metrics: the primary screen in device pixels, and the test override.
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include "platform/ui/Metrics.h"

// Compares GetSystemMetrics with the screen Qt reports, then with a fixed size set in its place;
// the override lasts beyond the call that sets it, so it has to be cleared again.
TEST(MetricsTest, ReportsThePrimaryScreenInDevicePixels) {
  QScreen *screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const double ratio = screen->devicePixelRatio();
  // Qt gives the geometry in logical pixels: a width of 1280 at a ratio of 1.5 has to come out as
  // 1920.
  EXPECT_EQ(ui::GetSystemMetrics(ui::SM_CXSCREEN), qRound(screen->geometry().width() * ratio));
  EXPECT_EQ(ui::GetSystemMetrics(ui::SM_CYSCREEN), qRound(screen->geometry().height() * ratio));
  EXPECT_GT(ui::GetSystemMetrics(ui::SM_CXSCREEN), 0);
  // An unknown index yields 0.
  EXPECT_EQ(ui::GetSystemMetrics(-1), 0);
  EXPECT_EQ(ui::GetSystemMetrics(999), 0);
}

TEST(MetricsTest, OverrideStandsInForTheScreenUntilCleared) {
  const int32_t width = ui::GetSystemMetrics(ui::SM_CXSCREEN);
  const int32_t height = ui::GetSystemMetrics(ui::SM_CYSCREEN);
  ui::SetScreenSizeOverride(1024, 768);
  EXPECT_EQ(ui::GetSystemMetrics(ui::SM_CXSCREEN), 1024);
  EXPECT_EQ(ui::GetSystemMetrics(ui::SM_CYSCREEN), 768);
  ui::ClearScreenSizeOverride();
  EXPECT_EQ(ui::GetSystemMetrics(ui::SM_CXSCREEN), width);
  EXPECT_EQ(ui::GetSystemMetrics(ui::SM_CYSCREEN), height);
}
