// The outputs of a Wayland compositor as the core protocol tells them: their
// names and scales, so that Qt can be told to undo the scaling (one image
// pixel is one device pixel, on every output), and where they lie in the
// layout, so that the part of a picture of the whole desktop that shows one
// of them can be found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/Types.h"

namespace ui::wayland {

struct TOutput {
  std::string Name; // empty from compositors that do not name outputs
  int32_t Scale = 1;
  // Top-left corner in the layout (logical pixels), and the current mode in
  // device pixels before any rotation.
  int32_t X = 0, Y = 0;
  int32_t ModeWidth = 0, ModeHeight = 0;
  bool Rotated = false; // turned by 90 or 270 degrees
  // The rectangle in the layout as the compositor tells it (xdg-output),
  // also for fractional scales; a size of 0 where it does not.
  int32_t LogicalX = 0, LogicalY = 0, LogicalWidth = 0, LogicalHeight = 0;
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

// The part of a picture of the whole layout (PictureWidth x PictureHeight,
// every output drawn where the layout puts it, at one scale for all) that
// shows the output named Name. The whole picture when that output is not
// known or the picture does not fit the layout.
TRect OutputAreaInPicture(const std::vector<TOutput> &Outputs, const std::string &Name,
                          int32_t PictureWidth, int32_t PictureHeight);

} // namespace ui::wayland
