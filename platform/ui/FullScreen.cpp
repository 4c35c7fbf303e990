#include "platform/ui/FullScreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/ui/Desktop.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Metrics.h"

namespace ui {

TRect PrimaryScreenRect() {
  QPoint origin;
  if (QScreen *s = QGuiApplication::primaryScreen()) origin = s->geometry().topLeft();
  const int32_t w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  return {origin.x(), origin.y(), origin.x() + w, origin.y() + h};
}

void CoverPrimaryScreen(TForm &Form) {
  Form.SetBorderStyle(bsNone);
  Form.SetFormStyle(fsStayOnTop);
  const TRect r = PrimaryScreenRect();
  QWidget *w = Form.OuterWidget();
  w->setMinimumSize(0, 0);
  w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if (!CanPlaceWindows()) {
    // Only the compositor places windows: a full-screen one is asked for on
    // the output the user works on, the one whose picture it shows.
    if (QScreen *s = WorkScreen()) {
      w->setScreen(s);
      const QRect g = s->geometry();
      Form.SetBounds(g.x(), g.y(), g.width(), g.height());
    }
    w->setWindowState(w->windowState() | Qt::WindowFullScreen);
    return;
  }
  Form.SetBounds(r.Left, r.Top, r.Width(), r.Height());
  w->setFixedSize(r.Width(), r.Height());
}

} // namespace ui
