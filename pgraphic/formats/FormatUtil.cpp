/*
 * Refuses oversized images, swaps pixel byte order and carries bytes between the format code and a
 * TStream in large blocks. The reader tracks the stream's position itself in FStreamPos and gets
 * its logical position by taking off the unread bytes between FPos and FEnd, so other code must
 * not move the stream while a reader is in use. The writer gathers bytes up to FLen and passes
 * them on when room runs out or Flush is called.
 */
#include "pgraphic/formats/FormatUtil.h"

#include <climits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PG_SWAP_SSSE3 1
#endif

#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/core/PGMessages.h"
#include "platform/dib/Gdi.h"

void CheckDIBSize(int64_t Width, int64_t Height, int32_t BitCount) {
  if (Width <= 0 || Height <= 0) return;
  // The width and height limits are tested first, so the byte product is worked out only for sizes
  // within them. Rows count with padding: 5 pixels at 24 bits are 120 bits, stored as 16 bytes.
  const bool tooBig = Width > ReadMaxWidth || Height > ReadMaxHeight ||
                      uint64_t(DIBRowSize(Width, BitCount)) * uint64_t(Height) >
                          std::min<uint64_t>(gdi::MaxDIBSectionBytes, INT32_MAX);
  if (tooBig) throw EPixelGraphic(PGLangStrS1(lsFailed, "CreateDIBSection"));
}

namespace {

void SwapRedBlueScalar(const uint8_t *Src, uint8_t *Dest, size_t Pixels) {
  for (size_t i = 0; i < Pixels; ++i, Src += 3, Dest += 3) {
    // All three bytes are read before the first store, since both rows may be the same.
    const uint8_t r = Src[0], g = Src[1], b = Src[2];
    Dest[0] = b;
    Dest[1] = g;
    Dest[2] = r;
  }
}

#ifdef PG_SWAP_SSSE3
// Four pixels per step: 16 bytes in, the first 12 swapped, the last 4 stored
// as they were, so working in place never clobbers a byte not yet read.
__attribute__((target("ssse3"))) void SwapRedBlueSSSE3(const uint8_t *Src, uint8_t *Dest,
                                                       size_t Pixels) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
  size_t i = 0;
  // Sixteen pixels a turn (the steps in order, for working in place): the
  // loop's own count and compare cost more than a step does.
  for (; i + 18 <= Pixels; i += 16, Src += 48, Dest += 48)
    for (int k = 0; k < 48; k += 12) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Src + k));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(Dest + k), _mm_shuffle_epi8(v, order));
    }
  // A step touches 16 bytes but advances 12, so 6 pixels (18 bytes) must be left; 5 would give
  // only 15. Of 23 pixels, the loop above takes 16, this one 4 and the scalar code 3.
  for (; i + 6 <= Pixels; i += 4, Src += 12, Dest += 12) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Src));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(Dest), _mm_shuffle_epi8(v, order));
  }
  SwapRedBlueScalar(Src, Dest, Pixels - i);
}
#endif

} // namespace

void SwapRedBlue(const uint8_t *Src, uint8_t *Dest, size_t Pixels) {
#ifdef PG_SWAP_SSSE3
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) return SwapRedBlueSSSE3(Src, Dest, Pixels);
#endif
  SwapRedBlueScalar(Src, Dest, Pixels);
}

int64_t StreamRemaining(TStream &Stream) {
  const int64_t pos = Stream.GetPosition();
  const int64_t size = Stream.GetSize();
  if (pos < 0 || size < 0 || size <= pos) return 0;
  return size - pos;
}

int64_t ReadUpTo(TStream &Stream, void *Buffer, int64_t Count) {
  auto *p = static_cast<uint8_t *>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    const int64_t got = Stream.Read(p + done, Count - done);
    // A short read just goes round again; only zero or less ends the loop.
    if (got <= 0) break;
    done += got;
  }
  return done;
}

// ---- TBufferedReader

TBufferedReader::TBufferedReader(TStream &Stream, size_t BufferSize)
    : FStream(Stream), FStreamPos(Stream.GetPosition()) {
  FBuf.resize(std::max<size_t>(BufferSize, 64));
}

TBufferedReader::~TBufferedReader() {
  // A stream that throws from Seek must not end the program while a decoder
  // unwinds; its position is then simply left behind the buffered bytes.
  try {
    if (FEnd > FPos) FStream.Seek(Position(), soBeginning);
  } catch (...) {
  }
}

size_t TBufferedReader::Fill(size_t Want) {
  Want = std::min(Want, FBuf.size());
  if (FEnd - FPos >= Want) return FEnd - FPos;
  // Keep the unread tail at the front and top up behind it.
  if (FPos > 0) {
    // Pointers taken from Data() before this move no longer point at the same bytes.
    std::memmove(FBuf.data(), FBuf.data() + FPos, FEnd - FPos);
    FEnd -= FPos;
    FPos = 0;
  }
  while (FEnd < Want) {
    // Asks for all the free room, not just Want, so many small requests share one stream read.
    const int64_t got = FStream.Read(FBuf.data() + FEnd, int64_t(FBuf.size() - FEnd));
    if (got <= 0) break;
    FEnd += size_t(got);
    FStreamPos += got;
  }
  return FEnd - FPos;
}

int64_t TBufferedReader::Read(void *Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  auto *dest = static_cast<uint8_t *>(Buffer);
  int64_t done = 0;
  const size_t fromBuf = std::min<size_t>(size_t(Count), FEnd - FPos);
  std::memcpy(dest, FBuf.data() + FPos, fromBuf);
  FPos += fromBuf;
  done += int64_t(fromBuf);
  if (done == Count) return done;
  // Large remainders go straight to the destination.
  if (Count - done >= int64_t(FBuf.size())) {
    const int64_t got = ReadUpTo(FStream, dest + done, Count - done);
    FStreamPos += got;
    return done + got;
  }
  while (done < Count) {
    if (Fill(size_t(Count - done)) == 0) break;
    const size_t n = std::min<size_t>(size_t(Count - done), FEnd - FPos);
    std::memcpy(dest + done, FBuf.data() + FPos, n);
    FPos += n;
    done += int64_t(n);
  }
  return done;
}

int64_t TBufferedReader::Skip(int64_t Count) {
  if (Count <= 0) return 0;
  const size_t inBuf = FEnd - FPos;
  if (uint64_t(Count) <= inBuf) {
    FPos += size_t(Count);
    return Count;
  }
  const int64_t target = Position() + Count;
  const int64_t size = FStream.GetSize();
  // Stops at the end of the stream when its size is known: at position 100 of 150, skipping 80
  // moves to 150 and returns 50. The inner max prevents a backward move if the size is below the
  // current position.
  const int64_t clamped = size >= 0 ? std::min(target, std::max(size, Position())) : target;
  const int64_t before = Position();
  if (!Seek(clamped)) return 0;
  return clamped - before;
}

bool TBufferedReader::Seek(int64_t Pos) {
  const int64_t bufStart = FStreamPos - int64_t(FEnd);
  if (Pos >= bufStart && Pos <= FStreamPos) {
    FPos = size_t(Pos - bufStart);
    return true;
  }
  if (Pos < 0 || FStream.Seek(Pos, soBeginning) != Pos) {
    // A failed seek may have moved the stream, so it goes back to where FStreamPos says it is.
    FStream.Seek(FStreamPos, soBeginning);
    return false;
  }
  FPos = FEnd = 0;
  FStreamPos = Pos;
  return true;
}

// ---- TBufferedWriter

void TBufferedWriter::Flush() {
  if (FLen == 0) return;
  const size_t n = FLen;
  // Cleared before the write, so if that throws, a later Flush does not send the same bytes twice.
  FLen = 0;
  FStream.WriteBuffer(FBuf.data(), int64_t(n));
}

void TBufferedWriter::WriteSlow(const void *Data, size_t Count) {
  // Earlier bytes must go out first to keep the order; the emptied buffer then holds any block
  // smaller than itself.
  Flush();
  if (Count >= FBuf.size()) {
    FStream.WriteBuffer(Data, int64_t(Count));
    return;
  }
  std::memcpy(FBuf.data(), Data, Count);
  FLen = Count;
}
