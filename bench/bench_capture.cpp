// Freezing the screen: the path from "Begin selecting" to the frozen screen
// painted in the selection window, next to the platform's raw grab of the
// same screen. Meant for a real X server of 1920 x 1080, for example
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb build/bench/bench_capture
// (on the offscreen platform the screen is a substituted picture and the
// raw grab has nothing to read). In a Wayland session the picture comes from
// the desktop portal, whose own time BM_PortalScreenshot gives; a headless
// one: bash tests/e2e/wayland_session.sh -- build/bench/bench_capture
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdlib>
#include <memory>

#include "BenchMain.h"
#include "app/RectMain.h"
#include "app/ScreenCapture.h"
#include "app/SelectionRecord.h"
#include "app/rs.h"
#include "pgraphic/view/PGImage.h"
#include "platform/gdi/Display.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/X11Desktop.h"

namespace {

bool RealScreen() {
  return QGuiApplication::platformName() == QLatin1String("xcb") || ui::IsWaylandSession();
}

void UseScreen(benchmark::State &State) {
  setenv("BRIVO_REGISTRY", "/nonexistent/quillmark-bench.reg", 1);
  if (!RealScreen()) {
    QImage img(1920, 1080, QImage::Format_RGB32);
    img.fill(0xFF336699u);
    gdi::SetScreenImage(img);
  }
  const gdi::SIZE s = gdi::ScreenSize();
  State.counters["width"] = s.cx;
  State.counters["height"] = s.cy;
}

// The platform's own grab of the whole primary screen, as 32-bit pixels.
void BM_RawScreenGrab(benchmark::State &State) {
  if (ui::IsWaylandSession()) {
    State.SkipWithError("Wayland lets no program read the screen");
    return;
  }
  UseScreen(State);
  QScreen *screen = QGuiApplication::primaryScreen();
  for (auto _ : State) {
    QImage img = screen->grabWindow(0).toImage();
    benchmark::DoNotOptimize(img.constBits());
  }
}

// The desktop portal's picture of the screen alone: the request, the
// portal's work, the answer and the removal of its file.
void BM_PortalScreenshot(benchmark::State &State) {
  if (!ui::IsWaylandSession()) {
    State.SkipWithError("needs a Wayland session with the desktop portal");
    return;
  }
  for (auto _ : State) {
    const ui::TScreenPicture picture = ui::Session().TakeScreenPicture();
    benchmark::DoNotOptimize(picture.GetFileName().data());
  }
}

// A window like the selection window: frameless, on top, the whole screen,
// with its view; Painted counts the view's paints.
struct TSelectionWindow {
  ui::TForm Form;
  TPGImage Image;
  int Painted = 0;
  TSelectionWindow() {
    Image.SetBorderStyle(ui::bsNone);
    Image.SetActionMode(amCreateSelection);
    Image.SetParent(&Form);
    Image.SetAlign(ui::alClient);
    Image.SetOnPaint([this](TObject *) { ++Painted; });
    ui::Session().CoverWorkScreen(Form);
  }
  // Runs the event loop until the view has painted once more, then waits
  // for the display server to have the pixels.
  void WaitPainted(int Before) {
    while (Painted == Before)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (RealScreen()) QGuiApplication::sync();
  }
};

// CaptureScreen and the paint of the frozen copy, without the start dialog.
void BM_CaptureAndPaint(benchmark::State &State) {
  UseScreen(State);
  TSelectionWindow w;
  int before = w.Painted;
  w.Form.Show();
  w.WaitPainted(before);
  for (auto _ : State) {
    before = w.Painted;
    CaptureScreen(w.Image);
    w.WaitPainted(before);
  }
}

// From the click on "Begin selecting" to the frozen screen painted: the
// dialog moved off the screen and closed, the wait for it to leave the
// screen and for others to repaint (WaitUntilOffScreen, ScreenSettleMilliseconds
// of it a fixed pause), the capture, the stored rectangle, the paint.
void BM_BeginSelectingToPainted(benchmark::State &State) {
  UseScreen(State);
  TSelectionWindow w;
  int before = w.Painted;
  w.Form.Show();
  w.WaitPainted(before);
  for (auto _ : State) {
    State.PauseTiming();
    auto dlg = std::make_unique<TSelStartDlg>();
    dlg->Show();
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents();
    if (RealScreen()) QGuiApplication::sync();
    State.ResumeTiming();

    before = w.Painted;
    dlg->GetStartBtn()->Click(); // moves the dialog below the screen and repaints it
    dlg->Hide();
    dlg.reset();
    ui::Session().WaitUntilOffScreen();
    ui::Session().CoverWorkScreen(w.Form);
    CaptureScreen(w.Image);
    w.Image.SetSelectionRect(ReadSelectionRecord());
    w.WaitPainted(before);
  }
  // The fixed pause is for X11 only: a compositor says when it dropped the dialog.
  State.counters["settle_pause_ms"] = QGuiApplication::platformName() == QLatin1String("xcb")
                                          ? ui::x11::ScreenSettleMilliseconds
                                          : 0;
}

BENCHMARK(BM_RawScreenGrab)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_PortalScreenshot)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_CaptureAndPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_BeginSelectingToPainted)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

} // namespace

PG_BENCHMARK_MAIN();
