// The paint box: a windowless control that is not opaque (its parent paints
// the area under it first) and paints through its OnPaint event.
#pragma once

#include "platform/ui/Controls.h"

namespace ui {

class TPaintBox : public TGraphicControl {
public:
  TPaintBox();
  void SetOnPaint(TNotifyEvent E) { FOnPaint = std::move(E); }
  void Paint() override;

private:
  TNotifyEvent FOnPaint;
};

} // namespace ui
