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
  TProgramFrames frames(1);
  TToolWindow w("Quillmark - Rect selection");
  w.Form.Show();
  const int32_t caption = w.Form.GetOwnCaptionHeight();
  ASSERT_GT(caption, 0);
  EXPECT_TRUE(w.Form.OuterWidget()->windowFlags() & Qt::FramelessWindowHint);
  // The window grows by the caption; the client keeps its size, and its
  // controls their places.
  EXPECT_EQ(w.Form.OuterWidget()->size(), QSize(169, 46 + caption));
  EXPECT_EQ(w.Form.OuterWidget()->minimumSize(), w.Form.OuterWidget()->maximumSize());
  EXPECT_EQ(w.Form.Handle()->geometry(), QRect(0, caption, 169, 46));
  EXPECT_EQ(w.Form.GetClientWidth(), 169);
  EXPECT_EQ(w.Form.GetClientHeight(), 46);
  EXPECT_EQ(w.Button->OuterWidget()->parentWidget(), w.Form.Handle());
  EXPECT_EQ(w.Button->OuterWidget()->geometry(), QRect(12, 12, 89, 25));
  // The caption is painted over the whole width, the client below it as
  // before.
  const QImage shot = w.Form.OuterWidget()->grab().toImage();
  const QColor top = shot.pixelColor(1, 1);
  EXPECT_TRUE(top == QColor(0, 0, 128) || top == QColor(128, 128, 128)) << top.name().toStdString();
  EXPECT_EQ(shot.pixelColor(w.Form.OuterWidget()->width() - 2, caption - 2), top);
  EXPECT_NE(shot.pixelColor(1, caption + 2), top);
  w.Form.Hide();
}

TEST(OwnCaption, TitleIsCutAtTheEndOnlyWhereItDoesNotFit) {
  TProgramFrames frames(1);
  const struct {
    const char *Title;
    bool Fits;
  } cases[] = {
      {"Quillmark - Rect selection and a long tail", false}, {"Quillmark", true}, {"", true}};
  for (const auto &c : cases) {
    TToolWindow w(c.Title);
    const std::string shown = w.Form.GetOwnCaptionText();
    if (c.Fits) {
      EXPECT_EQ(shown, c.Title);
      continue;
    }
    // From the start, ending in an ellipsis, within the window.
    const QString text = QString::fromStdString(shown);
    ASSERT_TRUE(text.endsWith(QChar(0x2026))) << shown;
    EXPECT_TRUE(QString::fromUtf8(c.Title).startsWith(text.chopped(1))) << shown;
    EXPECT_GE(text.size(), 4) << shown;
    QFont font = w.Form.OuterWidget()->font();
    font.setBold(true);
    font.setPixelSize(11);
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(text), 169) << shown;
  }
}

TEST(OwnCaption, NoneWhereTheCompositorDrawsTheFrames) {
  TProgramFrames frames(0);
  TToolWindow w("Quillmark - Rect selection");
  w.Form.Show();
  EXPECT_EQ(w.Form.GetOwnCaptionHeight(), 0);
  EXPECT_EQ(w.Form.GetOwnCaptionText(), "");
  EXPECT_FALSE(w.Form.OuterWidget()->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(w.Form.OuterWidget()->size(), QSize(169, 46));
  EXPECT_EQ(w.Form.Handle(), w.Form.OuterWidget());
  w.Form.Hide();
}

} // namespace
