// The whole library's start-up installs what the core leaves to the layers
// above it: a warning of the core becomes a warning box.
#include "pgraphic/core/PGWarning.h"
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <string>

TEST(PGraphicStartup, CoreWarningsShowWarningBoxes) {
  struct {
    bool WithCancel;
    int Answer;
    unsigned Flags;
    bool GoesOn;
  } cases[] = {
      {false, ui::IDOK, ui::MB_OK | ui::MB_ICONWARNING, true},
      {true, ui::IDOK, ui::MB_OKCANCEL | ui::MB_ICONWARNING, true},
      {true, ui::IDCANCEL, ui::MB_OKCANCEL | ui::MB_ICONWARNING, false},
      // Anything but OK stops, a box closed without a button too.
      {true, 0, ui::MB_OKCANCEL | ui::MB_ICONWARNING, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("answer " + std::to_string(c.Answer));
    std::string text, caption;
    unsigned flags = 0;
    auto previous =
        ui::SetMessageBoxHook([&](const std::string &T, const std::string &C, unsigned F) {
          text = T;
          caption = C;
          flags = F;
          return c.Answer;
        });
    EXPECT_EQ(PGWarningBox("JPG Warning", "Premature end of JPEG file", c.WithCancel), c.GoesOn);
    ui::SetMessageBoxHook(std::move(previous));
    EXPECT_EQ(caption, "JPG Warning");
    EXPECT_EQ(text, "Premature end of JPEG file");
    EXPECT_EQ(flags, c.Flags);
  }
}
