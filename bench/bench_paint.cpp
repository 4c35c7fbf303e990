// The view's painting on a 1920 x 1080 24-bit picture: a full paint at 1:1
// on a 24-bit display (no display copy), the job that makes the 8-bit
// optimised display copy for an 8-bit display, and the job that makes a
// quality-stretched copy at 1.5x (smMedium and smPrecise). The jobs run on
// the view's worker thread and are timed from the paint that starts them
// to the arrival of their result.
#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include "BenchMain.h"
#include "pgraphic/view/CreatePaintPGThread.h"
#include "pgraphic/view/PGImage.h"
#include "platform/gdi/Display.h"

namespace {

void WaitExposed(QWidget *W) {
  QElapsedTimer t;
  t.start();
  while (!(W->windowHandle() && W->windowHandle()->isExposed()) && t.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A photo-like picture: smooth gradients with some texture.
std::unique_ptr<TPixelGraphic> Picture() {
  auto g = std::make_unique<TPixelGraphic>();
  g->SetSize(1920, 1080, cr24Bit);
  for (int32_t y = 0; y < 1080; ++y) {
    uint8_t *row = g->ScanLine(y);
    for (int32_t x = 0; x < 1920; ++x) {
      row[3 * x] = uint8_t(x * 255 / 1920 + ((x ^ y) & 15));
      row[3 * x + 1] = uint8_t(y * 255 / 1080);
      row[3 * x + 2] = uint8_t((x + y) / 12 + ((x * y) & 7));
    }
  }
  return g;
}

std::unique_ptr<TPGImage> ShownView() {
  auto v = std::make_unique<TPGImage>();
  v->SetBorderStyle(ui::bsNone);
  v->SetBounds(0, 0, 1920, 1080);
  v->SetPixelGraphic(Picture());
  v->OuterWidget()->show();
  WaitExposed(v->OuterWidget());
  return v;
}

// One threaded job from the paint that starts it to the copy's arrival.
void RunJob(TPGImage &V) {
  ui::SendMessage(V.Handle(), ui::WM_DISPLAYCHANGE, 0, 0); // outdates the copy
  V.Handle()->repaint();
  while (!V.GetPaintThread()->GetFinished())
    QApplication::processEvents(QEventLoop::AllEvents, 1);
  QApplication::processEvents();
}

void BM_FullPaint24BitAtOwnSize(benchmark::State &State) {
  gdi::SetDisplayDepth(24);
  auto v = ShownView();
  v->Handle()->repaint();
  for (auto _ : State)
    v->Handle()->repaint();
  State.SetItemsProcessed(int64_t(State.iterations()) * 1920 * 1080);
  State.counters["copy"] = v->GetPaintPixelGraphic() ? 1 : 0;
  gdi::SetDisplayDepth(0);
}
BENCHMARK(BM_FullPaint24BitAtOwnSize)->Unit(benchmark::kMillisecond);

void BM_OptimisedCopyFor8BitDisplay(benchmark::State &State) {
  gdi::SetDisplayDepth(8);
  auto v = ShownView();
  for (auto _ : State)
    RunJob(*v);
  State.SetItemsProcessed(int64_t(State.iterations()) * 1920 * 1080);
  TPixelGraphic *copy = v->GetPaintPixelGraphic();
  State.counters["colours"] = copy ? copy->PaletteCount() : 0;
  gdi::SetDisplayDepth(0);
}
BENCHMARK(BM_OptimisedCopyFor8BitDisplay)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QualityStretchCopyAt1_5(benchmark::State &State) {
  gdi::SetDisplayDepth(24);
  auto v = ShownView();
  v->SetStretchMode(TStretchMode(State.range(0)));
  v->SetStretch(sZoomKAR);
  v->SetZoomFactor(1.5);
  for (auto _ : State)
    RunJob(*v);
  State.SetItemsProcessed(int64_t(State.iterations()) * 2880 * 1620);
  TPixelGraphic *copy = v->GetPaintPixelGraphic();
  State.counters["width"] = copy ? copy->GetWidth() : 0;
  gdi::SetDisplayDepth(0);
}
BENCHMARK(BM_QualityStretchCopyAt1_5)
    ->Arg(smMedium)
    ->Arg(smPrecise)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

PG_BENCHMARK_MAIN()
