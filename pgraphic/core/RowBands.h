// Work on one picture split by rows over several threads. A band is worked
// on exactly as the same rows would be in one pass, so the result does not
// depend on the number of threads; work whose rows depend on each other
// (error diffusion, a cache whose answers depend on the order of questions)
// stays on one thread.
#pragma once

#include <cstdint>
#include <functional>

// Threads the image core uses on one picture: resampling and colour
// conversion without error diffusion, and the PNG writer's filtering. 1 (the
// default) does all work on the calling thread, as it always did.
extern int32_t PGThreadCount;
constexpr int32_t DefaultPGThreadCount = 1;

// How many bands Rows rows of RowBytes bytes each are worth splitting into
// under PGThreadCount: a band of less than about 256 KiB costs more in
// starting a thread than it saves.
int32_t RowBandCount(int64_t Rows, int64_t RowBytes);

// Runs Work(Band, First, Last) on Bands contiguous bands of the rows
// First..Last (inside), band 0 on the calling thread, and returns when all
// are done. The first exception of a band (by band number) is raised again
// after every band has ended.
void RunRowBands(int32_t First, int32_t Last, int32_t Bands,
                 const std::function<void(int32_t Band, int32_t First, int32_t Last)> &Work);
