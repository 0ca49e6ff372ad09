// Device commands through the program's link to the communication server,
// each beside the transport library's own round trip of the same pack in the
// same run: synchronous identifications and 248-byte memory reads through
// TRtwServices and its command object, and batches of asynchronous reads
// completed through the window-message path beside the same reads completed
// on the socket thread.
#include <benchmark/benchmark.h>

#include <poll.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "../tests/commserver/CommServerTestSupport.h"
#include "TransportRatios.h"
#include "comm/config/CommDriver.h"
#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/link/DriverServices.h"
#include "comm/link/LinkWindow.h"
#include "comm/link/RtwCustom.h"
#include "comm/link/RtwServices.h"
#include "comm/link/ServerTransportManager.h"
#include "composition/ItemTypeRegistration.h"
#include "items/Checksums.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "project/AppProfile.h"
#include "sys/Messages.h"
#include "sys/Encoding.h"
#include "sys/WinMessages.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"
#include "transport/library/ZelInterfaces.h"

namespace {
constexpr int kBatch = 64;

// The checksum is taken before anything is appended, so it does not cover itself, and goes on low
// byte first: 0x0168 would be added as 68 01. A command grows by two bytes, so the identification
// is 4 bytes long and the memory read 9.
std::vector<std::uint8_t> Framed(std::vector<std::uint8_t> command) {
  const std::uint16_t sum = ByteSumChecksum(command.data(), static_cast<std::uint32_t>(command.size()));
  command.push_back(static_cast<std::uint8_t>(sum));
  command.push_back(static_cast<std::uint8_t>(sum >> 8));
  return command;
}
const std::vector<std::uint8_t> kIdentification = Framed({4, 0x48});
// Command 16: one entry, 248 bytes at the start of the RAM window.
const std::vector<std::uint8_t> kMemoryRead = Framed({16, 0x48, 0x00, 0x00, 0x00, 0x20, 248});

// The in-process server, the library bound, one connected client with its
// driver and device 255, on this thread's window.
struct Link {
  // Order matters here: the server record must exist before it is pointed at the in-process
  // server, the library must be loaded before its message pool is created, and the window must be
  // set before commands complete through it.
  Link() {
    RegisterItemTypes();
    TCustomXItem* profile = CreateXItem(kAppProfileType, "Env", 0);
    LoadedItems().Add(profile->Id);
    CreateEnvCommServers(profile);
    auto* servers = dynamic_cast<TCommServers*>(profile->FindDescendantOfType(974));
    TCommServer* server = servers->SelectedServer();
    // Sends the link to loopback and to the port that the in-process server reports.
    server->Record().ipHost.Set("127.0.0.1");
    server->Record().port = commServer.Port();
    std::int32_t version = 0;
    const AnsiString library =
        FromOsPath(std::filesystem::path(ORV_TRANSPORT_LIBRARY).parent_path().string()) + "/" + DefaultTransportLibrary;
    // The message id passed here is the one the window's handler tests for before dispatching.
    GetServerTransportManager()->Load(library, WM_TRANSPORT_MESSAGE, &version);
    GetTransportManagerInterface()->CreateMessagesManager(6, 2000, "ZelTransport_Pool");
    SetLinkWindow(window.Handle());
    services = std::make_unique<TRtwServices>(&server->Settings(), nullptr);
    // The server already runs in this process as commServer.
    services->StartServer = false;
    // The device is registered only if the connect succeeded; a failure of either leaves ok false,
    // and the benchmarks then skip with an error.
    ok = services->Connect(server->SelectedDriver()) == 0 && services->RegisterDevice(255) == 0;
  }

  // This and the window are initialized before the constructor's body runs, which uses both the
  // port and the window handle.
  commserver_test::ServerThread commServer;
  TWindowTarget window{[](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_TRANSPORT_MESSAGE) DispatchTransportMessage(w, l);
    return 0;
  }};
  std::unique_ptr<TRtwServices> services;
  bool ok = false;
};

// Made on first use and never deleted, so every benchmark shares one connection and Link's
// destructor does not run at exit.
Link& TheLink() {
  static Link* link = new Link;
  return *link;
}

// The synchronous path needs a reply handler; this one reports success without looking at the
// reply, so its own cost stays negligible.
std::int32_t TakeReply(void*, const DeviceCommandRequest&, PoolMessage*) { return 0; }

// The request points into command without copying it, so the vector must outlive every send. The
// two namespace constants do.
DeviceCommandRequest Request(const std::vector<std::uint8_t>& command) {
  DeviceCommandRequest r;
  r.deviceAddress = 255;
  r.functionCode = 28;
  r.data = command.data();
  r.dataLength = static_cast<std::uint32_t>(command.size());
  return r;
}

// The request is built once outside the loop, so an iteration times only the command object's send
// and its wait for the reply.
void LinkSync(benchmark::State& state, const std::vector<std::uint8_t>& command) {
  Link& link = TheLink();
  if (!link.ok) return state.SkipWithError("no link to the server");
  DeviceCommandRequest r = Request(command);
  r.onSyncReply = TSyncReplyHandler::Function(&TakeReply, nullptr);
  for (auto _ : state)
    if (link.services->Api()->SendCommand(r) != 0) return state.SkipWithError("command failed");
  state.SetItemsProcessed(state.iterations());
}

// The pack the command object sends, sent by the library alone.
PoolMessage* NewPack(IZelTransport* transport, std::int32_t driver, const std::vector<std::uint8_t>& command) {
  PoolMessage* m = transport->NewSocketMessage(sctProtocolCommand, 2);
  if (!m) return nullptr;
  std::uint8_t* p = m->Payload();
  // The first 56 bytes stay as NewSocketMessage left them. The clearing has to come before the
  // fields are written, or it would wipe them.
  std::memset(p + 56, 0, CommandPackSize - 56);
  WriteLeInt32(p + protocol_pack::Driver, driver);
  WriteLeInt32(p + protocol_pack::Address, 255);
  WriteLeInt32(p + protocol_pack::Function, 28);
  WriteLeInt32(p + protocol_pack::DataLength, static_cast<std::int32_t>(command.size()));
  WriteLeInt32(p + protocol_pack::ConnWord1, -1);
  WriteLeInt32(p + protocol_pack::ConnWord2, -1);
  std::memcpy(p + protocol_pack::Data, command.data(), command.size());
  return m;
}

// Takes a new pack for each round trip, so the time includes getting it from the transport and
// giving it back.
void LibrarySync(benchmark::State& state, const std::vector<std::uint8_t>& command) {
  Link& link = TheLink();
  if (!link.ok) return state.SkipWithError("no link to the server");
  IZelTransport* t = link.services->Transport()->Transport();
  for (auto _ : state) {
    PoolMessage* m = NewPack(t, link.services->DriverHandle(), command);
    PoolMessage* answer = nullptr;
    // A missing pack counts as a failure with -1. Answer and pack are both released before r is
    // tested, so a failed request gives them back as well.
    const std::int32_t r = m ? t->SyncRequest(m, &answer) : -1;
    if (answer) t->ReleaseSocketMessage(answer);
    if (m) t->ReleaseSocketMessage(m);
    if (r != 0) return state.SkipWithError("request failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LinkIdentification(benchmark::State& state) { LinkSync(state, kIdentification); }
void BM_LibraryIdentification(benchmark::State& state) { LibrarySync(state, kIdentification); }
void BM_LinkMemoryRead248(benchmark::State& state) { LinkSync(state, kMemoryRead); }
void BM_LibraryMemoryRead248(benchmark::State& state) { LibrarySync(state, kMemoryRead); }

// Async reads: completions reach the command object on this thread through
// the window's message queue.
struct Counter {
  int done = 0;
  int failed = 0;
  // Runs on the benchmark's own thread while it processes link messages, so plain ints are enough.
  // A reply with both a bad status and a wrong length counts as one failure.
  void Complete(CommandReply& reply) {
    ++done;
    // The framed reply: code, word, the 248 bytes and the checksum.
    failed += reply.status != 0 || reply.length != 252;
  }
};

// Sends a batch without waiting, then processes messages until all 64 completions have come in.
// The counter lives on this stack frame and the request is bound to its address.
void BM_LinkAsyncReadsGui(benchmark::State& state) {
  Link& link = TheLink();
  if (!link.ok) return state.SkipWithError("no link to the server");
  Counter counter;
  DeviceCommandRequest r = Request(kMemoryRead);
  r.onComplete = TCommandComplete::Bind<&Counter::Complete>(&counter);
  for (auto _ : state) {
    // Only done starts over; failed can stay, since the first failure ends the benchmark.
    counter.done = 0;
    // For these asynchronous sends a result below -1 means accepted; -1, 0 and anything higher is
    // treated as a refusal.
    for (int i = 0; i < kBatch; ++i)
      if (link.services->Api()->SendCommand(r) >= -1) return state.SkipWithError("command refused");
    while (counter.done < kBatch) ProcessLinkMessages(50);
    if (counter.failed) return state.SkipWithError("a read failed");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// The same reads, each completed by the library's callback on its socket thread.
std::atomic<int> g_socketDone{0};
// The library takes the answer back itself once the callback leaves it processed.
std::int32_t OnSocketThread(void*, PoolMessage*) {
  // The release order pairs with the acquire load in the waiting loop, and the notify wakes that
  // loop if it sleeps.
  g_socketDone.fetch_add(1, std::memory_order_release);
  g_socketDone.notify_one();
  return 0;
}

void BM_LibraryAsyncReadsSocketThread(benchmark::State& state) {
  Link& link = TheLink();
  if (!link.ok) return state.SkipWithError("no link to the server");
  IZelTransport* t = link.services->Transport()->Transport();
  for (auto _ : state) {
    // No callback of the previous batch can still be due here, because the loop below waited for
    // all 64.
    g_socketDone = 0;
    for (int i = 0; i < kBatch; ++i) {
      PoolMessage* m = NewPack(t, link.services->DriverHandle(), kMemoryRead);
      if (!m || t->AsyncRequest(m, &OnSocketThread, t, 0) != 0) return state.SkipWithError("request refused");
      // This side gives up its hold on the pack as soon as the request is accepted, without
      // waiting for the answer.
      t->ReleaseSocketMessage(m);
    }
    // wait sleeps only while the count still equals seen. If the last callback raises it from 63
    // to 64 just after the load, wait(63) returns at once and no wake-up is lost.
    for (int seen; (seen = g_socketDone.load(std::memory_order_acquire)) < kBatch;) g_socketDone.wait(seen);
  }
  // Counts reads, not batches: 100 iterations are 6,400 items, comparable with the GUI path's
  // figure.
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_LinkIdentification)->Apply(transport_bench::Timing);
BENCHMARK(BM_LibraryIdentification)->Apply(transport_bench::Timing);
BENCHMARK(BM_LinkMemoryRead248)->Apply(transport_bench::Timing);
BENCHMARK(BM_LibraryMemoryRead248)->Apply(transport_bench::Timing);
BENCHMARK(BM_LinkAsyncReadsGui)->Apply(transport_bench::Timing);
BENCHMARK(BM_LibraryAsyncReadsSocketThread)->Apply(transport_bench::Timing);

}  // namespace

int main(int argc, char** argv) {
  if (!bench_report::Initialize(&argc, argv)) return 1;
  // The strings must match the registered function names, the program's link first and the library
  // second.
  transport_bench::RatioReporter reporter({
      {"link identifications", "BM_LinkIdentification", "BM_LibraryIdentification", "library round trips", 0.80},
      {"link 248-byte reads", "BM_LinkMemoryRead248", "BM_LibraryMemoryRead248", "library round trips", 0.80},
      {"async reads, GUI path", "BM_LinkAsyncReadsGui", "BM_LibraryAsyncReadsSocketThread", "socket-thread completion",
       0},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.ExitCode();
}
