// The numbers of the TIFF file structure by name, shared by the reader and
// the writer: tags, field types, compressions and photometric values.
#pragma once

#include <cstdint>

namespace tiff {

// Tags.
constexpr uint16_t tagNewSubfileType = 254;
// Directory entries must ascend by tag, so the writer lists its entries in this order and can
// append the colour map (320) after 296.
constexpr uint16_t tagImageWidth = 256;
constexpr uint16_t tagImageLength = 257;
constexpr uint16_t tagBitsPerSample = 258;
constexpr uint16_t tagCompression = 259;
constexpr uint16_t tagPhotometric = 262;
constexpr uint16_t tagFillOrder = 266;
// With one strip the entry holds that strip's offset itself, with more the offset of a table.
constexpr uint16_t tagStripOffsets = 273;
constexpr uint16_t tagSamplesPerPixel = 277;
constexpr uint16_t tagRowsPerStrip = 278;
constexpr uint16_t tagStripByteCounts = 279;
constexpr uint16_t tagXResolution = 282;
constexpr uint16_t tagYResolution = 283;
constexpr uint16_t tagPlanarConfiguration = 284;
constexpr uint16_t tagResolutionUnit = 296;
constexpr uint16_t tagPredictor = 317;
// Holds all reds, then all greens, then all blues: 3 << 4 = 48 SHORTs for a 4-bit palette.
constexpr uint16_t tagColorMap = 320;
constexpr uint16_t tagTileWidth = 322;
constexpr uint16_t tagTileLength = 323;
constexpr uint16_t tagTileOffsets = 324;
constexpr uint16_t tagTileByteCounts = 325;
constexpr uint16_t tagExtraSamples = 338;
constexpr uint16_t tagSampleFormat = 339;
constexpr uint16_t tagJPEGTables = 347;

// Field types.
constexpr uint16_t ftByte = 1;
constexpr uint16_t ftShort = 3;
constexpr uint16_t ftLong = 4;
// Numerator, then denominator: eight bytes exceed an entry's four-byte value field, so the entry
// stores an offset.
constexpr uint16_t ftRational = 5;
constexpr uint16_t ftUndefined = 7;

// Compressions.
constexpr uint32_t cmpNone = 1;
constexpr uint32_t cmpCCITT1D = 2;
constexpr uint32_t cmpGroup3Fax = 3;
constexpr uint32_t cmpGroup4Fax = 4;
constexpr uint32_t cmpLZW = 5;
constexpr uint32_t cmpOldJPEG = 6;
constexpr uint32_t cmpJPEG = 7;
// The writer ends and resets the zlib stream at each strip's last row, so strips decompress
// independently.
constexpr uint32_t cmpDeflate = 8;
constexpr uint32_t cmpPackBits = 32773;
constexpr uint32_t cmpDeflateOld = 32946;

// PhotometricInterpretation.
constexpr uint32_t pmWhiteIsZero = 0;
constexpr uint32_t pmBlackIsZero = 1;
constexpr uint32_t pmRGB = 2;
constexpr uint32_t pmPalette = 3;
constexpr uint32_t pmSeparated = 5;
constexpr uint32_t pmYCbCr = 6;

// ResolutionUnit.
constexpr uint32_t ruNone = 1;
// The writer's option runs one lower: 1 becomes 2 here, as do undefined option values.
constexpr uint32_t ruInch = 2;
constexpr uint32_t ruCentimetre = 3;

} // namespace tiff
