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
  ScopedAnswer outer(ui::IDCANCEL);
  {
    ScopedAnswer inner(ui::IDYES);
    EXPECT_EQ(ui::MessageBox("t", "c", ui::MB_YESNO), ui::IDYES);
    EXPECT_TRUE(outer.Calls.empty());
  }
  EXPECT_EQ(ui::MessageBox("t2", "c2", ui::MB_OKCANCEL), ui::IDCANCEL);
  ASSERT_EQ(outer.Calls.size(), 1u);
  EXPECT_EQ(outer.Calls[0].Text, "t2");
}

TEST(MessageBoxHook, NoHookOffTheGuiThreadAnswersWithoutWaiting) {
  // Without a hook, a worker thread cannot show a box; it reports on stderr
  // and takes the first button instead of blocking.
  auto previous = ui::SetMessageBoxHook(nullptr);
  int answers[2] = {};
  std::thread worker([&] {
    answers[0] = ui::MessageBox("worker warning", "Test", ui::MB_OKCANCEL | ui::MB_ICONWARNING);
    answers[1] = ui::MessageBox("worker question", "Test", ui::MB_YESNO);
  });
  worker.join();
  ui::SetMessageBoxHook(std::move(previous));
  EXPECT_EQ(answers[0], ui::IDOK);
  EXPECT_EQ(answers[1], ui::IDYES);
}

TEST(MessageBoxHook, NoHookOnGuiThreadShowsRealBox) {
  auto previous = ui::SetMessageBoxHook(nullptr);
  struct Seen {
    QString Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    int Buttons = 0;
  };
  QObject scope; // takes the timers down with the test, whatever happens
  const auto answer = [&scope](QMessageBox::StandardButton Button, Seen &Out) {
    // Press Button as soon as the box is up.
    auto *timer = new QTimer(&scope);
    QObject::connect(timer, &QTimer::timeout, [timer, Button, &Out] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (!box) return;
      timer->stop();
      Out = {box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size())};
      box->button(Button)->click();
    });
    timer->start(10);
  };

  Seen warning;
  answer(QMessageBox::Cancel, warning);
  EXPECT_EQ(ui::MessageBox("first\r\rsecond <b>&amp;", "PNG Warning",
                           ui::MB_OKCANCEL | ui::MB_ICONWARNING),
            ui::IDCANCEL);
  EXPECT_EQ(warning.Title, "PNG Warning");
  EXPECT_EQ(warning.Text, "first\n\nsecond <b>&amp;");
  EXPECT_EQ(warning.Icon, QMessageBox::Warning);
  EXPECT_EQ(warning.Buttons, 2);

  Seen error;
  answer(QMessageBox::Ok, error);
  EXPECT_EQ(ui::MessageBox("failed", "Quillmark", ui::MB_OK | ui::MB_ICONERROR), ui::IDOK);
  EXPECT_EQ(error.Icon, QMessageBox::Critical);
  EXPECT_EQ(error.Buttons, 1);

  ui::SetMessageBoxHook(std::move(previous));
}
