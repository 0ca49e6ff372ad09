// The transport benchmarks' figures as ratios of their raw peers measured in
// the same run: on a shared machine only same-run ratios compare.
#pragma once

#include <benchmark/benchmark.h>

#include "BenchReport.h"
#include "BenchSmoke.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace transport_bench {

// At least a second per benchmark (the least in a smoke run), or, with
// ORV_BENCH_ITERATIONS set, that many iterations (instruction counts under
// callgrind compare two such runs).
inline void Timing(benchmark::internal::Benchmark* b) {
  b->UseRealTime();
  const char* n = std::getenv("ORV_BENCH_ITERATIONS");
  if (n && std::atoi(n) > 0)
    b->Iterations(std::atoi(n));
  else
    b->MinTime(bench_smoke::MinTime(1.0));
}

struct RatioGoal {
  const char* what;
  const char* ours;  // benchmark function names, with "/argument" for one run with an argument
  const char* raw;
  const char* rawName;
  double goal;  // 0: no goal, shown for information
};

// Prints, after the usual table, each goal's ratio of the medians of its two
// benchmarks over the repetitions (--benchmark_repetitions=N, best with
// --benchmark_enable_random_interleaving=true), with the range of the ratios
// of the runs taken pairwise. A rate is items, else bytes, per second; a goal
// whose two rates are not both there fails the program by name.
class RatioReporter : public bench_report::TFailureReporter {
public:
  explicit RatioReporter(std::vector<RatioGoal> goals) : m_goals(std::move(goals)) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      // A benchmark run with an argument is named with it: "BM_X/0".
      const std::string& args = r.run_name.args;
      m_rates[args.empty() ? r.run_name.function_name : r.run_name.function_name + "/" + args].push_back(
          it->second.value);
    }
    TFailureReporter::ReportRuns(runs);
  }
  void Finalize() override {
    TFailureReporter::Finalize();
    for (const RatioGoal& g : m_goals) {
      const auto ours = m_rates.find(g.ours), raw = m_rates.find(g.raw);
      if (ours == m_rates.end() || raw == m_rates.end()) {
        Missing(std::string(g.what) + " against " + g.rawName, {g.ours, g.raw});
        continue;
      }
      const double ratio = Median(ours->second) / Median(raw->second);
      bench_report::Figure("%-26s %.2fx of %s", g.what, ratio, g.rawName);
      const std::size_t n = std::min(ours->second.size(), raw->second.size());
      if (n > 1) {
        double lo = 1e300, hi = 0;
        for (std::size_t i = 0; i < n; ++i) {
          const double x = ours->second[i] / raw->second[i];
          lo = std::min(lo, x);
          hi = std::max(hi, x);
        }
        bench_report::Figure(" (median of %zu runs, %.2f-%.2f)", n, lo, hi);
      }
      if (g.goal > 0) bench_report::Figure(", goal %.2fx: %s", g.goal, ratio >= g.goal ? "reached" : "not reached");
      bench_report::Figure("\n");
    }
    std::fflush(stdout);
  }

private:
  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
  }
  std::vector<RatioGoal> m_goals;
  std::map<std::string, std::vector<double>> m_rates;
};

}  // namespace transport_bench
