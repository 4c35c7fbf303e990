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

// Gives each test a private runtime folder by pointing XDG_RUNTIME_DIR at it, so the lock and
// socket are not those of the user's own session.
class SingleInstanceTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/qm-instance.XXXXXX";
    // mkdtemp writes the final name into pattern itself, hence the writable array, and creates the
    // folder with mode 0700.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir = pattern;
    const char *old = std::getenv("XDG_RUNTIME_DIR");
    HadOld = old != nullptr;
    // Copied before setenv below, which may invalidate the pointer getenv returned.
    if (old) OldValue = old;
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
    // Recall blocks its own thread while this one runs the event loop the instance needs to
    // answer. The ten-second cap only ends the serving; join still waits for Recall to return, so
    // result is final when read.
    std::atomic<bool> result{false}, done{false};
    std::thread caller([&] {
      result = TSingleInstance::Recall();
      done = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    caller.join();
    return result;
  }

  std::string Dir, OldValue;
  bool HadOld = false;
};

TEST_F(SingleInstanceTest, TheFirstHoldsAnOwnerOnlySocketAndASecondIsTurnedAway) {
  TSingleInstance first;
  ASSERT_TRUE(first.Acquire());
  EXPECT_EQ(TSingleInstance::Folder(), Dir);
  struct stat st;
  ASSERT_EQ(lstat(Socket().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, getuid());
  // This try comes from the same process, so a lock owned per process, such as fcntl's record
  // locks, would not by itself turn it away.
  TSingleInstance second;
  EXPECT_FALSE(second.Acquire());
}

TEST_F(SingleInstanceTest, ARecallReachesTheRunningInstanceEachTime) {
  TSingleInstance running;
  ASSERT_TRUE(running.Acquire());
  int recalls = 0;
  running.Listen([&] { ++recalls; });
  EXPECT_TRUE(RecallWhileServing());
  EXPECT_TRUE(RecallWhileServing());
  // Handles what is still queued after the callers have their answers, so an extra recall would be
  // counted too.
  QCoreApplication::processEvents();
  EXPECT_EQ(recalls, 2);
}

TEST_F(SingleInstanceTest, NothingToRecallWhenNoneRunsOrTheLastHasEnded) {
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(TSingleInstance::Recall());
  {
    // The inner block ends this instance before the second Recall.
    TSingleInstance ended;
    ASSERT_TRUE(ended.Acquire());
  }
  EXPECT_FALSE(TSingleInstance::Recall());
  EXPECT_LT(clock.elapsed(), 2000) << "a recall with nobody there must not wait";
  struct stat st;
  EXPECT_NE(lstat(Socket().c_str(), &st), 0) << "the socket outlived its instance";
}

TEST_F(SingleInstanceTest, ASocketLeftByADeadInstanceIsReplaced) {
  // A bound socket nobody listens on, and no lock held: what a crash leaves.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", Socket().c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  // Closing the descriptor does not remove the path that bind created, so the stale socket file
  // stays for Acquire to meet.
  close(fd);
  TSingleInstance next;
  ASSERT_TRUE(next.Acquire());
  int recalls = 0;
  next.Listen([&] { ++recalls; });
  EXPECT_TRUE(RecallWhileServing());
  QCoreApplication::processEvents();
  EXPECT_EQ(recalls, 1);
}

TEST_F(SingleInstanceTest, AFolderOthersCanEnterIsNotUsed) {
  ASSERT_EQ(chmod(Dir.c_str(), 0755), 0);
  const std::string folder = TSingleInstance::Folder();
  EXPECT_NE(folder, Dir);
  // An empty result is accepted; a substitute folder must be closed to group and others and belong
  // to this user.
  if (!folder.empty()) {
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(st.st_uid, getuid());
  }
}

TEST_F(SingleInstanceTest, ACallerThatSaysNothingDoesNotHoldTheToolUp) {
  TSingleInstance running;
  ASSERT_TRUE(running.Acquire());
  int recalls = 0;
  running.Listen([&] { ++recalls; });
  const int silent = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", Socket().c_str());
  // connect succeeds once the connection is queued, before the event loop runs, so the silent
  // caller is already waiting when Recall arrives.
  ASSERT_EQ(connect(silent, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  EXPECT_TRUE(RecallWhileServing());
  close(silent);
  QCoreApplication::processEvents();
  // Only the real recall counts; the connection that closed without a word does not.
  EXPECT_EQ(recalls, 1);
}

} // namespace
