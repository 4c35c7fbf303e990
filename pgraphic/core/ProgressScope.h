// Progress events of a load or save, fired on the graphic with a chosen
// sender (a reader passes itself, a writer the graphic).
#pragma once

#include <exception>

#include "pgraphic/core/PixelGraphic.h"

// Fires OnProgressStart on construction and OnProgressEnd on destruction, so
// that the end event also fires when the work leaves by an exception.
class TProgressScope {
public:
  TProgressScope(TPixelGraphic &Graphic, TObject *Sender) : FGraphic(Graphic), FSender(Sender) {
    if (FGraphic.GetOnProgressStart()) FGraphic.GetOnProgressStart()(FSender);
  }
  ~TProgressScope() noexcept(false) {
    if (!FGraphic.GetOnProgressEnd()) return;
    if (std::uncaught_exceptions() == FUncaught) {
      FGraphic.GetOnProgressEnd()(FSender);
      return;
    }
    try { // the error that ended the work is the one to report
      FGraphic.GetOnProgressEnd()(FSender);
    } catch (...) {
    }
  }
  TProgressScope(const TProgressScope &) = delete;
  TProgressScope &operator=(const TProgressScope &) = delete;

  // Fires OnProgress; returns the handler's Abort.
  bool Aborted(int32_t Step, int32_t Max) {
    bool abort = false;
    if (FGraphic.GetOnProgress()) FGraphic.GetOnProgress()(FSender, Step, Max, abort);
    return abort;
  }

private:
  TPixelGraphic &FGraphic;
  TObject *FSender;
  int FUncaught = std::uncaught_exceptions();
};
