// TPGImage painting: the margins, the image once or tiled with mirroring,
// the waiting frame while a display copy is being made, and the request to
// realise the form's palette again.
#include <algorithm>
#include <cstring>

#include "pgraphic/view/PGImage.h"
#include "platform/dib/PackedPixels.h"
#include "platform/gdi/GdiDC.h"
#include "platform/ui/Forms.h"

namespace {

// Floor and ceiling of a quotient with a positive divisor.
int64_t FloorDiv(int64_t A, int64_t B) {
  return A >= 0 ? A / B : -((-A + B - 1) / B);
}
int64_t CeilDiv(int64_t A, int64_t B) {
  return -FloorDiv(-A, B);
}

enum TMirrorKind : uint8_t { mkNone, mkHorizontal, mkVertical, mkBoth };

TMirrorKind KindOf(const TPGTile &T) {
  if (T.MirrorHorizontal) return T.MirrorVertical ? mkBoth : mkHorizontal;
  return T.MirrorVertical ? mkVertical : mkNone;
}

// Row X of a 1-, 4-, 8- or 24-bit row written right to left into Dst.
void MirrorRow(const uint8_t *Src, uint8_t *Dst, int32_t Width, int32_t Bits) {
  switch (Bits) {
  case 24:
    for (int32_t x = 0, m = Width - 1; x < Width; ++x, --m) {
      Dst[3 * x] = Src[3 * m];
      Dst[3 * x + 1] = Src[3 * m + 1];
      Dst[3 * x + 2] = Src[3 * m + 2];
    }
    break;
  case 8:
    for (int32_t x = 0, m = Width - 1; x < Width; ++x, --m)
      Dst[x] = Src[m];
    break;
  case 4:
    std::memset(Dst, 0, size_t((Width + 1) / 2));
    for (int32_t x = 0, m = Width - 1; x < Width; ++x, --m)
      gdi::SetIndex4(Dst, x, gdi::GetIndex4(Src, m));
    break;
  default:
    std::memset(Dst, 0, size_t((Width + 7) / 8));
    for (int32_t x = 0, m = Width - 1; x < Width; ++x, --m)
      gdi::SetIndex1(Dst, x, gdi::GetIndex1(Src, m));
    break;
  }
}

// G mirrored left to right, top to bottom or both, with G's palette. A G
// without pixels gives an empty copy.
std::unique_ptr<TPixelGraphic> MirroredCopy(TPixelGraphic &G, TMirrorKind Kind) {
  auto m = std::make_unique<TPixelGraphic>();
  const int32_t w = G.GetWidth(), h = G.GetHeight();
  if (w <= 0 || h <= 0) return m;
  m->SetSize(w, h, G.GetColorRes());
  m->CopyPaletteFrom(G);
  const bool horizontal = Kind == mkHorizontal || Kind == mkBoth;
  const bool vertical = Kind == mkVertical || Kind == mkBoth;
  const int32_t bits = G.BitCount();
  const size_t used = size_t((int64_t(bits) * w + 7) / 8);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t *src = G.ScanLine(vertical ? h - 1 - y : y);
    uint8_t *dst = m->ScanLine(y);
    if (!src || !dst) break;
    if (horizontal)
      MirrorRow(src, dst, w, bits);
    else
      std::memcpy(dst, src, used);
  }
  return m;
}

} // namespace

void TPGImage::NotifyPaletteChange() {
  ui::TWinControl *top = this;
  while (top->GetParent())
    top = top->GetParent();
  auto *form = dynamic_cast<ui::TForm *>(top);
  if (!form || !form->GetVisible() || !IsShowing()) return;
  if (ui::GetForegroundWindow() == form->OuterWidget())
    ui::SendMessage(form->Handle(), ui::WM_QUERYNEWPALETTE, 0, 0);
  else
    ui::SendMessage(form->Handle(), ui::WM_PALETTECHANGED, 0, 0);
}

void TPGImage::Paint() {
  if (FLayoutInProgress) return;
  const TRect cr = GetClientRect();
  const TRect r = FPicBox->GetBoundsRect();
  TPixelGraphic *g = PreparePaintPixelGraphic() ? FPaintPixelGraphic.get() : FPixelGraphic.get();
  if (FOnPainting) FOnPainting(this);
  try {
    if (FTiling == tNone || !g) {
      TBrush &brush = FCanvas.GetBrush();
      brush.SetStyle(bsSolid);
      brush.SetColor(ui::ColorToRGB(GetColor()));
      if (r.Top > 0) FCanvas.FillRect({0, 0, cr.Right, r.Top});
      if (cr.Bottom > r.Bottom) FCanvas.FillRect({0, r.Bottom, cr.Right, cr.Bottom});
      if (r.Left > 0) FCanvas.FillRect({0, 0, r.Left, cr.Bottom});
      if (cr.Right > r.Right) FCanvas.FillRect({r.Right, 0, cr.Right, cr.Bottom});
    }
    if (g) {
      DrawTiles(*g);
      if (FClocksOverImage) DrawProgressClocks();
    } else {
      // The waiting frame: no image can be shown until the copy arrives.
      FCanvas.GetPen().SetStyle(psSolid);
      FCanvas.GetPen().SetWidth(1);
      FCanvas.GetPen().SetColor(ui::ColorToRGB(FPicBoxFrameColor));
      FCanvas.GetBrush().SetStyle(bsSolid);
      FCanvas.GetBrush().SetColor(ui::ColorToRGB(FPicBox->GetColor()));
      if (r.Right > r.Left && r.Bottom > r.Top) FCanvas.Rectangle(r);
      DrawProgressClocks();
    }
  } catch (...) {
    if (FOnPaint) FOnPaint(this);
    throw;
  }
  if (FOnPaint) FOnPaint(this);
}

void TPGImage::DrawTiles(TPixelGraphic &G) {
  const TPGTileSet tiles = GetTileSet();
  if (tiles.Empty) return;
  // Only the rows and columns whose tiles meet the clip box: a tile is
  // skipped when it lies wholly outside (its Bottom above the clip's Top,
  // its Right left of the clip's Left, and so on).
  const TRect clip = FCanvas.GetClipRect();
  const int64_t w = int64_t(tiles.Base.Right) - tiles.Base.Left;
  const int64_t h = int64_t(tiles.Base.Bottom) - tiles.Base.Top;
  const int64_t r0 =
      std::max<int64_t>(tiles.RowFirst, CeilDiv(int64_t(clip.Top) - tiles.Base.Top - h, h));
  const int64_t r1 =
      std::min<int64_t>(tiles.RowLast, FloorDiv(int64_t(clip.Bottom) - tiles.Base.Top, h));
  const int64_t c0 =
      std::max<int64_t>(tiles.ColumnFirst, CeilDiv(int64_t(clip.Left) - tiles.Base.Left - w, w));
  const int64_t c1 =
      std::min<int64_t>(tiles.ColumnLast, FloorDiv(int64_t(clip.Right) - tiles.Base.Left, w));
  if (r0 > r1 || c0 > c1) return;

  // More than two visible tiles of one mirroring are drawn from one
  // mirrored copy instead of by mirrored stretching.
  int64_t counts[4] = {};
  for (int64_t r = r0; r <= r1; ++r)
    for (int64_t c = c0; c <= c1; ++c)
      ++counts[KindOf(tiles.Tile(int32_t(r), int32_t(c)))];
  std::unique_ptr<TPixelGraphic> mirrored[4];
  for (int k = mkHorizontal; k <= mkBoth; ++k)
    if (counts[k] > 2) {
      mirrored[k] = MirroredCopy(G, TMirrorKind(k));
      ++FMirroredCopyCount;
    }

  // Each graphic realises its palette on its first draw of this paint only.
  bool drawn[4] = {};
  for (int64_t r = r0; r <= r1; ++r)
    for (int64_t c = c0; c <= c1; ++c) {
      const TPGTile t = tiles.Tile(int32_t(r), int32_t(c));
      const TMirrorKind kind = KindOf(t);
      TPixelGraphic *g = &G;
      int slot = mkNone;
      TRect d = t.Rect;
      if (mirrored[kind]) {
        g = mirrored[kind].get();
        slot = kind;
      } else {
        if (t.MirrorHorizontal) d = {d.Right - 1, d.Top, d.Left - 1, d.Bottom};
        if (t.MirrorVertical) d = {d.Left, d.Bottom - 1, d.Right, d.Top - 1};
      }
      g->SetSkipRealizePalette(drawn[slot]);
      drawn[slot] = true;
      FCanvas.StretchDraw(d, *g);
    }
}
