// The invalidation rules of the transparent controls: up the chain of
// transparent parents to the first opaque one, the bounds marked there,
// down to transparent children, around moves, and into the image view.
#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

#include "ControlsTestUtil.h"
#include "pgraphic/view/PGImage.h"
#include "platform/ui/PaintBox.h"

namespace {

struct LabelOnPanelOnForm : ::testing::Test {
  ui::TForm Form;
  Counting<TPGPanel> Panel;
  Counting<TPGLabel> Label;

  LabelOnPanelOnForm() {
    Panel.SetParent(&Form);
    Panel.SetBounds(20, 30, 200, 100);
    Label.SetAutoSize(false);
    Label.SetCaption("Label");
    Label.SetParent(&Panel);
    Label.SetBounds(10, 10, 60, 20);
    Reset();
  }
  void Reset() {
    Unmark(Form);
    Unmark(Panel);
    Panel.Calls = Label.Calls = 0;
  }
};

TEST_F(LabelOnPanelOnForm, GoesUpToTheFormOnceAndStops) {
  for (const bool formOpaque : {false, true}) {
    SCOPED_TRACE(formOpaque ? "opaque form" : "form that erases");
    Form.SetControlStyle(formOpaque ? Form.GetControlStyle() | ui::csOpaque
                                    : Form.GetControlStyle() & ~ui::csOpaque);
    Reset();
    Label.Invalidate();
    // The panel shows the form through it, so the form repaints the
    // panel's rectangle, erasing it unless the form is opaque.
    EXPECT_EQ(Marked(Form), QRegion(20, 30, 200, 100));
    EXPECT_EQ(ui::GetUpdateErase(Form.Handle()), !formOpaque);
    EXPECT_EQ(Marked(Panel), QRegion(0, 0, 200, 100));
    // The panel once; the label itself and once more from the panel's round
    // of its transparent children, where its flag ends the way back up.
    EXPECT_EQ(Panel.Calls, 1);
    EXPECT_EQ(Label.Calls, 2);
    EXPECT_FALSE(Label.IsInvalidatingParent());
    EXPECT_FALSE(Panel.IsInvalidatingParent());
  }
}

TEST_F(LabelOnPanelOnForm, AnOpaquePanelTakesOnlyTheLabelsBounds) {
  Panel.SetTransparent(false);
  Reset();
  Label.Invalidate();
  EXPECT_TRUE(Marked(Form).isEmpty());
  EXPECT_EQ(Marked(Panel), QRegion(10, 10, 60, 20));
  EXPECT_EQ(Panel.Calls, 0);
  EXPECT_EQ(Label.Calls, 1);
}

TEST_F(LabelOnPanelOnForm, AnOpaqueLabelStillGoesUpButIsLeftOutOfTheRound) {
  // Going up depends on the parent; the round of children on the child.
  Label.SetTransparent(false);
  Reset();
  Label.Invalidate();
  EXPECT_EQ(Marked(Form), QRegion(20, 30, 200, 100));
  EXPECT_EQ(Panel.Calls, 1);
  EXPECT_EQ(Label.Calls, 1);
}

TEST(TransparentChain, ReachesTheFirstOpaqueParent) {
  ui::TForm form;
  Counting<TPGGroupBox> box;
  box.SetParent(&form);
  box.SetBounds(5, 6, 300, 200);
  Counting<TPGPanel> panel;
  panel.SetParent(&box);
  panel.SetBounds(20, 30, 200, 100);
  Counting<TPGLabel> label;
  label.SetParent(&panel);
  label.SetCaption("Deep");
  for (ui::TWinControl *w : std::initializer_list<ui::TWinControl *>{&form, &box, &panel})
    Unmark(*w);
  box.Calls = panel.Calls = label.Calls = 0;

  label.Invalidate();
  EXPECT_EQ(Marked(form), QRegion(5, 6, 300, 200));
  EXPECT_EQ(Marked(box), QRegion(0, 0, 300, 200));
  EXPECT_EQ(Marked(panel), QRegion(0, 0, 200, 100));
  // Each level once more from its parent's round, where the flags stop it.
  EXPECT_EQ(box.Calls, 1);
  EXPECT_EQ(panel.Calls, 2);
  EXPECT_EQ(label.Calls, 3);
  EXPECT_FALSE(label.IsInvalidatingParent());
  EXPECT_FALSE(panel.IsInvalidatingParent());
}

// A parent whose Invalidate fails once.
class FailingPanel : public TPGPanel {
public:
  bool Fail = false;
  void Invalidate() override {
    if (Fail) {
      Fail = false;
      throw std::runtime_error("invalidate failed");
    }
    TPGPanel::Invalidate();
  }
};

TEST(TransparentChain, TheFlagIsClearedWhenTheParentFails) {
  ui::TForm form;
  FailingPanel panel;
  panel.SetParent(&form);
  panel.SetBounds(0, 0, 100, 100);
  Counting<TPGCheckBox> check;
  check.SetParent(&panel);
  panel.Fail = true;
  EXPECT_THROW(check.Invalidate(), std::runtime_error);
  EXPECT_FALSE(check.IsInvalidatingParent());
  // The next call goes up again.
  Unmark(form);
  check.Invalidate();
  EXPECT_EQ(Marked(form), QRegion(0, 0, 100, 100));
}

TEST(TransparentChildren, EachIsInvalidatedOnceHoweverManySiblings) {
  ui::TForm form;
  Counting<TPGPanel> panel;
  panel.SetParent(&form);
  panel.SetBounds(0, 0, 300, 300);
  // Each child going back up to the panel would start the panel's round
  // again for every sibling: factorial in the number of children.
  std::vector<std::unique_ptr<Counting<TPGLabel>>> labels;
  std::vector<std::unique_ptr<Counting<TPGBevel>>> bevels;
  // Seven children are enough to tell (thousands of calls instead of one
  // each); eighteen never finish.
  for (int i = 0; i < 4; ++i) {
    labels.push_back(std::make_unique<Counting<TPGLabel>>());
    labels.back()->SetParent(&panel);
    labels.back()->SetBounds(5, 5 + 20 * i, 50, 15);
    if (i == 3) break;
    bevels.push_back(std::make_unique<Counting<TPGBevel>>());
    bevels.back()->SetParent(&panel);
    bevels.back()->SetBounds(100, 5 + 20 * i, 50, 15);
  }
  const auto reset = [&] {
    panel.Calls = 0;
    for (auto &l : labels)
      l->Calls = 0;
    for (auto &b : bevels)
      b->Calls = 0;
  };
  reset();
  panel.Invalidate();
  EXPECT_EQ(panel.Calls, 1);
  for (auto &l : labels)
    EXPECT_EQ(l->Calls, 1);
  for (auto &b : bevels)
    EXPECT_EQ(b->Calls, 1);

  // From one child: the panel once, that child twice, the others once.
  reset();
  labels[2]->Invalidate();
  EXPECT_EQ(panel.Calls, 1);
  for (size_t i = 0; i < labels.size(); ++i)
    EXPECT_EQ(labels[i]->Calls, i == 2 ? 2 : 1);
  for (auto &b : bevels)
    EXPECT_EQ(b->Calls, 1);
}

TEST(TransparentChildren, BevelsAlwaysLabelsOnlyWhileTransparent) {
  ui::TForm form;
  for (const bool panelTransparent : {true, false}) {
    SCOPED_TRACE(panelTransparent ? "transparent panel" : "opaque panel");
    TPGPanel panel;
    panel.SetTransparent(panelTransparent);
    panel.SetParent(&form);
    Counting<TPGBevel> bevel;
    Counting<TPGLabel> label;
    Counting<TPGLabel> opaqueLabel;
    Counting<TPGCheckBox> opaqueCheck;
    Counting<ui::TLabel> plainLabel;
    plainLabel.SetTransparent(true);
    opaqueLabel.SetTransparent(false);
    opaqueCheck.SetTransparent(false);
    for (ui::TControl *c : std::initializer_list<ui::TControl *>{&bevel, &label, &opaqueLabel,
                                                                 &opaqueCheck, &plainLabel})
      c->SetParent(&panel);
    bevel.Calls = label.Calls = opaqueLabel.Calls = opaqueCheck.Calls = plainLabel.Calls = 0;
    panel.Invalidate();
    EXPECT_EQ(bevel.Calls, 1);
    EXPECT_EQ(label.Calls, 1);
    EXPECT_EQ(opaqueLabel.Calls, 0);
    EXPECT_EQ(opaqueCheck.Calls, 0);
    EXPECT_EQ(plainLabel.Calls, 0);
    // Transparent again: in the next round.
    opaqueLabel.SetTransparent(true);
    opaqueLabel.Calls = 0;
    panel.Invalidate();
    EXPECT_EQ(opaqueLabel.Calls, 1);
  }
}

TEST(IsTransparentControl, OnlyTheLibrarysControlsWhileTransparent) {
  TPGLabel label;
  TPGCheckBox check;
  TPGRadioButton radio;
  TPGGroupBox box;
  TPGPanel panel;
  TPGBevel bevel;
  ui::TLabel plainLabel;
  plainLabel.SetTransparent(true);
  ui::TPanel plainPanel;
  ui::TPaintBox paintBox;
  ui::TForm form;

  EXPECT_FALSE(IsTransparentControl(nullptr));
  for (const ui::TControl *c :
       std::initializer_list<const ui::TControl *>{&plainLabel, &plainPanel, &paintBox, &form})
    EXPECT_FALSE(IsTransparentControl(c));
  for (const ui::TControl *c :
       std::initializer_list<const ui::TControl *>{&label, &check, &radio, &box, &panel, &bevel})
    EXPECT_TRUE(IsTransparentControl(c));

  label.SetTransparent(false);
  check.SetTransparent(false);
  radio.SetTransparent(false);
  box.SetTransparent(false);
  panel.SetTransparent(false);
  for (const ui::TControl *c :
       std::initializer_list<const ui::TControl *>{&label, &check, &radio, &box, &panel})
    EXPECT_FALSE(IsTransparentControl(c));
  EXPECT_TRUE(IsTransparentControl(&bevel));
}

TEST(ImageView, InvalidatesTheTransparentControlsOnIt) {
  TPGImage view;
  view.SetBounds(0, 0, 300, 200);
  Counting<TPGPanel> panel;
  Counting<TPGBevel> bevel;
  Counting<TPGLabel> opaqueLabel;
  opaqueLabel.SetTransparent(false);
  Counting<ui::TPanel> plainPanel;
  for (ui::TControl *c :
       std::initializer_list<ui::TControl *>{&panel, &bevel, &opaqueLabel, &plainPanel})
    c->SetParent(&view);
  panel.SetBounds(10, 10, 100, 50);
  Unmark(panel);
  panel.Calls = bevel.Calls = opaqueLabel.Calls = plainPanel.Calls = 0;

  view.Invalidate();
  EXPECT_EQ(panel.Calls, 1);
  EXPECT_EQ(bevel.Calls, 1);
  EXPECT_EQ(opaqueLabel.Calls, 0);
  EXPECT_EQ(plainPanel.Calls, 0);
  EXPECT_EQ(Marked(panel), QRegion(0, 0, 100, 50));
}

// A form that records where it was painted.
class PaintRecordingForm : public ui::TForm {
public:
  QRegion Painted;

protected:
  void PaintWindow(gdi::HDC DC) override {
    gdi::RECT box;
    if (gdi::GetClipBox(DC, &box) != gdi::NULLREGION) Painted += QRectOf(box);
    ui::TForm::PaintWindow(DC);
  }
};

void Settle() {
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
}

TEST(MovingATransparentCheckBox, RepaintsItsOldAndItsNewArea) {
  PaintRecordingForm form;
  form.SetBorderStyle(ui::bsNone);
  form.SetBounds(0, 0, 400, 300);
  Counting<TPGCheckBox> check;
  check.SetCaption("Check");
  check.SetParent(&form);
  check.SetBounds(10, 10, 100, 20);
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.OuterWidget()));
  Settle();
  form.Painted = QRegion();
  check.Calls = 0;

  const QRect oldArea(10, 10, 100, 20), newArea(250, 200, 100, 20);
  check.SetBounds(250, 200, 100, 20);
  // Before anything is painted: the old area is marked on the form.
  EXPECT_EQ(check.Calls, 1);
  EXPECT_TRUE(Marked(form).contains(oldArea));

  Settle();
  // The form paints under both areas: the old one is cleared of the box,
  // and the picture shows through the new one.
  EXPECT_TRUE(form.Painted.contains(oldArea)) << "old area not repainted";
  EXPECT_TRUE(form.Painted.contains(newArea)) << "new area not repainted";
  EXPECT_FALSE(form.Painted.contains(QRect(390, 0, 10, 10))) << "the whole form was repainted";
}

} // namespace
