// TPGImage display copies: whether painting needs one, starting the job
// that makes it, and taking over what the job delivers.
#include <algorithm>

#include "pgraphic/view/CreatePaintPGThread.h"
#include "pgraphic/view/PGImage.h"
#include "platform/gdi/GdiDC.h"

namespace {

// Bits per pixel of the display, read from the screen DC each time (a
// display change or a simulated depth takes effect at the next paint).
int32_t DisplayBitsPerPixel() {
  gdi::HDC dc = gdi::GetDC(nullptr);
  const int32_t bits = gdi::GetDeviceCaps(dc, gdi::BITSPIXEL) * gdi::GetDeviceCaps(dc, gdi::PLANES);
  gdi::ReleaseDC(nullptr, dc);
  return bits;
}

// A size the section cannot have (too large) gives way to 1 x 1: the job
// goes on and the view shows that tiny copy stretched.
void SizeOrOnePixel(TPixelGraphic &G, int32_t W, int32_t H, TColorRes Res) {
  try {
    G.SetSize(W, H, Res);
  } catch (...) {
    G.SetSize(1, 1, Res);
  }
}

} // namespace

bool TPGImage::PreparePaintPixelGraphic() {
  const int32_t d = DisplayBitsPerPixel();
  const int32_t pw = FPicBox->GetWidth(), ph = FPicBox->GetHeight();
  const bool outdated = FPaintPixelGraphicOutdated ||
                        (FStretchMode != smFast && !FReduceOnLoad &&
                         (FPaintPixelGraphicWidth != pw || FPaintPixelGraphicHeight != ph));
  FPaintPixelGraphicOutdated = outdated;

  bool needed = false, resized = false;
  if (FPixelGraphic) {
    const int32_t p = FPixelGraphic->BitCount();
    needed = p > d && d <= 8;
    if (FStretchMode != smFast) {
      // The graphic's own size: after ReduceOnLoad took over a resampled
      // copy it differs from the size the change processing recorded.
      resized = pw != FPixelGraphic->GetWidth() || ph != FPixelGraphic->GetHeight();
      needed = needed || resized;
    }
    if (p <= 8 && d <= 8) {
      const TPaletteIdent id = FPixelGraphic->GetPaletteIdent();
      const bool reduce = !FReduceOnLoad || outdated;
      if (d == 4)
        needed = needed || (id != pSys16 && reduce);
      else
        needed = needed || (FPalette8Sys8 != pSource && FPalette8Sys8 != id && reduce);
    }
  }

  if (FPaintPixelGraphic && (!needed || (outdated && !(FKeepOldPaintPixelGraphic && FUseThread)))) {
    StopPaintThread();
    FPaintPixelGraphic.reset();
  }
  if (!needed) {
    // This paint draws the pixel graphic itself: a job still reading it
    // (say, for a zoom that was just undone) must be over first.
    StopPaintThread();
    return false;
  }
  if (!outdated) {
    if (FPaintPixelGraphic) return true;
    // A job is running or its result is on its way.
    if (FPaintThread && !FPaintThread->GetTerminated()) return true;
  }
  if (SavingPixelGraphic()) {
    // The save owns the graphic for now: the kept copy or the waiting frame
    // shows, and the job starts once the save is over.
    FJobHeldBySave = true;
    return true;
  }
  StartPaintJob(d, resized);
  return true;
}

void TPGImage::StartPaintJob(int32_t DisplayBits, bool Resized) {
  const int32_t d = DisplayBits;
  StopPaintThread();
  if (FPaintPixelGraphic && !(FKeepOldPaintPixelGraphic && FUseThread)) FPaintPixelGraphic.reset();
  FCurrentPhase = 1;
  FCurrentPercent = 0;
  try {
    // The new thread object replaces the old (stopped) one only once it
    // exists, so that there always is one to stop.
    FPaintThread = std::make_unique<TCreatePaintPGThread>(FUseThread, !FUseThread);
    TCreatePaintPGThread &job = *FPaintThread;
    if (!FUseThread)
      job.SetOnDone(
          [this](std::unique_ptr<TPixelGraphic> G) { PaintPixelGraphicReady(std::move(G)); });
    job.SetPostMessages(FUseThread);
    job.SetWindow(Handle());
    job.SetSource(FPixelGraphic.get());
    const int32_t pw = FPicBox->GetWidth(), ph = FPicBox->GetHeight();

    TPixelGraphic *intermediate = FPixelGraphic.get();
    if (FAllow24BitStretch && Resized && d == 8 && FPalette8Sys24 == pOptimized252Sys16) {
      auto copy = std::make_unique<TPixelGraphic>();
      SizeOrOnePixel(*copy, pw, ph, cr24Bit);
      copy->SetStretchMode(FStretchMode);
      copy->SetOnProgress(job.ProgressHandler());
      intermediate = copy.get();
      job.SetIntermediate(std::move(copy));
      job.SetStretchFirst(true);
    }

    auto target = std::make_unique<TPixelGraphic>();
    target->SetOnProgress(job.ProgressHandler());
    if (d < 8) {
      target->SetColorRes(cr4Bit);
      target->SetPaletteIdent(pSys16);
    } else if (d > 8) {
      target->SetColorRes(cr24Bit);
    } else {
      target->SetColorRes(cr8Bit);
      if (intermediate->GetColorRes() != cr24Bit) {
        if (FPalette8Sys8 < pOptimized252Sys16)
          target->SetPaletteIdent(FPalette8Sys8);
        else if (FPalette8Sys8 == pOptimized252Sys16)
          job.SetBuildPalette(true);
        else
          target->CopyPaletteFrom(*intermediate);
      } else if (FPalette8Sys24 < pOptimized252Sys16) {
        target->SetPaletteIdent(FPalette8Sys24);
      } else {
        job.SetBuildPalette(true);
      }
    }
    const int32_t tw = FStretchMode != smFast ? pw : FImageWidth;
    const int32_t th = FStretchMode != smFast ? ph : FImageHeight;
    SizeOrOnePixel(*target, tw, th, target->GetColorRes());
    FPaintPixelGraphicWidth = tw;
    FPaintPixelGraphicHeight = th;
    target->SetStretchMode(FStretchMode);
    target->SetDither(FDither);
    target->SetDitherErrorLimit(FDitherErrorLimit);
    target->SetDitherErrorLimitAuto(FDitherErrorLimitAuto);
    target->SetDitherErrorLimitSoft(FDitherErrorLimitSoft);
    target->SetRGBWeighting(FRGBWeighting);
    job.SetTarget(std::move(target));
    FPaintPixelGraphicOutdated = false;
    if (FUseThread)
      job.Resume();
    else
      job.Run();
  } catch (...) {
    // Painting goes on without a copy: the waiting frame shows until a
    // later change starts another job. A thread object whose setup failed
    // was never started and is never waited for.
    FPaintPixelGraphicOutdated = false;
  }
}

void TPGImage::RetirePostedResult() {
  if (const TPixelGraphic *r = FPaintThread ? FPaintThread->TakePostedResult() : nullptr)
    FStaleResults.push_back(r);
}

void TPGImage::PaintResultArrived(std::unique_ptr<TPixelGraphic> Graphic) {
  const auto stale = std::find(FStaleResults.begin(), FStaleResults.end(), Graphic.get());
  if (stale != FStaleResults.end()) {
    // Made for a picture or settings that have changed since.
    FStaleResults.erase(stale);
    return;
  }
  if (FPaintThread && Graphic && FPaintThread->GetPostedResult() == Graphic.get()) {
    // The job has posted its last message; waiting for its end costs only
    // the freeing of its intermediate copy, and nothing it touched is
    // shared any more.
    FPaintThread->WaitFor();
    (void)FPaintThread->TakePostedResult();
  }
  PaintPixelGraphicReady(std::move(Graphic));
}

void TPGImage::PaintPixelGraphicReady(std::unique_ptr<TPixelGraphic> Graphic) {
  if (FReduceOnLoad) {
    // The pixel graphic may be the source of a job: that job ends first.
    StopPaintThread();
    DropPixelGraphic();
    FPaintPixelGraphic.reset();
    FPixelGraphic = std::move(Graphic);
    if (FPixelGraphic) HookPixelGraphic(*FPixelGraphic, true);
  } else {
    FPaintPixelGraphic = std::move(Graphic);
  }
  NotifyPaletteChange();
  Invalidate();
}
