// TPGImage selection: the rectangle in image pixels, its strips of
// invalidation, the animated two-colour frame and the handles.
#include <algorithm>

#include "pgraphic/view/PGImage.h"
#include "platform/gdi/GdiDC.h"

namespace {
constexpr uint32_t AntsInterval = 50; // ms
}

// Right and Bottom are the first column and row outside the selection: left 10 and width 5 give
// right 15.
TRect TPGImage::GetSelectionRect() const {
  return {FSelectionLeft, FSelectionTop, int32_t(int64_t(FSelectionLeft) + FSelectionWidth),
          int32_t(int64_t(FSelectionTop) + FSelectionHeight)};
}

// A reversed rectangle is not put in order: left 10 and right 5 are passed on as width -5.
void TPGImage::SetSelectionRect(const TRect &R) {
  SetSelectionBounds(R.Left, R.Top, int32_t(int64_t(R.Right) - R.Left),
                     int32_t(int64_t(R.Bottom) - R.Top));
}

namespace {
// Paint-box and client coordinates of the frame are kept within +-2^30: far
// off any screen, and room for the strips and handles around them.
constexpr int64_t FarOff = int64_t(1) << 30;
int32_t ClampFar(int64_t V) {
  return int32_t(std::clamp<int64_t>(V, -FarOff, FarOff));
}
} // namespace

// The far edges are converted as positions of their own, not as scaled sizes. They are added in 64
// bits and clamped, so a far edge beyond the 32-bit range stays far away instead of wrapping to a
// negative one.
TRect TPGImage::SelectionPaintRect() const {
  const int64_t right = int64_t(FSelectionLeft) + FSelectionWidth;
  const int64_t bottom = int64_t(FSelectionTop) + FSelectionHeight;
  auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return {ClampFar(ImageToPicBoxX(FSelectionLeft)), ClampFar(ImageToPicBoxY(FSelectionTop)),
          ClampFar(ImageToPicBoxX(clamp32(right))), ClampFar(ImageToPicBoxY(clamp32(bottom)))};
}

// Each handle is a 5 x 5 square, 3 pixels clear of the selection. Even a selection painted one
// pixel wide keeps them apart: Left 100 and Right 101 put the top three at 92-96, 98-102 and
// 104-108. Any other state gives an empty rectangle.
TRect TPGImage::HandleRect(uint8_t State) const {
  const TRect p = SelectionPaintRect();
  // Two edges at the limit of 2^30 add up to 2^31, one more than 32 bits can hold, hence the wider
  // sum.
  const int32_t mx = int32_t((int64_t(p.Left) + p.Right) / 2);
  const int32_t my = int32_t((int64_t(p.Top) + p.Bottom) / 2);
  switch (State) {
  case 4:
    return {p.Left - 8, p.Top - 8, p.Left - 3, p.Top - 3};
  case 5:
    return {mx - 2, p.Top - 8, mx + 3, p.Top - 3};
  case 6:
    return {p.Right + 3, p.Top - 8, p.Right + 8, p.Top - 3};
  case 7:
    return {p.Left - 8, my - 2, p.Left - 3, my + 3};
  case 8:
    return {p.Right + 3, my - 2, p.Right + 8, my + 3};
  case 9:
    return {p.Left - 8, p.Bottom + 3, p.Left - 3, p.Bottom + 8};
  case 10:
    return {mx - 2, p.Bottom + 3, mx + 3, p.Bottom + 8};
  case 11:
    return {p.Right + 3, p.Bottom + 3, p.Right + 8, p.Bottom + 8};
  default:
    return {};
  }
}

// Marks only a band of width w around the selection, so its inside is not repainted. The band must
// cover all that DrawSelectionFrame draws: 1 pixel for the frame, 8 with the handles.
void TPGImage::InvalidateFrameStrips(int32_t w) {
  TRect p = SelectionPaintRect();
  const int32_t ox = FPicBox->GetLeft(), oy = FPicBox->GetTop();
  // InvalidateRect takes client coordinates, so the box's origin is added; the second clamp leaves
  // room for adding w.
  p = {ClampFar(int64_t(p.Left) + ox), ClampFar(int64_t(p.Top) + oy),
       ClampFar(int64_t(p.Right) + ox), ClampFar(int64_t(p.Bottom) + oy)};
  const TRect strips[4] = {
      {p.Left - w, p.Top - w, p.Left, p.Bottom + w},     // left
      {p.Left - w, p.Top - w, p.Right + w, p.Top},       // top
      {p.Right, p.Top - w, p.Right + w, p.Bottom + w},   // right
      {p.Left - w, p.Bottom, p.Right + w, p.Bottom + w}, // bottom
  };
  for (const TRect &r : strips)
    InvalidateRect(&r, false);
}

// Unchanged bounds return early, without a repaint or an event.
void TPGImage::SetSelectionBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  if (ALeft == FSelectionLeft && ATop == FSelectionTop && AWidth == FSelectionWidth &&
      AHeight == FSelectionHeight)
    return;
  const int32_t w = FActionMode == amMoveResizeCreateSelection ? 8 : 1;
  // This must run before the fields change, because the strips are computed from them: first the
  // old frame is marked, then the new one.
  if (FSelection) InvalidateFrameStrips(w);
  FSelectionLeft = ALeft;
  FSelectionTop = ATop;
  FSelectionWidth = AWidth;
  FSelectionHeight = AHeight;
  if (FSelection) InvalidateFrameStrips(w);
  if (FOnSelectionChange) FOnSelectionChange(this);
  // Painting at once lets the frame keep up with the mouse during a drag.
  if (FSelection) UpdateWindow();
}

// The timer exists only while the selection is on. FOnSelectionChange reports this switch as well
// as new bounds.
void TPGImage::SetSelection(bool Value) {
  if (Value == FSelection) return;
  FSelection = Value;
  if (Value) {
    if (!FAntsTimer)
      FAntsTimer = std::make_unique<ui::TTimer>(AntsInterval, [this](TObject *) { AntsTick(); });
  } else {
    FAntsTimer.reset();
  }
  FPicBox->Invalidate();
  if (FOnSelectionChange) FOnSelectionChange(this);
}

void TPGImage::SetSelectionColor1(TColor Value) {
  if (Value == FSelectionColor1) return;
  FSelectionColor1 = Value;
  FreeFrameBrushes();
}

void TPGImage::SetSelectionColor2(TColor Value) {
  if (Value == FSelectionColor2) return;
  FSelectionColor2 = Value;
  FreeFrameBrushes();
}

// The brushes go before the bitmaps they were made from. BuildFrameBrushes makes both again at the
// next draw, so a new colour shows from then on.
void TPGImage::FreeFrameBrushes() {
  for (auto &b : FFrameBrushes)
    b.reset();
  for (auto &b : FFrameBitmaps)
    b.reset();
}

void TPGImage::BuildFrameBrushes() {
  const TColor c1 = ui::ColorToRGB(FSelectionColor1), c2 = ui::ColorToRGB(FSelectionColor2);
  for (int i = 0; i < 8; ++i) {
    if (FFrameBrushes[i]) continue;
    // Diagonal stripes four pixels wide; brush i is brush 0 shifted by i.
    uint8_t bits[8 * 24];
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // Adding 8 keeps the sum positive for i up to 7. In row 0, brush 0 has c1 at x = 0 to 3
        // and brush 1 has it at x = 1 to 4, so a higher i moves the stripes right.
        const TColor c = (x + y + 8 - i) % 8 < 4 ? c1 : c2;
        uint8_t *px = bits + y * 24 + x * 3;
        // 24-bit bitmaps store blue first.
        px[0] = GetBValue(c);
        px[1] = GetGValue(c);
        px[2] = GetRValue(c);
      }
    FFrameBitmaps[i].reset(gdi::CreateBitmap(8, 8, 1, 24, bits));
    FFrameBrushes[i] = std::make_unique<TBrush>();
    FFrameBrushes[i]->SetBitmap(FFrameBitmaps[i].get());
  }
}

void TPGImage::DrawSelectionFrame(TCanvas &ACanvas) {
  if (!FSelection) return;
  BuildFrameBrushes();
  const TRect p = SelectionPaintRect();
  // Adding the frame's corner ties the stripes to the frame, so they do not slide along it when
  // the selection moves.
  const int64_t sum = int64_t(FAntsPhase) + p.Left + p.Top;
  // The remainder of a negative sum is negative in C++, so 8 is added: -3 becomes brush 5.
  const int k = int(((sum % 8) + 8) % 8);
  gdi::HDC dc = ACanvas.GetHandle();
  if (!dc) return;
  gdi::HBRUSH brush = FFrameBrushes[k]->GetHandle();
  // Just outside the selected pixels: the frame never covers them.
  const gdi::RECT frame{p.Left - 1, p.Top - 1, p.Right + 1, p.Bottom + 1};
  // FrameRect draws a line one unit wide, which fits the 1-pixel strips.
  gdi::FrameRect(dc, &frame, brush);
  if (FActionMode == amMoveResizeCreateSelection)
    for (uint8_t s = 4; s <= 11; ++s) {
      const gdi::RECT h = HandleRect(s);
      gdi::FrameRect(dc, &h, brush);
    }
}

void TPGImage::PicBoxPaint(TObject *) {
  DrawSelectionFrame(FPicBox->GetCanvas());
}

void TPGImage::AntsTick() {
  // Eight phases, one for each brush, make a full cycle in 8 x 50 = 400 ms.
  FAntsPhase = FAntsPhase >= 7 ? 0 : FAntsPhase + 1;
  // Only the frame is drawn again: a synchronous repaint of its strips.
  if (!FSelection) return;
  InvalidateFrameStrips(FActionMode == amMoveResizeCreateSelection ? 8 : 1);
  UpdateWindow();
}
