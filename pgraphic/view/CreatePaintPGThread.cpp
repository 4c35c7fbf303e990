#include "pgraphic/view/CreatePaintPGThread.h"

#include <algorithm>

#include "pgraphic/core/OptimizedPalette.h"
#include "pgraphic/core/RowBands.h"
#include "platform/kernel/TickCount.h"

TCreatePaintPGThread::TCreatePaintPGThread(bool CreateSuspended, bool Idle)
    : kernel::TThread(CreateSuspended), FIdle(Idle) {
  if (!FIdle) AfterConstruction();
}

TCreatePaintPGThread::~TCreatePaintPGThread() {
  // The job uses this object's members: it must be over before they go.
  Terminate();
  WaitFor();
}

void TCreatePaintPGThread::Execute() {
  if (!FIdle) Run();
}

void TCreatePaintPGThread::Run() {
  try {
    Job();
  } catch (...) {
    // A failing conversion (memory exhausted, a section that cannot be
    // made) costs the copy, never the view: the view shows its waiting
    // frame until the next change starts another job.
    FFailed.store(true);
    FTarget.reset();
  }
  // The intermediate copy goes in every case.
  FOwnedIntermediate.reset();
}

void TCreatePaintPGThread::Job() {
  FPhase = 1;
  FLastPercent = 0;
  FLastTick = kernel::GetTickCount();
  if (!FTarget || !FSource) return;
  TPixelGraphic *intermediate = FSource;
  if (!GetTerminated()) {
    if (FStretchFirst && FOwnedIntermediate) {
      intermediate = FOwnedIntermediate.get();
      intermediate->StretchCopyFrom(*FSource);
      ++FPhase;
    }
  }
  if (!GetTerminated() && FBuildPalette) {
    BuildOptimizedPalette(*FTarget, *intermediate, 252, true);
    ++FPhase;
  }
  if (!GetTerminated()) {
    if (FBuildPalette && intermediate->GetColorRes() == cr8Bit &&
        intermediate->GetWidth() == FTarget->GetWidth() &&
        intermediate->GetHeight() == FTarget->GetHeight())
      TranslateIndices(*intermediate);
    else
      FTarget->StretchCopyFrom(*intermediate);
    ++FPhase;
  }
  if (GetTerminated()) {
    FTarget.reset();
    return;
  }
  Deliver();
}

// An 8-bit picture of the target's size needs no colour conversion: each of
// its palette indices maps to the target's nearest entry once.
void TCreatePaintPGThread::TranslateIndices(TPixelGraphic &Intermediate) {
  TPixelGraphic &target = *FTarget;
  uint8_t table[256];
  const bool cached = target.GetUseNearestColorCache();
  target.SetUseNearestColorCache(false); // the exact nearest colour for each entry
  try {
    const int32_t count = Intermediate.PaletteCount();
    // Indices beyond the palette show black, as the colour table has it.
    const uint8_t black = uint8_t(target.NearestPaletteIndex(0));
    for (int32_t i = 0; i < 256; ++i)
      table[i] =
          i < count ? uint8_t(target.NearestPaletteIndex(Intermediate.GetPaletteEntry(i))) : black;
  } catch (...) {
    target.SetUseNearestColorCache(cached);
    throw;
  }
  target.SetUseNearestColorCache(cached);
  const int32_t w = target.GetWidth(), h = target.GetHeight();
  // Row addresses from the top rows, read here: the bands touch neither
  // graphic's members.
  const uint8_t *srcTop = Intermediate.ScanLine(0);
  uint8_t *dstTop = target.ScanLine(0);
  const int64_t srcStride = Intermediate.RowSize(), dstStride = target.RowSize();
  auto translate = [&](int32_t Y) {
    if (!srcTop || !dstTop) return;
    const uint8_t *src = srcTop - Y * srcStride;
    uint8_t *dst = dstTop - Y * dstStride;
    for (int32_t x = 0; x < w; ++x)
      dst[x] = table[src[x]];
  };
  // On several threads the rows go in chunks, each followed by its
  // progress (which asks whether to stop) on this thread.
  const int32_t bands = RowBandCount(h, w);
  const int32_t chunk = bands > 1 ? std::max(bands * 16, (h + 7) / 8) : 1;
  bool abort = false;
  for (int32_t y = 0; y < h && !abort; y += chunk) {
    const int32_t last = std::min(h - 1, y + chunk - 1);
    RunRowBands(y, last, bands, [&](int32_t, int32_t First, int32_t Last) {
      for (int32_t r = First; r <= Last; ++r)
        translate(r);
    });
    for (int32_t r = y; r <= last && !abort; ++r)
      Progress(&target, r, h - 1, abort);
  }
  target.Changed();
}

void TCreatePaintPGThread::Deliver() {
  // The copy outlives this thread object: its progress must not call back
  // into it.
  FTarget->SetOnProgress({});
  if (FPostMessages) {
    // Published before the message leaves, so the view can recognise it.
    FPostedResult.store(FTarget.get());
    std::unique_ptr<TObject> payload(FTarget.release());
    if (!ui::PostMessage(FWindow, ui::WM_USER, 0, std::move(payload))) FPostedResult.store(nullptr);
  } else if (FOnDone) {
    FOnDone(std::move(FTarget));
  } else {
    FTarget.reset();
  }
}

void TCreatePaintPGThread::Progress(TObject *, int32_t Step, int32_t Max, bool &Abort) {
  const int32_t percent = Max == 0 ? 100 : int32_t(int64_t(Step) * 100 / Max);
  const uint32_t now = kernel::GetTickCount();
  if (percent != FLastPercent && now / 50 != FLastTick / 50) {
    FLastPercent = percent;
    FLastTick = now;
    if (FPostMessages)
      ui::PostMessage(FWindow, ui::WM_USER + 1, ui::WPARAM(FPhase), ui::LPARAM(percent));
  }
  Abort = GetTerminated();
}
