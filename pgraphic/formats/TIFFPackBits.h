// PackBits, the byte-oriented run-length code of TIFF (compression 32773):
// a signed control byte n, then n + 1 literal bytes (0..127), or one byte
// repeated 1 - n times (-127..-1); -128 is a no-op.
#pragma once

#include <cstdint>
#include <vector>

class TBufferedReader;

// Most bytes PackBitsEncodeRow writes for a row of N bytes.
inline int64_t PackBitsMaxEncodedSize(int64_t N) {
  return N + (N + 127) / 128;
}

// Encodes one row of N bytes into Dest (room for PackBitsMaxEncodedSize(N)
// bytes) and returns the bytes written. Runs is scratch space of the
// caller's, kept between rows so that encoding allocates once per image.
// Runs of two equal bytes next to literal bytes are sent as literals, so that
// they do not split a literal packet.
int64_t PackBitsEncodeRow(const uint8_t *Source, int64_t N, uint8_t *Dest,
                          std::vector<int32_t> &Runs);

enum TPackBitsResult : uint8_t { pbOK, pbOverrun, pbEndOfData };

// Decodes packets from Reader until Row holds RowSize bytes. pbOverrun: a
// packet would pass the end of the row; pbEndOfData: the data ended first.
TPackBitsResult PackBitsDecodeRow(TBufferedReader &Reader, uint8_t *Row, int64_t RowSize);
