// The report every benchmark program prints through: the usual table, and a
// failure of the program, by name, for every run that failed (a timed call
// that did not succeed skips its run with the reason) and every figure the
// program publishes that could not be made. A figure one of whose runs did
// not run (left out by --benchmark_filter) is no failure: it was not asked for.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace bench_report {

class TFailureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string& args = r.run_name.args;
      m_ran.insert(r.run_name.function_name);
      if (!args.empty()) m_ran.insert(r.run_name.function_name + "/" + args);
      if (r.error_occurred) m_failures.push_back(r.benchmark_name() + ": " + r.error_message);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const std::string& f : m_failures) std::fprintf(stderr, "failed: %s\n", f.c_str());
    std::fflush(stderr);
  }

  // Whether a run of the benchmark `name` ("BM_X", or "BM_X/argument") was reported.
  bool Ran(const std::string& name) const { return m_ran.count(name) != 0; }
  // A figure made of the runs of `benchmarks` that could not be made: the
  // program fails, when all of them ran.
  void Missing(const std::string& figure, std::initializer_list<const char*> benchmarks) {
    for (const char* b : benchmarks)
      if (!Ran(b)) return;
    Fail(figure + ": no figure, a run it needs gave none");
  }
  void Fail(const std::string& why) {
    m_failures.push_back(why);
    std::fprintf(stderr, "failed: %s\n", why.c_str());
    std::fflush(stderr);
  }
  bool Failed() const { return !m_failures.empty(); }
  int ExitCode() const { return Failed() ? 1 : 0; }

 private:
  std::set<std::string> m_ran;
  std::vector<std::string> m_failures;
};

inline int Main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TFailureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.ExitCode();
}

}  // namespace bench_report

// BENCHMARK_MAIN, failing the program for a failed run.
#define ORV_BENCHMARK_MAIN() \
  int main(int argc, char** argv) { return bench_report::Main(argc, argv); }
