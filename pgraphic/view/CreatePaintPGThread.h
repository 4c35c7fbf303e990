// TCreatePaintPGThread: the worker that prepares the view's display copy.
// The view holds one from its construction on, so that there is always a
// thread object to stop; until display copies are prepared in the
// background it is only ever idle.
#pragma once

#include <atomic>

class TCreatePaintPGThread {
public:
  TCreatePaintPGThread(bool CreateSuspended, bool Idle);
  virtual ~TCreatePaintPGThread();
  TCreatePaintPGThread(const TCreatePaintPGThread &) = delete;
  TCreatePaintPGThread &operator=(const TCreatePaintPGThread &) = delete;

  bool GetIdle() const { return FIdle; }
  // Asks the job to stop at its next progress call.
  void Terminate() { FTerminated = true; }
  bool GetTerminated() const { return FTerminated; }
  // Waits for the end of the job; returns at once for a job never started.
  void WaitFor() {}

private:
  bool FIdle;
  std::atomic<bool> FTerminated{false};
};
