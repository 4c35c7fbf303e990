#include "platform/ui/Fonts.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "platform/ui/Forms.h"

namespace ui {

QFont UIFont(const std::string &Name, int32_t Points) {
  QFont f(QString::fromStdString(Name));
  if (Name.empty() || Name == "MS Sans Serif" || Name == "System")
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                   QStringLiteral("Sans Serif")});
  f.setStyleHint(QFont::SansSerif);
  // Points at 96 pixels per inch, rounded: 8 pt is 11 pixels.
  f.setPixelSize(std::max(1, int((Points * 96 + 36) / 72)));
  // Qt draws glyphs without antialiasing wrongly into a window surface of
  // fewer than 24 bits (cut in half, pieces beside the text): there the
  // captions are antialiased, elsewhere crisp.
  const QScreen *screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
  f.setStyleStrategy(screen && screen->depth() < 24 ? QFont::PreferAntialias : QFont::NoAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

void SetFormFont(TForm &Form, const std::string &Name, int32_t Points) {
  Form.OuterWidget()->setFont(UIFont(Name, Points));
}

} // namespace ui
