// What --info prints of a reader's description: the library's own texts,
// with what a user needs to read them.
#pragma once

#include <cstdint>
#include <string>

// The sub-format text, followed by its short codes spelled out where the
// format uses codes ("I, Uncompr., RGB (Intel byte order, uncompressed, RGB)").
std::string ReadableSubFormat(const std::string &Extension, const std::string &SubFormat);

// The colour count in one spelling ("16.7 M"); where the reader gives none
// ("?"), what the file holds and what it loads as.
std::string ReadableColors(const std::string &Extension, const std::string &SubFormat,
                           const std::string &Colors, int32_t BitCount);
