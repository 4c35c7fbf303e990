// The transparent standard controls.
#pragma once

#include "pgraphic/controls/PGBevel.h"
#include "pgraphic/controls/PGButtons.h"
#include "pgraphic/controls/PGGroupBox.h"
#include "pgraphic/controls/PGLabel.h"
#include "pgraphic/controls/PGPanel.h"
#include "pgraphic/controls/PGTransparent.h"
