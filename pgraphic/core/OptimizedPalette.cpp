/*
 * Chooses up to Count colours that suit one picture and writes them into another graphic's
 * palette. A 24-bit source is counted into a 5-6-5 histogram and split by median cut; an indexed
 * source is counted by palette index and its colours are merged in an octree. Both passes report
 * rows to the target's progress handler, and an early end leaves a palette drawn from the rows
 * seen so far. The chosen colours come first, and the system colours, when wanted, follow in the
 * places kept for them.
 */
#include "pgraphic/core/OptimizedPalette.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "pgraphic/core/ColorConvert.h"
#include "platform/dib/PackedPixels.h"

using namespace pgcolor;

namespace {

// ---------------------------------------------------------------- median cut

// 65,536 saturating counters over 5-6-5 colour cells.
class THistogram {
public:
  THistogram() : FCount(65536, 0) {}
  void Add(int32_t R, int32_t G, int32_t B) {
    uint16_t &c = FCount[size_t(CacheCell(R, G, B))];
    // Without the stop a full counter would wrap to 0 and a busy cell would look empty to
    // PlaneUsed.
    if (c != 65535) ++c;
  }
  // Takes cell coordinates as in TBox, whereas Add takes byte values.
  uint32_t At(int32_t R, int32_t G, int32_t B) const {
    return FCount[size_t((R << 11) | (G << 5) | B)];
  }

private:
  std::vector<uint16_t> FCount;
};

// Inclusive ranges of cell coordinates: red and blue 0..31, green 0..63.
struct TBox {
  int32_t Min[3], Max[3]; // by axis: 0 red, 1 green, 2 blue
  int32_t Volume = 0;
  int32_t Cells = 0;
};

bool PlaneUsed(const THistogram &H, const TBox &Box, int32_t Axis, int32_t Value) {
  int32_t lo[3] = {Box.Min[0], Box.Min[1], Box.Min[2]};
  int32_t hi[3] = {Box.Max[0], Box.Max[1], Box.Max[2]};
  lo[Axis] = hi[Axis] = Value;
  for (int32_t r = lo[0]; r <= hi[0]; ++r)
    for (int32_t g = lo[1]; g <= hi[1]; ++g)
      for (int32_t b = lo[2]; b <= hi[2]; ++b)
        if (H.At(r, g, b)) return true;
  return false;
}

// Moves each side inward past unused planes, stopping at a single plane so that an empty box never
// inverts. If the box holds any colour, both end planes of every axis are then in use, which
// MedianCut counts on.
void Shrink(const THistogram &H, TBox &Box) {
  for (const int32_t axis : {2, 1, 0}) { // blue, green, red; minimum before maximum
    while (Box.Min[axis] < Box.Max[axis] && !PlaneUsed(H, Box, axis, Box.Min[axis]))
      ++Box.Min[axis];
    while (Box.Max[axis] > Box.Min[axis] && !PlaneUsed(H, Box, axis, Box.Max[axis]))
      --Box.Max[axis];
  }
  // One cell is 8 units of red or blue but 4 of green, so the factors weigh green 3 per unit and
  // the others 2.
  const int32_t dr = (Box.Max[0] - Box.Min[0]) * 16, dg = (Box.Max[1] - Box.Min[1]) * 12,
                db = (Box.Max[2] - Box.Min[2]) * 16;
  // The squared diagonal, not a product, so a flat box still has a size; it is 0 only for a single
  // cell.
  Box.Volume = dr * dr + dg * dg + db * db;
  Box.Cells =
      (Box.Max[0] - Box.Min[0] + 1) * (Box.Max[1] - Box.Min[1] + 1) * (Box.Max[2] - Box.Min[2] + 1);
}

TColor BoxColor(const THistogram &H, const TBox &Box) {
  uint64_t total = 0, sr = 0, sg = 0, sb = 0;
  for (int32_t r = Box.Min[0]; r <= Box.Max[0]; ++r)
    for (int32_t g = Box.Min[1]; g <= Box.Max[1]; ++g)
      for (int32_t b = Box.Min[2]; b <= Box.Max[2]; ++b) {
        const uint64_t c = H.At(r, g, b);
        total += c;
        // Each cell counts as its centre, so red cell 31 gives 252; adding half the total before
        // the division below rounds to nearest.
        sr += c * uint64_t(8 * r + 4);
        sg += c * uint64_t(4 * g + 2);
        sb += c * uint64_t(8 * b + 4);
      }
  if (total == 0) return 0;
  return RGBColor(uint32_t((sr + total / 2) / total), uint32_t((sg + total / 2) / total),
                  uint32_t((sb + total / 2) / total));
}

std::vector<TColor> MedianCut(const THistogram &H, int32_t N) {
  std::vector<TBox> boxes(1, TBox{{0, 0, 0}, {31, 63, 31}});
  Shrink(H, boxes[0]);
  // With N = 256 the choice goes by cell count up to 128 boxes and by Volume from 129 on.
  while (int32_t(boxes.size()) < std::min(N, 256)) {
    // Many boxes still to make: split the most populous in cells; near the
    // end: the largest. The first of equals wins.
    const bool byCells = int64_t(N) >= 2 * int64_t(boxes.size());
    int32_t chosen = -1;
    for (int32_t i = 0; i < int32_t(boxes.size()); ++i) {
      const TBox &b = boxes[size_t(i)];
      if (b.Volume <= 0) continue;
      if (chosen < 0 || (byCells ? b.Cells > boxes[size_t(chosen)].Cells
                                 : b.Volume > boxes[size_t(chosen)].Volume))
        chosen = i;
    }
    if (chosen < 0) break;
    TBox &box = boxes[size_t(chosen)];
    // Green is tried first and the others need a strictly greater length, so ties go to green,
    // then red.
    int32_t axis = 1, best = (box.Max[1] - box.Min[1]) * 12;
    if ((box.Max[0] - box.Min[0]) * 16 > best) axis = 0, best = (box.Max[0] - box.Min[0]) * 16;
    if ((box.Max[2] - box.Min[2]) * 16 > best) axis = 2;
    // A chosen box has Volume above 0, so its longest axis has Min below Max and mid stays below
    // Max. Both halves therefore exist, and each keeps a used end plane.
    const int32_t mid = (box.Min[axis] + box.Max[axis]) / 2;
    TBox upper = box;
    upper.Min[axis] = mid + 1;
    box.Max[axis] = mid;
    Shrink(H, box);
    Shrink(H, upper);
    // box refers into the vector, which may reallocate here, so it must not be used after this.
    boxes.push_back(upper);
  }
  std::vector<TColor> colors;
  for (const TBox &b : boxes)
    colors.push_back(BoxColor(H, b));
  return colors;
}

// ---------------------------------------------------------------- octree

struct TNode {
  int32_t Level = 0;
  bool Leaf = false, InList = false;
  int64_t Count = 0, R = 0, G = 0, B = 0; // sums of component x count
  int32_t ChildCount = 0;
  std::unique_ptr<TNode> Children[8];
  TNode *Next = nullptr, *Prev = nullptr;

  // Grows with the pixel count as well as with brightness, so Reduce gives up rare and dark
  // colours first: 10 pixels of (100, 100, 100) weigh 6000.
  int64_t Weight() const { return 2 * R + 3 * G + B; }
};

class TOctree {
public:
  TOctree() : FRoot(NewNode(0)) {}

  int32_t Leaves() const { return FLeaves; }

  void Insert(int32_t R, int32_t G, int32_t B, int64_t K) {
    TNode *node = FRoot.get();
    for (;;) {
      // Sums are kept in the nodes along the path, so Fold can turn a node into a leaf without
      // adding up its children.
      node->Count += K;
      node->R += K * R;
      node->G += K * G;
      node->B += K * B;
      if (node->Leaf || node->Level >= FMaxDepth) return;
      const int32_t shift = 7 - node->Level;
      // Three bits, one per channel, pick the child, starting with the highest: (200, 100, 50)
      // takes child 4 at the root and child 6 below it.
      const int32_t index = ((R >> shift) & 1) * 4 + ((G >> shift) & 1) * 2 + ((B >> shift) & 1);
      std::unique_ptr<TNode> &child = node->Children[index];
      if (child) {
        // A node becomes reducible only when a colour passes through one of its existing children
        // while it has several; one that just gained its second child waits for a later visit.
        if (node->ChildCount > 1 && !node->InList) Link(node);
      } else {
        child = NewNode(node->Level + 1);
        ++node->ChildCount;
      }
      node = child.get();
    }
  }

  // Folds the lightest reducible node of the deepest level into a leaf;
  // false when no level has one.
  bool Reduce() {
    for (int32_t level = FMaxDepth - 1; level >= 0; --level) {
      if (!FLists[level]) continue;
      TNode *pick = FLists[level];
      for (TNode *n = pick->Next; n; n = n->Next)
        if (n->Weight() < pick->Weight()) pick = n;
      Fold(pick);
      return true;
    }
    return false;
  }

  // Last resort when every reducible list is empty yet there are too many
  // leaves (colours that only ever opened new branches): fold the lightest
  // of the deepest nodes that have more than one child.
  bool ReduceBranching() {
    TNode *pick = nullptr;
    Visit(FRoot.get(), [&](TNode *n) {
      if (n->ChildCount < 2) return;
      if (!pick || n->Level > pick->Level ||
          (n->Level == pick->Level && n->Weight() < pick->Weight()))
        pick = n;
    });
    if (!pick) return false;
    Fold(pick);
    return true;
  }

  std::vector<TColor> Colors() {
    std::vector<TColor> colors;
    Visit(FRoot.get(), [&](TNode *n) {
      if (!n->Leaf) return;
      if (n->Count <= 0) {
        colors.push_back(0);
        return;
      }
      colors.push_back(RGBColor(uint32_t(n->R / n->Count), uint32_t(n->G / n->Count),
                                uint32_t(n->B / n->Count)));
    });
    return colors;
  }

private:
  std::unique_ptr<TNode> NewNode(int32_t Level) {
    auto n = std::make_unique<TNode>();
    n->Level = Level;
    if (Level >= FMaxDepth) {
      n->Leaf = true;
      ++FLeaves;
    }
    return n;
  }

  void Link(TNode *N) {
    N->Prev = nullptr;
    N->Next = FLists[N->Level];
    if (N->Next) N->Next->Prev = N;
    FLists[N->Level] = N;
    N->InList = true;
  }

  void Unlink(TNode *N) {
    if (!N->InList) return;
    if (N->Prev)
      N->Prev->Next = N->Next;
    else
      FLists[N->Level] = N->Next;
    if (N->Next) N->Next->Prev = N->Prev;
    N->Next = N->Prev = nullptr;
    N->InList = false;
  }

  // Nodes are unlinked before they are destroyed, since the level lists hold plain pointers that
  // would otherwise dangle.
  void DeleteDescendants(TNode *N) {
    for (auto &child : N->Children) {
      if (!child) continue;
      DeleteDescendants(child.get());
      Unlink(child.get());
      if (child->Leaf) --FLeaves;
      child.reset();
    }
    N->ChildCount = 0;
  }

  void Fold(TNode *N) {
    Unlink(N);
    DeleteDescendants(N);
    N->Leaf = true;
    ++FLeaves;
    // Later nodes one level below this one are created as leaves, so new branches stop at that
    // depth. Folding at level 5 lowers a limit of 8 to 6.
    if (FMaxDepth > N->Level + 1) FMaxDepth = N->Level + 1;
  }

  // Depth first, children in index order.
  template <class F> static void Visit(TNode *N, const F &Fn) {
    Fn(N);
    for (auto &child : N->Children)
      if (child) Visit(child.get(), Fn);
  }

  int32_t FLeaves = 0;
  int32_t FMaxDepth = 8;
  TNode *FLists[8] = {};
  // Must stay declared after the other members: NewNode reads FMaxDepth and may raise FLeaves, and
  // members are initialised in declaration order.
  std::unique_ptr<TNode> FRoot;
};

std::vector<TColor> OctreeColors(TPixelGraphic &Source, const std::vector<int64_t> &Counts,
                                 int32_t N) {
  TOctree tree;
  for (int32_t i = 0; i < 256; ++i) {
    if (Counts[size_t(i)] <= 0) continue;
    const TColor c = Source.GetPaletteEntry(i);
    tree.Insert(GetRValue(c), GetGValue(c), GetBValue(c), Counts[size_t(i)]);
    if (tree.Leaves() > N) tree.Reduce();
  }
  // The target must not get more than it asked for.
  while (tree.Leaves() > N && (tree.Reduce() || tree.ReduceBranching())) {
  }
  return tree.Colors();
}

// One pass over the source's rows from the top, reporting each row to the
// target's progress handler, which may end the pass.
template <class RowFn> void ForEachRow(TPixelGraphic &Target, TPixelGraphic &Source, RowFn Fn) {
  const TGeometry geometry = GeometryOf(Source);
  uint8_t *bits = TColorMatch::RawBits(Source);
  for (int32_t y = 0; y < geometry.Height; ++y) {
    Fn(RowAddress(bits, geometry, y), geometry.Width);
    if (Target.Progress(y, geometry.Height - 1)) break;
    if (!(GeometryOf(Source) == geometry)) break; // resized by the handler
  }
}

} // namespace

void BuildOptimizedPalette(TPixelGraphic &Target, TPixelGraphic &Source, int32_t Count,
                           bool AddSystemColors) {
  Target.FlushPending();
  Count = std::min(Count, 256); // no palette holds more
  // The system colours get 16 reserved places: Count 256 leaves 240, while Count 16 leaves none
  // and takes the pSys16 path below.
  const int32_t n = AddSystemColors ? Count - 16 : Count;
  if (Source.GetWidth() <= 0 || Source.GetHeight() <= 0 || n <= 0 || !Source.Bits()) {
    Target.SetPaletteIdent(pSys16);
    Target.SetPaletteCount(std::min(Count, 16));
    return;
  }
  Target.SetPaletteCount(0);

  std::vector<TColor> colors;
  if (Source.GetColorRes() == cr24Bit) {
    THistogram histogram;
    ForEachRow(Target, Source, [&](const uint8_t *Row, int32_t Width) {
      for (int32_t x = 0; x < Width; ++x, Row += 3)
        histogram.Add(Row[2], Row[1], Row[0]);
    });
    colors = MedianCut(histogram, n);
  } else {
    std::vector<int64_t> counts(256, 0);
    const TColorRes res = Source.GetColorRes();
    ForEachRow(Target, Source, [&](const uint8_t *Row, int32_t Width) {
      if (res == cr8Bit)
        for (int32_t x = 0; x < Width; ++x)
          ++counts[Row[x]];
      else if (res == cr4Bit)
        for (int32_t x = 0; x < Width; ++x)
          ++counts[gdi::GetIndex4(Row, x)];
      else
        for (int32_t x = 0; x < Width; ++x)
          ++counts[gdi::GetIndex1(Row, x)];
    });
    colors = OctreeColors(Source, counts, n);
  }

  // There can be fewer colours than n, so the size comes from the result and the final palette may
  // be shorter than Count.
  Target.SetPaletteCount(int32_t(colors.size()));
  for (size_t i = 0; i < colors.size(); ++i)
    Target.SetPaletteEntry(int32_t(i), colors[i]);
  if (AddSystemColors) {
    const TStandardPalette sys = StandardPalette(pSys16);
    for (int32_t i = 0; i < sys.Count && Target.PaletteCount() < Count; ++i) {
      Target.SetPaletteCount(Target.PaletteCount() + 1);
      Target.SetPaletteEntry(Target.PaletteCount() - 1, sys.Entries[i]);
    }
  }
}
