// Builds BMP files byte by byte for the reader tests.
#pragma once

#include <cstdint>
#include <vector>

#include "pgraphic/core/PixelGraphic.h"

namespace fmttest {

struct TBMPSpec {
  // 12: core header; anything else is written as an info header padded with
  // zeros to this size (from V2, 52 bytes, on, but for OS/2 2.x, 64, the
  // header holds as many masks as fit).
  uint32_t HeaderSize = 40;
  int32_t Width = 0, Height = 0;
  uint16_t Planes = 1, BitCount = 24;
  uint32_t Compression = 0;
  uint32_t SizeImage = 0; // 0: the size of Pixels
  int64_t ClrUsed = -1;   // -1: the number of Palette entries
  uint32_t OffBits = 0;   // 0: right after the colour table
  std::vector<uint32_t> Masks;
  std::vector<TColor> Palette;
  std::vector<uint8_t> Pixels;
};

inline void PutLE(std::vector<uint8_t> &B, uint64_t V, int Bytes) {
  for (int i = 0; i < Bytes; ++i)
    B.push_back(uint8_t(V >> (8 * i)));
}

inline std::vector<uint8_t> BuildBMP(const TBMPSpec &S) {
  const bool core = S.HeaderSize == 12;
  const uint32_t entrySize = core ? 3 : 4;
  const bool masksInHeader = S.HeaderSize >= 52 && S.HeaderSize != 64;
  const uint32_t headers = 14 + S.HeaderSize + (masksInHeader ? 0 : 4 * uint32_t(S.Masks.size())) +
                           entrySize * uint32_t(S.Palette.size());
  std::vector<uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  PutLE(b, headers + S.Pixels.size(), 4);
  PutLE(b, 0, 4);
  PutLE(b, S.OffBits ? S.OffBits : headers, 4);
  if (core) {
    PutLE(b, 12, 4);
    PutLE(b, uint32_t(S.Width), 2);
    PutLE(b, uint32_t(S.Height), 2);
    PutLE(b, S.Planes, 2);
    PutLE(b, S.BitCount, 2);
  } else {
    PutLE(b, S.HeaderSize, 4);
    PutLE(b, uint32_t(S.Width), 4);
    PutLE(b, uint32_t(S.Height), 4);
    PutLE(b, S.Planes, 2);
    PutLE(b, S.BitCount, 2);
    PutLE(b, S.Compression, 4);
    PutLE(b, S.SizeImage ? S.SizeImage : uint32_t(S.Pixels.size()), 4);
    PutLE(b, 0, 8);
    PutLE(b, S.ClrUsed >= 0 ? uint64_t(S.ClrUsed) : S.Palette.size(), 4);
    PutLE(b, 0, 4);
    uint32_t size = 40;
    if (masksInHeader)
      for (size_t i = 0; i < S.Masks.size() && size + 4 <= S.HeaderSize; ++i) {
        PutLE(b, S.Masks[i], 4);
        size += 4;
      }
    for (; size < S.HeaderSize; ++size)
      b.push_back(0);
  }
  if (!masksInHeader)
    for (uint32_t m : S.Masks)
      PutLE(b, m, 4);
  for (TColor c : S.Palette) {
    b.push_back(GetBValue(c));
    b.push_back(GetGValue(c));
    b.push_back(GetRValue(c));
    if (!core) b.push_back(0);
  }
  b.insert(b.end(), S.Pixels.begin(), S.Pixels.end());
  return b;
}

} // namespace fmttest
