// Monitoring panel files: export and import of a data monitor of 20 panels
// with 1,000 monitored variables each, beside plain libxml2 writing and
// reading the same document in the same run; and inserting at the front of a
// 10,000-variable panel, beside a bare vector insert of the same record.
// Rates are our variables per second; the "ratio" counters are the peer's time
// over ours (1.0 = as fast as the peer; only same-run ratios compare).
#include "composition/ItemFactory.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppInfo.h"
#include "core/AppSupport.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "project/DataMonitor.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int kPanels = 20;
constexpr int kVarsPerPanel = 1000;
constexpr int kBigPanel = 10000;

void Setup() {
  static bool done = [] {
    LoadedItems();
    RegisterItemTypes();
    GetAppInfo()->EnvVersion = 19000;
    // A device with an address, so new panels ask nothing.
    SetDeviceCommAddressHook([] { return 1; });
    return true;
  }();
  (void)done;
}

std::string TempFile(const char* name) {
  return (std::filesystem::temp_directory_path() / ("orv-bench-" + std::to_string(getpid()) + "-" + name)).string();
}

std::unique_ptr<TDataMonitor> MakeMonitor() {
  std::unique_ptr<TDataMonitor> m(dynamic_cast<TDataMonitor*>(CreateXItem(kDataMonitorType, "DataMonitor", 0)));
  for (int p = 0; p < kPanels; ++p) {
    auto* panel = dynamic_cast<TDataMonitorGroup*>(m->CreateChild("Painel_" + std::to_string(p + 1), kMonitorPanelType, 0));
    for (int v = 0; v < kVarsPerPanel; ++v)
      panel->InsertVarItem(-1, "Motor speed " + std::to_string(v), "rpm", "INT", "dec", std::to_string(v),
                           "%MW" + std::to_string(v), "", v % 5);
  }
  return m;
}

// Runs ours and the peer alternately in each iteration and reports both.
template <class Ours, class Peer>
void RunBesidePeer(benchmark::State& state, std::int64_t itemsPerRun, Ours ours, Peer peer) {
  double oursSeconds = 0, peerSeconds = 0;
  auto timed = [](auto& run, double& seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  for (auto _ : state) {
    state.PauseTiming();  // the items rate is ours alone
    timed(peer, peerSeconds);
    state.ResumeTiming();
    timed(ours, oursSeconds);
  }
  state.SetItemsProcessed(itemsPerRun * state.iterations());
  state.counters["ours_ms"] = benchmark::Counter(oursSeconds * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["peer_ms"] = benchmark::Counter(peerSeconds * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = oursSeconds > 0 ? peerSeconds / oursSeconds : 0;
}

void BM_DmfExportImport(benchmark::State& state) {
  Setup();
  const std::unique_ptr<TDataMonitor> monitor = MakeMonitor();
  const std::string file = TempFile("a.dmf");
  const std::string plain = TempFile("p.xml");
  // The peer writes and reads the very document the export writes.
  xmlDocPtr source = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "ItemsFile");
  xmlDocSetRootElement(source, root);
  monitor->SaveToXml(root, -1 & ~0x22, false);
  bool failed = false;
  RunBesidePeer(
      state, kPanels * kVarsPerPanel,
      [&] { failed |= monitor->ExportFile(file) != 0 || TDataMonitor::ImportFile(file) != 0; },
      [&] {
        failed |= xmlSaveFormatFileEnc(plain.c_str(), source, "UTF-8", 0) < 0;
        xmlDocPtr read = xmlReadFile(plain.c_str(), nullptr, 0);
        failed |= read == nullptr;
        xmlFreeDoc(read);
      });
  if (failed) state.SkipWithError("export or import failed");
  if (TDataMonitor* imported = TDataMonitor::GetInstance()) {
    LoadedItems().RemoveType(kDataMonitorType);
    delete imported;
  }
  xmlFreeDoc(source);
  std::filesystem::remove(file);
  std::filesystem::remove(plain);
}
BENCHMARK(BM_DmfExportImport)->Unit(benchmark::kMillisecond);

void BM_InsertAtFront(benchmark::State& state) {
  Setup();
  std::unique_ptr<TCustomXItem> item(CreateXItem(kMonitorPanelType, "Painel_1", 32));
  auto* panel = dynamic_cast<TDataMonitorGroup*>(item.get());
  panel->SetChangeTracking(false);
  for (int v = 0; v < kBigPanel; ++v) panel->InsertVarItem(-1, "v", "", "INT", "dec", "", "%MW", "", 0);
  std::vector<TMonitorVarRec> bare(kBigPanel);
  TMonitorVarRec front;
  front.desc = "front";
  front.type = "INT";
  front.format = "dec";
  front.addr = "%MW0";
  constexpr int kInserts = 100;
  RunBesidePeer(
      state, kInserts,
      [&] {
        for (int i = 0; i < kInserts; ++i) panel->InsertVarItem(0, "front", "", "INT", "dec", "", "%MW0", "", 0);
        for (int i = 0; i < kInserts; ++i) panel->DeleteVarItem(0);
      },
      [&] {
        for (int i = 0; i < kInserts; ++i) bare.insert(bare.begin(), front);
        for (int i = 0; i < kInserts; ++i) bare.erase(bare.begin());
      });
}
BENCHMARK(BM_InsertAtFront)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCHMARK_MAIN()
