#include "pgraphic/PGraphic.h"

#include "pgraphic/core/PGCanvas.h"
#include "pgraphic/core/PGMessages.h"
#include "pgraphic/formats/FileFormat.h"
#include "pgraphic/view/PGCursors.h"

namespace {
bool Started = false;
}

void PGraphicStartup() {
  if (Started) return;
  CheckLangStrEntries();
  CreatePGCursors();
  SetFileFormatOptionDefaults();
  RegisterFileFormats();
  CheckFileFormatBindings();
  Started = true;
}

void PGraphicShutdown() {
  if (!Started) return;
  DestroyPGCursors();
  FreeCanvasContexts();
  UnregisterFileFormats();
  Started = false;
}
