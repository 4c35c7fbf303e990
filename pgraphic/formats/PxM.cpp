#include "pgraphic/formats/PxM.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pgraphic/core/PGMessages.h"
#include "pgraphic/core/ProgressScope.h"
#include "pgraphic/formats/FormatUtil.h"
#include "platform/dib/PackedPixels.h"

bool PxMWriteBinary = DefaultPxMWriteBinary;

namespace {

const char *const Prefix = "PBM, PGM, PPM: ";

[[noreturn]] void Fail(const std::string &Text) {
  throw EPGPxMFileFormatReader(Prefix + Text);
}
[[noreturn]] void EndOfFile() {
  Fail(PGLangStr(lsUnexpectedEndOfFile));
}

// ---- reading

// Byte and number reading over a buffered reader, working on the buffer's
// memory directly so that ASCII samples cost a few instructions each.
class TPxMInput {
public:
  explicit TPxMInput(TBufferedReader &In) : FIn(In) {
    FP = FIn.Data();
    FE = FP + FIn.Available();
  }
  ~TPxMInput() { Sync(); }
  TPxMInput(const TPxMInput &) = delete;
  TPxMInput &operator=(const TPxMInput &) = delete;

  uint8_t Byte() {
    if (FP == FE && !Refill(1)) EndOfFile();
    return *FP++;
  }

  // Skips separators (any non-digit; "#" starts a comment up to a line feed)
  // and reads a decimal number. The byte that ends it is consumed; a comment
  // that ends it is consumed up to its line feed. The end of the data also
  // ends a number. Values beyond 32 bits saturate.
  uint32_t Number() {
    uint64_t v;
    for (;;) {
      if (FP == FE && !Refill(1)) EndOfFile();
      const uint8_t c = *FP++;
      if (uint8_t(c - '0') < 10) {
        v = uint8_t(c - '0');
        break;
      }
      if (c == '#') SkipComment();
    }
    for (;;) {
      if (FP == FE && !Refill(1)) break;
      const uint8_t c = *FP++;
      const uint8_t d = uint8_t(c - '0');
      if (d >= 10) {
        if (c == '#') SkipComment();
        break;
      }
      v = std::min<uint64_t>(v * 10 + d, uint64_t(1) << 32);
    }
    return v > UINT32_MAX ? UINT32_MAX : uint32_t(v);
  }

  // One pixel of a plain bitmap's raster: every digit is a pixel of its
  // own, with or without separators between them.
  uint8_t Digit() {
    for (;;) {
      if (FP == FE && !Refill(1)) EndOfFile();
      const uint8_t c = *FP++;
      if (uint8_t(c - '0') < 10) return uint8_t(c - '0');
      if (c == '#') SkipComment();
    }
  }

  // Makes at least Want bytes (a small number) available when the stream
  // has them; returns how many are available.
  size_t Ensure(size_t Want) {
    if (size_t(FE - FP) < Want) Refill(Want);
    return size_t(FE - FP);
  }
  const uint8_t *Data() const { return FP; }
  void Advance(size_t Count) { FP += Count; }

private:
  void SkipComment() {
    for (;;) {
      if (FP == FE && !Refill(1)) return;
      const void *lf = std::memchr(FP, '\n', size_t(FE - FP));
      if (lf) {
        FP = static_cast<const uint8_t *>(lf) + 1;
        return;
      }
      FP = FE;
    }
  }
  void Sync() {
    FIn.Consume(size_t(FP - FIn.Data()));
    FP = FIn.Data();
    FE = FP + FIn.Available();
  }
  bool Refill(size_t Want) {
    Sync();
    FIn.Fill(Want);
    FP = FIn.Data();
    FE = FP + FIn.Available();
    return size_t(FE - FP) >= Want;
  }

  TBufferedReader &FIn;
  const uint8_t *FP, *FE;
};

// Sample scaling n * 255 div MaxVal, keeping the low 8 bits of results above
// 255. A table serves the common maxima; larger ones divide.
class TSampleScale {
public:
  explicit TSampleScale(uint32_t MaxVal) : FMaxVal(MaxVal) {
    if (MaxVal <= 65535) {
      FTable.resize(size_t(MaxVal) + 1);
      for (uint32_t n = 0; n <= MaxVal; ++n)
        FTable[n] = Compute(n);
    }
  }
  uint8_t operator()(uint32_t N) const { return N < FTable.size() ? FTable[N] : Compute(N); }
  bool Identity() const { return FMaxVal == 255; }

private:
  uint8_t Compute(uint32_t N) const { return uint8_t(uint64_t(N) * 255 / FMaxVal); }
  uint32_t FMaxVal;
  std::vector<uint8_t> FTable;
};

// The header: "P", the variant digit 1..6, width, height and (where the
// variant has one and it is asked for) MaxVal.
struct TPxMHeader {
  int32_t Variant = 0;
  uint32_t Width = 0, Height = 0, MaxVal = 1;

  bool Binary() const { return Variant >= 4; }
  // 1 for bitmaps, 8 for graymaps, 24 for pixmaps.
  int32_t BitCount() const {
    const int32_t kind = (Variant - 1) % 3;
    return kind == 0 ? 1 : kind == 1 ? 8 : 24;
  }
  TColorRes ColorRes() const { return ColorResOfBitCount(BitCount()); }

  // Reads the magic (and refuses another), then the numbers.
  static TPxMHeader ReadMagic(TPxMInput &Input) {
    TPxMHeader h;
    if (Input.Byte() != 'P') Fail(PGLangStrS1(lsNotAFile, "PBM, PGM, PPM"));
    h.Variant = int32_t(Input.Byte()) - '0';
    if (h.Variant < 1 || h.Variant > 6) Fail(PGLangStr(lsUnknownSubformat));
    return h;
  }
  void ReadSize(TPxMInput &Input) {
    Width = Input.Number();
    Height = Input.Number();
  }
  void ReadMaxVal(TPxMInput &Input) {
    if (BitCount() != 1) MaxVal = Input.Number();
  }
  // The header as the writers put it: one line for the magic, one for the
  // size, one for MaxVal where the variant has one.
  std::string Text() const {
    // Appended piece by piece: GCC 12 warns falsely about "literal" + string&&.
    std::string t = "P";
    t += std::to_string(Variant);
    t += '\n';
    t += std::to_string(Width);
    t += ' ';
    t += std::to_string(Height);
    t += '\n';
    if (BitCount() != 1) t += std::to_string(MaxVal) + "\n";
    return t;
  }
  // Binary samples of one byte, or two (most significant first) above 255.
  int32_t SampleBytes() const { return MaxVal > 255 ? 2 : 1; }
  // What the reader decodes: a picture, MaxVal 0 would divide by zero,
  // binary samples have at most two bytes.
  void CheckDecodable() const {
    if (Width == 0 || Height == 0 || MaxVal == 0 || (Binary() && MaxVal > 65535))
      Fail(PGLangStr(lsNotSupportedSubformat));
  }
};

void ReadAsciiRow(TPxMInput &Input, int32_t Variant, const TSampleScale &Scale, uint8_t *Row,
                  int32_t Width) {
  switch (Variant) {
  case 1:
    for (int32_t x = 0; x < Width; ++x)
      if (Input.Digit() == 0) gdi::SetIndex1(Row, x, 1); // white is index 1
    break;
  case 2:
    for (int32_t x = 0; x < Width; ++x)
      Row[x] = Scale(Input.Number());
    break;
  default:
    for (int32_t x = 0; x < Width; ++x, Row += 3) {
      const uint8_t r = Scale(Input.Number());
      const uint8_t g = Scale(Input.Number());
      Row[0] = Scale(Input.Number());
      Row[1] = g;
      Row[2] = r;
    }
    break;
  }
}

// Binary rows of two-byte samples (MaxVal above 255), scaled like the
// ASCII samples; whatever a short file provides is stored before the end is
// reported.
void ReadWideBinaryRow(TPxMInput &Input, int32_t Variant, const TSampleScale &Scale, uint8_t *Row,
                       int32_t Width) {
  const size_t pixelBytes = Variant == 6 ? 6 : 2;
  for (int32_t x = 0; x < Width;) {
    const size_t avail = Input.Ensure(pixelBytes);
    if (avail < pixelBytes) EndOfFile();
    const int32_t n = int32_t(std::min<size_t>(avail / pixelBytes, size_t(Width - x)));
    const uint8_t *p = Input.Data();
    if (Variant == 6) {
      uint8_t *d = Row + 3 * int64_t(x);
      for (int32_t i = 0; i < n; ++i, p += 6, d += 3) {
        d[0] = Scale(GetBE16(p + 4));
        d[1] = Scale(GetBE16(p + 2));
        d[2] = Scale(GetBE16(p));
      }
    } else {
      for (int32_t i = 0; i < n; ++i, p += 2)
        Row[x + i] = Scale(GetBE16(p));
    }
    Input.Advance(size_t(n) * pixelBytes);
    x += n;
  }
}

// Binary rows: bytes are taken straight from the input buffer; whatever a
// short file provides is stored before the end is reported.
void ReadBinaryRow(TPxMInput &Input, int32_t Variant, const TSampleScale &Scale, uint8_t *Row,
                   int32_t Width) {
  if (Variant == 6) {
    for (int32_t x = 0; x < Width;) {
      const size_t avail = Input.Ensure(3);
      if (avail < 3) EndOfFile();
      const int32_t n = int32_t(std::min<size_t>(avail / 3, size_t(Width - x)));
      const uint8_t *p = Input.Data();
      uint8_t *d = Row + 3 * int64_t(x);
      if (Scale.Identity()) {
        SwapRedBlue(p, d, size_t(n));
      } else {
        for (int32_t i = 0; i < n; ++i, p += 3, d += 3) {
          d[0] = Scale(p[2]);
          d[1] = Scale(p[1]);
          d[2] = Scale(p[0]);
        }
      }
      Input.Advance(size_t(n) * 3);
      x += n;
    }
    return;
  }
  const size_t count = Variant == 4 ? (size_t(Width) + 7) / 8 : size_t(Width);
  for (size_t done = 0; done < count;) {
    const size_t avail = Input.Ensure(1);
    if (avail == 0) EndOfFile();
    const size_t n = std::min(avail, count - done);
    const uint8_t *p = Input.Data();
    uint8_t *d = Row + done;
    if (Variant == 4) {
      for (size_t i = 0; i < n; ++i)
        d[i] = uint8_t(~p[i]);
    } else if (Scale.Identity()) {
      std::memcpy(d, p, n);
    } else {
      for (size_t i = 0; i < n; ++i)
        d[i] = Scale(p[i]);
    }
    Input.Advance(n);
    done += n;
  }
}

// ---- writing

struct TDecimal {
  char Text[4];
  uint8_t Length;
};

struct TDecimalTable {
  TDecimal Entry[256];
  TDecimalTable() {
    for (int v = 0; v < 256; ++v) {
      TDecimal &d = Entry[v];
      std::memset(d.Text, 0, sizeof d.Text);
      const std::string s = std::to_string(v);
      std::memcpy(d.Text, s.data(), s.size());
      d.Length = uint8_t(s.size());
    }
  }
};
const TDecimalTable Decimals;

// Appends the decimal text of V at P (4 bytes of room) and returns the end.
inline char *PutDecimal(char *P, uint8_t V) {
  std::memcpy(P, Decimals.Entry[V].Text, 4);
  return P + Decimals.Entry[V].Length;
}

// Writes one row as text: Emit(P, X) puts pixel X at P (at most
// MaxPixelBytes, separator excluded) and returns the end; every pixel is
// followed by a space, the last one by a line feed.
template <class TEmit>
void WriteTextRow(TBufferedWriter &Out, int32_t Width, size_t MaxPixelBytes, TEmit &&Emit) {
  const int32_t chunk = int32_t(32768 / (MaxPixelBytes + 1));
  for (int32_t x0 = 0; x0 < Width; x0 += chunk) {
    const int32_t x1 = std::min(Width, x0 + chunk);
    char *start = reinterpret_cast<char *>(Out.Reserve(size_t(chunk) * (MaxPixelBytes + 1) + 4));
    char *p = start;
    for (int32_t x = x0; x < x1; ++x) {
      p = Emit(p, x);
      *p++ = ' ';
    }
    if (x1 == Width) p[-1] = '\n';
    Out.Commit(size_t(p - start));
  }
}

// Writes one row of binary bytes produced by Emit(P, X) (BytesPerPixel each).
template <class TEmit>
void WriteBinaryRow(TBufferedWriter &Out, int32_t Width, size_t BytesPerPixel, TEmit &&Emit) {
  const int32_t chunk = int32_t(32768 / BytesPerPixel);
  for (int32_t x0 = 0; x0 < Width; x0 += chunk) {
    const int32_t x1 = std::min(Width, x0 + chunk);
    uint8_t *start = Out.Reserve(size_t(chunk) * BytesPerPixel);
    uint8_t *p = start;
    for (int32_t x = x0; x < x1; ++x)
      p = Emit(p, x);
    Out.Commit(size_t(p - start));
  }
}

void WritePBMRow(TBufferedWriter &Out, const uint8_t *Row, int32_t Width, int32_t BitCount,
                 bool Binary) {
  if (!Binary) {
    WriteTextRow(Out, Width, 1, [&](char *p, int32_t x) {
      *p = gdi::GetIndex(Row, x, BitCount) == 0 ? '1' : '0';
      return p + 1;
    });
    return;
  }
  const int32_t bytes = (Width + 7) / 8;
  for (int32_t i0 = 0; i0 < bytes; i0 += 32768) {
    const int32_t i1 = std::min(bytes, i0 + 32768);
    uint8_t *d = Out.Reserve(size_t(i1 - i0));
    if (BitCount == 1) {
      for (int32_t i = i0; i < i1; ++i)
        d[i - i0] = uint8_t(~Row[i]);
    } else {
      // A wider graphic with a black-and-white palette: black is index 0.
      std::memset(d, 0, size_t(i1 - i0));
      const int32_t x1 = std::min(Width, i1 * 8);
      for (int32_t x = i0 * 8; x < x1; ++x)
        if (gdi::GetIndex(Row, x, BitCount) == 0) gdi::SetIndex1(d, x - i0 * 8, 1);
    }
    Out.Commit(size_t(i1 - i0));
  }
}

void WritePGMRow(TBufferedWriter &Out, const uint8_t *Row, int32_t Width, int32_t BitCount,
                 bool Binary) {
  if (Binary && BitCount == 8) {
    Out.Write(Row, size_t(Width));
  } else if (Binary) {
    WriteBinaryRow(Out, Width, 1, [&](uint8_t *p, int32_t x) {
      *p = gdi::GetIndex(Row, x, BitCount);
      return p + 1;
    });
  } else {
    WriteTextRow(Out, Width, 3, [&](char *p, int32_t x) {
      return PutDecimal(p, gdi::GetIndex(Row, x, BitCount));
    });
  }
}

void WritePPMRow(TBufferedWriter &Out, const uint8_t *Row, int32_t Width, bool Binary) {
  if (Binary) {
    constexpr int32_t chunk = 32768 / 3; // pixels per reservation, as WriteBinaryRow
    for (int32_t x0 = 0; x0 < Width; x0 += chunk) {
      const int32_t n = std::min(Width - x0, chunk);
      SwapRedBlue(Row + 3 * int64_t(x0), Out.Reserve(size_t(n) * 3), size_t(n));
      Out.Commit(size_t(n) * 3);
    }
  } else {
    WriteTextRow(Out, Width, 11, [&](char *p, int32_t x) {
      const uint8_t *s = Row + 3 * int64_t(x);
      p = PutDecimal(p, s[2]);
      *p++ = ' ';
      p = PutDecimal(p, s[1]);
      *p++ = ' ';
      return PutDecimal(p, s[0]);
    });
  }
}

} // namespace

// ---- readers

TPxMFileFormatReader::TPxMFileFormatReader() {
  FDetectsByContent = true;
}

void TPxMFileFormatReader::Read(TStream &Stream, TPixelGraphic &Graphic, int32_t Index) {
  if (Index != 0) throw EPGPxMFileFormatReader("PxM: " + PGLangStrS1(lsInvalid, "Index"));
  Graphic.SetGamma(DefaultGamma);
  TBufferedReader in(Stream);
  TPxMInput input(in);
  TPxMHeader h = TPxMHeader::ReadMagic(input);
  const TColorRes res = h.ColorRes();
  Graphic.SetSize(0, 0, res);
  if (res == cr1Bit) Graphic.SetPaletteIdent(pBlackWhite);
  if (res == cr8Bit) Graphic.SetPaletteIdent(pGray256);
  h.ReadSize(input);
  h.ReadMaxVal(input);
  h.CheckDecodable();
  CheckDIBSize(h.Width, h.Height, BitCountOf(res));
  Graphic.SetSize(int32_t(h.Width), int32_t(h.Height), res);

  const int32_t variant = h.Variant;
  const bool binary = h.Binary();
  const uint32_t maxVal = h.MaxVal;
  const TSampleScale scale(res == cr1Bit ? 1 : maxVal);
  uint8_t *bits = Graphic.Bits();
  const int32_t rowSize = Graphic.RowSize();
  const int32_t w = int32_t(h.Width), height = int32_t(h.Height);
  TProgressScope progress(Graphic, this);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t *row = bits + int64_t(height - 1 - y) * rowSize;
    if (binary && h.SampleBytes() == 2)
      ReadWideBinaryRow(input, variant, scale, row, w);
    else if (binary)
      ReadBinaryRow(input, variant, scale, row, w);
    else
      ReadAsciiRow(input, variant, scale, row, w);
    if (progress.Aborted(y, height)) break;
  }
}

void TPxMFileFormatReader::GetInfo(TStream &Stream, int32_t Index, std::string &SubFormat,
                                   std::string &Details, int32_t &Width, int32_t &Height,
                                   std::string &Colors, int32_t &BitCount, int32_t &ImageCount) {
  TFileFormatReader::GetInfo(Stream, Index, SubFormat, Details, Width, Height, Colors, BitCount,
                             ImageCount);
  if (Index != 0) Fail(PGLangStrS1(lsInvalidValueFor, "Index"));
  TBufferedReader in(Stream);
  TPxMInput input(in);
  TPxMHeader h = TPxMHeader::ReadMagic(input);
  SubFormat = h.Binary() ? "Binary" : "ASCII";
  BitCount = h.BitCount();
  h.ReadSize(input); // MaxVal is not needed
  Width = int32_t(std::min<uint32_t>(h.Width, INT32_MAX));
  Height = int32_t(std::min<uint32_t>(h.Height, INT32_MAX));
  Colors = BitCount == 24 ? "16.7M" : BitCount == 8 ? "256" : "2";
}

TPBMFileFormatReader::TPBMFileFormatReader() {
  FExtension = "pbm";
  FDescription = "Portable Bitmap";
}
bool TPBMFileFormatReader::MatchesSignature(const uint8_t Header[17]) const {
  return Header[0] == 'P' && (Header[1] == '1' || Header[1] == '4');
}

TPGMFileFormatReader::TPGMFileFormatReader() {
  FExtension = "pgm";
  FDescription = "Portable Graymap";
}
bool TPGMFileFormatReader::MatchesSignature(const uint8_t Header[17]) const {
  return Header[0] == 'P' && (Header[1] == '2' || Header[1] == '5');
}

TPPMFileFormatReader::TPPMFileFormatReader() {
  FExtension = "ppm";
  FDescription = "Portable Pixelmap";
}
bool TPPMFileFormatReader::MatchesSignature(const uint8_t Header[17]) const {
  return Header[0] == 'P' && (Header[1] == '3' || Header[1] == '6');
}

// ---- writers

void TPXMFileFormatWriter::Write(TStream &Stream, TPixelGraphic &Graphic) {
  const std::string &ext = GetExtension();
  const int32_t kind = ext == "pbm" ? 1 : ext == "pgm" ? 2 : ext == "ppm" ? 3 : 0;
  if (kind == 0) throw EPGPxMFileFormatWriter(Prefix + PGLangStrS1(lsUnknownFileExtension, ext));
  const int32_t width = Graphic.GetWidth(), height = Graphic.GetHeight();
  if (width <= 0 || height <= 0 || Graphic.GetEmpty())
    throw EPGPxMFileFormatWriter(Prefix + PGLangStr(lsWidthOrHeightZero));
  const TColorRes res = Graphic.GetColorRes();
  const TPaletteIdent ident = Graphic.GetPaletteIdent();
  if (kind == 1 && res != cr1Bit && ident != pBlackWhite)
    throw EPGPxMFileFormatWriter("PBM: " + PGLangStr(lsInvalidColorResolution));
  if (kind == 2 && res != cr8Bit && ident != pGray256)
    throw EPGPxMFileFormatWriter("PGM: " + PGLangStr(lsInvalidColorResolution));
  if (kind == 3 && res != cr24Bit)
    throw EPGPxMFileFormatWriter("PPM: " + PGLangStr(lsInvalidColorResolution));

  const bool binary = PxMWriteBinary;
  TBufferedWriter out(Stream);
  TPxMHeader h;
  h.Variant = kind + (binary ? 3 : 0);
  h.Width = uint32_t(width);
  h.Height = uint32_t(height);
  h.MaxVal = 255;
  const std::string header = h.Text();
  out.Write(header.data(), header.size());

  TProgressScope progress(Graphic, &Graphic);
  const uint8_t *bits = Graphic.Bits();
  const int32_t rowSize = Graphic.RowSize();
  const int32_t bitCount = Graphic.BitCount();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t *row = bits + int64_t(height - 1 - y) * rowSize;
    switch (kind) {
    case 1:
      WritePBMRow(out, row, width, bitCount, binary);
      break;
    case 2:
      WritePGMRow(out, row, width, bitCount, binary);
      break;
    default:
      WritePPMRow(out, row, width, binary);
      break;
    }
    progress.Aborted(y, height); // a save is not cancelled half-way
  }
  out.Flush();
}

TPBMFileFormatWriter::TPBMFileFormatWriter() {
  FExtension = "pbm";
  FDescription = "Portable Bitmap";
  FCanWriteResolutions = {wrBlackWhite};
}

TPGMFileFormatWriter::TPGMFileFormatWriter() {
  FExtension = "pgm";
  FDescription = "Portable Graymap";
  FCanWriteResolutions = {wrGray256};
}

TPPMFileFormatWriter::TPPMFileFormatWriter() {
  FExtension = "ppm";
  FDescription = "Portable Pixelmap";
  FCanWriteResolutions = {wrTrueColor};
}
