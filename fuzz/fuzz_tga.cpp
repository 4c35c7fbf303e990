// TGA files have no signature: the reader is found by extension only.
#include "FuzzReader.h"

PG_READER_FUZZ_TARGET("tga")
