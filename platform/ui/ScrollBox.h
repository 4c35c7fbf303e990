// The scroll box: a windowed control whose scroll ranges follow the extent
// of its children. Scrolling moves the children, so their Left and Top are
// always in current client coordinates; ClientWidth and ClientHeight
// exclude the scroll bars that are shown.
#pragma once

#include "platform/ui/Controls.h"

class QScrollBar;

namespace ui {

class TScrollBox;

// One scroll bar of a scroll box: its position, range and whether it shows.
class TControlScrollBar {
public:
  TControlScrollBar(TScrollBox &Control, bool Horizontal);
  int32_t GetPosition() const { return FPosition; }
  // Clamped to 0 .. Range - client size; moves the children.
  void SetPosition(int32_t Value);
  // Extent of the children along this axis (content coordinates).
  int32_t GetRange() const { return FRange; }
  // Whether the bar may show at all. The setter and the increment are for
  // the library's users, through the view's scroll bars.
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool Value);
  // Whether the bar is shown now (a test seam: the layout's bars).
  bool IsScrollBarVisible() const { return FShown; }
  int32_t GetIncrement() const { return FIncrement; }
  void SetIncrement(int32_t Value) { FIncrement = Value; }

private:
  friend class TScrollBox;
  TScrollBox &FControl;
  bool FHorizontal;
  int32_t FPosition = 0;
  int32_t FRange = 0;
  int32_t FIncrement = 8;
  bool FVisible = true;
  bool FShown = false;
  QScrollBar *FBar = nullptr; // child of the outer widget
};

class TScrollBox : public TWinControl {
public:
  TScrollBox();
  ~TScrollBox() override;

  // For the library's users: the view publishes BorderStyle and AutoScroll.
  TBorderStyle GetBorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  bool GetAutoScroll() const { return FAutoScroll; }
  void SetAutoScroll(bool Value);
  TControlScrollBar &HorzScrollBar() { return FHorz; }
  TControlScrollBar &VertScrollBar() { return FVert; }
  const TControlScrollBar &HorzScrollBar() const { return FHorz; }
  const TControlScrollBar &VertScrollBar() const { return FVert; }

  // Border width: 2 for a single 3-D border, 1 for a flat one, else 0.
  int32_t BorderWidth() const;
  TRect GetClientRect() const override;
  // Moves every child by (DX, DY) and repaints the client.
  void ScrollBy(int32_t DX, int32_t DY);
  // Recomputes ranges, shown bars, the client size and clamps positions.
  void UpdateScrollBars();

  void ControlChanged(TControl *Child) override;

protected:
  void Resized() override;
  bool WidgetEvent(QWidget *Widget, QEvent *Event) override;

private:
  friend class TControlScrollBar;
  TBorderStyle FBorderStyle = bsSingle;
  bool FAutoScroll = true;
  TControlScrollBar FHorz, FVert;
  int32_t FClientWidth = 0, FClientHeight = 0;
  bool FUpdating = false;
  bool FScrolling = false;
};

} // namespace ui
