// The progress bar of pgconvert: one line on stderr for the whole run,
// redrawn in place. Each worker reports the share of its current file; the
// bar shows the files done plus those shares. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "pgraphic/core/PixelGraphic.h"

class TProgressBar {
public:
  // Draws only when Enabled (stderr is a terminal and not --quiet).
  TProgressBar(bool Enabled, size_t Files, size_t Workers);
  ~TProgressBar() { Clear(); }
  // Worker Slot's file is in Phase ("Reading", "Converting", "Writing"),
  // which covers the share From .. To of the file's work.
  void SetPhase(size_t Slot, const char *Phase, double From, double To);
  // Routes Graphic's progress events to Slot's current phase.
  void Attach(TPixelGraphic &Graphic, size_t Slot);
  // Slot's file is finished, converted or not.
  void FileDone(size_t Slot);
  // Prints Line (with its newline) on stderr without tearing the bar.
  void Print(const std::string &Line);
  // Removes a bar that is drawn.
  void Clear();

private:
  void Step(size_t Slot, int32_t Step, int32_t Max);
  void DrawLocked();
  void ClearLocked();

  struct TSlot {
    const char *Phase = "";
    double From = 0, To = 0, Share = 0;
  };
  std::mutex FLock;
  bool FEnabled;
  bool FDrawn = false;
  size_t FFiles, FDone = 0;
  std::vector<TSlot> FSlots;
  std::string FLast; // the line drawn
};
