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
  TInk Ink;
  for (int X = 0; X < Image.width(); ++X)
    for (int Y = 3; Y < Image.height() - 3; ++Y)
      if (qGray(Image.pixel(X, Y)) < 64) {
        if (Ink.Left < 0) Ink.Left = X;
        Ink.Right = X;
        break;
      }
  return Ink;
}

TEST(DialogCaptions, LettersKeepClearOfTheButtonFrames) {
  TRectInfoDlg Info;
  TSelStartDlg Start;
  const std::vector<ui::TButton *> Buttons = {Info.GetSelBtn(),    Info.GetUpdBtn(),
                                              Info.GetExitBtn(),   Info.GetHideBtn(),
                                              Start.GetStartBtn(), Start.GetExitBtn()};
  for (ui::TButton *Button : Buttons) {
    QPushButton *Push = Button->Button();
    const QImage Image = Push->grab().toImage();
    ASSERT_EQ(Image.width(), Button->GetWidth());
    const TInk Ink = InkOf(Image);
    const std::string Caption = Button->GetCaption();
    ASSERT_GE(Ink.Left, 0) << Caption << ": no letters drawn";
    const int LeftGap = Ink.Left - 1, RightGap = Image.width() - 2 - Ink.Right;
    EXPECT_GE(LeftGap, ClearColumns) << Caption;
    EXPECT_GE(RightGap, ClearColumns) << Caption;
    EXPECT_LE(std::abs(LeftGap - RightGap), 2) << Caption << ": not centred";
  }
}

} // namespace
