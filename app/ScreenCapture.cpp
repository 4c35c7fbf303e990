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
  const size_t Size = offsetof(gdi::LOGPALETTE, palPalEntry) + Entries * sizeof(gdi::PALETTEENTRY);
  // Zero-filled, and freed however the copying ends.
  const std::unique_ptr<uint8_t[]> Block(new uint8_t[Size]());
  auto *Log = reinterpret_cast<gdi::LOGPALETTE *>(Block.get());
  Log->palVersion = 0x300;
  Log->palNumEntries = Entries;
  gdi::PALETTEENTRY *Entry = Log->palPalEntry;
  gdi::GetSystemPaletteEntries(ScreenDC, 0, Entries, Entry);
  Graphic.SetPaletteCount(Entries);
  for (size_t i = 0; i < Entries; ++i) {
    uint32_t Value;
    std::memcpy(&Value, Entry + i, sizeof Value); // red, green, blue, flags
    Graphic.SetPaletteEntry(int32_t(i), Value & 0xFFFFFF);
  }
}

} // namespace

void CaptureScreen(TPGImage &Image) {
  // Where the screen cannot be read directly the desktop hands over a
  // picture of it, taken before anything else is made.
  const ui::TScreenPicture Picture = ui::Session().TakeScreenPicture();
  std::unique_ptr<TPixelGraphic> Shot;
  // The part of the screen that is copied: the whole screen, or the part of
  // the desktop's picture that shows the screen the user works on.
  TRect Area;
  bool WholeShot = false;
  if (Picture.GetIsFile()) {
    Shot = ReadScreenPicture(Picture.GetFileName());
    const TRect All{0, 0, Shot->GetWidth(), Shot->GetHeight()};
    Area = Picture.WorkScreenArea(All.Right, All.Bottom);
    WholeShot = Area == All;
  } else {
    Area = {0, 0, ui::GetSystemMetrics(ui::SM_CXSCREEN), ui::GetSystemMetrics(ui::SM_CYSCREEN)};
  }
  const TScreenDC ScreenDC;
  const int32_t Depth =
      gdi::GetDeviceCaps(ScreenDC, gdi::BITSPIXEL) * gdi::GetDeviceCaps(ScreenDC, gdi::PLANES);
  const int32_t W = Area.Width(), H = Area.Height();
  if (WholeShot && Depth != 4 && Depth != 8) {
    // Already what the copy below would make of it.
    FreeCanvasContexts();
    Image.SetPixelGraphic(std::move(Shot));
    return;
  }
  auto Graphic = std::make_unique<TPixelGraphic>();
  switch (Depth) {
  case 4:
    Graphic->SetSize(W, H, cr4Bit);
    Graphic->SetPaletteIdent(pSys16);
    break;
  case 8:
    Graphic->SetSize(W, H, cr8Bit);
    CopySystemPalette(*Graphic, ScreenDC);
    break;
  default:
    Graphic->SetSize(W, H, cr24Bit);
    break;
  }
  // One to one: the display converts the screen's pixels into the
  // graphic's format (into its palette for 4 and 8 bits).
  const gdi::HDC Source = Shot ? Shot->Canvas().GetHandle() : gdi::HDC(ScreenDC);
  gdi::StretchBlt(Graphic->Canvas().GetHandle(), 0, 0, Graphic->GetWidth(), Graphic->GetHeight(),
                  Source, Area.Left, Area.Top, W, H, gdi::SRCCOPY);
  // The view receives the bitmap selected into no device context.
  FreeCanvasContexts();
  Image.SetPixelGraphic(std::move(Graphic));
}

std::unique_ptr<TPixelGraphic> ReadScreenPicture(const std::string &FileName) {
  auto Shot = std::make_unique<TPixelGraphic>();
  TFileStream Stream(FileName, fmOpenRead);
  TPNGFileFormatReader().Read(Stream, *Shot, 0);
  if (Shot->GetColorRes() == cr24Bit) return Shot;
  // A grey or palette picture: its colours drawn into true colour (a new
  // resolution alone would leave fresh, empty pixels).
  auto True = std::make_unique<TPixelGraphic>();
  const int32_t W = Shot->GetWidth(), H = Shot->GetHeight();
  True->SetSize(W, H, cr24Bit);
  gdi::StretchBlt(True->Canvas().GetHandle(), 0, 0, W, H, Shot->Canvas().GetHandle(), 0, 0, W, H,
                  gdi::SRCCOPY);
  FreeCanvasContexts();
  return True;
}
