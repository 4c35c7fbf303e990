// The library's exception family: one class per situation, all carrying a
// message text from the message table.
#pragma once

#include <stdexcept>
#include <string>

// Root of the family, so one handler for EPixelGraphic catches every class declared below. The
// text arrives ready made and is held by std::runtime_error; no class here looks a message up.
class EPixelGraphic : public std::runtime_error {
public:
  explicit EPixelGraphic(const std::string &msg) : std::runtime_error(msg) {}
  std::string Message() const { return what(); }
};

// Defines a class that differs from EPixelGraphic only in its type, which is what a handler
// selects on. The inherited constructor stays explicit and takes the message; there is no default
// one, so a throw without a text does not compile.
#define PG_DECLARE_EXCEPTION(Name)                                                                 \
  class Name : public EPixelGraphic {                                                              \
  public:                                                                                          \
    using EPixelGraphic::EPixelGraphic;                                                            \
  };

// No semicolon follows these lines, as the macro body ends with one.
PG_DECLARE_EXCEPTION(EPGXYIndexOutOfRange)
PG_DECLARE_EXCEPTION(EPGNoPalette)
PG_DECLARE_EXCEPTION(EPGInvalidPaletteIndex)
PG_DECLARE_EXCEPTION(EPGEmpty)
PG_DECLARE_EXCEPTION(EPGCanWriteResolutionsEmpty)
PG_DECLARE_EXCEPTION(EPGCannotWriteColorRes)
PG_DECLARE_EXCEPTION(EPGFileFormatWritersEmpty)
PG_DECLARE_EXCEPTION(EPGUnknownExtension)
PG_DECLARE_EXCEPTION(EPGUnknownFileFormat)
PG_DECLARE_EXCEPTION(EPGUnknownClipboardFormat)
PG_DECLARE_EXCEPTION(EPGBMPFileFormatReader)
PG_DECLARE_EXCEPTION(EPGJPGFileFormatReaderWriter)
PG_DECLARE_EXCEPTION(EPGPNGFileFormatReaderWriter)
PG_DECLARE_EXCEPTION(EPGPCXFileFormatReader)
PG_DECLARE_EXCEPTION(EPGPxMFileFormatReader)
PG_DECLARE_EXCEPTION(EPGPxMFileFormatWriter)
PG_DECLARE_EXCEPTION(EPGTGAFileFormatReader)
PG_DECLARE_EXCEPTION(EPGTIFFileFormatReader)
PG_DECLARE_EXCEPTION(EPGTIFFileFormatWriter)
PG_DECLARE_EXCEPTION(EPGInvalidBitCountNum)
PG_DECLARE_EXCEPTION(EPGInvalidSize)

#undef PG_DECLARE_EXCEPTION
