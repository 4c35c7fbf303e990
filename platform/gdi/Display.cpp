/*
 * Answers what depth, palette, size and picture the display has, letting a substitute take the
 * place of the real one at each step. DisplayDepth tries the override, then the environment, then
 * the primary screen, while ScreenSize and ScreenPicture try the stored image before the screen
 * that the hook names. The overrides are atomics and the stored image sits behind a mutex that is
 * not recursive, so its holder must release it before calling another function that locks it.
 */
#include "platform/gdi/Display.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace gdi {

namespace {

std::atomic<int32_t> DepthOverride{0};
std::atomic<QScreen *(*)()> ScreenHook{nullptr};

QScreen *DisplayScreen() {
  if (QScreen * (*hook)() = ScreenHook.load())
    if (QScreen *s = hook()) return s;
  return QGuiApplication::primaryScreen();
}

struct ScreenImageStore {
  std::mutex Lock;
  std::optional<QImage> Image;
};
// A function-local static is built at first use, so callers running during static initialisation
// find it ready.
ScreenImageStore &Store() {
  static ScreenImageStore s;
  return s;
}

bool KnownDepth(long V) {
  return V == 1 || V == 4 || V == 8 || V == 15 || V == 16 || V == 24 || V == 32;
}

// Splits 0xRRGGBB by truncating casts: 0xA6CAF0 gives red 166, green 202, blue 240.
PALETTEENTRY Entry(uint32_t Rgb) {
  return PALETTEENTRY{BYTE(Rgb >> 16), BYTE(Rgb >> 8), BYTE(Rgb), 0};
}

} // namespace

int32_t DisplayDepth() {
  if (const int32_t o = DepthOverride.load()) return o;
  if (const char *env = std::getenv("PG_DISPLAY_DEPTH")) {
    char *end = nullptr;
    const long v = std::strtol(env, &end, 10);
    // Text without digits, with trailing characters ("8x") or with an unlisted depth is ignored,
    // and the screen decides.
    if (end != env && *end == 0 && KnownDepth(v)) return int32_t(v);
  }
  // A program may run with a plain QCoreApplication or none; the screen is asked only under a GUI
  // application.
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    if (QScreen *s = QGuiApplication::primaryScreen()) return s->depth();
  return 24;
}

void SetDisplayScreenHook(QScreen *(*Hook)()) {
  ScreenHook.store(Hook);
}

void SetDisplayDepth(int32_t Bits) {
  DepthOverride.store(Bits > 0 ? Bits : 0);
}

const PALETTEENTRY *SystemPalette256() {
  static const auto table = [] {
    static PALETTEENTRY t[256];
    static const uint32_t low[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                     0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
    static const uint32_t high[10] = {0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                      0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (int i = 0; i < 10; ++i) {
      t[i] = Entry(low[i]);
      t[246 + i] = Entry(high[i]);
    }
    // Levels are steps of 51: r=5, g=2, b=1 lands in entry 10+180+12+1 = 203 as (255, 102, 51).
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          t[10 + 36 * r + 6 * g + b] = PALETTEENTRY{BYTE(51 * r), BYTE(51 * g), BYTE(51 * b), 0};
    for (int k = 1; k <= 20; ++k) {
      const BYTE v = BYTE(k * 255 / 21);
      t[225 + k] = PALETTEENTRY{v, v, v, 0};
    }
    return t;
  }();
  return table;
}

const PALETTEENTRY *SystemPalette16() {
  static const auto table = [] {
    static PALETTEENTRY t[16];
    static const uint32_t c[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                   0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                   0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (int i = 0; i < 16; ++i)
      t[i] = Entry(c[i]);
    return t;
  }();
  return table;
}

SIZE ScreenSize() {
  {
    std::lock_guard<std::mutex> lock(Store().Lock);
    if (Store().Image) return SIZE{Store().Image->width(), Store().Image->height()};
  }
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    if (QScreen *s = DisplayScreen()) {
      // Qt's geometry is in device-independent pixels: 1280 x 720 at ratio 1.5 becomes 1920 x
      // 1080.
      const QSize sz = s->geometry().size() * s->devicePixelRatio();
      return SIZE{sz.width(), sz.height()};
    }
  return SIZE{};
}

void SetScreenImage(const QImage &Image) {
  std::lock_guard<std::mutex> lock(Store().Lock);
  // Stored as RGB32 so that the size and picture readers share one format. A null image still
  // counts as set and gives size 0 x 0.
  Store().Image = Image.convertToFormat(QImage::Format_RGB32);
}

void ClearScreenImage() {
  std::lock_guard<std::mutex> lock(Store().Lock);
  Store().Image.reset();
}

// The screen's picture for the screen DC: the test image, else a grab of
// the display's screen (black when the platform cannot grab).
QImage ScreenPicture() {
  {
    std::lock_guard<std::mutex> lock(Store().Lock);
    if (Store().Image) return *Store().Image;
  }
  QImage img;
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    if (QScreen *s = DisplayScreen()) img = s->grabWindow(0).toImage();
  // ScreenSize takes the store's lock itself, so the block above has to end first or this call
  // would deadlock.
  const SIZE sz = ScreenSize();
  if (img.isNull() || img.width() != sz.cx || img.height() != sz.cy) {
    // At least 1 x 1, so that a missing screen still yields a usable image.
    QImage black(std::max<int>(sz.cx, 1), std::max<int>(sz.cy, 1), QImage::Format_RGB32);
    black.fill(0xFF000000u);
    if (!img.isNull()) {
      // Keep what the grab delivered, in the screen's size.
      img = img.convertToFormat(QImage::Format_RGB32);
      // Copies the overlap of both images at 4 bytes per pixel; whatever the grab does not cover
      // stays black.
      for (int y = 0; y < std::min(img.height(), black.height()); ++y)
        std::memcpy(black.scanLine(y), img.constScanLine(y),
                    size_t(std::min(img.width(), black.width())) * 4);
    }
    return black;
  }
  return img.convertToFormat(QImage::Format_RGB32);
}

} // namespace gdi
