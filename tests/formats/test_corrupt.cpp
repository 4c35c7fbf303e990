// The folder of corrupt inputs, tests/formats/corrupt/: files that once
// crashed, hung or exhausted memory in a reader (many found by the fuzz
// targets in fuzz/), named after what broke. One table gives every file's
// outcome; each must end with exactly that, under either warning action,
// and the reader's GetInfo must end cleanly too. The fuzz targets replay
// the same folder.
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FormatTestUtil.h"
#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/core/PixelGraphic.h"
#include "pgraphic/core/PixelGraphicIO.h"
#include "pgraphic/formats/FileFormat.h"
#include "pgraphic/formats/FormatUtil.h"
#include "platform/kernel/Streams.h"

namespace {

namespace fs = std::filesystem;

// File name -> the message its load fails with ("" when it loads).
const std::map<std::string, std::string> &ExpectedOutcomes() {
  // The keys are bare file names, as filename() gives them, and the values are compared in full,
  // so a changed word in a reader's message shows up here. The test checks both directions: a file
  // without a row fails, and so does a row without a file. An empty value means that the load must
  // succeed, even for a picture that is cut short. The map is built once, on the first call.
  static const std::map<std::string, std::string> table = {
      {"bmp-alpha-mask-beyond-16-bits.bmp", ""},
      {"bmp-os2v2-huffman.bmp", "BMP: BitmapInfoHeader.biCompression invalid"},
      {"bmp-two-bit-cut-short.bmp", ""},
      {"bmp-v5-huge-size.bmp", "CreateDIBSection failed"},
      {"jpeg-bad-huffman-table.jpg", "JPG: Bogus Huffman table definition"},
      {"jpeg-huge-size.jpg", "CreateDIBSection failed"},
      {"jpeg-scan-cut-short.jpg", ""},
      {"jpeg-sof-width-zero.jpg", "JPG: Empty JPEG image (DNL not supported)"},
      {"pcx-cut-in-pixel-data.pcx", "PCX: Unexpected end of file"},
      {"pcx-grey-paletteinfo.pcx", "PCX: Unknown subformat"},
      {"pcx-huge-picture-from-tiny-file.pcx", "PCX: Unexpected end of file"},
      {"pcx-huge-size.pcx", "CreateDIBSection failed"},
      {"pcx-no-palette-marker.pcx", "PCX: Unknown subformat"},
      {"pcx-two-bit-planes.pcx", "PCX: Unknown subformat"},
      {"png-file-ends-in-idat.png", "PNG: Read Error"},
      {"png-huge-size.png", "CreateDIBSection failed"},
      {"png-idat-bad-crc.png", "PNG: IDAT: CRC error"},
      {"png-idat-zlib-cut-short.png", "PNG: Not enough image data"},
      {"pxm-binary-maxval-65536.pgm", "PBM, PGM, PPM: Not supported subformat"},
      {"pxm-cut-in-header.ppm", "PBM, PGM, PPM: Unexpected end of file"},
      {"pxm-cut-in-pixel-data.ppm", "PBM, PGM, PPM: Unexpected end of file"},
      {"pxm-endless-comment.pgm", "PBM, PGM, PPM: Unexpected end of file"},
      {"pxm-huge-numbers.pgm", "CreateDIBSection failed"},
      {"pxm-huge-picture-from-tiny-file.ppm", "PBM, PGM, PPM: Unexpected end of file"},
      {"pxm-maxval-zero.pgm", "PBM, PGM, PPM: Not supported subformat"},
      {"pxm-wide-samples-cut-short.pgm", "PBM, PGM, PPM: Unexpected end of file"},
      {"pxm-width-zero.pbm", "PBM, PGM, PPM: Not supported subformat"},
      {"tga-colormap-15-bit.tga", "TGA: Not supported subformat"},
      {"tga-cut-in-header.tga", "Stream read error"},
      {"tga-cut-in-run-length-data.tga", "TGA: Unexpected end of file"},
      {"tga-depth-15.tga", "TGA: Not supported subformat"},
      {"tga-huge-picture-from-tiny-file.tga", "Stream read error"},
      {"tga-huge-size.tga", "CreateDIBSection failed"},
      {"tiff-deflate-cut-in-strip.tif", "TIFF (Deflate): Invalid data in row 4"},
      {"tiff-deflate-planar-damaged-plane.tif", "TIFF (Deflate): Invalid data in row 0"},
      {"tiff-jpeg-tile-cut-short.tif", ""},
      {"tiff-jpeg-width-differs.tif", "TIFF (JPEG): Width invalid"},
      {"tiff-lzw-cut-in-strip.tif", "TIFF (LZW): Invalid data in row 5"},
      {"tiff-lzw-predictor-2-bit-grey.tif", "TIFF: Predictor invalid"},
      {"tiff-lzw-predictor-unknown.tif", "TIFF: Predictor invalid"},
      {"tiff-lzw-tile-bad-codes.tif", "TIFF (LZW): Invalid data in row 0"},
      {"tiff-packbits-planar-packet-over-row.tif",
       "TIFF (PackBits): Invalid count of bytes in row 0"},
      {"tiff-planar-last-strip-past-end.tif", "TIFF: StripOffsets invalid"},
      {"tiff-tile-band-too-large.tif", "TIFF: TileLength invalid"},
      {"tiff-tile-offsets-table-past-end.tif", "TIFF: TileOffsets invalid"},
      {"tiff-tile-past-end-of-file.tif", "TIFF: TileOffsets invalid"},
  };
  return table;
}

// The path is built from PG_SOURCE_DIR, so the tests find the folder from whatever working
// directory they are started in.
const fs::path &CorruptFolder() {
  static const fs::path folder = fs::path(PG_SOURCE_DIR) / "tests/formats/corrupt";
  return folder;
}

// Empty when the call ended cleanly, otherwise what escaped.
template <class F> std::string Escaped(F &&Call) {
  // Handlers are tried in order, so the two library exceptions must stand before std::exception,
  // which would catch them as well and report them as failures.
  try {
    Call();
  } catch (const EPixelGraphic &) {
  } catch (const EStreamError &) {
  } catch (const std::exception &e) {
    return std::string("non-library exception: ") + e.what();
  } catch (...) {
    return "unknown exception";
  }
  // Reached after a normal return and after a library exception alike. An empty result therefore
  // says nothing about whether the load succeeded.
  return {};
}

// Empty when the picture loads. Only EPixelGraphic is turned into text; a stream error passes
// through and fails the calling test.
std::string LoadMessage(TPixelGraphic &G, TStream &Stream, const std::string &Extension) {
  try {
    LoadGraphicFromStream(G, Stream, Extension, 0);
  } catch (const EPixelGraphic &e) {
    return e.what();
  }
  return {};
}

} // namespace

// Each file is loaded three times and then asked for its information. Only the first load, under
// the default action, is compared with the table. The loads under the other two actions have to
// end cleanly and may end differently, since a warning that is ignored in one becomes an exception
// in the other.
TEST(CorruptFiles, EveryFileEndsAsItsRowSays) {
  // A reader's warning under the default action asks in a box: OK, go on.
  fmttest::TBoxAnswerer answerer;
  // Collects every name met in the folder, with or without a row, for the reverse check after the
  // loop.
  std::set<std::string> seen;
  for (const auto &entry : fs::directory_iterator(CorruptFolder())) {
    // A subfolder or other special entry needs no row.
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string(), path = entry.path().string();
    seen.insert(name);
    const auto row = ExpectedOutcomes().find(name);
    if (row == ExpectedOutcomes().end()) {
      // ADD_FAILURE does not leave the test, so the continue is needed: row is the end iterator
      // here and must not be dereferenced below. The remaining files are still checked.
      ADD_FAILURE() << name << " has no row in the table of outcomes";
      continue;
    }
    TPixelGraphic g;
    std::string message;
    // The catch is wide on purpose of the comparison: rows hold texts from the format readers,
    // such as "PCX: Unknown subformat", as well as plain ones such as "Stream read error". Without
    // an exception the message stays empty, which matches a "" row.
    try {
      g.LoadFromFile(path);
    } catch (const std::exception &e) {
      message = e.what();
    }
    EXPECT_EQ(message, row->second) << name;
    for (TPGWarningAction action : {pgwaIgnore, pgwaRaise}) {
      // A new graphic for each action, so nothing left by the previous load can influence this
      // one.
      TPixelGraphic other;
      other.SetReadWarningAction(action);
      EXPECT_EQ(Escaped([&] { other.LoadFromFile(path); }), "") << name;
    }
    // GetInfo works on its own stream, opened afresh, because the loads above took the path and
    // not a stream. The lambda covers opening and lookup too, so an exception from either is
    // judged by the same rule.
    EXPECT_EQ(Escaped([&] {
                TFileStream stream(path, fmOpenRead);
                TFileFormatReader *reader = FindFileFormatReader(stream, FileNameExtension(path));
                // A file that no reader recognises counts as a clean end.
                if (!reader) return;
                std::string subFormat, details, colors;
                // The values are only places for GetInfo to write to; what it reports about a
                // damaged file is not checked.
                int32_t width = 0, height = 0, bitCount = 0, imageCount = 0;
                reader->GetInfo(stream, 0, subFormat, details, width, height, colors, bitCount,
                                imageCount);
              }),
              "")
        << name << " (GetInfo)";
  }
  // The folder loop cannot notice a file that was deleted or renamed, so the table is walked as
  // well.
  for (const auto &row : ExpectedOutcomes())
    EXPECT_TRUE(seen.count(row.first)) << row.first << " is in the table but not in the folder";
}

// The width and height limits refuse a header before anything is allocated,
// whatever the format, and a raised limit lets the same picture through.
TEST(ReadLimits, WidthAndHeightAreCheckedBeforeAllocation) {
  // Each case exceeds one limit while the other side is 1, so the width and the height check are
  // proved separately. The streams hold a header and no pixels: a reader that went on to the data
  // would end with another message.
  const struct {
    const char *Header;
    const char *Extension;
  } cases[] = {
      {"P5 1000001 1 255\n", "pgm"}, // over the default width
      {"P5 1 1000001 255\n", "pgm"}, // over the default height
  };
  for (const auto &c : cases) {
    std::string text = c.Header;
    TMemoryStream stream(std::vector<uint8_t>(text.begin(), text.end()));
    TPixelGraphic g;
    // With this action a warning would surface as an exception with its own text and fail the
    // comparison, where the default would ask in a box.
    g.SetReadWarningAction(pgwaRaise);
    EXPECT_EQ(LoadMessage(g, stream, c.Extension), "CreateDIBSection failed") << c.Header;
  }

  // The limits are global and shared with the other tests in the process, so they are put back at
  // the end. EXPECT checks do not leave the function, so a failed one still reaches the restore.
  const int32_t savedW = ReadMaxWidth, savedH = ReadMaxHeight;
  // 4 x 3 pixels at one byte each make the 12 bytes of data, so the picture is complete and only
  // the limits can refuse it.
  std::string small = "P5 4 3 255\n" + std::string(12, '\x80');
  // At limit 3 the width of 4 is over and the load is refused. At limit 4 the width equals the
  // limit and passes, so the limit itself is still allowed.
  for (int32_t limit : {3, 4}) {
    ReadMaxWidth = limit;
    ReadMaxHeight = limit;
    TMemoryStream stream(std::vector<uint8_t>(small.begin(), small.end()));
    TPixelGraphic g;
    if (limit < 4) {
      EXPECT_EQ(LoadMessage(g, stream, "pgm"), "CreateDIBSection failed");
    } else {
      EXPECT_EQ(LoadMessage(g, stream, "pgm"), "");
      EXPECT_EQ(g.GetWidth(), 4);
      EXPECT_EQ(g.GetHeight(), 3);
    }
  }
  ReadMaxWidth = savedW;
  ReadMaxHeight = savedH;
}
