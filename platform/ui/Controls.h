// Controls of the component library on Qt widgets. A TWinControl has a
// window (a Qt widget); a TGraphicControl has none and is painted and fed
// with the mouse by its parent, after the parent's own painting.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dib/Gdi.h"
#include "platform/gdi/Canvas.h"
#include "platform/kernel/Object.h"
#include "platform/kernel/Types.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Cursors.h"
#include "platform/ui/Messages.h"

class QWidget;
class QEvent;

namespace ui {

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

using TShiftState = uint16_t;
constexpr TShiftState ssShift = 1 << 0;
constexpr TShiftState ssAlt = 1 << 1;
constexpr TShiftState ssCtrl = 1 << 2;
constexpr TShiftState ssLeft = 1 << 3;
constexpr TShiftState ssRight = 1 << 4;
constexpr TShiftState ssMiddle = 1 << 5;
constexpr TShiftState ssDouble = 1 << 6;

enum TDragMode : uint8_t { dmManual, dmAutomatic };
enum TDragState : uint8_t { dsDragEnter, dsDragLeave, dsDragMove };
enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

// Control style flags.
using TControlStyle = uint32_t;
constexpr TControlStyle csOpaque = 1 << 0;
constexpr TControlStyle csCaptureMouse = 1 << 1;
constexpr TControlStyle csClickEvents = 1 << 2;
constexpr TControlStyle csDoubleClicks = 1 << 3;

class TControl;
class TWinControl;
class TDragObject;
class TPopupMenu;

using TMouseEvent = std::function<void(TObject *Sender, TMouseButton Button, TShiftState Shift,
                                       int32_t X, int32_t Y)>;
using TMouseMoveEvent =
    std::function<void(TObject *Sender, TShiftState Shift, int32_t X, int32_t Y)>;
using TDragDropEvent = std::function<void(TObject *Sender, TObject *Source, int32_t X, int32_t Y)>;
using TDragOverEvent = std::function<void(TObject *Sender, TObject *Source, int32_t X, int32_t Y,
                                          TDragState State, bool &Accept)>;
using TEndDragEvent = std::function<void(TObject *Sender, TObject *Target, int32_t X, int32_t Y)>;
using TStartDragEvent = std::function<void(TObject *Sender, TDragObject *&DragObject)>;

class TControl : public TObject {
public:
  TControl();
  ~TControl() override;
  TControl(const TControl &) = delete;
  TControl &operator=(const TControl &) = delete;

  TWinControl *GetParent() const { return FParent; }
  virtual void SetParent(TWinControl *AParent);
  virtual bool IsWindowed() const { return false; }

  int32_t GetLeft() const { return FLeft; }
  int32_t GetTop() const { return FTop; }
  int32_t GetWidth() const { return FWidth; }
  int32_t GetHeight() const { return FHeight; }
  void SetTop(int32_t V) { SetBounds(FLeft, V, FWidth, FHeight); }
  void SetWidth(int32_t V) { SetBounds(FLeft, FTop, V, FHeight); }
  void SetHeight(int32_t V) { SetBounds(FLeft, FTop, FWidth, V); }
  virtual void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  TRect GetBoundsRect() const { return {FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }
  virtual TRect GetClientRect() const { return {0, 0, FWidth, FHeight}; }
  int32_t GetClientWidth() const { return GetClientRect().Width(); }
  int32_t GetClientHeight() const { return GetClientRect().Height(); }
  TAlign GetAlign() const { return FAlign; }
  void SetAlign(TAlign Value);

  bool GetVisible() const { return FVisible; }
  // For the library's users: the view publishes Visible.
  virtual void SetVisible(bool Value);
  // Visible itself and on every parent up to a shown window.
  bool IsShowing() const;
  bool GetEnabled() const { return FEnabled; }
  virtual void SetEnabled(bool Value) { FEnabled = Value; }

  TColor GetColor() const { return FColor; }
  void SetColor(TColor Value);
  bool GetParentColor() const { return FParentColor; }
  void SetParentColor(bool Value);
  TCursor GetCursor() const { return FCursor; }
  void SetCursor(TCursor Value) { FCursor = Value; }
  TCursor GetDragCursor() const { return FDragCursor; }
  void SetDragCursor(TCursor Value) { FDragCursor = Value; }
  TDragMode GetDragMode() const { return FDragMode; }
  void SetDragMode(TDragMode Value) { FDragMode = Value; }
  std::string GetHint() const { return FHint; }
  void SetHint(const std::string &Value) { FHint = Value; }
  bool GetShowHint() const { return FShowHint; }
  void SetShowHint(bool Value);
  bool GetParentShowHint() const { return FParentShowHint; }
  void SetParentShowHint(bool Value);
  int32_t GetTag() const { return FTag; }
  void SetTag(int32_t Value) { FTag = Value; }
  TPopupMenu *GetPopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TPopupMenu *Value) { FPopupMenu = Value; }
  TControlStyle GetControlStyle() const { return FControlStyle; }
  void SetControlStyle(TControlStyle Value) { FControlStyle = Value; }
  // Never in a form designer here; kept so that design-time branches read.
  bool IsDesigning() const { return false; }

  void SetOnClick(TNotifyEvent E) { FOnClick = std::move(E); }
  void SetOnDblClick(TNotifyEvent E) { FOnDblClick = std::move(E); }
  void SetOnMouseDown(TMouseEvent E) { FOnMouseDown = std::move(E); }
  void SetOnMouseMove(TMouseMoveEvent E) { FOnMouseMove = std::move(E); }
  void SetOnMouseUp(TMouseEvent E) { FOnMouseUp = std::move(E); }
  void SetOnDragDrop(TDragDropEvent E) { FOnDragDrop = std::move(E); }
  void SetOnDragOver(TDragOverEvent E) { FOnDragOver = std::move(E); }
  void SetOnEndDrag(TEndDragEvent E) { FOnEndDrag = std::move(E); }
  void SetOnStartDrag(TStartDragEvent E) { FOnStartDrag = std::move(E); }
  // For the library's users: the view publishes these events.
  const TNotifyEvent &GetOnClick() const { return FOnClick; }
  const TNotifyEvent &GetOnDblClick() const { return FOnDblClick; }
  const TMouseEvent &GetOnMouseDown() const { return FOnMouseDown; }
  const TMouseMoveEvent &GetOnMouseMove() const { return FOnMouseMove; }
  const TMouseEvent &GetOnMouseUp() const { return FOnMouseUp; }
  const TDragDropEvent &GetOnDragDrop() const { return FOnDragDrop; }
  const TDragOverEvent &GetOnDragOver() const { return FOnDragOver; }
  const TEndDragEvent &GetOnEndDrag() const { return FOnEndDrag; }
  const TStartDragEvent &GetOnStartDrag() const { return FOnStartDrag; }

  // Marks the control's area for repainting (with erasing of the parent's
  // background unless the control is opaque).
  virtual void Invalidate();
  // Repaints what is marked at once: a windowed control its own window, a
  // windowless one its parent's.
  void Update();

  // Mouse input in the control's own client coordinates.
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void Click();
  virtual void DblClick();

protected:
  virtual void BoundsChanged() {}
  // Stores a colour or hint setting that changed and passes it on to the
  // children that follow this control (a windowed control has some).
  void ChangeColor(TColor Value);
  void ChangeShowHint(bool Value);
  virtual void ParentColorChanged() {}
  virtual void ParentShowHintChanged() {}
  TWinControl *FParent = nullptr;
  int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  TAlign FAlign = alNone;
  bool FVisible = true;
  bool FEnabled = true;
  TColor FColor = clBtnFace;
  bool FParentColor = false;
  TCursor FCursor = crDefault;
  TCursor FDragCursor = crDrag;
  TDragMode FDragMode = dmManual;
  std::string FHint;
  bool FShowHint = false;
  bool FParentShowHint = true;
  int32_t FTag = 0;
  TPopupMenu *FPopupMenu = nullptr;
  TControlStyle FControlStyle = csCaptureMouse | csClickEvents | csDoubleClicks;

private:
  friend class TWinControl;
  TNotifyEvent FOnClick, FOnDblClick;
  TMouseEvent FOnMouseDown, FOnMouseUp;
  TMouseMoveEvent FOnMouseMove;
  TDragDropEvent FOnDragDrop;
  TDragOverEvent FOnDragOver;
  TEndDragEvent FOnEndDrag;
  TStartDragEvent FOnStartDrag;
};

class TGraphicControl : public TControl {
public:
  TGraphicControl() = default;
  // Bound to the parent's paint device context while the control paints,
  // with the origin at the control's top-left corner and clipped to it.
  TCanvas &GetCanvas() { return FCanvas; }
  virtual void Paint() {}

private:
  friend class TWinControl;
  TCanvas FCanvas;
};

class TControlWidget;

class TWinControl : public TControl {
public:
  TWinControl();
  ~TWinControl() override;

  bool IsWindowed() const override { return true; }
  void SetParent(TWinControl *AParent) override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void SetVisible(bool Value) override;
  void SetEnabled(bool Value) override;

  // The window: the widget whose client area the control paints and in
  // which its children sit.
  HWND Handle() const;
  // The outer widget (the same as Handle except for controls with a frame
  // or scroll bars).
  QWidget *OuterWidget() const;

  bool GetCtl3D() const { return FCtl3D; }
  // For the library's users: the view's and the group box's 3-D frame.
  void SetCtl3D(bool Value);

  int32_t ControlCount() const { return int32_t(FControls.size()); }
  TControl *Controls(int32_t Index) const { return FControls[size_t(Index)]; }
  // The visible child whose bounds contain P (client coordinates), the
  // topmost first; windowed children only if AllowWindowed.
  TControl *ControlAtPos(TPoint P, bool AllowDisabled = false, bool AllowWindowed = true) const;

  void Invalidate() override;
  // Marks R (client coordinates; null: all) for repainting, erasing it first
  // when Erase is set.
  void InvalidateRect(const TRect *R, bool Erase);
  // Repaints whatever is marked now (the platform's UpdateWindow).
  void UpdateWindow();

  // Message dispatch: posted and sent messages and the mapped window events.
  virtual void WndProc(TMessage &Message);
  // What a message no handler took does: the default cursor, erasing.
  void DefaultHandler(TMessage &Message);

  // Paints the client area (without the graphic children) on DC.
  virtual void PaintWindow(gdi::HDC DC) {}
  // The paint cycle: the window without its opaque graphic children, then
  // the graphic children on top.
  void PaintHandler(gdi::HDC DC);
  // Paints the visible graphic children on DC, each clipped to its bounds.
  void PaintControls(gdi::HDC DC);
  // Lets a derived control see the Qt events of its widgets first (frames,
  // forms); returns true when it handled the event.
  virtual bool WidgetEvent(QWidget *Widget, QEvent *Event) { return false; }
  // Called by the child when its bounds or visibility changed.
  virtual void ControlChanged(TControl *Child) { AlignControls(); }
  // Lays out the children aligned to an edge or to the client.
  void AlignControls();

  // Test seams: pixels painted by the window's paint cycles.
  uint64_t PaintedPixels() const { return FPaintedPixels; }
  void ResetPaintedPixels() { FPaintedPixels = 0; }

protected:
  // Lets a derived control replace the client widget (scroll box).
  void SetClientWidget(TControlWidget *Client);
  virtual void Resized() { AlignControls(); }
  void BoundsChanged() override;
  void ParentColorChanged() override;
  void ParentShowHintChanged() override;
  // The default choice of cursor for WM_SETCURSOR over the client area.
  void DefaultSetCursor(TMessage &Message);
  void InsertControl(TControl *Child);
  void RemoveControl(TControl *Child);
  // Fills the client area with Color (the default of WM_ERASEBKGND).
  void EraseBackground(TMessage &Message);
  // Routes a mouse event to the child holding the press, the graphic child under it or itself.
  void DispatchMouse(int Kind, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y,
                     bool ButtonsLeft);

  std::vector<TControl *> FControls;
  bool FCtl3D = true;

private:
  friend class TControlWidget;
  friend class TControl;
  TControlWidget *FWidget = nullptr; // outer widget, owned
  TControlWidget *FClient = nullptr; // client widget (FWidget or a child of it)
  TControl *FMouseControl = nullptr; // the child that took the press
  TControl *FClickControl = nullptr;
  bool FAligning = false;
  uint64_t FPaintedPixels = 0;
};

} // namespace ui
