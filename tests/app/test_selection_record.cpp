// The selection hand-off record: texts, rescaling, defaults and failures.
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "TestUtil.h"
#include "app/SelectionRecord.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryFile.h"
#include "platform/ui/Metrics.h"

using namespace reg;

namespace {

class SelectionRecordTest : public testing::Test {
protected:
  TempDir Dir;
  std::string File;

  void SetUp() override {
    UseFile(Dir.File("HKLM.reg"));
    ui::SetScreenSizeOverride(1280, 1024);
  }
  void TearDown() override {
    unsetenv("BRIVO_REGISTRY");
    ui::ClearScreenSizeOverride();
  }
  void UseFile(const std::string &Path) {
    File = Path;
    setenv("BRIVO_REGISTRY", File.c_str(), 1);
  }

  static void Store(const char *Name, DWORD Type, std::string_view Data) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SelectionRecordKey, 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, Name, 0, Type, reinterpret_cast<const BYTE *>(Data.data()),
                             DWORD(Data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static void StoreText(const char *Name, std::string_view Text) { Store(Name, REG_SZ, Text); }

  // The stored text of a value, or "<none>".
  static std::string Stored(const char *Name) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SelectionRecordKey, 0, KEY_READ, &key) != 0)
      return "<none>";
    char buf[64];
    DWORD type, size = sizeof buf;
    LONG r = RegQueryValueExA(key, Name, nullptr, &type, reinterpret_cast<BYTE *>(buf), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) return "<none>";
    EXPECT_EQ(type, REG_SZ) << Name;
    return std::string(buf, size);
  }

  static std::string ErrorOf(const std::function<void()> &F) {
    try {
      F();
    } catch (const ERegistryException &e) {
      return e.what();
    }
    return "<no error>";
  }
};

TEST_F(SelectionRecordTest, RescalesToTheCurrentScreen) {
  ui::SetScreenSizeOverride(1024, 768);
  WriteSelectionRecord(100, 50, 612, 434);
  ui::SetScreenSizeOverride(1280, 1024);
  // 66.666... rounds to 67, 578.666... to 579.
  EXPECT_EQ(ReadSelectionRecord(), (TRect{125, 67, 765, 579}));
}

TEST_F(SelectionRecordTest, SameScreenGivesBackWhatWasWritten) {
  const TRect cases[] = {{10, 20, 110, 220},
                         {0, 0, 1280, 1024},
                         {-50, -60, 5, 6},
                         {300, 400, 100, 200},
                         {7, 7, 7, 7},
                         {1279, 1023, 1280, 1024},
                         {-100000, 0, 5000000, 1},
                         {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}};
  for (const TRect &r : cases) {
    WriteSelectionRecord(r.Left, r.Top, r.Right, r.Bottom);
    EXPECT_EQ(ReadSelectionRecord(), r)
        << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
  }
}

TEST_F(SelectionRecordTest, NothingStoredGivesTheUnitRectangle) {
  // No file, an empty file, a file without the key, and a file that cannot be parsed.
  EXPECT_EQ(ReadSelectionRecord(), (TRect{0, 0, 1, 1}));
  for (const char *text : {"", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n",
                           "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\Ombrelwerk\\Dovecrest\\"
                           "Brivo\\Type\\Quillmark]\r\n\"lx\"=\"broken\r\n"}) {
    std::ofstream(File, std::ios::binary | std::ios::trunc) << text;
    ui::SetScreenSizeOverride(1920, 1080);
    EXPECT_EQ(ReadSelectionRecord(), (TRect{0, 0, 1, 1})) << text;
    ui::SetScreenSizeOverride(640, 480);
    EXPECT_EQ(ReadSelectionRecord(), (TRect{0, 0, 1, 1})) << text;
  }
  // A key without values, too.
  std::filesystem::remove(File);
  StoreText("other", "x");
  EXPECT_EQ(ReadSelectionRecord(), (TRect{0, 0, 1, 1}));
}

TEST_F(SelectionRecordTest, HalvesRoundToEven) {
  // Screen 5 wide and high, stored on one 2 wide and high: v * 2.5.
  ui::SetScreenSizeOverride(5, 5);
  StoreText("sx", "2");
  StoreText("sy", "2");
  const struct {
    const char *Stored;
    int32_t Expected;
  } cases[] = {{"1", 2}, {"3", 8}, {"5", 12}, {"7", 18}, {"-1", -2}, {"-3", -8}, {"0", 0}};
  for (const auto &c : cases) {
    StoreText("lx", c.Stored);
    StoreText("bt", c.Stored);
    TRect r = ReadSelectionRecord();
    EXPECT_EQ(r.Left, c.Expected) << c.Stored;
    EXPECT_EQ(r.Bottom, c.Expected) << c.Stored;
  }
  // Not halves: 1 * 5 / 3 = 1.67 and 2 * 5 / 3 = 3.33.
  StoreText("sx", "3");
  StoreText("lx", "1");
  StoreText("rx", "2");
  TRect r = ReadSelectionRecord();
  EXPECT_EQ(r.Left, 2);
  EXPECT_EQ(r.Right, 3);
}

TEST_F(SelectionRecordTest, TextsAreReadAsNumbersOrDefaults) {
  // Stored on the current screen, so the number comes back unscaled; "rx"
  // defaults to 1.
  StoreText("sx", "1280");
  const struct {
    std::string_view Text;
    int32_t Expected;
  } cases[] = {
      {"0x20", 32},
      {"0X20", 32},
      {"0xaBcD", 0xabcd},
      {"$20", 32},
      {"$7fffffff", INT32_MAX},
      {"0xFFFFFFFF", -1},
      {"0x00000001", 1},
      {"0x123456789", 1},
      {"0x", 1},
      {"$", 1},
      {"0x2g", 1},
      {"42", 42},
      {"  42", 42},
      {"\t42", 42},
      {"+42", 42},
      {"-42", -42},
      {"0042", 42},
      {"42 ", 1},
      {"4 2", 1},
      {"abc", 1},
      {"", 1},
      {"-", 1},
      {"+", 1},
      {"1e3", 1},
      {"12.0", 1},
      {" 0x20", 1},
      {"-0x20", 1},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", 1},
      {"-2147483649", 1},
      {"99999999999999999999", 1},
      {std::string_view("77\0", 3), 77}, // with a terminating NUL
      {std::string_view("7\0 junk", 7), 7},
  };
  for (const auto &c : cases) {
    StoreText("rx", c.Text);
    EXPECT_EQ(ReadSelectionRecord().Right, c.Expected) << '"' << c.Text << '"';
  }
  // "lx" of "abc" reads as its default, 0.
  StoreText("lx", "abc");
  EXPECT_EQ(ReadSelectionRecord().Left, 0);
  // Expandable strings are text too.
  Store("lx", REG_EXPAND_SZ, std::string_view("77\0", 3));
  EXPECT_EQ(ReadSelectionRecord().Left, 77);
}

TEST_F(SelectionRecordTest, NonPositiveOrUnreadableScreenSizeMeansTheCurrentOne) {
  StoreText("lx", "100");
  StoreText("rx", "200");
  StoreText("tp", "30");
  StoreText("bt", "40");
  for (const char *size : {"0", "-5", "-2147483648", "abc", ""}) {
    StoreText("sx", size);
    StoreText("sy", size);
    EXPECT_EQ(ReadSelectionRecord(), (TRect{100, 30, 200, 40})) << size;
  }
  StoreText("sx", "640");
  StoreText("sy", "0");
  EXPECT_EQ(ReadSelectionRecord(), (TRect{200, 30, 400, 40}));
}

TEST_F(SelectionRecordTest, HugeRatiosSaturateInsteadOfWrapping) {
  StoreText("sx", "1");
  StoreText("sy", "1");
  StoreText("lx", "-2147483648");
  StoreText("rx", "2147483647");
  EXPECT_EQ(ReadSelectionRecord(), (TRect{INT32_MIN, 0, INT32_MAX, 1024}));
}

TEST_F(SelectionRecordTest, ValueOfAnotherTypeRaises) {
  const struct {
    const char *Name;
    DWORD Type;
  } cases[] = {{"lx", REG_DWORD}, {"rx", REG_BINARY}, {"bt", REG_MULTI_SZ}, {"sy", REG_DWORD}};
  for (const auto &c : cases) {
    std::filesystem::remove(File);
    StoreText("lx", "5");
    Store(c.Name, c.Type, std::string_view("\x2a\0\0\0", 4));
    EXPECT_EQ(ErrorOf([] { ReadSelectionRecord(); }),
              std::string("Invalid data type for '") + c.Name + "'");
  }
}

TEST_F(SelectionRecordTest, WritesTextsInOrderWithTheFlagLast) {
  WriteSelectionRecord(-10, 20, 110, 220);
  const std::string text = ReadFileText(File);
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Ombrelwerk\\Dovecrest\\Brivo\\Type\\"
                      "Quillmark]\r\n"
                      "\"lx\"=\"-10\"\r\n"
                      "\"rx\"=\"110\"\r\n"
                      "\"tp\"=\"20\"\r\n"
                      "\"bt\"=\"220\"\r\n"
                      "\"sx\"=\"1280\"\r\n"
                      "\"sy\"=\"1024\"\r\n"
                      "\"updated\"=\"1\"\r\n"),
            std::string::npos)
      << text;
  // The data is the text without a terminating NUL.
  EXPECT_EQ(Stored("lx"), "-10");
  EXPECT_EQ(Stored("updated"), "1");

  // Writing again replaces the values and sets the flag the print tool cleared.
  StoreText("updated", "0");
  WriteSelectionRecord(0, 0, 1, 1);
  EXPECT_EQ(Stored("lx"), "0");
  EXPECT_EQ(Stored("updated"), "1");
}

TEST_F(SelectionRecordTest, UnwritableLocationFailsAtTheFirstValue) {
  std::ofstream(Dir.File("blocker")) << "x";
  UseFile(Dir.File("blocker/brivo/HKLM.reg"));
  EXPECT_EQ(ErrorOf([] { WriteSelectionRecord(1, 2, 3, 4); }),
            "Failed to create key Software\\Ombrelwerk\\Dovecrest\\Brivo\\Type\\Quillmark\n" +
                File + ": its folder " + Dir.File("blocker/brivo") +
                " cannot be created: Not a directory");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path),
                          std::filesystem::directory_iterator()),
            1);
}

// Each reason a save fails is named under the record's message, with the
// file; the file itself is left exactly as it was.
TEST_F(SelectionRecordTest, SaveFailuresNameTheFileAndTheReason) {
  const std::string create =
      "Failed to create key Software\\Ombrelwerk\\Dovecrest\\Brivo\\Type\\Quillmark\n";
  const std::string head = "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\X]\r\n";
  std::string tooLarge = head + ";";
  tooLarge += std::string(MaxRegistryFileBytes + 1 - tooLarge.size(), 'c');
  const struct {
    const char *What;
    std::string Text, Reason;
  } cases[] = {
      {"bad value", head + "\"a\"=hex:zz\r\n",
       "line 3 is not a key, a value or a comment of REGEDIT4; the file is left as it is"},
      // A writer that crashed in the middle of the last line.
      {"cut off", head + "\"a\"=\"1\"\r\n\"lx\"=\"12",
       "line 4 is cut off (the file ends inside it)"
       "; the file is left as it is"},
      {"not REGEDIT4", "Windows Registry Editor Version 5.00\r\n" + head,
       "it is not a REGEDIT4 file (its first line is not \"REGEDIT4\"); the file is left as it is"},
      {"too large", tooLarge, "it is larger than 16 MiB, the limit; the file is left as it is"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    std::ofstream(File, std::ios::binary | std::ios::trunc) << c.Text;
    testing::internal::CaptureStderr();
    const std::string error = ErrorOf([] { WriteSelectionRecord(1, 2, 3, 4); });
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, create + File + ": " + c.Reason);
    EXPECT_EQ(said, "quillmark: " + error + "\n");
    EXPECT_EQ(ReadFileText(File), c.Text);
  }
}

// A broken file reads as nothing stored, and says so on stderr: the stored
// selection is not lost unawares.
TEST_F(SelectionRecordTest, BrokenFileIsNamedWhenRead) {
  WriteSelectionRecord(10, 20, 30, 40);
  std::string text = ReadFileText(File);
  text.resize(text.size() - 5); // "updated" cut off
  std::ofstream(File, std::ios::binary | std::ios::trunc) << text;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadSelectionRecord(), (TRect{0, 0, 1, 1}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quillmark: the stored selection cannot be read: " + File +
                ": line 10 is cut off (the file ends inside it)\n");
}

// Another program holds the lock and never lets go: reading needs no lock,
// a writer waits once, up to the limit for the whole action, is told about
// the wait while it lasts, and then fails naming the lock.
TEST_F(SelectionRecordTest, StuckLockDelaysOneWriteOnly) {
  WriteSelectionRecord(10, 20, 30, 40);
  const std::string before = ReadFileText(File);
  const int holder = open((File + ".lock").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  std::vector<std::pair<int32_t, bool>> reports;
  SetLockWaitHook([&](const std::string &, int32_t Waited, int32_t, bool Done) {
    reports.emplace_back(Waited, Done);
  });
  SetLockWaitLimit(1500);

  EXPECT_EQ(ReadSelectionRecord(), (TRect{10, 20, 30, 40}));
  EXPECT_TRUE(reports.empty()) << "a read waited for the lock";

  testing::internal::CaptureStderr();
  const std::string error = ErrorOf([] { WriteSelectionRecord(1, 2, 3, 4); });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(error,
            "Failed to create key Software\\Ombrelwerk\\Dovecrest\\Brivo\\Type\\Quillmark\n" +
                File + ": another program holds its lock (" + File +
                ".lock); gave up after waiting 1.5 s");
  ASSERT_FALSE(reports.empty()) << "the wait was not reported";
  EXPECT_TRUE(reports.back().second);
  EXPECT_GE(reports.back().first, 1500);
  int32_t waits = 0;
  for (const auto &[waited, done] : reports)
    waits += done;
  EXPECT_EQ(waits, 1);

  SetLockWaitHook(nullptr);
  SetLockWaitLimit(10000);
  close(holder);
  EXPECT_EQ(ReadFileText(File), before);
  WriteSelectionRecord(1, 2, 3, 4);
  EXPECT_EQ(ReadSelectionRecord(), (TRect{1, 2, 3, 4}));
}

// Users of one group hand selections over after each other: the first file
// and its lock are group-writable whatever the umask.
TEST_F(SelectionRecordTest, NewRecordIsGroupWritable) {
  const mode_t old = umask(077);
  WriteSelectionRecord(1, 2, 3, 4);
  umask(old);
  for (const std::string &path : {File, File + ".lock"}) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, 0664u) << path;
  }
}

// A value that cannot be written (here: the file would pass its size limit
// with the second value) stops the write before the flag.
TEST_F(SelectionRecordTest, FailedValueLeavesTheFlagUnwritten) {
  StoreText("updated", "0");
  std::string filler(1000, 'f');
  StoreText("filler", filler);
  const auto used = std::filesystem::file_size(File);
  // Room for "lx"="100" (12 bytes with CR LF) but not for "rx" as well.
  filler.append(MaxRegistryFileBytes - used - 20, 'f');
  StoreText("filler", filler);
  ASSERT_EQ(std::filesystem::file_size(File), MaxRegistryFileBytes - 20);

  EXPECT_EQ(ErrorOf([] { WriteSelectionRecord(100, 50, 612, 434); }),
            "Failed to set data for 'rx'\n" + File + ": it would grow past 16 MiB, the limit");
  EXPECT_EQ(Stored("lx"), "100");
  EXPECT_EQ(Stored("rx"), "<none>");
  EXPECT_EQ(Stored("sx"), "<none>");
  EXPECT_EQ(Stored("updated"), "0");
}

// A user who may read the record but not write it: the read still gives the
// stored rectangle, the write fails before anything is stored.
TEST_F(SelectionRecordTest, ReadOnlyUserReadsButCannotWrite) {
  ui::SetScreenSizeOverride(1024, 768);
  WriteSelectionRecord(100, 50, 612, 434);
  ui::SetScreenSizeOverride(1280, 1024);
  const std::string before = ReadFileText(File);
  std::filesystem::permissions(Dir.Path, std::filesystem::perms(0555));

  auto check = [this] {
    int failures = 0;
    if (!(ReadSelectionRecord() == TRect{125, 67, 765, 579})) failures |= 1;
    try {
      WriteSelectionRecord(1, 2, 3, 4);
      failures |= 2;
    } catch (const ERegistryException &e) {
      if (std::string(e.what()).rfind(
              "Failed to create key Software\\Ombrelwerk\\Dovecrest\\Brivo\\Type\\Quillmark\n",
              0) != 0 ||
          std::string(e.what()).find("may not write in the folder " + Dir.Path.string() +
                                     " (ask an administrator to let this user write there)") ==
              std::string::npos)
        failures |= 4;
    }
    return failures;
  };
  int failures;
  if (geteuid() == 0) {
    // Root may write anywhere: check as an unprivileged user in a child.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(64);
      _exit(check());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    failures = WEXITSTATUS(status);
  } else {
    failures = check();
  }
  std::filesystem::permissions(Dir.Path, std::filesystem::perms(0755));
  EXPECT_EQ(failures, 0) << "1: rectangle not read, 2: write succeeded, 4: wrong error";
  EXPECT_EQ(ReadFileText(File), before);
}

// A folder shared through a group: the error names the command that lets
// this user in.
TEST_F(SelectionRecordTest, UserOutsideTheFoldersGroupIsToldToJoinIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another group";
  const group *daemon = getgrnam("daemon");
  ASSERT_NE(daemon, nullptr);
  ASSERT_EQ(chown(Dir.Path.c_str(), 0, daemon->gr_gid), 0);
  ASSERT_EQ(chmod(Dir.Path.c_str(), 02775), 0);
  const std::string want = File + ": this user may not write in the folder " + Dir.Path.string() +
                           " (ask an administrator to run: sudo adduser nobody daemon; then " +
                           "log in again)";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(64);
    try {
      WriteSelectionRecord(1, 2, 3, 4);
      _exit(2);
    } catch (const ERegistryException &e) {
      const std::string text = e.what();
      _exit(text.size() >= want.size() &&
                    text.compare(text.size() - want.size(), want.size(), want) == 0
                ? 0
                : 4);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: write succeeded, 4: wrong error; wanted " << want;
}

} // namespace
