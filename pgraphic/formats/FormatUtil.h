// Small helpers shared by the format readers and writers: byte-order access,
// size checks against the limits (ReadLimits.h), and buffered reading and
// writing over a TStream so that decoders work on large reads instead of
// per-byte virtual calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pgraphic/formats/ReadLimits.h"
#include "platform/kernel/Streams.h"

// ---- byte order in memory

inline uint16_t GetLE16(const uint8_t *P) {
  return uint16_t(P[0] | (P[1] << 8));
}
inline uint32_t GetLE32(const uint8_t *P) {
  return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}
inline uint16_t GetBE16(const uint8_t *P) {
  return uint16_t((P[0] << 8) | P[1]);
}
inline uint32_t GetBE32(const uint8_t *P) {
  return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | uint32_t(P[3]);
}
inline void PutLE16(uint8_t *P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}
inline void PutLE32(uint8_t *P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
  P[2] = uint8_t(V >> 16);
  P[3] = uint8_t(V >> 24);
}
inline void PutBE16(uint8_t *P, uint32_t V) {
  P[0] = uint8_t(V >> 8);
  P[1] = uint8_t(V);
}
inline void PutBE32(uint8_t *P, uint32_t V) {
  P[0] = uint8_t(V >> 24);
  P[1] = uint8_t(V >> 16);
  P[2] = uint8_t(V >> 8);
  P[3] = uint8_t(V);
}

// ---- pixels

// Copies Pixels 3-byte pixels swapping the first and third byte (RGB <-> BGR,
// the graphic's order). Src and Dest may be the same row.
void SwapRedBlue(const uint8_t *Src, uint8_t *Dest, size_t Pixels);

// ---- sizes

// Bytes of a stored row of Width pixels at BitCount bits, padded to 4 bytes.
inline int64_t DIBRowSize(int64_t Width, int32_t BitCount) {
  return ((int64_t(BitCount) * Width + 31) / 32) * 4;
}
// Raises EPixelGraphic "CreateDIBSection failed" when a graphic of this size
// could not be created (beyond 32 bits, ReadMaxWidth, ReadMaxHeight or
// gdi::MaxDIBSectionBytes).
// Readers call it after parsing a header and before allocating anything for
// the image, so that a hostile header cannot exhaust memory. Negative sizes
// pass: TPixelGraphic::SetSize refuses them with its own message.
void CheckDIBSize(int64_t Width, int64_t Height, int32_t BitCount);

// Bytes from the stream's position to its end (0 when unknown or past it).
int64_t StreamRemaining(TStream &Stream);
// Reads until Count bytes are in or the stream has no more; returns the count.
int64_t ReadUpTo(TStream &Stream, void *Buffer, int64_t Count);

// ---- buffered reading

// Reads a stream through a large buffer. Reads bigger than the buffer go
// straight to the destination, so a raw pixel block is read once. The
// destructor puts the stream back at the logical position, so the stream's
// position after a decoder is what the decoder consumed.
class TBufferedReader {
public:
  explicit TBufferedReader(TStream &Stream, size_t BufferSize = size_t(1) << 18);
  ~TBufferedReader();
  TBufferedReader(const TBufferedReader &) = delete;
  TBufferedReader &operator=(const TBufferedReader &) = delete;

  // Up to Count bytes; fewer only at the end of the stream.
  int64_t Read(void *Buffer, int64_t Count);
  // True when all Count bytes were read.
  bool ReadExact(void *Buffer, int64_t Count) { return Read(Buffer, Count) == Count; }
  // Next byte, or -1 at the end.
  int ReadByte() {
    if (FPos < FEnd) return FBuf[FPos++];
    return Fill(1) ? FBuf[FPos++] : -1;
  }
  // Makes at least Want bytes (at most the buffer size) available at Data()
  // when the stream has them; returns how many are available.
  size_t Fill(size_t Want);
  const uint8_t *Data() const { return FBuf.data() + FPos; }
  size_t Available() const { return FEnd - FPos; }
  void Consume(size_t Count) { FPos += std::min(Count, FEnd - FPos); }
  // Skips Count bytes; returns how many were skipped.
  int64_t Skip(int64_t Count);
  // Logical position in the stream.
  int64_t Position() const { return FStreamPos - int64_t(FEnd - FPos); }
  // Moves to an absolute position; false when the stream cannot seek there.
  bool Seek(int64_t Position);
  TStream &Stream() { return FStream; }

private:
  TStream &FStream;
  std::vector<uint8_t> FBuf;
  size_t FPos = 0, FEnd = 0;
  int64_t FStreamPos; // stream position after the buffered bytes
};

// ---- buffered writing

// Collects small writes and hands them to the stream in large blocks. Call
// Flush before the writer returns; the destructor drops unflushed bytes.
class TBufferedWriter {
public:
  explicit TBufferedWriter(TStream &Stream, size_t BufferSize = size_t(1) << 18) : FStream(Stream) {
    FBuf.resize(BufferSize);
  }
  void Write(const void *Data, size_t Count) {
    if (Count <= FBuf.size() - FLen) {
      std::memcpy(FBuf.data() + FLen, Data, Count);
      FLen += Count;
      return;
    }
    WriteSlow(Data, Count);
  }
  void WriteByte(uint8_t B) {
    if (FLen == FBuf.size()) Flush();
    FBuf[FLen++] = B;
  }
  // Room for Count bytes (at most the buffer size) to fill directly; commit
  // them with Commit.
  uint8_t *Reserve(size_t Count) {
    if (FBuf.size() - FLen < Count) Flush();
    return FBuf.data() + FLen;
  }
  void Commit(size_t Count) { FLen += Count; }
  // Writes the collected bytes; raises EStreamError when the stream refuses.
  void Flush();

private:
  void WriteSlow(const void *Data, size_t Count);
  TStream &FStream;
  std::vector<uint8_t> FBuf;
  size_t FLen = 0;
};
