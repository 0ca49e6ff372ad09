// Item notices through the application layer on a project of 5,000 items:
// 10,000 notices (changed, renamed, added, in turn) each run the layers' hooks
// and the command availability refresh that follows every notice, and are
// delivered to the four viewers. The peer posts the same 40,000 messages
// straight to the viewers' windows and delivers them; the notices are reported
// as a ratio of it.
#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <vector>

#include "MainFormBenchSupport.h"
#include "composition/ItemFactory.h"
#include "core/AppSupport.h"
#include "items/CustomXItem.h"

namespace {

using mainform_bench::MeanSeconds;

constexpr int kNotices = 10000;
constexpr int kProjectItems = 5000;
constexpr int kFunctionType = 11610;
constexpr int kVarListType = 10320;
constexpr int kPousType = 11500;
constexpr int kResourceType = 10600;

TCustomXItem* FindType(TCustomXItem* item, int type) {
  if (item->TypeId == type) return item;
  for (int i = 0; i < item->GetChildCount(); ++i)
    if (TCustomXItem* found = FindType(item->GetChild(i), type)) return found;
  return nullptr;
}

// The started form with a new project of 5,000 items.
struct NoticesFixture : mainform_bench::TStartedMainForm {
  NoticesFixture() : TStartedMainForm("notices") {
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    std::filesystem::create_directories(root + "proj");
    TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, root + "proj/Bench.dpk");
    mainform_bench::Deliver();
    TCustomXItem* project = GetAppSupport()->GetProjectRoot();
    TCustomXItem* pous = project ? FindType(project, kPousType) : nullptr;
    if (!pous) return;
    // As after a load: the resource is current, so every refresh looks for its device.
    if (TCustomXItem* resource = FindType(project, kResourceType)) GetAppSupport()->SetCurrentResource(resource->Name);
    // Half functions, half their variable lists.
    for (int i = 0; i < kProjectItems / 2; ++i) {
      const AnsiString name = "F_" + std::to_string(i);
      TCustomXItem* function = CreateItemByType(kFunctionType, name, 3);
      if (!function) break;
      pous->InsertChild(function);
      if (TCustomXItem* vars = CreateItemByType(kVarListType, name + "_", 3)) function->InsertChild(vars);
      functions.push_back(function->Id);
    }
    mainform_bench::Deliver();
  }
  std::vector<ItemId> functions;
};

NoticesFixture& Fixture() {
  static NoticesFixture f;
  return f;
}

void PostRaw(NoticesFixture& f) { mainform_bench::PostRawToViewers(f.form, kNotices); }

void SendNotices(NoticesFixture& f) {
  constexpr UINT kinds[] = {WM_ITEM_CHANGED, WM_ITEM_RENAMED, WM_ITEM_ADDED};
  const std::size_t n = f.functions.size();
  for (int i = 0; i < kNotices; ++i)
    f.form->Perform(kinds[i % 3], 0, static_cast<LPARAM>(f.functions[static_cast<std::size_t>(i) % n]));
  mainform_bench::Deliver();
}

void BM_RawPostToViewers(benchmark::State& state) {
  NoticesFixture& f = Fixture();
  for (auto _ : state) PostRaw(f);
  state.SetItemsProcessed(state.iterations() * kNotices);
}
BENCHMARK(BM_RawPostToViewers)->Unit(benchmark::kMillisecond);

void BM_ItemNoticesWithAvailability(benchmark::State& state) {
  NoticesFixture& f = Fixture();
  if (f.functions.empty()) {
    state.SkipWithError("no project was generated");
    return;
  }
  for (auto _ : state) SendNotices(f);
  state.SetItemsProcessed(state.iterations() * kNotices);
  state.counters["project_items"] = static_cast<double>(f.functions.size() * 2);
  const double notices = MeanSeconds([&] { SendNotices(f); }, 5);
  const double raw = MeanSeconds([&] { PostRaw(f); }, 5);
  state.counters["x_raw_post"] = raw > 0 ? notices / raw : 0;
}
BENCHMARK(BM_ItemNoticesWithAvailability)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCHMARK_MAIN()
