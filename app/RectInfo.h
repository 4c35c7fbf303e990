// The selection info dialog: states the rectangle (in RI) and asks what to
// do with it. Its buttons end the modal run with their result codes.
#pragma once

#include <memory>

#include "platform/ui/Buttons.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Panel.h"

class TRectInfoDlg : public ui::TForm {
public:
  TRectInfoDlg();
  ~TRectInfoDlg() override;

  ui::TPanel *GetRI() const { return RI.get(); }
  ui::TButton *GetSelBtn() const { return SelBtn.get(); }
  ui::TButton *GetUpdBtn() const { return UpdBtn.get(); }
  ui::TButton *GetExitBtn() const { return ExitBtn.get(); }
  ui::TButton *GetHideBtn() const { return HideBtn.get(); }

protected:
  bool WidgetEvent(QWidget *Widget, QEvent *Event) override;

private:
  std::unique_ptr<ui::TPanel> RI;
  std::unique_ptr<ui::TButton> SelBtn, UpdBtn, ExitBtn, HideBtn;
};
