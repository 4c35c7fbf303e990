// The dialogs' button captions fit their buttons at the dialogs' sizes and
// font, with the fonts this system has: drawn as the buttons draw them, the
// letters keep clear of the frame on both sides and stay centred.
#include <QImage>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/RectInfo.h"
#include "app/rs.h"

namespace {

// Columns between the frame line and the first letter, on either side.
constexpr int ClearColumns = 3;

struct TInk {
  int Left = -1, Right = -1; // first and last column with ink, -1 for none
};

// The columns of the caption's letters: black pixels, which neither the
// frame nor the face of a button has, away from its top and bottom frame.
TInk InkOf(const QImage &Image) {
  TInk ink;
  for (int x = 0; x < Image.width(); ++x)
    for (int y = 3; y < Image.height() - 3; ++y)
      if (qGray(Image.pixel(x, y)) < 64) {
        if (ink.Left < 0) ink.Left = x;
        ink.Right = x;
        break;
      }
  return ink;
}

TEST(DialogCaptions, LettersKeepClearOfTheButtonFrames) {
  TRectInfoDlg info;
  TSelStartDlg start;
  const std::vector<ui::TButton *> buttons = {info.GetSelBtn(),    info.GetUpdBtn(),
                                              info.GetExitBtn(),   info.GetHideBtn(),
                                              start.GetStartBtn(), start.GetExitBtn()};
  for (ui::TButton *button : buttons) {
    QPushButton *push = button->Button();
    const QImage image = push->grab().toImage();
    ASSERT_EQ(image.width(), button->GetWidth());
    const TInk ink = InkOf(image);
    const std::string caption = button->GetCaption();
    ASSERT_GE(ink.Left, 0) << caption << ": no letters drawn";
    const int leftGap = ink.Left - 1, rightGap = image.width() - 2 - ink.Right;
    EXPECT_GE(leftGap, ClearColumns) << caption;
    EXPECT_GE(rightGap, ClearColumns) << caption;
    EXPECT_LE(std::abs(leftGap - rightGap), 2) << caption << ": not centred";
  }
}

} // namespace
