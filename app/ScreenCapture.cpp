#include "app/ScreenCapture.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "pgraphic/canvas/PGCanvas.h"
#include "pgraphic/core/PixelGraphic.h"
#include "pgraphic/formats/PNG.h"
#include "pgraphic/view/PGImage.h"
#include "platform/gdi/GdiDC.h"
#include "platform/kernel/Streams.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Metrics.h"

namespace {

// The screen device context for the length of one capture.
class TScreenDC {
public:
  TScreenDC() : FDC(gdi::GetDC(nullptr)) {}
  ~TScreenDC() { gdi::ReleaseDC(nullptr, FDC); }
  TScreenDC(const TScreenDC &) = delete;
  TScreenDC &operator=(const TScreenDC &) = delete;
  operator gdi::HDC() const { return FDC; }

private:
  gdi::HDC FDC;
};

// Gives the graphic a copy of the 256 entries of the system palette, the
// flags bytes cleared.
void CopySystemPalette(TPixelGraphic &Graphic, gdi::HDC ScreenDC) {
  constexpr size_t Entries = 256;
  const size_t size = offsetof(gdi::LOGPALETTE, palPalEntry) + Entries * sizeof(gdi::PALETTEENTRY);
  // Zero-filled, and freed however the copying ends.
  const std::unique_ptr<uint8_t[]> block(new uint8_t[size]());
  auto *palette = reinterpret_cast<gdi::LOGPALETTE *>(block.get());
  palette->palVersion = 0x300;
  palette->palNumEntries = Entries;
  gdi::PALETTEENTRY *entry = palette->palPalEntry;
  gdi::GetSystemPaletteEntries(ScreenDC, 0, Entries, entry);
  Graphic.SetPaletteCount(Entries);
  for (size_t i = 0; i < Entries; ++i) {
    uint32_t value;
    std::memcpy(&value, entry + i, sizeof value); // red, green, blue, flags
    Graphic.SetPaletteEntry(int32_t(i), value & 0xFFFFFF);
  }
}

} // namespace

void CaptureScreen(TPGImage &Image) {
  // Where the screen cannot be read directly the desktop hands over a
  // picture of it, taken before anything else is made.
  const ui::TScreenPicture picture = ui::Session().TakeScreenPicture();
  std::unique_ptr<TPixelGraphic> shot;
  // The part of the screen that is copied: the whole screen, or the part of
  // the desktop's picture that shows the screen the user works on.
  TRect area;
  bool wholeShot = false;
  if (picture.GetIsFile()) {
    shot = ReadScreenPicture(picture.GetFileName());
    const TRect all{0, 0, shot->GetWidth(), shot->GetHeight()};
    area = picture.WorkScreenArea(all.Right, all.Bottom);
    wholeShot = area == all;
  } else {
    area = {0, 0, ui::GetSystemMetrics(ui::SM_CXSCREEN), ui::GetSystemMetrics(ui::SM_CYSCREEN)};
  }
  const TScreenDC screenDc;
  const int32_t depth =
      gdi::GetDeviceCaps(screenDc, gdi::BITSPIXEL) * gdi::GetDeviceCaps(screenDc, gdi::PLANES);
  const int32_t w = area.Width(), h = area.Height();
  if (wholeShot && depth != 4 && depth != 8) {
    // Already what the copy below would make of it.
    FreeCanvasContexts();
    Image.SetPixelGraphic(std::move(shot));
    return;
  }
  auto graphic = std::make_unique<TPixelGraphic>();
  switch (depth) {
  case 4:
    graphic->SetSize(w, h, cr4Bit);
    graphic->SetPaletteIdent(pSys16);
    break;
  case 8:
    graphic->SetSize(w, h, cr8Bit);
    CopySystemPalette(*graphic, screenDc);
    break;
  default:
    graphic->SetSize(w, h, cr24Bit);
    break;
  }
  // One to one: the display converts the screen's pixels into the
  // graphic's format (into its palette for 4 and 8 bits).
  const gdi::HDC source = shot ? shot->Canvas().GetHandle() : gdi::HDC(screenDc);
  gdi::StretchBlt(graphic->Canvas().GetHandle(), 0, 0, graphic->GetWidth(), graphic->GetHeight(),
                  source, area.Left, area.Top, w, h, gdi::SRCCOPY);
  // The view receives the bitmap selected into no device context.
  FreeCanvasContexts();
  Image.SetPixelGraphic(std::move(graphic));
}

std::unique_ptr<TPixelGraphic> ReadScreenPicture(const std::string &FileName) {
  auto shot = std::make_unique<TPixelGraphic>();
  TFileStream stream(FileName, fmOpenRead);
  TPNGFileFormatReader().Read(stream, *shot, 0);
  if (shot->GetColorRes() == cr24Bit) return shot;
  // A grey or palette picture: its colours drawn into true colour (a new
  // resolution alone would leave fresh, empty pixels).
  auto trueColor = std::make_unique<TPixelGraphic>();
  const int32_t w = shot->GetWidth(), h = shot->GetHeight();
  trueColor->SetSize(w, h, cr24Bit);
  gdi::StretchBlt(trueColor->Canvas().GetHandle(), 0, 0, w, h, shot->Canvas().GetHandle(), 0, 0, w,
                  h, gdi::SRCCOPY);
  FreeCanvasContexts();
  return trueColor;
}
