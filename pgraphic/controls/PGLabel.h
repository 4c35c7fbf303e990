// TPGLabel: a label that is transparent from creation and makes its parent
// repaint the area under it whenever it is invalidated or moved.
#pragma once

#include "platform/ui/Label.h"

class TPGLabel : public ui::TLabel {
public:
  TPGLabel();
  void Invalidate() override;
  // The old area is repainted too.
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // True only while the label invalidates its parent.
  bool IsInvalidatingParent() const { return FInvalidating; }

private:
  bool FInvalidating = false;
};
