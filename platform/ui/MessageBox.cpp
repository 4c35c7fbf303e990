/*
 * Gets an answer to a modal question from the first source available: the installed hook, a Qt box
 * on the application's thread, or a stderr report with a default answer. The hook is process-wide
 * state shared by all threads, so it is read and replaced only under its mutex.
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
  // Painting stops before the base call hides the box and resumes only after it, so the pair must
  // enclose QMessageBox::done.
  void done(int Result) override {
    StopPaintingForHiding(this);
    QMessageBox::done(Result);
    ResumePainting(this);
  }
};

bool CanShowWidgets() {
  // The cast gives null both without an application and with one that has no widget support, so
  // either case ends in false.
  auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
  return app && QThread::currentThread() == app->thread();
}

int ShowQtBox(const std::string &Text, const std::string &Caption, unsigned Flags) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (Flags & MB_ICONMASK) {
  case MB_ICONHAND:
    icon = QMessageBox::Critical;
    break;
  case MB_ICONQUESTION:
    icon = QMessageBox::Question;
    break;
  case MB_ICONEXCLAMATION:
    icon = QMessageBox::Warning;
    break;
  case MB_ICONASTERISK:
    icon = QMessageBox::Information;
    break;
  default:
    break;
  }

  // Pairs Qt's button with the ID that callers expect. The order in the array matters: the default
  // button is picked by index, and the first entry is the fallback.
  struct TButton {
    QMessageBox::StandardButton Qt;
    int Id;
  };
  // Three is the most that a case below adds; a type with more buttons needs a larger array.
  TButton buttons[3];
  int count = 0;
  auto add = [&](QMessageBox::StandardButton B, int Id) { buttons[count++] = {B, Id}; };
  switch (Flags & MB_TYPEMASK) {
  case MB_OKCANCEL:
    add(QMessageBox::Ok, IDOK);
    add(QMessageBox::Cancel, IDCANCEL);
    break;
  case MB_ABORTRETRYIGNORE:
    add(QMessageBox::Abort, IDABORT);
    add(QMessageBox::Retry, IDRETRY);
    add(QMessageBox::Ignore, IDIGNORE);
    break;
  case MB_YESNOCANCEL:
    add(QMessageBox::Yes, IDYES);
    add(QMessageBox::No, IDNO);
    add(QMessageBox::Cancel, IDCANCEL);
    break;
  case MB_YESNO:
    add(QMessageBox::Yes, IDYES);
    add(QMessageBox::No, IDNO);
    break;
  case MB_RETRYCANCEL:
    add(QMessageBox::Retry, IDRETRY);
    add(QMessageBox::Cancel, IDCANCEL);
    break;
  default:
    add(QMessageBox::Ok, IDOK);
    break;
  }

  TBox box(icon, QString::fromStdString(Caption),
           QString::fromStdString(kernel::UnixLineBreaks(Text)));
  box.setTextFormat(Qt::PlainText); // file names may hold '<' or '&'
  QMessageBox::StandardButtons standard;
  for (int i = 0; i < count; ++i)
    standard |= buttons[i].Qt;
  box.setStandardButtons(standard);
  // MB_DEFBUTTON2 (0x0100) shifts down to index 1. An index past the last button falls back to the
  // first: MB_DEFBUTTON3 with MB_YESNO gives 2, which is not below the count of 2, so Yes is the
  // default.
  const int defaultIndex = static_cast<int>((Flags & MB_DEFMASK) >> 8);
  box.setDefaultButton(buttons[defaultIndex < count ? defaultIndex : 0].Qt);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  KeepAboveOurWindows(&box);

  const int result = box.exec();
  for (int i = 0; i < count; ++i)
    if (result == buttons[i].Qt) return buttons[i].Id;
  // Closed without a button: a box with Cancel answers Cancel, otherwise the
  // one button there is.
  for (int i = 0; i < count; ++i)
    if (buttons[i].Id == IDCANCEL) return IDCANCEL;
  return buttons[0].Id;
}

} // namespace

TMessageBoxHook SetMessageBoxHook(TMessageBoxHook NewHook) {
  std::lock_guard<std::mutex> lock(HookMutex);
  TMessageBoxHook previous = std::move(Hook);
  Hook = std::move(NewHook);
  return previous;
}

// MB_OK, MB_OKCANCEL and unknown types share the default case, matching ShowQtBox, where OK is the
// first button of each.
int DefaultMessageBoxAnswer(unsigned Flags) {
  switch (Flags & MB_TYPEMASK) {
  case MB_ABORTRETRYIGNORE:
    return IDABORT;
  case MB_YESNOCANCEL:
  case MB_YESNO:
    return IDYES;
  case MB_RETRYCANCEL:
    return IDRETRY;
  default:
    return IDOK;
  }
}

int MessageBox(const std::string &Text, const std::string &Caption, unsigned Flags) {
  TMessageBoxHook current;
  {
    std::lock_guard<std::mutex> lock(HookMutex);
    // The hook is copied and called after the lock is released. The mutex is not recursive, so a
    // hook that calls MessageBox or SetMessageBoxHook itself would otherwise deadlock, and a hook
    // replaced meanwhile stays alive in the copy.
    current = Hook;
  }
  if (current) return current(Text, Caption, Flags);
  // A box needs the widget application's thread; elsewhere (no widgets, a
  // worker thread) waiting on that thread could deadlock, so report instead.
  if (CanShowWidgets()) return ShowQtBox(Text, Caption, Flags);
  kernel::ReportOnStderr(Caption, Text);
  return DefaultMessageBoxAnswer(Flags);
}

} // namespace ui
