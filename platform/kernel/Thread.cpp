/*
 * Runs Execute on a std::thread that first stores its object in a thread-local pointer, so
 * CurrentThread needs no lock.
 */
#include "platform/kernel/Thread.h"

namespace kernel {

namespace {
thread_local TThread *Current = nullptr;
}

TThread *TThread::CurrentThread() {
  return Current;
}

TThread::TThread(bool CreateSuspended) : FCreateSuspended(CreateSuspended) {}

TThread::~TThread() {
  Terminate();
  WaitFor();
}

void TThread::AfterConstruction() {
  if (!FCreateSuspended) Resume();
}

void TThread::Resume() {
  if (FStarted) return;
  FThread = std::thread([this] {
    Current = this;
    try {
      Execute();
    } catch (...) {
      // Nothing may leave a thread's body; Execute contains its own errors.
    }
    FFinished.store(true);
  });
  // Set only once the std::thread exists: if creating it throws, the object still counts as
  // unstarted.
  FStarted = true;
}

void TThread::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

} // namespace kernel
