// The file and exchange entry points of TPixelGraphic reach the format
// framework through these hooks, which the formats layer installs at
// start-up: the core stays free of any format code.
#pragma once

#include <cstdint>
#include <string>

class TPixelGraphic;
class TStream;

struct TPGFileFormatHooks {
  // The load core: reader by content or extension, image Index.
  void (*Load)(TPixelGraphic &Graphic, TStream &Stream, const std::string &Extension,
               int32_t Index) = nullptr;
  // The save core: a file (ToFile) or Stream, writer by extension.
  void (*Save)(TPixelGraphic &Graphic, bool ToFile, const std::string &FileName,
               const std::string &Extension, TStream *Stream) = nullptr;
  // Writes a BMP file with the graphic's own colour resolution.
  void (*WriteDefault)(TPixelGraphic &Graphic, TStream &Stream) = nullptr;
  // The packed-bitmap body after the file header.
  void (*ReadDIB)(TPixelGraphic &Graphic, TStream &Stream, bool CoreHeader) = nullptr;
  void (*WriteDIB)(TPixelGraphic &Graphic, TStream &Stream) = nullptr;
  // Bytes WriteDIB produces for the graphic.
  int64_t (*DIBSize)(TPixelGraphic &Graphic) = nullptr;
};

// Installs the hooks (a default-constructed set removes them).
void SetPGFileFormatHooks(const TPGFileFormatHooks &Hooks);
const TPGFileFormatHooks &PGFileFormatHooks();

// Extension of a file name: the text after the last dot of the name part,
// lower-cased, without the dot ("" when there is none).
std::string FileNameExtension(const std::string &FileName);
