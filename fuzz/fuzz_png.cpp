#include "FuzzReader.h"

PG_READER_FUZZ_TARGET("png")
