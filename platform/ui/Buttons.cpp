#include "platform/ui/Buttons.h"

#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cctype>

#include "platform/ui/Application.h"

namespace ui {

namespace {

const char *const OwnerProperty = "pgTButton";

TButton *ButtonOf(QObject *Object) {
  return static_cast<TButton *>(Object->property(OwnerProperty).value<void *>());
}

// A letter typed while a button has the focus clicks the enabled button of
// the same window whose access key it is, as in a dialog.
class TAccelFilter : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override {
    if (Event->type() != QEvent::KeyPress) return false;
    auto *ke = static_cast<QKeyEvent *>(Event);
    if (ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = ke->text();
    if (text.size() != 1 || !text[0].isLetterOrNumber()) return false;
    const char key = char(std::tolower(text[0].toLatin1()));
    auto *self = static_cast<QWidget *>(Watched);
    for (QPushButton *b : self->window()->findChildren<QPushButton *>()) {
      TButton *owner = ButtonOf(b);
      if (!owner || !b->isVisible() || !b->isEnabled() ||
          TButton::AccelOf(owner->GetCaption()) != key)
        continue;
      b->setFocus(Qt::ShortcutFocusReason);
      b->click();
      return true;
    }
    return false;
  }
};

// The width in pixels of the letters of Caption (its '&' underlining the
// access key) as drawn in Font: drawn, not computed, since the drawing
// places hinted glyphs on whole pixels, which the font's metrics do not.
int InkWidth(const QFont &Font, const QString &Caption) {
  const QFontMetrics metrics(Font);
  const int width = metrics.horizontalAdvance(Caption) + 4 * metrics.height();
  const int height = 2 * metrics.height();
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setFont(Font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter | Qt::TextShowMnemonic, Caption);
  }
  int left = width, right = -1;
  for (int y = 0; y < height; ++y) {
    const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = 0; x < width; ++x)
      if (qGray(row[x]) < 128) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  }
  return right < left ? 0 : right - left + 1;
}

} // namespace

// Refits the caption when the font the button inherits changes.
class TButtonFontWatch : public QObject {
public:
  TButtonFontWatch(TButton &Owner) : QObject(Owner.Button()), FOwner(Owner) {}

protected:
  bool eventFilter(QObject *, QEvent *Event) override {
    if (Event->type() == QEvent::FontChange) FOwner.FitCaption();
    return false;
  }

private:
  TButton &FOwner;
};

TButton::TButton() {
  FWidth = 75;
  FHeight = 25;
  FButton = new QPushButton(Handle());
  FButton->setProperty(OwnerProperty, QVariant::fromValue<void *>(this));
  // Enter clicks the focused button, as the active button of a dialog.
  FButton->setAutoDefault(true);
  FButton->setFocusPolicy(Qt::StrongFocus);
  FButton->installEventFilter(new TAccelFilter(FButton));
  FButton->installEventFilter(new TButtonFontWatch(*this));
  QObject::connect(FButton, &QPushButton::clicked, [this] { GuardedCall([this] { Click(); }); });
  OuterWidget()->resize(FWidth, FHeight);
  FButton->setGeometry(0, 0, FWidth, FHeight);
}

TButton::~TButton() = default; // the Qt button goes with the window

void TButton::SetCaption(const std::string &Value) {
  FCaption = Value;
  FButton->setText(QString::fromStdString(Value));
  FitCaption();
}

void TButton::SetParent(TWinControl *AParent) {
  TWinControl::SetParent(AParent);
  FitCaption();
}

void TButton::FitCaption() {
  QFont plain = FButton->font();
  plain.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  const QString caption = QString::fromStdString(FCaption);
  // The letters keep clear of the frame (a line of a pixel at each side) by
  // four pixels at each side; a caption wider than that is set closer, by up
  // to a pixel and a half between letters.
  const int room = FWidth - 2 - 2 * 4;
  qreal spacing = 0;
  QFont candidate = plain;
  while (spacing > -1.5 && InkWidth(candidate, caption) > room) {
    spacing -= 0.125;
    candidate.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  }
  if (FButton->font().letterSpacing() == spacing) return;
  QFont only; // everything else is inherited from the form
  only.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  FButton->setFont(only);
}

void TButton::Click() {
  if (FModalResult != mrNone) {
    TWinControl *top = GetParent();
    while (top && top->GetParent())
      top = top->GetParent();
    if (auto *form = dynamic_cast<TForm *>(top)) form->SetModalResult(FModalResult);
  }
  TWinControl::Click();
}

void TButton::SetFocus() {
  FButton->setFocus(Qt::OtherFocusReason);
}

char TButton::AccelOf(const std::string &Caption) {
  for (size_t i = 0; i + 1 < Caption.size(); ++i) {
    if (Caption[i] != '&') continue;
    if (Caption[i + 1] != '&')
      return char(std::tolower(static_cast<unsigned char>(Caption[i + 1])));
    ++i; // "&&"
  }
  return 0;
}

void TButton::Resized() {
  FButton->setGeometry(0, 0, std::max(FWidth, 0), std::max(FHeight, 0));
  FitCaption();
  TWinControl::Resized();
}

} // namespace ui
