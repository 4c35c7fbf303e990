#include "pgraphic/PGraphic.h"

#include "pgraphic/core/PGCanvas.h"
#include "pgraphic/core/PGMessages.h"
#include "pgraphic/formats/FileFormat.h"

namespace {
bool Started = false;
}

void PGraphicStartup() {
  if (Started) return;
  CheckLangStrEntries();
  // Steps of the later layers come here in order: the view's cursors, the
  // format options and registration, the codec binding checks.
  SetFileFormatOptionDefaults();
  RegisterFileFormats();
  CheckFileFormatBindings();
  Started = true;
}

void PGraphicShutdown() {
  if (!Started) return;
  FreeCanvasContexts();
  UnregisterFileFormats();
  Started = false;
}
