// The view's operations while a display-copy job runs: saving (with a
// warning box that lets events through), loading and attaching, and what a
// finished job leaves behind. The test build runs these under
// AddressSanitizer, the view's own build under ThreadSanitizer.
#include <gtest/gtest.h>

#include "PaintTestUtil.h"
#include "TestUtil.h"
#include "platform/kernel/Streams.h"
#include "platform/ui/MessageBox.h"

namespace {

class ViewThreads : public JobGateTest {};

// Answers every message box with Answer after running During.
struct ScopedBoxAnswer {
  ui::TMessageBoxHook Old;
  int Boxes = 0;
  ScopedBoxAnswer(std::function<void()> During, int Answer = ui::IDOK) {
    Old = ui::SetMessageBoxHook(
        [this, During, Answer](const std::string &, const std::string &, unsigned) {
          ++Boxes;
          if (During) During();
          return Answer;
        });
  }
  ~ScopedBoxAnswer() { ui::SetMessageBoxHook(Old); }
};

// An 8-bit picture with a palette of its own (no standard kind), W x H.
std::unique_ptr<TPixelGraphic> MakeOwnPalettePicture(int32_t W, int32_t H) {
  auto g = std::make_unique<TPixelGraphic>();
  g->SetSize(W, H, cr8Bit);
  g->SetPaletteCount(200);
  for (int32_t i = 0; i < 200; ++i)
    g->SetPaletteEntry(i, RGBColor(i, 255 - i, (i * 7) & 0xFF));
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      g->SetPixel(x, y, uint32_t((x + y) % 200));
  return g;
}

// The colour-reduction box of a save opens while the job that replaces the
// picture (ReduceOnLoad) is under way; the job is let go and a paint comes
// in while the box is open. The save goes on with the picture it started
// with, and the replacement follows once the save is over.
TEST_F(ViewThreads, SavingWhileTheDisplayCopyArrivesWritesThePictureItStartedWith) {
  ScopedDisplayDepth depth(24);
  TempDir dir;
  const std::string file = dir.File("x.pbm");
  auto v = MakeSpyView(200, 200);
  v->SetReduceOnLoad(true);
  v->SetStretchMode(smMedium);
  v->SetStretch(sZoomKAR);
  v->SetZoomFactor(2);
  auto picture = std::make_unique<TPixelGraphic>();
  picture->SetSize(40, 30, cr24Bit);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x)
      picture->SetPixel(x, y, x < 20 ? 0xFFFFFF : 0x000000);
  v->SetPixelGraphic(std::move(picture));
  JobGate::Close(2);
  PaintView(*v);
  ASSERT_TRUE(WaitUntil([] { return JobGate::Held == 1; }));

  ScopedBoxAnswer box([&] {
    JobGate::Open = true;
    ASSERT_TRUE(WaitForJob(*v)); // its result, if any, is handled
    PaintView(*v);               // a paint while the box is open
    ASSERT_TRUE(WaitForJob(*v));
  });
  v->SaveToFile(file);
  EXPECT_EQ(box.Boxes, 1);
  EXPECT_EQ(v->GetFileName(), file);

  TPixelGraphic saved;
  saved.LoadFromFile(file);
  ASSERT_EQ(saved.GetWidth(), 40);
  ASSERT_EQ(saved.GetHeight(), 30);
  EXPECT_EQ(saved.GetPixelColor(5, 5), 0xFFFFFFu);
  EXPECT_EQ(saved.GetPixelColor(35, 5), 0u);

  // Once the save is over the view goes on: the zoomed copy replaces the
  // picture.
  PaintView(*v);
  ASSERT_TRUE(WaitForJob(*v));
  PaintView(*v);
  ASSERT_NE(v->GetPixelGraphic(), nullptr);
  EXPECT_EQ(v->GetPixelGraphic()->GetWidth(), 80);
}

// A save that starts while a job converts the picture: the save classifies
// the picture's palette, so the job must not be reading it then. The view
// shows its copy afterwards all the same.
TEST_F(ViewThreads, SavingDuringAJobLeavesThePictureToTheSave) {
  ScopedDisplayDepth depth(8);
  TempDir dir;
  auto v = MakeSpyView(300, 300);
  v->SetPixelGraphic(MakeOwnPalettePicture(160, 120));
  JobGate::Close(); // held at its very start, before it reads the picture
  PaintView(*v);
  ASSERT_TRUE(WaitUntil([] { return JobGate::Held == 1; }));
  JobGate::Open = true; // the job runs on while the save starts
  v->SaveToFile(dir.File("x.bmp"));
  TPixelGraphic saved;
  saved.LoadFromFile(dir.File("x.bmp"));
  ASSERT_EQ(saved.GetWidth(), 160);
  EXPECT_EQ(saved.GetPixelColor(3, 4), RGBColor(7, 248, 49));
  // The next paint gets the copy, from the stopped job or a new one.
  ASSERT_TRUE(WaitForJob(*v));
  PaintView(*v);
  ASSERT_TRUE(WaitForJob(*v));
  PaintView(*v);
  ASSERT_NE(v->GetPaintPixelGraphic(), nullptr);
  EXPECT_EQ(v->GetPaintPixelGraphic()->GetColorRes(), cr8Bit);
}

// A box of a save that replaces the picture (attaching another) and paints:
// the save still writes the picture it started with, and the view shows
// the new one.
TEST_F(ViewThreads, AttachingDuringTheBoxOfASaveKeepsTheSavedPictureAlive) {
  ScopedDisplayDepth depth(8);
  TempDir dir;
  const std::string file = dir.File("x.pbm");
  auto v = MakeSpyView(300, 300);
  v->SetPixelGraphic(MakePicture(60, 50));
  ScopedBoxAnswer box([&] {
    v->SetPixelGraphic(MakePicture(30, 20));
    PaintView(*v);
    ASSERT_TRUE(WaitForJob(*v));
  });
  v->SaveToFile(file);
  EXPECT_EQ(box.Boxes, 1);
  TPixelGraphic saved;
  saved.LoadFromFile(file);
  EXPECT_EQ(saved.GetWidth(), 60);
  PaintView(*v);
  ASSERT_TRUE(WaitForJob(*v));
  PaintView(*v);
  ASSERT_NE(v->GetPaintPixelGraphic(), nullptr);
  EXPECT_EQ(v->GetPaintPixelGraphic()->GetWidth(), 30);
}

// Loading, attaching, saving and changing settings right after a paint has
// started a job, while it converts freely (no gate): each must leave the job
// and the view consistent. Run repeatedly so that the operations meet the
// job at different points.
struct DuringCase {
  const char *Name;
  std::function<void(TPGImage &V, const std::string &Dir)> Operation;
};

const DuringCase During[] = {
    {"attaching", [](TPGImage &V, auto &) { V.SetPixelGraphic(MakePicture(50, 40)); }},
    {"loading", [](TPGImage &V, auto &Dir) { V.SetFileName(Dir + "/in.bmp"); }},
    {"saving", [](TPGImage &V, auto &Dir) { V.SaveToFile(Dir + "/out.bmp"); }},
    {"saving with a reduction",
     [](TPGImage &V, auto &Dir) {
       V.SetSaveColorResWarningAction(pgwaIgnore);
       V.SaveToFile(Dir + "/out.pbm");
     }},
    {"a setting", [](TPGImage &V, auto &) { V.SetDither(!V.GetDither()); }},
    {"changing the pixels",
     [](TPGImage &V, auto &) {
       V.ModifyPixelGraphic([](TPixelGraphic &G) { G.SetPixel(0, 0, 5); });
     }},
    {"the palette query", [](TPGImage &V, auto &) { (void)V.GetPalette(); }},
};

TEST_F(ViewThreads, OperationsDuringARunningJobLeaveAConsistentView) {
  ScopedDisplayDepth depth(8);
  TempDir dir;
  MakePicture(40, 30)->SaveToFile(dir.File("in.bmp"));
  for (const DuringCase &c : During)
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(testing::Message() << c.Name << ", round " << round);
      auto v = MakeSpyView(300, 300);
      v->SetPixelGraphic(round == 1 ? MakeOwnPalettePicture(200, 150) : MakePicture(200, 150));
      v->SetKeepOldPaintPixelGraphic(round == 2);
      PaintView(*v);
      c.Operation(*v, dir.Path.string());
      ASSERT_TRUE(WaitForJob(*v));
      PaintView(*v);
      ASSERT_TRUE(WaitForJob(*v));
      PaintView(*v);
      ASSERT_NE(v->GetPaintPixelGraphic(), nullptr);
      ASSERT_NE(v->GetPixelGraphic(), nullptr);
    }
}

// A finished display copy outlives the thread object that made it: the next
// job frees that object, and the copy's own operations must not call into
// it.
TEST_F(ViewThreads, DisplayCopyOutlivesTheThreadThatMadeIt) {
  ScopedDisplayDepth depth(8);
  auto v = MakeSpyView(300, 300);
  v->SetKeepOldPaintPixelGraphic(true);
  v->SetPixelGraphic(MakePicture(60, 40));
  PaintView(*v);
  ASSERT_TRUE(WaitForJob(*v));
  TPixelGraphic *copy = v->GetPaintPixelGraphic();
  ASSERT_NE(copy, nullptr);
  const TCreatePaintPGThread *maker = v->GetPaintThread();
  v->SetDither(false);
  JobGate::Close();
  PaintView(*v); // the kept copy shows, a new job replaces the old thread
  ASSERT_NE(v->GetPaintThread(), maker);
  ASSERT_EQ(v->GetPaintPixelGraphic(), copy);
  // Converting the copy reports progress through its handler.
  copy->SetSaveColorResWarningAction(pgwaIgnore);
  TMemoryStream stream;
  copy->SaveToStreamFormat(stream, "pbm");
  EXPECT_GT(stream.GetSize(), 0);
  JobGate::Open = true;
  ASSERT_TRUE(WaitForJob(*v));
}

} // namespace
