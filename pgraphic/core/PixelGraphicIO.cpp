// Placeholder until the file formats land: loading, saving and the
// exchange forms.
#include "pgraphic/core/PixelGraphic.h"

void TPixelGraphic::LoadFromFile(const std::string &) {}
void TPixelGraphic::SaveToFile(const std::string &) {}
void TPixelGraphic::LoadFromStream(TStream &) {}
void TPixelGraphic::SaveToStream(TStream &) {}
void TPixelGraphic::SaveToStreamFormat(TStream &, const std::string &) {}
void TPixelGraphic::LoadFromClipboardFormat(TClipboardFormat, HGLOBAL, gdi::HPALETTE) {}
void TPixelGraphic::SaveToClipboardFormat(TClipboardFormat &, HGLOBAL &, gdi::HPALETTE &) {}
void TPixelGraphic::ReadData(TStream &) {}
void TPixelGraphic::WriteData(TStream &) {}
void TPixelGraphic::ReadDIB(TStream &, bool) {}
void TPixelGraphic::WriteDIB(TStream &) {}
