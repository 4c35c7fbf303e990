// TPGImage mouse: image drag, creating, moving and resizing the selection,
// automatic scrolling and the choice of cursor.
#include <algorithm>
#include <cstdlib>

#include "pgraphic/view/PGCursors.h"
#include "pgraphic/view/PGImage.h"

namespace {

constexpr uint32_t ScrollInterval = 50; // ms
constexpr int32_t ScrollStep = 5;

bool Inside(const TRect &R, int32_t X, int32_t Y) {
  return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom;
}

int32_t Clamp32(int64_t V) {
  return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX));
}

} // namespace

bool TPGImage::ImageScrollable() const {
  // The overflow and the visible bar must belong to the same axis.
  return (FPicBox->GetWidth() > GetClientWidth() && HorzScrollBar().GetVisible()) ||
         (FPicBox->GetHeight() > GetClientHeight() && VertScrollBar().GetVisible());
}

// The result doubles as the drag state: 4, 5 and 6 are the top left, top and top right handles, 7
// and 8 the left and right, 9, 10 and 11 the bottom ones. Zero means no handle.
uint8_t TPGImage::HandleAt(int32_t X, int32_t Y) const {
  for (uint8_t s = 4; s <= 11; ++s)
    if (Inside(HandleRect(s), X, Y)) return s;
  return 0;
}

// Picks the drag state that PicBoxMouseMove acts on until the release: 1 drags the image, 2 moves
// the selection, 3 creates one, and 4 to 11 resize by that handle. Under amMoveSelectionMoveImage
// the selection is tested first, so a press inside it moves it and a press elsewhere drags the
// image.
void TPGImage::PicBoxMouseDown(TObject *, ui::TMouseButton Button, ui::TShiftState, int32_t X,
                               int32_t Y) {
  if (Button != ui::mbLeft) return;
  const int32_t ix = PicBoxToImageX(X), iy = PicBoxToImageY(Y);
  const TActionMode am = FActionMode;
  const bool movesSelection =
      am == amMoveResizeCreateSelection || am == amMoveSelection || am == amMoveSelectionMoveImage;
  if (movesSelection && FSelection && Inside(SelectionPaintRect(), X, Y)) {
    FDragState = 2;
  } else if ((am == amMoveImage || am == amMoveSelectionMoveImage) && ImageScrollable()) {
    FDragState = 1;
    // The hand closes at the press itself, unless an application-wide cursor is in force.
    if (ui::Screen().GetCursor() == ui::crDefault) {
      ui::HCURSOR cursor = PGCursorHandClosed;
      if (FPicBoxOnSetCursor) FPicBoxOnSetCursor(this, cursor);
      ui::SetCursor(cursor);
    }
  } else if (am == amMoveResizeCreateSelection && FSelection && HandleAt(X, Y) != 0) {
    FDragState = HandleAt(X, Y);
  } else if (am == amMoveResizeCreateSelection || am == amCreateSelection) {
    FDragState = 3;
    SetSelection(true);
    // The move handler called next measures from FAnchor in state 3, so both the state and the
    // anchor must be set by then.
    FAnchor = {ix, iy};
    PicBoxMouseMove(FPicBox.get(), 0, X, Y); // the create rule: 1 x 1 at the press
  }
  if (FDragState == 0) return;
  if (FDragState != 3) {
    FDragStart = {X, Y};
    // In 64 bits: the rectangle is not validated, its size may be anything.
    const int64_t l = FSelectionLeft, t = FSelectionTop, w = FSelectionWidth, h = FSelectionHeight;
    // The offset keeps the grabbed edge from jumping to the pointer. For a left or top edge it is
    // the distance from that edge; for a right or bottom edge it is the press minus the size, so
    // that pointer minus offset gives the new size. With w = 50 and a press at 149, gx is 99, and
    // a move to 159 gives a width of 60.
    int64_t gx = 0, gy = 0;
    switch (FDragState) {
    case 2:
    case 4:
      gx = ix - l, gy = iy - t;
      break;
    case 5:
      gy = iy - t;
      break;
    case 6:
      gx = ix - w, gy = iy - t;
      break;
    case 7:
      gx = ix - l;
      break;
    case 8:
      gx = ix - w;
      break;
    case 9:
      gx = ix - l, gy = iy - h;
      break;
    case 10:
      gy = iy - h;
      break;
    case 11:
      gx = ix - w, gy = iy - h;
      break;
    default:
      break;
    }
    FGrabOffset = {Clamp32(gx), Clamp32(gy)};
  }
  // With the capture held, moves and the release still arrive when the pointer leaves the view.
  ui::SetCapture(Handle());
  // An image drag scrolls by itself, so only the selection drags need the timer.
  if (FDragState >= 2 && !FScrollTimer)
    FScrollTimer =
        std::make_unique<ui::TTimer>(ScrollInterval, [this](TObject *) { ScrollTick(); });
}

void TPGImage::PicBoxMouseMove(TObject *, ui::TShiftState, int32_t X, int32_t Y) {
  const int32_t ix = PicBoxToImageX(X), iy = PicBoxToImageY(Y);
  const int32_t gx = FGrabOffset.X, gy = FGrabOffset.Y;
  // Widened to 64 bits so that sums such as l + w - 1 cannot overflow.
  const int64_t l = FSelectionLeft, t = FSelectionTop, w = FSelectionWidth, h = FSelectionHeight;
  switch (FDragState) {
  case 0:
    return;
  case 1: {
    ui::TControlScrollBar &hs = HorzScrollBar();
    ui::TControlScrollBar &vs = VertScrollBar();
    const int32_t hPos = hs.GetPosition(), vPos = vs.GetPosition();
    hs.SetPosition(Clamp32(int64_t(hPos) + FDragStart.X - X));
    vs.SetPosition(Clamp32(int64_t(vPos) + FDragStart.Y - Y));
    // X is relative to the paint box, which shifts under a still pointer when the view scrolls, so
    // the start point is moved by the distance scrolled. From start 100, a move to 90 scrolls by
    // 10 and the start becomes 100 again. The positions are read back because a bar may accept
    // less than was asked.
    FDragStart = {Clamp32(int64_t(hs.GetPosition()) - hPos + X),
                  Clamp32(int64_t(vs.GetPosition()) - vPos + Y)};
    Update();
    return;
  }
  // With an image 100 wide and a selection 30 wide, the left edge can go from 1 - 30 = -29 to 99.
  case 2: {
    // At least one column and one row stay on the image; the size stays.
    const int64_t nl =
        std::min<int64_t>(std::max<int64_t>(int64_t(ix) - gx, 1 - w), int64_t(FImageWidth) - 1);
    const int64_t nt =
        std::min<int64_t>(std::max<int64_t>(int64_t(iy) - gy, 1 - h), int64_t(FImageHeight) - 1);
    SetSelectionBounds(Clamp32(nl), Clamp32(nt), int32_t(w), int32_t(h));
    return;
  }
  case 3: {
    // The anchor and the pointer pixel both belong to the selection, in whichever direction the
    // drag goes: anchor 10 and pointer 7 give left 7 and width 4.
    const int64_t ax = FAnchor.X, ay = FAnchor.Y;
    SetSelectionBounds(Clamp32(std::min<int64_t>(ix, ax)), Clamp32(std::min<int64_t>(iy, ay)),
                       Clamp32(std::llabs(ix - ax) + 1), Clamp32(std::llabs(iy - ay) + 1));
    return;
  }
  default: {
    // Resizing: each edge the handle moves; an edge stops at the opposite
    // one and the selection keeps at least one pixel.
    const uint8_t s = FDragState;
    int64_t nl = l, nt = t, nw = w, nh = h;
    if (s == 4 || s == 7 || s == 9) {
      // The right edge stays fixed while the left one moves. With l = 10 and w = 5, a pull to 20
      // stops at 14, and the width becomes 5 + 10 - 14 = 1.
      nl = std::min<int64_t>(int64_t(ix) - gx, l + w - 1);
      nw = w + l - nl;
    }
    if (s == 4 || s == 5 || s == 6) {
      nt = std::min<int64_t>(int64_t(iy) - gy, t + h - 1);
      nh = h + t - nt;
    }
    // Here the origin stays put and only the size changes; the grab offset already holds the press
    // minus the old size.
    if (s == 6 || s == 8 || s == 11) nw = std::max<int64_t>(int64_t(ix) - gx, 1);
    if (s == 9 || s == 10 || s == 11) nh = std::max<int64_t>(int64_t(iy) - gy, 1);
    SetSelectionBounds(Clamp32(nl), Clamp32(nt), Clamp32(nw), Clamp32(nh));
    return;
  }
  }
}

void TPGImage::PicBoxMouseUp(TObject *, ui::TMouseButton, ui::TShiftState, int32_t, int32_t) {
  if (FDragState != 0) ui::ReleaseCapture();
  // An image drag ends without touching the selection or raising its event.
  if (FDragState >= 2) {
    SetSelection(true);
    if (FOnSelectionMade) FOnSelectionMade(this);
  }
  FScrollTimer.reset();
  // Cleared last, so the branches above still see which drag is ending.
  FDragState = 0;
}

// Runs on the timer and not on a mouse message, so it asks for the pointer position itself. One
// step of 5 pixels every 50 ms is at most about 100 pixels a second on each axis.
void TPGImage::ScrollTick() {
  TPoint c;
  ui::GetCursorPos(&c);
  ui::ScreenToClient(Handle(), &c);
  ui::TControlScrollBar &hs = HorzScrollBar();
  ui::TControlScrollBar &vs = VertScrollBar();
  if (c.X < 0 && hs.GetPosition() > 0) hs.SetPosition(hs.GetPosition() - ScrollStep);
  if (c.Y < 0 && vs.GetPosition() > 0) vs.SetPosition(vs.GetPosition() - ScrollStep);
  // The range less the client width is the furthest useful position; once it is reached no further
  // step is made.
  if (c.X >= GetClientWidth() && hs.GetRange() - GetClientWidth() > hs.GetPosition())
    hs.SetPosition(hs.GetPosition() + ScrollStep);
  if (c.Y >= GetClientHeight() && vs.GetRange() - GetClientHeight() > vs.GetPosition())
    vs.SetPosition(vs.GetPosition() + ScrollStep);
}

void TPGImage::WMSetCursor(ui::TMessage &Message) {
  // The low word of LParam is the hit-test code, so borders and scroll bars, child windows and
  // design mode get the inherited handling.
  if (ui::HWND(Message.WParam) != Handle() || (Message.LParam & 0xFFFF) != ui::HTCLIENT ||
      IsDesigning()) {
    TScrollBox::WndProc(Message);
    return;
  }
  // An application-wide cursor, such as an hourglass, wins over the choices below, and the cursor
  // events are not raised.
  if (ui::Screen().GetCursor() != ui::crDefault) {
    ui::SetCursor(ui::Screen().Cursors(ui::Screen().GetCursor()));
    Message.Result = 1;
    return;
  }
  TPoint p;
  ui::GetCursorPos(&p);
  ui::ScreenToClient(Handle(), &p);
  ui::TControl *control = ControlAtPos(p, false, false);
  ui::TCursor id = control ? control->GetCursor() : GetCursor();
  ui::HCURSOR cursor = ui::Screen().Cursors(id == ui::crDefault ? ui::crArrow : id);
  if (control == FPicBox.get()) {
    // Selection and handle rectangles are in paint-box coordinates, so the point is shifted from
    // the view's. Each later match below replaces an earlier one: hand, cross-image select, move,
    // then the resize arrows.
    const int32_t x = p.X - FPicBox->GetLeft(), y = p.Y - FPicBox->GetTop();
    const TActionMode am = FActionMode;
    if ((am == amMoveImage || am == amMoveSelectionMoveImage) && ImageScrollable())
      cursor = FDragState == 1 ? PGCursorHandClosed : PGCursorHandOpen;
    if (am == amMoveResizeCreateSelection || am == amCreateSelection) cursor = PGCursorSelect;
    if ((am == amMoveResizeCreateSelection || am == amMoveSelection ||
         am == amMoveSelectionMoveImage) &&
        FSelection && Inside(SelectionPaintRect(), x, y))
      cursor = PGCursorMove;
    if (am == amMoveResizeCreateSelection && FSelection) {
      auto over = [&](uint8_t a, uint8_t b) {
        return Inside(HandleRect(a), x, y) || Inside(HandleRect(b), x, y);
      };
      // Opposite handles share an arrow. These are shared system cursors, which must not be
      // destroyed.
      if (over(5, 10))
        cursor = ui::LoadCursor(nullptr, ui::IDC_SIZENS);
      else if (over(7, 8))
        cursor = ui::LoadCursor(nullptr, ui::IDC_SIZEWE);
      else if (over(4, 11))
        cursor = ui::LoadCursor(nullptr, ui::IDC_SIZENWSE);
      else if (over(6, 9))
        cursor = ui::LoadCursor(nullptr, ui::IDC_SIZENESW);
    }
  }
  // The view's own event is for points over no control; the paint box has a separate one, and
  // other child controls raise neither.
  if (!control && FOnSetCursor) FOnSetCursor(this, cursor);
  if (control == FPicBox.get() && FPicBoxOnSetCursor) FPicBoxOnSetCursor(this, cursor);
  ui::SetCursor(cursor);
  Message.Result = 1;
}
