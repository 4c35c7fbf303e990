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
  if (stat(Dir.c_str(), &St) != 0) return false;
  if (!S_ISDIR(St.st_mode)) errno = ENOTDIR; // a file in the folder's place
  return S_ISDIR(St.st_mode);
}

// The file is replaced by renaming, so what counts is its folder.
bool LocationWritable(const std::string &File) {
  return faccessat(AT_FDCWD, DirectoryOf(File).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// What a user who may not write in Dir can do about it: where the folder
// is shared through a group (group-writable, not root's group), join it.
std::string WriteAdvice(const std::string &Dir) {
  struct stat St;
  std::vector<char> UserBuf(4096), GroupBuf(4096);
  passwd UserEntry;
  group GroupEntry;
  passwd *User = nullptr;
  group *Group = nullptr;
  if (stat(Dir.c_str(), &St) == 0 && (St.st_mode & S_IWGRP) && St.st_gid != 0 &&
      getgrgid_r(St.st_gid, &GroupEntry, GroupBuf.data(), GroupBuf.size(), &Group) == 0 &&
      getpwuid_r(geteuid(), &UserEntry, UserBuf.data(), UserBuf.size(), &User) == 0 && User &&
      Group)
    return std::string("ask an administrator to run: sudo adduser ") + User->pw_name + " " +
           Group->gr_name + "; then log in again";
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
    const std::string LockPath = File + ".lock";
    FFd = open(LockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (FFd < 0 && errno == ENOENT) {
      FFd = open(LockPath.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0664);
      if (FFd >= 0)
        (void)fchmod(FFd, 0664);
      else if (errno == EEXIST)
        FFd = open(LockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
    struct stat St;
    if (FFd < 0 || fstat(FFd, &St) != 0 || !S_ISREG(St.st_mode)) {
      const int Error = FFd < 0 ? errno : EINVAL;
      Release();
      SetLastError(File, "cannot open its lock file " + LockPath + ": " + ErrnoText(Error));
      return ERROR_ACCESS_DENIED;
    }
    using Clock = std::chrono::steady_clock;
    const auto Start = Clock::now();
    auto Waited = [&] {
      return int32_t(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Start).count());
    };
    auto Pause = std::chrono::microseconds(200);
    int32_t NextReport = 250;
    bool Reported = false;
    LONG Result = ERROR_SUCCESS;
    while (flock(FFd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || Waited() >= BudgetMs) {
        Result = ERROR_LOCK_VIOLATION;
        break;
      }
      if (Waited() >= NextReport && LockWaitHook) {
        LockWaitHook(File, Waited(), LockWaitLimitMs, false);
        Reported = true;
        NextReport = Waited() + 100;
      }
      std::this_thread::sleep_for(Pause);
      Pause = std::min(Pause * 2, std::chrono::microseconds(20000));
    }
    BudgetMs = std::max(0, BudgetMs - Waited());
    if (Reported && LockWaitHook) LockWaitHook(File, Waited(), LockWaitLimitMs, true);
    if (Result != ERROR_SUCCESS) {
      Release();
      const int32_t Tenths = (LockWaitLimitMs + 50) / 100;
      // Appended piece by piece: GCC 12 warns falsely about "literal" + string&&.
      std::string Why = "another program holds its lock (";
      Why += LockPath;
      Why += "); gave up after waiting ";
      Why += std::to_string(Tenths / 10);
      if (Tenths % 10) {
        Why += '.';
        Why += std::to_string(Tenths % 10);
      }
      Why += " s";
      SetLastError(File, Why);
    }
    return Result;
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
  auto Ns = [](const timespec &T) { return int64_t(T.tv_sec) * 1000000000 + T.tv_nsec; };
  return TFileStamp{true, St.st_dev, St.st_ino, St.st_size, Ns(St.st_mtim), Ns(St.st_ctim)};
}

// The stamp of the file now; Exists false when there is none.
TFileStamp StampNow(const std::string &File) {
  struct stat St;
  return stat(File.c_str(), &St) == 0 ? StampOf(St) : TFileStamp{};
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
  auto P = std::make_unique<TParsed>();
  auto Fail = [&](TLoadResult R, std::string Problem) {
    P->Result = R;
    P->Problem = std::move(Problem);
    P->Hive.Keys.clear();
    return std::move(P);
  };
  // Non-blocking, so that a FIFO put in the file's place cannot hang us.
  int Fd = open(File.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (Fd < 0) {
    if (errno == ENOENT) return P;
    return Fail(lrUnreadable, "cannot read it: " + ErrnoText(errno));
  }
  struct stat St;
  if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
    close(Fd);
    return Fail(lrUnparsable, "it is not a regular file");
  }
  P->Stamp = StampOf(St);
  const std::string TooLarge =
      "it is larger than " + std::to_string(MaxRegistryFileBytes >> 20) + " MiB, the limit";
  if (uint64_t(St.st_size) > MaxRegistryFileBytes) {
    close(Fd);
    return Fail(lrUnparsable, TooLarge);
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
      const int Error = errno;
      close(Fd);
      return Fail(lrUnreadable, "cannot read it: " + ErrnoText(Error));
    }
    if (N == 0) break;
    Got += size_t(N);
  }
  close(Fd);
  if (Got > MaxRegistryFileBytes) return Fail(lrUnparsable, TooLarge);
  Text.resize(Got);
  std::string Problem;
  if (!ParseRegistryText(Text, P->Hive, &Problem)) return Fail(lrUnparsable, Problem);
  return P;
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
  std::string Text = FormatRegistryText(Hive);
  if (Text.size() > MaxRegistryFileBytes) {
    SetLastError(File, SizeLimitReason());
    return ERROR_NOT_ENOUGH_QUOTA;
  }
  kernel::TFileReplaceOptions Options;
  Options.NewFileMode = 0664;
  Options.NewFileModeUmasked = false;
  Options.FollowSymlinks = false;
  Options.AllowInPlace = false;
  try {
    kernel::ReplaceFile(
        File, [&](TStream &S) { S.WriteBuffer(Text.data(), int64_t(Text.size())); }, Options);
  } catch (const kernel::EFileReplaceError &E) {
    SetLastError(File, E.what());
    return E.Stage() == kernel::frsCreate ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
  } catch (const std::exception &E) {
    SetLastError(File, E.what());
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
  LONG R = SaveHive(A.File, A.Parsed->Hive);
  if (R == ERROR_SUCCESS)
    A.Parsed->Stamp = StampNow(A.File);
  else
    A.Parsed.reset(); // the file is as it was: read it again
  return R;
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
  TActionState *A = ActionFor(File);
  if (!A) {
    Local = LoadHive(File);
    return *Local;
  }
  if (!A->Parsed || (!(A->Lock.Held() && A->Parsed->Result == lrLoaded) &&
                     !(A->Parsed->Stamp == StampNow(File)))) {
    A->Parsed = LoadHive(File);
    A->SizeKnown = false;
  }
  return *A->Parsed;
}

// A consistent view for readers, without a lock: writers replace the file by
// renaming. A file that cannot be read or parsed reads as empty.
const RegHive &ReadHive(std::unique_ptr<TParsed> &Local) {
  const std::string File = RegistryFilePath();
  const TParsed &P = Current(File, Local);
  if (P.Result != lrLoaded) SetLastError(File, P.Problem);
  return P.Hive;
}

// One locked read-change-write. Edit returns an error code and sets Changed
// when the hive must be written. Within an action it is also given the size
// of the file the hive makes, to check against the limit and keep up to
// date, and the change is written when the action ends unless WriteNow;
// without one Size is null and the write checks the size.
using TEdit = std::function<LONG(RegHive &, bool &Changed, uint64_t *Size)>;
LONG ChangeHive(const TEdit &Edit, bool WriteNow) {
  const std::string File = RegistryFilePath();
  TActionState *A = ActionFor(File);
  FileLock LocalLock;
  int32_t LocalBudget = LockWaitLimitMs;
  FileLock &Lock = A ? A->Lock : LocalLock;
  if (!Lock.Held()) {
    if (LONG R = Lock.Acquire(File, A ? A->BudgetMs : LocalBudget); R != ERROR_SUCCESS) return R;
    // Another writer may have replaced the file before we had the lock.
    if (A && A->Parsed && !(A->Parsed->Stamp == StampNow(File))) A->Parsed.reset();
  }
  std::unique_ptr<TParsed> Local;
  TParsed &P = const_cast<TParsed &>(Current(File, Local));
  switch (P.Result) {
  case lrLoaded:
    break;
  case lrUnparsable:
    SetLastError(File, P.Problem + "; the file is left as it is");
    return ERROR_BADDB;
  case lrUnreadable:
    SetLastError(File, P.Problem);
    return ERROR_CANTREAD;
  }
  if (A && !A->SizeKnown) {
    A->TextSize = FormattedTextSize(P.Hive);
    A->SizeKnown = true;
  }
  bool Changed = false;
  LONG R = Edit(P.Hive, Changed, A ? &A->TextSize : nullptr);
  if (R == ERROR_NOT_ENOUGH_QUOTA) SetLastError(File, SizeLimitReason());
  if (R != ERROR_SUCCESS || !Changed) return R;
  if (!A) return SaveHive(File, P.Hive);
  A->Dirty = true;
  return WriteNow ? WritePending(*A) : ERROR_SUCCESS;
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
  KeyObject Parent;
  if (!HandleState(Key, Parent)) return ERROR_INVALID_HANDLE;
  if (Options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
  std::string Path;
  if (LONG R = ResolvePath(Parent, SubKey, Path); R != ERROR_SUCCESS) return R;
  if (Path != Parent.Path && !(Parent.Access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;

  std::string File = RegistryFilePath();
  const std::string Dir = DirectoryOf(File);
  if (!MakeDirectories(Dir)) {
    SetLastError(File, "its folder " + Dir + " cannot be created: " + ErrnoText(errno));
    return ERROR_ACCESS_DENIED;
  }
  if (!LocationWritable(File)) {
    SetLastError(File,
                 "this user may not write in the folder " + Dir + " (" + WriteAdvice(Dir) + ")");
    return ERROR_ACCESS_DENIED;
  }
  DWORD Disp = REG_OPENED_EXISTING_KEY;
  LONG R = ChangeHive(
      [&](RegHive &Hive, bool &Changed, uint64_t *Size) {
        if (!Hive.KeyExists(Path)) {
          if (Size) *Size += FormattedSectionSize(Path);
          Hive.AddKey(Path);
          Changed = true;
          Disp = REG_CREATED_NEW_KEY;
        }
        return ERROR_SUCCESS;
      },
      true);
  if (R != ERROR_SUCCESS) return R;
  *Result = NewHandle(std::move(Path), Desired);
  if (Disposition) *Disposition = Disp;
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY Key, const char *SubKey, DWORD Options, REGSAM Desired, PHKEY Result) {
  LastError.clear();
  if (!Result) return ERROR_INVALID_PARAMETER;
  *Result = nullptr;
  KeyObject Parent;
  if (!HandleState(Key, Parent)) return ERROR_INVALID_HANDLE;
  std::string Path;
  if (LONG R = ResolvePath(Parent, SubKey, Path); R != ERROR_SUCCESS) return R;
  std::unique_ptr<TParsed> Local;
  if (!ReadHive(Local).KeyExists(Path)) return ERROR_FILE_NOT_FOUND;
  if ((Desired & WriteAccessMask) && !LocationWritable(RegistryFilePath()))
    return ERROR_ACCESS_DENIED;
  *Result = NewHandle(std::move(Path), Desired);
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY Key, const char *ValueName, DWORD Reserved, DWORD Type, const BYTE *Data,
                    DWORD DataSize) {
  LastError.clear();
  KeyObject K;
  if (!HandleState(Key, K)) return ERROR_INVALID_HANDLE;
  if (!(K.Access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::string_view Name = ValueName ? ValueName : "";
  if (Name.size() > MaxValueNameBytes || !IsValidValueName(Name) || (!Data && DataSize))
    return ERROR_INVALID_PARAMETER;
  if (DataSize > MaxRegistryFileBytes) return ERROR_NOT_ENOUGH_QUOTA;
  std::vector<uint8_t> Bytes(Data, Data + DataSize);
  return ChangeHive(
      [&](RegHive &Hive, bool &Changed, uint64_t *Size) {
        if (!Hive.KeyExists(K.Path)) return ERROR_KEY_DELETED;
        if (Size) {
          // The file the change would make, from the sizes of what changes.
          const RegKey *Old = Hive.FindKey(K.Path);
          const RegValue *OldValue = Old ? Old->FindValue(Name) : nullptr;
          const RegValue New{OldValue ? OldValue->Name : std::string(Name), Type, Bytes};
          const uint64_t After = *Size + FormattedSize(New) +
                                 (Old ? 0 : FormattedSectionSize(K.Path)) -
                                 (OldValue ? FormattedSize(*OldValue) : 0);
          if (After > MaxRegistryFileBytes) return ERROR_NOT_ENOUGH_QUOTA;
          *Size = After;
        }
        Hive.AddKey(K.Path).SetValue(Name, Type, std::move(Bytes));
        Changed = true;
        return ERROR_SUCCESS;
      },
      false);
}

LONG RegQueryValueExA(HKEY Key, const char *ValueName, DWORD *Reserved, DWORD *Type, BYTE *Data,
                      DWORD *DataSize) {
  LastError.clear();
  KeyObject K;
  if (!HandleState(Key, K)) return ERROR_INVALID_HANDLE;
  if (!(K.Access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (Data && !DataSize) return ERROR_INVALID_PARAMETER;
  std::unique_ptr<TParsed> Local;
  const RegHive &Hive = ReadHive(Local);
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
