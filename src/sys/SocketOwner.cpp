#include "sys/SocketOwner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The kernel's TCP states as sock_diag reports them.
constexpr int kSynReceived = 3;
constexpr int kTimeWait = 6;
constexpr int kListening = 10;

struct TAddress {
  int family = AF_INET;
  std::uint32_t words[4] = {};  // network order, as sock_diag carries them
  std::uint16_t port = 0;       // host order
};

bool AddressOf(const sockaddr_storage& sa, TAddress& out) {
  if (sa.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(sa);
    out.family = AF_INET;
    out.words[0] = in.sin_addr.s_addr;
    out.port = ntohs(in.sin_port);
    return true;
  }
  if (sa.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(sa);
    out.family = AF_INET6;
    std::memcpy(out.words, &in6.sin6_addr, sizeof out.words);
    out.port = ntohs(in6.sin6_port);
    return true;
  }
  return false;
}

bool IsLoopback(const TAddress& a) {
  if (a.family == AF_INET) return (ntohl(a.words[0]) >> 24) == 127;
  const bool mapped = a.words[0] == 0 && a.words[1] == 0 && a.words[2] == htonl(0xFFFF);
  if (mapped) return (ntohl(a.words[3]) >> 24) == 127;
  return a.words[0] == 0 && a.words[1] == 0 && a.words[2] == 0 && a.words[3] == htonl(1);
}

// One question to the kernel's socket table: `dump` asks for every socket
// the request's states select, else for the one socket its addresses name.
// 0 with the answers, or the errno of the failure (ENOENT: no such socket).
int AskSockets(const inet_diag_req_v2& request, bool dump, std::vector<inet_diag_msg>& answers) {
  answers.clear();
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return errno;
  // The kernel answers at once; the bound only keeps a broken one from holding a caller.
  const timeval bound{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0));
  message.request = request;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  int error = 0;
  alignas(nlmsghdr) char buffer[16384];
  for (bool done = false; !done;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno == EAGAIN ? ETIMEDOUT : errno;
      break;
    }
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE) {
        done = true;
        break;
      }
      if (h->nlmsg_type == NLMSG_ERROR) {
        const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        error = h->nlmsg_len >= NLMSG_LENGTH(sizeof *e) && e->error != 0 ? -e->error : EPROTO;
        done = true;
        break;
      }
      if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)))
        answers.push_back(*static_cast<const inet_diag_msg*>(NLMSG_DATA(h)));
    }
    // A single socket's answer is one message, with no end mark after it.
    if (!dump && (!answers.empty() || error != 0)) done = true;
  }
  ::close(fd);
  return error;
}

bool SameAddress(const __be32* kernel, const TAddress& a) {
  return a.family == AF_INET ? kernel[0] == a.words[0] : std::memcmp(kernel, a.words, sizeof a.words) == 0;
}

}  // namespace

bool TSocketOwner::Own() const { return kind == OnThisMachine && (uid == 0 || uid == ::geteuid()); }

TSocketOwner PeerSocketOwner(int fd) {
  TSocketOwner owner;
  sockaddr_storage local{}, peer{};
  socklen_t localLength = sizeof local, peerLength = sizeof peer;
  TAddress near, far;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
    owner.error = errno;
    return owner;
  }
  if (!AddressOf(local, near) || !AddressOf(peer, far) || near.family != far.family) {
    owner.error = EAFNOSUPPORT;
    return owner;
  }
  // The socket whose own end is the far address and whose other end is ours.
  inet_diag_req_v2 request{};
  request.sdiag_family = static_cast<std::uint8_t>(far.family);
  request.sdiag_protocol = IPPROTO_TCP;
  request.idiag_states = ~0u;
  request.id.idiag_sport = htons(far.port);
  request.id.idiag_dport = htons(near.port);
  std::memcpy(request.id.idiag_src, far.words, sizeof far.words);
  std::memcpy(request.id.idiag_dst, near.words, sizeof near.words);
  request.id.idiag_if = 0;
  request.id.idiag_cookie[0] = request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  std::vector<inet_diag_msg> answers;
  const int error = AskSockets(request, false, answers);
  if (error == ENOENT || (error == 0 && answers.empty())) {
    owner.kind = IsLoopback(far) ? TSocketOwner::Unknown : TSocketOwner::Elsewhere;
    owner.error = ENOENT;
    return owner;
  }
  if (error != 0) {
    owner.error = error;
    return owner;
  }
  const inet_diag_msg& found = answers.front();
  // Without a socket of that very connection the kernel names the port's
  // listener instead, which is not the one that answers this connection.
  if (found.idiag_state == kListening || found.id.idiag_dport != htons(near.port) ||
      !SameAddress(found.id.idiag_dst, near)) {
    owner.error = ENOTCONN;
    return owner;
  }
  // A connection that ended keeps only a trace that names no owner.
  if (found.idiag_state == kTimeWait) {
    owner.error = ECONNRESET;
    return owner;
  }
  // Half open (the handshake's last step not yet taken, or a full queue of
  // connections to accept), it names no owner: it is its listener's, whose
  // socket the connection's own is then made from.
  if (found.idiag_state == kSynReceived) {
    if (far.family == AF_INET)
      if (const TSocketOwner listener = ListenerOwner(ntohl(far.words[0]), far.port);
          listener.kind == TSocketOwner::OnThisMachine)
        return listener;
    owner.error = ENOTCONN;
    return owner;
  }
  owner.kind = TSocketOwner::OnThisMachine;
  owner.uid = found.idiag_uid;
  return owner;
}

TSocketOwner ListenerOwner(std::uint32_t address, std::uint16_t port) {
  TSocketOwner owner;
  owner.kind = TSocketOwner::Elsewhere;
  // An IPv6 listener on any address takes IPv4 connections too.
  for (const int family : {AF_INET, AF_INET6}) {
    inet_diag_req_v2 request{};
    request.sdiag_family = static_cast<std::uint8_t>(family);
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = 1u << kListening;
    std::vector<inet_diag_msg> answers;
    if (const int error = AskSockets(request, true, answers); error != 0) {
      if (family == AF_INET6 && error == ENOENT) continue;
      owner.kind = TSocketOwner::Unknown;
      owner.error = error;
      return owner;
    }
    for (const inet_diag_msg& m : answers) {
      if (ntohs(m.id.idiag_sport) != port) continue;
      const std::uint32_t* words = m.id.idiag_src;
      bool matches;
      if (family == AF_INET) {
        matches = words[0] == htonl(INADDR_ANY) || words[0] == htonl(address);
      } else {
        const bool any = words[0] == 0 && words[1] == 0 && words[2] == 0 && words[3] == 0;
        const bool mapped = words[0] == 0 && words[1] == 0 && words[2] == htonl(0xFFFF) && words[3] == htonl(address);
        matches = any || mapped;
      }
      if (!matches) continue;
      owner.kind = TSocketOwner::OnThisMachine;
      owner.uid = m.idiag_uid;
      owner.error = 0;
      // Another user's listener is the news, whichever comes first.
      if (!owner.Own()) return owner;
    }
  }
  return owner;
}

std::string UserText(uid_t uid) {
  const std::string number = "uid " + std::to_string(uid);
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return std::string(found->pw_name) + ", " + number;
  return number;
}
