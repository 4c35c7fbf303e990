// Helpers of the control tests: counting Invalidate calls, reading the area
// a window has marked for repainting, and painting a control into an image.
#pragma once

#include <QImage>
#include <QRegion>

#include "pgraphic/controls/PGControls.h"
#include "platform/gdi/GdiDC.h"
#include "platform/ui/ControlWidget.h"
#include "platform/ui/Forms.h"

// A control that counts the calls of its Invalidate.
template <class T> class Counting : public T {
public:
  int Calls = 0;
  void Invalidate() override {
    ++Calls;
    T::Invalidate();
  }
};

inline QRegion Marked(const ui::TWinControl &W) {
  auto *w = dynamic_cast<ui::TControlWidget *>(W.Handle());
  return w ? w->InvalidRegion() : QRegion();
}

inline QRect QRectOf(const TRect &R) {
  return QRect(R.Left, R.Top, R.Width(), R.Height());
}

inline void Unmark(const ui::TWinControl &W) {
  ui::ValidateRect(W.Handle(), nullptr);
}

constexpr QRgb Green = 0xFF00FF00;

// W x H filled with green (the "picture" under a control).
inline QImage GreenImage(int W, int H) {
  QImage img(W, H, QImage::Format_RGB32);
  img.fill(Green);
  return img;
}

// The window's own painting of a control (background erasing not
// included) into a green image of the control's size.
inline QImage PaintedOnGreen(ui::TWinControl &C) {
  QImage img = GreenImage(C.GetWidth(), C.GetHeight());
  gdi::HDC dc = gdi::CreateImageDC(img);
  C.PaintWindow(dc);
  gdi::DeleteDC(dc);
  return img;
}

// The colour a system or RGB colour has in a 32-bit image.
inline QRgb Rgb(ui::TColor C) {
  const ui::TColor c = ui::ColorToRGB(C);
  return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
