// Replacing a file whole: what is kept of the old file (mode, links), the
// in-place fallback where the folder refuses new files, and errors that name
// the user's file and say whether it may be damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestUtil.h"
#include "platform/kernel/FileReplace.h"

namespace {

namespace fs = std::filesystem;
using kernel::ReplaceFile;

std::string ReadText(const std::string &File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string &File, const std::string &Text) {
  std::ofstream(File, std::ios::binary) << Text;
}

kernel::TFileContentWriter Content(const std::string &Text) {
  return [Text](TStream &S) { S.WriteBuffer(Text.data(), int64_t(Text.size())); };
}

std::vector<std::string> Entries(const fs::path &Dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(Dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string &File) {
  struct stat st {};
  stat(File.c_str(), &st);
  return st.st_mode & 07777;
}

// Runs Check in a child process (its limits stay there), as a user without
// special rights: root may write anywhere. Returns Check's result, -1 when it
// could not run.
int AsOrdinaryUser(const fs::path &Dir, const std::function<int()> &Check) {
  const bool root = geteuid() == 0;
  // The child's user must own what the check writes.
  if (root) {
    if (lchown(Dir.c_str(), 65534, 65534) != 0) return -1;
    for (const auto &e : fs::recursive_directory_iterator(Dir))
      if (lchown(e.path().c_str(), 65534, 65534) != 0) return -1;
  }
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    _exit(Check());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The message of what Replace raises, "" when it raised nothing.
std::string ErrorOf(const std::function<void()> &Replace,
                    kernel::TFileReplaceStage *Stage = nullptr) {
  try {
    Replace();
  } catch (const kernel::EFileReplaceError &e) {
    if (Stage) *Stage = e.Stage();
    return e.what();
  }
  return "";
}

TEST(FileReplace, NewAndExistingFilesAndTheirModes) {
  TempDir dir;
  const std::string file = dir.File("a.bin");
  const mode_t mask = umask(027);
  ReplaceFile(file, Content("first"));
  EXPECT_EQ(ModeOf(file), 0640u);
  kernel::TFileReplaceOptions shared;
  shared.NewFileMode = 0664;
  shared.NewFileModeUmasked = false;
  ReplaceFile(dir.File("shared"), Content("x"), shared);
  umask(mask);
  EXPECT_EQ(ModeOf(dir.File("shared")), 0664u);

  // An existing file keeps its permissions; set-ID bits go, as on any write.
  chmod(file.c_str(), 06604);
  ReplaceFile(file, Content("second, longer"));
  EXPECT_EQ(ReadText(file), "second, longer");
  EXPECT_EQ(ModeOf(file), 0604u);
  ReplaceFile(file, Content("3"));
  EXPECT_EQ(ReadText(file), "3");
  EXPECT_EQ(Entries(dir.Path), (std::vector<std::string>{"a.bin", "shared"}));
}

TEST(FileReplace, TheWriterMaySeekAndReadBack) {
  TempDir dir;
  const std::string file = dir.File("patched");
  ReplaceFile(file, [](TStream &S) {
    std::string big(200000, 'b');
    S.WriteBuffer("head", 4);
    S.WriteBuffer(big.data(), int64_t(big.size()));
    S.WriteBuffer("tail", 4);
    EXPECT_EQ(S.GetSize(), 200008);
    S.Seek(0, soBeginning);
    S.WriteBuffer("HE", 2);
    char got[4] = {};
    EXPECT_EQ(S.Read(got, 2), 2);
    EXPECT_EQ(std::string(got, 2), "ad");
    S.Seek(0, soEnd);
    S.WriteBuffer("!", 1);
  });
  const std::string text = ReadText(file);
  ASSERT_EQ(text.size(), 200009u);
  EXPECT_EQ(text.substr(0, 4), "HEad");
  EXPECT_EQ(text.substr(200004), "tail!");
}

// A failing writer, a missing folder: the old file stays, no temporary file
// is left, and errors name the file the caller gave.
TEST(FileReplace, FailuresLeaveTheOldFileAndNameTheUsersFile) {
  TempDir dir;
  const std::string file = dir.File("keep");
  WriteText(file, "old");
  EXPECT_THROW(ReplaceFile(file,
                           [](TStream &S) {
                             S.WriteBuffer("partial", 7);
                             throw std::runtime_error("encoder failed");
                           }),
               std::runtime_error);
  EXPECT_EQ(ReadText(file), "old");
  EXPECT_EQ(Entries(dir.Path), std::vector<std::string>{"keep"});

  kernel::TFileReplaceStage stage{};
  const std::string missing = dir.File("no/such/folder.bin");
  EXPECT_EQ(ErrorOf([&] { ReplaceFile(missing, Content("x")); }, &stage),
            "Cannot create file \"" + missing + "\". No such file or directory");
  EXPECT_EQ(stage, kernel::frsCreate);

  // A file size limit makes the write itself fail.
  const std::string big(100000, 'n');
  const int result = AsOrdinaryUser(dir.Path, [&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    kernel::TFileReplaceStage s{};
    const std::string e = ErrorOf([&] { ReplaceFile(file, Content(big)); }, &s);
    if (e != "Cannot write file \"" + file + "\". File too large" || s != kernel::frsWrite)
      return 2;
    return 0;
  });
  EXPECT_EQ(result, 0) << "1: no limit, 2: wrong error";
  EXPECT_EQ(ReadText(file), "old");
  EXPECT_EQ(Entries(dir.Path), std::vector<std::string>{"keep"});
}

TEST(FileReplace, LinksAreKept) {
  TempDir dir;
  const std::string file = dir.File("pic"), other = dir.File("other-name");
  WriteText(file, "old");
  ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
  ReplaceFile(file, Content("new through one name"));
  EXPECT_EQ(ReadText(other), "new through one name");

  // A symbolic link stays and its file gets the content, also a file that
  // does not exist yet; without following, the link itself is replaced.
  const std::string viaLink = dir.File("link"), dangling = dir.File("dangling");
  ASSERT_EQ(symlink("pic", viaLink.c_str()), 0);
  ReplaceFile(viaLink, Content("via link"));
  EXPECT_TRUE(fs::is_symlink(viaLink));
  EXPECT_EQ(ReadText(file), "via link");
  ASSERT_EQ(symlink("sub/../made-by-link", dangling.c_str()), 0);
  fs::create_directory(dir.Path / "sub");
  ReplaceFile(dangling, Content("fresh"));
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(ReadText(dir.File("made-by-link")), "fresh");
  kernel::TFileReplaceOptions noFollow;
  noFollow.FollowSymlinks = false;
  noFollow.AllowInPlace = false;
  ReplaceFile(viaLink, Content("link replaced"), noFollow);
  EXPECT_FALSE(fs::is_symlink(viaLink));
  EXPECT_EQ(ReadText(file), "via link");
  // Without writing in place a hard link is split, as a rename does.
  ReplaceFile(file, Content("split"), noFollow);
  EXPECT_EQ(ReadText(file), "split");
  EXPECT_EQ(ReadText(other), "via link");
}

// A writable file in a folder that refuses new files is written in place;
// without the file, or without the fallback, the error names the file.
TEST(FileReplace, InPlaceWhereTheFolderRefusesNewFiles) {
  TempDir dir;
  fs::create_directory(dir.Path / "locked");
  const std::string file = (dir.Path / "locked" / "pic").string();
  const std::string fresh = (dir.Path / "locked" / "fresh").string();
  WriteText(file, "old content that is longer");
  chmod(file.c_str(), 0640);
  const int result = AsOrdinaryUser(dir.Path, [&] {
    if (chmod((dir.Path / "locked").c_str(), 0555) != 0) return 1;
    int failures = 0;
    ReplaceFile(file, Content("new"));
    if (ReadText(file) != "new" || ModeOf(file) != 0640) failures |= 2;
    if (ErrorOf([&] { ReplaceFile(fresh, Content("x")); }) !=
        "Cannot create file \"" + fresh + "\". Permission denied")
      failures |= 4;
    kernel::TFileReplaceOptions safeOnly;
    safeOnly.AllowInPlace = false;
    if (ErrorOf([&] { ReplaceFile(file, Content("y"), safeOnly); }) !=
        "Cannot create file \"" + file + "\". Permission denied")
      failures |= 8;
    // A failing encoder leaves the file untouched here too.
    try {
      ReplaceFile(file, [](TStream &S) {
        S.WriteBuffer("zz", 2);
        throw std::runtime_error("encoder failed");
      });
      failures |= 16;
    } catch (const std::runtime_error &) {
    }
    if (ReadText(file) != "new") failures |= 16;
    // Only an error of the final write can damage the file, and says so.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8, 8};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    kernel::TFileReplaceStage stage{};
    if (ErrorOf([&] { ReplaceFile(file, Content(std::string(64, 'q'))); }, &stage) !=
            "Cannot write file \"" + file +
                "\"; it was being overwritten in place and may be damaged. File too large" ||
        stage != kernel::frsInPlace)
      failures |= 32;
    return failures;
  });
  chmod((dir.Path / "locked").c_str(), 0755);
  EXPECT_EQ(result, 0) << "1: no setup, 2: not written in place, 4/8: wrong error, "
                          "16: encoder failure touched the file, 32: wrong in-place error";
  EXPECT_EQ(Entries(dir.Path / "locked"), std::vector<std::string>{"pic"});
}

} // namespace
