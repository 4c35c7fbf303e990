// Long use: many hide-and-recall rounds, each freezing a 1920 x 1080 screen
// afresh, and many selection drags. The heap must stay flat; LeakSanitizer
// checks at exit that nothing was lost. The counts are modest so that the
// suite stays fast; PG_SOAK_RECALLS and PG_SOAK_DRAGS raise them (the full
// run: PG_SOAK_RECALLS=1000 PG_SOAK_DRAGS=10000).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "AppTestUtil.h"
#include "MemoryTestUtil.h"
#include "platform/dib/Gdi.h"

namespace {

int Count(const char *Variable, int Default) {
  const char *v = std::getenv(Variable);
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : Default;
}

double MiB(double Bytes) {
  return Bytes / (1024.0 * 1024.0);
}

class SoakTest : public ToolTest {
protected:
  static constexpr int SW = 1920, SH = 1080;
  TDialogScript Script;

  std::unique_ptr<TRectMainForm> Begin() {
    SetScreen(SW, SH, 0);
    Script.Click(StartCaption, "&Begin selecting");
    auto f = std::make_unique<TRectMainForm>();
    EXPECT_FALSE(f->GetEnded());
    f->ShowSelectionWindow();
    QTest::qWait(20);
    return f;
  }
  // Enter, "Hide" in the info dialog, a new screen, "Begin selecting" in the
  // start dialog: the window comes back with the screen frozen afresh.
  void HideAndRecall(TRectMainForm &F, int Seed) {
    Script.Click(InfoCaption, "&Hide");
    Script.Then(StartCaption, [Seed](ui::TForm &D) {
      SetScreen(SW, SH, Seed);
      TDialogScript::ClickButton(D, "&Begin selecting");
    });
    QTest::keyClick(F.OuterWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
  }
  static void Drag(TRectMainForm &F, int I) {
    QWidget *w = F.GetImage()->Handle();
    const QPoint from(10 + I * 7 % 1500, 10 + I * 13 % 800);
    const QPoint to = from + QPoint(20 + I % 300, 15 + I % 200);
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    QTest::mouseMove(w, (from + to) / 2);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
  }
};

TEST_F(SoakTest, RecallsAndDragsKeepTheHeapFlat) {
  const int recalls = Count("PG_SOAK_RECALLS", 20);
  const int drags = Count("PG_SOAK_DRAGS", 300);
  auto f = Begin();
  // A first round of each fills the caches that live as long as the program.
  Drag(*f, 0);
  HideAndRecall(*f, 1);
  ASSERT_TRUE(Script.Done());
  for (int i = 0; i < 20; ++i)
    Drag(*f, i);
  QCoreApplication::processEvents();

  const size_t heap0 = HeapInUse(), rss0 = Resident();
  for (int i = 0; i < recalls; ++i) {
    HideAndRecall(*f, i + 2);
    ASSERT_TRUE(Script.Done()) << "recall " << i;
  }
  const size_t heap1 = HeapInUse(), rss1 = Resident();
  for (int i = 0; i < drags; ++i) {
    Drag(*f, i);
    if (i % 64 == 0) QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
  const size_t heap2 = HeapInUse(), rss2 = Resident();

  // The last recall's picture is the one on screen.
  TPixelGraphic *g = f->GetImage()->GetPixelGraphic();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetWidth(), SW);
  EXPECT_EQ(g->GetPixelColor(0, 0), RGBColor(0, 0, (recalls + 1) & 0xFF));
  EXPECT_TRUE(Errors.empty());

  std::printf("soak: %d recalls of %dx%d: heap %+.2f MiB, resident %+.2f MiB\n", recalls, SW, SH,
              MiB(double(heap1) - double(heap0)), MiB(double(rss1) - double(rss0)));
  std::printf("soak: %d drags: heap %+.2f MiB, resident %+.2f MiB\n", drags,
              MiB(double(heap2) - double(heap1)), MiB(double(rss2) - double(rss1)));
  // One screen copy is 6 MB: holding even one more than before would show.
  EXPECT_LT(heap1, heap0 + size_t(SW) * SH * 3 / 2);
  EXPECT_LT(heap2, heap1 + (size_t(1) << 20));
}

} // namespace
