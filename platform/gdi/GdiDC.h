// Device contexts and drawing of the graphics stand-in.
//
// Kinds of device context:
// - memory DCs (CreateCompatibleDC) draw into the DIB section selected into
//   them. 24- and 32-bit sections get the exact colours; 1-, 4- and 8-bit
//   sections get, for every drawn colour, the nearest entry of the section's
//   colour table (squared RGB distance, lowest index on a tie), and pixels
//   that a drawing does not touch keep their index.
// - window DCs draw onto a QImage (CreateImageDC) or through a QPainter
//   (CreatePainterDC) that the ui layer gives them for a paint cycle.
// - the screen DC (GetDC(nullptr)) reads the primary screen (Display.h).
// - a printer-like DC (CreatePrinterDC) that lacks RC_STRETCHDIB.
//
// Drawing is synchronous and pixel-exact (no antialiasing): after a call
// returns its pixels are in the target, so GdiFlush has nothing to wait for,
// and direct writes to section memory are seen by the next drawing.
// Coordinates are logical; device = logical - window origin + viewport
// origin. Clip regions are given in device coordinates, clip rectangles in
// logical ones. All blits sample the nearest pixel (COLORONCOLOR) whatever
// the stretch mode, and a rectangle of negative width or height is mirrored:
// (X, W < 0) covers the pixels X + W + 1 .. X.
// Device contexts belong to the thread that made them.
#pragma once

#include <QImage>
#include <QRegion>
#include <string>

#include "platform/dib/Gdi.h"

class QPainter;

namespace gdi {

// ---- brushes and pens
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;
constexpr UINT BS_PATTERN = 3;
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1; // drawn solid
constexpr int PS_DOT = 2;  // drawn solid
constexpr int PS_NULL = 5;
constexpr int PS_INSIDEFRAME = 6; // drawn solid
HBRUSH CreateSolidBrush(COLORREF Color);
// A brush that repeats the bitmap's pixels (normally 8 x 8), aligned to the
// origin of the surface drawn on. The colours are copied: the bitmap may be
// deleted afterwards.
HBRUSH CreatePatternBrush(HBITMAP Bitmap);
HPEN CreatePen(int Style, int Width, COLORREF Color);

// ---- fonts
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
struct LOGFONT {
  LONG lfHeight = 0; // < 0: character height in pixels; > 0: cell height; 0: default
  LONG lfWidth = 0;
  LONG lfWeight = FW_NORMAL;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  std::string lfFaceName; // UTF-8 family name; unknown names fall back to a sans font
};
HFONT CreateFontIndirect(const LOGFONT *Font);

class Brush : public GdiObject {
public:
  UINT Style = BS_SOLID;
  COLORREF Color = 0;
  QImage Pattern; // Format_RGB32, for BS_PATTERN
};

class Pen : public GdiObject {
public:
  int Style = PS_SOLID;
  int Width = 1;
  COLORREF Color = 0;
};

class Font : public GdiObject {
public:
  LOGFONT Log;
};

// ---- kinds of clip area
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

// ---- stock objects
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_PALETTE = 15; // the 20 static colours of the system palette
constexpr int DEFAULT_GUI_FONT = 17;
HGDIOBJ GetStockObject(int Index);

// ---- making and freeing device contexts
// A memory DC; a 1 x 1 monochrome bitmap is selected until another one is.
// DC is ignored (every memory DC is compatible with the display).
HDC CreateCompatibleDC(HDC DC);
// A window DC drawing onto Image, which must outlive the DC (a test seam). Blits into
// Format_RGB32, Format_ARGB32 and Format_ARGB32_Premultiplied images are
// direct row loops; other formats go through QPainter.
HDC CreateImageDC(QImage &Image);
// A window DC drawing through Painter onto a device of Width x Height pixels
// (a widget in its paint cycle). The painter's state is saved around every
// call and left as it was. Such a DC cannot be read (as a blit source or by
// GetPixel).
HDC CreatePainterDC(QPainter &Painter, int32_t Width, int32_t Height);
// A printer-like DC drawing onto Page: its RASTERCAPS lack RC_STRETCHDIB and
// StretchDIBits on it fails, so callers must draw through StretchBlt. A test
// seam for the library's drawing on such a device.
HDC CreatePrinterDC(QImage &Page);
// The paint cycle's update region of a window DC (device coordinates), or
// null for none. Drawing and GetClipBox are limited to it, like a clip
// region, but the clip calls do not replace it.
void SetDCSystemClip(HDC DC, const QRegion *Region);
BOOL DeleteDC(HDC DC);

// The screen DC for a null window; window DCs of the ui layer are made with
// CreateImageDC/CreatePainterDC. ReleaseDC frees a DC that GetDC made.
using HWND = void *;
HDC GetDC(HWND Window);
int ReleaseDC(HWND Window, HDC DC);

// ---- objects and state
// Selects a bitmap, brush, pen or font and returns the one it replaces, or
// null on failure (a bitmap only goes into a memory DC, and only into one DC
// at a time).
HGDIOBJ SelectObject(HDC DC, HGDIOBJ Object);
constexpr UINT OBJ_PEN = 1;
constexpr UINT OBJ_BRUSH = 2;
constexpr UINT OBJ_PAL = 5;
constexpr UINT OBJ_FONT = 6;
constexpr UINT OBJ_BITMAP = 7;
// The object of kind Type (OBJ_PEN...) now selected into DC (a test seam).
HGDIOBJ GetCurrentObject(HDC DC, UINT Type);
// Saves the whole state (objects, clip region, origins, colours, modes,
// current position); returns the new depth, or 0 on failure.
int SaveDC(HDC DC);
// Restores the state saved at depth Saved, or the last one for a negative
// value (-1 the last, -2 the one before...). Later saved states are dropped.
BOOL RestoreDC(HDC DC, int Saved);

// ---- palettes
// Selects a logical palette (null selects the default palette) and returns
// the previous one. Drawing into a palette DIB section uses the section's
// colour table; the logical palette resolves PALETTEINDEX colours.
HPALETTE SelectPalette(HDC DC, HPALETTE Palette, BOOL ForceBackground);
// Returns the number of entries of the selected palette that were mapped.
UINT RealizePalette(HDC DC);
// Sets Count entries of the colour table of the DIB section selected into a
// memory DC, from Start. Returns the number set (0 without a palette section).
UINT SetDIBColorTable(HDC DC, UINT Start, UINT Count, const RGBQUAD *Colors);
// Entries of the system palette of a palette display (Display.h); 0 on a
// true-colour display.
UINT GetSystemPaletteEntries(HDC DC, UINT Start, UINT Count, PALETTEENTRY *Entries);

// ---- device capabilities
constexpr int TECHNOLOGY = 2;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMCOLORS = 24;
constexpr int RASTERCAPS = 38;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int SIZEPALETTE = 104;
constexpr int NUMRESERVED = 106;
constexpr int COLORRES = 108;
constexpr int DT_RASDISPLAY = 1;
constexpr int DT_RASPRINTER = 2;
constexpr int RC_BITBLT = 0x0001;
constexpr int RC_DI_BITMAP = 0x0080;
constexpr int RC_PALETTE = 0x0100;
constexpr int RC_DIBTODEV = 0x0200;
constexpr int RC_STRETCHBLT = 0x0800;
constexpr int RC_STRETCHDIB = 0x2000;
// BITSPIXEL and PLANES of the screen, window and memory DCs report the
// display (Display.h); HORZRES/VERTRES the surface size.
int GetDeviceCaps(HDC DC, int Index);

// ---- coordinates (pattern brushes start at the surface's origin)
BOOL OffsetViewportOrgEx(HDC DC, int32_t DX, int32_t DY, POINT *Old);

// ---- clipping
// Take the rectangle (logical coordinates) out of the clip area, or narrow the area to it.
int ExcludeClipRect(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
int IntersectClipRect(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
// The smallest rectangle around the drawable area (surface, system clip and
// clip region), in logical coordinates; returns its kind.
int GetClipBox(HDC DC, RECT *Rect);
// Whether any pixel of Rect (logical coordinates) lies in the drawable area.
BOOL RectVisible(HDC DC, const RECT *Rect);

// ---- colours and modes (the getters are test seams: what drawing set)
COLORREF SetTextColor(HDC DC, COLORREF Color);
COLORREF GetTextColor(HDC DC);
COLORREF SetBkColor(HDC DC, COLORREF Color);
COLORREF GetBkColor(HDC DC);
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
int SetBkMode(HDC DC, int Mode);
int GetBkMode(HDC DC);
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
// Stored and reported; every mode samples the nearest pixel.
int SetStretchBltMode(HDC DC, int Mode);
int GetStretchBltMode(HDC DC);

// ---- raster operations (source S, destination D, brush pattern P)
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGECOPY = 0x00C000CA;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATPAINT = 0x00FB0A09;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;
// Raster operations other than copies work on the RGB colours (for palette
// sections the result is then mapped to the nearest entry).

// ---- blits
// Copies the source rectangle of a packed DIB (header and colour table in
// Info, pixels at Bits) into the destination rectangle, sampling the nearest
// pixel. Src Y counts from the bottom row for a bottom-up DIB (positive
// biHeight) and from the top row for a top-down one. Destination pixels
// whose sample lies outside the DIB are left alone. Returns the number of
// source rows, 0 on failure (bad header, DIB_PAL_COLORS, no RC_STRETCHDIB).
int StretchDIBits(HDC DC, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                  int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void *Bits,
                  const BITMAPINFO *Info, UINT Usage, DWORD Rop);
// Copies between device contexts, sampling the nearest pixel; the source
// must be readable (not a painter DC). A raster operation without source
// (PATCOPY, BLACKNESS...) may pass a null source.
BOOL StretchBlt(HDC Dest, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                HDC Src, int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight,
                DWORD Rop);

// ---- pixels
COLORREF GetPixel(HDC DC, int32_t X, int32_t Y); // CLR_INVALID outside or unreadable
COLORREF SetPixel(HDC DC, int32_t X, int32_t Y, COLORREF Color);

// ---- shapes: pen outlines, brush interiors
// Fills [Left, Right) x [Top, Bottom) with Brush.
int FillRect(HDC DC, const RECT *Rect, HBRUSH Brush);
// A frame one pixel wide just inside Rect, drawn with Brush.
int FrameRect(HDC DC, const RECT *Rect, HBRUSH Brush);
// Outline with the selected pen (a 1-pixel pen covers the pixels Left..Right-1
// and Top..Bottom-1), inside filled with the selected brush. With the null pen
// the filled area is one pixel smaller to the right and bottom.
BOOL Rectangle(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
// The ellipse inscribed in the rectangle, same rules as Rectangle.
BOOL Ellipse(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
BOOL MoveToEx(HDC DC, int32_t X, int32_t Y, POINT *Old);
// A line from the current position to (X, Y), without its last pixel; the
// current position becomes (X, Y).
BOOL LineTo(HDC DC, int32_t X, int32_t Y);

// ---- text (UTF-8, the selected font, text colour; an opaque background
// fills the text cell with the background colour)
BOOL TextOut(HDC DC, int32_t X, int32_t Y, const std::string &Text);
// TextOut clipped to Rect; with ETO_OPAQUE Rect is first filled with the
// background colour.
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;
BOOL ExtTextOut(HDC DC, int32_t X, int32_t Y, UINT Options, const RECT *Rect,
                const std::string &Text);
constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_EXPANDTABS = 0x0040; // tab stops every 8 characters
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;
// Draws Text formatted into Rect ('&' underlines the next character unless
// DT_NOPREFIX; "&&" is one '&'); with DT_CALCRECT only measures, widening
// Rect's right and bottom edges. Returns the text height.
int DrawText(HDC DC, const std::string &Text, RECT *Rect, UINT Format);
// The width and height of Text in the selected font.
BOOL GetTextExtentPoint32(HDC DC, const std::string &Text, SIZE *Size);

} // namespace gdi
