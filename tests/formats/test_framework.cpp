// The reader/writer framework: lookup order, signature before extension,
// the load core, the save core's preference table and its warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "FormatTestUtil.h"
#include "TestUtil.h"
#include "pgraphic/core/PGMessages.h"
#include "pgraphic/formats/BMP.h"
#include "pgraphic/formats/FileFormat.h"
#include "pgraphic/formats/FormatUtil.h"

using namespace fmttest;

namespace {

// A reader whose extension, signature and failures are set by the test. It takes nothing from the
// stream and always produces the same 2 x 1 picture, so what a test sees comes from the framework
// around it and not from decoding.
class TFakeReader : public TFileFormatReader {
public:
  // The signature may have at most 17 bytes, the size of the header it is compared with. With
  // Detects false the reader never matches by content and can be found by its extension only. Tag
  // becomes the colour of the first pixel.
  TFakeReader(const std::string &Ext, bool Detects, std::vector<uint8_t> Signature = {},
              uint32_t Tag = 0x123456)
      : FSignature(std::move(Signature)), FTag(Tag) {
    FExtension = Ext;
    FDescription = "Fake " + Ext;
    FDetectsByContent = Detects;
  }
  bool MatchesSignature(const uint8_t Header[17]) const override {
    if (ThrowInSignature) throw std::runtime_error("signature test failed");
    // The test for an empty signature is needed because memcmp over zero bytes returns 0, which
    // would make such a reader match every stream.
    return FDetectsByContent && !FSignature.empty() &&
           std::memcmp(Header, FSignature.data(), FSignature.size()) == 0;
  }
  // The failure comes last, after size, pixels and gamma are set, so a test can see whether a
  // half-finished picture survives the exception.
  void Read(TStream &, TPixelGraphic &Graphic, int32_t Index) override {
    ++Reads;
    LastIndex = Index;
    Graphic.SetSize(2, 1, cr24Bit);
    Graphic.SetPixel(0, 0, FTag);
    Graphic.SetPixel(1, 0, RGBColor(128, 64, 200));
    // Zero means that the reader reports no gamma and the graphic keeps the one it has.
    if (Gamma > 0) Graphic.SetGamma(Gamma);
    if (ThrowInRead) throw EPGTGAFileFormatReader("TGA: broken");
  }
  bool ThrowInSignature = false, ThrowInRead = false;
  long double Gamma = 0;
  int Reads = 0;
  // Starts at -1 so that a call with index 0 can be told from no call.
  int32_t LastIndex = -1;

private:
  std::vector<uint8_t> FSignature;
  uint32_t FTag;
};

// A writer that records the form of the graphic it is handed. The save core may pass a converted
// graphic, so these fields show the outcome of the conversion, which the caller's own graphic does
// not.
class TFakeWriter : public TFileFormatWriter {
public:
  // Can is the set from which the save core picks the target form; an empty set is itself an error
  // case. Name is what ClassName reports, so that a test can check error texts that quote the
  // class.
  TFakeWriter(const std::string &Ext, const std::string &Description, TWriteResolutions Can,
              const std::string &Name = "TFakeWriter")
      : FName(Name) {
    FExtension = Ext;
    FDescription = Description;
    FCanWriteResolutions = Can;
  }
  std::string ClassName() const override { return FName; }
  void Write(TStream &Stream, TPixelGraphic &Graphic) override {
    ++Writes;
    WrittenRes = Graphic.GetColorRes();
    WrittenIdent = Graphic.GetPaletteIdent();
    WrittenPaletteCount = Graphic.PaletteCount();
    WrittenHasOnChange = bool(Graphic.GetOnChange());
    // The bytes go out before the failure, so a failed save has really begun its output and the
    // save core has something to discard.
    Stream.WriteBuffer("FAKE", 4);
    if (ThrowInWrite) throw EPGTIFFileFormatWriter("TIFF: disk on fire");
  }
  bool ThrowInWrite = false;
  int Writes = 0;
  TColorRes WrittenRes = cr24Bit;
  TPaletteIdent WrittenIdent = pNone;
  int32_t WrittenPaletteCount = -1;
  bool WrittenHasOnChange = false;

private:
  std::string FName;
};

// Gives each test empty lists and puts the registered objects back after.
class Framework : public ::testing::Test {
protected:
  void SetUp() override {
    // Swapping moves the registered objects into the fixture without destroying them and leaves
    // the global lists empty, since the members start empty.
    FReaders.swap(FileFormatReaders);
    FWriters.swap(FileFormatWriters);
  }
  // The second swap brings the registered objects back and moves the test's own into the fixture,
  // where they are destroyed with it. The hook must go too, because it captures this and writes to
  // Boxes.
  void TearDown() override {
    FileFormatReaders.swap(FReaders);
    FileFormatWriters.swap(FWriters);
    if (FHooked) SetPGWarningBoxHook(FOldHook);
  }
  // The list owns the reader and the returned pointer only observes it. Sorting the list moves the
  // unique_ptrs and not the objects, so the pointer stays good until the list is cleared or the
  // fixture ends.
  template <class T, class... A> T *AddReader(A &&...Args) {
    auto p = std::make_unique<T>(std::forward<A>(Args)...);
    T *raw = p.get();
    FileFormatReaders.push_back(std::move(p));
    return raw;
  }
  // Ownership is as for AddReader. A test that clears FileFormatWriters must not use earlier
  // pointers afterwards.
  template <class T, class... A> T *AddWriter(A &&...Args) {
    auto p = std::make_unique<T>(std::forward<A>(Args)...);
    T *raw = p.get();
    FileFormatWriters.push_back(std::move(p));
    return raw;
  }
  // Records every warning box and answers with Ok (true: OK pressed).
  void AnswerBoxes(bool Ok) {
    TPGWarningBoxHook old = SetPGWarningBoxHook(
        [this, Ok](const std::string &Caption, const std::string &Text, bool WithCancel) {
          // The hook receives the caption first, while TBox holds the text first, hence the
          // changed order.
          Boxes.push_back({Text, Caption, WithCancel});
          return Ok;
        });
    // Only the first call sees the hook from outside the test. A later call gets back the
    // fixture's own lambda, and storing that would make TearDown restore a hook that points to a
    // dead object.
    if (!FHooked) FOldHook = std::move(old);
    FHooked = true;
  }
  struct TBox {
    std::string Text, Caption;
    bool WithCancel;
  };
  std::vector<TBox> Boxes;

private:
  std::vector<std::unique_ptr<TFileFormatReader>> FReaders;
  std::vector<std::unique_ptr<TFileFormatWriter>> FWriters;
  TPGWarningBoxHook FOldHook;
  bool FHooked = false;
};

TMemoryStream StreamOf(std::initializer_list<uint8_t> Bytes) {
  return TMemoryStream(std::vector<uint8_t>(Bytes));
}

// A 4-bit graphic with its own 16 colours (no standard kind).
std::unique_ptr<TPixelGraphic> Own16Colors() {
  return MakePattern(6, 4, cr4Bit);
}

// Size and pixel form are set before the palette kind. Res and Ident must fit each other, as
// cr4Bit with pSys16 or cr1Bit with pBlackWhite.
std::unique_ptr<TPixelGraphic> StandardPalette(TColorRes Res, TPaletteIdent Ident) {
  auto g = std::make_unique<TPixelGraphic>();
  g->SetSize(6, 4, Res);
  g->SetPaletteIdent(Ident);
  return g;
}

} // namespace

// ---- registration and lookup

TEST(FrameworkRegistration, FixedOrderThenSortedByExtension) {
  // This test works on the real lists. Lookups sort them for good, so an earlier test may have
  // changed their order; registering again brings back the initial one.
  UnregisterFileFormats();
  RegisterFileFormats();
  const std::vector<std::string> readerOrder = {"bmp", "dib", "rle", "jpg", "jpeg", "jif", "png",
                                                "pcx", "pbm", "pgm", "ppm", "tga",  "tif", "tiff"};
  const std::vector<std::string> writerOrder = {"bmp", "dib", "jpg", "jpeg", "jif", "png",
                                                "pbm", "pgm", "ppm", "tga",  "tif", "tiff"};
  // Whatever formats are built in appear in the fixed order.
  auto inOrder = [](const auto &List, const std::vector<std::string> &Order) {
    // Tests for a subsequence: each extension must be found behind the one before it. For bmp,
    // jpg, png in the reader order the hits are 0, 3 and 6, so at becomes 1, 4 and 7. A dib after
    // that, at place 1, is not found from 7 on and fails, and so does a repeated extension.
    // Formats missing from the list do no harm.
    size_t at = 0;
    for (const auto &p : List) {
      const auto it = std::find(Order.begin() + int64_t(at), Order.end(), p->GetExtension());
      if (it == Order.end()) return false;
      at = size_t(it - Order.begin()) + 1;
    }
    return true;
  };
  EXPECT_TRUE(inOrder(FileFormatReaders, readerOrder));
  EXPECT_TRUE(inOrder(FileFormatWriters, writerOrder));
  // ASSERT and not EXPECT, because the next lines index the list.
  ASSERT_GE(FileFormatReaders.size(), 3u);
  EXPECT_EQ(FileFormatReaders[0]->GetDescription(), "Bitmap");
  EXPECT_TRUE(FileFormatReaders[0]->GetDetectsByContent());
  ASSERT_TRUE(DefaultFileFormatWriter);
  EXPECT_EQ(DefaultFileFormatWriter->GetExtension(), "bmp");

  TMemoryStream s = StreamOf({'B', 'M'});
  // Called for its side effect, the sorting of the reader list; the result does not matter here.
  FindFileFormatReader(s, "");
  EXPECT_TRUE(std::is_sorted(
      FileFormatReaders.begin(), FileFormatReaders.end(),
      [](const auto &A, const auto &B) { return A->GetExtension() < B->GetExtension(); }));
  TPixelGraphic g;
  TMemoryStream out;
  // The writer list is sorted by a save in the same way, so it needs its own trigger.
  g.SaveToStreamFormat(out, "bmp");
  EXPECT_TRUE(std::is_sorted(
      FileFormatWriters.begin(), FileFormatWriters.end(),
      [](const auto &A, const auto &B) { return A->GetExtension() < B->GetExtension(); }));
}

// The first lookups after start-up sort the lists; programs make them on
// several threads at once.
TEST(FrameworkRegistration, FirstLookupsOnSeveralThreadsAtOnce) {
  // Puts the lists back into their unsorted order, so that the threads below really meet the first
  // sort.
  UnregisterFileFormats();
  RegisterFileFormats();
  std::atomic<int> ready{0}, found{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      // Each thread counts itself in and then spins until all 8 have arrived, so the lookups start
      // as close together as possible. A thread that started alone would have sorted the lists
      // before the others came.
      for (++ready; ready < 8;) {
      }
      TMemoryStream s = StreamOf({'B', 'M'});
      const TFileFormatReader *r = FindFileFormatReader(s, "");
      const TFileFormatWriter *w = FindFileFormatWriter("png");
      // The threads only count their successes; the check is made once, after the join. Both
      // lookups must give the right object, so a list seen in the middle of sorting lowers the
      // count.
      if (r && r->GetExtension() == "bmp" && w && w->GetExtension() == "png") ++found;
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(found, 8);
}

TEST_F(Framework, SortComparesLowerCasedExtensions) {
  // All three share the signature 'X', so the order of the list alone decides which one is found.
  AddReader<TFakeReader>("Ppm", true, std::vector<uint8_t>{'X'}, 1);
  AddReader<TFakeReader>("bmq", true, std::vector<uint8_t>{'X'}, 2);
  AddReader<TFakeReader>("PCX", true, std::vector<uint8_t>{'X'}, 3);
  TMemoryStream s = StreamOf({'X'});
  // "bmq" < "pcx" < "ppm": the first in sorted order wins.
  TFileFormatReader *r = FindFileFormatReader(s, "");
  ASSERT_NE(r, nullptr);
  // Comparing the raw spelling would put PCX first, since capitals come before small letters in
  // ASCII, and the lookup would return it.
  EXPECT_EQ(r->GetExtension(), "bmq");
  // The extensions keep the spelling they were registered with; lower case is used for comparing
  // only.
  EXPECT_EQ(FileFormatReaders[1]->GetExtension(), "PCX");
  EXPECT_EQ(FileFormatReaders[2]->GetExtension(), "Ppm");
}

TEST_F(Framework, SignatureBeforeExtension) {
  // The BMP reader is the real one, the other two are fakes, so the expected results can be
  // checked by pointer for these.
  AddReader<TBMPFileFormatReader>();
  auto *png = AddReader<TFakeReader>("png", true,
                                     std::vector<uint8_t>{0x89, 'P', 'N', 'G', 13, 10, 26, 10});
  auto *tga = AddReader<TFakeReader>("tga", false);
  // PNG data named .bmp is PNG.
  TMemoryStream pngData = StreamOf({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0});
  EXPECT_EQ(FindFileFormatReader(pngData, "bmp"), png);
  // BMP data named .tga is BMP: the extension pass runs only when no
  // signature matched.
  TMemoryStream bmpData = StreamOf({'B', 'M', 0, 0});
  EXPECT_EQ(FindFileFormatReader(bmpData, ".tga")->GetExtension(), "bmp");
  // Anything else is found by extension only, with or without dot, any case.
  TMemoryStream other = StreamOf({0, 1, 2, 3});
  EXPECT_EQ(FindFileFormatReader(other, "tga"), tga);
  EXPECT_EQ(FindFileFormatReader(other, ".TGA"), tga);
  // An empty extension must not select the tga reader, although that is the one found by
  // extension.
  EXPECT_EQ(FindFileFormatReader(other, ""), nullptr);
  EXPECT_EQ(FindFileFormatReader(other, "bmp"), nullptr); // content readers never by extension
}

TEST_F(Framework, BytesPastTheEndNeverMatch) {
  // Signatures that a short stream could only meet through padding.
  AddReader<TFakeReader>("aaa", true, std::vector<uint8_t>{'A', 'B', 0x00});
  AddReader<TFakeReader>("bbb", true, std::vector<uint8_t>{'C', 'D', 0xFF});
  for (auto bytes :
       {std::vector<uint8_t>{'A', 'B'}, std::vector<uint8_t>{'C', 'D'}, std::vector<uint8_t>{}}) {
    TMemoryStream s(bytes);
    EXPECT_EQ(FindFileFormatReader(s, ""), nullptr) << bytes.size();
  }
  // The counter-check: with the third byte really present the same signatures match, so the null
  // results above come from the length alone.
  TMemoryStream full = StreamOf({'A', 'B', 0x00});
  ASSERT_NE(FindFileFormatReader(full, ""), nullptr);
  TMemoryStream full2 = StreamOf({'C', 'D', 0xFF});
  ASSERT_NE(FindFileFormatReader(full2, ""), nullptr);
}

TEST_F(Framework, LookupReadsFromThePositionAndRestoresIt) {
  AddReader<TBMPFileFormatReader>();
  TMemoryStream s = StreamOf({1, 2, 3, 'B', 'M', 9});
  // From position 3 the stream reads 'B', 'M' and matches; from 0 it reads 1, 2 and does not. The
  // position must be restored in both cases, since the reader starts from where the lookup leaves
  // the stream.
  s.SetPosition(3);
  EXPECT_NE(FindFileFormatReader(s, ""), nullptr);
  EXPECT_EQ(s.GetPosition(), 3);
  s.SetPosition(0);
  EXPECT_EQ(FindFileFormatReader(s, ""), nullptr);
  EXPECT_EQ(s.GetPosition(), 0);
}

// Only a signature that does not match means "unknown": a signature test
// that fails counts as no match, but a stream that cannot be read or memory
// that runs out are reported as what they are.
TEST_F(Framework, LookupReportsReadErrorsButNotFailedSignatureTests) {
  auto *r = AddReader<TFakeReader>("zzz", true, std::vector<uint8_t>{'Z'});
  r->ThrowInSignature = true;
  TMemoryStream s = StreamOf({'Z'});
  // The extension fits, yet the result is null: a reader that detects by content gets no second
  // chance through its extension, even when its signature test failed.
  EXPECT_EQ(FindFileFormatReader(s, "zzz"), nullptr);
  // Switched off so that the exceptions expected below can only come from the streams.
  r->ThrowInSignature = false;

  struct TBrokenStream : TMemoryStream {
    int64_t Read(void *, int64_t) override { throw EStreamError("Stream read error"); }
  } broken;
  EXPECT_THROW(FindFileFormatReader(broken, ""), EStreamError);
  // Running out of memory must not be swallowed like a failed signature test, or the user would be
  // told that the format is unknown.
  struct TNoMemoryStream : TMemoryStream {
    int64_t Read(void *, int64_t) override { throw std::bad_alloc(); }
  } noMemory;
  EXPECT_THROW(FindFileFormatReader(noMemory, ""), std::bad_alloc);

  // A file that cannot be read fails with the system's reason.
  TempDir dir;
  TPixelGraphic g;
  try {
    g.LoadFromFile(dir.Path);
    ADD_FAILURE() << "a folder loaded";
  } catch (const EStreamError &e) {
    // Only part of the message is compared, the system's reason, because the rest is not the point
    // of this test.
    EXPECT_NE(std::string(e.what()).find("Is a directory"), std::string::npos) << e.what();
  }
}

// ---- the load core

TEST_F(Framework, UnknownFormatLeavesAnEmptyGraphicAndNotifiesOnce) {
  AddReader<TBMPFileFormatReader>();
  // The graphic starts with content, so the empty result below is the work of the failed load. The
  // handler is attached after the pattern is drawn and therefore counts only what the load
  // reports.
  auto g = MakePattern(4, 4, cr8Bit);
  int changes = 0;
  g->SetOnChange([&](TObject *) { ++changes; });
  TMemoryStream s = StreamOf({'N', 'O', 'P', 'E'});
  try {
    g->LoadFromStream(s);
    FAIL() << "no error";
  } catch (const EPGUnknownFileFormat &e) {
    EXPECT_STREQ(e.what(), "Unknown file format");
  }
  EXPECT_TRUE(g->GetEmpty());
  EXPECT_EQ(g->GetColorRes(), cr24Bit);
  EXPECT_EQ(changes, 1);
}

TEST_F(Framework, AFailingReaderKeepsWhatItDecodedAndNotifiesOnce) {
  // The first pixel gets a colour of its own, by which the kept picture is recognised.
  auto *r = AddReader<TFakeReader>("zzz", true, std::vector<uint8_t>{'Z'}, RGBColor(1, 2, 3));
  r->ThrowInRead = true;
  TPixelGraphic g;
  int changes = 0;
  g.SetOnChange([&](TObject *) { ++changes; });
  TMemoryStream s = StreamOf({'Z'});
  EXPECT_THROW(g.LoadFromStream(s), EPGTGAFileFormatReader);
  EXPECT_EQ(g.GetWidth(), 2);
  EXPECT_EQ(g.GetPixel(0, 0), RGBColor(1, 2, 3));
  // The reader changes the size and two pixels before it fails. The load core folds these into one
  // notification, and it sends it although the load ends with an exception.
  EXPECT_EQ(changes, 1);
}

TEST_F(Framework, FileLoadPassesTheExtensionAndIndexZero) {
  // This reader has no signature, so it can be reached only if the file's extension arrives at the
  // lookup.
  auto *tga = AddReader<TFakeReader>("tga", false);
  TempDir dir;
  // Two dots and capitals: only the part behind the last dot counts, and its case does not matter.
  const std::string file = dir.File("Picture.Final.TGA");
  WriteFileBytes(file, {0, 0, 0});
  TPixelGraphic g;
  g.LoadFromFile(file);
  EXPECT_EQ(tga->Reads, 1);
  EXPECT_EQ(tga->LastIndex, 0);
  // No extension in the name part: a dot in the folder does not count.
  std::filesystem::create_directory(dir.File("folder.tga"));
  const std::string bare = dir.File("folder.tga/picture");
  WriteFileBytes(bare, {0, 0, 0});
  EXPECT_THROW(g.LoadFromFile(bare), EPGUnknownFileFormat);
  // The extension is known here, but the missing file has to be reported as such.
  EXPECT_THROW(g.LoadFromFile(dir.File("missing.tga")), EStreamError);
}

TEST_F(Framework, GammaIsCorrectedOnlyBeyondFivePercent) {
  auto *r = AddReader<TFakeReader>("zzz", true, std::vector<uint8_t>{'Z'});
  struct TCase {
    long double Factor;
    bool Corrected;
  };
  // The factors are relative to DefaultGamma: 1.04 lies within the five percent and leaves the
  // pixels alone, 1.06 lies beyond.
  for (const TCase c : {TCase{1.0L, false}, TCase{1.04L, false}, TCase{1.06L, true}}) {
    r->Gamma = DefaultGamma * c.Factor;
    TPixelGraphic g;
    TMemoryStream s = StreamOf({'Z'});
    g.LoadFromStream(s);
    const TColor px = g.GetPixel(1, 0);
    if (c.Corrected) {
      // For red this gives 255 * 0.502 ^ 1.06, about 122.8, which rounds to 123 in place of 128.
      EXPECT_NE(px, RGBColor(128, 64, 200));
      // 255 * (128 / 255) ^ 1.06
      EXPECT_EQ(GetRValue(px), uint8_t(std::lround(255.0 * std::pow(128.0 / 255.0, 1.06))));
      // After the correction the graphic carries the default gamma, which describes its new
      // pixels. Keeping the old value would invite a second correction.
      EXPECT_EQ(g.GetGamma(), DefaultGamma);
    } else {
      EXPECT_EQ(px, RGBColor(128, 64, 200)) << double(c.Factor);
    }
  }
}

// ---- the save core

TEST_F(Framework, EmptyWriterList) {
  TPixelGraphic g;
  g.SetSize(2, 2, cr24Bit);
  TMemoryStream s;
  try {
    g.SaveToStreamFormat(s, "bmp");
    FAIL() << "no error";
  } catch (const EPGFileFormatWritersEmpty &e) {
    EXPECT_STREQ(e.what(), "FileFormatWriters is empty");
  }
  TempDir dir;
  EXPECT_THROW(g.SaveToFile(dir.File("a.bmp")), EPGFileFormatWritersEmpty);
  // The failure must come before the target is created, so no empty file is left behind.
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.bmp")));
  // SaveToStream needs no list: it always writes BMP.
  g.SaveToStream(s);
  // The stream is the one from the failed save. A 'B' at the very start also shows that the
  // failure had put nothing else in front.
  EXPECT_EQ(s.Data()[0], 'B');
}

TEST_F(Framework, UnknownExtensionQuotesTheLowerCasedExtension) {
  AddWriter<TBMPFileFormatWriter>();
  TPixelGraphic g;
  TempDir dir;
  struct TCase {
    std::string File, Message;
  };
  // The cases are a name without a dot, one that ends in a dot, and one in mixed case. The first
  // two both count as an empty extension.
  for (const TCase &c :
       {TCase{"x", "Unknown file extension \"\""}, TCase{"x.", "Unknown file extension \"\""},
        TCase{"x.XyZ", "Unknown file extension \"xyz\""}}) {
    try {
      g.SaveToFile(dir.File(c.File));
      ADD_FAILURE() << c.File << " saved";
    } catch (const EPGUnknownExtension &e) {
      EXPECT_EQ(e.what(), c.Message);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File(c.File)));
  }
  TMemoryStream s;
  try {
    // A leading dot is dropped before the extension is quoted, so the message equals the one for a
    // file.
    g.SaveToStreamFormat(s, ".XyZ");
    ADD_FAILURE() << "saved";
  } catch (const EPGUnknownExtension &e) {
    EXPECT_STREQ(e.what(), "Unknown file extension \"xyz\"");
  }
}

TEST_F(Framework, ExtensionsCompareInLowerCase) {
  auto *tga = AddWriter<TFakeWriter>("tga", "Truevision Targa", TWriteResolutions::All());
  TempDir dir;
  TPixelGraphic g;
  g.SetSize(1, 1, cr24Bit);
  g.SaveToFile(dir.File("x.TGA"));
  EXPECT_EQ(tga->Writes, 1);
  // The lower-casing serves the lookup only; the file is created under the name as given.
  EXPECT_EQ(ReadFileBytes(dir.File("x.TGA")), (std::vector<uint8_t>{'F', 'A', 'K', 'E'}));
  TMemoryStream s;
  g.SaveToStreamFormat(s, ".Tga");
  EXPECT_EQ(tga->Writes, 2);
}

TEST_F(Framework, EmptyCanWriteResolutionsNamesTheWriterClass) {
  // The set is empty, so there is no form to convert to, and the save has to stop before Write.
  // The given class name is what the message must quote.
  AddWriter<TFakeWriter>("tga", "Truevision Targa", TWriteResolutions(), "TTGAFileFormatWriter");
  TPixelGraphic g;
  g.SetSize(1, 1, cr24Bit);
  TMemoryStream s;
  try {
    g.SaveToStreamFormat(s, "tga");
    FAIL() << "saved";
  } catch (const EPGCanWriteResolutionsEmpty &e) {
    EXPECT_STREQ(e.what(), "TTGAFileFormatWriter.CanWriteResolutions is empty");
  }
}

TEST(FrameworkPreference, EveryRowStartsWithItselfAndHoldsAllClasses) {
  for (int own = 0; own < WriteResolutionCount; ++own) {
    const auto &row = WriteResolutionPreference(TWriteResolution(own));
    // With its own class in front, a graphic is written unconverted whenever the writer can take
    // it.
    EXPECT_EQ(row[0], own);
    std::vector<int> sorted(row, row + WriteResolutionCount);
    // The sorted copy must read 0, 1, 2 and so on, which proves that no class is missing or
    // doubled. A writer with at least one class therefore always yields a target.
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < WriteResolutionCount; ++i)
      EXPECT_EQ(sorted[i], i);
  }
  EXPECT_EQ(WriteResolutionName(wrBlackWhite), "black and white");
  EXPECT_EQ(WriteResolutionName(wr16Colors), "16 colors");
  EXPECT_EQ(WriteResolutionName(wrTrueColor), "16.7 million colors");
}

TEST_F(Framework, PreferenceTableChoosesTheTargetForm) {
  struct TCase {
    const char *Name;
    std::function<std::unique_ptr<TPixelGraphic>()> Make;
    TWriteResolutions Can;
    TColorRes Res;
    TPaletteIdent Ident; // pNone: not checked (an optimised palette)
    int32_t MaxEntries;
  };
  // In the first case the graphic has 16 own colours and the writer offers 256 colours and true
  // colour; 256 is preferred, giving cr8Bit with at most 252 entries. In the last case the writer
  // also offers grey 16 and black and white, but 256 colours win because the others would lose the
  // colours. The two-colour pattern goes to 16 colours although black and white is offered, since
  // its palette is its own.
  const TCase cases[] = {
      {"own 16 colours as TGA", Own16Colors, {wr256Colors, wrTrueColor}, cr8Bit, pNone, 252},
      {"2 colours as TIF", [] { return MakePattern(5, 3, cr1Bit); },
       TWriteResolutions(
           {wrBlackWhite, wrGray16, wrSys16, wr16Colors, wrGray256, wr256Colors, wrTrueColor}),
       cr4Bit, pNone, 16},
      {"true colour as grey JPEG",
       [] { return MakePattern(5, 3, cr24Bit); },
       {wrGray256},
       cr8Bit,
       pGray256,
       256},
      {"grey 256 as PBM",
       [] { return StandardPalette(cr8Bit, pGray256); },
       {wrBlackWhite},
       cr1Bit,
       pBlackWhite,
       2},
      {"black and white as grey 16",
       [] { return StandardPalette(cr1Bit, pBlackWhite); },
       {wrGray16, wrTrueColor},
       cr4Bit,
       pGray16,
       16},
      {"system 16 as 256 colours",
       [] { return StandardPalette(cr4Bit, pSys16); },
       {wrGray16, wr256Colors, wrBlackWhite},
       cr8Bit,
       pNone,
       252},
  };
  // Every case needs a conversion and so raises the warning; answering OK lets the save go on.
  AnswerBoxes(true);
  for (const TCase &c : cases) {
    // Destroys the writer of the previous round, so that "xyz" names just one. Its pointer w is
    // local to the round and ends with it.
    FileFormatWriters.clear();
    auto *w = AddWriter<TFakeWriter>("xyz", "Fake", c.Can);
    auto g = c.Make();
    // A dummy handler, attached only to see whether the graphic handed to the writer still has
    // one.
    g->SetOnChange([](TObject *) {});
    const TColorRes before = g->GetColorRes();
    TMemoryStream s;
    g->SaveToStreamFormat(s, "xyz");
    ASSERT_EQ(w->Writes, 1) << c.Name;
    EXPECT_EQ(w->WrittenRes, c.Res) << c.Name;
    if (c.Ident != pNone) {
      EXPECT_EQ(w->WrittenIdent, c.Ident) << c.Name;
    }
    EXPECT_GT(w->WrittenPaletteCount, 0) << c.Name;
    EXPECT_LE(w->WrittenPaletteCount, c.MaxEntries) << c.Name;
    EXPECT_TRUE(w->WrittenHasOnChange) << c.Name;
    // The conversion must not touch the caller's graphic.
    EXPECT_EQ(g->GetColorRes(), before) << c.Name;
  }
  // One warning per case, no more and no fewer.
  EXPECT_EQ(Boxes.size(), std::size(cases));
}

TEST_F(Framework, OwnResolutionIsWrittenWithoutConversionOrWarning) {
  AddReader<TBMPFileFormatReader>();
  AddWriter<TBMPFileFormatWriter>();
  AddWriter<TDIBFileFormatWriter>();
  auto *t = AddWriter<TFakeWriter>("tga", "Truevision Targa",
                                   TWriteResolutions{wr256Colors, wrTrueColor});
  // Boxes are answered with Cancel, so a needless warning would make a save fail as well as being
  // recorded.
  AnswerBoxes(false);
  for (TColorRes res : {cr1Bit, cr4Bit, cr8Bit, cr24Bit}) {
    auto g = MakePattern(3, 3, res);
    for (const char *ext : {"bmp", "dib"}) {
      TMemoryStream s;
      g->SaveToStreamFormat(s, ext);
      // The save leaves the position behind the data, and loading reads from the current position.
      s.SetPosition(0);
      TPixelGraphic back;
      back.LoadFromStream(s);
      // Loaded back without an extension, so output of the dib writer must also be recognised by
      // the BMP signature.
      EXPECT_TRUE(SameGraphic(*g, back));
    }
  }
  auto g = MakePattern(3, 3, cr24Bit);
  TMemoryStream s;
  g->SaveToStreamFormat(s, "tga");
  EXPECT_EQ(t->WrittenRes, cr24Bit);
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(Framework, ColorResolutionWarningTextsAndCancel) {
  auto *w = AddWriter<TFakeWriter>("tga", "Truevision Targa",
                                   TWriteResolutions{wr256Colors, wrTrueColor});
  TempDir dir;
  const std::string file = dir.File("old.tga");
  WriteFileBytes(file, {'O', 'L', 'D'});
  auto g = Own16Colors();
  // Compared as a whole with the box text. The description comes from the writer, and the two
  // bracketed names from WriteResolutionName for the graphic's own class and the chosen one.
  const std::string warning =
      "The graphic cannot be saved to a Truevision Targa file with the current color "
      "resolution (16 colors).\r\rThe graphic will be saved with a different color resolution "
      "(256 colors).";
  const std::string refusal = "The graphic cannot be saved with to a Truevision Targa file with "
                              "the current color resolution (16 colors)";

  // Cancel: no file is created, an existing one stays as it was.
  AnswerBoxes(false);
  try {
    g->SaveToFile(file);
    FAIL() << "saved after Cancel";
  } catch (const EPGCannotWriteColorRes &e) {
    EXPECT_EQ(e.what(), refusal);
  }
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, warning);
  EXPECT_TRUE(Boxes[0].WithCancel);
  EXPECT_EQ(ReadFileBytes(file), (std::vector<uint8_t>{'O', 'L', 'D'}));
  EXPECT_THROW(g->SaveToFile(dir.File("new.tga")), EPGCannotWriteColorRes);
  EXPECT_FALSE(std::filesystem::exists(dir.File("new.tga")));
  // Cancel takes effect before the writer is called, which is why neither the old file nor a new
  // one is touched.
  EXPECT_EQ(w->Writes, 0);

  // The other reactions.
  struct TCase {
    TPGWarningAction Action;
    size_t Boxes;
    bool WithCancel;
    bool Saves;
  };
  // Ignore saves without asking; the plain OK box informs and then saves; OK/Cancel saves here
  // because the box is answered with OK; Raise shows no box and fails.
  for (const TCase &c :
       {TCase{pgwaIgnore, 0, false, true}, TCase{pgwaOKBox, 1, false, true},
        TCase{pgwaOKCancelBox, 1, true, true}, TCase{pgwaRaise, 0, false, false}}) {
    // The record grows over the whole test, so it is emptied to count the boxes of this case
    // alone.
    Boxes.clear();
    AnswerBoxes(true);
    g->SetSaveColorResWarningAction(c.Action);
    TMemoryStream s;
    if (c.Saves) {
      g->SaveToStreamFormat(s, "tga");
      EXPECT_EQ(w->WrittenRes, cr8Bit);
    } else {
      EXPECT_THROW(g->SaveToStreamFormat(s, "tga"), EPGCannotWriteColorRes);
    }
    ASSERT_EQ(Boxes.size(), c.Boxes) << int(c.Action);
    if (c.Boxes) {
      EXPECT_EQ(Boxes[0].Text, warning);
      EXPECT_EQ(Boxes[0].WithCancel, c.WithCancel);
    }
  }
}

TEST_F(Framework, AFailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
  auto *w = AddWriter<TFakeWriter>("tga", "Truevision Targa", TWriteResolutions::All());
  w->ThrowInWrite = true;
  TempDir dir;
  const std::string file = dir.File("keep.tga");
  WriteFileBytes(file, {'O', 'L', 'D'});
  TPixelGraphic g;
  g.SetSize(2, 2, cr24Bit);
  // The fake has already written its four bytes when it throws, so the old content survives only
  // if the output did not go straight into the file.
  EXPECT_THROW(g.SaveToFile(file), EPGTIFFileFormatWriter);
  EXPECT_EQ(ReadFileBytes(file), (std::vector<uint8_t>{'O', 'L', 'D'}));
  EXPECT_THROW(g.SaveToFile(dir.File("fresh.tga")), EPGTIFFileFormatWriter);
  int entries = 0;
  // Counting the folder's entries finds a leftover temporary file whatever its name, and a
  // fresh.tga as well.
  for (const auto &e : std::filesystem::directory_iterator(dir.Path)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1); // only keep.tga

  // A successful save replaces the file and keeps its permissions.
  w->ThrowInWrite = false;
  // Mode 0640 is set explicitly, so the check below does not depend on what a new file would get
  // by default.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  g.SaveToFile(file);
  EXPECT_EQ(ReadFileBytes(file), (std::vector<uint8_t>{'F', 'A', 'K', 'E'}));
  // The mask leaves the nine read, write and execute bits and drops special ones such as the
  // sticky bit.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  // A save keeps the file's other names; errors name the user's file.
  const std::string other = dir.File("other-name.tga");
  ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
  g.SaveToFile(file);
  EXPECT_EQ(ReadFileBytes(other), (std::vector<uint8_t>{'F', 'A', 'K', 'E'}));
  const std::string missing = dir.File("no/such/folder.tga");
  // The message must quote the path the user gave, not the name of a temporary file.
  EXPECT_EQ(ErrorOf<EStreamError>([&] { g.SaveToFile(missing); }),
            "Cannot create file \"" + missing + "\". No such file or directory");
}

TEST_F(Framework, AStoppedConversionFailsAndWritesNothing) {
  // The writer takes grey only and the graphic is true colour, so each save needs a conversion,
  // and that is what reports progress.
  auto *w = AddWriter<TFakeWriter>("pgm", "Portable Graymap", TWriteResolutions{wrGray256});
  TPixelGraphic g;
  g.SetSize(4, 8, cr24Bit);
  // Each row is one grey, from 0 up to 30 * 7 = 210, which still fits a byte.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 4; ++x)
      g.SetPixel(x, y, RGBColor(uint8_t(30 * y), uint8_t(30 * y), uint8_t(30 * y)));
  // Without this the default action would ask in a box, and this test installs no answer.
  g.SetSaveColorResWarningAction(pgwaIgnore);
  int calls = 0;
  g.SetOnProgress([&](TObject *, int32_t, int32_t, bool &Abort) {
    ++calls;
    // Asks for the stop at the very first report.
    Abort = true;
  });
  TempDir dir;
  const std::string old = dir.File("old.pgm"), fresh = dir.File("fresh.pgm");
  WriteFileBytes(old, {'O', 'L', 'D'});
  auto expectAbort = [&](const std::function<void()> &Save) {
    try {
      Save();
      ADD_FAILURE() << "a stopped save reported success";
    } catch (const EPixelGraphic &e) {
      EXPECT_STREQ(e.what(), "Operation aborted on user request");
    }
  };
  TMemoryStream s;
  expectAbort([&] { g.SaveToStreamFormat(s, "pgm"); });
  EXPECT_EQ(s.GetSize(), 0);
  expectAbort([&] { g.SaveToFile(old); });
  expectAbort([&] { g.SaveToFile(fresh); });
  EXPECT_EQ(w->Writes, 0);
  // Three saves were stopped, and each must have asked the handler at least once.
  EXPECT_GE(calls, 3);
  EXPECT_EQ(ReadFileBytes(old), (std::vector<uint8_t>{'O', 'L', 'D'}));
  EXPECT_FALSE(std::filesystem::exists(fresh));
  // A handler that lets it run keeps the save going.
  g.SetOnProgress([](TObject *, int32_t, int32_t, bool &) {});
  // The stopped save left the graphic usable and the stream empty, so both serve again here.
  g.SaveToStreamFormat(s, "pgm");
  EXPECT_EQ(w->Writes, 1);
  EXPECT_EQ(w->WrittenRes, cr8Bit);
}

TEST_F(Framework, ReaderWarningTexts) {
  // The default action asks, and Cancel must turn the warning into the reader's own exception.
  AnswerBoxes(false);
  TPixelGraphic g;
  try {
    ReaderWarning<EPGBMPFileFormatReader>(g, "BMP", "Something odd");
    FAIL() << "went on after Cancel";
  } catch (const EPGBMPFileFormatReader &e) {
    EXPECT_STREQ(e.what(), "BMP: Operation aborted on user request");
  }
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Caption, "BMP Warning");
  EXPECT_EQ(Boxes[0].Text, "Something odd");
  g.SetReadWarningAction(pgwaRaise);
  try {
    ReaderWarning<EPGBMPFileFormatReader>(g, "BMP", "Something odd");
    FAIL() << "went on";
  } catch (const EPGBMPFileFormatReader &e) {
    // With Raise the exception carries the warning's text behind the format prefix, while Cancel
    // replaces it by the text about the user's request.
    EXPECT_STREQ(e.what(), "BMP: Something odd");
  }
  g.SetReadWarningAction(pgwaIgnore);
  EXPECT_NO_THROW(ReaderWarning<EPGBMPFileFormatReader>(g, "BMP", "Something odd"));
  // Still the one box from the start, so neither Raise nor Ignore has asked.
  EXPECT_EQ(Boxes.size(), 1u);
}

TEST(FormatUtil, SwapRedBlueAtEveryLengthInPlaceAndApart) {
  // The lengths run from no pixel to 40, so an implementation that works in blocks meets full
  // blocks as well as each kind of remainder.
  for (size_t n = 0; n <= 40; ++n) {
    // The 8 bytes behind the 3 * n of the row belong to no pixel and must stay untouched.
    std::vector<uint8_t> src(3 * n + 8);
    // The values step by 37 and wrap at 256. The first and third byte of a pixel thus differ by
    // 74, so a swap left out cannot go unnoticed.
    for (size_t i = 0; i < src.size(); ++i)
      src[i] = uint8_t(i * 37 + n);
    std::vector<uint8_t> want = src;
    for (size_t i = 0; i < n; ++i)
      std::swap(want[3 * i], want[3 * i + 2]);
    // The separate target is filled with 0xEE, which shows any write behind the row; the copy
    // serves the call where source and target are the same.
    std::vector<uint8_t> apart(src.size(), 0xEE), inPlace = src;
    SwapRedBlue(src.data(), apart.data(), n);
    SwapRedBlue(inPlace.data(), inPlace.data(), n);
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + long(3 * n), apart.begin())) << n;
    EXPECT_TRUE(
        std::all_of(apart.begin() + long(3 * n), apart.end(), [](uint8_t b) { return b == 0xEE; }))
        << "wrote past the row at " << n;
    // Compares the whole buffer, so the spare bytes are covered in place too.
    EXPECT_EQ(inPlace, want) << n;
  }
}
