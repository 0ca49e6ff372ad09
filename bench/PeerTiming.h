// What the table benchmarks time on both sides alike: a step's seconds, and
// a view scrolled page by page to its end with a paint of each page.
#pragma once

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <chrono>
#include <functional>

namespace peer_timing {

inline double Seconds(const std::function<void()>& run) {
  const auto t0 = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline void ScrollToEnd(QAbstractScrollArea* view) {
  QScrollBar* bar = view->verticalScrollBar();
  bar->setValue(0);
  for (;;) {
    view->viewport()->grab();
    if (bar->value() >= bar->maximum()) break;
    bar->setValue(bar->value() + bar->pageStep());
  }
}

}  // namespace peer_timing
