// Shared main of the benchmark programs: an offscreen application and the
// library started as a program would.
#pragma once

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>

#include "pgraphic/PGraphic.h"

// Defines the main function that a benchmark program expands once at its end. The QApplication is
// made before the library starts and outlives PGraphicShutdown, so the benchmarks run between the
// two with both available. The platform is set with overwrite 0: an existing QT_QPA_PLATFORM, say
// xcb, wins over offscreen, and it has to be in place before the QApplication reads it.
#define PG_BENCHMARK_MAIN()                                                                        \
  int main(int argc, char **argv) {                                                                \
    setenv("QT_QPA_PLATFORM", "offscreen", 0);                                                     \
    QApplication app(argc, argv);                                                                  \
    PGraphicStartup();                                                                             \
    benchmark::Initialize(&argc, argv);                                                            \
    benchmark::RunSpecifiedBenchmarks();                                                           \
    benchmark::Shutdown();                                                                         \
    PGraphicShutdown();                                                                            \
    return 0;                                                                                      \
  }
