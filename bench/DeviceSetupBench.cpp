// The set-up editor and the ASCII terminal against one in-process
// communication server, each beside the same requests hand-built through the
// same connection: a running-base read into the pages (two 244-byte reads,
// then loading and checking every page) beside the two reads alone, and a
// 1,000-line command file through the terminal beside the same lines as
// bare text requests. "device-setup ratio" is the smaller of raw time over
// editor time and raw time over terminal time (1.0 = no cost of their own).
#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include "comm/config/CommRecords.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/link/DeviceApiTestSupport.h"
#include "comm/link/DriverServices.h"
#include "comm/link/LinkTestSupport.h"
#include "comm/link/ServerTransport.h"
#include "devices/DeviceRunInfo.h"
#include "items/Checksums.h"
#include "panels/monitor/ui/DevCommSetup.h"
#include "panels/monitor/ui/MdbAsciiTerminal.h"
#include "panels/monitor/ui/SetupDeviceLink.h"
#include "vcl/QtTestSupport.h"
#include "vcl/StdCtrls.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

constexpr int kAddress = 1;
constexpr int kFileLines = 1000;

// Everything the four benchmarks share. The constructor returns early when a step fails and leaves
// ok false, so each benchmark must test ok before it uses api, info or file.
struct Link {
  link_test::BoundLibrary lib;
  commserver_test::ServerThread server{Options()};
  std::unique_ptr<TDriverServices> services;
  std::unique_ptr<TN7ApiModbus> api;
  std::unique_ptr<TDeviceRunInfo> info;
  QTemporaryDir dir;
  std::string file;
  bool ok = false;

  // A base that passes the editor's checks, as a configured device's does:
  // sockets on distinct ports.
  static commserver::ServerOptions Options() {
    // The remaining fields of the base stay zero from the braces. The address is set both on the
    // simulated device and inside its base, and the eight sockets get ports 502 to 509, stored
    // through Swap16.
    commserver::ServerOptions o;
    o.devices[0].address = kAddress;
    o.devices[0].sockets = 8;
    DeviceSetupBase b{};
    b.revision = b.revision_copy = 1;
    b.comm_addr = kAddress;
    for (int s = 0; s < 8; ++s) {
      b.comm_eth_sockets[s].comm_eth_sockets_eth_nport = Swap16(static_cast<std::uint16_t>(502 + s));
      b.comm_eth_sockets[s].comm_eth_sockets_max_cache_len = 300;
    }
    o.devices[0].setupBase.assign(b.Bytes(), b.Bytes() + sizeof b);
    return o;
  }
  Link() {
    orvtest::EnsureQtApplication();
    if (!lib.Ok() || !server.Opened()) return;
    if (!link_test::ConnectDeviceApi(lib, server.Port(), "bench", {kAddress}, services, api)) return;
    TN7ApiModbus* a = api.get();
    // The hook hands out the same connection whatever number it is asked for, so the editor and
    // the raw requests share one path. It holds a plain pointer, while api keeps the ownership.
    SetSetupLinkHook([a](std::int32_t) { return a; });
    info = std::make_unique<TDeviceRunInfo>("RunInfo", kDeviceRunInfoType, 0);
    info->Data.deviceAddress = kAddress;
    file = dir.filePath("bench.atx").toStdString();
    // The stream closes when the constructor ends, so the file is complete before a benchmark can
    // send it.
    std::ofstream out(file);
    for (int i = 0; i < kFileLines; ++i) out << "AT+LINE" << i << "\n";
    ok = true;
  }
};

// The object is made on first use and never deleted, so the server and the connection stay valid
// for every benchmark and for the plain pointer in the hook.
Link& TheLink() {
  static Link* link = new Link;
  return *link;
}

TDeviceRunInfo* BenchRunInfo() { return TheLink().info.get(); }

// Mean nanoseconds per iteration, carried from the benchmarks to main. A benchmark that fails
// returns before it stores its figure, and 0 means there is none.
double g_pagesNs = 0, g_rawReadNs = 0, g_fileNs = 0, g_rawTextNs = 0;

double PerIteration(benchmark::State& state, double totalNs) {
  return state.iterations() ? totalNs / static_cast<double>(state.iterations()) : 0;
}

// The editor is built once outside the timed span, so the figure covers ReadCurrentSetup alone:
// the requests and the work on the pages.
void BM_ReadSetupIntoPages(benchmark::State& state) {
  Link& link = TheLink();
  if (!link.ok) return state.SkipWithError("no server link");
  SetSetupRunInfoSource(BenchRunInfo);
  TDevCommSetup editor(nullptr, nullptr, nullptr);
  double ns = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (editor.ReadCurrentSetup(kAddress) != 0) return state.SkipWithError("read failed");
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  g_pagesNs = PerIteration(state, ns);
  // As a rate counter, the iteration count is divided by the elapsed time, which is wall time
  // because of UseRealTime.
  state.counters["reads/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// The server runs on a thread of its own, so the CPU time of this thread would miss most of the
// wait for a reply; wall time includes it.
BENCHMARK(BM_ReadSetupIntoPages)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RawSetupRead(benchmark::State& state) {
  Link& link = TheLink();
  if (!link.ok) return state.SkipWithError("no server link");
  std::uint8_t base[488];
  double ns = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int half = 0; half < 2; ++half) {
      // The second byte picks the half, 0x84 and then 0x85, and the third repeats the 244 bytes
      // asked for. The halves land at offsets 0 and 244 and fill the 488-byte buffer exactly.
      const std::uint8_t entry[3] = {0x00, static_cast<std::uint8_t>(0x84 + half), 244};
      // The length is passed by pointer, so it is set afresh for each request and not carried over
      // from the last reply.
      int length = 244;
      if (link.api->ExecRequestSync(kAddress, 17, entry, 3, base + 244 * half, &length) != 0)
        return state.SkipWithError("read failed");
    }
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  g_rawReadNs = PerIteration(state, ns);
  state.counters["reads/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawSetupRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One iteration sends the whole file, so the line rate multiplies the iterations by kFileLines.
void BM_TerminalFile(benchmark::State& state) {
  Link& link = TheLink();
  if (!link.ok) return state.SkipWithError("no server link");
  TMdbAsciiTerminal terminal(nullptr, nullptr, nullptr);
  terminal.edAddr->SetText(std::to_string(kAddress));
  double ns = 0;
  for (auto _ : state) {
    // Clearing comes before the clock starts, so each send begins with an empty terminal and the
    // clearing is not timed.
    terminal.ClearTerminal();
    const auto start = std::chrono::steady_clock::now();
    const int sent = terminal.SendFileNamed(link.file);
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    // A refused or failed send ends early: timed as a fast one, it would
    // flatter the ratio.
    if (sent != 0) return state.SkipWithError(("terminal file send failed: " + std::to_string(sent)).c_str());
  }
  g_fileNs = PerIteration(state, ns);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFileLines, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TerminalFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawText(benchmark::State& state) {
  Link& link = TheLink();
  if (!link.ok) return state.SkipWithError("no server link");
  std::uint8_t reply[248];
  double ns = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFileLines; ++i) {
      const std::string text = "AT+LINE" + std::to_string(i) + "\r\n";
      int length = sizeof reply;
      if (link.api->ExecRequestSync(kAddress, 155, text.data(), static_cast<int>(text.size()), reply, &length) != 0)
        return state.SkipWithError("text request failed");
    }
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  g_rawTextNs = PerIteration(state, ns);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFileLines, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Offscreen, whichever part of the run makes the application first.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!bench_report::Initialize(&argc, argv)) return 1;
  bench_report::TFailureReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  // Each quotient is raw time over our time, so lower means more cost of our own. With 200 us raw
  // against 250 us for the pages and 95 ms against 100 ms for the file, the figures are 0.80 and
  // 0.95, and the ratio reported is 0.80.
  if (g_pagesNs > 0 && g_fileNs > 0) {
    const double pages = g_rawReadNs / g_pagesNs;
    const double file = g_rawTextNs / g_fileNs;
    bench_report::Figure("device-setup pages %.2f terminal %.2f\ndevice-setup ratio %.2f\n", pages, file, std::min(pages, file));
    std::fflush(stdout);
  } else {
    report.Missing("device-setup ratio", {"BM_ReadSetupIntoPages", "BM_RawSetupRead", "BM_TerminalFile", "BM_RawText"});
  }
  benchmark::Shutdown();
  // Dropping the hook leaves no copy of the plain api pointer behind in the link code once the
  // runs are over.
  SetSetupLinkHook({});
  return report.ExitCode();
}
