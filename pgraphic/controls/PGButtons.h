// TPGCheckBox and TPGRadioButton: check box and radio button whose
// background is their parent's picture while Transparent is true (the
// default); only the box or circle and the caption are drawn.
#pragma once

#include "pgraphic/controls/PGTransparent.h"
#include "platform/ui/CheckBox.h"

class TPGCheckBox : public pgcontrols::TTransparentWinControl<ui::TCheckBox> {};

class TPGRadioButton : public pgcontrols::TTransparentWinControl<ui::TRadioButton> {};
