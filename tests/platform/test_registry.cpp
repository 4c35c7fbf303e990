// The registry on a file: the calls, the REGEDIT4 text, locking and the
// handling of files it must not touch.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TestUtil.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryFile.h"

using namespace reg;

namespace {

// Runs the registry calls on a file in a temporary folder and checks both what they return and
// what is left on disk. The fixture names the file in BRIVO_REGISTRY before each test, so the
// calls, Query and the direct reads of the text all meet at the same path. Values go in through
// one handle and are read back through another, which takes them through the REGEDIT4 text. Other
// tests put damaged, oversized or special files in that place and check that they stay untouched.
// The tests at the end use the parser and formatter on strings, with no file at all.
void WriteFileText(const std::string &Path, const std::string &Text) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out << Text;
}

// Sorted, because directory_iterator promises no order and the callers compare whole lists. An
// exact list also reveals a lock or temporary file left behind.
std::vector<std::string> FolderEntries(const std::filesystem::path &Dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(Dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Copies just the characters of the view, without a terminator. Data with a NUL inside needs a
// string_view of explicit length, since one made from a plain literal ends at the first NUL:
// "a\0b" would shrink to one byte.
std::vector<BYTE> Bytes(std::string_view S) {
  return {S.begin(), S.end()};
}

// The framework builds a new fixture for each test, so Dir and File are not shared between tests;
// the environment variable is, which is why TearDown removes it.
class RegistryTest : public testing::Test {
protected:
  TempDir Dir;
  std::string File;

  void SetUp() override { UseFile(Dir.File("HKLM.reg")); }
  void TearDown() override { unsetenv("BRIVO_REGISTRY"); }

  // Can also be called in the middle of a test: the path is taken from the environment at the time
  // of a call, not remembered from the first one.
  void UseFile(const std::string &Path) {
    File = Path;
    setenv("BRIVO_REGISTRY", File.c_str(), 1);
  }

  // Uses EXPECT, as ASSERT cannot be used in a function that returns a value; after a failure the
  // caller goes on with whatever key holds. The caller has to close the handle.
  HKEY Create(const char *Path, REGSAM Access = KEY_ALL_ACCESS, DWORD *Disposition = nullptr) {
    HKEY key = nullptr;
    DWORD disp;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, Path, 0, nullptr, REG_OPTION_NON_VOLATILE, Access,
                              nullptr, &key, &disp),
              ERROR_SUCCESS)
        << Path;
    if (Disposition) *Disposition = disp;
    return key;
  }

  static LONG Set(HKEY Key, const char *Name, DWORD Type, const std::vector<BYTE> &Data) {
    return RegSetValueExA(Key, Name, 0, Type, Data.data(), DWORD(Data.size()));
  }

  // The value as stored: type and bytes, read through a handle of its own.
  static LONG Query(const char *Path, const char *Name, DWORD &Type, std::vector<BYTE> &Data) {
    HKEY key;
    LONG r = RegOpenKeyExA(HKEY_LOCAL_MACHINE, Path, 0, KEY_READ, &key);
    if (r != ERROR_SUCCESS) return r;
    DWORD size = 0;
    // The first call passes no buffer and only learns the type and size; the second fetches the
    // bytes.
    r = RegQueryValueExA(key, Name, nullptr, &Type, nullptr, &size);
    if (r == ERROR_SUCCESS) {
      // The filler makes bytes that the call reports but does not write stand out in a comparison,
      // where zeros might pass for data.
      Data.assign(size, 0xEE);
      r = RegQueryValueExA(key, Name, nullptr, &Type, Data.data(), &size);
      // Data follows the size given by the second call, so a result shorter than announced is not
      // padded with filler.
      Data.resize(size);
    }
    RegCloseKey(key);
    return r;
  }
};

// Stores values of many types under one key, closes it, and reads each back through a new handle
// before looking at the text itself. Both checks are needed: a round trip alone would also pass
// with a private format.
TEST_F(RegistryTest, EveryTypeRoundTripsThroughTheFile) {
  struct Case {
    const char *Name;
    DWORD Type;
    std::vector<BYTE> Data;
    std::vector<BYTE> ReadBack; // empty: the same as Data
  };
  // Since 7 is odd, i * 7 modulo 256 takes every byte value once in the first 256 entries; at i =
  // 37 it wraps from 252 to 3. At 300 bytes the hex form also needs several lines.
  std::vector<BYTE> longData(300);
  for (size_t i = 0; i < longData.size(); ++i)
    longData[i] = BYTE(i * 7);
  // Only "nul-terminated" has a ReadBack: a single NUL at the end of a REG_SZ is dropped, so
  // "abc\0" comes back as three bytes. REG_EXPAND_SZ and REG_MULTI_SZ keep theirs, and so does a
  // REG_SZ with the NUL in the middle.
  const std::vector<Case> cases = {
      {"plain", REG_SZ, Bytes("Hello, world"), {}},
      {"escapes", REG_SZ, Bytes("C:\\dir\\\"quoted\" \\\\ end\\"), {}},
      {"empty", REG_SZ, {}, {}},
      {"utf8",
       REG_SZ,
       Bytes("gr\xC3\xBC\xC3\x9F"
             "e"),
       {}},
      {"nul-terminated", REG_SZ, Bytes(std::string_view("abc\0", 4)), Bytes("abc")},
      {"line break", REG_SZ, Bytes("two\r\nlines"), {}},
      {"inner nul", REG_SZ, Bytes(std::string_view("a\0b", 3)), {}},
      {"expand", REG_EXPAND_SZ, Bytes(std::string_view("%HOME%\\x\0", 9)), {}},
      {"dword", REG_DWORD, {0x2a, 0, 0, 0}, {}},
      {"dword max", REG_DWORD, {0xff, 0xff, 0xff, 0xff}, {}},
      {"short dword", REG_DWORD, {1, 2}, {}},
      {"binary", REG_BINARY, longData, {}},
      {"no bytes", REG_BINARY, {}, {}},
      {"multi", REG_MULTI_SZ, Bytes(std::string_view("a\0bc\0\0", 6)), {}},
      {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}, {}},
      {"odd type", 0x12345, {9}, {}},
      {"", REG_SZ, Bytes("the default value"), {}},
      {"name with \\ and \" and = and ]", REG_SZ, Bytes("x"), {}},
  };
  HKEY key = Create("Software\\Test\\Types");
  for (const Case &c : cases)
    ASSERT_EQ(Set(key, c.Name, c.Type, c.Data), ERROR_SUCCESS) << c.Name;
  RegCloseKey(key);

  for (const Case &c : cases) {
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_EQ(Query("Software\\Test\\Types", c.Name, type, data), ERROR_SUCCESS) << c.Name;
    EXPECT_EQ(type, c.Type) << c.Name;
    EXPECT_EQ(data, c.ReadBack.empty() ? c.Data : c.ReadBack) << c.Name;
  }

  const std::string text = ReadFileText(File);
  // The written form depends on the bytes as well as the type. Four REG_DWORD bytes are read low
  // byte first, so 2a 00 00 00 becomes dword:0000002a, while two bytes do not fill a dword and
  // fall back to hex(4). A REG_SZ with a line break cannot stand between quotes on one line and
  // becomes hex(1).
  for (const char *line :
       {"\"plain\"=\"Hello, world\"\r\n",
        "\"escapes\"=\"C:\\\\dir\\\\\\\"quoted\\\" \\\\\\\\ end\\\\\"\r\n", "\"empty\"=\"\"\r\n",
        "\"nul-terminated\"=\"abc\"\r\n", "\"line break\"=hex(1):74,77,6f,0d,0a,6c,69,6e,65,73\r\n",
        "\"expand\"=hex(2):25,48,4f,4d,45,25,5c,78,00\r\n", "\"dword\"=dword:0000002a\r\n",
        "\"dword max\"=dword:ffffffff\r\n", "\"short dword\"=hex(4):01,02\r\n",
        "\"no bytes\"=hex:\r\n", "\"odd type\"=hex(12345):09\r\n", "@=\"the default value\"\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // Long binary data is wrapped like the format's own exporter does it.
  EXPECT_NE(text.find(",\\\r\n  "), std::string::npos);
  // end - pos is the length without the line ending, so up to 80 characters may come before each
  // CRLF.
  for (size_t pos = 0, end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2)
    EXPECT_LE(end - pos, 80u);
}

// Compares the whole file, which also fixes the blank line after the header, the CRLF endings and
// the order of the values: as they were set, not sorted.
TEST_F(RegistryTest, FileTextIsPlainRegedit4) {
  HKEY key = Create("Software\\Ombrelwerk\\Dovecrest\\Brivo\\Type\\Quillmark");
  ASSERT_EQ(Set(key, "lx", REG_SZ, Bytes("100")), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, "n", REG_DWORD, {0x2a, 0, 0, 0}), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(ReadFileText(File),
            "REGEDIT4\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Ombrelwerk\\Dovecrest\\Brivo\\Type\\"
            "Quillmark]\r\n"
            "\"lx\"=\"100\"\r\n"
            "\"n\"=dword:0000002a\r\n");
  // The lock file stays beside the registry file after the last handle is closed; nothing else may
  // remain from the writes.
  EXPECT_EQ(FolderEntries(Dir.Path), (std::vector<std::string>{"HKLM.reg", "HKLM.reg.lock"}));
}

TEST_F(RegistryTest, ReadsFilesWrittenByOtherTools) {
  // LF endings, a byte order mark, comments, blanks around '=', upper-case
  // keywords, a repeated section and continued hex lines.
  WriteFileText(File, "\xEF\xBB\xBFREGEDIT4\n"
                      "; written by hand\n"
                      "\n"
                      "[hkey_local_machine\\SOFTWARE\\Vendor\\App]\n"
                      "\"Name\" = \"first\"\n"
                      "@=\"default\"\n"
                      "\"Count\"=DWORD:00000010\n"
                      "\"Blob\"=hex:01,02,\\\n"
                      "  03,04,\\\n"
                      "  05\n"
                      "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
                      "\"x\"=\"1\"\n"
                      "  [HKEY_LOCAL_MACHINE\\Software\\Vendor\\App]  \n"
                      "\"name\"=\"second\"\n");
  DWORD type;
  std::vector<BYTE> data;
  // The repeated section adds to the first one instead of replacing it: "name" overrides the
  // earlier "Name", while the default value, Count and Blob, given only in the first section, are
  // still found below.
  ASSERT_EQ(Query("Software\\Vendor\\App", "NAME", type, data), ERROR_SUCCESS);
  EXPECT_EQ(data, Bytes("second"));
  ASSERT_EQ(Query("Software\\Vendor\\App", "", type, data), ERROR_SUCCESS);
  EXPECT_EQ(data, Bytes("default"));
  ASSERT_EQ(Query("Software\\Vendor\\App", "Count", type, data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  // The digits after dword: are hexadecimal, so 00000010 is 16, stored low byte first.
  EXPECT_EQ(data, (std::vector<BYTE>{0x10, 0, 0, 0}));
  ASSERT_EQ(Query("Software\\Vendor\\App", "Blob", type, data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(data, (std::vector<BYTE>{1, 2, 3, 4, 5}));

  // Keys above a section exist, as they would after an import.
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vendor", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  HKEY sub;
  // A path is taken relative to the handle it is opened on, here Software\Vendor, which has no
  // section of its own in the file.
  ASSERT_EQ(RegOpenKeyExA(key, "App", 0, KEY_READ, &sub), ERROR_SUCCESS);
  EXPECT_EQ(Query("Software\\Vendor\\App", "Name", type, data), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // "Software\Vend" is the beginning of an existing path as text, but not a whole key name, so it
  // must not match.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vend", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);

  // A change rewrites the file in our own form, keeping every value.
  key = Create("Software\\Other");
  ASSERT_EQ(Set(key, "y", REG_SZ, Bytes("2")), ERROR_SUCCESS);
  RegCloseKey(key);
  RegHive hive;
  ASSERT_TRUE(ParseRegistryText(ReadFileText(File), hive));
  // Only keys with a section of their own are counted; the parents that could be opened above do
  // not appear in Keys.
  ASSERT_EQ(hive.Keys.size(), 2u);
  // Four values are left of the two App sections: Name, the default, Count and Blob. Other has x
  // and the new y. The keys keep the order in which they first appeared.
  EXPECT_EQ(hive.Keys[0].Values.size(), 4u);
  EXPECT_EQ(hive.Keys[1].Values.size(), 2u);
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCase) {
  DWORD disp;
  HKEY key = Create("Software\\Foo\\Bar", KEY_ALL_ACCESS, &disp);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  ASSERT_EQ(Set(key, "Value", REG_SZ, Bytes("one")), ERROR_SUCCESS);
  RegCloseKey(key);

  // The path differs from the first only in case, so the disposition has to report an existing
  // key; a new one would mean two sections for the same key.
  key = Create("SOFTWARE\\foo\\BAR", KEY_ALL_ACCESS, &disp);
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
  ASSERT_EQ(Set(key, "VALUE", REG_SZ, Bytes("two")), ERROR_SUCCESS);
  RegCloseKey(key);

  DWORD type;
  std::vector<BYTE> data;
  ASSERT_EQ(Query("software\\FOO\\bar", "value", type, data), ERROR_SUCCESS);
  EXPECT_EQ(data, Bytes("two"));
  const std::string text = ReadFileText(File);
  // One section and one value, under the names they were first given.
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Foo\\Bar]\r\n\"Value\"=\"two\"\r\n"),
            std::string::npos)
      << text;
  // find does respect case, so either spelling from the second round would show here if it had
  // been written.
  EXPECT_EQ(text.find("SOFTWARE"), std::string::npos);
  EXPECT_EQ(text.find("VALUE"), std::string::npos);
}

TEST_F(RegistryTest, CallsFollowTheirContract) {
  HKEY key;
  // Nothing there yet: reads find nothing and leave no file behind.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  // key had no value before the call, so this shows that a failed open sets it to null.
  EXPECT_EQ(key, nullptr);
  // Not even a lock file may appear, or a program that only reads would need write access to the
  // folder.
  EXPECT_TRUE(FolderEntries(Dir.Path).empty());

  key = Create("Software\\X");
  ASSERT_EQ(Set(key, "v", REG_SZ, Bytes("12345")), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // The value was stored without a terminator, and the size counts exactly the stored bytes, so a
  // caller who wants a C string has to add the NUL.
  EXPECT_EQ(size, 5u);
  BYTE small[3];
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, small, &size), ERROR_MORE_DATA);
  // With a buffer of 3 the size is raised to the 5 bytes needed, so the caller can allocate and
  // try again.
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(RegQueryValueExA(key, "missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A buffer without a size is refused, because the call could not tell how much fits.
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, small, nullptr), ERROR_INVALID_PARAMETER);
  // A line break in a name would split its line in the file, so the name is refused before
  // anything is written.
  EXPECT_EQ(RegSetValueExA(key, "bad\nname", 0, REG_SZ, small, 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, nullptr, 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A closed handle is recognised as such: closing it twice or writing through it gives an error
  // code instead of touching freed state.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, small, 1), ERROR_INVALID_HANDLE);

  // A key opened for reading cannot be written.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, KEY_READ, &key), ERROR_SUCCESS);
  // The right to write belongs to the handle: the file itself is writable here and the call is
  // still denied.
  EXPECT_EQ(Set(key, "v", REG_SZ, Bytes("9")), ERROR_ACCESS_DENIED);
  RegCloseKey(key);

  // Malformed key paths are refused, never written.
  for (const char *bad : {"\\Software", "Software\\\\X", "Software\\", "a\nb"})
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, bad, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER)
        << bad;
  // A single key name of 256 characters is too long, even though the path is otherwise well
  // formed.
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, std::string(256, 'k').c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, PathComesFromTheEnvironment) {
  EXPECT_EQ(RegistryFilePath(), File);
  // Without the variable the default path applies. Only the name is asked for, so the test does
  // not touch the system's own file.
  unsetenv("BRIVO_REGISTRY");
  EXPECT_EQ(RegistryFilePath(), "/var/lib/brivo/HKEY_LOCAL_MACHINE.reg");
}

TEST_F(RegistryTest, CreatesTheFolderOfTheFile) {
  // None of the three folders exists yet, so creating the key has to create every level.
  UseFile(Dir.File("a/b/c/HKLM.reg"));
  RegCloseKey(Create("Software\\X"));
  EXPECT_TRUE(std::filesystem::is_regular_file(File));
}

TEST_F(RegistryTest, UnwritableLocationMakesKeyCreationFail) {
  // A regular file where a folder should be: no one, root included, can
  // create the file there.
  WriteFileText(Dir.File("blocker"), "x");
  UseFile(Dir.File("blocker/sub/HKLM.reg"));
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(key, nullptr);
  // Reading from a place that cannot exist is no special error: it looks the same as an empty
  // registry.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  // The failed creation must not leave a folder or a lock file behind.
  EXPECT_EQ(FolderEntries(Dir.Path), std::vector<std::string>{"blocker"});
}

TEST_F(RegistryTest, ReadOnlyFolderAllowsReadingOnly) {
  // The key has to exist before the folder is closed to writing, so that the denials below come
  // from the missing rights and not from a missing key.
  RegCloseKey(Create("Software\\X"));
  if (geteuid() == 0) {
    // Root writes anywhere; what a user without rights sees is checked by the
    // hand-off record tests, which drop privileges.
    GTEST_SKIP() << "running as root";
  }
  // Without write permission on the folder, no file can be created, renamed or removed in it,
  // while files already there can still be opened.
  std::filesystem::permissions(Dir.Path, std::filesystem::perms(0555));
  HKEY key;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // The denial comes when the key is opened, not at the first write, so a caller learns early that
  // it can only read.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, KEY_ALL_ACCESS, &key),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
  // Write permission has to come back, or the entries of the folder could not be deleted.
  std::filesystem::permissions(Dir.Path, std::filesystem::perms(0755));
}

TEST_F(RegistryTest, WritesAreAtomicAndKeepTheFileMode) {
  // A mask of 022 would turn a requested 0664 into 0644, so the mode checked below shows that the
  // mask does not decide it. The mask belongs to the whole process and is restored right after the
  // creation.
  const mode_t mask = umask(022);
  HKEY key = Create("Software\\X");
  umask(mask);
  struct stat first;
  ASSERT_EQ(stat(File.c_str(), &first), 0);
  // A first file is writable by the group that shares the folder.
  EXPECT_EQ(first.st_mode & 0777, 0664u);
  ASSERT_EQ(Set(key, "a", REG_SZ, Bytes("1")), ERROR_SUCCESS);
  // A mode changed by an administrator must survive: if a write puts a new file in place of the
  // old, it has to carry over 0600 rather than start again at 0664.
  chmod(File.c_str(), 0600);
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(Set(key, "a", REG_SZ, Bytes(std::to_string(i))), ERROR_SUCCESS);
  RegCloseKey(key);
  // Any temporary file used for a write has to be gone once the call returns.
  EXPECT_EQ(FolderEntries(Dir.Path), (std::vector<std::string>{"HKLM.reg", "HKLM.reg.lock"}));
  struct stat st;
  ASSERT_EQ(stat(File.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Files the registry does not fully understand: reads find nothing, changes
// fail, and the file stays exactly as it was.
TEST_F(RegistryTest, MalformedFileIsReadAsEmptyAndNeverOverwritten) {
  // The header alone is a sound file with the key X, so in the entries built on it the fault lies
  // in what follows.
  const std::string header = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\X]\r\n";
  // Entry 3, the unterminated string, is used again by its index after the loop, so insertions
  // before it change what is tested there.
  const std::vector<std::string> files = {
      "REGEDIT5\r\n",
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\X]\r\n",
      "REGEDIT4\r\n\"a\"=\"value before any key\"\r\n",
      header + "\"a\"=\"unterminated\r\n",
      header + "\"a\"=\"bad \\n escape\"\r\n",
      header + "\"a\"=\"trailing\" junk\r\n",
      header + "\"a\"=hex:0g\r\n",
      header + "\"a\"=hex:123\r\n",
      header + "\"a\"=hex:01,,02\r\n",
      header + "\"a\"=hex(xyz):01\r\n",
      header + "\"a\"=hex(123456789):01\r\n",
      header + "\"a\"=hex:01,\\\r\n",
      header + "\"a\"=dword:123456789\r\n",
      header + "\"a\"=dword:\r\n",
      header + "\"a\"=dword:-1\r\n",
      header + "\"a\"=-\r\n",
      header + "\"a\"\r\n",
      header + "just text\r\n",
      "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\X]\r\n",
      "REGEDIT4\r\n[-HKEY_LOCAL_MACHINE\\Software\\X]\r\n",
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\\\X]\r\n",
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\X\r\n",
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINEX]\r\n",
      header + std::string("\"a\"=\"nul\0inside\"\r\n", 19),
      header + "\"a\"=\"" + std::string(1 << 20, 'x') + "\r\n",
      header + std::string(1 << 20, '\\'),
  };
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE("file " + std::to_string(i));
    WriteFileText(File, files[i]);
    HKEY key = nullptr;
    // X stands in sound lines of many of these files and still is not found: a file is accepted as
    // a whole or not at all, never up to the first bad line.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    // Reading treats the file as empty, but creating must not, since writing out a new hive would
    // destroy the contents that could not be read. Hence a separate error, ERROR_BADDB.
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Y", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(ReadFileText(File), files[i]);
  }

  // A handle opened while the file was sound cannot write once it is not.
  std::filesystem::remove(File);
  HKEY key = Create("Software\\X");
  WriteFileText(File, files[3]);
  // The write looks at the file again instead of relying on what was there when the handle was
  // opened; otherwise it would overwrite the changed file.
  EXPECT_EQ(Set(key, "a", REG_SZ, Bytes("1")), ERROR_BADDB);
  RegCloseKey(key);
  EXPECT_EQ(ReadFileText(File), files[3]);
  EXPECT_EQ(FolderEntries(Dir.Path), (std::vector<std::string>{"HKLM.reg", "HKLM.reg.lock"}));
}

TEST_F(RegistryTest, OversizedOrSpecialFilesAreNotRead) {
  // A sound file at the limit is read; one byte more and it is not.
  std::string big = "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\Y]\r\n;";
  // Remembers the position just after the semicolon, where a character can be added later without
  // changing any key.
  const size_t comment = big.size();
  // The 2 leaves room for the CRLF: the old size, plus the limit less that size less 2, plus 2 is
  // exactly MaxRegistryFileBytes.
  big += std::string(MaxRegistryFileBytes - big.size() - 2, 'c') + "\r\n";
  WriteFileText(File, big);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Y", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // The text stays valid, so only the one extra byte can be the reason for the refusal below.
  big.insert(comment, "c");
  WriteFileText(File, big);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Y", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Y", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_BADDB);
  // The length is unchanged, so the refused creation has not replaced the file by a shorter one.
  EXPECT_EQ(std::filesystem::file_size(File), MaxRegistryFileBytes + 1);

  // A folder or a FIFO in the file's place: nothing hangs, nothing is replaced.
  std::filesystem::remove(File);
  std::filesystem::create_directory(File);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Y", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  // Only the failure is required here, not a particular code.
  EXPECT_NE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Y", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::is_directory(File));
  std::filesystem::remove(File);
  // Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody does so
  // here, so a plain open would hang the test.
  ASSERT_EQ(mkfifo(File.c_str(), 0600), 0);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Y", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_NE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Y", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::is_fifo(File));
}

TEST_F(RegistryTest, ValueThatWouldOutgrowTheFileLimitIsRefused) {
  HKEY key = Create("Software\\X");
  // Half the limit: written as hex the value takes about one and a half times the limit, as quoted
  // text only about half. The limit thus applies to the text, not to the stored bytes.
  std::vector<BYTE> big(MaxRegistryFileBytes / 2, 'a');
  EXPECT_EQ(Set(key, "big", REG_BINARY, big), ERROR_NOT_ENOUGH_QUOTA); // 3 characters a byte
  EXPECT_EQ(Set(key, "big", REG_SZ, big), ERROR_SUCCESS);
  // Each value would fit alone, but two halves plus the header, key and names exceed the limit, so
  // the size of the whole file decides.
  EXPECT_EQ(Set(key, "big2", REG_SZ, big), ERROR_NOT_ENOUGH_QUOTA);
  RegCloseKey(key);
  EXPECT_LE(std::filesystem::file_size(File), MaxRegistryFileBytes);
  DWORD type;
  std::vector<BYTE> data;
  // The refused values left the file as it was, so the one accepted before them is still complete.
  EXPECT_EQ(Query("Software\\X", "big", type, data), ERROR_SUCCESS);
  EXPECT_EQ(data.size(), big.size());
}

// Writers in two processes and two threads, a reader beside them: every value
// each writer set is there at the end, and the reader never sees a torn file.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  // Being constexpr, Count can be used in the writer lambda without a capture.
  constexpr int Count = 40;
  HKEY key = Create("Software\\Shared");
  ASSERT_EQ(Set(key, "seed", REG_SZ, Bytes("present")), ERROR_SUCCESS);
  RegCloseKey(key);

  // Opens its own handle and sets Count values, each holding its own name. The prefix keeps the
  // writers' names apart, so a missing value means that one writer overwrote the file from an
  // outdated copy. After a failed call, ok stays false and no more are made.
  auto writer = [](const std::string &Prefix) {
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Shared", 0, KEY_ALL_ACCESS, &k) != 0)
      return false;
    bool ok = true;
    for (int i = 0; i < Count; ++i) {
      std::string name = Prefix + std::to_string(i);
      ok = ok &&
           RegSetValueExA(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(name.data()),
                          DWORD(name.size())) == ERROR_SUCCESS;
    }
    RegCloseKey(k);
    return ok;
  };

  // The fork comes before any thread is started: a child receives only the calling thread, and a
  // lock held by another at that moment would stay locked in it for good.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit ends the child without running destructors or exit handlers, so it neither cleans up the
  // folder the parent still uses nor reports test results a second time.
  if (child == 0) _exit(writer("child") ? 0 : 1);

  std::atomic<bool> done{false};
  std::atomic<int> tornReads{0};
  // The seed is never written again, so any moment at which it is missing or different shows a
  // half-written or absent file.
  std::thread reader([&] {
    while (!done) {
      DWORD type;
      std::vector<BYTE> data;
      if (Query("Software\\Shared", "seed", type, data) != ERROR_SUCCESS ||
          data != Bytes("present"))
        ++tornReads;
    }
  });
  // Plain bools are enough: each is written by one thread and read only after that thread is
  // joined.
  bool okA = false, okB = false;
  std::thread a([&] { okA = writer("a"); });
  std::thread b([&] { okB = writer("b"); });
  a.join();
  b.join();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Set only after both threads and the child have finished, so the reader runs beside the writers
  // to the end.
  done = true;
  reader.join();

  EXPECT_TRUE(okA);
  EXPECT_TRUE(okB);
  // WEXITSTATUS has a meaning only if the child exited by itself, so WIFEXITED is tested first; a
  // crash by signal fails here as well.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(tornReads, 0);
  RegHive hive;
  ASSERT_TRUE(ParseRegistryText(ReadFileText(File), hive));
  const RegKey *shared = hive.FindKey("Software\\Shared");
  ASSERT_NE(shared, nullptr);
  // The seed and 40 values from each of three writers: 1 + 3 * 40 = 121.
  EXPECT_EQ(shared->Values.size(), 1u + 3 * Count);
  for (const char *prefix : {"a", "b", "child"})
    for (int i = 0; i < Count; ++i)
      EXPECT_NE(shared->FindValue(prefix + std::to_string(i)), nullptr) << prefix << i;
}

// Every truncation and every single-byte change of a sound file: the parser
// never crashes, and whatever it accepts it writes back in a form that parses
// to the same thing.
TEST(RegistryFileTest, DamagedTextNeverCrashesAndAcceptedTextIsStable) {
  RegHive hive;
  // The values cover the different written forms: a string with escapes, the unnamed default, a
  // dword and several kinds of hex.
  RegKey &k = hive.AddKey("Software\\A");
  k.SetValue("s", REG_SZ, Bytes("a \"quoted\" \\ text"));
  k.SetValue("", REG_SZ, Bytes("default"));
  // Four different bytes reveal a wrong byte order: the text has to read dword:04030201.
  k.SetValue("d", REG_DWORD, {1, 2, 3, 4});
  k.SetValue("e", REG_EXPAND_SZ, Bytes(std::string_view("%X%\0", 4)));
  // 40 bytes take 119 characters as hex, more than a line holds, so the cuts and changes below
  // also hit continued lines.
  k.SetValue("b", REG_BINARY, std::vector<BYTE>(40, 0xab));
  hive.AddKey("Software\\B").SetValue("m", REG_MULTI_SZ, Bytes(std::string_view("a\0\0", 3)));
  const std::string good = FormatRegistryText(hive);

  // Rejected text needs no further check. Accepted text may differ from what the formatter writes,
  // so it is formatted once, parsed again and formatted once more; the two formatted texts must
  // agree. FormattedTextSize has to match the real length at the same time.
  auto check = [](const std::string &Text) {
    RegHive h;
    if (!ParseRegistryText(Text, h)) return;
    std::string again = FormatRegistryText(h);
    EXPECT_EQ(FormattedTextSize(h), again.size()) << Text;
    RegHive h2;
    ASSERT_TRUE(ParseRegistryText(again, h2)) << Text;
    EXPECT_EQ(FormatRegistryText(h2), again) << Text;
  };
  // Begins with the empty text and, because of <=, ends with the complete one.
  for (size_t i = 0; i <= good.size(); ++i)
    check(good.substr(0, i));
  for (size_t i = 0; i < good.size(); ++i)
    for (char c : {'\0', '\\', '"', '\n', '[', ']', ',', '=', '@', ':', 'x', ' ', '\xff'}) {
      // Each change starts from the sound text again, so exactly one position differs. The
      // characters are mostly ones with a role in the format, and the NUL and the byte 0xff stand
      // for raw bytes.
      std::string t = good;
      t[i] = c;
      check(t);
    }
  RegHive back;
  ASSERT_TRUE(ParseRegistryText(good, back));
  // Checks the sound text itself; the loops above would also pass if the parser rejected
  // everything.
  EXPECT_EQ(FormatRegistryText(back), good);
}

TEST(RegistryFileTest, ManyEntriesParseInLinearTime) {
  // Two hundred thousand distinct keys and values: quadratic lookups would not finish.
  std::string text = "REGEDIT4\r\n";
  // The number in each name makes it unique, so no section merges with an earlier one and each
  // lookup runs against all the keys read so far.
  for (int i = 0; i < 100000; ++i)
    text += "[HKEY_LOCAL_MACHINE\\k" + std::to_string(i) + "]\r\n\"v" + std::to_string(i) +
            "\"=\"\"\r\n";
  RegHive hive;
  ASSERT_TRUE(ParseRegistryText(text, hive));
  // One key for each section shows that none was dropped or merged on the way.
  EXPECT_EQ(hive.Keys.size(), 100000u);
}

// The argument is inserted as it stands: the backslash in A\B is not doubled as it would be in the
// registry file.
TEST(RegistryMessageTest, PlaceholderIsReplaced) {
  EXPECT_EQ(FormatRegMessage(SRegSetDataFailed, "lx"), "Failed to set data for 'lx'");
  EXPECT_EQ(FormatRegMessage(SRegCreateFailed, "A\\B"), "Failed to create key A\\B");
  EXPECT_EQ(FormatRegMessage(SInvalidRegType, "sy"), "Invalid data type for 'sy'");
}

} // namespace
