// The chunk decoders. None and PackBits decode a piece at a time from a
// buffered reader (over the file, or over the chunk in memory); LZW and
// Deflate decode the whole chunk at once (bounded by what the caller will
// read), which lets LZW copy its strings from earlier output and Deflate
// inflate in one call.
#include "pgraphic/formats/TIFFDecoders.h"

#include <algorithm>
#include <cstring>

#include <libdeflate.h>
#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PG_PREDICT_SSSE3 1
#endif

#include "pgraphic/formats/FormatUtil.h"
#include "pgraphic/formats/TIFFPackBits.h"
#include "pgraphic/formats/TIFFTags.h"
#include "platform/kernel/Streams.h"

namespace {

using namespace tiff;

// Stored rows out of a buffered reader: a row that lies in its buffer is
// handed out in place.
class TRawDecoder : public TTIFFChunkDecoder {
public:
  explicit TRawDecoder(TBufferedReader &Reader) : FReader(Reader) {}
  bool Next(uint8_t *Dest, size_t Count) override {
    return FReader.ReadExact(Dest, int64_t(Count));
  }
  uint8_t *NextInPlace(size_t Count) override {
    if (FReader.Fill(Count) < Count) return nullptr;
    // The reader's own buffer: the caller may change the bytes it consumed.
    auto *row = const_cast<uint8_t *>(FReader.Data());
    FReader.Consume(Count);
    return row;
  }

private:
  TBufferedReader &FReader;
};

// PackBits, one piece (a row) at a time; a packet that would cross the
// piece's end is refused.
class TPackBitsDecoder : public TTIFFChunkDecoder {
public:
  explicit TPackBitsDecoder(TBufferedReader &Reader) : FReader(Reader) {}
  bool Next(uint8_t *Dest, size_t Count) override {
    const TPackBitsResult r = PackBitsDecodeRow(FReader, Dest, int64_t(Count));
    FOverran = r == pbOverrun;
    return r == pbOK;
  }
  bool Overran() const override { return FOverran; }

private:
  TBufferedReader &FReader;
  bool FOverran = false;
};

// Either of the two over bytes held in memory.
class TMemoryChunkDecoder : public TTIFFChunkDecoder {
public:
  TMemoryChunkDecoder(uint32_t Compression, std::vector<uint8_t> Data)
      : FStream(std::move(Data)),
        FReader(FStream, std::min<size_t>(FStream.Data().size(), size_t(1) << 18)),
        FInner(MakeTIFFStreamDecoder(Compression, FReader)) {}
  bool Next(uint8_t *Dest, size_t Count) override { return FInner->Next(Dest, Count); }
  uint8_t *NextInPlace(size_t Count) override { return FInner->NextInPlace(Count); }
  bool Overran() const override { return FInner->Overran(); }

private:
  TMemoryStream FStream;
  TBufferedReader FReader;
  std::unique_ptr<TTIFFChunkDecoder> FInner;
};

// A decoder that produces the whole chunk at once (at most the Expected
// bytes its caller reads, a bound the caller checked) into its own buffer,
// then hands it out. Where the data breaks off, the chunk ends: the pieces
// before come out whole, the piece it ends in partly, as when decoding a
// piece at a time.
class TWholeChunkDecoder : public TTIFFChunkDecoder {
public:
  TWholeChunkDecoder(std::vector<uint8_t> Data, size_t Expected)
      : FData(std::move(Data)), FExpected(Expected) {}
  bool Next(uint8_t *Dest, size_t Count) override {
    DecodeOnce();
    const size_t n = std::min(Count, FGot - FPos);
    std::memcpy(Dest, FOut.get() + FPos, n);
    FPos += n;
    return n == Count;
  }
  // Whole pieces are handed out where they were decoded, saving a copy.
  uint8_t *NextInPlace(size_t Count) override {
    DecodeOnce();
    if (Count > FGot - FPos) return nullptr;
    uint8_t *piece = FOut.get() + FPos;
    FPos += Count;
    return piece;
  }

protected:
  static constexpr size_t Slack = 16;
  // Decodes at most Cap bytes into Out (which has Slack bytes more);
  // returns how many it decoded before the data ended or broke.
  virtual size_t Decode(uint8_t *Out, size_t Cap) = 0;
  std::vector<uint8_t> FData;

private:
  void DecodeOnce() {
    if (FDecoded) return;
    FDecoded = true;
    // Not zeroed: only what is decoded is touched (and ever handed out);
    // the slack lets a decoder copy in whole words.
    FOut.reset(new uint8_t[FExpected + Slack]);
    FGot = std::min(Decode(FOut.get(), FExpected), FExpected);
  }

  size_t FExpected;
  std::unique_ptr<uint8_t[]> FOut;
  size_t FGot = 0, FPos = 0;
  bool FDecoded = false;
};

// LZW as TIFF writes it: codes of 9 to 12 bits, most significant bit
// first, the code width growing one code early. Files of old writers
// (recognised, like libtiff does, by a first byte 0 and a second byte with
// its low bit set) put the least significant bit first and grow late.
// Every string in the table is the previous string plus one byte, and so
// already stands in the output: a code is kept as where its string lies
// there, and decoding one is a copy from earlier output.
class TLZWDecoder : public TWholeChunkDecoder {
public:
  using TWholeChunkDecoder::TWholeChunkDecoder;

private:
  static constexpr uint32_t ClearCode = 256, EndOfInformation = 257, FirstFree = 258;
  static constexpr uint32_t TableSize = 4096;

  size_t Decode(uint8_t *Out, size_t Cap) override {
    const bool compat = FData.size() >= 2 && FData[0] == 0 && (FData[1] & 1);
    const uint8_t *in = FData.data();
    const size_t inSize = FData.size();
    size_t inPos = 0;
    uint64_t bits = 0;
    uint32_t bitCount = 0;
    uint32_t next = FirstFree, width = 9;
    bool haveOld = false;
    size_t oldStart = 0, oldLength = 0; // the previous code's string in Out
    size_t pos = 0;
    while (pos < Cap) {
      if (bitCount < width) {
        if (compat) {
          while (bitCount <= 56 && inPos < inSize) {
            bits |= uint64_t(in[inPos++]) << bitCount;
            bitCount += 8;
          }
        } else {
          while (bitCount <= 56 && inPos < inSize) {
            bits = (bits << 8) | in[inPos++];
            bitCount += 8;
          }
        }
        if (bitCount < width) return pos; // the data ends
      }
      const uint32_t mask = (1u << width) - 1;
      uint32_t code;
      if (compat) {
        code = uint32_t(bits) & mask;
        bits >>= width;
      } else {
        code = uint32_t(bits >> (bitCount - width)) & mask;
      }
      bitCount -= width;

      if (code == ClearCode) {
        next = FirstFree;
        width = 9;
        haveOld = false;
        continue;
      }
      if (code == EndOfInformation) return pos;
      if (code < 256) {
        if (haveOld && next < TableSize) AddString(next, width, compat, oldStart, oldLength);
        Out[pos] = uint8_t(code);
        oldStart = pos++;
        oldLength = 1;
        haveOld = true;
        continue;
      }
      // The first code after a clear is a single byte, and a code not yet
      // defined means broken data.
      if (!haveOld || code > next || (code == next && next >= TableSize)) return pos;
      if (next < TableSize) AddString(next, width, compat, oldStart, oldLength);
      // Defined just now (the previous string and its own first byte), this
      // string overlaps its own source by one byte: copied forwards, that
      // byte comes out right.
      const size_t start = FStart[code], length = FLength[code];
      const size_t n = std::min(length, Cap - pos);
      uint8_t *d = Out + pos;
      const uint8_t *src = Out + start;
      if (pos - start >= 8) {
        // Whole words; the last may run past n into bytes written next
        // (or the slack).
        for (size_t i = 0; i < n; i += 8)
          std::memcpy(d + i, src + i, 8);
      } else {
        for (size_t i = 0; i < n; ++i)
          d[i] = src[i];
      }
      oldStart = pos;
      oldLength = length;
      pos += n;
    }
    return pos;
  }

  // The previous string plus the first byte of the one that follows it:
  // in the output, the previous string and one byte more.
  void AddString(uint32_t &Next, uint32_t &Width, bool Compat, size_t Start, size_t Length) {
    FStart[Next] = Start;
    FLength[Next] = Length + 1;
    ++Next;
    if (Next + (Compat ? 0 : 1) >= (1u << Width) && Width < 12) ++Width;
  }

  size_t FStart[TableSize];
  size_t FLength[TableSize];
};

// Deflate, the whole chunk in one call. The zlib header is checked here and
// the stream inflated raw: its checksum only comes after the last byte, so
// it could never fail a chunk, and computing it costs a pass over the
// output. libdeflate inflates about twice as fast as zlib but only all or
// nothing; whatever it refuses (data broken or cut short, more data than
// the chunk holds) goes through zlib, which stops where the data does, so
// such a chunk gives the rows it always gave.
class TDeflateDecoder : public TWholeChunkDecoder {
public:
  using TWholeChunkDecoder::TWholeChunkDecoder;

private:
  size_t Decode(uint8_t *Out, size_t Cap) override {
    if (FData.size() < 2 || FData.size() > UINT32_MAX) return 0;
    const uint32_t cmf = FData[0], flg = FData[1];
    // Method 8 with a window of at most 32 KiB, the check bits right and no
    // preset dictionary (which a TIFF chunk cannot have).
    if ((cmf & 15) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20)) return 0;
    uint8_t *in = FData.data() + 2;
    const size_t inSize = FData.size() - 2;
    if (libdeflate_decompressor *d = libdeflate_alloc_decompressor()) {
      // Asking for the input used lets the stream end before the chunk
      // does (the checksum, any padding, follow it).
      size_t used = 0, got = 0;
      const libdeflate_result r =
          libdeflate_deflate_decompress_ex(d, in, inSize, Out, Cap, &used, &got);
      libdeflate_free_decompressor(d);
      if (r == LIBDEFLATE_SUCCESS) return got;
    }
    return InflateWithZlib(in, inSize, Out, Cap);
  }

  static size_t InflateWithZlib(uint8_t *In, size_t InSize, uint8_t *Out, size_t Cap) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return 0;
    z.next_in = In;
    z.avail_in = uInt(InSize);
    size_t done = 0;
    while (done < Cap) {
      z.next_out = Out + done;
      const size_t piece = std::min<size_t>(Cap - done, size_t(1) << 30);
      z.avail_out = uInt(piece);
      const int r = inflate(&z, Z_NO_FLUSH);
      done += piece - z.avail_out;
      // Anything but progress (the end of the stream, broken data, input
      // used up) means nothing more comes.
      if (r != Z_OK) break;
    }
    inflateEnd(&z);
    return done;
  }
};

} // namespace

std::unique_ptr<TTIFFChunkDecoder>
MakeTIFFChunkDecoder(uint32_t Compression, std::vector<uint8_t> Data, size_t Expected) {
  switch (Compression) {
  case cmpNone:
  case cmpPackBits:
    return std::make_unique<TMemoryChunkDecoder>(Compression, std::move(Data));
  case cmpLZW:
    return std::make_unique<TLZWDecoder>(std::move(Data), Expected);
  case cmpDeflate:
  case cmpDeflateOld:
    return std::make_unique<TDeflateDecoder>(std::move(Data), Expected);
  default:
    return nullptr;
  }
}

std::unique_ptr<TTIFFChunkDecoder> MakeTIFFStreamDecoder(uint32_t Compression,
                                                         TBufferedReader &Reader) {
  switch (Compression) {
  case cmpNone:
    return std::make_unique<TRawDecoder>(Reader);
  case cmpPackBits:
    return std::make_unique<TPackBitsDecoder>(Reader);
  default:
    return nullptr;
  }
}

namespace {

#ifdef PG_PREDICT_SSSE3
// 8-bit samples, 3 or 4 to a pixel, four pixels (12 or 16 bytes) at a
// time: each pixel is added to the ones after it in the register, in two
// shifted adds, then the last pixel of the step before is added to all of
// them. Only the four pixels are stored: a store over the bytes the next
// step loads would stall that load. Returns how many bytes it did (the rest
// is left for the plain loop).
template <uint32_t Samples>
__attribute__((target("ssse3"))) size_t UndoPredictorSSSE3(uint8_t *Row, size_t Count) {
  constexpr size_t Bytes = 4 * Samples;
  // The last pixel's samples into every pixel's place.
  const __m128i last =
      Samples == 3 ? _mm_setr_epi8(9, 10, 11, 9, 10, 11, 9, 10, 11, 9, 10, 11, 9, 10, 11, 9)
                   : _mm_setr_epi8(12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15);
  __m128i carry = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= Count; i += Bytes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Row + i));
    __m128i x = _mm_add_epi8(v, _mm_slli_si128(v, Samples));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 2 * Samples));
    x = _mm_add_epi8(x, carry);
    carry = _mm_shuffle_epi8(x, last);
    if constexpr (Samples == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(Row + i), x);
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i *>(Row + i), x);
      const uint32_t high = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x, 8)));
      std::memcpy(Row + i + 8, &high, 4);
    }
  }
  return i;
}
#endif

} // namespace

void UndoTIFFHorizontalPredictor(uint8_t *Row, size_t Pixels, uint32_t Samples,
                                 uint32_t BitsPerSample, bool Motorola) {
  if (Pixels < 2) return;
  const size_t count = Pixels * Samples;
  if (BitsPerSample == 8) {
    size_t i = 0;
#ifdef PG_PREDICT_SSSE3
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3 && Samples == 3) i = UndoPredictorSSSE3<3>(Row, count);
    if (ssse3 && Samples == 4) i = UndoPredictorSSSE3<4>(Row, count);
#endif
    // The first pixel stands as it is.
    i = std::max<size_t>(i, Samples);
    for (; i < count; ++i)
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
