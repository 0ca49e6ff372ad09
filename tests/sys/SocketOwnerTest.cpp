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

#include <vector>

namespace {

// A listening loopback socket (this process's, or `made`), and its port.
struct TListener {
  explicit TListener(int made = -1) : fd(made >= 0 ? made : ::socket(AF_INET, SOCK_STREAM, 0)) {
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
    bool theirListener, theirClient;
  } rows[] = {{"own server, own client", false, false},
              {"their server, own client", true, false},
              {"own server, their client", false, true}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    const TListener server(row.theirListener ? as_ordinary_user::OthersSocket() : -1);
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
  EXPECT_EQ(ListenerOwner(INADDR_LOOPBACK, port).kind, TSocketOwner::Elsewhere);
}

}  // namespace
