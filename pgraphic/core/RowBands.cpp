/*
 * Splits the rows of a picture into contiguous bands and runs them on short-lived threads, joining
 * them all before returning. Callers can size the split with RowBandCount and pass the result to
 * RunRowBands.
 */
#include "pgraphic/core/RowBands.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

int32_t PGThreadCount = DefaultPGThreadCount;

int32_t RowBandCount(int64_t Rows, int64_t RowBytes) {
  constexpr int64_t MinBandBytes = 256 * 1024;
  const int64_t bytes = Rows * std::max<int64_t>(RowBytes, 1);
  // With a thread count of 4, 1000 rows of 3000 bytes are worth 11 bands and get 4; zero rows
  // still give 1.
  const int64_t worth = std::max<int64_t>(bytes / MinBandBytes, 1);
  return int32_t(
      std::clamp<int64_t>(std::min<int64_t>(worth, Rows), 1, std::max<int32_t>(PGThreadCount, 1)));
}

void RunRowBands(int32_t First, int32_t Last, int32_t Bands,
                 const std::function<void(int32_t, int32_t, int32_t)> &Work) {
  const int64_t rows = int64_t(Last) - First + 1;
  if (rows <= 0) return;
  const int32_t n = int32_t(std::clamp<int64_t>(Bands, 1, rows));
  if (n == 1) {
    Work(0, First, Last);
    return;
  }
  // Ten rows from 0 in three bands start at 0, 3 and 6. The 64-bit product avoids overflow.
  auto bandStart = [&](int32_t Band) { return int32_t(First + rows * Band / n); };
  std::vector<std::exception_ptr> errors(static_cast<size_t>(n));
  auto run = [&](int32_t Band) {
    try {
      Work(Band, bandStart(Band), bandStart(Band + 1) - 1);
    } catch (...) {
      // Each band writes only its own slot, so no lock is needed.
      errors[size_t(Band)] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(size_t(n - 1));
  try {
    for (int32_t b = 1; b < n; ++b)
      threads.emplace_back(run, b);
  } catch (...) {
    // No thread to be had: what did not start runs here.
    for (int32_t b = int32_t(threads.size()) + 1; b < n; ++b)
      run(b);
  }
  run(0);
  for (std::thread &t : threads)
    t.join();
  for (const std::exception_ptr &e : errors)
    if (e) std::rethrow_exception(e);
}
