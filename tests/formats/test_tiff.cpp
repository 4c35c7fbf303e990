// TIFF: files made by hand byte for byte, by libtiff's tools and ImageMagick,
// the public libtiff test images, our writer's output as libtiff sees it,
// PackBits both ways, the directory chain, and every refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include "FormatTestUtil.h"
#include "TestUtil.h"
#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/formats/FormatUtil.h"
#include "pgraphic/formats/TIFF.h"
#include "pgraphic/formats/TIFFDecoders.h"
#include "pgraphic/formats/TIFFPackBits.h"

using namespace fmttest;

namespace {

// Builds a TIFF file: header, one directory at offset 8, the values that do
// not fit into their entries, then the strips.
struct TTiffBuilder {
  // Picks the byte order for the whole file: Build writes MM or II into the first two bytes from
  // it, and Put16 and Put32 branch on it, so a single flag turns the same picture into its other
  // byte order.
  bool MM = false;
  // One directory entry before it is laid out. Count is kept apart from Values so that AddRaw can
  // claim any number of values, while Add derives it from the vector and the two agree.
  struct TTag {
    uint16_t Tag, Type;
    uint32_t Count;
    std::vector<uint32_t> Values;
    bool Raw = false; // Values[0] is the raw value field
  };
  // Entries are written in the order they were added. Build does not sort them and appends the
  // strip entries last, so these directories are not in ascending tag order, and adding a tag
  // twice gives two entries.
  std::vector<TTag> Tags;
  // The raw bytes of each strip, already compressed if the test wants that. They land at the end
  // of the file in this order, one directly after the other.
  std::vector<std::vector<uint8_t>> Strips;
  // Field type of the StripOffsets entry: 4 is LONG and 3 is SHORT. The byte counts are written as
  // LONG whatever this says.
  uint16_t StripType = 4;
  // When false the strip bytes are still placed in the file, but the entries 273 and 279 are left
  // out, so a test can supply its own offsets, wrong ones or tile tables included.
  bool StripTags = true;

  TTiffBuilder &Add(uint16_t Tag, uint16_t Type, std::vector<uint32_t> Values) {
    // The count has to be read before the vector is moved from. A braced list is evaluated from
    // left to right, which guarantees that; the same arguments in a plain function call would have
    // no fixed order.
    Tags.push_back({Tag, Type, uint32_t(Values.size()), std::move(Values)});
    return *this;
  }
  // An entry with a count and value field as given, whatever they claim.
  TTiffBuilder &AddRaw(uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Field) {
    // The one Field value is written as 32 bits in the file's byte order and Type is not consulted
    // for its size, so it can serve as an offset that points anywhere.
    Tags.push_back({Tag, Type, Count, {Field}, true});
    return *this;
  }
  // Adds the tags a plain picture needs. SamplesPerPixel is taken from the number of bit depths,
  // so {8, 8, 8} means three samples. RowsPerStrip 0 leaves tag 278 out altogether, which the
  // missing-tag and tile tests rely on.
  TTiffBuilder &Basic(uint32_t W, uint32_t H, uint32_t Photometric, std::vector<uint32_t> Bits,
                      uint32_t RowsPerStrip, uint32_t Compression = 1) {
    Add(256, 4, {W}).Add(257, 4, {H}).Add(258, 3, Bits).Add(259, 3, {Compression});
    Add(262, 3, {Photometric}).Add(277, 3, {uint32_t(Bits.size())});
    if (RowsPerStrip) Add(278, 4, {RowsPerStrip});
    return *this;
  }

  // B must already reach to At + 1; nothing is grown here. Build allocates the whole file first
  // for that reason.
  void Put16(std::vector<uint8_t> &B, size_t At, uint32_t V) const {
    if (MM)
      PutBE16(&B[At], V);
    else
      PutLE16(&B[At], V);
  }
  void Put32(std::vector<uint8_t> &B, size_t At, uint32_t V) const {
    if (MM)
      PutBE32(&B[At], V);
    else
      PutLE32(&B[At], V);
  }
  // Bytes per value: 1 for BYTE, 2 for SHORT and 4 for anything else. A type the builder does not
  // know, such as the 5 in the refusal test, is thus stored as one 32-bit value that fits into its
  // entry.
  static int Size(uint16_t Type) { return Type == 1 ? 1 : Type == 3 ? 2 : 4; }

  // Works in two passes, because entries hold offsets to data that comes after them. The first
  // pass measures directory, outlying values and strips; the second writes into a buffer of the
  // final size. It works on a copy of Tags, so one builder can be built repeatedly and changed in
  // between.
  std::vector<uint8_t> Build() const {
    std::vector<TTag> tags = Tags;
    // Remembers where the StripOffsets entry will sit, since its values are known only after the
    // layout has been measured.
    const size_t stripTagAt = tags.size();
    if (StripTags && !Strips.empty()) {
      // The offsets go in as zeros for now. Their number is already right, and the number is what
      // decides whether the table fits into its entry or takes room behind the directory.
      tags.push_back(
          {273, StripType, uint32_t(Strips.size()), std::vector<uint32_t>(Strips.size())});
      std::vector<uint32_t> counts;
      for (const auto &s : Strips)
        counts.push_back(uint32_t(s.size()));
      tags.push_back({279, 4, uint32_t(counts.size()), counts});
    }
    // A directory is a 2-byte entry count, 12 bytes per entry and a 4-byte link to the next one.
    // Ten entries therefore take 2 + 120 + 4 = 126 bytes.
    const size_t dirSize = 2 + 12 * tags.size() + 4;
    size_t extra = 0;
    // Values of more than four bytes move behind the directory: three SHORTs need 6 bytes there,
    // two SHORTs need none. Raw entries reserve nothing, because their field may point at data
    // that does not exist.
    for (const auto &t : tags)
      if (!t.Raw && t.Count * Size(t.Type) > 4) extra += t.Count * Size(t.Type);
    size_t dataPos = 8 + dirSize + extra;
    std::vector<uint32_t> stripOffsets;
    // The first strip begins where the outlying values end. With no such values and a directory of
    // 126 bytes that is 8 + 126 = 134.
    for (const auto &s : Strips) {
      stripOffsets.push_back(uint32_t(dataPos));
      dataPos += s.size();
    }
    // Replaces the zeros by as many real offsets, so the sizes measured above still hold.
    if (StripTags && !Strips.empty()) tags[stripTagAt].Values = stripOffsets;

    std::vector<uint8_t> b(dataPos, 0);
    b[0] = b[1] = MM ? 'M' : 'I';
    Put16(b, 2, 42);
    Put32(b, 4, 8);
    // The count takes bytes 8 and 9, so entry i begins at 10 + 12 * i. Several tests below compute
    // entry positions with the same formula.
    Put16(b, 8, uint32_t(tags.size()));
    size_t extraPos = 8 + dirSize;
    for (size_t i = 0; i < tags.size(); ++i) {
      const TTag &t = tags[i];
      const size_t e = 10 + 12 * i;
      Put16(b, e, t.Tag);
      Put16(b, e + 2, t.Type);
      Put32(b, e + 4, t.Count);
      // A raw entry must not advance extraPos: no room was reserved for it in the first pass, and
      // the values of the following entries would shift.
      if (t.Raw) {
        Put32(b, e + 8, t.Values[0]);
        continue;
      }
      const int sz = Size(t.Type);
      // Small values start at the first byte of the value field in either byte order. A single
      // SHORT thus fills the first two bytes and leaves the other two zero.
      size_t at = e + 8;
      // This has to be the same test as in the measuring pass. If they differed, outlying values
      // would run into the strips or leave a gap before them.
      if (t.Count * sz > 4) {
        Put32(b, e + 8, uint32_t(extraPos));
        at = extraPos;
        extraPos += t.Count * sz;
      }
      for (uint32_t v : t.Values) {
        if (sz == 1)
          b[at] = uint8_t(v);
        else if (sz == 2)
          Put16(b, at, v);
        else
          Put32(b, at, v);
        at += sz;
      }
    }
    // A link of 0 ends the directory chain. It occupies the last four bytes of the directory,
    // which is where the loop test later patches in another address.
    Put32(b, 8 + dirSize - 4, 0);
    size_t pos = 8 + dirSize + extra;
    for (const auto &s : Strips) {
      std::copy(s.begin(), s.end(), b.begin() + int64_t(pos));
      pos += s.size();
    }
    return b;
  }
};

// Reads one picture into a new graphic. The warning action defaults to pgwaRaise, so a warning
// shows up as an exception and no test waits for a message box unless it asks for one.
std::unique_ptr<TPixelGraphic> ReadTIFF(const std::vector<uint8_t> &Bytes, int32_t Index = 0,
                                        TPGWarningAction Action = pgwaRaise) {
  auto g = std::make_unique<TPixelGraphic>();
  g->SetReadWarningAction(Action);
  TMemoryStream s(Bytes);
  TTIFFileFormatReader reader;
  reader.Read(s, *g, Index);
  return g;
}

// Turns a read into its error text for comparison. A successful read is expected to give an empty
// string, which the tables below use to mark files that load.
std::string ReadError(const std::vector<uint8_t> &Bytes, int32_t Index = 0,
                      TPGWarningAction Action = pgwaRaise) {
  return ErrorOf<EPGTIFFileFormatReader>([&] { ReadTIFF(Bytes, Index, Action); });
}

// Saves a single picture through Write. Files of several pictures are made in TwoImages with the
// separate header, image and trailer calls.
std::vector<uint8_t> WriteTIFF(TPixelGraphic &G) {
  TMemoryStream s;
  TTIFFileFormatWriter writer;
  writer.Write(s, G);
  return s.Data();
}

TInfo InfoOf(const std::vector<uint8_t> &Bytes, int32_t Index = 0) {
  return ReaderInfo<TTIFFileFormatReader>(Bytes, Index);
}

// A small RGB picture as strip bytes: pixel (x, y) = (10x, 20y, x + y).
std::vector<uint8_t> RGBRows(uint32_t W, uint32_t Y0, uint32_t Y1) {
  // Covers the rows from Y0 up to but not including Y1, with y counted in the whole picture. A
  // picture cut into strips is therefore RGBRows(W, 0, 3) followed by RGBRows(W, 3, 5), and the
  // colours run on without a break.
  std::vector<uint8_t> d;
  for (uint32_t y = Y0; y < Y1; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      d.push_back(uint8_t(10 * x));
      d.push_back(uint8_t(20 * y));
      d.push_back(uint8_t(x + y));
    }
  return d;
}

// Takes the size from the graphic, so it checks colours only. ASSERT_EQ leaves just this helper on
// the first wrong pixel, which keeps a broken picture from flooding the log; the calling test goes
// on.
void ExpectRGBRows(TPixelGraphic &G) {
  for (int32_t y = 0; y < G.GetHeight(); ++y)
    for (int32_t x = 0; x < G.GetWidth(); ++x)
      ASSERT_EQ(G.GetPixel(x, y), RGBColor(10 * x, 20 * y, x + y)) << x << "," << y;
}

// The colours libtiff's own RGBA interface gives a file (tiff2rgba), read
// back through ImageMagick from the uncompressed RGBA file it writes.
bool LibtiffRGB(const std::string &File, std::vector<uint32_t> &RGB) {
  const std::string out = File + ".rgba.tif";
  // The option -n drops the alpha channel, so the three samples per pixel asked for next are all
  // there is. The output is put beside the input, so File has to lie in a directory that may be
  // written to.
  return RunQuiet("tiff2rgba -c none -n '" + File + "' '" + out + "'") &&
         MagickSamples(out, "rgb", 8, RGB);
}

// The graphic's colours against ImageMagick's reading of the same file,
// blended over Background where the file has alpha.
bool MagickRGBOver(const std::string &File, TColor Background, std::vector<uint32_t> &RGB) {
  // The longest text is rgb(255,255,255), 16 characters and the terminator, which fits well into
  // 32 bytes.
  char bg[32];
  std::snprintf(bg, sizeof bg, "rgb(%u,%u,%u)", GetRValue(Background), GetGValue(Background),
                GetBValue(Background));
  const std::string flat = File + ".flat.ppm";
  return RunQuiet(Magick() + " '" + File + "' -background '" + bg + "' -alpha remove -alpha off " +
                  "-depth 8 '" + flat + "'") &&
         MagickSamples(flat, "rgb", 8, RGB);
}

// LibtiffRGB of a file with alpha, blended over Background.
bool LibtiffRGBOver(const std::string &File, TColor Background, std::vector<uint32_t> &RGB) {
  const std::string out = File + ".rgba.tif";
  std::vector<uint32_t> rgba;
  // Without -n the tool keeps alpha as a fourth sample, which the blend below needs. If the tool
  // or the reading back fails, RGB is left as it was and the caller's ASSERT_TRUE reports it.
  if (!RunQuiet("tiff2rgba -c none '" + File + "' '" + out + "'") ||
      !MagickSamples(out, "rgba", 8, rgba))
    return false;
  const uint32_t bg[3] = {GetRValue(Background), GetGValue(Background), GetBValue(Background)};
  RGB.clear();
  // A weighted mean in whole numbers, where adding 127 rounds to the nearest value. Sample 100
  // with alpha 128 over background 200 gives (100 * 128 + 200 * 127 + 127) / 255 = 38327 / 255 =
  // 150.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      RGB.push_back((rgba[i + c] * rgba[i + 3] + bg[c] * (255 - rgba[i + 3]) + 127) / 255);
  return true;
}

// Binds a TRestore to each global TIFF option that the tests change. Tests declare it before their
// first assignment, so that settings made for one test do not reach the next, even when an ASSERT
// leaves the test early.
struct TTIFFOptionsGuard {
  TRestore<bool> A{TIFFReadAllImages}, B{TIFFWriteCMYK}, C{TIFFWhiteIsZero}, D{TIFFMotorolaOrder};
  TRestore<int32_t> E{TIFFMaxImages}, F{TIFFCompression}, G{TIFFResolutionUnit};
  TRestore<TTIFFRational> H{TIFFXResolution}, I{TIFFYResolution};
};

} // namespace

// ---- signature

TEST(TIFFSignature, BothByteOrdersAndNothingElse) {
  TTIFFileFormatReader r;
  struct {
    std::vector<uint8_t> Head;
    // The byte order mark and the 42 have to agree: II goes with 2A 00 and MM with 00 2A. The
    // refused rows swap the number, mix the two letters or use the letters of a bitmap file.
    bool Match;
  } cases[] = {{{0x49, 0x49, 0x2A, 0x00}, true},  {{0x4D, 0x4D, 0x00, 0x2A}, true},
               {{0x49, 0x49, 0x00, 0x2A}, false}, {{0x4D, 0x4D, 0x2A, 0x00}, false},
               {{0x49, 0x4D, 0x2A, 0x00}, false}, {{0x42, 0x4D, 0x2A, 0x00}, false}};
  for (const auto &c : cases) {
    // The header is handed over as a buffer longer than the four bytes that matter; the rest is
    // zero so that it cannot influence the result.
    uint8_t h[17] = {};
    std::copy(c.Head.begin(), c.Head.end(), h);
    EXPECT_EQ(r.MatchesSignature(h), c.Match);
  }
  // The long extension has a reader class of its own, spelled with one more F.
  EXPECT_EQ(TTIFFFileFormatReader().GetExtension(), "tiff");
  EXPECT_EQ(r.GetDescription(), "Tagged Image File Format");
}

// ---- hand-made files

TEST(TIFFRead, BigEndianRGBInOneStrip) {
  TTiffBuilder b;
  b.MM = true;
  // With MM set, the header, the entries and the three bit depths stored behind the directory are
  // all big-endian. The 8-bit samples have no byte order, so the strip is the same as in a
  // little-endian file.
  b.Basic(5, 3, 2, {8, 8, 8}, 3);
  b.Strips = {RGBRows(5, 0, 3)};
  auto g = ReadTIFF(b.Build());
  EXPECT_EQ(g->GetColorRes(), cr24Bit);
  ExpectRGBRows(*g);
}

TEST(TIFFRead, TwoShortStripOffsetsInsideTheEntry) {
  for (bool mm : {false, true}) {
    TTiffBuilder b;
    b.MM = mm;
    b.StripType = 3; // two SHORTs fit into the entry itself
    b.Basic(4, 5, 2, {8, 8, 8}, 3);
    // Five rows at three per strip make (5 + 3 - 1) / 3 = 2 strips, the second with just two rows.
    // A SHORT offset in the entry is left-justified, so a reader taking the field as one LONG
    // would get both offsets mixed together.
    b.Strips = {RGBRows(4, 0, 3), RGBRows(4, 3, 5)};
    auto g = ReadTIFF(b.Build());
    ExpectRGBRows(*g);
  }
}

TEST(TIFFRead, RGBWithAnExtraSampleIgnoresIt) {
  TTiffBuilder b;
  // Four samples under an RGB photometric, and no ExtraSamples entry to say the fourth is alpha.
  // The reader has to step over it: pixel 1 begins at byte 4, not at byte 3.
  b.Basic(2, 1, 2, {8, 8, 8, 8}, 1);
  b.Strips = {{1, 2, 3, 99, 4, 5, 6, 77}};
  auto g = ReadTIFF(b.Build());
  EXPECT_EQ(g->GetPixel(0, 0), RGBColor(1, 2, 3));
  EXPECT_EQ(g->GetPixel(1, 0), RGBColor(4, 5, 6));
}

TEST(TIFFRead, CMYKSubtractsBlackAndClampsAtZero) {
  TTiffBuilder b;
  b.Basic(3, 1, 5, {8, 8, 8, 8}, 1);
  // Each colour is 255 - ink - black, not below 0. The second pixel gives 255 - 100 - 20 = 135,
  // then 185 and 235. In the third, red and green would be -45 and -95 and stop at 0, while blue
  // is 255 - 10 - 100 = 145.
  b.Strips = {{0, 0, 0, 0, /**/ 100, 50, 0, 20, /**/ 200, 250, 10, 100}};
  auto g = ReadTIFF(b.Build());
  EXPECT_EQ(g->GetPixel(0, 0), RGBColor(255, 255, 255));
  EXPECT_EQ(g->GetPixel(1, 0), RGBColor(135, 185, 235));
  EXPECT_EQ(g->GetPixel(2, 0), RGBColor(0, 0, 145));
}

TEST(TIFFRead, GreyAndBilevelWithBothPhotometrics) {
  // Row holds packed samples, high bits first: 0xA0 starts with the bits 1, 0, 1, and 0x1F 0x70
  // holds the nibbles 1, 15, 7. Under WhiteIsZero the reader turns values round to keep the
  // standard grey palettes, so 4-bit 1, 15, 7 become 14, 0, 8.
  struct {
    uint32_t Bits, Photometric;
    std::vector<uint8_t> Row;
    TColorRes Res;
    TPaletteIdent Ident;
    std::vector<uint32_t> Pixels;
  } cases[] = {
      {1, 1, {0xA0}, cr1Bit, pBlackWhite, {1, 0, 1}},
      {1, 0, {0xA0}, cr1Bit, pBlackWhite, {0, 1, 0}}, // WhiteIsZero: white is index 1
      {1, 3, {0xA0}, cr1Bit, pBlackWhite, {1, 0, 1}}, // palette bilevel reads as black/white
      {4, 1, {0x1F, 0x70}, cr4Bit, pGray16, {1, 15, 7}},
      {4, 0, {0x1F, 0x70}, cr4Bit, pGray16, {14, 0, 8}},
      {8, 1, {0, 128, 255}, cr8Bit, pGray256, {0, 128, 255}},
      {8, 0, {0, 128, 255}, cr8Bit, pGray256, {255, 127, 0}},
  };
  for (const auto &c : cases) {
    TTiffBuilder b;
    b.Basic(3, 1, c.Photometric, {c.Bits}, 1);
    b.Strips = {c.Row};
    auto g = ReadTIFF(b.Build());
    EXPECT_EQ(g->GetColorRes(), c.Res);
    EXPECT_EQ(g->GetPaletteIdent(), c.Ident);
    for (int32_t x = 0; x < 3; ++x)
      EXPECT_EQ(g->GetPixel(x, 0), c.Pixels[size_t(x)]) << c.Bits << "/" << c.Photometric;
  }
}

TEST(TIFFRead, PaletteFromColorMapHighBytes) {
  TTiffBuilder b;
  b.Basic(2, 1, 3, {4}, 1);
  // A ColorMap for 4 bits has 3 * 16 values of 16 bits: all reds, then all greens, then all blues.
  // Entry i is thus spread over i, 16 + i and 32 + i, not stored as a triple.
  std::vector<uint32_t> map(48, 0);
  map[0] = 0x1234;      // red 0
  map[16 + 0] = 0xFF00; // green 0
  map[32 + 0] = 0x80FF; // blue 0
  map[15] = 0xFFFF;
  map[16 + 15] = 0x0100;
  map[32 + 15] = 0x7F00;
  b.Add(320, 3, map);
  // One byte carries both pixels, the left one in the high nibble: index 0, then index 15. These
  // are the first and last colours of the map, so a wrong offset into any of the three parts would
  // show.
  b.Strips = {{0x0F}};
  auto g = ReadTIFF(b.Build());
  ASSERT_EQ(g->PaletteCount(), 16);
  // Only the high byte of each value counts: 0x1234 becomes 0x12 and 0x80FF becomes 0x80, without
  // rounding up.
  EXPECT_EQ(g->GetPaletteEntry(0), RGBColor(0x12, 0xFF, 0x80));
  EXPECT_EQ(g->GetPaletteEntry(15), RGBColor(0xFF, 0x01, 0x7F));
  EXPECT_EQ(g->GetPixel(0, 0), 0u);
  EXPECT_EQ(g->GetPixel(1, 0), 15u);
}

TEST(TIFFRead, PackBitsAcrossStrips) {
  // Rows of 6 bytes: a run, a literal and the -128 no-op.
  const std::vector<uint8_t> strip1 = {0xFE, 7, 0x02, 1, 2, 3, /**/ 0x80, 0x05, 9, 8, 7, 6, 5, 4};
  // A control byte n above 128 repeats the next byte 257 - n times, so 0xFB stands for six copies.
  // In the first strip 0xFE gives three copies of 7, and 0x02 announces three literal bytes, which
  // together fill the row.
  const std::vector<uint8_t> strip2 = {0xFB, 0xAA};
  TTiffBuilder b;
  // Three rows at two per strip leave one row for the second strip. The decoder has to start
  // afresh there, at the strip's own offset.
  b.Basic(6, 3, 1, {8}, 2, 32773);
  b.Strips = {strip1, strip2};
  auto g = ReadTIFF(b.Build());
  const uint8_t expect[3][6] = {
      {7, 7, 7, 1, 2, 3}, {9, 8, 7, 6, 5, 4}, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(g->GetPixel(x, y), expect[y][x]);
}

TEST(TIFFRead, DataAfterALeadingOffsetInTheStream) {
  // Offsets count from where the TIFF data begins, not from the stream's start.
  TTiffBuilder b;
  b.Basic(3, 2, 2, {8, 8, 8}, 2);
  b.Strips = {RGBRows(3, 0, 2)};
  // The filler is not zero, so a reader that took offsets from the start of the stream would meet
  // bytes that make no valid directory.
  std::vector<uint8_t> bytes(37, 0xEE);
  const auto tiff = b.Build();
  bytes.insert(bytes.end(), tiff.begin(), tiff.end());
  TMemoryStream s(bytes);
  // The reader begins at the stream's current position, so this must be set before Read. The
  // offset 8 in the TIFF header then means byte 45 of the stream.
  s.SetPosition(37);
  TPixelGraphic g;
  g.SetReadWarningAction(pgwaRaise);
  TTIFFileFormatReader().Read(s, g, 0);
  ExpectRGBRows(g);
}

TEST(TIFFRead, StripCountMustMatchUnlessThereIsOneStrip) {
  TTiffBuilder b;
  // Four rows at two per strip need (4 + 2 - 1) / 2 = 2 strips, but three are given. With more
  // than one strip this is an error in its own right, not the warning of the next test.
  b.Basic(2, 4, 1, {8}, 2);
  b.Strips = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9}};
  EXPECT_EQ(ReadError(b.Build()),
            "TIFF: NumStripOffsets<>(ImageLength+RowsPerStrip-1) div RowsPerStrip");
}

TEST(TIFFRead, OneStripWithTooSmallRowsPerStripFollowsTheWarningSetting) {
  TTiffBuilder b;
  // One row per strip would need four strips for four rows, yet the single strip holds all of
  // them. The picture can still be read in full, so the reader warns and the action decides what
  // follows.
  b.Basic(2, 4, 1, {8}, 1);
  b.Strips = {{1, 2, 3, 4, 5, 6, 7, 8}};
  const auto bytes = b.Build();
  const std::string text = "NumStripOffsets<>(ImageLength+RowsPerStrip-1) div RowsPerStrip";
  // For each action: what the user answers, whether the picture loads, and how many boxes appear.
  // An OK-only box merely announces the failure; just the box with a Cancel button lets the user
  // go on.
  struct {
    TPGWarningAction Action;
    bool Answer;
    bool Loads;
    int Boxes;
  } cases[] = {{pgwaIgnore, BoxOK, true, 0},
               {pgwaOKBox, BoxOK, false, 1},
               {pgwaOKCancelBox, BoxOK, true, 1},
               {pgwaOKCancelBox, BoxCancel, false, 1},
               {pgwaRaise, BoxOK, false, 0}};
  for (const auto &c : cases) {
    // Stands in for the message box, answering with c.Answer and recording what was shown. It is
    // made anew for each case, so Calls starts again from zero.
    TBoxAnswerer box(c.Answer);
    // The box count is checked after this one read. The second read further down, made for the
    // pixels, may raise a box of its own and so has to come after those checks.
    const std::string err = ReadError(bytes, 0, c.Action);
    EXPECT_EQ(err, c.Loads ? "" : "TIFF: " + text) << int(c.Action);
    EXPECT_EQ(box.Calls, c.Boxes);
    if (c.Boxes) {
      EXPECT_EQ(box.Caption, "TIFF-Warning");
      EXPECT_EQ(box.Text, text);
      EXPECT_EQ(box.WithCancel, c.Action != pgwaOKBox);
    }
    if (c.Loads) {
      auto g = ReadTIFF(bytes, 0, c.Action);
      // The strip counts up from 1 in rows of two, so the right-hand pixel of row y is 2 * y + 2:
      // 2, 4, 6, 8.
      for (int y = 0; y < 4; ++y)
        EXPECT_EQ(g->GetPixel(1, y), uint32_t(2 * y + 2));
    }
  }
}

TEST(TIFFRead, Refusals) {
  // Starts from a valid 2 x 2 picture and lets Edit spoil one thing. That way the expected message
  // can be traced to that change; an Edit that does nothing yields the intact file.
  const auto rgb = [](auto Edit) {
    TTiffBuilder b;
    b.Basic(2, 2, 2, {8, 8, 8}, 2);
    b.Strips = {RGBRows(2, 0, 2)};
    Edit(b);
    return b.Build();
  };
  // Removes the old entry before adding the new one, since Add alone would leave two entries with
  // the same tag. The new one goes to the end of the list.
  const auto retag = [](TTiffBuilder &B, uint16_t Tag, uint16_t Type, std::vector<uint32_t> V) {
    std::erase_if(B.Tags, [&](const auto &t) { return t.Tag == Tag; });
    B.Add(Tag, Type, std::move(V));
  };
  // Several cases could fail more than one check, so the messages also pin down the order of the
  // checks. Moving a check in the reader can change which text a file gets.
  struct {
    const char *Name;
    std::vector<uint8_t> Bytes;
    std::string Message;
  } cases[] = {
      {"not TIFF", {'I', 'X', 42, 0, 8, 0, 0, 0}, "TIFF: Not a TIF file"},
      {"not 42", {'I', 'I', 43, 0, 8, 0, 0, 0}, "TIFF: Not a TIF file"},
      {"short header", {'I', 'I', 42}, "TIFF: Not a TIF file"},
      {"planar 3", rgb([&](auto &b) { b.Add(284, 3, {3}); }), "TIFF: PlanarConfiguration invalid"},
      {"2 samples", rgb([&](auto &b) { retag(b, 277, 3, {2}); }), "TIFF: Invalid SamplesPerPixel"},
      {"bits count", rgb([&](auto &b) {
         // SamplesPerPixel stays at 3 while just two bit depths are listed. This is a mismatch
         // between two tags, and it has a message of its own.
         retag(b, 258, 3, {8, 8});
       }),
       "TIFF: Invalid count of SamplesPerPixel"},
      {"12-bit RGB", rgb([&](auto &b) {
         retag(b, 258, 3, {12, 12, 12});
       }),
       "TIFF: Invalid SamplesPerPixel"},
      {"RGB photometric 1", rgb([&](auto &b) { retag(b, 262, 3, {1}); }),
       "TIFF: Invalid SamplesPerPixel"},
      {"CMYK of 3", rgb([&](auto &b) { retag(b, 262, 3, {5}); }), "TIFF: Invalid SamplesPerPixel"},
      {"no rows per strip, 2 strips",
       [] {
         // RowsPerStrip 0 makes Basic omit the tag. With a single strip the rows could be taken as
         // all in one, but two strips leave their division unknown.
         TTiffBuilder b;
         b.Basic(2, 2, 1, {8}, 0);
         b.Strips = {{1, 2}, {3, 4}};
         return b.Build();
       }(),
       "TIFF: Invalid RowsPerStrip"},
      {"field type 5", rgb([&](auto &b) { retag(b, 259, 5, {1}); }),
       "TIFF: Unsupported field Type: 5"},
      {"CCITT", rgb([&](auto &b) { retag(b, 259, 3, {2}); }),
       "TIFF: Unsupported compression CCITT 1D"},
      {"G3", rgb([&](auto &b) { retag(b, 259, 3, {3}); }),
       "TIFF: Unsupported compression Group 3 Fax"},
      {"G4", rgb([&](auto &b) { retag(b, 259, 3, {4}); }),
       "TIFF: Unsupported compression Group 4 Fax"},
      {"JPEG", rgb([&](auto &b) { retag(b, 259, 3, {6}); }), "TIFF: Unsupported compression JPEG"},
      {"compression 9", rgb([&](auto &b) { retag(b, 259, 3, {9}); }),
       "TIFF: Unsupported compression 9"},
      {"index 1 without the walk", rgb([](auto &) {}), "TIFF: Index invalid"},
      {"height 0", rgb([&](auto &b) { retag(b, 257, 4, {0}); }), "TIFF: Width = 0 or Height = 0"},
      {"width 0", rgb([&](auto &b) { retag(b, 256, 4, {0}); }), "TIFF: Width = 0 or Height = 0"},
      {"no strips", rgb([](auto &b) { b.StripTags = false; }), "TIFF: StripOffsets invalid"},
      {"strip beyond the file", rgb([&](auto &b) {
         // The builder's own strip entries are switched off, so this offset is the one the reader
         // sees. The count of one strip is right, and the position is what gets refused.
         b.StripTags = false;
         b.Add(273, 4, {100000});
       }),
       "TIFF: StripOffsets invalid"},
      {"strip table beyond the file", rgb([&](auto &b) {
         b.StripTags = false;
         b.Add(278, 4, {1});
         // Two strips for two rows at one row per strip, so the count passes and the check of the
         // table's position is reached. Two LONGs do not fit into the entry, so the field is taken
         // as an offset, far beyond the file.
         b.AddRaw(273, 4, 2, 0x7FFFFFF0);
       }),
       "TIFF: StripOffsets invalid"},
      // A table that claims a billion strips is refused before anything is
      // allocated for it.
      {"huge strip table", rgb([&](auto &b) {
         b.StripTags = false;
         // 0x3FFFFFFF LONGs would fill 4 bytes short of 4 GiB. The count disagrees with the
         // picture's height, so the case is settled without looking at the table at all.
         b.AddRaw(273, 4, 0x3FFFFFFF, 16);
       }),
       "TIFF: NumStripOffsets<>(ImageLength+RowsPerStrip-1) div RowsPerStrip"},
      {"huge strip table that matches", rgb([&](auto &b) {
         b.StripTags = false;
         // Here the count does match: 200,000,000 rows of one row per strip. A 1-pixel row of 1
         // bit is padded to 4 bytes, hence the 800 MB. What remains to refuse the file is that a
         // table of 800 MB cannot lie within it.
         retag(b, 256, 4, {1});
         retag(b, 257, 4, {200000000}); // an 800 MB graphic would pass
         retag(b, 278, 4, {1});
         retag(b, 258, 3, {1});
         retag(b, 262, 3, {1});
         retag(b, 277, 3, {1});
         b.AddRaw(273, 4, 200000000, 16);
       }),
       "TIFF: StripOffsets invalid"},
      {"colour map beyond the file",
       [] {
         TTiffBuilder b;
         b.Basic(2, 1, 3, {8}, 1);
         // 768 is the right count for 8 bits, 3 * 256, so it is the position that is at fault:
         // 0x10000 is past the end of this small file.
         b.AddRaw(320, 3, 768, 0x10000);
         b.Strips = {{0, 1}};
         return b.Build();
       }(),
       "TIFF: ColorMap invalid"},
      {"palette without colour map",
       [] {
         TTiffBuilder b;
         b.Basic(2, 1, 3, {8}, 1);
         b.Strips = {{0, 1}};
         return b.Build();
       }(),
       "TIFF: ColorMap invalid"},
      {"directory beyond the file",
       {'I', 'I', 42, 0, 0xF0, 0xFF, 0, 0},
       "TIFF: ImageFileDirectory invalid"},
      {"entries beyond the file",
       {'I', 'I', 42, 0, 8, 0, 0, 0, 200, 0},
       "TIFF: ImageFileDirectory invalid"},
      {"truncated strip",
       [&] {
         // The strip still begins inside the file, so the offset check passes. The missing last
         // byte comes to light only while the rows are being read.
         auto v = rgb([](auto &) {});
         v.resize(v.size() - 1);
         return v;
       }(),
       "TIFF: Unexpected end of file"},
      {"huge picture", rgb([&](auto &b) {
         // Width, height and RowsPerStrip grow together so that the strip count still fits. At 24
         // bits the picture needs 60000 * 60000 * 3 bytes, over 10 GB, and the graphic's own
         // allocation fails; the text therefore does not carry the TIFF prefix.
         retag(b, 256, 4, {60000});
         retag(b, 257, 4, {60000});
         retag(b, 278, 4, {60000});
       }),
       "other: CreateDIBSection failed"},
  };
  // The tables are checked against the file, not against the side limits:
  // let a tall picture through those so the strip checks are what refuses.
  const int32_t oldMaxHeight = ReadMaxHeight;
  ReadMaxHeight = INT32_MAX;
  // The name of one case also selects the picture index, so renaming it in the table means
  // changing it here as well.
  for (const auto &c : cases)
    EXPECT_EQ(ReadError(c.Bytes, std::string(c.Name) == "index 1 without the walk" ? 1 : 0),
              c.Message)
        << c.Name;
  // EXPECT_EQ does not leave the test when a comparison fails, so the old limit is put back in
  // that case too.
  ReadMaxHeight = oldMaxHeight;
}

TEST(TIFFRead, PackBitsRefusals) {
  // Wraps one compressed strip into a grey picture of two rows of four bytes. The byte count entry
  // follows the strip's real length, so a short strip also ends the file.
  const auto file = [](std::vector<uint8_t> Strip) {
    TTiffBuilder b;
    b.Basic(4, 2, 1, {8}, 2, 32773);
    b.Strips = {std::move(Strip)};
    return b.Build();
  };
  // A literal of 5 into a row of 4, then a run of 5.
  EXPECT_EQ(ReadError(file({0x04, 1, 2, 3, 4, 5})),
            "TIFF (PackBits): Invalid count of bytes in row 0");
  // 0xFD repeats 1 four times and fills row 0 exactly. 0xFC then asks for five copies where row 1
  // has room for four, so the message names row 1: packets must not cross a row's end.
  EXPECT_EQ(ReadError(file({0xFD, 1, 0xFC, 2})),
            "TIFF (PackBits): Invalid count of bytes in row 1");
  // The data ends inside the second row; a -128 no-op stream ends too.
  EXPECT_EQ(ReadError(file({0xFD, 1, 0x01, 2})), "TIFF: Unexpected end of file");
  // A stream of no-ops yields no bytes at all. The decoder must keep consuming input and stop at
  // its end instead of waiting for the row to fill.
  EXPECT_EQ(ReadError(file(std::vector<uint8_t>(100, 0x80))), "TIFF: Unexpected end of file");
}

TEST(TIFFRead, OnePackBitsRuleInEveryLayout) {
  // A literal of 5 bytes where a row holds 4: refused alike in a grey row,
  // a row of 16-bit samples, planes, and bytes stored in reversed bit order.
  const std::vector<uint8_t> over = {0x04, 1, 2, 3, 4, 5};
  std::vector<uint8_t> reversed;
  for (uint8_t v : over) {
    uint8_t r = 0;
    // Bit b moves to position 7 - b, so the control byte 0x04 is stored as 0x20. With FillOrder 2
    // the reader has to turn the bytes back before it can make out the packets.
    for (int b = 0; b < 8; ++b)
      r = uint8_t(r | (((v >> b) & 1) << (7 - b)));
    reversed.push_back(r);
  }
  TTiffBuilder grey;
  grey.Basic(4, 1, 1, {8}, 1, 32773);
  grey.Strips = {over};
  TTiffBuilder wide;
  // Two samples of 16 bits again make a row of four bytes, so the same five-byte literal is one
  // too many. The limit is counted in bytes, not in samples.
  wide.Basic(2, 1, 1, {16}, 1, 32773);
  wide.Strips = {over};
  TTiffBuilder planes;
  planes.Basic(4, 1, 2, {8, 8, 8}, 1, 32773);
  // PlanarConfiguration 2 stores each colour in strips of its own. One row in three planes needs
  // three strips, and a plane's row is four bytes long.
  planes.Add(284, 3, {2});
  planes.Strips = {over, over, over};
  TTiffBuilder fill;
  fill.Basic(4, 1, 1, {8}, 1, 32773);
  fill.Add(266, 3, {2});
  fill.Strips = {reversed};
  for (TTiffBuilder *b : {&grey, &wide, &planes, &fill})
    EXPECT_EQ(ReadError(b->Build()), "TIFF (PackBits): Invalid count of bytes in row 0");
  // Data that ends before the row is full: the end of the file, alike.
  wide.Strips = {{0x01, 1, 2}};
  // The packet itself is complete, but it gives two of the four bytes. Too few bytes are an end of
  // file, while too many are a PackBits error.
  EXPECT_EQ(ReadError(wide.Build()), "TIFF: Unexpected end of file");
}

TEST(TIFFRead, ProgressOncePerRowAndAbortStops) {
  TTiffBuilder b;
  b.Basic(3, 6, 2, {8, 8, 8}, 6);
  b.Strips = {RGBRows(3, 0, 6)};
  const auto bytes = b.Build();
  TPixelGraphic g;
  g.SetReadWarningAction(pgwaRaise);
  TTIFFileFormatReader reader;
  std::vector<std::string> log;
  // The reader passes itself as the sender. Comparing addresses shows that; anything else would
  // leave a question mark in the log.
  g.SetOnProgressStart([&](TObject *s) { log.push_back(s == &reader ? "start" : "start?"); });
  g.SetOnProgressEnd([&](TObject *s) { log.push_back(s == &reader ? "end" : "end?"); });
  g.SetOnProgress([&](TObject *s, int32_t Step, int32_t Max, bool &Abort) {
    log.push_back(std::to_string(Step) + "/" + std::to_string(Max));
    // Assigned on each call, so it is true at step 2 alone. Row 2 is still delivered and row 3 is
    // not, which the two pixel checks at the end confirm; the end event comes after an abort too.
    Abort = Step == 2;
  });
  TMemoryStream s(bytes);
  reader.Read(s, g, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"start", "0/6", "1/6", "2/6", "end"}));
  EXPECT_EQ(g.GetPixel(2, 2), RGBColor(20, 40, 4));
  EXPECT_EQ(g.GetPixel(2, 3), 0u); // not read
}

TEST(TIFFRead, ProgressEndAlsoWhenTheDataFails) {
  TTiffBuilder b;
  b.Basic(3, 2, 2, {8, 8, 8}, 2);
  // The strip has 9 bytes where two rows need 18, so the reading fails after progress has started.
  b.Strips = {RGBRows(3, 0, 1)}; // one row short
  const auto bytes = b.Build();
  TPixelGraphic g;
  int ends = 0;
  // Counts the calls instead of setting a flag, so a second end event on the way out of the
  // exception would be noticed.
  g.SetOnProgressEnd([&](TObject *) { ++ends; });
  TMemoryStream s(bytes);
  EXPECT_THROW(TTIFFileFormatReader().Read(s, g, 0), EPGTIFFileFormatReader);
  EXPECT_EQ(ends, 1);
}

// ---- the directory chain

namespace {
// Builds a file with two directories. The calls have to come in this order: header, images,
// trailer. The pictures differ in size and depth, so a test can tell from either which one it was
// given.
std::vector<uint8_t> TwoImages() {
  TMemoryStream s;
  TTIFFileFormatWriter w;
  auto a = MakePhoto(5, 4);
  TPixelGraphic b;
  b.SetSize(3, 2, cr8Bit);
  b.SetPaletteIdent(pGray256);
  // Only the lower row is set, to 100, 101 and 102. A read of the second picture can thus be
  // recognised by its content as well.
  for (int32_t x = 0; x < 3; ++x)
    b.SetPixel(x, 1, uint32_t(100 + x));
  w.WriteHeader(s);
  w.WriteImage(s, *a);
  w.WriteImage(s, b);
  w.WriteTrailer(s);
  return s.Data();
}
} // namespace

TEST(TIFFDirectories, SecondImageOnlyWithTheWalk) {
  TTIFFOptionsGuard guard;
  const auto bytes = TwoImages();
  // With the option off, the reader does not follow the link to the next directory: the count is 1
  // although the file has two pictures, and index 1 is refused.
  TIFFReadAllImages = false;
  EXPECT_EQ(InfoOf(bytes).ImageCount, 1);
  EXPECT_EQ(ReadError(bytes, 1), "TIFF: Index invalid");
  TIFFReadAllImages = true;
  EXPECT_EQ(InfoOf(bytes).ImageCount, 2);
  EXPECT_EQ(InfoOf(bytes, 1).Width, 3);
  auto second = ReadTIFF(bytes, 1);
  EXPECT_EQ(second->GetColorRes(), cr8Bit);
  EXPECT_EQ(second->GetPixel(2, 1), 102u);
  auto first = ReadTIFF(bytes, 0);
  EXPECT_EQ(first->GetWidth(), 5);
  // Valid indexes run from 0 to the number of pictures less one, so 2 is the first one too many
  // here, and a negative index gets the same message.
  EXPECT_EQ(ReadError(bytes, 2), "TIFF: Index invalid");
  EXPECT_EQ(ReadError(bytes, -1), "TIFF: Index invalid");
}

TEST(TIFFDirectories, ALoopOrABrokenChainCountsAsOneImage) {
  TTIFFOptionsGuard guard;
  TIFFReadAllImages = true;
  TTiffBuilder b;
  b.Basic(2, 2, 2, {8, 8, 8}, 2);
  b.Strips = {RGBRows(2, 0, 2)};
  auto bytes = b.Build();
  // The link follows the last entry: 8 for the header, 2 for the count and 12 per entry. The
  // number of entries is read from the file, so the formula stays right if Basic adds another tag.
  const size_t next = 8 + 2 + 12 * size_t(GetLE16(&bytes[8]));
  PutLE32(&bytes[next], 8); // the directory links to itself
  EXPECT_EQ(InfoOf(bytes).ImageCount, 1);
  ExpectRGBRows(*ReadTIFF(bytes));
  // A loop must be recognised as such. Merely stopping at the limit would report five pictures
  // here instead of one.
  TIFFMaxImages = 5;
  EXPECT_EQ(InfoOf(bytes).ImageCount, 1);
  PutLE32(&bytes[next], 0x7FFFFFF0); // points outside the file
  EXPECT_EQ(InfoOf(bytes).ImageCount, 1);
  ExpectRGBRows(*ReadTIFF(bytes));
}

// ---- GetInfo

TEST(TIFFInfo, DescribesOrderCompressionAndPhotometric) {
  // The sub-format text is made of byte order, compression and photometric. A compression that
  // cannot be decoded is still described, with a note in Details, instead of raising an error as
  // Read does.
  struct {
    bool MM;
    uint32_t Compression, Photometric;
    std::vector<uint32_t> Bits;
    std::string SubFormat, Details, Colors;
    int32_t BitCount;
  } cases[] = {
      {false, 32773, 2, {8, 8, 8}, "I, PackBits, RGB", "", "16.7 M", 24},
      {true, 1, 1, {8}, "M, Uncompr., BlackIsZero", "", "256", 8},
      {false, 1, 0, {1}, "I, Uncompr., WhiteIsZero", "", "2", 1},
      {false, 1, 3, {4}, "I, Uncompr., RGB Palette", "", "16", 4},
      {false, 5, 2, {8, 8, 8}, "I, LZW, RGB", "", "16.7 M", 24},
      {false, 2, 0, {1}, "I, CCITT 1D, WhiteIsZero", "(Unsupported compression)", "2", 1},
      {false, 32773, 5, {8, 8, 8, 8}, "I, PackBits, CMYK", "", "16.7 M", 32},
  };
  for (const auto &c : cases) {
    TTiffBuilder b;
    b.MM = c.MM;
    b.Basic(7, 9, c.Photometric, c.Bits, 9, c.Compression);
    // One byte is far too little for 7 x 9 pixels. That the description works all the same shows
    // that it comes from the tags alone.
    b.Strips = {{0}};
    const TInfo i = InfoOf(b.Build());
    EXPECT_EQ(i.SubFormat, c.SubFormat);
    EXPECT_EQ(i.Details, c.Details);
    EXPECT_EQ(i.Colors, c.Colors);
    // BitCount is that of the stored pixel: CMYK reports 32 bits, although it loads as a 24-bit
    // graphic.
    EXPECT_EQ(i.BitCount, c.BitCount);
    EXPECT_EQ(i.Width, 7);
    EXPECT_EQ(i.Height, 9);
    EXPECT_EQ(i.ImageCount, 1);
  }
}

// ---- the public libtiff images

TEST(TIFFSuite, LibtiffImagesLoadOrAreRefused) {
  REQUIRE_TESTDATA();
  const std::string dir = TestDataDir() + "/libtiff-images/";
  TempDir tmp;
  // The last three members have defaults, so a row names them only when it departs from 157 x 151
  // pixels or needs some tolerance. An empty Error means the file has to load.
  struct {
    const char *File;
    TColorRes Res;
    TPaletteIdent Ident;
    std::string Error;
    int32_t Width = 157, Height = 151;
    int Tolerance = 0; // beyond the ColorMap's rounding
  } cases[] = {
      {"minisblack-1c-8b.tiff", cr8Bit, pGray256, ""},
      {"miniswhite-1c-1b.tiff", cr1Bit, pBlackWhite, ""},
      {"palette-1c-1b.tiff", cr1Bit, pBlackWhite, ""},
      {"palette-1c-4b.tiff", cr4Bit, pUnknown, ""},
      {"palette-1c-8b.tiff", cr8Bit, pUnknown, ""},
      {"rgb-3c-8b.tiff", cr24Bit, pTrueColor, ""},
      {"rgb-3c-16b.tiff", cr24Bit, pTrueColor, "", 157, 151, 1},
      {"minisblack-1c-16b.tiff", cr8Bit, pGray256, "", 157, 151, 1},
      {"minisblack-2c-8b-alpha.tiff", cr8Bit, pGray256, "", 64, 64, 1},
      {"logluv-3c-16b.tiff", cr24Bit, pTrueColor, "TIFF: Invalid SamplesPerPixel"},
      {"quad-lzw-compat.tiff", cr24Bit, pTrueColor, "", 512, 384},
      {"quad-tile.jpg.tiff", cr24Bit, pTrueColor, "", 512, 384, 3},
  };
  for (const auto &c : cases) {
    const std::string file = dir + c.File;
    const auto bytes = ReadFileBytes(file);
    ASSERT_FALSE(bytes.empty()) << file;
    // The tools write their output next to the input, so they get a copy in the temporary
    // directory and the test data stays unchanged.
    WriteFileBytes(tmp.File(c.File), bytes);
    EXPECT_EQ(ReadError(bytes), c.Error) << c.File;
    if (!c.Error.empty()) continue;
    auto g = ReadTIFF(bytes);
    EXPECT_EQ(g->GetWidth(), c.Width) << c.File;
    EXPECT_EQ(g->GetHeight(), c.Height) << c.File;
    EXPECT_EQ(g->GetColorRes(), c.Res) << c.File;
    // pUnknown means that the file has a palette of its own, for which there is no fixed identity
    // to compare.
    if (c.Ident != pUnknown) {
      EXPECT_EQ(g->GetPaletteIdent(), c.Ident) << c.File;
    }
    std::vector<uint32_t> rgb;
    // Without the tools the test still checks loading, size and colour depth. The colour
    // comparison is an addition, not a requirement.
    if (HaveTool("convert") && HaveTool("tiff2rgba")) {
      // A file with alpha: libtiff's colours over the same background.
      if (std::string(c.File).find("alpha") != std::string::npos)
        ASSERT_TRUE(LibtiffRGBOver(tmp.File(c.File), g->BackGroundColorAsColor(), rgb));
      else
        ASSERT_TRUE(LibtiffRGB(tmp.File(c.File), rgb)) << c.File;
      // ColorMap entries are taken by their high byte; libtiff scales by
      // 255/65535, which can differ by one.
      EXPECT_TRUE(ColorsEqual(*g, rgb, std::max(c.Tolerance, g->GetColorRes() == cr24Bit ? 0 : 1)))
          << c.File;
    }
  }
}

TEST(TIFFSuite, SamePicturesAsTheirPortableMaps) {
  REQUIRE_TESTDATA();
  const std::string dir = TestDataDir() + "/libtiff-images/";
  for (auto [tif, pnm] : {std::pair{"minisblack-1c-8b.tiff", "minisblack-1c-8b.pgm"},
                          std::pair{"rgb-3c-8b.tiff", "rgb-3c-8b.ppm"}}) {
    int32_t w = 0, h = 0;
    std::vector<uint32_t> samples;
    ASSERT_TRUE(PNMSamples(ReadFileBytes(dir + pnm), w, h, samples)) << pnm;
    auto g = ReadTIFF(ReadFileBytes(dir + tif));
    ASSERT_EQ(g->GetWidth(), w);
    ASSERT_EQ(g->GetHeight(), h);
    // As many samples as pixels means one sample each. Repeating it three times gives the RGB
    // order that ColorsEqual compares, so 77 becomes 77, 77, 77.
    if (samples.size() == size_t(w) * h) { // grey: widen to RGB
      std::vector<uint32_t> rgb;
      for (uint32_t v : samples)
        rgb.insert(rgb.end(), {v, v, v});
      samples.swap(rgb);
    }
    EXPECT_TRUE(ColorsEqual(*g, samples)) << tif;
  }
}

// ---- files of libtiff's tools and ImageMagick

TEST(TIFFIndependent, FilesOfTheToolsLoadWithTheirPixels) {
  REQUIRE_TOOL("convert");
  REQUIRE_TOOL("ppm2tiff");
  REQUIRE_TOOL("tiff2rgba");
  TempDir tmp;
  auto photo = MakePhoto(61, 47);
  WriteFileBytes(tmp.File("src.ppm"), ToPPM(*photo));
  const std::string m = Magick();
  // Derives a grey and a black-and-white picture from the same photo. Commands run inside the
  // temporary directory, so the table below can use bare file names.
  ASSERT_TRUE(RunQuiet("cd '" + tmp.Path.string() + "' && " + m +
                       " src.ppm -colorspace Gray -depth 8 src.pgm && " + m +
                       " src.pgm -threshold 50% src.pbm"));
  // Each command builds its own input under a separate name (t.tif, t2.tif and so on), so the rows
  // do not depend on one another. A tolerance of 1 is given where a ColorMap is involved.
  struct {
    std::string Name, Command;
    TColorRes Res;
    int Tolerance;
  } cases[] = {
      // libtiff's tools
      {"rgb.tif", "ppm2tiff -c none src.ppm rgb.tif", cr24Bit, 0},
      {"rgb-pb.tif", "ppm2tiff -c packbits -r 4 src.ppm rgb-pb.tif", cr24Bit, 0},
      {"rgb-pb-mm.tif", "ppm2tiff -c packbits -r 5 src.ppm t.tif && tiffcp -B t.tif rgb-pb-mm.tif",
       cr24Bit, 0},
      {"rgb-strips.tif",
       "ppm2tiff -c none src.ppm t2.tif && tiffcp -M -s -r 1 t2.tif rgb-strips.tif", cr24Bit, 0},
      {"grey-pb.tif", "ppm2tiff src.pgm grey-pb.tif", cr8Bit, 0},
      {"grey-bw.tif", "ppm2tiff -c none src.ppm t3.tif && tiff2bw t3.tif grey-bw.tif", cr8Bit, 0},
      {"bilevel-white-pb.tif", "ppm2tiff src.pbm bilevel-white-pb.tif", cr1Bit, 0},
      {"dither.tif", "ppm2tiff -c none src.pgm t4.tif && tiffdither -c none t4.tif dither.tif",
       cr1Bit, 0},
      {"median.tif", "ppm2tiff -c none src.ppm t5.tif && tiffmedian -c none t5.tif median.tif",
       cr8Bit, 1},
      // ImageMagick
      {"im-bilevel-white.tif",
       m + " src.pgm -threshold 50% -depth 1 -define quantum:polarity=min-is-white "
           "-compress None im-bilevel-white.tif",
       cr1Bit, 0},
      {"im-palette4.tif", m + " src.ppm -colors 12 -type Palette -depth 4 im-palette4.tif", cr4Bit,
       1},
      {"im-grey-mm.tif", m + " src.pgm -depth 8 -compress RLE -endian MSB im-grey-mm.tif", cr8Bit,
       0},
      {"im-rgba.tif",
       m + " src.ppm -alpha set -channel A -evaluate set 50% +channel -compress None im-rgba.tif",
       cr24Bit, 0},
  };
  for (const auto &c : cases) {
    // A failing command ends the test, because without the file there would be nothing to compare.
    ASSERT_TRUE(RunQuiet("cd '" + tmp.Path.string() + "' && " + c.Command)) << c.Command;
    const std::string file = tmp.File(c.Name);
    auto g = ReadTIFF(ReadFileBytes(file));
    EXPECT_EQ(g->GetColorRes(), c.Res) << c.Name;
    std::vector<uint32_t> rgb;
    if (c.Name == "im-rgba.tif") {
      // The extra sample is ignored: the colours are the source's.
      ASSERT_TRUE(MagickSamples(tmp.File("src.ppm"), "rgb", 8, rgb));
    } else {
      ASSERT_TRUE(LibtiffRGB(file, rgb)) << c.Name;
    }
    EXPECT_TRUE(ColorsEqual(*g, rgb, c.Tolerance)) << c.Name;
  }
}

TEST(TIFFIndependent, CMYKFileOfImageMagickUsesTheInkFormula) {
  REQUIRE_TOOL("convert");
  TempDir tmp;
  auto photo = MakePhoto(23, 19);
  WriteFileBytes(tmp.File("src.ppm"), ToPPM(*photo));
  const std::string file = tmp.File("cmyk.tif");
  ASSERT_TRUE(RunQuiet(Magick() + " '" + tmp.File("src.ppm") +
                       "' -colorspace CMYK -compress None '" + file + "'"));
  std::vector<uint32_t> cmyk;
  ASSERT_TRUE(MagickSamples(file, "cmyk", 8, cmyk));
  auto g = ReadTIFF(ReadFileBytes(file));
  // 1748 samples, four for each pixel. This is checked before the loop that reads them in groups
  // of four.
  ASSERT_EQ(cmyk.size(), size_t(23 * 19 * 4));
  std::vector<uint32_t> rgb;
  // Computed in int, because 255 less both inks can fall below zero. It is the reader's own
  // formula, applied to the inks as ImageMagick reads them, so the match is exact.
  for (size_t i = 0; i < cmyk.size(); i += 4)
    for (int k = 0; k < 3; ++k)
      rgb.push_back(uint32_t(std::max(255 - int(cmyk[i + k]) - int(cmyk[i + 3]), 0)));
  EXPECT_TRUE(ColorsEqual(*g, rgb));
}

// ---- the writer

TEST(TIFFWrite, DefaultTrueColourFileLayout) {
  TTIFFOptionsGuard guard;
  auto photo = MakePhoto(300, 70); // 900-byte rows: 36 rows per strip
  const auto bytes = WriteTIFF(*photo);
  ASSERT_GT(bytes.size(), 200u);
  EXPECT_EQ(bytes[0], 'I');
  EXPECT_EQ(bytes[1], 'I');
  EXPECT_EQ(GetLE16(&bytes[2]), 42);
  EXPECT_EQ(GetLE32(&bytes[4]), 8u);
  ASSERT_EQ(GetLE16(&bytes[8]), 13);
  // The directory in ascending order, as the TIFF standard asks. The positions matter to later
  // tests, which address entries by number: 5 is the photometric, 6 the strip offsets and 9 the
  // byte counts.
  const uint16_t tags[13] = {254, 256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 296};
  // Maps a tag to the start of its 12-byte entry. From there, type is at 2, count at 4 and value
  // or offset at 8. The pointers stay valid because bytes is not changed.
  std::map<uint16_t, const uint8_t *> entry;
  for (int i = 0; i < 13; ++i) {
    const uint8_t *e = &bytes[10 + 12 * i];
    EXPECT_EQ(GetLE16(e), tags[i]);
    entry[GetLE16(e)] = e;
  }
  EXPECT_EQ(GetLE32(entry[278] + 8), 36u);
  // 70 rows at 36 per strip make two strips, of 36 and 34 rows. The larger has 36 * 900 = 32400
  // bytes; a 37th row would bring it to 33300, over the 32767 checked below.
  EXPECT_EQ(GetLE32(entry[273] + 4), 2u);
  // A RATIONAL takes eight bytes and cannot sit in its entry. The field holds an offset to two
  // LONGs, numerator first: 300 / 1.
  const uint8_t *xres = &bytes[GetLE32(entry[282] + 8)];
  EXPECT_EQ(GetLE32(xres), 300u);
  EXPECT_EQ(GetLE32(xres + 4), 1u);
  EXPECT_EQ(GetLE16(entry[296] + 8), 2);
  EXPECT_EQ(GetLE16(entry[296] + 10), 0); // a SHORT is left-justified
  EXPECT_EQ(GetLE16(entry[262] + 8), 2);
  // Two LONGs are eight bytes, so the counts lie outside the entry. With a single strip the field
  // would hold the count itself.
  const uint8_t *counts = &bytes[GetLE32(entry[279] + 8)];
  for (int i = 0; i < 2; ++i)
    EXPECT_LE(GetLE32(counts + 4 * i), 32767u);
  EXPECT_EQ(GetLE32(&bytes[10 + 12 * 13]), 0u); // no next directory
  auto back = ReadTIFF(bytes);
  EXPECT_TRUE(ColorsEqual(*back, [&] {
    std::vector<uint32_t> v;
    for (int32_t y = 0; y < 70; ++y)
      for (int32_t x = 0; x < 300; ++x) {
        const TColor c = photo->GetPixel(x, y);
        v.insert(v.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
      }
    return v;
  }()));
}

TEST(TIFFWrite, ThreadsSaveThroughOneWriterAtOnce) {
  // The registered writer is shared: each save keeps its own positions.
  TTIFFileFormatWriter writer;
  std::vector<std::unique_ptr<TPixelGraphic>> pictures;
  // The sizes and depths all differ, so positions shared between two saves would give files that
  // do not match their pictures.
  for (int i = 0; i < 4; ++i)
    pictures.push_back(MakePattern(40 + 13 * i, 30 + 7 * i, i % 2 ? cr8Bit : cr24Bit));
  // Made at full size before the threads start. The outer vector does not move while they write
  // into it.
  std::vector<std::vector<uint8_t>> files(pictures.size() * 8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < pictures.size(); ++t)
    threads.emplace_back([&, t] {
      // Thread t takes the slots t, t + 4, t + 8 and so on. No slot belongs to two threads, so
      // storing the results needs no lock.
      for (size_t k = t; k < files.size(); k += pictures.size()) {
        TMemoryStream s;
        writer.Write(s, *pictures[t]);
        files[k] = s.Data();
      }
    });
  // The files are read only after all threads have ended, which makes their writes visible here.
  for (std::thread &t : threads)
    t.join();
  for (size_t k = 0; k < files.size(); ++k) {
    auto back = ReadTIFF(files[k]);
    EXPECT_TRUE(SameGraphic(*back, *pictures[k % pictures.size()])) << k;
  }
}

TEST(TIFFWrite, PaletteGetsAColorMapAndGreyDoesNot) {
  TPixelGraphic pal;
  pal.SetSize(4, 2, cr8Bit);
  // Fewer colours than the 256 that 8 bits can address. The file must hold a full map
  // nevertheless, so the writer has to fill up the rest.
  pal.SetPaletteCount(3);
  pal.SetPaletteEntry(2, RGBColor(0x11, 0x22, 0x33));
  pal.SetPixel(1, 1, 2);
  auto bytes = WriteTIFF(pal);
  ASSERT_EQ(GetLE16(&bytes[8]), 14);
  // ColorMap is the fourteenth and last entry, having the highest tag. Its 768 values are three
  // times 256, whatever the size of the palette.
  const uint8_t *last = &bytes[10 + 12 * 13];
  EXPECT_EQ(GetLE16(last), 320);
  EXPECT_EQ(GetLE32(last + 4), 768u);
  const uint8_t *map = &bytes[GetLE32(last + 8)];
  // Full scale is 65535: a component c is written as c * 257.
  EXPECT_EQ(GetLE16(map + 2 * 2), 0x1111);
  EXPECT_EQ(GetLE16(map + 2 * (256 + 2)), 0x2222);
  EXPECT_EQ(GetLE16(map + 2 * (512 + 2)), 0x3333);
  EXPECT_EQ(GetLE16(map + 2 * 255), 0); // beyond the palette
  auto back = ReadTIFF(bytes);
  // The true number of colours is not recorded in the file, so a palette of 3 comes back with 256
  // entries.
  EXPECT_EQ(back->PaletteCount(), 256);
  EXPECT_EQ(back->GetPaletteEntry(2), RGBColor(0x11, 0x22, 0x33));
  EXPECT_EQ(back->GetPixel(1, 1), 2u);

  TPixelGraphic grey;
  grey.SetSize(4, 2, cr8Bit);
  grey.SetPaletteIdent(pGray256);
  bytes = WriteTIFF(grey);
  // One entry less than above: a grey picture is described by its photometric alone and needs no
  // ColorMap.
  ASSERT_EQ(GetLE16(&bytes[8]), 13);
  EXPECT_EQ(GetLE16(&bytes[10 + 12 * 5 + 8]), 1); // photometric BlackIsZero
}

TEST(TIFFWrite, PackBitsOfARunOf200) {
  TTIFFOptionsGuard guard;
  TIFFCompression = 32773;
  TPixelGraphic g;
  g.SetSize(200, 1, cr8Bit);
  g.SetPaletteIdent(pGray256);
  for (int32_t x = 0; x < 200; ++x)
    g.SetPixel(x, 0, 0x5A);
  const auto bytes = WriteTIFF(g);
  const uint8_t *offsets = &bytes[10 + 12 * 6];
  ASSERT_EQ(GetLE16(offsets), 273);
  // A single strip, so the field of the entry holds the offset itself and not the position of a
  // table.
  const uint32_t at = GetLE32(offsets + 8);
  EXPECT_EQ(GetLE32(&bytes[10 + 12 * 9 + 8]), 4u);
  const std::vector<uint8_t> strip(bytes.begin() + at, bytes.begin() + at + 4);
  // One packet repeats at most 128 times, so 200 splits up. The control bytes stand for 257 - 0x81
  // = 128 and 257 - 0xB9 = 72.
  EXPECT_EQ(strip, (std::vector<uint8_t>{0x81, 0x5A, 0xB9, 0x5A})); // 128 and 72 repeats
}

TEST(TIFFWrite, RefusesEmptyGraphicsAndUnknownCompression) {
  TTIFFOptionsGuard guard;
  TPixelGraphic empty;
  EXPECT_EQ(ErrorOf<EPGTIFFileFormatWriter>([&] { WriteTIFF(empty); }),
            "TIFF: Width = 0 or Height = 0");
  TPixelGraphic zeroHigh;
  zeroHigh.SetSize(5, 0, cr24Bit);
  EXPECT_EQ(ErrorOf<EPGTIFFileFormatWriter>([&] { WriteTIFF(zeroHigh); }),
            "TIFF: Width = 0 or Height = 0");
  // LZW can be read but is not among the forms that can be written, so the writer has to refuse it
  // rather than label the data wrongly.
  TIFFCompression = 5;
  auto g = MakePhoto(3, 3);
  EXPECT_EQ(ErrorOf<EPGTIFFileFormatWriter>([&] { WriteTIFF(*g); }), "TIFF: Internal Error");
}

TEST(TIFFWrite, ResolutionOptions) {
  TTIFFOptionsGuard guard;
  // The fraction is meant to stay as given: 72 / 2 is written as 72 and 2, not reduced to 36 and
  // 1.
  TIFFXResolution = {72, 2};
  TIFFYResolution = {150, 3};
  // The option counts from 0, while the file's codes for none, inch and centimetre are 1, 2 and 3.
  for (auto [unit, written] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{2, 3}}) {
    TIFFResolutionUnit = unit;
    auto g = MakePhoto(2, 2);
    const auto bytes = WriteTIFF(*g);
    EXPECT_EQ(GetLE16(&bytes[10 + 12 * 12 + 8]), written);
    const uint8_t *x = &bytes[GetLE32(&bytes[10 + 12 * 10 + 8])];
    const uint8_t *y = &bytes[GetLE32(&bytes[10 + 12 * 11 + 8])];
    EXPECT_EQ(GetLE32(x), 72u);
    EXPECT_EQ(GetLE32(x + 4), 2u);
    EXPECT_EQ(GetLE32(y), 150u);
    EXPECT_EQ(GetLE32(y + 4), 3u);
  }
}

// Every writable form, both byte orders, every compression, CMYK and
// WhiteIsZero: our reader gives the graphic back and libtiff (through
// ImageMagick) sees the same colours, or for CMYK the same inks.
TEST(TIFFWrite, RoundTripsAndLibtiffAgrees) {
  TTIFFOptionsGuard guard;
  // The round trip through our own reader runs in any case; just the comparison with libtiff's
  // view depends on the tools.
  const bool tool = HaveTool("convert") && HaveTool("tiff2rgba");
  TempDir tmp;
  // A form is a colour depth with the kind of palette to give it. The loops combine the six forms
  // with three widths, two byte orders, three compressions and the special flag, 216 files in all.
  struct TForm {
    TColorRes Res;
    TPaletteIdent Ident; // pUnknown: a palette of our own
  } forms[] = {{cr1Bit, pBlackWhite}, {cr4Bit, pGray16},  {cr4Bit, pUnknown},
               {cr8Bit, pGray256},    {cr8Bit, pUnknown}, {cr24Bit, pTrueColor}};
  int n = 0;
  for (const TForm &f : forms)
    for (int32_t w : {1, 13, 150})
      for (bool mm : {false, true})
        for (int32_t compression : {1, 32773, 8})
          for (bool special : {false, true}) {
            TIFFMotorolaOrder = mm;
            TIFFCompression = compression;
            // One flag serves two options, since each makes sense for part of the forms only: CMYK
            // for true colour, WhiteIsZero for the rest. Both are set anew on each turn, so
            // nothing is left over from the last form.
            TIFFWriteCMYK = special && f.Res == cr24Bit;
            TIFFWhiteIsZero = special && f.Res != cr24Bit;
            const int32_t h = w == 150 ? 300 : 5; // several strips for the wide one
            TPixelGraphic g;
            g.SetSize(w, h, f.Res);
            if (f.Ident == pUnknown) {
              const int32_t count = MaxPaletteCount(f.Res);
              g.SetPaletteCount(count);
              for (int32_t i = 0; i < count; ++i)
                g.SetPaletteEntry(i, RGBColor(i * 16 + 3, 255 - i, i * 7));
            } else if (f.Res != cr24Bit) {
              g.SetPaletteIdent(f.Ident);
            }
            // Seeded from the size alone, so files that differ just in options hold the same
            // picture and a failure can be repeated.
            std::mt19937 rnd(uint32_t(w * 7 + h));
            for (int32_t y = 0; y < h; ++y)
              for (int32_t x = 0; x < w; ++x) {
                // Runs and noise, so that PackBits takes both packet kinds.
                const uint32_t v = (x / 9 + y) % 3 == 0 ? uint32_t(y * 5) : rnd();
                // Keeps the value within what a pixel can hold: 24 bits for true colour, otherwise
                // a palette index, for example v % 16 at 4 bits.
                g.SetPixel(x, y, f.Res == cr24Bit ? (v & 0xFFFFFF) : v % (1u << g.BitCount()));
              }
            const auto bytes = WriteTIFF(g);
            EXPECT_EQ(bytes[0], mm ? 'M' : 'I');
            auto back = ReadTIFF(bytes);
            ASSERT_EQ(back->GetColorRes(), f.Res);
            std::vector<uint32_t> expect;
            // Compares colours and not indexes, looking each pixel up through the palette. The
            // expectation therefore stays the same when WhiteIsZero inverts the stored values.
            for (int32_t y = 0; y < h; ++y)
              for (int32_t x = 0; x < w; ++x) {
                const TColor c = PixelRGB(g, x, y);
                expect.insert(expect.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
              }
            ASSERT_TRUE(ColorsEqual(*back, expect))
                << int(f.Res) << " w" << w << " mm" << mm << " c" << compression << " s" << special;
            // Starting the tools is slow, so a third of the narrow files go through them, but each
            // file of width 150, where there are several strips. Without the tools n is not
            // advanced, as the first condition settles it.
            if (!tool || (++n % 3 != 0 && w != 150)) continue; // a share of them is enough
            const std::string file = tmp.File("out.tif");
            WriteFileBytes(file, bytes);
            std::vector<uint32_t> seen;
            if (TIFFWriteCMYK) {
              ASSERT_TRUE(MagickSamples(file, "cmyk", 8, seen));
              std::vector<uint32_t> inks;
              for (size_t i = 0; i < expect.size(); i += 3) {
                const uint32_t c = 255 - expect[i], m = 255 - expect[i + 1],
                               y = 255 - expect[i + 2];
                // Black takes the part common to the three inks. RGB (200, 100, 50) gives 55, 155,
                // 205, so k = 55 and the file holds 0, 100, 150, 55. The reader's 255 - ink - k
                // then returns the original exactly.
                const uint32_t k = std::min({c, m, y});
                inks.insert(inks.end(), {c - k, m - k, y - k, k});
              }
              EXPECT_EQ(seen, inks) << "CMYK w" << w;
            } else {
              ASSERT_TRUE(LibtiffRGB(file, seen));
              EXPECT_EQ(seen, expect) << int(f.Res) << " w" << w << " mm" << mm << " c"
                                      << compression << " s" << special;
            }
          }
}

// ---- PackBits

TEST(TIFFPackBits, EncodeDecodeRoundTripAndBound) {
  std::mt19937 rnd(7);
  // One work vector serves all rows, so the encoder must not be misled by what an earlier, longer
  // row left in it.
  std::vector<int32_t> runs;
  for (int trial = 0; trial < 300; ++trial) {
    // The first five trials take the lengths 0 to 4, including the empty row, where edge errors
    // are likeliest. The others are random, up to 699.
    const int64_t n = trial < 5 ? trial : int64_t(rnd() % 700);
    std::vector<uint8_t> row(static_cast<size_t>(n));
    for (auto &b : row) {
      const uint32_t r = rnd() % 10;
      // Few distinct values give short runs, and the rest is noise. 0x80 is made frequent because
      // as data it is an ordinary byte, whereas as a control byte it is the no-op.
      b = r < 4 ? uint8_t(rnd() % 3) : r < 6 ? 0x80 : uint8_t(rnd());
    }
    // Long runs as well.
    if (n > 300) std::fill(row.begin() + 20, row.begin() + 290, 0x42);
    std::vector<uint8_t> packed(size_t(PackBitsMaxEncodedSize(n)));
    const int64_t size = PackBitsEncodeRow(row.data(), n, packed.data(), runs);
    ASSERT_LE(size, PackBitsMaxEncodedSize(n));
    // The decoder gets exactly the encoded bytes. If the encoder reported too small a size,
    // decoding would run into the end of the data.
    packed.resize(size_t(size));
    TMemoryStream s(packed);
    TBufferedReader reader(s);
    std::vector<uint8_t> back(static_cast<size_t>(n));
    ASSERT_EQ(PackBitsDecodeRow(reader, back.data(), n), pbOK);
    EXPECT_EQ(back, row);
    // The decoder must stop at the end of its last packet, because the next row begins at that
    // very position.
    EXPECT_EQ(reader.Position(), size); // nothing left over
  }
}

TEST(TIFFPackBits, PairsNextToLiteralsStayLiteral) {
  std::vector<int32_t> runs;
  const std::vector<uint8_t> row = {1, 2, 2, 3, 4, 4, 4, 5};
  std::vector<uint8_t> out(16);
  out.resize(size_t(PackBitsEncodeRow(row.data(), int64_t(row.size()), out.data(), runs)));
  // Read as packets: 3 announces four literals 1, 2, 2, 3; 0xFE repeats 4 three times; 0 announces
  // one literal 5. Breaking out the pair 2, 2 would turn the first five bytes into three packets
  // of six.
  EXPECT_EQ(out, (std::vector<uint8_t>{3, 1, 2, 2, 3, 0xFE, 4, 0, 5}));
}

// ---- compressions, tiles, planes and sample sizes beyond baseline

TEST(TIFFCompressed, FilesOfTheToolsLoadWithTheirPixels) {
  REQUIRE_TOOL("convert");
  REQUIRE_TOOL("tiffcp");
  REQUIRE_TOOL("ppm2tiff");
  TempDir tmp;
  // 61 x 47 is no multiple of the tile sizes below, so the tiles at the right and lower edges
  // reach beyond the picture and have to be cut.
  auto photo = MakePhoto(61, 47);
  WriteFileBytes(tmp.File("src.ppm"), ToPPM(*photo));
  const std::string m = Magick();
  // Prepares one uncompressed source for each sample layout: colour, grey, palette, bilevel, and
  // 16 bits both interleaved and in planes. tiffcp then rearranges these without changing their
  // pixels.
  ASSERT_TRUE(RunQuiet("cd '" + tmp.Path.string() + "' && " + m +
                       " src.ppm -colorspace Gray -depth 8 src.pgm && " +
                       "ppm2tiff -c none src.ppm rgb.tif && ppm2tiff -c none src.pgm grey.tif && " +
                       m + " src.ppm -colors 200 -type Palette -compress None pal.tif && " + m +
                       " src.pgm -threshold 50% -depth 1 -compress None bw.tif && " + m +
                       " src.ppm -depth 16 -compress None rgb16.tif && " + m +
                       " src.ppm -depth 16 -interlace Plane -compress None rgb16p.tif && " + m +
                       " src.pgm -depth 16 -compress None grey16.tif"));
  const TColor background = RGBColor(30, 200, 90);
  // Options are those of tiffcp: -c with :2 turns on horizontal differencing, -t makes tiles, -p
  // separate makes planes and -B big-endian files. Lossy JPEG is allowed a difference of 2, and
  // reducing 16 bits to 8 a difference of 1.
  struct {
    std::string Source, Options;
    TColorRes Res;
    int Tolerance;
  } cases[] = {
      {"rgb.tif", "-c lzw", cr24Bit, 0},
      {"rgb.tif", "-c lzw:2", cr24Bit, 0},
      {"rgb.tif", "-c zip", cr24Bit, 0},
      {"rgb.tif", "-c zip:2", cr24Bit, 0},
      {"rgb.tif", "-c lzw -B", cr24Bit, 0},
      {"rgb.tif", "-c jpeg -r 16", cr24Bit, 2},
      {"rgb.tif", "-c jpeg -t -w 16 -l 32", cr24Bit, 2},
      {"rgb.tif", "-c none -t -w 16 -l 16", cr24Bit, 0},
      {"rgb.tif", "-c lzw:2 -t -w 32 -l 16", cr24Bit, 0},
      {"rgb.tif", "-c packbits -t -w 48 -l 16", cr24Bit, 0},
      {"rgb.tif", "-c none -p separate", cr24Bit, 0},
      {"rgb.tif", "-c zip:2 -p separate -r 5", cr24Bit, 0},
      {"rgb.tif", "-c lzw -p separate -t -w 16 -l 16", cr24Bit, 0},
      {"grey.tif", "-c lzw:2", cr8Bit, 0},
      {"grey.tif", "-c zip -t -w 32 -l 32", cr8Bit, 0},
      {"grey.tif", "-c jpeg -r 16", cr8Bit, 2},
      {"pal.tif", "-c lzw", cr8Bit, 1},
      {"bw.tif", "-c zip", cr1Bit, 0},
      {"bw.tif", "-c lzw -t -w 16 -l 16", cr1Bit, 0},
      {"rgb16.tif", "-c none", cr24Bit, 1},
      {"rgb16.tif", "-c lzw:2 -B", cr24Bit, 1},
      {"rgb16p.tif", "-c zip:2", cr24Bit, 1},
      {"grey16.tif", "-c zip:2 -t -w 16 -l 16", cr8Bit, 1},
  };
  int n = 0;
  for (const auto &c : cases) {
    const std::string name = "out" + std::to_string(n++) + ".tif";
    ASSERT_TRUE(RunQuiet("cd '" + tmp.Path.string() + "' && tiffcp " + c.Options + " " + c.Source +
                         " " + name))
        << c.Options;
    const std::string file = tmp.File(name);
    std::unique_ptr<TPixelGraphic> g;
    // A file that cannot be read is reported with its options and the loop goes on, so one run
    // shows each form that fails.
    try {
      g = ReadTIFF(ReadFileBytes(file));
    } catch (const EPixelGraphic &e) {
      ADD_FAILURE() << c.Source << " " << c.Options << ": " << e.what();
      continue;
    }
    EXPECT_EQ(g->GetColorRes(), c.Res) << c.Source << " " << c.Options;
    std::vector<uint32_t> rgb;
    // The helper wants a background, but the sources are made without alpha, so its colour does
    // not affect the comparison.
    ASSERT_TRUE(MagickRGBOver(file, background, rgb));
    EXPECT_TRUE(ColorsEqual(*g, rgb, c.Tolerance)) << c.Source << " " << c.Options;
  }
}

TEST(TIFFCompressed, TwoBitSamplesAndAlpha) {
  REQUIRE_TOOL("convert");
  REQUIRE_TOOL("tiffcp");
  TempDir tmp;
  auto photo = MakePhoto(37, 29);
  WriteFileBytes(tmp.File("src.ppm"), ToPPM(*photo));
  const std::string m = Magick();
  // Alpha grows from 0 at the left edge to nearly 1 at the right, so a single picture covers pure
  // background, the mixtures and almost pure colour.
  const std::string alpha = " -alpha set -channel A -fx 'i/w' +channel ";
  struct {
    std::string Name, Command;
    TColorRes Res;
    int Tolerance;
  } cases[] = {
      {"grey2.tif", m + " src.ppm -colorspace Gray -depth 2 -compress None grey2.tif", cr4Bit, 0},
      {"grey2-lzw.tif", m + " src.ppm -colorspace Gray -depth 2 -compress LZW grey2-lzw.tif",
       cr4Bit, 0},
      {"pal2.tif", m + " src.ppm -colors 4 -type Palette -depth 2 -compress None pal2.tif", cr4Bit,
       1},
      {"rgba.tif", m + " src.ppm" + alpha + "-compress LZW -depth 16 rgba.tif", cr24Bit, 2},
      {"rgba-planar.tif",
       m + " src.ppm" + alpha + "-depth 16 -interlace Plane -compress Zip rgba-planar.tif", cr24Bit,
       2},
      {"greya.tif", m + " src.ppm -colorspace Gray" + alpha + "-depth 8 -compress Zip greya.tif",
       cr8Bit, 1},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(RunQuiet("cd '" + tmp.Path.string() + "' && " + c.Command)) << c.Command;
    const std::string file = tmp.File(c.Name);
    // Two backgrounds are needed: over white alone, a reader that ignored the setting could still
    // pass.
    for (TColor background : {RGBColor(255, 255, 255), RGBColor(30, 200, 90)}) {
      auto g = std::make_unique<TPixelGraphic>();
      // Must be set before Read, because the blending happens while the picture is loaded and the
      // graphic keeps no alpha afterwards.
      g->SetBackGroundColor(background);
      TMemoryStream s(ReadFileBytes(file));
      try {
        TTIFFileFormatReader().Read(s, *g, 0);
      } catch (const EPixelGraphic &e) {
        ADD_FAILURE() << c.Name << ": " << e.what();
        break;
      }
      EXPECT_EQ(g->GetColorRes(), c.Res) << c.Name;
      // A grey picture blends over the background's grey.
      TColor over = background;
      if (c.Res != cr24Bit) {
        // The plain mean of the three colours: (30 + 200 + 90) / 3 = 106. The whole-number
        // division matters when it is compared with the reader's result.
        const int grey =
            (GetRValue(background) + GetGValue(background) + GetBValue(background)) / 3;
        over = RGBColor(grey, grey, grey);
      }
      std::vector<uint32_t> rgb;
      ASSERT_TRUE(MagickRGBOver(file, over, rgb));
      EXPECT_TRUE(ColorsEqual(*g, rgb, c.Tolerance)) << c.Name;
    }
  }
}

TEST(TIFFCompressed, ReversedBitOrderForEverySampleWidth) {
  // FillOrder 2 turns every stored byte around, whatever the sample width
  // and the compression; libtiff's tools and ImageMagick both decode them.
  REQUIRE_TOOL("convert");
  REQUIRE_TOOL("tiff2rgba");
  REQUIRE_TOOL("tiffinfo");
  TempDir tmp;
  auto photo = MakePhoto(37, 29);
  WriteFileBytes(tmp.File("src.ppm"), ToPPM(*photo));
  const std::string m = Magick();
  struct {
    std::string Form;
    TColorRes Res;
    int Tolerance;
  } forms[] = {
      {"-colorspace Gray -depth 1", cr1Bit, 0},
      {"-colorspace Gray -depth 2", cr4Bit, 0},
      {"-colorspace Gray -depth 4", cr4Bit, 0},
      {"-colorspace Gray -depth 8", cr8Bit, 0},
      {"-colorspace Gray -depth 16", cr8Bit, 1},
      {"-colors 12 -type Palette -depth 4", cr4Bit, 1},
      {"-depth 8", cr24Bit, 0},
      {"-depth 16", cr24Bit, 1},
  };
  int n = 0;
  for (const auto &f : forms)
    for (const char *compress : {"None", "RLE", "LZW", "Zip"}) {
      const std::string file = tmp.File("r" + std::to_string(n++) + ".tif");
      const std::string what = f.Form + " " + compress;
      ASSERT_TRUE(RunQuiet(m + " '" + tmp.File("src.ppm") + "' " + f.Form + " -compress " +
                           compress + " -define tiff:fill-order=lsb '" + file + "'"))
          << what;
      std::vector<uint8_t> info;
      ASSERT_TRUE(Capture("tiffinfo '" + file + "'", info));
      // Makes sure that the file really has its bits reversed. If the define had no effect, the
      // comparisons below would pass without testing anything.
      ASSERT_NE(std::string(info.begin(), info.end()).find("lsb-to-msb"), std::string::npos)
          << what;
      std::unique_ptr<TPixelGraphic> g;
      try {
        g = ReadTIFF(ReadFileBytes(file));
      } catch (const EPixelGraphic &e) {
        ADD_FAILURE() << what << ": " << e.what();
        continue;
      }
      EXPECT_EQ(g->GetColorRes(), f.Res) << what;
      // Two separate decoders are asked, so a misreading shared by our reader and one of them
      // would still be noticed.
      std::vector<uint32_t> magick, libtiff;
      ASSERT_TRUE(MagickSamples(file, "rgb", 8, magick)) << what;
      ASSERT_TRUE(LibtiffRGB(file, libtiff)) << what;
      EXPECT_TRUE(ColorsEqual(*g, magick, f.Tolerance)) << what << " (ImageMagick)";
      EXPECT_TRUE(ColorsEqual(*g, libtiff, f.Tolerance)) << what << " (tiff2rgba)";
    }
}

TEST(TIFFCompressed, MissingTagsTakeTheStandardDefaults) {
  // No SamplesPerPixel, BitsPerSample or Compression: one uncompressed
  // bit per pixel.
  TTiffBuilder b;
  b.Add(256, 4, {10}).Add(257, 4, {2}).Add(262, 3, {1}).Add(278, 4, {2});
  // Ten pixels of 1 bit take two bytes per row, the last six bits being padding. 0xA5 0x40 gives
  // 10100101 01 and 0x0F 0xC0 gives 00001111 11, as spelled out in rows below.
  b.Strips = {{0xA5, 0x40, 0x0F, 0xC0}};
  auto g = ReadTIFF(b.Build());
  ASSERT_EQ(g->GetColorRes(), cr1Bit);
  EXPECT_EQ(g->GetPaletteIdent(), pBlackWhite);
  const char *rows[] = {"1010010101", "0000111111"};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(g->GetPixel(x, y), uint32_t(rows[y][x] - '0')) << x << "," << y;
  // The description has to apply the same defaults as the reader: a missing Compression shows as
  // uncompressed.
  EXPECT_EQ(InfoOf(b.Build()).SubFormat, "I, Uncompr., BlackIsZero");
}

TEST(TIFFCompressed, DescribedInInfo) {
  // Two numbers stand for Deflate, 8 and the older 32946, and both have the same name. The empty
  // Details mark these compressions as readable.
  struct {
    uint32_t Compression, Photometric;
    std::vector<uint32_t> Bits;
    std::string SubFormat;
  } cases[] = {
      {5, 2, {8, 8, 8}, "I, LZW, RGB"},           {8, 1, {8}, "I, Deflate, BlackIsZero"},
      {32946, 3, {8}, "I, Deflate, RGB Palette"}, {7, 6, {8, 8, 8}, "I, JPEG, YCbCr"},
      {7, 2, {8, 8, 8}, "I, JPEG, RGB"},
  };
  for (const auto &c : cases) {
    TTiffBuilder b;
    b.Basic(7, 9, c.Photometric, c.Bits, 9, c.Compression);
    b.Strips = {{0}};
    const TInfo i = InfoOf(b.Build());
    EXPECT_EQ(i.SubFormat, c.SubFormat);
    EXPECT_EQ(i.Details, "");
  }
  // YCbCr stored any other way is not read.
  TTiffBuilder b;
  // Compression 1 with photometric YCbCr. In contrast to an unsupported compression, this
  // combination is refused even when only the description is asked for.
  b.Basic(7, 9, 6, {8, 8, 8}, 9, 1);
  b.Strips = {{0}};
  EXPECT_EQ(ErrorOf<EPGTIFFileFormatReader>([&] { InfoOf(b.Build()); }),
            "TIFF: Invalid SamplesPerPixel");
}

namespace {
// The one strip of a little-endian file of tiffcp (StripOffsets and
// StripByteCounts single values in their entries).
std::vector<uint8_t> OnlyStrip(const std::vector<uint8_t> &F) {
  const uint32_t dir = GetLE32(&F[4]);
  uint32_t offset = 0, count = 0;
  // Walks the entries in file order. It needs a little-endian file, since it reads with the LE
  // helpers and does not look at the byte order mark.
  for (uint16_t e = 0, n = GetLE16(&F[dir]); e < n; ++e) {
    const uint8_t *p = &F[dir + 2 + 12 * e];
    // A SHORT occupies just the first half of the field, so type 3 is read as two bytes and
    // anything else as four.
    const uint32_t v = GetLE16(p + 2) == 3 ? GetLE16(p + 8) : GetLE32(p + 8);
    if (GetLE16(p) == 273) offset = v;
    if (GetLE16(p) == 279) count = v;
  }
  return {F.begin() + offset, F.begin() + offset + count};
}
} // namespace

TEST(TIFFCompressed, PredictorIsUndoneForEverySampleLayout) {
  // Rows of every width up to a few vector steps, against the plain sums;
  // the bytes after the row stay untouched.
  std::mt19937 random(11);
  for (uint32_t bits : {8u, 16u})
    for (uint32_t samples = 1; samples <= 5; ++samples)
      for (bool motorola : {false, true})
        for (size_t pixels = 1; pixels <= 40; ++pixels) {
          const size_t bytes = pixels * samples * bits / 8;
          // 32 bytes beyond the row hold random data as well. They are part of the comparison, so
          // a vector step that writes too far is caught.
          std::vector<uint8_t> row(bytes + 32);
          for (auto &b : row)
            b = uint8_t(random());
          std::vector<uint8_t> want = row;
          const size_t size = bits / 8, step = samples * size;
          // Starts one pixel in, as the first pixel is stored as it is. Each sample adds the
          // already restored one a pixel to its left, so 10, 5, 5 becomes 10, 15, 20 for one
          // sample per pixel. Sums wrap at 8 or 16 bits.
          for (size_t i = step; i < bytes; i += size) {
            uint8_t *p = &want[i];
            const uint8_t *q = p - step;
            if (size == 1)
              p[0] = uint8_t(p[0] + q[0]);
            else if (motorola)
              PutBE16(p, uint16_t(GetBE16(p) + GetBE16(q)));
            else
              PutLE16(p, uint16_t(GetLE16(p) + GetLE16(q)));
          }
          UndoTIFFHorizontalPredictor(row.data(), pixels, samples, bits, motorola);
          EXPECT_EQ(row, want) << bits << " bits, " << samples << " samples, " << pixels
                               << " pixels, " << (motorola ? "MM" : "II");
        }
}

TEST(TIFFCompressed, BrokenDataIsRefusedSafely) {
  REQUIRE_TOOL("tiffcp");
  REQUIRE_TOOL("ppm2tiff");
  TempDir tmp;
  auto photo = MakePhoto(64, 64);
  WriteFileBytes(tmp.File("src.ppm"), ToPPM(*photo));
  ASSERT_TRUE(RunQuiet("cd '" + tmp.Path.string() + "' && ppm2tiff -c none src.ppm rgb.tif && " +
                       "tiffcp -c lzw:2 -r 64 rgb.tif lzw.tif && tiffcp -c zip:2 -r 64 rgb.tif " +
                       "zip.tif"));
  const auto lzw = OnlyStrip(ReadFileBytes(tmp.File("lzw.tif")));
  const auto zip = OnlyStrip(ReadFileBytes(tmp.File("zip.tif")));
  // The cuts and the flipped bytes below assume strips of some length; a tiny one could be changed
  // without damaging any row.
  ASSERT_GT(lzw.size(), 1000u);
  ASSERT_GT(zip.size(), 1000u);
  // Puts a strip made by the tools into a fresh file, so the data can be damaged while the tags
  // stay right. Height can be lowered on its own because RowsPerStrip remains 64.
  const auto file = [](uint32_t Compression, std::vector<uint8_t> Strip, uint32_t Predictor = 2,
                       uint32_t Height = 64) {
    TTiffBuilder b;
    b.Basic(64, Height, 2, {8, 8, 8}, 64, Compression);
    b.Add(317, 3, {Predictor});
    b.Strips = {std::move(Strip)};
    return b.Build();
  };
  const auto cut = [](std::vector<uint8_t> V, size_t Keep) {
    V.resize(Keep);
    return V;
  };
  auto flipped = lzw;
  // Leaves the first 200 bytes intact and damages every seventh byte after that, so the decoder
  // gets well under way before it meets the fault.
  for (size_t i = 200; i < flipped.size(); i += 7)
    flipped[i] ^= 0x5A;
  // The undamaged strips have to load in their new files. Otherwise the refusals below might come
  // from the wrapping and not from the damage.
  EXPECT_NO_THROW(ReadTIFF(file(5, lzw)));
  EXPECT_NO_THROW(ReadTIFF(file(8, zip)));
  struct {
    const char *Name;
    std::vector<uint8_t> Bytes;
    std::string Message;
  } cases[] = {
      {"LZW cut", file(5, cut(lzw, lzw.size() / 2)), "TIFF (LZW): Invalid data in row "},
      {"LZW cut at once", file(5, cut(lzw, 1)), "TIFF (LZW): Invalid data in row 0"},
      {"LZW broken", file(5, flipped), "TIFF (LZW): Invalid data in row "},
      {"Deflate cut", file(8, cut(zip, zip.size() / 2)), "TIFF (Deflate): Invalid data in row "},
      {"Deflate not zlib", file(8, std::vector<uint8_t>(500, 0x55)),
       "TIFF (Deflate): Invalid data in row 0"},
      {"predictor 3", file(5, lzw, 3), "TIFF: Predictor invalid"},
  };
  for (const auto &c : cases) {
    const std::string error = ReadError(c.Bytes);
    // Only the beginning is compared: which row the decoder reaches before it notices depends on
    // the data, so most messages stop before the number.
    EXPECT_EQ(error.substr(0, c.Message.size()), c.Message) << c.Name << ": " << error;
  }
  // The rows before the break are kept, and progress ends.
  for (const auto &[compression, strip] : {std::pair{5u, lzw}, std::pair{8u, zip}}) {
    TPixelGraphic g;
    int ends = 0;
    g.SetOnProgressEnd([&](TObject *) { ++ends; });
    TMemoryStream s(file(compression, cut(strip, strip.size() / 2)));
    EXPECT_THROW(TTIFFileFormatReader().Read(s, g, 0), EPGTIFFileFormatReader);
    EXPECT_EQ(ends, 1) << compression;
    // Rows 0, 1 and 9 lie before the break, since half of the strip is left. They come out right
    // only if they were completed, predictor included, before the error arose.
    for (int32_t y : {0, 1, 9})
      EXPECT_EQ(PixelRGB(g, 5, y), PixelRGB(*photo, 5, y)) << compression << " row " << y;
  }
  // A strip holding more rows than the picture has: the picture's rows.
  for (const auto &[compression, strip] : {std::pair{5u, lzw}, std::pair{8u, zip}}) {
    // 40 rows at 64 per strip still make one strip, (40 + 63) / 64 = 1, so the count is accepted.
    // The data holds 64 rows, and the decoder has to stop after 40 without calling the rest an
    // error.
    const auto g = ReadTIFF(file(compression, strip, 2, 40));
    // Wrong pixels are counted and checked once, which gives one line of output instead of up to
    // 2560.
    int wrong = 0;
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 64; ++x)
        wrong += PixelRGB(*g, x, y) != PixelRGB(*photo, x, y);
    EXPECT_EQ(wrong, 0) << compression;
  }
}

TEST(TIFFCompressed, LongStringsAndChunksEndingInsideThem) {
  REQUIRE_TOOL("tiffcp");
  REQUIRE_TOOL("ppm2tiff");
  // A flat half makes long LZW strings, some used in the step that defines
  // them; strips of 3 rows and tiles of 16 end inside strings and runs.
  const int32_t w = 50, h = 40;
  // Flat in the upper half and on the left, varied in the lower right. Being a function of the
  // position, it serves both to write the source and to check the result.
  const auto colour = [](int32_t X, int32_t Y) {
    return Y < 20 || X < 25 ? RGBColor(200, 30, 90) : RGBColor(X * 5, Y * 6, ((X ^ Y) * 4) & 255);
  };
  // The size is spelled out in the header, so it has to be changed together with w and h.
  std::string ppm = "P6\n50 40\n255\n";
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const TColor c = colour(x, y);
      ppm += {char(GetRValue(c)), char(GetGValue(c)), char(GetBValue(c))};
    }
  TempDir tmp;
  WriteFileBytes(tmp.File("src.ppm"), std::vector<uint8_t>(ppm.begin(), ppm.end()));
  ASSERT_TRUE(RunQuiet("cd '" + tmp.Path.string() + "' && ppm2tiff -c none src.ppm rgb.tif"));
  int n = 0;
  // 40 rows in strips of 3 leave a last strip of one row. Tiles of 16 cover 50 x 40 in four
  // columns and three rows, the last column with 2 valid pixels and the last row with 8.
  for (const char *options : {"-c lzw -r 3", "-c lzw:2 -r 3", "-c lzw -r 40", "-c zip -r 3",
                              "-c zip:2 -r 40", "-c lzw -t -w 16 -l 16", "-c zip -t -w 16 -l 16"}) {
    const std::string name = "out" + std::to_string(n++) + ".tif";
    ASSERT_TRUE(
        RunQuiet("cd '" + tmp.Path.string() + "' && tiffcp " + options + " rgb.tif " + name))
        << options;
    auto g = ReadTIFF(ReadFileBytes(tmp.File(name)));
    int wrong = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        wrong += PixelRGB(*g, x, y) != colour(x, y);
    EXPECT_EQ(wrong, 0) << options;
  }
}

TEST(TIFFCompressed, TilesAreCheckedAgainstTheFile) {
  // A 32 x 32 grey picture in four 16 x 16 tiles of stored bytes.
  const auto tiled = [](auto Edit) {
    TTiffBuilder b;
    // Tiles are located by the tags 324 and 325, so the strip entries have to go. The data still
    // travels in Strips to be placed in the file.
    b.StripTags = false;
    b.Basic(32, 32, 1, {8}, 0);
    b.Add(322, 3, {16}).Add(323, 3, {16});
    std::vector<uint8_t> data;
    // Tile t holds 60 * t plus the row within the tile, so a pixel's value tells which tile and
    // which row it was taken from.
    for (int t = 0; t < 4; ++t)
      for (int i = 0; i < 256; ++i)
        data.push_back(uint8_t(t * 60 + i / 16));
    b.Strips = {data};
    // Where the data lands: the entries' values do not move it.
    TTiffBuilder probe = b;
    // Edit runs twice: first on a copy with offset 0 to learn the size of the file, then on the
    // real builder. An Edit therefore has to add the same number of values whatever offset it is
    // given.
    Edit(probe, 0u);
    // The tile data comes last in the file, so its start is the total size less its own length.
    Edit(b, uint32_t(probe.Build().size() - data.size()));
    return b.Build();
  };
  auto g = ReadTIFF(tiled([](TTiffBuilder &B, uint32_t At) {
    B.Add(324, 4, {At, At + 256, At + 512, At + 768}).Add(325, 4, {256, 256, 256, 256});
  }));
  ASSERT_EQ(g->GetColorRes(), cr8Bit);
  // Samples both sides of the border at 16 and the outer corners. At x = 16, y = 31 the pixel
  // belongs to tile 1 * 2 + 1 = 3, which gives 3 * 60 + 15 = 195.
  for (int y : {0, 15, 16, 31})
    for (int x : {0, 15, 16, 31})
      EXPECT_EQ(g->GetPixel(x, y), uint32_t((y / 16 * 2 + x / 16) * 60 + y % 16)) << x << "," << y;

  struct {
    const char *Name;
    std::function<void(TTiffBuilder &, uint32_t)> Edit;
    std::string Message;
  } cases[] = {
      {"tile past the end",
       [](TTiffBuilder &B, uint32_t At) {
         B.Add(324, 4, {At, At + 256, At + 512, At + 100000}).Add(325, 4, {256, 256, 256, 256});
       },
       "TIFF: TileOffsets invalid"},
      {"tile running past the end",
       [](TTiffBuilder &B, uint32_t At) {
         // The last tile begins inside the 1024 bytes of data but needs 256 from position 900, up
         // to 1156. The offset check passes and the reading runs out of data, hence the other
         // message.
         B.Add(324, 4, {At, At + 256, At + 512, At + 900}).Add(325, 4, {256, 256, 256, 256});
       },
       "TIFF: Unexpected end of file"},
      {"too few tiles",
       [](TTiffBuilder &B, uint32_t At) {
         // 32 x 32 pixels in tiles of 16 need four offsets, and three are given.
         B.Add(324, 4, {At, At + 256, At + 512});
       },
       "TIFF: TileOffsets invalid"},
      {"tile table beyond the file",
       [](TTiffBuilder &B, uint32_t) { B.AddRaw(324, 4, 4, 0x7FFFFFF0); },
       "TIFF: TileOffsets invalid"},
      {"huge tiles",
       [](TTiffBuilder &B, uint32_t At) {
         // The entries that tiled has already added must go first. One tile of 65536 x 65536 bytes
         // would be 2 to the power of 32 bytes, which no longer fits into 32 bits, so the size has
         // to be refused before it is used.
         std::erase_if(B.Tags, [](const auto &t) { return t.Tag == 322 || t.Tag == 323; });
         B.Add(322, 4, {65536}).Add(323, 4, {65536}).Add(324, 4, {At});
       },
       "TIFF: TileLength invalid"},
      {"tile width 0",
       [](TTiffBuilder &B, uint32_t At) {
         // The number of tiles across is found by dividing by this width, so zero has to be turned
         // away before that.
         std::erase_if(B.Tags, [](const auto &t) { return t.Tag == 322; });
         B.Add(322, 4, {0}).Add(324, 4, {At});
       },
       "TIFF: TileWidth invalid"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ReadError(tiled(c.Edit)), c.Message) << c.Name;
}
