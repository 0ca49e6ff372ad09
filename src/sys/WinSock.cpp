#include "sys/WinSock.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {
thread_local int t_lastError = 0;
std::mutex g_startLock;
int g_startCount = 0;

// Socket threads take handle 0 for "no socket": a socket that lands on
// descriptor 0 (stdin closed) moves to another number.
int AwayFromZero(int fd) {
  if (fd != 0) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
  ::close(fd);
  return moved;
}

int Fail(int wsaError) {
  t_lastError = wsaError;
  return SOCKET_ERROR;
}
int FailErrno() { return Fail(WsaErrorFromErrno(errno)); }

// The event object of WSAEventSelect: records network events of its socket.
class TSocketEvent : public TWaitable {
public:
  ~TSocketEvent() override;

  int fd() const override {
    std::lock_guard<std::mutex> g(lock_);
    return socket_;
  }
  short pollEvents() const override {
    std::lock_guard<std::mutex> g(lock_);
    return PollMask();
  }
  bool TryAcquire(short revents) override {
    std::lock_guard<std::mutex> g(lock_);
    if (revents) Detect(revents);
    return pending_ != 0;
  }

  void Select(SOCKET s, long mask);
  void Dissociate() {
    std::lock_guard<std::mutex> g(lock_);
    socket_ = -1;
    mask_ = 0;
    armed_ = 0;
    pending_ = 0;
  }
  // The descriptor and poll events for the next wait; fd -1 when nothing can happen.
  void PollSpec(int& fd, short& events, bool& signalled) {
    std::lock_guard<std::mutex> g(lock_);
    signalled = pending_ != 0;
    events = PollMask();
    fd = events ? socket_ : -1;
  }
  bool DetectAndCheck(short revents) {
    std::lock_guard<std::mutex> g(lock_);
    if (revents) Detect(revents);
    return pending_ != 0;
  }
  void Enum(WSANETWORKEVENTS* out) {
    std::lock_guard<std::mutex> g(lock_);
    out->lNetworkEvents = pending_;
    std::memcpy(out->iErrorCode, errors_, sizeof errors_);
    pending_ = 0;
    std::memset(errors_, 0, sizeof errors_);
  }
  void Reset() {
    std::lock_guard<std::mutex> g(lock_);
    pending_ = 0;
  }
  void Rearm(long events) {
    std::lock_guard<std::mutex> g(lock_);
    armed_ |= events & mask_;
  }
  void Connecting() {
    std::lock_guard<std::mutex> g(lock_);
    connecting_ = true;
    armed_ |= FD_CONNECT & mask_;
  }
  void ConnectedAtOnce() {
    std::lock_guard<std::mutex> g(lock_);
    connected_ = true;
    Record(FD_CONNECT, FD_CONNECT_BIT, 0);
    Record(FD_WRITE, FD_WRITE_BIT, 0);
  }
  bool IsStream() const {
    std::lock_guard<std::mutex> g(lock_);
    return stream_;
  }
  void Listening() {
    std::lock_guard<std::mutex> g(lock_);
    listening_ = true;
    armed_ |= FD_ACCEPT & mask_;
  }

private:
  short PollMask() const {
    if (socket_ < 0 || mask_ == 0) return 0;
    short ev = 0;
    if (connecting_) return POLLOUT;
    if (listening_) return (armed_ & FD_ACCEPT) ? POLLIN : 0;
    if (!stream_ || connected_) {
      if (armed_ & FD_READ) ev |= POLLIN;
      if (stream_ && (armed_ & FD_CLOSE)) ev |= POLLRDHUP;
      if (armed_ & FD_WRITE) ev |= POLLOUT;
    }
    return ev;
  }
  void Record(long event, int bit, int error) {
    if (!(mask_ & event)) return;
    pending_ |= event;
    errors_[bit] = error;
    armed_ &= ~event;
  }
  void Detect(short revents);

  mutable std::mutex lock_;
  SOCKET socket_ = -1;
  long mask_ = 0;
  long armed_ = 0;    // events that may be recorded again
  long pending_ = 0;  // recorded, not yet enumerated
  int errors_[FD_MAX_EVENTS] = {};
  bool stream_ = true;
  bool connecting_ = false;
  bool connected_ = false;
  bool listening_ = false;
};

std::mutex g_mapLock;
std::unordered_map<SOCKET, TSocketEvent*> g_events;
// A mirror of the map for the descriptors a process mostly has, written under
// the map's lock: every socket call looks its event up, and a read of one slot
// costs less than any lock (threads serving many sockets missed the cache below).
constexpr SOCKET kDirectEvents = 16384;
std::atomic<TSocketEvent*> g_direct[kDirectEvents];

void SetDirect(SOCKET s, TSocketEvent* ev) {
  if (s >= 0 && s < kDirectEvents) g_direct[s].store(ev, std::memory_order_release);
}
// Bumped (under the lock) by every change of the map: a thread's last answer
// stays good while it is unchanged, so a thread working one socket does not
// take the global lock for every call.
std::atomic<std::uint64_t> g_mapVersion{0};
struct LastLookup {
  SOCKET socket = -1;
  std::uint64_t version = ~std::uint64_t{0};
  TSocketEvent* event = nullptr;
};
thread_local LastLookup t_lastLookup;

TSocketEvent* EventOf(SOCKET s) {
  if (s >= 0 && s < kDirectEvents) return g_direct[s].load(std::memory_order_acquire);
  LastLookup& last = t_lastLookup;
  if (last.socket == s && last.version == g_mapVersion.load(std::memory_order_acquire)) return last.event;
  std::lock_guard<std::mutex> g(g_mapLock);
  auto it = g_events.find(s);
  TSocketEvent* ev = it == g_events.end() ? nullptr : it->second;
  last = LastLookup{s, g_mapVersion.load(std::memory_order_relaxed), ev};
  return ev;
}

void Unregister(TSocketEvent* ev) {
  std::lock_guard<std::mutex> g(g_mapLock);
  g_mapVersion.fetch_add(1, std::memory_order_release);
  for (auto it = g_events.begin(); it != g_events.end();) {
    if (it->second != ev) {
      ++it;
      continue;
    }
    SetDirect(it->first, nullptr);
    it = g_events.erase(it);
  }
}

TSocketEvent::~TSocketEvent() { Unregister(this); }

void TSocketEvent::Select(SOCKET s, long mask) {
  std::lock_guard<std::mutex> g(lock_);
  socket_ = s;
  mask_ = mask;
  pending_ = 0;
  std::memset(errors_, 0, sizeof errors_);
  int type = SOCK_STREAM, acceptConn = 0;
  socklen_t len = sizeof type;
  ::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len);
  len = sizeof acceptConn;
  ::getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, &acceptConn, &len);
  stream_ = type == SOCK_STREAM;
  connecting_ = false;
  listening_ = acceptConn != 0;
  sockaddr_storage peer{};
  len = sizeof peer;
  connected_ = stream_ && ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
  armed_ = mask & (FD_READ | FD_ACCEPT | FD_CLOSE);
  if (connecting_) armed_ |= mask & FD_CONNECT;
  if (connected_ || !stream_) armed_ |= mask & FD_WRITE;
}

void TSocketEvent::Detect(short revents) {
  if (socket_ < 0) return;
  if (connecting_) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == 0 && !(revents & (POLLOUT | POLLERR | POLLHUP))) return;
    connecting_ = false;
    Record(FD_CONNECT, FD_CONNECT_BIT, err ? WsaErrorFromErrno(err) : 0);
    if (err == 0) {
      connected_ = true;
      armed_ |= mask_ & FD_WRITE;
      if (revents & POLLOUT) Record(FD_WRITE, FD_WRITE_BIT, 0);
    }
    return;
  }
  if (listening_) {
    if ((revents & POLLIN) && (armed_ & FD_ACCEPT)) Record(FD_ACCEPT, FD_ACCEPT_BIT, 0);
    return;
  }
  if (!stream_) {
    if ((revents & (POLLIN | POLLERR)) && (armed_ & FD_READ)) Record(FD_READ, FD_READ_BIT, 0);
    if ((revents & POLLOUT) && (armed_ & FD_WRITE)) Record(FD_WRITE, FD_WRITE_BIT, 0);
    return;
  }
  if (!connected_) return;
  if ((revents & POLLIN) && !(revents & (POLLRDHUP | POLLHUP | POLLERR))) {
    // Plain data, no end of stream in sight.
    if (armed_ & FD_READ) Record(FD_READ, FD_READ_BIT, 0);
  } else if (revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) {
    char c;
    const ssize_t n = ::recv(socket_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
      if (armed_ & FD_READ) Record(FD_READ, FD_READ_BIT, 0);
    } else if (n == 0) {
      // The peer's close comes after every byte it sent has been read.
      if (armed_ & FD_CLOSE) {
        Record(FD_CLOSE, FD_CLOSE_BIT, 0);
        armed_ &= ~FD_READ;
      }
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      if (armed_ & FD_CLOSE) {
        Record(FD_CLOSE, FD_CLOSE_BIT, WsaErrorFromErrno(errno));
        armed_ &= ~FD_READ;
      }
    }
  }
  if ((revents & POLLOUT) && (armed_ & FD_WRITE)) Record(FD_WRITE, FD_WRITE_BIT, 0);
}

TSocketEvent* AsSocketEvent(WSAEVENT h) { return dynamic_cast<TSocketEvent*>(h); }

// A socket thread waits on the same handles again and again; which of them are
// socket events is worked out once per set. Creating or closing a socket event
// bumps the generation, so an address reused by another kind of object is
// never taken for what it was.
std::atomic<std::uint64_t> g_eventGeneration{0};
struct WaitSet {
  DWORD count = 0;
  std::uint64_t generation = ~std::uint64_t{0};
  WSAEVENT events[WSA_MAXIMUM_WAIT_EVENTS] = {};
  TSocketEvent* sockets[WSA_MAXIMUM_WAIT_EVENTS] = {};
};
thread_local WaitSet t_waitSet;

// The set's socket events, or null when a handle is null.
const WaitSet* ClassifiedSet(DWORD count, const WSAEVENT* events) {
  WaitSet& set = t_waitSet;
  const std::uint64_t generation = g_eventGeneration.load(std::memory_order_acquire);
  if (set.count == count && set.generation == generation &&
      std::memcmp(set.events, events, count * sizeof(WSAEVENT)) == 0)
    return &set;
  set.count = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (!events[i]) return nullptr;
    set.events[i] = events[i];
    set.sockets[i] = AsSocketEvent(events[i]);
  }
  set.count = count;
  set.generation = generation;
  return &set;
}
}  // namespace

int WsaErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case ENOTSOCK: return WSAENOTSOCK;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: case EPIPE: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

int WSAStartup(WORD versionRequested, WSADATA* data) {
  if ((versionRequested & 0xFF) < 1) return WSAEINVAL;  // WSAVERNOTSUPPORTED in spirit
  if (data) {
    std::memset(data, 0, sizeof *data);
    data->wVersion = MakeWord(2, 2);
    data->wHighVersion = MakeWord(2, 2);
    std::strcpy(data->szDescription, "POSIX sockets");
    std::strcpy(data->szSystemStatus, "Running");
  }
  std::lock_guard<std::mutex> g(g_startLock);
  ++g_startCount;
  return 0;
}

int WSACleanup() {
  std::lock_guard<std::mutex> g(g_startLock);
  if (g_startCount == 0) return Fail(WSANOTINITIALISED);
  --g_startCount;
  return 0;
}

int WSAGetLastError() { return t_lastError; }
void WSASetLastError(int error) { t_lastError = error; }

SOCKET WSASocketA(int family, int type, int protocol, void*, unsigned, DWORD) {
  const int s = AwayFromZero(::socket(family, type | SOCK_CLOEXEC, protocol));
  if (s < 0) {
    FailErrno();
    return INVALID_SOCKET;
  }
  return s;
}

int closesocket(SOCKET s) {
  if (TSocketEvent* ev = EventOf(s)) {
    {
      std::lock_guard<std::mutex> g(g_mapLock);
      g_mapVersion.fetch_add(1, std::memory_order_release);
      g_events.erase(s);
      SetDirect(s, nullptr);
    }
    ev->Dissociate();
  }
  if (::close(s) != 0) return FailErrno();
  return 0;
}

WSAEVENT WSACreateEvent() {
  auto* ev = new TSocketEvent();
  g_eventGeneration.fetch_add(1, std::memory_order_release);
  return ev;
}

BOOL WSACloseEvent(WSAEVENT event) {
  TSocketEvent* ev = AsSocketEvent(event);
  if (!ev) {
    t_lastError = WSAEINVAL;
    return FALSE;
  }
  g_eventGeneration.fetch_add(1, std::memory_order_release);
  delete ev;
  return TRUE;
}

BOOL WSAResetEvent(WSAEVENT event) {
  TSocketEvent* ev = AsSocketEvent(event);
  if (!ev) {
    t_lastError = WSAEINVAL;
    return FALSE;
  }
  ev->Reset();
  return TRUE;
}

int WSAEventSelect(SOCKET s, WSAEVENT event, long networkEvents) {
  TSocketEvent* ev = AsSocketEvent(event);
  if (!ev) return Fail(WSAEINVAL);
  const int flags = ::fcntl(s, F_GETFL);
  if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) return FailErrno();
  Unregister(ev);
  if (networkEvents == 0) {
    ev->Dissociate();
    return 0;
  }
  {
    std::lock_guard<std::mutex> g(g_mapLock);
    g_mapVersion.fetch_add(1, std::memory_order_release);
    g_events[s] = ev;
    SetDirect(s, ev);
  }
  ev->Select(s, networkEvents);
  return 0;
}

int WSAEnumNetworkEvents(SOCKET s, WSAEVENT event, WSANETWORKEVENTS* networkEvents) {
  if (!networkEvents) return Fail(WSAEFAULT);
  TSocketEvent* ev = event ? AsSocketEvent(event) : EventOf(s);
  if (!ev || ev->fd() != s) return Fail(WSAENOTSOCK);
  ev->Enum(networkEvents);
  return 0;
}

DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD timeoutMs, BOOL) {
  if (count == 0 || count > WSA_MAXIMUM_WAIT_EVENTS || !events || waitAll) {
    t_lastError = WSAEINVAL;
    return WSA_WAIT_FAILED;
  }
  const bool infinite = timeoutMs == INFINITE;
  const std::uint64_t deadline = GetTickCount64() + (infinite ? 0 : timeoutMs);
  const WaitSet* set = ClassifiedSet(count, events);
  if (!set) {
    t_lastError = WSAEINVAL;
    return WSA_WAIT_FAILED;
  }
  TSocketEvent* const* sockets = set->sockets;
  pollfd fds[WSA_MAXIMUM_WAIT_EVENTS];
  for (;;) {
    bool anySignalled = false;
    for (DWORD i = 0; i < count; ++i) {
      fds[i].revents = 0;
      if (sockets[i]) {
        bool signalled = false;
        sockets[i]->PollSpec(fds[i].fd, fds[i].events, signalled);
        anySignalled |= signalled;
      } else {
        fds[i].fd = events[i]->fd();
        fds[i].events = events[i]->pollEvents();
        if (fds[i].fd < 0) {
          t_lastError = WSAEINVAL;
          return WSA_WAIT_FAILED;
        }
      }
    }
    const int wait = anySignalled ? 0 : sys_detail::PollTimeout(deadline, infinite);
    const int r = ::poll(fds, count, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      FailErrno();
      return WSA_WAIT_FAILED;
    }
    // Every socket records what it saw; the lowest signalled index wins.
    DWORD found = count;
    for (DWORD i = 0; i < count; ++i) {
      if (sockets[i]) {
        if (sockets[i]->DetectAndCheck(fds[i].revents) && found == count) found = i;
      } else if (found == count && fds[i].revents && events[i]->TryAcquire(fds[i].revents)) {
        found = i;
      }
    }
    if (found < count) return WSA_WAIT_EVENT_0 + found;
    if (!infinite && GetTickCount64() >= deadline) return WSA_WAIT_TIMEOUT;
  }
}

int WSASend(SOCKET s, WSABUF* buffers, DWORD count, DWORD* sent, DWORD flags, void* overlapped, void* completion) {
  if (!sent || overlapped || completion || (count && !buffers)) return Fail(WSAEINVAL);
  *sent = 0;
  constexpr DWORD kMaxBuffers = 1024;  // the kernel's limit per call
  iovec iov[kMaxBuffers];
  const DWORD n = count < kMaxBuffers ? count : kMaxBuffers;
  for (DWORD i = 0; i < n; ++i) {
    iov[i].iov_base = buffers[i].buf;
    iov[i].iov_len = buffers[i].len;
  }
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = n;
  const ssize_t r = ::sendmsg(s, &msg, static_cast<int>(flags) | MSG_NOSIGNAL | MSG_DONTWAIT);
  if (r < 0) {
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK)
      if (TSocketEvent* ev = EventOf(s)) ev->Rearm(FD_WRITE);
    return Fail(WsaErrorFromErrno(err));
  }
  *sent = static_cast<DWORD>(r);
  return 0;
}

namespace wsock {
int bind(SOCKET s, const sockaddr* address, int length) {
  return ::bind(s, address, static_cast<socklen_t>(length)) == 0 ? 0 : FailErrno();
}

int listen(SOCKET s, int backlog) {
  if (backlog > SOMAXCONN || backlog < 0) backlog = SOMAXCONN;
  if (::listen(s, backlog) != 0) return FailErrno();
  if (TSocketEvent* ev = EventOf(s)) ev->Listening();
  return 0;
}

int connect(SOCKET s, const sockaddr* address, int length) {
  if (::connect(s, address, static_cast<socklen_t>(length)) == 0) {
    if (TSocketEvent* ev = EventOf(s)) ev->ConnectedAtOnce();
    return 0;
  }
  if (errno == EINPROGRESS) {
    if (TSocketEvent* ev = EventOf(s)) ev->Connecting();
    return Fail(WSAEWOULDBLOCK);
  }
  return FailErrno();
}

SOCKET accept(SOCKET s, sockaddr* address, int* length) {
  socklen_t len = length ? static_cast<socklen_t>(*length) : 0;
  const int n = AwayFromZero(::accept4(s, address, length ? &len : nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  const int err = errno;
  if (TSocketEvent* ev = EventOf(s)) ev->Rearm(FD_ACCEPT);
  if (n < 0) {
    Fail(WsaErrorFromErrno(err));
    return INVALID_SOCKET;
  }
  if (length) *length = static_cast<int>(len);
  return n;
}

int recv(SOCKET s, char* buffer, int length, int flags) {
  const ssize_t n = ::recv(s, buffer, static_cast<std::size_t>(length), flags | MSG_DONTWAIT);
  const int err = errno;
  if (TSocketEvent* ev = EventOf(s)) ev->Rearm(FD_READ);
  if (n < 0) return Fail(WsaErrorFromErrno(err));
  return static_cast<int>(n);
}

int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength) {
  socklen_t len = fromLength ? static_cast<socklen_t>(*fromLength) : 0;
  const ssize_t n = ::recvfrom(s, buffer, static_cast<std::size_t>(length), flags | MSG_DONTWAIT, from,
                               fromLength ? &len : nullptr);
  const int err = errno;
  if (TSocketEvent* ev = EventOf(s)) ev->Rearm(FD_READ);
  if (n < 0) return Fail(WsaErrorFromErrno(err));
  if (fromLength) *fromLength = static_cast<int>(len);
  return static_cast<int>(n);
}

int send(SOCKET s, const char* buffer, int length, int flags) {
  return sendto(s, buffer, length, flags, nullptr, 0);
}

int sendto(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to, int toLength) {
  // A stream ignores the destination, as Winsock does.
  if (TSocketEvent* ev = EventOf(s); ev && ev->IsStream()) to = nullptr;
  const ssize_t n = ::sendto(s, buffer, static_cast<std::size_t>(length), flags | MSG_NOSIGNAL | MSG_DONTWAIT, to,
                             to ? static_cast<socklen_t>(toLength) : 0);
  if (n < 0) {
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK)
      if (TSocketEvent* ev = EventOf(s)) ev->Rearm(FD_WRITE);
    return Fail(WsaErrorFromErrno(err));
  }
  return static_cast<int>(n);
}

int shutdown(SOCKET s, int how) { return ::shutdown(s, how) == 0 ? 0 : FailErrno(); }

int setsockopt(SOCKET s, int level, int name, const void* value, int length) {
  return ::setsockopt(s, level, name, value, static_cast<socklen_t>(length)) == 0 ? 0 : FailErrno();
}

int getsockname(SOCKET s, sockaddr* address, int* length) {
  socklen_t len = static_cast<socklen_t>(*length);
  if (::getsockname(s, address, &len) != 0) return FailErrno();
  *length = static_cast<int>(len);
  return 0;
}
}  // namespace wsock
