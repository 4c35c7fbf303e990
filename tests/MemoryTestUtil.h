// Memory the program holds, for the tests that check nothing piles up.
#pragma once

#include <cstddef>
#include <fstream>

#include "platform/dib/Gdi.h"

#if defined(__SANITIZE_ADDRESS__)
#define PG_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PG_TEST_ASAN 1
#endif
#endif

#if defined(PG_TEST_ASAN)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

// Bytes the program holds on the heap now (freed blocks that a sanitizer
// keeps in quarantine do not count), with the large pictures' pixel memory,
// which is mapped apart from the heap.
inline size_t HeapInUse() {
#if defined(PG_TEST_ASAN)
  const size_t heap = __sanitizer_get_current_allocated_bytes();
#else
  // Blocks malloc maps apart count too: glibc raises its mapping threshold
  // after the first large free, so the same picture may be in either.
  const struct mallinfo2 m = mallinfo2();
  const size_t heap = m.uordblks + m.hblkhd;
#endif
  return heap + size_t(gdi::MappedPixelBytes());
}

// Resident set in bytes.
inline size_t Resident() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * size_t(4096);
}
