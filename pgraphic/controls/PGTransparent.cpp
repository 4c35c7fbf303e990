/*
 * Invalidation travels two ways here: a control asks its parent to repaint beneath it, and a
 * container asks its transparent children to redraw. Two guards stop these from calling each other
 * without end: the control's own flag on the way up, and the ChildInvalidations stack on the way
 * down. The remaining functions tell transparent controls from opaque ones and set window styles
 * and colours to match.
 */
#include "pgraphic/controls/PGTransparent.h"

#include <algorithm>
#include <vector>

#include "pgraphic/controls/PGBevel.h"
#include "pgraphic/controls/PGButtons.h"
#include "pgraphic/controls/PGGroupBox.h"
#include "pgraphic/controls/PGLabel.h"
#include "pgraphic/controls/PGPanel.h"

// The bevel has no setting to ask, so its type alone decides; null and other control types count
// as opaque.
bool IsTransparentControl(const ui::TControl *Control) {
  if (!Control) return false;
  if (auto *c = dynamic_cast<const TPGLabel *>(Control)) return c->GetTransparent();
  if (auto *c = dynamic_cast<const TPGCheckBox *>(Control)) return c->GetTransparent();
  if (auto *c = dynamic_cast<const TPGRadioButton *>(Control)) return c->GetTransparent();
  if (auto *c = dynamic_cast<const TPGGroupBox *>(Control)) return c->GetTransparent();
  if (auto *c = dynamic_cast<const TPGPanel *>(Control)) return c->GetTransparent();
  return dynamic_cast<const TPGBevel *>(Control) != nullptr;
}

namespace pgcontrols {

namespace {
// The controls whose transparent children are being invalidated now
// (user-interface thread only).
std::vector<const ui::TWinControl *> ChildInvalidations;

bool InvalidatingChildren(const ui::TWinControl *Control) {
  return std::find(ChildInvalidations.begin(), ChildInvalidations.end(), Control) !=
         ChildInvalidations.end();
}
} // namespace

void InvalidateParentUnder(ui::TControl &Control, bool &Invalidating) {
  ui::TWinControl *parent = Control.GetParent();
  // Stops when this control is already on its way up, or when the parent is itself invalidating
  // its children and so needs no request from them.
  if (Invalidating || !parent || !parent->Handle() || InvalidatingChildren(parent)) return;
  if (IsTransparentControl(parent)) {
    // The destructor clears the flag even if the parent's Invalidate throws; a flag left set would
    // block all later requests from this control.
    struct Flag {
      bool &Value;
      ~Flag() { Value = false; }
    } flag{Invalidating};
    Invalidating = true;
    // A transparent parent shows what lies behind it, so it is invalidated whole through its own
    // Invalidate, which may come back to this control.
    parent->Invalidate();
  } else {
    const TRect bounds = Control.GetBoundsRect();
    // The background is erased only for a parent that does not claim to paint its whole area.
    parent->InvalidateRect(&bounds, !(parent->GetControlStyle() & ui::csOpaque));
  }
}

void InvalidateTransparentChildren(ui::TWinControl &Control) {
  // A stack, because a child may be a container that invalidates its own children in turn.
  struct Entry {
    Entry(const ui::TWinControl *C) { ChildInvalidations.push_back(C); }
    ~Entry() { ChildInvalidations.pop_back(); }
  } entry(&Control);
  // A child's Invalidate may not change the list, but index it anyway.
  for (int32_t i = 0; i < Control.ControlCount(); ++i)
    if (ui::TControl *child = Control.Controls(i); IsTransparentControl(child)) child->Invalidate();
}

void ApplyTransparentStyle(ui::TWinControl &Control, bool Transparent) {
  ui::HWND h = Control.Handle();
  // WS_EX_CONTROLPARENT is removed in both cases, whatever Transparent says.
  ui::LONG style = ui::GetWindowLong(h, ui::GWL_EXSTYLE) & ~ui::WS_EX_CONTROLPARENT;
  if (Transparent) {
    Control.SetControlStyle(Control.GetControlStyle() & ~ui::csOpaque);
    style |= ui::WS_EX_TRANSPARENT;
  } else {
    Control.SetControlStyle(Control.GetControlStyle() | ui::csOpaque);
    style &= ~ui::WS_EX_TRANSPARENT;
  }
  ui::SetWindowLong(h, ui::GWL_EXSTYLE, style);
}

void AnswerCtlColorStatic(ui::TCustomControl &Control, ui::TMessage &Message, bool Transparent) {
  TBrush &brush = Control.GetBrush();
  brush.SetColor(ui::ColorToRGB(Control.GetColor()));
  brush.SetStyle(Transparent ? bsClear : bsSolid);
  auto dc = reinterpret_cast<gdi::HDC>(Message.WParam);
  gdi::SetTextColor(dc, ui::ColorToRGB(Control.GetFont().GetColor()));
  gdi::SetBkColor(dc, ui::ColorToRGB(brush.GetColor()));
  gdi::SetBkMode(dc, Transparent ? gdi::TRANSPARENT : gdi::OPAQUE);
  // The reply to the message is the background brush, so its handle is taken after colour and
  // style are set.
  Message.Result = ui::LRESULT(brush.GetHandle());
}

} // namespace pgcontrols
