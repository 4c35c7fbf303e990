// Work split by rows over threads: the bands cover every row once, errors
// come back, and resampling and colour conversion give the same bytes and
// the same progress with one thread and with two.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "ColorTestUtil.h"
#include "pgraphic/core/RowBands.h"

namespace {

// Sets the global thread count for one scope. The member initialiser reads the old value before
// the constructor body overwrites it, and the destructor restores it even when the test leaves
// early or by an exception.
struct TThreads {
  int32_t Saved = PGThreadCount;
  explicit TThreads(int32_t N) { PGThreadCount = N; }
  ~TThreads() { PGThreadCount = Saved; }
};

// Builds a picture that depends only on its arguments, so runs can be compared. Entries has no
// effect in 24 bits. The size is set before the palette because the resolution limits how many
// entries are accepted.
std::unique_ptr<TPixelGraphic> Noise(int32_t W, int32_t H, TColorRes Res, int32_t Entries,
                                     uint32_t Seed) {
  auto g = std::make_unique<TPixelGraphic>();
  g->SetSize(W, H, Res);
  if (Res != cr24Bit) {
    g->SetPaletteCount(Entries);
    for (int32_t i = 0; i < Entries; ++i)
      g->SetPaletteEntry(
          i, RGBColor(uint32_t(i * 37 + 11), uint32_t(255 - i * 13), uint32_t(i * 91 + 5)));
  }
  FillRandom(*g, Seed, 200);
  return g;
}

// Records the progress events of one graphic. The handlers hold a pointer to this object, so it
// must stay in place for as long as the graphic can fire them.
struct TEvents {
  std::vector<std::pair<int32_t, int32_t>> Steps;
  int Starts = 0, Ends = 0;
  int32_t AbortAt = -1;
  void Attach(TPixelGraphic &G) {
    G.SetOnProgressStart([this](TObject *) { ++Starts; });
    G.SetOnProgressEnd([this](TObject *) { ++Ends; });
    G.SetOnProgress([this](TObject *, int32_t Step, int32_t Max, bool &Abort) {
      Steps.emplace_back(Step, Max);
      // Steps count from 0, so the default of -1 never asks to stop.
      Abort = Step == AbortAt;
    });
  }
};

// A stretch or copy into a target made by Make, with N threads: its pixels,
// palette count and events.
struct TOutcome {
  std::vector<uint32_t> Pixels;
  TEvents Events;
};

// The thread count is set before anything is built, and the events are attached only after Make,
// so that setting up the target leaves no trace in the record.
template <class FMake, class FRun>
TOutcome RunWith(int32_t Threads, FMake &&Make, FRun &&Work, int32_t AbortAt = -1) {
  TThreads t(Threads);
  std::unique_ptr<TPixelGraphic> target = Make();
  TOutcome out;
  out.Events.AbortAt = AbortAt;
  out.Events.Attach(*target);
  Work(*target);
  out.Pixels = Pixels(*target);
  return out;
}

} // namespace

TEST(RowBands, EveryRowOnceInOrderedBands) {
  for (int32_t bands : {1, 2, 3, 7})
    for (auto [first, last] : {std::pair{0, 0}, {5, 9}, {0, 99}, {3, 4}}) {
      // Bands may run at the same time, so the row counters are atomic. The ranges need no lock
      // because each band writes only its own slot; a slot still at -1 belongs to a band that was
      // not run, as with seven bands for rows 3 to 4.
      std::vector<std::atomic<int>> seen(size_t(last + 1));
      std::vector<std::pair<int32_t, int32_t>> ranges(size_t(bands), {-1, -1});
      RunRowBands(first, last, bands, [&](int32_t Band, int32_t F, int32_t L) {
        ranges[size_t(Band)] = {F, L};
        for (int32_t r = F; r <= L; ++r)
          ++seen[size_t(r)];
      });
      for (int32_t r = 0; r <= last; ++r)
        EXPECT_EQ(seen[size_t(r)].load(), r >= first ? 1 : 0) << bands << " bands, row " << r;
      // Bands follow each other; never more than there are rows.
      int32_t next = first;
      // Both ends of a range are inclusive: a band ending at row 6 requires the next to start at
      // row 7. Ending one past the last row proves there is no gap at the end.
      for (auto [f, l] : ranges) {
        if (f < 0) continue;
        EXPECT_EQ(f, next);
        next = l + 1;
      }
      EXPECT_EQ(next, last + 1);
    }
}

TEST(RowBands, TheFirstBandsErrorComesBackAfterAllEnded) {
  std::atomic<int> ended{0};
  try {
    // Bands 2 and 3 both throw, and the lower band wins whichever fails first in time. The call
    // must also wait for every band before it throws, since they use local variables of this test
    // by reference.
    RunRowBands(0, 99, 4, [&](int32_t Band, int32_t, int32_t) {
      if (Band >= 2) throw std::runtime_error("band " + std::to_string(Band));
      ++ended;
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "band 2");
  }
  EXPECT_EQ(ended.load(), 2);
}

TEST(RowBands, OneThreadOrLittleWorkIsOneBand) {
  TThreads one(1);
  // The arguments are the rows and the bytes in a row, here about 48 MB, which is worth splitting
  // as soon as a second thread is allowed.
  EXPECT_EQ(RowBandCount(4096, 4096 * 3), 1);
  PGThreadCount = 2;
  EXPECT_EQ(RowBandCount(4096, 4096 * 3), 2);
  EXPECT_EQ(RowBandCount(10, 300), 1); // 3 KB: not worth a thread
  // Sixteen megabytes in a single row still make one band, because a row is never divided.
  EXPECT_EQ(RowBandCount(1, 1 << 24), 1);
  // A thread count of zero is treated as one, so the work is still done.
  PGThreadCount = 0;
  EXPECT_EQ(RowBandCount(4096, 4096 * 3), 1);
}

TEST(RowBands, StretchAndCopyGiveTheSameBytesAndEventsOnTwoThreads) {
  auto src24 = Noise(1000, 700, cr24Bit, 0, 1);
  auto src8 = Noise(1000, 700, cr8Bit, 256, 2);
  auto src8Short = Noise(1000, 700, cr8Bit, 200, 3); // indices beyond the palette
  auto src4 = Noise(1000, 700, cr4Bit, 16, 4);
  struct TCase {
    const char *Name;
    TPixelGraphic *Source;
    int32_t W, H;
    TColorRes Res;
    TPaletteIdent Kind; // pNone: 24 bit; pUnknown: the source's own palette
    TStretchMode Mode;
    bool Dither;
  } cases[] = {
      {"shrink area", src24.get(), 500, 350, cr24Bit, pNone, smPrecise, false},
      {"shrink uneven", src24.get(), 613, 331, cr24Bit, pNone, smPrecise, false},
      {"enlarge linear", src24.get(), 1500, 1001, cr24Bit, pNone, smPrecise, false},
      {"medium", src24.get(), 700, 900, cr24Bit, pNone, smMedium, false},
      {"nearest", src24.get(), 1200, 500, cr24Bit, pNone, smFast, false},
      {"same size 24 bit", src24.get(), 1000, 700, cr24Bit, pNone, smPrecise, false},
      {"grey", src24.get(), 1000, 700, cr8Bit, pGray256, smPrecise, false},
      {"grey stretched", src24.get(), 800, 900, cr8Bit, pGray256, smPrecise, false},
      {"cube", src24.get(), 1000, 700, cr8Bit, pSpecial216, smPrecise, false},
      {"252", src24.get(), 900, 700, cr8Bit, pSpecial252, smPrecise, false},
      {"sys16", src24.get(), 1000, 700, cr4Bit, pSys16, smPrecise, false},
      {"black and white", src24.get(), 1000, 700, cr1Bit, pBlackWhite, smPrecise, false},
      {"palette to cube", src8.get(), 1000, 700, cr8Bit, pSpecial216, smPrecise, false},
      {"palette shrunk", src8.get(), 500, 350, cr24Bit, pNone, smPrecise, false},
      {"4 bit enlarged", src4.get(), 1300, 800, cr24Bit, pNone, smPrecise, false},
      {"short palette", src8Short.get(), 600, 650, cr24Bit, pNone, smPrecise, false},
      {"own palette, cache", src24.get(), 1000, 700, cr8Bit, pUnknown, smPrecise, false},
      {"diffused", src24.get(), 1000, 700, cr8Bit, pSpecial216, smPrecise, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto make = [&] {
      auto t = std::make_unique<TPixelGraphic>();
      t->SetSize(c.W, c.H, c.Res);
      // The palette comes from src8 while this case reads src24, so true colours have to be
      // matched to 256 unrelated entries.
      if (c.Kind == pUnknown)
        t->CopyPaletteFrom(*src8);
      else if (c.Kind != pNone)
        t->SetPaletteIdent(c.Kind);
      t->SetStretchMode(c.Mode);
      t->SetDither(c.Dither);
      return t;
    };
    auto work = [&](TPixelGraphic &T) { T.StretchCopyFrom(*c.Source); };
    const TOutcome one = RunWith(1, make, work), two = RunWith(2, make, work);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both pictures, up to 1.5 million
    // values each.
    EXPECT_TRUE(one.Pixels == two.Pixels);
    EXPECT_EQ(one.Events.Steps, two.Events.Steps);
    EXPECT_EQ(two.Events.Starts, 1);
    EXPECT_EQ(two.Events.Ends, 1);
    // Placed partly outside the target, from an inner rectangle.
    auto placed = [&](TPixelGraphic &T) {
      // The target starts seven columns left of the picture and ends ten short of its right edge;
      // it starts at row 13 and runs 18 rows past the bottom. The source rectangle is 980 by 670,
      // so the same size cases above are resampled here too.
      T.StretchCopy(-7, 13, c.W - 3, c.H + 5, 11, 9, c.Source->GetWidth() - 20,
                    c.Source->GetHeight() - 30, *c.Source);
    };
    const TOutcome onePlaced = RunWith(1, make, placed), twoPlaced = RunWith(2, make, placed);
    EXPECT_TRUE(onePlaced.Pixels == twoPlaced.Pixels);
    EXPECT_EQ(onePlaced.Events.Steps, twoPlaced.Events.Steps);
  }
}

TEST(RowBands, AbortStopsTheEventsWhereOneThreadStops) {
  auto src = Noise(1000, 700, cr24Bit, 0, 5);
  auto make = [] {
    auto t = std::make_unique<TPixelGraphic>();
    t->SetSize(1000, 700, cr8Bit);
    t->SetPaletteIdent(pGray256);
    t->SetDither(false);
    return t;
  };
  // The two lambdas have different types, so both are wrapped in std::function to fit one list.
  // They stop a same size stretch and a plain copy at the same row.
  for (auto work :
       {std::function<void(TPixelGraphic &)>([&](TPixelGraphic &T) { T.StretchCopyFrom(*src); }),
        std::function<void(TPixelGraphic &)>(
            [&](TPixelGraphic &T) { T.CopyRect(0, 0, *src, 0, 0, 1000, 700); })}) {
    const TOutcome one = RunWith(1, make, work, 100), two = RunWith(2, make, work, 100);
    // Steps 0 to 100 are reported, including the one whose handler asks to stop.
    ASSERT_EQ(one.Events.Steps.size(), 101u);
    EXPECT_EQ(two.Events.Steps, one.Events.Steps);
    EXPECT_EQ(two.Events.Ends, 1);
    // The rows up to the one that asked to stop are done alike.
    EXPECT_TRUE(
        std::equal(one.Pixels.begin(), one.Pixels.begin() + 101 * 1000, two.Pixels.begin()));
  }
}

TEST(RowBands, AHandlerThatResizesTheTargetEndsTheWorkCleanly) {
  TThreads two(2);
  auto src = Noise(1000, 700, cr24Bit, 0, 6);
  TPixelGraphic t;
  t.SetSize(800, 600, cr24Bit);
  int calls = 0;
  t.SetOnProgress([&](TObject *, int32_t Step, int32_t, bool &) {
    ++calls;
    // The resize replaces the storage while the stretch is still under way. No further event may
    // follow step 10, which makes eleven calls from 0, and the new size must remain.
    if (Step == 10) t.SetSize(50, 40, cr24Bit);
  });
  t.StretchCopyFrom(*src);
  EXPECT_EQ(calls, 11);
  EXPECT_EQ(t.GetWidth(), 50);
}
