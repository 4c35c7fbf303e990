// Helpers of the format tests: test pictures, comparison, files, decoding
// with the independent tools (ImageMagick, libtiff's tools, cjpeg/djpeg),
// answering message boxes and guards that put library settings back.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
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

#include "pgraphic/core/PGWarning.h"
#include "pgraphic/core/PixelGraphic.h"
#include "platform/dib/Gdi.h"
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

// ---- the codecs' independent tools, boxes and settings

// Runs a shell command; its standard output, or false when it fails.
inline bool Capture(const std::string &Command, std::vector<uint8_t> &Out) {
  Out.clear();
  std::FILE *p = popen((Command + " 2>/dev/null").c_str(), "r");
  if (!p) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
    Out.insert(Out.end(), buf, buf + n);
  return pclose(p) == 0;
}

inline bool RunQuiet(const std::string &Command) {
  return std::system(("(" + Command + ") >/dev/null 2>&1").c_str()) == 0;
}

inline bool HaveTool(const std::string &Name) {
  return RunQuiet("command -v " + Name);
}

// ImageMagick itself (not a wrapper that changes what it is asked).
inline std::string Magick() {
  static const std::string path = [] {
    for (const char *p : {"/usr/bin/convert", "/usr/bin/convert-im6.q16", "/usr/bin/magick"})
      if (std::FILE *f = std::fopen(p, "rb")) {
        std::fclose(f);
        return std::string(p);
      }
    return std::string("convert");
  }();
  return path;
}

#define REQUIRE_TOOL(Name)                                                                         \
  do {                                                                                             \
    if (!fmttest::HaveTool(Name)) GTEST_SKIP() << Name " not found: independent check skipped";    \
  } while (0)

// Samples of File as ImageMagick decodes them: Map is "rgb", "rgba",
// "cmyk" or "gray", Depth 8 or 16. The samples are the file's own: a file
// that declares linear samples (a PNG with gAMA 1.0) is relabelled instead
// of being converted to sRGB on the way out. False when the tool fails.
inline bool MagickSamples(const std::string &File, const std::string &Map, int Depth,
                          std::vector<uint32_t> &Samples) {
  std::vector<uint8_t> raw;
  const std::string relabel = Map == "cmyk" ? "" : " -set colorspace sRGB";
  if (!Capture(Magick() + " '" + File + "'" + relabel + " -depth " + std::to_string(Depth) +
                   " -endian MSB " + Map + ":-",
               raw))
    return false;
  Samples.clear();
  if (Depth == 8) {
    Samples.assign(raw.begin(), raw.end());
  } else {
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
      Samples.push_back(uint32_t(raw[i]) << 8 | raw[i + 1]);
  }
  return true;
}

// Width and height as ImageMagick sees them.
inline bool MagickSize(const std::string &File, int32_t &W, int32_t &H) {
  std::vector<uint8_t> out;
  if (!Capture(Magick() + " '" + File + "[0]' -format '%w %h' info:", out)) return false;
  return std::sscanf(std::string(out.begin(), out.end()).c_str(), "%d %d", &W, &H) == 2;
}

// The colour of a pixel, with the standard grey palettes known here so that
// the check does not rest on the palette code of the core.
inline TColor PixelRGB(TPixelGraphic &G, int32_t X, int32_t Y) {
  const uint32_t v = G.GetPixel(X, Y);
  if (G.GetColorRes() == cr24Bit) return v;
  uint32_t grey = 0;
  switch (G.GetPaletteIdent()) {
  case pBlackWhite:
    grey = v ? 255 : 0;
    break;
  case pGray4:
    grey = v * 85;
    break;
  case pGray16:
    grey = v * 17;
    break;
  case pGray256:
    grey = v;
    break;
  default:
    return int32_t(v) < G.PaletteCount() ? G.GetPaletteEntry(int32_t(v)) : 0xFF000000u;
  }
  return RGBColor(grey, grey, grey);
}

// The graphic's colours equal 8-bit RGB samples (top row first) within
// Tolerance per channel.
inline ::testing::AssertionResult ColorsEqual(TPixelGraphic &G, const std::vector<uint32_t> &RGB,
                                              int Tolerance = 0) {
  const size_t need = size_t(G.GetWidth()) * G.GetHeight() * 3;
  if (RGB.size() != need)
    return ::testing::AssertionFailure()
           << RGB.size() << " samples for " << G.GetWidth() << "x" << G.GetHeight();
  for (int32_t y = 0; y < G.GetHeight(); ++y)
    for (int32_t x = 0; x < G.GetWidth(); ++x) {
      const TColor c = PixelRGB(G, x, y);
      const uint32_t *e = RGB.data() + (size_t(y) * G.GetWidth() + x) * 3;
      const int d[3] = {int(GetRValue(c)) - int(e[0]), int(GetGValue(c)) - int(e[1]),
                        int(GetBValue(c)) - int(e[2])};
      for (int k = 0; k < 3; ++k)
        if (std::abs(d[k]) > Tolerance || (c >> 24))
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << "): " << std::hex
                                               << c << " vs " << e[0] << " " << e[1] << " " << e[2];
    }
  return ::testing::AssertionSuccess();
}

// A binary PPM of a 24-bit graphic, for the tools.
inline std::vector<uint8_t> ToPPM(TPixelGraphic &G) {
  const std::string head =
      "P6\n" + std::to_string(G.GetWidth()) + " " + std::to_string(G.GetHeight()) + "\n255\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  for (int32_t y = 0; y < G.GetHeight(); ++y)
    for (int32_t x = 0; x < G.GetWidth(); ++x) {
      const TColor c = PixelRGB(G, x, y);
      out.push_back(GetRValue(c));
      out.push_back(GetGValue(c));
      out.push_back(GetBValue(c));
    }
  return out;
}

// Samples after the header of a binary PGM or PPM.
inline bool PNMSamples(const std::vector<uint8_t> &Data, int32_t &W, int32_t &H,
                       std::vector<uint32_t> &Samples) {
  size_t pos = 2;
  auto number = [&]() {
    while (pos < Data.size() && std::isspace(Data[pos]))
      ++pos;
    int64_t v = 0;
    while (pos < Data.size() && std::isdigit(Data[pos]))
      v = v * 10 + (Data[pos++] - '0');
    return v;
  };
  if (Data.size() < 2 || Data[0] != 'P' || (Data[1] != '5' && Data[1] != '6')) return false;
  W = int32_t(number());
  H = int32_t(number());
  if (number() != 255) return false;
  ++pos;
  const size_t need = size_t(W) * H * (Data[1] == '6' ? 3 : 1);
  if (Data.size() < pos + need) return false;
  Samples.assign(Data.begin() + int64_t(pos), Data.begin() + int64_t(pos + need));
  return true;
}

// A picture with smooth areas, edges and every channel value, for the codecs.
inline std::unique_ptr<TPixelGraphic> MakePhoto(int32_t W, int32_t H) {
  auto g = std::make_unique<TPixelGraphic>();
  g->SetSize(W, H, cr24Bit);
  for (int32_t y = 0; y < H; ++y) {
    uint8_t *row = g->ScanLine(y);
    for (int32_t x = 0; x < W; ++x) {
      const double r = std::sqrt(double((x - W / 3) * (x - W / 3) + (y - H / 2) * (y - H / 2)));
      row[3 * x + 0] = uint8_t((x * 255) / std::max(W - 1, 1)); // blue
      row[3 * x + 1] = uint8_t(128 + 127 * std::sin(r / 9.0));  // green
      row[3 * x + 2] = uint8_t(((x / 16 + y / 16) & 1) ? 220 : (y * 255) / std::max(H - 1, 1));
    }
  }
  return g;
}

// The answers of a warning box.
constexpr bool BoxOK = true, BoxCancel = false;

// Answers the warning boxes of the image core in place of a person and
// records what they said.
struct TBoxAnswerer {
  bool Answer;
  int Calls = 0;
  std::string Text, Caption;
  bool WithCancel = false;
  TPGWarningBoxHook Saved;
  explicit TBoxAnswerer(bool A = BoxOK) : Answer(A) {
    Saved = SetPGWarningBoxHook([this](const std::string &C, const std::string &T, bool Cancel) {
      ++Calls;
      Text = T;
      Caption = C;
      WithCancel = Cancel;
      return Answer;
    });
  }
  ~TBoxAnswerer() { SetPGWarningBoxHook(Saved); }
};

// How a reader's warning Text goes under each warning action and answer of
// the box: ignored, nothing; a box captioned "<Format> Warning" that goes on
// when answered OK and stops the read when cancelled; raised, an error.
// Read reads the file with the action given and returns the error it raises
// ("" for none); Format names the reader in its messages ("JPG").
inline void
ExpectWarningFollowsTheAction(const std::string &Format, const std::string &Text,
                              const std::function<std::string(TPGWarningAction)> &Read) {
  struct {
    TPGWarningAction Action;
    bool Answer;
    std::string Error;
    int Boxes;
  } cases[] = {{pgwaIgnore, BoxOK, "", 0},
               {pgwaOKBox, BoxOK, "", 1},
               {pgwaOKCancelBox, BoxOK, "", 1},
               {pgwaOKCancelBox, BoxCancel, Format + ": Operation aborted on user request", 1},
               {pgwaRaise, BoxOK, Format + ": " + Text, 0}};
  for (const auto &c : cases) {
    TBoxAnswerer box(c.Answer);
    EXPECT_EQ(Read(c.Action), c.Error) << int(c.Action);
    EXPECT_EQ(box.Calls, c.Boxes) << int(c.Action);
    if (c.Boxes) {
      EXPECT_EQ(box.Caption, Format + " Warning");
      EXPECT_EQ(box.Text, Text);
    }
  }
}

// Puts a library-wide variable back when the test ends.
template <class T> struct TRestore {
  T &Var;
  T Saved;
  explicit TRestore(T &V) : Var(V), Saved(V) {}
  TRestore(T &V, T NewValue) : Var(V), Saved(V) { Var = NewValue; }
  ~TRestore() { Var = Saved; }
};

// Message of the exception E that F raises; "" when it raises nothing,
// "other: ..." for an exception of another class.
template <class E, class F> std::string ErrorOf(F &&Fn) {
  try {
    Fn();
  } catch (const E &e) {
    return e.what();
  } catch (const std::exception &e) {
    return std::string("other: ") + e.what();
  }
  return "";
}

// What a reader's GetInfo says of image Index of a file.
struct TInfo {
  std::string SubFormat, Details, Colors;
  int32_t Width = 0, Height = 0, BitCount = 0, ImageCount = 0;
};
template <class Reader> TInfo ReaderInfo(const std::vector<uint8_t> &Bytes, int32_t Index = 0) {
  TInfo i;
  TMemoryStream s(Bytes);
  Reader().GetInfo(s, Index, i.SubFormat, i.Details, i.Width, i.Height, i.Colors, i.BitCount,
                   i.ImageCount);
  return i;
}

// What Writer makes of G. A library warning while writing fails the test
// instead of waiting for somebody to answer a box.
template <class Writer> std::vector<uint8_t> WriteRaising(TPixelGraphic &G) {
  const TPGWarningAction saved = G.GetReadWarningAction();
  G.SetReadWarningAction(pgwaRaise);
  TMemoryStream s;
  Writer().Write(s, G);
  G.SetReadWarningAction(saved);
  return s.Data();
}

// A stream over bytes that fails (EStreamError) once Limit bytes were read.
class TFailingStream : public TMemoryStream {
public:
  TFailingStream(std::vector<uint8_t> Data, int64_t Limit)
      : TMemoryStream(std::move(Data)), FLimit(Limit) {}
  int64_t Read(void *Buffer, int64_t Count) override {
    if (FRead + Count > FLimit) throw EStreamError("stream broke");
    FRead += Count;
    return TMemoryStream::Read(Buffer, Count);
  }

private:
  int64_t FLimit, FRead = 0;
};

} // namespace fmttest
