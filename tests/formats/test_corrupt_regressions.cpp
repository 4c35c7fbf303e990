// Inputs that once crashed, hung or exhausted memory in a reader (found by
// the fuzz targets in fuzz/), kept under tests/corrupt/ and named after what
// broke. Each must end cleanly: it loads, or it fails with the library's own
// exception (or the stream's read error for a header cut short), both through
// the load path and through the reader's GetInfo.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/core/PixelGraphic.h"
#include "pgraphic/core/PixelGraphicIO.h"
#include "pgraphic/formats/FileFormat.h"
#include "pgraphic/formats/FormatUtil.h"
#include "platform/kernel/Streams.h"

namespace {

std::vector<std::filesystem::path> CorruptFiles() {
  std::vector<std::filesystem::path> files;
  for (const char *dir : {"tests/corrupt", "tests/formats/corrupt"}) {
    const std::filesystem::path folder = std::filesystem::path(PG_SOURCE_DIR) / dir;
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
      if (entry.is_regular_file() && entry.path().extension() != ".reg")
        files.push_back(entry.path());
  }
  return files;
}

// Empty when the call ended cleanly, otherwise what escaped.
template <class F> std::string Escaped(F &&Call) {
  try {
    Call();
  } catch (const EPixelGraphic &) {
  } catch (const EStreamError &) {
  } catch (const std::exception &e) {
    return std::string("non-library exception: ") + e.what();
  } catch (...) {
    return "unknown exception";
  }
  return {};
}

std::string LoadMessage(TPixelGraphic &G, TStream &Stream, const std::string &Extension) {
  try {
    LoadGraphicFromStream(G, Stream, Extension, 0);
  } catch (const EPixelGraphic &e) {
    return e.what();
  }
  return {};
}

} // namespace

TEST(CorruptRegressions, EveryFileLoadsOrFailsWithTheLibrarysException) {
  const auto files = CorruptFiles();
  ASSERT_FALSE(files.empty());
  for (const auto &path : files) {
    const std::string name = path.filename().string();
    for (TPGWarningAction action : {pgwaIgnore, pgwaRaise}) {
      TPixelGraphic g;
      g.SetReadWarningAction(action);
      EXPECT_EQ(Escaped([&] { g.LoadFromFile(path.string()); }), "") << name;
    }
    EXPECT_EQ(Escaped([&] {
                TFileStream stream(path.string(), fmOpenRead);
                TFileFormatReader *reader =
                    FindFileFormatReader(stream, FileNameExtension(path.string()));
                if (!reader) return;
                std::string subFormat, details, colors;
                int32_t width = 0, height = 0, bitCount = 0, imageCount = 0;
                reader->GetInfo(stream, 0, subFormat, details, width, height, colors, bitCount,
                                imageCount);
              }),
              "")
        << name << " (GetInfo)";
  }
}

// The width and height limits refuse a header before anything is allocated,
// whatever the format, and a raised limit lets the same picture through.
TEST(ReadLimits, WidthAndHeightAreCheckedBeforeAllocation) {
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
    g.SetReadWarningAction(pgwaRaise);
    EXPECT_EQ(LoadMessage(g, stream, c.Extension), "CreateDIBSection failed") << c.Header;
  }

  const int32_t savedW = ReadMaxWidth, savedH = ReadMaxHeight;
  std::string small = "P5 4 3 255\n" + std::string(12, '\x80');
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
