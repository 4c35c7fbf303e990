// Helpers of the selection tool's window tests: a substituted screen, a
// registry file of the test's own, an error box that records instead of
// asking, and a script that answers the tool's modal dialogs as a person
// would, one step per dialog, in order.
#pragma once

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "app/RectInfo.h"
#include "app/RectMain.h"
#include "app/SelectionRecord.h"
#include "app/rs.h"
#include "platform/gdi/Display.h"
#include "platform/registry/Registry.h"
#include "platform/ui/ControlWidget.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Metrics.h"

inline constexpr const char *StartCaption = "Quillmark - Rect selection";
inline constexpr const char *InfoCaption = "Quillmark - Selection info";

// A screen picture whose every pixel tells where it is: red x, green y,
// blue Seed + x + y (all modulo 256).
inline QImage ScreenPicture(int W, int H, int Seed = 0) {
  QImage img(W, H, QImage::Format_RGB32);
  for (int y = 0; y < H; ++y) {
    auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
    for (int x = 0; x < W; ++x)
      row[x] = qRgb(x & 0xFF, y & 0xFF, (Seed + x + y) & 0xFF);
  }
  return img;
}

// The form behind a top-level widget of ours, or null.
inline ui::TForm *FormOf(QWidget *W) {
  auto *cw = dynamic_cast<ui::TControlWidget *>(W);
  return cw ? dynamic_cast<ui::TForm *>(cw->Owner()) : nullptr;
}

// The dialog of that caption whose modal run is waiting for an answer.
inline ui::TForm *WaitingDialog(const std::string &Caption) {
  for (QWidget *w : QApplication::topLevelWidgets()) {
    ui::TForm *f = FormOf(w);
    if (f && w->isVisible() && w->windowTitle().toStdString() == Caption &&
        f->GetModalResult() == ui::mrNone && QApplication::activeModalWidget() == w)
      return f;
  }
  return nullptr;
}

// Answers the dialogs as they come. A dialog that shows up with no step
// waiting for it, or a step whose dialog does not come within the time
// limit, fails the test; the dialog is closed so that nothing hangs.
class TDialogScript {
public:
  using TStep = std::function<void(ui::TForm &Dialog)>;

  TDialogScript() {
    FTimer.setInterval(5);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
    FTimer.start();
  }
  ~TDialogScript() { EXPECT_TRUE(FSteps.empty()) << FSteps.size() << " dialog(s) never came"; }

  TDialogScript &Then(const std::string &Caption, TStep Step) {
    if (FSteps.empty()) FSince = Clock::now();
    FSteps.push_back({Caption, std::move(Step)});
    return *this;
  }
  // Steps that click a button by its caption.
  TDialogScript &Click(const std::string &Caption, const std::string &Button) {
    return Then(Caption, [Button](ui::TForm &D) { ClickButton(D, Button); });
  }
  bool Done() const { return FSteps.empty(); }
  // Captions of the dialogs answered so far.
  const std::vector<std::string> &Answered() const { return FAnswered; }

  static QPushButton *FindButton(ui::TForm &Dialog, const std::string &Caption) {
    for (QPushButton *b : Dialog.OuterWidget()->findChildren<QPushButton *>())
      if (b->text().toStdString() == Caption) return b;
    ADD_FAILURE() << "no button " << Caption;
    return nullptr;
  }
  static void ClickButton(ui::TForm &Dialog, const std::string &Caption) {
    if (QPushButton *b = FindButton(Dialog, Caption)) QTest::mouseClick(b, Qt::LeftButton);
  }

private:
  using Clock = std::chrono::steady_clock;
  struct TEntry {
    std::string Caption;
    TStep Step;
  };

  void Tick() {
    if (FBusy) return;
    FBusy = true;
    if (!FSteps.empty()) {
      ui::TForm *d = WaitingDialog(FSteps.front().Caption);
      // The offscreen platform activates a shown window only eventually:
      // act on the dialog once it has the keyboard, as a person would.
      if (d && QApplication::activeWindow() != d->OuterWidget() &&
          Clock::now() - FSince < std::chrono::seconds(1)) {
        d->OuterWidget()->activateWindow();
      } else if (d) {
        TEntry e = std::move(FSteps.front());
        FSteps.pop_front();
        FSince = Clock::now();
        FLastActed = d;
        FAnswered.push_back(e.Caption);
        e.Step(*d);
      } else if (Clock::now() - FSince > std::chrono::seconds(10)) {
        ADD_FAILURE() << "dialog \"" << FSteps.front().Caption << "\" did not come";
        FSteps.clear();
        CloseAll();
      }
    } else {
      for (const char *c : {StartCaption, InfoCaption})
        if (ui::TForm *d = WaitingDialog(c)) {
          // An access key clicks after a short animation: the dialog just
          // answered may still wait a moment.
          if (d == FLastActed && Clock::now() - FSince < std::chrono::seconds(2)) continue;
          ADD_FAILURE() << "unexpected dialog \"" << c << "\"";
          d->Close();
        }
    }
    FBusy = false;
  }
  static void CloseAll() {
    for (const char *c : {StartCaption, InfoCaption})
      if (ui::TForm *d = WaitingDialog(c)) d->Close();
  }

  QTimer FTimer;
  std::deque<TEntry> FSteps;
  std::vector<std::string> FAnswered;
  Clock::time_point FSince = Clock::now();
  bool FBusy = false;
  ui::TForm *FLastActed = nullptr;
};

// A key typed to the widget that has the focus; a failure without one.
inline void KeyToFocus(Qt::Key Key) {
  QWidget *w = QApplication::focusWidget();
  if (!w) {
    ADD_FAILURE() << "nothing has the focus";
    return;
  }
  QTest::keyClick(w, Key);
}

// A screen of W x H showing ScreenPicture, a registry file of the test's
// own and an error box that records its texts.
class ToolTest : public testing::Test {
protected:
  static constexpr int W = 400, H = 250;
  TempDir Dir;
  std::string RegFile;
  std::vector<std::string> Errors;
  ui::TMessageBoxHook OldHook;

  void SetUp() override {
    RegFile = Dir.File("HKLM.reg");
    setenv("BRIVO_REGISTRY", RegFile.c_str(), 1);
    SetScreen(W, H, 0);
    OldHook = ui::SetMessageBoxHook([this](const std::string &Text, const std::string &, unsigned) {
      Errors.push_back(Text);
      return ui::IDOK;
    });
  }
  void TearDown() override {
    ui::SetMessageBoxHook(OldHook);
    unsetenv("BRIVO_REGISTRY");
    ui::ClearScreenSizeOverride();
    gdi::ClearScreenImage();
    gdi::SetDisplayDepth(0);
  }
  static void SetScreen(int Width, int Height, int Seed) {
    ui::SetScreenSizeOverride(Width, Height);
    gdi::SetScreenImage(ScreenPicture(Width, Height, Seed));
  }

  // The stored text of a record value, or "<none>".
  static std::string Stored(const char *Name) {
    using namespace reg;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SelectionRecordKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
      return "<none>";
    char buf[64];
    DWORD type = 0, size = sizeof buf;
    const LONG r =
        RegQueryValueExA(key, Name, nullptr, &type, reinterpret_cast<BYTE *>(buf), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? std::string(buf, size) : "<none>";
  }
  static void StoreText(const char *Name, const std::string &Text) {
    using namespace reg;
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SelectionRecordKey, 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, Name, 0, REG_SZ, reinterpret_cast<const BYTE *>(Text.data()),
                             DWORD(Text.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
};
