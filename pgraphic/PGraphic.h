// Start-up and shutdown of the image library, in their fixed order. Every
// program and test main calls these once; a second call does nothing.
#pragma once

void PGraphicStartup();
void PGraphicShutdown();
