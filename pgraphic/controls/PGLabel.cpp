/*
 * Passes each invalidation on to the parent, and invalidates before a move, while the bounds still
 * give the old area.
 */
#include "pgraphic/controls/PGLabel.h"

#include "pgraphic/controls/PGTransparent.h"

TPGLabel::TPGLabel() {
  SetTransparent(true);
}

void TPGLabel::Invalidate() {
  pgcontrols::InvalidateParentUnder(*this, FInvalidating);
  ui::TLabel::Invalidate();
}

void TPGLabel::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  Invalidate();
  ui::TLabel::SetBounds(ALeft, ATop, AWidth, AHeight);
}
