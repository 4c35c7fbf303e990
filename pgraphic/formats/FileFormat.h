// The reader/writer framework: one reader object per file format and one
// writer object per writable format live in two global lists; the load and
// save entry points of TPixelGraphic pick one by content or extension.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "pgraphic/core/PGWarning.h"
#include "pgraphic/core/PixelGraphic.h"
#include "pgraphic/core/PixelGraphicIO.h" // FileNameExtension
#include "platform/kernel/Object.h"
#include "platform/kernel/Streams.h"

// The colour-resolution classes a writer can store, in this order.
enum TWriteResolution : uint8_t {
  wrBlackWhite, // 1 bit, pBlackWhite
  wr2Colors,    // 1 bit, any other palette
  wrGray16,     // 4 bit, pGray16
  wrSys16,      // 4 bit, pSys16
  wr16Colors,   // 4 bit, any other palette
  wrGray256,    // 8 bit, pGray256
  wr256Colors,  // 8 bit, any other palette
  wrTrueColor   // 24 bit
};
constexpr int32_t WriteResolutionCount = 8;

// A set of TWriteResolution.
class TWriteResolutions {
public:
  constexpr TWriteResolutions() = default;
  constexpr TWriteResolutions(std::initializer_list<TWriteResolution> List) {
    for (TWriteResolution r : List)
      Include(r);
  }
  static constexpr TWriteResolutions All() {
    TWriteResolutions s;
    s.FBits = 0xFF;
    return s;
  }
  constexpr bool Contains(TWriteResolution R) const { return (FBits >> R) & 1; }
  constexpr void Include(TWriteResolution R) { FBits = uint8_t(FBits | (1u << R)); }
  constexpr void Exclude(TWriteResolution R) { FBits = uint8_t(FBits & ~(1u << R)); }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr bool operator==(const TWriteResolutions &) const = default;

private:
  uint8_t FBits = 0;
};

// Name of a class in messages ("16 colors"), in the current language.
std::string WriteResolutionName(TWriteResolution R);
// Classifies Graphic's palette and returns its own class.
TWriteResolution WriteResolutionOf(TPixelGraphic &Graphic);
// The save path's preference order for a graphic of class Own.
const TWriteResolution (&WriteResolutionPreference(TWriteResolution Own))[WriteResolutionCount];
// Makes Target an empty graphic of the form the save path uses for class R
// (resolution and palette) with Source's size, and fills it from Source with
// colour conversion (dithering as Target is configured). The optimised
// palettes of wr2Colors, wr16Colors and wr256Colors are built from Source.
void ConvertToWriteResolution(TPixelGraphic &Source, TPixelGraphic &Target, TWriteResolution R);
// Prepares Target (size and palette) for class R without copying pixels.
void PrepareWriteResolution(TPixelGraphic &Source, TPixelGraphic &Target, int32_t Width,
                            int32_t Height, TWriteResolution R);

// Base of both sides. Format objects hold no state between calls.
class TFileFormatReaderWriter : public TObject {
public:
  // Lower case, without the dot ("bmp").
  const std::string &GetExtension() const { return FExtension; }
  void SetExtension(const std::string &Value) { FExtension = Value; }
  // Human-readable format name, inserted into the colour-resolution messages.
  const std::string &GetDescription() const { return FDescription; }
  void SetDescription(const std::string &Value) { FDescription = Value; }

protected:
  std::string FExtension;
  std::string FDescription;
};

class TFileFormatReader : public TFileFormatReaderWriter {
public:
  // True when the reader recognises its files by their first bytes; readers
  // without it are found by extension only.
  bool GetDetectsByContent() const { return FDetectsByContent; }

  // Header: the first SignatureSize bytes of the stream. Bytes past the end of
  // a shorter stream are padding: the framework asks twice with different
  // padding and takes a match only when both answers are true, so a test
  // must compare bytes and not rely on the padding's value.
  virtual bool MatchesSignature(const uint8_t Header[17]) const;
  // Decodes image Index (from 0) starting at the stream's position.
  virtual void Read(TStream &Stream, TPixelGraphic &Graphic, int32_t Index) = 0;
  // Describes image Index without decoding pixels. The base sets the texts
  // empty, the numbers 0 and ImageCount 1; every reader calls it first.
  virtual void GetInfo(TStream &Stream, int32_t Index, std::string &SubFormat, std::string &Details,
                       int32_t &Width, int32_t &Height, std::string &Colors, int32_t &BitCount,
                       int32_t &ImageCount);

protected:
  bool FDetectsByContent = false;
};
constexpr int32_t SignatureSize = 17;

class TFileFormatWriter : public TFileFormatReaderWriter {
public:
  TWriteResolutions GetCanWriteResolutions() const { return FCanWriteResolutions; }
  void SetCanWriteResolutions(TWriteResolutions Value) { FCanWriteResolutions = Value; }
  // The class name in messages ("TTGAFileFormatWriter"). Every writer class,
  // derived ones too, returns its own.
  virtual std::string ClassName() const { return "TFileFormatWriter"; }

  // Writes the whole file at the stream's position. The base does nothing.
  virtual void Write(TStream &Stream, TPixelGraphic &Graphic);
  // Hooks for writers that build a file in parts; empty in the base.
  virtual void WriteHeader(TStream &Stream);
  virtual void WriteImage(TStream &Stream, TPixelGraphic &Graphic);
  virtual void WriteTrailer(TStream &Stream);

protected:
  TWriteResolutions FCanWriteResolutions;
};

// The global lists (open: an application may add or remove objects) and the
// writer used where no extension is given (a BMP writer).
extern std::vector<std::unique_ptr<TFileFormatReader>> FileFormatReaders;
extern std::vector<std::unique_ptr<TFileFormatWriter>> FileFormatWriters;
extern std::unique_ptr<TFileFormatWriter> DefaultFileFormatWriter;

// Sorts a list by lower-cased extension, only when a neighbouring pair is out
// of order.
void SortFileFormatReaders();
void SortFileFormatWriters();

// Reader for the stream: first by signature, then (readers that do not
// detect by content) by extension. Extension may be empty or start with a
// dot. Returns null when none fits (a signature test that fails with an
// error does not fit). Errors of reading the stream and running out of
// memory are raised: they say nothing about the file's format.
TFileFormatReader *FindFileFormatReader(TStream &Stream, const std::string &Extension);
// Writer for an extension (a leading dot is removed); null when none. Raises
// EPGFileFormatWritersEmpty when the list is empty.
TFileFormatWriter *FindFileFormatWriter(const std::string &Extension);

// The load core: empties Graphic, picks the reader, reads image Index,
// corrects gamma, classifies the palette; one change notification whatever
// the outcome.
void LoadGraphicFromStream(TPixelGraphic &Graphic, TStream &Stream, const std::string &Extension,
                           int32_t Index);
// The save core. With ToFile the file FileName is replaced whole
// (kernel::ReplaceFile: a failed save leaves an existing file as it was);
// otherwise Stream is written. Extension chooses the writer.
void SaveGraphic(TPixelGraphic &Graphic, bool ToFile, const std::string &FileName,
                 const std::string &Extension, TStream *Stream);

// ASCII lower case.
std::string LowerCaseASCII(std::string S);

// A reader's warning (ShortName "BMP", "TIFF" ...) under the graphic's
// ReadWarningAction: the box caption is ShortName + " Warning"; a Cancel
// raises E with "<ShortName>: Operation aborted on user request" and
// pgwaRaise raises E with "<ShortName>: <Text>".
template <class E>
void ReaderWarning(TPixelGraphic &Graphic, const std::string &ShortName, const std::string &Text) {
  PGReaderWarning<E>(Graphic.GetReadWarningAction(), ShortName, Text);
}

// Start-up and shutdown steps of the formats layer, in this order.
void SetFileFormatOptionDefaults(); // every format option to its default
void RegisterFileFormats();         // default writer and both lists
void CheckFileFormatBindings();     // structure-size checks of the codec bindings
void UnregisterFileFormats();       // frees the objects, then the lists, then the default writer
