// Start-up and shutdown of the image core alone: the pixel graphic and the
// file formats, without cursors, canvases or any window. For programs that
// only read, convert and write images (they link no GUI toolkit);
// PGraphicStartup runs this as its part. A second call does nothing.
#pragma once

void PGraphicCoreStartup();
void PGraphicCoreShutdown();
