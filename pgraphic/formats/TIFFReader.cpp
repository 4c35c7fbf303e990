// TIFF reading: the strips and tiles of the chosen image directory into the
// pixel graphic, and GetInfo. The directory itself is TIFFDirectory.cpp.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/core/PGMessages.h"
#include "pgraphic/core/ProgressScope.h"
#include "pgraphic/formats/FormatUtil.h"
#include "pgraphic/formats/JPEG.h"
#include "pgraphic/formats/TIFF.h"
#include "pgraphic/formats/TIFFDecoders.h"
#include "pgraphic/formats/TIFFDirectory.h"
#include "pgraphic/formats/TIFFTags.h"
#include "platform/dib/PackedPixels.h"

namespace {

using namespace tiff;

// The strip count disagrees with ImageLength and RowsPerStrip while the file
// has one strip: the warning setting decides whether that strip is taken to
// hold every row.
bool AcceptSingleStrip(TPGWarningAction Action, const std::string &Text) {
  const std::string caption = "TIFF-Warning";
  switch (Action) {
  case pgwaIgnore:
    return true;
  case pgwaOKBox:
    PGWarningBox(caption, Text, false);
    return false;
  case pgwaOKCancelBox:
    return PGWarningBox(caption, Text, true);
  default:
    return false;
  }
}

// One file row into one graphic row.
void ConvertRow(TLayout Layout, bool WhiteIsZero, const uint8_t *Src, uint8_t *Dest,
                int64_t FileRowSize, int32_t Width) {
  switch (Layout) {
  case lyGray2:
  case lyPalette2:
    // Four pixels a byte into two: each value becomes a nibble.
    for (int32_t x = 0; x < Width; ++x) {
      uint8_t v = gdi::GetIndex2(Src, x);
      if (WhiteIsZero && Layout == lyGray2) v = uint8_t(3 - v);
      gdi::SetIndex4(Dest, x, v);
    }
    break;
  case lyBilevel:
  case lyGray4:
  case lyGray8:
  case lyPalette4:
  case lyPalette8:
    // Same bit layout as the graphic; inverting a value of 1, 4 or 8 bits
    // is flipping all its bits.
    if (WhiteIsZero && Layout != lyPalette4 && Layout != lyPalette8) {
      for (int64_t i = 0; i < FileRowSize; ++i)
        Dest[i] = uint8_t(~Src[i]);
    } else {
      std::memcpy(Dest, Src, size_t(FileRowSize));
    }
    break;
  case lyRGB:
    SwapRedBlue(Src, Dest, size_t(Width));
    break;
  case lyRGBX:
    for (int32_t x = 0; x < Width; ++x, Src += 4, Dest += 3) {
      Dest[0] = Src[2];
      Dest[1] = Src[1];
      Dest[2] = Src[0];
    }
    break;
  case lyCMYK:
    for (int32_t x = 0; x < Width; ++x, Src += 4, Dest += 3) {
      const int k = Src[3];
      Dest[0] = uint8_t(std::max(255 - Src[2] - k, 0));
      Dest[1] = uint8_t(std::max(255 - Src[1] - k, 0));
      Dest[2] = uint8_t(std::max(255 - Src[0] - k, 0));
    }
    break;
  }
}

// The palette of a photometric-3 image from its ColorMap: all reds, then all
// greens, then all blues, 16 bits each.
void SetColorMapPalette(TPixelGraphic &Graphic, const std::vector<uint32_t> &Map, int32_t Max) {
  const size_t n = Map.size() / 3;
  const int32_t count = int32_t(std::min<size_t>(n, size_t(Max)));
  Graphic.SetPaletteCount(count);
  for (int32_t i = 0; i < count; ++i)
    Graphic.SetPaletteEntry(
        i, RGBColor((Map[i] >> 8) & 0xFF, (Map[n + i] >> 8) & 0xFF, (Map[2 * n + i] >> 8) & 0xFF));
}

TColorRes ColorResOf(TLayout Layout) {
  switch (Layout) {
  case lyBilevel:
    return cr1Bit;
  case lyGray2:
  case lyPalette2:
  case lyGray4:
  case lyPalette4:
    return cr4Bit;
  case lyGray8:
  case lyPalette8:
    return cr8Bit;
  default:
    return cr24Bit;
  }
}

void SetPalette(TPixelGraphic &Graphic, TLayout Layout, const std::vector<uint32_t> &ColorMap) {
  switch (Layout) {
  case lyBilevel:
    Graphic.SetPaletteIdent(pBlackWhite);
    break;
  case lyGray2:
    Graphic.SetPaletteIdent(pGray4);
    break;
  case lyGray4:
    Graphic.SetPaletteIdent(pGray16);
    break;
  case lyGray8:
    Graphic.SetPaletteIdent(pGray256);
    break;
  case lyPalette2:
  case lyPalette4:
  case lyPalette8:
    SetColorMapPalette(Graphic, ColorMap, MaxPaletteCount(Graphic.GetColorRes()));
    break;
  default:
    break;
  }
}

// ---- strips and tiles of every compression, in any layout, one pipeline

// A JPEG strip or tile, row by row.
class TJPEGRows : public TTIFFChunkDecoder {
public:
  TJPEGRows(const std::vector<uint8_t> &Tables, std::vector<uint8_t> Data, bool YCbCr,
            int Components, uint32_t Width)
      : FDecoder(Tables, std::move(Data), YCbCr, Components),
        FRowBytes(size_t(Width) * size_t(Components)) {
    if (FDecoder.Width() != Width) throw EPGTIFFileFormatReader("TIFF (JPEG): Width invalid");
  }
  bool Next(uint8_t *Dest, size_t Count) override {
    return Count == FRowBytes && FDecoder.NextRow(Dest);
  }

private:
  TJPEGChunkDecoder FDecoder;
  size_t FRowBytes;
};

void ReverseBitsInBytes(std::vector<uint8_t> &Data) {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        r |= ((v >> b) & 1) << (7 - b);
      t[size_t(v)] = uint8_t(r);
    }
    return t;
  }();
  for (uint8_t &b : Data)
    b = table[b];
}

// How the strips or tiles cover the picture, and where they are.
class TChunkReader {
public:
  TChunkReader(const TTIFFDirectory &Dir, TPGWarningAction Action) : FDir(Dir) {
    FPlanes = Dir.Planar ? Dir.SamplesPerPixel : 1;
    FPixelBits = Dir.SampleBits * (Dir.Planar ? 1 : Dir.SamplesPerPixel);
    const uint32_t predictor = Dir.Value(tagPredictor);
    const bool predicting = Dir.Compression == cmpLZW || Dir.Compression == cmpDeflate ||
                            Dir.Compression == cmpDeflateOld;
    if (predicting && predictor == 2) {
      if (Dir.SampleBits != 8 && Dir.SampleBits != 16) FailInvalid("Predictor");
      FPredict = true;
    } else if (predicting && predictor > 2) {
      FailInvalid("Predictor");
    }
    if (Dir.Compression == cmpJPEG) {
      if (Dir.Planar || Dir.SampleBits != 8 ||
          (Dir.SamplesPerPixel != 1 && Dir.SamplesPerPixel != 3))
        Fail(PGLangStr(lsNotSupportedSubformat));
      FTables = Dir.Bytes(tagJPEGTables, "JPEGTables");
    }
    FTiled = Dir.Has(tagTileOffsets);
    const uint64_t planes = FPlanes;
    // The fast path: stored or PackBits rows in one plane are decoded as they
    // are read from the file, through one buffer, with no bound but the
    // file's end; their byte counts are not needed.
    const bool streamed = (Dir.Compression == cmpNone || Dir.Compression == cmpPackBits) &&
                          FPlanes == 1 && !Dir.ReversedBits;
    if (FTiled) {
      FChunkWidth = Dir.Value(tagTileWidth);
      FChunkLength = Dir.Value(tagTileLength);
      if (FChunkWidth == 0 || FChunkWidth > MaxTileSide || (uint64_t(FChunkWidth) * FPixelBits) % 8)
        FailInvalid("TileWidth");
      if (FChunkLength == 0 || FChunkLength > MaxTileSide) FailInvalid("TileLength");
      FAcross = uint32_t((uint64_t(Dir.Width) + FChunkWidth - 1) / FChunkWidth);
      FDown = uint32_t((uint64_t(Dir.Height) + FChunkLength - 1) / FChunkLength);
      const uint64_t band =
          planes * FChunkLength * ((uint64_t(FAcross) * FChunkWidth * FPixelBits + 7) / 8);
      if (band > uint64_t(MaxTileBandBytes)) FailInvalid("TileLength");
      if (uint64_t(Dir.CountOf(tagTileOffsets)) < planes * FAcross * FDown)
        FailInvalid("TileOffsets");
      FOffsets = Dir.Values(tagTileOffsets, "TileOffsets");
      if (!streamed) FByteCounts = Dir.Values(tagTileByteCounts, "TileByteCounts");
    } else {
      if (Dir.StripCount == 0) FailInvalid("StripOffsets");
      FChunkWidth = Dir.Width;
      FChunkLength = Dir.RowsPerStrip;
      FAcross = 1;
      FDown = uint32_t((uint64_t(Dir.Height) + FChunkLength - 1) / FChunkLength);
      if (uint64_t(FDown) * planes != Dir.StripCount) {
        const std::string text = "NumStripOffsets<>(ImageLength+RowsPerStrip-1) div RowsPerStrip";
        if (Dir.StripCount != 1 || planes != 1 || !AcceptSingleStrip(Action, text)) Fail(text);
        FChunkLength = Dir.Height;
        FDown = 1;
      }
      FOffsets = Dir.Values(tagStripOffsets, "StripOffsets");
      if (!streamed) FByteCounts = Dir.Values(tagStripByteCounts, "StripByteCounts");
    }
    FChunkRowBytes = (uint64_t(FChunkWidth) * FPixelBits + 7) / 8;
    // Every chunk the picture uses starts within the file.
    const size_t used = size_t(planes) * FAcross * FDown;
    if (FOffsets.size() < used) FailInvalid(FTiled ? "TileOffsets" : "StripOffsets");
    for (size_t i = 0; i < used; ++i)
      if (FOffsets[i] >= uint64_t(Dir.Size())) FailInvalid(FTiled ? "TileOffsets" : "StripOffsets");
    if (streamed) FReader = std::make_unique<TBufferedReader>(Dir.Stream());
  }

  bool Tiled() const { return FTiled; }
  uint32_t Planes() const { return FPlanes; }
  uint32_t ChunkWidth() const { return FChunkWidth; }
  uint32_t ChunkLength() const { return FChunkLength; }
  uint32_t Across() const { return FAcross; }
  uint32_t Down() const { return FDown; }
  size_t ChunkRowBytes() const { return size_t(FChunkRowBytes); }

  // A decoder over strip or tile (Plane, Down, Across), of which Rows rows
  // are read. Its bytes are read up to the byte count given, or the end of
  // the file; never beyond.
  std::unique_ptr<TTIFFChunkDecoder> Open(uint32_t Plane, uint32_t Row, uint32_t Column,
                                          uint32_t Rows) const {
    const size_t i = (size_t(Plane) * FDown + Row) * FAcross + Column;
    const char *name = FTiled ? "TileOffsets" : "StripOffsets";
    const int64_t offset = FOffsets[i];
    if (FReader) {
      if (!FReader->Seek(FDir.Start() + offset)) FailInvalid(name);
      return MakeTIFFStreamDecoder(FDir.Compression, *FReader);
    }
    int64_t count = FDir.Size() - offset;
    if (i < FByteCounts.size() && FByteCounts[i] > 0)
      count = std::min<int64_t>(count, FByteCounts[i]);
    std::vector<uint8_t> data(static_cast<size_t>(count));
    if (!FDir.ReadBytes(offset, data.data(), count)) FailInvalid(name);
    // The stored bytes are turned around before any decoding, whatever the
    // sample width; a JPEG stream keeps its own byte order.
    if (FDir.ReversedBits && FDir.Compression != cmpJPEG) ReverseBitsInBytes(data);
    if (FDir.Compression == cmpJPEG)
      return std::make_unique<TJPEGRows>(FTables, std::move(data), FDir.Photometric == pmYCbCr,
                                         int(FDir.SamplesPerPixel), FChunkWidth);
    return MakeTIFFChunkDecoder(FDir.Compression, std::move(data),
                                size_t(Rows) * size_t(FChunkRowBytes));
  }

  // The next row of a strip or tile, predictor undone, into Row.
  void NextRow(TTIFFChunkDecoder &Decoder, uint8_t *Row, int32_t Y) const {
    if (!Decoder.Next(Row, size_t(FChunkRowBytes))) {
      if (Decoder.Overran())
        throw EPGTIFFileFormatReader("TIFF (PackBits): Invalid count of bytes in row " +
                                     std::to_string(Y));
      if (FDir.Compression == cmpNone || FDir.Compression == cmpPackBits) FailEndOfFile();
      throw EPGTIFFileFormatReader("TIFF (" + CompressionName(FDir.Compression) +
                                   "): Invalid data in row " + std::to_string(Y));
    }
    UndoPredictor(Row);
  }
  // The same where the decoder holds it if it can, else in Row; returns
  // where the row is.
  uint8_t *NextRowInPlace(TTIFFChunkDecoder &Decoder, uint8_t *Row, int32_t Y) const {
    uint8_t *row = Decoder.NextInPlace(size_t(FChunkRowBytes));
    if (!row) {
      NextRow(Decoder, Row, Y);
      return Row;
    }
    UndoPredictor(row);
    return row;
  }

private:
  void UndoPredictor(uint8_t *Row) const {
    if (FPredict)
      UndoTIFFHorizontalPredictor(Row, FChunkWidth, FDir.Planar ? 1 : FDir.SamplesPerPixel,
                                  FDir.SampleBits, FDir.Motorola());
  }

  const TTIFFDirectory &FDir;
  uint32_t FPlanes = 1, FPixelBits = 0;
  bool FPredict = false, FTiled = false;
  uint32_t FChunkWidth = 0, FChunkLength = 0, FAcross = 1, FDown = 1;
  uint64_t FChunkRowBytes = 0;
  std::vector<uint32_t> FOffsets, FByteCounts;
  std::vector<uint8_t> FTables;
  // The fast path's reader over the file; none where chunks are read whole.
  std::unique_ptr<TBufferedReader> FReader;
};

// Rows of 8 or 16-bit samples (one plane per sample, or all in one) into
// the 8-bit grey, RGB or CMYK row the layout converts from: 16-bit samples
// keep their high byte, an alpha sample is blended over the background,
// further samples are dropped.
class TRowAssembler {
public:
  TRowAssembler(const TTIFFDirectory &Dir, TColor Background) : FDir(Dir) {
    FChannels = Dir.Layout == lyGray8 ? 1 : Dir.Layout == lyCMYK ? 4 : 3;
    const int r = GetRValue(Background), g = GetGValue(Background), b = GetBValue(Background);
    if (FChannels == 1) {
      // Blended in the file's values: WhiteIsZero turns the grey around.
      const int grey = (r + g + b) / 3;
      FBackground[0] = Dir.Photometric == pmWhiteIsZero ? 255 - grey : grey;
    } else {
      FBackground[0] = r;
      FBackground[1] = g;
      FBackground[2] = b;
    }
  }

  // Planes[p] is plane p's row (one plane unless planar); Dest gets Width
  // pixels of the layout's samples.
  void Assemble(const std::vector<const uint8_t *> &Planes, uint8_t *Dest, int32_t Width) const {
    const uint32_t spp = FDir.SamplesPerPixel;
    const bool wide = FDir.SampleBits == 16;
    // Where the high byte of a 16-bit sample lies.
    const size_t high = wide && !FDir.Motorola() ? 1 : 0;
    const size_t bytes = wide ? 2 : 1;
    const auto sample = [&](int32_t X, uint32_t S) -> int {
      if (FDir.Planar) return Planes[S][size_t(X) * bytes + high];
      return Planes[0][(size_t(X) * spp + S) * bytes + high];
    };
    for (int32_t x = 0; x < Width; ++x, Dest += FChannels) {
      if (FDir.AlphaSample < 0) {
        for (uint32_t c = 0; c < FChannels; ++c)
          Dest[c] = uint8_t(sample(x, c));
        continue;
      }
      const int a = sample(x, uint32_t(FDir.AlphaSample));
      for (uint32_t c = 0; c < FChannels; ++c) {
        const int v = sample(x, c);
        const int over = FBackground[c] * (255 - a);
        Dest[c] = FDir.AlphaAssociated ? uint8_t(std::min(255, v + (over + 127) / 255))
                                       : uint8_t((v * a + over + 127) / 255);
      }
    }
  }
  uint32_t Channels() const { return FChannels; }

private:
  const TTIFFDirectory &FDir;
  uint32_t FChannels = 3;
  int FBackground[3] = {};
};

// Every picture: strips or tiles, planes, any compression, rows brought to
// the layout's form first. Strips of one plane go row by row.
void ReadChunks(const TTIFFDirectory &Dir, const TChunkReader &Chunks, TColor Background,
                TPixelGraphic &Graphic, TObject *Sender) {
  const TChunkReader &chunks = Chunks;
  const int32_t width = int32_t(Dir.Width), height = int32_t(Dir.Height);
  const bool whiteIsZero = Dir.Photometric == pmWhiteIsZero;
  const TRowAssembler assembler(Dir, Background);
  const bool assemble = !Dir.Native && Dir.Layout != lyGray2 && Dir.Layout != lyPalette2;
  const uint32_t planes = chunks.Planes();
  const size_t rowBytes = chunks.ChunkRowBytes();
  // The picture's row in each plane, and the assembled row.
  const size_t pictureRowBytes =
      chunks.Tiled() ? rowBytes * chunks.Across() : rowBytes; // tiles: whole tiles across
  std::vector<uint8_t> assembled(assemble ? size_t(width) * assembler.Channels() : 0);
  const int64_t layoutRowBytes =
      assemble ? int64_t(assembled.size())
               : (int64_t(Dir.SampleBits) * Dir.SamplesPerPixel * width + 7) / 8;
  std::vector<const uint8_t *> planeRows(planes);

  TProgressScope progress(Graphic, Sender);
  const auto emitRow = [&](int32_t Y) {
    const uint8_t *src = planeRows[0];
    if (assemble) {
      assembler.Assemble(planeRows, assembled.data(), width);
      src = assembled.data();
    }
    ConvertRow(Dir.Layout, whiteIsZero, src, Graphic.ScanLine(Y), layoutRowBytes, width);
    return progress.Aborted(Y, height);
  };

  try {
    if (!chunks.Tiled()) {
      std::vector<std::vector<uint8_t>> rows(planes, std::vector<uint8_t>(rowBytes));
      std::vector<std::unique_ptr<TTIFFChunkDecoder>> decoders(planes);
      for (int32_t y = 0; y < height; ++y) {
        const uint32_t strip = uint32_t(y) / chunks.ChunkLength();
        for (uint32_t p = 0; p < planes; ++p) {
          if (uint32_t(y) % chunks.ChunkLength() == 0)
            decoders[p] = chunks.Open(
                p, strip, 0, std::min<uint32_t>(chunks.ChunkLength(), uint32_t(height - y)));
          planeRows[p] = chunks.NextRowInPlace(*decoders[p], rows[p].data(), y);
        }
        if (emitRow(y)) return;
      }
      return;
    }
    // Tiles: a band of whole tiles across, one tile row at a time.
    const size_t bandRows = chunks.ChunkLength();
    std::vector<std::vector<uint8_t>> band(planes,
                                           std::vector<uint8_t>(bandRows * pictureRowBytes));
    for (uint32_t ty = 0; ty < chunks.Down(); ++ty) {
      const int32_t top = int32_t(ty * chunks.ChunkLength());
      const int32_t rowsHere = std::min<int32_t>(int32_t(bandRows), height - top);
      for (uint32_t p = 0; p < planes; ++p)
        for (uint32_t tx = 0; tx < chunks.Across(); ++tx) {
          auto decoder = chunks.Open(p, ty, tx, uint32_t(rowsHere));
          for (int32_t r = 0; r < rowsHere; ++r)
            chunks.NextRow(*decoder, band[p].data() + size_t(r) * pictureRowBytes + tx * rowBytes,
                           top + r);
        }
      for (int32_t r = 0; r < rowsHere; ++r) {
        for (uint32_t p = 0; p < planes; ++p)
          planeRows[p] = band[p].data() + size_t(r) * pictureRowBytes;
        if (emitRow(top + r)) return;
      }
    }
  } catch (const EPGJPGFileFormatReaderWriter &e) {
    // The JPEG library's complaint, under this format's name.
    const std::string text = e.what();
    throw EPGTIFFileFormatReader("TIFF (JPEG): " +
                                 text.substr(text.rfind("JPG: ", 0) == 0 ? 5 : 0));
  }
}

} // namespace

TTIFFileFormatReader::TTIFFileFormatReader() {
  FExtension = "tif";
  FDescription = "Tagged Image File Format";
  FDetectsByContent = true;
}

bool TTIFFileFormatReader::MatchesSignature(const uint8_t Header[17]) const {
  static const uint8_t intel[4] = {0x49, 0x49, 0x2A, 0x00};
  static const uint8_t motorola[4] = {0x4D, 0x4D, 0x00, 0x2A};
  return std::memcmp(Header, intel, 4) == 0 || std::memcmp(Header, motorola, 4) == 0;
}

void TTIFFileFormatReader::Read(TStream &Stream, TPixelGraphic &Graphic, int32_t Index) {
  // Alpha is blended over the graphic's own background colour.
  const TColor background = Graphic.BackGroundColorAsColor();
  TTIFFDirectory dir(Stream);
  dir.Walk(Index);
  const uint32_t c = dir.Compression;
  if (!CompressionOf(c).Supported) Fail("Unsupported compression " + CompressionName(c));
  // Nothing to divide the rows into strips with: refuse before any arithmetic.
  if (dir.Width == 0 || dir.Height == 0) Fail(PGLangStr(lsWidthOrHeightZero));
  // How the strips or tiles cover the picture (a strip count that disagrees
  // with RowsPerStrip may ask the user), then the size, then the tables,
  // each checked against the file before it is allocated.
  const TChunkReader chunks(dir, Graphic.GetReadWarningAction());
  const TColorRes res = ColorResOf(dir.Layout);
  CheckDIBSize(int32_t(dir.Width), int32_t(dir.Height), BitCountOf(res));
  std::vector<uint32_t> colorMap;
  if (dir.Layout == lyPalette2 || dir.Layout == lyPalette4 || dir.Layout == lyPalette8) {
    colorMap = dir.Values(tagColorMap, "ColorMap");
    if (colorMap.size() < 3) FailInvalid("ColorMap");
  }

  Graphic.SetSize(int32_t(dir.Width), int32_t(dir.Height), res);
  SetPalette(Graphic, dir.Layout, colorMap);
  // The colour the alpha was blended with, as the graphic stores it.
  if (dir.AlphaSample >= 0) Graphic.SetBackGroundColor(background);
  ReadChunks(dir, chunks, background, Graphic, this);
}

void TTIFFileFormatReader::GetInfo(TStream &Stream, int32_t Index, std::string &SubFormat,
                                   std::string &Details, int32_t &Width, int32_t &Height,
                                   std::string &Colors, int32_t &BitCount, int32_t &ImageCount) {
  TFileFormatReader::GetInfo(Stream, Index, SubFormat, Details, Width, Height, Colors, BitCount,
                             ImageCount);
  TTIFFDirectory dir(Stream);
  dir.Walk(Index);
  ImageCount = dir.ImageCount();

  SubFormat = dir.Motorola() ? "M, " : "I, ";
  const TCompression &compression = CompressionOf(dir.Compression);
  SubFormat += compression.InfoName;
  if (*compression.InfoName && !compression.Supported) Details = "(Unsupported compression)";
  // The walk refused every other photometric.
  switch (dir.Photometric) {
  case pmWhiteIsZero:
    SubFormat += ", WhiteIsZero";
    break;
  case pmBlackIsZero:
    SubFormat += ", BlackIsZero";
    break;
  case pmRGB:
    SubFormat += ", RGB";
    break;
  case pmPalette:
    SubFormat += ", RGB Palette";
    break;
  case pmSeparated:
    SubFormat += ", CMYK";
    break;
  default: // YCbCr, in JPEG streams only
    SubFormat += ", YCbCr";
    break;
  }

  Width = int32_t(dir.Width);
  Height = int32_t(dir.Height);
  int64_t bits = 0;
  for (uint32_t b : dir.BitsPerSample)
    bits += b;
  BitCount = int32_t(bits);
  Colors = bits < 24 ? std::to_string(uint64_t(1) << bits) : "16.7 M";
}
