// The transport benchmarks' figures as ratios of their raw peers measured in
// the same run: on a shared machine only same-run ratios compare.
#pragma once

#include <benchmark/benchmark.h>

#include "BenchReport.h"
#include "BenchSmoke.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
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

// A sender refused by the transport (its pool past the threshold, a stream
// that is behind) keeps its pack and tries again: the rate then includes the
// time it waited. Each refusal is counted, and the time from a send's first
// refusal to its acceptance summed, so that the report says what the
// back-pressure cost instead of hiding it in the rate. Atomic because a
// socket thread's echo counts into the same record as the caller.
class RefusedSends {
public:
  // Calls `send` (true when the transport took the pack) until it succeeds.
  template <typename Send>
  void Until(Send send) {
    m_sends.fetch_add(1, std::memory_order_relaxed);
    if (send()) return;
    const auto from = std::chrono::steady_clock::now();
    do {
      m_refused.fetch_add(1, std::memory_order_relaxed);
      std::this_thread::yield();
    } while (!send());
    m_waitedNs.fetch_add(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - from).count(),
        std::memory_order_relaxed);
  }
  // The run's counters: `refused` (refusals), `sends` (packs sent) and
  // `refused_wait_s` (seconds between a refusal and its pack's acceptance).
  void Report(benchmark::State& state) const {
    state.counters["refused"] = static_cast<double>(m_refused.load());
    state.counters["sends"] = static_cast<double>(m_sends.load());
    state.counters["refused_wait_s"] = WaitedSeconds();
  }
  long Refused() const { return m_refused.load(); }
  double WaitedSeconds() const { return static_cast<double>(m_waitedNs.load()) * 1e-9; }

private:
  std::atomic<long> m_refused{0}, m_sends{0};
  std::atomic<std::int64_t> m_waitedNs{0};
};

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
// whose two rates are not both there fails the program by name. Then, for
// every benchmark that counted refused sends (RefusedSends), its refusals
// over all its runs and the share of its timed wall time spent waiting
// after them: a rate with refusals in it is the transport's back-pressure
// as much as its speed.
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
      const std::string name = args.empty() ? r.run_name.function_name : r.run_name.function_name + "/" + args;
      m_rates[name].push_back(it->second.value);
      const auto refused = r.counters.find("refused"), sends = r.counters.find("sends"),
                 waited = r.counters.find("refused_wait_s");
      if (refused != r.counters.end() && sends != r.counters.end() && waited != r.counters.end()) {
        Refusals& f = m_refusals[name];
        f.refused += refused->second.value;
        f.sends += sends->second.value;
        f.waited += waited->second.value;
        f.timed += r.real_accumulated_time;
      }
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
    for (const auto& [name, f] : m_refusals)
      bench_report::Figure("refused sends %s: %.0f of %.0f sends (%.2f%%), %.1f ms of %.1f ms timed waiting after them (%.1f%%)\n",
                           name.c_str(), f.refused, f.sends, f.sends > 0 ? 100.0 * f.refused / f.sends : 0.0,
                           f.waited * 1e3, f.timed * 1e3, f.timed > 0 ? 100.0 * f.waited / f.timed : 0.0);
    std::fflush(stdout);
  }

private:
  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
  }
  struct Refusals {
    double refused = 0, sends = 0, waited = 0, timed = 0;
  };
  std::vector<RatioGoal> m_goals;
  std::map<std::string, std::vector<double>> m_rates;
  std::map<std::string, Refusals> m_refusals;
};

}  // namespace transport_bench
