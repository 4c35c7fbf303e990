/*
 * Turns a warning and its configured action into a decision: go on, or stop with an exception.
 * PGWarningGoesOn decides, asking PGWarningBox where the user has a say, and PGWarning turns a
 * refusal into a throw. The reader and save helpers supply captions, texts and exception types.
 */
#include "pgraphic/core/PGWarning.h"

#include <mutex>

#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/core/PGMessages.h"
#include "platform/kernel/StderrReport.h"

namespace {
// Readers may warn on a worker thread while a test swaps the hook.
std::mutex HookMutex;
TPGWarningBoxHook Hook;
} // namespace

TPGWarningBoxHook SetPGWarningBoxHook(TPGWarningBoxHook NewHook) {
  std::lock_guard<std::mutex> lock(HookMutex);
  TPGWarningBoxHook previous = std::move(Hook);
  Hook = std::move(NewHook);
  return previous;
}

bool PGWarningBox(const std::string &Caption, const std::string &Text, bool WithCancel) {
  TPGWarningBoxHook current;
  {
    std::lock_guard<std::mutex> lock(HookMutex);
    // Copying under the lock and calling after its release lets a hook warn again or replace
    // itself without deadlocking on the non-recursive mutex.
    current = Hook;
  }
  if (current) return current(Caption, Text, WithCancel);
  kernel::ReportOnStderr(Caption, Text);
  return true;
}

bool PGWarningGoesOn(TPGWarningAction Action, const std::string &Caption, const std::string &Text,
                     TPGWarningAbort *Reason) {
  switch (Action) {
  case pgwaIgnore:
    return true;
  case pgwaOKBox:
    PGWarningBox(Caption, Text, false);
    return true;
  case pgwaOKCancelBox:
    if (PGWarningBox(Caption, Text, true)) return true;
    // Reason is written only on a stop, so a caller's variable keeps its old value when the
    // operation goes on.
    if (Reason) *Reason = pgwbCancel;
    return false;
  default: // pgwaRaise, and any value out of range stops as well
    if (Reason) *Reason = pgwbRaise;
    return false;
  }
}

void PGWarning(TPGWarningAction Action, const std::string &Caption, const std::string &Text,
               const std::function<void(TPGWarningAbort Reason)> &Abort) {
  TPGWarningAbort reason = pgwbRaise;
  if (PGWarningGoesOn(Action, Caption, Text, &reason)) return;
  if (Abort) Abort(reason);
  // Reached only when Abort is empty or returns; a Cancel gives the abort message, pgwaRaise the
  // warning's own text.
  throw EPixelGraphic(reason == pgwbCancel ? PGLangStr(lsOperationAborted) : Text);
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
        // The reason is ignored: Cancel and pgwaRaise both end in message 18, which takes no
        // TargetName.
        throw EPGCannotWriteColorRes(PGLangStrS12(lsSaveColorResCannot, Description, OwnName));
      });
}
