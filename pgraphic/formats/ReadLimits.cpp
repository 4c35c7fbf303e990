/*
 * Holds the changeable read limits, set to their defaults.
 */
#include "pgraphic/formats/ReadLimits.h"

int32_t ReadMaxWidth = DefaultReadMaxSide;
int32_t ReadMaxHeight = DefaultReadMaxSide;
// 8 * 1,048,576 = 8,388,608 bytes.
uint32_t PNGMaxChunkBytes = 8u << 20;
uint32_t PNGMaxChunkCount = 1000;
