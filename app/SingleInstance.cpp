#include "app/SingleInstance.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char Request[] = "recall\n";
constexpr char Reply[] = "ok\n";
constexpr int AnswerTimeoutMs = 3000;

bool PrivateFolder(const std::string &Path) {
  struct stat st;
  return lstat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 077) == 0;
}

bool SocketAddress(const std::string &Path, sockaddr_un &Address) {
  Address = {};
  // The terminating NUL must fit too, so a path as long as sun_path is refused rather than cut. An
  // empty path, from a missing folder, ends here as well.
  if (Path.empty() || Path.size() >= sizeof Address.sun_path) return false;
  Address.sun_family = AF_UNIX;
  std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
  return true;
}

std::string SocketPathIn(const std::string &Folder) {
  return Folder.empty() ? std::string() : Folder + "/quillmark.socket";
}

// Whether the peer on the connection is a process of our own user.
bool PeerIsUs(int Fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// Reads until Want has come or the time is up.
bool Expect(int Fd, const char *Want, int TimeoutMs) {
  const size_t size = std::strlen(Want);
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (got.size() < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{Fd, POLLIN, 0};
    if (poll(&p, 1, int(left.count())) <= 0) return false;
    char buffer[16];
    const ssize_t n = read(Fd, buffer, std::min(sizeof buffer, size - got.size()));
    if (n <= 0) return false;
    got.append(buffer, size_t(n));
  }
  return got == Want;
}

bool WriteAll(int Fd, const char *Text) {
  size_t left = std::strlen(Text);
  while (left > 0) {
    const ssize_t n = send(Fd, Text, left, MSG_NOSIGNAL);
    if (n <= 0) return false;
    Text += n;
    left -= size_t(n);
  }
  return true;
}

// Whether a running instance holds the lock file.
bool LockHeld(const std::string &Path) {
  const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

} // namespace

std::string TSingleInstance::Folder() {
  if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    if (PrivateFolder(runtime)) return runtime;
  }
  const std::string own = "/tmp/quillmark-" + std::to_string(getuid());
  if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return PrivateFolder(own) ? own : std::string();
}

TSingleInstance::TSingleInstance() = default;

TSingleInstance::~TSingleInstance() {
  // The notifier goes before its descriptor is closed. The lock goes last: were it free before the
  // unlink, a new instance could bind its socket and have it removed here.
  FNotifier.reset();
  if (FSocket >= 0) {
    close(FSocket);
    unlink(FSocketPath.c_str());
  }
  if (FLock >= 0) close(FLock); // gives the lock up
}

bool TSingleInstance::Acquire() {
  const std::string dir = Folder();
  if (dir.empty()) return true; // nowhere safe to meet: every start runs on its own
  const std::string lockPath = dir + "/quillmark.lock";
  const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return errno != EWOULDBLOCK;
  }
  FLock = fd;
  // The lock is ours: a socket left there is from an instance that died.
  FSocketPath = SocketPathIn(dir);
  unlink(FSocketPath.c_str());
  sockaddr_un address;
  if (!SocketAddress(FSocketPath, address)) return true;
  FSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (FSocket < 0) return true;
  const mode_t oldMask = umask(077); // owner-only from its creation on
  const bool bound = bind(FSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  umask(oldMask);
  if (!bound || chmod(FSocketPath.c_str(), 0600) != 0 || listen(FSocket, 4) != 0) {
    close(FSocket);
    FSocket = -1;
  }
  return true;
}

void TSingleInstance::Listen(std::function<void()> OnRecall) {
  if (FSocket < 0) return;
  FOnRecall = std::move(OnRecall);
  FNotifier = std::make_unique<QSocketNotifier>(FSocket, QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { Answer(); });
}

void TSingleInstance::StopListening() {
  // The socket stays open, so callers can still connect but get no reply and give up after
  // AnswerTimeoutMs.
  FNotifier.reset();
}

void TSingleInstance::Answer() {
  for (;;) {
    const int fd = accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return; // none waiting
    // A short wait: a caller that connects and says nothing cannot hold
    // the tool up for long.
    const bool asked = PeerIsUs(fd) && Expect(fd, Request, 500);
    if (asked) WriteAll(fd, Reply);
    close(fd);
    if (asked && FOnRecall) FOnRecall();
  }
}

bool TSingleInstance::Recall() {
  const std::string dir = Folder();
  sockaddr_un address;
  if (!SocketAddress(SocketPathIn(dir), address)) return false;
  if (!LockHeld(dir + "/quillmark.lock")) return false; // none runs
  // The running instance may be starting: it holds the lock a moment
  // before it listens.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerTimeoutMs);
  for (;;) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
      const bool ok = PeerIsUs(fd) && WriteAll(fd, Request) && Expect(fd, Reply, AnswerTimeoutMs);
      close(fd);
      return ok;
    }
    close(fd);
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
