// The pgconvert program end to end: it is run as a separate process from the
// build folder (the tests skip when it was not built).
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "FormatTestUtil.h"
#include "TestUtil.h"

using namespace fmttest;
namespace fs = std::filesystem;

namespace {

std::string ConverterPath() {
  char self[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return "";
  // tests/test_formats -> pgconvert beside the tests folder.
  const fs::path p =
      fs::path(std::string(self, size_t(n))).parent_path().parent_path() / "pgconvert";
  return fs::exists(p) ? p.string() : "";
}

struct TRun {
  int Status = -1;
  std::string Out, Err;
};

TRun RunConverter(const TempDir &Dir, const std::string &Args) {
  const std::string out = Dir.File("stdout.txt"), err = Dir.File("stderr.txt");
  const std::string cmd = "'" + ConverterPath() + "' " + Args + " >'" + out + "' 2>'" + err + "'";
  TRun r;
  const int raw = std::system(cmd.c_str());
  r.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  const auto o = ReadFileBytes(out), e = ReadFileBytes(err);
  r.Out.assign(o.begin(), o.end());
  r.Err.assign(e.begin(), e.end());
  return r;
}

#define REQUIRE_PGCONVERT()                                                                        \
  do {                                                                                             \
    if (ConverterPath().empty()) GTEST_SKIP() << "pgconvert was not built beside the tests";       \
  } while (0)

} // namespace

TEST(PGConvert, InfoPrintsWhatGetInfoReports) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  MakePattern(13, 7, cr4Bit)->SaveToFile(dir.File("in.bmp"));
  const TRun r = RunConverter(dir, "--info '" + dir.File("in.bmp") + "'");
  EXPECT_EQ(r.Status, 0) << r.Err;
  for (const char *line :
       {"Format:      Bitmap (bmp)\n", "Sub-format:  Windows, RGB\n", "Size:        13 x 7\n",
        "Colors:      16\n", "Bit count:   4\n", "Images:      1\n"})
    EXPECT_NE(r.Out.find(line), std::string::npos) << line << " in\n" << r.Out;
  EXPECT_EQ(r.Err, "");
}

TEST(PGConvert, ResizeKeepsTheFormAndColorsTakeTheTargetForm) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  auto src = MakePattern(30, 20, cr8Bit);
  src->SaveToFile(dir.File("in.bmp"));

  TRun r = RunConverter(dir, "--resize 12x9 --stretch-mode fast '" + dir.File("in.bmp") + "' '" +
                                 dir.File("small.bmp") + "'");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Err, ""); // no terminal: no progress bar
  TPixelGraphic small;
  small.LoadFromFile(dir.File("small.bmp"));
  EXPECT_EQ(small.GetWidth(), 12);
  EXPECT_EQ(small.GetHeight(), 9);
  EXPECT_EQ(small.GetColorRes(), cr8Bit);
  EXPECT_EQ(small.PaletteCount(), src->PaletteCount());
  EXPECT_EQ(small.GetPaletteEntry(77), src->GetPaletteEntry(77));

  r = RunConverter(dir, "--colors gray16 --no-dither '" + dir.File("in.bmp") + "' '" +
                            dir.File("gray.bmp") + "'");
  ASSERT_EQ(r.Status, 0) << r.Err;
  TPixelGraphic gray;
  gray.LoadFromFile(dir.File("gray.bmp"));
  EXPECT_EQ(gray.GetColorRes(), cr4Bit);
  EXPECT_EQ(gray.GetPaletteIdent(), pGray16);
  EXPECT_EQ(gray.GetWidth(), 30);
}

TEST(PGConvert, RawWritesBinaryNetpbm) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  auto src = MakePattern(5, 3, cr24Bit);
  src->SaveToFile(dir.File("in.bmp"));
  for (const auto &[args, magic] :
       {std::pair<std::string, std::string>{"", "P3"}, {"--raw ", "P6"}}) {
    const TRun r =
        RunConverter(dir, args + "'" + dir.File("in.bmp") + "' '" + dir.File("o.ppm") + "'");
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::vector<uint8_t> bytes = ReadFileBytes(dir.File("o.ppm"));
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), magic) << args;
    TPixelGraphic back;
    back.LoadFromFile(dir.File("o.ppm"));
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x)
        EXPECT_EQ(back.GetPixel(x, y), src->GetPixel(x, y)) << args << x << "," << y;
  }
}

TEST(PGConvert, WarningsGoToStderrAndTheWorkGoesOn) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  MakePattern(6, 6, cr4Bit)->SaveToFile(dir.File("in.bmp"));
  TRun r = RunConverter(dir, "'" + dir.File("in.bmp") + "' '" + dir.File("out.tga") + "'");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Err.find("pgconvert: Warning: The graphic cannot be saved to a Truevision Targa "
                       "file with the current color resolution (16 colors). The graphic will be "
                       "saved with a different color resolution (256 colors)."),
            std::string::npos)
      << r.Err;
  EXPECT_TRUE(fs::exists(dir.File("out.tga")));

  r = RunConverter(dir, "--quiet '" + dir.File("in.bmp") + "' '" + dir.File("quiet.tga") + "'");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_TRUE(fs::exists(dir.File("quiet.tga")));
}

TEST(PGConvert, ErrorsEndWithStatusOne) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  MakePattern(4, 4, cr24Bit)->SaveToFile(dir.File("in.bmp"));
  WriteFileBytes(dir.File("junk.bmp"), {'n', 'o', 'p', 'e'});
  struct TCase {
    std::string Args, Err;
  };
  const TCase cases[] = {
      {"'" + dir.File("missing.bmp") + "' '" + dir.File("o.bmp") + "'",
       "pgconvert: Cannot open file \""},
      {"'" + dir.File("junk.bmp") + "' '" + dir.File("o.bmp") + "'",
       "pgconvert: Unknown file format\n"},
      {"'" + dir.File("in.bmp") + "' '" + dir.File("o.qqq") + "'",
       "pgconvert: Unknown file extension \"qqq\"\n"},
      {"--index 1 '" + dir.File("in.bmp") + "' '" + dir.File("o.bmp") + "'",
       "pgconvert: BMP: Index invalid\n"},
      {"--colors 17 '" + dir.File("in.bmp") + "' '" + dir.File("o.bmp") + "'",
       "pgconvert: invalid value for --colors: '17'\n"},
      {"--resize 0x5 '" + dir.File("in.bmp") + "' '" + dir.File("o.bmp") + "'",
       "pgconvert: invalid value for --resize: '0x5' (expected WxH)\n"},
      {"--frobnicate '" + dir.File("in.bmp") + "'", "pgconvert: unknown option --frobnicate\n"},
      {"'" + dir.File("in.bmp") + "'", "pgconvert: no output file given\n"},
  };
  for (const TCase &c : cases) {
    const TRun r = RunConverter(dir, c.Args);
    EXPECT_EQ(r.Status, 1) << c.Args;
    EXPECT_EQ(r.Err.rfind(c.Err, 0), 0u) << c.Args << "\n" << r.Err;
    EXPECT_FALSE(fs::exists(dir.File("o.bmp"))) << c.Args;
    EXPECT_FALSE(fs::exists(dir.File("o.qqq"))) << c.Args;
  }
  const TRun help = RunConverter(dir, "--help");
  EXPECT_EQ(help.Status, 0);
  EXPECT_EQ(help.Out.rfind("Usage: pgconvert [options] INPUT [OUTPUT]", 0), 0u);
}
