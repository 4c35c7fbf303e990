/*
 * Keeps a window's extended style in a Qt dynamic property and mirrors its transparent bit into
 * the opaque-paint attribute, while the two repaint functions answer false for null or anything
 * but a TControlWidget.
 */
#include "platform/ui/WindowStyles.h"

#include <QVariant>
#include <QWidget>

#include "platform/ui/ControlWidget.h"

namespace ui {

namespace {
constexpr const char *ExStyleProperty = "ui.exstyle";

TControlWidget *ControlWidgetOf(HWND Window) {
  return dynamic_cast<TControlWidget *>(Window);
}
} // namespace

LONG GetWindowLong(HWND Window, int Index) {
  if (!Window || Index != GWL_EXSTYLE) return 0;
  // A property never set yields an invalid QVariant, which reads as 0.
  return Window->property(ExStyleProperty).toInt();
}

LONG SetWindowLong(HWND Window, int Index, LONG Value) {
  if (!Window || Index != GWL_EXSTYLE) return 0;
  const LONG old = GetWindowLong(Window, Index);
  Window->setProperty(ExStyleProperty, QVariant(int(Value)));
  // Qt paints the parent under a widget that does not claim to be opaque.
  const bool seeThrough = Value & WS_EX_TRANSPARENT;
  // Equal means out of step, since the attribute must be the opposite of seeThrough. Setting 0x20
  // on an opaque widget compares true with true, so it is cleared and repainted; setting it again
  // changes nothing.
  if (Window->testAttribute(Qt::WA_OpaquePaintEvent) == seeThrough) {
    Window->setAttribute(Qt::WA_OpaquePaintEvent, !seeThrough);
    Window->update();
  }
  return old;
}

bool GetUpdateErase(HWND Window) {
  TControlWidget *w = ControlWidgetOf(Window);
  // A pending erase counts only while some area is still invalid.
  return w && !w->InvalidRegion().isEmpty() && w->ErasePending();
}

bool ValidateRect(HWND Window, const TRect *Rect) {
  TControlWidget *w = ControlWidgetOf(Window);
  if (!w) return false;
  w->ValidateClient(Rect);
  return true;
}

} // namespace ui
