#include "platform/registry/Registry.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "platform/kernel/FileReplace.h"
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

std::mutex HandlesMutex;
std::unordered_set<KeyObject *> LiveHandles;

// Copies the state of a handle, or fails for one that is not open.
bool HandleState(HKEY Key, KeyObject &State) {
  if (Key == HKEY_LOCAL_MACHINE) {
    State = LocalMachine;
    return true;
  }
  std::lock_guard<std::mutex> guard(HandlesMutex);
  if (!LiveHandles.count(Key)) return false;
  State = *Key;
  return true;
}

HKEY NewHandle(std::string Path, REGSAM Access) {
  auto *k = new KeyObject{std::move(Path), Access};
  std::lock_guard<std::mutex> guard(HandlesMutex);
  LiveHandles.insert(k);
  return k;
}

LONG ResolvePath(const KeyObject &Parent, const char *SubKey, std::string &Path) {
  std::string_view sub = SubKey ? SubKey : "";
  if (!IsValidKeyPath(sub)) return ERROR_INVALID_PARAMETER;
  Path = Parent.Path;
  if (!sub.empty()) {
    if (!Path.empty()) Path += '\\';
    Path += sub;
  }
  return ERROR_SUCCESS;
}

std::string DirectoryOf(const std::string &File) {
  size_t slash = File.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : File.substr(0, slash);
}

bool MakeDirectories(const std::string &Dir) {
  struct stat st;
  for (size_t pos = 1; pos <= Dir.size(); ++pos) {
    if (pos < Dir.size() && Dir[pos] != '/') continue;
    std::string part = Dir.substr(0, pos);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  if (stat(Dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) errno = ENOTDIR; // a file in the folder's place
  return S_ISDIR(st.st_mode);
}

// The file is replaced by renaming, so what counts is its folder.
bool LocationWritable(const std::string &File) {
  return faccessat(AT_FDCWD, DirectoryOf(File).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// What a user who may not write in Dir can do about it: where the folder
// is shared through a group (group-writable, not root's group), join it.
std::string WriteAdvice(const std::string &Dir) {
  struct stat st;
  std::vector<char> userBuf(4096), groupBuf(4096);
  passwd userEntry;
  group groupEntry;
  passwd *pw = nullptr;
  group *gr = nullptr;
  if (stat(Dir.c_str(), &st) == 0 && (st.st_mode & S_IWGRP) && st.st_gid != 0 &&
      getgrgid_r(st.st_gid, &groupEntry, groupBuf.data(), groupBuf.size(), &gr) == 0 &&
      getpwuid_r(geteuid(), &userEntry, userBuf.data(), userBuf.size(), &pw) == 0 && pw && gr)
    return std::string("ask an administrator to run: sudo adduser ") + pw->pw_name + " " +
           gr->gr_name + "; then log in again";
  return "ask an administrator to let this user write there";
}

thread_local std::string LastError;

void SetLastError(const std::string &File, const std::string &Reason) {
  LastError = File + ": " + Reason;
}

std::string ErrnoText(int Error) {
  return std::strerror(Error);
}

int32_t LockWaitLimitMs = 10000;
TLockWaitHook LockWaitHook;

class FileLock {
public:
  FileLock() = default;
  FileLock(const FileLock &) = delete;
  FileLock &operator=(const FileLock &) = delete;
  ~FileLock() { Release(); }

  bool Held() const { return FFd >= 0; }
  void Release() {
    if (FFd >= 0) close(FFd); // releases the lock
    FFd = -1;
  }

  // Waits at most BudgetMs for the exclusive lock, and takes what it waited
  // from the budget. The lock file is made group-writable, as the record is,
  // so that every member of the folder's group can take it.
  LONG Acquire(const std::string &File, int32_t &BudgetMs) {
    const std::string lockPath = File + ".lock";
    FFd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (FFd < 0 && errno == ENOENT) {
      FFd = open(lockPath.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0664);
      if (FFd >= 0)
        (void)fchmod(FFd, 0664);
      else if (errno == EEXIST)
        FFd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
    struct stat st;
    if (FFd < 0 || fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) {
      const int error = FFd < 0 ? errno : EINVAL;
      Release();
      SetLastError(File, "cannot open its lock file " + lockPath + ": " + ErrnoText(error));
      return ERROR_ACCESS_DENIED;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto waited = [&] {
      return int32_t(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    };
    auto delay = std::chrono::microseconds(200);
    int32_t nextReport = 250;
    bool reported = false;
    LONG result = ERROR_SUCCESS;
    while (flock(FFd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || waited() >= BudgetMs) {
        result = ERROR_LOCK_VIOLATION;
        break;
      }
      if (waited() >= nextReport && LockWaitHook) {
        LockWaitHook(File, waited(), LockWaitLimitMs, false);
        reported = true;
        nextReport = waited() + 100;
      }
      std::this_thread::sleep_for(delay);
      delay = std::min(delay * 2, std::chrono::microseconds(20000));
    }
    BudgetMs = std::max(0, BudgetMs - waited());
    if (reported && LockWaitHook) LockWaitHook(File, waited(), LockWaitLimitMs, true);
    if (result != ERROR_SUCCESS) {
      Release();
      const int32_t tenths = (LockWaitLimitMs + 50) / 100;
      // Appended piece by piece: GCC 12 warns falsely about "literal" + string&&.
      std::string why = "another program holds its lock (";
      why += lockPath;
      why += "); gave up after waiting ";
      why += std::to_string(tenths / 10);
      if (tenths % 10) {
        why += '.';
        why += std::to_string(tenths % 10);
      }
      why += " s";
      SetLastError(File, why);
    }
    return result;
  }

private:
  int FFd = -1;
};

enum TLoadResult : uint8_t { lrLoaded, lrUnparsable, lrUnreadable };

// What identifies one version of the file: it is only ever replaced by a new
// file, so a new version has a new inode or a new change time.
struct TFileStamp {
  bool Exists = false;
  dev_t Dev = 0;
  ino_t Ino = 0;
  off_t Size = 0;
  int64_t MTimeNs = 0, CTimeNs = 0;
  bool operator==(const TFileStamp &) const = default;
};

TFileStamp StampOf(const struct stat &St) {
  auto ns = [](const timespec &T) { return int64_t(T.tv_sec) * 1000000000 + T.tv_nsec; };
  return TFileStamp{true, St.st_dev, St.st_ino, St.st_size, ns(St.st_mtim), ns(St.st_ctim)};
}

// The stamp of the file now; Exists false when there is none.
TFileStamp StampNow(const std::string &File) {
  struct stat st;
  return stat(File.c_str(), &st) == 0 ? StampOf(st) : TFileStamp{};
}

// One reading of the file.
struct TParsed {
  TLoadResult Result = lrLoaded;
  std::string Problem; // why it is not lrLoaded, for a person
  TFileStamp Stamp;
  RegHive Hive;
};

// A missing file is an empty hive. Anything but a regular file of at most
// MaxRegistryFileBytes that parses in full is unparsable.
std::unique_ptr<TParsed> LoadHive(const std::string &File) {
  auto p = std::make_unique<TParsed>();
  auto fail = [&](TLoadResult R, std::string Problem) {
    p->Result = R;
    p->Problem = std::move(Problem);
    p->Hive.Keys.clear();
    return std::move(p);
  };
  // Non-blocking, so that a FIFO put in the file's place cannot hang us.
  int fd = open(File.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return p;
    return fail(lrUnreadable, "cannot read it: " + ErrnoText(errno));
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail(lrUnparsable, "it is not a regular file");
  }
  p->Stamp = StampOf(st);
  const std::string tooLarge =
      "it is larger than " + std::to_string(MaxRegistryFileBytes >> 20) + " MiB, the limit";
  if (uint64_t(st.st_size) > MaxRegistryFileBytes) {
    close(fd);
    return fail(lrUnparsable, tooLarge);
  }
  std::string text;
  text.resize(size_t(st.st_size) + 1); // one byte more shows a file that grew past the limit
  size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (got > MaxRegistryFileBytes) break;
      text.resize(std::min<size_t>(text.size() * 2 + 64, MaxRegistryFileBytes + 1));
    }
    ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      return fail(lrUnreadable, "cannot read it: " + ErrnoText(error));
    }
    if (n == 0) break;
    got += size_t(n);
  }
  close(fd);
  if (got > MaxRegistryFileBytes) return fail(lrUnparsable, tooLarge);
  text.resize(got);
  std::string problem;
  if (!ParseRegistryText(text, p->Hive, &problem)) return fail(lrUnparsable, problem);
  return p;
}

std::string SizeLimitReason() {
  return "it would grow past " + std::to_string(MaxRegistryFileBytes >> 20) + " MiB, the limit";
}

// Replaces the file whole: readers see either the old file or the new one.
// Never in place (a crash must not tear it), and a link in the shared folder
// is replaced rather than followed. A first file is readable by everyone and
// writable by the folder's group, whatever the writer's umask, so that every
// member of that group can hand a selection over.
LONG SaveHive(const std::string &File, const RegHive &Hive) {
  std::string text = FormatRegistryText(Hive);
  if (text.size() > MaxRegistryFileBytes) {
    SetLastError(File, SizeLimitReason());
    return ERROR_NOT_ENOUGH_QUOTA;
  }
  kernel::TFileReplaceOptions options;
  options.NewFileMode = 0664;
  options.NewFileModeUmasked = false;
  options.FollowSymlinks = false;
  options.AllowInPlace = false;
  try {
    kernel::ReplaceFile(
        File, [&](TStream &S) { S.WriteBuffer(text.data(), int64_t(text.size())); }, options);
  } catch (const kernel::EFileReplaceError &e) {
    SetLastError(File, e.what());
    return e.Stage() == kernel::frsCreate ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
  } catch (const std::exception &e) {
    SetLastError(File, e.what());
    return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

// The state of the user action open on this thread (see TRegAction).
struct TActionState {
  std::string File;
  int32_t BudgetMs = 0;
  std::unique_ptr<TParsed> Parsed;
  FileLock Lock;
  bool Dirty = false;    // the hive holds changes the file does not
  uint64_t TextSize = 0; // the size of the file the hive gives, once known
  bool SizeKnown = false;
};
thread_local TActionState *Action = nullptr;

LONG WritePending(TActionState &A) {
  if (!A.Dirty || !A.Parsed) return ERROR_SUCCESS;
  A.Dirty = false;
  LONG r = SaveHive(A.File, A.Parsed->Hive);
  if (r == ERROR_SUCCESS)
    A.Parsed->Stamp = StampNow(A.File);
  else
    A.Parsed.reset(); // the file is as it was: read it again
  return r;
}

// The action's state for File: an action that went on to another file (the
// environment changed) writes what it has and starts over.
TActionState *ActionFor(const std::string &File) {
  if (!Action) return nullptr;
  if (Action->File != File) {
    WritePending(*Action);
    Action->Lock.Release();
    Action->Parsed.reset();
    Action->SizeKnown = false;
    Action->File = File;
  }
  return Action;
}

// The file as it is now. Within an action the parse is reused while the
// file is unchanged, or while the action holds the lock (its own changes are
// then the newest).
const TParsed &Current(const std::string &File, std::unique_ptr<TParsed> &Local) {
  TActionState *a = ActionFor(File);
  if (!a) {
    Local = LoadHive(File);
    return *Local;
  }
  if (!a->Parsed || (!(a->Lock.Held() && a->Parsed->Result == lrLoaded) &&
                     !(a->Parsed->Stamp == StampNow(File)))) {
    a->Parsed = LoadHive(File);
    a->SizeKnown = false;
  }
  return *a->Parsed;
}

// A consistent view for readers, without a lock: writers replace the file by
// renaming. A file that cannot be read or parsed reads as empty.
const RegHive &ReadHive(std::unique_ptr<TParsed> &Local) {
  const std::string file = RegistryFilePath();
  const TParsed &p = Current(file, Local);
  if (p.Result != lrLoaded) SetLastError(file, p.Problem);
  return p.Hive;
}

// One locked read-change-write. Edit returns an error code and sets Changed
// when the hive must be written. Within an action it is also given the size
// of the file the hive makes, to check against the limit and keep up to
// date, and the change is written when the action ends unless WriteNow;
// without one Size is null and the write checks the size.
using TEdit = std::function<LONG(RegHive &, bool &Changed, uint64_t *Size)>;
LONG ChangeHive(const TEdit &Edit, bool WriteNow) {
  const std::string file = RegistryFilePath();
  TActionState *a = ActionFor(file);
  FileLock localLock;
  int32_t localBudget = LockWaitLimitMs;
  FileLock &lock = a ? a->Lock : localLock;
  if (!lock.Held()) {
    if (LONG r = lock.Acquire(file, a ? a->BudgetMs : localBudget); r != ERROR_SUCCESS) return r;
    // Another writer may have replaced the file before we had the lock.
    if (a && a->Parsed && !(a->Parsed->Stamp == StampNow(file))) a->Parsed.reset();
  }
  std::unique_ptr<TParsed> local;
  TParsed &p = const_cast<TParsed &>(Current(file, local));
  switch (p.Result) {
  case lrLoaded:
    break;
  case lrUnparsable:
    SetLastError(file, p.Problem + "; the file is left as it is");
    return ERROR_BADDB;
  case lrUnreadable:
    SetLastError(file, p.Problem);
    return ERROR_CANTREAD;
  }
  if (a && !a->SizeKnown) {
    a->TextSize = FormattedTextSize(p.Hive);
    a->SizeKnown = true;
  }
  bool changed = false;
  LONG r = Edit(p.Hive, changed, a ? &a->TextSize : nullptr);
  if (r == ERROR_NOT_ENOUGH_QUOTA) SetLastError(file, SizeLimitReason());
  if (r != ERROR_SUCCESS || !changed) return r;
  if (!a) return SaveHive(file, p.Hive);
  a->Dirty = true;
  return WriteNow ? WritePending(*a) : ERROR_SUCCESS;
}

} // namespace

const HKEY HKEY_LOCAL_MACHINE = &LocalMachine;

std::string FormatRegMessage(const char *Text, const std::string &Arg) {
  std::string s = Text;
  size_t pos = s.find("%s");
  if (pos != std::string::npos) s.replace(pos, 2, Arg);
  return s;
}

std::string RegistryFilePath() {
  const char *env = std::getenv("BRIVO_REGISTRY");
  return env && *env ? env : DefaultRegistryPath;
}

std::string RegLastErrorText() {
  return LastError;
}

TRegAction::TRegAction() : FOwner(Action == nullptr) {
  if (!FOwner) return;
  Action = new TActionState;
  Action->File = RegistryFilePath();
  Action->BudgetMs = LockWaitLimitMs;
}

TRegAction::~TRegAction() {
  if (!FOwner) return;
  WritePending(*Action);
  delete Action;
  Action = nullptr;
}

LONG TRegAction::Commit() {
  return Action ? WritePending(*Action) : ERROR_SUCCESS;
}

void SetLockWaitLimit(int32_t Milliseconds) {
  LockWaitLimitMs = std::max(0, Milliseconds);
}

void SetLockWaitHook(TLockWaitHook Hook) {
  LockWaitHook = std::move(Hook);
}

LONG RegCreateKeyExA(HKEY Key, const char *SubKey, DWORD Reserved, char *Class, DWORD Options,
                     REGSAM Desired, void *SecurityAttributes, PHKEY Result, DWORD *Disposition) {
  LastError.clear();
  if (!Result) return ERROR_INVALID_PARAMETER;
  *Result = nullptr;
  KeyObject parent;
  if (!HandleState(Key, parent)) return ERROR_INVALID_HANDLE;
  if (Options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
  std::string path;
  if (LONG r = ResolvePath(parent, SubKey, path); r != ERROR_SUCCESS) return r;
  if (path != parent.Path && !(parent.Access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;

  std::string file = RegistryFilePath();
  const std::string dir = DirectoryOf(file);
  if (!MakeDirectories(dir)) {
    SetLastError(file, "its folder " + dir + " cannot be created: " + ErrnoText(errno));
    return ERROR_ACCESS_DENIED;
  }
  if (!LocationWritable(file)) {
    SetLastError(file,
                 "this user may not write in the folder " + dir + " (" + WriteAdvice(dir) + ")");
    return ERROR_ACCESS_DENIED;
  }
  DWORD disp = REG_OPENED_EXISTING_KEY;
  LONG r = ChangeHive(
      [&](RegHive &Hive, bool &Changed, uint64_t *Size) {
        if (!Hive.KeyExists(path)) {
          if (Size) *Size += FormattedSectionSize(path);
          Hive.AddKey(path);
          Changed = true;
          disp = REG_CREATED_NEW_KEY;
        }
        return ERROR_SUCCESS;
      },
      true);
  if (r != ERROR_SUCCESS) return r;
  *Result = NewHandle(std::move(path), Desired);
  if (Disposition) *Disposition = disp;
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY Key, const char *SubKey, DWORD Options, REGSAM Desired, PHKEY Result) {
  LastError.clear();
  if (!Result) return ERROR_INVALID_PARAMETER;
  *Result = nullptr;
  KeyObject parent;
  if (!HandleState(Key, parent)) return ERROR_INVALID_HANDLE;
  std::string path;
  if (LONG r = ResolvePath(parent, SubKey, path); r != ERROR_SUCCESS) return r;
  std::unique_ptr<TParsed> local;
  if (!ReadHive(local).KeyExists(path)) return ERROR_FILE_NOT_FOUND;
  if ((Desired & WriteAccessMask) && !LocationWritable(RegistryFilePath()))
    return ERROR_ACCESS_DENIED;
  *Result = NewHandle(std::move(path), Desired);
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY Key, const char *ValueName, DWORD Reserved, DWORD Type, const BYTE *Data,
                    DWORD DataSize) {
  LastError.clear();
  KeyObject k;
  if (!HandleState(Key, k)) return ERROR_INVALID_HANDLE;
  if (!(k.Access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::string_view name = ValueName ? ValueName : "";
  if (name.size() > MaxValueNameBytes || !IsValidValueName(name) || (!Data && DataSize))
    return ERROR_INVALID_PARAMETER;
  if (DataSize > MaxRegistryFileBytes) return ERROR_NOT_ENOUGH_QUOTA;
  std::vector<uint8_t> bytes(Data, Data + DataSize);
  return ChangeHive(
      [&](RegHive &Hive, bool &Changed, uint64_t *Size) {
        if (!Hive.KeyExists(k.Path)) return ERROR_KEY_DELETED;
        if (Size) {
          // The file the change would make, from the sizes of what changes.
          const RegKey *old = Hive.FindKey(k.Path);
          const RegValue *oldValue = old ? old->FindValue(name) : nullptr;
          const RegValue newValue{oldValue ? oldValue->Name : std::string(name), Type, bytes};
          const uint64_t after = *Size + FormattedSize(newValue) +
                                 (old ? 0 : FormattedSectionSize(k.Path)) -
                                 (oldValue ? FormattedSize(*oldValue) : 0);
          if (after > MaxRegistryFileBytes) return ERROR_NOT_ENOUGH_QUOTA;
          *Size = after;
        }
        Hive.AddKey(k.Path).SetValue(name, Type, std::move(bytes));
        Changed = true;
        return ERROR_SUCCESS;
      },
      false);
}

LONG RegQueryValueExA(HKEY Key, const char *ValueName, DWORD *Reserved, DWORD *Type, BYTE *Data,
                      DWORD *DataSize) {
  LastError.clear();
  KeyObject k;
  if (!HandleState(Key, k)) return ERROR_INVALID_HANDLE;
  if (!(k.Access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (Data && !DataSize) return ERROR_INVALID_PARAMETER;
  std::unique_ptr<TParsed> local;
  const RegHive &hive = ReadHive(local);
  if (!hive.KeyExists(k.Path)) return ERROR_KEY_DELETED;
  const RegKey *found = hive.FindKey(k.Path);
  const RegValue *v = found ? found->FindValue(ValueName ? ValueName : "") : nullptr;
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (Type) *Type = v->Type;
  DWORD size = DWORD(v->Data.size());
  if (Data) {
    if (*DataSize < size) {
      *DataSize = size;
      return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(Data, v->Data.data(), size);
  }
  if (DataSize) *DataSize = size;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY Key) {
  if (Key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> guard(HandlesMutex);
    if (!LiveHandles.erase(Key)) return ERROR_INVALID_HANDLE;
  }
  delete Key;
  return ERROR_SUCCESS;
}

} // namespace reg
