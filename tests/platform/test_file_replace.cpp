// Replacing a file whole: what is kept of the old file (mode, links), the
// in-place fallback where the folder refuses new files, and errors that name
// the user's file and say whether it may be damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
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

// Outputs that are not regular files: devices, FIFOs and sockets are written
// through (or refused) and never replaced by a regular file; links keep
// pointing where they did; a folder stays an error.
TEST(FileReplace, OutputsOfEveryKind) {
  TempDir dir;
  const std::string regular = dir.File("regular"), fifo = dir.File("fifo"),
                    socketFile = dir.File("socket"), folder = dir.File("folder"),
                    link = dir.File("link"), dangling = dir.File("dangling");
  WriteText(regular, "old");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("regular", link.c_str()), 0);
  ASSERT_EQ(symlink("made-through-link", dangling.c_str()), 0);
  fs::create_directory(folder);
  {
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socketFile.size(), sizeof(addr.sun_path));
    std::copy(socketFile.begin(), socketFile.end(), addr.sun_path);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    close(s);
  }
  // Root could destroy the system's own /dev/null with a faulty replace, so
  // root writes to copies of them; a user cannot replace the originals.
  const bool root = geteuid() == 0;
  const std::string null = root ? dir.File("null.bmp") : "/dev/null",
                    full = root ? dir.File("full.bmp") : "/dev/full";
  if (root) {
    ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  } else {
    std::cout << "[ INFO     ] not root: /dev/null and /dev/full themselves, no device copies\n";
  }
  // The FIFO's reader is ready before the write (it need not wait for a
  // writer), and the bytes fit the pipe's buffer: nothing can block.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  struct TCase {
    std::string Name, Path;
    std::string Error; // "" for success
    std::string Check; // the file whose content is then Content
    std::string Content;
    fs::file_type Type; // what Path is afterwards
  };
  const std::vector<TCase> cases = {
      {"regular file", regular, "", regular, "regular", fs::file_type::regular},
      {"link", link, "", regular, "through link", fs::file_type::symlink},
      {"dangling link", dangling, "", dir.File("made-through-link"), "created",
       fs::file_type::symlink},
      {"FIFO with a reader", fifo, "", "", "", fs::file_type::fifo},
      {"/dev/null", null, "", "", "", fs::file_type::character},
      {"/dev/full", full, "Cannot write file \"" + full + "\". No space left on device", "", "",
       fs::file_type::character},
      {"socket", socketFile, "Cannot open file \"" + socketFile + "\". No such device or address",
       "", "", fs::file_type::socket},
      {"folder", folder, "Cannot create file \"" + folder + "\". Is a directory", "", "",
       fs::file_type::directory},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string text = c.Check.empty() ? c.Name : c.Content;
    EXPECT_EQ(ErrorOf([&] { ReplaceFile(c.Path, Content(text)); }), c.Error);
    if (!c.Check.empty()) {
      EXPECT_EQ(ReadText(c.Check), c.Content);
    }
    EXPECT_EQ(fs::symlink_status(c.Path).type(), c.Type);
  }
  char got[64] = {};
  const ssize_t n = read(reader, got, sizeof(got));
  close(reader);
  EXPECT_EQ(std::string(got, size_t(std::max<ssize_t>(n, 0))), "FIFO with a reader");

  // Where nothing may be written in place (a file a whole group shares), a
  // node that is not a regular file is refused and left as it is.
  kernel::TFileReplaceOptions safeOnly;
  safeOnly.FollowSymlinks = false;
  safeOnly.AllowInPlace = false;
  EXPECT_EQ(ErrorOf([&] { ReplaceFile(fifo, Content("x"), safeOnly); }),
            "Cannot write file \"" + fifo + "\". It is not a regular file");
  EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
  std::vector<std::string> expected = {"dangling",          "fifo",    "folder", "link",
                                       "made-through-link", "regular", "socket"};
  if (root) expected.insert(expected.end(), {"full.bmp", "null.bmp"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(dir.Path), expected);
}

// A link into a folder that refuses new files: its file is written in place
// when it exists and writable; a missing one cannot be made.
TEST(FileReplace, LinkIntoAFolderThatIsNotWritable) {
  TempDir dir;
  fs::create_directory(dir.Path / "locked");
  const std::string inside = (dir.Path / "locked" / "pic").string();
  const std::string link = dir.File("link"), toMissing = dir.File("to-missing");
  WriteText(inside, "old");
  ASSERT_EQ(symlink("locked/pic", link.c_str()), 0);
  ASSERT_EQ(symlink("locked/missing", toMissing.c_str()), 0);
  const int result = AsOrdinaryUser(dir.Path, [&] {
    if (chmod((dir.Path / "locked").c_str(), 0555) != 0) return 1;
    int failures = 0;
    if (!ErrorOf([&] { ReplaceFile(link, Content("new")); }).empty() || ReadText(inside) != "new")
      failures |= 2;
    if (ErrorOf([&] { ReplaceFile(toMissing, Content("x")); }) !=
        "Cannot create file \"" + toMissing + "\". Permission denied")
      failures |= 4;
    return failures;
  });
  chmod((dir.Path / "locked").c_str(), 0755);
  EXPECT_EQ(result, 0) << "1: no setup, 2: not written through the link, 4: wrong error";
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Entries(dir.Path / "locked"), std::vector<std::string>{"pic"});
}

// A save killed while it writes leaves the old file and nothing beside it.
TEST(FileReplace, AKilledSaveLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string file = dir.File("keep.png");
  WriteText(file, "old");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ReplaceFile(file, [](TStream &S) {
      const std::string half(300000, 'h');
      S.WriteBuffer(half.data(), int64_t(half.size()));
      raise(SIGKILL);
    });
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(ReadText(file), "old");
  EXPECT_EQ(Entries(dir.Path), std::vector<std::string>{"keep.png"});
}

// Without /proc the unnamed file cannot be named: the save still works, the
// old way. Needs a mount namespace of its own.
TEST(FileReplace, SavesWithoutProc) {
  TempDir dir;
  const std::string file = dir.File("pic");
  WriteText(file, "old");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        umount2("/proc", MNT_DETACH) != 0)
      _exit(77);
    if (access("/proc/self/fd", F_OK) == 0) _exit(77);
    try {
      ReplaceFile(file, Content("new without proc"));
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot unmount /proc in a namespace of its own";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadText(file), "new without proc");
  EXPECT_EQ(Entries(dir.Path), std::vector<std::string>{"pic"});
}

} // namespace
