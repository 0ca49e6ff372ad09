// A UDP peer answering device searches and signals with the communication
// server's device model, for the search and its page.
#pragma once

#include "commserver/DeviceModel.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace searchtest {

using Bytes = std::vector<std::uint8_t>;

// Answers search and signal datagrams with the communication server's device
// model, and lets a test add datagrams of its own making to each answer.
class Responder {
public:
  explicit Responder(int devices = 1) {
    for (int i = 0; i < devices; ++i) {
      commserver::DeviceConfig config;
      config.address = 10 + i;
      config.mac[5] = static_cast<std::uint8_t>(i + 1);
      devices_.emplace_back(config, 0x7F000001u);
    }
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~Responder() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t Port() const { return port_; }
  int Requests() const { return requests_; }
  // Called with the request; returns extra datagrams sent before the answers.
  std::function<std::vector<Bytes>(const Bytes&)> Extra;
  bool Silent = false;

private:
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      std::uint8_t data[2048];
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n = ::recvfrom(fd_, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n <= 0) continue;
      ++requests_;
      if (Silent) continue;
      std::vector<Bytes> out;
      if (Extra) out = Extra(Bytes(data, data + n));
      for (auto& r : commserver::AnswerDatagram(devices_, data, static_cast<std::size_t>(n))) out.push_back(r);
      for (const Bytes& d : out)
        ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }

  std::vector<commserver::Device> devices_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace searchtest
