// Reactions to warnings that an operation can work around: go on silently,
// tell the user, let the user choose, or stop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum TPGWarningAction : uint8_t { pgwaIgnore, pgwaOKBox, pgwaOKCancelBox, pgwaRaise };

// Why an operation stops after a warning: the setting says so (pgwaRaise) or
// the user answered a box with anything but OK.
enum TPGWarningAbort : uint8_t { pgwbRaise, pgwbCancel };

// Shows a warning box and returns true for OK. The core shows no window
// itself: the UI layer installs a hook at start-up that opens a message box,
// a command-line program one that prints. Without a hook the text goes to
// stderr and the answer is OK.
using TPGWarningBoxHook =
    std::function<bool(const std::string &Caption, const std::string &Text, bool WithCancel)>;
// Replaces the hook (an empty function removes it) and returns the previous one.
TPGWarningBoxHook SetPGWarningBoxHook(TPGWarningBoxHook Hook);
bool PGWarningBox(const std::string &Caption, const std::string &Text, bool WithCancel);

// Shows the box that Action asks for (warning icon; OK, or OK and Cancel) and
// returns true when the operation goes on. On false, *Reason tells why.
// Never throws on its own, so callbacks of C libraries can use it too.
bool PGWarningGoesOn(TPGWarningAction Action, const std::string &Caption, const std::string &Text,
                     TPGWarningAbort *Reason = nullptr);

// The same, but stopping means calling Abort, which throws the operation's
// exception (it may word it after the reason). Returns when the operation
// goes on. Should Abort return, EPixelGraphic with the abort message is
// thrown, so that a stopped operation never looks like a success.
void PGWarning(TPGWarningAction Action, const std::string &Caption, const std::string &Text,
               const std::function<void(TPGWarningAbort Reason)> &Abort);

// A reader's warning: caption ShortName + " " + "Warning"; a Cancel throws E
// with ShortName + ": " + "Operation aborted on user request", pgwaRaise
// throws E with ShortName + ": " + Text.
template <class E>
void PGReaderWarning(TPGWarningAction Action, const std::string &ShortName,
                     const std::string &Text);

// Caption of a reader's warning box, e.g. "JPG Warning".
std::string PGReaderWarningCaption(const std::string &ShortName);
// Exception text of a reader's stopped warning, e.g. "JPG: Operation aborted on user request".
std::string PGReaderWarningAbortText(const std::string &ShortName, const std::string &Text,
                                     TPGWarningAbort Reason);

// The save path's warning when the writer needs another colour resolution:
// message 17 in the box, EPGCannotWriteColorRes with message 18 on a stop.
void PGSaveColorResWarning(TPGWarningAction Action, const std::string &Description,
                           const std::string &OwnName, const std::string &TargetName);

template <class E>
void PGReaderWarning(TPGWarningAction Action, const std::string &ShortName,
                     const std::string &Text) {
  PGWarning(Action, PGReaderWarningCaption(ShortName), Text, [&](TPGWarningAbort Reason) {
    throw E(PGReaderWarningAbortText(ShortName, Text, Reason));
  });
}
