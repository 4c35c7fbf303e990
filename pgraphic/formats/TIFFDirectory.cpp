// The directory walk shared by Read and GetInfo, and the tags and layout of
// the chosen image directory.
#include "pgraphic/formats/TIFFDirectory.h"

#include <algorithm>
#include <cstring>

#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/core/PGMessages.h"
#include "pgraphic/formats/FormatUtil.h"
#include "pgraphic/formats/TIFF.h"

namespace {
constexpr bool DefaultReadAllImages = false;
constexpr int32_t DefaultMaxImages = 1000;
} // namespace

// These two are global and read anew by every Walk, so a change takes effect with the next Read or
// GetInfo.
bool TIFFReadAllImages = DefaultReadAllImages;
int32_t TIFFMaxImages = DefaultMaxImages;

void SetTIFFReaderOptionDefaults() {
  TIFFReadAllImages = DefaultReadAllImages;
  TIFFMaxImages = DefaultMaxImages;
}

namespace tiff {

namespace {
constexpr TCompression Compressions[] = {
    {cmpNone, "", "Uncompr.", true},
    {cmpCCITT1D, "CCITT 1D", "CCITT 1D", false},
    {cmpGroup3Fax, "Group 3 Fax", "Group 3 F.", false},
    {cmpGroup4Fax, "Group 4 Fax", "Group 4 F.", false},
    {cmpLZW, "LZW", "LZW", true},
    {cmpOldJPEG, "JPEG", "JPEG", false},
    {cmpJPEG, "JPEG", "JPEG", true},
    {cmpDeflate, "Deflate", "Deflate", true},
    {cmpPackBits, "PackBits", "PackBits", true},
    {cmpDeflateOld, "Deflate", "Deflate", true},
};
} // namespace

const TCompression &CompressionOf(uint32_t Code) {
  for (const TCompression &c : Compressions)
    if (c.Code == Code) return c;
  // Static, so the returned reference stays valid. Its empty InfoName also keeps GetInfo from
  // adding the unsupported note for a code it can't name.
  static constexpr TCompression unknown = {0, "", "", false};
  return unknown;
}

std::string CompressionName(uint32_t Code) {
  const TCompression &c = CompressionOf(Code);
  // An empty Name, as the row for stored data has, gives the number too.
  return *c.Name ? std::string(c.Name) : std::to_string(Code);
}

[[noreturn]] void Fail(const std::string &Text) {
  throw EPGTIFFileFormatReader("TIFF: " + Text);
}
[[noreturn]] void FailInvalid(const std::string &What) {
  Fail(PGLangStrS1(lsInvalid, What));
}
[[noreturn]] void FailEndOfFile() {
  Fail(PGLangStr(lsUnexpectedEndOfFile));
}

bool TTIFFDirectory::ReadAt(int64_t Offset, void *Buffer, int64_t Count) const {
  // Offset is tested first, so FSize - Offset can't be negative, and subtracting avoids the
  // overflow a sum could have. With FSize 100 and Offset 98, a Count of 4 fails because only 2
  // bytes are left.
  if (Offset < 0 || Count < 0 || Offset > FSize || Count > FSize - Offset) return false;
  if (FStream.Seek(FStart + Offset, soBeginning) != FStart + Offset) return false;
  return ReadUpTo(FStream, Buffer, Count) == Count;
}

// FEntries runs parallel to Tags. A tag that is not listed in Tags looks missing here even when
// the file has it, so a new tag must be added there first. The shared empty entry has Count 0,
// which lets callers skip a null test.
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
    // A short value is left-justified in the four value bytes in both byte orders, so the first
    // two hold it: big-endian 00 03 00 00 gives 3.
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
  // Widened before multiplying, since Count may be anything up to 2^32 - 1.
  const int64_t bytes = int64_t(e.Count) * size;
  std::vector<uint8_t> raw;
  const uint8_t *p = e.Value;
  // Up to four bytes sit in the entry itself, and anything longer is replaced there by its offset.
  // Two shorts (4 bytes) are inline; three shorts (6 bytes) are elsewhere in the file.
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

std::vector<uint8_t> TTIFFDirectory::Bytes(uint16_t Tag, const char *Name) const {
  const TEntry &e = Entry(Tag);
  std::vector<uint8_t> result;
  if (!e.Present || e.Count == 0) return result;
  if (e.Type != ftByte && e.Type != ftUndefined)
    Fail("Unsupported field Type: " + std::to_string(e.Type));
  if (e.Count <= 4) return std::vector<uint8_t>(e.Value, e.Value + e.Count);
  const int64_t offset = U32(e.Value);
  if (offset > FSize || int64_t(e.Count) > FSize - offset) FailInvalid(Name);
  result.resize(e.Count);
  if (!ReadAt(offset, result.data(), e.Count)) FailInvalid(Name);
  return result;
}

// Needs FMotorola, FStart and FSize from Walk. Each 12-byte entry holds tag, type, count and value
// or offset; tags not in Tags are skipped. The count is 16 bits wide, so the buffer stays below
// 800 KB even when the file lies about it.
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
      // Kept in file order, because how the four bytes are to be read depends on Type and Count.
      std::memcpy(e.Value, p + 8, 4);
    }
  }
}

// Expects the stream at the first byte of the TIFF data, and a fresh object: entries and layout
// fields left by an earlier walk are not cleared. The byte order has to be known before the first
// U16, and the directory read before any Value.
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
  // Without this option the count stays 1, so Index 0 is the one that passes.
  if (TIFFReadAllImages) {
    int32_t counted = 0;
    uint32_t offset = first;
    bool chainOK = true;
    for (;;) {
      // Noted before this directory is known to be readable; a broken chain resets it to the first
      // one below.
      if (counted == Index) chosen = offset;
      uint8_t buf[4];
      if (!ReadAt(offset, buf, 2)) {
        chainOK = false;
        break;
      }
      // The link to the next directory follows the entries. With 10 entries at offset 8 it lies at
      // 8 + 2 + 120 = 130.
      const int64_t nextField = int64_t(offset) + 2 + 12 * int64_t(U16(buf));
      if (!ReadAt(nextField, buf, 4)) {
        chainOK = false;
        break;
      }
      ++counted;
      // This also ends a chain that loops back on itself and so never reaches offset 0. Exactly
      // TIFFMaxImages directories are accepted; one more makes the whole chain count as broken.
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
      // A damaged chain still leaves the first image readable, as FImageCount is still 1 here.
      chosen = first;
    }
  }
  if (Index < 0 || Index >= FImageCount) Fail(PGLangStrS1(lsInvalid, "Index"));

  ReadDirectory(chosen);
  const uint64_t width = Value(tagImageWidth), height = Value(tagImageLength);
  // Later code holds both sizes in int32_t, so larger ones must stop here.
  if (width > uint64_t(INT32_MAX)) FailInvalid("ImageWidth");
  if (height > uint64_t(INT32_MAX)) FailInvalid("ImageLength");
  Width = uint32_t(width);
  Height = uint32_t(height);
  // Missing, these three take the defaults of the TIFF standard.
  Compression = Has(tagCompression) ? Value(tagCompression) : cmpNone;
  Photometric = Value(tagPhotometric);
  SamplesPerPixel = Has(tagSamplesPerPixel) ? Value(tagSamplesPerPixel) : 1;
  RowsPerStrip = Value(tagRowsPerStrip);
  StripCount = CountOf(tagStripOffsets);
  ReversedBits = Value(tagFillOrder) == 2;
  CheckLayout();
  // A missing tag reads as 0. One strip then holds the whole picture, but several can't be divided
  // up. Tiled files without strips pass here as well.
  if (RowsPerStrip == 0) {
    if (StripCount > 1) Fail("Invalid RowsPerStrip");
    RowsPerStrip = Height;
  }
}

void TTIFFDirectory::CheckLayout() {
  const uint32_t planar = Value(tagPlanarConfiguration);
  // 0 means the tag is missing and is handled like 1, all samples in one plane.
  if (planar > 2) Fail(PGLangStrS1(lsInvalid, "PlanarConfiguration"));
  const uint32_t spp = SamplesPerPixel;
  // Bounded before it sizes BitsPerSample. From here on there is at least one sample, so
  // BitsPerSample[0] exists.
  if (spp == 0 || spp > MaxSamplesPerPixel) Fail("Invalid SamplesPerPixel");
  if (Has(tagBitsPerSample)) {
    // A count that disagrees with a sample count of no baseline layout
    // says the samples are wrong, as it always did.
    if (CountOf(tagBitsPerSample) != spp)
      Fail(spp == 1 || spp == 3 || spp == 4 ? "Invalid count of SamplesPerPixel"
                                            : "Invalid SamplesPerPixel");
    BitsPerSample = Values(tagBitsPerSample, "BitsPerSample");
  } else {
    BitsPerSample.assign(spp, 1);
  }
  // With a single sample, planes and interleaved samples are the same bytes, so such a file can
  // still take the native path.
  Planar = planar == 2 && spp > 1;
  if (!Planar && NativeLayout()) return;
  // Tells the row code to assemble 8-bit samples before converting, except for the 2-bit layouts,
  // which ConvertRow expands itself.
  Native = false;
  if (!ExtendedLayout()) Fail("Invalid SamplesPerPixel");
}

// The layouts whose rows convert as they are stored.
bool TTIFFDirectory::NativeLayout() {
  const uint32_t spp = SamplesPerPixel, pm = Photometric;
  if (spp != 1 && spp != 3 && spp != 4) return false;
  const auto all8 = [&] {
    return std::all_of(BitsPerSample.begin(), BitsPerSample.end(),
                       [](uint32_t b) { return b == 8; });
  };
  if (spp == 1) {
    const uint32_t bits = BitsPerSample[0];
    // Set even if no layout matches; ExtendedLayout then sets it again.
    SampleBits = bits;
    if (bits == 1 && (pm == pmWhiteIsZero || pm == pmBlackIsZero || pm == pmPalette)) {
      Layout = lyBilevel;
      return true;
    }
    if ((bits == 4 || bits == 8) && (pm == pmWhiteIsZero || pm == pmBlackIsZero)) {
      Layout = bits == 4 ? lyGray4 : lyGray8;
      return true;
    }
    if ((bits == 4 || bits == 8) && pm == pmPalette) {
      Layout = bits == 4 ? lyPalette4 : lyPalette8;
      return true;
    }
  } else if (all8()) {
    SampleBits = 8;
    if (pm == pmRGB) {
      Layout = spp == 3 ? lyRGB : lyRGBX;
      return true;
    }
    if (pm == pmSeparated && spp == 4) {
      Layout = lyCMYK;
      return true;
    }
  }
  return false;
}

// The others: 2 and 16-bit samples, samples in planes, samples beyond the
// colour (an alpha one is blended), YCbCr in JPEG streams. Rows are brought
// to 8-bit grey, RGB or CMYK first.
bool TTIFFDirectory::ExtendedLayout() {
  const uint32_t spp = SamplesPerPixel, pm = Photometric;
  const uint32_t bits = BitsPerSample[0];
  // SampleBits is one value for the whole pixel, so mixed depths such as 5, 6, 5 are refused.
  if (!std::all_of(BitsPerSample.begin(), BitsPerSample.end(),
                   [&](uint32_t b) { return b == bits; }))
    return false;
  SampleBits = bits;
  // Signed and floating-point samples are not read.
  const std::vector<uint32_t> format = Values(tagSampleFormat, "SampleFormat");
  // A missing SampleFormat gives an empty list, which passes as unsigned.
  if (std::any_of(format.begin(), format.end(), [](uint32_t f) { return f != 1; })) return false;
  if (spp == 1 && bits == 2 && (pm == pmWhiteIsZero || pm == pmBlackIsZero || pm == pmPalette)) {
    Layout = pm == pmPalette ? lyPalette2 : lyGray2;
    return true;
  }
  if (bits != 8 && bits != 16) return false;
  uint32_t channels = 0;
  switch (pm) {
  case pmWhiteIsZero:
  case pmBlackIsZero:
    channels = 1;
    // Also for 16-bit grey: Layout names the form after assembly, which keeps the high byte of
    // each sample.
    Layout = lyGray8;
    break;
  case pmRGB:
    channels = 3;
    Layout = lyRGB;
    break;
  case pmYCbCr: // the JPEG decoder gives RGB
    if (Compression != cmpJPEG) return false;
    channels = 3;
    Layout = lyRGB;
    break;
  case pmSeparated:
    channels = 4;
    Layout = lyCMYK;
    break;
  // Palette images end here if they have 16-bit indexes, or samples beyond the index.
  default:
    return false;
  }
  if (spp < channels) return false;
  // An RGB picture with one extra 8-bit sample keeps the rule of the
  // stored files: that sample is ignored, however the picture is stored.
  // Other samples beyond the colour must be declared; an alpha one among
  // them is blended (CMYK ones are dropped).
  const bool rgbx = Layout == lyRGB && bits == 8 && spp == 4;
  if (spp > channels && !rgbx) {
    // Equal counts also guarantee that extra[0] exists. For 16-bit RGB with four samples, exactly
    // one ExtraSamples value is needed.
    if (CountOf(tagExtraSamples) != spp - channels) return false;
    const std::vector<uint32_t> extra = Values(tagExtraSamples, "ExtraSamples");
    // In TIFF, 1 is alpha already multiplied into the colours and 2 is alpha that is not. The
    // first extra sample alone is considered, and it directly follows the colours: index 1 for
    // grey, 3 for RGB.
    if (Layout != lyCMYK && (extra[0] == 1 || extra[0] == 2)) {
      AlphaSample = int32_t(channels);
      AlphaAssociated = extra[0] == 1;
    }
  }
  return true;
}

} // namespace tiff
