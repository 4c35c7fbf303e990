// Every limit the readers keep to, so that no file, however hostile, makes a
// reader exhaust memory or decode for hours. The settings are library-wide;
// a program may change them before reading. A reader checks a header
// against them before it allocates anything for the image.
#pragma once

#include <cstdint>

#include "platform/dib/Gdi.h" // gdi::MaxDIBSectionBytes

// ---- every reader

// The largest width and height a reader accepts (default 1,000,000 pixels
// each): a header claiming more is refused before anything is allocated.
extern int32_t ReadMaxWidth;
extern int32_t ReadMaxHeight;
constexpr int32_t DefaultReadMaxSide = 1000000;
// gdi::MaxDIBSectionBytes (platform/dib/Gdi.h, default 1 GiB) is the largest
// pixel memory of a picture; readers refuse a larger one up front, libpng
// gets it with the width and height as its user limits and libjpeg as its
// memory limit. Compressed pixel data (PNG, TIFF) expands only into the rows
// of the checked picture, so it never grows past it.

// ---- PNG

// The largest chunk besides the pixel data the reader keeps, after
// decompression (zTXt, iTXt, iCCP), default 8 MiB: a small compressed chunk
// could otherwise expand to gigabytes.
extern uint32_t PNGMaxChunkBytes;
// The most ancillary chunks the reader keeps (default 1000): each costs
// memory, and a file may repeat them without end.
extern uint32_t PNGMaxChunkCount;

// ---- JPEG

// The most scans of a progressive file: each is a pass over the whole
// picture, so a small file with thousands would decode for hours.
// libjpeg-turbo's own limit for untrusted input is 500.
constexpr int32_t JPEGMaxScans = 500;

// ---- TIFF
//
// TIFFMaxImages (TIFF.h, a TIFF option) is the most directories the walk of
// a multi-image file follows, so that a chain that loops ends.

// Samples a pixel may have (colour, alpha and further extra samples): row
// sizes grow with them and planar files hold a plane each, so a header must
// not multiply them without end.
constexpr uint32_t MaxSamplesPerPixel = 16;
// The longest tile side: a tile's claimed size is checked before its buffer
// is made.
constexpr uint32_t MaxTileSide = 65536;
// The most bytes of one row of decoded tiles, all planes: the reader holds
// such a band at once, so its claimed size must not exhaust memory.
constexpr int64_t MaxTileBandBytes = int64_t(256) << 20;
