// TPGGroupBox: a group box that, while Transparent is true (the default),
// draws only its caption and frame over its parent's picture. Opaque, it
// fills its client area with Color.
#pragma once

#include "pgraphic/controls/PGTransparent.h"
#include "platform/ui/GroupBox.h"

class TPGGroupBox : public pgcontrols::TTransparentWinControl<ui::TGroupBox> {
public:
  // Also invalidates the transparent children, which show this box's
  // parent through it.
  void Invalidate() override;
  void Paint() override;
};
