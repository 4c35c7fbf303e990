// PNG files through libpng 1.6: every colour type and bit depth is read (16
// bits stripped to 8, 2-bit pixels widened to 4 bits, transparency blended
// against a background); the writer stores the graphic's own resolution.
// The library's fatal errors come back as EPGPNGFileFormatReaderWriter with
// the library's text; its warnings follow the graphic's ReadWarningAction.
#pragma once

#include <cstdint>

#include "pgraphic/formats/FileFormat.h"
#include "pgraphic/formats/ReadLimits.h" // PNGMaxChunkBytes, PNGMaxChunkCount

// ---- format options (library-wide; SetPNGOptionDefaults gives the defaults)

// Blend transparent pixels against the file's bKGD colour when it has one
// (otherwise against the graphic's BackGroundColor).
extern bool PNGUseFileBackground;
constexpr bool DefaultPNGUseFileBackground = true;
// The writer stores a gAMA chunk (1 / the graphic's Gamma).
extern bool PNGWriteGamma;
constexpr bool DefaultPNGWriteGamma = true;
// Compression level of the writer's pixel data on zlib's scale, 0 (store) to
// 9 (smallest); default 1. On a 4096 x 4096 photo level 1 writes 20% more
// bytes than level 6 in a seventh of the time; on screen captures 16% more in
// a third of the time.
extern int PNGCompressionLevel;
constexpr int DefaultPNGCompressionLevel = 1;

// The largest pixel data (filtered rows) the writer compresses in one piece,
// at libdeflate's speed, holding it whole in memory beside the picture;
// beyond it, or when that memory cannot be had, the rows go through zlib one
// by one (about 2.4 times slower). Default 1 GiB.
extern uint64_t PNGWriteWholeBytes;
constexpr uint64_t DefaultPNGWriteWholeBytes = uint64_t(1) << 30;

void SetPNGOptionDefaults();

class TPNGFileFormatReader : public TFileFormatReader {
public:
  TPNGFileFormatReader();
  bool MatchesSignature(const uint8_t Header[17]) const override;
  void Read(TStream &Stream, TPixelGraphic &Graphic, int32_t Index) override;
  void GetInfo(TStream &Stream, int32_t Index, std::string &SubFormat, std::string &Details,
               int32_t &Width, int32_t &Height, std::string &Colors, int32_t &BitCount,
               int32_t &ImageCount) override;
};

class TPNGFileFormatWriter : public TFileFormatWriter {
public:
  TPNGFileFormatWriter();
  std::string ClassName() const override { return "TPNGFileFormatWriter"; }
  void Write(TStream &Stream, TPixelGraphic &Graphic) override;
};

// ---- agreement with the library

// The library generation the binding accepts: a loaded libpng of the same
// major and minor release as the headers (libpng keeps its structures and
// functions stable within one), and a loaded zlib of the headers' major
// release (zlib's own compatibility rule).
bool PNGLibraryVersionAccepted(uint32_t HeaderVersion, uint32_t LibraryVersion,
                               const char *ZlibHeaderVersion, const char *ZlibLibraryVersion);

// Start-up check: libpng must accept the binding's version string, which is
// how libpng 1.6 vouches for the structures the headers declare (png_info
// itself is opaque). Raises EPixelGraphic otherwise.
void CheckPNGBinding();
