/*
 * Passes each invalidation on to the parent, and does so before a move, while the bounds still
 * give the old area.
 */
#include "pgraphic/controls/PGBevel.h"

#include "pgraphic/controls/PGTransparent.h"

void TPGBevel::Invalidate() {
  pgcontrols::InvalidateParentUnder(*this, FInvalidating);
  ui::TBevel::Invalidate();
}

void TPGBevel::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  Invalidate();
  ui::TBevel::SetBounds(ALeft, ATop, AWidth, AHeight);
}
