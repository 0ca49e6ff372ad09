// The Winsock 2 surface the socket threads use, on POSIX sockets.
//
// Sockets are plain descriptors (SOCKET = int). A WSAEVENT is a socket-event
// object (a TWaitable over the socket's descriptor) that records network events
// the way WSAEventSelect does, with its re-enabling rules:
//   FD_READ    recorded when data can be read; re-enabled by wsock::recv/recvfrom;
//   FD_WRITE   recorded once the socket can send (after connect or accept, or when
//              selected on a connected or datagram socket), then again only after a
//              send failed with WSAEWOULDBLOCK and room came back;
//   FD_ACCEPT  recorded when a connection waits; re-enabled by wsock::accept;
//   FD_CONNECT recorded once when a connect started by wsock::connect completes;
//   FD_CLOSE   recorded once when the peer closed (after the data before it was read)
//              or reset the connection (error WSAECONNRESET).
// The socket calls whose POSIX names clash live in namespace wsock; they set the
// thread's WSAGetLastError code and drive the re-enabling above. Sends never raise
// SIGPIPE: a dead peer is an error code.
#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>

#include "sys/Waits.h"
#include "sys/WinTypes.h"

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

using SOCKADDR = sockaddr;
using SOCKADDR_IN = sockaddr_in;
static_assert(sizeof(SOCKADDR_IN) == 16);

constexpr WORD MakeWord(BYTE low, BYTE high) { return static_cast<WORD>(low | (high << 8)); }

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
};

// Error codes as WSAGetLastError gives them.
enum : int {
  WSAEINTR = 10004,
  WSAEBADF = 10009,
  WSAEACCES = 10013,
  WSAEFAULT = 10014,
  WSAEINVAL = 10022,
  WSAEMFILE = 10024,
  WSAEWOULDBLOCK = 10035,
  WSAEINPROGRESS = 10036,
  WSAEALREADY = 10037,
  WSAENOTSOCK = 10038,
  WSAEDESTADDRREQ = 10039,
  WSAEMSGSIZE = 10040,
  WSAEPROTOTYPE = 10041,
  WSAENOPROTOOPT = 10042,
  WSAEPROTONOSUPPORT = 10043,
  WSAESOCKTNOSUPPORT = 10044,
  WSAEOPNOTSUPP = 10045,
  WSAEAFNOSUPPORT = 10047,
  WSAEADDRINUSE = 10048,
  WSAEADDRNOTAVAIL = 10049,
  WSAENETDOWN = 10050,
  WSAENETUNREACH = 10051,
  WSAENETRESET = 10052,
  WSAECONNABORTED = 10053,
  WSAECONNRESET = 10054,
  WSAENOBUFS = 10055,
  WSAEISCONN = 10056,
  WSAENOTCONN = 10057,
  WSAESHUTDOWN = 10058,
  WSAETIMEDOUT = 10060,
  WSAECONNREFUSED = 10061,
  WSAEHOSTDOWN = 10064,
  WSAEHOSTUNREACH = 10065,
  WSANOTINITIALISED = 10093,
  WSAHOST_NOT_FOUND = 11001,
};

// Network events.
enum : long {
  FD_READ = 1 << 0,
  FD_WRITE = 1 << 1,
  FD_OOB = 1 << 2,
  FD_ACCEPT = 1 << 3,
  FD_CONNECT = 1 << 4,
  FD_CLOSE = 1 << 5,
};
enum : int { FD_READ_BIT = 0, FD_WRITE_BIT = 1, FD_OOB_BIT = 2, FD_ACCEPT_BIT = 3, FD_CONNECT_BIT = 4, FD_CLOSE_BIT = 5 };
constexpr int FD_MAX_EVENTS = 10;

struct WSANETWORKEVENTS {
  long lNetworkEvents;
  int iErrorCode[FD_MAX_EVENTS];
};

using WSAEVENT = HANDLE;
constexpr WSAEVENT WSA_INVALID_EVENT = nullptr;
constexpr DWORD WSA_WAIT_EVENT_0 = 0;
constexpr DWORD WSA_WAIT_TIMEOUT = 258;
constexpr DWORD WSA_WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD WSA_MAXIMUM_WAIT_EVENTS = 64;
constexpr DWORD WSA_FLAG_OVERLAPPED = 0x01;
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);
// The Winsock code of a POSIX errno value.
int WsaErrorFromErrno(int err);

// A datagram or stream socket, non-blocking once an event is selected for it.
SOCKET WSASocketA(int family, int type, int protocol, void* protocolInfo, unsigned group, DWORD flags);
int closesocket(SOCKET s);

WSAEVENT WSACreateEvent();
BOOL WSACloseEvent(WSAEVENT event);
BOOL WSAResetEvent(WSAEVENT event);
// Associates the event with the socket (mask 0 dissociates) and makes the socket non-blocking.
int WSAEventSelect(SOCKET s, WSAEVENT event, long networkEvents);
// Hands out and clears the events recorded since the last call.
int WSAEnumNetworkEvents(SOCKET s, WSAEVENT event, WSANETWORKEVENTS* networkEvents);
// Lowest signalled index (WSA_WAIT_EVENT_0 + i), WSA_WAIT_TIMEOUT or WSA_WAIT_FAILED.
// Handles may mix socket events with other waitables (timers, semaphores, events).
// waitAll and alertable are not supported (must be FALSE).
DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD timeoutMs, BOOL alertable);

// One buffer of a gathered send.
struct WSABUF {
  std::uint32_t len;
  char* buf;
};

// Sends the buffers in order with one system call (non-blocking, no SIGPIPE).
// On success *sent holds the bytes taken, which may end inside any buffer of a
// stream; WSAEWOULDBLOCK when nothing could be taken, re-enabling FD_WRITE.
// Overlapped sends are not supported (overlapped and completion must be null).
int WSASend(SOCKET s, WSABUF* buffers, DWORD count, DWORD* sent, DWORD flags, void* overlapped, void* completion);

namespace wsock {
int bind(SOCKET s, const sockaddr* address, int length);
int listen(SOCKET s, int backlog);
// Non-blocking: an attempt in progress fails with WSAEWOULDBLOCK and ends in FD_CONNECT.
int connect(SOCKET s, const sockaddr* address, int length);
SOCKET accept(SOCKET s, sockaddr* address, int* length);
int recv(SOCKET s, char* buffer, int length, int flags);
int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength);
int send(SOCKET s, const char* buffer, int length, int flags);
int sendto(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to, int toLength);
int shutdown(SOCKET s, int how);
int setsockopt(SOCKET s, int level, int name, const void* value, int length);
int getsockname(SOCKET s, sockaddr* address, int* length);
}  // namespace wsock
