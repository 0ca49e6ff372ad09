// Item notices through the main window: 10,000 item-changed notices routed by
// the handler chain (forwarded to the four viewers, the command states
// refreshed once per notice, then the model layer's own operation) and
// delivered to the viewers. The peer posts the same 40,000 messages straight
// to the viewers' windows and delivers them; the chain is reported as a ratio
// of it, its own cost being what the forwarding adds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "MainFormBenchSupport.h"
#include "core/MessageTexts.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "ui/framework/DockForm.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/WorkViewer.h"

namespace {

constexpr int kNotices = 10000;

struct RoutingFixture {
  RoutingFixture() { root = StartBenchMainForm("routing", form); }
  ~RoutingFixture() {
    delete form;
    std::filesystem::remove_all(root);
  }
  std::string root;
  TfmMain* form = nullptr;
};

RoutingFixture& Fixture() {
  static RoutingFixture f;
  return f;
}

void Deliver() {
  while (HasPendingMessages()) ProcessMessages();
}

void PostRaw(RoutingFixture& f) {
  const HWND viewers[] = {f.form->FWorkViewer->Handle(), f.form->FProjectViewer->Handle(),
                          f.form->FPropertyViewer->Handle(), f.form->FInfoViewer->Handle()};
  for (int i = 0; i < kNotices; ++i)
    for (HWND h : viewers) PostMessage(h, WM_ITEM_CHANGED, 0, 0);
  Deliver();
}

void RouteThroughChain(RoutingFixture& f) {
  for (int i = 0; i < kNotices; ++i) f.form->Perform(WM_ITEM_CHANGED, 0, 0);
  Deliver();
}

// Mean seconds of `rounds` runs of `work`, for the ratio counter.
template <class Work>
double MeanSeconds(Work work, int rounds) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void BM_RawPostToViewers(benchmark::State& state) {
  RoutingFixture& f = Fixture();
  for (auto _ : state) PostRaw(f);
  state.SetItemsProcessed(state.iterations() * kNotices);
}
BENCHMARK(BM_RawPostToViewers)->Unit(benchmark::kMillisecond);

void BM_RouteItemNoticesThroughTheChain(benchmark::State& state) {
  RoutingFixture& f = Fixture();
  for (auto _ : state) RouteThroughChain(f);
  state.SetItemsProcessed(state.iterations() * kNotices);
  // The chain's time as a multiple of posting the same messages straight to the viewers.
  const double chain = MeanSeconds([&] { RouteThroughChain(f); }, 20);
  const double raw = MeanSeconds([&] { PostRaw(f); }, 20);
  state.counters["x_raw_post"] = raw > 0 ? chain / raw : 0;
}
BENCHMARK(BM_RouteItemNoticesThroughTheChain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
