// The chunk decoders. LZW keeps its code table in fixed arrays and writes
// each string backwards from its last byte, so a code costs one table walk;
// a string that does not fit into the caller's piece waits in a small
// buffer for the next call. Deflate is zlib's inflate with the output
// limited to the piece asked for.
#include "pgraphic/formats/TIFFDecoders.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "pgraphic/formats/FormatUtil.h"
#include "pgraphic/formats/TIFFTags.h"

namespace {

using namespace tiff;

class TRawDecoder : public TTIFFChunkDecoder {
public:
  explicit TRawDecoder(std::vector<uint8_t> Data) : FData(std::move(Data)) {}
  bool Next(uint8_t *Dest, size_t Count) override {
    const size_t n = std::min(Count, FData.size() - FPos);
    std::memcpy(Dest, FData.data() + FPos, n);
    FPos += n;
    return n == Count;
  }

private:
  std::vector<uint8_t> FData;
  size_t FPos = 0;
};

// PackBits whose packets may run on from one piece into the next.
class TPackBitsDecoder : public TTIFFChunkDecoder {
public:
  explicit TPackBitsDecoder(std::vector<uint8_t> Data) : FData(std::move(Data)) {}
  bool Next(uint8_t *Dest, size_t Count) override {
    size_t done = 0;
    while (done < Count) {
      if (FLiteral > 0) {
        const size_t n = std::min({FLiteral, Count - done, FData.size() - FPos});
        if (n == 0) return false;
        std::memcpy(Dest + done, FData.data() + FPos, n);
        FPos += n;
        done += n;
        FLiteral -= n;
        continue;
      }
      if (FRepeat > 0) {
        const size_t n = std::min(FRepeat, Count - done);
        std::memset(Dest + done, FRepeatByte, n);
        done += n;
        FRepeat -= n;
        continue;
      }
      if (FPos >= FData.size()) return false;
      const int8_t control = int8_t(FData[FPos++]);
      if (control >= 0) {
        FLiteral = size_t(control) + 1;
      } else if (control != -128) {
        if (FPos >= FData.size()) return false;
        FRepeatByte = FData[FPos++];
        FRepeat = size_t(1 - control);
      }
    }
    return true;
  }

private:
  std::vector<uint8_t> FData;
  size_t FPos = 0, FLiteral = 0, FRepeat = 0;
  uint8_t FRepeatByte = 0;
};

// LZW as TIFF writes it: codes of 9 to 12 bits, most significant bit
// first, the code width growing one code early. Files of old writers
// (recognised, like libtiff does, by a first byte 0 and a second byte with
// its low bit set) put the least significant bit first and grow late.
class TLZWDecoder : public TTIFFChunkDecoder {
public:
  explicit TLZWDecoder(std::vector<uint8_t> Data) : FData(std::move(Data)) {
    FCompat = FData.size() >= 2 && FData[0] == 0 && (FData[1] & 1);
    for (int i = 0; i < 256; ++i) {
      FSuffix[i] = FFirst[i] = uint8_t(i);
      FLength[i] = 1;
      FPrefix[i] = 0;
    }
    Reset();
  }

  bool Next(uint8_t *Dest, size_t Count) override {
    size_t done = 0;
    if (FPendingPos < FPendingEnd) {
      const size_t n = std::min(Count, FPendingEnd - FPendingPos);
      std::memcpy(Dest, FPending + FPendingPos, n);
      FPendingPos += n;
      done = n;
    }
    while (done < Count) {
      if (FEnd) return false;
      const int code = ReadCode();
      if (code < 0 || code == EndOfInformation) {
        FEnd = true;
        return false;
      }
      if (code == ClearCode) {
        Reset();
        continue;
      }
      if (FOld < 0) {
        // The first code after a clear is a single byte.
        if (code > 255) {
          FEnd = true;
          return false;
        }
        Dest[done++] = uint8_t(code);
        FOld = code;
        continue;
      }
      if (code > FNext || (code == FNext && FNext >= TableSize)) {
        FEnd = true; // a code not yet defined: the data is broken
        return false;
      }
      if (FNext < TableSize) {
        // The new string is the previous one plus the first byte of this
        // one (of the previous one, when this code is the new string).
        const uint8_t first = code < FNext ? FFirst[code] : FFirst[FOld];
        FPrefix[FNext] = uint16_t(FOld);
        FSuffix[FNext] = first;
        FFirst[FNext] = FFirst[FOld];
        FLength[FNext] = uint16_t(FLength[FOld] + 1);
        ++FNext;
        if (FNext + (FCompat ? 0 : 1) >= (1 << FWidth) && FWidth < 12) ++FWidth;
      }
      FOld = code;
      done += Emit(code, Dest + done, Count - done);
    }
    return true;
  }

private:
  static constexpr int ClearCode = 256, EndOfInformation = 257, FirstFree = 258;
  static constexpr int TableSize = 4096;

  void Reset() {
    FNext = FirstFree;
    FWidth = 9;
    FOld = -1;
  }

  int ReadCode() {
    if (FBitCount < FWidth) {
      if (FCompat) {
        while (FBitCount <= 56 && FPos < FData.size()) {
          FBits |= uint64_t(FData[FPos++]) << FBitCount;
          FBitCount += 8;
        }
      } else {
        while (FBitCount <= 56 && FPos < FData.size()) {
          FBits = (FBits << 8) | FData[FPos++];
          FBitCount += 8;
        }
      }
      if (FBitCount < FWidth) return -1;
    }
    const uint64_t mask = (uint64_t(1) << FWidth) - 1;
    int code;
    if (FCompat) {
      code = int(FBits & mask);
      FBits >>= FWidth;
    } else {
      code = int((FBits >> (FBitCount - FWidth)) & mask);
    }
    FBitCount -= FWidth;
    return code;
  }

  // Writes the string of Code, or as much as fits into Room bytes (the rest
  // waits); returns the bytes written.
  size_t Emit(int Code, uint8_t *Dest, size_t Room) {
    const size_t length = FLength[Code];
    if (length == 1) {
      *Dest = FSuffix[Code];
      return 1;
    }
    uint8_t *target = length <= Room ? Dest : FPending;
    for (size_t i = length; i-- > 0;) {
      target[i] = FSuffix[Code];
      Code = FPrefix[Code];
    }
    if (target == Dest) return length;
    std::memcpy(Dest, FPending, Room);
    FPendingPos = Room;
    FPendingEnd = length;
    return Room;
  }

  std::vector<uint8_t> FData;
  size_t FPos = 0;
  uint64_t FBits = 0;
  int FBitCount = 0;
  bool FCompat = false, FEnd = false;
  int FNext = FirstFree, FWidth = 9, FOld = -1;
  uint16_t FPrefix[TableSize];
  uint16_t FLength[TableSize];
  uint8_t FSuffix[TableSize];
  uint8_t FFirst[TableSize];
  uint8_t FPending[TableSize];
  size_t FPendingPos = 0, FPendingEnd = 0;
};

class TDeflateDecoder : public TTIFFChunkDecoder {
public:
  explicit TDeflateDecoder(std::vector<uint8_t> Data) : FData(std::move(Data)) {
    FInit = inflateInit(&FZ) == Z_OK;
    FOK = FInit && FData.size() <= UINT32_MAX;
    FZ.next_in = FData.data();
    FZ.avail_in = uInt(FData.size());
  }
  ~TDeflateDecoder() override {
    if (FInit) inflateEnd(&FZ);
  }
  TDeflateDecoder(const TDeflateDecoder &) = delete;
  TDeflateDecoder &operator=(const TDeflateDecoder &) = delete;

  bool Next(uint8_t *Dest, size_t Count) override {
    if (!FOK) return false;
    FZ.next_out = Dest;
    FZ.avail_out = uInt(Count);
    while (FZ.avail_out > 0) {
      // Anything but progress (the end of the stream, broken data, input
      // used up) means nothing more comes.
      if (inflate(&FZ, Z_NO_FLUSH) != Z_OK) {
        FOK = false;
        break;
      }
    }
    return FZ.avail_out == 0;
  }

private:
  std::vector<uint8_t> FData;
  z_stream FZ{};
  bool FInit = false, FOK = false;
};

} // namespace

std::unique_ptr<TTIFFChunkDecoder> MakeTIFFChunkDecoder(uint32_t Compression,
                                                        std::vector<uint8_t> Data) {
  switch (Compression) {
  case cmpNone:
    return std::make_unique<TRawDecoder>(std::move(Data));
  case cmpPackBits:
    return std::make_unique<TPackBitsDecoder>(std::move(Data));
  case cmpLZW:
    return std::make_unique<TLZWDecoder>(std::move(Data));
  case cmpDeflate:
  case cmpDeflateOld:
    return std::make_unique<TDeflateDecoder>(std::move(Data));
  default:
    return nullptr;
  }
}

void UndoTIFFHorizontalPredictor(uint8_t *Row, size_t Pixels, uint32_t Samples,
                                 uint32_t BitsPerSample, bool Motorola) {
  if (Pixels < 2) return;
  const size_t count = Pixels * Samples;
  if (BitsPerSample == 8) {
    if (Samples == 3) {
      for (size_t i = 3; i < count; i += 3) {
        Row[i] = uint8_t(Row[i] + Row[i - 3]);
        Row[i + 1] = uint8_t(Row[i + 1] + Row[i - 2]);
        Row[i + 2] = uint8_t(Row[i + 2] + Row[i - 1]);
      }
      return;
    }
    for (size_t i = Samples; i < count; ++i)
      Row[i] = uint8_t(Row[i] + Row[i - Samples]);
    return;
  }
  // 16 bits, in the file's byte order.
  for (size_t i = Samples; i < count; ++i) {
    uint8_t *p = Row + 2 * i;
    const uint8_t *q = p - 2 * size_t(Samples);
    if (Motorola)
      PutBE16(p, uint16_t(GetBE16(p) + GetBE16(q)));
    else
      PutLE16(p, uint16_t(GetLE16(p) + GetLE16(q)));
  }
}
