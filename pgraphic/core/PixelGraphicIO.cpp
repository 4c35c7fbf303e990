// Loading, saving, the property-stream form and the clipboard form of a
// pixel graphic. The formats themselves sit behind TPGFileFormatHooks.
#include "pgraphic/core/PixelGraphicIO.h"

#include "pgraphic/core/PGMessages.h"
#include "pgraphic/core/PixelGraphic.h"
#include "platform/kernel/GlobalMemory.h"
#include "platform/kernel/Streams.h"

namespace {

// One set for the whole program, with every pointer null until SetPGFileFormatHooks copies a set
// in. The accessors return references to this object, so a later installation shows through
// references already held.
TPGFileFormatHooks Hooks;

// Without the formats layer nothing can be read or written.
const TPGFileFormatHooks &LoadHooks() {
  // Both loading hooks must be present even when the caller needs only one, so a partly filled set
  // is refused here instead of failing at a null pointer call.
  if (!Hooks.Load || !Hooks.ReadDIB) throw EPGUnknownFileFormat(PGLangStr(lsUnknownFileFormat));
  return Hooks;
}
const TPGFileFormatHooks &SaveHooks() {
  if (!Hooks.Save || !Hooks.WriteDefault || !Hooks.WriteDIB || !Hooks.DIBSize)
    throw EPGFileFormatWritersEmpty(PGLangStrS1(lsIsEmpty, "FileFormatWriters"));
  return Hooks;
}

} // namespace

void SetPGFileFormatHooks(const TPGFileFormatHooks &H) {
  Hooks = H;
}
const TPGFileFormatHooks &PGFileFormatHooks() {
  return Hooks;
}

std::string FileNameExtension(const std::string &FileName) {
  const size_t slash = FileName.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = FileName.find_last_of('.');
  // A dot before the last slash belongs to a directory: "pics.old/cover" gives "", while
  // "pics.old/cover.BMP" gives "bmp".
  if (dot == std::string::npos || dot < nameStart) return "";
  std::string ext = FileName.substr(dot + 1);
  // Only A to Z are folded, independent of the locale; other bytes pass unchanged.
  for (char &c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

void TPixelGraphic::LoadFromFile(const std::string &FileName) {
  // Fetched before the file is opened, so without a formats layer the error is the missing format,
  // whatever the state of the file.
  const TPGFileFormatHooks &h = LoadHooks();
  TFileStream stream(FileName, fmOpenRead);
  h.Load(*this, stream, FileNameExtension(FileName), 0);
}

void TPixelGraphic::SaveToFile(const std::string &FileName) {
  SaveHooks().Save(*this, true, FileName, FileNameExtension(FileName), nullptr);
}

void TPixelGraphic::LoadFromStream(TStream &Stream) {
  LoadHooks().Load(*this, Stream, "", 0);
}

void TPixelGraphic::SaveToStream(TStream &Stream) {
  const TPGFileFormatHooks &h = SaveHooks();
  FlushPending();
  h.WriteDefault(*this, Stream);
}

void TPixelGraphic::SaveToStreamFormat(TStream &Stream, const std::string &Extension) {
  SaveHooks().Save(*this, false, "", Extension, &Stream);
}

void TPixelGraphic::ReadData(TStream &Stream) {
  const TPGFileFormatHooks &h = LoadHooks();
  uint8_t len[4];
  Stream.ReadBuffer(len, 4);
  // The length is stored low byte first: 10 02 00 00 in hex gives 528. Widening each byte to
  // unsigned before shifting keeps a high top byte from turning the length negative.
  const int64_t length = int64_t(uint32_t(len[0]) | uint32_t(len[1]) << 8 | uint32_t(len[2]) << 16 |
                                 uint32_t(len[3]) << 24);
  const int64_t start = Stream.GetPosition();
  // Whatever the reader consumed, the next property starts after the block.
  try {
    h.Load(*this, Stream, "bmp", 0);
  } catch (...) {
    Stream.Seek(start + length, soBeginning);
    throw;
  }
  Stream.Seek(start + length, soBeginning);
}

void TPixelGraphic::WriteData(TStream &Stream) {
  const TPGFileFormatHooks &h = SaveHooks();
  // The length is unknown until the image is written, so four zero bytes hold its place and are
  // overwritten afterwards. The stream must therefore be able to seek back.
  const int64_t lengthPos = Stream.GetPosition();
  const uint8_t zero[4] = {0, 0, 0, 0};
  Stream.WriteBuffer(zero, 4);
  FlushPending();
  h.WriteDefault(*this, Stream);
  const int64_t end = Stream.GetPosition();
  // The count leaves out the length field itself: a field at 100 and an end at 632 give 528, which
  // ReadData adds to the position after the field.
  const uint32_t length = uint32_t(end - lengthPos - 4);
  const uint8_t len[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                          uint8_t(length >> 24)};
  Stream.Seek(lengthPos, soBeginning);
  Stream.WriteBuffer(len, 4);
  // Returns to the end, since the next property would otherwise overwrite the image just behind
  // the length.
  Stream.Seek(end, soBeginning);
}

void TPixelGraphic::LoadFromClipboardFormat(TClipboardFormat Format, HGLOBAL Data, gdi::HPALETTE) {
  if ((Format != CF_BITMAP && Format != CF_DIB) || !Data)
    throw EPGUnknownClipboardFormat(PGLangStr(lsUnknownClipboardFormat));
  const TPGFileFormatHooks &h = LoadHooks();
  // Every path out below must reach one EndUpdate, which is why a failed lock is raised inside the
  // try block.
  BeginUpdate();
  void *mem = kernel::GlobalLock(Data);
  try {
    if (!mem) throw EPGUnknownClipboardFormat(PGLangStr(lsUnknownClipboardFormat));
    TFixedMemoryStream stream(mem, int64_t(kernel::GlobalSize(Data)));
    h.ReadDIB(*this, stream, false);
    // Set after reading, so the library default replaces whatever gamma the graphic had before.
    SetGamma(DefaultGamma);
  } catch (...) {
    if (mem) kernel::GlobalUnlock(Data);
    EndUpdate();
    throw;
  }
  kernel::GlobalUnlock(Data);
  EndUpdate();
}

void TPixelGraphic::SaveToClipboardFormat(TClipboardFormat &Format, HGLOBAL &Data,
                                          gdi::HPALETTE &APalette) {
  const TPGFileFormatHooks &h = SaveHooks();
  // Pending canvas drawing has to reach the pixels before they are measured and written.
  FlushPending();
  // The block has room for a file header besides the packed bitmap, as the
  // clipboard customarily allots; the packed bitmap is what WriteDIB gives.
  const int64_t size = 18 + h.DIBSize(*this);
  HGLOBAL mem = kernel::GlobalAlloc(kernel::GMEM_MOVEABLE | kernel::GMEM_DDESHARE, size_t(size));
  if (!mem) throw EPixelGraphic(PGLangStrS1(lsFailed, "GlobalAlloc"));
  try {
    TFixedMemoryStream stream(kernel::GlobalLock(mem), size);
    h.WriteDIB(*this, stream);
    kernel::GlobalUnlock(mem);
  } catch (...) {
    kernel::GlobalFree(mem);
    throw;
  }
  // The results are assigned only after writing has succeeded. Until then the block belongs to
  // this function, which frees it on an exception; from here the caller holds it.
  Format = CF_DIB;
  Data = mem;
  APalette = nullptr;
}

void TPixelGraphic::ReadDIB(TStream &Stream, bool CoreHeader) {
  LoadHooks().ReadDIB(*this, Stream, CoreHeader);
}

void TPixelGraphic::WriteDIB(TStream &Stream) {
  const TPGFileFormatHooks &h = SaveHooks();
  FlushPending();
  h.WriteDIB(*this, Stream);
}
