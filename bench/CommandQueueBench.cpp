// Commands enqueued and run per second through a headless message loop, and
// the script path: EnqueueCommand plus WaitResult from a worker thread. The
// peer is the bare cost the queue rides on, a posted window message
// dispatched on the same thread; "vs_raw_post" is our time per command as a
// multiple of it. BM_ScriptCommandsBesideList: the program itself, hidden,
// given a thousand commands by a script (-S) and by a command list (-X),
// each a whole process; the script's over the list's time is printed.
#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <cstdlib>
#include <string>
#include <vector>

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

#ifdef ORV_ORVANTA_EXE
extern "C" char** environ;

// The program's wall seconds for `args`, hidden, its output to `output`;
// negative when it did not end with 0.
double ProgramSeconds(const std::vector<std::string>& args, const std::string& output) {
  std::vector<char*> argv{const_cast<char*>(ORV_ORVANTA_EXE), const_cast<char*>("-g")};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, ORV_ORVANTA_EXE, &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A command that needs nothing and answers 0 at once; a thousand of them.
void BM_ScriptCommandsBesideList(benchmark::State& state) {
  constexpr int kCommands = 1000;
  const std::string folder = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  const std::string script = folder + "/commands.lua", output = folder + "/commands.out";
  std::ofstream(script) << "local done = 0\n"
                        << "for i = 1, " << kCommands << " do if orv.fireCommand('MaInfo') == 0 then done = done + 1 end end\n"
                        << "io.stdout:write('done ', done, '\\n')\n";
  std::string list;
  for (int i = 0; i < kCommands; ++i) list += "MaInfo;";
  double byScript = 0, byList = 0;
  for (auto _ : state) {
    const double s = ProgramSeconds({"-S", script}, output);
    std::ifstream in(output);
    std::string word;
    int done = 0;
    in >> word >> done;
    const double l = ProgramSeconds({"-X", list}, output);
    if (s < 0 || l < 0 || done != kCommands) {
      state.SkipWithError("a run did not end with every command done");
      bench_report::FailProgram("BM_ScriptCommandsBesideList: a run did not end with every command done");
      return;
    }
    byScript += s;
    byList += l;
  }
  state.counters["script_vs_list"] = byList > 0 ? byScript / byList : 0;
  bench_report::Figure("a thousand commands by a script %.2f s, by a command list %.2f s (%.1fx)\n",
                       byScript / state.iterations(), byList / state.iterations(), byScript / byList);
}
BENCHMARK(BM_ScriptCommandsBesideList)->Iterations(3)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

ORV_BENCHMARK_MAIN()
