#include "commserver/Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <ostream>
#include <sstream>

#include "commserver/ControlLines.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/SocketOwner.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MarshallWriter.h"

namespace commserver {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// A client that does not read its answers is first no longer read from, and
// closed once even its notices no longer fit.
constexpr std::size_t kOutputPause = 256 * 1024;
constexpr std::size_t kOutputLimit = 4 * 1024 * 1024;

// Offsets of the command request and its response behind the common header.
constexpr std::size_t kOffDriver = 56;
constexpr std::size_t kOffReplyWord = 64;
constexpr std::size_t kOffAddress = 76;
constexpr std::size_t kOffFunction = 80;
constexpr std::size_t kOffDataLength = 88;
constexpr std::size_t kOffData = 124;
constexpr std::size_t kInlineData = 260;

constexpr std::int32_t kInvalidCommand = 20005;
constexpr std::int32_t kDriverLimit = 20001;
constexpr std::int32_t kRefused = 20305;
// "Too many login attempts; connection closed", the program's text.
constexpr std::int32_t kTooManyLogins = 38534;
constexpr std::int32_t kNoDriver = 20325;
constexpr std::int32_t kDeviceOffline = 20385;
constexpr std::int32_t kBadProtocol = 20410;
constexpr std::int32_t kBadLength = 20583;

constexpr std::int32_t kFnDeviceCommand = 28;
constexpr std::int32_t kFnDeviceCommandN4 = 105;
constexpr std::int32_t kProtocolDriver = 4;
constexpr std::int32_t kProtocolModbusRtu = 8;
constexpr std::int32_t kProtocolModbusTcp = 9;
// Operands of a protocol request: Modbus start and quantity, driver address and count.
constexpr std::size_t kOffOperand1 = 92;
constexpr std::size_t kOffOperand2 = 96;
// The device commands of a flash transfer, whose held-back answers come with
// progress reports so that a synchronous caller keeps waiting.
constexpr int kTransferCommands[] = {146, 147, 165};

bool ParseAddress(const std::string& text, in_addr& address) { return inet_pton(AF_INET, text.c_str(), &address) == 1; }

int OpenSocket(int type, const std::string& bindText, int port, int& boundPort, std::string& error) {
  in_addr address{};
  if (!ParseAddress(bindText, address)) {
    error = "not an IPv4 address: " + bindText;
    return -1;
  }
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  const int one = 1;
  if (type == SOCK_STREAM) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  sa.sin_addr = address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      (type == SOCK_STREAM && listen(fd, 64) != 0)) {
    const int bindError = errno;
    error = bindText + ":" + std::to_string(port) + ": " + std::strerror(bindError);
    // Whose the port is tells whether waiting helps: a program of another
    // user keeps it, and the program would reach that one instead of this.
    if (bindError == EADDRINUSE) {
      const bool udp = type != SOCK_STREAM;
      const TSocketOwner holder = ListenerOwner(ntohl(address.s_addr), static_cast<std::uint16_t>(port),
                                                udp ? IPPROTO_UDP : IPPROTO_TCP);
      const std::string option = udp ? "--udp-port" : "--port";
      if (holder.Others())
        error += " (a program of another user, " + UserText(holder.uid) + ", " + (udp ? "holds" : "listens") +
                 " there; start this server with another " + option + (udp ? ")" : " and point the program at it)");
      else if (holder.kind == TSocketOwner::OnThisMachine)
        error += std::string(" (a program of this user's ") + (udp ? "holds" : "listens") + " there already)";
    }
    close(fd);
    return -1;
  }
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  boundPort = ntohs(sa.sin_port);
  return fd;
}

// The method name of a call up to its ":n" suffix; false when the name does
// not end inside its field.
bool MethodName(const std::uint8_t* pack, std::string& name) {
  const char* text = reinterpret_cast<const char*>(pack) + offsetof(TCommandPack, commandText);
  const void* end = std::memchr(text, 0, CommandTextSize);
  if (!end) return false;
  name.assign(text, static_cast<const char*>(end));
  const auto colon = name.find(':');
  if (colon != std::string::npos) name.resize(colon);
  return true;
}

bool SameName(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::int32_t ClampPriority(std::int32_t priority) { return std::clamp(priority, 0, 5); }

std::vector<std::uint8_t> NewPack(std::int32_t transactionId, std::int32_t type, std::int32_t priority) {
  std::vector<std::uint8_t> pack(CommandPackSize, 0);
  InitCommandPack(*AsCommandPack(pack.data()), transactionId, type, priority);
  return pack;
}

// The 25 values of a driver record: four integers, two texts, nineteen
// integers, of which the second after the texts is the application protocol.
std::int32_t ReadDriverRecord(TMarshallReader& reader) {
  std::int32_t v, protocol = 0;
  char text[CommandParamsSize];
  for (int i = 0; i < 4; ++i) reader.GetInt(v);
  reader.GetStringTo(text, sizeof text);
  reader.GetStringTo(text, sizeof text);
  for (int i = 0; i < 19; ++i) {
    reader.GetInt(v);
    if (i == 1) protocol = v;
  }
  return protocol;
}

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

// What a device command asks for, as the log shows it: its code and the
// address and length it names.
std::string DescribeDeviceCommand(const std::uint8_t* data, std::size_t length) {
  const int code = data[0];
  const std::uint8_t* p = data + 2;
  const std::size_t n = length - 4;
  std::string text = "command " + std::to_string(code);
  switch (code) {
    case 16:
    case 17: {
      const std::size_t entry = code == 17 ? 3 : 5;
      if (n == 0 || n % entry) break;
      for (std::size_t at = 0; at < n; at += entry)
        text += std::string(at ? "," : "") + " address " +
                Hex(code == 17 ? GetLe16(p + at) : GetLe32(p + at)) + " length " + std::to_string(p[at + entry - 1]);
      return text;
    }
    case 144:
      if (n >= 5) return text + " address " + Hex(GetLe32(p)) + " length " + std::to_string(p[4]);
      break;
    case 20:
      // A mailbox exchange names the command it carries in its first byte.
      if (n > 3) return text + " address " + Hex(GetLe16(p)) + " length " + std::to_string(p[2]) + " mailbox " +
                        std::to_string(p[3]);
      [[fallthrough]];
    case 145:
      if (n >= 3) return text + " address " + Hex(GetLe16(p)) + " length " + std::to_string(p[2]);
      break;
    case 146:
      if (n == 2) return text + " buffer query";
      if (n >= 3) return text + " offset " + std::to_string(GetLe16(p)) + " length " + std::to_string(p[2]);
      break;
    case 147:
      if (n == 8) return text + " address " + Hex(GetLe32(p)) + " length " + std::to_string(GetLe16(p + 4));
      break;
    case 165:
      if (n == 10) return text + " address " + Hex(GetLe32(p)) + " length " + std::to_string(GetLe32(p + 4));
      break;
    default:
      break;
  }
  return text + " length " + std::to_string(n);
}

// The channel parameters behind the driver id: type, sub-type and the group of
// the channel kind.
void ReadChannel(TMarshallReader& reader) {
  std::int32_t type, subtype, v;
  char text[CommandParamsSize];
  reader.GetInt(type);
  reader.GetInt(subtype);
  if (type == 2) {
    reader.GetInt(v);
    for (int i = 0; i < 3; ++i) reader.GetStringTo(text, sizeof text);
    for (int i = 0; i < 4; ++i) reader.GetInt(v);
  } else {
    for (int i = 0; i < 11; ++i) reader.GetInt(v);
  }
}

}  // namespace

bool ParseAuthFile(const std::string& content, std::vector<std::pair<std::string, std::string>>& credentials,
                   std::string& error) {
  std::istringstream in(content);
  std::string line;
  int number = 0;
  std::vector<std::pair<std::string, std::string>> result;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string user, password, extra;
    if (!(words >> user) || user[0] == '#') continue;
    if (!(words >> password) || (words >> extra)) {
      error = "line " + std::to_string(number) + ": expected \"user password\"";
      return false;
    }
    result.emplace_back(user, password);
  }
  if (result.empty()) {
    error = "no \"user password\" line";
    return false;
  }
  credentials = std::move(result);
  return true;
}

Server::Server(ServerOptions options) : options_(std::move(options)), logins_(options_.loginLimit) {
  stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The identification record names the responder's address; a responder on
  // every address names loopback, the one address every client can reach.
  in_addr address{};
  ParseAddress(options_.udpBind, address);
  std::uint32_t ip = ntohl(address.s_addr);
  if (ip == INADDR_ANY) ip = INADDR_LOOPBACK;
  for (const auto& config : options_.devices) devices_.emplace_back(config, ip);
  for (auto& d : devices_) d.SetLog(options_.log);
  for (auto& d : devices_) d.SetFaults(&faults_);
  LoadDevices();
}

Server::~Server() {
  for (auto& c : connections_)
    if (c->fd >= 0) close(c->fd);
  for (auto& c : controlClients_)
    if (c->fd >= 0) close(c->fd);
  if (listenFd_ >= 0) close(listenFd_);
  if (udpFd_ >= 0) close(udpFd_);
  if (stopFd_ >= 0) close(stopFd_);
  if (controlFd_ >= 0) {
    close(controlFd_);
    if (controlFolder_.IsOpen()) unlinkat(controlFolder_.Descriptor(), controlName_.c_str(), 0);
  }
}

bool Server::Open(std::string& error) {
  if (stopFd_ < 0) {
    error = std::string("eventfd: ") + std::strerror(errno);
    return false;
  }
  listenFd_ = OpenSocket(SOCK_STREAM, options_.bind, options_.port, tcpPort_, error);
  if (listenFd_ < 0) return false;
  udpFd_ = OpenSocket(SOCK_DGRAM, options_.udpBind, options_.udpPort, udpPort_, error);
  if (udpFd_ < 0) return false;
  if (options_.control.empty()) return true;
  // A Unix socket only: the control lines change the model, which no network
  // peer may do. Its folder is walked as a folder a user names is, and the
  // socket made and removed through it: a link or a folder another user
  // swapped in on the way would put the socket, or the removal, elsewhere.
  const std::size_t cut = options_.control.rfind('/');
  const std::string folderPath =
      cut == std::string::npos ? std::string(".") : cut == 0 ? std::string("/") : options_.control.substr(0, cut);
  controlName_ = cut == std::string::npos ? options_.control : options_.control.substr(cut + 1);
  AnsiString replaceable;
  bool lossy = false;
  const AnsiString folderText = FromOsPath(folderPath, &lossy);
  errno = 0;
  THeldFolder folder = lossy ? THeldFolder() : THeldFolder(folderText, replaceable);
  const int walkError = lossy ? ENOENT : errno;
  if (!replaceable.empty()) {
    error = "--control " + options_.control + ": it lies below " + ToOsPath(replaceable) +
            ", which other users may change (a folder, or a link)";
    return false;
  }
  if (!folder.IsOpen() || controlName_.empty() || controlName_ == "." || controlName_ == "..") {
    error = "--control " + options_.control + ": " +
            (walkError == ENOTDIR || walkError == ELOOP ? std::string("its folder is not a folder")
                                                        : std::strerror(walkError != 0 ? walkError : ENOENT));
    return false;
  }
  // Where others may rename what the folder holds, the socket a client
  // meets could be theirs.
  struct stat held {};
  if (fstat(folder.Descriptor(), &held) != 0 || OthersMayReplace(folder.Descriptor(), held)) {
    error = "--control " + options_.control + ": its folder may be changed by other users";
    return false;
  }
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  const std::string through = "/proc/self/fd/" + std::to_string(folder.Descriptor()) + "/" + controlName_;
  if (through.size() >= sizeof sa.sun_path) {
    error = "control socket name too long: " + options_.control;
    return false;
  }
  std::memcpy(sa.sun_path, through.data(), through.size());
  // A socket of this user's left behind by a server that ended without
  // cleaning up is replaced; one a running server listens on is its own, and
  // any other file, or another user's socket, is left alone: each is said as
  // what it is, not as the bind's "in use".
  struct stat st {};
  if (fstatat(folder.Descriptor(), controlName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      const char* what = S_ISDIR(st.st_mode)   ? "a folder"
                         : S_ISLNK(st.st_mode) ? "a link"
                         : S_ISREG(st.st_mode) ? "a file"
                                               : "no socket";
      error = "--control " + options_.control + " is " + what + ", which is left alone: give the path of a socket to make";
      return false;
    }
    if (st.st_uid != geteuid()) {
      error = "--control " + options_.control + " is another user's socket, which is left alone";
      return false;
    }
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    if (probe >= 0) close(probe);
    if (live) {
      error = "--control " + options_.control + " is the control socket of a server that runs";
      return false;
    }
    unlinkat(folder.Descriptor(), controlName_.c_str(), 0);
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // Only the user may connect: the lines set the model, whatever the umask.
  // Nobody can connect before the listen, so the mode is set in between.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      fchmodat(folder.Descriptor(), controlName_.c_str(), 0600, AT_SYMLINK_NOFOLLOW) != 0 || listen(fd, 8) != 0) {
    error = options_.control + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  controlFd_ = fd;
  controlFolder_ = std::move(folder);
  return true;
}

void Server::Stop() {
  const std::uint64_t one = 1;
  if (write(stopFd_, &one, sizeof one) < 0) {
    // Already signalled: the counter is full only after 2^64 - 1 stops.
  }
}

void Server::Run() {
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    fds.push_back({stopFd_, POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
    fds.push_back({udpFd_, POLLIN, 0});
    fds.push_back({controlFd_, static_cast<short>(controlFd_ >= 0 ? POLLIN : 0), 0});
    const std::size_t firstControl = fds.size();
    for (auto& k : controlClients_)
      fds.push_back({k->fd, static_cast<short>(POLLIN | (k->out.empty() ? 0 : POLLOUT)), 0});
    const std::size_t firstConnection = fds.size();
    for (auto& c : connections_) {
      short events = 0;
      if (c->out.size() - c->outStart < kOutputPause) events |= POLLIN;
      if (c->out.size() > c->outStart) events |= POLLOUT;
      fds.push_back({c->fd, events, 0});
    }
    if (poll(fds.data(), fds.size(), NextTimeout(std::chrono::steady_clock::now())) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    // Connections accepted in this round have no entry in `fds` yet.
    const std::size_t polled = connections_.size();
    for (std::size_t i = 0; i < polled; ++i) {
      Connection& c = *connections_[i];
      const short revents = fds[firstConnection + i].revents;
      if (revents & (POLLIN | POLLHUP | POLLERR)) ReadFrom(c);
      if (!c.dead && (revents & POLLOUT)) Flush(c);
    }
    const std::size_t controlPolled = controlClients_.size();
    for (std::size_t i = 0; i < controlPolled; ++i) {
      ControlClient& k = *controlClients_[i];
      const short revents = fds[firstControl + i].revents;
      if (revents & (POLLIN | POLLHUP | POLLERR)) ReadControl(k);
      if (!k.dead && (revents & POLLOUT)) FlushControl(k);
    }
    ServeDelayed(std::chrono::steady_clock::now());
    for (auto& d : devices_) d.RunDueCycles(std::chrono::steady_clock::now());
    // Closed connections leave before new ones count against the limit.
    connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                      [](const std::unique_ptr<Connection>& c) { return c->dead; }),
                       connections_.end());
    controlClients_.erase(std::remove_if(controlClients_.begin(), controlClients_.end(),
                                         [](const std::unique_ptr<ControlClient>& k) { return k->dead; }),
                          controlClients_.end());
    if (fds[1].revents & POLLIN) Accept();
    if (fds[2].revents & POLLIN) ServeDatagrams();
    if (fds[3].revents & POLLIN) AcceptControl();
    if (NextTimeout(std::chrono::steady_clock::now()) == 0) SaveDevices();
  }
  for (auto& c : connections_) Close(*c, "server closing");
  connections_.clear();
  delayed_.clear();
  SaveDevices();
}

int Server::NextTimeout(std::chrono::steady_clock::time_point now) const {
  std::chrono::steady_clock::time_point next = std::chrono::steady_clock::time_point::max();
  for (const auto& d : delayed_) {
    next = std::min(next, d.due);
    if (d.progress) next = std::min(next, d.nextProgress);
  }
  for (const auto& d : devices_) next = std::min(next, d.NextCycle());
  // Device state is written at most twice a second while it keeps changing.
  if (!options_.stateDir.empty())
    for (const auto& d : devices_)
      if (d.Dirty()) next = std::min(next, lastSave_ + std::chrono::milliseconds(500));
  if (next == std::chrono::steady_clock::time_point::max()) return -1;
  if (next <= now) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
  return static_cast<int>(std::min<long long>(ms, 60000));
}

void Server::ServeDelayed(std::chrono::steady_clock::time_point now) {
  for (auto it = delayed_.begin(); it != delayed_.end();) {
    Connection* c = FindConnection(it->connection);
    if (!c || c->dead) {
      it = delayed_.erase(it);
      continue;
    }
    if (now >= it->due) {
      Send(*c, it->pack, it->extended.empty() ? nullptr : it->extended.data(), it->extended.size());
      Flush(*c);
      it = delayed_.erase(it);
      continue;
    }
    if (it->progress && now >= it->nextProgress) {
      auto report = NewPack(ReadLeInt32(it->pack.data() + 20), sctBlockTransferProgressReport,
                            ReadLeInt32(it->pack.data() + 48));
      std::memcpy(report.data() + kOffDriver, it->pack.data() + kOffDriver, 4);
      std::memcpy(report.data() + kOffAddress, it->pack.data() + kOffAddress, 4);
      Send(*c, report);
      Flush(*c);
      it->nextProgress += std::chrono::milliseconds(options_.progressMs);
    }
    ++it;
  }
}

Server::Connection* Server::FindConnection(std::uint64_t id) {
  for (auto& c : connections_)
    if (c->id == id) return c.get();
  return nullptr;
}

namespace {
// Whether the client at the other end has reset its connection already,
// having sent nothing.
bool PeerWasReset(int fd) {
  char byte = 0;
  return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == ECONNRESET;
}
}  // namespace

void Server::Accept() {
  for (;;) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &fromLength, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    const std::uint32_t peer = from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
    // Without a login every client is served as the user: on this machine
    // that is only a program of the user's (or root's), as the kernel tells
    // who made its socket. Another user reaches the port as easily as the
    // user does, and would read and steer the user's devices.
    if (options_.credentials.empty()) {
      const TSocketOwner owner = PeerSocketOwner(fd);
      // A client that reset its connection before it was accepted (a look
      // whether the server listens) has no socket left to tell its owner
      // by: it is gone, and there is nobody to refuse or to log.
      if (!owner.Own() && owner.kind != TSocketOwner::Elsewhere && PeerWasReset(fd)) {
        close(fd);
        continue;
      }
      if (!owner.Own() && owner.kind != TSocketOwner::Elsewhere) {
        // Said once for each user: a stream of their connections fills no log.
        const std::uint64_t who = owner.Others() ? owner.uid : ~std::uint64_t{0};
        if (refusedPeers_.insert(who).second)
          std::cerr << "connection refused: "
                    << (owner.Others() ? "a program of another user (" + UserText(owner.uid) + ")"
                                       : "whose program connects could not be told (" +
                                             std::string(std::strerror(owner.error)) + ")")
                    << " is not served without --auth-file" << std::endl;
        if (options_.log) *options_.log << "connection refused: not this user's\n";
        close(fd);
        continue;
      }
    }
    // Asked only where a login is asked: the kernel is asked who made the socket.
    const TLoginPeer loginPeer = options_.credentials.empty() ? AddressPeer(peer) : LoginPeerOf(fd, peer);
    // A locked-out peer is turned away at the door; the lock-out was logged when it began.
    if (!options_.credentials.empty() && logins_.LockedFor(loginPeer) > std::chrono::steady_clock::duration::zero()) {
      close(fd);
      continue;
    }
    if (connections_.size() >= kMaxConnections) {
      if (options_.log) *options_.log << "connection refused: " << kMaxConnections << " connections open\n";
      close(fd);
      continue;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    connections_.push_back(std::make_unique<Connection>());
    Connection& c = *connections_.back();
    c.fd = fd;
    c.peer = peer;
    c.loginPeer = loginPeer;
    c.id = ++nextConnectionId_;
    Greet(c);
    Flush(c);
  }
}

void Server::Greet(Connection& c) {
  c.authenticated = options_.credentials.empty();
  if (!options_.stateReport) return;
  SendStateReport(c, NextOwnId());
  if (options_.serverState != 1) return;
  std::uint8_t params[CommandParamsSize] = {};
  TMarshallWriter writer(params, sizeof params);
  writer.PutInt(kServerRevision);
  writer.PutInt(static_cast<std::int32_t>(devices_.size()));
  writer.PutInt(options_.credentials.empty() ? 0 : 1);
  SendCall(c, "signalServerReady_", NextOwnId(), 1, 0, 0, params, static_cast<std::size_t>(writer.Position));
}

std::vector<std::uint8_t> Server::ServeBytes(const std::uint8_t* bytes, std::size_t count) {
  Connection c;
  c.immediate = true;
  c.logged = true;
  Greet(c);
  c.in.Append(bytes, count);
  std::vector<std::uint8_t> pack, extended;
  std::string why;
  while (!c.dead) {
    const auto result = c.in.Next(pack, extended, why);
    if (result == PackStream::NeedMore) break;
    if (result == PackStream::Bad) {
      Close(c, why);
      break;
    }
    HandlePack(c, pack, extended);
  }
  return std::move(c.out);
}

std::vector<std::vector<std::uint8_t>> Server::ServeDatagram(const std::uint8_t* bytes, std::size_t count) {
  return AnswerDatagram(devices_, bytes, count);
}

void Server::ServeDatagrams() {
  // A bounded number per round, so a flood of datagrams cannot starve the connections.
  for (int round = 0; round < 64; ++round) {
    std::uint8_t data[1024];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = recvfrom(udpFd_, data, sizeof data, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) > sizeof data) continue;  // longer than any frame: ignored
    for (const auto& reply : AnswerDatagram(devices_, data, static_cast<std::size_t>(n)))
      sendto(udpFd_, reply.data(), reply.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), fromLength);
  }
}

void Server::ReadFrom(Connection& c) {
  std::uint8_t chunk[kReadChunk];
  const ssize_t n = recv(c.fd, chunk, sizeof chunk, 0);
  if (n == 0) return Close(c, "closed by the client");
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    return Close(c, std::string("receive: ") + std::strerror(errno), errno == ECONNRESET);
  }
  LogOpened(c);
  c.in.Append(chunk, static_cast<std::size_t>(n));
  std::vector<std::uint8_t> pack, extended;
  std::string why;
  for (;;) {
    const auto result = c.in.Next(pack, extended, why);
    if (result == PackStream::NeedMore) break;
    if (result == PackStream::Bad) return Close(c, why);
    HandlePack(c, pack, extended);
    if (c.dead) return;
  }
  Flush(c);
}

void Server::Flush(Connection& c) {
  while (c.outStart < c.out.size()) {
    const ssize_t n = send(c.fd, c.out.data() + c.outStart, c.out.size() - c.outStart, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      return Close(c, std::string("send: ") + std::strerror(errno), errno == ECONNRESET || errno == EPIPE);
    }
    c.outStart += static_cast<std::size_t>(n);
  }
  c.out.clear();
  c.outStart = 0;
}

void Server::LogOpened(Connection& c) {
  if (c.logged) return;
  c.logged = true;
  if (options_.log) *options_.log << "connection " << c.id << " opened\n" << c.unloggedSent;
  c.unloggedSent.clear();
}

void Server::Close(Connection& c, const std::string& why, bool reset) {
  if (c.dead) return;
  // A client that sent nothing and reset its connection did nothing to log;
  // any other end is logged, with the opening it had not had yet.
  if (c.logged || !reset) {
    LogOpened(c);
    if (options_.log) *options_.log << "connection " << c.id << " closed: " << why << "\n";
  }
  if (c.fd >= 0) close(c.fd);
  c.fd = -1;
  c.dead = true;
  // The connection's drivers and their devices go with it.
  c.drivers.clear();
}

std::string Server::PackLine(const char* direction, const std::uint8_t* pack) const {
  AnsiString text;
  CommandPackToText(*AsCommandPack(pack), text);
  // The pack's texts are the program's (1252); the log is read as UTF-8.
  return std::string(direction) + ' ' + AnsiToUtf8(text) + '\n';
}

void Server::Log(const char* direction, const std::uint8_t* pack) {
  if (options_.log) *options_.log << PackLine(direction, pack);
}

void Server::Send(Connection& c, const std::vector<std::uint8_t>& pack, const std::uint8_t* extended,
                  std::size_t extendedLength) {
  if (c.dead) return;
  if (!c.logged) {
    if (options_.log) c.unloggedSent += PackLine(">", pack.data());
  } else {
    Log(">", pack.data());
  }
  if (c.out.size() - c.outStart + pack.size() + extendedLength > kOutputLimit)
    return Close(c, "the client does not read its answers");
  c.out.insert(c.out.end(), pack.begin(), pack.end());
  if (extendedLength) c.out.insert(c.out.end(), extended, extended + extendedLength);
}

std::int32_t Server::NextOwnId() {
  // Positive, so that no pack of ours matches a request of the program's (its ids are negative).
  ownId_ = ownId_ == INT32_MAX ? 1 : ownId_ + 1;
  return ownId_;
}

void Server::SendStateReport(Connection& c, std::int32_t transactionId) {
  auto pack = NewPack(transactionId, sctServerStateReport, 0);
  SetPackStateValue(*AsCommandPack(pack.data()), 0, options_.serverState);
  Send(c, pack);
}

std::vector<std::uint8_t> Server::CallPack(const std::string& name, std::int32_t transactionId, std::int32_t priority,
                                           std::int32_t returnCode, std::int32_t driver, const std::uint8_t* params,
                                           std::size_t paramsLength) {
  auto pack = NewPack(transactionId, sctRemoteCommand, ClampPriority(priority));
  TCommandPack& p = *AsCommandPack(pack.data());
  p.returnCode = returnCode;
  p.driver = driver;
  std::memcpy(p.commandText, name.data(), std::min<std::size_t>(name.size(), CommandTextSize - 1));
  if (paramsLength) std::memcpy(p.params, params, std::min<std::size_t>(paramsLength, CommandParamsSize));
  return pack;
}

std::int32_t Server::Login(Connection& c, TMarshallReader& reader, std::chrono::steady_clock::duration& holdFor,
                           bool& close) {
  char user[CommandParamsSize], password[CommandParamsSize];
  reader.GetStringTo(user, sizeof user);
  reader.GetStringTo(password, sizeof password);
  // Without credentials there is nothing to refuse.
  if (options_.credentials.empty()) return 0;
  // No guess from a locked-out address is checked, the right one included.
  if (logins_.LockedFor(c.loginPeer) > std::chrono::steady_clock::duration::zero()) {
    close = true;
    return kTooManyLogins;
  }
  // The pack's texts are the program's (Windows-1252), the file's lines
  // UTF-8: compared as bytes, no account with a letter beyond ASCII matched.
  const std::string givenUser = AnsiToUtf8(AnsiString(user, strnlen(user, sizeof user)));
  const std::string givenPassword = AnsiToUtf8(AnsiString(password, strnlen(password, sizeof password)));
  const bool known = std::any_of(options_.credentials.begin(), options_.credentials.end(), [&](const auto& e) {
    return e.first == givenUser && e.second == givenPassword;
  });
  if (known) {
    logins_.Succeeded(c.loginPeer);
    c.authenticated = true;
    return 0;
  }
  const TLoginLimiter::Failure failure = logins_.Failed(c.loginPeer);
  holdFor = failure.lockout;
  if (failure.lockout > std::chrono::steady_clock::duration::zero() && options_.log) {
    *options_.log << "logins from " << LoginPeerText(c.loginPeer) << " refused for "
                  << std::chrono::ceil<std::chrono::seconds>(failure.lockout).count() << " s after "
                  << failure.failures << " failed attempts\n";
  }
  return kRefused;
}

void Server::SendCall(Connection& c, const std::string& name, std::int32_t transactionId, std::int32_t priority,
                      std::int32_t returnCode, std::int32_t driver, const std::uint8_t* params,
                      std::size_t paramsLength, const std::vector<std::uint8_t>* extended) {
  auto pack = CallPack(name, transactionId, priority, returnCode, driver, params, paramsLength);
  TCommandPack& p = *AsCommandPack(pack.data());
  if (extended && !extended->empty()) {
    p.extendedLength = static_cast<std::int32_t>(extended->size());
    Send(c, pack, extended->data(), extended->size());
  } else {
    Send(c, pack);
  }
}

Device* Server::FindDevice(std::int32_t address) {
  for (auto& d : devices_)
    if (d.Address() == address) return &d;
  // A module behind a device that forwards the address to its cluster.
  for (auto& d : devices_)
    if (d.ForwardsTo(address)) return &d;
  return nullptr;
}

void Server::HandlePack(Connection& c, std::vector<std::uint8_t>& pack, const std::vector<std::uint8_t>& extended) {
  Log("<", pack.data());
  const std::int32_t type = ReadLeInt32(pack.data() + 12);
  switch (type) {
    case sctRemoteCommand:
      return HandleCall(c, pack, extended);
    case sctProtocolCommand:
      return HandleDeviceRequest(c, pack, extended);
    case sctGetConnectionStateReport:
      return SendStateReport(c, ReadLeInt32(pack.data() + 20));
    default:
      if (options_.log) *options_.log << "dropped: command type " << type << " is not served\n";
  }
}

void Server::HandleCall(Connection& c, const std::vector<std::uint8_t>& pack,
                        const std::vector<std::uint8_t>& extended) {
  const TCommandPack& request = *AsCommandPack(pack.data());
  std::string name;
  if (!MethodName(pack.data(), name)) {
    if (options_.log) *options_.log << "dropped: method name without end\n";
    return;
  }
  if (c.authenticated && HandleItemCall(c, name, pack, extended)) return;
  // Room for the underscore and the terminator.
  const std::string answerName = name.substr(0, CommandTextSize - 2) + "_";
  const std::int32_t id = request.transactionId;
  const std::int32_t priority = request.priority;
  TMarshallReader reader(request.params, CommandParamsSize);
  std::uint8_t answer[CommandParamsSize] = {};
  TMarshallWriter writer(answer, sizeof answer);
  std::int32_t result = 0;
  // Notices go out after the answer: (driver, values).
  std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> notices;
  const char* noticeName = nullptr;

  std::chrono::steady_clock::duration holdFor{};
  bool closeAfter = false;

  try {
    if (SameName(name, "AS?")) {
      result = Login(c, reader, holdFor, closeAfter);
    } else if (!c.authenticated) {
      result = kRefused;
    } else if (SameName(name, "CreateDriver")) {
      const std::int32_t protocol = ReadDriverRecord(reader);
      if (c.drivers.size() >= kMaxDriversPerConnection) {
        result = kDriverLimit;
      } else {
        nextDriverId_ = nextDriverId_ == INT32_MAX ? 1 : nextDriverId_ + 1;
        Driver& d = c.drivers[nextDriverId_];
        d.protocol = protocol;
        d.record.assign(request.params, request.params + reader.Position);
        writer.PutInt(nextDriverId_);
      }
    } else {
      struct Served { const char* name; bool withChannel; bool withDevice; };
      static const Served kServed[] = {
          {"createDriverChannelParameters", true, false}, {"registerDriver", false, false},
          {"unregisterDriver", false, false},             {"RemoveDriver", false, false},
          {"getDriverParameters", false, false},          {"registerDevice", false, true},
          {"unregisterDevice", false, true}};
      const Served* served = nullptr;
      for (const auto& s : kServed)
        if (SameName(name, s.name)) served = &s;
      if (!served) {
        result = kInvalidCommand;
      } else {
        std::int32_t driverId = 0, address = 0;
        reader.GetInt(driverId);
        if (served->withChannel) ReadChannel(reader);
        if (served->withDevice) reader.GetInt(address);
        auto it = c.drivers.find(driverId);
        if (it == c.drivers.end()) {
          result = kNoDriver;
        } else if (SameName(name, "registerDriver")) {
          it->second.registered = true;
          noticeName = "DriverStateNotify_";
          notices.push_back({driverId, {driverId, kDriverRunning}});
        } else if (SameName(name, "unregisterDriver")) {
          it->second.registered = false;
        } else if (SameName(name, "RemoveDriver")) {
          c.drivers.erase(it);
        } else if (SameName(name, "getDriverParameters")) {
          const auto& record = it->second.record;
          std::memcpy(answer, record.data(), record.size());
        } else if (SameName(name, "registerDevice")) {
          auto& devices = it->second.devices;
          if (!devices.count(address) && devices.size() >= kMaxDevicesPerDriver) {
            result = kDriverLimit;
          } else {
            devices.insert(address);
            noticeName = "DeviceStateNotify_";
            notices.push_back({driverId, {driverId, address, FindDevice(address) ? kDeviceOnline : kDeviceFailed}});
          }
        } else if (SameName(name, "unregisterDevice")) {
          it->second.devices.erase(address);
          noticeName = "DeviceStateNotify_";
          notices.push_back({driverId, {driverId, address, kDeviceGone}});
        }
      }
    }
  } catch (const MarshallException& e) {
    result = e.Code;
    notices.clear();
  }
  if (result != 0) std::memset(answer, 0, sizeof answer);
  if (holdFor > std::chrono::steady_clock::duration::zero() && !c.immediate) {
    const auto now = std::chrono::steady_clock::now();
    delayed_.push_back({c.id, now + holdFor, now, false, CallPack(answerName, id, priority, result, 0, answer, sizeof answer), {}});
    return;
  }
  SendCall(c, answerName, id, priority, result, 0, answer, sizeof answer);
  if (closeAfter) {
    Flush(c);
    return Close(c, "logins from its address are locked out");
  }
  for (const auto& [driver, values] : notices) {
    std::uint8_t params[CommandParamsSize] = {};
    TMarshallWriter notice(params, sizeof params);
    for (std::int32_t v : values) notice.PutInt(v);
    SendCall(c, noticeName, NextOwnId(), 1, 0, driver, params, static_cast<std::size_t>(notice.Position));
  }
}

void Server::HandleDeviceRequest(Connection& c, const std::vector<std::uint8_t>& pack,
                                 const std::vector<std::uint8_t>& extended) {
  const std::uint8_t* p = pack.data();
  const std::int32_t driverId = ReadLeInt32(p + kOffDriver);
  const std::int32_t address = ReadLeInt32(p + kOffAddress);
  const std::int32_t function = ReadLeInt32(p + kOffFunction);
  const std::int32_t dataLength = ReadLeInt32(p + kOffDataLength);
  const std::int32_t operand1 = ReadLeInt32(p + kOffOperand1);
  const std::int32_t operand2 = ReadLeInt32(p + kOffOperand2);
  // The data are inline unless extended data came with the request; either
  // way the stated length must fit in what arrived.
  const std::uint8_t* data = extended.empty() ? p + kOffData : extended.data();
  const std::size_t room = extended.empty() ? kInlineData : extended.size();
  const bool lengthFits = dataLength >= 0 && static_cast<std::size_t>(dataLength) <= room;
  const std::size_t length = lengthFits ? static_cast<std::size_t>(dataLength) : 0;

  std::int32_t result = 0;
  std::vector<std::uint8_t> reply;
  // The code that the control lines name: the device command's number, or the function code.
  int code = -1;
  bool transfer = false;
  Device* device = nullptr;
  // The texts are built only for a log: they would cost every request otherwise.
  auto logRequest = [&](const auto& describe) {
    if (options_.log)
      *options_.log << "request connection " << c.id << " device " << address << " " << describe() << "\n";
  };
  const auto driver = c.drivers.find(driverId);
  if (!c.authenticated) {
    result = kRefused;
  } else if (driver == c.drivers.end() || !driver->second.registered) {
    result = kNoDriver;
  } else if (!driver->second.devices.count(address) || !(device = FindDevice(address))) {
    result = kDeviceOffline;
  } else if (function == kFnDeviceCommand || function == kFnDeviceCommandN4) {
    result = lengthFits ? CheckDeviceCommand(data, length) : kBadLength;
    if (result == 0) {
      code = data[0];
      transfer = std::find(std::begin(kTransferCommands), std::end(kTransferCommands), code) !=
                 std::end(kTransferCommands);
      logRequest([&] { return DescribeDeviceCommand(data, length); });
      reply = device->Execute(data, length);
    }
  } else if (function >= 1 && function <= 16) {
    const std::int32_t protocol = driver->second.protocol;
    if (protocol != kProtocolModbusRtu && protocol != kProtocolModbusTcp) {
      result = kBadProtocol;
    } else if (!lengthFits) {
      result = kBadLength;
    } else {
      code = function;
      logRequest([&] {
        return "modbus " + std::to_string(function) + " start " + std::to_string(operand1) + " quantity " +
               std::to_string(operand2);
      });
      result = device->ExecuteModbus(function, operand1, operand2, data, length, reply);
    }
  } else if (function >= 130 && function <= 152) {
    if (driver->second.protocol != kProtocolDriver) {
      result = kBadProtocol;
    } else if (!lengthFits) {
      result = kBadLength;
    } else {
      code = function;
      logRequest([&] {
        return "function " + std::to_string(function) + " operands " + std::to_string(operand1) + " " +
               std::to_string(operand2) + " length " + std::to_string(length);
      });
      result = device->ExecuteDriverFunction(function, operand1, operand2, data, length, reply);
    }
  } else {
    result = kBadProtocol;
  }
  if (result != 0) reply.clear();

  auto answer = NewPack(ReadLeInt32(p + 20), sctProtocolResponse, ClampPriority(ReadLeInt32(p + 48)));
  std::uint8_t* a = answer.data();
  WriteLeInt32(a + 8, result);
  WriteLeInt32(a + kOffDriver, driverId);
  WriteLeInt32(a + kOffReplyWord, 0);
  WriteLeInt32(a + kOffAddress, address);
  WriteLeInt32(a + kOffFunction, function);
  WriteLeInt32(a + kOffDataLength, static_cast<std::int32_t>(reply.size()));
  std::vector<std::uint8_t> out;
  if (reply.size() <= kInlineData) {
    if (!reply.empty()) std::memcpy(a + kOffData, reply.data(), reply.size());
  } else {
    WriteLeInt32(a + 52, static_cast<std::int32_t>(reply.size()));
    out = std::move(reply);
  }

  if (code >= 0 && faults_.TakeNoAnswer(code)) {
    logRequest([] { return std::string("answer dropped"); });
    return;
  }
  const int delay = code >= 0 && !c.immediate ? faults_.DelayOf(code) : 0;
  if (delay > 0) {
    const auto now = std::chrono::steady_clock::now();
    const bool progress = transfer && options_.progressMs > 0;
    delayed_.push_back({c.id, now + std::chrono::milliseconds(delay),
                        now + std::chrono::milliseconds(std::max(options_.progressMs, 1)), progress, std::move(answer),
                        std::move(out)});
    return;
  }
  Send(c, answer, out.empty() ? nullptr : out.data(), out.size());
}

}  // namespace commserver
