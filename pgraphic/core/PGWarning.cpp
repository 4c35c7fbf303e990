#include "pgraphic/core/PGWarning.h"

#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/core/PGMessages.h"
#include "platform/ui/MessageBox.h"

bool PGWarningGoesOn(TPGWarningAction Action, const std::string &Caption, const std::string &Text,
                     TPGWarningAbort *Reason) {
  switch (Action) {
  case pgwaIgnore:
    return true;
  case pgwaOKBox:
    ui::MessageBox(Text, Caption, ui::MB_OK | ui::MB_ICONWARNING);
    return true;
  case pgwaOKCancelBox:
    if (ui::MessageBox(Text, Caption, ui::MB_OKCANCEL | ui::MB_ICONWARNING) == ui::IDOK)
      return true;
    if (Reason) *Reason = pgwbCancel;
    return false;
  default: // pgwaRaise, and any value out of range stops as well
    if (Reason) *Reason = pgwbRaise;
    return false;
  }
}

void PGWarning(TPGWarningAction Action, const std::string &Caption, const std::string &Text,
               const std::function<void(TPGWarningAbort Reason)> &Abort) {
  TPGWarningAbort Reason = pgwbRaise;
  if (PGWarningGoesOn(Action, Caption, Text, &Reason)) return;
  if (Abort) Abort(Reason);
  throw EPixelGraphic(Reason == pgwbCancel ? PGLangStr(lsOperationAborted) : Text);
}

std::string PGReaderWarningCaption(const std::string &ShortName) {
  return ShortName + " " + PGLangStr(lsWarning);
}

std::string PGReaderWarningAbortText(const std::string &ShortName, const std::string &Text,
                                     TPGWarningAbort Reason) {
  return ShortName + ": " + (Reason == pgwbCancel ? PGLangStr(lsOperationAborted) : Text);
}

void PGSaveColorResWarning(TPGWarningAction Action, const std::string &Description,
                           const std::string &OwnName, const std::string &TargetName) {
  PGWarning(
      Action, PGLangStr(lsWarning),
      PGLangStrS123(lsSaveColorResChange, Description, OwnName, TargetName), [&](TPGWarningAbort) {
        throw EPGCannotWriteColorRes(PGLangStrS12(lsSaveColorResCannot, Description, OwnName));
      });
}
