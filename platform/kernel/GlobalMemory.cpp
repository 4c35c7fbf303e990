/*
 * Hands out zero-filled blocks behind handle objects that own them, and counts their locks; a
 * block keeps its address until it is freed.
 */
#include "platform/kernel/GlobalMemory.h"

#include <cstdlib>
#include <new>

namespace kernel {

size_t MaxGlobalAllocBytes = size_t(1) << 31;

GlobalMemory::~GlobalMemory() {
  std::free(Data);
}

HGLOBAL GlobalAlloc(uint32_t Flags, size_t Bytes) {
  if (Bytes > MaxGlobalAllocBytes) return nullptr;
  // A request for 0 bytes still allocates one, so the handle has an address to lock while Size
  // stays 0.
  void *mem = std::calloc(Bytes ? Bytes : 1, 1);
  if (!mem) return nullptr;
  auto *g = new (std::nothrow) GlobalMemory;
  if (!g) {
    std::free(mem);
    return nullptr;
  }
  g->Data = static_cast<uint8_t *>(mem);
  g->Size = Bytes;
  g->Flags = Flags;
  return g;
}

void *GlobalLock(HGLOBAL Memory) {
  if (!Memory) return nullptr;
  ++Memory->LockCount;
  return Memory->Data;
}

bool GlobalUnlock(HGLOBAL Memory) {
  if (!Memory || Memory->LockCount <= 0) return false;
  return --Memory->LockCount > 0;
}

size_t GlobalSize(HGLOBAL Memory) {
  return Memory ? Memory->Size : 0;
}

HGLOBAL GlobalFree(HGLOBAL Memory) {
  delete Memory;
  return nullptr;
}

} // namespace kernel
