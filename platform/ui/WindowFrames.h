// Who draws the windows' frames. On a Wayland compositor that offers no
// server-side decorations (GNOME Shell) every program draws its own, and
// Qt's own frame centres the title over the whole width and cuts it to the
// room left of its buttons, so a title wider than that loses both ends; it
// also gives a tool window minimise, maximise and close buttons it does not
// have. Forms draw a caption of their own there (Forms.cpp).
#pragma once

namespace ui {

// True on Wayland when the compositor leaves the frames to the program; the
// answer is asked once and kept.
bool ProgramDrawsFrames();
// Tests set the answer: 1 yes, 0 no, -1 ask the compositor again.
void SetProgramDrawsFramesForTest(int Value);

} // namespace ui
