// Helpers of the view tests: views of a given size without a border, test
// pictures and mouse input in the view's client coordinates.
#pragma once

#include <QPoint>
#include <QTest>
#include <memory>

#include "pgraphic/core/PixelGraphic.h"
#include "pgraphic/view/PGImage.h"

// A 24-bit picture of W x H whose pixel (x, y) has red x, green y and blue
// 0x80, so that a screenshot shows where each image pixel landed.
inline std::unique_ptr<TPixelGraphic> MakePicture(int32_t W, int32_t H) {
  auto g = std::make_unique<TPixelGraphic>();
  g->SetSize(W, H, cr24Bit);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      g->SetPixel(x, y, RGBColor(x & 0xFF, y & 0xFF, 0x80));
  return g;
}

// A view of Width x Height without a border, holding a picture of IW x IH.
inline std::unique_ptr<TPGImage> MakeView(int32_t Width, int32_t Height, int32_t IW = 0,
                                          int32_t IH = 0) {
  auto v = std::make_unique<TPGImage>();
  v->SetBorderStyle(ui::bsNone);
  v->SetBounds(0, 0, Width, Height);
  if (IW > 0 && IH > 0) v->SetPixelGraphic(MakePicture(IW, IH));
  return v;
}

// Shows the view as a window and waits until it can be painted.
inline void ShowView(TPGImage &V) {
  V.OuterWidget()->show();
  (void)QTest::qWaitForWindowExposed(V.OuterWidget());
}

inline void Press(TPGImage &V, int X, int Y, Qt::MouseButton B = Qt::LeftButton) {
  QTest::mousePress(V.Handle(), B, {}, QPoint(X, Y));
}
inline void MoveTo(TPGImage &V, int X, int Y) {
  QTest::mouseMove(V.Handle(), QPoint(X, Y));
}
inline void Release(TPGImage &V, int X, int Y, Qt::MouseButton B = Qt::LeftButton) {
  QTest::mouseRelease(V.Handle(), B, {}, QPoint(X, Y));
}
inline void Drag(TPGImage &V, int X0, int Y0, int X1, int Y1) {
  Press(V, X0, Y0);
  MoveTo(V, X1, Y1);
  Release(V, X1, Y1);
}
