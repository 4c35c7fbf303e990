// The push button: a caption with an access key ("&Begin" answers to Alt+B,
// and to B alone while a button has the focus), a modal result that it gives
// its form when clicked, and the keyboard behaviour of a dialog button:
// Space and Enter click the focused button, Tab moves in creation order.
#pragma once

#include <string>

#include "platform/ui/Forms.h"

class QPushButton;

namespace ui {

class TButton : public TWinControl {
public:
  TButton();
  ~TButton() override;

  std::string GetCaption() const { return FCaption; }
  void SetCaption(const std::string &Value);
  // Given to the form (the top of the parent chain) on every click; the
  // getter is a test seam.
  TModalResult GetModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }

  // Sets the form's modal result, then runs OnClick.
  void Click() override;
  void SetFocus();
  // The Qt button, for tests that drive it like a person.
  QPushButton *Button() const { return FButton; }

  // The access key of a caption: the lower-case character after a single
  // '&', or 0 ("&&" is a literal ampersand).
  static char AccelOf(const std::string &Caption);

  void SetParent(TWinControl *AParent) override;

protected:
  void Resized() override;

private:
  friend class TButtonFontWatch;
  // Our sans face is a little wider than the one the sizes were designed
  // for: a caption that would touch the frame gets its letters closer.
  void FitCaption();
  std::string FCaption;
  TModalResult FModalResult = mrNone;
  QPushButton *FButton; // child of the control's window
};

} // namespace ui
