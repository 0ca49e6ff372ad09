// Item notices through the application layer on a project of 5,000 items:
// 10,000 notices (changed, renamed, added, in turn) each run the layers' hooks
// and the command availability refresh that follows every notice, and are
// delivered to the four viewers. The peer posts the same 40,000 messages
// straight to the viewers' windows and delivers them; the notices are reported
// as a ratio of it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "items/CustomXItem.h"
#include "project/ItemFactory.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "ui/framework/DockForm.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/WorkViewer.h"

namespace {

constexpr int kNotices = 10000;
constexpr int kProjectItems = 5000;
constexpr int kFunctionType = 11610;
constexpr int kVarListType = 10320;
constexpr int kPousType = 11500;

void Deliver() {
  while (HasPendingMessages()) ProcessMessages();
}

TCustomXItem* FindType(TCustomXItem* item, int type) {
  if (item->TypeId == type) return item;
  for (int i = 0; i < item->GetChildCount(); ++i)
    if (TCustomXItem* found = FindType(item->GetChild(i), type)) return found;
  return nullptr;
}

struct NoticesFixture {
  NoticesFixture() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char arg0[] = "bench_item_notices";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    char tmpl[] = "/tmp/orv-notices-XXXXXX";
    root = std::string(mkdtemp(tmpl)) + "/";
    setenv("TMPDIR", root.c_str(), 1);
    TAppInfo* info = GetAppInfo();
    info->ProductName = "Orvanta";
    info->GuiMode = true;
    info->InstallMode = 0;
    info->PackedProjects = true;
    info->UseWorkFolder = true;
    GetAppPaths()->SetAppDataFolder(root);
    GetAppPaths()->SetUserDataFolder(root);
    std::filesystem::create_directories(root + "Devices");
    std::filesystem::create_directories(root + "proj");
    std::filesystem::copy_file(ORV_DEVICE_FILES_DIR "/Orvanta.fil", root + "Devices/Orvanta.fip");
    std::filesystem::copy_file(ORV_DEVICE_FILES_DIR "/Orvanta.wul", root + "Devices/Orvanta.wux");
    TModelHandlers::StartupArguments() = {"orvanta"};
    form = new TfmMain(nullptr);
    form->AfterConstruction();
    Deliver();
    TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, root + "proj/Bench.dpk");
    Deliver();
    TCustomXItem* project = GetAppSupport()->GetProjectRoot();
    TCustomXItem* pous = project ? FindType(project, kPousType) : nullptr;
    if (!pous) return;
    // As after a load: the resource is current, so every refresh looks for its device.
    if (TCustomXItem* resource = FindType(project, 10600)) GetAppSupport()->SetCurrentResource(resource->Name);
    // Half functions, half their variable lists: 5,000 items in the project.
    for (int i = 0; i < kProjectItems / 2; ++i) {
      const AnsiString name = "F_" + std::to_string(i);
      TCustomXItem* function = CreateItemByType(kFunctionType, name, 3);
      if (!function) break;
      pous->InsertChild(function);
      if (TCustomXItem* vars = CreateItemByType(kVarListType, name + "_", 3)) function->InsertChild(vars);
      functions.push_back(function->Id);
    }
    Deliver();
  }
  ~NoticesFixture() {
    delete form;
    std::filesystem::remove_all(root);
  }
  std::string root;
  TfmMain* form = nullptr;
  std::vector<ItemId> functions;
};

NoticesFixture& Fixture() {
  static NoticesFixture f;
  return f;
}

void PostRaw(NoticesFixture& f) {
  const HWND viewers[] = {f.form->FWorkViewer->Handle(), f.form->FProjectViewer->Handle(),
                          f.form->FPropertyViewer->Handle(), f.form->FInfoViewer->Handle()};
  for (int i = 0; i < kNotices; ++i)
    for (HWND h : viewers) PostMessage(h, WM_ITEM_CHANGED, 0, 0);
  Deliver();
}

void SendNotices(NoticesFixture& f) {
  constexpr UINT kinds[] = {WM_ITEM_CHANGED, WM_ITEM_RENAMED, WM_ITEM_ADDED};
  const std::size_t n = f.functions.size();
  for (int i = 0; i < kNotices; ++i)
    f.form->Perform(kinds[i % 3], 0, static_cast<LPARAM>(f.functions[static_cast<std::size_t>(i) % n]));
  Deliver();
}

template <class Work>
double MeanSeconds(Work work, int rounds) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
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

BENCHMARK_MAIN();
