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
  // A rectangle can span more than 32 bits allow; its extent saturates.
  int32_t Width() const { return Span(Left, Right); }
  int32_t Height() const { return Span(Top, Bottom); }
  bool operator==(const TRect &) const = default;

private:
  static int32_t Span(int32_t From, int32_t To) {
    const int64_t d = int64_t(To) - From;
    return d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : int32_t(d);
  }
};
