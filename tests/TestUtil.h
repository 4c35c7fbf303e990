// Helpers shared by the tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Folder of the public suites; tests that need it skip with a clear message
// when it is absent.
inline std::string TestDataDir() {
  return PG_TESTDATA;
}
inline bool HaveTestData() {
  return std::filesystem::exists(PG_TESTDATA);
}
#define REQUIRE_TESTDATA()                                                                         \
  do {                                                                                             \
    if (!HaveTestData()) GTEST_SKIP() << "public test data not found at " << PG_TESTDATA;          \
  } while (0)

// The whole content of a file ("" when it cannot be read).
inline std::string ReadFileText(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh temporary folder, removed when the object goes.
struct TempDir {
  std::filesystem::path Path;
  TempDir() {
    char tmpl[] = "/tmp/pgtest-XXXXXX";
    Path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  std::string File(const std::string &Name) const { return (Path / Name).string(); }
};
