#include "WindowTimers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Messages.h"
#include "Thread.h"
#include "WinMessages.h"

namespace {

using Clock = std::chrono::steady_clock;

class TTimerThread {
 public:
  ~TTimerThread() { Stop(); }

  // The timers set so far go with the thread; a later one starts it again.
  void Stop() {
    std::thread thread;
    {
      std::lock_guard<std::mutex> g(lock_);
      stop_ = true;
      thread.swap(thread_);
    }
    wake_.notify_all();
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> g(lock_);
    timers_.clear();
    stop_ = false;
  }

  void Set(HWND window, UINT_PTR id, UINT elapseMs) {
    {
      std::lock_guard<std::mutex> g(lock_);
      const std::chrono::milliseconds period(std::max<UINT>(elapseMs, 1));
      auto it = Find(window, id);
      if (it == timers_.end()) timers_.push_back({window, id, period, Clock::now() + period});
      else *it = {window, id, period, Clock::now() + period};
      if (!thread_.joinable()) thread_ = StartThread([this] { Run(); });
    }
    wake_.notify_all();
  }

  bool Kill(HWND window, UINT_PTR id) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = Find(window, id);
    if (it == timers_.end()) return false;
    timers_.erase(it);
    return true;
  }

 private:
  struct Timer {
    HWND window;
    UINT_PTR id;
    std::chrono::milliseconds period;
    Clock::time_point due;
  };

  std::vector<Timer>::iterator Find(HWND window, UINT_PTR id) {
    return std::find_if(timers_.begin(), timers_.end(),
                        [&](const Timer& t) { return t.window == window && t.id == id; });
  }

  void Run() {
    std::unique_lock<std::mutex> g(lock_);
    while (!stop_) {
      if (timers_.empty()) {
        wake_.wait(g);
        continue;
      }
      const auto next = std::min_element(timers_.begin(), timers_.end(),
                                         [](const Timer& a, const Timer& b) { return a.due < b.due; });
      if (Clock::now() < next->due) {
        wake_.wait_until(g, next->due);
        continue;
      }
      // Posted without the lock: the window's thread may be setting a timer.
      std::vector<std::pair<HWND, UINT_PTR>> due;
      const Clock::time_point now = Clock::now();
      for (Timer& t : timers_)
        if (now >= t.due) {
          due.emplace_back(t.window, t.id);
          t.due = now + t.period;
        }
      g.unlock();
      std::vector<std::pair<HWND, UINT_PTR>> gone;
      for (const auto& [window, id] : due)
        if (!PostMessage(window, WM_TIMER, id, 0)) gone.emplace_back(window, id);
      g.lock();
      // A window that went away takes its timers with it.
      for (const auto& [window, id] : gone) {
        auto it = Find(window, id);
        if (it != timers_.end()) timers_.erase(it);
      }
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Timer> timers_;
  bool stop_ = false;
  std::thread thread_;
};

TTimerThread& Timers() {
  static TTimerThread timers;
  return timers;
}

}  // namespace

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, void* timerProc) {
  if (!window || timerProc) return 0;
  Timers().Set(window, id, elapseMs);
  return id;
}

BOOL KillTimer(HWND window, UINT_PTR id) { return Timers().Kill(window, id) ? TRUE : FALSE; }

void StopWindowTimers() { Timers().Stop(); }
