#include "sys/WinSock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "sys/SyncObjs.h"

namespace {
struct Pair {
  SOCKET listener = INVALID_SOCKET, client = INVALID_SOCKET, server = INVALID_SOCKET;
  WSAEVENT listenEvent = WSACreateEvent(), clientEvent = WSACreateEvent();
  sockaddr_in addr{};

  Pair() {
    listener = WSASocketA(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    wsock::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int len = sizeof addr;
    wsock::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    WSAEventSelect(listener, listenEvent, FD_ACCEPT);
    wsock::listen(listener, 5);
    client = WSASocketA(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    WSAEventSelect(client, clientEvent, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE);
  }
  ~Pair() {
    if (server != INVALID_SOCKET) closesocket(server);
    closesocket(client);
    closesocket(listener);
    WSACloseEvent(listenEvent);
    WSACloseEvent(clientEvent);
  }
  // Next events of the socket, waiting up to the time-out.
  long Next(SOCKET s, WSAEVENT ev, DWORD ms, WSANETWORKEVENTS* out = nullptr) {
    WSANETWORKEVENTS ne{};
    if (WSAWaitForMultipleEvents(1, &ev, FALSE, ms, FALSE) != WSA_WAIT_EVENT_0) return 0;
    EXPECT_EQ(0, WSAEnumNetworkEvents(s, ev, &ne));
    if (out) *out = ne;
    return ne.lNetworkEvents;
  }
};
}  // namespace

TEST(WinSock, ConnectAcceptReadCloseFollowTheReenablingRules) {
  Pair p;
  EXPECT_EQ(SOCKET_ERROR, wsock::connect(p.client, reinterpret_cast<sockaddr*>(&p.addr), sizeof p.addr));
  EXPECT_EQ(WSAEWOULDBLOCK, WSAGetLastError());
  WSANETWORKEVENTS ne{};
  long ev = p.Next(p.client, p.clientEvent, 2000, &ne);
  EXPECT_TRUE(ev & FD_CONNECT);
  EXPECT_EQ(0, ne.iErrorCode[FD_CONNECT_BIT]);
  if (!(ev & FD_WRITE)) ev |= p.Next(p.client, p.clientEvent, 2000);
  EXPECT_TRUE(ev & FD_WRITE);
  // FD_WRITE is not recorded again while sends succeed.
  EXPECT_EQ(0, p.Next(p.client, p.clientEvent, 50));

  EXPECT_EQ(FD_ACCEPT, p.Next(p.listener, p.listenEvent, 2000));
  // Not recorded again before accept is called.
  EXPECT_EQ(0, p.Next(p.listener, p.listenEvent, 50));
  p.server = wsock::accept(p.listener, nullptr, nullptr);
  ASSERT_NE(INVALID_SOCKET, p.server);

  WSAEVENT serverEvent = WSACreateEvent();
  WSAEventSelect(p.server, serverEvent, FD_READ | FD_WRITE | FD_CLOSE);
  EXPECT_EQ(FD_WRITE, p.Next(p.server, serverEvent, 2000));  // a connected socket can send at once
  ASSERT_EQ(5, wsock::send(p.client, "hello", 5, 0));
  EXPECT_EQ(FD_READ, p.Next(p.server, serverEvent, 2000));
  char buf[8];
  EXPECT_EQ(2, wsock::recv(p.server, buf, 2, 0));
  EXPECT_EQ(FD_READ, p.Next(p.server, serverEvent, 2000));  // data remain: recorded again after recv
  EXPECT_EQ(3, wsock::recv(p.server, buf, 8, 0));
  EXPECT_EQ(0, p.Next(p.server, serverEvent, 50));

  // The peer's close comes after the data sent before it.
  wsock::send(p.client, "x", 1, 0);
  closesocket(p.client);
  p.client = WSASocketA(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
  EXPECT_EQ(FD_READ, p.Next(p.server, serverEvent, 2000) & (FD_READ | FD_CLOSE));
  EXPECT_EQ(1, wsock::recv(p.server, buf, 8, 0));
  ev = p.Next(p.server, serverEvent, 2000, &ne);
  EXPECT_TRUE(ev & FD_CLOSE);
  EXPECT_EQ(0, ne.iErrorCode[FD_CLOSE_BIT]);
  WSACloseEvent(serverEvent);
}

TEST(WinSock, FullSendBufferAndDeadPeer) {
  Pair p;
  wsock::connect(p.client, reinterpret_cast<sockaddr*>(&p.addr), sizeof p.addr);
  p.Next(p.listener, p.listenEvent, 2000);
  p.server = wsock::accept(p.listener, nullptr, nullptr);
  while (p.Next(p.client, p.clientEvent, 200) != 0) {
  }
  std::vector<char> chunk(65536, 'z');
  int err = 0;
  for (int i = 0; i < 10000 && err == 0; ++i)
    if (wsock::send(p.client, chunk.data(), static_cast<int>(chunk.size()), 0) == SOCKET_ERROR) err = WSAGetLastError();
  EXPECT_EQ(WSAEWOULDBLOCK, err);
  // Room comes back once the peer reads: FD_WRITE is recorded again.
  std::vector<char> sink(1 << 20);
  for (int i = 0; i < 64; ++i)
    if (wsock::recv(p.server, sink.data(), static_cast<int>(sink.size()), 0) <= 0) break;
  EXPECT_TRUE(p.Next(p.client, p.clientEvent, 2000) & FD_WRITE);

  // A peer that resets: the close carries WSAECONNRESET and sends fail with an error, not a signal.
  linger lg{1, 0};
  ::setsockopt(p.server, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  closesocket(p.server);
  p.server = INVALID_SOCKET;
  WSANETWORKEVENTS ne{};
  long ev = 0;
  for (int i = 0; i < 5 && !(ev & FD_CLOSE); ++i) {
    ev = p.Next(p.client, p.clientEvent, 2000, &ne);
    if (ev & FD_READ) wsock::recv(p.client, sink.data(), 10, 0);
  }
  ASSERT_TRUE(ev & FD_CLOSE);
  EXPECT_EQ(WSAECONNRESET, ne.iErrorCode[FD_CLOSE_BIT]);
  EXPECT_EQ(SOCKET_ERROR, wsock::send(p.client, "x", 1, 0));
}

TEST(WinSock, ErrorCodesAndWaitMixesOtherHandles) {
  struct Case {
    int err;
    int wsa;
  } cases[] = {{EWOULDBLOCK, 10035}, {ECONNRESET, 10054}, {ECONNREFUSED, 10061}, {EADDRINUSE, 10048},
               {ENOTSOCK, 10038},    {ETIMEDOUT, 10060},  {ENETUNREACH, 10051},  {EHOSTUNREACH, 10065},
               {ECONNABORTED, 10053}, {EPIPE, 10054}};
  for (const auto& c : cases) EXPECT_EQ(c.wsa, WsaErrorFromErrno(c.err)) << c.err;

  Pair p;
  TEvent event(true, false);
  HANDLE handles[2] = {p.clientEvent, &event};
  EXPECT_EQ(WSA_WAIT_TIMEOUT, WSAWaitForMultipleEvents(2, handles, FALSE, 30, FALSE));
  event.SetEvent();
  EXPECT_EQ(WSA_WAIT_EVENT_0 + 1, WSAWaitForMultipleEvents(2, handles, FALSE, 1000, FALSE));
  EXPECT_EQ(WSA_WAIT_FAILED, WSAWaitForMultipleEvents(0, handles, FALSE, 0, FALSE));
  EXPECT_EQ(SOCKET_ERROR, WSAEnumNetworkEvents(9999, nullptr, nullptr));
}

TEST(WinSock, GatheredSendKeepsBufferOrderAndReenablesWriteWhenFull) {
  Pair p;
  wsock::connect(p.client, reinterpret_cast<sockaddr*>(&p.addr), sizeof p.addr);
  p.Next(p.listener, p.listenEvent, 2000);
  p.server = wsock::accept(p.listener, nullptr, nullptr);
  while (p.Next(p.client, p.clientEvent, 200) != 0) {
  }
  char a[] = "abc", b[] = "", c[] = "defgh";
  WSABUF parts[3] = {{3, a}, {0, b}, {5, c}};
  DWORD sent = 0;
  ASSERT_EQ(0, WSASend(p.client, parts, 3, &sent, 0, nullptr, nullptr));
  EXPECT_EQ(8u, sent);
  std::string got;
  char buf[16];
  while (got.size() < 8) {
    const int n = wsock::recv(p.server, buf, sizeof buf, 0);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    else if (WSAGetLastError() != WSAEWOULDBLOCK) break;
  }
  EXPECT_EQ("abcdefgh", got);
  EXPECT_EQ(SOCKET_ERROR, WSASend(p.client, parts, 3, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(WSAEINVAL, WSAGetLastError());

  // Filled up: nothing taken, WSAEWOULDBLOCK, and the write event comes back with room.
  std::vector<char> chunk(65536, 'z');
  WSABUF big[2] = {{static_cast<std::uint32_t>(chunk.size()), chunk.data()},
                   {static_cast<std::uint32_t>(chunk.size()), chunk.data()}};
  int err = 0;
  for (int i = 0; i < 10000 && err == 0; ++i)
    if (WSASend(p.client, big, 2, &sent, 0, nullptr, nullptr) == SOCKET_ERROR) err = WSAGetLastError();
  EXPECT_EQ(WSAEWOULDBLOCK, err);
  EXPECT_EQ(0u, sent);
  std::vector<char> sink(1 << 20);
  for (int i = 0; i < 64; ++i)
    if (wsock::recv(p.server, sink.data(), static_cast<int>(sink.size()), 0) <= 0) break;
  EXPECT_TRUE(p.Next(p.client, p.clientEvent, 2000) & FD_WRITE);
}

TEST(WinSock, ReadsAreReenabledOnLowAndHighDescriptors) {
  // Socket calls find a socket's event by its descriptor; descriptors past the
  // common range take another way there, which must re-enable reads the same.
  rlimit limit{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
  const rlimit saved = limit;
  constexpr int kHigh = 16400;
  if (limit.rlim_cur <= kHigh && limit.rlim_max > kHigh) {
    limit.rlim_cur = kHigh + 1;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  for (const bool high : {false, true}) {
    SCOPED_TRACE(high ? "high descriptor" : "low descriptor");
    int fds[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    SOCKET s = fds[0];
    if (high) {
      if (::dup2(fds[0], kHigh) != kHigh) {
        ::close(fds[0]);
        ::close(fds[1]);
        GTEST_SKIP() << "no descriptor " << kHigh << " here";
      }
      ::close(fds[0]);
      s = kHigh;
    }
    WSAEVENT ev = WSACreateEvent();
    ASSERT_EQ(0, WSAEventSelect(s, ev, FD_READ | FD_CLOSE));
    WSANETWORKEVENTS ne{};
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(1, ::write(fds[1], "x", 1));
      ASSERT_EQ(WSA_WAIT_EVENT_0, WSAWaitForMultipleEvents(1, &ev, FALSE, 2000, FALSE));
      ASSERT_EQ(0, WSAEnumNetworkEvents(s, ev, &ne));
      EXPECT_EQ(FD_READ, ne.lNetworkEvents);
      // Not recorded again until the read re-enables it.
      EXPECT_EQ(static_cast<DWORD>(WSA_WAIT_TIMEOUT), WSAWaitForMultipleEvents(1, &ev, FALSE, 30, FALSE));
      char c;
      EXPECT_EQ(1, wsock::recv(s, &c, 1, 0));
    }
    EXPECT_EQ(0, closesocket(s));
    ::close(fds[1]);
    WSACloseEvent(ev);
  }
  setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(WinSock, AWaitSetIsClassifiedAnewWhenItsHandlesChange) {
  // The same array waited on again with other handles in it: a plain event in
  // the place of a socket event, then a null handle.
  WSAEVENT socketEvent = WSACreateEvent();
  TEvent plain(true, true);
  WSAEVENT set[2] = {socketEvent, &plain};
  EXPECT_EQ(WSA_WAIT_EVENT_0 + 1, WSAWaitForMultipleEvents(2, set, FALSE, 0, FALSE));
  set[0] = &plain;
  EXPECT_EQ(WSA_WAIT_EVENT_0, WSAWaitForMultipleEvents(2, set, FALSE, 0, FALSE));
  set[1] = nullptr;
  EXPECT_EQ(WSA_WAIT_FAILED, WSAWaitForMultipleEvents(2, set, FALSE, 0, FALSE));
  EXPECT_EQ(WSAEINVAL, WSAGetLastError());
  set[1] = socketEvent;
  plain.ResetEvent();
  EXPECT_EQ(static_cast<DWORD>(WSA_WAIT_TIMEOUT), WSAWaitForMultipleEvents(2, set, FALSE, 0, FALSE));
  WSACloseEvent(socketEvent);
}

// A socket read by its waiting caller runs the handlers that set the event the
// caller waits for: such a signal is taken without the kernel, and nothing is
// lost or invented around it.
TEST(WinSock, AutoResetEventSetByItsOwnWaiterIsTakenAtOnce) {
  TEvent autoReset(false, false);
  {
    TEvent::OwnWait wait(autoReset);
    autoReset.SetEvent();
    EXPECT_TRUE(wait.Take());
    EXPECT_FALSE(wait.Take());
    EXPECT_EQ(wrTimeout, autoReset.WaitFor(0));
    // Another thread's signal goes to the event itself.
    std::thread([&] { autoReset.SetEvent(); }).join();
    EXPECT_FALSE(wait.Take());
    EXPECT_EQ(wrSignaled, autoReset.WaitFor(0));
    {
      // A nested wait for another event leaves this one's signals alone.
      TEvent other(false, false);
      TEvent::OwnWait inner(other);
      autoReset.SetEvent();
      EXPECT_FALSE(inner.Take());
    }
    EXPECT_FALSE(wait.Take());
    EXPECT_EQ(wrSignaled, autoReset.WaitFor(0));
    autoReset.SetEvent();
  }
  // Not taken by the end of the wait: the event keeps it.
  EXPECT_EQ(wrSignaled, autoReset.WaitFor(0));
  EXPECT_EQ(wrTimeout, autoReset.WaitFor(0));

  TEvent manual(true, false);
  {
    TEvent::OwnWait wait(manual);
    manual.SetEvent();
    EXPECT_FALSE(wait.Take());
  }
  EXPECT_EQ(wrSignaled, manual.WaitFor(0));
  EXPECT_EQ(wrSignaled, manual.WaitFor(0));
  // A reset clears what any thread set before it, and only that.
  manual.ResetEvent();
  EXPECT_EQ(wrTimeout, manual.WaitFor(0));
  manual.ResetEvent();
  std::thread([&] { manual.SetEvent(); }).join();
  EXPECT_EQ(wrSignaled, manual.WaitFor(0));
  manual.ResetEvent();
  EXPECT_EQ(wrTimeout, manual.WaitFor(0));
  TEvent initiallySet(true, true);
  initiallySet.ResetEvent();
  EXPECT_EQ(wrTimeout, initiallySet.WaitFor(0));
  autoReset.SetEvent();
  autoReset.ResetEvent();
  EXPECT_EQ(wrTimeout, autoReset.WaitFor(0));
}
