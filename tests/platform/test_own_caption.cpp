// The caption a tool window draws itself where the program draws the frames
// (a Wayland compositor without server-side frames): above the client, of
// the title as much as fits, cut at the end; elsewhere the toolkit's frame.
#include <QFontMetrics>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "platform/ui/Buttons.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Forms.h"
#include "platform/ui/WindowFrames.h"

namespace {

struct TProgramFrames {
  explicit TProgramFrames(int Value) { ui::SetProgramDrawsFramesForTest(Value); }
  ~TProgramFrames() { ui::SetProgramDrawsFramesForTest(-1); }
};

// A tool window of the start dialog's size: a fixed client of 169 x 46 with
// a button at 12, 12.
struct TToolWindow {
  ui::TForm Form;
  std::unique_ptr<ui::TButton> Button;
  explicit TToolWindow(const std::string &Caption) {
    Form.SetCaption(Caption);
    Form.SetBorderStyle(ui::bsToolWindow);
    ui::SetFormFont(Form, "MS Sans Serif", 8);
    Form.SetBounds(0, 0, 169, 46);
    Form.OuterWidget()->setFixedSize(169, 46);
    Button = std::make_unique<ui::TButton>();
    Button->SetBounds(12, 12, 89, 25);
    Button->SetCaption("&Begin selecting");
    Button->SetParent(&Form);
  }
};

TEST(OwnCaption, SitsAboveTheClientWhereTheProgramDrawsTheFrames) {
  TProgramFrames Frames(1);
  TToolWindow W("Quillmark - Rect selection");
  W.Form.Show();
  const int32_t Caption = W.Form.GetOwnCaptionHeight();
  ASSERT_GT(Caption, 0);
  EXPECT_TRUE(W.Form.OuterWidget()->windowFlags() & Qt::FramelessWindowHint);
  // The window grows by the caption; the client keeps its size, and its
  // controls their places.
  EXPECT_EQ(W.Form.OuterWidget()->size(), QSize(169, 46 + Caption));
  EXPECT_EQ(W.Form.OuterWidget()->minimumSize(), W.Form.OuterWidget()->maximumSize());
  EXPECT_EQ(W.Form.Handle()->geometry(), QRect(0, Caption, 169, 46));
  EXPECT_EQ(W.Form.GetClientWidth(), 169);
  EXPECT_EQ(W.Form.GetClientHeight(), 46);
  EXPECT_EQ(W.Button->OuterWidget()->parentWidget(), W.Form.Handle());
  EXPECT_EQ(W.Button->OuterWidget()->geometry(), QRect(12, 12, 89, 25));
  // The caption is painted over the whole width, the client below it as
  // before.
  const QImage Shot = W.Form.OuterWidget()->grab().toImage();
  const QColor Top = Shot.pixelColor(1, 1);
  EXPECT_TRUE(Top == QColor(0, 0, 128) || Top == QColor(128, 128, 128)) << Top.name().toStdString();
  EXPECT_EQ(Shot.pixelColor(W.Form.OuterWidget()->width() - 2, Caption - 2), Top);
  EXPECT_NE(Shot.pixelColor(1, Caption + 2), Top);
  W.Form.Hide();
}

TEST(OwnCaption, TitleIsCutAtTheEndOnlyWhereItDoesNotFit) {
  TProgramFrames Frames(1);
  const struct {
    const char *Title;
    bool Fits;
  } Cases[] = {
      {"Quillmark - Rect selection and a long tail", false}, {"Quillmark", true}, {"", true}};
  for (const auto &C : Cases) {
    TToolWindow W(C.Title);
    const std::string Shown = W.Form.GetOwnCaptionText();
    if (C.Fits) {
      EXPECT_EQ(Shown, C.Title);
      continue;
    }
    // From the start, ending in an ellipsis, within the window.
    const QString Text = QString::fromStdString(Shown);
    ASSERT_TRUE(Text.endsWith(QChar(0x2026))) << Shown;
    EXPECT_TRUE(QString::fromUtf8(C.Title).startsWith(Text.chopped(1))) << Shown;
    EXPECT_GE(Text.size(), 4) << Shown;
    QFont Font = W.Form.OuterWidget()->font();
    Font.setBold(true);
    Font.setPixelSize(11);
    EXPECT_LE(QFontMetrics(Font).horizontalAdvance(Text), 169) << Shown;
  }
}

TEST(OwnCaption, NoneWhereTheCompositorDrawsTheFrames) {
  TProgramFrames Frames(0);
  TToolWindow W("Quillmark - Rect selection");
  W.Form.Show();
  EXPECT_EQ(W.Form.GetOwnCaptionHeight(), 0);
  EXPECT_EQ(W.Form.GetOwnCaptionText(), "");
  EXPECT_FALSE(W.Form.OuterWidget()->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(W.Form.OuterWidget()->size(), QSize(169, 46));
  EXPECT_EQ(W.Form.Handle(), W.Form.OuterWidget());
  W.Form.Hide();
}

} // namespace
