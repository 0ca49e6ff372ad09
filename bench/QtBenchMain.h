// The main of a benchmark program whose fixtures hold widgets: the application
// is made before the runs and goes last, and the fixtures the benchmarks share
// are destroyed in between. A fixture left to the static destructors would go
// after Qt's thread data, and its widgets with it.
#pragma once

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace qt_bench {

inline std::vector<std::function<void()>>& Endings() {
  static std::vector<std::function<void()>> endings;
  return endings;
}

// Lines printed after the runs (a figure several benchmarks make together);
// a figure that cannot be made is told to the report.
inline std::vector<std::function<void(bench_report::TFailureReporter&)>>& Summaries() {
  static std::vector<std::function<void(bench_report::TFailureReporter&)>> summaries;
  return summaries;
}

// The fixture of type T the benchmarks share: made on first use, destroyed by
// Main after the runs, the last made first.
template <class T>
T& Shared() {
  static T* made = [] {
    auto* fixture = new T;
    Endings().push_back([fixture] { delete fixture; });
    return fixture;
  }();
  return *made;
}

inline int Main(int& argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  if (!bench_report::Initialize(&argc, argv)) return 1;
  bench_report::TFailureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& summary : Summaries()) summary(reporter);
  std::fflush(stdout);
  for (auto it = Endings().rbegin(); it != Endings().rend(); ++it) (*it)();
  Endings().clear();
  benchmark::Shutdown();
  return reporter.ExitCode();
}

}  // namespace qt_bench

#define ORV_QT_BENCHMARK_MAIN() \
  int main(int argc, char** argv) { return qt_bench::Main(argc, argv); }
