// What the transparent standard controls share: the rule that invalidates
// the parent under a control, the invalidation of transparent children, the
// window style of Transparent, and IsTransparentControl, which the image
// view uses too.
#pragma once

#include "platform/ui/CustomControl.h"
#include "platform/ui/WindowStyles.h"

// True for a TPGLabel, TPGCheckBox, TPGRadioButton, TPGGroupBox or TPGPanel
// whose Transparent is true, and for every TPGBevel.
bool IsTransparentControl(const ui::TControl *Control);

namespace pgcontrols {

// The first half of a transparent control's Invalidate: a transparent
// parent is invalidated as a whole (Invalidating blocks the way back down),
// an opaque one gets the control's bounds marked, erased unless the parent
// is opaque. Nothing when Invalidating is set, without a parent or window,
// or while the parent is invalidating its transparent children (it is being
// repainted already; going up again from every child would repeat the whole
// round once per child and sibling order).
void InvalidateParentUnder(ui::TControl &Control, bool &Invalidating);

// Invalidates each child for which IsTransparentControl holds, in order.
void InvalidateTransparentChildren(ui::TWinControl &Control);

// Applies Transparent to a control's window: WS_EX_CONTROLPARENT cleared;
// see-through (WS_EX_TRANSPARENT, csOpaque off) or opaque (the reverse).
void ApplyTransparentStyle(ui::TWinControl &Control, bool Transparent);

// Answers CN_CTLCOLORSTATIC: the control's brush in Color, clear when
// transparent; the font colour as text colour, the brush colour as
// background colour, and the matching background mode on the message's
// device context; the brush as result.
void AnswerCtlColorStatic(ui::TCustomControl &Control, ui::TMessage &Message, bool Transparent);

// The windowed transparent controls on a platform control TBase (a
// TCustomControl): the Transparent property (true from creation), the
// re-entrancy flag, Invalidate, SetBounds, erasing and the control-colour
// answer.
template <class TBase> class TTransparentWinControl : public TBase {
public:
  TTransparentWinControl() {
    // The window's creation parameters: it starts see-through whatever
    // Transparent will hold.
    ui::HWND h = this->Handle();
    ui::SetWindowLong(h, ui::GWL_EXSTYLE,
                      ui::GetWindowLong(h, ui::GWL_EXSTYLE) | ui::WS_EX_TRANSPARENT);
    SetTransparent(true);
  }

  bool GetTransparent() const { return FTransparent; }
  void SetTransparent(bool Value) {
    if (Value == FTransparent) return;
    FTransparent = Value;
    ApplyTransparentStyle(*this, Value);
    this->Invalidate();
  }

  // True only while the control invalidates its parent.
  bool IsInvalidatingParent() const { return FInvalidating; }

  void Invalidate() override {
    InvalidateParentUnder(*this, FInvalidating);
    TBase::Invalidate();
  }

  // The old area is repainted too.
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override {
    this->Invalidate();
    TBase::SetBounds(ALeft, ATop, AWidth, AHeight);
  }

  void WndProc(ui::TMessage &Message) override {
    if (Message.Msg == ui::WM_ERASEBKGND && FTransparent) {
      Message.Result = 1;
      return;
    }
    if (Message.Msg == ui::CN_CTLCOLORSTATIC && this->Handle()) {
      AnswerCtlColorStatic(*this, Message, FTransparent);
      return;
    }
    TBase::WndProc(Message);
  }

private:
  bool FTransparent = false;
  bool FInvalidating = false;
};

} // namespace pgcontrols
