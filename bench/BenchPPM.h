#pragma once
// A binary PPM read into a 24-bit picture, for the benchmark programs that
// take bench/compare's input picture (--input=FILE.ppm): the "P6 w h 255"
// form only; anything else answers false.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pgraphic/core/PixelGraphic.h"

inline bool LoadPPM(const std::string &Name, TPixelGraphic &G) {
  std::FILE *f = std::fopen(Name.c_str(), "rb");
  if (!f) return false;
  int w = 0, h = 0, max = 0;
  const bool ok = std::fscanf(f, "P6 %d %d %d", &w, &h, &max) == 3 && max == 255 && w > 0 && h > 0;
  std::fgetc(f);
  if (ok) {
    G.SetSize(w, h, cr24Bit);
    std::vector<uint8_t> rgb(size_t(w) * 3);
    for (int32_t y = 0; y < h; ++y) {
      if (std::fread(rgb.data(), 1, rgb.size(), f) != rgb.size()) break;
      uint8_t *row = G.ScanLine(y);
      for (int32_t x = 0; x < w; ++x) {
        row[3 * x] = rgb[3 * size_t(x) + 2];
        row[3 * x + 1] = rgb[3 * size_t(x) + 1];
        row[3 * x + 2] = rgb[3 * size_t(x)];
      }
    }
  }
  std::fclose(f);
  return ok;
}
