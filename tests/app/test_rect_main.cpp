// The selection tool's workflow: every transition between starting,
// selecting, confirming and waiting, with the dialogs answered by a script.
#include <filesystem>
#include <fstream>
#include <memory>

#include "AppTestUtil.h"
#include "MemoryTestUtil.h"
#include "platform/ui/HotKey.h"

namespace {

void Settle(int Ms = 30) {
  QTest::qWait(Ms);
}

class RectMainTest : public ToolTest {
protected:
  TDialogScript Script;

  // The tool started with "Begin selecting" and its window shown.
  std::unique_ptr<TRectMainForm> Begin() {
    Script.Click(StartCaption, "&Begin selecting");
    auto f = std::make_unique<TRectMainForm>();
    EXPECT_FALSE(f->GetEnded());
    f->ShowSelectionWindow();
    Settle();
    return f;
  }
  static void PressEnter(TRectMainForm &F) { QTest::keyClick(F.OuterWidget(), Qt::Key_Return); }
  static void Drag(TRectMainForm &F, QPoint From, QPoint To) {
    QWidget *w = F.GetImage()->Handle();
    QTest::mousePress(w, Qt::LeftButton, {}, From);
    QTest::mouseMove(w, To);
    QTest::mouseRelease(w, Qt::LeftButton, {}, To);
  }
  static void RightClick(TRectMainForm &F, QPoint At) {
    QWidget *w = F.GetImage()->Handle();
    QTest::mousePress(w, Qt::RightButton, {}, At);
    QTest::mouseRelease(w, Qt::RightButton, {}, At);
  }
  // A step that checks the info dialog's statement, then answers with Button.
  TDialogScript::TStep Expect(const std::string &Statement, const std::string &Button) {
    return [Statement, Button](ui::TForm &D) {
      EXPECT_EQ(static_cast<TRectInfoDlg &>(D).GetRI()->GetCaption(), Statement);
      TDialogScript::ClickButton(D, Button);
    };
  }
  // Whether the screen picture of Seed is what the view shows, pixel for pixel.
  static bool ShowsPicture(TRectMainForm &F, int Seed) {
    TPixelGraphic *g = F.GetImage()->GetPixelGraphic();
    if (!g || g->GetWidth() != W || g->GetHeight() != H || g->GetColorRes() != cr24Bit)
      return false;
    const QImage want = ScreenPicture(W, H, Seed);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const QRgb c = want.pixel(x, y);
        if (g->GetPixelColor(x, y) != RGBColor(qRed(c), qGreen(c), qBlue(c))) return false;
      }
    return true;
  }
  bool RegistryUntouched() const { return !std::filesystem::exists(RegFile); }
};

TEST_F(RectMainTest, ExitInTheFirstDialogEndsBeforeAnyWindowAndTouchesNothing) {
  const struct {
    const char *Name;
    TDialogScript::TStep Answer;
  } ways[] = {
      {"Exit clicked", [](ui::TForm &D) { TDialogScript::ClickButton(D, "E&xit"); }},
      {"Alt+X", [](ui::TForm &D) { QTest::keyClick(D.OuterWidget(), Qt::Key_X, Qt::AltModifier); }},
      {"X on the focused button",
       [](ui::TForm &D) {
         QTest::keyClick(static_cast<TSelStartDlg &>(D).GetStartBtn()->Button(), Qt::Key_X);
       }},
      {"dialog closed", [](ui::TForm &D) { D.Close(); }},
  };
  for (const auto &way : ways) {
    SCOPED_TRACE(way.Name);
    Script.Then(StartCaption, way.Answer);
    TRectMainForm f;
    EXPECT_TRUE(Script.Done());
    EXPECT_TRUE(f.GetEnded());
    EXPECT_FALSE(f.OuterWidget()->isVisible());
    EXPECT_NE(f.GetWidth(), W); // never given the screen's bounds
    EXPECT_EQ(f.GetImage()->GetPixelGraphic(), nullptr);
    EXPECT_TRUE(RegistryUntouched());
    EXPECT_TRUE(Errors.empty());
  }
}

TEST_F(RectMainTest, BeginMovesTheDialogOffTheScreenThenFreezesIt) {
  const struct {
    const char *Name;
    std::function<void(TSelStartDlg &)> Press;
  } ways[] = {
      {"clicked",
       [](TSelStartDlg &D) { QTest::mouseClick(D.GetStartBtn()->Button(), Qt::LeftButton); }},
      {"Enter", [](TSelStartDlg &D) { KeyToFocus(Qt::Key_Return); }},
      {"Space", [](TSelStartDlg &D) { KeyToFocus(Qt::Key_Space); }},
      {"Alt+B",
       [](TSelStartDlg &D) { QTest::keyClick(D.OuterWidget(), Qt::Key_B, Qt::AltModifier); }},
  };
  for (const auto &way : ways) {
    SCOPED_TRACE(way.Name);
    Script.Then(StartCaption, [&](ui::TForm &Form) {
      auto &d = static_cast<TSelStartDlg &>(Form);
      EXPECT_EQ(d.GetClientWidth(), 169);
      EXPECT_EQ(d.GetClientHeight(), 46);
      // The focus starts on "Begin selecting".
      EXPECT_EQ(QApplication::focusWidget(), d.GetStartBtn()->Button());
      way.Press(d);
      QTest::qWait(150); // an access key clicks after a short animation
      EXPECT_GE(d.OuterWidget()->frameGeometry().top(), H) << "moved below the screen";
    });
    TRectMainForm f;
    EXPECT_TRUE(Script.Done());
    EXPECT_FALSE(f.GetEnded());
    EXPECT_EQ(f.GetBoundsRect(), (TRect{0, 0, W, H}));
    EXPECT_TRUE(ShowsPicture(f, 0));
    // Nothing stored: the unit rectangle, kept but not shown.
    EXPECT_EQ(f.GetImage()->GetSelectionRect(), (TRect{0, 0, 1, 1}));
    EXPECT_FALSE(f.GetImage()->GetSelection());
    EXPECT_TRUE(RegistryUntouched());
    EXPECT_TRUE(Errors.empty());
  }
}

TEST_F(RectMainTest, EnterBeforeAnyDragReportsTheRestoredRectangle) {
  // Stored on a screen twice as large: restored at half the size.
  for (auto [name, value] : {std::pair{"lx", "100"},
                             {"rx", "301"},
                             {"tp", "50"},
                             {"bt", "151"},
                             {"sx", "800"},
                             {"sy", "500"}})
    StoreText(name, value);
  const std::string before = [&] {
    std::ifstream in(RegFile);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  auto f = Begin();
  EXPECT_EQ(f->GetImage()->GetSelectionRect(), (TRect{50, 25, 150, 76})); // 75.5 rounds to 76
  EXPECT_FALSE(f->GetImage()->GetSelection());

  Script.Then(InfoCaption, [](ui::TForm &Form) {
    auto &d = static_cast<TRectInfoDlg &>(Form);
    EXPECT_EQ(d.GetRI()->GetCaption(), "Selection: (50,25,150,76)");
    EXPECT_EQ(d.GetClientWidth(), 504);
    EXPECT_EQ(d.GetClientHeight(), 77);
    // The tab order is the order of the buttons; the focus starts on the first.
    QWidget *order[] = {d.GetSelBtn()->Button(), d.GetUpdBtn()->Button(), d.GetExitBtn()->Button(),
                        d.GetHideBtn()->Button()};
    for (QWidget *b : order) {
      EXPECT_EQ(QApplication::focusWidget(), b);
      KeyToFocus(Qt::Key_Tab);
    }
    EXPECT_EQ(QApplication::focusWidget(), order[0]);
    // Enter clicks the focused button: "Stay selecting area".
    KeyToFocus(Qt::Key_Return);
  });
  PressEnter(*f);
  EXPECT_TRUE(Script.Done());
  EXPECT_TRUE(f->OuterWidget()->isVisible());
  EXPECT_FALSE(f->GetEnded());
  EXPECT_FALSE(f->GetImage()->GetSelection());
  EXPECT_EQ(f->GetImage()->GetSelectionRect(), (TRect{50, 25, 150, 76}));
  std::ifstream in(RegFile);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before) << "nothing written";

  // With nothing stored the statement is the unit rectangle.
  std::filesystem::remove(RegFile);
  f.reset();
  f = Begin();
  Script.Then(InfoCaption, Expect("Selection: (0,0,1,1)", "&Stay selecting area"));
  PressEnter(*f);
  EXPECT_TRUE(Script.Done());
}

TEST_F(RectMainTest, EnterAndRightReleaseReportTheDraggedSelection) {
  auto f = Begin();
  Drag(*f, {10, 20}, {109, 119});
  ASSERT_TRUE(f->GetImage()->GetSelection());
  ASSERT_EQ(f->GetImage()->GetSelectionRect(), (TRect{10, 20, 110, 120}));

  Script.Then(InfoCaption, Expect("Selection: (10,20,110,120)", "&Stay selecting area"));
  PressEnter(*f);
  Script.Then(InfoCaption, Expect("Selection: (10,20,110,120)", "&Stay selecting area"));
  RightClick(*f, {200, 150});
  // Closed by other means it is "Stay selecting area" too.
  Script.Then(InfoCaption, [](ui::TForm &D) { D.Close(); });
  PressEnter(*f);
  EXPECT_TRUE(Script.Done());
  EXPECT_EQ(Script.Answered().size(), 4u);
  EXPECT_TRUE(f->OuterWidget()->isVisible());
  EXPECT_TRUE(f->GetImage()->GetSelection());
  EXPECT_EQ(f->GetImage()->GetSelectionRect(), (TRect{10, 20, 110, 120}));
  EXPECT_TRUE(RegistryUntouched());
}

TEST_F(RectMainTest, OnlyEnterAndARightReleaseOverASelectionAsk) {
  auto f = Begin();
  // No selection shown: a right-button release does nothing.
  RightClick(*f, {50, 50});
  // Escape and other keys do nothing either.
  for (Qt::Key k : {Qt::Key_Escape, Qt::Key_A, Qt::Key_Space, Qt::Key_Tab})
    QTest::keyClick(f->OuterWidget(), k);
  // The left button's release over a selection does not ask.
  Drag(*f, {30, 30}, {60, 60});
  QTest::mouseClick(f->GetImage()->Handle(), Qt::MiddleButton, {}, QPoint(40, 40));
  Settle(50);
  EXPECT_TRUE(Script.Answered().size() == 1u); // the start dialog only
  EXPECT_TRUE(f->OuterWidget()->isVisible());
  EXPECT_FALSE(f->GetEnded());
}

TEST_F(RectMainTest, UpdateWritesTheRecordAndEnds) {
  auto f = Begin();
  Drag(*f, {10, 20}, {109, 119});
  Script.Then(InfoCaption,
              Expect("Selection: (10,20,110,120)", "&Update Kestrune selection and exit"));
  PressEnter(*f);
  EXPECT_TRUE(Script.Done());
  EXPECT_TRUE(f->GetEnded());
  EXPECT_FALSE(f->OuterWidget()->isVisible());
  const std::pair<const char *, const char *> want[] = {
      {"lx", "10"},  {"rx", "110"}, {"tp", "20"},    {"bt", "120"},
      {"sx", "400"}, {"sy", "250"}, {"updated", "1"}};
  for (const auto &[name, text] : want)
    EXPECT_EQ(Stored(name), text) << name;
  EXPECT_TRUE(Errors.empty());
}

TEST_F(RectMainTest, WhatIsHandedOverNeverLeavesTheFrozenScreen) {
  // Stored partly outside a screen of this size: restored as it is, cut at
  // the frozen screen's edges when shown and handed over.
  for (auto [name, value] : {std::pair{"lx", "-20"},
                             {"rx", "450"},
                             {"tp", "200"},
                             {"bt", "300"},
                             {"sx", "400"},
                             {"sy", "250"}})
    StoreText(name, value);
  auto f = Begin();
  EXPECT_EQ(f->GetImage()->GetSelectionRect(), (TRect{-20, 200, 450, 300}));
  Script.Then(InfoCaption,
              Expect("Selection: (0,200,400,250)", "&Update Kestrune selection and exit"));
  PressEnter(*f);
  EXPECT_TRUE(Script.Done());
  EXPECT_TRUE(f->GetEnded());
  const std::pair<const char *, const char *> want[] = {
      {"lx", "0"}, {"rx", "400"}, {"tp", "200"}, {"bt", "250"}, {"sx", "400"}, {"sy", "250"}};
  for (const auto &[name, text] : want)
    EXPECT_EQ(Stored(name), text) << name;
  EXPECT_TRUE(Errors.empty());
}

TEST_F(RectMainTest, AFailedWriteShowsTheErrorAndKeepsTheWindow) {
  auto f = Begin();
  // The registry file's folder cannot be made: a plain file is in its way.
  const std::string blocker = Dir.File("blocker");
  std::ofstream(blocker) << "x";
  setenv("BRIVO_REGISTRY", (blocker + "/HKLM.reg").c_str(), 1);
  Drag(*f, {10, 20}, {109, 119});
  Script.Then(InfoCaption,
              Expect("Selection: (10,20,110,120)", "&Update Kestrune selection and exit"));
  PressEnter(*f);
  EXPECT_TRUE(Script.Done());
  ASSERT_EQ(Errors.size(), 1u);
  // The record's message first, then which file and why.
  EXPECT_EQ(Errors[0],
            "Failed to create key Software\\Ombrelwerk\\Dovecrest\\Brivo\\Type\\Quillmark\n" +
                blocker + "/HKLM.reg: its folder " + blocker +
                " cannot be created: Not a directory");
  EXPECT_TRUE(f->OuterWidget()->isVisible());
  EXPECT_FALSE(f->GetEnded());
  EXPECT_EQ(WaitingDialog(InfoCaption), nullptr);
  EXPECT_TRUE(f->GetImage()->GetSelection());

  // Back in selecting: the user can go on and leave with "Exit".
  Script.Click(InfoCaption, "E&xit");
  PressEnter(*f);
  EXPECT_TRUE(Script.Done());
  EXPECT_TRUE(f->GetEnded());
  EXPECT_EQ(Errors.size(), 1u);
}

TEST_F(RectMainTest, ExitInTheInfoDialogEndsWithoutWriting) {
  auto f = Begin();
  Drag(*f, {10, 20}, {109, 119});
  Script.Then(InfoCaption,
              [](ui::TForm &D) { QTest::keyClick(D.OuterWidget(), Qt::Key_X, Qt::AltModifier); });
  PressEnter(*f);
  QTest::qWait(150);
  EXPECT_TRUE(Script.Done());
  EXPECT_TRUE(f->GetEnded());
  EXPECT_FALSE(f->OuterWidget()->isVisible());
  EXPECT_TRUE(RegistryUntouched());
}

TEST_F(RectMainTest, HideAndRecallFreezesTheScreenAfresh) {
  // A screen large enough that holding the old copy would show in the heap.
  constexpr int BigW = 1000, BigH = 1000;
  SetScreen(BigW, BigH, 0);
  auto f = Begin();
  Drag(*f, {10, 20}, {109, 119});
  TPixelGraphic *old = f->GetImage()->GetPixelGraphic();
  ASSERT_NE(old, nullptr);
  const size_t heapBefore = HeapInUse();

  QWidget other;
  other.setWindowTitle("another program");
  Script.Click(InfoCaption, "&Hide");
  Script.Then(StartCaption, [&](ui::TForm &D) {
    // Waiting: the selection window is hidden, the start dialog shown.
    EXPECT_FALSE(f->OuterWidget()->isVisible());
    // The hot key from elsewhere brings the dialog to the front.
    other.show();
    other.activateWindow();
    QTest::qWait(20);
    ui::PostMessage(D.Handle(), ui::WM_HOTKEY, 0, ui::MOD_ALT | ui::MOD_SHIFT | (ui::VK_F12 << 16));
    QTest::qWait(20);
    EXPECT_EQ(QApplication::activeWindow(), D.OuterWidget());
    // The screen has changed meanwhile.
    SetScreen(BigW, BigH, 77);
    TDialogScript::ClickButton(D, "&Begin selecting");
  });
  PressEnter(*f);
  Settle();
  EXPECT_TRUE(Script.Done());
  EXPECT_TRUE(f->OuterWidget()->isVisible());
  EXPECT_FALSE(f->GetEnded());
  EXPECT_FALSE(f->GetRecapture());
  TPixelGraphic *recaptured = f->GetImage()->GetPixelGraphic();
  ASSERT_NE(recaptured, nullptr);
  EXPECT_EQ(recaptured->GetPixelColor(0, 0), RGBColor(0, 0, 77));
  EXPECT_EQ(recaptured->GetPixelColor(999, 999),
            RGBColor(999 & 0xFF, 999 & 0xFF, (77 + 1998) & 0xFF));
  // One copy of 3 MB alive, not two.
  EXPECT_LT(HeapInUse(), heapBefore + size_t(BigW) * BigH * 3 / 2);
  // The selection survives the recall.
  EXPECT_TRUE(f->GetImage()->GetSelection());
  EXPECT_EQ(f->GetImage()->GetSelectionRect(), (TRect{10, 20, 110, 120}));
  EXPECT_TRUE(RegistryUntouched());
  EXPECT_TRUE(Errors.empty());
}

TEST_F(RectMainTest, HideThenExitEndsWithoutWriting) {
  auto f = Begin();
  Drag(*f, {10, 20}, {109, 119});
  Script.Click(InfoCaption, "&Hide").Click(StartCaption, "E&xit");
  PressEnter(*f);
  EXPECT_TRUE(Script.Done());
  EXPECT_TRUE(f->GetEnded());
  EXPECT_FALSE(f->OuterWidget()->isVisible());
  EXPECT_TRUE(RegistryUntouched());
}

TEST_F(RectMainTest, OnlyTheActivationAfterARecallCaptures) {
  auto f = Begin();
  TPixelGraphic *first = f->GetImage()->GetPixelGraphic();
  // The screen changes; a dialog above the window closes and the window is
  // activated again: the frozen copy stays.
  SetScreen(W, H, 5);
  Script.Click(InfoCaption, "&Stay selecting area");
  PressEnter(*f);
  f->OuterWidget()->activateWindow();
  f->FormActivate(f.get());
  Settle();
  EXPECT_TRUE(Script.Done());
  EXPECT_EQ(f->GetImage()->GetPixelGraphic(), first);
  EXPECT_TRUE(ShowsPicture(*f, 0));
}

TEST_F(RectMainTest, AnUnreadableRecordIsReportedAndTheWindowStillOpens) {
  StoreText("lx", "10");
  StoreText("rx", "20");
  {
    using namespace reg;
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, SelectionRecordKey, 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    const DWORD value = 5;
    ASSERT_EQ(RegSetValueExA(key, "tp", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                             sizeof value),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  auto f = Begin();
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0], "Invalid data type for 'tp'");
  EXPECT_TRUE(f->OuterWidget()->isVisible());
  EXPECT_TRUE(ShowsPicture(*f, 0));
  EXPECT_EQ(f->GetImage()->GetSelectionRect(), (TRect{0, 0, 1, 1})); // nothing restored
}

} // namespace
