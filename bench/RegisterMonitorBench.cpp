// The register monitor's read cycle against one in-process communication
// server, beside the same registers read in hand-built function-3 requests
// through the same connection: one page of 250 rows (%MW0..%MW249 as INT,
// every tenth row a DINT at %MD300 upwards), cycles run back to back by
// ReadNow and the cycle-end callback, each value shown in its Value cell.
// "register-monitor ratio" is the page's values per second over the raw
// requests' (1.0 = the page adds nothing to the reads).
#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include "comm/device/MdbDataMonitorComm.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/device/VarsMonitor.h"
#include "comm/link/DeviceApiTestSupport.h"
#include "comm/link/DriverServices.h"
#include "comm/link/LinkTestSupport.h"
#include "commserver/CommServerTestSupport.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "panels/monitor/ui/PanelMonitor.h"
#include "panels/monitor/ui/PanelMonitorEditor.h"
#include "project/DataMonitor.h"
#include "sys/Messages.h"
#include "sys/Waits.h"
#include "vcl/ComCtrls.h"
#include "vcl/QtTestSupport.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kAddress = 255;
constexpr int kRows = 250;

struct Link {
  link_test::BoundLibrary lib;
  commserver_test::ServerThread server{Options()};
  std::unique_ptr<TDriverServices> services;
  std::unique_ptr<TN7ApiModbus> api;
  bool ok = false;

  static commserver::ServerOptions Options() {
    commserver::ServerOptions o;
    o.devices[0].address = kAddress;
    return o;
  }
  Link() {
    orvtest::EnsureQtApplication();
    SetMessageLanguage(1);
    if (!lib.Ok() || !server.Opened()) return;
    if (!link_test::ConnectDeviceApi(lib, server.Port(), "bench", {kAddress}, services, api, dpModbusTcp)) return;
    LoadedItems();
    if (RegisterItemTypes() != 0) return;
    SetDeviceCommAddressHook([] { return kAddress; });
    GetVarsMonitor()->SetLink(MakeApiMdbLink(api.get()));
    // Values the page can tell apart.
    std::vector<std::uint8_t> values(2 * 400);
    for (int i = 0; i < 400; ++i) values[2 * i + 1] = static_cast<std::uint8_t>(i);
    int length = 0;
    std::uint8_t reply[8];
    for (int from = 0; from < 400; from += 100) {
      length = sizeof reply;
      if (api->ExecModbusRequest(kAddress, 16, from, 100, values.data() + 2 * from, 200, reply, length) != 0) return;
    }
    ok = true;
  }
};

Link& TheLink() {
  static Link* link = new Link;
  return *link;
}

void Pump() {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 1);
  ProcessMessages();
  QCoreApplication::processEvents();
}

double g_pageRate = 0, g_rawRate = 0, g_cycleMs = 0;

void BM_MonitorPageCycle(benchmark::State& state) {
  Link& link = TheLink();
  if (!link.ok) return state.SkipWithError("no server link");
  auto* monitorItem = dynamic_cast<TDataMonitor*>(CreateXItem(kDataMonitorType, "DataMonitor", 0));
  auto* panel =
      dynamic_cast<TDataMonitorGroup*>(monitorItem->CreateChild("Painel_1", kMonitorPanelType, 0));
  if (!panel) return state.SkipWithError("no panel");
  panel->settings.comm_id = kAddress;
  panel->settings.auto_refresh = 0;
  for (int i = 0; i < kRows; ++i) {
    const bool wide = i % 10 == 9;
    const std::string address = wide ? "%MD" + std::to_string(300 + 2 * (i / 10)) : "%MW" + std::to_string(i);
    panel->InsertVarItem(-1, "", "", wide ? "DINT" : "INT", "DEC [ +/- ]", "", address, "", 0);
  }
  double ns = 0;
  {
    TPanelMonitor frame(nullptr, nullptr, nullptr, 0, monitorItem->Id);
    frame.SetBounds(0, 0, 1000, 700);
    TDataMonitorTab* page = frame.GetCurrentPage();
    if (!page || !page->Editor) return state.SkipWithError("no page");
    TVarsMonitor* monitor = GetVarsMonitor();
    const std::int32_t client = page->ClientId;
    frame.SetMonitoring(true);
    // Back to back: the cycles below are the bench's own, not the timer's.
    monitor->SetClientEnabled(client, false);
    // A cycle whose reads failed ends as fast as one that read, or faster:
    // it fails the run instead of being timed.
    std::int32_t failedBefore = 0;
    const auto cycles = [&] {
      std::int32_t ok = 0, nok = 0;
      monitor->GetClientCounters(client, &ok, &nok);
      return ok + nok;
    };
    const auto failed = [&] {
      std::int32_t ok = 0, nok = 0;
      monitor->GetClientCounters(client, &ok, &nok);
      return nok;
    };
    const auto runCycle = [&]() -> bool {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (monitor->FindClient(client)->RequestInFlight) {
        Pump();
        if (std::chrono::steady_clock::now() > until) return false;
      }
      const std::int32_t before = cycles();
      if (monitor->ReadNow(client) != 0) return false;
      while (cycles() == before) {
        Pump();
        if (std::chrono::steady_clock::now() > until) return false;
      }
      return failed() == failedBefore;
    };
    if (!runCycle()) return state.SkipWithError("the first cycle did not end or failed");
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      if (!runCycle()) return state.SkipWithError("a cycle did not end or its reads failed");
      ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    TPanelMonitorEditor* grid = page->Editor;
    const AnsiString last = grid->GetCellText(grid->ValueColumn, grid->GetNodeByIndex(kRows - 2));
    if (last != std::to_string(kRows - 2)) state.SkipWithError(("row 248 shows " + std::string(last)).c_str());
    frame.SetMonitoring(false);
  }
  delete monitorItem;
  const double perCycle = state.iterations() ? ns / static_cast<double>(state.iterations()) : 0;
  g_cycleMs = perCycle / 1e6;
  g_pageRate = perCycle > 0 ? kRows * 1e9 / perCycle : 0;
  state.counters["values/s"] = g_pageRate;
  state.counters["ms/cycle"] = g_cycleMs;
}
BENCHMARK(BM_MonitorPageCycle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawModbusRead(benchmark::State& state) {
  Link& link = TheLink();
  if (!link.ok) return state.SkipWithError("no server link");
  // The page's registers: %MW0..%MW249 and the 25 DINTs' 50 registers from 300.
  struct Range {
    std::uint32_t start;
    std::uint16_t quantity;
  };
  const Range ranges[] = {{0, 125}, {125, 125}, {300, 50}};
  std::uint8_t reply[2 * 125];
  double ns = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const Range& r : ranges) {
      int length = 2 * r.quantity;
      if (link.api->ExecModbusRequest(kAddress, 3, r.start, r.quantity, nullptr, 0, reply, length) != 0)
        return state.SkipWithError("read failed");
    }
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  const double perRead = state.iterations() ? ns / static_cast<double>(state.iterations()) : 0;
  g_rawRate = perRead > 0 ? kRows * 1e9 / perRead : 0;
  state.counters["values/s"] = g_rawRate;
}
BENCHMARK(BM_RawModbusRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Offscreen, whichever part of the run makes the application first.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!bench_report::Initialize(&argc, argv)) return 1;
  bench_report::TFailureReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  if (g_pageRate > 0 && g_rawRate > 0) {
    bench_report::Figure("register-monitor cycle %.2f ms for %d rows\nregister-monitor ratio %.2f\n", g_cycleMs, kRows,
                g_pageRate / g_rawRate);
    std::fflush(stdout);
  } else {
    report.Missing("register-monitor ratio", {"BM_MonitorPageCycle", "BM_RawModbusRead"});
  }
  benchmark::Shutdown();
  return report.ExitCode();
}
