// Selection and mouse: create, move and resize drags with their limits,
// the frame's place and colours, the strips a drag repaints, automatic
// scrolling and the choice of cursor.
#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>
#include <cstdio>

#include "ViewTestUtil.h"
#include "pgraphic/view/PGCursors.h"

namespace {

// Rectangles are half-open, so the single pixel (42, 17) gives {42, 17, 43, 18}. The selection is
// visible from the press on, but the "made" event waits for the release, so a handler sees the
// final rectangle.
TEST(ViewSelection, ClickMakesOnePixelAndReportsAtRelease) {
  auto v = MakeView(300, 300, 200, 200);
  v->SetActionMode(amCreateSelection);
  int made = 0, changes = 0;
  v->SetOnSelectionMade([&](TObject *S) {
    EXPECT_EQ(S, v.get());
    ++made;
  });
  v->SetOnSelectionChange([&](TObject *) { ++changes; });
  Press(*v, 42, 17);
  EXPECT_EQ(made, 0);
  EXPECT_TRUE(v->GetSelection());
  Release(*v, 42, 17);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(v->GetSelectionRect(), (TRect{42, 17, 43, 18}));
  EXPECT_GE(changes, 2); // shown, then the rectangle
}

// Both end pixels belong to the selection: 109 - 10 + 1 = 100 columns and 219 - 20 + 1 = 200 rows.
// In the reverse drag the anchor is the last pixel instead of the first, and the result must not
// differ by one.
TEST(ViewSelection, CreateDragContainsAnchorAndMouseEitherWay) {
  for (bool reverse : {false, true}) {
    auto v = MakeView(300, 300, 200, 250);
    v->SetActionMode(amCreateSelection);
    if (reverse)
      Drag(*v, 109, 219, 10, 20);
    else
      Drag(*v, 10, 20, 109, 219);
    EXPECT_EQ(v->GetSelectionLeft(), 10);
    EXPECT_EQ(v->GetSelectionTop(), 20);
    EXPECT_EQ(v->GetSelectionWidth(), 100);
    EXPECT_EQ(v->GetSelectionHeight(), 200);
    EXPECT_EQ(v->GetSelectionRect(), (TRect{10, 20, 110, 220}));
  }
}

// The anchor pixel stays selected whichever way the mouse goes: from x = 50 to -30 the columns are
// -30 to 50, so the right edge is 51. The bottom edge is 140 + 1, although the picture ends at
// 100.
TEST(ViewSelection, CreateAndResizeDoNotClipToTheImage) {
  auto v = MakeView(300, 300, 100, 100);
  v->SetActionMode(amCreateSelection);
  Drag(*v, 50, 50, -30, 140); // the mouse left the paint box: still ours
  EXPECT_EQ(v->GetSelectionRect(), (TRect{-30, 50, 51, 141}));
}

// Client positions are divided by the zoom and rounded down, so 21 and 41 become 10 and 20, and 81
// becomes 40. The extra pixel for the exclusive edge is added in picture pixels, after the
// division: 30 + 1 and 40 + 1.
TEST(ViewSelection, CreateWorksAtZoom) {
  auto v = MakeView(300, 300, 100, 100);
  v->SetStretch(sZoomKAR);
  v->SetZoomFactor(2);
  v->SetActionMode(amCreateSelection);
  Drag(*v, 21, 41, 60, 81); // image pixels (10, 20) .. (30, 40)
  EXPECT_EQ(v->GetSelectionRect(), (TRect{10, 20, 31, 41}));
}

struct MoveCase {
  const char *Name;
  // Where a drag that starts at (50, 50) is let go.
  int ToX, ToY;
  TRect Expected;
};

// The new corner is the mouse position minus the grab offset: 70 - 30 = 40 and 60 - 30 = 30. Far
// out, it is limited so that one row and one column still overlap the 200 x 150 picture: the left
// edge stays within 1 - 50 = -49 and 199, the top edge within 1 - 40 = -39 and 149.
TEST(ViewSelection, MoveKeepsSizeAndOnePixelOnTheImage) {
  const MoveCase cases[] = {
      {"inside", 70, 60, {40, 30, 90, 70}},
      {"far left and up", -500, -500, {-49, -39, 1, 1}},
      {"far right and down", 900, 900, {199, 149, 249, 189}},
  };
  for (const MoveCase &c : cases) {
    auto v = MakeView(400, 300, 200, 150);
    v->SetActionMode(amMoveSelection);
    v->SetSelectionRect({20, 20, 70, 60}); // 50 x 40
    v->SetSelection(true);
    Drag(*v, 50, 50, c.ToX, c.ToY); // grab 30, 30 inside the selection
    EXPECT_EQ(v->GetSelectionRect(), c.Expected) << c.Name;
    // The offset is fixed by the press (50 - 20) and is not changed when the move runs into its
    // limit.
    EXPECT_EQ(v->GetGrabOffset(), (TPoint{30, 30})) << c.Name;
  }
}

TEST(ViewSelection, PressOutsideTheSelectionDoesNothingWhenOnlyMoving) {
  auto v = MakeView(400, 300, 200, 150);
  v->SetActionMode(amMoveSelection);
  v->SetSelectionRect({20, 20, 70, 60});
  v->SetSelection(true);
  Drag(*v, 150, 100, 180, 120);
  EXPECT_EQ(v->GetSelectionRect(), (TRect{20, 20, 70, 60}));
}

// With creating as the only mode, a press inside the old selection does not grab it; the press
// point (30, 30) becomes the new anchor.
TEST(ViewSelection, CreateModeStartsANewSelectionInsideTheOld) {
  auto v = MakeView(400, 300, 200, 150);
  v->SetActionMode(amCreateSelection);
  v->SetSelectionRect({20, 20, 70, 60});
  v->SetSelection(true);
  Drag(*v, 30, 30, 35, 40);
  EXPECT_EQ(v->GetSelectionRect(), (TRect{30, 30, 36, 41}));
}

struct ResizeCase {
  const char *Name;
  int FromX, FromY; // on a handle of the selection (40, 40, 100, 80)
  int ToX, ToY;
  // Drag state expected right after the press, before the mouse moves.
  uint8_t State;
  TRect Expected;
};

// An edge moves by the distance the mouse travels, not to the mouse itself: the left handle taken
// at 34 and dropped at 4 shifts the edge from 40 to 10. An edge dragged past its opposite stops
// one pixel before it, so the rectangle never turns over: left stops at 99, right at 41.
TEST(ViewSelection, ResizeByHandles) {
  // Handles: left square x 32..36, right 103..107; top y 32..36, bottom 83..87;
  // middles mx = 70, my = 60.
  const ResizeCase cases[] = {
      {"left handle past the right edge", 34, 60, 300, 60, 7, {99, 40, 100, 80}},
      {"left handle outwards", 34, 60, 4, 60, 7, {10, 40, 100, 80}},
      {"top handle past the bottom", 70, 34, 70, 250, 5, {40, 79, 100, 80}},
      {"right handle past the left edge", 105, 60, 0, 60, 8, {40, 40, 41, 80}},
      {"right handle outwards", 105, 60, 125, 60, 8, {40, 40, 120, 80}},
      {"bottom handle", 70, 85, 70, 95, 10, {40, 40, 100, 90}},
      {"top-left handle", 34, 34, 24, 14, 4, {30, 20, 100, 80}},
      {"bottom-right handle", 105, 85, 115, 95, 11, {40, 40, 110, 90}},
      {"top-right handle", 105, 34, 110, 39, 6, {40, 45, 105, 80}},
      {"bottom-left handle", 34, 85, 44, 75, 9, {50, 40, 100, 70}},
  };
  for (const ResizeCase &c : cases) {
    auto v = MakeView(400, 300, 200, 150);
    v->SetActionMode(amMoveResizeCreateSelection);
    v->SetSelectionRect({40, 40, 100, 80});
    v->SetSelection(true);
    Press(*v, c.FromX, c.FromY);
    // States 4 to 11 number the handles row by row from the top left: 4 to 6 along the top, 7 and
    // 8 at the sides, 9 to 11 along the bottom.
    EXPECT_EQ(v->GetDragState(), c.State) << c.Name;
    MoveTo(*v, c.ToX, c.ToY);
    Release(*v, c.ToX, c.ToY);
    EXPECT_EQ(v->GetSelectionRect(), c.Expected) << c.Name;
  }
}

TEST(ViewSelection, RightButtonDoesNothingAndAnyReleaseEndsTheDrag) {
  auto v = MakeView(400, 300, 200, 150);
  v->SetActionMode(amCreateSelection);
  Press(*v, 10, 10, Qt::RightButton);
  EXPECT_EQ(v->GetDragState(), 0);
  EXPECT_FALSE(v->GetSelection());
  Release(*v, 10, 10, Qt::RightButton);
  Press(*v, 10, 10);
  EXPECT_EQ(v->GetDragState(), 3);
  // The left button started this drag, yet the release of the right one ends it; the left release
  // further down then finds no drag to finish.
  QTest::mouseRelease(v->Handle(), Qt::RightButton, {}, QPoint(20, 20));
  EXPECT_EQ(v->GetDragState(), 0);
  Release(*v, 20, 20);
}

// Setting the rectangle fires the change event even while the selection is hidden, but only if a
// value differs. The timer for the moving stripes belongs to a shown selection, so none may exist
// here. The sizes are plain differences: 2 - 5 and 3 - 6.
TEST(ViewSelection, RectangleWhileHiddenChangesValuesOnly) {
  auto v = MakeView(400, 300, 200, 150);
  int changes = 0;
  v->SetOnSelectionChange([&](TObject *) { ++changes; });
  v->SetSelectionRect({5, 6, 2, 3}); // no sorting: negative sizes
  EXPECT_EQ(v->GetSelectionWidth(), -3);
  EXPECT_EQ(v->GetSelectionHeight(), -3);
  EXPECT_EQ(changes, 1);
  v->SetSelectionRect({5, 6, 2, 3});
  EXPECT_EQ(changes, 1); // unchanged: no event
  EXPECT_FALSE(v->HasAntsTimer());
}

// The picture follows the mouse, so the bars move the opposite way: 50 - 20 = 30 and 50 - 30 = 20.
// No action mode is set, as dragging the picture is what a new view does.
TEST(ViewSelection, ImageDragScrolls) {
  auto v = MakeView(100, 100, 400, 300);
  Drag(*v, 50, 50, 20, 30);
  EXPECT_EQ(v->HorzScrollBar().GetPosition(), 30);
  EXPECT_EQ(v->VertScrollBar().GetPosition(), 20);
  // Beyond the range the bars clamp.
  Drag(*v, 50, 50, -2000, -2000);
  // The last position shows the picture's right edge at the client's right edge, hence the range
  // less the client width.
  EXPECT_EQ(v->HorzScrollBar().GetPosition(), v->HorzScrollBar().GetRange() - v->GetClientWidth());
}

// Each step of an image drag shows at once, without waiting for the event
// loop; so does a repaint that the view asks for.
TEST(ViewSelection, ImageDragRepaintsAtOnce) {
  auto v = MakeView(100, 100, 400, 300);
  ShowView(*v);
  Press(*v, 50, 50);
  ASSERT_EQ(v->GetDragState(), 1);
  // Clears the count after the press, so that only the one drag step is measured.
  v->ResetPaintedPixels();
  // The paint box's own mouse call, as the view's window hands it on.
  v->GetPicBox()->MouseMove(ui::ssLeft, 20, 30);
  EXPECT_EQ(v->HorzScrollBar().GetPosition(), 30);
  EXPECT_EQ(v->VertScrollBar().GetPosition(), 20);
  const uint64_t client = uint64_t(v->GetClientWidth()) * uint64_t(v->GetClientHeight());
  // Equality means that the client was painted exactly once: a second paint would double the
  // count, a postponed one would leave it at zero.
  EXPECT_EQ(v->PaintedPixels(), client);
  Release(*v, 20, 30);
  v->ResetPaintedPixels();
  v->Invalidate();
  v->Update();
  EXPECT_EQ(v->PaintedPixels(), client);
}

// ScrollTick takes no position, so the real mouse has to be placed. The ticks are called by hand,
// which keeps the distance independent of timing.
TEST(ViewSelection, AutoScrollFollowsTheMouseOutsideTheClient) {
  auto v = MakeView(100, 100, 400, 300);
  v->OuterWidget()->show();
  v->SetActionMode(amCreateSelection);
  Press(*v, 50, 50);
  const QPoint outside = v->Handle()->mapToGlobal(QPoint(150, 50));
  QCursor::setPos(outside);
  if (QCursor::pos() != outside) {
    // Ends the drag before the test is left.
    Release(*v, 50, 50);
    GTEST_SKIP() << "this platform cannot place the mouse";
  }
  v->ScrollTick();
  v->ScrollTick();
  // Two ticks of 5 pixels each. The mouse is beside the client but level with it (y = 50), so the
  // vertical bar stays put.
  EXPECT_EQ(v->HorzScrollBar().GetPosition(), 10);
  EXPECT_EQ(v->VertScrollBar().GetPosition(), 0);
  QCursor::setPos(v->Handle()->mapToGlobal(QPoint(-5, -5)));
  v->ScrollTick();
  EXPECT_EQ(v->HorzScrollBar().GetPosition(), 5);
  Release(*v, 50, 50);
}

// Colours of the view's client as painted.
QImage Grab(TPGImage &V) {
  // The conversion gives each pixel full alpha, so that it compares equal to a qRgb value.
  ShowView(V);
  return V.Handle()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The stripe colours of a view whose colours were not changed. Picture pixels here have a blue
// part of 0x80, so they cannot be taken for a stripe.
bool IsFrameColour(QRgb C) {
  return C == qRgb(255, 255, 255) || C == qRgb(255, 0, 0);
}

TEST(ViewSelection, FrameLiesJustOutsideTheSelectedPixelsAtTwiceTheSize) {
  auto v = MakeView(200, 200, 50, 50);
  v->SetStretch(sZoomKAR);
  v->SetZoomFactor(2);
  v->SetActionMode(amMoveSelection);
  v->SetSelectionRect({10, 10, 20, 20});
  v->SetSelection(true);
  EXPECT_EQ(v->SelectionPaintRect(), (TRect{20, 20, 40, 40}));
  const QImage img = Grab(*v);
  for (int i = 19; i <= 40; ++i) {
    EXPECT_TRUE(IsFrameColour(img.pixel(19, i))) << i;
    EXPECT_TRUE(IsFrameColour(img.pixel(40, i))) << i;
    EXPECT_TRUE(IsFrameColour(img.pixel(i, 19))) << i;
    EXPECT_TRUE(IsFrameColour(img.pixel(i, 40))) << i;
  }
  // The selected pixels keep the picture: image pixel (10, 10) at 20, 20.
  EXPECT_EQ(img.pixel(20, 20), qRgb(10, 10, 0x80));
  EXPECT_EQ(img.pixel(39, 39), qRgb(19, 19, 0x80));
  EXPECT_EQ(img.pixel(18, 18), qRgb(9, 9, 0x80));
}

// The top frame line is row 9, one above the selection, from x = 9 to 60. One tick advances the
// phase by one and shifts the pattern one pixel to the right, so b at x + 1 must equal a at x; the
// corner at 60 is left out of that comparison.
TEST(ViewSelection, StripesFollowThePhaseAndNewColours) {
  auto v = MakeView(200, 200, 100, 100);
  v->SetActionMode(amMoveSelection);
  v->SetSelectionRect({10, 10, 60, 60});
  v->SetSelection(true);
  const QImage a = Grab(*v);
  v->AntsTick();
  EXPECT_EQ(v->GetAntsPhase(), 1);
  const QImage b = Grab(*v);
  int moved = 0;
  for (int x = 9; x <= 60; ++x)
    moved += a.pixel(x, 9) != b.pixel(x, 9);
  EXPECT_GT(moved, 0); // the stripes moved by one pixel
  for (int x = 9; x < 59; ++x)
    EXPECT_EQ(b.pixel(x + 1, 9), a.pixel(x, 9)) << x;
  // A new colour drops the brushes; the next tick shows it.
  EXPECT_TRUE(v->HasFrameBrushes());
  v->SetSelectionColor2(0x00FF00);
  EXPECT_FALSE(v->HasFrameBrushes());
  v->AntsTick();
  const QImage c = Grab(*v);
  int green = 0;
  for (int x = 9; x <= 60; ++x)
    green += c.pixel(x, 9) == qRgb(0, 255, 0);
  EXPECT_GT(green, 0);
  // Ticks on from whatever phase has been reached, then checks the step that wraps around.
  while (v->GetAntsPhase() != 7)
    v->AntsTick();
  v->AntsTick();
  EXPECT_EQ(v->GetAntsPhase(), 0); // 0 after 7
}

TEST(ViewSelection, HandlesAreDrawnOnlyWhenResizable) {
  auto v = MakeView(200, 200, 100, 100);
  v->SetSelectionRect({40, 40, 60, 60});
  v->SetSelection(true);
  v->SetActionMode(amMoveSelection);
  const QImage without = Grab(*v);
  v->SetActionMode(amMoveResizeCreateSelection);
  const QImage with = Grab(*v);
  // Top-left handle square (32, 32) .. (36, 36): its outline.
  EXPECT_TRUE(IsFrameColour(with.pixel(32, 32)));
  EXPECT_TRUE(IsFrameColour(with.pixel(36, 34)));
  EXPECT_FALSE(IsFrameColour(with.pixel(34, 34))); // inside the outline
  EXPECT_FALSE(IsFrameColour(without.pixel(32, 32)));
}

// The first rectangle is 4294967295 wide, more than int32_t holds, and zoom 3 triples every edge.
// Painting, ticking and dragging each have to compute with these values.
TEST(ViewSelection, ExtremeRectanglesAreSafe) {
  auto v = MakeView(200, 200, 100, 100);
  v->SetStretch(sZoomKAR);
  v->SetZoomFactor(3);
  v->SetActionMode(amMoveResizeCreateSelection);
  v->SetSelection(true);
  const TRect extremes[] = {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                            {INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX},
                            {INT32_MIN, 0, INT32_MIN + 1, 1}};
  for (const TRect &r : extremes) {
    v->SetSelectionRect(r);
    (void)Grab(*v);
    v->AntsTick();
    Press(*v, 50, 50);
    MoveTo(*v, 60, 70);
    Release(*v, 60, 70);
  }
  SUCCEED(); // nothing overflowed (the sanitizers watch)
}

// Pixels repainted by one step of a selection drag on a 1920 x 1080 view.
uint64_t PixelsOfOneDragStep(TActionMode Mode) {
  auto v = MakeView(1920, 1080, 1920, 1080);
  ShowView(*v);
  v->SetActionMode(Mode);
  v->SetSelectionRect({400, 300, 1400, 800});
  v->SetSelection(true);
  // Paints the new selection now, so that its pending repaint is not counted as part of the drag
  // step.
  v->Handle()->repaint();
  Press(*v, 900, 500);
  // State 2 is a move: (900, 500) is well inside the selection, away from the handles, so both
  // modes take the same path.
  EXPECT_EQ(v->GetDragState(), 2);
  v->ResetPaintedPixels();
  MoveTo(*v, 903, 502);
  // Read before the release, whose own repaints would otherwise be added.
  const uint64_t painted = v->PaintedPixels();
  Release(*v, 903, 502);
  return painted;
}

TEST(ViewSelection, DragStepRepaintsOnlyTheStrips) {
  const uint64_t plain = PixelsOfOneDragStep(amMoveSelection);
  const uint64_t handles = PixelsOfOneDragStep(amMoveResizeCreateSelection);
  std::printf("[ measure  ] one drag step on 1920x1080 repaints %llu pixels (1-pixel strips), "
              "%llu with handles (8-pixel strips); the view has 2073600\n",
              (unsigned long long)plain, (unsigned long long)handles);
  // Old and new frame of 1000 x 500: at most 2 * 4 strips.
  EXPECT_GT(plain, 0u);
  // The frame outside 1000 x 500 measures 1002 x 502. Two frames of four one-pixel strips are at
  // most 2 * 2 * 1504 = 6016 pixels.
  EXPECT_LE(plain, 2u * 2 * (1002 + 502));
  // With handles the strips reach 8 pixels out, 1016 x 516 around the selection: at most 49024
  // pixels.
  EXPECT_LE(handles, 2u * 2 * 8 * (1016 + 516));
}

TEST(ViewCursor, ChoiceFollowsModeAndPlace) {
  auto v = MakeView(300, 300, 200, 200);
  v->OuterWidget()->show();
  v->SetSelectionRect({50, 50, 150, 150});
  v->SetSelection(true);
  // Places the mouse and sends the cursor message directly, so the answer is there without waiting
  // for the event loop.
  auto cursorAt = [&](int X, int Y) {
    QCursor::setPos(v->Handle()->mapToGlobal(QPoint(X, Y)));
    ui::SendMessage(v->Handle(), ui::WM_SETCURSOR, ui::WPARAM(v->Handle()), ui::HTCLIENT);
    return ui::GetCursor();
  };
  QCursor::setPos(v->Handle()->mapToGlobal(QPoint(1, 2)));
  if (QCursor::pos() != v->Handle()->mapToGlobal(QPoint(1, 2)))
    GTEST_SKIP() << "this platform cannot place the mouse";
  // The selection's handles lie 4 to 8 pixels outside it, so 45 hits the top and left ones and 155
  // the right one. The picture ends at 200, inside a client of 300.
  v->SetActionMode(amMoveResizeCreateSelection);
  EXPECT_EQ(cursorAt(10, 10), PGCursorSelect);
  EXPECT_EQ(cursorAt(100, 100), PGCursorMove);
  EXPECT_EQ(cursorAt(100, 45), ui::LoadCursor(nullptr, ui::IDC_SIZENS));
  EXPECT_EQ(cursorAt(45, 100), ui::LoadCursor(nullptr, ui::IDC_SIZEWE));
  EXPECT_EQ(cursorAt(45, 45), ui::LoadCursor(nullptr, ui::IDC_SIZENWSE));
  EXPECT_EQ(cursorAt(155, 45), ui::LoadCursor(nullptr, ui::IDC_SIZENESW));
  EXPECT_EQ(cursorAt(250, 250), ui::LoadCursor(nullptr, ui::IDC_ARROW)); // off the paint box
  v->SetActionMode(amMoveImage);
  EXPECT_EQ(cursorAt(10, 10), ui::LoadCursor(nullptr, ui::IDC_ARROW)); // not scrollable
  // The handlers may replace the cursor.
  int picBoxCalls = 0, viewCalls = 0;
  // The cursor comes by reference, so a handler replaces the view's choice by assigning to it.
  v->SetPicBoxOnSetCursor([&](TObject *, ui::HCURSOR &C) {
    ++picBoxCalls;
    C = PGCursorHandOpen;
  });
  v->SetOnSetCursor([&](TObject *, ui::HCURSOR &) { ++viewCalls; });
  EXPECT_EQ(cursorAt(10, 10), PGCursorHandOpen);
  cursorAt(250, 250);
  // Each place asks one handler only: the paint box's at (10, 10), the view's at (250, 250).
  EXPECT_EQ(picBoxCalls, 1);
  EXPECT_EQ(viewCalls, 1);
  // A screen-wide cursor overrides everything, without events.
  ui::Screen().SetCursor(ui::crHourGlass);
  EXPECT_EQ(cursorAt(10, 10), ui::LoadCursor(nullptr, ui::IDC_WAIT));
  // The screen's cursor is shared by all views, so it is put back before the test goes on.
  ui::Screen().SetCursor(ui::crDefault);
  EXPECT_EQ(picBoxCalls, 1);

  // This picture is larger than its client and can be scrolled, so the open hand appears; the
  // press closes it without another cursor message.
  auto big = MakeView(100, 100, 400, 300);
  big->OuterWidget()->show();
  QCursor::setPos(big->Handle()->mapToGlobal(QPoint(10, 10)));
  ui::SendMessage(big->Handle(), ui::WM_SETCURSOR, ui::WPARAM(big->Handle()), ui::HTCLIENT);
  EXPECT_EQ(ui::GetCursor(), PGCursorHandOpen);
  Press(*big, 10, 10);
  EXPECT_EQ(ui::GetCursor(), PGCursorHandClosed);
  Release(*big, 10, 10);
}

TEST(ViewCursor, LibraryCursorsAreMadeOnceAtStartUp) {
  for (ui::HCURSOR c : {PGCursorHandOpen, PGCursorHandClosed, PGCursorSelect, PGCursorMove})
    ASSERT_NE(c, nullptr);
  EXPECT_EQ(PGCursorHandOpen->HotSpot(), (TPoint{16, 12}));
  EXPECT_EQ(PGCursorSelect->HotSpot(), (TPoint{15, 15}));
  EXPECT_EQ(PGCursorMove->HotSpot(), (TPoint{16, 15}));
  // Cursors are compared by handle, as in the test above, so a repeated call must keep the
  // existing ones.
  ui::HCURSOR before = PGCursorMove;
  CreatePGCursors(); // a second start-up makes nothing new
  EXPECT_EQ(PGCursorMove, before);
}

} // namespace
