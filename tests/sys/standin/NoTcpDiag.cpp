// Preloaded into a test program, it answers as a kernel without tcp_diag
// does: every sock_diag question of the TCP table gets ENOENT, the answer a
// socket that is not there gets too, and a dump ends with that failure.
#include <dlfcn.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <cstring>

extern "C" ssize_t sendto(int fd, const void* buffer, size_t length, int flags, const sockaddr* to, socklen_t toLength) {
  using TSendTo = ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t);
  static const auto real = reinterpret_cast<TSendTo>(dlsym(RTLD_NEXT, "sendto"));
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message;
  if (to && to->sa_family == AF_NETLINK && length == sizeof message) {
    std::memcpy(&message, buffer, sizeof message);
    if (message.header.nlmsg_type == SOCK_DIAG_BY_FAMILY) {
      // A protocol no module serves.
      message.request.sdiag_protocol = 201;
      return real(fd, &message, sizeof message, flags, to, toLength);
    }
  }
  return real(fd, buffer, length, flags, to, toLength);
}
