/*
 * Packs rows of bytes into PackBits packets and unpacks them again. The encoder first marks every
 * byte with the length of its run, then lets these marks choose between literal and repeat
 * packets. The decoder checks each packet against the room left in the row before writing it.
 * Neither keeps state between calls, so each row begins with a new packet.
 */
#include "pgraphic/formats/TIFFPackBits.h"

#include <algorithm>
#include <cstring>

#include "pgraphic/formats/FormatUtil.h"

int64_t PackBitsEncodeRow(const uint8_t *Source, int64_t N, uint8_t *Dest,
                          std::vector<int32_t> &Runs) {
  if (N <= 0) return 0;
  if (Runs.size() < size_t(N)) Runs.resize(size_t(N));
  int32_t *len = Runs.data();
  // Length of the run of equal bytes each byte belongs to.
  for (int64_t i = 0; i < N;) {
    int64_t j = i + 1;
    while (j < N && Source[j] == Source[i])
      ++j;
    const int32_t run = int32_t(std::min<int64_t>(j - i, INT32_MAX));
    for (int64_t k = i; k < j; ++k)
      len[k] = run;
    i = j;
  }
  // A pair of equal bytes costs as much as a literal pair: join it to the
  // literal bytes around it instead of ending their packet.
  for (int64_t i = 1; i < N; ++i)
    if (len[i] == 2 && len[i - 1] == 1) len[i] = 1;
  // The pass above joins pairs that follow a literal, this one pairs that precede one. A B B C D D
  // D has lengths 1 2 2 1 3 3 3 and becomes the literal A B B C and a run of D.
  for (int64_t i = N - 2; i >= 0; --i)
    if (len[i] == 2 && len[i + 1] == 1) len[i] = 1;

  uint8_t *out = Dest;
  for (int64_t i = 0; i < N;) {
    if (len[i] == 1) {
      int64_t count = 1;
      while (count < 128 && i + count < N && len[i + count] == 1)
        ++count;
      *out++ = uint8_t(count - 1);
      std::memcpy(out, Source + i, size_t(count));
      out += count;
      i += count;
    } else {
      int64_t count = 1;
      // Comparing the bytes separates neighbouring runs such as A A A B B B. A run of 129 gives a
      // packet of 128 and then control byte 0 with one byte, a valid literal.
      while (count < 128 && i + count < N && len[i + count] > 1 && Source[i + count] == Source[i])
        ++count;
      *out++ = uint8_t(int8_t(1 - count));
      *out++ = Source[i];
      i += count;
    }
  }
  return out - Dest;
}

TPackBitsResult PackBitsDecodeRow(TBufferedReader &Reader, uint8_t *Row, int64_t RowSize) {
  int64_t done = 0;
  while (done < RowSize) {
    const int c = Reader.ReadByte();
    if (c < 0) return pbEndOfData;
    // The sign selects the packet kind: 0xFE is -2, so the next byte is repeated 3 times.
    const int n = int8_t(uint8_t(c));
    if (n >= 0) {
      if (done + n + 1 > RowSize) return pbOverrun;
      if (!Reader.ReadExact(Row + done, n + 1)) return pbEndOfData;
      done += n + 1;
    } else if (n != -128) {
      if (done + 1 - n > RowSize) return pbOverrun;
      const int v = Reader.ReadByte();
      if (v < 0) return pbEndOfData;
      std::memset(Row + done, v, size_t(1 - n));
      done += 1 - n;
    }
  }
  return pbOK;
}
