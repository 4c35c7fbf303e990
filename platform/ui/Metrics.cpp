/*
 * Answers metric queries in device pixels, taking the screen size from the override if one is set,
 * then from the Wayland output's mode, then from Qt's scaled geometry. Scroll bar sizes and
 * unknown indexes return before the override is looked at.
 */
#include "platform/ui/Metrics.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <mutex>

#include "platform/ui/Desktop.h"
#include "platform/ui/WaylandOutputs.h"

namespace ui {

namespace {

// Guards the flag and both sizes below.
std::mutex OverrideMutex;
bool HaveOverride = false;
int32_t OverrideWidth = 0, OverrideHeight = 0;

} // namespace

int32_t GetSystemMetrics(int32_t Index) {
  if (Index == SM_CXVSCROLL || Index == SM_CYHSCROLL) return 16;
  if (Index != SM_CXSCREEN && Index != SM_CYSCREEN) return 0;
  {
    std::lock_guard<std::mutex> guard(OverrideMutex);
    if (HaveOverride) return Index == SM_CXSCREEN ? OverrideWidth : OverrideHeight;
  }
  QScreen *screen = WorkScreen();
  if (!screen) return 0;
  if (IsWaylandSession()) {
    // The output's mode: Qt's geometry comes from the compositor's logical
    // size, rounded where the scale is fractional.
    const std::string name = screen->name().toStdString();
    for (const wayland::TOutput &o : wayland::Outputs()) {
      if (o.Name != name || o.ModeWidth <= 0 || o.ModeHeight <= 0) continue;
      // Rotation swaps the mode's sides: for a rotated output with mode 1920 x 1080, SM_CXSCREEN
      // gives 1080 and SM_CYSCREEN gives 1920.
      const bool across = (Index == SM_CXSCREEN) != o.Rotated;
      return across ? o.ModeWidth : o.ModeHeight;
    }
  }
  // Qt reports the geometry in device-independent pixels.
  const QRect geometry = screen->geometry();
  const double ratio = screen->devicePixelRatio();
  const int32_t logical = Index == SM_CXSCREEN ? geometry.width() : geometry.height();
  // A logical width of 1536 at ratio 1.25 gives 1920. Rounding keeps a product slightly below a
  // whole number from losing a pixel.
  return int32_t(std::lround(logical * ratio));
}

void SetScreenSizeOverride(int32_t Width, int32_t Height) {
  std::lock_guard<std::mutex> guard(OverrideMutex);
  HaveOverride = true;
  OverrideWidth = Width;
  OverrideHeight = Height;
}

void ClearScreenSizeOverride() {
  std::lock_guard<std::mutex> guard(OverrideMutex);
  HaveOverride = false;
}

} // namespace ui
