// A raw client of the communication server and an in-process server, for the
// tests that talk to it over loopback.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "support/Waits.h"
#include "commserver/OrvsimMemoryMap.h"
#include "commserver/Server.h"
#include "formats/AppImageHeader.h"
#include "items/Checksums.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MarshallWriter.h"

namespace commserver_test {

// Every wait for the server is bounded by this.
constexpr int kWaitMs = orvtest::kHangMs;

// Where a build for the ORVSIM family places its application image.
constexpr std::uint32_t kAppImageAt = commserver::orvsim::kAppOrigin;

struct Pack {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(CommandPackSize, 0);
  std::vector<std::uint8_t> extended;

  TCommandPack& P() { return *AsCommandPack(bytes.data()); }
  std::int32_t At(std::size_t offset) const { return ReadLeInt32(bytes.data() + offset); }
  void Set(std::size_t offset, std::int32_t value) { WriteLeInt32(bytes.data() + offset, value); }
  std::int32_t Type() const { return At(12); }
  std::int32_t Return() const { return At(8); }
  std::int32_t Id() const { return At(20); }
  std::string Name() const {
    const char* t = reinterpret_cast<const char*>(bytes.data()) + 76;
    return std::string(t, strnlen(t, 32));
  }
  std::vector<std::int32_t> Ints(int count) const {
    TMarshallReader r(bytes.data() + 108, CommandParamsSize);
    std::vector<std::int32_t> v(static_cast<std::size_t>(count));
    for (auto& x : v) r.GetInt(x);
    return v;
  }
  // The reply data of a device response.
  std::vector<std::uint8_t> Data() const {
    const std::int32_t n = At(88);
    if (!extended.empty()) return extended;
    return std::vector<std::uint8_t>(bytes.begin() + 124, bytes.begin() + 124 + std::min(n, 260));
  }
};

// A remote call; `put` writes its parameters.
template <class F>
Pack MakeCall(const char* name, std::int32_t id, F put, std::int32_t priority = 1) {
  Pack p;
  InitCommandPack(p.P(), id, sctRemoteCommand, priority);
  std::memcpy(p.P().commandText, name, strnlen(name, CommandTextSize - 1));
  TMarshallWriter w(p.P().params, CommandParamsSize);
  put(w);
  return p;
}
inline Pack MakeCall(const char* name, std::int32_t id) {
  return MakeCall(name, id, [](TMarshallWriter&) {});
}

// A device command: word (sequence 1, source bit set), parameters, checksum.
inline std::vector<std::uint8_t> DeviceCommand(std::uint8_t command, const std::vector<std::uint8_t>& params,
                                               std::uint8_t sequence = 1) {
  std::vector<std::uint8_t> c(2 + params.size());
  c[0] = command;
  c[1] = static_cast<std::uint8_t>(0x40 | ((sequence & 7) << 3));
  std::copy(params.begin(), params.end(), c.begin() + 2);
  const std::uint16_t sum = ByteSumChecksum(c.data(), static_cast<std::uint32_t>(c.size()));
  c.push_back(static_cast<std::uint8_t>(sum));
  c.push_back(static_cast<std::uint8_t>(sum >> 8));
  return c;
}

// An application image as the target build lays it out: the 256-byte header
// (checksum, CRC of the code, RAM window, entries at the start of the code
// when it goes to `at`) and `codeSize` bytes of code.
inline std::vector<std::uint8_t> MakeAppImage(std::size_t codeSize, std::uint32_t ramStart = 0x20000100,
                                              std::uint32_t ramSize = 0x1000, std::uint16_t sequence = 0,
                                              std::uint8_t seed = 7, std::uint32_t at = kAppImageAt) {
  AppImageHeader h;
  std::memset(&h, 0, sizeof h);
  h.headerSize = 256;
  h.headerVersion = 2;
  h.imageCount = 1;
  (void)h.appName.Set("app1");
  h.appVersion = 3;
  h.programId = 0x1234;
  h.deviceId = 0x2001;
  h.firmwareId = 0x0821;
  h.appRamStart = ramStart;
  h.appRamSize = ramSize;
  h.appAreaStart = at;
  h.startupAddr = at + 256 + 1;
  h.resourceAddr = at + 256 + 1;
  std::vector<std::uint8_t> code(codeSize);
  for (std::size_t i = 0; i < codeSize; ++i) code[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 8));
  h.programCrc = ModbusCrc16(code.data(), static_cast<std::uint32_t>(code.size()));
  // Where a two-area download numbers its image.
  h.Bytes()[100] = static_cast<std::uint8_t>(sequence);
  h.Bytes()[101] = static_cast<std::uint8_t>(sequence >> 8);
  h.headerChecksum = ByteSumChecksum(h.Bytes() + 2, 254);
  std::vector<std::uint8_t> image(256 + code.size());
  std::copy(h.Bytes(), h.Bytes() + 256, image.begin());
  std::copy(code.begin(), code.end(), image.begin() + 256);
  return image;
}

// The standard CRC-16/MODBUS that an activation carries.
inline std::uint16_t ActivationCrc(const std::vector<std::uint8_t>& image) {
  return Swap16(ModbusCrc16(image.data(), static_cast<std::uint32_t>(image.size())));
}

inline void PutLe(std::vector<std::uint8_t>& v, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The device commands of a flash download, in the order the program sends
// them: per block a buffer query, packets of at most 240 bytes and a commit.
// `send` gets each command and returns its reply; the first refusal ends it.
template <class Send>
bool WriteFlash(const std::vector<std::uint8_t>& image, std::uint32_t address, Send send) {
  std::size_t at = 0;
  while (at < image.size()) {
    const std::vector<std::uint8_t> room = send(DeviceCommand(146, {0xFF, 0xFF}));
    if (room.size() != 6 || (room[1] & 0x80)) return false;
    const std::size_t block = std::min<std::size_t>(image.size() - at, room[2] | room[3] << 8);
    for (std::size_t offset = 0; offset < block;) {
      const std::size_t count = std::min<std::size_t>(240, block - offset);
      std::vector<std::uint8_t> packet;
      PutLe(packet, static_cast<std::uint32_t>(offset), 2);
      packet.push_back(static_cast<std::uint8_t>(count));
      packet.insert(packet.end(), image.begin() + static_cast<std::ptrdiff_t>(at + offset),
                    image.begin() + static_cast<std::ptrdiff_t>(at + offset + count));
      if (send(DeviceCommand(146, packet))[1] & 0x80) return false;
      offset += count;
    }
    std::vector<std::uint8_t> commit;
    PutLe(commit, address + static_cast<std::uint32_t>(at), 4);
    PutLe(commit, static_cast<std::uint32_t>(block), 2);
    PutLe(commit, ByteSumChecksum(image.data() + at, static_cast<std::uint32_t>(block)), 2);
    if (send(DeviceCommand(147, commit))[1] & 0x80) return false;
    at += block;
  }
  return true;
}

// The error word of a device's refusal, or -1 when the reply is no refusal.
inline int RefusalOf(const std::vector<std::uint8_t>& reply) {
  if (reply.size() != 6 || !(reply[1] & 0x80)) return -1;
  return (reply[2] | (reply[3] << 8)) & 0x3FFF;
}

inline std::vector<std::uint8_t> ActivateCommand(std::uint32_t address, std::uint32_t length, std::uint16_t crc) {
  std::vector<std::uint8_t> p;
  PutLe(p, address, 4);
  PutLe(p, length, 4);
  PutLe(p, crc, 2);
  return DeviceCommand(165, p);
}

// A short command in mailbox `index`: command 20 with the 32 mailbox bytes.
inline std::vector<std::uint8_t> MailboxCommand(std::uint8_t code, const std::vector<std::uint8_t>& params = {},
                                                int index = 0, bool poll = false) {
  std::vector<std::uint8_t> p;
  PutLe(p, 0x8B00u + 32u * static_cast<std::uint32_t>(index), 2);
  p.push_back(32);
  std::vector<std::uint8_t> box(32, 0);
  box[0] = code;
  if (poll) box[1] = 0x80;
  std::copy(params.begin(), params.end(), box.begin() + 6);
  p.insert(p.end(), box.begin(), box.end());
  return DeviceCommand(20, p);
}

inline std::vector<std::uint8_t> VirtualRead(std::uint32_t address, std::uint8_t length) {
  return DeviceCommand(17, {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8), length});
}

inline std::vector<std::uint8_t> MemoryRead(std::uint32_t address, std::uint8_t length) {
  std::vector<std::uint8_t> p;
  PutLe(p, address, 4);
  p.push_back(length);
  return DeviceCommand(16, p);
}

inline Pack MakeDeviceRequest(std::int32_t id, std::int32_t driver, std::int32_t address, std::int32_t function,
                              const std::vector<std::uint8_t>& data) {
  Pack p;
  InitCommandPack(p.P(), id, sctProtocolCommand, 2);
  p.Set(56, driver);
  p.Set(76, address);
  p.Set(80, function);
  p.Set(88, static_cast<std::int32_t>(data.size()));
  if (data.size() <= 260) {
    if (!data.empty()) std::memcpy(p.bytes.data() + 124, data.data(), data.size());
  } else {
    p.extended = data;
    p.Set(52, static_cast<std::int32_t>(data.size()));
  }
  return p;
}

class RawClient {
 public:
  // `from`: the loopback address the client connects from; `made`: a socket
  // to connect with (another user's), else one of this process's.
  explicit RawClient(int port, std::uint32_t from = INADDR_LOOPBACK, int made = -1) {
    fd_ = made >= 0 ? made : socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    if (from != INADDR_LOOPBACK) {
      sa.sin_addr.s_addr = htonl(from);
      bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawClient() { close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return connected_; }
  int Fd() const { return fd_; }
  bool SendBytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (n) {
      const ssize_t k = send(fd_, p, n, MSG_NOSIGNAL);
      if (k <= 0) return false;
      p += k;
      n -= static_cast<std::size_t>(k);
    }
    return true;
  }
  bool Send(const Pack& pack) {
    return SendBytes(pack.bytes.data(), pack.bytes.size()) &&
           (pack.extended.empty() || SendBytes(pack.extended.data(), pack.extended.size()));
  }
  // Waits up to `ms` for `n` bytes; false on time-out or a closed connection.
  bool ReceiveBytes(std::uint8_t* p, std::size_t n, int ms = kWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd pf{fd_, POLLIN, 0};
      if (poll(&pf, 1, static_cast<int>(left.count())) <= 0) return false;
      const ssize_t k = recv(fd_, p, n, 0);
      if (k <= 0) return false;
      p += k;
      n -= static_cast<std::size_t>(k);
    }
    return true;
  }
  bool Receive(Pack& pack, int ms = kWaitMs) {
    if (!ReceiveBytes(pack.bytes.data(), CommandPackSize, ms)) return false;
    const std::int32_t ext = pack.At(52);
    pack.extended.assign(static_cast<std::size_t>(std::max(ext, 0)), 0);
    return ext <= 0 || ReceiveBytes(pack.extended.data(), pack.extended.size(), ms);
  }
  // Receives packs until one of the transaction id arrives; the others are kept in `skipped`.
  bool ReceiveAnswer(std::int32_t id, Pack& pack, std::vector<Pack>* skipped = nullptr) {
    for (int i = 0; i < 64; ++i) {
      if (!Receive(pack)) return false;
      if (pack.Id() == id) return true;
      if (skipped) skipped->push_back(pack);
    }
    return false;
  }
  // True once the server has closed the connection (within the bounded wait).
  bool ClosedByPeer() {
    std::uint8_t sink[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd pf{fd_, POLLIN, 0};
      if (poll(&pf, 1, 100) <= 0) continue;
      const ssize_t k = recv(fd_, sink, sizeof sink, 0);
      if (k <= 0) return true;
    }
    return false;
  }
  // Reads the greeting: the state report and, when `ready`, the ready call.
  bool SkipGreeting(bool ready = true) {
    Pack p;
    return Receive(p) && p.Type() == sctServerStateReport && (!ready || (Receive(p) && p.Name() == "signalServerReady_"));
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The server's log, written by its thread and read by the test while it runs.
class LockedLog : public std::streambuf {
 public:
  std::string Text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  // Lines of the log from `from` on that hold every one of `parts`.
  std::size_t Count(std::size_t from, std::initializer_list<const char*> parts) {
    const std::string text = Text();
    std::size_t n = 0, at = std::min(from, text.size());
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      bool all = true;
      for (const char* p : parts) all = all && line.find(p) != std::string::npos;
      n += all;
      at = end + 1;
    }
    return n;
  }
  std::size_t Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_.size();
  }

 protected:
  int overflow(int c) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (c != EOF) text_.push_back(static_cast<char>(c));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(s, static_cast<std::size_t>(n));
    return n;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

// A server on free loopback ports, run on its own thread for one test.
class ServerThread {
 public:
  explicit ServerThread(commserver::ServerOptions options = {}) {
    options.port = 0;
    options.udpPort = 0;
    server_ = std::make_unique<commserver::Server>(std::move(options));
    std::string error;
    opened_ = server_->Open(error);
    if (opened_) thread_ = std::thread([this] { server_->Run(); });
  }
  ~ServerThread() {
    server_->Stop();
    if (thread_.joinable()) thread_.join();
  }
  bool Opened() const { return opened_; }
  int Port() const { return server_->TcpPort(); }
  int UdpPort() const { return server_->UdpPort(); }

 private:
  std::unique_ptr<commserver::Server> server_;
  std::thread thread_;
  bool opened_ = false;
};

// A client of the server's device commands over one driver of its own, as
// the program's transport sends them: the driver made and registered, each
// device registered before use. A command that fails answers nothing.
class DeviceClient {
 public:
  explicit DeviceClient(int port) : client_(port) {
    ok_ = client_.SkipGreeting();
    if (!ok_) return;
    const std::vector<std::int32_t> made = Call(MakeCall("CreateDriver:0", --tid_, [](TMarshallWriter& w) {
                                              for (int i = 0; i < 4; ++i) w.PutInt(1);
                                              w.PutString("eth");
                                              w.PutString("");
                                              for (int i = 0; i < 19; ++i) w.PutInt(0);
                                            })).Ints(1);
    ok_ = !made.empty();
    if (!ok_) return;
    driver_ = made[0];
    Call(MakeCall("registerDriver:0", --tid_, [&](TMarshallWriter& w) { w.PutInt(driver_); }));
  }
  bool Ok() const { return ok_; }
  void Register(int device) {
    Call(MakeCall("registerDevice:3", --tid_, [&](TMarshallWriter& w) {
      w.PutInt(driver_);
      w.PutInt(device);
    }));
  }
  std::vector<std::uint8_t> Command(int device, const std::vector<std::uint8_t>& c) {
    const Pack answer = Call(MakeDeviceRequest(--tid_, driver_, device, 28, c));
    return answer.Return() == 0 ? answer.Data() : std::vector<std::uint8_t>();
  }
  // A short command; 0 or the device's error, -1 without an answer.
  int Short(int device, std::uint8_t code, const std::vector<std::uint8_t>& params = {}) {
    std::vector<std::uint8_t> box = Command(device, MailboxCommand(code, params));
    for (int polls = 0; box.size() > 5 && GetLe16(box.data() + 4) == 16 && polls < 50; ++polls)
      box = Command(device, MailboxCommand(code, {}, 0, true));
    return box.size() > 5 ? GetLe16(box.data() + 4) : -1;
  }
  // The status record; zeros without an answer.
  std::vector<std::uint8_t> Status(int device) {
    std::vector<std::uint8_t> r = Command(device, VirtualRead(0x0100, 72));
    return r.size() >= 74 ? std::vector<std::uint8_t>(r.begin() + 2, r.begin() + 74) : std::vector<std::uint8_t>(72, 0);
  }
  // A RAM word; 0xFFFFFFFF without an answer.
  std::uint32_t Word(int device, std::uint32_t address) {
    const std::vector<std::uint8_t> r = Command(device, MemoryRead(address, 4));
    return r.size() >= 6 ? GetLe32(r.data() + 2) : 0xFFFFFFFFu;
  }

 private:
  Pack Call(Pack p) {
    Pack answer;
    if (!client_.Send(p) || !client_.ReceiveAnswer(p.Id(), answer)) ok_ = false;
    return answer;
  }
  RawClient client_;
  std::int32_t tid_ = -10;
  std::int32_t driver_ = 0;
  bool ok_ = false;
};

// A client of the control socket: one line out, one answer line back.
class ControlSocket {
 public:
  explicit ControlSocket(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.data(), std::min(path.size(), sizeof sa.sun_path - 1));
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~ControlSocket() { close(fd_); }
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;
  bool Connected() const { return connected_; }
  // The answer to `line`, or "" when none came within the bounded wait.
  std::string Send(const std::string& line) {
    const std::string out = line + "\n";
    if (send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return "";
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    char c = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd pf{fd_, POLLIN, 0};
      if (poll(&pf, 1, 100) <= 0) continue;
      if (recv(fd_, &c, 1, 0) != 1) return "";
      if (c == '\n') return answer;
      answer += c;
    }
    return "";
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// A loopback UDP socket for the search responder.
class UdpClient {
 public:
  UdpClient() { fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }
  ~UdpClient() { close(fd_); }
  void SendTo(int port, const std::vector<std::uint8_t>& data) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }
  // The next datagram within `ms`, or false.
  bool Receive(std::vector<std::uint8_t>& data, int ms = kWaitMs) {
    pollfd pf{fd_, POLLIN, 0};
    if (poll(&pf, 1, ms) <= 0) return false;
    data.assign(2048, 0);
    const ssize_t n = recv(fd_, data.data(), data.size(), 0);
    if (n < 0) return false;
    data.resize(static_cast<std::size_t>(n));
    return true;
  }

 private:
  int fd_ = -1;
};

}  // namespace commserver_test
