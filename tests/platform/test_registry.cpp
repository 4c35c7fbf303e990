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

// Drives the Reg calls against a registry kept in one text file, and also the parser and formatter
// directly. The fixture gives each test a temporary folder and names the file through
// BRIVO_REGISTRY, which has to be set before the calls that should use it. Many tests write
// through one handle, read back through another that Query opens, and then look at the file's text
// or the folder's entries. Others put text into the file by hand, sound or damaged, and check what
// is read from it and that damaged text is not replaced.
void WriteFileText(const std::string &Path, const std::string &Text) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out << Text;
}

// Directory iteration has no fixed order, so the names are sorted to allow comparing whole lists.
std::vector<std::string> FolderEntries(const std::filesystem::path &Dir) {
  std::vector<std::string> Names;
  for (const auto &E : std::filesystem::directory_iterator(Dir))
    Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

// Takes the length from the view, so NUL bytes inside it are kept. A bare literal ends at its
// first NUL, which is why the callers give a length for text such as "a\0b".
std::vector<BYTE> Bytes(std::string_view S) {
  return {S.begin(), S.end()};
}

// Starts each test with an empty folder and the registry pointed at HKLM.reg in it. That file does
// not exist until a test creates a key or writes it by hand.
class RegistryTest : public testing::Test {
protected:
  TempDir Dir;
  std::string File;

  void SetUp() override { UseFile(Dir.File("HKLM.reg")); }
  void TearDown() override { unsetenv("BRIVO_REGISTRY"); }

  // May be called again during a test to move the registry elsewhere. File keeps the path so that
  // tests can inspect the file directly.
  void UseFile(const std::string &Path) {
    File = Path;
    setenv("BRIVO_REGISTRY", File.c_str(), 1);
  }

  // The caller owns the returned handle and closes it. A failure is recorded together with the
  // path but does not stop the test, and Disposition is filled only when the caller asks for it.
  HKEY Create(const char *Path, REGSAM Access = KEY_ALL_ACCESS, DWORD *Disposition = nullptr) {
    HKEY Key = nullptr;
    DWORD Disp;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, Path, 0, nullptr, REG_OPTION_NON_VOLATILE, Access,
                              nullptr, &Key, &Disp),
              ERROR_SUCCESS)
        << Path;
    if (Disposition) *Disposition = Disp;
    return Key;
  }

  // Passes the bytes as given and adds no terminator, so the text "100" is set with a size of 3.
  static LONG Set(HKEY Key, const char *Name, DWORD Type, const std::vector<BYTE> &Data) {
    return RegSetValueExA(Key, Name, 0, Type, Data.data(), DWORD(Data.size()));
  }

  // The value as stored: type and bytes, read through a handle of its own.
  static LONG Query(const char *Path, const char *Name, DWORD &Type, std::vector<BYTE> &Data) {
    HKEY Key;
    LONG R = RegOpenKeyExA(HKEY_LOCAL_MACHINE, Path, 0, KEY_READ, &Key);
    // The code of a failed open goes back unchanged, which lets a test tell a missing key from
    // other errors. There is no handle to close at this point.
    if (R != ERROR_SUCCESS) return R;
    DWORD Size = 0;
    // The first call has no buffer and only asks for the size; the second one fetches the bytes.
    R = RegQueryValueExA(Key, Name, nullptr, &Type, nullptr, &Size);
    if (R == ERROR_SUCCESS) {
      // The 0xEE filler makes bytes that the call fails to write stand out in a comparison. For an
      // empty value the size is 0 and data() may be null, and the second call still has to
      // succeed.
      Data.assign(Size, 0xEE);
      R = RegQueryValueExA(Key, Name, nullptr, &Type, Data.data(), &Size);
      Data.resize(Size);
    }
    RegCloseKey(Key);
    return R;
  }
};

TEST_F(RegistryTest, EveryTypeRoundTripsThroughTheFile) {
  struct Case {
    const char *Name;
    DWORD Type;
    std::vector<BYTE> Data;
    std::vector<BYTE> ReadBack; // empty: the same as Data
  };
  std::vector<BYTE> Long(300);
  // The product wraps at 256, so index 37 gives 259 and is stored as 3. As 7 and 256 share no
  // factor, the 300 entries cover every byte value.
  for (size_t I = 0; I < Long.size(); ++I)
    Long[I] = BYTE(I * 7);
  // Text that fits a quoted line is written quoted; the line break case falls back to hex(1). A
  // REG_DWORD of two bytes becomes hex(4) instead of dword, and REG_BINARY is plain hex. The final
  // NUL of a REG_SZ is dropped, so "abc\0" reads back as three bytes, but the one inside "a\0b" is
  // kept, and so is the one ending the REG_EXPAND_SZ value.
  const std::vector<Case> Cases = {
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
      {"binary", REG_BINARY, Long, {}},
      {"no bytes", REG_BINARY, {}, {}},
      {"multi", REG_MULTI_SZ, Bytes(std::string_view("a\0bc\0\0", 6)), {}},
      {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}, {}},
      {"odd type", 0x12345, {9}, {}},
      {"", REG_SZ, Bytes("the default value"), {}},
      {"name with \\ and \" and = and ]", REG_SZ, Bytes("x"), {}},
  };
  HKEY Key = Create("Software\\Test\\Types");
  for (const Case &C : Cases)
    ASSERT_EQ(Set(Key, C.Name, C.Type, C.Data), ERROR_SUCCESS) << C.Name;
  RegCloseKey(Key);

  for (const Case &C : Cases) {
    DWORD Type = 0;
    std::vector<BYTE> Data;
    ASSERT_EQ(Query("Software\\Test\\Types", C.Name, Type, Data), ERROR_SUCCESS) << C.Name;
    EXPECT_EQ(Type, C.Type) << C.Name;
    // Most cases must come back as they were set, and ReadBack is filled only where the stored
    // form differs.
    EXPECT_EQ(Data, C.ReadBack.empty() ? C.Data : C.ReadBack) << C.Name;
  }

  // The raw text is searched, so the CR LF that ends a line is checked as well. The bytes 2a 00 00
  // 00 have the low byte first and must appear as dword:0000002a.
  const std::string Text = ReadFileText(File);
  for (const char *Line :
       {"\"plain\"=\"Hello, world\"\r\n",
        "\"escapes\"=\"C:\\\\dir\\\\\\\"quoted\\\" \\\\\\\\ end\\\\\"\r\n", "\"empty\"=\"\"\r\n",
        "\"nul-terminated\"=\"abc\"\r\n", "\"line break\"=hex(1):74,77,6f,0d,0a,6c,69,6e,65,73\r\n",
        "\"expand\"=hex(2):25,48,4f,4d,45,25,5c,78,00\r\n", "\"dword\"=dword:0000002a\r\n",
        "\"dword max\"=dword:ffffffff\r\n", "\"short dword\"=hex(4):01,02\r\n",
        "\"no bytes\"=hex:\r\n", "\"odd type\"=hex(12345):09\r\n", "@=\"the default value\"\r\n"})
    EXPECT_NE(Text.find(Line), std::string::npos) << Line;
  // Long binary data is wrapped like the format's own exporter does it.
  EXPECT_NE(Text.find(",\\\r\n  "), std::string::npos);
  // Steps from one CR LF to the next and measures what lies between, so the limit of 80 characters
  // holds for every line and not just for the wrapped hex.
  for (size_t Pos = 0, End; (End = Text.find("\r\n", Pos)) != std::string::npos; Pos = End + 2)
    EXPECT_LE(End - Pos, 80u);
}

TEST_F(RegistryTest, FileTextIsPlainRegedit4) {
  HKEY Key = Create("Software\\Ombrelwerk\\Dovecrest\\Brivo\\Type\\Quillmark");
  ASSERT_EQ(Set(Key, "lx", REG_SZ, Bytes("100")), ERROR_SUCCESS);
  ASSERT_EQ(Set(Key, "n", REG_DWORD, {0x2a, 0, 0, 0}), ERROR_SUCCESS);
  RegCloseKey(Key);
  // Compares the whole file: values stand in the order they were set, and the folders above the
  // key get no section of their own.
  EXPECT_EQ(ReadFileText(File),
            "REGEDIT4\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Ombrelwerk\\Dovecrest\\Brivo\\Type\\"
            "Quillmark]\r\n"
            "\"lx\"=\"100\"\r\n"
            "\"n\"=dword:0000002a\r\n");
  // The lock file stays after the handle is closed. A temporary file left behind by writing would
  // show up as a third entry.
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
  DWORD Type;
  std::vector<BYTE> Data;
  // The two sections differ in case but are the same key, as are "Name" and "name". The later line
  // wins, so the answer is "second".
  ASSERT_EQ(Query("Software\\Vendor\\App", "NAME", Type, Data), ERROR_SUCCESS);
  EXPECT_EQ(Data, Bytes("second"));
  ASSERT_EQ(Query("Software\\Vendor\\App", "", Type, Data), ERROR_SUCCESS);
  EXPECT_EQ(Data, Bytes("default"));
  ASSERT_EQ(Query("Software\\Vendor\\App", "Count", Type, Data), ERROR_SUCCESS);
  EXPECT_EQ(Type, REG_DWORD);
  // The digits after DWORD are hexadecimal: 00000010 is 16, stored low byte first as 10 00 00 00.
  EXPECT_EQ(Data, (std::vector<BYTE>{0x10, 0, 0, 0}));
  ASSERT_EQ(Query("Software\\Vendor\\App", "Blob", Type, Data), ERROR_SUCCESS);
  EXPECT_EQ(Type, REG_BINARY);
  EXPECT_EQ(Data, (std::vector<BYTE>{1, 2, 3, 4, 5}));

  // Keys above a section exist, as they would after an import.
  HKEY Key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vendor", 0, KEY_READ, &Key),
            ERROR_SUCCESS);
  HKEY Sub;
  ASSERT_EQ(RegOpenKeyExA(Key, "App", 0, KEY_READ, &Sub), ERROR_SUCCESS);
  EXPECT_EQ(Query("Software\\Vendor\\App", "Name", Type, Data), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(Sub), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(Key), ERROR_SUCCESS);
  // "Software\Vend" is only the beginning of an existing name. Keys match by whole path
  // components, not by leading characters.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vend", 0, KEY_READ, &Key),
            ERROR_FILE_NOT_FOUND);

  // A change rewrites the file in our own form, keeping every value.
  Key = Create("Software\\Other");
  ASSERT_EQ(Set(Key, "y", REG_SZ, Bytes("2")), ERROR_SUCCESS);
  RegCloseKey(Key);
  RegHive Hive;
  ASSERT_TRUE(ParseRegistryText(ReadFileText(File), Hive));
  // Software\Vendor could be opened above, yet it is not counted here: a key that exists only
  // through its subkey is not written as a section.
  ASSERT_EQ(Hive.Keys.size(), 2u);
  // Name, the default value, Count and Blob are the four. The repeated "name" replaced the first
  // one and was not added to them.
  EXPECT_EQ(Hive.Keys[0].Values.size(), 4u);
  // The value x from the hand-written file is still there beside the new y.
  EXPECT_EQ(Hive.Keys[1].Values.size(), 2u);
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCase) {
  DWORD Disp;
  HKEY Key = Create("Software\\Foo\\Bar", KEY_ALL_ACCESS, &Disp);
  EXPECT_EQ(Disp, REG_CREATED_NEW_KEY);
  ASSERT_EQ(Set(Key, "Value", REG_SZ, Bytes("one")), ERROR_SUCCESS);
  RegCloseKey(Key);

  // Another spelling must reach the key just made, which the disposition shows.
  Key = Create("SOFTWARE\\foo\\BAR", KEY_ALL_ACCESS, &Disp);
  EXPECT_EQ(Disp, REG_OPENED_EXISTING_KEY);
  ASSERT_EQ(Set(Key, "VALUE", REG_SZ, Bytes("two")), ERROR_SUCCESS);
  RegCloseKey(Key);

  DWORD Type;
  std::vector<BYTE> Data;
  ASSERT_EQ(Query("software\\FOO\\bar", "value", Type, Data), ERROR_SUCCESS);
  EXPECT_EQ(Data, Bytes("two"));
  const std::string Text = ReadFileText(File);
  // One section and one value, under the names they were first given.
  EXPECT_NE(Text.find("[HKEY_LOCAL_MACHINE\\Software\\Foo\\Bar]\r\n\"Value\"=\"two\"\r\n"),
            std::string::npos)
      << Text;
  EXPECT_EQ(Text.find("SOFTWARE"), std::string::npos);
  EXPECT_EQ(Text.find("VALUE"), std::string::npos);
}

TEST_F(RegistryTest, CallsFollowTheirContract) {
  HKEY Key;
  // Nothing there yet: reads find nothing and leave no file behind.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, KEY_READ, &Key),
            ERROR_FILE_NOT_FOUND);
  // Key had no value before the call, so the null must have been written by the failed open.
  EXPECT_EQ(Key, nullptr);
  // The folder is quite empty: a read does not even leave a lock file.
  EXPECT_TRUE(FolderEntries(Dir.Path).empty());

  Key = Create("Software\\X");
  ASSERT_EQ(Set(Key, "v", REG_SZ, Bytes("12345")), ERROR_SUCCESS);
  DWORD Type = 0, Size = 0;
  EXPECT_EQ(RegQueryValueExA(Key, "v", nullptr, &Type, nullptr, &Size), ERROR_SUCCESS);
  EXPECT_EQ(Type, REG_SZ);
  EXPECT_EQ(Size, 5u);
  // Three bytes are too few for the five stored. The call fails but sets Size to 5, which tells
  // the caller how much room to provide.
  BYTE Small[3];
  Size = sizeof Small;
  EXPECT_EQ(RegQueryValueExA(Key, "v", nullptr, &Type, Small, &Size), ERROR_MORE_DATA);
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(RegQueryValueExA(Key, "missing", nullptr, &Type, nullptr, &Size), ERROR_FILE_NOT_FOUND);
  // A buffer without a size is refused, since the call could not know how much it may write.
  EXPECT_EQ(RegQueryValueExA(Key, "v", nullptr, &Type, Small, nullptr), ERROR_INVALID_PARAMETER);
  // The file is made of lines, so a name containing a line break has no place in it.
  EXPECT_EQ(RegSetValueExA(Key, "bad\nname", 0, REG_SZ, Small, 1), ERROR_INVALID_PARAMETER);
  // Null data is refused here because the length claims one byte.
  EXPECT_EQ(RegSetValueExA(Key, "v", 0, REG_SZ, nullptr, 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(Key), ERROR_SUCCESS);
  // Closed handles must be recognised as such, by a second close as well as by a write.
  EXPECT_EQ(RegCloseKey(Key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegSetValueExA(Key, "v", 0, REG_SZ, Small, 1), ERROR_INVALID_HANDLE);

  // A key opened for reading cannot be written.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, KEY_READ, &Key), ERROR_SUCCESS);
  // The key exists and the file could be written; it is the access asked for at opening that
  // decides.
  EXPECT_EQ(Set(Key, "v", REG_SZ, Bytes("9")), ERROR_ACCESS_DENIED);
  RegCloseKey(Key);

  // Malformed key paths are refused, never written.
  for (const char *Bad : {"\\Software", "Software\\\\X", "Software\\", "a\nb"})
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, Bad, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &Key, nullptr),
              ERROR_INVALID_PARAMETER)
        << Bad;
  // One path component of 256 characters is too long, even though the path is otherwise well
  // formed.
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, std::string(256, 'k').c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &Key, nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, PathComesFromTheEnvironment) {
  EXPECT_EQ(RegistryFilePath(), File);
  // The path has to be worked out afresh on each call. If it were kept from the first one, the
  // default could not appear here.
  unsetenv("BRIVO_REGISTRY");
  EXPECT_EQ(RegistryFilePath(), "/var/lib/brivo/HKEY_LOCAL_MACHINE.reg");
}

TEST_F(RegistryTest, CreatesTheFolderOfTheFile) {
  UseFile(Dir.File("a/b/c/HKLM.reg"));
  // Creating the key is enough to write the file, without any value being set. None of the three
  // folders exists beforehand.
  RegCloseKey(Create("Software\\X"));
  EXPECT_TRUE(std::filesystem::is_regular_file(File));
}

TEST_F(RegistryTest, UnwritableLocationMakesKeyCreationFail) {
  // A regular file where a folder should be: no one, root included, can
  // create the file there.
  WriteFileText(Dir.File("blocker"), "x");
  UseFile(Dir.File("blocker/sub/HKLM.reg"));
  HKEY Key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &Key, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(Key, nullptr);
  // A location that can never hold the file reads as an empty registry, so the key is reported
  // missing and not as denied.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, KEY_READ, &Key),
            ERROR_FILE_NOT_FOUND);
  // The failed attempts left nothing behind, neither a folder nor a lock file.
  EXPECT_EQ(FolderEntries(Dir.Path), std::vector<std::string>{"blocker"});
}

TEST_F(RegistryTest, ReadOnlyFolderAllowsReadingOnly) {
  // The key has to be made while the folder can still be written.
  RegCloseKey(Create("Software\\X"));
  if (geteuid() == 0) {
    // Root writes anywhere; what a user without rights sees is checked by the
    // hand-off record tests, which drop privileges.
    GTEST_SKIP() << "running as root";
  }
  // Without write permission on the folder, no file in it can be created, renamed or deleted,
  // though reading still works.
  std::filesystem::permissions(Dir.Path, std::filesystem::perms(0555));
  HKEY Key;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, KEY_READ, &Key), ERROR_SUCCESS);
  RegCloseKey(Key);
  // Asking for write access already fails at opening, so a caller learns of it before the first
  // value is set.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, KEY_ALL_ACCESS, &Key),
            ERROR_ACCESS_DENIED);
  // The key exists, so nothing would have to be created, but full access is refused here too.
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &Key, nullptr),
            ERROR_ACCESS_DENIED);
  // Restores write permission, without which the files in the temporary folder could not be
  // deleted.
  std::filesystem::permissions(Dir.Path, std::filesystem::perms(0755));
}

TEST_F(RegistryTest, WritesAreAtomicAndKeepTheFileMode) {
  // A mask of 022 turns a requested 0666 into 0644, so the 0664 expected below cannot come from
  // the mask alone. The mask belongs to the whole process and is put back right after the file is
  // made.
  const mode_t Mask = umask(022);
  HKEY Key = Create("Software\\X");
  umask(Mask);
  struct stat First;
  ASSERT_EQ(stat(File.c_str(), &First), 0);
  // A first file is writable by the group that shares the folder.
  EXPECT_EQ(First.st_mode & 0777, 0664u);
  ASSERT_EQ(Set(Key, "a", REG_SZ, Bytes("1")), ERROR_SUCCESS);
  // Narrows the mode by hand before five more writes. A write that gave the file its first mode
  // again would end at 0664 instead of 0600.
  chmod(File.c_str(), 0600);
  for (int I = 0; I < 5; ++I)
    ASSERT_EQ(Set(Key, "a", REG_SZ, Bytes(std::to_string(I))), ERROR_SUCCESS);
  RegCloseKey(Key);
  EXPECT_EQ(FolderEntries(Dir.Path), (std::vector<std::string>{"HKLM.reg", "HKLM.reg.lock"}));
  struct stat St;
  ASSERT_EQ(stat(File.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
}

// Files the registry does not fully understand: reads find nothing, changes
// fail, and the file stays exactly as it was.
TEST_F(RegistryTest, MalformedFileIsReadAsEmptyAndNeverOverwritten) {
  // A sound beginning for most of the cases, so that the line added after it is what makes the
  // file unacceptable.
  const std::string Header = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\X]\r\n";
  // The order matters: Files[3], the unterminated string, is used again at the end of the test.
  // The last two entries are a mebibyte long, to show that long damaged input is refused as well.
  const std::vector<std::string> Files = {
      "REGEDIT5\r\n",
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\X]\r\n",
      "REGEDIT4\r\n\"a\"=\"value before any key\"\r\n",
      Header + "\"a\"=\"unterminated\r\n",
      Header + "\"a\"=\"bad \\n escape\"\r\n",
      Header + "\"a\"=\"trailing\" junk\r\n",
      Header + "\"a\"=hex:0g\r\n",
      Header + "\"a\"=hex:123\r\n",
      Header + "\"a\"=hex:01,,02\r\n",
      Header + "\"a\"=hex(xyz):01\r\n",
      Header + "\"a\"=hex(123456789):01\r\n",
      Header + "\"a\"=hex:01,\\\r\n",
      Header + "\"a\"=dword:123456789\r\n",
      Header + "\"a\"=dword:\r\n",
      Header + "\"a\"=dword:-1\r\n",
      Header + "\"a\"=-\r\n",
      Header + "\"a\"\r\n",
      Header + "just text\r\n",
      "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\X]\r\n",
      "REGEDIT4\r\n[-HKEY_LOCAL_MACHINE\\Software\\X]\r\n",
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\\\X]\r\n",
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\X\r\n",
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINEX]\r\n",
      Header + std::string("\"a\"=\"nul\0inside\"\r\n", 19),
      Header + "\"a\"=\"" + std::string(1 << 20, 'x') + "\r\n",
      Header + std::string(1 << 20, '\\'),
  };
  for (size_t I = 0; I < Files.size(); ++I) {
    SCOPED_TRACE("file " + std::to_string(I));
    WriteFileText(File, Files[I]);
    HKEY Key = nullptr;
    // Many of these files do contain Software\X, yet one bad line hides the whole file and not
    // just its own value.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, KEY_READ, &Key),
              ERROR_FILE_NOT_FOUND);
    // Creating a key reports ERROR_BADDB where reading said "not found", so a writer can tell
    // damage from absence.
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Y", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &Key, nullptr),
              ERROR_BADDB);
    // Compared byte for byte, so even a rewrite with the same meaning would be noticed.
    EXPECT_EQ(ReadFileText(File), Files[I]);
  }

  // A handle opened while the file was sound cannot write once it is not.
  std::filesystem::remove(File);
  HKEY Key = Create("Software\\X");
  WriteFileText(File, Files[3]);
  // The write must look at the file again instead of relying on what it held when the key was
  // opened.
  EXPECT_EQ(Set(Key, "a", REG_SZ, Bytes("1")), ERROR_BADDB);
  RegCloseKey(Key);
  EXPECT_EQ(ReadFileText(File), Files[3]);
  EXPECT_EQ(FolderEntries(Dir.Path), (std::vector<std::string>{"HKLM.reg", "HKLM.reg.lock"}));
}

TEST_F(RegistryTest, OversizedOrSpecialFilesAreNotRead) {
  // A sound file at the limit is read; one byte more and it is not.
  std::string Big = "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\Y]\r\n;";
  // Marks the place just after the semicolon. A character inserted there later lengthens the
  // comment and changes nothing else, so size is the only difference between the two files.
  const size_t Comment = Big.size();
  // Fills the file to exactly the limit. The text so far has 44 bytes and the closing CR LF takes
  // 2, so the filler is the limit less 46.
  Big += std::string(MaxRegistryFileBytes - Big.size() - 2, 'c') + "\r\n";
  WriteFileText(File, Big);
  HKEY Key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Y", 0, KEY_READ, &Key), ERROR_SUCCESS);
  RegCloseKey(Key);
  Big.insert(Comment, "c");
  WriteFileText(File, Big);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Y", 0, KEY_READ, &Key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Y", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &Key, nullptr),
            ERROR_BADDB);
  // The refused creation left the oversized file at its full length.
  EXPECT_EQ(std::filesystem::file_size(File), MaxRegistryFileBytes + 1);

  // A folder or a FIFO in the file's place: nothing hangs, nothing is replaced.
  std::filesystem::remove(File);
  std::filesystem::create_directory(File);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Y", 0, KEY_READ, &Key),
            ERROR_FILE_NOT_FOUND);
  // Only failure is required here; which code comes back is left open.
  EXPECT_NE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Y", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &Key, nullptr),
            ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::is_directory(File));
  std::filesystem::remove(File);
  ASSERT_EQ(mkfifo(File.c_str(), 0600), 0);
  // A plain open of a FIFO for reading waits until a writer appears, so a registry that did this
  // would hang here.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Y", 0, KEY_READ, &Key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_NE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Y", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &Key, nullptr),
            ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::is_fifo(File));
}

TEST_F(RegistryTest, ValueThatWouldOutgrowTheFileLimitIsRefused) {
  HKEY Key = Create("Software\\X");
  // Half the limit is chosen so that the encoding decides: as hex the value needs about one and a
  // half times the limit, as quoted text only about half of it.
  std::vector<BYTE> Big(MaxRegistryFileBytes / 2, 'a');
  EXPECT_EQ(Set(Key, "big", REG_BINARY, Big), ERROR_NOT_ENOUGH_QUOTA); // 3 characters a byte
  EXPECT_EQ(Set(Key, "big", REG_SZ, Big), ERROR_SUCCESS);
  // Two such strings fill the limit by themselves, and the header, section and names push the file
  // over it.
  EXPECT_EQ(Set(Key, "big2", REG_SZ, Big), ERROR_NOT_ENOUGH_QUOTA);
  RegCloseKey(Key);
  EXPECT_LE(std::filesystem::file_size(File), MaxRegistryFileBytes);
  DWORD Type;
  std::vector<BYTE> Data;
  // The refused writes must leave the earlier value whole, including the one that tried to use the
  // same name with another type.
  EXPECT_EQ(Query("Software\\X", "big", Type, Data), ERROR_SUCCESS);
  EXPECT_EQ(Data.size(), Big.size());
}

// Writers in two processes and two threads, a reader beside them: every value
// each writer set is there at the end, and the reader never sees a torn file.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int Count = 40;
  HKEY Key = Create("Software\\Shared");
  ASSERT_EQ(Set(Key, "seed", REG_SZ, Bytes("present")), ERROR_SUCCESS);
  RegCloseKey(Key);

  // Opens a handle of its own and sets values such as a0 to a39, each holding its own name. It
  // returns a plain bool because it also runs in the forked child, whose gtest failures would not
  // reach the parent.
  auto Writer = [](const std::string &Prefix) {
    HKEY K;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Shared", 0, KEY_ALL_ACCESS, &K) != 0)
      return false;
    bool Ok = true;
    for (int I = 0; I < Count; ++I) {
      std::string Name = Prefix + std::to_string(I);
      // Once one write has failed, the && keeps later ones from being tried, and Ok stays false.
      Ok = Ok &&
           RegSetValueExA(K, Name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(Name.data()),
                          DWORD(Name.size())) == ERROR_SUCCESS;
    }
    RegCloseKey(K);
    return Ok;
  };

  // The fork comes before any thread is started. A child gets only the forking thread, and a lock
  // held by another thread at that moment would stay locked in it.
  pid_t Child = fork();
  ASSERT_GE(Child, 0);
  // The child leaves through _exit, which skips exit handlers and the rest of the test run. Its
  // exit status is the only result the parent gets.
  if (Child == 0) _exit(Writer("child") ? 0 : 1);

  std::atomic<bool> Done{false};
  std::atomic<int> TornReads{0};
  std::thread Reader([&] {
    // Reads go on until all three writers are finished. The seed was set before they began, so any
    // answer but "present" counts as a torn read.
    while (!Done) {
      DWORD Type;
      std::vector<BYTE> Data;
      if (Query("Software\\Shared", "seed", Type, Data) != ERROR_SUCCESS ||
          Data != Bytes("present"))
        ++TornReads;
    }
  });
  bool OkA = false, OkB = false;
  std::thread A([&] { OkA = Writer("a"); });
  std::thread B([&] { OkB = Writer("b"); });
  A.join();
  B.join();
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  // Set only after the child has been waited for, so that the reader covers its writes too.
  Done = true;
  Reader.join();

  EXPECT_TRUE(OkA);
  EXPECT_TRUE(OkB);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  EXPECT_EQ(TornReads, 0);
  RegHive Hive;
  ASSERT_TRUE(ParseRegistryText(ReadFileText(File), Hive));
  const RegKey *Shared = Hive.FindKey("Software\\Shared");
  ASSERT_NE(Shared, nullptr);
  // The seed plus 40 values from each of three writers makes 121. A writer that saved over
  // another's change would leave fewer.
  EXPECT_EQ(Shared->Values.size(), 1u + 3 * Count);
  for (const char *Prefix : {"a", "b", "child"})
    for (int I = 0; I < Count; ++I)
      EXPECT_NE(Shared->FindValue(Prefix + std::to_string(I)), nullptr) << Prefix << I;
}

// Every truncation and every single-byte change of a sound file: the parser
// never crashes, and whatever it accepts it writes back in a form that parses
// to the same thing.
TEST(RegistryFileTest, DamagedTextNeverCrashesAndAcceptedTextIsStable) {
  // Built without a file, with values of several types, so that the damaged texts below touch
  // quoted strings, dword and hex lines and the default value.
  RegHive Hive;
  RegKey &K = Hive.AddKey("Software\\A");
  K.SetValue("s", REG_SZ, Bytes("a \"quoted\" \\ text"));
  K.SetValue("", REG_SZ, Bytes("default"));
  K.SetValue("d", REG_DWORD, {1, 2, 3, 4});
  K.SetValue("e", REG_EXPAND_SZ, Bytes(std::string_view("%X%\0", 4)));
  K.SetValue("b", REG_BINARY, std::vector<BYTE>(40, 0xab));
  Hive.AddKey("Software\\B").SetValue("m", REG_MULTI_SZ, Bytes(std::string_view("a\0\0", 3)));
  const std::string Good = FormatRegistryText(Hive);

  // Refusing a damaged text is fine. An accepted one is formatted, parsed and formatted again, and
  // the two formatted texts must agree. The input itself is not compared, since it may be valid in
  // another spelling. FormattedTextSize must also predict the length exactly.
  auto Check = [](const std::string &Text) {
    RegHive H;
    if (!ParseRegistryText(Text, H)) return;
    std::string Again = FormatRegistryText(H);
    EXPECT_EQ(FormattedTextSize(H), Again.size()) << Text;
    RegHive H2;
    ASSERT_TRUE(ParseRegistryText(Again, H2)) << Text;
    EXPECT_EQ(FormatRegistryText(H2), Again) << Text;
  };
  // Runs from the empty text up to the complete one.
  for (size_t I = 0; I <= Good.size(); ++I)
    Check(Good.substr(0, I));
  // Tries thirteen characters at every position, mostly ones with a meaning in the format, plus a
  // NUL and a byte that is not ASCII.
  for (size_t I = 0; I < Good.size(); ++I)
    for (char C : {'\0', '\\', '"', '\n', '[', ']', ',', '=', '@', ':', 'x', ' ', '\xff'}) {
      std::string T = Good;
      T[I] = C;
      Check(T);
    }
  RegHive Back;
  ASSERT_TRUE(ParseRegistryText(Good, Back));
  // The undamaged text must come back exactly, which also shows that it was not refused.
  EXPECT_EQ(FormatRegistryText(Back), Good);
}

TEST(RegistryFileTest, ManyEntriesParseInLinearTime) {
  // Two hundred thousand distinct keys and values: quadratic lookups would not finish.
  std::string Text = "REGEDIT4\r\n";
  // Each turn adds a section such as k7 holding an empty value v7. Both names are new, so no
  // lookup ends early on an earlier entry.
  for (int I = 0; I < 100000; ++I)
    Text += "[HKEY_LOCAL_MACHINE\\k" + std::to_string(I) + "]\r\n\"v" + std::to_string(I) +
            "\"=\"\"\r\n";
  RegHive Hive;
  ASSERT_TRUE(ParseRegistryText(Text, Hive));
  EXPECT_EQ(Hive.Keys.size(), 100000u);
}

TEST(RegistryMessageTest, PlaceholderIsReplaced) {
  EXPECT_EQ(FormatRegMessage(SRegSetDataFailed, "lx"), "Failed to set data for 'lx'");
  // The path goes into the message as it is, with its single backslash not doubled as it would be
  // in the file's quoted text.
  EXPECT_EQ(FormatRegMessage(SRegCreateFailed, "A\\B"), "Failed to create key A\\B");
  EXPECT_EQ(FormatRegMessage(SInvalidRegType, "sy"), "Invalid data type for 'sy'");
}

} // namespace
