// TPGBevel: a bevel that makes its parent repaint the area under it
// whenever it is invalidated or moved. It draws only its lines, so it always
// counts as transparent.
#pragma once

#include "platform/ui/Bevel.h"

class TPGBevel : public ui::TBevel {
public:
  TPGBevel() = default;
  void Invalidate() override;
  // The old area is repainted too.
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // True only while the bevel invalidates its parent.
  bool IsInvalidatingParent() const { return FInvalidating; }

private:
  bool FInvalidating = false;
};
