// The view's painting on show, for looking at it on a real display:
//   pgpaintdemo tiles [SECONDS]   a picture tiled with mirroring around the
//                                 centred paint box
//   pgpaintdemo clocks [SECONDS]  a simulated 8-bit display: the waiting
//                                 frame with its five clocks at 50 % while
//                                 the display copy is being made
// It quits after SECONDS (default: never).
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "pgraphic/PGraphic.h"
#include "pgraphic/view/PGImage.h"
#include "platform/gdi/Display.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/TickCount.h"
#include "platform/ui/Application.h"
#include "platform/ui/Forms.h"

namespace {

// A sun over hills: easy to see which way each tile is mirrored.
std::unique_ptr<TPixelGraphic> DrawnPicture(int32_t W, int32_t H) {
  auto g = std::make_unique<TPixelGraphic>();
  g->SetSize(W, H, cr24Bit);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const double hill = H * 0.65 + std::sin(x * 0.05) * H * 0.12 - x * 0.15;
      const double sun = std::hypot(x - W * 0.25, y - H * 0.28);
      TColor c = RGBColor(120 + 100 * y / H, 170 + 60 * y / H, 250);
      if (sun < H * 0.14) c = RGBColor(255, 210, 40);
      if (y > hill) c = RGBColor(40 + 60 * x / W, 140 - 40 * (y - int32_t(hill)) / H, 50);
      if (x < 6 && y < 6) c = RGBColor(200, 0, 0); // marks the top-left corner
      g->SetPixel(x, y, c);
    }
  return g;
}

// Holds every display-copy job at its start until its thread is told to
// stop (when the view goes): the waiting frame stays up.
uint32_t HeldTicks() {
  if (kernel::TThread *t = kernel::TThread::CurrentThread())
    while (!t->GetTerminated())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const bool clocks = argc > 1 && std::strcmp(argv[1], "clocks") == 0;
  PGraphicStartup();
  int rc = 0;
  {
    ui::TApplication app(argc, argv);
    app.SetTitle("Paint demo");
    ui::TForm form;
    form.SetCaption(clocks ? "PGraphic view: waiting for the display copy"
                           : "PGraphic view: tiled and mirrored");
    form.SetBounds(0, 0, 800, 600);
    TPGImage view;
    view.SetParent(&form);
    view.SetAlign(ui::alClient);
    view.SetColor(ui::clBtnFace);
    view.SetCenter(true);
    if (clocks) {
      gdi::SetDisplayDepth(8);
      kernel::SetTickCountSource(&HeldTicks);
      view.SetPixelGraphic(DrawnPicture(360, 260));
      // A progress report of the job: half of its first step.
      QTimer::singleShot(500, [&] { ui::SendMessage(view.Handle(), ui::WM_USER + 1, 1, 50); });
    } else {
      view.SetTiling(tMirror);
      view.SetPixelGraphic(DrawnPicture(180, 130));
    }
    form.Show();
    if (argc > 2) QTimer::singleShot(int(std::atof(argv[2]) * 1000), [&] { app.Terminate(); });
    rc = app.Run();
  }
  kernel::SetTickCountSource(nullptr);
  PGraphicShutdown();
  return rc;
}
