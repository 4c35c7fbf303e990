#include "platform/kernel/FileReplace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kernel {

namespace {

[[noreturn]] void Fail(TFileReplaceStage Stage, const std::string &FileName, int Error) {
  const std::string why = std::strerror(Error);
  switch (Stage) {
  case frsCreate:
    throw EFileReplaceError(Stage, "Cannot create file \"" + FileName + "\". " + why);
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

} // namespace

void ReplaceFile(const std::string &FileName, const TFileContentWriter &Write,
                 const TFileReplaceOptions &Options) {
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
  std::string temp = (slash == std::string::npos ? std::string() : folder + "/") + "." +
                     target.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
  TFd fd(mkostemp(temp.data(), O_CLOEXEC));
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
      if (!Done) unlink(Temp.c_str());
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
        unlink(temp.c_str());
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
  if (!fd.Close()) Fail(frsWrite, FileName, errno);
  if (std::rename(temp.c_str(), target.c_str()) != 0) Fail(frsReplace, FileName, errno);
  done = true;
  // Make the rename itself durable; a failure here loses nothing.
  TFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) fsync(dir.Get());
}

} // namespace kernel
