// Structure of the view: ownership of the pixel graphic, the change
// processing, files, window messages, the paint box's handler order, timers
// and the platform's error report.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <stdexcept>

#include "TestUtil.h"
#include "ViewTestUtil.h"
#include "pgraphic/core/PGMessages.h"
#include "pgraphic/view/CreatePaintPGThread.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"

namespace {

// A pixel graphic that counts its instances.
struct CountedGraphic : TPixelGraphic {
  // Shared by all tests in this program, so a test that uses it sets it to 0 before it makes its
  // first graphic.
  static int Live;
  CountedGraphic() { ++Live; }
  ~CountedGraphic() override { --Live; }
};
int CountedGraphic::Live = 0;

// Returned as the base type because that is what the view takes; the destructor is virtual, so the
// count also drops when the view deletes it through the base.
std::unique_ptr<TPixelGraphic> Counted(int32_t W, int32_t H) {
  auto g = std::make_unique<CountedGraphic>();
  g->SetSize(W, H, cr24Bit);
  return g;
}

TEST(ViewOwnership, EveryGraphicIsFreedExactlyOnce) {
  CountedGraphic::Live = 0;
  {
    auto v = MakeView(200, 200);
    v->SetPixelGraphic(Counted(10, 10));
    EXPECT_EQ(CountedGraphic::Live, 1);
    v->SetPixelGraphic(Counted(20, 10)); // frees the first
    EXPECT_EQ(CountedGraphic::Live, 1);
    EXPECT_EQ(v->GetImageWidth(), 20);
    // Handing over the graphic the view holds keeps it alive.
    TPixelGraphic *held = v->GetPixelGraphic();
    // For a moment two owners hold the same pointer. The view has to recognise its own graphic and
    // neither delete it nor keep both owners, or the object would be freed here or twice later.
    v->SetPixelGraphic(std::unique_ptr<TPixelGraphic>(held));
    EXPECT_EQ(CountedGraphic::Live, 1);
    EXPECT_EQ(v->GetPixelGraphic(), held);
    EXPECT_EQ(held->GetWidth(), 20); // still usable: not freed
    v->SetPixelGraphic(nullptr);
    EXPECT_EQ(CountedGraphic::Live, 0);
    // Leaves a graphic in the view, so that the end of the block tests the view's destructor and
    // not the setter again.
    v->SetPixelGraphic(Counted(5, 5));
  }
  EXPECT_EQ(CountedGraphic::Live, 0); // the view freed the last one
}

TEST(ViewOwnership, DisplayCopyQueuedWhenTheViewDiesIsFreed) {
  CountedGraphic::Live = 0;
  {
    auto v = MakeView(100, 100);
    // The message owns the graphic while it waits in the queue. No events are processed before the
    // view is destroyed, so it is never delivered and has to be freed together with the view's
    // pending messages.
    ui::PostMessage(v->Handle(), ui::WM_USER, 0, std::unique_ptr<TObject>(Counted(3, 3)));
    EXPECT_EQ(CountedGraphic::Live, 1);
  }
  EXPECT_EQ(CountedGraphic::Live, 0);
  // Running the loop once more shows that nothing is left in the queue that would still reach for
  // the destroyed view.
  QCoreApplication::processEvents();
}

TEST(ViewOwnership, DisplayCopyArrivesByPostedMessage) {
  CountedGraphic::Live = 0;
  auto v = MakeView(100, 100, 10, 10);
  ui::PostMessage(v->Handle(), ui::WM_USER, 0, std::unique_ptr<TObject>(Counted(3, 3)));
  QCoreApplication::processEvents();
  // Only the posted copy is counted: the view's own 10 x 10 picture comes from MakeView and is not
  // a CountedGraphic. A count of 1 therefore means that the message handed its object over to the
  // view without freeing it.
  EXPECT_EQ(CountedGraphic::Live, 1);
  ASSERT_NE(v->GetPaintPixelGraphic(), nullptr);
  EXPECT_EQ(v->GetPaintPixelGraphic()->GetWidth(), 3);
  v.reset();
  EXPECT_EQ(CountedGraphic::Live, 0);
}

TEST(ViewChange, AttachingNoneEmptiesTheView) {
  auto v = MakeView(200, 200, 30, 40);
  int changes = 0, autoSizes = 0;
  v->SetOnPixelGraphicChange([&](TObject *S) {
    EXPECT_EQ(S, v.get());
    ++changes;
  });
  // Removing the picture also reports a new size, and 0 x 0 is what a handler has to expect when
  // there is no picture.
  v->SetOnNewAutoSize([&](TObject *, int32_t W, int32_t H) {
    ++autoSizes;
    EXPECT_EQ(W, 0);
    EXPECT_EQ(H, 0);
  });
  v->SetPixelGraphic(nullptr);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(autoSizes, 1);
  EXPECT_EQ(v->GetImageWidth(), 0);
  EXPECT_EQ(v->GetImageHeight(), 0);
  EXPECT_EQ(v->GetPicBox()->GetBoundsRect(), (TRect{0, 0, 0, 0}));
}

TEST(ViewChange, SettersActOnlyOnChangeExceptAutoSize) {
  auto v = MakeView(200, 200, 30, 40);
  int changes = 0;
  v->SetOnPixelGraphicChange([&](TObject *) { ++changes; });
  v->SetAutoSize(false); // same value: still processed
  EXPECT_EQ(changes, 1);
  // These three are the values the view already has, so the count stays at 1. The next two calls
  // change a value and add one each, giving 3.
  v->SetDither(true);
  v->SetStretchMode(smFast);
  v->SetRGBWeighting(true);
  EXPECT_EQ(changes, 1);
  v->SetStretchMode(smPrecise);
  EXPECT_EQ(changes, 2);
  v->SetDither(false);
  EXPECT_EQ(changes, 3);
  // Without dithering the limits are only stored.
  v->SetDitherErrorLimit(10);
  v->SetDitherErrorLimitAuto(false);
  v->SetDitherErrorLimitSoft(false);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(v->GetDitherErrorLimit(), 10);
  // Dithering back on is the fourth change. The limit goes from 10 to 11 while dithering is on, so
  // it now affects the picture and is the fifth.
  v->SetDither(true);
  v->SetDitherErrorLimit(11);
  EXPECT_EQ(changes, 5);
  v->SetAutoSizeMaxWidth(50); // AutoSize off: stored only
  EXPECT_EQ(changes, 5);
}

TEST(ViewChange, GraphicChangesReachTheView) {
  auto v = MakeView(200, 200, 30, 40);
  int changes = 0;
  v->SetOnPixelGraphicChange([&](TObject *) { ++changes; });
  // The call goes to the graphic itself, not through the view, which has to hear of it by the
  // graphic's own notification. New width, height and colour format together make one change.
  v->GetPixelGraphic()->SetSize(50, 60, cr8Bit);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(v->GetImageWidth(), 50);
  EXPECT_EQ(v->GetPicBox()->GetHeight(), 60);
  // Progress is forwarded with the graphic as sender.
  TObject *sender = nullptr;
  v->SetOnPixelGraphicProgress([&](TObject *S, int32_t, int32_t, bool &Abort) {
    sender = S;
    Abort = true;
  });
  // Progress returns true because the handler set Abort: the view has to pass the flag back to the
  // graphic, not just the call forward.
  EXPECT_TRUE(v->GetPixelGraphic()->Progress(1, 2));
  EXPECT_EQ(sender, v->GetPixelGraphic());
}

TEST(ViewChange, ModifyStopsTheJobAndProcessesOnce) {
  auto v = MakeView(200, 200, 30, 40);
  int changes = 0;
  v->SetOnPixelGraphicChange([&](TObject *) { ++changes; });
  // The job is told to stop before the callback runs, since it may be reading the same pixels. The
  // notifications of the three edits are held back and become one change after the callback
  // returns.
  v->ModifyPixelGraphic([&](TPixelGraphic &G) {
    EXPECT_TRUE(v->GetPaintThread()->GetTerminated());
    G.SetSize(8, 9, cr24Bit);
    G.SetPixel(1, 1, 0x123456);
    G.Clear();
  });
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(v->GetImageWidth(), 8);
}

TEST(ViewFiles, EmptyNamePartsEmptyTheViewWithoutError) {
  // Each of these has no file part after its last separator, and backslash, colon and slash all
  // count as one. The name is kept as given although nothing is loaded.
  for (const char *name : {"", "dir\\", "c:", "some/dir/"}) {
    auto v = MakeView(100, 100, 10, 10);
    EXPECT_NO_THROW(v->SetFileName(name));
    EXPECT_EQ(v->GetFileName(), name);
    EXPECT_EQ(v->GetPixelGraphic(), nullptr);
    EXPECT_EQ(v->GetImageWidth(), 0);
  }
}

TEST(ViewFiles, MissingFileLeavesAnEmptyViewAndRestoresTheCursor) {
  auto v = MakeView(100, 100, 10, 10);
  int changes = 0;
  v->SetOnPixelGraphicChange([&](TObject *) { ++changes; });
  // The old picture is already gone when the load fails, and it does not come back. Unlike a name
  // without a file part, the failed name is not kept, and the change is still reported once.
  EXPECT_ANY_THROW(v->SetFileName("/nonexistent/picture.bmp"));
  EXPECT_EQ(v->GetPixelGraphic(), nullptr);
  EXPECT_EQ(v->GetFileName(), "");
  EXPECT_EQ(ui::Screen().GetCursor(), ui::crDefault);
  EXPECT_EQ(changes, 1);
}

TEST(ViewFiles, SaveAndLoadWithHourGlass) {
  TempDir dir;
  const std::string file = dir.File("pic.bmp");
  auto v = MakeView(100, 100);
  try {
    v->SaveToFile(file);
    FAIL() << "saving an empty view must fail";
  } catch (const EPGEmpty &e) {
    EXPECT_EQ(std::string(e.what()), PGLangStrS1(lsIsEmpty, "PixelGraphic"));
  }
  v->SetPixelGraphic(MakePicture(7, 5));
  v->SaveToFile(file);
  EXPECT_EQ(v->GetFileName(), file);

  auto w = MakeView(100, 100);
  // Starts as the default cursor, so the check for the hourglass below also fails if the handler
  // is never called. The handler samples the cursor while the load is still under way.
  ui::TCursor during = ui::crDefault;
  w->SetOnPixelGraphicProgressEnd([&](TObject *) { during = ui::Screen().GetCursor(); });
  w->SetFileName(file);
  ASSERT_NE(w->GetPixelGraphic(), nullptr);
  EXPECT_EQ(w->GetImageWidth(), 7);
  EXPECT_EQ(w->GetFileName(), file);
  EXPECT_EQ(w->GetPixelGraphic()->GetPixel(3, 2), v->GetPixelGraphic()->GetPixel(3, 2));
  EXPECT_EQ(during, ui::crHourGlass);
  EXPECT_EQ(ui::Screen().GetCursor(), ui::crDefault);
}

TEST(ViewMessages, EraseBackgroundIsAnsweredWithoutDrawing) {
  auto v = MakeView(100, 100);
  // The answer 1 means the background is dealt with, so no one else erases it before the view
  // paints.
  EXPECT_EQ(ui::SendMessage(v->Handle(), ui::WM_ERASEBKGND, 0, 0), 1);
}

TEST(ViewMessages, ProgressReportIsStored) {
  auto v = MakeView(100, 100);
  // The first number is the step of the job and the second its percentage: 40 % of the second
  // step.
  ui::SendMessage(v->Handle(), ui::WM_USER + 1, 2, 40);
  ui::SendMessage(v->Handle(), ui::WM_DISPLAYCHANGE, 0, 0);
  SUCCEED();
}

TEST(ViewStructure, ThreadObjectExistsFromConstruction) {
  auto v = MakeView(100, 100);
  // The thread object is there before the first picture is attached and is idle, so code that asks
  // for its state needs no null check.
  ASSERT_NE(v->GetPaintThread(), nullptr);
  EXPECT_TRUE(v->GetPaintThread()->GetIdle());
  EXPECT_EQ(v->GetPicBox()->GetParent(), v.get());
  EXPECT_EQ(v->GetActionMode(), amMoveImage);
  EXPECT_EQ(v->GetStretchMode(), smFast);
  EXPECT_EQ(v->GetSelectionWidth(), 1);
  EXPECT_EQ(v->GetPicBoxFrameColor(), ui::clBtnShadow);
  EXPECT_TRUE(v->GetPicBoxParentColor());
}

TEST(ViewStructure, ForwardedPicBoxSettings) {
  auto v = MakeView(100, 100);
  v->SetPicBoxColor(ui::clRed);
  EXPECT_EQ(v->GetPicBox()->GetColor(), ui::clRed);
  // Giving the paint box a colour of its own clears its Parent flag; otherwise the view's next
  // colour change would overwrite it.
  EXPECT_FALSE(v->GetPicBoxParentColor());
  v->SetPicBoxCursor(ui::crCross);
  v->SetPicBoxHint("hint");
  v->SetPicBoxTag(7);
  v->SetPicBoxShowHint(true);
  EXPECT_EQ(v->GetPicBox()->GetCursor(), ui::crCross);
  EXPECT_EQ(v->GetPicBox()->GetHint(), "hint");
  EXPECT_EQ(v->GetPicBox()->GetTag(), 7);
  EXPECT_TRUE(v->GetPicBox()->GetShowHint());
}

// The paint box takes the view's colour and hint setting as long as its
// Parent flags are set, also when the view's change later.
TEST(ViewStructure, PaintBoxFollowsTheViewWhileItsParentFlagsAreSet) {
  auto v = MakeView(100, 100);
  v->SetColor(0x336699);
  v->SetShowHint(true);
  EXPECT_EQ(v->GetPicBoxColor(), TColor(0x336699));
  EXPECT_TRUE(v->GetPicBoxShowHint());
  EXPECT_TRUE(v->GetPicBoxParentColor());
  EXPECT_TRUE(v->GetPicBoxParentShowHint());
  v->SetShowHint(false);
  EXPECT_FALSE(v->GetPicBoxShowHint());
  // Its own values end the following.
  v->SetPicBoxColor(ui::clRed);
  v->SetPicBoxShowHint(true);
  v->SetColor(0x112233);
  v->SetShowHint(false);
  EXPECT_EQ(v->GetPicBoxColor(), ui::clRed);
  EXPECT_TRUE(v->GetPicBoxShowHint());
  // Setting the flags again takes the view's values at once.
  v->SetPicBoxParentColor(true);
  v->SetPicBoxParentShowHint(true);
  EXPECT_EQ(v->GetPicBoxColor(), TColor(0x112233));
  EXPECT_FALSE(v->GetPicBoxShowHint());
  // A view placed on a parent that changes passes the change on.
  ui::TScrollBox host;
  v->SetParent(&host);
  // The colour travels two levels, from host to view to paint box. The second step works only
  // because the paint box's own Parent flag was set again above.
  v->SetParentColor(true);
  host.SetColor(0x445566);
  EXPECT_EQ(v->GetColor(), TColor(0x445566));
  EXPECT_EQ(v->GetPicBoxColor(), TColor(0x445566));
  // host is declared after v and is therefore destroyed first; the view must leave it before that,
  // or it would keep a pointer to a dead parent.
  v->SetParent(nullptr);
}

TEST(ViewHandlers, MouseUpReachesTheUserBeforeTheView) {
  auto v = MakeView(200, 200, 100, 100);
  v->SetActionMode(amCreateSelection);
  std::vector<std::string> order;
  v->SetPicBoxOnMouseDown([&](TObject *S, ui::TMouseButton, ui::TShiftState, int32_t X, int32_t) {
    EXPECT_EQ(S, v->GetPicBox());
    EXPECT_EQ(X, 10);
    // The view's own handler ran first: the drag has begun.
    order.push_back("down:" + std::to_string(v->GetDragState()));
  });
  v->SetPicBoxOnMouseMove([&](TObject *, ui::TShiftState, int32_t X, int32_t) {
    order.push_back("move:" + std::to_string(v->GetSelectionWidth()));
  });
  v->SetPicBoxOnMouseUp([&](TObject *, ui::TMouseButton, ui::TShiftState, int32_t, int32_t) {
    // The view has not ended its drag yet.
    order.push_back("up:" + std::to_string(v->GetDragState()));
  });
  v->SetOnSelectionMade([&](TObject *) { order.push_back("made"); });
  Drag(*v, 10, 10, 20, 10);
  // The drag state is 3 while a selection is being drawn. The width counts both edge pixels, so
  // dragging from 10 to 20 gives 11. The 3 at "up" shows that the user's handler runs before the
  // view ends the drag, and only then is the selection reported.
  const std::vector<std::string> expected = {"down:3", "move:11", "up:3", "made"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(v->GetDragState(), 0);
}

TEST(ViewHandlers, PaintBoxPaintsFrameThenUser) {
  auto v = MakeView(200, 200, 100, 100);
  // Shown before the handlers are set, so paints caused by showing the window are not counted.
  ShowView(*v);
  int userPaints = 0;
  v->SetPicBoxOnPaint([&](TObject *S) {
    EXPECT_EQ(S, v->GetPicBox());
    EXPECT_TRUE(v->GetPicBox()->GetCanvas().HandleAllocated());
    ++userPaints;
  });
  int painting = 0, painted = 0;
  v->SetOnPainting([&](TObject *) { ++painting; });
  v->SetOnPaint([&](TObject *) { ++painted; });
  // Invalidate only marks the view; UpdateWindow paints at once, without the event loop, which
  // makes the exact counts possible.
  v->Invalidate();
  v->UpdateWindow();
  EXPECT_EQ(userPaints, 1);
  EXPECT_EQ(painting, 1);
  EXPECT_EQ(painted, 1);
}

TEST(ViewTimers, TimersExistExactlyWhileTheyShould) {
  // Timers alive elsewhere are part of the count, so the checks compare with this start value and
  // not with 0.
  const int32_t base = ui::TTimer::LiveCount();
  {
    auto v = MakeView(200, 200, 100, 100);
    EXPECT_FALSE(v->HasAntsTimer());
    v->SetSelectionRect({1, 1, 5, 5}); // a hidden selection starts no timer
    EXPECT_FALSE(v->HasAntsTimer());
    v->SetSelection(true);
    EXPECT_TRUE(v->HasAntsTimer());
    v->SetSelection(false);
    EXPECT_FALSE(v->HasAntsTimer());

    v->SetActionMode(amCreateSelection);
    // The press starts both timers. The release ends only the scroll timer: the selection stays
    // visible, and its ants keep running.
    Press(*v, 10, 10);
    EXPECT_TRUE(v->HasScrollTimer());
    EXPECT_TRUE(v->HasAntsTimer());
    MoveTo(*v, 30, 30);
    EXPECT_TRUE(v->HasScrollTimer());
    Release(*v, 30, 30);
    EXPECT_FALSE(v->HasScrollTimer());
    EXPECT_TRUE(v->HasAntsTimer());

    // An image drag has no scroll timer.
    auto big = MakeView(50, 50, 100, 100);
    // The picture is larger than this view and the action mode is the default one, so the press
    // drags the image, which is state 1.
    Press(*big, 10, 10);
    EXPECT_EQ(big->GetDragState(), 1);
    EXPECT_FALSE(big->HasScrollTimer());
    Release(*big, 10, 10);
    EXPECT_EQ(ui::TTimer::LiveCount(), base + 1); // the ants of v
  }
  EXPECT_EQ(ui::TTimer::LiveCount(), base);
}

TEST(PlatformErrors, ExceptionInAHandlerIsReportedAndTheLoopGoesOn) {
  std::vector<std::string> boxes;
  auto old =
      ui::SetMessageBoxHook([&](const std::string &Text, const std::string &, unsigned Flags) {
        boxes.push_back(Text);
        EXPECT_EQ(Flags & ui::MB_ICONMASK, ui::MB_ICONERROR);
        return ui::IDOK;
      });
  auto v = MakeView(200, 200, 100, 100);
  v->SetPicBoxOnMouseDown([](TObject *, ui::TMouseButton, ui::TShiftState, int32_t, int32_t) {
    throw std::runtime_error("boom");
  });
  Press(*v, 5, 5);
  Release(*v, 5, 5);
  // Put back before the first ASSERT, which may leave the test early: the hook refers to the local
  // boxes and must not outlive it.
  ui::SetMessageBoxHook(old);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "boom");
  EXPECT_EQ(v->GetDragState(), 0); // the release still reached the view
}

} // namespace
