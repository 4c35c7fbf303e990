// TPGImage layout: the paint box's size and place, the stretch rules, the
// view's auto-size, the mapping between image and paint-box pixels and the
// tile set.
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>

#include "pgraphic/view/PGImage.h"
#include "platform/ui/Metrics.h"

namespace {

using Float = long double;

// T(v): truncation toward zero, saturated to the 32-bit range (a huge zoom
// must not overflow the conversion).
int32_t Trunc(Float V) {
  // Both tests are negated so that a NaN, which fails every comparison, takes the first return
  // instead of reaching the cast.
  if (!(V > -2147483648.0L)) return std::numeric_limits<int32_t>::min();
  if (!(V < 2147483647.0L)) return std::numeric_limits<int32_t>::max();
  return int32_t(V);
}

// N(v): the nearest integer, halves to even, saturated like Trunc.
int32_t RoundEven(Float V) {
  if (!(V > -2147483648.0L)) return std::numeric_limits<int32_t>::min();
  if (!(V < 2147483647.0L)) return std::numeric_limits<int32_t>::max();
  // nearbyintl follows the current rounding mode, so to-nearest is set for this one call and the
  // caller's mode is put back: 2.5 gives 2 and 3.5 gives 4.
  const int old = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const Float r = std::nearbyintl(V);
  std::fesetround(old);
  return int32_t(r);
}

int32_t Saturate(int64_t V) {
  return int32_t(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
}

// Z is the scale shared by both axes, or -1 once a rule has set a side on its own and no single
// zoom describes the picture.
struct TStretchResult {
  int32_t W, H;
  Float Z;
};

// The image and area sizes must be positive because their ratios are divided by; Rearrange checks
// that first. CW x CH is the area without scroll bars, SH the height of a horizontal bar and SV
// the width of a vertical one.
TStretchResult ApplyStretch(TStretch Stretch, Float ZoomFactor, int32_t IW, int32_t IH, int32_t CW,
                            int32_t CH, int32_t SH, int32_t SV) {
  TStretchResult r{IW, IH, 1.0L};
  const Float ca = Float(CW) / Float(CH), ia = Float(IW) / Float(IH);
  // The side that runs out of room first sets the scale. A 400 x 200 image in a 200 x 200 area has
  // ia = 2 above ca = 1, so it becomes 200 x 100 at zoom 0.5.
  auto fit = [&] {
    if (ca < ia) {
      r.W = CW;
      r.H = Trunc(Float(CW) / ia);
      r.Z = Float(CW) / Float(IW);
    } else {
      r.H = CH;
      r.W = Trunc(Float(CH) * ia);
      r.Z = Float(CH) / Float(IH);
    }
  };
  // If the plain fit leaves a strip wider than a scroll bar, the picture fills that direction up
  // to the bar and overflows in the other. With bars of 17, 400 x 200 in 200 x 200 first gives 200
  // x 100; as 183 > 100, H becomes 183, W 366 and Z 0.915.
  auto fitLongerEdge = [&] {
    fit();
    if (CW - SV > r.W || CH - SH > r.H) {
      if (ca > ia) {
        r.W = CW - SV;
        r.H = Trunc(Float(r.W) / ia);
        r.Z = Float(r.W) / Float(IW);
      } else {
        r.H = CH - SH;
        r.W = Trunc(Float(r.H) * ia);
        r.Z = Float(r.H) / Float(IH);
      }
    }
  };
  // True when one side overflows and the bar it needs leaves too little room for the other. With a
  // 200 x 200 area and bars of 17, a 300 x 100 image fails the test and just scrolls, while 300 x
  // 190 passes because 183 < 190.
  auto shrinkLongerEdgeTest = [&] {
    return (IW > CW && CH - SH < IH) || (CW - SV < IW && IH > CH);
  };
  switch (Stretch) {
  case sNeverKAR:
    break;
  case sAlways:
    r.W = CW;
    r.H = CH;
    r.Z = -1.0L;
    break;
  case sAlwaysKAR:
    fit();
    break;
  case sShrink:
    if (IW > CW) {
      r.W = CW;
      r.Z = -1.0L;
    }
    if (IH > CH) {
      r.H = CH;
      r.Z = -1.0L;
    }
    break;
  case sShrinkKAR:
    if (IW > CW || IH > CH) fit();
    break;
  case sEnlarge: {
    // An image that is too wide needs a horizontal bar, so only the height above that bar is there
    // to fill; cw follows the same rule.
    const int32_t ch = IW > CW ? CH - SH : CH;
    const int32_t cw = IH > CH ? CW - SV : CW;
    if (cw > IW) {
      r.W = cw;
      r.Z = -1.0L;
    }
    if (IH < ch) {
      r.H = ch;
      r.Z = -1.0L;
    }
    break;
  }
  case sEnlargeKAR:
    if (IW < CW && IH < CH) fit();
    break;
  case sAlwaysLongerEdgeKAR:
    fitLongerEdge();
    break;
  case sShrinkLongerEdgeKAR:
    if (shrinkLongerEdgeTest()) fitLongerEdge();
    break;
  case sEnlargeShrinkLongerEdgeKAR:
    if (IW < CW && IH < CH)
      fit();
    else if (shrinkLongerEdgeTest())
      fitLongerEdge();
    break;
  case sEnlargeLongerEdgeKAR:
    if (IW < CW || IH < CH) fitLongerEdge();
    break;
  case sZoomKAR:
    // A factor of zero or less is ignored and the picture keeps its natural size.
    if (ZoomFactor > 0) r.Z = ZoomFactor;
    r.W = RoundEven(Float(IW) * r.Z);
    r.H = RoundEven(Float(IH) * r.Z);
    break;
  }
  return r;
}

} // namespace

void TPGImage::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // While the view changes size the paint box adds nothing to the ranges.
  if (FPicBox) FPicBox->SetBounds(0, 0, 0, 0);
  TScrollBox::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (FPicBox) Rearrange(true);
}

void TPGImage::Rearrange(bool LayoutChange) {
  const int32_t iw = FImageWidth, ih = FImageHeight;
  const int32_t frame = FrameSize();
  // Measured from the outer size and not the client area, so scroll bars showing now do not
  // influence the new layout.
  const int32_t cw = GetWidth() - 2 * frame, ch = GetHeight() - 2 * frame;
  const int32_t sh = ui::GetSystemMetrics(ui::SM_CYHSCROLL);
  const int32_t sv = ui::GetSystemMetrics(ui::SM_CXVSCROLL);

  // The picture's size on screen and the effective zoom.
  TStretchResult s{iw, ih, 1.0L};
  // An empty image or a view without room would divide by zero in the ratios, so the picture then
  // keeps the image's size at zoom 1.
  if (iw > 0 && ih > 0 && cw > 0 && ch > 0)
    s = ApplyStretch(FStretch, FZoomFactor, iw, ih, cw, ch, sh, sv);
  const int32_t w = s.W, h = s.H;
  // A new effective zoom is announced.
  if (s.Z != FEffectiveZoom) {
    FEffectiveZoom = s.Z;
    if (FOnZoomFactorChange) FOnZoomFactorChange(this);
  }
  // Centring, and which scroll bars will show.
  int32_t ox = 0, oy = 0;
  bool hBar = false, vBar = false;
  if (FCenter) {
    int64_t aw = cw, ah = ch;
    // A bar on one axis takes room from the other, which may then need its own bar, hence two
    // passes. With a 200 x 200 area, bars of 17 and a 190 x 300 picture, the first pass adds the
    // vertical bar and the second finds 183 < 190 and adds the horizontal one.
    for (int pass = 0; pass < 2; ++pass) {
      if (aw < w && !hBar) {
        ah -= sh;
        hBar = true;
      }
      if (h > ah && !vBar) {
        aw -= sv;
        vBar = true;
      }
    }
    // Only spare room is split here; an overflowing side keeps offset 0 and is centred through its
    // scroll position further down.
    if (ah > h) oy = Saturate((ah - h) / 2);
    if (aw > w) ox = Saturate((aw - w) / 2);
  }
  // Whether the paint box needs placing.
  ui::TControlScrollBar &hs = HorzScrollBar();
  ui::TControlScrollBar &vs = VertScrollBar();
  const bool sizeDiffers = FPicBox->GetWidth() != w || FPicBox->GetHeight() != h;
  bool place;
  if (FRearrangeAlways || LayoutChange) {
    place =
        FPicBox->GetLeft() != ox || FPicBox->GetTop() != oy || sizeDiffers ||
        (FCenter && hBar && hs.GetPosition() != Saturate((int64_t(w) - GetClientWidth()) / 2)) ||
        (FCenter && vBar && vs.GetPosition() != Saturate((int64_t(h) - GetClientHeight()) / 2)) ||
        (!FCenter && (hs.GetPosition() != 0 || vs.GetPosition() != 0));
  } else {
    // Without a layout change, a picture of unchanged size stays where the user scrolled it.
    place = sizeDiffers;
  }
  // Placing it; a paint meanwhile draws nothing.
  if (place) {
    FLayoutInProgress = true;
    try {
      // The offsets are worked out for an unscrolled view, so both bars return to zero before the
      // box is placed.
      hs.SetPosition(0);
      vs.SetPosition(0);
      FPicBox->SetBounds(ox, oy, w, h);
      if (FCenter) {
        if (hBar) hs.SetPosition(Saturate((int64_t(w) - GetClientWidth()) / 2));
        if (vBar) vs.SetPosition(Saturate((int64_t(h) - GetClientHeight()) / 2));
      }
    } catch (...) {
      // The flag must fall on failure too, or Paint would go on returning at once.
      FLayoutInProgress = false;
      throw;
    }
    FLayoutInProgress = false;
  }
  // The form realises the palette again and the whole view repaints.
  NotifyPaletteChange();
  Invalidate();
}

void TPGImage::ComputeAutoSize(int32_t &AWidth, int32_t &AHeight) const {
  const int32_t frame = FrameSize();
  int64_t aw = int64_t(FImageWidth) + 2 * frame, ah = int64_t(FImageHeight) + 2 * frame;
  bool hBar = false, vBar = false;
  const int32_t sh = ui::GetSystemMetrics(ui::SM_CYHSCROLL);
  const int32_t sv = ui::GetSystemMetrics(ui::SM_CXVSCROLL);
  // Here a bar adds its thickness to the other axis. With no frame, bars of 17, a maximum of 400 x
  // 300 and minimums of 0, a 500 x 200 image needs a horizontal bar and gives 400 x 217.
  for (int pass = 0; pass < 2; ++pass) {
    if (aw > FAutoSizeMaxWidth && !hBar) {
      ah += sh;
      hBar = true;
    }
    if (ah > FAutoSizeMaxHeight && !vBar) {
      aw += sv;
      vBar = true;
    }
  }
  // A minimum above the maximum wins.
  aw = std::max<int64_t>(std::min<int64_t>(aw, FAutoSizeMaxWidth), FAutoSizeMinWidth);
  ah = std::max<int64_t>(std::min<int64_t>(ah, FAutoSizeMaxHeight), FAutoSizeMinHeight);
  AWidth = Saturate(aw);
  AHeight = Saturate(ah);
}

// The products are formed in 64 bits; a result beyond 32 bits saturates.
int32_t TPGImage::ImageToPicBoxX(int32_t X) const {
  if (FImageWidth <= 0) return 0;
  return Saturate(int64_t(FPicBox->GetWidth()) * X / FImageWidth);
}

int32_t TPGImage::ImageToPicBoxY(int32_t Y) const {
  if (FImageHeight <= 0) return 0;
  return Saturate(int64_t(FPicBox->GetHeight()) * Y / FImageHeight);
}

// X is not limited to the box, so a captured drag can yield pixels outside the image. The division
// truncates toward zero: with a box of 400 and an image of 100, X = -3 still gives 0.
int32_t TPGImage::PicBoxToImageX(int32_t X) const {
  const int32_t pw = FPicBox->GetWidth();
  if (pw <= 0) return 0;
  return Saturate(int64_t(X) * FImageWidth / pw);
}

int32_t TPGImage::PicBoxToImageY(int32_t Y) const {
  const int32_t ph = FPicBox->GetHeight();
  if (ph <= 0) return 0;
  return Saturate(int64_t(Y) * FImageHeight / ph);
}

TPGTile TPGTileSet::Tile(int32_t Row, int32_t Column) const {
  const int64_t w = int64_t(Base.Right) - Base.Left, h = int64_t(Base.Bottom) - Base.Top;
  TPGTile t;
  t.Row = Row;
  t.Column = Column;
  const int64_t l = Base.Left + int64_t(Column) * w, tp = Base.Top + int64_t(Row) * h;
  t.Rect = {Saturate(l), Saturate(tp), Saturate(l + w), Saturate(tp + h)};
  // Compared with 0 and not 1, because the remainder of a negative odd index is -1.
  const bool oddC = Column % 2 != 0, oddR = Row % 2 != 0;
  // The inequality works as an exclusive or: in an odd mirrored column, a flipped image appears
  // unflipped.
  t.MirrorHorizontal =
      FlipHorizontal != ((Tiling == tMirrorHorizontal || Tiling == tMirror) && oddC);
  t.MirrorVertical = FlipVertical != ((Tiling == tMirrorVertical || Tiling == tMirror) && oddR);
  return t;
}

TPGTileSet TPGImage::GetTileSet() const {
  TPGTileSet s;
  s.Base = FPicBox->GetBoundsRect();
  s.FlipHorizontal = FFlipHorizontal;
  s.FlipVertical = FFlipVertical;
  s.Tiling = FTiling;
  const int64_t w = int64_t(s.Base.Right) - s.Base.Left, h = int64_t(s.Base.Bottom) - s.Base.Top;
  // Both sizes are divisors below, and DrawTiles draws nothing while Empty stays set.
  if (w <= 0 || h <= 0) return s;
  s.Empty = false;
  if (FTiling == tNone) return s;
  const TRect &r = s.Base;
  const TRect cr = GetClientRect();
  // The counts round up so that a partly visible tile is included: with Top = 250 and h = 100,
  // (250 + 99) / 100 = 3 gives first row -3, which spans -50 to 50.
  s.RowFirst = r.Top > 0 ? Saturate(-((r.Top + h - 1) / h)) : 0;
  s.RowLast = cr.Bottom > r.Bottom ? Saturate((int64_t(cr.Bottom) - r.Bottom + h - 1) / h) : 0;
  s.ColumnFirst = r.Left > 0 ? Saturate(-((r.Left + w - 1) / w)) : 0;
  s.ColumnLast = cr.Right > r.Right ? Saturate((int64_t(cr.Right) - r.Right + w - 1) / w) : 0;
  return s;
}
