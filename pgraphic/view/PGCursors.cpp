/*
 * Draws the view's four mouse cursors as character pictures and turns them into system cursors.
 * The hands are copied from string art, while the cross and the arrows are computed. Each picture
 * then goes through the same conversion into a pair of one-bit masks. The resulting handles are
 * shared globals, null until creation has run and null again after destruction.
 */
#include "pgraphic/view/PGCursors.h"

#include <array>
#include <cstdint>
#include <cstdlib>

#include "platform/dib/PackedPixels.h"

ui::HCURSOR PGCursorHandOpen = nullptr;
ui::HCURSOR PGCursorHandClosed = nullptr;
ui::HCURSOR PGCursorSelect = nullptr;
ui::HCURSOR PGCursorMove = nullptr;

namespace {

constexpr int Size = 32;
// A cursor picture: '#' black, '.' white, ' ' transparent.
using TPicture = std::array<std::array<char, Size>, Size>;

TPicture Blank() {
  TPicture p;
  // A default-initialised std::array of char holds indeterminate values, so each cell must be made
  // transparent before drawing.
  for (auto &row : p)
    row.fill(' ');
  return p;
}

// Copies 16 x 16 art into the picture at (OX, OY).
void Place(TPicture &P, const char *const *Art, int Rows, int OX, int OY) {
  // A row ends at its string terminator and nothing is clipped, so the offset art must fit inside
  // the 32 x 32 picture.
  for (int y = 0; y < Rows; ++y)
    for (int x = 0; Art[y][x]; ++x)
      if (Art[y][x] != ' ') P[OY + y][OX + x] = Art[y][x];
}

const char *const OpenHand[] = {
    "       ##       ", //
    "   ## #..###    ", //
    "  #..##..#..#   ", //
    "  #..##..#..# # ", //
    "   #..#..#..##.#", //
    "   #..#..#..#..#", //
    " ## #.......#..#", //
    "#..##..........#", //
    "#...#.........# ", //
    " #............# ", //
    "  #...........# ", //
    "  #..........#  ", //
    "   #.........#  ", //
    "    #.......#   ", //
    "     #......#   ", //
    "     #......#   ", //
};

const char *const ClosedHand[] = {
    "                ", //
    "                ", //
    "                ", //
    "    ## ## ##    ", //
    "   #..#..#..##  ", //
    "   #........#.# ", //
    "    #.........# ", //
    "   ##.........# ", //
    "  #...........# ", //
    "  #..........#  ", //
    "   #.........#  ", //
    "    #........#  ", //
    "     #......#   ", //
    "     #......#   ", //
    "                ", //
    "                ", //
};

// The offset puts the art in columns 8 to 23 and rows 4 to 19, so the hot spot (16, 12) falls on
// art cell (8, 8).
TPicture Hand(const char *const *Art) {
  TPicture p = Blank();
  Place(p, Art, 16, 8, 4);
  return p;
}

// A cross through the whole cell at (15, 15), in runs of three black and
// three white pixels, open in the middle.
TPicture SelectCross() {
  TPicture p = Blank();
  for (int i = 0; i < Size; ++i) {
    // Leaves 13 to 17 transparent; the arms resume at 12 and 18, both black (12 / 3 = 4, 18 / 3 =
    // 6).
    if (std::abs(i - 15) <= 2) continue;
    const char c = (i / 3) % 2 == 0 ? '#' : '.';
    p[15][i] = c;
    p[i][15] = c;
  }
  return p;
}

// A black four-headed arrow crossing at (16, 15), outlined in white.
TPicture MoveArrows() {
  TPicture p = Blank();
  for (int x = 3; x <= 29; ++x)
    p[15][x] = '#';
  for (int y = 2; y <= 28; ++y)
    p[y][16] = '#';
  // Each head widens from its tip: at k = 0 the left one is the single pixel (3, 15), at k = 4 it
  // spans rows 11 to 19 in column 7.
  for (int k = 0; k <= 4; ++k)
    for (int d = -k; d <= k; ++d) {
      p[15 + d][3 + k] = '#';  // left head
      p[15 + d][29 - k] = '#'; // right head
      p[2 + k][16 + d] = '#';  // top head
      p[28 - k][16 + d] = '#'; // bottom head
    }
  TPicture out = p;
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x) {
      // A cell that is not black turns white if one of its eight neighbours is black.
      if (p[y][x] == '#') continue;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int yy = y + dy, xx = x + dx;
          if (yy >= 0 && yy < Size && xx >= 0 && xx < Size && p[yy][xx] == '#') out[y][x] = '.';
        }
    }
  return out;
}

ui::HCURSOR Make(const TPicture &P, int HotX, int HotY) {
  // Rows of 32 pixels are 4 bytes, already a multiple of two.
  uint8_t andMask[Size * 4] = {}, xorMask[Size * 4] = {};
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x) {
      // AND 1 with XOR 0 keeps the screen, AND 0 with XOR 1 gives white; '#' sets neither bit and
      // comes out black.
      if (P[y][x] == ' ') gdi::SetIndex1(andMask + y * 4, x, 1);
      if (P[y][x] == '.') gdi::SetIndex1(xorMask + y * 4, x, 1);
    }
  return ui::CreateCursor(nullptr, HotX, HotY, Size, Size, andMask, xorMask);
}

} // namespace

void CreatePGCursors() {
  // The open hand stands for the whole set: while it exists, a further call creates nothing.
  if (PGCursorHandOpen) return;
  PGCursorHandOpen = Make(Hand(OpenHand), 16, 12);
  PGCursorHandClosed = Make(Hand(ClosedHand), 16, 12);
  PGCursorSelect = Make(SelectCross(), 15, 15);
  PGCursorMove = Make(MoveArrows(), 16, 15);
}

void DestroyPGCursors() {
  for (ui::HCURSOR *c : {&PGCursorHandOpen, &PGCursorHandClosed, &PGCursorSelect, &PGCursorMove}) {
    // Clearing the handle afterwards lets CreatePGCursors build the set again.
    ui::DestroyCursor(*c);
    *c = nullptr;
  }
}
