// The module diagnostic's tick against one in-process communication server,
// beside the same image read hand-built through the same connection: the
// analog-input page of a four-channel module in front, each tick's image read
// and page refresh run back to back without the timer. "module-pages ratio"
// is raw time over tick time (1.0 = the tick adds nothing to the read).
#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include "comm/config/CommRecords.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/link/DeviceApiTestSupport.h"
#include "comm/link/DriverServices.h"
#include "comm/link/LinkTestSupport.h"
#include "comm/link/ServerTransport.h"
#include "composition/ItemTypeRegistration.h"
#include "items/CustomXItem.h"
#include "items/LoadedItems.h"
#include "panels/monitor/CustomModule.h"
#include "panels/monitor/ui/ModuleDiagnostic.h"
#include "panels/monitor/ui/ModulePages.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/QtTestSupport.h"

#include <libxml/parser.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int kAddress = 1;

const char* kLibrary =
    "<THardwareSpec name='H' type='51000' id='0'>"
    "<TDevicesModules name='DM' type='51100' id='0'>"
    "<TDeviceModule name='M' type='51200' id='0' module_name='ORV-AI4' mid='3'>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/>"
    "</TDeviceModule></TDevicesModules>"
    "<TChannelClasses name='CC' type='51400' id='0'>"
    "<TChannelClass name='TC_AI' type='51500' id='0' dir='1' io_dim='2' io_base='2'/>"
    "</TChannelClasses>"
    "<TChannelTypes name='CT' type='52000' id='0'>"
    "<TChannelType name='AI' type='52100' id='0' class_channel='TC_AI'/>"
    "</TChannelTypes></THardwareSpec>";

struct Link {
  link_test::BoundLibrary lib;
  commserver_test::ServerThread server{Options()};
  std::unique_ptr<TDriverServices> services;
  std::unique_ptr<TN7ApiModbus> api;
  bool ok = false;

  static commserver::ServerOptions Options() {
    commserver::ServerOptions o;
    o.devices[0].address = kAddress;
    o.devices[0].modules[0] = "ORV-AI4";
    return o;
  }
  Link() {
    orvtest::EnsureQtApplication();
    if (!lib.Ok() || !server.Opened()) return;
    if (!link_test::ConnectDeviceApi(lib, server.Port(), "bench", {kAddress}, services, api)) return;
    LoadedItems();
    if (RegisterItemTypes() != 0) return;
    xmlDocPtr doc = xmlReadMemory(kLibrary, static_cast<int>(std::strlen(kLibrary)), nullptr, "UTF-8", 0);
    int messageId = -1;
    TCustomXItem* item = CreateItemFromXml(xmlDocGetRootElement(doc), -1, messageId, 0);
    xmlFreeDoc(doc);
    if (!item) return;
    LoadedItems().Add(item->Id);
    ok = true;
  }
};

Link& TheLink() {
  static Link* link = new Link;
  return *link;
}

double g_tickNs = 0, g_rawNs = 0;

double PerIteration(benchmark::State& state, double totalNs) {
  return state.iterations() ? totalNs / static_cast<double>(state.iterations()) : 0;
}

void BM_DiagnosticTick(benchmark::State& state) {
  Link& link = TheLink();
  if (!link.ok) return state.SkipWithError("no server link");
  auto* module = new TCustomModule(new TDeviceAccess(link.api.get(), kAddress), kAddress, 0, "ORV-AI4");
  if (module->LastResult != 0) {
    delete module;
    return state.SkipWithError("module not readable");
  }
  TModuleDiagnostic diagnostic(nullptr, module);
  diagnostic.Tick->SetEnabled(false);
  diagnostic.SetBounds(0, 0, 640, 480);
  diagnostic.PageControl->SetActivePage(diagnostic.Sheets[TModuleDiagnostic::kAnalogIn]);
  TModulePage* page = diagnostic.ActivePageFrame();
  if (!page) return state.SkipWithError("no analog page");
  double ns = 0;
  int tick = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (module->ReadIoImage() != 0) return state.SkipWithError("image read failed");
    page->RefreshPage(tick++);
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  g_tickNs = PerIteration(state, ns);
  state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["ms/tick"] = g_tickNs / 1e6;
  state.counters["image bytes"] = module->IoSize;
}
BENCHMARK(BM_DiagnosticTick)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RawImageRead(benchmark::State& state) {
  Link& link = TheLink();
  if (!link.ok) return state.SkipWithError("no server link");
  // The module of slot 0 as the server places it: its image at ioBase.
  const std::uint32_t at = commserver::DeviceConfig{}.ioBase;
  const std::uint8_t entry[5] = {static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(at >> 8),
                                 static_cast<std::uint8_t>(at >> 16), static_cast<std::uint8_t>(at >> 24), 8};
  std::uint8_t image[100];
  double ns = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int length = 8;
    if (link.api->ExecRequestSync(kAddress, 16, entry, sizeof entry, image, &length) != 0)
      return state.SkipWithError("read failed");
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  g_rawNs = PerIteration(state, ns);
  state.counters["reads/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawImageRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Offscreen, whichever part of the run makes the application first.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!bench_report::Initialize(&argc, argv)) return 1;
  bench_report::TFailureReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  if (g_tickNs > 0 && g_rawNs > 0) {
    bench_report::Figure("module-pages tick %.3f ms of the 200 ms period\nmodule-pages ratio %.2f\n", g_tickNs / 1e6,
                g_rawNs / g_tickNs);
    std::fflush(stdout);
  } else {
    report.Missing("module-pages ratio", {"BM_DiagnosticTick", "BM_RawImageRead"});
  }
  benchmark::Shutdown();
  return report.ExitCode();
}
