/*
 * Carries messages and Qt events to the control that owns a widget. Posted messages wait in Qt's
 * event queue and reach WndProc through HandleEvent, while sent ones call WndProc at once. Paint,
 * mouse and tooltip events of a client widget become calls on its owner, all inside one
 * GuardedCall. InvalidateClient collects a region and an erase request, which the next paint takes
 * away again.
 */
#include "platform/ui/ControlWidget.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include "platform/gdi/GdiDC.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Desktop.h"

namespace ui {

QEvent::Type TMessageEvent::EventType() {
  // Registered once, on the first call, so that posting and receiving compare the same number.
  static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
  return type;
}

namespace {

TControlWidget *ControlWidgetOf(HWND Window) {
  return dynamic_cast<TControlWidget *>(Window);
}

TMouseButton ButtonOf(Qt::MouseButton B) {
  switch (B) {
  case Qt::RightButton:
    return mbRight;
  case Qt::MiddleButton:
    return mbMiddle;
  default:
    return mbLeft;
  }
}

TShiftState ShiftOf(Qt::KeyboardModifiers M, Qt::MouseButtons B) {
  TShiftState s = 0;
  if (M & Qt::ShiftModifier) s |= ssShift;
  if (M & Qt::AltModifier) s |= ssAlt;
  if (M & Qt::ControlModifier) s |= ssCtrl;
  if (B & Qt::LeftButton) s |= ssLeft;
  if (B & Qt::RightButton) s |= ssRight;
  if (B & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

uint64_t AreaOf(const QRegion &R) {
  uint64_t a = 0;
  // The rectangles of a QRegion do not overlap, so no pixel is counted twice.
  for (const QRect &r : R)
    a += uint64_t(r.width()) * uint64_t(r.height());
  return a;
}

} // namespace

bool PostMessage(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (!Window) return false;
  auto *e = new TMessageEvent(Msg, WParam, LParam, nullptr);
  // This has to precede postEvent: from then on Qt owns the event and may deliver and delete it at
  // any time.
  PublishPostedEvent(e);
  QCoreApplication::postEvent(Window, e);
  return true;
}

bool PostMessage(HWND Window, UINT Msg, WPARAM WParam, std::unique_ptr<TObject> Payload) {
  if (!Window) return false;
  // The address is read before the move, which leaves Payload null. The event then owns the
  // object; with a null Window it is freed on return.
  const LPARAM l = LPARAM(Payload.get());
  auto *e = new TMessageEvent(Msg, WParam, l, std::move(Payload));
  PublishPostedEvent(e);
  QCoreApplication::postEvent(Window, e);
  return true;
}

LRESULT SendMessage(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
  TControlWidget *w = ControlWidgetOf(Window);
  // Null and widgets that are not a TControlWidget have no WndProc to call and answer 0.
  if (!w) return 0;
  TMessage m;
  m.Msg = Msg;
  m.WParam = WParam;
  m.LParam = LParam;
  w->Owner()->WndProc(m);
  return m.Result;
}

HWND GetForegroundWindow() {
  return QApplication::activeWindow();
}

bool SetForegroundWindow(HWND Window) {
  if (!Window) return false;
  Session().Activate(Window->window());
  return true;
}

TControlWidget::TControlWidget(TWinControl *Owner, bool IsClient, QWidget *Parent)
    : QWidget(Parent), FOwner(Owner), FIsClient(IsClient) {
  // The control paints every pixel itself; erasing is its WM_ERASEBKGND.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  // Without tracking, Qt reports moves only while a button is held, and hovering would neither set
  // the cursor nor reach MouseMove.
  setMouseTracking(true);
}

TControlWidget::~TControlWidget() = default;

void TControlWidget::InvalidateClient(const TRect *R, bool Erase) {
  // A later call with Erase false does not withdraw an earlier request.
  if (Erase) FErase = true;
  if (!R) {
    FInvalid = QRegion(rect());
    update();
    return;
  }
  QRect q(R->Left, R->Top, R->Right - R->Left, R->Bottom - R->Top);
  if (q.isEmpty()) return;
  // At a fractional device pixel ratio the edges of an update fall inside
  // device pixels, which keep a trace of what was there: a pixel more.
  const qreal ratio = devicePixelRatioF();
  // At a ratio of 1.5 columns 10 to 19 grow to 9 to 20; at 1 or 2 they stay as they are.
  if (ratio != qreal(qRound(ratio))) q.adjust(-1, -1, 1, 1);
  const QRect c = q.intersected(rect());
  if (c.isEmpty()) return;
  FInvalid += c;
  update(c);
}

void TControlWidget::UpdateClient() {
  if (FInvalid.isEmpty() || !isVisible()) return;
  // A copy, because the paint event subtracts from FInvalid while repaint is still using the
  // region.
  const QRegion r = FInvalid;
  repaint(r);
}

bool TControlWidget::event(QEvent *Event) {
  bool handled = false;
  // After an exception the event counts as handled, so QWidget does not process it a second time.
  if (!GuardedCall([&] { handled = HandleEvent(Event); })) return true;
  return handled || QWidget::event(Event);
}

bool TControlWidget::HandleEvent(QEvent *Event) {
  AcquirePostedEvent(Event);
  if (Event->type() == TMessageEvent::EventType()) {
    TMessage m = static_cast<TMessageEvent *>(Event)->ToMessage();
    FOwner->WndProc(m);
    return true;
  }
  // The owner sees the event first, for outer and client widgets alike, and can keep even a paint
  // from the code below.
  if (FOwner->WidgetEvent(this, Event)) return true;
  if (!FIsClient) return false;
  switch (Event->type()) {
  case QEvent::Paint: {
    auto *pe = static_cast<QPaintEvent *>(Event);
    const QRegion region = pe->region();
    // Unmarked before any handler runs, so an area invalidated during the paint stays marked for
    // the next one.
    FInvalid -= region;
    FOwner->FPaintedPixels += AreaOf(region);
    QPainter painter(this);
    gdi::HDC dc = gdi::CreatePainterDC(painter, width(), height());
    gdi::SetDCSystemClip(dc, &region);
    struct Release {
      gdi::HDC DC;
      // Locals are destroyed in reverse order, so the device context goes before the painter it
      // draws through, also when a handler throws.
      ~Release() { gdi::DeleteDC(DC); }
    } release{dc};
    if (FErase) {
      FErase = false;
      SendMessage(this, WM_ERASEBKGND, WPARAM(dc), 0);
    }
    FOwner->PaintHandler(dc);
    return true;
  }
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
    Mouse(Event);
    return true;
  case QEvent::ToolTip: {
    auto *he = static_cast<QHelpEvent *>(Event);
    // Windowed children are left out here because their own widgets receive the tooltip event.
    TControl *c = FOwner->ControlAtPos({he->pos().x(), he->pos().y()}, false, false);
    if (!c) c = FOwner;
    if (c->GetShowHint() && !c->GetHint().empty())
      QToolTip::showText(he->globalPos(), QString::fromStdString(c->GetHint()), this);
    else
      QToolTip::hideText();
    return true;
  }
  default:
    return false;
  }
}

void TControlWidget::Mouse(QEvent *Event) {
  auto *me = static_cast<QMouseEvent *>(Event);
  const QPoint p = me->position().toPoint();
  SetCursorTarget(this);
  // Qt's buttons() is the state after the event: a release no longer includes the button just let
  // go.
  const TShiftState shift = ShiftOf(me->modifiers(), me->buttons());
  switch (Event->type()) {
  case QEvent::MouseButtonPress:
    FOwner->DispatchMouse(MouseKindDown, ButtonOf(me->button()), shift, p.x(), p.y(), true);
    break;
  // Qt sends this in place of the second press, so it must also do the work of a MouseDown.
  case QEvent::MouseButtonDblClick:
    FOwner->DispatchMouse(MouseKindDblClick, ButtonOf(me->button()), shift, p.x(), p.y(), true);
    break;
  case QEvent::MouseButtonRelease:
    FOwner->DispatchMouse(MouseKindUp, ButtonOf(me->button()), shift, p.x(), p.y(),
                          me->buttons() != Qt::NoButton);
    break;
  default:
    // Without a button held or a capture the window chooses the cursor.
    if (me->buttons() == Qt::NoButton && !GetCapture())
      SendMessage(this, WM_SETCURSOR, WPARAM(static_cast<QWidget *>(this)),
                  LPARAM(HTCLIENT | (WM_MOUSEMOVE << 16)));
    FOwner->DispatchMouse(MouseKindMove, mbLeft, shift, p.x(), p.y(), true);
    break;
  }
}

} // namespace ui
