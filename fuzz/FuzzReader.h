// Shared body of the reader fuzz targets: the bytes go through the reader
// lookup with the target's extension, then through Read and GetInfo, with
// the format options and image index the input's first bytes may give. A
// reader may reject its input only with an EPixelGraphic-family exception
// or the stream's read error (a header cut short); anything else escapes and
// the fuzzer reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// An input that begins with SettingsMark carries the run's settings in its
// next two bytes, then the file: a byte of option bits and the image index
// (a signed byte). Bit 7 of the options reads with the warning action
// pgwaRaise instead of pgwaIgnore; the others go to the target's options
// function. Any other input is the file itself, read with the default
// options and index 0, so that the corpus's real files stay what they are.
constexpr char SettingsMark[4] = {'P', 'G', 'f', 'z'};

struct TSettings {
  uint8_t Options = 0;
  int32_t Index = 0;
};

inline TSettings TakeSettings(const uint8_t *&Data, size_t &Size) {
  TSettings s;
  if (Size >= 6 && std::memcmp(Data, SettingsMark, 4) == 0) {
    s.Options = Data[4];
    s.Index = int8_t(Data[5]);
    Data += 6;
    Size -= 6;
  }
  return s;
}

// Sets the format's options from the option bits (all of them, so that no
// run inherits another's); null for a format without options.
using TSetOptions = void (*)(uint8_t Bits);

inline void ReadAs(const uint8_t *Data, size_t Size, const std::string &Extension,
                   TSetOptions SetOptions = nullptr) {
  const TSettings settings = TakeSettings(Data, Size);
  if (SetOptions) SetOptions(settings.Options);
  const TPGWarningAction warning = settings.Options & 0x80 ? pgwaRaise : pgwaIgnore;
  std::vector<uint8_t> bytes(Data, Data + Size);
  TMemoryStream stream(bytes);
  TFileFormatReader *reader = FindFileFormatReader(stream, Extension);
  if (!reader) return;

  try {
    stream.Seek(0, soBeginning);
    std::string subFormat, details, colors;
    int32_t width = 0, height = 0, bitCount = 0, imageCount = 0;
    reader->GetInfo(stream, settings.Index, subFormat, details, width, height, colors, bitCount,
                    imageCount);
  } catch (const EPixelGraphic &) {
  } catch (const EStreamError &) {
  }

  try {
    stream.Seek(0, soBeginning);
    TPixelGraphic graphic;
    graphic.SetReadWarningAction(warning);
    reader->Read(stream, graphic, settings.Index);
  } catch (const EPixelGraphic &) {
  } catch (const EStreamError &) {
  }
}

} // namespace fuzz

#define PG_READER_FUZZ_TARGET_WITH_OPTIONS(Extension, SetOptions)                                  \
  extern "C" int LLVMFuzzerInitialize(int *, char ***) {                                           \
    fuzz::StartLibrary();                                                                          \
    return 0;                                                                                      \
  }                                                                                                \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {                        \
    fuzz::ReadAs(Data, Size, Extension, SetOptions);                                               \
    return 0;                                                                                      \
  }
#define PG_READER_FUZZ_TARGET(Extension) PG_READER_FUZZ_TARGET_WITH_OPTIONS(Extension, nullptr)
