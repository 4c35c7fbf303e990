// Kernel threads and the tick count: suspended creation, resuming, the
// terminate flag, waiting, and threads that are never started.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/kernel/Thread.h"
#include "platform/kernel/TickCount.h"

namespace {

// Runs until told to terminate; counts its runs.
class Looper : public kernel::TThread {
public:
  std::atomic<int> Runs{0};
  std::atomic<bool> SawItself{false};
  // Members are initialised before this body runs and Execute already resolves to this class, so a
  // thread started from here finds its counters ready.
  explicit Looper(bool Suspended) : TThread(Suspended) { AfterConstruction(); }
  // Ends the loop and waits here, while the counters and the Execute override still exist; a
  // thread outliving this body would use a dying object.
  ~Looper() override {
    Terminate();
    WaitFor();
  }

protected:
  void Execute() override {
    ++Runs;
    SawItself = CurrentThread() == this;
    while (!GetTerminated())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

class Failing : public kernel::TThread {
public:
  Failing() : TThread(true) {}

protected:
  void Execute() override { throw std::runtime_error("inside the thread"); }
};

TEST(KernelThread, SuspendedThreadRunsOnlyOnceResumed) {
  Looper t(true);
  EXPECT_FALSE(t.GetStarted());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(t.Runs, 0);
  t.Resume();
  t.Resume(); // a second resume starts nothing more
  // Once Runs is 1 the body is inside its loop, which only Terminate ends, so the unfinished check
  // below cannot race.
  while (t.Runs == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(t.GetFinished());
  t.Terminate();
  t.WaitFor();
  EXPECT_TRUE(t.GetFinished());
  EXPECT_EQ(t.Runs, 1);
  EXPECT_TRUE(t.SawItself);
  EXPECT_EQ(kernel::TThread::CurrentThread(), nullptr);
}

TEST(KernelThread, RunningThreadStartsAfterConstruction) {
  Looper t(false);
  EXPECT_TRUE(t.GetStarted());
  t.Terminate();
  t.WaitFor();
  // Holds even if the flag was set before Execute began, because Execute counts the run before it
  // first looks at the flag.
  EXPECT_EQ(t.Runs, 1);
}

TEST(KernelThread, NeverStartedThreadIsNotWaitedFor) {
  auto t = std::make_unique<Looper>(true);
  t->Terminate();
  t->WaitFor(); // returns at once
  EXPECT_FALSE(t->GetFinished());
  t.reset(); // and so does the destructor
  EXPECT_EQ(t, nullptr);
}

TEST(KernelThread, ErrorInsideTheBodyEndsOnlyTheThread) {
  Failing t;
  t.Resume();
  t.WaitFor();
  EXPECT_TRUE(t.GetFinished());
}

uint32_t FixedTicks() {
  return 4242;
}

TEST(KernelTickCount, CountsMillisecondsAndCanBeReplaced) {
  const uint32_t a = kernel::GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const uint32_t b = kernel::GetTickCount();
  // Unsigned subtraction survives a wrap of the counter: from 4294967290 to 24 gives 30. The bound
  // of 25 leaves 5 ms for a coarse clock.
  EXPECT_GE(uint32_t(b - a), 25u);
  EXPECT_LT(uint32_t(b - a), 5000u);
  kernel::SetTickCountSource(&FixedTicks);
  EXPECT_EQ(kernel::GetTickCount(), 4242u);
  // The source is global to the process, so later tests would otherwise keep reading 4242.
  kernel::SetTickCountSource(nullptr);
  EXPECT_GE(kernel::GetTickCount(), b);
}

} // namespace
