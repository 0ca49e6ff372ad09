// Committed cell edits in grids of growing size: the edit command runs through
// the viewer's queue as in the program, undo step included, and the cost of
// one edit at the largest size over the smallest is the scaling line.
#pragma once

#include <benchmark/benchmark.h>

#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

#include "BenchSmoke.h"
#include "PeerTiming.h"
#include "QtBenchMain.h"
#include "core/CommandQueue.h"
#include "items/ItemHooks.h"
#include "sys/Messages.h"

namespace grid_edit_timing {

// The window the command queues post to, for as long as it lives.
struct TCommandLoop {
  TWindowTarget Window{[](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    TCommandQueue::HandleMessage(msg, w, l);
    return 0;
  }};
  TCommandLoop() { SetItemNoticeWindow(Window.Handle()); }
  ~TCommandLoop() { SetItemNoticeWindow(nullptr); }
  TCommandLoop(const TCommandLoop&) = delete;
  TCommandLoop& operator=(const TCommandLoop&) = delete;
};

// The sizes a scaling benchmark runs at (smaller in a smoke run) and its
// timing: BENCHMARK(...)->Apply(EditScalingRuns).
const int kEditRows[] = {bench_smoke::Size(5000, 200), bench_smoke::Size(50000, 400), bench_smoke::Size(500000, 800)};
inline void EditScalingRuns(benchmark::internal::Benchmark* b) {
  b->Arg(kEditRows[0])
      ->Arg(kEditRows[1])
      ->Arg(kEditRows[2])
      ->Iterations(bench_smoke::Iterations(60))
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime();
}

// Runs what the edit posted: its command and the queue's own messages.
inline void Drain() {
  while (HasPendingMessages()) ProcessMessages();
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Seconds per edit by row count, ours and the bare table's.
class TEditScaling {
 public:
  void Add(int rows, double ours, double peer) { FBySize[rows] = {ours, peer}; }
  // "<name> edit scaling R": ours at the largest size over ours at the
  // smallest; then each size's milliseconds, ours and the bare table's. Both
  // ends are runs of `benchmark`.
  void Print(const char* name, const char* benchmark, bench_report::TFailureReporter& report) const {
    const int small = kEditRows[0], large = kEditRows[std::size(kEditRows) - 1];
    if (!FBySize.count(small) || !FBySize.count(large) || FBySize.at(small).first <= 0)
      return report.Missing(std::string(name) + " edit scaling", bench_report::RunsOf(benchmark, {small, large}));
    bench_report::Figure("%s edit scaling %.2f\n", name, FBySize.rbegin()->second.first / FBySize.begin()->second.first);
    bench_report::Figure("%s edit ms per edit (ours / bare QTableView):", name);
    for (const auto& [rows, times] : FBySize) bench_report::Figure(" %d rows %.3f / %.3f;", rows, times.first * 1e3, times.second * 1e3);
    bench_report::Figure("\n");
  }

 private:
  std::map<int, std::pair<double, double>> FBySize;
};

// The program's scaling line, printed after the runs under `name`; asked
// for by `benchmark`'s runs that time the edits, which must then make it.
inline TEditScaling& Scaling(const char* name, const char* benchmark) {
  static TEditScaling scaling;
  static const bool printed = [name, benchmark] {
    qt_bench::Summaries().push_back(
        [name, benchmark](bench_report::TFailureReporter& report) { scaling.Print(name, benchmark, report); });
    return true;
  }();
  (void)printed;
  return scaling;
}

// Times one edit per iteration: `edit` commits a new text through the grid,
// and the grid's queue must then hold one more undo step. The bare table's
// `peer` edit is timed after ours, a few times (it walks every row, so it
// varies little): between two of ours its copy of every row would leave our
// edit a cold cache. The medians of both go to the counters and, under the
// row count, to `scaling`.
inline void TimeEdits(benchmark::State& state, int rows, TCommandQueue* queue, TEditScaling& scaling,
                      const std::function<void(const QString&)>& edit,
                      const std::function<void(const QString&)>& peer) {
  std::vector<double> ours, peers;
  for (auto _ : state) {
    const QString text = QString("Edited%1").arg(ours.size() + 1);
    const int undo = queue->UndoCount();
    const double took = peer_timing::Seconds([&] {
      edit(text);
      Drain();
    });
    if (queue->UndoCount() != undo + 1) {
      state.SkipWithError("the edit left no undo step");
      return;
    }
    ours.push_back(took);
    state.SetIterationTime(took);
  }
  for (std::size_t i = 0; i < std::min<std::size_t>(ours.size(), 5); ++i) {
    const QString text = QString("Peer%1").arg(i + 1);
    peers.push_back(peer_timing::Seconds([&] { peer(text); }));
  }
  const double median = Median(ours), peerMedian = Median(peers);
  scaling.Add(rows, median, peerMedian);
  state.counters["ours_ms"] = median * 1e3;
  state.counters["peer_ms"] = peerMedian * 1e3;
  state.counters["ratio_edit"] = median > 0 ? peerMedian / median : 0;
}

}  // namespace grid_edit_timing
