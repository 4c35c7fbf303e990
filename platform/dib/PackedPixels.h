// Palette indices in rows of 1-, 2- and 4-bit pixels, the leftmost pixel in the
// most significant bits of its byte (as DIB sections, BMP, PCX, PBM and TGA
// store them): one accessor for every reader, writer and conversion loop.
#pragma once

#include <cstdint>

namespace gdi {

inline uint8_t GetIndex1(const uint8_t *Row, int32_t X) {
  return uint8_t((Row[X >> 3] >> (7 - (X & 7))) & 1);
}
inline uint8_t GetIndex2(const uint8_t *Row, int32_t X) {
  return uint8_t((Row[X >> 2] >> (2 * (3 - (X & 3)))) & 3);
}
inline uint8_t GetIndex4(const uint8_t *Row, int32_t X) {
  return uint8_t((X & 1) ? Row[X >> 1] & 0x0F : Row[X >> 1] >> 4);
}
inline void SetIndex1(uint8_t *Row, int32_t X, uint32_t Index) {
  const uint8_t mask = uint8_t(0x80 >> (X & 7));
  Row[X >> 3] = uint8_t((Index & 1) ? Row[X >> 3] | mask : Row[X >> 3] & ~mask);
}
inline void SetIndex4(uint8_t *Row, int32_t X, uint32_t Index) {
  uint8_t &b = Row[X >> 1];
  b = (X & 1) ? uint8_t((b & 0xF0) | (Index & 0x0F)) : uint8_t((b & 0x0F) | ((Index & 0x0F) << 4));
}
// Index X of a row of BitCount (1, 4 or 8) bits per pixel.
inline uint8_t GetIndex(const uint8_t *Row, int32_t X, int BitCount) {
  return BitCount == 1 ? GetIndex1(Row, X) : BitCount == 4 ? GetIndex4(Row, X) : Row[X];
}

} // namespace gdi
