/*
 * Finds the screen size in device pixels from the first source that has it: the override, the
 * Wayland output's mode, or Qt's geometry times the pixel ratio. The override's flag and sizes
 * share one mutex, so a reader never sees a half-written one.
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

std::mutex OverrideMutex;
bool HaveOverride = false;
int32_t OverrideWidth = 0, OverrideHeight = 0;

} // namespace

int32_t GetSystemMetrics(int32_t Index) {
  if (Index == SM_CXVSCROLL || Index == SM_CYHSCROLL) return 16;
  if (Index != SM_CXSCREEN && Index != SM_CYSCREEN) return 0;
  {
    std::lock_guard<std::mutex> Guard(OverrideMutex);
    if (HaveOverride) return Index == SM_CXSCREEN ? OverrideWidth : OverrideHeight;
  }
  QScreen *Screen = WorkScreen();
  if (!Screen) return 0;
  if (IsWaylandSession()) {
    // The output's mode: Qt's geometry comes from the compositor's logical
    // size, rounded where the scale is fractional.
    const std::string Name = Screen->name().toStdString();
    for (const wayland::TOutput &o : wayland::Outputs()) {
      // An output without a usable mode is passed over, which leaves the answer to Qt's geometry
      // below.
      if (o.Name != Name || o.ModeWidth <= 0 || o.ModeHeight <= 0) continue;
      // The mode is that of the unrotated output: 1920 x 1080 turned on its side reports a width
      // of 1080.
      const bool Across = (Index == SM_CXSCREEN) != o.Rotated;
      return Across ? o.ModeWidth : o.ModeHeight;
    }
  }
  // Qt reports the geometry in device-independent pixels.
  const QRect Geometry = Screen->geometry();
  const double Ratio = Screen->devicePixelRatio();
  const int32_t Logical = Index == SM_CXSCREEN ? Geometry.width() : Geometry.height();
  // A logical width of 1536 at ratio 1.25 gives 1920.
  return int32_t(std::lround(Logical * Ratio));
}

void SetScreenSizeOverride(int32_t Width, int32_t Height) {
  std::lock_guard<std::mutex> Guard(OverrideMutex);
  HaveOverride = true;
  OverrideWidth = Width;
  OverrideHeight = Height;
}

void ClearScreenSizeOverride() {
  std::lock_guard<std::mutex> Guard(OverrideMutex);
  HaveOverride = false;
}

} // namespace ui
