#include "platform/ui/Application.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/ui/Desktop.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/X11Desktop.h"

namespace ui {

namespace {

TApplication *Current = nullptr;
bool Reporting = false;

int &BeforeQt(int &argc) {
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  unsetenv("QT_SCALE_FACTOR");
  UndoOutputScaling();
  QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
  return argc;
}

std::string TextOf(std::exception_ptr Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const std::exception &e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

// One key press is one action: a key held down repeats where it went down,
// and a repeat that reaches another window (the focus moved there because of
// the press, as when Enter closes a dialog) is not a new press there. An X
// server repeats a key as a release and a press with the same time; the
// toolkit marks the pair only when both have arrived together, which under
// load they may not, so the time is compared here too.
struct TKeyState {
  QPointer<QWidget> Window; // where the key went down
  bool Down = false;
  quint64 ReleaseTime = 0;
  uint32_t Code = 0; // the X keycode
};
std::map<int, TKeyState> Keys;

bool RepeatOfAnotherWindowsKey(QObject *Receiver, QEvent *Event) {
  // A release that went to a window which closed on the press never arrives:
  // when a window becomes active, keys no longer held are up.
  if (Event->type() == QEvent::WindowActivate) {
    for (auto &[key, state] : Keys)
      if (state.Down && !x11::KeyIsDown(state.Code)) state.Down = false;
    return false;
  }
  if (Event->type() != QEvent::KeyPress && Event->type() != QEvent::KeyRelease) return false;
  auto *widget = qobject_cast<QWidget *>(Receiver);
  if (!widget) return false;
  auto *key = static_cast<QKeyEvent *>(Event);
  QWidget *window = widget->window();
  TKeyState &state = Keys[key->key()];
  state.Code = key->nativeScanCode();
  if (Event->type() == QEvent::KeyRelease) {
    if (key->isAutoRepeat()) return state.Window != window;
    state.Down = false;
    state.ReleaseTime = key->timestamp();
    return false;
  }
  const bool repeat = key->isAutoRepeat() || state.Down ||
                      (state.ReleaseTime != 0 && key->timestamp() == state.ReleaseTime);
  state.Down = true;
  if (!repeat) {
    state.Window = window;
    return false;
  }
  return state.Window != window;
}

} // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(BeforeQt(argc), argv) {
  Current = this;
  // The desktop session is chosen once, as the program starts.
  Session();
}

TApplication::~TApplication() {
  if (Current == this) Current = nullptr;
}

void TApplication::SetTitle(const std::string &Value) {
  // Not Qt's display name: Qt would append it to every window's caption.
  FTitle = Value;
}

int TApplication::Run() {
  if (FTerminated) return 0;
  return exec();
}

void TApplication::Terminate() {
  FTerminated = true;
  quit();
}

bool TApplication::notify(QObject *Receiver, QEvent *Event) {
  if (RepeatOfAnotherWindowsKey(Receiver, Event)) return true;
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    HandleException(std::current_exception());
    return false;
  }
}

TApplication *Application() {
  return Current;
}

std::string ApplicationTitle() {
  if (Current && !Current->GetTitle().empty()) return Current->GetTitle();
  if (QCoreApplication::instance()) return QCoreApplication::applicationName().toStdString();
  return "Error";
}

void HandleException(std::exception_ptr Error) {
  const std::string text = TextOf(Error);
  if (Reporting) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  Reporting = true;
  try {
    MessageBox(text, ApplicationTitle(), MB_OK | MB_ICONERROR);
  } catch (...) {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  Reporting = false;
}

} // namespace ui
