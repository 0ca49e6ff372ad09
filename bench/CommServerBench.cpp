// Round trips to the communication server over loopback: remote calls,
// 248-byte memory reads and a whole 256 KiB application download (buffer
// queries, 240-byte packets, sector commits, the activation), through the
// program's transport library and straight from a socket, each run beside a
// plain TCP echo of as many 384-byte packs in the same iteration.
// "vs_raw_tcp" is the raw echo's time over ours (1.0 = as fast as a bare
// ping-pong; the machines are shared, so only same-run ratios compare).
#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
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

bool SendFull(int fd, const std::uint8_t* p, std::size_t n) {
  while (n) {
    const ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// Sends a pack and reads packs until the one with its transaction id, into
// `answer`; false when the connection failed either way.
bool RoundTrip(int fd, std::vector<std::uint8_t>& pack, std::int32_t id, std::uint8_t* answer) {
  WriteLeInt32(pack.data() + 20, id);
  if (!SendFull(fd, pack.data(), pack.size())) return false;
  do {
    if (!ReadFull(fd, answer, CommandPackSize)) return false;
  } while (ReadLeInt32(answer + 20) != id);
  return true;
}

// What the server answered to a request: 0, its return code, or for a device
// command the device's refusal (its reply's error bit) as -1.
std::int32_t AnswerCode(const std::uint8_t* request, const std::uint8_t* answer) {
  if (const std::int32_t code = ReadLeInt32(answer + 8)) return code;
  if (ReadLeInt32(request + 12) == sctProtocolCommand && (answer[124 + 1] & 0x80)) return -1;
  return 0;
}

// A run that fails times nothing: it says why and the program fails.
void Failed(benchmark::State& state, const std::string& why) { state.SkipWithError(why.c_str()); }

// A driver of one connection, with device 255 registered to it, made by
// `exchange` (a request's pack in, its answer out; false when the connection
// failed). The driver's id, 0 after a failure, whose reason goes to `why`.
template <class Exchange>
std::int32_t RegisterDriverAndDevice(Exchange exchange, std::string& why) {
  std::int32_t id = -2;
  auto call = [&](const char* name, auto put, std::uint8_t* answer) {
    std::vector<std::uint8_t> pack(CommandPackSize, 0);
    InitCommandPack(*AsCommandPack(pack.data()), id, sctRemoteCommand, 1);
    std::memcpy(pack.data() + 76, name, std::strlen(name));
    TMarshallWriter w(pack.data() + 108, CommandParamsSize);
    put(w);
    --id;
    if (!exchange(pack, answer)) return why = std::string(name) + ": no answer", false;
    if (const std::int32_t code = AnswerCode(pack.data(), answer))
      return why = std::string(name) + " answered " + std::to_string(code), false;
    return true;
  };
  std::uint8_t answer[CommandPackSize];
  if (!call("CreateDriver:0", [](TMarshallWriter& w) {
        for (int i = 0; i < 4; ++i) w.PutInt(i == 0 ? 2 : 0);
        w.PutString("bench");
        w.PutString("");
        for (int i = 0; i < 19; ++i) w.PutInt(i == 0 ? 10 : 0);
      }, answer))
    return 0;
  std::int32_t driver = 0;
  TMarshallReader(answer + 108, CommandParamsSize).GetInt(driver);
  if (!call("registerDriver:0", [&](TMarshallWriter& w) { w.PutInt(driver); }, answer) ||
      !call("registerDevice:3", [&](TMarshallWriter& w) { w.PutInt(driver); w.PutInt(255); }, answer))
    return 0;
  return driver;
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
    // Without a loopback (a container's network namespace) the listen would
    // bind a port of every address, which nobody here reaches: the echo is
    // none, and its accept would wait for ever.
    if (listenFd < 0 || bind(listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listenFd, 1) != 0)
      return;
    socklen_t len = sizeof sa;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    thread = std::thread([this] {
      const int fd = accept(listenFd, nullptr, nullptr);
      if (fd < 0) return;
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::uint8_t pack[CommandPackSize];
      while (ReadFull(fd, pack, sizeof pack) && SendFull(fd, pack, sizeof pack)) {
      }
      close(fd);
    });
  }
  ~RawEcho() {
    // An accept still waiting (the benchmark failed before it connected) ends.
    if (listenFd >= 0) shutdown(listenFd, SHUT_RDWR);
    if (thread.joinable()) thread.join();
    if (listenFd >= 0) close(listenFd);
  }
};

// The server on its own thread, one client with a registered driver and
// device 255; `why` says what failed when `driver` is 0.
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
  std::string why;

  ServerSession() {
    std::string error;
    if (!server.Open(error)) {
      why = "the server did not open: " + error;
      return;
    }
    thread = std::thread([this] { server.Run(); });
    fd = ConnectTo(server.TcpPort());
    driver = RegisterDriverAndDevice(
        [&](std::vector<std::uint8_t>& pack, std::uint8_t* answer) {
          return RoundTrip(fd, pack, ReadLeInt32(pack.data() + 20), answer);
        },
        why);
  }
  ~ServerSession() {
    if (fd >= 0) close(fd);
    server.Stop();
    if (thread.joinable()) thread.join();
  }
};

// The library's side: a transport connected to the session's server, with
// a driver and device 255 of its own connection, as the program registers
// them before it sends a device anything; `why` says what failed when
// `driver` is 0.
struct LibrarySide {
  TZelManager manager;
  TZelTransport* transport = nullptr;
  std::int32_t driver = 0;
  std::string why;
  static std::int32_t Ignore(void*, PoolMessage*) { return 0; }
  explicit LibrarySide(int port) {
    manager.CreateMessagesManager(6, 2000, "ZelTransport_Pool");
    transport = static_cast<TZelTransport*>(manager.CreateTransport(&Ignore, this, "bench"));
    ServerRecord record;
    std::memset(&record, 0, sizeof record);
    record.ipHost.Set("127.0.0.1");
    record.port = static_cast<std::uint16_t>(port);
    record.timeout = 10000;
    transport->Connect(&record);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (transport->GetConnectionState() != 7 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (transport->GetConnectionState() != 7) {
      why = "the library did not connect";
      return;
    }
    driver = RegisterDriverAndDevice([this](std::vector<std::uint8_t>& pack, std::uint8_t* answer) {
      return Exchange(pack, answer) >= 0;
    }, why);
  }
  ~LibrarySide() { transport->Release(); }
  // One synchronous request carrying the pack's bytes from offset 56 on; its
  // answer into `answer`. 0, or the request's failure (-2 when no message
  // or answer came at all).
  std::int32_t Exchange(const std::vector<std::uint8_t>& pack, std::uint8_t* answer) {
    PoolMessage* m = transport->NewSocketMessage(ReadLeInt32(pack.data() + 12), ReadLeInt32(pack.data() + 48));
    if (!m) return -2;
    std::memcpy(static_cast<std::uint8_t*>(m->Payload()) + 56, pack.data() + 56, CommandPackSize - 56);
    PoolMessage* reply = nullptr;
    const std::int32_t r = transport->SyncRequest(m, &reply);
    if (reply) {
      std::memcpy(answer, reply->Payload(), CommandPackSize);
      transport->ReleaseSocketMessage(reply);
    }
    transport->ReleaseSocketMessage(m);
    return reply ? 0 : r != 0 ? r : -2;
  }
  // The request's answer code (AnswerCode), or the request's own failure.
  std::int32_t RoundTrip(const std::vector<std::uint8_t>& pack) {
    std::uint8_t answer[CommandPackSize];
    const std::int32_t r = Exchange(pack, answer);
    return r != 0 ? r : AnswerCode(pack.data(), answer);
  }
};

// The session's connection, or the library's when there is one: a request's
// answer code, -2 when the connection itself failed.
std::int32_t Request(ServerSession& session, LibrarySide* library, std::vector<std::uint8_t>& pack,
                     std::int32_t& id) {
  if (library) return library->RoundTrip(pack);
  std::uint8_t answer[CommandPackSize];
  return RoundTrip(session.fd, pack, --id, answer) ? AnswerCode(pack.data(), answer) : -2;
}

// The driver requests go to: the library connection's or the session's; 0
// (the benchmark failed with the reason) when it has none.
std::int32_t DriverFor(benchmark::State& state, ServerSession& session, LibrarySide* library) {
  if (session.driver == 0) return Failed(state, "the session: " + session.why), 0;
  if (library && library->driver == 0) return Failed(state, "the library's connection: " + library->why), 0;
  return library ? library->driver : session.driver;
}

template <class Prepare>
void Measure(benchmark::State& state, bool throughLibrary, Prepare prepare) {
  ServerSession session;
  RawEcho echo;
  const int rawFd = ConnectTo(echo.port);
  std::unique_ptr<LibrarySide> library;
  if (throughLibrary) library = std::make_unique<LibrarySide>(session.server.TcpPort());
  // The echo's end waits for its connection to close.
  auto end = [&] {
    library.reset();
    close(rawFd);
  };
  const std::int32_t driver = DriverFor(state, session, library.get());
  if (driver == 0) return end();
  if (echo.port == 0) return end(), Failed(state, "no loopback for the peer's echo");
  std::vector<std::uint8_t> pack = prepare(driver);
  std::vector<std::uint8_t> raw(CommandPackSize, 0);
  std::uint8_t echoed[CommandPackSize];
  double ours = 0, peer = 0;
  std::int32_t id = -10;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i)
      if (const std::int32_t code = Request(session, library.get(), pack, id); code != 0)
        return end(), Failed(state, "a request answered " + std::to_string(code));
    auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i)
      if (!RoundTrip(rawFd, raw, --id, echoed)) return end(), Failed(state, "the peer's echo failed");
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    peer += std::chrono::duration<double>(t2 - t1).count();
  }
  end();
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["round_trips_per_s"] = ours > 0 ? state.iterations() * kBatch / ours : 0;
  state.counters["raw_tcp_per_s"] = peer > 0 ? state.iterations() * kBatch / peer : 0;
  state.counters["vs_raw_tcp"] = ours > 0 ? peer / ours : 0;
}

std::vector<std::uint8_t> RemoteCallPack(std::int32_t driver) {
  std::vector<std::uint8_t> pack(CommandPackSize, 0);
  InitCommandPack(*AsCommandPack(pack.data()), -5, sctRemoteCommand, 1);
  std::memcpy(pack.data() + 76, "getDriverParameters:0", 21);
  TMarshallWriter w(pack.data() + 108, CommandParamsSize);
  w.PutInt(driver);
  return pack;
}

std::vector<std::uint8_t> MemoryReadPack(std::int32_t driver) {
  std::vector<std::uint8_t> pack(CommandPackSize, 0);
  InitCommandPack(*AsCommandPack(pack.data()), -5, sctProtocolCommand, 2);
  WriteLeInt32(pack.data() + 56, driver);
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
  // The echo's end waits for its connection to close.
  auto end = [&] {
    library.reset();
    close(rawFd);
  };
  const std::int32_t driver = DriverFor(state, session, library.get());
  if (driver == 0) return end();
  if (echo.port == 0) return end(), Failed(state, "no loopback for the peer's echo");
  auto packs = DownloadPacks(driver);
  std::int32_t id = -10;
  std::vector<std::uint8_t> raw(CommandPackSize, 0);
  std::uint8_t echoed[CommandPackSize];
  double ours = 0, peer = 0;
  // Every request of every download is taken, or nothing is timed.
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < packs.size(); ++i)
      if (const std::int32_t code = Request(session, library.get(), packs[i], id); code != 0)
        return end(), Failed(state, "download request " + std::to_string(i) + " answered " + std::to_string(code));
    auto t1 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < packs.size(); ++i)
      if (!RoundTrip(rawFd, raw, --id, echoed)) return end(), Failed(state, "the peer's echo failed");
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    peer += std::chrono::duration<double>(t2 - t1).count();
  }
  end();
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

ORV_BENCHMARK_MAIN()
