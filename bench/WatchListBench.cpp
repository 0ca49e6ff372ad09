// The watch list reading one view of 10,000 variables of 1, 2, 4 and 8 bytes
// from one in-process communication server, beside the same memory entries
// read by hand-built 248-byte memory requests back to back through the same
// connection: "watch-list ratio" is the grid's variables per second over the
// raw reads' (1.0 = the grid costs nothing of its own). Storing a view of
// 1,000 rows, which runs on every change of a row, is measured beside
// building the same two texts with bare std::string appends.
#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include "BenchSmoke.h"
#include "comm/device/DataInspComm.h"
#include "comm/device/VarsInspector.h"
#include "comm/link/DeviceApiTestSupport.h"
#include "comm/link/LinkTestSupport.h"
#include "commserver/CommServerTestSupport.h"
#include "core/AppSupport.h"
#include "panels/monitor/WatchViewStore.h"
#include "panels/monitor/ui/DataVisualizer.h"
#include "panels/monitor/ui/DataWatchEditor.h"
#include "panels/work/InfoPanels.h"
#include "sys/Messages.h"
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/QtTestSupport.h"

#include <QApplication>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_map>

namespace {

constexpr int kStoreRows = 1000;
constexpr int kDevice = 255;
constexpr int kGridRows = 10000;
constexpr std::uint32_t kRamBase = 0x20000000;

// Zero stands for not measured: main prints a ratio only when both of its figures are above zero.
double g_storeNs = 0, g_bareNs = 0;
double g_gridRate = 0, g_rawRate = 0;
// Nanoseconds a row takes to add, by the page's size.
std::map<int, double> g_addNsPerRow;

// The engine's link to the device, counting the bytes of every answered read
// on their way to the grid: the engine joins adjacent blocks into one entry,
// so a cycle is known by its bytes, every block's once.
class CountingLink : public IDataInspLink {
 public:
  explicit CountingLink(std::unique_ptr<IDataInspLink> inner) : inner_(std::move(inner)) {}
  int Open(std::int32_t device) override { return inner_->Open(device); }
  void Close() override { inner_->Close(); }
  // Passes the request on with Done as its completion, and keeps the caller's completion and the
  // bytes asked for under the handle until the reply comes.
  int Read(std::int32_t device, const std::uint8_t* request, int length, TCommandComplete completion) override {
    const int handle = inner_->Read(device, request, length, TCommandComplete::Bind<&CountingLink::Done>(this));
    int bytes = 0;
    // An entry is four address bytes followed by its size, so the byte at offset 4 is what that
    // entry adds to the reply.
    for (int at = 0; at + MemoryEntrySize <= length; at += MemoryEntrySize) bytes += request[at + 4];
    // Only a handle of -2 or less is kept as a request awaiting its reply; any other result just
    // goes back to the caller. The entry is made after the inner Read returns, so the reply has to
    // come later, not from within that call.
    if (handle <= -2) pending_[handle] = {completion, bytes};
    return handle;
  }
  int Write(std::int32_t device, const std::uint8_t* request, int length) override {
    return inner_->Write(device, request, length);
  }
  int ReplyTimeoutMs() const override { return inner_->ReplyTimeoutMs(); }

  // A running total that is not reset: BM_WatchGridRefresh notes its value and waits for it to
  // grow by one cycle.
  std::uint64_t bytes = 0;

 private:
  struct Pending {
    TCommandComplete completion;
    int bytes;
  };
  void Done(CommandReply& reply) {
    const auto it = pending_.find(reply.transactionId);
    if (it == pending_.end()) return;
    // Copied and erased before the completion runs, because the completion may start another read,
    // which adds to the same map.
    const Pending p = it->second;
    pending_.erase(it);
    p.completion(reply);
    // Counted after the completion, so bytes included in the total have already been handed on. A
    // failed read adds nothing, and the cycle then ends only once enough further bytes have been
    // read.
    if (reply.status == 0) bytes += static_cast<std::uint64_t>(p.bytes);
  }
  std::unique_ptr<IDataInspLink> inner_;
  std::unordered_map<std::int32_t, Pending> pending_;
};

struct Block {
  std::uint32_t address;
  std::uint8_t size;
};

// Adds `count` address rows of 1, 2, 4 and 8 bytes, as a user types them,
// noting each row's memory block when asked.
bool AddRows(TDataWatchEditor* grid, int count, std::vector<Block>* blocks) {
  // Four rows span 16 bytes of memory but hold 15 bytes of data: they start at offsets 0, 2, 4 and
  // 8, with one byte of padding after the first.
  static const struct {
    std::uint8_t size;
    const char* type;
  } kinds[] = {{1, "BYTE"}, {2, "INT"}, {4, "DINT"}, {8, "LINT"}};
  std::uint32_t offset = 0;
  for (int i = 0; i < count; ++i) {
    const auto& kind = kinds[i % 4];
    // Rounds the offset up to a multiple of the row's size: after the 1-byte row the offset is 1,
    // and (1 + 2 - 1) / 2 * 2 puts the INT at 2.
    offset = (offset + kind.size - 1) / kind.size * kind.size;
    const std::uint32_t address = kRamBase + offset;
    offset += kind.size;
    char name[32];
    std::snprintf(name, sizeof name, "16#%08X", address);
    if (const int r = grid->AddVariableRow(name, true, true); r != 0) {
      std::fprintf(stderr, "row %s: %d\n", name, r);
      return false;
    }
    // The new row is found by its index, so the grid must be empty when the fill starts. One-byte
    // rows keep the type the grid gave them; the others have theirs set.
    PVirtualNode row = grid->tvlGrid->RootChild(static_cast<unsigned>(i));
    if (!row || (kind.size != 1 && grid->SetRowType(row, kind.type) != 0)) return false;
    if (blocks) blocks->push_back({address, kind.size});
  }
  return true;
}

// One server, one connection, one watch page of 10,000 rows on it.
struct Bench {
  link_test::BoundLibrary lib;
  commserver_test::ServerThread server;
  std::unique_ptr<TDriverServices> services;
  std::unique_ptr<TN7ApiModbus> api;
  // Not owned: the inspector takes the link over in SetLink, and this pointer serves only to read
  // its byte count.
  CountingLink* link = nullptr;
  TForm* form = nullptr;
  TPnDataVisualizer* page = nullptr;
  std::vector<Block> blocks;
  // Bytes of one pass over all the blocks: 2,500 groups of 15, so 37,500.
  std::uint64_t cycleBytes = 0;
  bool ok = false;
  // Follows the constructor's progress, so that after an early return the benchmarks skip with the
  // step that failed. It means nothing once ok is true.
  const char* why = "no server link";

  Bench() {
    orvtest::EnsureQtApplication();
    if (!lib.Ok() || !server.Opened()) return;
    if (!link_test::ConnectDeviceApi(lib, server.Port(), "watch-bench", {kDevice}, services, api)) return;
    why = "no watch page";
    SetDeviceCommAddressHook([] { return kDevice; });
    GetAppSupport()->Mode = 1;  // addresses are watched in full mode
    auto counting = std::make_unique<CountingLink>(MakeApiInspLink(api.get()));
    link = counting.get();
    GetVarsInspector()->SetLink(std::move(counting));
    // A pause between cycles would put waiting into the rate that is compared with the raw reads.
    GetVarsInspector()->SetCyclePause(0);
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 1200, 800);
    form->Show();
    auto* pages = new TPageControl(form);
    pages->SetParent(form);
    pages->SetAlign(alClient);
    auto* sheet = new TTabSheet(pages);
    sheet->SetPageControl(pages);
    page = new TPnDataVisualizer(sheet, nullptr, 0, 0, 1103);
    form->AlignControls();
    TDataVisualizer* frame = DataVisualizerOf(page);
    if (!frame || !frame->GetCurrentView()) return;
    TDataWatchEditor* grid = frame->GetCurrentView()->Editor;
    why = "a row was refused";
    if (!AddRows(grid, kGridRows, &blocks)) return;
    for (const Block& k : blocks) cycleBytes += k.size;
    ok = true;
  }
};

// The first benchmark to call this builds the bench and the others share it, even one whose setup
// failed. It is not deleted, so its controls and connection are not torn down during exit.
Bench& TheBench() {
  static Bench* bench = new Bench;
  return *bench;
}

void Pump() {
  // Waits at most 1 ms for the message queue. The result is ignored, as Qt's own events have to be
  // processed after a timeout too.
  pollfd p{MessageQueueFd(), POLLIN, 0};
  poll(&p, 1, 1);
  ProcessMessages();
  QApplication::processEvents();
}

void BM_WatchGridRefresh(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.ok) return state.SkipWithError(b.why);
  TDataVisualizer* frame = DataVisualizerOf(b.page);
  // Installed before the page is switched on, so that a use of the switch by the next two calls
  // reaches the inspector.
  SetWatchInspectorSwitch([](bool on) { GetVarsInspector()->SetActive(on); });
  b.page->SetDebuggerMode(true);
  frame->EnableUpdates(true);
  std::uint64_t shown = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // One iteration: every row of the view read and shown once more.
    const std::uint64_t until = b.link->bytes + b.cycleBytes;
    // Ten fresh seconds for each iteration, so that a stalled engine ends the benchmark and does
    // not hang it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The total may pass the goal, as one read can bring several rows. The next iteration starts
    // from the total reached, so each one waits for a further 37,500 bytes.
    while (b.link->bytes < until) {
      if (std::chrono::steady_clock::now() > deadline) return state.SkipWithError("the view stopped reading");
      Pump();
    }
    shown += kGridRows;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Stops the updates, then pumps 20 times, so that replies still under way can reach their
  // completions before the next benchmark uses the same connection.
  frame->EnableUpdates(false);
  b.page->SetDebuggerMode(false);
  for (int i = 0; i < 20; ++i) Pump();
  g_gridRate = seconds > 0 ? static_cast<double>(shown) / seconds : 0;
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(shown), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WatchGridRefresh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(bench_smoke::MinTime(2.0));

void BM_RawMemoryRead(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.ok) return state.SkipWithError(b.why);
  // The same entries packed as densely as a request and its reply allow.
  std::vector<std::vector<std::uint8_t>> requests;
  std::vector<int> replyLengths;
  std::vector<std::uint8_t> request;
  int replyLength = 0;
  for (const Block& k : b.blocks) {
    // A request is closed when the next entry would overrun either the request or the values of
    // its reply. With 248 bytes for each and 5-byte entries, 49 entries fit: they take 245 bytes
    // and ask for 181, so the request side fills first.
    if (request.size() + MemoryEntrySize > MemoryRequestMax || replyLength + k.size > MemoryRequestMax) {
      requests.push_back(request);
      replyLengths.push_back(replyLength);
      request.clear();
      replyLength = 0;
    }
    // Address low byte first, then the size: 2 bytes at 0x20000002 become 02 00 00 20 02, the same
    // layout CountingLink::Read takes its sizes from.
    request.insert(request.end(), {static_cast<std::uint8_t>(k.address), static_cast<std::uint8_t>(k.address >> 8),
                                   static_cast<std::uint8_t>(k.address >> 16),
                                   static_cast<std::uint8_t>(k.address >> 24), k.size});
    replyLength += k.size;
  }
  // The last request is still open after the loop; it holds at least one entry, as one is added
  // after each closing.
  requests.push_back(request);
  replyLengths.push_back(replyLength);
  std::uint8_t reply[MemoryRequestMax];
  std::uint64_t read = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (std::size_t r = 0; r < requests.size(); ++r) {
      // Set anew before each call, because the call gets its address and may change it.
      int length = sizeof reply;
      if (b.api->ExecRequestSync(kDevice, 16, requests[r].data(), static_cast<int>(requests[r].size()), reply,
                                 &length) != 0)
        return state.SkipWithError("memory read failed");
    }
    read += b.blocks.size();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  g_rawRate = seconds > 0 ? static_cast<double>(read) / seconds : 0;
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawMemoryRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(bench_smoke::MinTime(2.0));


// Filling a page of N rows, as the user adds them one after the other: the
// cost of a row must not grow with the rows already there.
void BM_AddWatchRows(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.ok) return state.SkipWithError(b.why);
  const int rows = static_cast<int>(state.range(0));
  auto* pages = new TPageControl(b.form);
  pages->SetParent(b.form);
  double ns = 0;
  for (auto _ : state) {
    // Each fill gets a sheet and grid of its own, since AddRows counts its rows from an empty
    // grid.
    auto* sheet = new TTabSheet(pages);
    sheet->SetPageControl(pages);
    auto* page = new TPnDataVisualizer(sheet, nullptr, 0, 0, 1103);
    TDataVisualizer* frame = DataVisualizerOf(page);
    if (!frame || !frame->GetCurrentView()) return state.SkipWithError("no watch page");
    TDataWatchEditor* grid = frame->GetCurrentView()->Editor;
    const auto start = std::chrono::steady_clock::now();
    if (!AddRows(grid, rows, nullptr)) return state.SkipWithError("a row was refused");
    // Work the grid may have left to the event loop belongs to the cost of the rows, so it runs
    // before the clock is read.
    QApplication::processEvents();
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    delete sheet;
    QApplication::processEvents();
    state.ResumeTiming();
  }
  delete pages;
  // A fill of 1,000 rows in 20 ms would give 20,000 ns a row. main divides the figure for 20,000
  // rows by the one for 1,000, so 1.0 means that a row's cost does not grow.
  g_addNsPerRow[rows] = state.iterations() ? ns / static_cast<double>(state.iterations()) / rows : 0;
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * rows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AddWatchRows)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

WatchStoredGrid StoreGrid() {
  WatchStoredGrid g;
  g.ShowAddress = true;
  for (int i = 0; i < kStoreRows; ++i) {
    WatchStoredRow r;
    // Every fourth row is a top-level one, followed by three at level 1: MOTOR_0, then
    // MOTOR_0.SPEED three times.
    r.Level = i % 4 == 0 ? 0 : 1;
    r.Reading = i % 3 == 0;
    r.Name = (r.Level ? "MOTOR_" + std::to_string(i / 4) + ".SPEED" : "MOTOR_" + std::to_string(i / 4));
    r.Type = i % 2 ? "REAL" : "DINT";
    r.Format = i % 2 ? "REAL" : "DECIMAL";
    r.Address = std::to_string(0x20000000 + 4 * i);
    r.HasItem = true;
    r.OptionMask = std::uint32_t(i % 64);
    g.Rows.push_back(r);
  }
  return g;
}

double PerIteration(benchmark::State& state, double totalNs) {
  return state.iterations() ? totalNs / static_cast<double>(state.iterations()) : 0;
}

void BM_StoreViews(benchmark::State& state) {
  const WatchStoredGrid g = StoreGrid();
  double ns = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    AnsiString names = BuildWatchNamesText(g);
    AnsiString config = BuildWatchConfigText(g);
    benchmark::DoNotOptimize(names);
    benchmark::DoNotOptimize(config);
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  g_storeNs = PerIteration(state, ns);
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kStoreRows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreViews)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StoreBareAppends(benchmark::State& state) {
  const WatchStoredGrid g = StoreGrid();
  double ns = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::string names, config;
    for (const WatchStoredRow& r : g.Rows) {
      // Only top-level rows go into the names, 250 of the 1,000, while each row gives a line of
      // the configuration.
      if (r.Level == 0) {
        if (!names.empty()) names += '\n';
        names += r.Name;
      }
      // The separator goes before each line but the first, so the text has no newline at its end.
      // The first line holds 1, MOTOR_0, DINT, DECIMAL, 536870912 and 0, with tabs between them.
      if (!config.empty()) config += '\n';
      config += r.Reading ? "1" : "0";
      config += '\t';
      config += r.Name;
      config += '\t';
      config += r.Type;
      config += '\t';
      config += r.Format;
      config += '\t';
      config += r.Address;
      config += '\t';
      config += std::to_string(r.OptionMask);
    }
    benchmark::DoNotOptimize(names);
    benchmark::DoNotOptimize(config);
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  g_bareNs = PerIteration(state, ns);
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kStoreRows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreBareAppends)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Offscreen, whichever part of the run makes the application first.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!bench_report::Initialize(&argc, argv)) return 1;
  bench_report::TFailureReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  if (g_gridRate > 0 && g_rawRate > 0) bench_report::Figure("watch-list ratio %.3f\n", g_gridRate / g_rawRate);
  else report.Missing("watch-list ratio", {"BM_WatchGridRefresh", "BM_RawMemoryRead"});
  // Asking the map for a size that did not run adds a zero, which fails this check and so keeps
  // the division from being reached.
  if (g_addNsPerRow[1000] > 0 && g_addNsPerRow[20000] > 0)
    bench_report::Figure("watch-rows scaling %.2f (%.1f us a row at 1,000 rows, %.1f us at 20,000)\n",
                g_addNsPerRow[20000] / g_addNsPerRow[1000], g_addNsPerRow[1000] / 1000, g_addNsPerRow[20000] / 1000);
  else
    report.Missing("watch-rows scaling", bench_report::RunsOf("BM_AddWatchRows", {1000, 20000}));
  // Bare time over ours: 1.0 means that storing costs no more than the plain appends, 0.5 that it
  // costs twice as much.
  if (g_storeNs > 0 && g_bareNs > 0) bench_report::Figure("watch-list store ratio %.2f\n", g_bareNs / g_storeNs);
  else report.Missing("watch-list store ratio", {"BM_StoreViews", "BM_StoreBareAppends"});
  std::fflush(stdout);
  benchmark::Shutdown();
  return report.ExitCode();
}
