// Plain value types shared by every layer: rectangles (right and bottom
// exclusive) and points, in 32-bit signed pixels.
#pragma once

#include <cstdint>

struct TPoint {
  int32_t X, Y;
  bool operator==(const TPoint &) const = default;
};

struct TRect {
  int32_t Left, Top, Right, Bottom;
  bool operator==(const TRect &) const = default;
};
