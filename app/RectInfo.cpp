#include "app/RectInfo.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "platform/ui/Fonts.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Messages.h"

namespace {

// A button of the row at the bottom, 25 pixels high.
std::unique_ptr<ui::TButton> MakeButton(ui::TForm &Owner, const char *Caption, int32_t Left,
                                        int32_t Width, ui::TModalResult Result) {
  auto button = std::make_unique<ui::TButton>();
  button->SetBounds(Left, 44, Width, 25);
  button->SetCaption(Caption);
  button->SetModalResult(Result);
  button->SetParent(&Owner); // the order of parenting is the tab order
  return button;
}

} // namespace

TRectInfoDlg::TRectInfoDlg() {
  SetCaption("Quillmark - Selection info");
  SetBorderStyle(ui::bsToolWindow);
  SetFormStyle(ui::fsStayOnTop);
  SetPosition(ui::poScreenCenter);
  ui::SetFormFont(*this, "MS Sans Serif", 8);
  SetBounds(0, 0, 504, 77); // the client area
  // A tool window's frame is not sizeable.
  OuterWidget()->setFixedSize(504, 77);

  RI = std::make_unique<ui::TPanel>();
  RI->SetAlign(ui::alTop);
  RI->SetBevelOuter(ui::bvRaised);
  RI->SetAlignment(ui::taCenter);
  RI->SetBounds(0, 0, 504, 33);
  RI->SetParent(this);

  // No button is a default or cancel button; the focus starts on SelBtn.
  SelBtn = MakeButton(*this, "&Stay selecting area", 8, 133, ui::IDRETRY);
  UpdBtn = MakeButton(*this, "&Update Kestrune selection and exit", 152, 173, ui::IDYES);
  ExitBtn = MakeButton(*this, "E&xit", 336, 73, ui::IDNO);
  HideBtn = MakeButton(*this, "&Hide", 420, 75, ui::IDOK);
}

TRectInfoDlg::~TRectInfoDlg() = default;

bool TRectInfoDlg::WidgetEvent(QWidget *Widget, QEvent *Event) {
  const bool handled = TForm::WidgetEvent(Widget, Event);
  // The frozen screen under the dialog takes no input while it runs: a
  // window manager that minimises it anyway would lock the user out, so it
  // comes straight back.
  if (Event->type() == QEvent::WindowStateChange && Widget == OuterWidget() &&
      Widget->isMinimized())
    QTimer::singleShot(0, Widget, [this] {
      OuterWidget()->showNormal();
      ui::SetForegroundWindow(Handle());
    });
  return handled;
}
