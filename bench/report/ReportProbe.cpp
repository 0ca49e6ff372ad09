// A benchmark program of the smallest kind, for the test of the report every
// benchmark program prints through: one quick run, one that fails when
// ORV_PROBE_FAIL is set, each with a counter of its own, a figure of the
// program's own, and a scaling made of two sizes of one benchmark, the larger
// of which fails with ORV_PROBE_FAIL too.
#include "../BenchReport.h"

#include <cstdlib>
#include <map>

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

std::map<int, double> g_sizes;

void BM_ProbeSizes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  if (n == 2 && std::getenv("ORV_PROBE_FAIL")) return state.SkipWithError("the larger size did not succeed");
  for (auto _ : state) benchmark::DoNotOptimize(n);
  g_sizes[n] = n;
}
BENCHMARK(BM_ProbeSizes)->Arg(1)->Arg(2)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  return bench_report::Main(argc, argv, [](bench_report::TFailureReporter& report) {
    bench_report::Figure("probe figure %.2f\n", 1.0);
    if (g_sizes.count(1) && g_sizes.count(2))
      bench_report::Figure("probe scaling %.2f\n", g_sizes[2] / g_sizes[1]);
    else
      report.Missing("probe scaling", bench_report::RunsOf("BM_ProbeSizes", {1, 2}));
  });
}
