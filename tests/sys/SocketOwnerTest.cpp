// Whose the other end of a loopback connection is, as the program and the
// server ask it before they trust a peer: the user's own sockets, another
// user's, one whose connection still waits to be accepted, and ports nobody
// holds.
#include "sys/SocketOwner.h"

#include "AsOrdinaryUser.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// Questions asked through the kernel's list of sockets for the scope.
struct TAskedThrough {
  explicit TAskedThrough(bool list) { AskSocketListOnly(list); }
  ~TAskedThrough() { AskSocketListOnly(false); }
};

// A listening loopback socket (this process's, or `made`), and its port;
// `dualStack`: an IPv6 socket on any address, which IPv4 clients reach too.
struct TListener {
  explicit TListener(int made = -1, bool dualStack = false)
      : fd(made >= 0 ? made : ::socket(dualStack ? AF_INET6 : AF_INET, SOCK_STREAM, 0)) {
    if (dualStack) {
      const int no = 0;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_any;
      socklen_t n = sizeof a;
      if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 8) == 0 &&
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin6_port);
      return;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 8) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      port = ntohs(a.sin_port);
  }
  ~TListener() { ::close(fd); }
  int fd;
  std::uint16_t port = 0;
};

// A connection to `port`, or -1 when none is made within a second.
int ConnectTo(std::uint16_t port, int made = -1) {
  const int fd = made >= 0 ? made : ::socket(AF_INET, SOCK_STREAM, 0);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int error = 0;
  socklen_t length = sizeof error;
  pollfd p{fd, POLLOUT, 0};
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ||
                     (errno == EINPROGRESS && ::poll(&p, 1, 1000) == 1 &&
                      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0);
  if (!connected) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(SocketOwner, TheFarEndOfALoopbackConnectionIsItsMakersInEitherDirection) {
  const uid_t other = as_ordinary_user::UnusedUid();
  if (other == 0) GTEST_SKIP() << "only root can be another user";
  struct TRow {
    const char* what;
    bool theirListener, theirClient, dualStack;
  } rows[] = {{"own server, own client", false, false, false},
              {"their server, own client", true, false, false},
              {"own server, their client", false, true, false},
              // The kernel keeps an IPv4 client's connection to such a server
              // as an IPv6 socket's, in the other family than the client's.
              {"their dual-stack server, own client", true, false, true},
              {"own dual-stack server, their client", false, true, true}};
  // As sock_diag answers, and as the kernel's list of sockets does where
  // sock_diag cannot be asked (no tcp_diag): the same owners either way.
  for (const bool list : {false, true})
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string(row.what) + (list ? ", from /proc/net/tcp" : ", from sock_diag"));
    const TAskedThrough asked_through(list);
    const TListener server(row.theirListener ? as_ordinary_user::OthersSocket(row.dualStack ? AF_INET6 : AF_INET) : -1,
                           row.dualStack);
    ASSERT_GT(server.port, 0);
    const int client = ConnectTo(server.port, row.theirClient ? as_ordinary_user::OthersSocket() : -1);
    ASSERT_GE(client, 0);
    // Not yet accepted, the server's end waits in its listener's queue as
    // the listener's (once accepted it is the accepting process's, which
    // here is the test, not their server).
    const TSocketOwner queued = PeerSocketOwner(client);
    EXPECT_EQ(queued.kind, TSocketOwner::OnThisMachine) << queued.error;
    EXPECT_EQ(queued.Others(), row.theirListener);
    if (row.theirListener) {
      EXPECT_EQ(queued.uid, other);
    }
    const int accepted = ::accept(server.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    const TSocketOwner asked = PeerSocketOwner(accepted);
    EXPECT_EQ(asked.kind, TSocketOwner::OnThisMachine) << asked.error;
    EXPECT_EQ(asked.Others(), row.theirClient);
    EXPECT_EQ(ListenerOwner(INADDR_LOOPBACK, server.port).Others(), row.theirListener);
    ::close(accepted);
    ::close(client);
  }
}

TEST(SocketOwner, APortNobodyListensOnIsNobodysOnThisMachine) {
  std::uint16_t port;
  {
    const TListener gone;
    port = gone.port;
  }
  for (const bool list : {false, true}) {
    const TAskedThrough asked_through(list);
    EXPECT_EQ(ListenerOwner(INADDR_LOOPBACK, port).kind, TSocketOwner::Elsewhere) << list;
  }
}

// A connection that ended leaves a trace in the kernel's table that names
// root as its maker: it is nobody's, however the table is read.
TEST(SocketOwner, AConnectionThatEndedNamesNoOwner) {
  for (const bool list : {false, true}) {
    SCOPED_TRACE(list ? "from /proc/net/tcp" : "from sock_diag");
    const TAskedThrough asked_through(list);
    const TListener server;
    const int client = ConnectTo(server.port);
    ASSERT_GE(client, 0);
    const int accepted = ::accept(server.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(PeerSocketOwner(accepted).Own());
    // The client's end closes first and waits out its time there; the
    // server's socket still asks who its far end is.
    ::close(client);
    char byte;
    pollfd p{accepted, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    ASSERT_EQ(::read(accepted, &byte, 1), 0);
    ::shutdown(accepted, SHUT_WR);
    // The client's socket takes its last state as the kernel handles the
    // end; until then it is still the test's own.
    TSocketOwner ended;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((ended = PeerSocketOwner(accepted)).Own() && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    EXPECT_FALSE(ended.Own()) << ended.kind << " uid " << ended.uid;
    ::close(accepted);
  }
}

}  // namespace
