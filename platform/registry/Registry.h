// Stand-in for the registry services: HKEY_LOCAL_MACHINE kept in one text
// file in the REGEDIT4 format, at $BRIVO_REGISTRY or else
// /var/lib/brivo/HKEY_LOCAL_MACHINE.reg. A companion program reads the same
// file, and the file imports into a Windows registry as it stands.
//
// Every change takes an exclusive flock on "<file>.lock", reads the file,
// changes it, writes "<file>.tmp", fsyncs it and renames it over the file, so
// no crash or concurrent writer leaves a torn or mixed file. Readers take no
// lock: the file is only ever replaced whole. A file that cannot be parsed is
// never overwritten: reads of it find nothing and changes fail.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace reg {

using BYTE = uint8_t;
using DWORD = uint32_t;
using LONG = int32_t;
using REGSAM = uint32_t;

struct KeyObject;
using HKEY = KeyObject *;
using PHKEY = HKEY *;

// The only root there is.
extern const HKEY HKEY_LOCAL_MACHINE;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_LOCK_VIOLATION = 33;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_BADDB = 1009; // the file cannot be parsed
constexpr LONG ERROR_CANTREAD = 1012;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_KEY_DELETED = 1018;
constexpr LONG ERROR_NOT_ENOUGH_QUOTA = 1816; // the file would pass its size limit

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
constexpr REGSAM KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// The registry wrapper's error, with its message texts (%s is replaced).
class ERegistryException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
constexpr const char *SRegCreateFailed = "Failed to create key %s";
constexpr const char *SRegSetDataFailed = "Failed to set data for '%s'";
constexpr const char *SInvalidRegType = "Invalid data type for '%s'";
// Text with its %s replaced by Arg.
std::string FormatRegMessage(const char *Text, const std::string &Arg);

// The file in use: $BRIVO_REGISTRY, read at every call, or the default path.
std::string RegistryFilePath();

// Why the last call of this thread that failed for a reason of the file
// failed, for a person: "<file>: <reason>". Empty when the failure had
// nothing to do with the file (a missing key or value, a bad argument).
// Reads of a file that cannot be parsed also leave the reason here.
std::string RegLastErrorText();

// The registry calls that one user action makes, grouped: while an object of
// this class lives on a thread, the calls of that thread
// - parse the file once, and again only when it has changed;
// - take the file's lock at the first change and hold it to the end of the
//   action, all waits for it together lasting at most the wait limit;
// - keep value changes in memory and write the file once, at Commit or when
//   the action ends (a new key is written at once), as a Windows registry
//   writes its hive lazily.
// Actions nest: only the outermost one counts.
class TRegAction {
public:
  TRegAction();
  TRegAction(const TRegAction &) = delete;
  TRegAction &operator=(const TRegAction &) = delete;
  // Writes what is not yet written (its failure is not reported) and
  // releases the lock.
  ~TRegAction();
  // Writes the changes made so far; ERROR_SUCCESS, or why not (see
  // RegLastErrorText).
  LONG Commit();

private:
  bool FOwner;
};

// How long writers wait in all for a lock another program holds: 10 s (a
// test seam: tests wait less).
void SetLockWaitLimit(int32_t Milliseconds);
// Called while a writer waits for the lock, first after a quarter of a
// second, then about every tenth, with the time waited so far and the
// limit; and once more with Done set when the wait is over, so that the user
// can be told why nothing happens.
using TLockWaitHook =
    std::function<void(const std::string &File, int32_t WaitedMs, int32_t LimitMs, bool Done)>;
void SetLockWaitHook(TLockWaitHook Hook);

// Creates SubKey (and the folder of the file) or opens it when it exists.
// Fails with ERROR_ACCESS_DENIED where the file cannot be created or written.
LONG RegCreateKeyExA(HKEY Key, const char *SubKey, DWORD Reserved, char *Class, DWORD Options,
                     REGSAM Desired, void *SecurityAttributes, PHKEY Result, DWORD *Disposition);
// Opens an existing key. Asking for write access where the file cannot be
// written gives ERROR_ACCESS_DENIED; KEY_READ works on a read-only file.
LONG RegOpenKeyExA(HKEY Key, const char *SubKey, DWORD Options, REGSAM Desired, PHKEY Result);
LONG RegSetValueExA(HKEY Key, const char *ValueName, DWORD Reserved, DWORD Type, const BYTE *Data,
                    DWORD DataSize);
// Data as stored. With Data null only the type and size are returned; a
// buffer too small gives ERROR_MORE_DATA and the size needed.
LONG RegQueryValueExA(HKEY Key, const char *ValueName, DWORD *Reserved, DWORD *Type, BYTE *Data,
                      DWORD *DataSize);
LONG RegCloseKey(HKEY Key);

} // namespace reg
