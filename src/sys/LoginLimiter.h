// Failed logins counted per peer, whatever connection they came on,
// for every server of ours that asks for a password (the program's listen
// port, the communication server): a few mistakes are free, then each
// failure locks the address out for a time that doubles up to a ceiling.
// While it is locked no login from that peer is checked at all, right
// password or not, so guessing runs no faster than the lock-outs allow; a
// success forgets the peer. Safe from any thread.
//
// A peer is another computer by its address, but a program of this machine
// by the user who made its socket: every local user comes from the same
// loopback address (or from any of 127.0.0.0/8 they choose), so counted by
// address one user's wrong guesses would lock out every other, and the
// user's own program first of all.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

using TLoginPeer = std::uint64_t;
// The peer of the accepted socket `fd` whose address is `address` (IPv4,
// host order).
TLoginPeer LoginPeerOf(int fd, std::uint32_t address);
// The peer of an address alone, as for a connection without a socket.
constexpr TLoginPeer AddressPeer(std::uint32_t address) { return address; }
// The peer of every program of the local user `uid`; above every address.
constexpr TLoginPeer UserPeer(std::uint32_t uid) { return (TLoginPeer{1} << 32) | uid; }
// "127.0.0.1" or "user name, uid 1000", for a line about a lock-out.
std::string LoginPeerText(TLoginPeer peer);

struct LoginLimitPolicy {
  // The failure that makes this many starts the first lock-out.
  int lockoutAfter = 3;
  std::chrono::milliseconds firstLockout{1000};
  std::chrono::milliseconds longestLockout{60000};
  // An address quiet for this long after its last failure (or the end of its
  // lock-out) starts afresh.
  std::chrono::milliseconds forgetAfter{15 * 60 * 1000};
};

class TLoginLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  explicit TLoginLimiter(LoginLimitPolicy policy = {}, Now now = Clock::now);

  // A new policy for what comes; addresses keep their counts.
  void SetPolicy(const LoginLimitPolicy& policy);
  // How long `peer` stays locked out; zero when a login from it may be checked.
  Clock::duration LockedFor(TLoginPeer peer);

  struct Failure {
    int failures = 0;                // counted so far, this one included
    Clock::duration lockout{};       // the lock-out this failure starts; zero: none
  };
  // Counts a checked login that failed. Only a failure outside a lock-out can
  // be checked, so each lock-out is started (and worth one log line) once.
  Failure Failed(TLoginPeer peer);
  void Succeeded(TLoginPeer peer);

 private:
  struct Entry {
    int failures = 0;
    // The end of the lock-out, or the time of the last failure without one.
    Clock::time_point lockedUntil{};
  };
  bool Stale(const Entry& e, Clock::time_point now) const;
  Entry* Current(TLoginPeer peer, Clock::time_point now);
  void Prune(Clock::time_point now);

  std::mutex m_lock;
  LoginLimitPolicy m_policy;
  Now m_now;
  std::map<TLoginPeer, Entry> m_entries;
};
