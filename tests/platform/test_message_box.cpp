// The message box of the UI stand-in: the hook that tests and programs use to
// answer it, and the real box when nothing answers.
#include "platform/ui/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct BoxCall {
  std::string Text, Caption;
  unsigned Flags;
};

// Answers every message box with Answer and records what was asked.
struct ScopedAnswer {
  explicit ScopedAnswer(int Answer) {
    Previous = ui::SetMessageBoxHook(
        [this, Answer](const std::string &Text, const std::string &Caption, unsigned Flags) {
          Calls.push_back({Text, Caption, Flags});
          return Answer;
        });
  }
  ~ScopedAnswer() { ui::SetMessageBoxHook(std::move(Previous)); }
  std::vector<BoxCall> Calls;
  ui::TMessageBoxHook Previous;
};

} // namespace

TEST(MessageBoxHook, ReplacedAndRestored) {
  ScopedAnswer Outer(ui::IDCANCEL);
  {
    ScopedAnswer Inner(ui::IDYES);
    EXPECT_EQ(ui::MessageBox("t", "c", ui::MB_YESNO), ui::IDYES);
    EXPECT_TRUE(Outer.Calls.empty());
  }
  EXPECT_EQ(ui::MessageBox("t2", "c2", ui::MB_OKCANCEL), ui::IDCANCEL);
  ASSERT_EQ(Outer.Calls.size(), 1u);
  EXPECT_EQ(Outer.Calls[0].Text, "t2");
}

TEST(MessageBoxHook, NoHookOffTheGuiThreadAnswersWithoutWaiting) {
  // Without a hook, a worker thread cannot show a box; it reports on stderr
  // and takes the first button instead of blocking.
  auto Previous = ui::SetMessageBoxHook(nullptr);
  int Answers[2] = {};
  std::thread Worker([&] {
    Answers[0] = ui::MessageBox("worker warning", "Test", ui::MB_OKCANCEL | ui::MB_ICONWARNING);
    Answers[1] = ui::MessageBox("worker question", "Test", ui::MB_YESNO);
  });
  Worker.join();
  ui::SetMessageBoxHook(std::move(Previous));
  EXPECT_EQ(Answers[0], ui::IDOK);
  EXPECT_EQ(Answers[1], ui::IDYES);
}

TEST(MessageBoxHook, NoHookOnGuiThreadShowsRealBox) {
  auto Previous = ui::SetMessageBoxHook(nullptr);
  struct Seen {
    QString Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    int Buttons = 0;
  };
  QObject Scope; // takes the timers down with the test, whatever happens
  const auto Answer = [&Scope](QMessageBox::StandardButton Button, Seen &Out) {
    // Press Button as soon as the box is up.
    auto *Timer = new QTimer(&Scope);
    QObject::connect(Timer, &QTimer::timeout, [Timer, Button, &Out] {
      auto *Box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (!Box) return;
      Timer->stop();
      Out = {Box->windowTitle(), Box->text(), Box->icon(), static_cast<int>(Box->buttons().size())};
      Box->button(Button)->click();
    });
    Timer->start(10);
  };

  Seen Warning;
  Answer(QMessageBox::Cancel, Warning);
  EXPECT_EQ(ui::MessageBox("first\r\rsecond <b>&amp;", "PNG Warning",
                           ui::MB_OKCANCEL | ui::MB_ICONWARNING),
            ui::IDCANCEL);
  EXPECT_EQ(Warning.Title, "PNG Warning");
  EXPECT_EQ(Warning.Text, "first\n\nsecond <b>&amp;");
  EXPECT_EQ(Warning.Icon, QMessageBox::Warning);
  EXPECT_EQ(Warning.Buttons, 2);

  Seen Error;
  Answer(QMessageBox::Ok, Error);
  EXPECT_EQ(ui::MessageBox("failed", "Quillmark", ui::MB_OK | ui::MB_ICONERROR), ui::IDOK);
  EXPECT_EQ(Error.Icon, QMessageBox::Critical);
  EXPECT_EQ(Error.Buttons, 1);

  ui::SetMessageBoxHook(std::move(Previous));
}
