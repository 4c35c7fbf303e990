// Helpers of the colour tests: pictures from tables or noise, and pixel
// dumps to compare.
#pragma once

#include <limits>
#include <random>
#include <vector>

#include "pgraphic/core/PixelGraphic.h"

// Takes the literal, pixel-by-pixel path of the conversions (a subclass may
// answer colour queries its own way): the reference for the row path.
class TLiteralGraphic : public TPixelGraphic {};

inline void FillRandom(TPixelGraphic &G, uint32_t Seed, int32_t Levels = 256) {
  std::mt19937 rng(Seed);
  for (int32_t y = 0; y < G.GetHeight(); ++y)
    for (int32_t x = 0; x < G.GetWidth(); ++x) {
      if (G.GetColorRes() == cr24Bit) {
        auto c = [&] { return int32_t(rng() % uint32_t(Levels)) * 255 / std::max(Levels - 1, 1); };
        G.SetPixel(x, y, RGBColor(c(), c(), c()));
      } else {
        G.SetPixel(x, y, rng() % uint32_t(std::max(G.PaletteCount(), 1)));
      }
    }
}

// Nearest entry of P by squared RGB distance, the lowest index on a tie.
inline uint32_t NearestOf(const std::vector<TColor> &P, TColor C) {
  uint32_t best = 0;
  int bestD = std::numeric_limits<int>::max();
  for (size_t i = 0; i < P.size(); ++i) {
    const int dr = GetRValue(P[i]) - GetRValue(C), dg = GetGValue(P[i]) - GetGValue(C),
              db = GetBValue(P[i]) - GetBValue(C);
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestD) {
      bestD = d;
      best = uint32_t(i);
    }
  }
  return best;
}

inline std::vector<uint32_t> Pixels(TPixelGraphic &G) {
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < G.GetHeight(); ++y)
    for (int32_t x = 0; x < G.GetWidth(); ++x)
      out.push_back(G.GetPixel(x, y));
  return out;
}

inline std::vector<uint32_t> Row(TPixelGraphic &G, int32_t Y) {
  std::vector<uint32_t> out;
  for (int32_t x = 0; x < G.GetWidth(); ++x)
    out.push_back(G.GetPixel(x, Y));
  return out;
}

// Counts the notifications of a graphic.
struct TEventLog {
  int32_t Changes = 0, Starts = 0, Ends = 0;
  std::vector<std::pair<int32_t, int32_t>> Steps;
  int32_t AbortAfter = -1; // set Abort at this many steps
  void Attach(TPixelGraphic &G) {
    G.SetOnChange([this](TObject *) { ++Changes; });
    G.SetOnProgressStart([this](TObject *) { ++Starts; });
    G.SetOnProgressEnd([this](TObject *) { ++Ends; });
    G.SetOnProgress([this](TObject *, int32_t Step, int32_t Max, bool &Abort) {
      Steps.emplace_back(Step, Max);
      if (AbortAfter >= 0 && int32_t(Steps.size()) >= AbortAfter) Abort = true;
    });
  }
};
