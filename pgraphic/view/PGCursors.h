// The four mouse cursors of the image view, shared by all views: made once
// when the library starts and destroyed when it shuts down.
#pragma once

#include "platform/ui/Cursors.h"

// Open hand (hot spot 16, 12), closed hand (16, 12), selection cross
// (15, 15) and four-headed move arrow (16, 15); 32 x 32, monochrome.
extern ui::HCURSOR PGCursorHandOpen;
extern ui::HCURSOR PGCursorHandClosed;
extern ui::HCURSOR PGCursorSelect;
extern ui::HCURSOR PGCursorMove;

void CreatePGCursors();
void DestroyPGCursors();
