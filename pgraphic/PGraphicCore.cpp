/*
 * Runs the core's start-up steps in order and sets Started last, so a step that throws leaves
 * start-up to be tried again.
 */
#include "pgraphic/PGraphicCore.h"

#include "pgraphic/core/PGMessages.h"
#include "pgraphic/formats/FileFormat.h"

namespace {
bool Started = false;
}

void PGraphicCoreStartup() {
  if (Started) return;
  CheckLangStrEntries();
  SetFileFormatOptionDefaults();
  RegisterFileFormats();
  CheckFileFormatBindings();
  Started = true;
}

void PGraphicCoreShutdown() {
  if (!Started) return;
  UnregisterFileFormats();
  Started = false;
}
