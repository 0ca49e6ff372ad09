// The communication server: one poll loop over the listening socket, the
// client connections, the search responder's UDP socket and a stop event.
#pragma once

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
  std::int32_t serverState = 1;
  bool stateReport = true;
  std::vector<DeviceConfig> devices = std::vector<DeviceConfig>(1);
  std::ostream* log = nullptr;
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

 private:
  struct Driver {
    std::vector<std::uint8_t> record;  // the 25 values as received
    bool registered = false;
    std::set<std::int32_t> devices;
  };
  struct Connection {
    int fd = -1;
    PackStream in;
    std::vector<std::uint8_t> out;
    std::size_t outStart = 0;
    bool authenticated = false;
    bool dead = false;
    std::map<std::int32_t, Driver> drivers;
  };

  void Accept();
  void Greet(Connection& c);
  void ServeDatagrams();
  void ReadFrom(Connection& c);
  void Flush(Connection& c);
  void Close(Connection& c, const std::string& why);
  void HandlePack(Connection& c, std::vector<std::uint8_t>& pack, const std::vector<std::uint8_t>& extended);
  void HandleCall(Connection& c, const std::vector<std::uint8_t>& pack);
  void HandleDeviceRequest(Connection& c, const std::vector<std::uint8_t>& pack,
                           const std::vector<std::uint8_t>& extended);
  void Send(Connection& c, const std::vector<std::uint8_t>& pack, const std::uint8_t* extended = nullptr,
            std::size_t extendedLength = 0);
  void SendStateReport(Connection& c, std::int32_t transactionId);
  void SendCall(Connection& c, const std::string& name, std::int32_t transactionId, std::int32_t priority,
                std::int32_t returnCode, std::int32_t driver, const std::uint8_t* params, std::size_t paramsLength);
  std::int32_t NextOwnId();
  Device* FindDevice(std::int32_t address);
  void Log(const char* direction, const std::uint8_t* pack);

  ServerOptions options_;
  std::vector<Device> devices_;
  int listenFd_ = -1;
  int udpFd_ = -1;
  int stopFd_ = -1;
  int tcpPort_ = 0;
  int udpPort_ = 0;
  std::int32_t ownId_ = 0;
  std::int32_t nextDriverId_ = 0;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace commserver
