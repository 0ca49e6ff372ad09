// What the link tests share: a bound transport library with a window on the
// test's thread, a bounded message pump, and a scripted peer that records
// every pack it receives and answers as the test tells it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Waits.h"
#include "comm/link/ServerTransport.h"
#include "comm/link/ServerTransportManager.h"
#include "commserver/CommServerTestSupport.h"
#include "commserver/PackStream.h"
#include "sys/Encoding.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"
#include "transport/library/ZelInterfaces.h"

namespace link_test {

// Dispatches this thread's messages until `done` or the time is up.
inline bool Pump(const std::function<bool()>& done, int timeoutMs = orvtest::kHangMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{MessageQueueFd(), POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
    ProcessMessages();
  }
  return true;
}

inline ServerRecord Loopback(int port) {
  ServerRecord s{};
  s.ipHost.Set("127.0.0.1");
  s.port = port;
  s.timeout = 3000;
  return s;
}

// The real library bound, its pool made, and a window on this thread that
// routes posted transport messages.
class BoundLibrary {
 public:
  BoundLibrary() {
    manager_ = GetServerTransportManager();
    std::int32_t version = 0;
    // The build's name is the OS's; the manager takes the program's text of it.
    const AnsiString path =
        FromOsPath(std::filesystem::path(ORV_TRANSPORT_LIBRARY).parent_path().string()) + "/" + DefaultTransportLibrary;
    ok_ = manager_->Load(path, WM_TRANSPORT_MESSAGE, &version) == 0;
    if (ok_) GetTransportManagerInterface()->CreateMessagesManager(6, 400, "ZelTransport_Pool");
    window_ = std::make_unique<TWindowTarget>([](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_TRANSPORT_MESSAGE) DispatchTransportMessage(w, l);
      return 0;
    });
  }
  ~BoundLibrary() {
    while (HasPendingMessages()) ProcessMessages();
    window_.reset();
    FreeServerTransportManager();
  }
  bool Ok() const { return ok_; }
  TServerTransportManager* Manager() const { return manager_; }
  HWND Window() const { return window_->Handle(); }

 private:
  bool ok_ = false;
  TServerTransportManager* manager_ = nullptr;
  std::unique_ptr<TWindowTarget> window_;
};

// A peer that greets like the communication server (connection accepted, no
// log-in), records each pack and answers it with what `answer` makes of it;
// an empty answer sends nothing. While held, packs are kept unanswered until
// Release().
class ScriptedPeer {
 public:
  using Pack = commserver_test::Pack;
  using Answer = std::function<std::vector<Pack>(const Pack&)>;

  explicit ScriptedPeer(Answer answer = nullptr) : answer_(answer ? std::move(answer) : Answer(&Echo)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 4);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedPeer() { Stop(); }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : clients_)
      if (fd >= 0) close(fd);
    clients_.clear();
    if (listen_ >= 0) close(listen_);
    listen_ = -1;
  }
  int Port() const { return port_; }
  void Hold(bool on) { hold_ = on; }
  void Release() { release_ = true; }
  std::vector<Pack> Received() {
    std::lock_guard<std::mutex> g(lock_);
    return received_;
  }
  // The last received pack of a command type (0 when none).
  Pack Last(std::int32_t type) {
    std::lock_guard<std::mutex> g(lock_);
    for (auto it = received_.rbegin(); it != received_.rend(); ++it)
      if (it->Type() == type) return *it;
    return Pack{};
  }
  // Protocol commands answered so far (held ones once released).
  std::size_t Answered() const { return answered_; }
  std::size_t Count(std::int32_t type) {
    std::lock_guard<std::mutex> g(lock_);
    std::size_t n = 0;
    for (const auto& p : received_) n += p.Type() == type;
    return n;
  }

  // The default answer: return code 0, the request's name or body echoed,
  // no data.
  static std::vector<Pack> Echo(const Pack& request) { return {Reply(request, 0, {})}; }
  static Pack Reply(const Pack& request, std::int32_t returnCode, const std::vector<std::uint8_t>& data) {
    Pack p;
    const bool call = request.Type() == sctRemoteCommand;
    InitCommandPack(p.P(), request.Id(), call ? sctRemoteCommand : sctProtocolResponse, 1);
    p.P().returnCode = returnCode;
    std::memcpy(p.bytes.data() + 56, request.bytes.data() + 56, 328);
    if (call) {
      std::string name = request.Name();
      const auto colon = name.find(':');
      name = name.substr(0, colon) + "_";
      std::memset(p.P().commandText, 0, CommandTextSize);
      std::memcpy(p.P().commandText, name.data(), std::min<std::size_t>(name.size(), CommandTextSize - 1));
      std::memset(p.P().params, 0, CommandParamsSize);
    } else {
      std::memset(p.bytes.data() + 124, 0, 260);
      p.Set(88, static_cast<std::int32_t>(data.size()));
      if (data.size() <= 260) {
        std::copy(data.begin(), data.end(), p.bytes.begin() + 124);
      } else {
        p.extended = data;
        p.Set(52, static_cast<std::int32_t>(data.size()));
      }
    }
    return p;
  }

 private:
  void Run() {
    std::vector<commserver::PackStream> streams;
    std::vector<Pack> held;
    std::vector<int> heldFd;
    while (!stop_) {
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
      poll(fds.data(), fds.size(), 20);
      const std::size_t polled = clients_.size();
      if (fds[0].revents & POLLIN) {
        const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          clients_.push_back(fd);
          streams.emplace_back();
          Pack greet;
          InitCommandPack(greet.P(), -2, sctServerStateReport, 0);
          SetPackStateValue(greet.P(), 0, 1);
          Write(fd, greet);
        }
      }
      for (std::size_t i = 0; i < polled; ++i) {
        if (!(fds[i + 1].revents & (POLLIN | POLLHUP))) continue;
        std::uint8_t buf[8192];
        const ssize_t n = read(clients_[i], buf, sizeof buf);
        if (n == 0) {
          // The other side went away; poll passes over a negative entry.
          close(clients_[i]);
          clients_[i] = -1;
        }
        if (n <= 0) continue;
        streams[i].Append(buf, static_cast<std::size_t>(n));
        Pack p;
        std::string why;
        p.bytes.clear();
        while (streams[i].Next(p.bytes, p.extended, why) == commserver::PackStream::Pack) {
          {
            std::lock_guard<std::mutex> g(lock_);
            received_.push_back(p);
          }
          if (hold_ && p.Type() == sctProtocolCommand) {
            held.push_back(p);
            heldFd.push_back(clients_[i]);
          } else {
            for (const Pack& a : answer_(p)) Write(clients_[i], a);
            answered_ += p.Type() == sctProtocolCommand;
          }
        }
      }
      if (release_.exchange(false)) {
        for (std::size_t i = 0; i < held.size(); ++i)
          for (const Pack& a : answer_(held[i])) Write(heldFd[i], a);
        answered_ += held.size();
        held.clear();
        heldFd.clear();
      }
    }
  }
  static void Write(int fd, const Pack& p) {
    std::vector<std::uint8_t> out = p.bytes;
    out.insert(out.end(), p.extended.begin(), p.extended.end());
    std::size_t at = 0;
    while (at < out.size()) {
      const ssize_t n = send(fd, out.data() + at, out.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }

  Answer answer_;
  int listen_ = -1;
  int port_ = 0;
  std::vector<int> clients_;
  std::thread thread_;
  std::atomic<bool> stop_{false}, hold_{false}, release_{false};
  std::atomic<std::size_t> answered_{0};
  std::mutex lock_;
  std::vector<Pack> received_;
};

}  // namespace link_test
