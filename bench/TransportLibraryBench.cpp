// Synchronous round trips and asynchronous packs through the loaded transport
// library over loopback, each beside its raw-TCP peer measured in the same
// run: raw ping-pong of 384-byte packs, and 384-byte packs sent in batches.
// The library's figures are reported as a ratio of the raw ones.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../tests/LoopbackListener.h"
#include "TransportRatios.h"
#include "sys/Library.h"
#include "sys/Encoding.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"
#include "transport/library/ZelInterfaces.h"

namespace {
constexpr int kPack = 384;
constexpr int kBatch = 64;

bool ReadFull(int fd, void* into, std::size_t n) {
  auto* p = static_cast<std::uint8_t*>(into);
  while (n > 0) {
    const ssize_t r = recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool WriteFull(int fd, const void* from, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(from);
  while (n > 0) {
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A loopback server for one connection: echoes every pack (answering the
// transport's requests as they are) or only counts them. The first pack it
// sends is the server's "ready" report when asked to.
class Server {
public:
  Server(bool echo, bool reportReady) : m_echo(echo), m_ready(reportReady) {
    m_listen = ListenOnLoopback(1, m_port);
    m_thread = std::thread([this] { Run(); });
  }
  ~Server() {
    m_thread.join();
    close(m_listen);
  }
  std::uint16_t Port() const { return m_port; }
  long Packs() const { return m_packs; }

private:
  void Run() {
    const int c = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    NoDelay(c);
    if (m_ready) {
      TCommandPack p;
      std::memset(&p, 0, sizeof p);
      InitCommandPack(p, 0, sctServerStateReport, 0);
      SetPackStateValue(p, 0, 1);
      WriteFull(c, &p, sizeof p);
    }
    std::vector<std::uint8_t> buffer(kPack * kBatch);
    if (m_echo) {
      while (ReadFull(c, buffer.data(), kPack) && WriteFull(c, buffer.data(), kPack)) ++m_packs;
    } else {
      std::size_t carried = 0;
      for (;;) {
        const ssize_t r = recv(c, buffer.data(), buffer.size(), 0);
        if (r <= 0) break;
        carried += static_cast<std::size_t>(r);
        m_packs += static_cast<long>(carried / kPack);
        carried %= kPack;
      }
    }
    close(c);
  }
  int m_listen = -1;
  std::uint16_t m_port = 0;
  bool m_echo, m_ready;
  std::atomic<long> m_packs{0};
  std::thread m_thread;
};

int ConnectTo(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  NoDelay(fd);
  return fd;
}

void BM_RawPingPong(benchmark::State& state) {
  Server server(true, false);
  const int fd = ConnectTo(server.Port());
  std::uint8_t pack[kPack] = {};
  for (auto _ : state) {
    WriteFull(fd, pack, kPack);
    ReadFull(fd, pack, kPack);
  }
  close(fd);
  state.SetItemsProcessed(state.iterations());
  state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Waits up to 20 s for the server to have every pack sent, and counts them;
// a run whose packs did not all arrive fails, not timed as a slow one.
void CountArrivedPacks(benchmark::State& state, const Server& server, long sent) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server.Packs() < sent && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  if (server.Packs() < sent)
    return state.SkipWithError(("the server got " + std::to_string(server.Packs()) + " of the " +
                                std::to_string(sent) + " packs sent")
                                   .c_str());
  state.SetItemsProcessed(sent);
  state.counters["packs_per_s"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
}

void BM_RawBatchedSend(benchmark::State& state) {
  Server server(false, false);
  const int fd = ConnectTo(server.Port());
  std::vector<std::uint8_t> batch(kPack * kBatch);
  long sent = 0;
  for (auto _ : state) {
    WriteFull(fd, batch.data(), batch.size());
    sent += kBatch;
  }
  shutdown(fd, SHUT_WR);
  CountArrivedPacks(state, server, sent);
  close(fd);
}

// What a plain sender must do per pack when it makes its packs one at a time,
// as the library's callers do: each pack's header made (its transaction id and
// time stamp), the pack copied into the sender's buffer, written 64 KiB at a
// time. The least that one call a pack can cost beside the batched sender,
// which writes bytes laid out beforehand.
void BM_RawGatheredSend(benchmark::State& state) {
  Server server(false, false);
  const int fd = ConnectTo(server.Port());
  constexpr std::size_t kWrite = 65536;
  std::vector<std::uint8_t> out(kWrite + kPack);
  std::size_t used = 0;
  long sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      TCommandPack pack;
      std::memset(&pack, 0, sizeof pack);
      InitCommandPack(pack, NextTransactionId(), sctRemoteCommand, 0);
      std::memcpy(out.data() + used, &pack, kPack);
      used += kPack;
      if (used >= kWrite) {
        WriteFull(fd, out.data(), used);
        used = 0;
      }
    }
    sent += kBatch;
  }
  if (used > 0) WriteFull(fd, out.data(), used);
  shutdown(fd, SHUT_WR);
  CountArrivedPacks(state, server, sent);
  close(fd);
}

// The library, loaded as the program loads it, with one connected transport.
struct LoadedTransport {
  HMODULE module = nullptr;
  IZelTransportManager* manager = nullptr;
  IZelTransport* transport = nullptr;
  std::atomic<int> status{0};

  static std::int32_t OnMessage(void* self, PoolMessage* m) {
    const TCommandPack& p = *AsCommandPack(m->Payload());
    if (p.commandType == sctConnectionStateReport) static_cast<LoadedTransport*>(self)->status = PackStateValue(p, 1);
    return 0;
  }
  bool Open(std::uint16_t port) {
    module = LoadLibrary(FromOsPath(ORV_TRANSPORT_LIBRARY).c_str());
    if (!module) return false;
    auto create = reinterpret_cast<CreateInterfaceFunction>(GetProcAddress(module, "CreateInterface"));
    std::int32_t version = ZelInterfaceVersion, error = 0;
    manager = create("IZelTransportManager", &version, &error);
    manager->CreateMessagesManager(4, 2000, "BenchPool");
    transport = manager->CreateTransport(&LoadedTransport::OnMessage, this, "bench");
    ServerRecord server;
    std::memset(&server, 0, sizeof server);
    server.ipHost.Set("127.0.0.1");
    server.port = port;
    server.timeout = 10000;
    if (transport->Connect(&server) != 0) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (status != 7 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return status == 7;
  }
  ~LoadedTransport() {
    if (transport) transport->Release();
    if (manager) manager->Release();
    if (module) FreeLibrary(module);
  }
};

void BM_LibrarySyncRoundTrip(benchmark::State& state) {
  Server server(true, true);
  LoadedTransport lib;
  if (!lib.Open(server.Port())) {
    state.SkipWithError("the library did not connect");
    return;
  }
  long failed = 0;
  for (auto _ : state) {
    PoolMessage* request = lib.transport->NewSocketMessage(sctRemoteCommand, 0);
    PoolMessage* answer = nullptr;
    failed += lib.transport->SyncRequest(request, &answer) != 0;
    if (answer) lib.transport->ReleaseSocketMessage(answer);
    lib.transport->ReleaseSocketMessage(request);
  }
  // A refused request is no round trip: the ratio would time refusals.
  if (failed != 0) return state.SkipWithError((std::to_string(failed) + " requests failed").c_str());
  state.SetItemsProcessed(state.iterations());
  state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LibraryAsyncPacks(benchmark::State& state) {
  Server server(false, true);
  LoadedTransport lib;
  if (!lib.Open(server.Port())) {
    state.SkipWithError("the library did not connect");
    return;
  }
  long sent = 0;
  // A full pool means the socket thread is behind, and a refused send that
  // the server's socket is full: either way the sender waits for the reader
  // to catch up, and each is counted apart.
  transport_bench::RefusedSends noMessage, refused;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      PoolMessage* request = nullptr;
      noMessage.Until([&] { return (request = lib.transport->NewSocketMessage(sctRemoteCommand, 0)) != nullptr; });
      refused.Until([&] { return lib.transport->AsyncRequest(request, nullptr, nullptr, 0) == 0; });
      lib.transport->ReleaseSocketMessage(request);
      ++sent;
    }
  }
  CountArrivedPacks(state, server, sent);
  refused.Report(state);
  state.counters["no_message"] = static_cast<double>(noMessage.Refused());
  state.counters["no_message_wait_s"] = noMessage.WaitedSeconds();
}

BENCHMARK(BM_RawPingPong)->Apply(transport_bench::Timing);
BENCHMARK(BM_LibrarySyncRoundTrip)->Apply(transport_bench::Timing);
BENCHMARK(BM_RawBatchedSend)->Apply(transport_bench::Timing);
BENCHMARK(BM_RawGatheredSend)->Apply(transport_bench::Timing);
BENCHMARK(BM_LibraryAsyncPacks)->Apply(transport_bench::Timing);

}  // namespace

int main(int argc, char** argv) {
  if (!bench_report::Initialize(&argc, argv)) return 1;
  transport_bench::RatioReporter reporter({
      {"library round trips", "BM_LibrarySyncRoundTrip", "BM_RawPingPong", "raw ping-pong", 0.80},
      {"library async packs", "BM_LibraryAsyncPacks", "BM_RawBatchedSend", "raw batched sends", 1.0},
      {"library async packs", "BM_LibraryAsyncPacks", "BM_RawGatheredSend", "raw gathered sends", 0},
      {"raw gathered sends", "BM_RawGatheredSend", "BM_RawBatchedSend", "raw batched sends", 0},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.ExitCode();
}
