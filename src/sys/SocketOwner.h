// Whose program holds the other end of a TCP connection, or a listening
// port, told by the kernel. On one machine every user reaches every loopback
// port, and the first program to listen on one has it: a port number proves
// nothing of who answers. The kernel keeps, with each socket, the user who
// made it, and tells anyone who asks of a socket of this machine's own
// network (sock_diag); what nobody on this machine holds is another
// computer's, which no local user can stand in for.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

struct TSocketOwner {
  enum Kind {
    OnThisMachine,  // `uid` made the socket
    Elsewhere,      // no socket of this machine is the other end: another computer's
    Unknown,        // the kernel could not be asked, or did not tell in time (`error`)
  };
  Kind kind = Unknown;
  uid_t uid = 0;
  int error = 0;
  // The user himself or root: nobody else can have made it.
  bool Own() const;
  // A socket of this machine made by another user.
  bool Others() const { return kind == OnThisMachine && !Own(); }
};

// The owner of the socket at the far end of the connected TCP socket `fd`,
// in either direction (a client's server, a server's client); a far end
// still half open is its listener's. A peer on a loopback address that no
// socket of this machine holds is Unknown, never Elsewhere: loopback is
// this machine's.
TSocketOwner PeerSocketOwner(int fd);

// The owner of the socket listening for TCP on `port` of the IPv4 `address`
// (host order; a listener on any address counts); Elsewhere when none. For
// IPPROTO_UDP, the owner of a socket bound there.
TSocketOwner ListenerOwner(std::uint32_t address, std::uint16_t port, int protocol = IPPROTO_TCP);

// From now on every question reads the kernel's list of sockets
// (/proc/net/tcp), as it is read where sock_diag cannot be asked; for a
// check of that road on a kernel that has both.
void AskSocketListOnly(bool only);

// "nobody, uid 65534" (or "uid 54321" without an account), for a line that
// names another user.
std::string UserText(uid_t uid);
