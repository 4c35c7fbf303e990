// Helpers of the format tests: test pictures, comparison, files, and
// decoding with ImageMagick as an independent reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pgraphic/core/PixelGraphic.h"
#include "platform/kernel/Streams.h"

namespace fmttest {

// A picture of the given form whose pixels vary in every row and column;
// palette resolutions get a palette of distinct colours (Entries of them).
inline std::unique_ptr<TPixelGraphic> MakePattern(int32_t W, int32_t H, TColorRes Res,
                                                  int32_t Entries = -1) {
  auto g = std::make_unique<TPixelGraphic>();
  g->SetSize(W, H, Res);
  const int32_t max = MaxPaletteCount(Res);
  if (max > 0) {
    const int32_t n = Entries < 0 ? max : Entries;
    g->SetPaletteCount(n);
    for (int32_t i = 0; i < n; ++i)
      g->SetPaletteEntry(
          i, RGBColor(uint32_t(i * 37 + 11), uint32_t(255 - i * 13), uint32_t(i * 91 + 5)));
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        g->SetPixel(x, y, uint32_t((x * 7 + y * 3) % n));
  } else {
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        g->SetPixel(x, y, RGBColor(uint32_t(x * 5 + y), uint32_t(y * 3 + 100), uint32_t(x ^ y)));
  }
  return g;
}

// Size, resolution, palette and pixel values equal.
inline ::testing::AssertionResult SameGraphic(TPixelGraphic &A, TPixelGraphic &B) {
  if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight())
    return ::testing::AssertionFailure() << "size " << A.GetWidth() << "x" << A.GetHeight()
                                         << " vs " << B.GetWidth() << "x" << B.GetHeight();
  if (A.GetColorRes() != B.GetColorRes())
    return ::testing::AssertionFailure()
           << "colour resolution " << int(A.GetColorRes()) << " vs " << int(B.GetColorRes());
  if (A.PaletteCount() != B.PaletteCount())
    return ::testing::AssertionFailure()
           << "palette count " << A.PaletteCount() << " vs " << B.PaletteCount();
  for (int32_t i = 0; i < A.PaletteCount(); ++i)
    if (A.GetPaletteEntry(i) != B.GetPaletteEntry(i))
      return ::testing::AssertionFailure() << "palette entry " << i;
  for (int32_t y = 0; y < A.GetHeight(); ++y)
    for (int32_t x = 0; x < A.GetWidth(); ++x)
      if (A.GetPixel(x, y) != B.GetPixel(x, y))
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") " << std::hex
                                             << A.GetPixel(x, y) << " vs " << B.GetPixel(x, y);
  return ::testing::AssertionSuccess();
}

inline std::vector<uint8_t> ReadFileBytes(const std::string &Name) {
  std::ifstream f(Name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void WriteFileBytes(const std::string &Name, const std::vector<uint8_t> &Bytes) {
  std::ofstream f(Name, std::ios::binary);
  f.write(reinterpret_cast<const char *>(Bytes.data()), std::streamsize(Bytes.size()));
}

// An RGB picture as an independent decoder sees it.
struct TDecoded {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> RGB; // Width * Height * 3, top row first
  TColor At(int32_t X, int32_t Y) const {
    const uint8_t *p = RGB.data() + (size_t(Y) * Width + X) * 3;
    return RGBColor(p[0], p[1], p[2]);
  }
};

inline bool HaveImageMagick() {
  static const bool have = std::system("convert -version >/dev/null 2>&1") == 0;
  return have;
}

#define REQUIRE_IMAGEMAGICK()                                                                      \
  do {                                                                                             \
    if (!fmttest::HaveImageMagick())                                                               \
      GTEST_SKIP() << "ImageMagick's convert not found: independent decoding skipped";             \
  } while (0)

// Decodes a file with ImageMagick into 8-bit RGB triples, top row first
// (rows in display order whatever the file's origin). Empty when it fails.
inline std::vector<uint8_t> ImageMagickRGB(const std::string &File, const std::string &Out) {
  const std::string cmd =
      "convert '" + File + "' -auto-orient -depth 8 rgb:'" + Out + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream f(Out, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The graphic's colours as RGB triples, top row first.
inline std::vector<uint8_t> OurRGB(TPixelGraphic &G) {
  std::vector<uint8_t> rgb;
  for (int32_t y = 0; y < G.GetHeight(); ++y)
    for (int32_t x = 0; x < G.GetWidth(); ++x) {
      const TColor c = G.GetPixelColor(x, y);
      rgb.insert(rgb.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
    }
  return rgb;
}

// Decodes File with ImageMagick into 8-bit RGB. False when it fails.
inline bool DecodeWithImageMagick(const std::string &File, TDecoded &Out) {
  const std::string cmd = "convert '" + File + "' -alpha off -depth 8 ppm:- 2>/dev/null";
  std::FILE *p = popen(cmd.c_str(), "r");
  if (!p) return false;
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
    data.insert(data.end(), buf, buf + n);
  if (pclose(p) != 0) return false;
  // P6 <w> <h> <maxval> then one whitespace byte and the samples.
  size_t pos = 2;
  auto number = [&]() {
    while (pos < data.size() &&
           (data[pos] == ' ' || data[pos] == '\n' || data[pos] == '\r' || data[pos] == '\t'))
      ++pos;
    int64_t v = 0;
    while (pos < data.size() && data[pos] >= '0' && data[pos] <= '9')
      v = v * 10 + (data[pos++] - '0');
    return v;
  };
  if (data.size() < 2 || data[0] != 'P' || data[1] != '6') return false;
  Out.Width = int32_t(number());
  Out.Height = int32_t(number());
  const int64_t maxVal = number();
  ++pos;
  const size_t need = size_t(Out.Width) * Out.Height * 3;
  if (maxVal != 255 || data.size() < pos + need) return false;
  Out.RGB.assign(data.begin() + int64_t(pos), data.begin() + int64_t(pos + need));
  return true;
}

// Colours of Graphic equal the decoded picture within Tolerance per channel.
inline ::testing::AssertionResult SameColors(TPixelGraphic &G, const TDecoded &D,
                                             int Tolerance = 0) {
  if (G.GetWidth() != D.Width || G.GetHeight() != D.Height)
    return ::testing::AssertionFailure() << "size " << G.GetWidth() << "x" << G.GetHeight()
                                         << " vs " << D.Width << "x" << D.Height;
  for (int32_t y = 0; y < D.Height; ++y)
    for (int32_t x = 0; x < D.Width; ++x) {
      const TColor a = G.GetPixelColor(x, y), b = D.At(x, y);
      for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > Tolerance)
          return ::testing::AssertionFailure()
                 << "pixel (" << x << ", " << y << ") " << std::hex << a << " vs " << b;
    }
  return ::testing::AssertionSuccess();
}

// The text of what F throws, or "(no exception)".
inline std::string Message(const std::function<void()> &F) {
  try {
    F();
  } catch (const std::exception &e) {
    return e.what();
  }
  return "(no exception)";
}

} // namespace fmttest
