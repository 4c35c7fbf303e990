/*
 * Turns the terse sub-format and colour texts of a format reader into wording for people. Both
 * entry points are pure text functions that keep no state between calls. Sub-format texts are cut
 * at ", " and compared part by part, either to translate short codes or to find out what a PNG
 * holds. The colour text is rebuilt from the bit count for some PNG, JPEG and TGA pictures;
 * otherwise the reader's own text is respaced, with the bit count as the last resort.
 */
#include "tools/pgconvert/Info.h"

#include <utility>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string &Text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = Text.find(", ", start);
    // After the last separator comma is npos, and substr cuts the oversized count to the rest of
    // the text. An empty text gives one empty part.
    parts.push_back(Text.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 2;
  }
}

// Compares whole parts, so "RGB Palette" does not count as "RGB".
bool Has(const std::string &Text, const std::string &Part) {
  for (const std::string &p : Split(Text))
    if (p == Part) return true;
  return false;
}

bool IsTIFF(const std::string &Extension) {
  return Extension == "tif" || Extension == "tiff";
}

bool IsJPEG(const std::string &Extension) {
  return Extension == "jpg" || Extension == "jpeg" || Extension == "jif";
}

// "16.7M" and "16.7 M", "64K?": a number and its unit apart, in one way.
std::string OneSpelling(std::string Colors) {
  while (!Colors.empty() && (Colors.back() == '?' || Colors.back() == ' '))
    Colors.pop_back();
  // A lone "?" is empty by now; the size test keeps the look at the second last character in
  // range.
  if (Colors.size() > 1 && (Colors.back() == 'M' || Colors.back() == 'K') &&
      Colors[Colors.size() - 2] != ' ')
    return Colors.substr(0, Colors.size() - 1) + ' ' + Colors.back();
  return Colors;
}

} // namespace

std::string ReadableSubFormat(const std::string &Extension, const std::string &SubFormat) {
  static const std::vector<std::pair<std::string, std::string>> tiff = {
      {"I", "Intel byte order"},           {"M", "Motorola byte order"},
      {"Uncompr.", "uncompressed"},        {"CCITT 1D", "CCITT modified Huffman"},
      {"Group 3 F.", "CCITT Group 3 fax"}, {"Group 4 F.", "CCITT Group 4 fax"},
      {"WhiteIsZero", "grey, white is 0"}, {"BlackIsZero", "grey, black is 0"},
      {"RGB Palette", "palette"},
  };
  static const std::vector<std::pair<std::string, std::string>> jpeg = {
      {"Adope", "Adobe marker"},
      {"JFIF", "JFIF marker"},
  };
  // The extension is compared as it stands, so callers pass it in lower case without a dot.
  const auto *codes = IsTIFF(Extension) ? &tiff : IsJPEG(Extension) ? &jpeg : nullptr;
  if (!codes || SubFormat.empty()) return SubFormat;
  std::string spelled;
  bool changed = false;
  for (const std::string &part : Split(SubFormat)) {
    std::string text = part;
    for (const auto &[code, meaning] : *codes)
      if (part == code) {
        text = meaning;
        changed = true;
      }
    spelled += (spelled.empty() ? "" : ", ") + text;
  }
  // Parts without a code stay as they are; if none was translated, the brackets would only repeat
  // the text.
  return changed ? SubFormat + " (" + spelled + ")" : SubFormat;
}

std::string ReadableColors(const std::string &Extension, const std::string &SubFormat,
                           const std::string &Colors, int32_t BitCount) {
  if (Extension == "png" && !Has(SubFormat, "palette")) {
    // PNG: grey or RGB, each with or without alpha, 8 or 16 bits per sample.
    const bool rgb = Has(SubFormat, "RGB"), alpha = Has(SubFormat, "alpha");
    const int32_t samples = (rgb ? 3 : 1) + (alpha ? 1 : 0);
    // 64 bits of RGB with alpha are 4 samples of 16 bits, reported as "2^48 and alpha". Plain
    // 8-bit samples without alpha fall through to the reader's text.
    const int32_t perSample = BitCount / samples;
    if (perSample == 16 || alpha) {
      const std::string loaded = rgb ? "16.7 M" : "256 greys";
      std::string held = perSample == 16 ? (rgb ? "2^48" : "2^16 greys") : loaded;
      if (alpha) held += " and alpha";
      return held + " (" + std::to_string(perSample) + " bits per sample), loaded as " + loaded +
             (alpha ? ", alpha laid on the background" : "");
    }
  }
  // Four inks of 8 bits each: the count is the file's, the picture is RGB.
  if (IsJPEG(Extension) && BitCount == 32)
    return "4294.9 M (CMYK, 8 bits per ink), loaded as 16.7 M";
  // With 32 bits per pixel, 8 are reported as not colour.
  if (Extension == "tga" && BitCount > 24)
    return "16.7 M (" + std::to_string(BitCount) + " bits per pixel, " +
           std::to_string(BitCount - 24) + " of them not colour), loaded as 16.7 M";
  const std::string text = OneSpelling(Colors);
  // Only trailing question marks were stripped, so one further inside still means an unknown
  // count; 8 bits then give "2^8 (8 bits per pixel)".
  if (text.empty() || text.find('?') != std::string::npos)
    return "2^" + std::to_string(BitCount) + " (" + std::to_string(BitCount) + " bits per pixel)";
  return text;
}
