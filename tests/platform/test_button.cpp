// The push button: access keys, the modal result it gives its form, the
// keyboard of a dialog; and the global hot key without an X11 display.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "platform/ui/Buttons.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Forms.h"
#include "platform/ui/HotKey.h"

namespace {

// Drives push buttons on a shown form with simulated mouse and key events, then checks which
// button clicked and what result the form held at that moment. TButtonForm builds the form and
// focuses its first button; its click handlers append to Clicks, which the tests read afterwards.
// Each keyboard case builds a fresh form, so no click or focus carries over. The caption parser is
// tested without a form, and the hot key test uses one just for its handle.
TEST(Button, AccessKeyIsTheCharacterAfterASingleAmpersand) {
  const struct {
    const char *Caption;
    char Key;
  } cases[] = {{"&Begin selecting", 'b'},
               {"E&xit", 'x'},
               {"Fish && &Chips", 'c'},
               {"No key", 0},
               {"Trailing &", 0},
               {"&&", 0},
               {"&1st", '1'},
               {"&Update Kestrune selection and exit", 'u'}};
  for (const auto &c : cases)
    EXPECT_EQ(ui::TButton::AccelOf(c.Caption), c.Key) << c.Caption;
}

// A form with buttons a, b, c whose results are 1, 2, 3.
struct TButtonForm {
  ui::TForm Form;
  // Declared after Form, so the buttons are destroyed first, while their parent still exists.
  std::vector<std::unique_ptr<ui::TButton>> Buttons;
  std::vector<std::pair<int, ui::TModalResult>> Clicks; // button, form result seen
  TButtonForm() {
    Form.SetBounds(0, 0, 300, 60);
    ui::SetFormFont(Form, "MS Sans Serif", 8);
    const char *captions[] = {"&Alpha", "&Beta", "&Gamma"};
    for (int i = 0; i < 3; ++i) {
      auto b = std::make_unique<ui::TButton>();
      b->SetBounds(10 + 95 * i, 10, 85, 25);
      b->SetCaption(captions[i]);
      b->SetModalResult(i + 1);
      // The form's result is copied during the click, which is what lets a test see that it was
      // set before the handler ran. The handler captures this, so the fixture must stay where it
      // was built.
      b->SetOnClick([this, i](TObject *) { Clicks.push_back({i, Form.GetModalResult()}); });
      b->SetParent(&Form);
      Buttons.push_back(std::move(b));
    }
    Form.Show();
    Form.OuterWidget()->activateWindow();
    (void)QTest::qWaitForWindowActive(Form.OuterWidget(), 1000); // offscreen may not activate
    // The keyboard tests start from here: Enter and Space must click button 0, and Tab moves on
    // from it.
    Buttons[0]->SetFocus();
  }
};

TEST(Button, AClickGivesTheFormItsResultBeforeOnClick) {
  TButtonForm f;
  QTest::mouseClick(f.Buttons[1]->Button(), Qt::LeftButton);
  ASSERT_EQ(f.Clicks.size(), 1u);
  EXPECT_EQ(f.Clicks[0], (std::pair<int, ui::TModalResult>{1, 2}));
}

TEST(Button, KeyboardOfADialog) {
  const struct {
    const char *Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    int Clicked; // -1: none
  } cases[] = {
      {"Enter clicks the focused button", Qt::Key_Return, {}, 0},
      {"Space clicks the focused button", Qt::Key_Space, {}, 0},
      {"a letter clicks its button", Qt::Key_G, {}, 2},
      {"Alt and a letter too", Qt::Key_B, Qt::AltModifier, 1},
      {"Ctrl and a letter does not", Qt::Key_G, Qt::ControlModifier, -1},
      {"a letter of no button does nothing", Qt::Key_Z, {}, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TButtonForm f;
    ASSERT_TRUE(f.Buttons[0]->Button()->hasFocus());
    // A plain key goes to the focused button, an Alt key to the form's outer widget, so there the
    // access key must be found from the window.
    QWidget *target = c.Modifiers & Qt::AltModifier ? f.Form.OuterWidget() : f.Buttons[0]->Button();
    QTest::keyClick(target, c.Key, c.Modifiers);
    QTest::qWait(150); // an access key clicks after a short animation
    if (c.Clicked < 0) {
      EXPECT_TRUE(f.Clicks.empty());
    } else {
      ASSERT_EQ(f.Clicks.size(), 1u);
      EXPECT_EQ(f.Clicks[0].first, c.Clicked);
    }
  }
}

TEST(Button, TabWalksTheButtonsInTheOrderTheyWereAdded) {
  TButtonForm f;
  // Focus starts on button 0, so three Tabs reach 1, then 2, then wrap round to 0.
  for (int i : {1, 2, 0}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f.Buttons[i]->Button());
  }
}

TEST(Button, ACaptionTooWideForTheButtonGetsItsLettersCloser) {
  TButtonForm f;
  ui::TButton &b = *f.Buttons[0];
  EXPECT_EQ(b.Button()->font().letterSpacing(), 0);
  b.SetCaption("&A caption far too long for the button");
  EXPECT_LT(b.Button()->font().letterSpacing(), 0);
  // The family and size still come from the form.
  EXPECT_EQ(b.Button()->font().pixelSize(), 11);
  // Changing the width must fit the caption again: with 400 pixels the spacing returns to 0.
  b.SetWidth(400);
  EXPECT_EQ(b.Button()->font().letterSpacing(), 0);
}

TEST(HotKey, WithoutAnX11DisplayRegistrationFailsSilently) {
  // The tests run on the offscreen platform.
  TButtonForm f;
  EXPECT_FALSE(ui::RegisterHotKey(f.Form.Handle(), 0, ui::MOD_ALT | ui::MOD_SHIFT, ui::VK_F12));
  EXPECT_EQ(ui::HotKeyCount(), 0);
  EXPECT_FALSE(ui::UnregisterHotKey(f.Form.Handle(), 0));
}

} // namespace
