/*
 * Gets an answer from the first source that can give one: the installed hook, a Qt box on the
 * widget thread, or a fixed default after a report on stderr. ShowQtBox turns the flags into Qt's
 * icon, buttons and default button, runs the box modally and maps the result back to an ID. The
 * hook is shared by the whole process and is touched only under HookMutex.
 */
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QThread>

#include <mutex>

#include "platform/kernel/StderrReport.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Forms.h"

namespace ui {

namespace {

std::mutex HookMutex;
TMessageBoxHook Hook;

// A box that goes as the program's forms go (see StopPaintingForHiding):
// every answer, the close button and Escape end in done().
class TBox : public QMessageBox {
public:
  using QMessageBox::QMessageBox;

protected:
  void done(int Result) override {
    StopPaintingForHiding(this);
    QMessageBox::done(Result);
    ResumePainting(this);
  }
};

// The cast gives null without an application and also with one that has no widgets, so both count
// as unable to show a box.
bool CanShowWidgets() {
  auto *App = qobject_cast<QApplication *>(QCoreApplication::instance());
  return App && QThread::currentThread() == App->thread();
}

int ShowQtBox(const std::string &Text, const std::string &Caption, unsigned Flags) {
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  switch (Flags & MB_ICONMASK) {
  case MB_ICONHAND:
    Icon = QMessageBox::Critical;
    break;
  case MB_ICONQUESTION:
    Icon = QMessageBox::Question;
    break;
  case MB_ICONEXCLAMATION:
    Icon = QMessageBox::Warning;
    break;
  case MB_ICONASTERISK:
    Icon = QMessageBox::Information;
    break;
  default:
    break;
  }

  struct TButton {
    QMessageBox::StandardButton Qt;
    int Id;
  };
  // Three slots suffice because no type below adds more. The order of the Add calls counts: the
  // first button is the fallback for the default and for a close without an answer.
  TButton Buttons[3];
  int Count = 0;
  auto Add = [&](QMessageBox::StandardButton B, int Id) { Buttons[Count++] = {B, Id}; };
  switch (Flags & MB_TYPEMASK) {
  case MB_OKCANCEL:
    Add(QMessageBox::Ok, IDOK);
    Add(QMessageBox::Cancel, IDCANCEL);
    break;
  case MB_ABORTRETRYIGNORE:
    Add(QMessageBox::Abort, IDABORT);
    Add(QMessageBox::Retry, IDRETRY);
    Add(QMessageBox::Ignore, IDIGNORE);
    break;
  case MB_YESNOCANCEL:
    Add(QMessageBox::Yes, IDYES);
    Add(QMessageBox::No, IDNO);
    Add(QMessageBox::Cancel, IDCANCEL);
    break;
  case MB_YESNO:
    Add(QMessageBox::Yes, IDYES);
    Add(QMessageBox::No, IDNO);
    break;
  case MB_RETRYCANCEL:
    Add(QMessageBox::Retry, IDRETRY);
    Add(QMessageBox::Cancel, IDCANCEL);
    break;
  default:
    Add(QMessageBox::Ok, IDOK);
    break;
  }

  TBox Box(Icon, QString::fromStdString(Caption),
           QString::fromStdString(kernel::UnixLineBreaks(Text)));
  Box.setTextFormat(Qt::PlainText); // file names may hold '<' or '&'
  QMessageBox::StandardButtons Std;
  for (int I = 0; I < Count; ++I)
    Std |= Buttons[I].Qt;
  Box.setStandardButtons(Std);
  // The index of the default button sits in bits 8 to 11, so MB_DEFBUTTON2 (0x0100) gives 1. An
  // index past the last button, such as MB_DEFBUTTON3 on a Yes/No box, falls back to the first.
  const int Default = static_cast<int>((Flags & MB_DEFMASK) >> 8);
  Box.setDefaultButton(Buttons[Default < Count ? Default : 0].Qt);
  Box.setWindowFlag(Qt::WindowStaysOnTopHint);
  KeepAboveOurWindows(&Box);

  const int Result = Box.exec();
  for (int I = 0; I < Count; ++I)
    if (Result == Buttons[I].Qt) return Buttons[I].Id;
  // Closed without a button: a box with Cancel answers Cancel, otherwise the
  // one button there is.
  for (int I = 0; I < Count; ++I)
    if (Buttons[I].Id == IDCANCEL) return IDCANCEL;
  return Buttons[0].Id;
}

} // namespace

TMessageBoxHook SetMessageBoxHook(TMessageBoxHook NewHook) {
  // Reading the old hook and storing the new one under one lock keeps two callers from both
  // getting the same previous hook.
  std::lock_guard<std::mutex> Lock(HookMutex);
  TMessageBoxHook Previous = std::move(Hook);
  Hook = std::move(NewHook);
  return Previous;
}

int DefaultMessageBoxAnswer(unsigned Flags) {
  switch (Flags & MB_TYPEMASK) {
  case MB_ABORTRETRYIGNORE:
    return IDABORT;
  case MB_YESNOCANCEL:
  case MB_YESNO:
    return IDYES;
  case MB_RETRYCANCEL:
    return IDRETRY;
  // MB_OKCANCEL ends here too, as do unknown types, which ShowQtBox gives a lone OK button.
  default:
    return IDOK;
  }
}

int MessageBox(const std::string &Text, const std::string &Caption, unsigned Flags) {
  TMessageBoxHook Current;
  {
    std::lock_guard<std::mutex> Lock(HookMutex);
    // The hook is copied and called after the lock is released: a hook that calls MessageBox or
    // SetMessageBoxHook would otherwise block on the mutex its own thread holds.
    Current = Hook;
  }
  if (Current) return Current(Text, Caption, Flags);
  // A box needs the widget application's thread; elsewhere (no widgets, a
  // worker thread) waiting on that thread could deadlock, so report instead.
  if (CanShowWidgets()) return ShowQtBox(Text, Caption, Flags);
  kernel::ReportOnStderr(Caption, Text);
  return DefaultMessageBoxAnswer(Flags);
}

} // namespace ui
