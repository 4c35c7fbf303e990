// A window with an image view showing a picture and an animated selection
// with handles: for looking at the view on a real display.
//   pgviewdemo [PICTURE [SECONDS]]
// Without a picture (or with "") it draws one; it quits after SECONDS (default: never).
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "pgraphic/PGraphic.h"
#include "pgraphic/view/PGImage.h"
#include "platform/ui/Application.h"
#include "platform/ui/Forms.h"

namespace {

// Concentric colour rings on a diagonal gradient.
std::unique_ptr<TPixelGraphic> DrawnPicture(int32_t W, int32_t H) {
  auto g = std::make_unique<TPixelGraphic>();
  g->SetSize(W, H, cr24Bit);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const double d = std::hypot(x - W / 2.0, y - H / 2.0);
      const int ring = int(d / 24) % 3;
      const uint32_t base = uint32_t(255 * x / W), other = uint32_t(255 * y / H);
      const TColor c = ring == 0   ? RGBColor(base, other, 200)
                       : ring == 1 ? RGBColor(240, base, other)
                                   : RGBColor(other, 220, base);
      g->SetPixel(x, y, c);
    }
  return g;
}

} // namespace

int main(int argc, char **argv) {
  PGraphicStartup();
  int rc = 0;
  {
    ui::TApplication app(argc, argv);
    app.SetTitle("View demo");
    ui::TForm form;
    form.SetCaption("PGraphic view");
    form.SetBounds(0, 0, 800, 600);
    TPGImage view;
    view.SetParent(&form);
    view.SetAlign(ui::alClient);
    view.SetColor(ui::clBtnFace);
    view.SetCenter(true);
    view.SetStretch(sZoomKAR);
    view.SetZoomFactor(2);
    view.SetActionMode(amMoveResizeCreateSelection);
    if (argc > 1 && argv[1][0])
      view.SetFileName(argv[1]);
    else
      view.SetPixelGraphic(DrawnPicture(300, 220));
    view.SetSelectionRect({40, 30, 190, 140});
    view.SetSelection(true);
    form.Show();
    if (argc > 2) QTimer::singleShot(int(std::atof(argv[2]) * 1000), [&] { app.Terminate(); });
    rc = app.Run();
  }
  PGraphicShutdown();
  return rc;
}
