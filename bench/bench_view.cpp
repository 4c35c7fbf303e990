// The image view on a 1920 x 1080 window: one step of a selection drag
// (repaints the strips around the old and new frame), one tick of the
// frame's animation, and a full repaint for comparison.
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "BenchMain.h"
#include "pgraphic/view/PGImage.h"

namespace {

// sendEvent runs the view's handler before it returns, so a timed step includes the handling; a
// posted event would only be queued. The left button is named for moves too, while Buttons holds
// what is still down.
void SendMouse(QWidget *W, QEvent::Type Type, QPoint P, Qt::MouseButtons Buttons) {
  QMouseEvent e(Type, P, W->mapToGlobal(P), Qt::LeftButton, Buttons, Qt::NoModifier);
  QApplication::sendEvent(W, &e);
}

// windowHandle() is null until the widget has a native window, hence the double test. After 5
// seconds the wait ends without an error and the caller carries on.
void WaitExposed(QWidget *W) {
  QElapsedTimer t;
  t.start();
  while (!(W->windowHandle() && W->windowHandle()->isExposed()) && t.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
}

std::unique_ptr<TPGImage> MakeShownView(TActionMode Mode) {
  auto v = std::make_unique<TPGImage>();
  v->SetBorderStyle(ui::bsNone);
  v->SetBounds(0, 0, 1920, 1080);
  auto g = std::make_unique<TPixelGraphic>();
  g->SetSize(1920, 1080, cr24Bit);
  for (int32_t y = 0; y < 1080; ++y) {
    uint8_t *row = g->ScanLine(y);
    for (int32_t x = 0; x < 1920 * 3; ++x)
      row[x] = uint8_t(x ^ y);
  }
  v->SetPixelGraphic(std::move(g));
  v->SetActionMode(Mode);
  v->SetSelectionRect({400, 300, 1400, 800});
  v->SetSelection(true);
  v->OuterWidget()->show();
  WaitExposed(v->OuterWidget());
  // Painting once here keeps the first full paint out of the timed loops.
  v->Handle()->repaint();
  return v;
}

void BM_SelectionDragStep(benchmark::State &State) {
  auto v = MakeShownView(TActionMode(State.range(0)));
  // The press lands inside the selection, which spans 400 to 1400 by 300 to 800.
  SendMouse(v->Handle(), QEvent::MouseButtonPress, QPoint(900, 500), Qt::LeftButton);
  int step = 0;
  // Zeroed after the set-up, so that pixels/step leaves out the first full paint.
  v->ResetPaintedPixels();
  for (auto _ : State) {
    ++step;
    // The masks hold the pointer within 900..915 by 500..507 yet move it on each step: step 15
    // gives (915, 507), step 16 jumps back to (900, 500).
    SendMouse(v->Handle(), QEvent::MouseMove, QPoint(900 + (step & 15), 500 + (step & 7)),
              Qt::LeftButton);
  }
  SendMouse(v->Handle(), QEvent::MouseButtonRelease, QPoint(900, 500), Qt::NoButton);
  State.counters["pixels/step"] = double(v->PaintedPixels()) / double(step);
}
BENCHMARK(BM_SelectionDragStep)
    ->Arg(amMoveSelection)
    ->Arg(amMoveResizeCreateSelection)
    ->Unit(benchmark::kMicrosecond);

void BM_AntsTick(benchmark::State &State) {
  auto v = MakeShownView(amMoveSelection);
  for (auto _ : State)
    v->AntsTick();
}
BENCHMARK(BM_AntsTick)->Unit(benchmark::kMicrosecond);

void BM_FullRepaint(benchmark::State &State) {
  auto v = MakeShownView(amMoveSelection);
  for (auto _ : State)
    v->Handle()->repaint();
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

PG_BENCHMARK_MAIN()
