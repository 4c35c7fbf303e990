#include "platform/kernel/FileReplace.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kernel {

namespace {

[[noreturn]] void Fail(TFileReplaceStage Stage, const std::string &FileName, int Error,
                       const char *Verb = "create") {
  const std::string why = std::strerror(Error);
  switch (Stage) {
  case frsCreate:
    throw EFileReplaceError(Stage,
                            std::string("Cannot ") + Verb + " file \"" + FileName + "\". " + why);
  case frsInPlace:
    throw EFileReplaceError(Stage,
                            "Cannot write file \"" + FileName +
                                "\"; it was being overwritten in place and may be damaged. " + why);
  default:
    throw EFileReplaceError(Stage, "Cannot write file \"" + FileName + "\". " + why);
  }
}

std::string FolderOf(const std::string &Path) {
  const size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : Path.substr(0, slash);
}

// The file a chain of symbolic links ends in; the path itself when it is no
// link. A loop ends after as many steps as the system allows and lets the
// open or rename report it.
std::string FollowLinks(std::string Path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (lstat(Path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = readlink(Path.c_str(), buf.data(), buf.size());
    if (n <= 0 || size_t(n) >= buf.size()) break;
    const std::string link(buf.data(), size_t(n));
    Path = link[0] == '/' ? link : FolderOf(Path) + "/" + link;
  }
  return Path;
}

// The umask without changing it: other threads may be creating files.
mode_t CurrentUmask() {
  if (std::FILE *f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof(line), f))
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return mode_t(mask);
  }
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

bool WriteAllAt(int Fd, const uint8_t *Data, size_t Count, off_t Offset) {
  while (Count > 0) {
    const ssize_t n = pwrite(Fd, Data, Count, Offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    Data += n;
    Count -= size_t(n);
    Offset += n;
  }
  return true;
}

// A buffered stream on the new file whose errors name the user's file.
class TNewFileStream : public TStream {
public:
  TNewFileStream(int Fd, const std::string &FileName) : FFd(Fd), FFileName(FileName) {
    FBuffer.reserve(BufferSize);
  }
  int64_t Read(void *Buffer, int64_t Count) override {
    if (Count <= 0) return 0;
    FlushBuffer();
    ssize_t n;
    do
      n = pread(FFd, Buffer, size_t(Count), FPos);
    while (n < 0 && errno == EINTR);
    if (n < 0) Fail(frsWrite, FFileName, errno);
    FPos += n;
    return n;
  }
  int64_t Write(const void *Buffer, int64_t Count) override {
    if (Count <= 0) return 0;
    if (FPos != FBufferStart + int64_t(FBuffer.size())) FlushBuffer();
    if (FBuffer.empty()) FBufferStart = FPos;
    const auto *p = static_cast<const uint8_t *>(Buffer);
    if (size_t(Count) >= DirectWriteSize) {
      FlushBuffer();
      WriteOut(p, size_t(Count), FPos);
    } else {
      if (FBuffer.size() + size_t(Count) > BufferSize) {
        FlushBuffer();
        FBufferStart = FPos;
      }
      FBuffer.insert(FBuffer.end(), p, p + Count);
    }
    FPos += Count;
    return Count;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPos : GetSize();
    if (base + Offset < 0) return -1;
    FPos = base + Offset;
    return FPos;
  }
  int64_t GetSize() override {
    FlushBuffer();
    struct stat st;
    if (fstat(FFd, &st) != 0) Fail(frsWrite, FFileName, errno);
    return int64_t(st.st_size);
  }
  // Everything on the disk.
  void Finish() {
    FlushBuffer();
    if (fsync(FFd) != 0) Fail(frsWrite, FFileName, errno);
  }

private:
  static constexpr size_t BufferSize = size_t(1) << 16;
  // Writes this large come from a writer's own buffer or the pixel memory:
  // they go to the file as they are, not copied once more into this buffer.
  static constexpr size_t DirectWriteSize = size_t(1) << 14;
  // Large files are pushed to the disk while they are written, so that the
  // final sync has little left to wait for.
  static constexpr int64_t WriteBehindStep = int64_t(8) << 20;

  void FlushBuffer() {
    if (FBuffer.empty()) return;
    WriteOut(FBuffer.data(), FBuffer.size(), FBufferStart);
    FBuffer.clear();
  }
  // A large block goes in steps too, so that the disk writes the first
  // step while the next is copied instead of all of it waiting for the sync.
  void WriteOut(const uint8_t *Data, size_t Count, int64_t Offset) {
    while (Count > 0) {
      const size_t n = size_t(std::min<int64_t>(int64_t(Count), WriteBehindStep - FUnsynced));
      if (!WriteAllAt(FFd, Data, n, off_t(Offset))) Fail(frsWrite, FFileName, errno);
      Data += n;
      Count -= n;
      Offset += int64_t(n);
      if ((FUnsynced += int64_t(n)) >= WriteBehindStep) {
        FUnsynced = 0;
        sync_file_range(FFd, 0, 0, SYNC_FILE_RANGE_WRITE);
      }
    }
  }

  int FFd;
  const std::string &FFileName;
  std::vector<uint8_t> FBuffer;
  int64_t FBufferStart = 0, FPos = 0, FUnsynced = 0;
};

class TFd {
public:
  explicit TFd(int Fd) : FFd(Fd) {}
  TFd(const TFd &) = delete;
  TFd &operator=(const TFd &) = delete;
  ~TFd() {
    if (FFd >= 0) close(FFd);
  }
  int Get() const { return FFd; }
  // Closes now; false (errno set) when the close reports a lost write.
  bool Close() {
    const int fd = FFd;
    FFd = -1;
    return close(fd) == 0;
  }

private:
  int FFd;
};

void WriteInPlace(const std::string &Target, const std::string &FileName,
                  const TFileContentWriter &Write) {
  TMemoryStream content;
  Write(content);
  const std::vector<uint8_t> &bytes = content.Data();
  TFd fd(open(Target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st;
  if (fd.Get() < 0) Fail(frsCreate, FileName, errno);
  if (fstat(fd.Get(), &st) != 0) Fail(frsCreate, FileName, errno);
  if (!S_ISREG(st.st_mode)) Fail(frsCreate, FileName, EINVAL);
  // Claim the room first: a full disk is found before a byte is overwritten.
  if (off_t(bytes.size()) > st.st_size &&
      fallocate(fd.Get(), FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) != 0 &&
      (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
    Fail(frsWrite, FileName, errno);
  if (!WriteAllAt(fd.Get(), bytes.data(), bytes.size(), 0) ||
      ftruncate(fd.Get(), off_t(bytes.size())) != 0 || fsync(fd.Get()) != 0 || !fd.Close())
    Fail(frsInPlace, FileName, errno);
}

bool IsSpecial(mode_t Mode) {
  return S_ISCHR(Mode) || S_ISBLK(Mode) || S_ISFIFO(Mode) || S_ISSOCK(Mode);
}

// Writes to a pipe report a reader that went away as EPIPE instead of
// ending the process: SIGPIPE is held for this thread and a pending one
// taken back afterwards.
class TNoSigPipe {
public:
  TNoSigPipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    FWasPending = sigpending(&FPending) == 0 && sigismember(&FPending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &FOld);
  }
  TNoSigPipe(const TNoSigPipe &) = delete;
  TNoSigPipe &operator=(const TNoSigPipe &) = delete;
  ~TNoSigPipe() {
    sigset_t pipe, now;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (!FWasPending && sigpending(&now) == 0 && sigismember(&now, SIGPIPE)) {
      const timespec zero{0, 0};
      sigtimedwait(&pipe, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
  }

private:
  sigset_t FOld, FPending;
  bool FWasPending = false;
};

// A device, FIFO or socket is written through and stays what it is. A FIFO's
// open waits for a reader, as a shell's redirection does; other nodes open
// without waiting (a serial line's carrier) and are then written blocking.
// Returns false when the name turned into a regular file meanwhile.
bool WriteThrough(const std::string &FileName, const std::vector<uint8_t> &Bytes) {
  struct stat st;
  if (stat(FileName.c_str(), &st) != 0) Fail(frsCreate, FileName, errno, "open");
  const bool fifo = S_ISFIFO(st.st_mode);
  TFd fd(open(FileName.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (fifo ? 0 : O_NONBLOCK)));
  if (fd.Get() < 0) Fail(frsCreate, FileName, errno, "open");
  if (fstat(fd.Get(), &st) != 0) Fail(frsCreate, FileName, errno, "open");
  if (!IsSpecial(st.st_mode)) return false;
  if (!fifo) {
    const int flags = fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
      Fail(frsCreate, FileName, errno, "open");
  }
  TNoSigPipe noSigPipe;
  const uint8_t *p = Bytes.data();
  size_t left = Bytes.size();
  while (left > 0) {
    const ssize_t n = write(fd.Get(), p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(frsWrite, FileName, n == 0 ? EIO : errno);
    p += n;
    left -= size_t(n);
  }
  // A disk is synced like a file; character devices and pipes have nothing to sync.
  if (S_ISBLK(st.st_mode) && fsync(fd.Get()) != 0) Fail(frsWrite, FileName, errno);
  if (!fd.Close()) Fail(frsWrite, FileName, errno);
  return true;
}

// "/proc/self/fd/N": the name by which an unnamed file can be linked.
std::string ProcFdPath(int Fd) {
  return "/proc/self/fd/" + std::to_string(Fd);
}

std::string RandomSuffix() {
  static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t bytes[6];
  if (getrandom(bytes, sizeof(bytes), GRND_NONBLOCK) != ssize_t(sizeof(bytes))) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t seed = uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 20) ^ uint64_t(getpid());
    for (uint8_t &b : bytes) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      b = uint8_t(seed >> 56);
    }
  }
  std::string out;
  for (const uint8_t b : bytes)
    out += chars[b % (sizeof(chars) - 1)];
  return out;
}

} // namespace

void ReplaceFile(const std::string &FileName, const TFileContentWriter &Write,
                 const TFileReplaceOptions &Options) {
  // What the name stands for now: a device, FIFO or socket is written
  // through (or refused), never removed or replaced; a folder stays one.
  struct stat node {};
  const bool found = (Options.FollowSymlinks ? stat(FileName.c_str(), &node)
                                             : lstat(FileName.c_str(), &node)) == 0;
  if (!found && errno == ELOOP) Fail(frsCreate, FileName, errno);
  if (found && S_ISDIR(node.st_mode)) Fail(frsCreate, FileName, EISDIR);
  if (found && IsSpecial(node.st_mode)) {
    if (!Options.AllowInPlace)
      throw EFileReplaceError(frsCreate,
                              "Cannot write file \"" + FileName + "\". It is not a regular file");
    TMemoryStream content;
    Write(content);
    if (WriteThrough(FileName, content.Data())) return;
    // It became a regular file meanwhile: replace that, with the same bytes.
    return ReplaceFile(
        FileName,
        [&](TStream &S) { S.WriteBuffer(content.Data().data(), int64_t(content.Data().size())); },
        Options);
  }

  const std::string target = Options.FollowSymlinks ? FollowLinks(FileName) : FileName;
  struct stat old {};
  const bool existing = lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const auto inPlace = [&] {
    return existing && Options.AllowInPlace &&
           faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
  };
  if (old.st_nlink > 1 && inPlace()) return WriteInPlace(target, FileName, Write);

  const std::string folder = FolderOf(target);
  const size_t slash = target.rfind('/');
  const std::string prefix = (slash == std::string::npos ? std::string() : folder + "/") + "." +
                             target.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
  // The new file has no name while it is written, where the file system
  // allows that (and /proc can name it later): a killed save leaves nothing
  // behind. Elsewhere it gets its temporary name at once.
  std::string temp;
  bool unnamed = false;
  int newFd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (newFd >= 0 && access(ProcFdPath(newFd).c_str(), F_OK) == 0) {
    unnamed = true;
  } else {
    if (newFd >= 0) close(newFd);
    temp = prefix + "XXXXXX";
    newFd = mkostemp(temp.data(), O_CLOEXEC);
  }
  TFd fd(newFd);
  if (fd.Get() < 0) {
    const int error = errno;
    // A folder that refuses new files: a writable file can still be saved.
    if ((error == EACCES || error == EPERM) && inPlace())
      return WriteInPlace(target, FileName, Write);
    Fail(frsCreate, FileName, error);
  }
  bool done = false;
  struct TRemoveUnlessDone {
    const std::string &Temp;
    const bool &Done;
    ~TRemoveUnlessDone() {
      if (!Done && !Temp.empty()) unlink(Temp.c_str());
    }
  } cleanup{temp, done};

  const mode_t mode =
      existing ? old.st_mode & 01777
               : Options.NewFileMode & 0777 & (Options.NewFileModeUmasked ? ~CurrentUmask() : 0777);
  if (fchmod(fd.Get(), mode) != 0) Fail(frsCreate, FileName, errno);
  if (existing) {
    struct stat mine;
    if (fstat(fd.Get(), &mine) == 0 && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
        fchown(fd.Get(), old.st_uid, old.st_gid) != 0) {
      // Only a privileged process can give a file away: write the file
      // itself, which keeps its owner, where that is allowed.
      if (inPlace()) {
        fd.Close();
        if (!temp.empty()) unlink(temp.c_str());
        done = true;
        return WriteInPlace(target, FileName, Write);
      }
    }
  }
  {
    TNewFileStream stream(fd.Get(), FileName);
    Write(stream);
    stream.Finish();
  }
  if (unnamed) {
    // Named only now, synced, and renamed over the target at once.
    const std::string source = ProcFdPath(fd.Get());
    for (int attempt = 0;; ++attempt) {
      std::string name = prefix + RandomSuffix();
      if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temp = std::move(name);
        break;
      }
      if (errno != EEXIST || attempt == 100) Fail(frsReplace, FileName, errno);
    }
  }
  if (!fd.Close()) Fail(frsWrite, FileName, errno);
  if (std::rename(temp.c_str(), target.c_str()) != 0) Fail(frsReplace, FileName, errno);
  done = true;
  // Make the rename itself durable; a failure here loses nothing.
  TFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) fsync(dir.Get());
}

} // namespace kernel
