// The image directory of a TIFF file as the reader sees it: the header, the
// directory chain, the tags it uses and the layout the tags describe. Every
// offset and count the file gives is checked against the file's size before
// anything is read or allocated.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pgraphic/formats/FormatUtil.h"
#include "pgraphic/formats/TIFFTags.h"

namespace tiff {

// Raise EPGTIFFileFormatReader with "TIFF: " and the text, "TIFF: <What>
// invalid", or the end-of-file message.
[[noreturn]] void Fail(const std::string &Text);
[[noreturn]] void FailInvalid(const std::string &What);
[[noreturn]] void FailEndOfFile();

// How a row of the file becomes a row of the graphic.
enum TLayout : uint8_t {
  lyBilevel,
  lyGray2,
  lyPalette2,
  lyGray4,
  lyPalette4,
  lyGray8,
  lyPalette8,
  lyRGB,
  lyRGBX,
  lyCMYK
};

struct TEntry {
  bool Present = false;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint8_t Value[4] = {};
};

// The compressions the reader knows: the name its messages use, the short
// name GetInfo gives, and whether it decodes them.
struct TCompression {
  uint32_t Code;
  const char *Name;
  const char *InfoName;
  bool Supported;
};
// The row of Code; a code the reader does not know gets a row without names
// that is not supported.
const TCompression &CompressionOf(uint32_t Code);
// The name of Code in messages: the table's, or the number for one it does
// not know.
std::string CompressionName(uint32_t Code);

// One file's byte order and extent, and the chosen image directory.
class TTIFFDirectory {
public:
  explicit TTIFFDirectory(TStream &Stream) : FStream(Stream) {}

  // Header, directory chain and tags of image Index; the layout checks.
  void Walk(int32_t Index);

  int64_t Start() const { return FStart; }
  int64_t Size() const { return FSize; }
  bool Motorola() const { return FMotorola; }
  int32_t ImageCount() const { return FImageCount; }
  TStream &Stream() const { return FStream; }
  // Count bytes at Offset (from the TIFF start); false when they do not all
  // lie in the file.
  bool ReadBytes(int64_t Offset, void *Buffer, int64_t Count) const {
    return ReadAt(Offset, Buffer, Count);
  }

  // First value of a tag, 0 when it is missing.
  uint32_t Value(uint16_t Tag) const;
  // All values of a tag (none when missing). Name is used in the error for a
  // table that does not lie in the file.
  std::vector<uint32_t> Values(uint16_t Tag, const char *Name) const;
  uint32_t CountOf(uint16_t Tag) const { return Entry(Tag).Count; }

  // Raw bytes of a BYTE or UNDEFINED tag (none when missing).
  std::vector<uint8_t> Bytes(uint16_t Tag, const char *Name) const;
  bool Has(uint16_t Tag) const { return Entry(Tag).Present; }

  uint32_t Width = 0, Height = 0, Compression = 0, Photometric = 0, SamplesPerPixel = 0;
  uint32_t RowsPerStrip = 0, StripCount = 0;
  std::vector<uint32_t> BitsPerSample;
  TLayout Layout = lyBilevel;
  // Beyond the layouts a row converts straight from: every sample has
  // SampleBits bits; Planar: one plane per sample; AlphaSample: the sample
  // composited over the background (-1: none); Native: the row's bytes are
  // already in the layout's form (one plane, no sample to drop or blend).
  uint32_t SampleBits = 0;
  bool Planar = false;
  int32_t AlphaSample = -1;
  bool AlphaAssociated = false;
  bool Native = true;
  // FillOrder 2: the bits of every stored byte run from the lowest.
  bool ReversedBits = false;

private:
  uint16_t U16(const uint8_t *P) const { return FMotorola ? GetBE16(P) : GetLE16(P); }
  uint32_t U32(const uint8_t *P) const { return FMotorola ? GetBE32(P) : GetLE32(P); }
  // Reads Count bytes at Offset (from the TIFF start); false when they do
  // not all lie in the file.
  bool ReadAt(int64_t Offset, void *Buffer, int64_t Count) const;
  void ReadDirectory(uint32_t Offset);
  const TEntry &Entry(uint16_t Tag) const;
  void CheckLayout();
  bool NativeLayout();
  bool ExtendedLayout();

  TStream &FStream;
  int64_t FStart = 0, FSize = 0;
  bool FMotorola = false;
  int32_t FImageCount = 1;
  // The tags the reader uses, in the order of Tags.
  static constexpr std::array<uint16_t, 21> Tags = {
      tagNewSubfileType, tagImageWidth,      tagImageLength,         tagBitsPerSample,
      tagCompression,    tagPhotometric,     tagStripOffsets,        tagSamplesPerPixel,
      tagRowsPerStrip,   tagStripByteCounts, tagPlanarConfiguration, tagColorMap,
      tagPredictor,      tagTileWidth,       tagTileLength,          tagTileOffsets,
      tagTileByteCounts, tagExtraSamples,    tagSampleFormat,        tagJPEGTables,
      tagFillOrder};
  std::array<TEntry, Tags.size()> FEntries;
};

} // namespace tiff
