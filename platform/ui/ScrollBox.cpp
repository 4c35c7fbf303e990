/*
 * Scrolls by shifting the child controls, and derives ranges, shown bars and client size from
 * their bounds. A new position, set by code or by the Qt bar, goes through SetPosition, which
 * passes the difference to ScrollBy. Changes of children, size or options lead to
 * UpdateScrollBars, which calls SetPosition when a position no longer fits. FScrolling and
 * FUpdating keep these paths from re-entering layout halfway, and blocked signals keep values set
 * by code from returning as user scrolling.
 */
#include "platform/ui/ScrollBox.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/ControlWidget.h"
#include "platform/ui/Metrics.h"

namespace ui {

TControlScrollBar::TControlScrollBar(TScrollBox &Control, bool Horizontal)
    : FControl(Control), FHorizontal(Horizontal) {}

void TControlScrollBar::SetPosition(int32_t Value) {
  const int32_t client = FHorizontal ? FControl.FClientWidth : FControl.FClientHeight;
  const int32_t maxPos = std::max<int32_t>(0, FRange - client);
  Value = std::clamp<int32_t>(Value, 0, maxPos);
  if (Value == FPosition) return;
  // Going from position 10 to 30 gives -20: the content moves left or up as the position grows.
  const int32_t delta = FPosition - Value;
  FPosition = Value;
  if (FBar) {
    const QSignalBlocker block(FBar);
    FBar->setValue(Value);
  }
  if (FHorizontal)
    FControl.ScrollBy(delta, 0);
  else
    FControl.ScrollBy(0, delta);
}

void TControlScrollBar::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  FControl.UpdateScrollBars();
}

TScrollBox::TScrollBox() : FHorz(*this, true), FVert(*this, false) {
  // The outer widget carries the border and the bars; the client is inside.
  OuterWidget()->setMouseTracking(false);
  auto *client = new TControlWidget(this, true, OuterWidget());
  static_cast<TControlWidget *>(OuterWidget())->SetIsClient(false);
  SetClientWidget(client);
  for (TControlScrollBar *b : {&FHorz, &FVert}) {
    b->FBar = new QScrollBar(b->FHorizontal ? Qt::Horizontal : Qt::Vertical, OuterWidget());
    b->FBar->hide();
    QObject::connect(b->FBar, &QScrollBar::valueChanged,
                     [b](int v) { GuardedCall([&] { b->SetPosition(v); }); });
  }
  client->show();
  // Comes last because it sets the geometry of the client and both bars, which must exist by now.
  UpdateScrollBars();
}

TScrollBox::~TScrollBox() = default;

void TScrollBox::SetBorderStyle(TBorderStyle Value) {
  if (Value == FBorderStyle) return;
  FBorderStyle = Value;
  UpdateScrollBars();
  OuterWidget()->update();
}

void TScrollBox::SetAutoScroll(bool Value) {
  if (Value == FAutoScroll) return;
  FAutoScroll = Value;
  UpdateScrollBars();
}

int32_t TScrollBox::BorderWidth() const {
  if (FBorderStyle != bsSingle) return 0;
  return FCtl3D ? 2 : 1;
}

TRect TScrollBox::GetClientRect() const {
  return {0, 0, FClientWidth, FClientHeight};
}

void TScrollBox::ScrollBy(int32_t DX, int32_t DY) {
  if (DX == 0 && DY == 0) return;
  // Makes ControlChanged return early, so nothing is aligned or measured while some children have
  // moved and others have not. The loop runs over a copy, which stays valid if a move changes
  // FControls.
  FScrolling = true;
  try {
    // Children are moved as they are: the ranges are those of the content.
    for (TControl *c : std::vector<TControl *>(FControls))
      c->SetBounds(c->GetLeft() + DX, c->GetTop() + DY, c->GetWidth(), c->GetHeight());
  } catch (...) {
    // Left set, the flag would make every later change of a child go unnoticed.
    FScrolling = false;
    throw;
  }
  FScrolling = false;
  InvalidateRect(nullptr, false);
}

void TScrollBox::ControlChanged(TControl *Child) {
  if (FScrolling) return;
  AlignControls();
  UpdateScrollBars();
}

void TScrollBox::Resized() {
  // Bars first, so that GetClientRect already reports the new size when the children are aligned.
  UpdateScrollBars();
  AlignControls();
}

void TScrollBox::UpdateScrollBars() {
  if (FUpdating) return;
  FUpdating = true;
  const int32_t frame = BorderWidth();
  const int32_t w0 = std::max<int32_t>(0, FWidth - 2 * frame);
  const int32_t h0 = std::max<int32_t>(0, FHeight - 2 * frame);
  const int32_t sv = GetSystemMetrics(SM_CXVSCROLL);
  const int32_t sh = GetSystemMetrics(SM_CYHSCROLL);
  int64_t rh = 0, rv = 0;
  if (FAutoScroll)
    for (TControl *c : FControls) {
      // Aligned children take their bounds from the client area, so counting them would make the
      // range depend on the size it helps to decide.
      if (!c->GetVisible() || c->GetAlign() != alNone) continue;
      // Adding the position turns shifted client coordinates back into content coordinates: with
      // position 100, a child at Left 200 and 50 wide ends at 350. The sum is taken in 64 bits and
      // capped below.
      rh = std::max<int64_t>(rh, int64_t(c->GetLeft()) + c->GetWidth() + FHorz.FPosition);
      rv = std::max<int64_t>(rv, int64_t(c->GetTop()) + c->GetHeight() + FVert.FPosition);
    }
  // Without auto-scroll both ranges are 0, which hides the bars and brings the positions back to 0
  // at the end.
  FHorz.FRange = int32_t(std::min<int64_t>(rh, INT32_MAX));
  FVert.FRange = int32_t(std::min<int64_t>(rv, INT32_MAX));
  bool hb = false, vb = false;
  // A shown bar takes room from the other axis, hence two passes. With a 200 x 200 area, 16-pixel
  // bars and content of 190 x 300, the first pass shows only the vertical bar; the second finds
  // 190 > 184 and shows both.
  for (int pass = 0; pass < 2; ++pass) {
    hb = FHorz.FVisible && FHorz.FRange > w0 - (vb ? sv : 0);
    vb = FVert.FVisible && FVert.FRange > h0 - (hb ? sh : 0);
  }
  FHorz.FShown = hb;
  FVert.FShown = vb;
  FClientWidth = std::max<int32_t>(0, w0 - (vb ? sv : 0));
  FClientHeight = std::max<int32_t>(0, h0 - (hb ? sh : 0));
  Handle()->setGeometry(frame, frame, FClientWidth, FClientHeight);
  FHorz.FBar->setGeometry(frame, frame + FClientHeight, FClientWidth, sh);
  FVert.FBar->setGeometry(frame + FClientWidth, frame, sv, FClientHeight);
  FHorz.FBar->setVisible(hb);
  FVert.FBar->setVisible(vb);
  FUpdating = false;
  // Positions beyond the new ranges come back; the children move with them.
  for (TControlScrollBar *b : {&FHorz, &FVert}) {
    const int32_t client = b->FHorizontal ? FClientWidth : FClientHeight;
    const int32_t maxPos = std::max<int32_t>(0, b->FRange - client);
    {
      const QSignalBlocker block(b->FBar);
      // Shrinking the range makes Qt clamp its own value; unblocked, that signal would call
      // SetPosition from in here.
      b->FBar->setRange(0, maxPos);
      b->FBar->setPageStep(std::max<int32_t>(1, client));
      b->FBar->setSingleStep(b->FIncrement);
      b->FBar->setValue(std::min(b->FPosition, maxPos));
    }
    // FPosition still holds the old value, which is how SetPosition knows how far to move the
    // children. If the client grows from 200 to 300 with range 500, position 300 becomes 200 and
    // the children move by +100.
    if (b->FPosition > maxPos) b->SetPosition(maxPos);
  }
}

bool TScrollBox::WidgetEvent(QWidget *Widget, QEvent *Event) {
  if (Widget != OuterWidget() || Event->type() != QEvent::Paint) return false;
  // The border, and the corner between two shown bars.
  QPainter p(Widget);
  const QRect r = Widget->rect();
  const QColor face = QColor::fromRgb(0xC0, 0xC0, 0xC0);
  if (FHorz.FShown && FVert.FShown) {
    const int32_t f = BorderWidth();
    // The size reaches past the widget and is clipped there; the frame is drawn afterwards, over
    // any part that covers the border.
    p.fillRect(f + FClientWidth, f + FClientHeight, r.width(), r.height(), face);
  }
  const int32_t f = BorderWidth();
  if (f == 0) return true;
  const QColor shadow(0x80, 0x80, 0x80), light(0xFF, 0xFF, 0xFF), dark(0, 0, 0), mid(face);
  auto frame = [&](int inset, QColor topLeft, QColor bottomRight) {
    const int x0 = inset, y0 = inset, x1 = r.width() - 1 - inset, y1 = r.height() - 1 - inset;
    p.setPen(topLeft);
    p.drawLine(x0, y0, x1, y0);
    p.drawLine(x0, y0, x0, y1);
    // Drawn second, so the top right and bottom left corner pixels take this colour.
    p.setPen(bottomRight);
    p.drawLine(x0, y1, x1, y1);
    p.drawLine(x1, y0, x1, y1);
  };
  if (f == 1) {
    frame(0, dark, dark);
  } else {
    frame(0, shadow, light);
    // The second ring lies one pixel further in; together they fill the width of 2 that
    // BorderWidth reports.
    frame(1, dark, mid);
  }
  return true;
}

} // namespace ui
