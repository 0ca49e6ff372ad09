// A smoke run proves that a benchmark program runs to its end: CI runs every
// one once with ORV_BENCH_SMOKE=1. Benchmarks with large inputs then cut them
// to a size that takes moments, and fixed iteration counts and minimum times
// drop to the least; the figures of such a run mean nothing.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace bench_smoke {

inline bool On() {
  static const bool on = [] {
    const char* v = std::getenv("ORV_BENCH_SMOKE");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  return on;
}

// `full` when measuring, `smoke` in a smoke run.
template <class T>
T Size(T full, T smoke) {
  return On() ? smoke : full;
}

// For Iterations(): one in a smoke run.
inline benchmark::IterationCount Iterations(benchmark::IterationCount n) { return On() ? 1 : n; }

// For MinTime(): the least in a smoke run.
inline double MinTime(double seconds) { return On() ? 0.01 : seconds; }

}  // namespace bench_smoke
