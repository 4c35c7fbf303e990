// Moveable global memory, as the clipboard exchanges it: a block reached
// through a handle that is locked for access and unlocked afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kernel {

constexpr uint32_t GMEM_FIXED = 0x0000;
constexpr uint32_t GMEM_MOVEABLE = 0x0002;
constexpr uint32_t GMEM_ZEROINIT = 0x0040;
constexpr uint32_t GMEM_DDESHARE = 0x2000;

// The object behind a global-memory handle.
class GlobalMemory {
public:
  uint8_t *Data = nullptr;
  size_t Size = 0;
  uint32_t Flags = 0;
  int32_t LockCount = 0;
  ~GlobalMemory();
};

using HGLOBAL = GlobalMemory *;

// A block of Bytes bytes (zero-filled: the stand-in always clears), or null
// when it cannot be had. Requests beyond MaxGlobalAllocBytes fail.
HGLOBAL GlobalAlloc(uint32_t Flags, size_t Bytes);
// Address of the block (counts a lock), or null for no handle.
void *GlobalLock(HGLOBAL Memory);
// Releases one lock; returns true while locks remain.
bool GlobalUnlock(HGLOBAL Memory);
// Size of the block in bytes (0 for no handle).
size_t GlobalSize(HGLOBAL Memory);
// Frees the block; returns null on success.
HGLOBAL GlobalFree(HGLOBAL Memory);

extern size_t MaxGlobalAllocBytes; // default 2 GiB

} // namespace kernel
