// The group box: a windowed control with a captioned frame around its
// children. The frame starts half a text line below the top so that the
// caption sits on its top edge.
#pragma once

#include "platform/ui/CustomControl.h"

namespace ui {

class TGroupBox : public TCustomControl {
public:
  TGroupBox();
  void Paint() override;
};

} // namespace ui
