#include "platform/registry/Registry.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "platform/registry/RegistryFile.h"

namespace reg {

struct KeyObject {
  std::string Path;
  REGSAM Access;
};

namespace {

KeyObject LocalMachine{"", KEY_ALL_ACCESS};

constexpr const char *DefaultRegistryPath = "/var/lib/brivo/HKEY_LOCAL_MACHINE.reg";
// Rights that change something; asking for any of them needs a writable file.
constexpr REGSAM WriteAccessMask = 0x000D0026;
constexpr size_t MaxValueNameBytes = 16383;
// A lock held longer than this belongs to a stuck process: give up rather
// than hang the caller.
constexpr auto LockTimeout = std::chrono::seconds(10);

std::mutex HandlesMutex;
std::unordered_set<KeyObject *> LiveHandles;

// Copies the state of a handle, or fails for one that is not open.
bool HandleState(HKEY Key, KeyObject &State) {
  if (Key == HKEY_LOCAL_MACHINE) {
    State = LocalMachine;
    return true;
  }
  std::lock_guard<std::mutex> Guard(HandlesMutex);
  if (!LiveHandles.count(Key)) return false;
  State = *Key;
  return true;
}

HKEY NewHandle(std::string Path, REGSAM Access) {
  auto *K = new KeyObject{std::move(Path), Access};
  std::lock_guard<std::mutex> Guard(HandlesMutex);
  LiveHandles.insert(K);
  return K;
}

LONG ResolvePath(const KeyObject &Parent, const char *SubKey, std::string &Path) {
  std::string_view Sub = SubKey ? SubKey : "";
  if (!IsValidKeyPath(Sub)) return ERROR_INVALID_PARAMETER;
  Path = Parent.Path;
  if (!Sub.empty()) {
    if (!Path.empty()) Path += '\\';
    Path += Sub;
  }
  return ERROR_SUCCESS;
}

std::string DirectoryOf(const std::string &File) {
  size_t Slash = File.rfind('/');
  if (Slash == std::string::npos) return ".";
  return Slash == 0 ? "/" : File.substr(0, Slash);
}

bool MakeDirectories(const std::string &Dir) {
  struct stat St;
  for (size_t Pos = 1; Pos <= Dir.size(); ++Pos) {
    if (Pos < Dir.size() && Dir[Pos] != '/') continue;
    std::string Part = Dir.substr(0, Pos);
    if (mkdir(Part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return stat(Dir.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

// The file is replaced by renaming, so what counts is its folder.
bool LocationWritable(const std::string &File) {
  return faccessat(AT_FDCWD, DirectoryOf(File).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

class FileLock {
public:
  FileLock() = default;
  FileLock(const FileLock &) = delete;
  FileLock &operator=(const FileLock &) = delete;
  ~FileLock() {
    if (FFd >= 0) close(FFd); // releases the lock
  }

  LONG Acquire(const std::string &LockPath, bool Exclusive) {
    // Readers never create the lock file: reading leaves no trace.
    const int Flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (Exclusive ? O_CREAT : 0);
    FFd = open(LockPath.c_str(), Flags, 0644);
    struct stat St;
    if (FFd < 0 || fstat(FFd, &St) != 0 || !S_ISREG(St.st_mode)) return ERROR_ACCESS_DENIED;
    const auto Deadline = std::chrono::steady_clock::now() + LockTimeout;
    auto Pause = std::chrono::microseconds(200);
    while (flock(FFd, (Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() > Deadline)
        return ERROR_LOCK_VIOLATION;
      std::this_thread::sleep_for(Pause);
      Pause = std::min(Pause * 2, std::chrono::microseconds(20000));
    }
    return ERROR_SUCCESS;
  }

private:
  int FFd = -1;
};

enum TLoadResult : uint8_t { lrLoaded, lrUnparsable, lrUnreadable };

// A missing file is an empty hive. Anything but a regular file of at most
// MaxRegistryFileBytes that parses in full is unparsable.
TLoadResult LoadHive(const std::string &File, RegHive &Hive) {
  Hive.Keys.clear();
  // Non-blocking, so that a FIFO put in the file's place cannot hang us.
  int Fd = open(File.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (Fd < 0) return errno == ENOENT ? lrLoaded : lrUnreadable;
  struct stat St;
  if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode) || uint64_t(St.st_size) > MaxRegistryFileBytes) {
    close(Fd);
    return lrUnparsable;
  }
  std::string Text;
  Text.resize(size_t(St.st_size) + 1); // one byte more shows a file that grew past the limit
  size_t Got = 0;
  for (;;) {
    if (Got == Text.size()) {
      if (Got > MaxRegistryFileBytes) break;
      Text.resize(std::min<size_t>(Text.size() * 2 + 64, MaxRegistryFileBytes + 1));
    }
    ssize_t N = read(Fd, Text.data() + Got, Text.size() - Got);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) {
      close(Fd);
      return lrUnreadable;
    }
    if (N == 0) break;
    Got += size_t(N);
  }
  close(Fd);
  if (Got > MaxRegistryFileBytes) return lrUnparsable;
  Text.resize(Got);
  return ParseRegistryText(Text, Hive) ? lrLoaded : lrUnparsable;
}

bool WriteAll(int Fd, const std::string &Text) {
  size_t Done = 0;
  while (Done < Text.size()) {
    ssize_t N = write(Fd, Text.data() + Done, Text.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    Done += size_t(N);
  }
  return true;
}

// Writes the hive to "<file>.tmp" and renames it over the file: readers see
// either the old file or the new one, whole.
LONG SaveHive(const std::string &File, const RegHive &Hive) {
  std::string Text = FormatRegistryText(Hive);
  if (Text.size() > MaxRegistryFileBytes) return ERROR_NOT_ENOUGH_QUOTA;
  std::string Temp = File + ".tmp";
  struct stat Old;
  bool HaveOld = stat(File.c_str(), &Old) == 0 && S_ISREG(Old.st_mode);
  unlink(Temp.c_str()); // left by a writer that died; we hold the lock
  int Fd = open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (Fd < 0) return ERROR_ACCESS_DENIED;
  // The new file keeps the old one's mode and owner; a first file is
  // readable by everyone, like the registry it stands for.
  bool Ok = fchmod(Fd, HaveOld ? Old.st_mode & 0777 : 0644) == 0;
  if (Ok && HaveOld && fchown(Fd, Old.st_uid, Old.st_gid) != 0) {
    // Only a privileged process can hand a file to someone else; the
    // content matters more than the owner.
  }
  Ok = Ok && WriteAll(Fd, Text) && fsync(Fd) == 0;
  Ok = close(Fd) == 0 && Ok;
  if (!Ok || rename(Temp.c_str(), File.c_str()) != 0) {
    unlink(Temp.c_str());
    return ERROR_CANTWRITE;
  }
  // The rename itself must reach the disk too.
  int DirFd = open(DirectoryOf(File).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DirFd >= 0) {
    fsync(DirFd);
    close(DirFd);
  }
  return ERROR_SUCCESS;
}

// A consistent view for readers; a file that cannot be read or parsed reads
// as empty.
void ReadHive(RegHive &Hive) {
  std::string File = RegistryFilePath();
  FileLock Lock;
  // Without the lock (no writer has run yet, or it timed out) the read is
  // still whole, because writers replace the file by renaming.
  Lock.Acquire(File + ".lock", false);
  if (LoadHive(File, Hive) != lrLoaded) Hive.Keys.clear();
}

// One locked read-change-write. Edit returns an error code and sets Changed
// when the hive must be written.
LONG ChangeHive(const std::function<LONG(RegHive &, bool &)> &Edit) {
  std::string File = RegistryFilePath();
  FileLock Lock;
  if (LONG R = Lock.Acquire(File + ".lock", true); R != ERROR_SUCCESS) return R;
  RegHive Hive;
  switch (LoadHive(File, Hive)) {
  case lrLoaded:
    break;
  case lrUnparsable:
    return ERROR_BADDB;
  case lrUnreadable:
    return ERROR_CANTREAD;
  }
  bool Changed = false;
  LONG R = Edit(Hive, Changed);
  if (R != ERROR_SUCCESS || !Changed) return R;
  return SaveHive(File, Hive);
}

} // namespace

const HKEY HKEY_LOCAL_MACHINE = &LocalMachine;

std::string FormatRegMessage(const char *Text, const std::string &Arg) {
  std::string S = Text;
  size_t Pos = S.find("%s");
  if (Pos != std::string::npos) S.replace(Pos, 2, Arg);
  return S;
}

std::string RegistryFilePath() {
  const char *Env = std::getenv("BRIVO_REGISTRY");
  return Env && *Env ? Env : DefaultRegistryPath;
}

LONG RegCreateKeyExA(HKEY Key, const char *SubKey, DWORD Reserved, char *Class, DWORD Options,
                     REGSAM Desired, void *SecurityAttributes, PHKEY Result, DWORD *Disposition) {
  if (!Result) return ERROR_INVALID_PARAMETER;
  *Result = nullptr;
  KeyObject Parent;
  if (!HandleState(Key, Parent)) return ERROR_INVALID_HANDLE;
  if (Options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
  std::string Path;
  if (LONG R = ResolvePath(Parent, SubKey, Path); R != ERROR_SUCCESS) return R;
  if (Path != Parent.Path && !(Parent.Access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;

  std::string File = RegistryFilePath();
  if (!MakeDirectories(DirectoryOf(File)) || !LocationWritable(File)) return ERROR_ACCESS_DENIED;
  DWORD Disp = REG_OPENED_EXISTING_KEY;
  LONG R = ChangeHive([&](RegHive &Hive, bool &Changed) {
    if (!Hive.KeyExists(Path)) {
      Hive.AddKey(Path);
      Changed = true;
      Disp = REG_CREATED_NEW_KEY;
    }
    return ERROR_SUCCESS;
  });
  if (R != ERROR_SUCCESS) return R;
  *Result = NewHandle(std::move(Path), Desired);
  if (Disposition) *Disposition = Disp;
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY Key, const char *SubKey, DWORD Options, REGSAM Desired, PHKEY Result) {
  if (!Result) return ERROR_INVALID_PARAMETER;
  *Result = nullptr;
  KeyObject Parent;
  if (!HandleState(Key, Parent)) return ERROR_INVALID_HANDLE;
  std::string Path;
  if (LONG R = ResolvePath(Parent, SubKey, Path); R != ERROR_SUCCESS) return R;
  RegHive Hive;
  ReadHive(Hive);
  if (!Hive.KeyExists(Path)) return ERROR_FILE_NOT_FOUND;
  if ((Desired & WriteAccessMask) && !LocationWritable(RegistryFilePath()))
    return ERROR_ACCESS_DENIED;
  *Result = NewHandle(std::move(Path), Desired);
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY Key, const char *ValueName, DWORD Reserved, DWORD Type, const BYTE *Data,
                    DWORD DataSize) {
  KeyObject K;
  if (!HandleState(Key, K)) return ERROR_INVALID_HANDLE;
  if (!(K.Access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::string_view Name = ValueName ? ValueName : "";
  if (Name.size() > MaxValueNameBytes || !IsValidValueName(Name) || (!Data && DataSize))
    return ERROR_INVALID_PARAMETER;
  if (DataSize > MaxRegistryFileBytes) return ERROR_NOT_ENOUGH_QUOTA;
  std::vector<uint8_t> Bytes(Data, Data + DataSize);
  return ChangeHive([&](RegHive &Hive, bool &Changed) {
    if (!Hive.KeyExists(K.Path)) return ERROR_KEY_DELETED;
    Hive.AddKey(K.Path).SetValue(Name, Type, std::move(Bytes));
    Changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegQueryValueExA(HKEY Key, const char *ValueName, DWORD *Reserved, DWORD *Type, BYTE *Data,
                      DWORD *DataSize) {
  KeyObject K;
  if (!HandleState(Key, K)) return ERROR_INVALID_HANDLE;
  if (!(K.Access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (Data && !DataSize) return ERROR_INVALID_PARAMETER;
  RegHive Hive;
  ReadHive(Hive);
  if (!Hive.KeyExists(K.Path)) return ERROR_KEY_DELETED;
  const RegKey *Found = Hive.FindKey(K.Path);
  const RegValue *V = Found ? Found->FindValue(ValueName ? ValueName : "") : nullptr;
  if (!V) return ERROR_FILE_NOT_FOUND;
  if (Type) *Type = V->Type;
  DWORD Size = DWORD(V->Data.size());
  if (Data) {
    if (*DataSize < Size) {
      *DataSize = Size;
      return ERROR_MORE_DATA;
    }
    if (Size) std::memcpy(Data, V->Data.data(), Size);
  }
  if (DataSize) *DataSize = Size;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY Key) {
  if (Key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> Guard(HandlesMutex);
    if (!LiveHandles.erase(Key)) return ERROR_INVALID_HANDLE;
  }
  delete Key;
  return ERROR_SUCCESS;
}

} // namespace reg
