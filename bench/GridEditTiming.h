// Committed cell edits in grids of growing size: the edit command runs through
// the viewer's queue as in the program, undo step included, and the cost of
// one edit at the largest size over the smallest is the scaling line.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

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
  // smallest; then each size's milliseconds, ours and the bare table's.
  void Print(const char* name) const {
    if (FBySize.size() < 2 || FBySize.begin()->second.first <= 0) return;
    std::printf("%s edit scaling %.2f\n", name, FBySize.rbegin()->second.first / FBySize.begin()->second.first);
    std::printf("%s edit ms per edit (ours / bare QTableView):", name);
    for (const auto& [rows, times] : FBySize) std::printf(" %d rows %.3f / %.3f;", rows, times.first * 1e3, times.second * 1e3);
    std::printf("\n");
  }

 private:
  std::map<int, std::pair<double, double>> FBySize;
};

}  // namespace grid_edit_timing
