// The communication server: one poll loop over the listening socket, the
// client connections, the search responder's UDP socket, the control socket
// and a stop event, with timers for delayed answers, progress reports and
// saving the device state.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commserver/DeviceModel.h"
#include "commserver/PackStream.h"
#include "sys/FileUtils.h"
#include "sys/LoginLimiter.h"

class TMarshallReader;

namespace commserver {

constexpr std::size_t kMaxConnections = 64;
constexpr std::size_t kMaxDriversPerConnection = 32;
constexpr std::size_t kMaxDevicesPerDriver = 256;
// The two values the server puts first in "signalServerReady_": the revision of
// its protocol and the number of devices of its model.
constexpr std::int32_t kServerRevision = 1;
// The state that "DriverStateNotify_" reports for a registered driver: running.
constexpr std::int32_t kDriverRunning = 1;
constexpr std::int32_t kDeviceOnline = 3;
constexpr std::int32_t kDeviceFailed = 4;
constexpr std::int32_t kDeviceGone = 0;

struct ServerOptions {
  std::string bind = "127.0.0.1";
  int port = 4500;
  std::string udpBind = "127.0.0.1";
  int udpPort = 65528;
  // "user password" pairs; a non-empty list makes the server ask for them.
  std::vector<std::pair<std::string, std::string>> credentials;
  // Failed logins per peer (a local program's user, another computer's
  // address): growing lock-outs, as the program's own listen port has them.
  LoginLimitPolicy loginLimit;
  std::int32_t serverState = 1;
  bool stateReport = true;
  std::vector<DeviceConfig> devices = std::vector<DeviceConfig>(1);
  std::ostream* log = nullptr;
  // A Unix socket for line commands that set the model from outside; none when empty.
  std::string control;
  // The interval of the progress reports sent while a slow transfer command
  // is held back; 0 sends none.
  int progressMs = 1000;
  // Item documents by item path, files for "GetRemoteFile", and the device
  // state kept across restarts; each unused when empty.
  std::string itemsDir;
  std::string filesDir;
  std::string stateDir;
};

// Reads an authentication file: "user password" per line, '#' comments.
bool ParseAuthFile(const std::string& content, std::vector<std::pair<std::string, std::string>>& credentials,
                   std::string& error);

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens; false with `error` set when a socket cannot be had.
  bool Open(std::string& error);
  int TcpPort() const { return tcpPort_; }
  int UdpPort() const { return udpPort_; }
  // Serves until Stop(); closes every connection before it returns.
  void Run();
  // Safe from any thread and from a signal handler.
  void Stop();

  // Serves one connection's incoming bytes without sockets and returns all
  // that the server sends on it (greeting included): the whole receive path
  // in one call, for fuzzing. Needs no Open().
  std::vector<std::uint8_t> ServeBytes(const std::uint8_t* bytes, std::size_t count);
  // The search responder's replies to one datagram, without sockets.
  std::vector<std::vector<std::uint8_t>> ServeDatagram(const std::uint8_t* bytes, std::size_t count);
  // Applies one control line and returns its answer ("ok" or "error ...").
  // Only on the thread that runs Run(), or while Run() is not running.
  std::string Control(const std::string& line);

 private:
  struct Driver {
    std::vector<std::uint8_t> record;  // the 25 values as received
    std::int32_t protocol = 0;         // 4 the driver protocol, 8 and 9 Modbus
    bool registered = false;
    std::set<std::int32_t> devices;
  };
  struct Connection {
    std::uint64_t id = 0;
    int fd = -1;
    std::uint32_t peer = 0;  // IPv4, host order; 0 without a socket
    TLoginPeer loginPeer = 0;  // whom its failed logins count against
    PackStream in;
    std::vector<std::uint8_t> out;
    std::size_t outStart = 0;
    bool authenticated = false;
    bool dead = false;
    // Whether the connection is in the log: from the client's first bytes,
    // or at its close. A connect that sends nothing and is reset (the
    // program's look, every few seconds, whether the server still listens)
    // is never logged, lest it bury what the clients did.
    bool logged = false;
    // What the server sent before that (its greeting), logged with the opening.
    std::string unloggedSent;
    // Served without sockets: answers go out at once, never held back.
    bool immediate = false;
    std::map<std::int32_t, Driver> drivers;
  };
  // An answer held back by a "delay" line, with the progress reports due meanwhile.
  struct Delayed {
    std::uint64_t connection;
    std::chrono::steady_clock::time_point due, nextProgress;
    bool progress;
    std::vector<std::uint8_t> pack, extended;
  };
  struct ControlClient {
    int fd = -1;
    std::string in, out;
    bool dead = false;
    // The rest of a refused overlong line is still arriving.
    bool discarding = false;
  };

  void Accept();
  void Greet(Connection& c);
  void ServeDatagrams();
  void ReadFrom(Connection& c);
  void Flush(Connection& c);
  // `reset`: the client reset the connection.
  void Close(Connection& c, const std::string& why, bool reset = false);
  void LogOpened(Connection& c);
  void HandlePack(Connection& c, std::vector<std::uint8_t>& pack, const std::vector<std::uint8_t>& extended);
  void HandleCall(Connection& c, const std::vector<std::uint8_t>& pack, const std::vector<std::uint8_t>& extended);
  // The item and file calls; false when `name` is none of them.
  bool HandleItemCall(Connection& c, const std::string& name, const std::vector<std::uint8_t>& pack,
                      const std::vector<std::uint8_t>& extended);
  void HandleDeviceRequest(Connection& c, const std::vector<std::uint8_t>& pack,
                           const std::vector<std::uint8_t>& extended);
  void Send(Connection& c, const std::vector<std::uint8_t>& pack, const std::uint8_t* extended = nullptr,
            std::size_t extendedLength = 0);
  void SendStateReport(Connection& c, std::int32_t transactionId);
  void SendCall(Connection& c, const std::string& name, std::int32_t transactionId, std::int32_t priority,
                std::int32_t returnCode, std::int32_t driver, const std::uint8_t* params, std::size_t paramsLength,
                const std::vector<std::uint8_t>* extended = nullptr);
  static std::vector<std::uint8_t> CallPack(const std::string& name, std::int32_t transactionId, std::int32_t priority,
                                            std::int32_t returnCode, std::int32_t driver, const std::uint8_t* params,
                                            std::size_t paramsLength);
  // The login: 0, or the refusal; `holdFor` set when the answer must wait
  // out the lock-out its failure started, `close` when the connection goes.
  std::int32_t Login(Connection& c, TMarshallReader& reader, std::chrono::steady_clock::duration& holdFor, bool& close);
  std::int32_t NextOwnId();
  Device* FindDevice(std::int32_t address);
  Connection* FindConnection(std::uint64_t id);
  void Log(const char* direction, const std::uint8_t* pack);
  std::string PackLine(const char* direction, const std::uint8_t* pack) const;
  void ServeDelayed(std::chrono::steady_clock::time_point now);
  // Milliseconds until the next timer, or -1 when none runs.
  int NextTimeout(std::chrono::steady_clock::time_point now) const;
  void AcceptControl();
  void ReadControl(ControlClient& client);
  void FlushControl(ControlClient& client);
  void LoadDevices();
  void SaveDevices();

  ServerOptions options_;
  TLoginLimiter logins_;
  // The users whose connections were refused, each said once.
  std::set<std::uint64_t> refusedPeers_;
  FaultTable faults_;
  std::vector<Device> devices_;
  int listenFd_ = -1;
  int udpFd_ = -1;
  int stopFd_ = -1;
  int controlFd_ = -1;
  // The control socket's folder, held: the socket is made and removed through it.
  THeldFolder controlFolder_;
  std::string controlName_;
  std::uint64_t nextConnectionId_ = 0;
  std::vector<Delayed> delayed_;
  std::vector<std::unique_ptr<ControlClient>> controlClients_;
  // Item documents stored by id when no items folder is given.
  std::map<std::int32_t, std::string> storedItems_;
  std::chrono::steady_clock::time_point lastSave_ = std::chrono::steady_clock::now();
  // The devices whose state file the last save could not write.
  std::set<std::int32_t> unsaved_;
  int tcpPort_ = 0;
  int udpPort_ = 0;
  std::int32_t ownId_ = 0;
  std::int32_t nextDriverId_ = 0;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace commserver
