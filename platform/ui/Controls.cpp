/*
 * Implements the tree of controls: parent links, bounds, alignment, inherited colour and hint
 * settings, painting and mouse routing. A windowless control has no surface of its own, so its
 * invalidation, painting and mouse input go through the parent; a windowed one has a
 * TControlWidget that does this for it. The parent's FControls holds the children without owning
 * them, and its order serves as creation order, stacking order and alignment order. Changes to a
 * child are reported upwards with ControlChanged, while colour and hint changes run downwards.
 */
#include "platform/ui/Controls.h"

#include <QApplication>
#include <QMouseEvent>
#include <QToolTip>
#include <QWidget>
#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/ControlWidget.h"

namespace ui {

// ---------------------------------------------------------------- TControl

TControl::TControl() = default;

TControl::~TControl() {
  // Takes the control out of the parent's list and mouse state, which would otherwise keep a
  // dangling pointer.
  if (FParent) FParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl *AParent) {
  if (AParent == FParent) return;
  if (FParent) {
    // Must come before the removal, since Invalidate marks the area in the current parent and does
    // nothing without one.
    Invalidate();
    FParent->RemoveControl(this);
  }
  if (AParent) AParent->InsertControl(this);
  // InsertControl and RemoveControl have set FParent by now, so this tests the new parent.
  if (FParent) {
    Invalidate();
    FParent->ControlChanged(this);
  }
}

void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  // Invalidate reads the current bounds, so the old area has to be marked before the fields
  // change. Windowed controls skip this because Qt repaints what a moved widget uncovers.
  if (!IsWindowed()) Invalidate(); // the old area
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  BoundsChanged();
  if (!IsWindowed()) Invalidate(); // the new area
  if (FParent) FParent->ControlChanged(this);
}

void TControl::SetAlign(TAlign Value) {
  if (Value == FAlign) return;
  FAlign = Value;
  if (FParent) FParent->AlignControls();
}

void TControl::SetVisible(bool Value) {
  if (Value == FVisible) return;
  if (FVisible) Invalidate();
  FVisible = Value;
  if (FVisible) Invalidate();
  if (FParent) FParent->ControlChanged(this);
}

// Walks up the parent chain: each ancestor must be visible, and the topmost must be a windowed
// control whose Qt widget is on screen. A windowless control without a parent is never showing.
bool TControl::IsShowing() const {
  if (!FVisible) return false;
  if (FParent) return FParent->IsShowing();
  if (auto *w = dynamic_cast<const TWinControl *>(this)) return w->OuterWidget()->isVisible();
  return false;
}

void TControl::SetColor(TColor Value) {
  // An explicit colour ends the inheritance; the parent's later changes no longer reach this
  // control.
  FParentColor = false;
  ChangeColor(Value);
}

void TControl::SetParentColor(bool Value) {
  if (Value == FParentColor) return;
  FParentColor = Value;
  // Switching on takes the parent's colour at once; switching off keeps the present colour.
  if (Value && FParent) ChangeColor(FParent->GetColor());
}

void TControl::ChangeColor(TColor Value) {
  // An unchanged colour also ends the walk down the tree, since the children are told only after a
  // real change.
  if (Value == FColor) return;
  FColor = Value;
  Invalidate();
  ParentColorChanged();
}

void TControl::SetShowHint(bool Value) {
  FParentShowHint = false;
  ChangeShowHint(Value);
}

void TControl::SetParentShowHint(bool Value) {
  FParentShowHint = Value;
  if (Value && FParent) ChangeShowHint(FParent->GetShowHint());
}

void TControl::ChangeShowHint(bool Value) {
  if (Value == FShowHint) return;
  FShowHint = Value;
  ParentShowHintChanged();
}

void TControl::Invalidate() {
  if (!FParent) return;
  const TRect r = GetBoundsRect();
  // An opaque control covers its whole area, so the parent's background need not be erased beneath
  // it.
  FParent->InvalidateRect(&r, !(FControlStyle & csOpaque));
}

void TControl::Update() {
  // A windowed control repaints its own window; a windowless one lives in
  // its parent's.
  if (auto *w = dynamic_cast<TWinControl *>(this))
    w->UpdateWindow();
  else if (FParent)
    FParent->UpdateWindow();
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (FOnMouseDown) FOnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (FOnMouseMove) FOnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (FOnMouseUp) FOnMouseUp(this, Button, Shift, X, Y);
}

void TControl::Click() {
  if (FOnClick) FOnClick(this);
}

void TControl::DblClick() {
  if (FOnDblClick) FOnDblClick(this);
}

// ------------------------------------------------------------- TWinControl

TWinControl::TWinControl() {
  FWidget = new TControlWidget(this, true);
  // Outer widget and client are the same until SetClientWidget separates them.
  FClient = FWidget;
}

TWinControl::~TWinControl() {
  // Children are detached, not deleted. Their widgets must leave FWidget first, because Qt deletes
  // child widgets together with the parent and the child controls would keep dangling pointers.
  for (TControl *c : FControls) {
    c->FParent = nullptr;
    if (auto *w = dynamic_cast<TWinControl *>(c)) {
      w->FWidget->hide();
      w->FWidget->setParent(nullptr);
    }
  }
  FControls.clear();
  if (GetCapture() == FClient) ReleaseCapture();
  delete FWidget; // posted messages still queued for it go with it
  FWidget = nullptr;
  FClient = nullptr;
}

HWND TWinControl::Handle() const {
  return FClient;
}
QWidget *TWinControl::OuterWidget() const {
  return FWidget;
}

void TWinControl::SetClientWidget(TControlWidget *Client) {
  // From now on Handle, invalidation and the Qt parent of new children mean Client; bounds,
  // visibility and the enabled state stay with FWidget.
  FClient = Client;
}

void TWinControl::SetParent(TWinControl *AParent) {
  if (AParent == FParent) return;
  if (FParent) FParent->RemoveControl(this);
  if (AParent) {
    AParent->InsertControl(this);
    // Qt hides a widget when its parent changes, so geometry and visibility are applied again
    // afterwards.
    FWidget->setParent(AParent->Handle());
    FWidget->setGeometry(FLeft, FTop, std::max(FWidth, 0), std::max(FHeight, 0));
    FWidget->setVisible(FVisible);
    AParent->ControlChanged(this);
  } else {
    FWidget->hide();
    FWidget->setParent(nullptr);
  }
}

void TWinControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TWinControl::BoundsChanged() {
  // Qt gets no negative size: a width of -5 gives a widget 0 wide, while FWidth keeps -5.
  FWidget->setGeometry(FLeft, FTop, std::max(FWidth, 0), std::max(FHeight, 0));
  Resized();
}

void TWinControl::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  FWidget->setVisible(Value);
  if (FParent) FParent->ControlChanged(this);
}

void TWinControl::SetEnabled(bool Value) {
  TControl::SetEnabled(Value);
  FWidget->setEnabled(Value);
}

void TWinControl::SetCtl3D(bool Value) {
  if (Value == FCtl3D) return;
  FCtl3D = Value;
  Resized();
  FWidget->update();
}

// Children that take their colour or hint setting from this control follow
// its changes, and their own children after them.
void TWinControl::ParentColorChanged() {
  // ChangeColor rather than SetColor, which would clear FParentColor and cut the child off from
  // later changes.
  for (TControl *c : FControls)
    if (c->FParentColor) c->ChangeColor(FColor);
}

void TWinControl::ParentShowHintChanged() {
  for (TControl *c : FControls)
    if (c->FParentShowHint) c->ChangeShowHint(FShowHint);
}

void TWinControl::InsertControl(TControl *Child) {
  // The end of the list is the top of the stack: painted last and hit first.
  FControls.push_back(Child);
  // Set before the inherited settings are applied, because a colour change invalidates through
  // FParent.
  Child->FParent = this;
  if (Child->FParentColor) Child->ChangeColor(FColor);
  if (Child->FParentShowHint) Child->ChangeShowHint(FShowHint);
}

void TWinControl::RemoveControl(TControl *Child) {
  auto it = std::find(FControls.begin(), FControls.end(), Child);
  if (it != FControls.end()) FControls.erase(it);
  // A control that leaves during a press must get no further mouse calls, so both references to it
  // are dropped.
  if (FMouseControl == Child) FMouseControl = nullptr;
  if (FClickControl == Child) FClickControl = nullptr;
  Child->FParent = nullptr;
  if (!FAligning) AlignControls();
}

TControl *TWinControl::ControlAtPos(TPoint P, bool AllowDisabled, bool AllowWindowed) const {
  // Searches from the top of the stack down. The right and bottom edges are exclusive: a control
  // at Left 10 with Width 5 is hit at 10 to 14. A disabled control that is skipped lets the one
  // beneath it, or the parent, take the mouse.
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl *c = *it;
    if (!c->GetVisible() || (!AllowDisabled && !c->GetEnabled())) continue;
    if (c->IsWindowed() && !AllowWindowed) continue;
    const TRect r = c->GetBoundsRect();
    if (P.X >= r.Left && P.X < r.Right && P.Y >= r.Top && P.Y < r.Bottom) return c;
  }
  return nullptr;
}

// Hands out the client area in list order, each control taking its strip from what is left. In 200
// x 100, an alTop of height 20 gets 0,0 200 x 20, an alLeft of width 50 then gets 0,20 50 x 80,
// and an alClient gets the remaining 50,20 150 x 80. alClient does not reduce the room, so a
// control aligned after it overlaps it.
void TWinControl::AlignControls() {
  if (FAligning) return;
  // Moving children below can lead back here; the flag makes such nested calls, and the one in
  // RemoveControl, do nothing.
  FAligning = true;
  TRect room = GetClientRect();
  for (TControl *c : FControls) {
    if (!c->GetVisible() || c->GetAlign() == alNone) continue;
    const int32_t w = c->GetWidth(), h = c->GetHeight();
    switch (c->GetAlign()) {
    case alTop:
      c->SetBounds(room.Left, room.Top, room.Width(), h);
      room.Top += h;
      break;
    case alBottom:
      c->SetBounds(room.Left, room.Bottom - h, room.Width(), h);
      room.Bottom -= h;
      break;
    case alLeft:
      c->SetBounds(room.Left, room.Top, w, room.Height());
      room.Left += w;
      break;
    case alRight:
      c->SetBounds(room.Right - w, room.Top, w, room.Height());
      room.Right -= w;
      break;
    case alClient:
      c->SetBounds(room.Left, room.Top, room.Width(), room.Height());
      break;
    case alNone:
      break;
    }
  }
  FAligning = false;
}

void TWinControl::Invalidate() {
  // Marks its own whole client area, unlike a windowless control, which marks its rectangle in the
  // parent.
  InvalidateRect(nullptr, true);
}

void TWinControl::InvalidateRect(const TRect *R, bool Erase) {
  FClient->InvalidateClient(R, Erase);
}

void TWinControl::UpdateWindow() {
  FClient->UpdateClient();
}

void TWinControl::PaintHandler(gdi::HDC DC) {
  // Opaque windowless children are cut out of the clip, so the background is not drawn where they
  // will paint anyway. If nothing remains, PaintWindow is skipped.
  const int saved = gdi::SaveDC(DC);
  for (TControl *c : FControls)
    if (!c->IsWindowed() && c->GetVisible() && (c->GetControlStyle() & csOpaque))
      gdi::ExcludeClipRect(DC, c->GetLeft(), c->GetTop(), c->GetLeft() + c->GetWidth(),
                           c->GetTop() + c->GetHeight());
  gdi::RECT box;
  if (gdi::GetClipBox(DC, &box) != gdi::NULLREGION) PaintWindow(DC);
  // The cut-outs must be undone before the children paint, or the opaque ones would be clipped
  // away.
  gdi::RestoreDC(DC, saved);
  PaintControls(DC);
}

void TWinControl::PaintControls(gdi::HDC DC) {
  // An index, with the size read afresh on each pass, tolerates a Paint that adds controls; an
  // iterator might not survive that. The control being painted must outlive its own Paint, as its
  // canvas is used afterwards.
  for (size_t i = 0; i < FControls.size(); ++i) {
    auto *c = dynamic_cast<TGraphicControl *>(FControls[i]);
    if (!c || !c->GetVisible() || c->GetWidth() <= 0 || c->GetHeight() <= 0) continue;
    const gdi::RECT r = c->GetBoundsRect();
    if (!gdi::RectVisible(DC, &r)) continue;
    const int saved = gdi::SaveDC(DC);
    // A control at 30,40 now draws its own 0,0 at the parent's 30,40. The clip rectangle that
    // follows is in these shifted coordinates, so the order matters.
    gdi::OffsetViewportOrgEx(DC, c->GetLeft(), c->GetTop(), nullptr);
    gdi::IntersectClipRect(DC, 0, 0, c->GetWidth(), c->GetHeight());
    c->FCanvas.SetHandle(DC);
    try {
      c->Paint();
    } catch (...) {
      // The device context is shared with the caller, so origin and clip are restored before the
      // exception travels on to the widget's GuardedCall.
      c->FCanvas.SetHandle(nullptr);
      gdi::RestoreDC(DC, saved);
      throw;
    }
    c->FCanvas.SetHandle(nullptr);
    gdi::RestoreDC(DC, saved);
  }
}

void TWinControl::EraseBackground(TMessage &Message) {
  auto dc = reinterpret_cast<gdi::HDC>(Message.WParam);
  TCanvas canvas;
  canvas.SetHandle(dc);
  canvas.GetBrush().SetColor(ColorToRGB(FColor));
  canvas.FillRect(GetClientRect());
  // The device context is only borrowed from the message, so the canvas lets go of it before it is
  // destroyed.
  canvas.SetHandle(nullptr);
  Message.Result = 1;
}

void TWinControl::WndProc(TMessage &Message) {
  // An override handles its own messages and passes the rest here, as TButtonControl does.
  DefaultHandler(Message);
}

void TWinControl::DefaultHandler(TMessage &Message) {
  switch (Message.Msg) {
  case WM_SETCURSOR:
    DefaultSetCursor(Message);
    break;
  case WM_ERASEBKGND:
    EraseBackground(Message);
    break;
  default:
    // Zero means not handled; a sender that expects a brush, for instance, reads it as none.
    Message.Result = 0;
    break;
  }
}

void TWinControl::DefaultSetCursor(TMessage &Message) {
  Message.Result = 0;
  if (HWND(Message.WParam) != Handle() || (Message.LParam & 0xFFFF) != HTCLIENT) return;
  // The first cursor other than crDefault wins: the screen's, that of the windowless child under
  // the mouse, then this control's. If all are crDefault, the arrow is shown.
  TCursor cursor = Screen().GetCursor();
  if (cursor == crDefault) {
    TPoint p;
    GetCursorPos(&p);
    ScreenToClient(Handle(), &p);
    TControl *c = ControlAtPos(p, false, false);
    if (c) cursor = c->GetCursor();
    if (cursor == crDefault) cursor = GetCursor();
  }
  ui::SetCursor(Screen().Cursors(cursor == crDefault ? crArrow : cursor));
  Message.Result = 1;
}

void TWinControl::DispatchMouse(int Kind, TMouseButton Button, TShiftState Shift, int32_t X,
                                int32_t Y, bool ButtonsLeft) {
  const TPoint p{X, Y};
  // The control that took the press keeps the mouse until the last button is up, even when the
  // pointer leaves it; otherwise the topmost enabled windowless child or this control is chosen.
  TControl *target = FMouseControl;
  if (!target) {
    target = ControlAtPos(p, false, false);
    if (!target) target = this;
  }
  // For a target at 30,40 the point 35,42 becomes 5,2. During a drag the result can be negative or
  // beyond the control's size.
  const TPoint local = target == this ? p : TPoint{X - target->GetLeft(), Y - target->GetTop()};
  switch (Kind) {
  case MouseKindDown:
  case MouseKindDblClick:
    FMouseControl = target;
    if (Kind == MouseKindDblClick) {
      // DblClick needs csDoubleClicks, but MouseDown follows in either case, with ssDouble added.
      if (target->GetControlStyle() & csDoubleClicks) target->DblClick();
      Shift |= ssDouble;
    }
    // A click needs a left press and release on the same control; pressing another button in
    // between cancels it.
    FClickControl = Button == mbLeft ? target : nullptr;
    target->MouseDown(Button, Shift, local.X, local.Y);
    break;
  case MouseKindMove:
    target->MouseMove(Shift, local.X, local.Y);
    break;
  case MouseKindUp: {
    // The handlers may remove the control: decide the click before them.
    const bool click = FClickControl == target && Button == mbLeft &&
                       (target->GetControlStyle() & csClickEvents) && local.X >= 0 &&
                       local.Y >= 0 && local.X < target->GetWidth() &&
                       local.Y < target->GetHeight();
    // Released before the handlers run, so that mouse events they cause are routed afresh. While
    // another button is held the target stays.
    if (!ButtonsLeft) {
      FMouseControl = nullptr;
      FClickControl = nullptr;
    }
    target->MouseUp(Button, Shift, local.X, local.Y);
    if (click) {
      // Only if the control is still ours after the handlers.
      for (TControl *c : FControls)
        if (c == target) target->Click();
      // This control is not in its own list, so the loop above cannot find it.
      if (target == this) Click();
    }
    break;
  }
  }
}

} // namespace ui
