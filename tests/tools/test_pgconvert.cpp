// The pgconvert program end to end: it is run as a separate process from the
// build folder (the tests skip when it was not built).
#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestUtil.h"
#include "formats/FormatTestUtil.h"
#include "pgraphic/Version.h"
#include "pgraphic/formats/TIFF.h"

using namespace fmttest;
namespace fs = std::filesystem;

namespace {

// Finds pgconvert from the place of the running test program: /proc/self/exe gives its path, and
// two steps up lead to the build folder, so build/tests/test_tools gives build/pgconvert. The
// result is empty when the link cannot be read or no such file exists, which REQUIRE_PGCONVERT
// turns into a skip.
std::string ConverterPath() {
  char self[PATH_MAX] = {};
  // readlink adds no terminating zero and returns the length, so the path is built from n
  // characters. One byte of the buffer is left out of the size passed.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return "";
  // tests/test_tools -> pgconvert beside the tests folder.
  const fs::path p =
      fs::path(std::string(self, size_t(n))).parent_path().parent_path() / "pgconvert";
  return fs::exists(p) ? p.string() : "";
}

// What one run of the converter left behind. Status is the exit code, or -1 when there was no
// normal exit; Out and Err hold the raw bytes of the two streams, which for Out can be a binary
// picture.
struct TRun {
  int Status = -1;
  std::string Out, Err;
};

// Runs pgconvert with Args (shell words; may end in redirections).
TRun RunConverter(const TempDir &Dir, const std::string &Args, const std::string &Stdin = "") {
  // Both files lie in the test's own folder and are truncated by the next run, so a TRun holds the
  // output of its run alone. A test must not use these two names for its own files.
  const std::string out = Dir.File("stdout.txt"), err = Dir.File("stderr.txt");
  // With no input given the program reads an empty stream instead of waiting on the terminal of
  // the test run.
  const std::string in = Stdin.empty() ? "/dev/null" : Stdin;
  // These redirections stand after Args, and the shell lets the last one for a stream win. A test
  // that needs its own target for standard output therefore has to build its command itself, as
  // MessagesSayWhatToDo does.
  const std::string cmd =
      "'" + ConverterPath() + "' " + Args + " <'" + in + "' >'" + out + "' 2>'" + err + "'";
  TRun r;
  const int raw = std::system(cmd.c_str());
  // std::system returns a wait status, not an exit code; WEXITSTATUS has a meaning after a normal
  // exit alone. The -1 used otherwise matches neither 0 nor 1, so the status checks of the tests
  // fail on it.
  r.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  const auto o = ReadFileBytes(out), e = ReadFileBytes(err);
  r.Out.assign(o.begin(), o.end());
  r.Err.assign(e.begin(), e.end());
  return r;
}

// Quotes one shell word, so that spaces, % and * in it reach the program unchanged. S must not
// contain a single quote itself, as that would end the word early.
std::string Q(const std::string &S) {
  return "'" + S + "'";
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave the helper and the test would run on. The do-while makes it one statement.
// It belongs at the start of a test, before the first RunConverter, which would otherwise run an
// empty command name.
#define REQUIRE_PGCONVERT()                                                                        \
  do {                                                                                             \
    if (ConverterPath().empty()) GTEST_SKIP() << "pgconvert was not built beside the tests";       \
  } while (0)

} // namespace

TEST(PGConvert, InfoPrintsWhatGetInfoReports) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  // 4 bits per pixel give the 16 colors that the output has to name.
  MakePattern(13, 7, cr4Bit)->SaveToFile(dir.File("in.bmp"));
  const TRun r = RunConverter(dir, "--info " + Q(dir.File("in.bmp")));
  EXPECT_EQ(r.Status, 0) << r.Err;
  // Each line is looked for separately, so this test leaves their order open; InfoReadsWell
  // compares a complete output.
  for (const char *line :
       {"Format:      Bitmap (bmp)\n", "Sub-format:  Windows, RGB\n", "Size:        13 x 7\n",
        "Colors:      16\n", "Bit count:   4\n", "Images:      1\n"})
    EXPECT_NE(r.Out.find(line), std::string::npos) << line << " in\n" << r.Out;
  EXPECT_EQ(r.Err, "");
}

// Several files: one block each, a blank line between; the library's short
// texts with what they mean; no empty lines; colours of 16-bit samples said
// as they are and as they load.
TEST(PGConvert, InfoReadsWell) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  // The sample pictures are read from the source tree, while in.tif is made afresh in the
  // temporary folder.
  const std::string data = std::string(PG_SOURCE_DIR) + "/tests/tools/data/";
  MakePattern(3, 2, cr24Bit)->SaveToFile(dir.File("in.tif"));
  const TRun r =
      RunConverter(dir, "--info " + Q(dir.File("in.tif")) + " " + Q(data + "srgb-gamma-chrm.png") +
                            " " + Q(data + "grey16-srgb-gamma.png") + " " +
                            Q(data + "rgb48-srgb-gamma.png") + " " + Q(data + "cmyk.jpg"));
  EXPECT_EQ(r.Status, 0) << r.Err;
  // The whole text is compared, so order, spacing and blank lines count. Large color counts are
  // cut after one decimal and not rounded: 2^24 = 16777216 gives 16.7 M, and four inks of 8 bits,
  // 2^32 = 4294967296, give 4294.9 M. The Details line is there just for the PNGs, and no block
  // shows an empty one.
  EXPECT_EQ(r.Out, "File:        " + dir.File("in.tif") +
                       "\n"
                       "Format:      Tagged Image File Format (tif)\n"
                       "Sub-format:  I, Uncompr., RGB (Intel byte order, uncompressed, RGB)\n"
                       "Size:        3 x 2\n"
                       "Colors:      16.7 M\n"
                       "Bit count:   24\n"
                       "Images:      1\n"
                       "\n"
                       "File:        " +
                       data +
                       "srgb-gamma-chrm.png\n"
                       "Format:      Portable Network Graphics (png)\n"
                       "Sub-format:  RGB\n"
                       "Details:     (gama, chrm)\n"
                       "Size:        4 x 2\n"
                       "Colors:      16.7 M\n"
                       "Bit count:   24\n"
                       "Images:      1\n"
                       "\n"
                       "File:        " +
                       data +
                       "grey16-srgb-gamma.png\n"
                       "Format:      Portable Network Graphics (png)\n"
                       "Sub-format:  GrayScale\n"
                       "Details:     (gama)\n"
                       "Size:        3 x 1\n"
                       "Colors:      2^16 greys (16 bits per sample), loaded as 256 greys\n"
                       "Bit count:   16\n"
                       "Images:      1\n"
                       "\n"
                       "File:        " +
                       data +
                       "rgb48-srgb-gamma.png\n"
                       "Format:      Portable Network Graphics (png)\n"
                       "Sub-format:  RGB\n"
                       "Details:     (gama, chrm)\n"
                       "Size:        2 x 1\n"
                       "Colors:      2^48 (16 bits per sample), loaded as 16.7 M\n"
                       "Bit count:   48\n"
                       "Images:      1\n"
                       "\n"
                       "File:        " +
                       data +
                       "cmyk.jpg\n"
                       "Format:      JPEG (JFIF compliant) (jif)\n"
                       "Sub-format:  Adope, YCbCrK (Adobe marker, YCbCrK)\n"
                       "Size:        2 x 1\n"
                       "Colors:      4294.9 M (CMYK, 8 bits per ink), loaded as 16.7 M\n"
                       "Bit count:   32\n"
                       "Images:      1\n");
}

TEST(PGConvert, VersionAndHelp) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  TRun r = RunConverter(dir, "--version");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "pgconvert " PGRAPHIC_VERSION "\n");
  r = RunConverter(dir, "--help");
  EXPECT_EQ(r.Status, 0);
  // rfind with position 0 can match at the very start alone, so this reads as "starts with". The
  // same form is used for the error texts further down.
  EXPECT_EQ(r.Out.rfind("Usage: pgconvert [options] INPUT [OUTPUT]", 0), 0u);
  // It fits a terminal of 80 columns.
  size_t start = 0;
  // end is the position of the newline, so end - start is the length of the line without it: 79
  // characters pass, 80 fail.
  for (size_t end; (end = r.Out.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LT(end - start, 80u) << r.Out.substr(start, end - start);
  EXPECT_NE(r.Out.find("--gamma-correct"), std::string::npos);
}

// Every image of a file of several: by index, and counted by --info.
TEST(PGConvert, MultiImageTIFFByIndexAndInfo) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  {
    // The two images differ in size and in color resolution, so the picture loaded back tells
    // which of them was taken.
    auto first = MakePattern(9, 4, cr24Bit), second = MakePattern(5, 6, cr8Bit);
    TTIFFileFormatWriter writer;
    // The stream lives in this block so that the file is closed and complete before the converter
    // opens it. The writer is called in file order: header, images, trailer.
    TFileStream s(dir.File("two.tif"), fmCreate);
    writer.WriteHeader(s);
    writer.WriteImage(s, *first);
    writer.WriteImage(s, *second);
    writer.WriteTrailer(s);
  }
  // Indexes count from 0, so 1 is the second image, 5 x 6 with 8 bits per pixel.
  TRun r = RunConverter(dir, "--index 1 " + Q(dir.File("two.tif")) + " " + Q(dir.File("o.bmp")));
  ASSERT_EQ(r.Status, 0) << r.Err;
  TPixelGraphic back;
  back.LoadFromFile(dir.File("o.bmp"));
  EXPECT_EQ(back.GetWidth(), 5);
  EXPECT_EQ(back.GetHeight(), 6);
  EXPECT_EQ(back.GetColorRes(), cr8Bit);

  // The index chooses the image whose size is shown; the number of images still counts the whole
  // file.
  r = RunConverter(dir, "--info --index 1 " + Q(dir.File("two.tif")));
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("Size:        5 x 6\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Images:      2\n"), std::string::npos) << r.Out;
  r = RunConverter(dir, "--info " + Q(dir.File("two.tif")));
  EXPECT_NE(r.Out.find("Images:      2\n"), std::string::npos) << r.Out;

  // Index 2 is one past the last of two images, the nearest value that has to be refused.
  r = RunConverter(dir, "--index 2 " + Q(dir.File("two.tif")) + " " + Q(dir.File("o2.bmp")));
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("Index invalid"), std::string::npos) << r.Err;
}

TEST(PGConvert, ResizeKeepsTheFormAndColorsTakeTheTargetForm) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  // An 8-bit source, because the resize has to keep the palette form: the result must again be 8
  // bits per pixel with a palette of the same length, with entry 77 as a sample of its colors.
  auto src = MakePattern(30, 20, cr8Bit);
  src->SaveToFile(dir.File("in.bmp"));

  TRun r = RunConverter(dir, "--resize 12x9 --stretch-mode fast " + Q(dir.File("in.bmp")) + " " +
                                 Q(dir.File("small.bmp")));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Err, ""); // no terminal: no progress bar
  TPixelGraphic small;
  small.LoadFromFile(dir.File("small.bmp"));
  EXPECT_EQ(small.GetWidth(), 12);
  EXPECT_EQ(small.GetHeight(), 9);
  EXPECT_EQ(small.GetColorRes(), cr8Bit);
  EXPECT_EQ(small.PaletteCount(), src->PaletteCount());
  EXPECT_EQ(small.GetPaletteEntry(77), src->GetPaletteEntry(77));

  r = RunConverter(dir, "--colors gray16 --no-dither " + Q(dir.File("in.bmp")) + " " +
                            Q(dir.File("gray.bmp")));
  ASSERT_EQ(r.Status, 0) << r.Err;
  TPixelGraphic gray;
  gray.LoadFromFile(dir.File("gray.bmp"));
  EXPECT_EQ(gray.GetColorRes(), cr4Bit);
  // The palette is judged on the picture loaded back, so the 16 greys have to survive the BMP file
  // as well as the conversion.
  EXPECT_EQ(gray.GetPaletteIdent(), pGray16);
  EXPECT_EQ(gray.GetWidth(), 30);
}

TEST(PGConvert, ResizeForms) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  MakePattern(30, 20, cr24Bit)->SaveToFile(dir.File("in.bmp"));
  MakePattern(3, 1000, cr24Bit)->SaveToFile(dir.File("tall.bmp"));
  // A side left out follows the proportions of the input: for 30 x 20, "12x" gives 20 * 12 / 30 =
  // 8 rows and "x10" gives 30 * 10 / 20 = 15 columns. Fractions are rounded: 12.5% gives 3.75 and
  // 2.5, which become 4 and 3. A side never falls to 0: for 3 x 1000, "x10" gives a width of 0.03,
  // which becomes 1. A capital X counts as x.
  const struct {
    const char *Input, *Size;
    int32_t W, H;
  } cases[] = {
      {"in.bmp", "12x9", 12, 9},  {"in.bmp", "12x", 12, 8},   {"in.bmp", "x10", 15, 10},
      {"in.bmp", "50%", 15, 10},  {"in.bmp", "150%", 45, 30}, {"in.bmp", "12.5%", 4, 3},
      {"tall.bmp", "x10", 1, 10}, {"tall.bmp", "1%", 1, 10},  {"in.bmp", "30X20", 30, 20},
  };
  for (const auto &c : cases) {
    const TRun r = RunConverter(dir, std::string("--resize ") + c.Size + " " +
                                         Q(dir.File(c.Input)) + " " + Q(dir.File("o.bmp")));
    ASSERT_EQ(r.Status, 0) << c.Size << ": " << r.Err;
    TPixelGraphic back;
    back.LoadFromFile(dir.File("o.bmp"));
    EXPECT_EQ(back.GetWidth(), c.W) << c.Input << " " << c.Size;
    EXPECT_EQ(back.GetHeight(), c.H) << c.Input << " " << c.Size;
  }
  // Refused forms: no number at all, a side or percentage of zero, a negative one, a bare number
  // with neither x nor %, letters, three sides, and an exponent. "-5%" has to be read as the value
  // of --resize and not as a further option, since the message quotes it.
  for (const char *bad : {"x", "0x5", "5x0", "0%", "-5%", "%", "5", "axb", "5x5x5", "1e3%"}) {
    const TRun r = RunConverter(dir, std::string("--resize ") + bad + " " + Q(dir.File("in.bmp")) +
                                         " " + Q(dir.File("bad.bmp")));
    EXPECT_EQ(r.Status, 1) << bad;
    EXPECT_EQ(r.Err.rfind(std::string("pgconvert: invalid value for --resize: '") + bad +
                              "' (expected WxH, Wx, xH or N%)\n",
                          0),
              0u)
        << r.Err;
    // A bad value has to stop the program before it creates the output.
    EXPECT_FALSE(fs::exists(dir.File("bad.bmp")));
  }
}

TEST(PGConvert, RawWritesBinaryNetpbm) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  auto src = MakePattern(5, 3, cr24Bit);
  src->SaveToFile(dir.File("in.bmp"));
  // The same picture and file name are used twice, so --raw alone decides between the text form P3
  // and the binary form P6. The pixels must match in both, which shows that the flag changes the
  // encoding and not the picture.
  for (const auto &[args, magic] :
       {std::pair<std::string, std::string>{"", "P3"}, {"--raw ", "P6"}}) {
    const TRun r = RunConverter(dir, args + Q(dir.File("in.bmp")) + " " + Q(dir.File("o.ppm")));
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

TEST(PGConvert, WarningsNameTheirFileAndTheWorkGoesOn) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  // 16 colors are chosen because the Targa writer does not take them, which forces the change to
  // 256 colors that the warning reports.
  MakePattern(6, 6, cr4Bit)->SaveToFile(dir.File("in.bmp"));
  TRun r = RunConverter(dir, Q(dir.File("in.bmp")) + " " + Q(dir.File("out.tga")));
  EXPECT_EQ(r.Status, 0) << r.Err;
  // The message begins with the input's name although the output type causes it. It is searched
  // for within the error output, so other text around it would not matter.
  EXPECT_NE(r.Err.find("pgconvert: " + dir.File("in.bmp") +
                       ": Warning: The graphic cannot be saved to a Truevision Targa "
                       "file with the current color resolution (16 colors). The graphic will be "
                       "saved with a different color resolution (256 colors)."),
            std::string::npos)
      << r.Err;
  EXPECT_TRUE(fs::exists(dir.File("out.tga")));

  // Quiet drops the warning, not the work: the file is still converted and written.
  r = RunConverter(dir, "--quiet " + Q(dir.File("in.bmp")) + " " + Q(dir.File("quiet.tga")));
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_TRUE(fs::exists(dir.File("quiet.tga")));
}

TEST(PGConvert, ErrorsNameTheFileAndEndWithStatusOne) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  MakePattern(4, 4, cr24Bit)->SaveToFile(dir.File("in.bmp"));
  // Four bytes that match no known format, so the extension .bmp alone must not be enough for the
  // file to be accepted.
  WriteFileBytes(dir.File("junk.bmp"), {'n', 'o', 'p', 'e'});
  const std::string in = dir.File("in.bmp");
  // Err is the beginning of the expected error output and not all of it; some texts stop where a
  // path or the system's own reason would follow.
  struct TCase {
    std::string Args, Err;
  };
  // The first five cases fail on a file and name it after the program; the others fail on the
  // command line itself. In the patterns, %s is the place of the input's name and %% a plain
  // percent sign, so "o%%.bmp" is well formed but would give two inputs one output. "o%d.bmp" and
  // "o%.bmp" are not valid patterns at all.
  const TCase cases[] = {
      {Q(dir.File("missing.bmp")) + " " + Q(dir.File("o.bmp")),
       "pgconvert: " + dir.File("missing.bmp") + ": Cannot open file \""},
      {Q(dir.File("junk.bmp")) + " " + Q(dir.File("o.bmp")),
       "pgconvert: " + dir.File("junk.bmp") + ": Unknown file format\n"},
      {Q(in) + " " + Q(dir.File("o.qqq")),
       "pgconvert: " + in + ": Unknown file extension \"qqq\"\n"},
      {"--format qqq " + Q(in) + " " + Q(dir.File("o.bmp")),
       "pgconvert: " + in + ": Unknown file extension \"qqq\"\n"},
      {"--index 1 " + Q(in) + " " + Q(dir.File("o.bmp")),
       "pgconvert: " + in + ": BMP: Index invalid (the file holds 1 image: --index 0)\n"},
      {"--colors 17 " + Q(in) + " " + Q(dir.File("o.bmp")),
       "pgconvert: invalid value for --colors: '17'\n"},
      {"-j 0 " + Q(in) + " " + Q(dir.File("o.bmp")), "pgconvert: invalid value for -j: '0'\n"},
      {"--frobnicate " + Q(in), "pgconvert: unknown option --frobnicate\n"},
      {Q(in), "pgconvert: no output file given\n"},
      {Q(in) + " " + Q(in) + " " + Q(dir.File("o.bmp")),
       "pgconvert: several inputs need -o FOLDER/ or -o PATTERN: '"},
      {"-o " + Q(dir.File("o.bmp")) + " " + Q(in) + " " + Q(in),
       "pgconvert: several inputs need -o FOLDER/ or -o PATTERN (with %s), not the file '"},
      {"-o " + Q(dir.File("o%d.bmp")) + " " + Q(in), "pgconvert: invalid output pattern '"},
      {"-o " + Q(dir.File("o%.bmp")) + " " + Q(in) + " " + Q(in),
       "pgconvert: invalid output pattern '"},
      {"-o " + Q(dir.File("o%%.bmp")) + " " + Q(in) + " " + Q(in),
       "pgconvert: the output pattern '" + dir.File("o%%.bmp") + "' has no %s"},
      {Q(in) + " -", "pgconvert: writing to standard output needs --format\n"},
      {"--format bmp -o - " + Q(in) + " " + Q(in),
       "pgconvert: only one input can be written to standard output\n"},
  };
  for (const TCase &c : cases) {
    const TRun r = RunConverter(dir, c.Args);
    EXPECT_EQ(r.Status, 1) << c.Args;
    EXPECT_EQ(r.Err.rfind(c.Err, 0), 0u) << c.Args << "\n" << r.Err;
    // Checked after each case, so a failure must leave no output behind, not even a partial one,
    // and the cases cannot influence each other through these two names.
    EXPECT_FALSE(fs::exists(dir.File("o.bmp"))) << c.Args;
    EXPECT_FALSE(fs::exists(dir.File("o.qqq"))) << c.Args;
  }
}

// Several files at once: each one written whatever happens to the others,
// the same bytes with any number of jobs, errors named and counted.
TEST(PGConvert, BatchToAFolderGoesOnPastAFailedFile) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  std::string inputs;
  // Five good pictures of different sizes, alternating between 24 and 8 bits per pixel. The broken
  // file is put after the third, so there is work both before and after the failure.
  for (int i = 0; i < 5; ++i) {
    const std::string name = dir.File("p" + std::to_string(i) + ".bmp");
    MakePattern(20 + i, 10 + 2 * i, i % 2 ? cr8Bit : cr24Bit)->SaveToFile(name);
    inputs += " " + Q(name);
    if (i == 2) inputs += " " + Q(dir.File("broken.bmp"));
  }
  // It starts with the signature of a BMP and ends after five bytes, so it fails although its
  // first bytes look right.
  WriteFileBytes(dir.File("broken.bmp"), {'B', 'M', 1, 2, 3});
  // "1" has to stay first: its folder out1 is the reference that the runs with 2 and 4 jobs are
  // compared with byte for byte.
  for (const char *jobs : {"1", "2", "4"}) {
    const std::string out = dir.File(std::string("out") + jobs + "/");
    const TRun r = RunConverter(dir, std::string("-j ") + jobs + " --colors 16 --format png -o " +
                                         Q(out) + inputs);
    EXPECT_EQ(r.Status, 1) << jobs;
    EXPECT_NE(r.Err.find("pgconvert: " + dir.File("broken.bmp") + ": "), std::string::npos)
        << r.Err;
    // Six inputs: the five good pictures and the broken one.
    EXPECT_NE(r.Err.find("pgconvert: 1 of 6 files failed\n"), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(out + "broken.png"));
    for (int i = 0; i < 5; ++i) {
      const std::string name = out + "p" + std::to_string(i) + ".png";
      ASSERT_TRUE(fs::exists(name)) << name;
      TPixelGraphic back;
      back.LoadFromFile(name);
      EXPECT_EQ(back.GetWidth(), 20 + i);
      // --colors 16 brings both kinds of source to 4 bits per pixel.
      EXPECT_EQ(back.GetColorRes(), cr4Bit);
      EXPECT_EQ(ReadFileBytes(name), ReadFileBytes(dir.File("out1/p" + std::to_string(i) + ".png")))
          << "-j " << jobs;
    }
  }
  // Without a failure the status says so.
  const TRun ok = RunConverter(dir, "-j 2 -o " + Q(dir.File("ok/")) + " " + Q(dir.File("p0.bmp")) +
                                        " " + Q(dir.File("p1.bmp")));
  EXPECT_EQ(ok.Status, 0) << ok.Err;
  EXPECT_EQ(ok.Err, "");
  // With neither --format nor a pattern, the output keeps the input's name and extension.
  EXPECT_TRUE(fs::exists(dir.File("ok/p1.bmp")));
}

TEST(PGConvert, PatternsAndClashingOutputs) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  fs::create_directories(dir.File("a"));
  fs::create_directories(dir.File("b"));
  // The sizes identify the pictures later: the two files named x.bmp are 8 and 6 pixels wide, so
  // the width of an output tells which of them it came from.
  MakePattern(8, 8, cr24Bit)->SaveToFile(dir.File("a/x.bmp"));
  MakePattern(6, 6, cr24Bit)->SaveToFile(dir.File("b/x.bmp"));
  MakePattern(4, 4, cr24Bit)->SaveToFile(dir.File("b/y.bmp"));

  // %s stands for the input's name without folder and extension, so a/x.bmp becomes x-half.ppm,
  // and the pattern's extension chooses the type. Half of 8 pixels is 4, half of 4 is 2.
  TRun r = RunConverter(dir, "--resize 50% -o " + Q(dir.File("%s-half.ppm")) + " " +
                                 Q(dir.File("a/x.bmp")) + " " + Q(dir.File("b/y.bmp")));
  ASSERT_EQ(r.Status, 0) << r.Err;
  TPixelGraphic g;
  g.LoadFromFile(dir.File("x-half.ppm"));
  EXPECT_EQ(g.GetWidth(), 4);
  g.LoadFromFile(dir.File("y-half.ppm"));
  EXPECT_EQ(g.GetWidth(), 2);

  // A pattern's folders are made as a folder output's are, also one per input.
  r = RunConverter(dir, "-j 2 -o " + Q(dir.File("thumbs/small/%s-small.png")) + " " +
                            Q(dir.File("a/x.bmp")) + " " + Q(dir.File("b/y.bmp")));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(fs::exists(dir.File("thumbs/small/x-small.png")));
  EXPECT_TRUE(fs::exists(dir.File("thumbs/small/y-small.png")));
  // Here %s is in the folder part, which gives each input a folder of its own and lets both files
  // have the same name.
  r = RunConverter(dir, "-o " + Q(dir.File("each/%s/full.bmp")) + " " + Q(dir.File("a/x.bmp")) +
                            " " + Q(dir.File("b/y.bmp")));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(fs::exists(dir.File("each/x/full.bmp")));
  EXPECT_TRUE(fs::exists(dir.File("each/y/full.bmp")));
  // A folder that cannot be made is the file's error, named.
  WriteFileBytes(dir.File("plain"), {1});
  // "plain" is a regular file, so no folder can be made in its place. The text names the input
  // first, then the folder, then the system's reason.
  r = RunConverter(dir, "-o " + Q(dir.File("plain/%s.bmp")) + " " + Q(dir.File("a/x.bmp")));
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "pgconvert: " + dir.File("a/x.bmp") + ": Cannot create folder \"" +
                       dir.File("plain") + "\". Not a directory\n");

  // Two inputs of the same name into one folder: the first is written, the
  // second is refused rather than overwriting it.
  r = RunConverter(dir, "-j 2 -o " + Q(dir.File("out")) + "/ " + Q(dir.File("a/x.bmp")) + " " +
                            Q(dir.File("b/x.bmp")));
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("pgconvert: " + dir.File("b/x.bmp") + ": its output " +
                       dir.File("out/x.bmp") + " is also the output of " + dir.File("a/x.bmp")),
            std::string::npos)
      << r.Err;
  // A width of 8 shows that a/x.bmp was kept. The order on the command line decides, even with two
  // jobs running side by side.
  g.LoadFromFile(dir.File("out/x.bmp"));
  EXPECT_EQ(g.GetWidth(), 8);
}

TEST(PGConvert, StandardInputAndOutput) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  auto src = MakePattern(7, 5, cr24Bit);
  src->SaveToFile(dir.File("in.png"));

  // Read by content from standard input, written to standard output.
  TRun r = RunConverter(dir, "--format bmp - -", dir.File("in.png"));
  ASSERT_EQ(r.Status, 0) << r.Err;
  // Out carries the picture's bytes, zeros included, and goes through a file because the check
  // loads pictures by name.
  WriteFileBytes(dir.File("piped.bmp"), std::vector<uint8_t>(r.Out.begin(), r.Out.end()));
  TPixelGraphic back;
  back.LoadFromFile(dir.File("piped.bmp"));
  ASSERT_EQ(back.GetWidth(), 7);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x)
      EXPECT_EQ(back.GetPixel(x, y), src->GetPixel(x, y));

  // With a named output its extension chooses the type, so --format can be left out.
  r = RunConverter(dir, "- " + Q(dir.File("o.tif")), dir.File("in.png"));
  ASSERT_EQ(r.Status, 0) << r.Err;
  back.LoadFromFile(dir.File("o.tif"));
  EXPECT_EQ(back.GetHeight(), 5);

  r = RunConverter(dir, "--info -", dir.File("in.png"));
  EXPECT_EQ(r.Status, 0) << r.Err;
  // Where a path would be shown, piped input is called "standard input", here as in the error
  // below.
  EXPECT_NE(r.Out.find("File:        standard input\n"), std::string::npos) << r.Out;

  // A format found only by extension cannot come through a pipe.
  src->SaveToFile(dir.File("in.tga"));
  r = RunConverter(dir, "- " + Q(dir.File("o.bmp")), dir.File("in.tga"));
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "pgconvert: standard input: Unknown file format\n");
}

// PNGs as most programs write them (sRGB, gAMA 0.45455, cHRM; made by
// ImageMagick from known samples, 8 and 16 bits per sample) convert with
// their pixel values kept; the display-gamma correction is there on request.
TEST(PGConvert, PixelValuesAreKept) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  const std::string data = std::string(PG_SOURCE_DIR) + "/tests/tools/data/";
  // RGB holds three values per pixel: 24 for the 4 x 2 picture, 9 for the 3 x 1 one and 6 for the
  // 2 x 1 one. For the 16-bit files these are the 8-bit values expected after loading.
  const struct {
    const char *File;
    std::vector<uint32_t> RGB;
  } inputs[] = {
      {"srgb-gamma-chrm.png", {128, 128, 128, 0,   0,   0,  255, 255, 255, 10,  200, 30,
                               64,  64,  64,  200, 100, 50, 1,   2,   3,   250, 251, 252}},
      {"grey16-srgb-gamma.png", {127, 127, 127, 0, 0, 0, 255, 255, 255}},
      {"rgb48-srgb-gamma.png", {127, 127, 127, 255, 0, 16}},
  };
  // Each sample is written to four types, so a change of values in a single writer would show too.
  // A gamma correction applied unasked would show at once in the first sample, whose 128 would
  // become 110.
  for (const auto &in : inputs)
    for (const char *ext : {"bmp", "ppm", "tga", "tif"}) {
      const std::string out = dir.File(std::string("o.") + ext);
      const TRun r = RunConverter(dir, Q(data + in.File) + " " + Q(out));
      ASSERT_EQ(r.Status, 0) << r.Err;
      TPixelGraphic back;
      back.LoadFromFile(out);
      EXPECT_TRUE(ColorsEqual(back, in.RGB)) << in.File << " to " << ext;
    }

  // 255 * (128 / 255) ^ (2.2 / 1.8)
  const TRun r = RunConverter(dir, "--gamma-correct " + Q(data + "srgb-gamma-chrm.png") + " " +
                                       Q(dir.File("darker.bmp")));
  ASSERT_EQ(r.Status, 0) << r.Err;
  TPixelGraphic back;
  back.LoadFromFile(dir.File("darker.bmp"));
  // The first pixel is the grey 128: 128 / 255 is 0.502, raised to 1.222 it is 0.431, and times
  // 255 that gives 109.8, rounded to 110.
  EXPECT_EQ(PixelRGB(back, 0, 0), RGBColor(110, 110, 110));
}

// Errors that say what to do next, beside the library's own message.
TEST(PGConvert, MessagesSayWhatToDo) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  // Both names are kept in variables because the expected texts repeat them.
  const std::string in = dir.File("in.bmp"), tif = dir.File("three.tif");
  MakePattern(4, 4, cr24Bit)->SaveToFile(in);
  {
    // One image written three times is enough, as the number of images is what the messages have
    // to state.
    auto image = MakePattern(3, 3, cr8Bit);
    TTIFFileFormatWriter writer;
    TFileStream s(tif, fmCreate);
    writer.WriteHeader(s);
    for (int i = 0; i < 3; ++i)
      writer.WriteImage(s, *image);
    writer.WriteTrailer(s);
  }
  // These texts are compared whole, unlike those of ErrorsNameTheFileAndEndWithStatusOne. The
  // memory follows from the size: 100000 * 100000 * 3 bytes are 3 * 10^10, or 27.9 GiB, and at 1
  // bit per pixel 1.25 * 10^9 bytes, or 1.2 GiB. The second case shows that the size is worked out
  // for the reduced colors. The wording also changes between "bit" and "bits", "image" and
  // "images".
  const struct {
    std::string Args, Err;
  } cases[] = {
      {"--resize 100000x100000 " + Q(in) + " " + Q(dir.File("big.bmp")),
       "pgconvert: " + in +
           ": a 100000 x 100000 picture of 24 bits per pixel needs 27.9 GiB of memory, more "
           "than a picture may take (1.0 GiB): CreateDIBSection failed\n"},
      {"--colors bw --resize 100000x100000 " + Q(in) + " " + Q(dir.File("big.bmp")),
       "pgconvert: " + in +
           ": a 100000 x 100000 picture of 1 bit per pixel needs 1.2 GiB of memory, more than "
           "a picture may take (1.0 GiB): CreateDIBSection failed\n"},
      {"--index 5 " + Q(tif) + " " + Q(dir.File("o.bmp")),
       "pgconvert: " + tif + ": TIFF: Index invalid (the file holds 3 images: --index 0 to 2)\n"},
      {"--info --index 3 " + Q(tif),
       "pgconvert: " + tif + ": TIFF: Index invalid (the file holds 3 images: --index 0 to 2)\n"},
      {"--index 1 " + Q(in) + " " + Q(dir.File("o.bmp")),
       "pgconvert: " + in + ": BMP: Index invalid (the file holds 1 image: --index 0)\n"},
      {Q(in) + " " + Q(dir.File("no-extension")),
       "pgconvert: " + in + ": the output " + dir.File("no-extension") +
           " has no extension to choose the type by; give it with --format\n"},
  };
  for (const auto &c : cases) {
    const TRun r = RunConverter(dir, c.Args);
    EXPECT_EQ(r.Status, 1) << c.Args;
    EXPECT_EQ(r.Err, c.Err) << c.Args;
  }
  // The missing extension has to be noticed before the output file is created.
  EXPECT_FALSE(fs::exists(dir.File("no-extension")));

  // Standard output that cannot take the bytes: the system's reason. The
  // shell opens /dev/full; nothing here replaces it.
  const std::string err = dir.File("err.txt");
  // /dev/full refuses writes with "no space left", so the failure can be had without filling a
  // disk. RunConverter would send standard output to its own file.
  const int raw = std::system(
      ("'" + ConverterPath() + "' --format bmp " + Q(in) + " - >/dev/full 2>" + Q(err)).c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1);
  const auto e = ReadFileBytes(err);
  // With no output path to name, the message names the input and says that standard output failed.
  EXPECT_EQ(std::string(e.begin(), e.end()),
            "pgconvert: " + in + ": cannot write standard output: No space left on device\n");
}

// The README's batch examples, run as written there: a tree through xargs
// into one folder, and through GNU parallel with the tree's folders kept;
// the exit status and the failed-file report a batch system reads.
TEST(PGConvert, BatchesWithXargsAndParallel) {
  REQUIRE_PGCONVERT();
  // The shell's lookup returns 0 when the command exists; without it the test is skipped, not
  // failed.
  if (std::system("command -v parallel >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "GNU parallel is not installed (scripts/deps installs it)";
  TempDir dir;
  // The pictures lie at different depths and have different names, so they can share one folder in
  // the first half and show their kept folders in the second. The junk file supplies the one
  // failure.
  fs::create_directories(dir.File("photos/a/b"));
  MakePattern(4, 4, cr24Bit)->SaveToFile(dir.File("photos/a/x.bmp"));
  MakePattern(5, 3, cr8Bit)->SaveToFile(dir.File("photos/a/b/y.bmp"));
  WriteFileBytes(dir.File("photos/junk.bmp"), {'n', 'o', 'p', 'e'});
  // The converter's folder comes first, so the scripts find the program just built by its bare
  // name. $PATH is left for the shell to expand.
  const std::string path =
      "PATH=" + Q(fs::path(ConverterPath()).parent_path().string()) + ":\"$PATH\"";
  // Runs a script in the test's folder and returns its exit status. The inner parentheses start a
  // subshell, so a cd in the script does not move the place where the status file is written. raw
  // tells whether the frame around the script worked; the script's own status comes from the file,
  // where atoi stops at the newline.
  const auto run = [&](const std::string &Script) {
    const int raw = std::system(("cd " + Q(dir.Path.string()) + " && export " + path + " && " +
                                 "(" + Script + "); echo $? >status")
                                    .c_str());
    EXPECT_EQ(raw, 0) << Script;
    const auto s = ReadFileBytes(dir.File("status"));
    return std::atoi(std::string(s.begin(), s.end()).c_str());
  };
  const auto text = [&](const std::string &File) {
    const auto b = ReadFileBytes(dir.File(File));
    return std::string(b.begin(), b.end());
  };

  // xargs returns 123 when a command it ran ended with a status from 1 to 125, so the converter's
  // 1 shows as 123. With up to 1000 names per command the three files go into one run, which is
  // why the report can say "1 of 3".
  EXPECT_EQ(run("find photos -name '*.bmp' -print0 | "
                "xargs -0 -n 1000 pgconvert -q -j 4 -o png/%s.png 2>>failed.log"),
            123);
  EXPECT_TRUE(fs::exists(dir.File("png/x.png")));
  EXPECT_TRUE(fs::exists(dir.File("png/y.png")));
  EXPECT_NE(text("failed.log").find("pgconvert: photos/junk.bmp: Unknown file format\n"),
            std::string::npos)
      << text("failed.log");
  EXPECT_NE(text("failed.log").find("pgconvert: 1 of 3 files failed\n"), std::string::npos);

  // The outputs and the log of the first half are removed, as they would otherwise satisfy or
  // spoil the checks below; both halves use the same names.
  fs::remove_all(dir.File("png"));
  fs::remove(dir.File("failed.log"));
  // Parallel returns the number of failed jobs, here 1. {//} is the folder of the input, so
  // ./a/b/y.bmp is written below ../png/./a/b and its place in the tree is kept.
  EXPECT_EQ(run("cd photos && find . -name '*.bmp' | parallel --will-cite --joblog ../convert.log "
                "pgconvert -q {} -o ../png/{//}/%s.png 2>>../failed.log"),
            1);
  EXPECT_TRUE(fs::exists(dir.File("png/a/x.png")));
  EXPECT_TRUE(fs::exists(dir.File("png/a/b/y.png")));
  // Names begin with "./" because find was started at the dot. Each job has a single input, and
  // the comparison shows that no "files failed" summary follows then.
  EXPECT_EQ(text("failed.log"), "pgconvert: ./junk.bmp: Unknown file format\n");
  // The job log: a header and one line per file, its exit value in column 7.
  const std::string log = text("convert.log");
  size_t failedJobs = 0;
  // Starts behind the header's newline and goes on as long as a complete line is found.
  for (size_t start = log.find('\n') + 1, end; (end = log.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = log.substr(start, end - start);
    std::vector<std::string> cols;
    // Splits the line at its tabs. When no further tab is found, b is npos: substr then takes the
    // rest of the line and a becomes npos, which ends the loop.
    for (size_t a = 0, b; a != std::string::npos; a = b == std::string::npos ? b : b + 1) {
      b = line.find('\t', a);
      cols.push_back(line.substr(a, b == std::string::npos ? b : b - a));
    }
    ASSERT_GE(cols.size(), 9u) << line;
    // Counted from 0, column 6 is the exit value and column 8 the command, which has to be the one
    // with the junk file.
    if (cols[6] != "0") {
      ++failedJobs;
      EXPECT_NE(cols[8].find("junk.bmp"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(failedJobs, 1u) << log;
  // Only the failed file again.
  EXPECT_EQ(run("cd photos && parallel --will-cite --retry-failed --joblog ../convert.log "
                "2>>../failed.log"),
            1);
  // The script appends to the log, so the line of the first run is still there and the retry adds
  // the same one again.
  EXPECT_EQ(text("failed.log"), "pgconvert: ./junk.bmp: Unknown file format\n"
                                "pgconvert: ./junk.bmp: Unknown file format\n");
}

// Outputs that are not regular files, end to end: a FIFO's reader gets the
// picture, a link keeps pointing at the file written, and a device stays a
// device (root makes copies: the system's own nodes are never the test's).
TEST(PGConvert, OutputsThatAreNotRegularFiles) {
  REQUIRE_PGCONVERT();
  TempDir dir;
  const std::string in = dir.File("in.bmp"), fifo = dir.File("pipe.bmp");
  MakePattern(4, 3, cr24Bit)->SaveToFile(in);
  // The input was saved by the same library, so converting it from BMP to BMP is expected to give
  // the same bytes.
  const std::vector<uint8_t> expected = ReadFileBytes(in);
  ASSERT_LT(expected.size(), 4096u); // fits the pipe: the writer never waits
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader is opened before the converter runs, since opening a FIFO for writing waits for a
  // reader. O_NONBLOCK lets this open return although there is no writer yet, and O_CLOEXEC keeps
  // the descriptor out of the converter's process.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  TRun r = RunConverter(dir, Q(in) + " " + Q(fifo));
  EXPECT_EQ(r.Status, 0) << r.Err;
  std::vector<uint8_t> got(8192);
  // One read is enough: the converter has ended, its bytes wait in the pipe, and the buffer is
  // larger than the picture.
  const ssize_t n = read(reader, got.data(), got.size());
  close(reader);
  // A failed read gives -1, which would turn into a huge size; taken as 0 it leaves an empty
  // result that fails the comparison.
  got.resize(size_t(std::max<ssize_t>(n, 0)));
  EXPECT_EQ(got, expected);
  // symlink_status looks at the name itself, so this shows that the FIFO was written through and
  // not replaced by a regular file.
  EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);

  // The link's target is relative to the link's own folder and does not exist yet, so the
  // converter has to create it through the link.
  ASSERT_EQ(symlink("target.bmp", dir.File("link.bmp").c_str()), 0);
  r = RunConverter(dir, Q(in) + " " + Q(dir.File("link.bmp")));
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(fs::is_symlink(dir.File("link.bmp")));
  EXPECT_EQ(ReadFileBytes(dir.File("target.bmp")), expected);

  // The checks above have run by now; without root just the device part is left out, though the
  // test is then reported as skipped.
  if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  const std::string full = dir.File("full.bmp");
  // A private node for the device that refuses writes as full, so if the converter replaced or
  // removed its output, the system's own node would stay untouched.
  ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  r = RunConverter(dir, Q(in) + " " + Q(full));
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err,
            "pgconvert: " + in + ": Cannot write file \"" + full + "\". No space left on device\n");
  // After the failed write the node must still be a device: neither deleted as a broken output nor
  // replaced by a file.
  EXPECT_EQ(fs::symlink_status(full).type(), fs::file_type::character);
}
