// One quillmark per user: the lock, the owner-only socket, a recall reaching
// the running instance, and the cases where nothing runs or a dead one left
// its socket behind.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "app/SingleInstance.h"

namespace {

// Each test gets its own temporary folder through XDG_RUNTIME_DIR, so its lock and socket meet
// neither those of another test nor a quillmark in real use. One process plays both sides: a
// TSingleInstance acquires and listens on the test's thread, while Recall calls it from a second
// thread. The running side answers as the test's thread processes Qt events, so a test must keep
// these going during a recall.
class SingleInstanceTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, hence a writable array, and creates the folder with mode
    // 0700.
    char Template[] = "/tmp/qm-instance.XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Dir = Template;
    const char *Old = std::getenv("XDG_RUNTIME_DIR");
    // Kept apart from the value, so that TearDown can tell a variable that was unset from one that
    // was empty.
    HadOld = Old != nullptr;
    if (Old) OldValue = Old;
    setenv("XDG_RUNTIME_DIR", Dir.c_str(), 1);
  }
  void TearDown() override {
    if (HadOld)
      setenv("XDG_RUNTIME_DIR", OldValue.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    std::system(("rm -rf '" + Dir + "'").c_str());
  }
  std::string Socket() const { return Dir + "/quillmark.socket"; }

  // Runs Recall on another thread while this one answers.
  static bool RecallWhileServing() {
    std::atomic<bool> Result{false}, Done{false};
    std::thread Caller([&] {
      Result = TSingleInstance::Recall();
      // Set after Result, so a loop that sees Done can rely on the result being final.
      Done = true;
    });
    QElapsedTimer Clock;
    Clock.start();
    // The 10 s limit ends only the event processing; join still waits until Recall returns.
    while (!Done && Clock.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    Caller.join();
    return Result;
  }

  std::string Dir, OldValue;
  bool HadOld = false;
};

TEST_F(SingleInstanceTest, TheFirstHoldsAnOwnerOnlySocketAndASecondIsTurnedAway) {
  TSingleInstance First;
  ASSERT_TRUE(First.Acquire());
  EXPECT_EQ(TSingleInstance::Folder(), Dir);
  struct stat St;
  ASSERT_EQ(lstat(Socket().c_str(), &St), 0);
  EXPECT_TRUE(S_ISSOCK(St.st_mode));
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  EXPECT_EQ(St.st_uid, getuid());
  // First is still alive, so the refusal must hold between two objects of one process too.
  TSingleInstance Second;
  EXPECT_FALSE(Second.Acquire());
}

TEST_F(SingleInstanceTest, ARecallReachesTheRunningInstanceEachTime) {
  TSingleInstance Running;
  ASSERT_TRUE(Running.Acquire());
  int Recalls = 0;
  Running.Listen([&] { ++Recalls; });
  EXPECT_TRUE(RecallWhileServing());
  EXPECT_TRUE(RecallWhileServing());
  // Runs a callback that may still be queued although Recall has already returned.
  QCoreApplication::processEvents();
  EXPECT_EQ(Recalls, 2);
}

TEST_F(SingleInstanceTest, NothingToRecallWhenNoneRunsOrTheLastHasEnded) {
  QElapsedTimer Clock;
  Clock.start();
  EXPECT_FALSE(TSingleInstance::Recall());
  {
    // The inner scope destroys the instance before the next recall.
    TSingleInstance Ended;
    ASSERT_TRUE(Ended.Acquire());
  }
  EXPECT_FALSE(TSingleInstance::Recall());
  EXPECT_LT(Clock.elapsed(), 2000) << "a recall with nobody there must not wait";
  struct stat St;
  EXPECT_NE(lstat(Socket().c_str(), &St), 0) << "the socket outlived its instance";
}

TEST_F(SingleInstanceTest, ASocketLeftByADeadInstanceIsReplaced) {
  // A bound socket nobody listens on, and no lock held: what a crash leaves.
  const int Fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un A{};
  A.sun_family = AF_UNIX;
  std::snprintf(A.sun_path, sizeof A.sun_path, "%s", Socket().c_str());
  ASSERT_EQ(bind(Fd, reinterpret_cast<sockaddr *>(&A), sizeof A), 0);
  // Closing the descriptor leaves the socket's file in the folder.
  close(Fd);
  TSingleInstance Next;
  ASSERT_TRUE(Next.Acquire());
  int Recalls = 0;
  Next.Listen([&] { ++Recalls; });
  EXPECT_TRUE(RecallWhileServing());
  QCoreApplication::processEvents();
  EXPECT_EQ(Recalls, 1);
}

TEST_F(SingleInstanceTest, AFolderOthersCanEnterIsNotUsed) {
  ASSERT_EQ(chmod(Dir.c_str(), 0755), 0);
  const std::string Folder = TSingleInstance::Folder();
  EXPECT_NE(Folder, Dir);
  // An empty name passes; a fallback folder must be this user's and closed to group and others.
  if (!Folder.empty()) {
    struct stat St;
    ASSERT_EQ(lstat(Folder.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 077, 0u);
    EXPECT_EQ(St.st_uid, getuid());
  }
}

TEST_F(SingleInstanceTest, ACallerThatSaysNothingDoesNotHoldTheToolUp) {
  TSingleInstance Running;
  ASSERT_TRUE(Running.Acquire());
  int Recalls = 0;
  Running.Listen([&] { ++Recalls; });
  const int Silent = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un A{};
  A.sun_family = AF_UNIX;
  std::snprintf(A.sun_path, sizeof A.sun_path, "%s", Socket().c_str());
  // Stays connected without sending anything during the recall below; the final count of 1 shows
  // it is not taken for a recall.
  ASSERT_EQ(connect(Silent, reinterpret_cast<sockaddr *>(&A), sizeof A), 0);
  EXPECT_TRUE(RecallWhileServing());
  close(Silent);
  QCoreApplication::processEvents();
  EXPECT_EQ(Recalls, 1);
}

} // namespace
