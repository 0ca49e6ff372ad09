#include "sys/SocketOwner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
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

std::atomic<bool> g_listOnly{false};

// The same table as the kernel lists it in /proc/net/tcp and tcp6, one line a
// socket with its state and the user who made it. Slower to read than an
// answer to a question, and only read when no question is answered.
int ReadSocketList(const inet_diag_req_v2& request, bool dump, std::vector<inet_diag_msg>& answers) {
  answers.clear();
  const bool v6 = request.sdiag_family == AF_INET6;
  const char* const osPath = v6 ? "/proc/net/tcp6" : "/proc/net/tcp";
  std::FILE* list = std::fopen(osPath, "re");
  // A kernel without IPv6 lists no such sockets, and so has none.
  if (!list) return v6 && errno == ENOENT ? 0 : errno;
  char line[512];
  // The heading.
  if (!std::fgets(line, sizeof line, list)) {
    std::fclose(list);
    return EPROTO;
  }
  const int words = v6 ? 4 : 1;
  const auto address = [&](const char*& at, __be32* out, std::uint16_t& port) {
    for (int i = 0; i < words; ++i) {
      unsigned value = 0;
      int used = 0;
      if (std::sscanf(at, "%8x%n", &value, &used) != 1 || used != 8) return false;
      // Each word as the kernel holds it in memory, as sock_diag carries it.
      out[i] = static_cast<__be32>(value);
      at += used;
    }
    unsigned p = 0;
    int used = 0;
    if (std::sscanf(at, ":%4x%n", &p, &used) != 1) return false;
    port = static_cast<std::uint16_t>(p);
    at += used;
    return true;
  };
  int error = 0;
  while (std::fgets(line, sizeof line, list)) {
    const char* at = std::strchr(line, ':');
    if (!at) continue;
    ++at;
    while (*at == ' ') ++at;
    inet_diag_msg m{};
    m.idiag_family = request.sdiag_family;
    std::uint16_t sport = 0, dport = 0;
    if (!address(at, m.id.idiag_src, sport) || *at++ != ' ' || !address(at, m.id.idiag_dst, dport)) {
      error = EPROTO;
      break;
    }
    unsigned state = 0;
    unsigned long uid = 0;
    if (std::sscanf(at, " %2x %*x:%*x %*x:%*x %*x %lu", &state, &uid) != 2) {
      error = EPROTO;
      break;
    }
    m.idiag_state = static_cast<std::uint8_t>(state);
    m.idiag_uid = static_cast<std::uint32_t>(uid);
    m.id.idiag_sport = htons(sport);
    m.id.idiag_dport = htons(dport);
    if (state >= 32 || (request.idiag_states & (1u << state)) == 0) continue;
    if (!dump && (m.id.idiag_sport != request.id.idiag_sport || m.id.idiag_dport != request.id.idiag_dport ||
                  std::memcmp(m.id.idiag_src, request.id.idiag_src, words * sizeof(__be32)) != 0 ||
                  std::memcmp(m.id.idiag_dst, request.id.idiag_dst, words * sizeof(__be32)) != 0))
      continue;
    answers.push_back(m);
    if (!dump) break;
  }
  std::fclose(list);
  if (error == 0 && !dump && answers.empty() && !v6) {
    // An IPv6 socket on any address takes IPv4 connections too, and is
    // listed with the IPv4 addresses mapped: sock_diag finds it by them.
    inet_diag_req_v2 mapped = request;
    mapped.sdiag_family = AF_INET6;
    for (__be32* words6 : {mapped.id.idiag_src, mapped.id.idiag_dst}) {
      words6[3] = words6[0];
      words6[0] = words6[1] = 0;
      words6[2] = htonl(0xFFFF);
    }
    error = ReadSocketList(mapped, false, answers);
    for (inet_diag_msg& m : answers) {
      m.id.idiag_src[0] = m.id.idiag_src[3];
      m.id.idiag_dst[0] = m.id.idiag_dst[3];
    }
    return error;
  }
  if (error == 0 && !dump && answers.empty()) error = ENOENT;
  return error;
}

// One question to the kernel's socket table through sock_diag: 0 with the
// answers, or the errno of the failure (ENOENT: no such socket, or no table).
int AskKernel(const inet_diag_req_v2& request, bool dump, std::vector<inet_diag_msg>& answers) {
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
        // A dump that failed (no table to walk) says so only here, in the end mark.
        if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(int))) {
          int status = 0;
          std::memcpy(&status, NLMSG_DATA(h), sizeof status);
          if (status < 0) error = -status;
        }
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

// Whether the kernel answers questions of its TCP table for `family`: one
// without tcp_diag says ENOENT to all of them, as it says of a socket it
// has not, so an ENOENT alone proves no socket missing.
bool KernelAnswers(std::uint8_t family) {
  inet_diag_req_v2 none{};
  none.sdiag_family = family;
  none.sdiag_protocol = IPPROTO_TCP;
  none.idiag_states = 0;  // selects nothing: only whether the table is there
  std::vector<inet_diag_msg> answers;
  return AskKernel(none, true, answers) == 0;
}

// One question to the kernel's socket table: `dump` asks for every socket
// the request's states select, else for the one socket its addresses name.
// 0 with the answers, or the errno of the failure (ENOENT: no such socket).
// Where sock_diag cannot be asked (no netlink, no tcp_diag), the kernel's
// list of sockets is read instead, so that a port's holder is still known
// rather than taken on trust; without either it stays unknown.
int AskSockets(const inet_diag_req_v2& request, bool dump, std::vector<inet_diag_msg>& answers) {
  if (g_listOnly.load()) return ReadSocketList(request, dump, answers);
  const int error = AskKernel(request, dump, answers);
  const bool noTable = error == EPROTONOSUPPORT || error == EAFNOSUPPORT || error == EOPNOTSUPP ||
                       error == EACCES || error == EPERM ||
                       (error == ENOENT && !KernelAnswers(request.sdiag_family));
  return noTable ? ReadSocketList(request, dump, answers) : error;
}

bool SameAddress(const __be32* kernel, const TAddress& a) {
  return a.family == AF_INET ? kernel[0] == a.words[0] : std::memcmp(kernel, a.words, sizeof a.words) == 0;
}

}  // namespace

void AskSocketListOnly(bool only) { g_listOnly = only; }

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
