// The progress bar of pgconvert: one line on stderr, redrawn in place while
// a phase ("Reading", "Converting", "Writing") reports progress.
#pragma once

#include <cstdint>
#include <string>

#include "pgraphic/core/PixelGraphic.h"

class TProgressBar {
public:
  // Draws only when Enabled (stderr is a terminal and not --quiet).
  explicit TProgressBar(bool Enabled) : FEnabled(Enabled) {}
  ~TProgressBar() { Clear(); }
  void SetPhase(const std::string &Phase) { FPhase = Phase; }
  // Routes Graphic's progress events to the bar.
  void Attach(TPixelGraphic &Graphic);
  void Start();
  void Step(int32_t Step, int32_t Max);
  void End();
  // Removes a bar that is drawn, so another line can be printed.
  void Clear();

private:
  void Draw(int32_t Percent);
  bool FEnabled;
  bool FDrawn = false;
  int32_t FPercent = -1;
  std::string FPhase;
};
