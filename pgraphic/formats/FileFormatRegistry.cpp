// The one place that knows every format: option defaults, registration in
// the fixed order (read top to bottom), the codec binding checks, and the
// hooks through which the pixel graphic reaches the framework.
#include "pgraphic/core/PixelGraphicIO.h"
#include "pgraphic/formats/BMP.h"
#include "pgraphic/formats/FileFormat.h"
#include "pgraphic/formats/JPEG.h"
#include "pgraphic/formats/PCX.h"
#include "pgraphic/formats/PNG.h"
#include "pgraphic/formats/PxM.h"
#include "pgraphic/formats/TGA.h"
#include "pgraphic/formats/TIFF.h"
// Format headers, in registration order.

namespace {

void WriteDefault(TPixelGraphic &Graphic, TStream &Stream) {
  if (!DefaultFileFormatWriter) throw EPGFileFormatWritersEmpty("DefaultFileFormatWriter");
  DefaultFileFormatWriter->Write(Stream, Graphic);
}

} // namespace

void SetFileFormatOptionDefaults() {
  BMPExpand16Bit = DefaultBMPExpand16Bit;
  PxMWriteBinary = DefaultPxMWriteBinary;
  // Options of the other formats, one line each.
  SetJPEGOptionDefaults();
  SetPNGOptionDefaults();
  SetTIFFOptionDefaults();
}

void RegisterFileFormats() {
  DefaultFileFormatWriter = std::make_unique<TBMPFileFormatWriter>();

  FileFormatReaders.clear();
  FileFormatReaders.push_back(std::make_unique<TBMPFileFormatReader>());
  FileFormatReaders.push_back(std::make_unique<TDIBFileFormatReader>());
  FileFormatReaders.push_back(std::make_unique<TRLEFileFormatReader>());
  FileFormatReaders.push_back(std::make_unique<TJPGFileFormatReader>());
  FileFormatReaders.push_back(std::make_unique<TJPEGFileFormatReader>());
  FileFormatReaders.push_back(std::make_unique<TJIFFileFormatReader>());
  FileFormatReaders.push_back(std::make_unique<TPNGFileFormatReader>());
  FileFormatReaders.push_back(std::make_unique<TPCXFileFormatReader>());
  FileFormatReaders.push_back(std::make_unique<TPBMFileFormatReader>());
  FileFormatReaders.push_back(std::make_unique<TPGMFileFormatReader>());
  FileFormatReaders.push_back(std::make_unique<TPPMFileFormatReader>());
  FileFormatReaders.push_back(std::make_unique<TTGAFileFormatReader>());
  FileFormatReaders.push_back(std::make_unique<TTIFFileFormatReader>());
  FileFormatReaders.push_back(std::make_unique<TTIFFFileFormatReader>());

  FileFormatWriters.clear();
  FileFormatWriters.push_back(std::make_unique<TBMPFileFormatWriter>());
  FileFormatWriters.push_back(std::make_unique<TDIBFileFormatWriter>());
  FileFormatWriters.push_back(std::make_unique<TJPGFileFormatWriter>());
  FileFormatWriters.push_back(std::make_unique<TJPEGFileFormatWriter>());
  FileFormatWriters.push_back(std::make_unique<TJIFFileFormatWriter>());
  FileFormatWriters.push_back(std::make_unique<TPNGFileFormatWriter>());
  FileFormatWriters.push_back(std::make_unique<TPBMFileFormatWriter>());
  FileFormatWriters.push_back(std::make_unique<TPGMFileFormatWriter>());
  FileFormatWriters.push_back(std::make_unique<TPPMFileFormatWriter>());
  FileFormatWriters.push_back(std::make_unique<TTGAFileFormatWriter>());
  FileFormatWriters.push_back(std::make_unique<TTIFFileFormatWriter>());
  FileFormatWriters.push_back(std::make_unique<TTIFFFileFormatWriter>());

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
  // The JPEG and PNG bindings check their structures against the libraries:
  // libpng's first (png_info itself is opaque, so its version agreement
  // stands for the structures), then libjpeg's decompressor and compressor.
  CheckPNGBinding();
  CheckJPEGBinding();
}

void UnregisterFileFormats() {
  SetPGFileFormatHooks(TPGFileFormatHooks());
  FileFormatReaders.clear();
  FileFormatWriters.clear();
  DefaultFileFormatWriter.reset();
}
