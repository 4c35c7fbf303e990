// Mouse cursors: monochrome cursors made from AND/XOR masks, the standard
// shapes, the current cursor, the screen-wide override cursor and mouse
// capture.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/kernel/Types.h"
#include "platform/ui/Messages.h"

class QCursor;

namespace ui {

// A cursor object. Qt cursors are made on first use, so cursors can be
// created before the application object exists.
class TCursorObject {
public:
  virtual ~TCursorObject() = default;
  virtual QCursor Get() = 0;
  TPoint HotSpot() const { return FHotSpot; } // a test seam: the view's cursors

protected:
  TPoint FHotSpot;
};
using HCURSOR = TCursorObject *;
using HINSTANCE = void *;

// Standard cursor identifiers of LoadCursor.
constexpr intptr_t IDC_ARROW = 32512;
constexpr intptr_t IDC_IBEAM = 32513;
constexpr intptr_t IDC_WAIT = 32514;
constexpr intptr_t IDC_CROSS = 32515;
constexpr intptr_t IDC_UPARROW = 32516;
constexpr intptr_t IDC_SIZENWSE = 32642;
constexpr intptr_t IDC_SIZENESW = 32643;
constexpr intptr_t IDC_SIZEWE = 32644;
constexpr intptr_t IDC_SIZENS = 32645;
constexpr intptr_t IDC_SIZEALL = 32646;
constexpr intptr_t IDC_NO = 32648;
constexpr intptr_t IDC_HAND = 32649;
constexpr intptr_t IDC_APPSTARTING = 32650;
constexpr intptr_t IDC_HELP = 32651;

// A cursor of Width x Height pixels from two 1-bit masks, rows of
// (Width + 15) / 16 * 2 bytes, the leftmost pixel in the top bit. Per pixel:
// AND 0 XOR 0 black, AND 0 XOR 1 white, AND 1 XOR 0 transparent, AND 1 XOR 1
// inverted (shown black where the screen cannot invert). Returns null for a
// size outside 1..256 or missing masks.
HCURSOR CreateCursor(HINSTANCE Instance, int XHotSpot, int YHotSpot, int Width, int Height,
                     const void *ANDPlane, const void *XORPlane);
// Frees a cursor made by CreateCursor; standard cursors are shared and stay.
bool DestroyCursor(HCURSOR Cursor);
// The shared standard cursor of an IDC_ identifier (Instance must be null).
HCURSOR LoadCursor(HINSTANCE Instance, intptr_t CursorName);

// Shows Cursor over the window that handles the mouse now and returns the
// previous one. Null hides the cursor.
HCURSOR SetCursor(HCURSOR Cursor);
HCURSOR GetCursor();

// Cursor identifiers of the component library (negative: built in).
using TCursor = int16_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crUpArrow = -10;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;

// The screen: the application-wide override cursor and the table that turns
// cursor identifiers into handles.
class TScreen {
public:
  TCursor GetCursor() const { return FCursor; }
  // Anything but crDefault overrides every window's cursor until reset.
  void SetCursor(TCursor Value);
  HCURSOR Cursors(TCursor Id) const;

private:
  TCursor FCursor = crDefault;
};
// The process's one screen object.
TScreen &Screen();

// Mouse capture: the captured window receives the mouse until release.
HWND SetCapture(HWND Window);
bool ReleaseCapture();
HWND GetCapture();

// The mouse position in screen pixels and its conversion to client pixels.
bool GetCursorPos(TPoint *Point);
bool ScreenToClient(HWND Window, TPoint *Point);

// The widget that SetCursor acts on; the control layer sets it while it
// handles the mouse.
void SetCursorTarget(HWND Window);

} // namespace ui
