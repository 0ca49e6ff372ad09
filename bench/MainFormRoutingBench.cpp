// Item notices through the main window: 10,000 item-changed notices routed by
// the handler chain (forwarded to the four viewers, the command states
// refreshed once per notice, then the model layer's own operation) and
// delivered to the viewers. The peer posts the same 40,000 messages straight
// to the viewers' windows and delivers them; the chain is reported as a ratio
// of it, its own cost being what the forwarding adds.
#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include "MainFormBenchSupport.h"

namespace {

using mainform_bench::MeanSeconds;
using mainform_bench::TStartedMainForm;

constexpr int kNotices = 10000;

TStartedMainForm& Fixture() {
  static TStartedMainForm f("routing");
  return f;
}

void PostRaw(TStartedMainForm& f) { mainform_bench::PostRawToViewers(f.form, kNotices); }

void RouteThroughChain(TStartedMainForm& f) {
  for (int i = 0; i < kNotices; ++i) f.form->Perform(WM_ITEM_CHANGED, 0, 0);
  mainform_bench::Deliver();
}

void BM_RawPostToViewers(benchmark::State& state) {
  TStartedMainForm& f = Fixture();
  for (auto _ : state) PostRaw(f);
  state.SetItemsProcessed(state.iterations() * kNotices);
}
BENCHMARK(BM_RawPostToViewers)->Unit(benchmark::kMillisecond);

void BM_RouteItemNoticesThroughTheChain(benchmark::State& state) {
  TStartedMainForm& f = Fixture();
  for (auto _ : state) RouteThroughChain(f);
  state.SetItemsProcessed(state.iterations() * kNotices);
  // The chain's time as a multiple of posting the same messages straight to the viewers.
  const double chain = MeanSeconds([&] { RouteThroughChain(f); }, 20);
  const double raw = MeanSeconds([&] { PostRaw(f); }, 20);
  state.counters["x_raw_post"] = raw > 0 ? chain / raw : 0;
}
BENCHMARK(BM_RouteItemNoticesThroughTheChain)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCHMARK_MAIN()
