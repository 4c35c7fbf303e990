// The start dialog: "Begin selecting" or "Exit". While it is shown the
// global hot key Alt+Shift+F12 brings it to the front from any program.
#pragma once

#include <memory>

#include "platform/ui/Buttons.h"
#include "platform/ui/Forms.h"

class TSelStartDlg : public ui::TForm {
public:
  TSelStartDlg();
  ~TSelStartDlg() override;

  ui::TButton *GetStartBtn() const { return StartBtn.get(); }
  ui::TButton *GetExitBtn() const { return ExitBtn.get(); }

  void FormShow(TObject *Sender);
  void FormHide(TObject *Sender);
  void WMHotKey(ui::TMessage &Message);
  void StartBtnClick(TObject *Sender);

  // Brings the start dialog that is shown, if any, to the front, as the
  // hot key does (`quillmark --recall`).
  static void RecallShown();

  void WndProc(ui::TMessage &Message) override;

protected:
  bool WidgetEvent(QWidget *Widget, QEvent *Event) override;

private:
  std::unique_ptr<ui::TButton> StartBtn;
  std::unique_ptr<ui::TButton> ExitBtn;
};
