/*
 * Reads milliseconds from the steady clock unless an atomic function pointer replaces it.
 */
#include "platform/kernel/TickCount.h"

#include <atomic>
#include <chrono>

namespace kernel {

namespace {
std::atomic<TTickSource> TickSource{nullptr};
}

uint32_t GetTickCount() {
  if (const TTickSource s = TickSource.load()) return s();
  using namespace std::chrono;
  // The cast keeps the low 32 bits: 4294967301 ms reads as 5.
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SetTickCountSource(TTickSource Source) {
  TickSource.store(Source);
}

} // namespace kernel
