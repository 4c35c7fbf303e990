// The display-copy job: every operation that must stop a running job stops
// it, progress reports, and the faults a job can meet (a setup that fails,
// an error inside the thread, a result still queued when the view goes, a
// result that an older job posted).
#include <gtest/gtest.h>

#include <stdexcept>

#include "PaintTestUtil.h"
#include "TestUtil.h"

namespace {

class PaintJob : public JobGateTest {};

// A view on an 8-bit display whose job for a 24-bit picture is held in the
// middle of building its palette.
std::unique_ptr<SpyView> ViewWithHeldJob() {
  auto v = MakeSpyView(300, 300);
  v->SetPixelGraphic(MakePicture(200, 150));
  JobGate::Close(3);
  PaintView(*v);
  EXPECT_TRUE(WaitUntil([] { return JobGate::Held == 1; }));
  EXPECT_FALSE(v->GetPaintThread()->GetFinished());
  return v;
}

struct StopCase {
  const char *Name;
  std::function<void(std::unique_ptr<SpyView> &V, const std::string &File)> Operation;
  bool StartsNewJob = false;
};

const StopCase Stops[] = {
    {"attaching a picture", [](auto &V, auto &) { V->SetPixelGraphic(MakePicture(30, 30)); }},
    {"attaching none", [](auto &V, auto &) { V->SetPixelGraphic(nullptr); }},
    {"loading a file", [](auto &V, auto &File) { V->SetFileName(File); }},
    {"saving", [](auto &V, auto &File) { V->SaveToFile(File + ".saved.bmp"); }},
    {"a processed setting", [](auto &V, auto &) { V->SetDither(false); }},
    {"the stretch mode", [](auto &V, auto &) { V->SetStretchMode(smPrecise); }},
    {"the palette setting", [](auto &V, auto &) { V->SetPalette8BitSys24BitGraphic(pSpecial252); }},
    {"changing the picture",
     [](auto &V, auto &) { V->ModifyPixelGraphic([](TPixelGraphic &G) { G.SetPixel(1, 1, 0); }); }},
    {"UseThread", [](auto &V, auto &) { V->SetUseThread(false); }},
    {"a display change and the next paint",
     [](auto &V, auto &) {
       ui::SendMessage(V->Handle(), ui::WM_DISPLAYCHANGE, 0, 0);
       PaintView(*V);
     },
     true},
    {"a paint that draws the picture itself",
     [](auto &V, auto &) {
       gdi::SetDisplayDepth(24);
       PaintView(*V);
     }},
    {"a copy that replaces the picture",
     [](auto &V, auto &) {
       V->SetReduceOnLoad(true);
       V->PaintPixelGraphicReady(MakePicture(30, 30));
     }},
    {"destroying the view", [](auto &V, auto &) { V.reset(); }},
};

TEST_F(PaintJob, EveryOperationThatMustStopARunningJobStopsIt) {
  ScopedDisplayDepth depth(8);
  TempDir dir;
  const std::string file = dir.File("picture.bmp");
  MakePicture(20, 20)->SaveToFile(file);
  for (const StopCase &c : Stops) {
    SCOPED_TRACE(c.Name);
    gdi::SetDisplayDepth(8);
    JobGate::Install();
    auto v = ViewWithHeldJob();
    c.Operation(v, file);
    // Stopping waits for the job's end: it was let go by its flag, now.
    EXPECT_EQ(JobGate::StoppedWhileHeld, 1);
    if (!v) continue;
    JobGate::Open = true;
    QCoreApplication::processEvents();
    ASSERT_TRUE(WaitForJob(*v));
    // The stopped job delivered nothing; a job started by the operation did.
    EXPECT_EQ(v->Results, c.StartsNewJob ? 1 : 0);
    // The view goes on: the next paint gets what the display needs.
    PaintView(*v);
    ASSERT_TRUE(WaitForJob(*v));
    PaintView(*v);
  }
}

// Undoing a quality zoom while its job reads the picture: the paint that
// draws the picture itself stops the job first.
TEST_F(PaintJob, PaintOfThePictureItselfStopsAnOlderJob) {
  ScopedDisplayDepth depth(24);
  auto v = MakeSpyView(200, 200);
  v->SetStretchMode(smMedium);
  v->SetStretch(sZoomKAR);
  v->SetZoomFactor(2);
  v->SetPixelGraphic(MakePicture(80, 60));
  JobGate::Close(2);
  PaintView(*v);
  ASSERT_TRUE(WaitUntil([] { return JobGate::Held == 1; }));
  v->SetZoomFactor(1); // a layout: no change processing, nothing stopped yet
  EXPECT_EQ(JobGate::StoppedWhileHeld, 0);
  const QImage img = PaintView(*v);
  EXPECT_EQ(JobGate::StoppedWhileHeld, 1);
  EXPECT_TRUE(v->GetPaintThread()->GetFinished());
  EXPECT_EQ(img.pixel(5, 7), qRgb(5, 7, 0x80));
  EXPECT_EQ(img.pixel(79, 59), qRgb(79, 59, 0x80));
}

// The job's thread object is created suspended; when its setup fails it is
// never started, and stopping it later must not wait for it.
TEST_F(PaintJob, JobWhoseSetupFailedIsNeverWaitedFor) {
  ScopedDisplayDepth depth(8);
  auto v = MakeSpyView(200, 200);
  v->SetPixelGraphic(MakePicture(50, 40));
  const uint64_t limit = gdi::MaxDIBSectionBytes;
  gdi::MaxDIBSectionBytes = 0; // no target can be made, not even 1 x 1
  QImage img = PaintView(*v);
  gdi::MaxDIBSectionBytes = limit;
  TCreatePaintPGThread *job = v->GetPaintThread();
  EXPECT_FALSE(job->GetIdle());
  EXPECT_FALSE(job->GetStarted());
  EXPECT_EQ(v->GetPaintPixelGraphic(), nullptr);
  const QRgb box = Rgb(ui::ColorToRGB(v->GetPicBoxColor()));
  EXPECT_EQ(img.pixel(3, 3), box); // the waiting frame
  // No new attempt at every paint: the frame waits for the next change.
  img = PaintView(*v);
  EXPECT_EQ(v->GetPaintThread(), job);
  EXPECT_EQ(img.pixel(3, 3), box);
  v->SetDither(false); // stops the job that never started, and returns
  PaintView(*v);
  EXPECT_NE(v->GetPaintThread(), job);
  ASSERT_TRUE(WaitForJob(*v));
  ASSERT_NE(v->GetPaintPixelGraphic(), nullptr);
  // Destroying a view whose job never started returns as well.
  gdi::MaxDIBSectionBytes = 0;
  v->SetDither(true);
  PaintView(*v);
  gdi::MaxDIBSectionBytes = limit;
  EXPECT_FALSE(v->GetPaintThread()->GetStarted());
  v.reset();
}

// A picture that fails when the job's thread reads its size.
struct FailingInThread : TPixelGraphic {
  int32_t GetWidth() const override {
    if (kernel::TThread::CurrentThread()) throw std::runtime_error("no memory for the copy");
    return TPixelGraphic::GetWidth();
  }
};

TEST_F(PaintJob, ErrorInsideAThreadedJobCostsOnlyTheCopy) {
  ScopedDisplayDepth depth(8);
  auto v = MakeSpyView(200, 200);
  auto g = std::make_unique<FailingInThread>();
  g->SetSize(40, 30, cr24Bit);
  v->SetPixelGraphic(std::move(g));
  PaintView(*v);
  ASSERT_TRUE(WaitForJob(*v));
  EXPECT_TRUE(v->GetPaintThread()->GetFailed());
  EXPECT_EQ(v->Results, 0);
  EXPECT_EQ(v->GetPaintPixelGraphic(), nullptr);
  // The view stays usable and shows its waiting frame ...
  TCreatePaintPGThread *job = v->GetPaintThread();
  const QImage img = PaintView(*v);
  EXPECT_EQ(v->GetPaintThread(), job);
  EXPECT_EQ(img.pixel(3, 3), Rgb(ui::ColorToRGB(v->GetPicBoxColor())));
  // ... until the next change starts a new job.
  v->SetPixelGraphic(MakePicture(40, 30));
  PaintView(*v);
  ASSERT_TRUE(WaitForJob(*v));
  EXPECT_FALSE(v->GetPaintThread()->GetFailed());
  ASSERT_NE(v->GetPaintPixelGraphic(), nullptr);
}

// A finished copy still queued when its view is destroyed goes with the
// queued message (the leak checker of the test build watches this).
TEST_F(PaintJob, QueuedResultIsFreedWithTheView) {
  ScopedDisplayDepth depth(8);
  auto v = MakeSpyView(200, 200);
  v->SetPixelGraphic(MakePicture(40, 30));
  PaintView(*v);
  TCreatePaintPGThread *job = v->GetPaintThread();
  while (!job->GetFinished()) // without taking the message in
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_NE(job->GetPostedResult(), nullptr);
  v.reset();
  QCoreApplication::processEvents();
}

// A result that an older job posted before it was stopped must not replace
// what the view shows now; with ReduceOnLoad it would replace the picture
// that the newer job reads.
TEST_F(PaintJob, ResultOfAStoppedJobIsDropped) {
  ScopedDisplayDepth depth(8);
  auto v = MakeSpyView(200, 200);
  v->SetReduceOnLoad(true);
  v->SetPixelGraphic(MakePicture(40, 30));
  PaintView(*v);
  TCreatePaintPGThread *old = v->GetPaintThread();
  while (!old->GetFinished())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A new picture while the old result is queued; its job is held.
  v->SetPixelGraphic(MakePicture(50, 50));
  TPixelGraphic *picture = v->GetPixelGraphic();
  JobGate::Close(2);
  PaintView(*v);
  ASSERT_TRUE(WaitUntil([] { return JobGate::Held == 1; }));
  QCoreApplication::processEvents(); // the old result arrives
  EXPECT_EQ(v->Results, 1);
  EXPECT_EQ(v->GetPixelGraphic(), picture);
  EXPECT_EQ(v->GetPaintPixelGraphic(), nullptr);
  JobGate::Open = true;
  ASSERT_TRUE(WaitForJob(*v));
  EXPECT_EQ(v->Results, 2);
  ASSERT_NE(v->GetPixelGraphic(), picture);
  EXPECT_EQ(v->GetPixelGraphic()->GetColorRes(), cr8Bit);
  EXPECT_EQ(v->GetPixelGraphic()->GetWidth(), 50);
}

// Progress reports: a changed percentage, at most one per 50 ms interval of
// the tick count (the first interval being that of the job's start).
TEST_F(PaintJob, ProgressIsReportedOncePerTickIntervalOnChange) {
  auto v = MakeSpyView(100, 100);
  TCreatePaintPGThread job(true, false);
  job.SetPostMessages(true);
  job.SetWindow(v->Handle());
  struct Row {
    uint32_t Tick;
    int32_t Step, Max;
    int Reported; // -1: nothing posted
  };
  const Row rows[] = {
      {1000, 10, 100, 10}, {1010, 20, 100, -1}, {1049, 30, 100, -1}, {1050, 30, 100, 30},
      {1100, 30, 100, -1}, {1100, 7, 0, 100},   {1149, 1, 3, -1},    {1150, 1, 3, 33},
      {1210, 2, 3, 66},    {1300, 2, 3, -1},
  };
  std::vector<std::pair<int, int>> expected;
  for (const Row &r : rows) {
    JobGate::Ticks = r.Tick;
    bool abort = true;
    job.Progress(nullptr, r.Step, r.Max, abort);
    EXPECT_FALSE(abort);
    if (r.Reported >= 0) expected.emplace_back(1, r.Reported);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(v->Reports, expected);
  job.Terminate();
  bool abort = false;
  job.Progress(nullptr, 1, 2, abort);
  EXPECT_TRUE(abort); // the flag reaches the job through its progress
}

TEST_F(PaintJob, ThreadedJobReportsItsStepsAndPercentages) {
  ScopedDisplayDepth depth(8);
  for (uint32_t step : {0u, 50u}) {
    JobGate::Step = step;
    auto v = MakeSpyView(200, 200);
    v->SetPixelGraphic(MakePicture(100, 80));
    PaintView(*v);
    ASSERT_TRUE(WaitForJob(*v));
    ASSERT_NE(v->GetPaintPixelGraphic(), nullptr);
    if (step == 0) {
      EXPECT_TRUE(v->Reports.empty()); // all within the start's interval
      continue;
    }
    ASSERT_GE(v->Reports.size(), 2u);
    EXPECT_EQ(v->Reports.front().first, 1);               // palette
    EXPECT_EQ(v->Reports.back(), std::make_pair(2, 100)); // conversion done
    for (size_t i = 1; i < v->Reports.size(); ++i) {
      EXPECT_NE(v->Reports[i].second, v->Reports[i - 1].second) << i;
      EXPECT_GE(v->Reports[i].first, v->Reports[i - 1].first) << i;
    }
  }
}

} // namespace
