// TCreatePaintPGThread: the worker that prepares the view's display copy.
// The view sets up a job on a thread created suspended and resumes it; the
// job converts (and resamples) the view's pixel graphic into its own target
// and hands the result over by posting WM_USER to the view's window, its
// progress by posting WM_USER + 1. A synchronous job (the view's UseThread
// off) runs the same steps on the calling thread and hands the result to
// OnDone. The job polls the terminate flag through its progress method and
// skips its remaining steps once told to stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "pgraphic/core/PixelGraphic.h"
#include "platform/kernel/Thread.h"
#include "platform/ui/Messages.h"

class TCreatePaintPGThread : public kernel::TThread {
public:
  using TDoneEvent = std::function<void(std::unique_ptr<TPixelGraphic> Graphic)>;

  // An idle thread has nothing to do: it is never started as a system
  // thread and counts as ended at once.
  TCreatePaintPGThread(bool CreateSuspended, bool Idle);
  ~TCreatePaintPGThread() override;

  bool GetIdle() const { return FIdle; }

  // ---- the job, set up before Resume (or Run)
  void SetWindow(ui::HWND Value) { FWindow = Value; }
  void SetStretchFirst(bool Value) { FStretchFirst = Value; }
  bool GetStretchFirst() const { return FStretchFirst; }
  void SetBuildPalette(bool Value) { FBuildPalette = Value; }
  bool GetBuildPalette() const { return FBuildPalette; }
  // The graphic to convert; read by the job, never changed or freed by it.
  void SetSource(TPixelGraphic *Value) { FSource = Value; }
  TPixelGraphic *GetSource() const { return FSource; }
  // The display copy being built; the job owns it until it hands it over.
  void SetTarget(std::unique_ptr<TPixelGraphic> Value) { FTarget = std::move(Value); }
  TPixelGraphic *GetTarget() const { return FTarget.get(); }
  // An own 24-bit copy at the displayed size that the source is first
  // resampled into; without one the source is converted directly.
  void SetIntermediate(std::unique_ptr<TPixelGraphic> Value) {
    FOwnedIntermediate = std::move(Value);
  }
  TPixelGraphic *GetIntermediate() const {
    return FOwnedIntermediate ? FOwnedIntermediate.get() : FSource;
  }
  void SetPostMessages(bool Value) { FPostMessages = Value; }
  bool GetPostMessages() const { return FPostMessages; }
  void SetOnDone(TDoneEvent Value) { FOnDone = std::move(Value); }

  // The progress method of the job's graphics: reports a changed
  // percentage at most once per 50 ms tick interval and answers Abort once
  // the thread was told to terminate.
  void Progress(TObject *Sender, int32_t Step, int32_t Max, bool &Abort);
  TPGProgressEvent ProgressHandler() {
    return [this](TObject *S, int32_t Step, int32_t Max, bool &Abort) {
      Progress(S, Step, Max, Abort);
    };
  }

  // Runs the job on the calling thread (a synchronous job).
  void Run();

  // ---- after the job (read by the view's thread)
  // The result the job posted, or null: lets the view tell a result of this
  // job from one of an older job still queued.
  const TPixelGraphic *GetPostedResult() const { return FPostedResult.load(); }
  // Forgets the posted result (it was taken over or is stale) and returns it.
  const TPixelGraphic *TakePostedResult() { return FPostedResult.exchange(nullptr); }
  // The job raised an error; it was contained and its copy dropped.
  bool GetFailed() const { return FFailed.load(); }
  // Step of the job (from 1) and the last percentage reported.
  int32_t GetPhase() const { return FPhase; }
  int32_t GetLastPercent() const { return FLastPercent; }

protected:
  void Execute() override;

private:
  void Job();
  void Deliver();
  void TranslateIndices(TPixelGraphic &Intermediate);

  bool FIdle;
  ui::HWND FWindow = nullptr;
  bool FStretchFirst = false;
  bool FBuildPalette = false;
  TPixelGraphic *FSource = nullptr;
  std::unique_ptr<TPixelGraphic> FTarget;
  std::unique_ptr<TPixelGraphic> FOwnedIntermediate;
  int32_t FPhase = 1;
  int32_t FLastPercent = 0;
  uint32_t FLastTick = 0;
  bool FPostMessages = false;
  TDoneEvent FOnDone;
  std::atomic<const TPixelGraphic *> FPostedResult{nullptr};
  std::atomic<bool> FFailed{false};
};
