#include "sys/SocketOwner.h"

#include <arpa/inet.h>
#include <fcntl.h>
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
#include <utility>
#include <vector>

namespace {

// The kernel's TCP states as sock_diag reports them.
constexpr int kSynReceived = 3;
constexpr int kTimeWait = 6;
constexpr int kListening = 10;
// The lines of some 200,000 sockets, more than a machine that serves its
// users holds: past it a question is given up rather than paid for.
constexpr std::uint64_t kListLimit = 32u << 20;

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
    // An IPv4 connection of an IPv6 socket is an IPv4 connection: asked as
    // one, whichever family the socket at either end has.
    if (out.words[0] == 0 && out.words[1] == 0 && out.words[2] == htonl(0xFFFF)) {
      out.family = AF_INET;
      out.words[0] = out.words[3];
      out.words[1] = out.words[2] = out.words[3] = 0;
    }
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

// The IPv6 form of an IPv4 question, its addresses mapped, as the kernel
// keeps the IPv4 connections of an IPv6 socket.
inet_diag_req_v2 Mapped(const inet_diag_req_v2& request) {
  inet_diag_req_v2 mapped = request;
  mapped.sdiag_family = AF_INET6;
  for (__be32* words6 : {mapped.id.idiag_src, mapped.id.idiag_dst}) {
    words6[3] = words6[0];
    words6[0] = words6[1] = 0;
    words6[2] = htonl(0xFFFF);
  }
  return mapped;
}

bool IsMapped(const __be32* words) { return words[0] == 0 && words[1] == 0 && words[2] == htonl(0xFFFF); }

// An answer about an IPv6 socket's IPv4 connection, in the IPv4 form it was asked in.
void Unmap(inet_diag_msg& m) {
  if (m.idiag_family != AF_INET6 || !IsMapped(m.id.idiag_src) || !IsMapped(m.id.idiag_dst)) return;
  m.idiag_family = AF_INET;
  for (__be32* words : {m.id.idiag_src, m.id.idiag_dst}) {
    words[0] = words[3];
    words[1] = words[2] = words[3] = 0;
  }
}

bool IsListenerAnswer(const inet_diag_msg& m) { return m.idiag_state == kListening; }

std::atomic<bool> g_listOnly{false};

// The same table as the kernel lists it in /proc/net/tcp and tcp6, one line a
// socket with its state and the user who made it. Slower to read than an
// answer to a question, and only read when no question is answered: a
// server with thousands of connections lists them all for each one it
// accepts, so the list is read in large blocks and a line that cannot be
// the one asked for is passed over by its text alone, never parsed.
int ReadSocketList(const inet_diag_req_v2& request, bool dump, std::vector<inet_diag_msg>& answers) {
  answers.clear();
  const bool v6 = request.sdiag_family == AF_INET6;
  const bool udp = request.sdiag_protocol == IPPROTO_UDP;
  const char* const osPath = udp ? (v6 ? "/proc/net/udp6" : "/proc/net/udp") : v6 ? "/proc/net/tcp6" : "/proc/net/tcp";
  const int list = ::open(osPath, O_RDONLY | O_CLOEXEC);
  // A kernel without IPv6 lists no such sockets, and so has none.
  if (list < 0) return v6 && errno == ENOENT ? 0 : errno;
  const int words = v6 ? 4 : 1;
  // The two addresses of the socket asked for, as the list writes them.
  char wanted[2 * (32 + 5) + 2] = "";
  std::size_t wantedLength = 0;
  if (!dump) {
    for (const auto& [address, port] : {std::pair{request.id.idiag_src, request.id.idiag_sport},
                                        std::pair{request.id.idiag_dst, request.id.idiag_dport}}) {
      if (wantedLength > 0) wanted[wantedLength++] = ' ';
      for (int i = 0; i < words; ++i)
        wantedLength += std::snprintf(wanted + wantedLength, sizeof wanted - wantedLength, "%08X",
                                      static_cast<unsigned>(address[i]));
      wantedLength += std::snprintf(wanted + wantedLength, sizeof wanted - wantedLength, ":%04X",
                                    static_cast<unsigned>(ntohs(port)));
    }
  }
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
  // One line of the list: 1 to take it, 0 to pass it, -1 for a list not
  // written as the kernel writes it.
  const auto take = [&](const char* line) {
    const char* at = std::strchr(line, ':');
    if (!at) return 0;
    ++at;
    while (*at == ' ') ++at;
    if (!dump && std::strncmp(at, wanted, wantedLength) != 0) return 0;
    inet_diag_msg m{};
    m.idiag_family = request.sdiag_family;
    std::uint16_t sport = 0, dport = 0;
    if (!address(at, m.id.idiag_src, sport) || *at++ != ' ' || !address(at, m.id.idiag_dst, dport)) return -1;
    unsigned state = 0;
    unsigned long uid = 0;
    if (std::sscanf(at, " %2x %*x:%*x %*x:%*x %*x %lu", &state, &uid) != 2) return -1;
    m.idiag_state = static_cast<std::uint8_t>(state);
    m.idiag_uid = static_cast<std::uint32_t>(uid);
    m.id.idiag_sport = htons(sport);
    m.id.idiag_dport = htons(dport);
    if (state >= 32 || (request.idiag_states & (1u << state)) == 0) return 0;
    answers.push_back(m);
    return 1;
  };
  int error = 0;
  std::vector<char> block(256 * 1024);
  std::size_t held = 0;
  bool heading = true, found = false;
  std::uint64_t read = 0;
  for (bool end = false; !end && !found && error == 0;) {
    const ssize_t n = ::read(list, block.data() + held, block.size() - 1 - held);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    end = n == 0;
    held += static_cast<std::size_t>(n);
    // A list past any machine's sockets is read no further: a question
    // asked for each connection must not cost what a flood of them could make it.
    if ((read += static_cast<std::uint64_t>(n)) > kListLimit) {
      error = EOVERFLOW;
      break;
    }
    block[held] = '\0';
    char* line = block.data();
    for (char* next; !found && (next = std::strchr(line, '\n')) != nullptr; line = next + 1) {
      *next = '\0';
      if (heading) {
        heading = false;
        continue;
      }
      const int taken = take(line);
      if (taken < 0) {
        error = EPROTO;
        break;
      }
      found = taken > 0 && !dump;
    }
    // A line cut by the block's end waits for the rest; one longer than the
    // block is no line of the kernel's.
    held = static_cast<std::size_t>(block.data() + held - line);
    if (held + 1 >= block.size()) error = EPROTO;
    std::memmove(block.data(), line, held);
  }
  ::close(list);
  if (error == 0 && heading) error = EPROTO;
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
bool KernelAnswers(std::uint8_t family, std::uint8_t protocol) {
  // A kernel's tables do not come and go while a program runs: asked once a family.
  static std::atomic<int> known[2][2] = {};
  std::atomic<int>& answered = known[protocol == IPPROTO_UDP ? 1 : 0][family == AF_INET6 ? 1 : 0];
  if (const int was = answered.load(); was != 0) return was > 0;
  inet_diag_req_v2 none{};
  none.sdiag_family = family;
  none.sdiag_protocol = protocol;
  none.idiag_states = 0;  // selects nothing: only whether the table is there
  std::vector<inet_diag_msg> answers;
  const int error = AskKernel(none, true, answers);
  // Only a table's absence is kept; a failure of the moment (no descriptor
  // left, no answer in time) is asked again next time.
  if (error == 0 || error == ENOENT) answered = error == 0 ? 1 : -1;
  return error == 0;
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
                       (error == ENOENT && !KernelAnswers(request.sdiag_family, request.sdiag_protocol));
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
  int error = AskSockets(request, false, answers);
  // An IPv4 connection accepted by an IPv6 socket on any address (a
  // dual-stack listener's) is that socket's, which the kernel keeps and
  // answers for in IPv6, its addresses mapped: asked in IPv4 it names at
  // best the listener. Both families are asked before the owner is unknown.
  if (far.family == AF_INET && (error == ENOENT || (error == 0 && (answers.empty() || IsListenerAnswer(answers.front()))))) {
    std::vector<inet_diag_msg> mapped;
    const int mappedError = AskSockets(Mapped(request), false, mapped);
    if (mappedError == 0 && !mapped.empty() && !IsListenerAnswer(mapped.front())) {
      answers = std::move(mapped);
      error = 0;
    }
  }
  for (inet_diag_msg& m : answers) Unmap(m);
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

TSocketOwner ListenerOwner(std::uint32_t address, std::uint16_t port, int protocol) {
  TSocketOwner owner;
  owner.kind = TSocketOwner::Elsewhere;
  // An IPv6 listener on any address takes IPv4 connections too.
  for (const int family : {AF_INET, AF_INET6}) {
    inet_diag_req_v2 request{};
    request.sdiag_family = static_cast<std::uint8_t>(family);
    request.sdiag_protocol = static_cast<std::uint8_t>(protocol);
    // A UDP socket has no listening state: bound, it holds the port in any.
    request.idiag_states = protocol == IPPROTO_UDP ? ~0u : 1u << kListening;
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
        // A question for any address is one for every address of the port.
        matches = address == INADDR_ANY || words[0] == htonl(INADDR_ANY) || words[0] == htonl(address);
      } else {
        const bool any = words[0] == 0 && words[1] == 0 && words[2] == 0 && words[3] == 0;
        const bool mapped = IsMapped(words) && (address == INADDR_ANY || words[3] == htonl(address));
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
