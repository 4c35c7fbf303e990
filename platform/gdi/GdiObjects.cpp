// The drawing tools: brushes, pens, fonts, regions and the stock objects.
#include <algorithm>

#include "platform/gdi/Display.h"
#include "platform/gdi/GdiInternal.h"

namespace gdi {

HBRUSH CreateSolidBrush(COLORREF Color) {
  auto *b = new Brush;
  b->Style = BS_SOLID;
  b->Color = Color;
  return b;
}

// The brush gets its own 32-bit copy of the bitmap, converted pixel by pixel through LoadRgb
// whatever the source depth, so later drawing on the bitmap does not alter the brush. A null
// bitmap or one without bits gives null.
HBRUSH CreatePatternBrush(HBITMAP Bitmap) {
  if (!Bitmap || !Bitmap->Bits) return nullptr;
  PixelView v = ViewOf(*Bitmap);
  auto *b = new Brush;
  b->Style = BS_PATTERN;
  b->Pattern = QImage(v.Width, v.Height, QImage::Format_RGB32);
  for (int32_t y = 0; y < v.Height; ++y) {
    auto *row = reinterpret_cast<uint32_t *>(b->Pattern.scanLine(y));
    for (int32_t x = 0; x < v.Width; ++x)
      row[x] = LoadRgb(v, x, y);
  }
  return b;
}

HPEN CreatePen(int Style, int Width, COLORREF Color) {
  auto *p = new Pen;
  p->Style = Style;
  // Zero and negative widths become one pixel, so 0 and -3 both give 1.
  p->Width = Width < 1 ? 1 : Width;
  p->Color = Color;
  return p;
}

HFONT CreateFontIndirect(const LOGFONT *Log) {
  if (!Log) return nullptr;
  auto *f = new Font;
  f->Log = *Log;
  return f;
}

QFont QtFontOf(const Font &F) {
  QFont f(F.Log.lfFaceName.empty() ? QStringLiteral("Sans Serif")
                                   : QString::fromStdString(F.Log.lfFaceName));
  // setFamilies replaces the family passed to the constructor; Qt tries the listed names in order.
  if (F.Log.lfFaceName == "MS Sans Serif" || F.Log.lfFaceName == "System")
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                   QStringLiteral("Sans Serif")});
  f.setStyleHint(QFont::SansSerif);
  // A negative height is the character height, a positive one the cell
  // height (taken as the pixel size too: the difference is the leading).
  const int px = F.Log.lfHeight == 0 ? 13 : (F.Log.lfHeight < 0 ? -F.Log.lfHeight : F.Log.lfHeight);
  // Heights of -13, 13 and 0 all end as 13 here; Qt accepts only a pixel size above zero.
  f.setPixelSize(px);
  // Only two weights survive: 500 becomes Normal, 600 and above Bold.
  f.setWeight(F.Log.lfWeight >= 600 ? QFont::Bold : QFont::Normal);
  f.setItalic(F.Log.lfItalic != 0);
  f.setUnderline(F.Log.lfUnderline != 0);
  f.setStrikeOut(F.Log.lfStrikeOut != 0);
  f.setStyleStrategy(QFont::NoAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

HGDIOBJ GetStockObject(int Index) {
  auto stock = [](GdiObject *O) {
    O->Stock = true;
    return O;
  };
  // Built once, on the first call, and shared by all later ones. The position in the table is the
  // stock index, so the null entries must stay: they keep the bold font at 13, the palette at 15
  // and the last font at 17.
  static GdiObject *const objects[] = {
      stock(CreateSolidBrush(RGB(255, 255, 255))),
      stock(CreateSolidBrush(RGB(192, 192, 192))),
      stock(CreateSolidBrush(RGB(128, 128, 128))),
      stock(CreateSolidBrush(RGB(64, 64, 64))),
      stock(CreateSolidBrush(RGB(0, 0, 0))),
      [&] {
        auto *b = new Brush;
        b->Style = BS_NULL;
        return stock(b);
      }(),
      stock(CreatePen(PS_SOLID, 1, RGB(255, 255, 255))),
      stock(CreatePen(PS_SOLID, 1, RGB(0, 0, 0))),
      stock(CreatePen(PS_NULL, 1, 0)),
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      [&] {
        LOGFONT lf;
        lf.lfHeight = -13;
        lf.lfWeight = FW_BOLD;
        lf.lfFaceName = "System";
        return stock(CreateFontIndirect(&lf));
      }(),
      nullptr,
      [&] {
        // The 20 static colours of the system palette.
        struct {
          WORD Version, Count;
          PALETTEENTRY Entries[20];
        } log{0x300, 20, {}};
        const PALETTEENTRY *sys = SystemPalette256();
        for (int i = 0; i < 10; ++i) {
          log.Entries[i] = sys[i];
          // The last ten system entries follow the first ten: with i = 9, entry 255 lands in slot
          // 19.
          log.Entries[10 + i] = sys[246 + i];
        }
        // The cast relies on the local struct having the header layout of LOGPALETTE, with room
        // for all 20 entries behind it.
        return stock(CreatePalette(reinterpret_cast<const LOGPALETTE *>(&log)));
      }(),
      nullptr,
      [&] {
        LOGFONT lf;
        lf.lfHeight = -11;
        lf.lfFaceName = "MS Sans Serif";
        return stock(CreateFontIndirect(&lf));
      }(),
  };
  // Indexes outside 0 to 17 give null, as do the gaps in the table, so callers must expect null.
  if (Index < 0 || Index >= int(sizeof(objects) / sizeof(objects[0]))) return nullptr;
  return objects[Index];
}

} // namespace gdi
