// Whether a server that was reached still listens, found out without a
// request: one step at a time of a connect that sends nothing, so that the
// window's timer never waits for it.
#pragma once

#include <cstdint>

#include "sys/WinTypes.h"

class TServerProbe {
 public:
  enum class TStep { Waiting, Listens, Gone };

  TServerProbe() = default;
  ~TServerProbe();
  TServerProbe(const TServerProbe&) = delete;
  TServerProbe& operator=(const TServerProbe&) = delete;

  // The server as the connection reached it: the host's text as the
  // connection was given it (a name, an IPv4 or an IPv6 address) and the
  // port. False, and nothing aimed at, when the host has no address.
  bool Aim(const AnsiString& host, std::uint16_t port);
  void Forget();
  bool Aimed() const { return length_ != 0; }
  // Whether the probe is aimed at the same server as these.
  bool SameAs(const AnsiString& host, std::uint16_t port) const;
  // One step: a connect started, or the answer of the one in flight. A
  // connect left unanswered for `stepsForAnAnswer` steps counts as gone.
  TStep Step(int stepsForAnAnswer);

 private:
  void CloseSocket();
  // A sockaddr_storage, kept as bytes so that the header needs no socket API.
  alignas(8) unsigned char address_[128] = {};
  unsigned length_ = 0;
  int socket_ = -1;
  int steps_ = 0;
};
