// Threads of the component library's kind: created running or suspended,
// resumed once, told to terminate through a flag that the thread's body
// polls, and waited for. A thread that was never started is never waited
// for: WaitFor and the destructor return at once for it.
#pragma once

#include <atomic>
#include <thread>

#include "platform/kernel/Object.h"

namespace kernel {

class TThread : public TObject {
public:
  // A thread created suspended starts with Resume. One created running
  // starts when the most derived constructor calls AfterConstruction, so
  // that Execute never sees a half-built object.
  explicit TThread(bool CreateSuspended);
  // Terminates and waits for a started thread. Derived classes whose Execute
  // uses their own members must do the same in their destructors.
  ~TThread() override;
  TThread(const TThread &) = delete;
  TThread &operator=(const TThread &) = delete;

  // Starts a thread created suspended; does nothing for one already started.
  void Resume();
  // Sets the terminate flag; Execute decides when to look at it.
  void Terminate() { FTerminated.store(true); }
  bool GetTerminated() const { return FTerminated.load(); }
  // Waits until Execute has returned (at once for a thread never started or
  // already waited for). Must not be called from the thread itself.
  void WaitFor();
  bool GetStarted() const { return FStarted; }
  // Execute has returned (false for a thread never started).
  bool GetFinished() const { return FFinished.load(); }
  // The thread object whose Execute runs on the calling thread, or null.
  static TThread *CurrentThread();

protected:
  // The thread's body, run on the new thread; it polls GetTerminated to stop early.
  virtual void Execute() = 0;
  // Starts a thread created running; the most derived constructor calls it last.
  void AfterConstruction();

private:
  std::thread FThread;
  bool FCreateSuspended;
  bool FStarted = false;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
};

} // namespace kernel
