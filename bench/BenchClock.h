#pragma once
// Clocks and the machine's load for the benchmark programs that print their
// own tables (no Qt, no benchmark library).

#include <algorithm>
#include <cstdio>
#include <string>
#include <time.h>
#include <vector>

// CPU time of the process: on a loaded machine the figure that waiting for
// a core does not inflate (for work on one thread).
inline double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

inline double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V.empty() ? 0 : V[V.size() / 2];
}

// The three load averages, as /proc/loadavg gives them.
inline std::string Load() {
  std::FILE *f = std::fopen("/proc/loadavg", "r");
  char buf[64] = {};
  if (f) {
    if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
    std::fclose(f);
  }
  std::string s(buf);
  size_t cut = 0;
  for (int i = 0; i < 3 && cut != std::string::npos; ++i)
    cut = s.find(' ', cut + 1);
  return s.substr(0, cut);
}
