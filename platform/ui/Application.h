// The application object: title, message loop and the top-level error
// report. An exception that leaves an event handler is shown in an error box
// and the loop goes on; no exception ever unwinds through Qt.
#pragma once

#include <QApplication>
#include <exception>
#include <functional>
#include <string>

namespace ui {

class TApplication : public QApplication {
public:
  // High-DPI scaling is switched off before Qt starts: one image pixel is
  // one screen pixel.
  TApplication(int &argc, char **argv);
  ~TApplication() override;

  std::string GetTitle() const { return FTitle; }
  void SetTitle(const std::string &Value);

  // Runs the message loop until Terminate; returns the exit code.
  int Run();
  void Terminate();
  bool GetTerminated() const { return FTerminated; }

  bool notify(QObject *Receiver, QEvent *Event) override;

private:
  std::string FTitle;
  bool FTerminated = false;
};

// The running application object, or null (for example in a QApplication
// made by a test).
TApplication *Application();

// Caption of error boxes: the application's title, else the program name.
std::string ApplicationTitle();

// Reports the exception in flight: an error box with its text under the
// application's title. A second error while a box is up goes to stderr.
void HandleException(std::exception_ptr Error);

// Runs Fn and reports any exception that leaves it instead of letting it
// unwind further. Every place where Qt calls into our code goes through this.
template <class F> bool GuardedCall(F &&Fn) noexcept {
  try {
    Fn();
    return true;
  } catch (...) {
    HandleException(std::current_exception());
    return false;
  }
}

} // namespace ui
