// Cost of the most used text operation and of the logger's two paths.
#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include "core/DebugEventLogger.h"
#include "core/MessageTexts.h"
#include "sys/DateTime.h"
#include "sys/Messages.h"
#include "sys/StringList.h"

static void BM_GetMessageText(benchmark::State& state) {
  SetMessageLanguage(1);
  for (auto _ : state) benchmark::DoNotOptimize(GetMessageText(35239));
}
BENCHMARK(BM_GetMessageText);

static void BM_GetMessageTextMissing(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GetMessageText(123));
}
BENCHMARK(BM_GetMessageTextMissing);

static void BM_FormatLine(benchmark::State& state) {
  TDebugEventLogger log;
  const double t = Now();
  AnsiString line;
  for (auto _ : state) {
    log.FormatLine("a line of some ordinary length for the log", lcInfo, t, line);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_FormatLine);

// A line from a logging thread: take a block, fill it, queue it, post.
static void BM_QueueLine(benchmark::State& state) {
  TDebugEventLogger log;
  TWindowTarget window;
  log.SetNotifyWindow(window.Handle(), 51154);
  const AnsiString text = "a line of some ordinary length for the log";
  int n = 0;
  for (auto _ : state) {
    log.Log(text, lcInfo);
    if (++n == 5000) {
      state.PauseTiming();
      log.FlushQueue(nullptr);
      ProcessMessages();
      n = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_QueueLine);
ORV_BENCHMARK_MAIN()
