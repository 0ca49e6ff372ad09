// Round trips to the communication server over loopback: remote calls,
// 248-byte memory reads and a whole 256 KiB application download (buffer
// queries, 240-byte packets, sector commits, the activation), through the
// program's transport library and straight from a socket, each run beside a
// plain TCP echo of as many 384-byte packs in the same iteration.
// "vs_raw_tcp" is the raw echo's time over ours (1.0 = as fast as a bare
// ping-pong; the machines are shared, so only same-run ratios compare).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "commserver/Server.h"
#include "formats/AppImageHeader.h"
#include "items/Checksums.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MarshallWriter.h"
#include "transport/core/MessagesManager.h"
#include "transport/library/ZelManager.h"
#include "transport/library/ZelTransport.h"

namespace {

constexpr int kBatch = 200;

int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool ReadFull(int fd, std::uint8_t* p, std::size_t n) {
  while (n) {
    const ssize_t k = recv(fd, p, n, 0);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// Sends a pack and reads packs until the one with its transaction id.
void RoundTrip(int fd, std::vector<std::uint8_t>& pack, std::int32_t id) {
  WriteLeInt32(pack.data() + 20, id);
  send(fd, pack.data(), pack.size(), MSG_NOSIGNAL);
  std::uint8_t in[CommandPackSize];
  do {
    if (!ReadFull(fd, in, sizeof in)) return;
  } while (ReadLeInt32(in + 20) != id);
}

// A blocking echo of 384-byte packs on its own thread: the floor of a round trip.
struct RawEcho {
  int listenFd = -1, port = 0;
  std::thread thread;
  RawEcho() {
    listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(listenFd, 1);
    socklen_t len = sizeof sa;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    thread = std::thread([this] {
      const int fd = accept(listenFd, nullptr, nullptr);
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::uint8_t pack[CommandPackSize];
      while (ReadFull(fd, pack, sizeof pack)) send(fd, pack, sizeof pack, MSG_NOSIGNAL);
      close(fd);
    });
  }
  ~RawEcho() {
    thread.join();
    close(listenFd);
  }
};

// The server on its own thread, one client with a registered driver and device 255.
struct ServerSession {
  commserver::Server server{[] {
    commserver::ServerOptions o;
    o.port = 0;
    o.udpPort = 0;
    return o;
  }()};
  std::thread thread;
  int fd = -1;
  std::int32_t driver = 0;

  ServerSession() {
    std::string error;
    server.Open(error);
    thread = std::thread([this] { server.Run(); });
    fd = ConnectTo(server.TcpPort());
    auto call = [&](const char* name, std::int32_t id, auto put) {
      std::vector<std::uint8_t> pack(CommandPackSize, 0);
      InitCommandPack(*AsCommandPack(pack.data()), id, sctRemoteCommand, 1);
      std::memcpy(pack.data() + 76, name, std::strlen(name));
      TMarshallWriter w(pack.data() + 108, CommandParamsSize);
      put(w);
      RoundTrip(fd, pack, id);
    };
    call("CreateDriver:0", -2, [](TMarshallWriter& w) {
      for (int i = 0; i < 4; ++i) w.PutInt(i == 0 ? 2 : 0);
      w.PutString("bench");
      w.PutString("");
      for (int i = 0; i < 19; ++i) w.PutInt(i == 0 ? 10 : 0);
    });
    driver = 1;  // the first driver of a fresh server
    call("registerDriver:0", -3, [&](TMarshallWriter& w) { w.PutInt(driver); });
    call("registerDevice:3", -4, [&](TMarshallWriter& w) { w.PutInt(driver); w.PutInt(255); });
  }
  ~ServerSession() {
    close(fd);
    server.Stop();
    thread.join();
  }
};

// The library's side: a transport connected to the session's server.
struct LibrarySide {
  TZelManager manager;
  TZelTransport* transport = nullptr;
  static std::int32_t Ignore(void*, PoolMessage*) { return 0; }
  explicit LibrarySide(int port) {
    manager.CreateMessagesManager(6, 2000, "ZelTransport_Pool");
    transport = static_cast<TZelTransport*>(manager.CreateTransport(&Ignore, this, "bench"));
    ServerRecord record;
    std::memset(&record, 0, sizeof record);
    std::strcpy(record.ipHost, "127.0.0.1");
    record.port = static_cast<std::uint16_t>(port);
    record.timeout = 10000;
    transport->Connect(&record);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (transport->GetConnectionState() != 7 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LibrarySide() { transport->Release(); }
  // One synchronous request carrying the pack's bytes from offset 56 on.
  void RoundTrip(const std::vector<std::uint8_t>& pack) {
    PoolMessage* m = transport->NewSocketMessage(ReadLeInt32(pack.data() + 12), ReadLeInt32(pack.data() + 48));
    if (!m) return;
    std::memcpy(static_cast<std::uint8_t*>(m->Payload()) + 56, pack.data() + 56, CommandPackSize - 56);
    PoolMessage* answer = nullptr;
    transport->SyncRequest(m, &answer);
    if (answer) transport->ReleaseSocketMessage(answer);
    transport->ReleaseSocketMessage(m);
  }
};

template <class Prepare>
void Measure(benchmark::State& state, bool throughLibrary, Prepare prepare) {
  ServerSession session;
  RawEcho echo;
  const int rawFd = ConnectTo(echo.port);
  std::unique_ptr<LibrarySide> library;
  if (throughLibrary) library = std::make_unique<LibrarySide>(session.server.TcpPort());
  std::vector<std::uint8_t> pack = prepare(session);
  std::vector<std::uint8_t> raw(CommandPackSize, 0);
  double ours = 0, peer = 0;
  std::int32_t id = -10;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      if (library)
        library->RoundTrip(pack);
      else
        RoundTrip(session.fd, pack, --id);
    }
    auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) RoundTrip(rawFd, raw, --id);
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    peer += std::chrono::duration<double>(t2 - t1).count();
  }
  library.reset();
  close(rawFd);
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["round_trips_per_s"] = ours > 0 ? state.iterations() * kBatch / ours : 0;
  state.counters["raw_tcp_per_s"] = peer > 0 ? state.iterations() * kBatch / peer : 0;
  state.counters["vs_raw_tcp"] = ours > 0 ? peer / ours : 0;
}

std::vector<std::uint8_t> RemoteCallPack(ServerSession& s) {
  std::vector<std::uint8_t> pack(CommandPackSize, 0);
  InitCommandPack(*AsCommandPack(pack.data()), -5, sctRemoteCommand, 1);
  std::memcpy(pack.data() + 76, "getDriverParameters:0", 21);
  TMarshallWriter w(pack.data() + 108, CommandParamsSize);
  w.PutInt(s.driver);
  return pack;
}

std::vector<std::uint8_t> MemoryReadPack(ServerSession& s) {
  std::vector<std::uint8_t> pack(CommandPackSize, 0);
  InitCommandPack(*AsCommandPack(pack.data()), -5, sctProtocolCommand, 2);
  WriteLeInt32(pack.data() + 56, s.driver);
  WriteLeInt32(pack.data() + 76, 255);
  WriteLeInt32(pack.data() + 80, 28);
  // Command 16: one entry, 248 bytes at the start of the RAM window.
  std::uint8_t command[] = {16, 0x48, 0x00, 0x00, 0x00, 0x20, 248, 0, 0};
  const std::uint16_t sum = ByteSumChecksum(command, 7);
  command[7] = static_cast<std::uint8_t>(sum);
  command[8] = static_cast<std::uint8_t>(sum >> 8);
  WriteLeInt32(pack.data() + 88, sizeof command);
  std::memcpy(pack.data() + 124, command, sizeof command);
  return pack;
}

// A device command in a protocol request pack: word, parameters, checksum.
std::vector<std::uint8_t> CommandPack(std::int32_t driver, std::uint8_t code, const std::vector<std::uint8_t>& params) {
  std::vector<std::uint8_t> pack(CommandPackSize, 0);
  InitCommandPack(*AsCommandPack(pack.data()), -5, sctProtocolCommand, 2);
  WriteLeInt32(pack.data() + 56, driver);
  WriteLeInt32(pack.data() + 76, 255);
  WriteLeInt32(pack.data() + 80, 28);
  std::vector<std::uint8_t> command = {code, 0x48};
  command.insert(command.end(), params.begin(), params.end());
  const std::uint16_t sum = ByteSumChecksum(command.data(), static_cast<std::uint32_t>(command.size()));
  command.push_back(static_cast<std::uint8_t>(sum));
  command.push_back(static_cast<std::uint8_t>(sum >> 8));
  WriteLeInt32(pack.data() + 88, static_cast<std::int32_t>(command.size()));
  std::memcpy(pack.data() + 124, command.data(), command.size());
  return pack;
}

void Le(std::vector<std::uint8_t>& v, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The requests of a 256 KiB application download as the program sends them,
// into the device's 2 KiB transfer buffer, closed by the activation.
std::vector<std::vector<std::uint8_t>> DownloadPacks(std::int32_t driver) {
  constexpr std::uint32_t kAt = 0x08010000;  // behind the firmware area
  AppImageHeader h;
  std::memset(&h, 0, sizeof h);
  h.headerSize = 256;
  h.headerVersion = 2;
  // The device takes only an image whose entries lie in its code.
  h.startupAddr = kAt + 256 + 1;
  h.resourceAddr = kAt + 256 + 1;
  std::vector<std::uint8_t> image(256 * 1024);
  for (std::size_t i = 256; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  h.programCrc = ModbusCrc16(image.data() + 256, static_cast<std::uint32_t>(image.size() - 256));
  h.headerChecksum = ByteSumChecksum(h.Bytes() + 2, 254);
  std::memcpy(image.data(), h.Bytes(), 256);
  std::vector<std::vector<std::uint8_t>> packs;
  for (std::size_t at = 0; at < image.size(); at += 2048) {
    packs.push_back(CommandPack(driver, 146, {0xFF, 0xFF}));
    for (std::size_t offset = 0; offset < 2048; offset += 240) {
      const std::size_t count = std::min<std::size_t>(240, 2048 - offset);
      std::vector<std::uint8_t> packet;
      Le(packet, static_cast<std::uint32_t>(offset), 2);
      packet.push_back(static_cast<std::uint8_t>(count));
      packet.insert(packet.end(), image.begin() + static_cast<std::ptrdiff_t>(at + offset),
                    image.begin() + static_cast<std::ptrdiff_t>(at + offset + count));
      packs.push_back(CommandPack(driver, 146, packet));
    }
    std::vector<std::uint8_t> commit;
    Le(commit, kAt + static_cast<std::uint32_t>(at), 4);
    Le(commit, 2048, 2);
    Le(commit, ByteSumChecksum(image.data() + at, 2048), 2);
    packs.push_back(CommandPack(driver, 147, commit));
  }
  std::vector<std::uint8_t> activate;
  Le(activate, kAt, 4);
  Le(activate, static_cast<std::uint32_t>(image.size()), 4);
  Le(activate, Swap16(ModbusCrc16(image.data(), static_cast<std::uint32_t>(image.size()))), 2);
  packs.push_back(CommandPack(driver, 165, activate));
  return packs;
}

void MeasureDownload(benchmark::State& state, bool throughLibrary) {
  ServerSession session;
  RawEcho echo;
  const int rawFd = ConnectTo(echo.port);
  std::unique_ptr<LibrarySide> library;
  if (throughLibrary) library = std::make_unique<LibrarySide>(session.server.TcpPort());
  auto packs = DownloadPacks(session.driver);
  std::int32_t id = -10;
  // The echo's end waits for its connection to close.
  auto skip = [&](const char* why) {
    library.reset();
    close(rawFd);
    state.SkipWithError(why);
  };
  // The figures count only when every request of the download is taken.
  for (auto& pack : packs) {
    WriteLeInt32(pack.data() + 20, --id);
    send(session.fd, pack.data(), pack.size(), MSG_NOSIGNAL);
    std::uint8_t in[CommandPackSize];
    do {
      if (!ReadFull(session.fd, in, sizeof in)) return skip("no answer");
    } while (ReadLeInt32(in + 20) != id);
    if (ReadLeInt32(in + 8) != 0 || (in[124 + 1] & 0x80)) return skip("a download request was refused");
  }
  std::vector<std::uint8_t> raw(CommandPackSize, 0);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (auto& pack : packs) {
      if (library)
        library->RoundTrip(pack);
      else
        RoundTrip(session.fd, pack, --id);
    }
    auto t1 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < packs.size(); ++i) RoundTrip(rawFd, raw, --id);
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    peer += std::chrono::duration<double>(t2 - t1).count();
  }
  library.reset();
  close(rawFd);
  const double n = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(packs.size()));
  state.counters["packets_per_s"] = ours > 0 ? n * static_cast<double>(packs.size()) / ours : 0;
  state.counters["raw_tcp_per_s"] = peer > 0 ? n * static_cast<double>(packs.size()) / peer : 0;
  state.counters["s_per_256KiB"] = n > 0 ? ours / n : 0;
  state.counters["vs_raw_tcp"] = ours > 0 ? peer / ours : 0;
}

void BM_LibraryDownload256K(benchmark::State& state) { MeasureDownload(state, true); }
BENCHMARK(BM_LibraryDownload256K)->Unit(benchmark::kMillisecond);
void BM_DirectDownload256K(benchmark::State& state) { MeasureDownload(state, false); }
BENCHMARK(BM_DirectDownload256K)->Unit(benchmark::kMillisecond);

void BM_LibraryRemoteCall(benchmark::State& state) { Measure(state, true, RemoteCallPack); }
BENCHMARK(BM_LibraryRemoteCall)->Unit(benchmark::kMillisecond);
void BM_LibraryMemoryRead248(benchmark::State& state) { Measure(state, true, MemoryReadPack); }
BENCHMARK(BM_LibraryMemoryRead248)->Unit(benchmark::kMillisecond);
void BM_DirectRemoteCall(benchmark::State& state) { Measure(state, false, RemoteCallPack); }
BENCHMARK(BM_DirectRemoteCall)->Unit(benchmark::kMillisecond);
void BM_DirectMemoryRead248(benchmark::State& state) { Measure(state, false, MemoryReadPack); }
BENCHMARK(BM_DirectMemoryRead248)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
