// The outputs of a Wayland compositor as seen before Qt starts: their names
// and scales, so that Qt can be told to undo the scaling (one image pixel
// is one device pixel, on every output).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui::wayland {

struct TOutput {
  std::string Name; // empty from compositors that do not name outputs
  int32_t Scale = 1;
};

// Empty when the compositor cannot be reached.
std::vector<TOutput> Outputs();

// The Qt scale settings that cancel the outputs' scales: one factor for
// all when they agree (QT_SCALE_FACTOR), else one per output by name
// (QT_SCREEN_SCALE_FACTORS). Both empty when nothing is scaled.
struct TQtScaling {
  std::string ScaleFactor;
  std::string ScreenScaleFactors;
};
TQtScaling QtScalingFor(const std::vector<TOutput> &Outputs);

} // namespace ui::wayland
