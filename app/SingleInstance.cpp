/*
 * Lets one instance per user run and a later start reach it: an flock on a file decides who runs,
 * and a Unix socket in the same folder carries the request. The running side calls Acquire, then
 * Listen, whose notifier has Answer called from Qt's event loop. The other side calls Recall,
 * which sends the request line and waits for the reply line. Where the folder or lock file cannot
 * be had, Acquire still lets the program start, only without this meeting point.
 */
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

// A real folder, not a symbolic link (lstat does not follow one), owned by us and closed to group
// and others: mode 0700 passes, 0750 leaves 050 under the mask and fails.
bool PrivateFolder(const std::string &Path) {
  struct stat St;
  return lstat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode) && St.st_uid == getuid() &&
         (St.st_mode & 077) == 0;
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
  ucred Cred{};
  socklen_t Len = sizeof Cred;
  return getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &Cred, &Len) == 0 && Cred.uid == getuid();
}

// Reads until Want has come or the time is up.
bool Expect(int Fd, const char *Want, int TimeoutMs) {
  const size_t Size = std::strlen(Want);
  std::string Got;
  const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (Got.size() < Size) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
        End - std::chrono::steady_clock::now());
    if (Left.count() <= 0) return false;
    pollfd P{Fd, POLLIN, 0};
    if (poll(&P, 1, int(Left.count())) <= 0) return false;
    char Buffer[16];
    // Asks for no more than is still missing: with 3 of the 7 bytes of "recall\n" in, at most 4
    // are read.
    const ssize_t N = read(Fd, Buffer, std::min(sizeof Buffer, Size - Got.size()));
    if (N <= 0) return false;
    Got.append(Buffer, size_t(N));
  }
  return Got == Want;
}

bool WriteAll(int Fd, const char *Text) {
  size_t Left = std::strlen(Text);
  while (Left > 0) {
    // MSG_NOSIGNAL makes a peer that has gone an error here instead of a SIGPIPE that would end
    // the program.
    const ssize_t N = send(Fd, Text, Left, MSG_NOSIGNAL);
    if (N <= 0) return false;
    Text += N;
    Left -= size_t(N);
  }
  return true;
}

// Whether a running instance holds the lock file.
bool LockHeld(const std::string &Path) {
  const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (Fd < 0) return false;
  // Probes with a shared lock, so that probes do not exclude each other while the owner's
  // exclusive lock refuses them. If the probe gets the lock, close gives it back.
  const bool Held = flock(Fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(Fd);
  return Held;
}

} // namespace

std::string TSingleInstance::Folder() {
  if (const char *Runtime = std::getenv("XDG_RUNTIME_DIR"); Runtime && *Runtime) {
    if (PrivateFolder(Runtime)) return Runtime;
  }
  const std::string Own = "/tmp/quillmark-" + std::to_string(getuid());
  // A folder left from an earlier run is fine, but it may also be somebody else's, so it is
  // checked below either way.
  if (mkdir(Own.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return PrivateFolder(Own) ? Own : std::string();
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

// False only when another instance holds the lock; other failures return true, so the tool still
// starts.
bool TSingleInstance::Acquire() {
  const std::string Dir = Folder();
  if (Dir.empty()) return true; // nowhere safe to meet: every start runs on its own
  const std::string LockPath = Dir + "/quillmark.lock";
  // O_CLOEXEC keeps the descriptor out of programs started from here, which would otherwise hold
  // the lock on after we end.
  const int Fd = open(LockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (Fd < 0) return true;
  if (flock(Fd, LOCK_EX | LOCK_NB) != 0) {
    close(Fd);
    return errno != EWOULDBLOCK;
  }
  FLock = Fd;
  // The lock is ours: a socket left there is from an instance that died.
  FSocketPath = SocketPathIn(Dir);
  // bind fails on a path that exists, so the leftover must go first.
  unlink(FSocketPath.c_str());
  sockaddr_un Address;
  if (!SocketAddress(FSocketPath, Address)) return true;
  FSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (FSocket < 0) return true;
  const mode_t OldMask = umask(077); // owner-only from its creation on
  const bool Bound = bind(FSocket, reinterpret_cast<sockaddr *>(&Address), sizeof Address) == 0;
  umask(OldMask);
  // The mask makes bind create the socket file with at most 0700; chmod takes it to 0600. If a
  // step fails the lock is kept, and later starts merely get no answer.
  if (!Bound || chmod(FSocketPath.c_str(), 0600) != 0 || listen(FSocket, 4) != 0) {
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
    // The listening socket is non-blocking, which ends the loop once the queue is empty.
    const int Fd = accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (Fd < 0) return; // none waiting
    // A short wait: a caller that connects and says nothing cannot hold
    // the tool up for long.
    const bool Asked = PeerIsUs(Fd) && Expect(Fd, Request, 500);
    if (Asked) WriteAll(Fd, Reply);
    close(Fd);
    // Called after the reply and the close, so the caller does not wait for as long as the
    // callback runs.
    if (Asked && FOnRecall) FOnRecall();
  }
}

bool TSingleInstance::Recall() {
  const std::string Dir = Folder();
  sockaddr_un Address;
  if (!SocketAddress(SocketPathIn(Dir), Address)) return false;
  if (!LockHeld(Dir + "/quillmark.lock")) return false; // none runs
  // The running instance may be starting: it holds the lock a moment
  // before it listens.
  const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerTimeoutMs);
  for (;;) {
    // A new socket for each try, as one whose connect failed cannot be relied on for another.
    const int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0) return false;
    if (connect(Fd, reinterpret_cast<sockaddr *>(&Address), sizeof Address) == 0) {
      const bool Ok = PeerIsUs(Fd) && WriteAll(Fd, Request) && Expect(Fd, Reply, AnswerTimeoutMs);
      close(Fd);
      return Ok;
    }
    close(Fd);
    if (std::chrono::steady_clock::now() >= End) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
