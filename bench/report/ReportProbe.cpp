// A benchmark program of the smallest kind, for the test of the report every
// benchmark program prints through: one quick run, one that fails when
// ORV_PROBE_FAIL is set, each with a counter of its own, and a figure of the
// program's own.
#include "../BenchReport.h"

#include <cstdlib>

namespace {

void BM_ProbeSum(benchmark::State& state) {
  unsigned sum = 0;
  for (auto _ : state) benchmark::DoNotOptimize(sum += 1);
  state.counters["sums"] = benchmark::Counter(static_cast<double>(sum), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProbeSum)->Iterations(1000);

void BM_ProbeFails(benchmark::State& state) {
  if (std::getenv("ORV_PROBE_FAIL")) state.SkipWithError("the timed call did not succeed");
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
  // A counter the first run has not: a CSV header must name it too.
  state.counters["tries"] = 1;
}
BENCHMARK(BM_ProbeFails)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  return bench_report::Main(argc, argv,
                            [](bench_report::TFailureReporter&) { bench_report::Figure("probe figure %.2f\n", 1.0); });
}
