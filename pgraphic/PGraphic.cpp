#include "pgraphic/PGraphic.h"

#include "pgraphic/PGraphicCore.h"
#include "pgraphic/canvas/PGCanvas.h"
#include "pgraphic/core/PGMessages.h"
#include "pgraphic/view/PGCursors.h"
#include "platform/ui/MessageBox.h"

namespace {

bool Started = false;

// What the core leaves to the device and UI layers.
void InstallHooks() {
  SetPGDrawHook([](TPixelGraphic &Graphic, TCanvas &ACanvas, const TRect &R) {
    Graphic.DrawToDC(ACanvas.GetHandle(), R, true, ACanvas.GetCopyMode());
  });
  SetPGWarningBoxHook([](const std::string &Caption, const std::string &Text, bool WithCancel) {
    const unsigned buttons = WithCancel ? ui::MB_OKCANCEL : ui::MB_OK;
    return ui::MessageBox(Text, Caption, buttons | ui::MB_ICONWARNING) == ui::IDOK;
  });
}

} // namespace

void PGraphicStartup() {
  if (Started) return;
  InstallHooks();
  // The fixed order: message table, cursors, then the core (whose start-up
  // checks the table once more, which costs nothing).
  CheckLangStrEntries();
  CreatePGCursors();
  PGraphicCoreStartup();
  Started = true;
}

void PGraphicShutdown() {
  if (!Started) return;
  DestroyPGCursors();
  FreeCanvasContexts();
  PGraphicCoreShutdown();
  Started = false;
}
