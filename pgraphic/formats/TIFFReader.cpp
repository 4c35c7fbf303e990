// TIFF reading: the directory walk shared by Read and GetInfo, the tags, and
// the strips into the pixel graphic. Every offset and count the file gives
// is checked against the file's size before anything is read or allocated.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/core/PGMessages.h"
#include "pgraphic/formats/FormatUtil.h"
#include "pgraphic/formats/ProgressScope.h"
#include "pgraphic/formats/TIFF.h"
#include "pgraphic/formats/TIFFPackBits.h"
#include "pgraphic/formats/TIFFTags.h"
#include "platform/ui/MessageBox.h"

namespace {
constexpr bool DefaultReadAllImages = false;
constexpr int32_t DefaultMaxImages = 1000;
} // namespace

bool TIFFReadAllImages = DefaultReadAllImages;
int32_t TIFFMaxImages = DefaultMaxImages;

void SetTIFFReaderOptionDefaults() {
  TIFFReadAllImages = DefaultReadAllImages;
  TIFFMaxImages = DefaultMaxImages;
}

namespace {

using namespace tiff;

[[noreturn]] void Fail(const std::string &Text) {
  throw EPGTIFFileFormatReader("TIFF: " + Text);
}
[[noreturn]] void FailInvalid(const std::string &What) {
  Fail(PGLangStrS1(lsInvalid, What));
}
[[noreturn]] void FailEndOfFile() {
  Fail(PGLangStr(lsUnexpectedEndOfFile));
}

// How a row of the file becomes a row of the graphic.
enum TLayout : uint8_t {
  lyBilevel,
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

  // First value of a tag, 0 when it is missing.
  uint32_t Value(uint16_t Tag) const;
  // All values of a tag (none when missing). Name is used in the error for a
  // table that does not lie in the file.
  std::vector<uint32_t> Values(uint16_t Tag, const char *Name) const;
  uint32_t CountOf(uint16_t Tag) const { return Entry(Tag).Count; }

  uint32_t Width = 0, Height = 0, Compression = 0, Photometric = 0, SamplesPerPixel = 0;
  uint32_t RowsPerStrip = 0, StripCount = 0;
  std::vector<uint32_t> BitsPerSample;
  TLayout Layout = lyBilevel;

private:
  uint16_t U16(const uint8_t *P) const { return FMotorola ? GetBE16(P) : GetLE16(P); }
  uint32_t U32(const uint8_t *P) const { return FMotorola ? GetBE32(P) : GetLE32(P); }
  // Reads Count bytes at Offset (from the TIFF start); false when they do
  // not all lie in the file.
  bool ReadAt(int64_t Offset, void *Buffer, int64_t Count) const;
  void ReadDirectory(uint32_t Offset);
  const TEntry &Entry(uint16_t Tag) const;
  void CheckLayout();

  TStream &FStream;
  int64_t FStart = 0, FSize = 0;
  bool FMotorola = false;
  int32_t FImageCount = 1;
  // The tags the reader uses, in the order of Tags.
  static constexpr std::array<uint16_t, 12> Tags = {
      tagNewSubfileType, tagImageWidth,      tagImageLength,         tagBitsPerSample,
      tagCompression,    tagPhotometric,     tagStripOffsets,        tagSamplesPerPixel,
      tagRowsPerStrip,   tagStripByteCounts, tagPlanarConfiguration, tagColorMap};
  std::array<TEntry, Tags.size()> FEntries;
};

bool TTIFFDirectory::ReadAt(int64_t Offset, void *Buffer, int64_t Count) const {
  if (Offset < 0 || Count < 0 || Offset > FSize || Count > FSize - Offset) return false;
  if (FStream.Seek(FStart + Offset, soBeginning) != FStart + Offset) return false;
  return ReadUpTo(FStream, Buffer, Count) == Count;
}

const TEntry &TTIFFDirectory::Entry(uint16_t Tag) const {
  for (size_t i = 0; i < Tags.size(); ++i)
    if (Tags[i] == Tag) return FEntries[i];
  static const TEntry none;
  return none;
}

uint32_t TTIFFDirectory::Value(uint16_t Tag) const {
  const TEntry &e = Entry(Tag);
  if (!e.Present || e.Count == 0) return 0;
  switch (e.Type) {
  case ftByte:
    return e.Value[0];
  case ftShort:
    return U16(e.Value);
  case ftLong:
    return U32(e.Value);
  default:
    Fail("Unsupported field Type: " + std::to_string(e.Type));
  }
}

std::vector<uint32_t> TTIFFDirectory::Values(uint16_t Tag, const char *Name) const {
  const TEntry &e = Entry(Tag);
  std::vector<uint32_t> result;
  if (!e.Present || e.Count == 0) return result;
  int size = 0;
  switch (e.Type) {
  case ftByte:
    size = 1;
    break;
  case ftShort:
    size = 2;
    break;
  case ftLong:
    size = 4;
    break;
  default:
    Fail("Unsupported field Type: " + std::to_string(e.Type));
  }
  const int64_t bytes = int64_t(e.Count) * size;
  std::vector<uint8_t> raw;
  const uint8_t *p = e.Value;
  if (bytes > 4) {
    // The table must lie in the file before anything is allocated for it.
    const int64_t offset = U32(e.Value);
    if (offset > FSize || bytes > FSize - offset) FailInvalid(Name);
    raw.resize(size_t(bytes));
    if (!ReadAt(offset, raw.data(), bytes)) FailInvalid(Name);
    p = raw.data();
  }
  result.resize(e.Count);
  for (uint32_t i = 0; i < e.Count; ++i, p += size)
    result[i] = size == 1 ? *p : size == 2 ? U16(p) : U32(p);
  return result;
}

void TTIFFDirectory::ReadDirectory(uint32_t Offset) {
  uint8_t countBytes[2];
  if (!ReadAt(Offset, countBytes, 2)) FailInvalid("ImageFileDirectory");
  const uint16_t count = U16(countBytes);
  std::vector<uint8_t> entries(size_t(count) * 12);
  if (!ReadAt(int64_t(Offset) + 2, entries.data(), int64_t(entries.size())))
    FailInvalid("ImageFileDirectory");
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t *p = entries.data() + size_t(i) * 12;
    const uint16_t tag = U16(p);
    for (size_t t = 0; t < Tags.size(); ++t) {
      if (Tags[t] != tag) continue;
      // A tag given twice: the last one counts.
      TEntry &e = FEntries[t];
      e.Present = true;
      e.Type = U16(p + 2);
      e.Count = U32(p + 4);
      std::memcpy(e.Value, p + 8, 4);
    }
  }
}

void TTIFFDirectory::Walk(int32_t Index) {
  FStart = FStream.GetPosition();
  const int64_t end = FStream.GetSize();
  FSize = std::max<int64_t>(end - FStart, 0);
  uint8_t header[8];
  if (ReadUpTo(FStream, header, 8) != 8) Fail("Not a TIF file");
  if (header[0] == 'I' && header[1] == 'I')
    FMotorola = false;
  else if (header[0] == 'M' && header[1] == 'M')
    FMotorola = true;
  else
    Fail("Not a TIF file");
  if (U16(header + 2) != 42) Fail("Not a TIF file");
  const uint32_t first = U32(header + 4);

  uint32_t chosen = first;
  FImageCount = 1;
  if (TIFFReadAllImages) {
    int32_t counted = 0;
    uint32_t offset = first;
    bool chainOK = true;
    for (;;) {
      if (counted == Index) chosen = offset;
      uint8_t buf[4];
      if (!ReadAt(offset, buf, 2)) {
        chainOK = false;
        break;
      }
      const int64_t nextField = int64_t(offset) + 2 + 12 * int64_t(U16(buf));
      if (!ReadAt(nextField, buf, 4)) {
        chainOK = false;
        break;
      }
      ++counted;
      if (counted > TIFFMaxImages) {
        chainOK = false;
        break;
      }
      offset = U32(buf);
      if (offset == 0) break;
    }
    if (chainOK) {
      FImageCount = counted;
    } else {
      chosen = first;
    }
  }
  if (Index < 0 || Index >= FImageCount) Fail(PGLangStrS1(lsInvalid, "Index"));

  ReadDirectory(chosen);
  const uint64_t width = Value(tagImageWidth), height = Value(tagImageLength);
  if (width > uint64_t(INT32_MAX)) FailInvalid("ImageWidth");
  if (height > uint64_t(INT32_MAX)) FailInvalid("ImageLength");
  Width = uint32_t(width);
  Height = uint32_t(height);
  Compression = Value(tagCompression);
  Photometric = Value(tagPhotometric);
  SamplesPerPixel = Value(tagSamplesPerPixel);
  RowsPerStrip = Value(tagRowsPerStrip);
  StripCount = CountOf(tagStripOffsets);
  CheckLayout();
  if (RowsPerStrip == 0) {
    if (StripCount > 1) Fail("Invalid RowsPerStrip");
    RowsPerStrip = Height;
  }
}

void TTIFFDirectory::CheckLayout() {
  if (Value(tagPlanarConfiguration) > 1) Fail(PGLangStrS1(lsInvalid, "PlanarConfiguration"));
  const uint32_t spp = SamplesPerPixel;
  if (spp != 1 && spp != 3 && spp != 4) Fail("Invalid SamplesPerPixel");
  if (CountOf(tagBitsPerSample) != spp) Fail("Invalid count of SamplesPerPixel");
  BitsPerSample = Values(tagBitsPerSample, "BitsPerSample");
  const uint32_t pm = Photometric;
  const auto all8 = [&] {
    return std::all_of(BitsPerSample.begin(), BitsPerSample.end(),
                       [](uint32_t b) { return b == 8; });
  };
  if (spp == 1) {
    const uint32_t bits = BitsPerSample[0];
    if (bits == 1 && (pm == pmWhiteIsZero || pm == pmBlackIsZero || pm == pmPalette)) {
      Layout = lyBilevel;
      return;
    }
    if ((bits == 4 || bits == 8) && (pm == pmWhiteIsZero || pm == pmBlackIsZero)) {
      Layout = bits == 4 ? lyGray4 : lyGray8;
      return;
    }
    if ((bits == 4 || bits == 8) && pm == pmPalette) {
      Layout = bits == 4 ? lyPalette4 : lyPalette8;
      return;
    }
  } else if (all8()) {
    if (pm == pmRGB) {
      Layout = spp == 3 ? lyRGB : lyRGBX;
      return;
    }
    if (pm == pmSeparated && spp == 4) {
      Layout = lyCMYK;
      return;
    }
  }
  Fail("Invalid SamplesPerPixel");
}

std::string CompressionText(uint32_t Compression) {
  switch (Compression) {
  case cmpCCITT1D:
    return "CCITT 1D";
  case cmpGroup3Fax:
    return "Group 3 Fax";
  case cmpGroup4Fax:
    return "Group 4 Fax";
  case cmpLZW:
    return "LZW";
  case cmpOldJPEG:
    return "JPEG";
  default:
    return std::to_string(Compression);
  }
}

// The strip count disagrees with ImageLength and RowsPerStrip while the file
// has one strip: the warning setting decides whether that strip is taken to
// hold every row.
bool AcceptSingleStrip(TPGWarningAction Action, const std::string &Text) {
  const std::string caption = "TIFF-Warning";
  switch (Action) {
  case pgwaIgnore:
    return true;
  case pgwaOKBox:
    ui::MessageBox(Text, caption, ui::MB_OK | ui::MB_ICONWARNING);
    return false;
  case pgwaOKCancelBox:
    return ui::MessageBox(Text, caption, ui::MB_OKCANCEL | ui::MB_ICONWARNING) == ui::IDOK;
  default:
    return false;
  }
}

// One file row into one graphic row.
void ConvertRow(TLayout Layout, bool WhiteIsZero, const uint8_t *Src, uint8_t *Dest,
                int64_t FileRowSize, int32_t Width) {
  switch (Layout) {
  case lyBilevel:
  case lyGray4:
  case lyGray8:
  case lyPalette4:
  case lyPalette8:
    // Same bit layout as the graphic; inverting a value of 1, 4 or 8 bits
    // is flipping all its bits.
    if (WhiteIsZero && Layout != lyPalette4 && Layout != lyPalette8) {
      for (int64_t i = 0; i < FileRowSize; ++i)
        Dest[i] = uint8_t(~Src[i]);
    } else {
      std::memcpy(Dest, Src, size_t(FileRowSize));
    }
    break;
  case lyRGB:
    SwapRedBlue(Src, Dest, size_t(Width));
    break;
  case lyRGBX:
    for (int32_t x = 0; x < Width; ++x, Src += 4, Dest += 3) {
      Dest[0] = Src[2];
      Dest[1] = Src[1];
      Dest[2] = Src[0];
    }
    break;
  case lyCMYK:
    for (int32_t x = 0; x < Width; ++x, Src += 4, Dest += 3) {
      const int k = Src[3];
      Dest[0] = uint8_t(std::max(255 - Src[2] - k, 0));
      Dest[1] = uint8_t(std::max(255 - Src[1] - k, 0));
      Dest[2] = uint8_t(std::max(255 - Src[0] - k, 0));
    }
    break;
  }
}

// The palette of a photometric-3 image from its ColorMap: all reds, then all
// greens, then all blues, 16 bits each.
void SetColorMapPalette(TPixelGraphic &Graphic, const std::vector<uint32_t> &Map, int32_t Max) {
  const size_t n = Map.size() / 3;
  const int32_t count = int32_t(std::min<size_t>(n, size_t(Max)));
  Graphic.SetPaletteCount(count);
  for (int32_t i = 0; i < count; ++i)
    Graphic.SetPaletteEntry(
        i, RGBColor((Map[i] >> 8) & 0xFF, (Map[n + i] >> 8) & 0xFF, (Map[2 * n + i] >> 8) & 0xFF));
}

// RowsPerStrip as the strips are read: a file whose strip count disagrees
// with it is refused, or, with one strip, read as one strip of all rows if
// the warning setting allows.
uint32_t RowsPerStripToRead(const TTIFFDirectory &Dir, TPGWarningAction Action) {
  const uint64_t strips = (uint64_t(Dir.Height) + Dir.RowsPerStrip - 1) / Dir.RowsPerStrip;
  if (strips == Dir.StripCount) return Dir.RowsPerStrip;
  const std::string text = "NumStripOffsets<>(ImageLength+RowsPerStrip-1) div RowsPerStrip";
  if (Dir.StripCount != 1 || !AcceptSingleStrip(Action, text)) Fail(text);
  return Dir.Height;
}

TColorRes ColorResOf(TLayout Layout) {
  switch (Layout) {
  case lyBilevel:
    return cr1Bit;
  case lyGray4:
  case lyPalette4:
    return cr4Bit;
  case lyGray8:
  case lyPalette8:
    return cr8Bit;
  default:
    return cr24Bit;
  }
}

// The offsets of the strips the rows use, each within the file.
std::vector<uint32_t> StripOffsetsToRead(const TTIFFDirectory &Dir, uint32_t RowsPerStrip) {
  std::vector<uint32_t> offsets = Dir.Values(tagStripOffsets, "StripOffsets");
  const size_t used = size_t((uint64_t(Dir.Height) + RowsPerStrip - 1) / RowsPerStrip);
  for (size_t i = 0; i < used; ++i)
    if (offsets[i] >= uint64_t(Dir.Size())) FailInvalid("StripOffsets");
  return offsets;
}

void SetPalette(TPixelGraphic &Graphic, TLayout Layout, const std::vector<uint32_t> &ColorMap) {
  switch (Layout) {
  case lyBilevel:
    Graphic.SetPaletteIdent(pBlackWhite);
    break;
  case lyGray4:
    Graphic.SetPaletteIdent(pGray16);
    break;
  case lyGray8:
    Graphic.SetPaletteIdent(pGray256);
    break;
  case lyPalette4:
  case lyPalette8:
    SetColorMapPalette(Graphic, ColorMap, MaxPaletteCount(Graphic.GetColorRes()));
    break;
  default:
    break;
  }
}

// The rows, strip by strip, into the graphic; progress once per row.
void ReadStrips(const TTIFFDirectory &Dir, const std::vector<uint32_t> &StripOffsets,
                uint32_t RowsPerStrip, TPixelGraphic &Graphic, TObject *Sender) {
  const int32_t width = int32_t(Dir.Width), height = int32_t(Dir.Height);
  const int64_t fileRowSize = (int64_t(Dir.BitsPerSample[0]) * Dir.SamplesPerPixel * width + 7) / 8;
  const bool whiteIsZero = Dir.Photometric == pmWhiteIsZero;
  const bool packBits = Dir.Compression == cmpPackBits;
  std::vector<uint8_t> row(static_cast<size_t>(fileRowSize));

  TProgressScope progress(Graphic, Sender);
  TBufferedReader reader(Dir.Stream());
  for (int32_t y = 0; y < height; ++y) {
    if (uint32_t(y) % RowsPerStrip == 0 &&
        !reader.Seek(Dir.Start() + StripOffsets[uint32_t(y) / RowsPerStrip]))
      FailInvalid("StripOffsets");
    if (packBits) {
      switch (PackBitsDecodeRow(reader, row.data(), fileRowSize)) {
      case pbOverrun:
        throw EPGTIFFileFormatReader("TIFF (PackBits): Invalid count of bytes in row " +
                                     std::to_string(y));
      case pbEndOfData:
        FailEndOfFile();
      case pbOK:
        break;
      }
    } else if (!reader.ReadExact(row.data(), fileRowSize)) {
      FailEndOfFile();
    }
    ConvertRow(Dir.Layout, whiteIsZero, row.data(), Graphic.ScanLine(y), fileRowSize, width);
    if (progress.Aborted(y, height)) break;
  }
}

} // namespace

TTIFFileFormatReader::TTIFFileFormatReader() {
  FExtension = "tif";
  FDescription = "Tagged Image File Format";
  FDetectsByContent = true;
}

bool TTIFFileFormatReader::MatchesSignature(const uint8_t Header[17]) const {
  static const uint8_t intel[4] = {0x49, 0x49, 0x2A, 0x00};
  static const uint8_t motorola[4] = {0x4D, 0x4D, 0x00, 0x2A};
  return std::memcmp(Header, intel, 4) == 0 || std::memcmp(Header, motorola, 4) == 0;
}

void TTIFFileFormatReader::Read(TStream &Stream, TPixelGraphic &Graphic, int32_t Index) {
  TTIFFDirectory dir(Stream);
  dir.Walk(Index);
  if (dir.Compression != cmpNone && dir.Compression != cmpPackBits)
    Fail("Unsupported compression " + CompressionText(dir.Compression));
  // Nothing to divide the rows into strips with: refuse before any arithmetic.
  if (dir.Width == 0 || dir.Height == 0) Fail(PGLangStr(lsWidthOrHeightZero));
  if (dir.StripCount == 0) FailInvalid("StripOffsets");

  const uint32_t rowsPerStrip = RowsPerStripToRead(dir, Graphic.GetReadWarningAction());
  const TColorRes res = ColorResOf(dir.Layout);
  CheckDIBSize(int32_t(dir.Width), int32_t(dir.Height), BitCountOf(res));
  // Tables next, each checked against the file before it is allocated.
  std::vector<uint32_t> colorMap;
  if (dir.Layout == lyPalette4 || dir.Layout == lyPalette8) {
    colorMap = dir.Values(tagColorMap, "ColorMap");
    if (colorMap.size() < 3) FailInvalid("ColorMap");
  }
  const std::vector<uint32_t> stripOffsets = StripOffsetsToRead(dir, rowsPerStrip);

  Graphic.SetSize(int32_t(dir.Width), int32_t(dir.Height), res);
  SetPalette(Graphic, dir.Layout, colorMap);
  ReadStrips(dir, stripOffsets, rowsPerStrip, Graphic, this);
}

void TTIFFileFormatReader::GetInfo(TStream &Stream, int32_t Index, std::string &SubFormat,
                                   std::string &Details, int32_t &Width, int32_t &Height,
                                   std::string &Colors, int32_t &BitCount, int32_t &ImageCount) {
  TFileFormatReader::GetInfo(Stream, Index, SubFormat, Details, Width, Height, Colors, BitCount,
                             ImageCount);
  TTIFFDirectory dir(Stream);
  dir.Walk(Index);
  ImageCount = dir.ImageCount();

  SubFormat = dir.Motorola() ? "M, " : "I, ";
  switch (dir.Compression) {
  case cmpNone:
    SubFormat += "Uncompr.";
    break;
  case cmpCCITT1D:
    SubFormat += "CCITT 1D";
    break;
  case cmpGroup3Fax:
    SubFormat += "Group 3 F.";
    break;
  case cmpGroup4Fax:
    SubFormat += "Group 4 F.";
    break;
  case cmpLZW:
    SubFormat += "LZW";
    break;
  case cmpOldJPEG:
    SubFormat += "JPEG";
    break;
  case cmpPackBits:
    SubFormat += "PackBits";
    break;
  default:
    break;
  }
  if (dir.Compression >= cmpCCITT1D && dir.Compression <= cmpOldJPEG)
    Details = "(Unsupported compression)";
  switch (dir.Photometric) {
  case pmWhiteIsZero:
    SubFormat += ", WhiteIsZero";
    break;
  case pmBlackIsZero:
    SubFormat += ", BlackIsZero";
    break;
  case pmRGB:
    SubFormat += ", RGB";
    break;
  case pmPalette:
    SubFormat += ", RGB Palette";
    break;
  case pmSeparated:
    SubFormat += ", CMYK";
    break;
  default:
    Fail("Unsupported photometric interpretation " + std::to_string(dir.Photometric));
  }

  Width = int32_t(dir.Width);
  Height = int32_t(dir.Height);
  int64_t bits = 0;
  for (uint32_t b : dir.BitsPerSample)
    bits += b;
  BitCount = int32_t(bits);
  Colors = bits < 24 ? std::to_string(uint64_t(1) << bits) : "16.7 M";
}
