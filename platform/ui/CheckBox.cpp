/*
 * Draws the check box and the radio button and turns clicks into state changes. Each paint sends
 * the control a CN_CTLCOLORSTATIC through its own WndProc, so that an override can replace the
 * colours, then fills the background, has the subclass draw its glyph and writes the caption. The
 * state setters ignore an unchanged value and otherwise store it and invalidate, so the next paint
 * works from the stored state.
 */
#include "platform/ui/CheckBox.h"

#include <QWidget>

#include "platform/ui/WindowStyles.h"

namespace ui {

// ----------------------------------------------------------- TButtonControl

TButtonControl::TButtonControl() {
  FWidth = 97;
  FHeight = 17;
  OuterWidget()->resize(FWidth, FHeight);
}

void TButtonControl::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  Invalidate();
}

void TButtonControl::Click() {
  // The state changes first, so an OnClick handler already sees the new one.
  Toggle();
  TCustomControl::Click();
}

void TButtonControl::WndProc(TMessage &Message) {
  if (Message.Msg == CN_CTLCOLORSTATIC) {
    DefaultCtlColorStatic(Message);
    return;
  }
  TCustomControl::WndProc(Message);
}

void TButtonControl::DefaultCtlColorStatic(TMessage &Message) {
  TBrush &brush = GetBrush();
  // System colours are resolved before they reach the device context: clBtnFace, $8000000F, is
  // index 15 of the scheme and becomes $C0C0C0.
  brush.SetColor(ColorToRGB(GetColor()));
  brush.SetStyle(bsSolid);
  auto dc = reinterpret_cast<gdi::HDC>(Message.WParam);
  gdi::SetTextColor(dc, ColorToRGB(GetFont().GetColor()));
  gdi::SetBkColor(dc, ColorToRGB(brush.GetColor()));
  Message.Result = LRESULT(brush.GetHandle());
}

void TButtonControl::PaintWindow(gdi::HDC DC) {
  TMessage m;
  m.Msg = CN_CTLCOLORSTATIC;
  m.WParam = WPARAM(DC);
  m.LParam = LPARAM(Handle());
  WndProc(m);
  const TRect client = GetClientRect();
  if (auto brush = reinterpret_cast<gdi::HBRUSH>(m.Result)) gdi::FillRect(DC, &client, brush);

  const bool boxLeft = FAlignment != taLeftJustify;
  // In a 97 x 17 client area the glyph starts at row (17 - 13) / 2 = 2. With taLeftJustify it
  // starts at column 84 and the caption ends at 80, four pixels before it.
  const int32_t top = (client.Height() - GlyphSize) / 2;
  const int32_t boxX = boxLeft ? 0 : client.Width() - GlyphSize;
  DrawGlyph(DC, {boxX, top, boxX + GlyphSize, top + GlyphSize});

  if (GetCaption().empty()) return;
  TRect text = boxLeft ? TRect{GlyphSize + 4, 0, client.Right, client.Bottom}
                       : TRect{0, 0, client.Right - GlyphSize - 4, client.Bottom};
  const gdi::HGDIOBJ oldFont = gdi::SelectObject(DC, GetFont().GetHandle());
  // Set after the colour message, so grey wins over a text colour chosen there.
  if (!GetEnabled()) gdi::SetTextColor(DC, ColorToRGB(clGrayText));
  gdi::DrawText(DC, GetCaption(), &text,
                gdi::DT_SINGLELINE | gdi::DT_VCENTER | (boxLeft ? gdi::DT_LEFT : gdi::DT_RIGHT));
  if (oldFont) gdi::SelectObject(DC, oldFont);
}

// ---------------------------------------------------------------- TCheckBox

TCheckBox::TCheckBox() = default;

void TCheckBox::SetState(TCheckBoxState Value) {
  if (Value == FState) return;
  FState = Value;
  Invalidate();
}

void TCheckBox::Toggle() {
  switch (FState) {
  case cbUnchecked:
    SetState(cbChecked);
    break;
  case cbChecked:
    SetState(cbUnchecked);
    break;
  case cbGrayed:
    SetState(cbUnchecked);
    break;
  }
}

void TCheckBox::DrawGlyph(gdi::HDC DC, const TRect &Box) {
  TRect r = Box;
  Frame3D(DC, r, clBtnShadow, clBtnHighlight, 1);
  Frame3D(DC, r, cl3DDkShadow, cl3DLight, 1);
  const bool dim = FState == cbGrayed || !GetEnabled();
  FillSolid(DC, r, dim ? clBtnFace : clWindow);
  if (FState == cbUnchecked) return;
  // The tick: a 7-pixel wide V, three pixels high, falling then rising.
  const TColor mark = dim ? clBtnShadow : clWindowText;
  // Row offset of the tick in each column: i = 2 starts at row 2 + 4 = 6, the lowest point, and i
  // = 6 at row 2.
  static const int8_t drop[7] = {2, 3, 4, 3, 2, 1, 0};
  for (int32_t i = 0; i < 7; ++i) {
    const int32_t x = r.Left + 1 + i, y = r.Top + 2 + drop[i];
    FillSolid(DC, {x, y, x + 1, y + 3}, mark);
  }
}

// ------------------------------------------------------------- TRadioButton

TRadioButton::TRadioButton() = default;

void TRadioButton::SetChecked(bool Value) {
  if (Value == FChecked) return;
  FChecked = Value;
  Invalidate();
  // Clearing a sibling enters SetChecked with false and stops here, so the recursion is one level
  // deep.
  if (!Value || !GetParent()) return;
  for (int32_t i = 0; i < GetParent()->ControlCount(); ++i)
    if (auto *other = dynamic_cast<TRadioButton *>(GetParent()->Controls(i));
        other && other != this)
      other->SetChecked(false);
}

void TRadioButton::DrawGlyph(gdi::HDC DC, const TRect &Box) {
  const auto circle = [DC](const TRect &R, TColor Pen, TColor Fill) {
    gdi::Owned<gdi::Pen> pen(gdi::CreatePen(gdi::PS_SOLID, 1, ColorToRGB(Pen)));
    gdi::Owned<gdi::Brush> brush(gdi::CreateSolidBrush(ColorToRGB(Fill)));
    const gdi::HGDIOBJ oldPen = gdi::SelectObject(DC, pen.get());
    const gdi::HGDIOBJ oldBrush = gdi::SelectObject(DC, brush.get());
    gdi::Ellipse(DC, R.Left, R.Top, R.Right, R.Bottom);
    // The old objects go back before the lambda ends, where pen and brush are deleted: GDI must
    // not delete an object that is still selected.
    if (oldBrush) gdi::SelectObject(DC, oldBrush);
    if (oldPen) gdi::SelectObject(DC, oldPen);
  };
  circle(Box, clBtnShadow, GetEnabled() ? clWindow : clBtnFace);
  if (FChecked) {
    // The dot covers columns 6 - 2 = 4 to 8, five pixels, which leaves four free on each side of
    // the 13.
    const int32_t cx = Box.Left + GlyphSize / 2, cy = Box.Top + GlyphSize / 2;
    circle({cx - 2, cy - 2, cx + 3, cy + 3}, clWindowText, clWindowText);
  }
}

} // namespace ui
