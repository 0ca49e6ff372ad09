/*
 * Finds out whether a server accepts TCP connections by connecting to it without sending any data.
 * Aim resolves the host once and stores the finished socket address, and Step then works from
 * those bytes, so Aim has to succeed first. The socket lives across calls to Step: one call starts
 * the connect, later ones poll it, and every final answer closes it, so the next Step starts a new
 * look.
 */
#include "comm/link/ServerProbe.h"

#include "sys/Encoding.h"
#include "transport/core/NetAddress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Aim copies a whole sockaddr_storage into the 128 bytes of address_, and AsAddress casts them
// back, so size and alignment must both match.
static_assert(sizeof(sockaddr_storage) == 128 && alignof(sockaddr_storage) <= 8);

namespace {
const sockaddr* AsAddress(const unsigned char* bytes) { return reinterpret_cast<const sockaddr*>(bytes); }
}  // namespace

TServerProbe::~TServerProbe() { CloseSocket(); }

void TServerProbe::CloseSocket() {
  if (socket_ >= 0) {
    // Reset, not closed: a server tells a look that sent nothing from a
    // client that connected and went, and need not log it.
    const linger reset{1, 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(socket_);
  }
  socket_ = -1;
  steps_ = 0;
}

bool TServerProbe::Aim(const AnsiString& host, std::uint16_t port) {
  Forget();
  sockaddr_storage to{};
  socklen_t length = 0;
  // The transport's own look-up first: the address it connected to is the
  // one that must still listen.
  if (const std::uint32_t v4 = ResolveHostAddress(host); v4 != 0) {
    auto& in = reinterpret_cast<sockaddr_in&>(to);
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(v4);
    length = sizeof in;
  } else {
    // A host that has only an IPv6 address, or is written as one.
    std::string name = AnsiToUtf8(host);
    // Brackets are stripped for the look-up: "[::1]" becomes "::1".
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (name.empty() || ::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    if (found->ai_addrlen <= sizeof to) {
      std::memcpy(&to, found->ai_addr, found->ai_addrlen);
      length = found->ai_addrlen;
      if (to.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6&>(to).sin6_port = htons(port);
      else if (to.ss_family == AF_INET) reinterpret_cast<sockaddr_in&>(to).sin_port = htons(port);
      else length = 0;
    }
    ::freeaddrinfo(found);
    if (length == 0) return false;
  }
  // The storage started zeroed, so padding such as sin_zero compares equal in SameAs.
  std::memcpy(address_, &to, sizeof to);
  length_ = length;
  return true;
}

void TServerProbe::Forget() {
  CloseSocket();
  std::memset(address_, 0, sizeof address_);
  length_ = 0;
}

// Resolves the host anew, so this can block; a host without an address matches nothing.
bool TServerProbe::SameAs(const AnsiString& host, std::uint16_t port) const {
  TServerProbe other;
  return other.Aim(host, port) && other.length_ == length_ && std::memcmp(other.address_, address_, length_) == 0;
}

TServerProbe::TStep TServerProbe::Step(int stepsForAnAnswer) {
  if (!Aimed()) return TStep::Gone;
  if (socket_ < 0) {
    socket_ = ::socket(AsAddress(address_)->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // No socket to spare says nothing of the server.
    if (socket_ < 0) return TStep::Waiting;
    steps_ = 0;
    if (::connect(socket_, AsAddress(address_), static_cast<socklen_t>(length_)) == 0) {
      CloseSocket();
      return TStep::Listens;
    }
    if (errno == EINPROGRESS) return TStep::Waiting;
    CloseSocket();
    return TStep::Gone;
  }
  pollfd p{socket_, POLLOUT, 0};
  // A zero timeout returns at once. The call that began the connect isn't counted: with
  // stepsForAnAnswer 3, two polls wait and the third gives Gone.
  if (::poll(&p, 1, 0) == 0) {
    if (++steps_ < stepsForAnAnswer) return TStep::Waiting;
    CloseSocket();
    return TStep::Gone;
  }
  int error = 0;
  socklen_t size = sizeof error;
  // A failed connect also makes the socket writable, so only SO_ERROR tells the two outcomes
  // apart.
  if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  CloseSocket();
  return error == 0 ? TStep::Listens : TStep::Gone;
}
