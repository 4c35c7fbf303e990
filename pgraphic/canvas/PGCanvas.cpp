#include "pgraphic/canvas/PGCanvas.h"

#include <algorithm>
#include <vector>

namespace {

// The canvases that hold a device context. Canvases belong to the main
// thread, so the list has no lock.
std::vector<TPGCanvas *> &CanvasList() {
  static std::vector<TPGCanvas *> list;
  return list;
}

} // namespace

TPGCanvas::TPGCanvas(TPixelGraphic &Owner) : FOwner(Owner) {
  SetOnChange([this](TObject *) { FOwner.Changed(); });
}

TPGCanvas::~TPGCanvas() {
  ReleaseContext();
}

void TPGCanvas::CreateHandle() {
  gdi::HBITMAP bitmap = FOwner.BitmapHandle();
  // A section is selected into one device context at a time.
  std::vector<TPGCanvas *> holders;
  for (TPGCanvas *c : CanvasList())
    if (c != this && bitmap && c->FOwner.BitmapHandle() == bitmap) holders.push_back(c);
  for (TPGCanvas *c : holders)
    c->ReleaseContext();

  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  if (!dc) return;
  // An empty graphic has no section; the context then keeps its default
  // bitmap and drawing goes nowhere.
  if (bitmap) FOldBitmap = gdi::SelectObject(dc, bitmap);
  if (gdi::HPALETTE pal = FOwner.GetPalette()) {
    FOldPalette = gdi::SelectPalette(dc, pal, 0);
    gdi::RealizePalette(dc);
  }
  const int32_t max = MaxPaletteCount(FOwner.GetColorRes());
  if (max > 0) {
    gdi::RGBQUAD table[256]{};
    const int32_t count = FOwner.PaletteCount();
    for (int32_t i = 0; i < max; ++i) {
      const TColor c = i < count   ? FOwner.PaletteEntries()[i]
                       : count > 0 ? FOwner.PaletteEntries()[0]
                                   : 0;
      table[i] = gdi::RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
    }
    gdi::SetDIBColorTable(dc, 0, uint32_t(max), table);
  }
  FDC = dc;
  SetHandle(dc);
  CanvasList().push_back(this);
}

void TPGCanvas::ReleaseContext() {
  if (!FDC) return;
  SetHandle(nullptr); // the canvas's tools leave the context first
  if (FOldBitmap) gdi::SelectObject(FDC, FOldBitmap);
  if (FOldPalette) gdi::SelectPalette(FDC, FOldPalette, 1);
  gdi::DeleteDC(FDC);
  FDC = nullptr;
  FOldBitmap = nullptr;
  FOldPalette = nullptr;
  auto &list = CanvasList();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void FreeCanvasContexts() {
  auto &list = CanvasList();
  while (!list.empty())
    list.front()->ReleaseContext();
}
