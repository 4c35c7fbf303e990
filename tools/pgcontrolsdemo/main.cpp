// The transparent controls on an image view showing a picture: on the left
// as they come (transparent), on the right set opaque. For looking at them on
// a real display.
//   pgcontrolsdemo [SECONDS]
// Quits after SECONDS (default: never).
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "pgraphic/PGraphic.h"
#include "pgraphic/controls/PGControls.h"
#include "pgraphic/view/PGImage.h"
#include "platform/ui/Application.h"
#include "platform/ui/Forms.h"

namespace {

// Colour rings on a diagonal gradient with fine stripes, so that any
// background painted over it stands out.
std::unique_ptr<TPixelGraphic> DrawnPicture(int32_t W, int32_t H) {
  auto g = std::make_unique<TPixelGraphic>();
  g->SetSize(W, H, cr24Bit);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const double d = std::hypot(x - W / 3.0, y - H / 2.0);
      const int ring = int(d / 30) % 3;
      const uint32_t a = uint32_t(255 * x / W), b = uint32_t(255 * y / H);
      TColor c = ring == 0   ? RGBColor(a, b, 210)
                 : ring == 1 ? RGBColor(235, a, b)
                             : RGBColor(b, 215, a);
      if ((x + y) % 16 < 2) c = RGBColor(255, 255, 255);
      g->SetPixel(x, y, c);
    }
  return g;
}

// The six controls of one column, created on Parent from X on.
class Column {
public:
  Column(ui::TWinControl &Parent, int32_t X, bool Transparent, const char *Title) {
    auto title = Make<TPGLabel>(Parent, X, 12, 0, 0);
    title->GetFont().SetStyle(FontStyleBit(fsBold));
    title->GetFont().SetHeight(-15);
    title->SetCaption(Title);

    auto label = Make<TPGLabel>(Parent, X, 48, 0, 0);
    label->GetFont().SetHeight(-13);
    label->SetCaption("TPGLabel: text on the picture");
    label->SetColor(ui::clYellow);
    label->SetTransparent(Transparent);

    auto radio = Make<TPGRadioButton>(Parent, X, 80, 230, 22);
    radio->SetCaption("TPGRadioButton");
    // Both columns' buttons share the view: one of them is checked.
    radio->SetChecked(Transparent);
    radio->SetColor(ui::clYellow);
    radio->SetTransparent(Transparent);

    auto check = Make<TPGCheckBox>(Parent, X, 112, 230, 22);
    check->SetCaption("TPGCheckBox");
    check->SetChecked(true);
    check->SetColor(ui::clYellow);
    check->SetTransparent(Transparent);

    auto box = Make<TPGGroupBox>(Parent, X, 150, 300, 120);
    box->SetCaption("TPGGroupBox");
    box->SetColor(ui::clSilver);
    box->SetTransparent(Transparent);
    auto inner = Make<TPGCheckBox>(*box, 16, 30, 200, 22);
    inner->SetCaption("a check box inside");
    auto innerLabel = Make<TPGLabel>(*box, 16, 66, 0, 0);
    innerLabel->SetCaption("a label inside");

    auto panel = Make<TPGPanel>(Parent, X, 290, 300, 90);
    panel->SetCaption("TPGPanel");
    panel->SetBevelOuter(ui::bvRaised);
    panel->SetBevelInner(ui::bvLowered);
    panel->SetBevelWidth(2);
    panel->SetBorderWidth(4);
    panel->SetColor(ui::clSilver);
    panel->SetTransparent(Transparent);

    auto bevel = Make<TPGBevel>(Parent, X, 400, 300, 90);
    bevel->SetShape(Transparent ? ui::bsFrame : ui::bsBox);
    auto bevelLabel = Make<TPGLabel>(Parent, X + 12, 436, 0, 0);
    bevelLabel->SetCaption(Transparent ? "TPGBevel (frame)" : "TPGBevel (box)");
  }

private:
  template <class T> T *Make(ui::TWinControl &Parent, int32_t X, int32_t Y, int32_t W, int32_t H) {
    auto c = std::make_unique<T>();
    T *raw = c.get();
    raw->SetParent(&Parent);
    if (W > 0)
      raw->SetBounds(X, Y, W, H);
    else
      raw->SetBounds(X, Y, raw->GetWidth(), raw->GetHeight());
    FControls.push_back(std::move(c));
    return raw;
  }
  // Children after their parents, so they go first.
  std::vector<std::unique_ptr<ui::TControl>> FControls;

public:
  ~Column() {
    while (!FControls.empty())
      FControls.pop_back();
  }
};

} // namespace

int main(int argc, char **argv) {
  PGraphicStartup();
  int rc = 0;
  {
    ui::TApplication app(argc, argv);
    app.SetTitle("Transparent controls");
    ui::TForm form;
    form.SetCaption("Transparent controls");
    form.SetBorderStyle(ui::bsNone);
    form.SetBounds(0, 0, 760, 520);
    TPGImage view;
    view.SetParent(&form);
    view.SetBorderStyle(ui::bsNone);
    view.SetAlign(ui::alClient);
    view.SetPixelGraphic(DrawnPicture(760, 520));
    {
      Column left(view, 30, true, "Transparent (default)");
      Column right(view, 420, false, "Transparent = false");
      form.Show();
      if (argc > 1) QTimer::singleShot(int(std::atof(argv[1]) * 1000), [&] { app.Terminate(); });
      rc = app.Run();
    }
  }
  PGraphicShutdown();
  return rc;
}
