// Decoders of one TIFF strip or tile: none and PackBits read from the file
// or from memory, LZW and Deflate held in memory. Each hands out the decoded bytes in pieces of the
// caller's size (a row at a time), and no input can make one expand beyond the bytes the caller
// says it will read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TTIFFChunkDecoder {
public:
  virtual ~TTIFFChunkDecoder() = default;
  // The next Count decoded bytes into Dest. False when the data ends (or is
  // broken) before Count bytes; Dest then holds what was decoded, the rest
  // unchanged.
  virtual bool Next(uint8_t *Dest, size_t Count) = 0;
  // The next Count decoded bytes where the decoder holds them (the caller
  // may change them), or nullptr, having consumed nothing, where it holds
  // no such piece: then Next gives them.
  virtual uint8_t *NextInPlace(size_t Count) { return nullptr; }
  // After Next failed: true when a PackBits packet would have run past the
  // end of the piece (a row), false when the data ended.
  virtual bool Overran() const { return false; }
};

class TBufferedReader;

// A decoder for stored (1) or PackBits (32773) data read from Reader's
// position on, bounded only by the stream's end; nullptr for other
// compressions. The caller keeps Reader and may move it between chunks.
// A PackBits packet may not cross the end of a piece.
std::unique_ptr<TTIFFChunkDecoder> MakeTIFFStreamDecoder(uint32_t Compression,
                                                         TBufferedReader &Reader);

// A decoder for Compression (1, 32773, 5, 8 or 32946) over Data, which it
// keeps; nullptr for other compressions. Expected is what the caller reads
// from it at most, in bytes: LZW and Deflate decode that much at once, so
// the caller bounds it (by the picture's checked size).
std::unique_ptr<TTIFFChunkDecoder> MakeTIFFChunkDecoder(uint32_t Compression,
                                                        std::vector<uint8_t> Data, size_t Expected);

// Undoes horizontal differencing (Predictor 2) in one row of Count samples
// per pixel of BitsPerSample 8 or 16 (16-bit samples in the file's byte
// order, Motorola for big-endian).
void UndoTIFFHorizontalPredictor(uint8_t *Row, size_t Pixels, uint32_t Samples,
                                 uint32_t BitsPerSample, bool Motorola);
