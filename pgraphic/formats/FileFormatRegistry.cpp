// The one place that knows every format: option defaults, registration in
// the fixed order (read top to bottom), the codec binding checks, and the
// hooks through which the pixel graphic reaches the framework.
#include "pgraphic/core/PixelGraphicIO.h"
#include "pgraphic/formats/BMP.h"
#include "pgraphic/formats/FileFormat.h"
#include "pgraphic/formats/PCX.h"
#include "pgraphic/formats/PxM.h"
#include "pgraphic/formats/TGA.h"
// Format headers, in registration order.

namespace {

void WriteDefault(TPixelGraphic &Graphic, TStream &Stream) {
  if (!DefaultFileFormatWriter) throw EPGFileFormatWritersEmpty("DefaultFileFormatWriter");
  DefaultFileFormatWriter->Write(Stream, Graphic);
}

} // namespace

void SetFileFormatOptionDefaults() {
  BMPExpand16Bit = true;
  PxMWriteBinary = false;
  // Options of the other formats, one line each.
}

void RegisterFileFormats() {
  DefaultFileFormatWriter = std::make_unique<TBMPFileFormatWriter>();

  FileFormatReaders.clear();
  FileFormatReaders.push_back(std::make_unique<TBMPFileFormatReader>());
  FileFormatReaders.push_back(std::make_unique<TDIBFileFormatReader>());
  FileFormatReaders.push_back(std::make_unique<TRLEFileFormatReader>());
  // JPG, JPEG, JIF, PNG readers here.
  FileFormatReaders.push_back(std::make_unique<TPCXFileFormatReader>());
  FileFormatReaders.push_back(std::make_unique<TPBMFileFormatReader>());
  FileFormatReaders.push_back(std::make_unique<TPGMFileFormatReader>());
  FileFormatReaders.push_back(std::make_unique<TPPMFileFormatReader>());
  FileFormatReaders.push_back(std::make_unique<TTGAFileFormatReader>());
  // TIF, TIFF readers here.

  FileFormatWriters.clear();
  FileFormatWriters.push_back(std::make_unique<TBMPFileFormatWriter>());
  FileFormatWriters.push_back(std::make_unique<TDIBFileFormatWriter>());
  // JPG, JPEG, JIF, PNG writers here.
  FileFormatWriters.push_back(std::make_unique<TPBMFileFormatWriter>());
  FileFormatWriters.push_back(std::make_unique<TPGMFileFormatWriter>());
  FileFormatWriters.push_back(std::make_unique<TPPMFileFormatWriter>());
  FileFormatWriters.push_back(std::make_unique<TTGAFileFormatWriter>());
  // TIF, TIFF writers here.

  TPGFileFormatHooks hooks;
  hooks.Load = LoadGraphicFromStream;
  hooks.Save = SaveGraphic;
  hooks.WriteDefault = WriteDefault;
  hooks.ReadDIB = ReadDIBFromStream;
  hooks.WriteDIB = WriteDIBToStream;
  hooks.DIBSize = DIBStreamSize;
  SetPGFileFormatHooks(hooks);
}

void CheckFileFormatBindings() {
  // The JPEG and PNG bindings check their structure sizes against the
  // libraries here.
}

void UnregisterFileFormats() {
  SetPGFileFormatHooks(TPGFileFormatHooks());
  FileFormatReaders.clear();
  FileFormatWriters.clear();
  DefaultFileFormatWriter.reset();
}
