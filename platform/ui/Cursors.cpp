/*
 * Implements cursor handles, the current and screen-wide cursors, and mouse capture on top of Qt.
 * A handle is either made from two bit masks and owned by its creator, or a standard shape shared
 * by the whole process; both turn into a Qt cursor only when asked through Get. The current
 * cursor, the widget it is applied to and the capturing widget are globals of the process. The
 * widget must be set as target before a cursor is chosen, because setting the target alone does
 * not apply the current one.
 */
#include "platform/ui/Cursors.h"

#include <QBitmap>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <cstring>
#include <map>
#include <vector>

#include "platform/dib/PackedPixels.h"

namespace ui {

namespace {

class TMaskCursor : public TCursorObject {
public:
  // Copies both planes, so the caller's masks may go away afterwards. Each plane must hold
  // RowBytes() * H bytes: a 32 x 32 cursor reads 4 * 32 = 128 from each.
  TMaskCursor(int XHot, int YHot, int W, int H, const uint8_t *AndPlane, const uint8_t *XorPlane)
      : FWidth(W), FHeight(H) {
    FHotSpot = {XHot, YHot};
    const size_t n = size_t(RowBytes()) * size_t(H);
    FAnd.assign(AndPlane, AndPlane + n);
    FXor.assign(XorPlane, XorPlane + n);
  }

  ~TMaskCursor() override {
    // A Qt cursor cannot outlive the application: then it stays unfreed.
    if (!qApp) (void)FCursor.release();
  }
  // Builds the Qt cursor once and then returns copies of it. The first call needs the application
  // object, since bitmaps depend on it.
  QCursor Get() override {
    if (!FCursor) FCursor = Make();
    return *FCursor;
  }

private:
  // Rows are padded to whole 16-bit words: width 17 gives 32 / 16 * 2 = 4 bytes.
  int RowBytes() const { return (FWidth + 15) / 16 * 2; }
  std::unique_ptr<QCursor> Make() {
    QImage bitmap(FWidth, FHeight, QImage::Format_MonoLSB);
    QImage mask(FWidth, FHeight, QImage::Format_MonoLSB);
    bitmap.setColorCount(2);
    mask.setColorCount(2);
    bitmap.setColor(0, qRgb(255, 255, 255));
    bitmap.setColor(1, qRgb(0, 0, 0));
    mask.setColor(0, qRgb(255, 255, 255));
    mask.setColor(1, qRgb(0, 0, 0));
    const int rb = RowBytes();
    for (int y = 0; y < FHeight; ++y) {
      const uint8_t *a = FAnd.data() + size_t(y) * rb;
      const uint8_t *x = FXor.data() + size_t(y) * rb;
      // Pixels go over one by one because the masks keep the leftmost pixel in the top bit while
      // these images keep it in the lowest; copying whole bytes would mirror every group of eight.
      for (int i = 0; i < FWidth; ++i) {
        const bool andBit = gdi::GetIndex1(a, i) != 0;
        const bool xorBit = gdi::GetIndex1(x, i) != 0;
        // Qt: bitmap 1 + mask 1 black, bitmap 0 + mask 1 white, mask 0 clear.
        const bool opaque = !andBit || xorBit;
        // Black means equal bits. AND 1 XOR 1 thus becomes opaque black in place of inversion, and
        // AND 1 XOR 0 gives bitmap 0 with mask 0, which stays clear.
        const bool black = (!andBit && !xorBit) || (andBit && xorBit);
        bitmap.setPixel(i, y, black ? 1 : 0);
        mask.setPixel(i, y, opaque ? 1 : 0);
      }
    }
    return std::make_unique<QCursor>(QBitmap::fromImage(bitmap), QBitmap::fromImage(mask),
                                     FHotSpot.X, FHotSpot.Y);
  }

  int FWidth, FHeight;
  std::vector<uint8_t> FAnd, FXor;
  std::unique_ptr<QCursor> FCursor;
};

// DestroyCursor recognises the shared standard cursors by this type and refuses to free them.
class TShapeCursor : public TCursorObject {
public:
  explicit TShapeCursor(Qt::CursorShape Shape) : FShape(Shape) {}
  QCursor Get() override { return QCursor(FShape); }

private:
  Qt::CursorShape FShape;
};

// Not owned; DestroyCursor resets it when it frees this very cursor.
HCURSOR CurrentCursor = nullptr;
// Guarded pointers: they turn null by themselves when the widget is destroyed.
QPointer<QWidget> CursorTarget;
QPointer<QWidget> CaptureWindow;

Qt::CursorShape ShapeOf(intptr_t Id) {
  switch (Id) {
  case IDC_IBEAM:
    return Qt::IBeamCursor;
  case IDC_WAIT:
    return Qt::WaitCursor;
  case IDC_CROSS:
    return Qt::CrossCursor;
  case IDC_UPARROW:
    return Qt::UpArrowCursor;
  case IDC_SIZENWSE:
    return Qt::SizeFDiagCursor;
  case IDC_SIZENESW:
    return Qt::SizeBDiagCursor;
  case IDC_SIZEWE:
    return Qt::SizeHorCursor;
  case IDC_SIZENS:
    return Qt::SizeVerCursor;
  case IDC_SIZEALL:
    return Qt::SizeAllCursor;
  case IDC_NO:
    return Qt::ForbiddenCursor;
  case IDC_HAND:
    return Qt::PointingHandCursor;
  case IDC_APPSTARTING:
    return Qt::BusyCursor;
  case IDC_HELP:
    return Qt::WhatsThisCursor;
  default:
    return Qt::ArrowCursor;
  }
}

// A plain range test, so a number between the defined identifiers also passes and gets the arrow
// from ShapeOf.
bool IsStandardId(intptr_t Id) {
  return Id >= IDC_ARROW && Id <= IDC_HELP;
}

} // namespace

HCURSOR CreateCursor(HINSTANCE, int XHotSpot, int YHotSpot, int Width, int Height,
                     const void *ANDPlane, const void *XORPlane) {
  if (Width < 1 || Height < 1 || Width > 256 || Height > 256 || !ANDPlane || !XORPlane)
    return nullptr;
  return new TMaskCursor(XHotSpot, YHotSpot, Width, Height, static_cast<const uint8_t *>(ANDPlane),
                         static_cast<const uint8_t *>(XORPlane));
}

bool DestroyCursor(HCURSOR Cursor) {
  if (!Cursor || dynamic_cast<TShapeCursor *>(Cursor)) return false;
  // Without this, GetCursor and the next SetCursor would hand out a freed pointer.
  if (CurrentCursor == Cursor) CurrentCursor = nullptr;
  delete Cursor;
  return true;
}

HCURSOR LoadCursor(HINSTANCE Instance, intptr_t CursorName) {
  if (Instance || !IsStandardId(CursorName)) return nullptr;
  // Shared for the life of the process, as the system's own cursors are.
  static std::map<intptr_t, TShapeCursor> Shared;
  auto it = Shared.find(CursorName);
  if (it == Shared.end()) it = Shared.emplace(CursorName, TShapeCursor(ShapeOf(CursorName))).first;
  return &it->second;
}

// With no target the cursor is only recorded. The widget receives its own copy of the Qt cursor,
// not the handle.
HCURSOR SetCursor(HCURSOR Cursor) {
  HCURSOR old = CurrentCursor;
  CurrentCursor = Cursor;
  if (CursorTarget) {
    if (Cursor)
      CursorTarget->setCursor(Cursor->Get());
    else
      CursorTarget->setCursor(Qt::BlankCursor);
  }
  return old;
}

HCURSOR GetCursor() {
  return CurrentCursor;
}

void SetCursorTarget(HWND Window) {
  CursorTarget = Window;
}

void TScreen::SetCursor(TCursor Value) {
  if (Value == FCursor) return;
  const bool had = FCursor != crDefault;
  FCursor = Value;
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return;
  // Qt stacks override cursors, so the previous one is popped before a new one is pushed. Going
  // from crHourGlass to crCross to crDefault does push, pop and push, pop, which leaves the stack
  // as it was.
  if (had) QGuiApplication::restoreOverrideCursor();
  if (Value != crDefault) {
    HCURSOR c = Cursors(Value);
    QGuiApplication::setOverrideCursor(c ? c->Get() : QCursor(Qt::ArrowCursor));
  }
}

// Identifiers without a case of their own, such as crArrow and crDefault, end at the arrow.
HCURSOR TScreen::Cursors(TCursor Id) const {
  switch (Id) {
  case crNone:
    return nullptr;
  case crCross:
    return LoadCursor(nullptr, IDC_CROSS);
  case crIBeam:
    return LoadCursor(nullptr, IDC_IBEAM);
  case crSizeNESW:
    return LoadCursor(nullptr, IDC_SIZENESW);
  case crSizeNS:
    return LoadCursor(nullptr, IDC_SIZENS);
  case crSizeNWSE:
    return LoadCursor(nullptr, IDC_SIZENWSE);
  case crSizeWE:
    return LoadCursor(nullptr, IDC_SIZEWE);
  case crUpArrow:
    return LoadCursor(nullptr, IDC_UPARROW);
  case crHourGlass:
    return LoadCursor(nullptr, IDC_WAIT);
  case crNo:
  case crNoDrop:
    return LoadCursor(nullptr, IDC_NO);
  case crAppStart:
    return LoadCursor(nullptr, IDC_APPSTARTING);
  case crHelp:
    return LoadCursor(nullptr, IDC_HELP);
  case crHandPoint:
    return LoadCursor(nullptr, IDC_HAND);
  case crSizeAll:
    return LoadCursor(nullptr, IDC_SIZEALL);
  default:
    return LoadCursor(nullptr, IDC_ARROW);
  }
}

TScreen &Screen() {
  static TScreen S;
  return S;
}

// Passing null just ends the current capture. The earlier window is returned so that a caller can
// restore it.
HWND SetCapture(HWND Window) {
  HWND old = CaptureWindow;
  if (old && old != Window) old->releaseMouse();
  CaptureWindow = Window;
  // Offscreen windows cannot grab; the implicit grab of a pressed button
  // still routes the mouse to the window that took the press.
  if (Window && Window->isVisible() && QGuiApplication::platformName() != "offscreen")
    Window->grabMouse();
  return old;
}

// Also returns false when the capturing widget has been destroyed in the meantime.
bool ReleaseCapture() {
  if (!CaptureWindow) return false;
  if (QGuiApplication::platformName() != "offscreen") CaptureWindow->releaseMouse();
  CaptureWindow = nullptr;
  return true;
}

HWND GetCapture() {
  return CaptureWindow;
}

bool GetCursorPos(TPoint *Point) {
  if (!Point) return false;
  const QPoint p = QCursor::pos();
  *Point = {p.x(), p.y()};
  return true;
}

// Converts in place: with the client origin at screen (100, 50), the point (130, 70) becomes (30,
// 20).
bool ScreenToClient(HWND Window, TPoint *Point) {
  if (!Window || !Point) return false;
  const QPoint p = Window->mapFromGlobal(QPoint(Point->X, Point->Y));
  *Point = {p.x(), p.y()};
  return true;
}

} // namespace ui
