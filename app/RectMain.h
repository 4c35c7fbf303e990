// The selection window: the frozen screen, full-screen and on top, on which
// the user drags a selection; Enter (or a right-button release while a
// selection is shown) asks what to do with it. It runs the start dialog at
// its creation and again when it is recalled after "Hide"; closing it ends
// the program.
#pragma once

#include <memory>

#include "pgraphic/view/PGImage.h"
#include "platform/ui/Forms.h"

class TRectMainForm : public ui::TForm {
public:
  // Runs FormCreate: the start dialog, and for "Begin selecting" the
  // capture and the restored rectangle. An error there is reported in the
  // error box and the window is created all the same.
  TRectMainForm();
  ~TRectMainForm() override;

  TPGImage *GetImage() const { return Image.get(); }
  bool GetRecapture() const { return FRecapture; }
  // Whether the program is to end: "Exit" in the first start dialog (no
  // window is ever shown) or the window was closed.
  bool GetEnded() const { return FEnded; }

  // IDOK for "Begin selecting", IDCANCEL for anything else.
  int ShowStartDialog();
  void CaptureScreen();
  void ShowSelectionInfo();
  // Shows the window on the whole primary screen and activates it.
  void ShowSelectionWindow();

  void FormCreate(TObject *Sender);
  void FormActivate(TObject *Sender);
  void FormKeyPress(TObject *Sender, char &Key);
  void ImagePicBoxOnMouseUp(TObject *Sender, ui::TMouseButton Button, ui::TShiftState Shift,
                            int32_t X, int32_t Y);

protected:
  bool WidgetEvent(QWidget *Widget, QEvent *Event) override;
  void DoClose(ui::TCloseAction &Action) override;

private:
  void End();
  std::unique_ptr<TPGImage> Image;
  bool FRecapture = false;
  bool FEnded = false;
};
