// The view's display copies on simulated 24-, 8- and 4-bit displays: when a
// copy is made and what it holds, the waiting frame until it arrives,
// synchronous jobs, keeping the old copy, reducing on load, display changes
// and the form's palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "PaintTestUtil.h"
#include "pgraphic/core/OptimizedPalette.h"
#include "pgraphic/core/RowBands.h"
#include "platform/ui/Forms.h"

namespace {

class Paint : public JobGateTest {};

// Every pixel of the paint box shows the graphic pixel for pixel (the
// graphic has the paint box's size).
void ExpectShows(const QImage &Img, TPGImage &V, TPixelGraphic &G) {
  const TRect r = V.GetPicBox()->GetBoundsRect();
  ASSERT_EQ(r.Width(), G.GetWidth());
  ASSERT_EQ(r.Height(), G.GetHeight());
  int wrong = 0;
  for (int32_t y = 0; y < G.GetHeight(); ++y)
    for (int32_t x = 0; x < G.GetWidth(); ++x)
      wrong += Img.pixel(r.Left + x, r.Top + y) != Rgb(G.GetPixelColor(x, y));
  EXPECT_EQ(wrong, 0);
}

bool SameBytes(TPixelGraphic &A, TPixelGraphic &B) {
  if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight() ||
      A.GetColorRes() != B.GetColorRes() || A.PaletteCount() != B.PaletteCount())
    return false;
  for (int32_t i = 0; i < A.PaletteCount(); ++i)
    if (A.GetPaletteEntry(i) != B.GetPaletteEntry(i)) return false;
  const size_t used = size_t((int64_t(A.BitCount()) * A.GetWidth() + 7) / 8);
  for (int32_t y = 0; y < A.GetHeight(); ++y)
    if (std::memcmp(A.ScanLine(y), B.ScanLine(y), used) != 0) return false;
  return true;
}

struct DecisionCase {
  const char *Name;
  int32_t Depth;
  TColorRes Res;
  TPaletteIdent Ident;
  TStretchMode Mode;
  long double Zoom;
  bool ExpectCopy;
  TColorRes CopyRes;
  int32_t CopyPalette; // palette entries of the copy; -1: not checked
};

const DecisionCase Decisions[] = {
    {"24-bit display, smFast, zoomed", 24, cr24Bit, pTrueColor, smFast, 2, false, cr24Bit, 0},
    {"24-bit display, 8-bit picture", 24, cr8Bit, pGray256, smFast, 1, false, cr24Bit, 0},
    {"24-bit display, smMedium, own size", 24, cr24Bit, pTrueColor, smMedium, 1, false, cr24Bit, 0},
    {"24-bit display, smMedium, zoomed", 24, cr24Bit, pTrueColor, smMedium, 2, true, cr24Bit, 0},
    {"24-bit display, smPrecise, zoomed", 24, cr24Bit, pTrueColor, smPrecise, 1.5, true, cr24Bit,
     0},
    {"24-bit display, 4-bit picture, smPrecise, zoomed", 24, cr4Bit, pSys16, smPrecise, 0.5, true,
     cr24Bit, 0},
    {"8-bit display, 24-bit picture", 8, cr24Bit, pTrueColor, smFast, 1, true, cr8Bit, -1},
    {"8-bit display, 24-bit picture, smMedium, zoomed", 8, cr24Bit, pTrueColor, smMedium, 1.5, true,
     cr8Bit, -1},
    {"8-bit display, grey 8-bit picture", 8, cr8Bit, pGray256, smFast, 1, true, cr8Bit, -1},
    {"8-bit display, 4-bit picture", 8, cr4Bit, pSys16, smFast, 1, true, cr8Bit, -1},
    {"4-bit display, pSys16 picture, smFast", 4, cr4Bit, pSys16, smFast, 2, false, cr4Bit, 0},
    {"4-bit display, pSys16 picture, smMedium, own size", 4, cr4Bit, pSys16, smMedium, 1, false,
     cr4Bit, 0},
    {"4-bit display, pSys16 picture, smMedium, zoomed", 4, cr4Bit, pSys16, smMedium, 2, true,
     cr4Bit, 16},
    {"4-bit display, grey 4-bit picture", 4, cr4Bit, pGray16, smFast, 1, true, cr4Bit, 16},
    {"4-bit display, 8-bit picture", 4, cr8Bit, pGray256, smFast, 1, true, cr4Bit, 16},
    {"4-bit display, 24-bit picture", 4, cr24Bit, pTrueColor, smFast, 1, true, cr4Bit, 16},
    {"4-bit display, 1-bit picture", 4, cr1Bit, pBlackWhite, smFast, 1, true, cr4Bit, 16},
};

TEST_F(Paint, DisplayCopyIsMadeExactlyWhenTheDisplayOrAQualityStretchNeedsIt) {
  for (const DecisionCase &c : Decisions) {
    SCOPED_TRACE(c.Name);
    ScopedDisplayDepth depth(c.Depth);
    auto v = MakeSpyView(200, 200);
    v->SetStretchMode(c.Mode);
    v->SetStretch(sZoomKAR);
    v->SetZoomFactor(c.Zoom);
    v->SetPixelGraphic(MakePalettePicture(40, 30, c.Res, c.Ident));
    TCreatePaintPGThread *before = v->GetPaintThread();
    QImage img = PaintView(*v);
    if (!c.ExpectCopy) {
      EXPECT_EQ(v->GetPaintThread(), before); // no job started
      EXPECT_EQ(v->GetPaintPixelGraphic(), nullptr);
      QCoreApplication::processEvents();
      EXPECT_EQ(v->Results, 0);
      continue;
    }
    ASSERT_NE(v->GetPaintThread(), before);
    EXPECT_FALSE(v->GetPaintThread()->GetIdle());
    ASSERT_TRUE(WaitForJob(*v));
    EXPECT_EQ(v->Results, 1);
    TPixelGraphic *copy = v->GetPaintPixelGraphic();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetColorRes(), c.CopyRes);
    // Quality stretching makes the copy at the paint box's size, else at
    // the image's.
    const bool atBoxSize = c.Mode != smFast;
    EXPECT_EQ(copy->GetWidth(), atBoxSize ? v->GetPicBox()->GetWidth() : 40);
    EXPECT_EQ(copy->GetHeight(), atBoxSize ? v->GetPicBox()->GetHeight() : 30);
    if (c.CopyPalette >= 0) {
      EXPECT_EQ(copy->PaletteCount(), c.CopyPalette);
    }
    if (c.CopyRes == cr4Bit) {
      EXPECT_EQ(copy->GetPaletteIdent(), pSys16);
    }
    if (c.CopyRes == cr8Bit) {
      EXPECT_LE(copy->PaletteCount(), 252);
    }
    img = PaintView(*v);
    EXPECT_EQ(v->GetPaintPixelGraphic(), copy); // no second job for the same display
    if (atBoxSize || c.Zoom == 1) ExpectShows(img, *v, *copy);
  }
}

struct PaletteCase {
  const char *Name;
  TColorRes Res;
  TPaletteIdent Ident;
  TPaletteIdent Setting8, Setting24;
  TStretchMode Mode;
  bool ExpectCopy;
  TPaletteIdent CopyIdent; // pNone: the picture's own palette
  int32_t CopyPalette;
};

const PaletteCase Palettes[] = {
    {"pSource keeps an 8-bit picture as it is", cr8Bit, pGray256, pSource, pOptimized252Sys16,
     smFast, false, pNone, 0},
    {"a picture whose palette is the setting", cr8Bit, pGray256, pGray256, pOptimized252Sys16,
     smFast, false, pNone, 0},
    {"a standard palette for an 8-bit picture", cr8Bit, pGray256, pSpecial216, pOptimized252Sys16,
     smFast, true, pSpecial216, 216},
    {"pSource on a zoomed picture copies its palette", cr8Bit, pGray256, pSource,
     pOptimized252Sys16, smMedium, true, pNone, 256},
    {"a standard palette for a 24-bit picture", cr24Bit, pTrueColor, pOptimized252Sys16, pSys16,
     smFast, true, pSys16, 16},
};

TEST_F(Paint, PaletteSettingsOfAnEightBitDisplay) {
  ScopedDisplayDepth depth(8);
  for (const PaletteCase &c : Palettes) {
    SCOPED_TRACE(c.Name);
    auto v = MakeSpyView(200, 200);
    v->SetStretchMode(c.Mode);
    v->SetStretch(sZoomKAR);
    v->SetZoomFactor(c.Mode == smFast ? 1 : 2);
    v->SetPalette8BitSys8BitGraphic(c.Setting8);
    v->SetPalette8BitSys24BitGraphic(c.Setting24);
    v->SetPixelGraphic(MakePalettePicture(40, 30, c.Res, c.Ident));
    PaintView(*v);
    ASSERT_TRUE(WaitForJob(*v));
    TPixelGraphic *copy = v->GetPaintPixelGraphic();
    if (!c.ExpectCopy) {
      EXPECT_EQ(copy, nullptr);
      continue;
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetColorRes(), cr8Bit);
    EXPECT_FALSE(v->GetPaintThread()->GetBuildPalette());
    EXPECT_EQ(copy->PaletteCount(), c.CopyPalette);
    if (c.CopyIdent != pNone) {
      EXPECT_EQ(copy->GetPaletteIdent(), c.CopyIdent);
    } else {
      for (int32_t i = 0; i < copy->PaletteCount(); ++i)
        EXPECT_EQ(copy->GetPaletteEntry(i), v->GetPixelGraphic()->GetPaletteEntry(i)) << i;
    }
  }
}

// What the job makes for a 24-bit picture on an 8-bit display with the
// default settings, computed step by step: an optimised palette of 252
// colours with the 16 system colours, then the reduction with dithering.
TEST_F(Paint, OptimisedCopyOfATrueColourPictureOnAnEightBitDisplay) {
  ScopedDisplayDepth depth(8);
  auto v = MakeSpyView(200, 200);
  v->SetPixelGraphic(MakePicture(120, 90));
  PaintView(*v);
  EXPECT_TRUE(v->GetPaintThread()->GetBuildPalette());
  ASSERT_TRUE(WaitForJob(*v));
  TPixelGraphic *copy = v->GetPaintPixelGraphic();
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->PaletteCount(), 252);
  const gdi::PALETTEENTRY *sys = gdi::SystemPalette16();
  for (int i = 0; i < 16; ++i) {
    const TColor c = RGBColor(sys[i].peRed, sys[i].peGreen, sys[i].peBlue);
    EXPECT_NE(std::find(copy->PaletteEntries(), copy->PaletteEntries() + 252, c),
              copy->PaletteEntries() + 252)
        << "system colour " << i;
  }
  TPixelGraphic expected;
  expected.SetSize(120, 90, cr8Bit);
  BuildOptimizedPalette(expected, *v->GetPixelGraphic(), 252, true);
  expected.SetStretchMode(smFast);
  expected.StretchCopyFrom(*v->GetPixelGraphic());
  EXPECT_TRUE(SameBytes(*copy, expected));
  ExpectShows(PaintView(*v), *v, *copy);
}

// With two threads the job makes its copy in bands of rows, with the same
// bytes as on one: a zoomed true-colour picture resampled for a true-colour
// display, and an 8-bit picture of its own palette whose indices are mapped
// to an optimised palette for an 8-bit display.
TEST_F(Paint, TwoThreadsMakeTheSameDisplayCopyAsOne) {
  const int32_t saved = PGThreadCount;
  for (int32_t depthBits : {24, 8}) {
    SCOPED_TRACE(depthBits);
    ScopedDisplayDepth depth(depthBits);
    std::unique_ptr<TPixelGraphic> copies[2];
    for (int32_t threads : {1, 2}) {
      PGThreadCount = threads;
      auto v = MakeSpyView(900, 700);
      if (depthBits == 24) {
        v->SetStretchMode(smPrecise);
        v->SetStretch(sZoomKAR);
        v->SetZoomFactor(1.5);
        v->SetPixelGraphic(MakePicture(500, 400));
      } else {
        v->SetStretchMode(smFast);
        v->SetPalette8BitSys8BitGraphic(pOptimized252Sys16);
        auto g = std::make_unique<TPixelGraphic>();
        g->SetSize(800, 650, cr8Bit);
        g->SetPaletteCount(200);
        for (int32_t i = 0; i < 200; ++i)
          g->SetPaletteEntry(i, RGBColor(i, 255 - i, (i * 7) & 0xFF));
        for (int32_t y = 0; y < 650; ++y)
          for (int32_t x = 0; x < 800; ++x)
            g->SetPixel(x, y, uint32_t((x * 3 + y) % 200));
        v->SetPixelGraphic(std::move(g));
      }
      PaintView(*v);
      ASSERT_TRUE(WaitForJob(*v));
      ASSERT_NE(v->GetPaintPixelGraphic(), nullptr);
      copies[threads - 1] = std::make_unique<TPixelGraphic>();
      copies[threads - 1]->Assign(v->GetPaintPixelGraphic());
    }
    PGThreadCount = saved;
    EXPECT_GE(copies[0]->GetHeight(), 600);
    EXPECT_TRUE(SameBytes(*copies[0], *copies[1]));
  }
  PGThreadCount = saved;
}

// With Allow24BitStretch a zoomed picture is first resampled in 24 bits,
// and the palette is chosen from the resampled picture: three steps.
TEST_F(Paint, TrueColourStretchComesFirstWhenAllowed) {
  ScopedDisplayDepth depth(8);
  JobGate::Step = 50; // every reading is a new tick interval: every change is reported
  auto v = MakeSpyView(200, 200);
  v->SetStretchMode(smPrecise);
  v->SetStretch(sZoomKAR);
  v->SetZoomFactor(1.5);
  v->SetAllow24BitStretch(true);
  v->SetPixelGraphic(MakePicture(60, 40));
  PaintView(*v);
  EXPECT_TRUE(v->GetPaintThread()->GetStretchFirst());
  ASSERT_TRUE(WaitForJob(*v));
  EXPECT_EQ(v->GetPaintThread()->GetPhase(), 4); // after three steps
  TPixelGraphic *copy = v->GetPaintPixelGraphic();
  ASSERT_NE(copy, nullptr);

  TPixelGraphic stretched;
  stretched.SetSize(90, 60, cr24Bit);
  stretched.SetStretchMode(smPrecise);
  stretched.StretchCopyFrom(*v->GetPixelGraphic());
  TPixelGraphic expected;
  expected.SetSize(90, 60, cr8Bit);
  BuildOptimizedPalette(expected, stretched, 252, true);
  expected.StretchCopyFrom(stretched);
  EXPECT_TRUE(SameBytes(*copy, expected));
  // The progress of each step, reported with its number.
  ASSERT_FALSE(v->Reports.empty());
  int lastPhase = 0;
  for (const auto &[phase, percent] : v->Reports) {
    EXPECT_GE(phase, lastPhase);
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
    lastPhase = phase;
  }
  EXPECT_EQ(v->Reports.front().first, 1);
  EXPECT_EQ(lastPhase, 3);
}

TEST_F(Paint, QualityStretchCopyIsTheResampledPictureAtTheBoxSize) {
  ScopedDisplayDepth depth(24);
  for (TStretchMode mode : {smMedium, smPrecise}) {
    auto v = MakeSpyView(300, 300);
    v->SetStretchMode(mode);
    v->SetStretch(sZoomKAR);
    v->SetZoomFactor(2.5);
    v->SetPixelGraphic(MakePicture(50, 40));
    PaintView(*v);
    ASSERT_TRUE(WaitForJob(*v));
    TPixelGraphic *copy = v->GetPaintPixelGraphic();
    ASSERT_NE(copy, nullptr);
    TPixelGraphic expected;
    expected.SetSize(125, 100, cr24Bit);
    expected.SetStretchMode(mode);
    expected.StretchCopyFrom(*v->GetPixelGraphic());
    EXPECT_TRUE(SameBytes(*copy, expected)) << int(mode);
    ExpectShows(PaintView(*v), *v, *copy);
    // A new size outdates the copy: the next paint makes one of that size.
    v->SetZoomFactor(2);
    PaintView(*v);
    ASSERT_TRUE(WaitForJob(*v));
    ASSERT_NE(v->GetPaintPixelGraphic(), nullptr);
    EXPECT_EQ(v->GetPaintPixelGraphic()->GetWidth(), 100);
    // Back at its own size the picture is drawn as it is.
    v->SetZoomFactor(1);
    ExpectShows(PaintView(*v), *v, *v->GetPixelGraphic());
    EXPECT_EQ(v->GetPaintPixelGraphic(), nullptr);
  }
}

// A paint box that follows the view's colour fills the waiting frame with
// the colour the view has now.
TEST_F(Paint, WaitingFrameHasTheViewsLaterColour) {
  ScopedDisplayDepth depth(8);
  JobGate::Close();
  auto v = MakeSpyView(200, 200);
  v->SetPixelGraphic(MakePicture(120, 110));
  v->SetColor(0x336699);
  const QImage img = PaintView(*v);
  EXPECT_EQ(v->GetPaintPixelGraphic(), nullptr);
  EXPECT_EQ(img.pixel(3, 3), Rgb(0x336699));
  EXPECT_EQ(img.pixel(150, 150), Rgb(0x336699));
}

TEST_F(Paint, WaitingFrameShowsUntilTheCopyArrives) {
  ScopedDisplayDepth depth(8);
  JobGate::Close();
  auto v = MakeSpyView(200, 200);
  v->SetColor(0x000000);
  v->SetPicBoxParentColor(false);
  v->SetPicBoxColor(0xFFFFFF);
  v->SetPicBoxFrameColor(0xFF0000);
  v->SetCenter(true);
  v->SetPixelGraphic(MakePicture(120, 110));
  const TRect r = v->GetPicBox()->GetBoundsRect();
  ASSERT_EQ(r, (TRect{40, 45, 160, 155}));
  QImage img = PaintView(*v);
  ASSERT_TRUE(WaitUntil([] { return JobGate::Held == 1; }));
  EXPECT_EQ(v->GetPaintPixelGraphic(), nullptr);
  EXPECT_EQ(img.pixel(10, 10), qRgb(0, 0, 0));        // margin
  EXPECT_EQ(img.pixel(40, 90), qRgb(0, 0, 255));      // frame, left edge
  EXPECT_EQ(img.pixel(159, 90), qRgb(0, 0, 255));     // frame, right edge
  EXPECT_EQ(img.pixel(100, 45), qRgb(0, 0, 255));     // frame, top edge
  EXPECT_EQ(img.pixel(100, 154), qRgb(0, 0, 255));    // frame, bottom edge
  EXPECT_EQ(img.pixel(60, 100), qRgb(255, 255, 255)); // inside
  // The middle clock and the four corner clocks.
  const QRgb line = Rgb(ui::ColorToRGB(ui::clBtnShadow));
  for (const TPoint p :
       {TPoint{93, 93}, TPoint{45, 50}, TPoint{140, 50}, TPoint{45, 135}, TPoint{140, 135}})
    EXPECT_EQ(img.pixel(p.X + 7, p.Y + 7), line) << p.X << "," << p.Y;
  // Paints meanwhile show the frame again and start no second job.
  TCreatePaintPGThread *job = v->GetPaintThread();
  img = PaintView(*v);
  EXPECT_EQ(v->GetPaintThread(), job);
  EXPECT_EQ(img.pixel(60, 100), qRgb(255, 255, 255));
  JobGate::Open = true;
  ASSERT_TRUE(WaitForJob(*v));
  ASSERT_NE(v->GetPaintPixelGraphic(), nullptr);
  ExpectShows(PaintView(*v), *v, *v->GetPaintPixelGraphic());
}

TEST_F(Paint, WithoutThreadTheCopyIsMadeAndDrawnInTheFirstPaint) {
  ScopedDisplayDepth depth(8);
  auto v = MakeSpyView(200, 200);
  v->SetUseThread(false);
  v->SetPixelGraphic(MakePicture(80, 60));
  int painting = 0, painted = 0;
  v->SetOnPainting([&](TObject *) { ++painting; });
  v->SetOnPaint([&](TObject *) { ++painted; });
  JobGate::Step = 50;
  const QImage img = PaintView(*v);
  EXPECT_EQ(painting, 1);
  EXPECT_EQ(painted, 1);
  TPixelGraphic *copy = v->GetPaintPixelGraphic();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetColorRes(), cr8Bit);
  EXPECT_TRUE(v->GetPaintThread()->GetIdle());
  ExpectShows(img, *v, *copy);
  QCoreApplication::processEvents();
  EXPECT_EQ(v->Progresses, 0); // no progress is shown
  EXPECT_EQ(v->Results, 0);    // handed over directly
  // The setting stops nothing here, but outdates the copy.
  v->SetUseThread(true);
  PaintView(*v);
  EXPECT_FALSE(v->GetPaintThread()->GetIdle());
  ASSERT_TRUE(WaitForJob(*v));
  EXPECT_NE(v->GetPaintPixelGraphic(), nullptr);
  EXPECT_EQ(v->Results, 1);
}

TEST_F(Paint, OldCopyIsKeptUntilTheNewOneArrives) {
  ScopedDisplayDepth depth(24);
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    auto v = MakeSpyView(200, 200);
    v->SetKeepOldPaintPixelGraphic(keep);
    v->SetStretchMode(smMedium);
    v->SetStretch(sZoomKAR);
    v->SetZoomFactor(2);
    v->SetPixelGraphic(MakePicture(50, 50));
    PaintView(*v);
    ASSERT_TRUE(WaitForJob(*v));
    TPixelGraphic *old = v->GetPaintPixelGraphic();
    ASSERT_NE(old, nullptr);
    JobGate::Close();
    v->SetStretchMode(smPrecise);
    const QImage img = PaintView(*v);
    ASSERT_TRUE(WaitUntil([] { return JobGate::Held == 1; }));
    if (keep) {
      EXPECT_EQ(v->GetPaintPixelGraphic(), old);
      ExpectShows(img, *v, *old);
    } else {
      EXPECT_EQ(v->GetPaintPixelGraphic(), nullptr);
      EXPECT_EQ(img.pixel(3, 3), Rgb(ui::ColorToRGB(v->GetPicBoxColor())));
    }
    JobGate::Open = true;
    ASSERT_TRUE(WaitForJob(*v));
    TPixelGraphic *fresh = v->GetPaintPixelGraphic();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetStretchMode(), smPrecise);
    ExpectShows(PaintView(*v), *v, *fresh);
  }
}

TEST_F(Paint, ReduceOnLoadReplacesThePictureByItsCopy) {
  ScopedDisplayDepth depth(8);
  auto v = MakeSpyView(200, 200);
  v->SetReduceOnLoad(true);
  v->SetPixelGraphic(MakePicture(64, 48));
  int changes = 0;
  v->SetOnPixelGraphicChange([&](TObject *) { ++changes; });
  PaintView(*v);
  ASSERT_TRUE(WaitForJob(*v));
  TPixelGraphic *reduced = v->GetPixelGraphic();
  ASSERT_NE(reduced, nullptr);
  EXPECT_EQ(reduced->GetColorRes(), cr8Bit);
  EXPECT_EQ(v->GetPaintPixelGraphic(), nullptr);
  EXPECT_EQ(changes, 0); // taken over without the change processing
  EXPECT_EQ(v->GetImageWidth(), 64);
  // The reduced picture suits the display: no further job.
  TCreatePaintPGThread *job = v->GetPaintThread();
  const QImage img = PaintView(*v);
  QCoreApplication::processEvents();
  EXPECT_EQ(v->GetPaintThread(), job);
  EXPECT_EQ(v->GetPixelGraphic(), reduced);
  EXPECT_EQ(v->Results, 1);
  ExpectShows(img, *v, *reduced);
  // It is the view's graphic like any other: its changes are processed.
  v->ModifyPixelGraphic([](TPixelGraphic &G) { G.SetPixel(0, 0, 3); });
  EXPECT_EQ(changes, 1);
}

// A copy resampled to the paint box replaces the picture: it is drawn as it
// is from then on, not waited for again.
TEST_F(Paint, ReducedResampledPictureIsDrawnAtOnce) {
  ScopedDisplayDepth depth(24);
  auto v = MakeSpyView(200, 200);
  v->SetReduceOnLoad(true);
  v->SetStretchMode(smMedium);
  v->SetStretch(sZoomKAR);
  v->SetZoomFactor(2);
  v->SetPixelGraphic(MakePicture(40, 30));
  PaintView(*v);
  ASSERT_TRUE(WaitForJob(*v));
  TPixelGraphic *reduced = v->GetPixelGraphic();
  ASSERT_EQ(reduced->GetWidth(), 80);
  const QImage img = PaintView(*v);
  EXPECT_EQ(v->GetPixelGraphic(), reduced);
  ExpectShows(img, *v, *reduced);
  // Zoomed further, the resampled picture is resampled again.
  v->SetZoomFactor(3);
  PaintView(*v);
  ASSERT_TRUE(WaitForJob(*v));
  EXPECT_EQ(v->GetPixelGraphic()->GetWidth(), 120);
}

TEST_F(Paint, DisplayChangeMakesACopyForTheNewDepth) {
  ScopedDisplayDepth depth(24);
  auto v = MakeSpyView(200, 200);
  v->SetPixelGraphic(MakePicture(40, 40));
  PaintView(*v);
  EXPECT_EQ(v->GetPaintPixelGraphic(), nullptr);
  gdi::SetDisplayDepth(8);
  ui::SendMessage(v->Handle(), ui::WM_DISPLAYCHANGE, 0, 0);
  PaintView(*v);
  ASSERT_TRUE(WaitForJob(*v));
  ASSERT_NE(v->GetPaintPixelGraphic(), nullptr);
  EXPECT_EQ(v->GetPaintPixelGraphic()->GetColorRes(), cr8Bit);
  gdi::SetDisplayDepth(4);
  ui::SendMessage(v->Handle(), ui::WM_DISPLAYCHANGE, 0, 0);
  PaintView(*v);
  ASSERT_TRUE(WaitForJob(*v));
  ASSERT_NE(v->GetPaintPixelGraphic(), nullptr);
  EXPECT_EQ(v->GetPaintPixelGraphic()->GetColorRes(), cr4Bit);
  gdi::SetDisplayDepth(24);
  ui::SendMessage(v->Handle(), ui::WM_DISPLAYCHANGE, 0, 0);
  ExpectShows(PaintView(*v), *v, *v->GetPixelGraphic());
  EXPECT_EQ(v->GetPaintPixelGraphic(), nullptr); // no copy needed: freed
}

// A form that counts the requests to realise its palette again.
class PaletteForm : public ui::TForm {
public:
  int Query = 0, Changed = 0;
  void WndProc(ui::TMessage &M) override {
    if (M.Msg == ui::WM_QUERYNEWPALETTE) ++Query;
    if (M.Msg == ui::WM_PALETTECHANGED) ++Changed;
    ui::TForm::WndProc(M);
  }
};

TEST_F(Paint, ArrivingCopyAsksTheShownFormToRealiseItsPalette) {
  ScopedDisplayDepth depth(8);
  PaletteForm form;
  form.SetBounds(0, 0, 300, 300);
  auto v = MakeSpyView(200, 200);
  v->SetParent(&form);
  v->SetPixelGraphic(MakePicture(40, 40));
  v->PaintPixelGraphicReady(MakePicture(4, 4)); // the form is hidden: no request
  EXPECT_EQ(form.Query + form.Changed, 0);
  form.Show();
  (void)QTest::qWaitForWindowExposed(form.OuterWidget());
  const int before = form.Query + form.Changed;
  v->PaintPixelGraphicReady(MakePicture(4, 4));
  EXPECT_EQ(form.Query + form.Changed, before + 1);
  const bool front = ui::GetForegroundWindow() == form.OuterWidget();
  EXPECT_EQ(form.Query > 0, front);
  v->SetParent(nullptr);
}

} // namespace
