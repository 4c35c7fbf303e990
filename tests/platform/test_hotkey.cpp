// Global hot keys over the desktop session's grab and release: one table
// for every desktop, its conflicts, its delivery as WM_HOTKEY, and the keys
// of windows that went.
#include <QCoreApplication>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "platform/ui/Desktop.h"
#include "platform/ui/Forms.h"
#include "platform/ui/HotKey.h"

namespace {

// A desktop that grants every key (or none) and presses them on request.
class TFakeSession : public ui::TDesktopSession {
public:
  struct TGrab {
    ui::UINT Modifiers, VirtualKey;
    std::function<void()> OnPressed;
  };
  bool Grants = true;
  std::vector<TGrab> Held;
  // Grabs counts requests, the refused ones too, so a test can tell a refusal by the table (count
  // unchanged) from one by the desktop (count up by one).
  int Grabs = 0, Releases = 0;

  void Press(ui::UINT Modifiers, ui::UINT VirtualKey) {
    // The loop runs over a copy because a callback may grab or release a key, and changing Held
    // under the loop would invalidate its iterators.
    for (const TGrab &g : std::vector<TGrab>(Held))
      if (g.Modifiers == Modifiers && g.VirtualKey == VirtualKey) g.OnPressed();
    // A press only posts WM_HOTKEY; running the event queue here delivers it, so tests can look at
    // Received right after Press.
    QCoreApplication::processEvents();
  }

  bool CanPlaceWindows() const override { return true; }
  QScreen *WorkScreen() override { return nullptr; }
  void CoverWorkScreen(ui::TForm &) override {}
  ui::TScreenPicture TakeScreenPicture() override { return {}; }
  void TakeOffScreen(ui::TForm &) override {}
  void WaitUntilOffScreen() override {}
  void BringToUser(QWidget *) override {}
  void Activate(QWidget *) override {}
  bool GrabKey(ui::UINT Modifiers, ui::UINT VirtualKey, std::function<void()> OnPressed) override {
    ++Grabs;
    if (!Grants) return false;
    // Duplicates are not filtered, so a second grab of a held combination would show up in
    // Held.size().
    Held.push_back({Modifiers, VirtualKey, std::move(OnPressed)});
    return true;
  }
  void ReleaseKey(ui::UINT Modifiers, ui::UINT VirtualKey) override {
    ++Releases;
    std::erase_if(Held, [&](const TGrab &G) {
      return G.Modifiers == Modifiers && G.VirtualKey == VirtualKey;
    });
  }
  void KeepAboveOurWindows(QWidget *) override {}
};

// A form that keeps the WM_HOTKEY messages it receives.
class THotKeyForm : public ui::TForm {
public:
  std::vector<ui::TMessage> Received;
  void WndProc(ui::TMessage &Message) override {
    // The message is kept and goes no further; all others take the normal path through TForm.
    if (Message.Msg == ui::WM_HOTKEY) {
      Received.push_back(Message);
      return;
    }
    TForm::WndProc(Message);
  }
};

class HotKeyTable : public testing::Test {
protected:
  void SetUp() override { ui::SetSessionForTests(&Desktop); }
  void TearDown() override {
    // The session is taken away before the fixture destroys Desktop, so no pointer to a dead
    // object stays behind.
    ui::SetSessionForTests(nullptr);
    // The table outlives a single test, so each test must unregister what it registered or it
    // fails here.
    ASSERT_EQ(ui::HotKeyCount(), 0);
  }
  static constexpr ui::UINT AltShift = ui::MOD_ALT | ui::MOD_SHIFT;
  TFakeSession Desktop;
};

TEST_F(HotKeyTable, APressIsPostedAsWmHotKeyUntilUnregistered) {
  THotKeyForm form;
  ASSERT_TRUE(ui::RegisterHotKey(form.Handle(), 7, AltShift, ui::VK_F12));
  EXPECT_EQ(ui::HotKeyCount(), 1);
  Desktop.Press(AltShift, ui::VK_F12);
  Desktop.Press(ui::MOD_ALT, ui::VK_F12); // another combination
  ASSERT_EQ(form.Received.size(), 1u);
  EXPECT_EQ(form.Received[0].WParam, ui::WPARAM(7));
  // Modifiers sit in the low 16 bits and the key above them: with the Win32 values 5 for Alt+Shift
  // and 0x7B for F12 this is 0x7B0005.
  EXPECT_EQ(form.Received[0].LParam, ui::LPARAM(AltShift | (ui::VK_F12 << 16)));

  EXPECT_TRUE(ui::UnregisterHotKey(form.Handle(), 7));
  EXPECT_EQ(Desktop.Releases, 1);
  EXPECT_TRUE(Desktop.Held.empty());
  // The second call finds no entry and fails without reaching the desktop, so Releases stays at 1.
  EXPECT_FALSE(ui::UnregisterHotKey(form.Handle(), 7));
  EXPECT_EQ(Desktop.Releases, 1);
}

TEST_F(HotKeyTable, ARegisteredCombinationOrIdIsRefusedWithoutAskingTheDesktop) {
  THotKeyForm first, second;
  ASSERT_TRUE(ui::RegisterHotKey(first.Handle(), 0, AltShift, ui::VK_F12));
  // Rows run in order against the table the earlier ones left. Taken is the expected result and
  // also decides whether one grab or none is expected. VK_F1 + 10 is F11, a free key next to the
  // held F12.
  const struct {
    THotKeyForm *Form;
    int Id;
    ui::UINT Modifiers, Key;
    bool Taken;
  } cases[] = {
      {&first, 0, ui::MOD_CONTROL, 'Q', false},     // the window's id again
      {&second, 1, AltShift, ui::VK_F12, false},    // the combination again
      {&second, 0, AltShift, ui::VK_F1 + 10, true}, // the id is the window's own
      {&first, 2, ui::MOD_ALT, ui::VK_F12, true},   // other modifiers
  };
  for (const auto &c : cases) {
    const int before = Desktop.Grabs;
    EXPECT_EQ(ui::RegisterHotKey(c.Form->Handle(), c.Id, c.Modifiers, c.Key), c.Taken) << c.Id;
    EXPECT_EQ(Desktop.Grabs - before, c.Taken ? 1 : 0) << c.Id;
  }
  // One registration before the loop plus the two accepted rows; the refused rows leave no entry.
  EXPECT_EQ(ui::HotKeyCount(), 3);
  Desktop.Press(AltShift, ui::VK_F12);
  EXPECT_EQ(first.Received.size(), 1u);
  EXPECT_TRUE(second.Received.empty());
  EXPECT_TRUE(ui::UnregisterHotKey(first.Handle(), 0));
  EXPECT_TRUE(ui::UnregisterHotKey(second.Handle(), 0));
  EXPECT_TRUE(ui::UnregisterHotKey(first.Handle(), 2));
}

TEST_F(HotKeyTable, AKeyTheDesktopRefusesIsNotRegistered) {
  THotKeyForm form;
  Desktop.Grants = false;
  EXPECT_FALSE(ui::RegisterHotKey(form.Handle(), 0, AltShift, ui::VK_F12));
  EXPECT_EQ(ui::HotKeyCount(), 0);
  // The refused grab left nothing under id 0, so there is nothing to unregister and no key to
  // release.
  EXPECT_FALSE(ui::UnregisterHotKey(form.Handle(), 0));
  EXPECT_EQ(Desktop.Releases, 0);
}

TEST_F(HotKeyTable, AWindowThatWentGivesItsKeyBackAtTheNextRegistration) {
  auto gone = std::make_unique<THotKeyForm>();
  ASSERT_TRUE(ui::RegisterHotKey(gone->Handle(), 0, AltShift, ui::VK_F12));
  gone.reset();
  // Nothing to deliver to, and nothing breaks.
  Desktop.Press(AltShift, ui::VK_F12);
  THotKeyForm next;
  // The same combination is accepted only because the dead window's entry is dropped first. One
  // release and one held grab show that the old grab was replaced, not doubled.
  ASSERT_TRUE(ui::RegisterHotKey(next.Handle(), 0, AltShift, ui::VK_F12));
  EXPECT_EQ(Desktop.Releases, 1);
  EXPECT_EQ(Desktop.Held.size(), 1u);
  EXPECT_EQ(ui::HotKeyCount(), 1);
  Desktop.Press(AltShift, ui::VK_F12);
  EXPECT_EQ(next.Received.size(), 1u);
  EXPECT_TRUE(ui::UnregisterHotKey(next.Handle(), 0));
}

} // namespace
