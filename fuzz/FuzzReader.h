// Shared body of the reader fuzz targets: the bytes go through the reader
// lookup with the target's extension, then through Read and GetInfo. A
// reader may reject its input only with an EPixelGraphic-family exception
// or the stream's read error (a header cut short); anything else escapes and
// the fuzzer reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pgraphic/PGraphicCore.h"
#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/core/PGMessages.h"
#include "pgraphic/core/PixelGraphic.h"
#include "pgraphic/formats/FileFormat.h"
#include "platform/kernel/Streams.h"

namespace fuzz {

// The image core alone: the readers need no window system.
inline void StartLibrary() {
  PGraphicCoreStartup();
}

inline void ReadAs(const uint8_t *Data, size_t Size, const std::string &Extension) {
  std::vector<uint8_t> bytes(Data, Data + Size);
  TMemoryStream stream(bytes);
  TFileFormatReader *reader = FindFileFormatReader(stream, Extension);
  if (!reader) return;

  try {
    stream.Seek(0, soBeginning);
    std::string subFormat, details, colors;
    int32_t width = 0, height = 0, bitCount = 0, imageCount = 0;
    reader->GetInfo(stream, 0, subFormat, details, width, height, colors, bitCount, imageCount);
  } catch (const EPixelGraphic &) {
  } catch (const EStreamError &) {
  }

  try {
    stream.Seek(0, soBeginning);
    TPixelGraphic graphic;
    graphic.SetReadWarningAction(pgwaIgnore);
    reader->Read(stream, graphic, 0);
  } catch (const EPixelGraphic &) {
  } catch (const EStreamError &) {
  }
}

} // namespace fuzz

#define PG_READER_FUZZ_TARGET(Extension)                                                           \
  extern "C" int LLVMFuzzerInitialize(int *, char ***) {                                           \
    fuzz::StartLibrary();                                                                          \
    return 0;                                                                                      \
  }                                                                                                \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {                        \
    fuzz::ReadAs(Data, Size, Extension);                                                           \
    return 0;                                                                                      \
  }
