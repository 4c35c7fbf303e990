// Drawing of shapes and text. Rectangles are filled straight into the
// surface's memory; ellipses, wide lines and text are rendered by QPainter
// (antialiasing off) onto a transparent layer over their bounds, whose
// touched pixels are then written into the surface, so that palette
// sections get nearest entries and untouched pixels keep their values.
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "platform/dib/PackedPixels.h"
#include "platform/gdi/GdiInternal.h"

namespace gdi {

namespace {

// Value must already be encoded: a table index for 8 bits and below, 0x00RRGGBB in the low bytes
// otherwise, which the 24-bit case stores as blue, green, red. X is not checked, so callers clip
// first.
template <int Bpp> inline void Put(uint8_t *Row, int32_t X, uint32_t Value) {
  if constexpr (Bpp == 32) {
    reinterpret_cast<uint32_t *>(Row)[X] = Value;
  } else if constexpr (Bpp == 24) {
    uint8_t *p = Row + 3 * ptrdiff_t(X);
    p[0] = uint8_t(Value);
    p[1] = uint8_t(Value >> 8);
    p[2] = uint8_t(Value >> 16);
  } else if constexpr (Bpp == 8) {
    Row[X] = uint8_t(Value);
  } else if constexpr (Bpp == 4) {
    SetIndex4(Row, X, Value);
  } else {
    SetIndex1(Row, X, Value);
  }
}

// Turns the run-time depth into a compile-time constant, so Fn is instantiated once per depth and
// its pixel loops carry no depth test. A depth outside these five draws nothing, without an error.
template <class F> void WithBpp(int Bpp, F &&Fn) {
  switch (Bpp) {
  case 32:
    Fn(std::integral_constant<int, 32>{});
    break;
  case 24:
    Fn(std::integral_constant<int, 24>{});
    break;
  case 8:
    Fn(std::integral_constant<int, 8>{});
    break;
  case 4:
    Fn(std::integral_constant<int, 4>{});
    break;
  case 1:
    Fn(std::integral_constant<int, 1>{});
    break;
  default:
    break;
  }
}

// The value a colour is stored as in a view: the colour itself for 24 and
// 32 bits, the nearest table entry below.
struct Encoder {
  int Bpp;
  ColorMatcher *Matcher;
  uint32_t operator()(uint32_t Rgb) const {
    // Deeper formats get a full alpha byte; the 24-bit store drops it again. A palette view
    // without a matcher yields index 0.
    if (Bpp > 8) return Rgb | 0xFF000000u;
    return Matcher ? Matcher->Nearest(Rgb) : 0;
  }
};

// Looks the matcher up once per drawing, so that pixel loops only call Nearest. The result points
// into the section's matcher and is meant to live no longer than the drawing call.
Encoder EncoderOf(DeviceContext &DC, const PixelView &V) {
  ColorMatcher *m = nullptr;
  if (V.Bpp <= 8)
    if (DIBSection *s = DC.Section()) m = &MatcherOf(*s);
  return Encoder{V.Bpp, m};
}

// A remainder in 0..B-1 for negative A too, where C++ % would keep the sign: Mod(-3, 8) is 5. B
// must be positive. Pattern lookups use it as an array index.
int Mod(int A, int B) {
  const int r = A % B;
  return r < 0 ? r + B : r;
}

QBrush QtBrushOf(const Paint &P) {
  if (P.IsPattern && P.Pattern) return QBrush(*P.Pattern);
  return QBrush(QColor::fromRgb(P.Rgb));
}

// The clip gives the fill its shape, so one rectangle over the bounds covers an area of many
// pieces. Source mode replaces pixels instead of blending. The painter's clip, hint and mode stay
// changed, so a borrowed painter has to be saved around this call.
void FillWithPainter(QPainter &Painter, const QRegion &Area, const Paint &P) {
  Painter.setRenderHint(QPainter::Antialiasing, false);
  Painter.setClipRegion(Area);
  Painter.setCompositionMode(QPainter::CompositionMode_Source);
  Painter.fillRect(Area.boundingRect(), QtBrushOf(P));
}

} // namespace

// Reads one pixel as opaque 0xFFRRGGBB. X and Y are not checked against the view; GetPixel tests
// the drawable area before calling.
uint32_t LoadRgb(const PixelView &V, int32_t X, int32_t Y) {
  const uint8_t *row = V.Row(Y);
  uint32_t index;
  switch (V.Bpp) {
  case 32:
    return reinterpret_cast<const uint32_t *>(row)[X] | 0xFF000000u;
  case 24: {
    const uint8_t *p = row + 3 * ptrdiff_t(X);
    return 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  }
  case 8:
    index = row[X];
    break;
  case 4:
    index = GetIndex4(row, X);
    break;
  case 1:
    index = GetIndex1(row, X);
    break;
  default:
    return 0xFF000000u;
  }
  // Sections may have fewer colours than their depth allows: index 12 in a 4-bit section with 10
  // entries reads as black instead of running past the table.
  return int(index) < V.ColorCount ? RgbOf(V.Colors[index]) : 0xFF000000u;
}

void StoreRgb(PixelView &V, DIBSection *Section, int32_t X, int32_t Y, uint32_t Rgb) {
  uint32_t value = Rgb | 0xFF000000u;
  // The nearest entry is searched anew on each call, so loops over many pixels are better served
  // by an Encoder. A palette view passed without its section stores index 0.
  if (V.Bpp <= 8) value = Section ? MatcherOf(*Section).Nearest(Rgb) : 0;
  WithBpp(V.Bpp, [&](auto B) { Put<decltype(B)::value>(V.Row(Y), X, value); });
}

// For a pattern the result only points at the brush's image, so the brush must outlive the Paint.
// BS_NULL is not looked at here: callers test for it first, or a hollow brush would be filled with
// its colour.
Paint PaintOf(DeviceContext &DC, HBRUSH B) {
  Paint p;
  if (B && B->Style == BS_PATTERN && !B->Pattern.isNull()) {
    p.IsPattern = true;
    p.Pattern = &B->Pattern;
  } else if (B) {
    p.Rgb = DC.Resolve(B->Color);
  }
  return p;
}

void FillArea(DeviceContext &DC, const QRegion &Area, const Paint &P) {
  // After this intersection the remaining rectangles lie inside the drawable area, which is what
  // allows the loops below to write to raw rows without any bounds check.
  const QRegion a = Area.intersected(DC.Visible());
  if (a.isEmpty()) return;
  PixelView v;
  if (DC.MemoryView(v)) {
    const Encoder enc = EncoderOf(DC, v);
    // The values of the pattern's pixels, encoded once.
    std::vector<uint32_t> pattern;
    // Encoding up front means an 8 x 8 pattern costs 64 colour searches however large the filled
    // area is.
    int pw = 1, ph = 1;
    if (P.IsPattern) {
      pw = P.Pattern->width();
      ph = P.Pattern->height();
      pattern.resize(size_t(pw) * size_t(ph));
      for (int y = 0; y < ph; ++y) {
        const auto *row = reinterpret_cast<const uint32_t *>(P.Pattern->constScanLine(y));
        for (int x = 0; x < pw; ++x)
          pattern[size_t(y) * size_t(pw) + size_t(x)] = enc(row[x]);
      }
    }
    const uint32_t solid = P.IsPattern ? 0 : enc(P.Rgb);
    WithBpp(v.Bpp, [&](auto B) {
      constexpr int Bpp = decltype(B)::value;
      for (const QRect &r : a) {
        // QRect's bottom() and right() are the last pixels inside the rectangle, hence <= in these
        // loops.
        for (int32_t y = r.top(); y <= r.bottom(); ++y) {
          uint8_t *row = v.Row(y);
          if (!P.IsPattern) {
            if constexpr (Bpp == 32) {
              std::fill_n(reinterpret_cast<uint32_t *>(row) + r.left(), r.width(), solid);
            } else if constexpr (Bpp == 8) {
              std::memset(row + r.left(), int(solid), size_t(r.width()));
            } else {
              for (int32_t x = r.left(); x <= r.right(); ++x)
                Put<Bpp>(row, x, solid);
            }
          } else {
            // The phase comes from surface coordinates, not from the rectangle: with an 8 x 8
            // pattern, a piece starting at (13, 10) begins at pattern column 5, row 2.
            // Neighbouring or clipped fills therefore join without a seam.
            const uint32_t *prow = pattern.data() + size_t(Mod(y, ph)) * size_t(pw);
            int px = Mod(r.left(), pw);
            for (int32_t x = r.left(); x <= r.right(); ++x) {
              Put<Bpp>(row, x, prow[px]);
              if (++px == pw) px = 0;
            }
          }
        }
      }
    });
  } else if (QImage *img = DC.SurfaceImage()) {
    // Reached for images that give no direct memory view; the painter is local, so its state needs
    // no saving.
    QPainter p(img);
    FillWithPainter(p, a, P);
  } else if (DC.Painter) {
    DC.Painter->save();
    FillWithPainter(*DC.Painter, a, P);
    DC.Painter->restore();
  }
}

// Layer is read as 32-bit premultiplied pixels, and At is the device position of its top-left
// pixel. Intersecting with the layer's own rectangle keeps the indexes y - At.y() and x - At.x()
// inside it.
void CompositeLayer(DeviceContext &DC, const QImage &Layer, QPoint At) {
  const QRegion a = DC.Visible().intersected(QRect(At, Layer.size()));
  if (a.isEmpty()) return;
  PixelView v;
  if (DC.MemoryView(v)) {
    const Encoder enc = EncoderOf(DC, v);
    WithBpp(v.Bpp, [&](auto B) {
      constexpr int Bpp = decltype(B)::value;
      for (const QRect &r : a) {
        for (int32_t y = r.top(); y <= r.bottom(); ++y) {
          const auto *src = reinterpret_cast<const uint32_t *>(Layer.constScanLine(y - At.y()));
          uint8_t *row = v.Row(y);
          for (int32_t x = r.left(); x <= r.right(); ++x) {
            const uint32_t px = src[x - At.x()];
            const uint32_t alpha = px >> 24;
            if (alpha < 128) continue; // not drawn (no antialiasing: 0 or 255)
            // The encoder expects plain colours, so a partly transparent pixel has its
            // premultiplication undone; an opaque one is the same in both forms.
            Put<Bpp>(row, x, enc(alpha == 255 ? px : qUnpremultiply(px)));
          }
        }
      }
    });
    return;
  }
  auto draw = [&](QPainter &P) {
    P.setClipRegion(a);
    // SourceOver lets the layer's transparent pixels leave the target as it was; the Source mode
    // used for fills would erase them.
    P.setCompositionMode(QPainter::CompositionMode_SourceOver);
    P.drawImage(At, Layer);
  };
  if (QImage *img = DC.SurfaceImage()) {
    QPainter p(img);
    draw(p);
  } else if (DC.Painter) {
    DC.Painter->save();
    draw(*DC.Painter);
    DC.Painter->restore();
  }
}

namespace {

// Renders with QPainter onto a transparent layer over Bounds (device
// coordinates), then writes the drawn pixels into the surface.
template <class F> void DrawOnLayer(DeviceContext &DC, const QRect &Bounds, F &&Fn) {
  // Limiting the layer to the visible bounds keeps its memory in proportion to the surface,
  // however large the shape or text is.
  const QRect b = Bounds.intersected(DC.Visible().boundingRect());
  if (b.isEmpty()) return;
  QImage layer(b.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents; stale pixels with high alpha would be copied to the
  // surface as if drawn.
  layer.fill(0);
  {
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    // Lets Fn draw in device coordinates: with b starting at (100, 50), device pixel (100, 50)
    // lands on layer pixel (0, 0). The enclosing block ends the painter before the layer is read.
    p.translate(-b.topLeft());
    Fn(p);
  }
  CompositeLayer(DC, layer, b.topLeft());
}

bool PenVisible(const DeviceContext &DC) {
  return DC.State.Pen && DC.State.Pen->Style != PS_NULL;
}

bool BrushVisible(const DeviceContext &DC) {
  return DC.State.Brush && DC.State.Brush->Style != BS_NULL;
}

// The pen style is not handed to Qt, which is why dashed and dotted pens come out solid. Round
// caps reach beyond the end points, so callers must enlarge their layer bounds by the pen width.
QPen QtPenOf(DeviceContext &DC) {
  if (!PenVisible(DC)) return QPen(Qt::NoPen);
  QPen pen(QColor::fromRgb(DC.Resolve(DC.State.Pen->Color)));
  pen.setWidth(DC.State.Pen->Width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

void SetQtBrush(QPainter &P, DeviceContext &DC) {
  if (!BrushVisible(DC)) {
    P.setBrush(Qt::NoBrush);
    return;
  }
  // The QBrush keeps its own shared reference to the pattern image, so the local Paint may go away
  // while the painter still uses the brush.
  const Paint paint = PaintOf(DC, DC.State.Brush);
  P.setBrush(QtBrushOf(paint));
}

// A 10 x 10 rectangle with Width 1 gives 100 - 64 = 36 pixels. Once twice the width reaches the
// shorter side, the inner rectangle is empty and the whole of Outer remains.
QRegion FrameOf(const QRect &Outer, int Width) {
  return QRegion(Outer).subtracted(Outer.adjusted(Width, Width, -Width, -Width));
}

// The pixels of a one-pixel line from A towards B, B itself excluded, that
// fall inside Box. Step i along the longer axis moves the other coordinate
// by i * d / D rounded half up, so only the steps inside Box are visited.
void LinePixels(QPoint A, QPoint B, const QRect &Box, std::vector<QPoint> &Out) {
  // From (0, 0) to (5, 2), n is 5 and m is 2, so the minor offsets (4i + 5) / 10 are 0, 0, 1, 1, 2
  // and the pixels are (0,0), (1,0), (2,1), (3,1), (4,2). If A equals B, n is 0 and the loop never
  // runs, so nothing is divided by zero.
  const int64_t dx = int64_t(B.x()) - A.x(), dy = int64_t(B.y()) - A.y();
  const bool xMajor = std::abs(dx) >= std::abs(dy);
  const int64_t n = xMajor ? std::abs(dx) : std::abs(dy); // steps, the last point excluded
  const int64_t m = xMajor ? std::abs(dy) : std::abs(dx);
  const int64_t sMajor = (xMajor ? dx : dy) < 0 ? -1 : 1;
  const int64_t sMinor = (xMajor ? dy : dx) < 0 ? -1 : 1;
  const int64_t start = xMajor ? A.x() : A.y();
  const int64_t lo = xMajor ? Box.left() : Box.top(), hi = xMajor ? Box.right() : Box.bottom();
  // Steps i whose major coordinate start + sMajor * i lies in [lo, hi].
  int64_t i0 = sMajor > 0 ? lo - start : start - hi;
  int64_t i1 = sMajor > 0 ? hi - start : start - lo;
  i0 = std::max<int64_t>(i0, 0);
  // Step n would be B itself, which is left out.
  i1 = std::min<int64_t>(i1, n - 1);
  for (int64_t i = i0; i <= i1; ++i) {
    const int64_t major = start + sMajor * i;
    const int64_t minor = (xMajor ? A.y() : A.x()) + sMinor * ((2 * i * m + n) / (2 * n));
    const QPoint p = xMajor ? QPoint(int(major), int(minor)) : QPoint(int(minor), int(major));
    // The range above only bounds the major coordinate; the minor one can still miss the box, and
    // DrawLine indexes its layer with these points unchecked.
    if (Box.contains(p)) Out.push_back(p);
  }
}

void DrawLine(DeviceContext &DC, QPoint A, QPoint B) {
  if (!PenVisible(DC) || A == B) return;
  const QRect box(QPoint(std::min(A.x(), B.x()), std::min(A.y(), B.y())),
                  QPoint(std::max(A.x(), B.x()), std::max(A.y(), B.y())));
  // Thin lines are stepped by hand so that the choice of pixels and the missing end pixel are
  // exact; a width of 0 also counts as one pixel.
  if (DC.State.Pen->Width <= 1) {
    const QRect b = box.intersected(DC.Visible().boundingRect());
    if (b.isEmpty()) return;
    std::vector<QPoint> pts;
    LinePixels(A, B, b, pts);
    QImage layer(b.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(0);
    // Written into the layer as it is, so it relies on Resolve giving an opaque value:
    // CompositeLayer skips pixels with alpha below 128.
    const uint32_t c = DC.Resolve(DC.State.Pen->Color);
    for (const QPoint &p : pts)
      reinterpret_cast<uint32_t *>(layer.scanLine(p.y() - b.top()))[p.x() - b.left()] = c;
    CompositeLayer(DC, layer, b.topLeft());
    return;
  }
  const int w = DC.State.Pen->Width;
  // The margin of a whole pen width leaves room for the line's thickness and its round caps; what
  // stays transparent is not copied.
  DrawOnLayer(DC, box.adjusted(-w, -w, w, w), [&](QPainter &P) {
    P.setPen(QtPenOf(DC));
    P.drawLine(A, B);
  });
}

} // namespace

// ---- shapes

int FillRect(HDC DC, const RECT *Rect, HBRUSH Brush) {
  // Only a missing argument returns 0. An empty rectangle or a null-style brush counts as success
  // and draws nothing.
  if (!DC || !Rect || !Brush) return 0;
  if (Rect->Right <= Rect->Left || Rect->Bottom <= Rect->Top) return 1; // nothing, as given
  if (Brush->Style != BS_NULL) FillArea(*DC, QRegion(DC->ToDevice(*Rect)), PaintOf(*DC, Brush));
  return 1;
}

int FrameRect(HDC DC, const RECT *Rect, HBRUSH Brush) {
  if (!DC || !Rect || !Brush) return 0;
  if (Rect->Right <= Rect->Left || Rect->Bottom <= Rect->Top) return 1;
  // A rectangle one or two pixels wide or high has no interior, so its frame covers all of it.
  if (Brush->Style != BS_NULL) FillArea(*DC, FrameOf(DC->ToDevice(*Rect), 1), PaintOf(*DC, Brush));
  return 1;
}

BOOL Rectangle(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (!DC) return 0;
  const QRect r = DC->ToDevice(RECT{Left, Top, Right, Bottom});
  if (r.isEmpty()) return 1;
  // Without a pen the last column and row stay free: a 10 x 10 rectangle fills 9 x 9 pixels.
  if (!PenVisible(*DC)) {
    if (BrushVisible(*DC))
      FillArea(*DC, QRegion(r.adjusted(0, 0, -1, -1)), PaintOf(*DC, DC->State.Brush));
    return 1;
  }
  // The pen lies inside the rectangle, the brush fills what it leaves.
  const int w = std::min({DC->State.Pen->Width, (r.width() + 1) / 2, (r.height() + 1) / 2});
  // w is capped at half the shorter side, rounded up. For 5 x 9 pixels and a pen of width 4 it is
  // min(4, 3, 5) = 3, which leaves no interior, so the pen covers everything. Interior and frame
  // never overlap.
  if (BrushVisible(*DC))
    FillArea(*DC, QRegion(r.adjusted(w, w, -w, -w)), PaintOf(*DC, DC->State.Brush));
  Paint pen;
  pen.Rgb = DC->Resolve(DC->State.Pen->Color);
  FillArea(*DC, FrameOf(r, w), pen);
  return 1;
}

BOOL Ellipse(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (!DC) return 0;
  const QRect r = DC->ToDevice(RECT{Left, Top, Right, Bottom});
  // The shape handed to Qt is one pixel smaller each way, so anything under 2 pixels would have no
  // extent; it succeeds without drawing.
  if (r.width() < 2 || r.height() < 2) return 1;
  const int w = PenVisible(*DC) ? DC->State.Pen->Width : 0;
  DrawOnLayer(*DC, r.adjusted(-w, -w, w, w), [&](QPainter &P) {
    P.setPen(QtPenOf(*DC));
    SetQtBrush(P, *DC);
    // Qt's aliased outline of (x, y, w, h) covers x..x+w, so this keeps the
    // ellipse within Left..Right-1.
    P.drawEllipse(QRect(r.left(), r.top(), r.width() - 1, r.height() - 1));
  });
  return 1;
}

BOOL MoveToEx(HDC DC, int32_t X, int32_t Y, POINT *Old) {
  if (!DC) return 0;
  // The position is kept in logical coordinates, and Old is filled before it is overwritten.
  if (Old) *Old = POINT{DC->State.CurPos.x(), DC->State.CurPos.y()};
  DC->State.CurPos = QPoint(X, Y);
  return 1;
}

BOOL LineTo(HDC DC, int32_t X, int32_t Y) {
  if (!DC) return 0;
  const QPoint from = DC->State.CurPos;
  // The position moves even if the pen is null or the line is clipped away. The origin is added
  // only when drawing, so an origin change between calls shifts the start point too. With thin
  // pens, (0,0) to (5,0) to (5,5) paints the corner once, as the first pixel of the second line.
  DC->State.CurPos = QPoint(X, Y);
  DrawLine(*DC, from + DC->Origin(), QPoint(X, Y) + DC->Origin());
  return 1;
}

// ---- pixels

COLORREF GetPixel(HDC DC, int32_t X, int32_t Y) {
  if (!DC) return CLR_INVALID;
  const QPoint p = DC->ToDevice(X, Y);
  // Clipped pixels report CLR_INVALID like those off the surface, and the test also keeps the
  // memory read below in range. A painter DC offers neither view nor image and ends at the last
  // return.
  if (!DC->Visible().contains(p)) return CLR_INVALID;
  PixelView v;
  if (DC->MemoryView(v, false)) return ColorRefOf(LoadRgb(v, p.x(), p.y()));
  if (QImage *img = DC->SurfaceImage()) return ColorRefOf(img->pixel(p));
  return CLR_INVALID;
}

COLORREF SetPixel(HDC DC, int32_t X, int32_t Y, COLORREF Color) {
  if (!DC) return CLR_INVALID;
  const QPoint p = DC->ToDevice(X, Y);
  if (!DC->Visible().contains(p)) return CLR_INVALID;
  Paint paint;
  paint.Rgb = DC->Resolve(Color);
  FillArea(*DC, QRegion(QRect(p, QSize(1, 1))), paint);
  // Reading back reports what was really stored, which in a palette section is the nearest entry.
  // A painter DC cannot be read, so the requested colour is returned instead.
  const COLORREF now = GetPixel(DC, X, Y);
  return now == CLR_INVALID ? ColorRefOf(paint.Rgb) : now;
}

// ---- text

namespace {

QFont FontOf(const DeviceContext &DC) {
  return QtFontOf(DC.State.Font ? *DC.State.Font : Font());
}

// Draws one line of text whose cell's top-left corner is Cell (device), with
// an optional underlined character (index into Text, or -1).
void DrawTextCell(DeviceContext &DC, const QString &Text, QPoint Cell, const QRect *Clip,
                  int Underline) {
  const QFont font = FontOf(DC);
  const QFontMetrics fm(font);
  const QRect cell(Cell, QSize(fm.horizontalAdvance(Text), fm.height()));
  // Glyphs may overhang their advance width, slanted ones mostly to the right, so the layer is
  // wider than the cell: for a height of 16, 2 pixels on the left and 10 on the right. The opaque
  // background still fills only the cell.
  QRect bounds = cell.adjusted(-2, 0, fm.height() / 2 + 2, 0);
  if (Clip) bounds &= *Clip;
  const bool opaque = DC.State.BkMode == OPAQUE;
  const QColor text = QColor::fromRgb(DC.Resolve(DC.State.TextColor));
  const QColor bk = QColor::fromRgb(DC.Resolve(DC.State.BkColor));
  DrawOnLayer(DC, bounds, [&](QPainter &P) {
    if (Clip) P.setClipRect(*Clip);
    if (opaque) P.fillRect(cell, bk);
    P.setFont(font);
    P.setPen(text);
    // Qt places text by its baseline, so the ascent is added to get from the cell's top to it.
    P.drawText(QPoint(cell.left(), cell.top() + fm.ascent()), Text);
    if (Underline >= 0 && Underline < Text.size()) {
      // The start is measured from the text before the character, and the bar is kept at least one
      // pixel thick and one below the baseline, even if the font's metrics round to 0.
      const int x0 = cell.left() + fm.horizontalAdvance(Text.left(Underline));
      const int x1 = x0 + fm.horizontalAdvance(Text.mid(Underline, 1));
      const int y = cell.top() + fm.ascent() + std::max(1, fm.underlinePos());
      P.fillRect(QRect(x0, y, x1 - x0, std::max(1, fm.lineWidth())), text);
    }
  });
}

} // namespace

BOOL TextOut(HDC DC, int32_t X, int32_t Y, const std::string &Text) {
  return ExtTextOut(DC, X, Y, 0, nullptr, Text);
}

BOOL ExtTextOut(HDC DC, int32_t X, int32_t Y, UINT Options, const RECT *Rect,
                const std::string &Text) {
  if (!DC) return 0;
  // This fill comes before the text and ignores the background mode. It covers Rect whether or not
  // the text is clipped to it; without a Rect both options have no effect.
  if (Rect && (Options & ETO_OPAQUE)) {
    Paint bk;
    bk.Rgb = DC->Resolve(DC->State.BkColor);
    FillArea(*DC, QRegion(DC->ToDevice(*Rect)), bk);
  }
  const QString s = QString::fromUtf8(Text.data(), qsizetype(Text.size()));
  const QPoint p = DC->ToDevice(X, Y);
  QRect clip;
  if (Rect && (Options & ETO_CLIPPED)) clip = DC->ToDevice(*Rect);
  DrawTextCell(*DC, s, p, Rect && (Options & ETO_CLIPPED) ? &clip : nullptr, -1);
  return 1;
}

int DrawText(HDC DC, const std::string &Text, RECT *Rect, UINT Format) {
  if (!DC || !Rect) return 0;
  // Strip the access-key prefixes and remember the underlined character.
  QString src = QString::fromUtf8(Text.data(), qsizetype(Text.size()));
  QString s;
  int underline = -1;
  for (qsizetype i = 0; i < src.size(); ++i) {
    // "a&bc&&d" becomes "abc&d" with underline 1. Only the first marked character is remembered,
    // and a lone '&' at the very end is kept as text.
    if (!(Format & DT_NOPREFIX) && src[i] == u'&' && i + 1 < src.size()) {
      ++i;
      if (src[i] != u'&' && underline < 0) underline = int(s.size());
    }
    s += src[i];
  }
  const QFontMetrics fm(FontOf(*DC));
  if (Format & DT_EXPANDTABS) {
    // Tab stops every 8 character cells, counted in characters.
    QString expanded;
    for (const QChar ch : s) {
      if (ch == u'\t') {
        // Without a newline lastIndexOf gives -1, so the line starts at 0. The do loop adds at
        // least one space: "ab" is padded to column 8, and a tab already at column 8 goes on to
        // 16.
        const qsizetype lineStart = expanded.lastIndexOf(u'\n') + 1;
        do
          expanded += u' ';
        while ((expanded.size() - lineStart) % 8 != 0);
      } else {
        expanded += ch;
      }
    }
    // The underline index moves with the inserted spaces.
    if (underline >= 0) {
      int shift = 0, col = 0;
      for (int i = 0; i < underline && i < int(s.size()); ++i) {
        if (s[i] == u'\n') {
          col = 0;
        } else if (s[i] == u'\t') {
          const int to = (col / 8 + 1) * 8;
          shift += to - col - 1;
          col = to;
        } else {
          ++col;
        }
      }
      underline += shift;
    }
    s = expanded;
  }
  const int width = Rect->Right - Rect->Left;
  // Lines, each with the index of its first character in s.
  std::vector<std::pair<QString, int>> lines;
  if (Format & DT_SINGLELINE) {
    QString one = s;
    // Replaces one character by one, so the underline index stays valid.
    one.replace(u'\n', u' ');
    lines.emplace_back(one, 0);
  } else {
    int start = 0;
    for (const QString &para : s.split(u'\n')) {
      if (!(Format & DT_WORDBREAK)) {
        lines.emplace_back(para, start);
      } else {
        // Greedy wrap at spaces; a word wider than the box stays whole.
        int lineStart = 0, lineEnd = 0, pos = 0;
        // With room for five characters, "aa bb cc" gives "aa bb" and "cc"; the space at the break
        // is dropped. Running while pos <= size takes in the last word, and an empty paragraph
        // still yields one blank line.
        while (pos <= int(para.size())) {
          int next = int(para.indexOf(u' ', pos));
          if (next < 0) next = int(para.size());
          // lineEnd > lineStart means the line already holds a word; without this test an overlong
          // first word would push out an empty line.
          if (lineEnd > lineStart &&
              fm.horizontalAdvance(para.mid(lineStart, next - lineStart)) > width) {
            lines.emplace_back(para.mid(lineStart, lineEnd - lineStart), start + lineStart);
            lineStart = pos;
          }
          lineEnd = next;
          pos = next + 1;
        }
        lines.emplace_back(para.mid(lineStart, lineEnd - lineStart), start + lineStart);
      }
      // The extra 1 stands for the newline that split removed, keeping line starts as indexes into
      // s.
      start += int(para.size()) + 1;
    }
  }
  const int lh = fm.height();
  const int height = lh * int(lines.size());
  if (Format & DT_CALCRECT) {
    int w = 0;
    for (const auto &l : lines)
      w = std::max(w, fm.horizontalAdvance(l.first));
    // The right edge is set to the widest line, so it can also move inwards. Word wrapping has
    // already used the width that was passed in, and nothing is drawn.
    Rect->Right = Rect->Left + w;
    Rect->Bottom = Rect->Top + height;
    return height;
  }
  const QRect box = DC->ToDevice(*Rect);
  int top = box.top();
  // Vertical alignment applies to single lines only, and centring wins over bottom. The + 1 is
  // there because QRect's bottom() and right() lie inside the box.
  if (Format & DT_SINGLELINE) {
    if (Format & DT_VCENTER)
      top = box.top() + (box.height() - lh) / 2;
    else if (Format & DT_BOTTOM)
      top = box.bottom() + 1 - lh;
  }
  for (const auto &[line, first] : lines) {
    const int w = fm.horizontalAdvance(line);
    int left = box.left();
    // Each line is aligned on its own. One wider than the box gets a negative offset and sticks
    // out evenly on both sides, where it is cut unless DT_NOCLIP is set.
    if (Format & DT_CENTER)
      left = box.left() + (box.width() - w) / 2;
    else if (Format & DT_RIGHT)
      left = box.right() + 1 - w;
    // Turns the index into s into one within this line, or -1 for the lines that do not hold the
    // marked character.
    const int u =
        underline >= first && underline < first + int(line.size()) ? underline - first : -1;
    DrawTextCell(*DC, line, QPoint(left, top), (Format & DT_NOCLIP) ? nullptr : &box, u);
    top += lh;
  }
  return height;
}

BOOL GetTextExtentPoint32(HDC DC, const std::string &Text, SIZE *Size) {
  if (!DC || !Size) return 0;
  // Uses the same advance and height as the cell in DrawTextCell, so the size matches the opaque
  // background. Text is measured as one line, with '&' counted as an ordinary character.
  const QFontMetrics fm(FontOf(*DC));
  const QString s = QString::fromUtf8(Text.data(), qsizetype(Text.size()));
  *Size = SIZE{fm.horizontalAdvance(s), fm.height()};
  return 1;
}

} // namespace gdi
