// Commands enqueued and run per second through a headless message loop, and
// the script path: EnqueueCommand plus WaitResult from a worker thread. The
// peer is the bare cost the queue rides on, a posted window message
// dispatched on the same thread; "vs_raw_post" is our time per command as a
// multiple of it.
#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <atomic>
#include <chrono>
#include <poll.h>
#include <thread>

#include "core/Command.h"
#include "core/CommandQueue.h"
#include "items/ItemHooks.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"

namespace {

struct NoOp : ICommand {
  NoOp(int id) : ICommand(id, "", false, false) {}
  int Execute() override { return 0; }
};

struct Loop {
  TWindowTarget window{[](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    TCommandQueue::HandleMessage(msg, w, l);
    return 0;
  }};
  TCommandQueue queue;
  Loop() {
    SetItemNoticeWindow(window.Handle());
    queue.Factory = [](int code, const AnsiString&) -> ICommand* { return new NoOp(code); };
  }
  ~Loop() { SetItemNoticeWindow(nullptr); }
};

void Drain() {
  while (HasPendingMessages()) ProcessMessages();
}

double RawPostSeconds(int n) {
  TWindowTarget target([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) PostMessage(target.Handle(), WM_CMDQUEUE_PROCESS, 0, 0);
  Drain();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_EnqueueAndRun(benchmark::State& state) {
  Loop loop;
  const int n = static_cast<int>(state.range(0));
  double ours = 0, raw = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) loop.queue.EnqueueCommand(i, "");
    Drain();
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    raw += RawPostSeconds(n);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["vs_raw_post"] = raw > 0 ? ours / raw : 0;
}
BENCHMARK(BM_EnqueueAndRun)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ScriptThreadEnqueueAndWait(benchmark::State& state) {
  Loop loop;
  std::atomic<bool> done{false};
  int64_t commands = 0;
  for (auto _ : state) {
    done = false;
    std::thread worker([&] {
      int result = 0;
      for (int i = 0; i < 100; ++i) loop.queue.WaitResult(loop.queue.EnqueueCommand(i, ""), 30000, result);
      done = true;
    });
    while (!done) {
      pollfd fd{MessageQueueFd(), POLLIN, 0};
      poll(&fd, 1, 1);
      ProcessMessages();
    }
    worker.join();
    commands += 100;
  }
  state.SetItemsProcessed(commands);
}
BENCHMARK(BM_ScriptThreadEnqueueAndWait)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCHMARK_MAIN()
