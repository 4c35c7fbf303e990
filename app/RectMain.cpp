#include "app/RectMain.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include "app/RectInfo.h"
#include "app/ScreenCapture.h"
#include "app/SelectionRecord.h"
#include "app/rs.h"
#include "pgraphic/core/PixelGraphic.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Application.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Metrics.h"
#include "platform/ui/Panel.h"

namespace {

// Says on the screen why nothing happens while the hand-off record's lock
// is held by another program.
class TLockWaitNotice {
public:
  void Update(int32_t WaitedMs, int32_t LimitMs, bool Done) {
    if (Done) {
      Text.reset();
      Form.reset();
      return;
    }
    if (!Form) {
      Form = std::make_unique<ui::TForm>();
      Form->SetCaption("Quillmark");
      Form->SetBorderStyle(ui::bsToolWindow);
      Form->SetFormStyle(ui::fsStayOnTop);
      Form->SetPosition(ui::poScreenCenter);
      ui::SetFormFont(*Form, "MS Sans Serif", 8);
      Form->SetBounds(0, 0, 460, 40);
      Text = std::make_unique<ui::TPanel>();
      Text->SetAlign(ui::alClient);
      Text->SetAlignment(ui::taCenter);
      Text->SetParent(Form.get());
      Form->Show();
    }
    Text->SetCaption("Waiting for another program to release the selection record (" +
                     std::to_string(WaitedMs / 1000) + " of " +
                     std::to_string((LimitMs + 500) / 1000) + " s)");
    Form->UpdateWindow();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }

private:
  std::unique_ptr<ui::TForm> Form;
  std::unique_ptr<ui::TPanel> Text;
};

// The rectangle handed over describes the frozen screen: a drag that ran on
// past its edge (onto the next monitor) or a restored rectangle that lies
// outside is cut at the edges of the frozen copy.
TRect OnFrozenScreen(const TRect &R, const TPGImage &Image) {
  int32_t w = ui::GetSystemMetrics(ui::SM_CXSCREEN), h = ui::GetSystemMetrics(ui::SM_CYSCREEN);
  if (const TPixelGraphic *frozen = Image.GetPixelGraphic()) {
    w = frozen->GetWidth();
    h = frozen->GetHeight();
  }
  const auto cut = [](int32_t V, int32_t Limit) { return std::clamp(V, 0, std::max(Limit, 0)); };
  return {cut(R.Left, w), cut(R.Top, h), cut(R.Right, w), cut(R.Bottom, h)};
}

} // namespace

TRectMainForm::TRectMainForm() {
  reg::SetLockWaitHook([notice = std::make_shared<TLockWaitNotice>()](
                           const std::string &, int32_t WaitedMs, int32_t LimitMs, bool Done) {
    notice->Update(WaitedMs, LimitMs, Done);
  });
  SetCaption("RectMainForm");
  SetBorderStyle(ui::bsNone);
  SetFormStyle(ui::fsStayOnTop);
  SetKeyPreview(true);
  ui::SetFormFont(*this, "MS Sans Serif", 8);
  SetOnKeyPress([this](TObject *Sender, char &Key) { FormKeyPress(Sender, Key); });

  Image = std::make_unique<TPGImage>();
  Image->SetBorderStyle(ui::bsNone);
  Image->SetActionMode(amCreateSelection);
  Image->SetPicBoxColor(ui::clBtnFace);
  Image->SetZoomFactor(1.0L);
  Image->SetPicBoxOnMouseUp(
      [this](TObject *Sender, ui::TMouseButton Button, ui::TShiftState Shift, int32_t X,
             int32_t Y) { ImagePicBoxOnMouseUp(Sender, Button, Shift, X, Y); });
  Image->SetParent(this);
  Image->SetAlign(ui::alClient);

  ui::GuardedCall([this] { FormCreate(this); });
}

TRectMainForm::~TRectMainForm() {
  reg::SetLockWaitHook(nullptr);
  // The view goes before the window that hosts it.
  Image.reset();
}

int TRectMainForm::ShowStartDialog() {
  auto dlg = std::make_unique<TSelStartDlg>();
  const int result = dlg->ShowModal() == ui::IDOK ? ui::IDOK : ui::IDCANCEL;
  dlg.reset();
  // The dialog, and a window manager's frame around it, are to be off the
  // screen before it is read, and what they uncovered repainted.
  if (result == ui::IDOK) ui::Session().WaitUntilOffScreen();
  return result;
}

void TRectMainForm::CaptureScreen() {
  ::CaptureScreen(*Image);
}

void TRectMainForm::FormCreate(TObject *) {
  if (ShowStartDialog() != ui::IDOK) {
    End();
    return;
  }
  ui::Session().CoverWorkScreen(*this);
  CaptureScreen();
  // Kept, not shown: the info dialog reports it until the user drags one.
  Image->SetSelectionRect(ReadSelectionRecord());
}

void TRectMainForm::ShowSelectionWindow() {
  // Showing activates the window before it is on the screen, so that a
  // recapture reads the screen without it.
  FormActivate(this);
  ui::Session().CoverWorkScreen(*this);
  Show();
  ui::SetForegroundWindow(Handle());
}

void TRectMainForm::FormActivate(TObject *) {
  if (!FRecapture) return;
  FRecapture = false;
  CaptureScreen();
}

void TRectMainForm::FormKeyPress(TObject *, char &Key) {
  if (Key == '\r') ShowSelectionInfo();
}

void TRectMainForm::ImagePicBoxOnMouseUp(TObject *, ui::TMouseButton Button, ui::TShiftState,
                                         int32_t, int32_t) {
  if (Button == ui::mbRight && Image->GetSelection()) ShowSelectionInfo();
}

void TRectMainForm::ShowSelectionInfo() {
  // Freed however the answer's action ends, by an error too.
  auto dlg = std::make_unique<TRectInfoDlg>();
  const TRect r = OnFrozenScreen(Image->GetSelectionRect(), *Image);
  dlg->GetRI()->SetCaption("Selection: (" + std::to_string(r.Left) + "," + std::to_string(r.Top) +
                           "," + std::to_string(r.Right) + "," + std::to_string(r.Bottom) + ")");
  // "Update" writes the record on the click, before any window goes: should
  // the program end while a window is hidden, the selection is kept. A
  // failure is reported once the dialog is gone, as any other.
  bool written = false;
  std::exception_ptr writeFailure;
  dlg->GetUpdBtn()->SetOnClick([&](TObject *) {
    try {
      WriteSelectionRecord(r.Left, r.Top, r.Right, r.Bottom);
      written = true;
    } catch (...) {
      writeFailure = std::current_exception();
    }
  });
  switch (dlg->ShowModal()) {
  case ui::IDOK:
    Hide();
    if (ShowStartDialog() == ui::IDOK) {
      FRecapture = true;
      ShowSelectionWindow();
    } else {
      Close();
    }
    break;
  case ui::IDYES:
    // A failed write raises here: the window stays, the error is shown.
    if (writeFailure) std::rethrow_exception(writeFailure);
    if (!written) WriteSelectionRecord(r.Left, r.Top, r.Right, r.Bottom);
    Close();
    break;
  case ui::IDNO:
    Close();
    break;
  default: // "Stay selecting area", or the dialog closed another way
    break;
  }
}

bool TRectMainForm::WidgetEvent(QWidget *Widget, QEvent *Event) {
  const bool handled = TForm::WidgetEvent(Widget, Event);
  if (Event->type() == QEvent::WindowActivate && Widget == OuterWidget()) FormActivate(this);
  return handled;
}

void TRectMainForm::DoClose(ui::TCloseAction &Action) {
  TForm::DoClose(Action);
  if (Action != ui::caNone) End();
}

void TRectMainForm::End() {
  FEnded = true;
  if (ui::TApplication *app = ui::Application()) app->Terminate();
}
