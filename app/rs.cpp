#include "app/rs.h"

#include <QEvent>
#include <QWidget>

#include "platform/ui/Desktop.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/HotKey.h"
#include "platform/ui/MessageBox.h"

namespace {

// The start dialog that exists; there is never more than one.
TSelStartDlg *Current = nullptr;

std::unique_ptr<ui::TButton> MakeButton(ui::TForm &Owner, const char *Caption, int32_t Left,
                                        int32_t Top, int32_t Width, int32_t Height,
                                        ui::TModalResult Result) {
  auto button = std::make_unique<ui::TButton>();
  button->SetBounds(Left, Top, Width, Height);
  button->SetCaption(Caption);
  button->SetModalResult(Result);
  button->SetParent(&Owner); // the order of parenting is the tab order
  return button;
}

} // namespace

TSelStartDlg::TSelStartDlg() {
  SetCaption("Quillmark - Rect selection");
  SetBorderStyle(ui::bsToolWindow);
  SetFormStyle(ui::fsStayOnTop);
  SetPosition(ui::poScreenCenter);
  ui::SetFormFont(*this, "MS Sans Serif", 8);
  SetBounds(0, 0, 169, 46); // the client area
  // A tool window's frame is not sizeable.
  OuterWidget()->setFixedSize(169, 46);
  StartBtn = MakeButton(*this, "&Begin selecting", 12, 12, 89, 25, ui::IDOK);
  StartBtn->SetOnClick([this](TObject *Sender) { StartBtnClick(Sender); });
  ExitBtn = MakeButton(*this, "E&xit", 112, 12, 49, 25, ui::IDCANCEL);
  SetOnShow([this](TObject *Sender) { FormShow(Sender); });
  StartBtn->SetFocus();
  Current = this;
}

TSelStartDlg::~TSelStartDlg() {
  if (Current == this) Current = nullptr;
  // A dialog freed while shown gives its hot key back all the same.
  ui::UnregisterHotKey(Handle(), 0);
}

void TSelStartDlg::FormShow(TObject *) {
  // Without the hot key (another program holds it) the dialog still works.
  (void)ui::RegisterHotKey(Handle(), 0, ui::MOD_ALT | ui::MOD_SHIFT, ui::VK_F12);
}

void TSelStartDlg::FormHide(TObject *) {
  ui::UnregisterHotKey(Handle(), 0);
}

void TSelStartDlg::WMHotKey(ui::TMessage &) {
  // The window manager may have minimised the dialog or left it on another
  // workspace: it comes back where the user is.
  ui::Session().BringToUser(OuterWidget());
  ui::SetForegroundWindow(Handle());
}

void TSelStartDlg::RecallShown() {
  if (!Current || !Current->OuterWidget()->isVisible()) return;
  ui::TMessage message;
  message.Msg = ui::WM_HOTKEY;
  Current->WMHotKey(message);
}

void TSelStartDlg::StartBtnClick(TObject *) {
  // Below the visible screen and repainted there before the dialog closes
  // (hidden where only the compositor places windows), so that the capture
  // that follows does not find it.
  ui::Session().TakeOffScreen(*this);
}

void TSelStartDlg::WndProc(ui::TMessage &Message) {
  if (Message.Msg == ui::WM_HOTKEY) {
    WMHotKey(Message);
    return;
  }
  TForm::WndProc(Message);
}

bool TSelStartDlg::WidgetEvent(QWidget *Widget, QEvent *Event) {
  const bool handled = TForm::WidgetEvent(Widget, Event);
  // Only the program's own hiding ends the hot key: a window manager that
  // minimises the dialog or switches to another workspace hides it too, and
  // the hot key is what brings it back.
  if (Event->type() == QEvent::Hide && Widget == OuterWidget() && !Event->spontaneous() &&
      !ui::IsRemapping(Widget))
    FormHide(this);
  return handled;
}
