#include "platform/ui/Forms.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/ui/ControlWidget.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/WindowFrames.h"
#include "platform/ui/X11Desktop.h"

namespace ui {

namespace {

// QT_LOGGING_RULES="quillmark.frames.debug=true" tells how each wait before
// a hiding ended.
Q_LOGGING_CATEGORY(FramesLog, "quillmark.frames", QtWarningMsg)

// The virtual-key code of a Qt key (letters and digits are their ASCII).
uint16_t VirtualKeyOf(int Key) {
  if (Key >= Qt::Key_A && Key <= Qt::Key_Z) return uint16_t('A' + (Key - Qt::Key_A));
  if (Key >= Qt::Key_0 && Key <= Qt::Key_9) return uint16_t('0' + (Key - Qt::Key_0));
  if (Key >= Qt::Key_F1 && Key <= Qt::Key_F24) return uint16_t(0x70 + (Key - Qt::Key_F1));
  switch (Key) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return 0x0D;
  case Qt::Key_Escape:
    return 0x1B;
  case Qt::Key_Tab:
    return 0x09;
  case Qt::Key_Backspace:
    return 0x08;
  case Qt::Key_Space:
    return 0x20;
  case Qt::Key_Left:
    return 0x25;
  case Qt::Key_Up:
    return 0x26;
  case Qt::Key_Right:
    return 0x27;
  case Qt::Key_Down:
    return 0x28;
  case Qt::Key_Shift:
    return 0x10;
  case Qt::Key_Control:
    return 0x11;
  case Qt::Key_Alt:
    return 0x12;
  default:
    return 0;
  }
}

// Watches a window for the signs that its last frame callback has been
// handled: the delivery of an update request, or (when Qt had given up
// waiting for that frame and marked the window unexposed) the window
// becoming exposed again.
class TFrameWatch : public QObject {
public:
  explicit TFrameWatch(QWindow *Window) : FWindow(Window), FWasExposed(Window->isExposed()) {}
  bool GetDone() const { return FDone; }

protected:
  bool eventFilter(QObject *, QEvent *Event) override {
    if (Event->type() == QEvent::UpdateRequest) {
      FDone = true;
    } else if (Event->type() == QEvent::Expose) {
      const bool exposed = FWindow->isExposed();
      if (exposed && !FWasExposed) FDone = true;
      FWasExposed = exposed;
    }
    return false;
  }

private:
  QWindow *FWindow;
  bool FWasExposed;
  bool FDone = false;
};

// The caption a form draws itself: a tool window's thin one, its title from
// the left, cut at the end where it does not fit.
constexpr int32_t OwnCaptionHeight = 18;
constexpr int32_t OwnCaptionPad = 4;

QFont OwnCaptionFont(const QWidget *Widget) {
  QFont font = Widget->font();
  font.setBold(true);
  font.setPixelSize(11);
  return font;
}

} // namespace

void StopPaintingForHiding(QWidget *TopLevel) {
  if (!TopLevel || !TopLevel->isVisible() || !IsWaylandSession()) return;
  // Nothing the widgets do from here on commits a new frame.
  TopLevel->setUpdatesEnabled(false);
  QWindow *window = TopLevel->windowHandle();
  if (!window) return;
  TFrameWatch watch(window);
  window->installEventFilter(&watch);
  bool timedOut = false;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [&timedOut] { timedOut = true; });
  limit.start(window->isExposed() ? FrameWaitLongMs : FrameWaitShortMs);
  window->requestUpdate();
  // Not an event loop of its own: one that starts after the application was
  // told to quit returns at once. The user's input waits.
  while (!watch.GetDone() && !timedOut)
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::WaitForMoreEvents);
  window->removeEventFilter(&watch);
  qCDebug(FramesLog) << "before hiding" << window->title() << ":"
                     << (watch.GetDone() ? "frame handled" : "no frame answer in time");
}

void ResumePainting(QWidget *TopLevel) {
  if (TopLevel && !TopLevel->updatesEnabled()) TopLevel->setUpdatesEnabled(true);
}

TForm::TForm() {
  FVisible = false;
  FWidth = 320;
  FHeight = 240;
  OuterWidget()->resize(FWidth, FHeight);
  ApplyFlags();
}

TForm::~TForm() {
  if (FInModal) FModalResult = mrCancel;
  // Its window goes with it: the same care as on hiding.
  if (OuterWidget()->isVisible()) Hide();
}

void TForm::SetCaption(const std::string &Value) {
  FCaption = Value;
  OuterWidget()->setWindowTitle(QString::fromStdString(Value));
  if (FCaptionClient) OuterWidget()->update(0, 0, FWidth, GetOwnCaptionHeight());
}

void TForm::SetBorderStyle(TBorderStyle Value) {
  if (Value == FBorderStyle) return;
  FBorderStyle = Value;
  ApplyFlags();
}

void TForm::SetFormStyle(TFormStyle Value) {
  if (Value == FFormStyle) return;
  FFormStyle = Value;
  ApplyFlags();
}

void TForm::ApplyFlags() {
  QWidget *w = OuterWidget();
  const bool shown = w->isVisible();
  Qt::WindowFlags f = Qt::Window;
  switch (FBorderStyle) {
  case bsNone:
    f |= Qt::FramelessWindowHint;
    break;
  case bsToolWindow:
    // Where the program draws the frames, the toolkit's frame would cut the
    // title at both ends and add buttons: the form draws its own caption
    // (decided before the form has controls, which sit in its client).
    if (!FCaptionClient && FControls.empty() && ProgramDrawsFrames()) UseOwnCaption();
    f = FCaptionClient ? Qt::Tool | Qt::FramelessWindowHint
                       : Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    break;
  case bsSizeToolWin:
    f = Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    break;
  case bsDialog:
    f |= Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;
    break;
  default:
    break;
  }
  if (FFormStyle == fsStayOnTop) f |= Qt::WindowStaysOnTopHint;
  // New flags replace the shown window with a new one.
  StopPaintingForHiding(w);
  w->setWindowFlags(f);
  if (shown) w->show();
  ResumePainting(w);
}

void TForm::Center() {
  // On the screen the user works on.
  const TRect s = Session().WorkScreenRect();
  if (s.Width() > 0 && s.Height() > 0)
    SetBounds(s.Left + (s.Width() - FWidth) / 2,
              s.Top + (s.Height() - FHeight - GetOwnCaptionHeight()) / 2, FWidth, FHeight);
}

int32_t TForm::GetOwnCaptionHeight() const {
  return FCaptionClient && FBorderStyle == bsToolWindow ? OwnCaptionHeight : 0;
}

std::string TForm::GetOwnCaptionText() const {
  if (!GetOwnCaptionHeight()) return {};
  const QFontMetrics metrics(OwnCaptionFont(OuterWidget()));
  return metrics
      .elidedText(QString::fromStdString(FCaption), Qt::ElideRight, FWidth - 2 * OwnCaptionPad)
      .toStdString();
}

void TForm::UseOwnCaption() {
  auto *outer = static_cast<TControlWidget *>(OuterWidget());
  FCaptionClient = new TControlWidget(this, true, outer);
  outer->SetIsClient(false);
  outer->setMouseTracking(false);
  SetClientWidget(FCaptionClient);
  FCaptionClient->show();
}

void TForm::PlaceWindow() {
  QWidget *outer = OuterWidget();
  const int32_t caption = GetOwnCaptionHeight();
  if (FCaptionClient) {
    // A window of fixed size stays fixed, with its caption added.
    if (outer->minimumSize() == outer->maximumSize())
      outer->setFixedSize(FWidth, FHeight + caption);
    FCaptionClient->setGeometry(0, caption, FWidth, FHeight);
  }
  outer->setGeometry(FLeft, FTop, FWidth, FHeight + caption);
}

void TForm::BoundsChanged() {
  if (!FCaptionClient) {
    TWinControl::BoundsChanged();
    return;
  }
  PlaceWindow();
  Resized();
}

void TForm::PaintOwnCaption(QWidget *Outer) {
  const int32_t caption = GetOwnCaptionHeight();
  if (!caption) return;
  QPainter painter(Outer);
  const bool active = Outer->isActiveWindow();
  // The classic scheme's active and inactive captions.
  painter.fillRect(0, 0, Outer->width(), caption,
                   active ? QColor(0, 0, 128) : QColor(128, 128, 128));
  painter.setFont(OwnCaptionFont(Outer));
  painter.setPen(active ? QColor(255, 255, 255) : QColor(192, 192, 192));
  painter.drawText(QRect(OwnCaptionPad, 0, Outer->width() - 2 * OwnCaptionPad, caption),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(GetOwnCaptionText()));
}

void TForm::Show() {
  if (FPosition == poScreenCenter && !OuterWidget()->isVisible()) Center();
  FVisible = true;
  ResumePainting(OuterWidget());
  PlaceWindow();
  OuterWidget()->show();
  // A tool window has no minimise or maximise button, nor a sizing frame.
  if (FBorderStyle == bsToolWindow) x11::OfferMoveOnly(OuterWidget());
  if (FOnShow) FOnShow(this);
}

void TForm::Hide() {
  FVisible = false;
  StopPaintingForHiding(OuterWidget());
  OuterWidget()->hide();
  ResumePainting(OuterWidget());
}

void TForm::Close() {
  OuterWidget()->close();
}

void TForm::SetModalResult(TModalResult Value) {
  FModalResult = Value;
}

TModalResult TForm::ShowModal() {
  FModalResult = mrNone;
  OuterWidget()->setWindowModality(Qt::ApplicationModal);
  KeepAboveOurWindows(OuterWidget());
  Show();
  // A modal run takes the focus, as a dialog does when it opens.
  OuterWidget()->activateWindow();
  FInModal = true;
  QEventLoop loop;
  while (FModalResult == mrNone && OuterWidget()->isVisible())
    loop.processEvents(QEventLoop::WaitForMoreEvents);
  FInModal = false;
  if (FModalResult == mrNone) FModalResult = mrCancel;
  Hide();
  OuterWidget()->setWindowModality(Qt::NonModal);
  return FModalResult;
}

void TForm::DoClose(TCloseAction &) {}

void TForm::PaintWindow(gdi::HDC DC) {
  TCanvas canvas;
  canvas.SetHandle(DC);
  canvas.GetBrush().SetColor(ColorToRGB(FColor));
  canvas.FillRect(GetClientRect());
  canvas.SetHandle(nullptr);
}

bool TForm::WidgetEvent(QWidget *Widget, QEvent *Event) {
  switch (Event->type()) {
  case QEvent::Close: {
    // Before the handlers: one that ends the program makes waiting impossible.
    if (Widget == OuterWidget()) StopPaintingForHiding(Widget);
    TCloseAction action = caHide;
    DoClose(action);
    if (action == caNone) {
      ResumePainting(OuterWidget());
      Event->ignore();
      return true;
    }
    FVisible = false;
    if (FInModal && FModalResult == mrNone) FModalResult = mrCancel;
    Event->accept();
    return false;
  }
  case QEvent::KeyPress: {
    auto *ke = static_cast<QKeyEvent *>(Event);
    uint16_t key = VirtualKeyOf(ke->key());
    TShiftState shift = 0;
    if (ke->modifiers() & Qt::ShiftModifier) shift |= ssShift;
    if (ke->modifiers() & Qt::AltModifier) shift |= ssAlt;
    if (ke->modifiers() & Qt::ControlModifier) shift |= ssCtrl;
    if (key && FOnKeyPress && !ke->text().isEmpty()) {
      char c = ke->text().toLatin1().at(0);
      FOnKeyPress(this, c);
    }
    return true;
  }
  case QEvent::Hide:
    // Hidden after a close: it may paint when it comes back.
    if (Widget == OuterWidget()) ResumePainting(Widget);
    return false;
  case QEvent::Resize:
    // With a caption of its own the form places its windows itself.
    if (Widget == OuterWidget() && Widget->isWindow() && !FCaptionClient &&
        (Widget->width() != FWidth || Widget->height() != FHeight)) {
      FWidth = Widget->width();
      FHeight = Widget->height();
      Resized();
    }
    return false;
  case QEvent::Paint:
    if (FCaptionClient && Widget == OuterWidget()) {
      PaintOwnCaption(Widget);
      return true;
    }
    return false;
  case QEvent::MouseButtonPress:
    // The caption moves the window, as a frame's does.
    if (FCaptionClient && Widget == OuterWidget()) {
      if (static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton && Widget->windowHandle())
        Widget->windowHandle()->startSystemMove();
      return true;
    }
    return false;
  case QEvent::WindowActivate:
  case QEvent::WindowDeactivate:
    if (FCaptionClient && Widget == OuterWidget())
      Widget->update(0, 0, Widget->width(), GetOwnCaptionHeight());
    return false;
  case QEvent::Move:
    if (Widget == OuterWidget() && Widget->isWindow()) {
      FLeft = Widget->x();
      FTop = Widget->y();
    }
    return false;
  default:
    return false;
  }
}

} // namespace ui
