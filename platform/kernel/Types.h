// Plain value types shared by every layer: points, and rectangles whose
// right and bottom edges are exclusive, in 32-bit signed pixels.
#pragma once

#include <cstdint>

struct TPoint {
  int32_t X = 0, Y = 0;
  bool operator==(const TPoint &) const = default;
};

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool operator==(const TRect &) const = default;
};
