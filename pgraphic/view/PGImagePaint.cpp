// TPGImage painting: margins, the image (tiled and mirrored), the waiting
// frame with its progress clocks, and the hand-over of display copies.
// Display copies are not prepared yet: the image is drawn as it is.
#include <cmath>

#include "pgraphic/view/CreatePaintPGThread.h"
#include "pgraphic/view/PGImage.h"
#include "platform/gdi/GdiDC.h"
#include "platform/ui/Forms.h"

bool TPGImage::PreparePaintPixelGraphic() {
  if (FPaintPixelGraphic) {
    StopPaintThread();
    FPaintPixelGraphic.reset();
  }
  FPaintPixelGraphicOutdated = false;
  return false;
}

void TPGImage::PaintPixelGraphicReady(std::unique_ptr<TPixelGraphic> Graphic) {
  if (FReduceOnLoad) {
    FPixelGraphic.reset();
    FPaintPixelGraphic.reset();
    FPixelGraphic = std::move(Graphic);
    if (FPixelGraphic) HookPixelGraphic(*FPixelGraphic, true);
  } else {
    FPaintPixelGraphic = std::move(Graphic);
  }
  NotifyPaletteChange();
  Invalidate();
}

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

namespace {

int32_t RoundEven(double V) {
  return int32_t(std::nearbyint(V));
}

void DrawClock(TCanvas &C, int32_t X, int32_t Y, double A1, double A2, TColor Line, TColor Bk) {
  C.GetPen().SetColor(Line);
  C.GetBrush().SetColor(Bk);
  C.Ellipse(X, Y, X + 15, Y + 15);
  C.MoveTo(X + 7, Y + 7);
  C.LineTo(X + 7 + RoundEven(std::sin(A2) * 6), Y + 7 - RoundEven(std::cos(A2) * 6));
  C.MoveTo(X + 7, Y + 7);
  C.LineTo(X + 7 + RoundEven(std::sin(A1) * 7), Y + 7 - RoundEven(std::cos(A1) * 7));
}

} // namespace

void TPGImage::DrawProgressClocks() {
  if (!FProgressClockVisible) return;
  const TRect R = FPicBox->GetBoundsRect();
  if (!FCanvas.HandleAllocated()) {
    // Outside a paint cycle: repaint the waiting frame at once.
    InvalidateRect(&R, false);
    UpdateWindow();
    return;
  }
  const int32_t W = R.Right - R.Left, H = R.Bottom - R.Top;
  const double A1 = FCurrentPercent * M_PI * 0.02;
  const double A2 = ((FCurrentPhase - 1) * M_PI * 2 + A1) * (1.0 / 12);
  const TColor line = ui::ColorToRGB(FProgressClockLineColor);
  const TColor bk = ui::ColorToRGB(FProgressClockBkColor);
  if (W > 20 && H > 20) DrawClock(FCanvas, R.Left + W / 2 - 7, R.Top + H / 2 - 7, A1, A2, line, bk);
  if (FProgress5Clocks && W > 100 && H > 100) {
    DrawClock(FCanvas, R.Left + 5, R.Top + 5, A1, A2, line, bk);
    DrawClock(FCanvas, R.Right - 20, R.Top + 5, A1, A2, line, bk);
    DrawClock(FCanvas, R.Left + 5, R.Bottom - 20, A1, A2, line, bk);
    DrawClock(FCanvas, R.Right - 20, R.Bottom - 20, A1, A2, line, bk);
  }
}

void TPGImage::Paint() {
  if (FLayoutInProgress) return;
  const TRect CR = GetClientRect();
  const TRect R = FPicBox->GetBoundsRect();
  TPixelGraphic *G = PreparePaintPixelGraphic() ? FPaintPixelGraphic.get() : FPixelGraphic.get();
  if (FOnPainting) FOnPainting(this);
  try {
    if (FTiling == tNone || !G) {
      FCanvas.GetBrush().SetColor(ui::ColorToRGB(GetColor()));
      if (R.Top > 0) FCanvas.FillRect({0, 0, CR.Right, R.Top});
      if (CR.Bottom > R.Bottom) FCanvas.FillRect({0, R.Bottom, CR.Right, CR.Bottom});
      if (R.Left > 0) FCanvas.FillRect({0, 0, R.Left, CR.Bottom});
      if (CR.Right > R.Right) FCanvas.FillRect({R.Right, 0, CR.Right, CR.Bottom});
    }
    if (G) {
      const TPGTileSet tiles = GetTileSet();
      const TRect clip = FCanvas.GetClipRect();
      for (int32_t r = tiles.RowFirst; !tiles.Empty && r <= tiles.RowLast; ++r)
        for (int32_t c = tiles.ColumnFirst; c <= tiles.ColumnLast; ++c) {
          const TPGTile t = tiles.Tile(r, c);
          if (t.Rect.Bottom < clip.Top || t.Rect.Right < clip.Left || t.Rect.Top > clip.Bottom ||
              t.Rect.Left > clip.Right)
            continue;
          TRect d = t.Rect;
          if (t.MirrorHorizontal) d = {d.Right - 1, d.Top, d.Left - 1, d.Bottom};
          if (t.MirrorVertical) d = {d.Left, d.Bottom - 1, d.Right, d.Top - 1};
          G->DrawToDC(FCanvas.GetHandle(), d, false, gdi::SRCCOPY);
        }
    } else {
      FCanvas.GetPen().SetColor(ui::ColorToRGB(FPicBoxFrameColor));
      FCanvas.GetBrush().SetColor(ui::ColorToRGB(FPicBox->GetColor()));
      FCanvas.Rectangle(R);
      DrawProgressClocks();
    }
  } catch (...) {
    if (FOnPaint) FOnPaint(this);
    throw;
  }
  if (FOnPaint) FOnPaint(this);
}
