// A listening TCP socket on 127.0.0.1 at a port the system picks, for the
// test peers and benchmark servers that stand in for a remote end.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// The listening descriptor (-1 on failure); `port` receives its port.
inline int ListenOnLoopback(int backlog, std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, backlog);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  port = ntohs(a.sin_port);
  return fd;
}

// A loopback port the kernel handed this test (TCP, or UDP with SOCK_DGRAM),
// held for as long as this lives, so that the server the test gives it
// binds it while the kernel hands it to no other program, a second run of
// the suite on the same machine among them: a port found free and let go
// may be anyone's by the time the server binds it. A TCP port is held
// bound and never listening, with SO_REUSEADDR, which our servers bind with
// too. Our servers bind UDP without it, so a UDP port is held on 127.0.0.2,
// where every program that binds the wildcard address (as most do) is kept
// off it, and the server binds it on 127.0.0.1.
struct TLoopbackPort {
  explicit TLoopbackPort(int type = SOCK_STREAM) {
    for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
      fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
      if (fd < 0) return;
      const int one = 1;
      if (type == SOCK_STREAM) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(type == SOCK_STREAM ? INADDR_LOOPBACK : INADDR_LOOPBACK + 1);
      socklen_t n = sizeof a;
      if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0 && (type == SOCK_STREAM || FreeOnLoopback(a)))
        port = ntohs(a.sin_port);
      if (port == 0) ::close(fd);
    }
    if (port == 0) fd = -1;
  }
  ~TLoopbackPort() {
    if (fd >= 0) ::close(fd);
  }
  TLoopbackPort(const TLoopbackPort&) = delete;
  TLoopbackPort& operator=(const TLoopbackPort&) = delete;
  int fd = -1;
  int port = 0;

 private:
  // The held UDP port is nobody's on 127.0.0.1 either.
  static bool FreeOnLoopback(sockaddr_in a) {
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (probe >= 0) ::close(probe);
    return free;
  }
};
