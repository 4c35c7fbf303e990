// What the transparent controls paint: nothing of their background while
// transparent, all of it while opaque; the window style and erasing that go
// with Transparent; the group box's frame and the panel's ring.
#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "ControlsTestUtil.h"

namespace {

// Both loops run to bottom() and right(), which for a QRect are the last row and column inside it,
// so QRect(0, 0, 100, top) covers rows 0 to top - 1. An empty rectangle passes without looking at
// a pixel.
bool AllGreen(const QImage &Img, const QRect &R) {
  for (int y = R.top(); y <= R.bottom(); ++y)
    for (int x = R.left(); x <= R.right(); ++x)
      if (Img.pixel(x, y) != Green) return false;
  return true;
}

// Stops at the first exact match, so one fully coloured pixel of a glyph is enough to find text.
// An empty rectangle gives false, which would also satisfy an EXPECT_FALSE.
bool Contains(const QImage &Img, const QRect &R, QRgb C) {
  for (int y = R.top(); y <= R.bottom(); ++y)
    for (int x = R.left(); x <= R.right(); ++x)
      if (Img.pixel(x, y) == C) return true;
  return false;
}

ui::LONG ExStyle(const ui::TWinControl &C) {
  return ui::GetWindowLong(C.Handle(), ui::GWL_EXSTYLE);
}

// WM_ERASEBKGND on a green image of the control's size.
QImage ErasedOnGreen(ui::TWinControl &C, ui::LRESULT *Result) {
  QImage img = GreenImage(C.GetWidth(), C.GetHeight());
  gdi::HDC dc = gdi::CreateImageDC(img);
  *Result = ui::SendMessage(C.Handle(), ui::WM_ERASEBKGND, ui::WPARAM(dc), 0);
  // The DC draws into img, so it is released before the picture is handed back.
  gdi::DeleteDC(dc);
  return img;
}

// The fixture holds nothing; it only gives the typed tests a name, and their bodies run once for
// each of the four control types, as TypeParam.
template <class T> class WindowedTransparency : public ::testing::Test {};
using WindowedControls = ::testing::Types<TPGCheckBox, TPGRadioButton, TPGGroupBox, TPGPanel>;
TYPED_TEST_SUITE(WindowedTransparency, WindowedControls);

TYPED_TEST(WindowedTransparency, BackgroundOnlyWhenOpaque) {
  TypeParam c;
  c.SetBounds(0, 0, 120, 40);
  c.SetColor(ui::clRed);
  QWidget *w = c.Handle();
  // Below the glyph, frame and bevels of every kind.
  const QPoint background(117, 20);

  // Transparent from creation: see-through window, nothing erased or filled.
  EXPECT_TRUE(c.GetTransparent());
  EXPECT_TRUE(ExStyle(c) & ui::WS_EX_TRANSPARENT);
  EXPECT_FALSE(c.GetControlStyle() & ui::csOpaque);
  EXPECT_FALSE(w->testAttribute(Qt::WA_OpaquePaintEvent));
  ui::LRESULT result = 0;
  // The rectangle is the whole picture. Together with the result of 1 it shows that the control
  // reports the background as erased while leaving it untouched.
  EXPECT_TRUE(AllGreen(ErasedOnGreen(c, &result), QRect(0, 0, 120, 40)));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(PaintedOnGreen(c).pixel(background), Green);

  // WS_EX_CONTROLPARENT is added by hand so that the switch to opaque has both bits to clear; the
  // check that follows fails if either of them survives.
  ui::SetWindowLong(w, ui::GWL_EXSTYLE, ExStyle(c) | ui::WS_EX_CONTROLPARENT);
  c.SetTransparent(false);
  EXPECT_FALSE(ExStyle(c) & (ui::WS_EX_TRANSPARENT | ui::WS_EX_CONTROLPARENT));
  EXPECT_TRUE(c.GetControlStyle() & ui::csOpaque);
  EXPECT_TRUE(w->testAttribute(Qt::WA_OpaquePaintEvent));
  const QImage erased = ErasedOnGreen(c, &result);
  EXPECT_EQ(result, 1);
  // Opposite corners: (119, 39) is the last pixel of a 120 by 40 control, so the fill has to reach
  // both ends.
  EXPECT_EQ(erased.pixel(0, 0), Rgb(ui::clRed));
  EXPECT_EQ(erased.pixel(119, 39), Rgb(ui::clRed));
  EXPECT_EQ(PaintedOnGreen(c).pixel(background), Rgb(ui::clRed));

  c.SetTransparent(true);
  EXPECT_TRUE(ExStyle(c) & ui::WS_EX_TRANSPARENT);
  EXPECT_FALSE(c.GetControlStyle() & ui::csOpaque);
  EXPECT_EQ(PaintedOnGreen(c).pixel(background), Green);
}

TYPED_TEST(WindowedTransparency, SettingTheSameValueDoesNothing) {
  TypeParam c;
  // The added style bit is a tracer. Switching to opaque clears it, so its survival shows that a
  // call with the current value leaves the window style alone.
  ui::SetWindowLong(c.Handle(), ui::GWL_EXSTYLE, ExStyle(c) | ui::WS_EX_CONTROLPARENT);
  // Clears what setup has already marked for repainting, so that a mark found later can only come
  // from SetTransparent.
  ui::ValidateRect(c.Handle(), nullptr);
  c.SetTransparent(true);
  EXPECT_TRUE(ExStyle(c) & ui::WS_EX_CONTROLPARENT);
  EXPECT_TRUE(Marked(c).isEmpty());
  // The counter-check: a real change does mark the control, so the empty result before it was not
  // just a helper that never reports anything.
  c.SetTransparent(false);
  EXPECT_FALSE(Marked(c).isEmpty());
}

// One check box goes through both states. Text and background colour are set on the DC either way;
// only the brush style and the background mode depend on Transparent.
TEST(ControlColour, TextColourAndBackgroundModeFollowTransparent) {
  TPGCheckBox check;
  check.SetColor(ui::clYellow);
  check.GetFont().SetColor(ui::clBlue);
  for (const bool transparent : {true, false}) {
    SCOPED_TRACE(transparent ? "transparent" : "opaque");
    check.SetTransparent(transparent);
    QImage img = GreenImage(4, 4);
    gdi::HDC dc = gdi::CreateImageDC(img);
    const auto brush = reinterpret_cast<gdi::HBRUSH>(ui::SendMessage(
        check.Handle(), ui::CN_CTLCOLORSTATIC, ui::WPARAM(dc), ui::LPARAM(check.Handle())));
    // Has to be an ASSERT, because the next check dereferences the brush.
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->Style, transparent ? gdi::BS_NULL : gdi::BS_SOLID);
    EXPECT_EQ(gdi::GetTextColor(dc), ui::ColorToRGB(ui::clBlue));
    EXPECT_EQ(gdi::GetBkColor(dc), ui::ColorToRGB(ui::clYellow));
    EXPECT_EQ(gdi::GetBkMode(dc), transparent ? gdi::TRANSPARENT : gdi::OPAQUE);
    gdi::DeleteDC(dc);
  }
}

TEST(ControlColour, ACaptionIsDrawnInTheFontColourOverThePicture) {
  // The unary plus turns each captureless lambda into a plain function pointer. Without it the two
  // lambdas would have different types and could not share one braced list.
  for (auto *make :
       {+[]() -> std::unique_ptr<ui::TButtonControl> { return std::make_unique<TPGCheckBox>(); },
        +[]() -> std::unique_ptr<ui::TButtonControl> {
          return std::make_unique<TPGRadioButton>();
        }}) {
    auto c = make();
    c->SetBounds(0, 0, 120, 24);
    // Red serves as a probe: the control is transparent from creation, so its own colour must not
    // turn up anywhere in the picture.
    c->SetColor(ui::clRed);
    c->SetCaption("Wide caption");
    c->GetFont().SetColor(ui::clBlue);
    c->SetChecked(true);
    const QImage img = PaintedOnGreen(*c);
    // Starts one pixel right of the glyph and ends at column 119, the control's last, so blue
    // found here comes from the caption and not from the glyph.
    const QRect text(ui::TButtonControl::GlyphSize + 1, 0, 120 - ui::TButtonControl::GlyphSize - 1,
                     24);
    EXPECT_TRUE(Contains(img, text, Rgb(ui::clBlue)));
    EXPECT_FALSE(Contains(img, QRect(0, 0, 120, 24), Rgb(ui::clRed)));
    // The glyph is drawn.
    EXPECT_TRUE(Contains(img, QRect(0, 5, 13, 13), Rgb(ui::clWindow)));
  }
}

// The text height the group box measures its frame with.
int32_t ZeroHeight(TFont &Font) {
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  TCanvas canvas;
  canvas.SetHandle(dc);
  ui::AssignFont(canvas.GetFont(), Font);
  const int32_t h = canvas.TextHeight("0");
  // The canvas lets go of the DC before the DC is deleted, so its destructor does not meet a dead
  // handle.
  canvas.SetHandle(nullptr);
  gdi::DeleteDC(dc);
  return h;
}

TEST(GroupBox, WithoutCaptionOnlyTheFrameFromHalfATextLineDown) {
  for (const bool ctl3D : {true, false}) {
    SCOPED_TRACE(ctl3D ? "3-D" : "flat");
    TPGGroupBox box;
    box.SetBounds(0, 0, 100, 60);
    box.SetCtl3D(ctl3D);
    const int32_t h = ZeroHeight(box.GetFont());
    // A height of 5 gives top = 5 / 2 - 1 = 1. Anything smaller would leave no rows above the
    // frame, and the check of that strip would pass without testing anything.
    ASSERT_GT(h, 4);
    const int top = h / 2 - 1;
    const QImage img = PaintedOnGreen(box);
    EXPECT_TRUE(AllGreen(img, QRect(0, 0, 100, top))) << "drawn above the frame";
    const QRgb edge = ctl3D ? Rgb(ui::clBtnShadow) : Rgb(ui::clWindowFrame);
    // The 3-D shadow lines are one pixel shorter than the box because the light ring is shifted
    // right and down, and the corners belong to whichever is drawn there. Stopping at 97, and at
    // row 57 below, keeps the loops valid for both styles.
    for (int x = 0; x < 98; ++x)
      ASSERT_EQ(img.pixel(x, top), edge) << x;
    for (int y = top; y < 58; ++y)
      ASSERT_EQ(img.pixel(0, y), edge) << y;
    if (ctl3D) {
      // The light ring one pixel in and down.
      for (int x = 1; x < 100; ++x)
        ASSERT_EQ(img.pixel(x, 59), Rgb(ui::clBtnHighlight)) << x;
      EXPECT_EQ(img.pixel(1, top + 1), Rgb(ui::clBtnHighlight));
      // Columns 2 to 97 and rows top + 2 to 57: the 3-D frame takes two pixels on each side, the
      // flat one only one.
      EXPECT_TRUE(AllGreen(img, QRect(2, top + 2, 96, 60 - top - 4)));
    } else {
      EXPECT_EQ(img.pixel(99, 59), edge);
      EXPECT_TRUE(AllGreen(img, QRect(1, top + 1, 98, 60 - top - 2)));
    }
  }
}

TEST(GroupBox, TheFrameLeavesRoomForTheCaption) {
  for (const bool transparent : {true, false}) {
    SCOPED_TRACE(transparent ? "transparent" : "opaque");
    TPGGroupBox box;
    box.SetBounds(0, 0, 160, 60);
    box.SetColor(ui::clRed);
    box.SetCaption("Caption");
    box.SetTransparent(transparent);
    const int top = ZeroHeight(box.GetFont()) / 2 - 1;
    const QImage img = PaintedOnGreen(box);
    // The frame's top edge before the caption, and none of it under it.
    EXPECT_EQ(img.pixel(3, top), Rgb(ui::clBtnShadow));
    // A strip one pixel high, columns 10 to 29, in the row of the top edge: the line must be
    // interrupted where the caption stands.
    EXPECT_FALSE(Contains(img, QRect(10, top, 20, 1), Rgb(ui::clBtnShadow)));
    // With an even text height h, top * 2 + 2 is h again, so the search covers just the caption's
    // line. For h = 14, top is 6 and the strip is 14 rows high.
    EXPECT_TRUE(Contains(img, QRect(8, 0, 60, top * 2 + 2), Rgb(ui::clBlack)));
    // Transparent: the picture around the text and inside; opaque: Color.
    const QRgb face = transparent ? Green : Rgb(ui::clRed);
    EXPECT_EQ(img.pixel(80, 30), face);
    // Lies above the frame and beside the letters, so it shows how the area around the caption is
    // treated, while (80, 30) shows the interior.
    EXPECT_EQ(img.pixel(9, 1), face);
  }
}

TEST(Panel, TransparentKeepsItsRingAndShowsThePictureInside) {
  TPGPanel panel;
  panel.SetBounds(0, 0, 120, 60);
  panel.SetColor(ui::clRed);
  panel.SetBevelOuter(ui::bvRaised);
  panel.SetBevelInner(ui::bvLowered);
  panel.SetBevelWidth(2);
  panel.SetBorderWidth(3);
  panel.SetCaption("Caption");
  panel.GetFont().SetColor(ui::clBlue);
  // The ring is 2 (outer bevel) + 3 (border) + 2 (inner bevel) = 7 pixels wide, which leaves 120 -
  // 14 = 106 by 60 - 14 = 46. Column 112 is the last one inside.
  const QRect inside(7, 7, 106, 46);
  const int midY = 30;

  QImage img = PaintedOnGreen(panel);
  EXPECT_EQ(img.pixel(0, 10), Rgb(ui::clBtnHighlight)); // outer bevel, raised
  EXPECT_EQ(img.pixel(3, 10), Rgb(ui::clRed));          // border
  EXPECT_EQ(img.pixel(6, 10), Rgb(ui::clBtnShadow));    // inner bevel, lowered
  EXPECT_EQ(img.pixel(7, 10), Green);
  EXPECT_EQ(img.pixel(110, 10), Green);
  EXPECT_TRUE(Contains(img, QRect(20, midY - 8, 80, 16), Rgb(ui::clBlue)));
  EXPECT_FALSE(Contains(img, inside, Rgb(ui::clRed)));

  // Back and forth: nothing of one way of painting lingers in the next.
  for (int round = 0; round < 2; ++round) {
    panel.SetTransparent(false);
    img = PaintedOnGreen(panel);
    EXPECT_EQ(img.pixel(0, 10), Rgb(ui::clBtnHighlight));
    EXPECT_EQ(img.pixel(7, 10), Rgb(ui::clRed));
    EXPECT_EQ(img.pixel(110, 10), Rgb(ui::clRed));
    EXPECT_TRUE(Contains(img, QRect(20, midY - 8, 80, 16), Rgb(ui::clBlue)));
    EXPECT_FALSE(Contains(img, inside, Green));
    panel.SetTransparent(true);
    EXPECT_EQ(PaintedOnGreen(panel).pixel(110, 10), Green);
  }
}

TEST(WindowlessControls, LabelAndBevelOnATransparentPanel) {
  // Declared before its children, so it is destroyed after them. Its outer bevel is switched off
  // to keep the panel's own edges out of the picture.
  TPGPanel panel;
  panel.SetBevelOuter(ui::bvNone);
  panel.SetBounds(0, 0, 200, 60);
  TPGLabel label;
  label.SetParent(&panel);
  // Keeps the label at 80 by 20 whatever its caption measures; the later probe at (88, 28), just
  // inside its lower right corner, depends on that size.
  label.SetAutoSize(false);
  label.SetBounds(10, 10, 80, 20);
  label.SetColor(ui::clYellow);
  label.GetFont().SetColor(ui::clBlue);
  label.SetCaption("Label");
  TPGBevel bevel;
  bevel.SetParent(&panel);
  bevel.SetShape(ui::bsFrame);
  bevel.SetBounds(110, 10, 60, 40);

  // The label and the bevel are drawn as part of the panel's PaintHandler, so one call yields all
  // three. Each call starts from a fresh green picture.
  const auto paint = [&] {
    QImage img = GreenImage(200, 60);
    gdi::HDC dc = gdi::CreateImageDC(img);
    panel.PaintHandler(dc);
    gdi::DeleteDC(dc);
    return img;
  };
  QImage img = paint();
  EXPECT_TRUE(Contains(img, QRect(10, 10, 80, 20), Rgb(ui::clBlue)));
  EXPECT_FALSE(Contains(img, QRect(0, 0, 200, 60), Rgb(ui::clYellow)));
  // A lowered frame: a groove of shadow and light, the picture inside.
  EXPECT_EQ(img.pixel(110, 20), Rgb(ui::clBtnShadow));
  EXPECT_EQ(img.pixel(111, 20), Rgb(ui::clBtnHighlight));
  EXPECT_TRUE(AllGreen(img, QRect(112, 12, 56, 36)));

  label.SetTransparent(false);
  img = paint();
  EXPECT_EQ(img.pixel(88, 28), Rgb(ui::clYellow));
  EXPECT_TRUE(Contains(img, QRect(10, 10, 80, 20), Rgb(ui::clBlue)));
}

// A form whose picture is vertical stripes, so that what shows through a
// control can be told from the control's own colours.
class StripedForm : public ui::TForm {
public:
  // The same colours as PaintWindow, in Qt's byte order: a TColor keeps blue in the high byte, so
  // 0xFF0000 there is qRgb(0, 0, 255) here. Column 60 is in stripe 15, odd and blue; column 64 is
  // in stripe 16, cyan.
  static QRgb Stripe(int X) { return (X / 4) % 2 ? qRgb(0, 0, 255) : qRgb(0, 255, 255); }

protected:
  void PaintWindow(gdi::HDC DC) override {
    for (int32_t x = 0; x < GetWidth(); x += 4)
      ui::FillSolid(DC, {x, 0, x + 4, GetHeight()}, (x / 4) % 2 ? 0xFF0000 : 0xFFFF00);
  }
};

TEST(OnScreen, ThePictureShowsThroughUntilOpaque) {
  StripedForm form;
  // The expected stripe is computed from the column in the grabbed picture, which requires the
  // form's client area to start at the left edge of the outer widget.
  form.SetBorderStyle(ui::bsNone);
  form.SetBounds(0, 0, 300, 200);
  TPGPanel panel;
  panel.SetParent(&form);
  panel.SetBounds(40, 40, 200, 100);
  panel.SetColor(ui::clRed);
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.OuterWidget()));
  // Handling one event can post others, such as a repaint after a layout change, so the queue is
  // run several times before the grab.
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();

  QImage shot = form.OuterWidget()->grab().toImage();
  // Columns 60 to 67 take in one full blue and one full cyan stripe, so a single flat colour
  // cannot pass. Row 90 is the panel's middle, away from its bevels.
  for (const int x : {60, 61, 62, 63, 64, 65, 66, 67})
    EXPECT_EQ(shot.pixel(x, 90), StripedForm::Stripe(x)) << x;

  panel.SetTransparent(false);
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
  shot = form.OuterWidget()->grab().toImage();
  for (const int x : {60, 61, 62, 63, 64, 65, 66, 67})
    EXPECT_EQ(shot.pixel(x, 90), Rgb(ui::clRed)) << x;
}

} // namespace
