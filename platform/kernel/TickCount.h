// The system tick count: milliseconds since an arbitrary start, wrapping
// after 2^32 ms like the service it stands for.
#pragma once

#include <cstdint>

namespace kernel {

uint32_t GetTickCount();

// Test hook: replaces the clock (null restores it). Read from any thread;
// set it only while no other thread reads the tick count.
using TTickSource = uint32_t (*)();
void SetTickCountSource(TTickSource Source);

} // namespace kernel
