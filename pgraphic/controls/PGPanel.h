// TPGPanel: a panel that, while Transparent is true (the default), draws
// its caption, bevels and border over its parent's picture and leaves the
// inside showing the parent. Opaque, it paints like the platform panel.
#pragma once

#include "pgraphic/controls/PGTransparent.h"
#include "platform/ui/Panel.h"

class TPGPanel : public pgcontrols::TTransparentWinControl<ui::TPanel> {
public:
  // Also invalidates the transparent children, which show this panel's
  // parent through it.
  void Invalidate() override;
  void Paint() override;
};
