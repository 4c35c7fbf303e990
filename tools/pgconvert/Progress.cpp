/*
 * Shows the progress of all workers as one line on stderr. Each worker owns a slot: SetPhase gives
 * it a range of the file's work, Step moves its share within that range, and FileDone turns the
 * share into a finished file. The public methods take FLock and then call the Locked ones, which
 * expect it held and must not take it again.
 */
#include "tools/pgconvert/Progress.h"

#include <cstdio>

namespace {
constexpr int32_t BarWidth = 30;
constexpr int32_t LineWidth = BarWidth + 30;
} // namespace

// At least one slot exists, as DrawLocked reads the first for a single file.
TProgressBar::TProgressBar(bool Enabled, size_t Files, size_t Workers)
    : FEnabled(Enabled), FFiles(Files), FSlots(Workers ? Workers : 1) {}

void TProgressBar::SetPhase(size_t Slot, const char *Phase, double From, double To) {
  if (!FEnabled) return;
  std::lock_guard<std::mutex> lock(FLock);
  TSlot &s = FSlots[Slot];
  // Only the pointer is kept, so the text must outlive the phase; main passes literals.
  s.Phase = Phase;
  s.From = s.Share = From;
  s.To = To;
  DrawLocked();
}

void TProgressBar::Attach(TPixelGraphic &Graphic, size_t Slot) {
  if (!FEnabled) return;
  // The handler holds this, so the bar must outlive the graphic's progress events.
  Graphic.SetOnProgress(
      [this, Slot](TObject *, int32_t S, int32_t M, bool &) { Step(Slot, S, M); });
}

void TProgressBar::Step(size_t Slot, int32_t Step, int32_t Max) {
  if (Max <= 0) return;
  std::lock_guard<std::mutex> lock(FLock);
  TSlot &s = FSlots[Slot];
  double f = double(Step) / Max;
  f = f < 0 ? 0 : f > 1 ? 1 : f;
  s.Share = s.From + (s.To - s.From) * f;
  DrawLocked();
}

void TProgressBar::FileDone(size_t Slot) {
  if (!FEnabled) return;
  std::lock_guard<std::mutex> lock(FLock);
  // Counting the file and clearing its share under one lock keeps it from counting twice.
  ++FDone;
  FSlots[Slot] = TSlot();
  DrawLocked();
}

void TProgressBar::Print(const std::string &Line) {
  std::lock_guard<std::mutex> lock(FLock);
  // ClearLocked resets FDrawn, so it is remembered first.
  const bool wasDrawn = FDrawn;
  ClearLocked();
  std::fputs(Line.c_str(), stderr);
  std::fflush(stderr);
  if (wasDrawn) DrawLocked();
}

void TProgressBar::Clear() {
  std::lock_guard<std::mutex> lock(FLock);
  ClearLocked();
}

void TProgressBar::DrawLocked() {
  if (!FEnabled || FFiles == 0) return;
  double work = double(FDone);
  for (const TSlot &s : FSlots)
    work += s.Share;
  // With 4 files, 1 done and another half through, 1.5 * 100 / 4 gives 37%, and 11 of 30 marks.
  int32_t percent = int32_t(work * 100 / double(FFiles));
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  // One file: its phase; several: how many are done.
  std::string label = FFiles == 1 ? FSlots[0].Phase
                                  : std::to_string(FDone) + "/" + std::to_string(FFiles) + " files";
  char bar[BarWidth + 1];
  const int32_t filled = percent * BarWidth / 100;
  for (int32_t i = 0; i < BarWidth; ++i)
    bar[i] = i < filled ? '#' : '.';
  bar[BarWidth] = '\0';
  char line[LineWidth + 64];
  std::snprintf(line, sizeof(line), "\r%-15s [%s] %3d%%", label.c_str(), bar, int(percent));
  if (FDrawn && FLast == line) return;
  FLast = line;
  std::fputs(line, stderr);
  std::fflush(stderr);
  FDrawn = true;
}

void TProgressBar::ClearLocked() {
  if (!FDrawn) return;
  std::fprintf(stderr, "\r%*s\r", LineWidth, "");
  std::fflush(stderr);
  FDrawn = false;
  FLast.clear();
}
