// Check box and radio button: windowed controls that draw a 13 x 13 box or
// circle and their caption. Like static text they ask for their brush and
// text colours with CN_CTLCOLORSTATIC before they paint: the answered brush
// fills the background (a clear brush fills nothing), and the device
// context's text colour, background colour and background mode draw the
// caption.
#pragma once

#include "platform/ui/CustomControl.h"

namespace ui {

enum TCheckBoxState : uint8_t { cbUnchecked, cbChecked, cbGrayed };

// The common base of check box and radio button: a glyph beside the caption that clicks toggle.
class TButtonControl : public TCustomControl {
public:
  TButtonControl();

  // taRightJustify: the box on the left and the caption to its right.
  TAlignment GetAlignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  virtual void SetChecked(bool Value) = 0;

  void PaintWindow(gdi::HDC DC) override;
  void WndProc(TMessage &Message) override;
  void Click() override;

  static constexpr int32_t GlyphSize = 13;

protected:
  // The control's own answer to CN_CTLCOLORSTATIC: a solid brush of Color,
  // the font colour on an opaque background of Color.
  void DefaultCtlColorStatic(TMessage &Message);
  // Draws the box or circle, in the current state, into Box.
  virtual void DrawGlyph(gdi::HDC DC, const TRect &Box) = 0;
  // What a click does to the state.
  virtual void Toggle() = 0;

private:
  TAlignment FAlignment = taRightJustify;
};

class TCheckBox : public TButtonControl {
public:
  TCheckBox();
  void SetState(TCheckBoxState Value);
  void SetChecked(bool Value) override { SetState(Value ? cbChecked : cbUnchecked); }

protected:
  void DrawGlyph(gdi::HDC DC, const TRect &Box) override;
  void Toggle() override;

private:
  TCheckBoxState FState = cbUnchecked;
};

// Checking a radio button unchecks the other radio buttons of its parent.
class TRadioButton : public TButtonControl {
public:
  TRadioButton();
  void SetChecked(bool Value) override;

protected:
  void DrawGlyph(gdi::HDC DC, const TRect &Box) override;
  void Toggle() override { SetChecked(true); }

private:
  bool FChecked = false;
};

} // namespace ui
