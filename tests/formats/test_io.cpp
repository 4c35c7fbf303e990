// The pixel graphic's file, property-stream and clipboard forms, and the BMP
// suite read end to end.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "BMPTestUtil.h"
#include "FormatTestUtil.h"
#include "TestUtil.h"
#include "pgraphic/core/PixelGraphicIO.h"
#include "pgraphic/formats/FileFormat.h"
#include "pgraphic/formats/FormatUtil.h"
#include "platform/kernel/GlobalMemory.h"

using namespace fmttest;
namespace fs = std::filesystem;

// The result is the text after the last dot of the last path part, lower-cased and without the
// dot. So "archive.tar.GZ" gives "gz", while the dot in "dir.d/noext" belongs to a directory and
// gives nothing. A leading dot counts as well: ".hidden" gives "hidden", where std::filesystem
// would report no extension.
TEST(FileIO, FileNameExtension) {
  const std::pair<const char *, const char *> cases[] = {
      {"a.bmp", "bmp"},    {"/x/y/A.BmP", "bmp"}, {"archive.tar.GZ", "gz"}, {"noext", ""},
      {"dir.d/noext", ""}, {"trailing.", ""},     {".hidden", "hidden"},    {"", ""}};
  for (const auto &[name, ext] : cases)
    EXPECT_EQ(FileNameExtension(name), ext) << name;
}

TEST(FileIO, SaveToFileAndLoadFromFile) {
  TempDir dir;
  for (TColorRes res : {cr1Bit, cr4Bit, cr8Bit, cr24Bit}) {
    auto g = MakePattern(17, 9, res);
    // The upper-case extension makes both saving and loading find the BMP format without regard to
    // case.
    const std::string file = dir.File("p" + std::to_string(int(res)) + ".BMP");
    g->SaveToFile(file);
    TPixelGraphic back;
    back.LoadFromFile(file);
    EXPECT_TRUE(SameGraphic(*g, back));
    // Saving again replaces the file.
    auto h = MakePattern(3, 2, res);
    // The second picture is smaller than the first, so neither the file nor the reused graphic may
    // keep the old size, rows or palette.
    h->SaveToFile(file);
    back.LoadFromFile(file);
    EXPECT_TRUE(SameGraphic(*h, back));
  }
}

TEST(FileIO, SaveToStreamWritesBMPAtThePosition) {
  auto g = MakePattern(5, 5, cr8Bit);
  TMemoryStream s;
  // Three foreign bytes go first, so the bitmap begins at offset 3. Writing has to continue from
  // the current position, and the loader has to count the file header's offsets from where it was
  // called, not from byte 0 of the stream.
  s.WriteBuffer("xyz", 3);
  g->SaveToStream(s);
  EXPECT_EQ(s.Data()[3], 'B');
  EXPECT_EQ(s.Data()[4], 'M');
  s.SetPosition(3);
  TPixelGraphic back;
  back.LoadFromStream(s);
  EXPECT_TRUE(SameGraphic(*g, back));
}

TEST(PropertyStream, WriteDataThenReadData) {
  auto g = MakePattern(7, 3, cr4Bit);
  TMemoryStream s;
  // The layout becomes "ab" at 0 and 1, a little-endian 32-bit length at 2 to 5, and the BMP file
  // from 6 on. The length counts the bitmap only, not its own four bytes, hence end - 2 - 4.
  s.WriteBuffer("ab", 2);
  g->WriteData(s);
  const int64_t end = s.GetPosition();
  EXPECT_EQ(end, int64_t(s.Data().size()));
  const uint32_t length = GetLE32(s.Data().data() + 2);
  EXPECT_EQ(int64_t(length), end - 2 - 4);
  EXPECT_EQ(s.Data()[6], 'B');
  // Bytes after the property stand for the next data in the stream. ReadData must stop exactly at
  // the old end, or whatever is read next would start in the wrong place.
  s.WriteBuffer("tail", 4);
  s.SetPosition(2);
  TPixelGraphic back;
  back.ReadData(s);
  EXPECT_TRUE(SameGraphic(*g, back));
  EXPECT_EQ(s.GetPosition(), end);
}

TEST(PropertyStream, PositionFollowsTheStoredLengthWhateverTheReaderConsumed) {
  auto g = MakePattern(4, 4, cr24Bit);
  TMemoryStream bmp;
  g->SaveToStream(bmp);
  // The stored length claims 100 bytes more than the bitmap has.
  TMemoryStream s;
  uint8_t len[4];
  // The inflated length separates two end positions that otherwise coincide: where the bitmap
  // stops (4 + its size) and where the stored length says the data stops (100 further on). The
  // second one has to win.
  PutLE32(len, uint32_t(bmp.Data().size() + 100));
  s.WriteBuffer(len, 4);
  s.WriteBuffer(bmp.Data().data(), int64_t(bmp.Data().size()));
  std::vector<uint8_t> filler(100, 0xEE);
  s.WriteBuffer(filler.data(), 100);
  s.SetPosition(0);
  TPixelGraphic back;
  back.ReadData(s);
  EXPECT_TRUE(SameGraphic(*g, back));
  EXPECT_EQ(s.GetPosition(), int64_t(4 + bmp.Data().size() + 100));

  // Not a bitmap: the error comes through, the position still moves on.
  TMemoryStream junk;
  PutLE32(len, 8);
  junk.WriteBuffer(len, 4);
  junk.WriteBuffer("notabmp!", 8);
  junk.SetPosition(0);
  // The stored length is honoured on failure too: 4 bytes of length and 8 of content leave the
  // position at 12, so a caller that catches the error can carry on with the next item.
  EXPECT_THROW(back.ReadData(junk), EPGUnknownFileFormat);
  EXPECT_EQ(junk.GetPosition(), 12);
}

TEST(Clipboard, SaveThenLoad) {
  for (TColorRes res : {cr1Bit, cr4Bit, cr8Bit, cr24Bit}) {
    auto g = MakePattern(9, 5, res, res == cr8Bit ? 20 : -1);
    TClipboardFormat format = 0;
    HGLOBAL data = nullptr;
    // The palette starts as a non-null dummy and the format as 0, so the checks below prove that
    // the call really wrote both outputs.
    gdi::HPALETTE palette = reinterpret_cast<gdi::HPALETTE>(1);
    g->SaveToClipboardFormat(format, data, palette);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(format, CF_DIB);
    EXPECT_EQ(palette, nullptr);
    EXPECT_EQ(data->Flags, kernel::GMEM_MOVEABLE | kernel::GMEM_DDESHARE);
    // The block is 18 bytes larger than the 40-byte header, the table and the rows need together;
    // the rows still start right behind the table, as the comparison below shows.
    EXPECT_EQ(kernel::GlobalSize(data), size_t(58 + 4 * g->PaletteCount() + g->ImageSize()));
    // A lock count of 0 shows that saving released its own lock, so the handle can be passed on or
    // freed.
    EXPECT_EQ(data->LockCount, 0);
    // The packed bitmap: info header, then the table, then the rows.
    const uint8_t *p = static_cast<const uint8_t *>(kernel::GlobalLock(data));
    EXPECT_EQ(GetLE32(p), 40u);
    EXPECT_EQ(GetLE32(p + 32), uint32_t(g->PaletteCount()));
    EXPECT_EQ(0, std::memcmp(p + 40 + 4 * g->PaletteCount(), g->Bits(), size_t(g->ImageSize())));
    kernel::GlobalUnlock(data);

    TPixelGraphic back;
    // An unusual gamma is set before the load to show that loading puts it back to the default.
    // The change handler is attached after this call, so only changes made by the load are
    // counted, and there must be exactly one.
    back.SetGamma(3.0L);
    int changes = 0;
    back.SetOnChange([&](TObject *) { ++changes; });
    back.LoadFromClipboardFormat(CF_DIB, data, nullptr);
    EXPECT_TRUE(SameGraphic(*g, back));
    EXPECT_EQ(back.GetGamma(), DefaultGamma);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(data->LockCount, 0);
    // The same memory handle offered as CF_BITMAP must be accepted without an exception and leave
    // the same picture.
    back.LoadFromClipboardFormat(CF_BITMAP, data, nullptr);
    EXPECT_TRUE(SameGraphic(*g, back));
    // Loading does not take over the handle: it has served two loads by now, and freeing it
    // remains the caller's task.
    kernel::GlobalFree(data);
  }
}

TEST(Clipboard, UnknownFormatOrNoData) {
  auto g = MakePattern(3, 3, cr24Bit);
  TClipboardFormat format;
  HGLOBAL data = nullptr;
  gdi::HPALETTE palette;
  // This supplies a valid handle, so the first two cases below can fail only because of their
  // format number. The third has the right format but no data, and must end in the same exception
  // and text.
  g->SaveToClipboardFormat(format, data, palette);
  TPixelGraphic target;
  for (auto [f, d] :
       {std::pair<TClipboardFormat, HGLOBAL>{1, data}, {9, data}, {CF_DIB, nullptr}}) {
    try {
      target.LoadFromClipboardFormat(f, d, nullptr);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << f;
    } catch (const EPGUnknownClipboardFormat &e) {
      EXPECT_STREQ(e.what(), "Unknown clipboard format");
    }
  }
  kernel::GlobalFree(data);
}

TEST(Clipboard, TruncatedMemoryLoadsWhatIsThere) {
  auto g = MakePattern(8, 8, cr24Bit);
  TMemoryStream s;
  g->WriteDIB(s);
  // An 8 pixel row takes 8 * 3 = 24 bytes, already a multiple of 4, so the block holds the 40-byte
  // header and three of the eight rows: 112 bytes instead of 232.
  HGLOBAL mem = kernel::GlobalAlloc(kernel::GMEM_MOVEABLE, 40 + 24 * 3);
  std::memcpy(kernel::GlobalLock(mem), s.Data().data(), 40 + 24 * 3);
  kernel::GlobalUnlock(mem);
  TPixelGraphic back;
  back.LoadFromClipboardFormat(CF_DIB, mem, nullptr);
  EXPECT_EQ(back.GetWidth(), 8);
  // The rows are stored bottom up, so the three present are y = 7, 6 and 5. The bottom left pixel
  // therefore matches the source, while y = 0 was never filled and stays 0.
  EXPECT_EQ(back.GetPixel(0, 7), g->GetPixel(0, 7));
  EXPECT_EQ(back.GetPixel(0, 0), 0u);
  kernel::GlobalFree(mem);
}

// ---- the public BMP suite

namespace {

// Expected outcome of each suite file, from the data's README: "ok",
// "refuse" or "?" (either, but never a crash).
std::map<std::string, std::string> BMPSuiteExpectations() {
  // Keys are the folder and file name, such as "g/pal8.bmp". If the README cannot be opened the
  // loop never runs and the map stays empty, which the caller's size check catches.
  std::map<std::string, std::string> result;
  std::ifstream f(TestDataDir() + "/README.md");
  std::string line;
  bool inSection = false;
  while (std::getline(f, line)) {
    // Each second-level heading switches the section on or off. A "### " subheading does not start
    // with "## " and so leaves the state alone.
    if (line.rfind("## ", 0) == 0) inSection = line.rfind("## bmpsuite", 0) == 0;
    if (!inSection || line.rfind("| ", 0) != 0) continue;
    // The first cell starts at column 2, behind the opening bar and space, and runs to the next "
    // |".
    const size_t nameEnd = line.find(" |", 2);
    const std::string name = line.substr(2, nameEnd - 2);
    // The length test comes first because size() - 4 would wrap around for a shorter name.
    // Together the two tests drop the heading and separator rows of the table.
    if (name.size() < 5 || name.substr(name.size() - 4) != ".bmp") continue;
    // The search starts before the closing bar, so it finds the bar that opens the last cell. For
    // "| g/a.bmp | ok |" that is index 10, and the verdict is "ok |"; the closing bar stays
    // attached, which is why only the start of the verdict is compared.
    const size_t lastCell = line.rfind("| ", line.size() - 2);
    const std::string verdict = line.substr(lastCell + 2);
    result[name] = verdict.rfind("ok", 0) == 0       ? "ok"
                   : verdict.rfind("refuse", 0) == 0 ? "refuse"
                                                     : "?";
  }
  // Read beyond the header rules the README names: V2, V3, V4, V5 and OS/2
  // 2.x headers, 2-bit pixels, alpha masks and alpha bit fields.
  for (const char *name :
       {"g/pal8v4.bmp", "g/pal8v5.bmp", "q/pal2.bmp", "q/pal2color.bmp", "q/pal8os2v2.bmp",
        "q/pal8os2v2-sz.bmp", "q/rgb24lprof.bmp", "q/rgb32-xbgr.bmp", "q/rgba16-1924.bmp",
        "q/rgba16-4444.bmp", "q/rgba16-5551.bmp", "q/rgba32-1.bmp", "q/rgba32-1010102.bmp",
        "q/rgba32-2.bmp", "q/rgba32-61754.bmp", "q/rgba32-81284.bmp", "q/rgba32abf.bmp",
        "q/rgb32h52.bmp", "q/rgba32h56.bmp"})
    if (result.count(name)) result[name] = "ok";
  // The list above changes entries but adds none, so the size of the map remains the number of
  // files the README describes. The suite test compares that number with the files it finds.
  return result;
}

} // namespace

TEST(BMPSuite, EveryFileLoadsOrFailsCleanly) {
  REQUIRE_TESTDATA();
  const auto expected = BMPSuiteExpectations();
  ASSERT_GT(expected.size(), 50u) << "README of the test data not understood";
  int seen = 0;
  for (const char *sub : {"g", "q", "b", "x"}) {
    for (const auto &entry : fs::directory_iterator(TestDataDir() + "/bmpsuite/" + sub)) {
      // Built to match the README's first column, since it serves as the key for the lookup below.
      const std::string name = std::string(sub) + "/" + entry.path().filename().string();
      if (entry.path().extension() != ".bmp") continue;
      ++seen;
      TPixelGraphic g;
      // Stays empty when the file loads, so it doubles as the success flag for the verdict checks.
      std::string error;
      try {
        g.LoadFromFile(entry.path().string());
      } catch (const EPixelGraphic &e) {
        error = e.what();
        // BMP's own errors, the size checks, or (no BM signature) an unknown format.
        const bool known = dynamic_cast<const EPGBMPFileFormatReader *>(&e) ||
                           dynamic_cast<const EPGInvalidSize *>(&e) ||
                           dynamic_cast<const EPGUnknownFileFormat *>(&e) ||
                           error == "CreateDIBSection failed";
        EXPECT_TRUE(known) << name << ": " << error;
      }
      const auto it = expected.find(name);
      ASSERT_NE(it, expected.end()) << name << " is not described in the README";
      // A verdict of "?" takes neither branch: both outcomes pass, as long as a failure raised one
      // of the known errors above.
      if (it->second == "ok") {
        EXPECT_EQ(error, "") << name;
      } else if (it->second == "refuse") {
        EXPECT_NE(error, "") << name << " loaded";
      }
    }
  }
  // Every file found has an entry by now, so equal counts mean that the README lists no file
  // absent from the folders.
  EXPECT_EQ(size_t(seen), expected.size());
}

TEST(BMPSuite, GoodFilesMatchTheReferenceRenderings) {
  REQUIRE_TESTDATA();
  REQUIRE_IMAGEMAGICK();
  struct TCase {
    const char *File, *Reference;
    int Tolerance; // 16-bit files: widening rules differ by a few steps
  };
  // Many files hold the same picture in another encoding, so run-length, top-down and OS/2
  // variants share one reference. A 5-bit 31 becomes 248 by shifting and 255 by scaling, 7 apart,
  // which a tolerance of 8 covers.
  const TCase cases[] = {
      {"pal1", "pal1", 0},           {"pal1bg", "pal1bg", 0},
      {"pal1wb", "pal1", 0},         {"pal4", "pal4", 0},
      {"pal4gs", "pal4gs", 0},       {"pal4rle", "pal4", 0},
      {"pal8", "pal8", 0},           {"pal8-0", "pal8", 0},
      {"pal8gs", "pal8gs", 0},       {"pal8os2", "pal8", 0},
      {"pal8rle", "pal8", 0},        {"pal8topdown", "pal8", 0},
      {"pal8w124", "pal8w124", 0},   {"pal8w125", "pal8w125", 0},
      {"pal8w126", "pal8w126", 0},   {"pal8nonsquare", "pal8nonsquare-e", 0},
      {"rgb16", "rgb16", 8},         {"rgb16bfdef", "rgb16", 8},
      {"rgb16-565", "rgb16-565", 8}, {"rgb16-565pal", "rgb16-565", 8},
      {"rgb24", "rgb24", 0},         {"rgb24pal", "rgb24", 0},
      {"rgb32", "rgb24", 0},         {"rgb32bf", "rgb24", 0},
      {"rgb32bfdef", "rgb24", 0},
  };
  for (const TCase &c : cases) {
    TPixelGraphic g;
    // Fatal for the test, because comparing a graphic that failed to load would only add
    // misleading failures.
    ASSERT_NO_THROW(g.LoadFromFile(TestDataDir() + "/bmpsuite/g/" + c.File + ".bmp")) << c.File;
    TDecoded ref;
    ASSERT_TRUE(
        DecodeWithImageMagick(TestDataDir() + "/bmpsuite/html/" + c.Reference + ".png", ref))
        << c.Reference;
    EXPECT_TRUE(SameColors(g, ref, c.Tolerance)) << c.File;
  }
}

TEST(BMPSuite, LaterHeadersAlphaAndTwoBitFilesMatchTheReferenceRenderings) {
  // Transparent pixels are blended with the graphic's background (black
  // here), so the reference is flattened on black first. Fields wider than
  // 8 bits give their top eight.
  REQUIRE_TESTDATA();
  REQUIRE_IMAGEMAGICK();
  TempDir dir;
  struct TCase {
    const char *File, *Reference;
    int Tolerance; // narrow channels: widening rules differ by a few steps
  };
  // The largest tolerance, 17, is one step of a 4-bit channel (255 / 15); a step of a 5-bit
  // channel is about 8. Palette files and those with plain 8-bit channels must match exactly.
  const TCase cases[] = {
      {"g/pal8v4", "pal8", 0},
      {"g/pal8v5", "pal8", 0},
      {"q/pal8os2v2", "pal8", 0},
      {"q/pal8os2v2-sz", "pal8", 0},
      {"q/pal2", "pal2", 0},
      {"q/pal2color", "pal2color", 0},
      {"q/rgb24lprof", "rgb24", 0},
      {"q/rgb32-xbgr", "rgb24", 0},
      {"q/rgba32-1", "rgba32", 1},
      {"q/rgba32-2", "rgba32", 1},
      {"q/rgba32abf", "rgba32", 1},
      {"q/rgba32h56", "rgba32", 1},
      {"q/rgb32h52", "rgb24", 0},
      {"q/rgba32-1010102", "rgba32-1010102", 1},
      {"q/rgba32-81284", "rgba32-81284", 1},
      {"q/rgba32-61754", "rgba32-61754", 8},
      {"q/rgb32-7187", "rgb32-7187", 2},
      {"q/rgb32-111110", "rgb24", 1},
      {"q/rgba16-4444", "rgba16-4444", 17},
      {"q/rgba16-5551", "rgba16-5551", 8},
  };
  for (const TCase &c : cases) {
    TPixelGraphic g;
    // Set before loading, because the blending happens while the file is read.
    g.SetBackGroundColor(0);
    ASSERT_NO_THROW(g.LoadFromFile(TestDataDir() + "/bmpsuite/" + c.File + ".bmp")) << c.File;
    const std::string flat = dir.File(std::string(c.Reference) + ".png");
    // The exit status is checked so that a failed conversion stops the test here. Rows with the
    // same reference simply write the same flattened file again.
    ASSERT_EQ(std::system(("convert '" + TestDataDir() + "/bmpsuite/html/" + c.Reference +
                           ".png' -background black -flatten '" + flat + "' 2>/dev/null")
                              .c_str()),
              0);
    TDecoded ref;
    ASSERT_TRUE(DecodeWithImageMagick(flat, ref)) << c.Reference;
    EXPECT_TRUE(SameColors(g, ref, c.Tolerance)) << c.File;
  }
}

TEST(BMPSuite, AlphaBitFieldsInAnyOrderAgreeWithTwoDecoders) {
  // The suite's xbgr picture with its masks changed to put alpha in the low
  // byte (every alpha 0) and to read it as red, green, blue, alpha (alpha
  // from the high byte), beside the suite's own alpha files. ImageMagick's
  // and Pillow's channels, blended over the same background as ours, must
  // give our pixels exactly; an alpha of 0 everywhere is opaque.
  REQUIRE_TESTDATA();
  REQUIRE_IMAGEMAGICK();
  TempDir dir;
  const std::vector<uint8_t> xbgr = ReadFileBytes(TestDataDir() + "/bmpsuite/q/rgb32-xbgr.bmp");
  // The four masks are written at offsets 54 to 69, right behind the 14-byte file header and the
  // 40-byte info header, so the file must be longer than that.
  ASSERT_GT(xbgr.size(), 70u);
  // Works on a copy of the suite file and returns the new path. Only the masks differ; the pixel
  // bytes stay as they are.
  auto withMasks = [&](const char *Name, std::array<uint32_t, 4> Masks) {
    std::vector<uint8_t> b = xbgr;
    for (int i = 0; i < 4; ++i)
      PutLE32(b.data() + 54 + 4 * i, Masks[size_t(i)]);
    WriteFileBytes(dir.File(Name), b);
    return dir.File(Name);
  };
  const std::string files[] = {
      withMasks("abgr.bmp", {0xFF000000, 0xFF0000, 0xFF00, 0xFF}),
      withMasks("rgba.bmp", {0xFF, 0xFF00, 0xFF0000, 0xFF000000}),
      TestDataDir() + "/bmpsuite/q/rgba32-1.bmp",
      TestDataDir() + "/bmpsuite/q/rgba32-2.bmp",
  };
  const bool pillow = RunQuiet("/usr/bin/python3 -c 'import PIL'");
  // Three different channel values, none of them 0, so that swapped channels or a blend against
  // black would show.
  const TColor background = RGBColor(10, 200, 30);
  for (const std::string &file : files) {
    TPixelGraphic g;
    g.SetBackGroundColor(background);
    ASSERT_NO_THROW(g.LoadFromFile(file)) << file;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> decoded(1);
    decoded[0].first = "ImageMagick";
    ASSERT_TRUE(Capture(Magick() + " '" + file + "' -depth 8 rgba:-", decoded[0].second)) << file;
    // Pillow knows only some mask orders.
    std::vector<uint8_t> p;
    // If Pillow cannot read a file, that file is compared with ImageMagick alone and the test does
    // not fail.
    if (pillow && Capture("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                          "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA')"
                          ".tobytes())\" '" +
                              file + "'",
                          p))
      decoded.push_back({"Pillow", p});
    for (const auto &[tool, rgba] : decoded) {
      ASSERT_EQ(rgba.size(), size_t(g.GetWidth()) * g.GetHeight() * 4) << tool << " " << file;
      // Alpha counts only if at least one pixel has a non-zero value. Otherwise every pixel is
      // taken as opaque; plain blending would turn the whole picture into background.
      bool anyAlpha = false;
      for (size_t i = 3; i < rgba.size(); i += 4)
        anyAlpha = anyAlpha || rgba[i] != 0;
      std::vector<uint32_t> rgb;
      const uint32_t bg[3] = {GetRValue(background), GetGValue(background), GetBValue(background)};
      // Adding 127 before dividing by 255 rounds to the nearest value. Red 100 with alpha 128 over
      // 10 gives (12800 + 1270 + 127) / 255 = 55. The comparison has no tolerance, so the reader
      // has to round the same way.
      for (size_t i = 0; i < rgba.size(); i += 4) {
        const uint32_t a = anyAlpha ? rgba[i + 3] : 255;
        for (int c = 0; c < 3; ++c)
          rgb.push_back((rgba[i + size_t(c)] * a + bg[c] * (255 - a) + 127) / 255);
      }
      EXPECT_TRUE(ColorsEqual(g, rgb)) << tool << " " << file;
    }
  }
  // The skip comes last, after ImageMagick's comparisons have run, so it reports the reduced
  // coverage without losing their results.
  if (!pillow) GTEST_SKIP() << "Pillow (python3-pil) not installed: only ImageMagick compared";
}
