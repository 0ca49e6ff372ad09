#include "items/TaskProgress.h"

#include "sys/HeldSteps.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/SysUtils.h"
#include "sys/Thread.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include <pthread.h>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_showAfterMs{1000};
std::atomic<int> g_everyMs{50};

// Each thread follows its own operations: a display belongs to the thread
// that runs its window. A thread running work aside hands its reports to
// the thread that waits for it (`aside`), as parts of the share it waits in.
struct TProgressState {
  ITaskProgressDisplay* display = nullptr;
  int depth = 0;
  Clock::time_point start, last;
  bool shown = false;
  double lo = 0, hi = 1;  // the innermost share, as parts of the whole
  double done = 0;        // of the whole; never goes back
  TProgressSteps* steps = nullptr;
  std::atomic<double>* aside = nullptr;
};
thread_local TProgressState t;

void OperationEnded();

// Operations running on any thread: releases wait for them to end.
std::atomic<int> g_operations{0};

}  // namespace

void SetTaskProgressDisplay(ITaskProgressDisplay* display) { t.display = display; }

void SetTaskProgressTiming(int showAfterMs, int everyMs) {
  g_showAfterMs = std::max(0, showAfterMs);
  g_everyMs = std::max(0, everyMs);
}

TTaskProgress::TTaskProgress() : outer_(t.depth == 0) {
  ++t.depth;
  if (!outer_) return;
  ++g_operations;
  t.start = t.last = Clock::now();
  t.shown = false;
  t.lo = 0;
  t.hi = 1;
  t.done = 0;
}

TTaskProgress::~TTaskProgress() {
  --t.depth;
  if (!outer_) return;
  if (--g_operations == 0) OperationEnded();
  const bool shown = t.shown;
  t.shown = false;
  if (shown && t.display) t.display->EndTaskProgress();
}

bool TaskProgressFollowed() { return (t.depth > 0 && t.display) || t.aside; }

bool TaskProgressRunning() { return t.depth > 0; }

void ReportProgress(double fraction) {
  if (!TaskProgressFollowed()) return;
  fraction = std::clamp(fraction, 0.0, 1.0);
  t.done = std::max(t.done, t.lo + fraction * (t.hi - t.lo));
  if (t.aside) {
    t.aside->store(t.done, std::memory_order_relaxed);
    return;
  }
  // During a build's save the busy window's own paint runs too, which also
  // hears a close; the bar's repaint alone takes no close.
  PaintWhileBusy();
  const Clock::time_point now = Clock::now();
  const bool due = t.shown ? now - t.last >= std::chrono::milliseconds(g_everyMs.load())
                           : now - t.start >= std::chrono::milliseconds(g_showAfterMs.load());
  const bool repaint = !t.shown && now - t.last >= std::chrono::milliseconds(g_everyMs.load());
  if (!due && !repaint) return;
  if (due) t.shown = true;
  t.last = now;
  t.display->UpdateTaskProgress(t.shown, static_cast<int>(t.done * 1000 + 0.5));
}

void KeepProgressGoing() { ReportProgress(0); }

TProgressShare::TProgressShare(double from, double to) : lo_(t.lo), hi_(t.hi), open_(TaskProgressFollowed()) {
  if (!open_) return;
  from = std::clamp(from, 0.0, 1.0);
  to = std::clamp(to, from, 1.0);
  t.lo = lo_ + from * (hi_ - lo_);
  t.hi = lo_ + to * (hi_ - lo_);
}

TProgressShare::~TProgressShare() {
  if (!open_) return;
  ReportProgress(1);
  t.lo = lo_;
  t.hi = hi_;
}

// Without a total (nobody follows) the count never reports.
TProgressSteps::TProgressSteps(std::int64_t total)
    : total_(std::max<std::int64_t>(total, 1)),
      next_(total > 0 ? std::max<std::int64_t>(total / 256, 1) : INT64_MAX),
      outer_(t.steps) {
  t.steps = this;
}

TProgressSteps::~TProgressSteps() { t.steps = outer_; }

void TProgressSteps::Report() {
  ReportProgress(static_cast<double>(done_) / static_cast<double>(total_));
  next_ = done_ + std::max<std::int64_t>(total_ / 256, 1);
}

void ProgressStep() {
  TreeWalkStep();
  if (t.steps) t.steps->Step();
}

void RunAside(const std::function<void()>& work) {
  const bool followed = t.depth != 0 && t.display;
  if (!followed && !BusyPaintHooked()) {
    work();
    return;
  }
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::atomic<double> fraction{0};
  std::exception_ptr error;
  // A write the work could not do is this thread's to report.
  TWriteFailure failed;
  std::thread worker = StartThread([&] {
    t.aside = &fraction;
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    failed = LastWriteFailure();
    t.aside = nullptr;
    const std::lock_guard<std::mutex> hold(lock);
    done = true;
    finished.notify_one();
  });
  // At least every 10 ms even when every report is to be shown: the wait is
  // for the work, not for the display.
  const auto pause = std::chrono::milliseconds(followed ? std::max(g_everyMs.load(), 10) : kBusyPaintSliceMs);
  std::unique_lock<std::mutex> hold(lock);
  while (!finished.wait_for(hold, pause, [&] { return done; })) {
    hold.unlock();
    if (followed) ReportProgress(fraction.load(std::memory_order_relaxed));
    PaintWhileBusy();
    hold.lock();
  }
  hold.unlock();
  worker.join();
  if (failed) NoteWriteFailure(failed.File, failed.Error);
  ReportProgress(fraction.load(std::memory_order_relaxed));
  if (error) std::rethrow_exception(error);
}

namespace {

// The thread that releases, started at a release and ended as soon as it has
// done everything handed to it: the program's end waits for every thread of
// its own, so an idle one would hold each close. It waits while an operation
// runs: the allocator keeps small freed chunks in lists by size until a large
// request merges them all at once, so the frees of a large document, freed
// while a save goes on, came back as a stall of half a second at the save's
// next large allocation on the window's thread.
class TReleaser {
 public:
  static TReleaser& Releaser();
  TReleaser() {
    // A child forked to run something else has no thread of its parent's: the
    // one releasing there at the fork is not its own to wait for.
    pthread_atfork(nullptr, nullptr, [] {
      TReleaser& self = Releaser();
      new (&self.lock_) std::mutex;
      new (&self.wake_) std::condition_variable;
      new (&self.partsLock_) std::mutex;
      self.running_ = false;
    });
  }
  ~TReleaser() {
    std::unique_lock<std::mutex> hold(lock_);
    stop_ = true;
    wake_.notify_all();
    wake_.wait_for(hold, std::chrono::seconds(5), [this] { return !running_; });
  }
  void Add(std::function<void()> release) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      queue_.push_back(std::move(release));
      // Detached, as nothing is left to join: the thread counts itself while
      // it runs, and the program's end waits for every such thread.
      if (!running_) {
        running_ = true;
        StartThread([this] { Run(); }).detach();
      }
    }
    wake_.notify_all();
  }
  void Wake() {
    { const std::lock_guard<std::mutex> hold(lock_); }
    wake_.notify_all();
  }
  // Nothing handed over is waiting or being run.
  bool Idle() {
    const std::lock_guard<std::mutex> hold(lock_);
    return queue_.empty() && !running_;
  }
  bool WaitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    return wake_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return queue_.empty() && !running_; });
  }
  // The window's thread's part of the releases done so far, taken and ended
  // here: while one stands, every free of the whole program goes back to
  // the system at once, which a build running beside it pays in page faults.
  void SettleMainThreadParts() {
    std::deque<std::shared_ptr<TReturnedFrees>> taken;
    {
      const std::lock_guard<std::mutex> parts(partsLock_);
      taken.swap(mainThreadParts_);
    }
    taken.clear();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    // What is handed over while the merge below runs is run after it.
    while (!queue_.empty()) {
      while (!queue_.empty()) {
        // Nor while the window is busy (a build after its save): frees of a
        // large document from here contend with the window's thread for the
        // allocator's lock and leave it chunks to merge at its next large
        // request, a stretch of half a second without a paint at ten
        // thousand POUs. The end of the window's work is looked for, not told.
        while (!wake_.wait_for(hold, std::chrono::milliseconds(50),
                               [this] { return stop_ || (g_operations.load() == 0 && !WindowBusy()); })) {
        }
        std::function<void()> next = std::move(queue_.front());
        queue_.pop_front();
        hold.unlock();
        if (ExitUnderWay()) PassStep("releasing");
        {
          // Blocks the window's thread made (a document read there) are
          // that thread's part of the heap: freed here they go back to its
          // pages at its own next allocations, and it alone gives them back
          // to the system. Until its next turn, where it is asked to (or
          // the next command settles it first), what either thread frees
          // goes back as it is freed, or a page freed in between would stay
          // with the heap.
          auto returned = std::make_shared<TReturnedFrees>();
          next();
          next = nullptr;
          {
            const std::lock_guard<std::mutex> parts(partsLock_);
            mainThreadParts_.push_back(std::move(returned));
          }
          sys_detail::RunOnMainThread([] { Releaser().SettleMainThreadParts(); }, false);
        }
        hold.lock();
      }
      hold.unlock();
      // What was freed is merged here, not at the window's next large
      // allocation, and handed back to the system.
      ReturnFreedMemory();
      hold.lock();
    }
    running_ = false;
    wake_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  // Apart from lock_: ended on the window's thread, they collect its heap,
  // which must not hold up a release handed over meanwhile.
  std::mutex partsLock_;
  std::deque<std::shared_ptr<TReturnedFrees>> mainThreadParts_;
  bool stop_ = false;
  bool running_ = false;
};

TReleaser& TReleaser::Releaser() {
  static TReleaser releaser;
  return releaser;
}

void OperationEnded() { TReleaser::Releaser().Wake(); }

}  // namespace

void ReleaseAside(std::function<void()> release) {
  TReleaser::Releaser().Add(std::move(release));
}

bool WaitForReleases(int timeoutMs) { return TReleaser::Releaser().WaitIdle(timeoutMs); }

bool SettleReleases(int timeoutMs) {
  TReleaser& releaser = TReleaser::Releaser();
  if (!IsMainThread()) return releaser.Idle();
  // Inside an operation, or while the window is busy, the releases wait
  // for this thread: they go after it, where they lengthen nothing.
  if (g_operations.load() != 0 || WindowBusy()) return releaser.Idle();
  bool idle = releaser.Idle();
  if (!idle) {
    releaser.Wake();
    const auto end = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    // In slices: an ending that comes meanwhile is not kept waiting for
    // the whole release.
    while (!(idle = releaser.WaitIdle(kBusyPaintSliceMs)) && Clock::now() < end && !EndingSignalCame()) {
    }
  }
  releaser.SettleMainThreadParts();
  return idle;
}

void ReleaseNowOrAside(std::function<void()> release) {
  // Behind an earlier release, so that what shares its parts (an element
  // and its document's names) still goes after it.
  if (g_operations.load() == 0 && !WindowBusy() && TReleaser::Releaser().Idle()) {
    // The same moment of the end as a release handed over: a signal may come
    // while a document goes, on whichever thread.
    if (ExitUnderWay()) PassStep("releasing");
    release();
    return;
  }
  ReleaseAside(std::move(release));
}
