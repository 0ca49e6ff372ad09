// Request/response round trips and streamed packs over loopback, through the
// transport's socket threads and, for comparison, through plain blocking sockets.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <functional>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "TransportRatios.h"
#include "sys/SyncObjs.h"
#include "transport/core/MessageDriver.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/SocketStatus.h"
#include "transport/core/ZelCustomServerSocket.h"

namespace {

// Counts arrivals and wakes the waiting caller through an event once the count
// it waits for is reached, as the program's callers wait for their answers.
struct Arrivals {
  std::atomic<long> count{0};
  std::atomic<long> target{-1};
  TEvent reached{false, false};
  void Add() {
    if (count.fetch_add(1) + 1 == target.load()) reached.SetEvent();
  }
  // Waits until `total` arrivals were counted; with a reader, reading its
  // slot meanwhile on this thread. False when 20 s passed without one: a
  // run that lost packs fails, not timed as a slow one.
  bool WaitFor(long total, TZelCustomSocket* reader = nullptr, std::int32_t slot = -1) {
    target = total;
    while (count.load() < total) {
      const bool signalled = reader ? reader->WaitReceiving(slot, reached, 20000) : reached.WaitFor(20000) == wrSignaled;
      if (!signalled) return count.load() >= total;
    }
    return true;
  }
};

// Set-up only: the measured loops wait on events.
void SpinUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return;
    std::this_thread::yield();
  }
}

class BenchServer : public TZelCustomServerSocket {
public:
  using TZelCustomServerSocket::TZelCustomServerSocket;
  ~BenchServer() override { Shutdown(); }
  void AddClient(TZelCustomClientSocket*, std::uint16_t) override {}
};

// A server whose accepted connection is served by `serving`, and a caller
// thread connected to it; each side cuts its received bytes into packs.
struct TransportPair {
  struct Side {
    TMessageDriver driver;
    Arrivals packs;
    std::atomic<std::int32_t> slot{-1};
    TZelCustomClientSocket* socket = nullptr;
    bool echo = false;
    // Where the echo's refused sends are counted: the round trip's record.
    transport_bench::RefusedSends* echoRefusals = nullptr;
    void OnReceive(std::int32_t, TZelCustomSocket*, std::intptr_t param) {
      auto* r = reinterpret_cast<ReceiveRecord*>(param);
      slot = r->slot;
      driver.Feed(r->slot, r->buffer, r->count);
    }
    static std::int32_t OnPack(void* data, std::int32_t index, TCommandPack* pack) {
      auto* s = static_cast<Side*>(data);
      if (s->echo)
        s->echoRefusals->Until([&] { return s->socket->Send(0, index, 0, nullptr, CommandPackSize, pack) == 0; });
      s->packs.Add();
      return 1;
    }
  };
  struct Owner {
    TZelCustomClientSocket* target = nullptr;
    AcceptHandlers handlers{};
    std::atomic<int> listenSlot{-1};
    std::atomic<int> attached{0};
    void On(std::int32_t kind, TZelCustomSocket*, std::intptr_t param) {
      auto* info = reinterpret_cast<AcceptInfo*>(param);
      if (kind == SocketEvent::Listening) listenSlot = static_cast<int>(param);
      if (kind == SocketEvent::AcceptQuery) info->accept = 1;
      if (kind == SocketEvent::AcceptClient) {
        info->clientSocket = target;
        *info->handlers = handlers;
      }
      if (kind == SocketEvent::ClientAttached) ++attached;
    }
  };
  struct Keep {
    void OnOverflow(std::int32_t, bool& flush) { flush = false; }
  };

  TMessagesManager mm;
  Side servingSide, callerSide;
  Owner owner;
  Keep keep;
  std::int32_t callerSlot = -1;
  std::unique_ptr<TZelCustomClientSocket> serving, caller;
  std::unique_ptr<BenchServer> server;

  transport_bench::RefusedSends refusals;

  explicit TransportPair(bool echo) {
    mm.CreatePool(6, 2000, 384, "BenchPool");
    serving = std::make_unique<TZelCustomClientSocket>(&mm, "serving");
    caller = std::make_unique<TZelCustomClientSocket>(&mm, "caller");
    server = std::make_unique<BenchServer>(&mm, "server");
    caller->OverflowHandler = SocketOverflowHandler::Bind<&Keep::OnOverflow>(&keep);
    serving->OverflowHandler = SocketOverflowHandler::Bind<&Keep::OnOverflow>(&keep);
    servingSide.socket = serving.get();
    servingSide.echo = echo;
    servingSide.echoRefusals = &refusals;
    servingSide.driver.SetCallback(&Side::OnPack, &servingSide);
    callerSide.socket = caller.get();
    callerSide.driver.SetCallback(&Side::OnPack, &callerSide);
    owner.target = serving.get();
    owner.handlers.receiveHandler = SocketReceiveHandler::Bind<&Side::OnReceive>(&servingSide);
    server->OwnerHandler = SocketEventHandler::Bind<&Owner::On>(&owner);
    server->Listen(0);
    SpinUntil([&] { return owner.listenSlot >= 0; });
    SocketSlot info{};
    server->GetSlotInfo(owner.listenSlot, info);
    caller->Connect(0x7F000001, ntohs(info.localSocketAddress.sin_port), callerSlot,
                    SocketReceiveHandler::Bind<&Side::OnReceive>(&callerSide), SocketEventHandler{},
                    SocketKind::Stream);
    SpinUntil([&] {
      SocketSlot s{};
      caller->GetSlotInfo(callerSlot, s);
      return owner.attached == 1 && s.status == SocketStatus::Connected;
    });
  }
  ~TransportPair() {
    // Threads first: their handlers point into the sides.
    caller.reset();
    server.reset();
    serving.reset();
  }
};

// Two connected blocking TCP sockets on loopback.
struct RawPair {
  int a = -1, b = -1;
  RawPair() {
    int l = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(l, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(l, reinterpret_cast<sockaddr*>(&addr), &len);
    ::listen(l, 1);
    a = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(a, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    b = ::accept(l, nullptr, nullptr);
    ::close(l);
  }
  ~RawPair() {
    ::close(a);
    ::close(b);
  }
  static bool ReadAll(int fd, void* buf, std::size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n) {
      const ssize_t r = ::recv(fd, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }
  static bool WriteAll(int fd, const void* buf, std::size_t n) {
    const auto* p = static_cast<const char*>(buf);
    while (n) {
      const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }
};

std::vector<std::uint8_t> RequestPack(std::int32_t extLen) {
  std::vector<std::uint8_t> b(CommandPackSize + static_cast<std::size_t>(extLen), 0x5A);
  InitCommandPack(*AsCommandPack(b.data()), -2, sctRemoteCommand, 0);
  std::strcpy(AsCommandPack(b.data())->commandText, "bench");
  AsCommandPack(b.data())->extendedLength = extLen;
  return b;
}

// A plain receiver: reads 64 KiB at a time and counts the packs it cuts out,
// until the stream ends.
void CutPacks(int fd, Arrivals& received) {
  std::vector<std::uint8_t> buf(65536);
  std::size_t have = 0;
  for (;;) {
    const ssize_t r = ::recv(fd, buf.data() + have, buf.size() - have, 0);
    if (r <= 0) break;
    have += static_cast<std::size_t>(r);
    std::size_t at = 0;
    while (have - at >= CommandPackSize) {
      const auto ext = static_cast<std::size_t>(AsCommandPack(buf.data() + at)->extendedLength);
      if (have - at < CommandPackSize + ext) break;
      at += CommandPackSize + ext;
      received.Add();
    }
    std::memmove(buf.data(), buf.data() + at, have - at);
    have -= at;
  }
}
}  // namespace

// The caller waits for its answer through the transport, which reads the
// answer on the waiting thread.
static void BM_RoundTrip_Transport(benchmark::State& state) {
  TransportPair pair(true);
  auto req = RequestPack(0);
  long expected = 0;
  for (auto _ : state) {
    ++expected;
    pair.callerSide.packs.target = expected;
    pair.refusals.Until([&] { return pair.caller->Send(0, pair.callerSlot, 0, nullptr, CommandPackSize, req.data()) == 0; });
    if (!pair.callerSide.packs.WaitFor(expected, pair.caller.get(), pair.callerSlot))
      return state.SkipWithError("an answer did not come");
  }
  state.SetItemsProcessed(state.iterations());
  pair.refusals.Report(state);
}
BENCHMARK(BM_RoundTrip_Transport)->Apply(transport_bench::Timing);

// The same, with the answer read by the socket thread and handed to the
// caller through its event: one thread hand-over more per round trip.
static void BM_RoundTrip_TransportHandOver(benchmark::State& state) {
  TransportPair pair(true);
  auto req = RequestPack(0);
  long expected = 0;
  for (auto _ : state) {
    ++expected;
    pair.callerSide.packs.target = expected;
    pair.refusals.Until([&] { return pair.caller->Send(0, pair.callerSlot, 0, nullptr, CommandPackSize, req.data()) == 0; });
    if (!pair.callerSide.packs.WaitFor(expected)) return state.SkipWithError("an answer did not come");
  }
  state.SetItemsProcessed(state.iterations());
  pair.refusals.Report(state);
}
BENCHMARK(BM_RoundTrip_TransportHandOver)->Apply(transport_bench::Timing);

static void BM_RoundTrip_Raw(benchmark::State& state) {
  RawPair pair;
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    std::uint8_t buf[CommandPackSize];
    while (RawPair::ReadAll(pair.b, buf, sizeof buf) && RawPair::WriteAll(pair.b, buf, sizeof buf)) {
    }
  });
  auto req = RequestPack(0);
  std::uint8_t answer[CommandPackSize];
  for (auto _ : state)
    if (!RawPair::WriteAll(pair.a, req.data(), CommandPackSize) || !RawPair::ReadAll(pair.a, answer, sizeof answer)) {
      // A ratio of a peer that did not echo would mean nothing.
      state.SkipWithError("the raw echo failed");
      break;
    }
  ::shutdown(pair.a, SHUT_RDWR);
  echo.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTrip_Raw)->Apply(transport_bench::Timing);

// Each iteration streams a batch of packs and waits for the receiver to have
// cut all of them out of the stream. The argument is each pack's extended
// data: 0 for plain 384-byte packs, 1,000 for packs that carry a block.
constexpr int kBatch = 1000;

static void StreamArgs(benchmark::internal::Benchmark* b) {
  transport_bench::Timing(b);
  b->Arg(0)->Arg(1000);
}

// The stream counted in packs and bytes.
static void CountStream(benchmark::State& state, std::size_t packBytes) {
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBatch * packBytes));
}

// A plain receiver that reads each pack whole, head then extended data.
static void ReadPackByPack(int fd, Arrivals& received) {
  std::vector<std::uint8_t> buf(CommandPackSize + 65536);
  while (RawPair::ReadAll(fd, buf.data(), CommandPackSize)) {
    const std::int32_t ext = AsCommandPack(buf.data())->extendedLength;
    if (ext > 65536 || !RawPair::ReadAll(fd, buf.data() + CommandPackSize, static_cast<std::size_t>(ext))) break;
    received.Add();
  }
}

// Streams batches of `pack` through plain blocking sockets: `write` sends one
// batch on the sender's socket (false when a write failed), `reader` counts
// the packs on the other end.
template <typename Write>
static void RawStream(benchmark::State& state, void (*reader)(int, Arrivals&), const std::vector<std::uint8_t>& pack,
                      Write write) {
  RawPair pair;
  Arrivals received;
  std::thread counting(reader, pair.b, std::ref(received));
  long sent = 0;
  for (auto _ : state) {
    if (!write(pair.a)) {
      state.SkipWithError("a raw write failed");
      break;
    }
    sent += kBatch;
    if (!received.WaitFor(sent)) {
      state.SkipWithError("the receiver did not get every pack");
      break;
    }
  }
  ::shutdown(pair.a, SHUT_RDWR);
  counting.join();
  CountStream(state, pack.size());
}

static void BM_StreamPacks_Transport(benchmark::State& state) {
  TransportPair pair(false);
  const auto extended = static_cast<std::int32_t>(state.range(0));
  auto pack = RequestPack(extended);
  long sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i)
      pair.refusals.Until([&] {
        return pair.caller->Send(0, pair.callerSlot, extended, pack.data() + CommandPackSize, CommandPackSize,
                                 pack.data()) == 0;
      });
    sent += kBatch;
    if (!pair.servingSide.packs.WaitFor(sent)) return state.SkipWithError("the server did not get every pack");
  }
  CountStream(state, pack.size());
  pair.refusals.Report(state);
}
BENCHMARK(BM_StreamPacks_Transport)->Apply(StreamArgs);

static void BM_StreamPacks_Raw(benchmark::State& state) {
  const auto pack = RequestPack(static_cast<std::int32_t>(state.range(0)));
  RawStream(state, ReadPackByPack, pack, [&](int fd) {
    for (int i = 0; i < kBatch; ++i)
      if (!RawPair::WriteAll(fd, pack.data(), pack.size())) return false;
    return true;
  });
}
BENCHMARK(BM_StreamPacks_Raw)->Apply(StreamArgs);

// The same packs laid out back to back beforehand and written in one call per
// batch: what the machine allows when the packs already lie in one buffer.
static void BM_StreamPacks_RawBatched(benchmark::State& state) {
  const auto pack = RequestPack(static_cast<std::int32_t>(state.range(0)));
  std::vector<std::uint8_t> batch;
  for (int i = 0; i < kBatch; ++i) batch.insert(batch.end(), pack.begin(), pack.end());
  RawStream(state, CutPacks, pack, [&](int fd) { return RawPair::WriteAll(fd, batch.data(), batch.size()); });
}
BENCHMARK(BM_StreamPacks_RawBatched)->Apply(StreamArgs);

// A plain sender that makes its packs one at a time, as the transport's
// callers do: it lays each into its buffer and writes the buffer whenever it
// holds 64 KiB, and the rest at the batch's end.
static void BM_StreamPacks_RawGathered(benchmark::State& state) {
  const auto extended = static_cast<std::size_t>(state.range(0));
  const auto pack = RequestPack(static_cast<std::int32_t>(extended));
  constexpr std::size_t kWrite = 65536;
  std::vector<std::uint8_t> out(kWrite + pack.size());
  RawStream(state, CutPacks, pack, [&](int fd) {
    std::size_t used = 0;
    for (int i = 0; i < kBatch; ++i) {
      std::memcpy(out.data() + used, pack.data(), CommandPackSize);
      std::memcpy(out.data() + used + CommandPackSize, pack.data() + CommandPackSize, extended);
      used += pack.size();
      if (used >= kWrite) {
        if (!RawPair::WriteAll(fd, out.data(), used)) return false;
        used = 0;
      }
    }
    return used == 0 || RawPair::WriteAll(fd, out.data(), used);
  });
}
BENCHMARK(BM_StreamPacks_RawGathered)->Apply(StreamArgs);

int main(int argc, char** argv) {
  if (!bench_report::Initialize(&argc, argv)) return 1;
  transport_bench::RatioReporter reporter({
      {"round trips", "BM_RoundTrip_Transport", "BM_RoundTrip_Raw", "raw blocking ping-pong", 0.80},
      {"round trips, handed over", "BM_RoundTrip_TransportHandOver", "BM_RoundTrip_Raw", "raw blocking ping-pong", 0},
      {"streaming 384 B", "BM_StreamPacks_Transport/0", "BM_StreamPacks_RawBatched/0", "raw batched sends", 1.0},
      {"streaming 384 B", "BM_StreamPacks_Transport/0", "BM_StreamPacks_RawGathered/0", "raw gathered sends", 0},
      {"streaming 384 B", "BM_StreamPacks_Transport/0", "BM_StreamPacks_Raw/0", "raw send per pack", 0},
      {"streaming 1,384 B", "BM_StreamPacks_Transport/1000", "BM_StreamPacks_RawBatched/1000", "raw batched sends", 1.0},
      {"streaming 1,384 B", "BM_StreamPacks_Transport/1000", "BM_StreamPacks_RawGathered/1000", "raw gathered sends", 0},
      {"streaming 1,384 B", "BM_StreamPacks_Transport/1000", "BM_StreamPacks_Raw/1000", "raw send per pack", 0},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.ExitCode();
}
