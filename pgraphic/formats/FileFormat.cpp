// The reader/writer framework: the lists, reader and writer selection, the
// load core and the save core with its colour-resolution fallback.
#include "pgraphic/formats/FileFormat.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

#include "pgraphic/core/Gamma.h"
#include "pgraphic/core/OptimizedPalette.h"
#include "pgraphic/core/PGMessages.h"
#include "pgraphic/formats/FormatUtil.h"
#include "platform/kernel/FileReplace.h"

// Loading looks for a reader whose signature test accepts the first bytes, and only then for one
// with the right extension. Saving finds a writer by extension, works out the graphic's own colour
// class and walks that class's preference row to the first class the writer can store. A temporary
// graphic is converted and written only when the two classes differ. The lookups sort the lists on
// demand and return plain pointers to objects the lists own, so an entry must stay in its list
// while a load or save uses it.
std::vector<std::unique_ptr<TFileFormatReader>> FileFormatReaders;
std::vector<std::unique_ptr<TFileFormatWriter>> FileFormatWriters;
std::unique_ptr<TFileFormatWriter> DefaultFileFormatWriter;

// ---- base classes

bool TFileFormatReader::MatchesSignature(const uint8_t[17]) const {
  return false;
}

// Gives every output a defined value, so a derived reader that returns early after calling this
// leaves nothing uninitialised.
void TFileFormatReader::GetInfo(TStream &, int32_t, std::string &SubFormat, std::string &Details,
                                int32_t &Width, int32_t &Height, std::string &Colors,
                                int32_t &BitCount, int32_t &ImageCount) {
  SubFormat.clear();
  Details.clear();
  Colors.clear();
  Width = Height = BitCount = 0;
  ImageCount = 1;
}

// A writer that overrides none of these produces no bytes and reports no error.
void TFileFormatWriter::Write(TStream &, TPixelGraphic &) {}
void TFileFormatWriter::WriteHeader(TStream &) {}
void TFileFormatWriter::WriteImage(TStream &, TPixelGraphic &) {}
void TFileFormatWriter::WriteTrailer(TStream &) {}

// ---- write resolutions

std::string WriteResolutionName(TWriteResolution R) {
  static const TPGLangStrNum names[WriteResolutionCount] = {
      lsBlackAndWhite, ls2Colors,         ls16ShadesOfGray, ls16SystemColors,
      ls16Colors,      ls256ShadesOfGray, ls256Colors,      ls16MillionColors};
  return PGLangStr(names[R < WriteResolutionCount ? R : wrTrueColor]);
}

TWriteResolution WriteResolutionOf(TPixelGraphic &Graphic) {
  // Must come before the identity is fetched: the switch separates classes of equal depth by that
  // identity alone.
  Graphic.ClassifyPalette();
  const TPaletteIdent id = Graphic.GetPaletteIdent();
  switch (Graphic.GetColorRes()) {
  case cr1Bit:
    return id == pBlackWhite ? wrBlackWhite : wr2Colors;
  case cr4Bit:
    return id == pGray16 ? wrGray16 : id == pSys16 ? wrSys16 : wr16Colors;
  case cr8Bit:
    return id == pGray256 ? wrGray256 : wr256Colors;
  default:
    return wrTrueColor;
  }
}

// Each row starts with the class itself and holds all eight classes once, so any non-empty writer
// set yields a target. For example, a wr2Colors graphic and a writer with only wrGray256 and
// wrTrueColor gives wrTrueColor, because row two lists it before the greys. The table is static,
// so pointers into it stay valid.
const TWriteResolution (&WriteResolutionPreference(TWriteResolution Own))[WriteResolutionCount] {
  static const TWriteResolution table[WriteResolutionCount][WriteResolutionCount] = {
      {wrBlackWhite, wr2Colors, wrGray16, wrSys16, wr16Colors, wrGray256, wr256Colors, wrTrueColor},
      {wr2Colors, wr16Colors, wr256Colors, wrTrueColor, wrSys16, wrBlackWhite, wrGray16, wrGray256},
      {wrGray16, wr16Colors, wrGray256, wr256Colors, wrTrueColor, wrSys16, wrBlackWhite, wr2Colors},
      {wrSys16, wr16Colors, wr256Colors, wrTrueColor, wrGray16, wrGray256, wrBlackWhite, wr2Colors},
      {wr16Colors, wr256Colors, wrTrueColor, wrSys16, wrGray16, wrGray256, wrBlackWhite, wr2Colors},
      {wrGray256, wr256Colors, wrTrueColor, wrGray16, wr16Colors, wrSys16, wrBlackWhite, wr2Colors},
      {wr256Colors, wrTrueColor, wr16Colors, wrSys16, wrGray256, wrGray16, wrBlackWhite, wr2Colors},
      {wrTrueColor, wr256Colors, wr16Colors, wrSys16, wrGray256, wrGray16, wrBlackWhite, wr2Colors},
  };
  return table[Own < WriteResolutionCount ? Own : wrTrueColor];
}

void PrepareWriteResolution(TPixelGraphic &Source, TPixelGraphic &Target, int32_t Width,
                            int32_t Height, TWriteResolution R) {
  static const TColorRes res[WriteResolutionCount] = {cr1Bit, cr1Bit, cr4Bit, cr4Bit,
                                                      cr4Bit, cr8Bit, cr8Bit, cr24Bit};
  // R indexes the table unchecked here, unlike in WriteResolutionName, so callers must pass one of
  // the eight classes.
  Target.SetSize(Width, Height, res[R]);
  switch (R) {
  case wrBlackWhite:
    Target.SetPaletteIdent(pBlackWhite);
    break;
  case wr2Colors:
    BuildOptimizedPalette(Target, Source, 2, false);
    break;
  case wrGray16:
    Target.SetPaletteIdent(pGray16);
    break;
  case wrSys16:
    Target.SetPaletteIdent(pSys16);
    break;
  case wr16Colors:
    BuildOptimizedPalette(Target, Source, 16, false);
    break;
  case wrGray256:
    Target.SetPaletteIdent(pGray256);
    break;
  case wr256Colors:
    // Asks for 252 colours, four fewer than an 8-bit index can address, whereas the 2 and 16
    // colour cases ask for the full count of their depth.
    BuildOptimizedPalette(Target, Source, 252, true);
    break;
  default:
    break;
  }
}

void ConvertToWriteResolution(TPixelGraphic &Source, TPixelGraphic &Target, TWriteResolution R) {
  PrepareWriteResolution(Source, Target, Source.GetWidth(), Source.GetHeight(), R);
  // With an empty picture on either side no pixels are copied, but Target still gets its
  // resolution and palette.
  if (!Source.GetEmpty() && !Target.GetEmpty()) Target.StretchCopyFrom(Source);
  Target.ClassifyPalette();
}

// ---- lists

std::string LowerCaseASCII(std::string S) {
  // Only the bytes A to Z change, whatever the locale; all others, such as those of UTF-8 letters,
  // pass through.
  for (char &c : S)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return S;
}

namespace {

// Removes a single leading dot: ".bmp" becomes "bmp", and "..bmp" becomes ".bmp".
std::string StripDot(const std::string &Extension) {
  return !Extension.empty() && Extension[0] == '.' ? Extension.substr(1) : Extension;
}

template <class T> void SortByExtension(std::vector<std::unique_ptr<T>> &List) {
  // Null entries get an empty key and so sort to the front; the lookups skip them.
  auto key = [](const std::unique_ptr<T> &P) {
    return P ? LowerCaseASCII(P->GetExtension()) : std::string();
  };
  auto less = [&](const std::unique_ptr<T> &A, const std::unique_ptr<T> &B) {
    return key(A) < key(B);
  };
  // Loads and saves on several threads all come here first: one sorts, the
  // others find the list sorted.
  static std::mutex sorting;
  // The mutex is static in a template, so readers and writers have one each. It is released before
  // the caller walks the list, so the lists must not be changed while other threads load or save.
  std::lock_guard<std::mutex> lock(sorting);
  if (std::is_sorted(List.begin(), List.end(), less)) return;
  // Stable, so entries with equal extensions keep their list order and the lookups return the
  // earlier one.
  std::stable_sort(List.begin(), List.end(), less);
}

} // namespace

void SortFileFormatReaders() {
  SortByExtension(FileFormatReaders);
}
void SortFileFormatWriters() {
  SortByExtension(FileFormatWriters);
}

namespace {

// A signature test that fails with an error does not match; running out of
// memory is no answer about the file and goes to the caller.
bool SignatureMatches(const TFileFormatReader &Reader, const uint8_t *Header) {
  try {
    return Reader.MatchesSignature(Header);
  } catch (const std::bad_alloc &) {
    throw;
  } catch (...) {
    return false;
  }
}

} // namespace

TFileFormatReader *FindFileFormatReader(TStream &Stream, const std::string &Extension) {
  const std::string ext = LowerCaseASCII(StripDot(Extension));
  // Two copies of the header with different padding past a short stream's
  // end: a match must hold for both, so padding never counts.
  uint8_t low[SignatureSize], high[SignatureSize];
  std::memset(low, 0x00, sizeof(low));
  std::memset(high, 0xFF, sizeof(high));
  const int64_t pos = Stream.GetPosition();
  int64_t got = 0;
  // A file that cannot be read is reported as such, not as of no format.
  try {
    got = ReadUpTo(Stream, low, SignatureSize);
  } catch (...) {
    // The position is put back on failure as well as on success, because the chosen reader decodes
    // from where the stream stood.
    Stream.Seek(pos, soBeginning);
    throw;
  }
  Stream.Seek(pos, soBeginning);
  // If only 2 bytes arrived, both copies share bytes 0 and 1, while bytes 2 to 16 are 0x00 in one
  // and 0xFF in the other.
  std::memcpy(high, low, size_t(got));
  SortFileFormatReaders();
  // Content beats the name, so a file with a wrong extension still finds its reader. The second
  // loop skips content-detecting readers: a matching extension does not make up for a failed
  // signature.
  for (const auto &r : FileFormatReaders)
    if (r && r->GetDetectsByContent() && SignatureMatches(*r, low) && SignatureMatches(*r, high))
      return r.get();
  if (!ext.empty())
    for (const auto &r : FileFormatReaders)
      if (r && !r->GetDetectsByContent() && LowerCaseASCII(r->GetExtension()) == ext)
        return r.get();
  return nullptr;
}

TFileFormatWriter *FindFileFormatWriter(const std::string &Extension) {
  SortFileFormatWriters();
  // An empty list raises, while an extension that matches nothing returns null and leaves the
  // error to the caller.
  if (FileFormatWriters.empty())
    throw EPGFileFormatWritersEmpty(PGLangStrS1(lsIsEmpty, "FileFormatWriters"));
  const std::string ext = LowerCaseASCII(StripDot(Extension));
  for (const auto &w : FileFormatWriters)
    if (w && LowerCaseASCII(w->GetExtension()) == ext) return w.get();
  return nullptr;
}

// ---- load core

void LoadGraphicFromStream(TPixelGraphic &Graphic, TStream &Stream, const std::string &Extension,
                           int32_t Index) {
  Graphic.FlushPending();
  Graphic.BeginUpdate();
  std::exception_ptr error;
  try {
    // The old picture is dropped before a reader is sought, so an unknown format leaves the
    // graphic empty rather than unchanged.
    Graphic.SetSize(0, 0, cr24Bit);
    Graphic.SetGamma(DefaultGamma);
    TFileFormatReader *reader = FindFileFormatReader(Stream, Extension);
    if (!reader) throw EPGUnknownFileFormat(PGLangStr(lsUnknownFileFormat));
    reader->Read(Stream, Graphic, Index);
  } catch (...) {
    error = std::current_exception();
  }
  // Whatever the reader left is corrected and classified, and the owner is
  // told once, also after a failure.
  try {
    ApplyGammaCorrection(Graphic);
    Graphic.ClassifyPalette();
  } catch (...) {
    // The first error wins: a failure in this step is kept only if reading succeeded.
    if (!error) error = std::current_exception();
  }
  if (error) {
    // An exception from EndUpdate is swallowed here so that the original load error reaches the
    // caller; after a successful load it propagates.
    try {
      Graphic.EndUpdate();
    } catch (...) {
    }
    std::rethrow_exception(error);
  }
  Graphic.EndUpdate();
}

// ---- save core

namespace {

void WriteTo(bool ToFile, const std::string &FileName, TStream *Stream, TFileFormatWriter &Writer,
             TPixelGraphic &Graphic) {
  // Without ToFile and with a null Stream nothing is written and no error is raised.
  if (ToFile)
    kernel::ReplaceFile(FileName, [&](TStream &File) { Writer.Write(File, Graphic); });
  else if (Stream)
    Writer.Write(*Stream, Graphic);
}

} // namespace

void SaveGraphic(TPixelGraphic &Graphic, bool ToFile, const std::string &FileName,
                 const std::string &Extension, TStream *Stream) {
  TFileFormatWriter *writer = FindFileFormatWriter(Extension);
  if (!writer)
    throw EPGUnknownExtension(
        PGLangStrS1(lsUnknownFileExtension, LowerCaseASCII(StripDot(Extension))));
  const TWriteResolution own = WriteResolutionOf(Graphic);
  const TWriteResolutions can = writer->GetCanWriteResolutions();
  const TWriteResolution *target = nullptr;
  for (const TWriteResolution &r : WriteResolutionPreference(own))
    if (can.Contains(r)) {
      target = &r;
      break;
    }
  // Reached only when the writer's set is empty, since the preference row covers all classes.
  if (!target)
    throw EPGCanWriteResolutionsEmpty(
        PGLangStrS1(lsIsEmpty, writer->ClassName() + ".CanWriteResolutions"));
  if (*target == own) {
    WriteTo(ToFile, FileName, Stream, *writer, Graphic);
    return;
  }
  PGSaveColorResWarning(Graphic.GetSaveColorResWarningAction(), writer->GetDescription(),
                        WriteResolutionName(own), WriteResolutionName(*target));
  TPixelGraphic temp;
  temp.SetOnChange(Graphic.GetOnChange());
  // A handler that stops the conversion stops the save: a half-converted
  // picture is never written.
  const TPGProgressEvent progress = Graphic.GetOnProgress();
  bool aborted = false;
  temp.SetOnProgress([&](TObject *Sender, int32_t Step, int32_t Max, bool &Abort) {
    if (progress) progress(Sender, Step, Max, Abort);
    // The flag stays set once any call asks to stop, even if later calls do not.
    aborted = aborted || Abort;
  });
  temp.SetOnProgressStart(Graphic.GetOnProgressStart());
  temp.SetOnProgressEnd(Graphic.GetOnProgressEnd());
  // The reduction follows the source's own colour-reduction settings.
  temp.SetDither(Graphic.GetDither());
  temp.SetDitherErrorLimit(Graphic.GetDitherErrorLimit());
  temp.SetDitherErrorLimitAuto(Graphic.GetDitherErrorLimitAuto());
  temp.SetDitherErrorLimitSoft(Graphic.GetDitherErrorLimitSoft());
  temp.SetRGBWeighting(Graphic.GetRGBWeighting());
  temp.SetStretchMode(Graphic.GetStretchMode());
  ConvertToWriteResolution(Graphic, temp, *target);
  // Thrown before WriteTo, so an existing file or the output stream is still untouched.
  if (aborted) throw EPixelGraphic(PGLangStr(lsOperationAborted));
  // The wrapper's flag is not tested after this point, so the write phase reports straight to the
  // caller's own handler.
  temp.SetOnProgress(progress);
  WriteTo(ToFile, FileName, Stream, *writer, temp);
}
