// The hand-off record: "Update Kestrune selection and exit" (the write) and
// "Begin selecting" (the read) on a small record file and on one of 15 MiB
// that other programs filled. Bars: the write under 0.5 s on the large
// file, under 20 ms on the small one.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "BenchMain.h"
#include "app/SelectionRecord.h"
#include "platform/ui/Metrics.h"

namespace {

// A record file of about Bytes: the record's key, then keys of another
// program with many values.
std::string MakeFile(size_t Bytes) {
  const std::string path = std::filesystem::temp_directory_path().string() + "/pg-bench-record-" +
                           std::to_string(getpid()) + "-" + std::to_string(Bytes) + ".reg";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" << SelectionRecordKey << "]\r\n"
      << "\"lx\"=\"10\"\r\n\"rx\"=\"20\"\r\n\"tp\"=\"30\"\r\n\"bt\"=\"40\"\r\n"
      << "\"sx\"=\"1920\"\r\n\"sy\"=\"1080\"\r\n\"updated\"=\"0\"\r\n";
  size_t written = 200;
  for (int key = 0; written < Bytes; ++key) {
    const std::string section =
        "\r\n[HKEY_LOCAL_MACHINE\\Software\\Other\\Program" + std::to_string(key) + "]\r\n";
    out << section;
    written += section.size();
    for (int v = 0; v < 1000 && written < Bytes; ++v) {
      const std::string line = "\"value" + std::to_string(v) + "\"=\"" + std::string(40, 'x') +
                               "\\\\path\\\\" + std::to_string(key * 1000 + v) + "\"\r\n";
      out << line;
      written += line.size();
    }
  }
  return path;
}

void UseFile(benchmark::State &State, size_t Bytes, std::string &Path) {
  Path = MakeFile(Bytes);
  setenv("BRIVO_REGISTRY", Path.c_str(), 1);
  ui::SetScreenSizeOverride(1920, 1080);
  State.counters["bytes"] = double(std::filesystem::file_size(Path));
}

void CleanUp(const std::string &Path) {
  for (const char *suffix : {"", ".lock", ".tmp"})
    std::filesystem::remove(Path + suffix);
  unsetenv("BRIVO_REGISTRY");
  ui::ClearScreenSizeOverride();
}

void BM_Update(benchmark::State &State) {
  std::string path;
  UseFile(State, size_t(State.range(0)), path);
  int32_t i = 0;
  for (auto _ : State) {
    ++i;
    WriteSelectionRecord(i % 100, 20, 300 + i % 100, 400);
  }
  CleanUp(path);
}
BENCHMARK(BM_Update)->Arg(4 << 10)->Arg(15 << 20)->Unit(benchmark::kMillisecond);

void BM_BeginSelecting(benchmark::State &State) {
  std::string path;
  UseFile(State, size_t(State.range(0)), path);
  for (auto _ : State)
    benchmark::DoNotOptimize(ReadSelectionRecord());
  CleanUp(path);
}
BENCHMARK(BM_BeginSelecting)->Arg(4 << 10)->Arg(15 << 20)->Unit(benchmark::kMillisecond);

} // namespace

PG_BENCHMARK_MAIN()
