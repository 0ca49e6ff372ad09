// The look whether a server that was reached still listens: at the address
// the host names, in the family it has, answered without a wait.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "comm/link/ServerProbe.h"
#include "support/Waits.h"

namespace {

// A listener on the loopback address of `family`, port 0; -1 when the
// machine has no such address.
int Listen(int family, std::uint16_t& port) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_storage at{};
  socklen_t length = 0;
  if (family == AF_INET6) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(at);
    in6.sin6_family = AF_INET6;
    in6.sin6_addr = in6addr_loopback;
    const int only = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    length = sizeof in6;
  } else {
    auto& in = reinterpret_cast<sockaddr_in&>(at);
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof in;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&at), length) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(at).sin6_port
                                  : reinterpret_cast<sockaddr_in&>(at).sin_port);
  return fd;
}

// Steps until the probe answers, as the window's timer would, bounded.
TServerProbe::TStep Answer(TServerProbe& probe) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
  for (;;) {
    const TServerProbe::TStep step = probe.Step(1 << 20);
    if (step != TServerProbe::TStep::Waiting || std::chrono::steady_clock::now() > deadline) return step;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The host as the server's settings name it, in either family: the look
// goes where the connection went, and a listener gone (the server killed)
// is told; one of the other family on the same port is not taken for it.
TEST(ServerProbe, FollowsTheHostsFamilyAndTellsAListenerGone) {
  struct Row {
    const char* host;
    int family;
  } rows[] = {{"127.0.0.1", AF_INET}, {"localhost", AF_INET}, {"::1", AF_INET6}, {"[::1]", AF_INET6}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    std::uint16_t port = 0;
    const int listener = Listen(row.family, port);
    if (listener < 0) {
      ASSERT_EQ(row.family, AF_INET6) << "no IPv4 loopback";
      continue;  // a machine without IPv6 loopback
    }
    TServerProbe probe;
    ASSERT_TRUE(probe.Aim(row.host, port));
    EXPECT_TRUE(probe.SameAs(row.host, port));
    EXPECT_FALSE(probe.SameAs(row.host, static_cast<std::uint16_t>(port + 1)));
    for (int round = 0; round < 3; ++round) EXPECT_EQ(Answer(probe), TServerProbe::TStep::Listens) << round;
    ::close(listener);
    EXPECT_EQ(Answer(probe), TServerProbe::TStep::Gone);
    // A listener of the other family holds the port now: not the server.
    std::uint16_t otherPort = 0;
    const int other = Listen(row.family == AF_INET ? AF_INET6 : AF_INET, otherPort);
    if (other >= 0) {
      TServerProbe aside;
      ASSERT_TRUE(aside.Aim(row.host, otherPort));
      EXPECT_EQ(Answer(aside), TServerProbe::TStep::Gone);
      ::close(other);
    }
  }
  TServerProbe none;
  EXPECT_FALSE(none.Aimed());
  EXPECT_EQ(none.Step(3), TServerProbe::TStep::Gone);
}

}  // namespace
