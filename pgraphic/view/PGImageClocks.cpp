// TPGImage progress clocks: one in the middle of the waiting frame and,
// on a large enough frame, one in each corner. The minute hand turns once
// for 100 % of a step, the hour hand a twelfth of a turn for each step.
#include <cmath>
#include <numbers>

#include "pgraphic/view/PGImage.h"

namespace {

// N(v): the nearest integer, halves to the even one.
int32_t RoundEven(double V) {
  const double f = std::floor(V), d = V - f;
  if (d > 0.5) return int32_t(f) + 1;
  if (d < 0.5) return int32_t(f);
  return std::fmod(f, 2.0) == 0 ? int32_t(f) : int32_t(f) + 1;
}

// Top-left corners of the clocks on the paint box rectangle R.
int32_t ClockPlaces(const TRect &R, bool FiveClocks, TPoint (&Places)[5]) {
  const int32_t w = R.Right - R.Left, h = R.Bottom - R.Top;
  int32_t n = 0;
  if (w > 20 && h > 20) Places[n++] = {R.Left + w / 2 - 7, R.Top + h / 2 - 7};
  if (FiveClocks && w > 100 && h > 100) {
    Places[n++] = {R.Left + 5, R.Top + 5};
    Places[n++] = {R.Right - 20, R.Top + 5};
    Places[n++] = {R.Left + 5, R.Bottom - 20};
    Places[n++] = {R.Right - 20, R.Bottom - 20};
  }
  return n;
}

} // namespace

void TPGImage::DrawProgressClocks() {
  if (!FProgressClockVisible) return;
  const TRect bounds = FPicBox->GetBoundsRect();
  TPoint places[5];
  const int32_t n = ClockPlaces(bounds, FProgress5Clocks, places);
  if (!FCanvas.HandleAllocated()) {
    // Outside a paint cycle (a progress report): repaint just the clocks'
    // squares at once; Paint draws whatever belongs there now.
    for (int32_t i = 0; i < n; ++i) {
      const TRect r{places[i].X, places[i].Y, places[i].X + 15, places[i].Y + 15};
      InvalidateRect(&r, false);
    }
    if (n > 0) UpdateWindow();
    return;
  }
  const double a1 = FCurrentPercent * std::numbers::pi * 0.02;
  const double a2 = ((FCurrentPhase - 1) * std::numbers::pi * 2 + a1) * (1.0 / 12);
  const TPoint hour{RoundEven(std::sin(a2) * 6), -RoundEven(std::cos(a2) * 6)};
  const TPoint minute{RoundEven(std::sin(a1) * 7), -RoundEven(std::cos(a1) * 7)};
  TPen &pen = FCanvas.GetPen();
  pen.SetStyle(psSolid);
  pen.SetWidth(1);
  pen.SetColor(ui::ColorToRGB(FProgressClockLineColor));
  FCanvas.GetBrush().SetStyle(bsSolid);
  FCanvas.GetBrush().SetColor(ui::ColorToRGB(FProgressClockBkColor));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = places[i].X, y = places[i].Y;
    FCanvas.Ellipse(x, y, x + 15, y + 15);
    FCanvas.MoveTo(x + 7, y + 7);
    FCanvas.LineTo(x + 7 + hour.X, y + 7 + hour.Y);
    FCanvas.MoveTo(x + 7, y + 7);
    FCanvas.LineTo(x + 7 + minute.X, y + 7 + minute.Y);
  }
}
