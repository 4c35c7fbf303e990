// Tiling and mirroring as Paint draws them: every client pixel shows the
// picture pixel that its tile and the tile's mirroring select; more than
// two tiles of one mirroring come from one mirrored copy, fewer from
// mirrored stretching, and both look the same.
#include <gtest/gtest.h>

#include "PaintTestUtil.h"
#include "platform/ui/MessageBox.h"

namespace {

class PaintTiles : public ::testing::Test {
protected:
  void SetUp() override { gdi::SetDisplayDepth(24); }
  void TearDown() override { gdi::SetDisplayDepth(0); }
};

int64_t Floor(int64_t A, int64_t B) {
  return A >= 0 ? A / B : -((-A + B - 1) / B);
}

// The colour the client pixel (X, Y) must have.
QRgb Expected(TPGImage &V, TPixelGraphic &G, int32_t X, int32_t Y) {
  const TRect bounds = V.GetPicBox()->GetBoundsRect();
  const int32_t w = bounds.Width(), h = bounds.Height();
  const TTiling t = V.GetTiling();
  const int64_t c = Floor(X - bounds.Left, w), r = Floor(Y - bounds.Top, h);
  if (t == tNone && (c != 0 || r != 0)) return Rgb(ui::ColorToRGB(V.GetColor()));
  const bool mh = V.GetFlipHorizontal() != ((t == tMirrorHorizontal || t == tMirror) && c % 2 != 0);
  const bool mv = V.GetFlipVertical() != ((t == tMirrorVertical || t == tMirror) && r % 2 != 0);
  const int32_t lx = int32_t(X - bounds.Left - c * w), ly = int32_t(Y - bounds.Top - r * h);
  return Rgb(G.GetPixelColor(mh ? w - 1 - lx : lx, mv ? h - 1 - ly : ly));
}

int WrongPixels(TPGImage &V, const QImage &Img) {
  int wrong = 0;
  for (int32_t y = 0; y < Img.height(); ++y)
    for (int32_t x = 0; x < Img.width(); ++x)
      wrong += Img.pixel(x, y) != Expected(V, *V.GetPixelGraphic(), x, y);
  return wrong;
}

struct TileCase {
  TTiling Tiling;
  bool FlipH, FlipV;
  int MirroredCopies; // kinds of mirroring with more than two tiles
};

const TileCase Tilings[] = {
    {tNone, false, false, 0},
    {tNone, true, false, 0},
    {tNone, true, true, 0},
    {tRepeat, false, false, 0},
    {tRepeat, false, true, 1},
    {tMirrorHorizontal, false, false, 1},
    {tMirrorHorizontal, true, false, 1},
    {tMirrorVertical, false, false, 1},
    {tMirror, false, false, 3},
    {tMirror, true, true, 3},
};

const TColorRes Resolutions[] = {cr24Bit, cr8Bit, cr4Bit, cr1Bit};
const TPaletteIdent Idents[] = {pTrueColor, pGray256, pSys16, pBlackWhite};

TEST_F(PaintTiles, EveryTilingShowsTheMirroredPictureAroundThePaintBox) {
  for (int k = 0; k < 4; ++k)
    for (const TileCase &c : Tilings) {
      SCOPED_TRACE(testing::Message() << "resolution " << int(Resolutions[k]) << ", tiling "
                                      << int(c.Tiling) << ", flips " << c.FlipH << c.FlipV);
      auto v = MakeView(100, 60);
      v->SetColor(0x102030);
      v->SetCenter(true);
      v->SetTiling(c.Tiling);
      v->SetFlipHorizontal(c.FlipH);
      v->SetFlipVertical(c.FlipV);
      // An odd width: mirrored rows of 1- and 4-bit pixels do not end on a byte.
      v->SetPixelGraphic(MakePalettePicture(7, 5, Resolutions[k], Idents[k]));
      ASSERT_EQ(v->GetPicBox()->GetBoundsRect(), (TRect{46, 27, 53, 32}));
      const uint64_t before = v->GetMirroredCopyCount();
      const QImage img = PaintView(*v);
      EXPECT_EQ(v->GetMirroredCopyCount() - before, uint64_t(c.MirroredCopies));
      EXPECT_EQ(WrongPixels(*v, img), 0);
    }
}

// Two mirrored tiles in a row are drawn by mirrored stretching, three from
// one mirrored copy: the tile they share looks the same either way.
TEST_F(PaintTiles, MirroredCopyAndMirroredStretchingLookTheSame) {
  QImage img[2];
  for (int i = 0; i < 2; ++i) {
    auto v = MakeView(i == 0 ? 40 : 60, 6);
    v->SetTiling(tMirrorHorizontal);
    v->SetPixelGraphic(MakePicture(10, 6)); // paint box at (0, 0): columns 0..3 or 0..5
    const uint64_t before = v->GetMirroredCopyCount();
    img[i] = PaintView(*v);
    EXPECT_EQ(v->GetMirroredCopyCount() - before, i == 0 ? 0u : 1u);
    EXPECT_EQ(WrongPixels(*v, img[i]), 0);
  }
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 40; ++x)
      EXPECT_EQ(img[0].pixel(x, y), img[1].pixel(x, y)) << x << "," << y;
  EXPECT_EQ(img[1].pixel(10, 0), qRgb(9, 0, 0x80)); // column 1 starts with the last pixel
  EXPECT_EQ(img[1].pixel(59, 5), qRgb(0, 5, 0x80)); // column 5 ends with the first
}

// Only tiles that meet the clip box count and are drawn.
TEST_F(PaintTiles, TilesOutsideTheClipBoxAreLeftOut) {
  auto v = MakeView(60, 6);
  v->SetTiling(tMirrorHorizontal);
  v->SetPixelGraphic(MakePicture(10, 6));
  ShowView(*v);
  v->Handle()->repaint();
  int painting = 0;
  v->SetOnPainting([&](TObject *) { ++painting; });
  const uint64_t before = v->GetMirroredCopyCount();
  const TRect strip{0, 0, 25, 6}; // columns 0 to 2: one mirrored tile
  v->InvalidateRect(&strip, false);
  v->UpdateWindow();
  EXPECT_EQ(painting, 1);
  EXPECT_EQ(v->GetMirroredCopyCount(), before);
  v->Invalidate();
  v->UpdateWindow();
  EXPECT_EQ(v->GetMirroredCopyCount(), before + 1);
}

// OnPainting and OnPaint come in pairs, also when drawing fails (here: the
// mirrored copy cannot be made); the failure reaches the error report.
TEST_F(PaintTiles, PaintEventsArePairedAlsoWhenDrawingFails) {
  std::vector<std::string> boxes;
  auto old = ui::SetMessageBoxHook([&](const std::string &Text, const std::string &, unsigned) {
    boxes.push_back(Text);
    return ui::IDOK;
  });
  auto v = MakeView(100, 60);
  v->SetTiling(tMirror);
  v->SetPixelGraphic(MakePicture(10, 6));
  std::vector<char> events;
  v->SetOnPainting([&](TObject *S) {
    EXPECT_EQ(S, v.get());
    events.push_back('(');
  });
  v->SetOnPaint([&](TObject *S) {
    EXPECT_EQ(S, v.get());
    events.push_back(')');
  });
  const uint64_t limit = gdi::MaxDIBSectionBytes;
  gdi::MaxDIBSectionBytes = 16;
  PaintView(*v);
  gdi::MaxDIBSectionBytes = limit;
  ui::SetMessageBoxHook(old);
  EXPECT_EQ(events, (std::vector<char>{'(', ')'}));
  EXPECT_EQ(boxes.size(), 1u);
  PaintView(*v); // and the next paint works
  EXPECT_EQ(events.size(), 4u);
}

// The waiting frame is never tiled: the margins are filled around it.
TEST_F(PaintTiles, WaitingFrameIsNotTiled) {
  gdi::SetDisplayDepth(8);
  JobGate::Install();
  JobGate::Close();
  auto v = MakeView(100, 60);
  v->SetColor(0x000000);
  v->SetCenter(true);
  v->SetTiling(tMirror);
  v->SetPixelGraphic(MakePicture(30, 20));
  const QImage img = PaintView(*v);
  EXPECT_EQ(img.pixel(2, 2), qRgb(0, 0, 0));
  EXPECT_EQ(img.pixel(97, 57), qRgb(0, 0, 0));
  EXPECT_EQ(v->GetMirroredCopyCount(), 0u);
  v.reset();
  JobGate::Uninstall();
}

} // namespace
