/*
 * Keeps a table of failed logins by peer and works out from it how long each peer must wait. A
 * caller asks LockedFor before checking a password, then reports the outcome through Failed or
 * Succeeded. These calls share the table, policy and clock under one mutex, which the private
 * helpers expect to be held already.
 */
#include "LoginLimiter.h"

#include "sys/SocketOwner.h"

#include <arpa/inet.h>

#include <algorithm>
#include <utility>

namespace {
// Above this many addresses the stale ones are dropped, so a peer with many
// addresses cannot make the table grow without end.
constexpr std::size_t kPruneAbove = 1024;
}  // namespace

TLoginPeer LoginPeerOf(int fd, std::uint32_t address) {
  const TSocketOwner owner = PeerSocketOwner(fd);
  if (owner.kind == TSocketOwner::OnThisMachine) return UserPeer(owner.uid);
  return AddressPeer(address);
}

std::string LoginPeerText(TLoginPeer peer) {
  // Bit 32 marks a local user, so the low 32 bits give back the uid.
  if (peer >= UserPeer(0)) return "user " + UserText(static_cast<uid_t>(peer & 0xFFFFFFFFu));
  char text[INET_ADDRSTRLEN] = "?";
  const in_addr a{htonl(static_cast<std::uint32_t>(peer))};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

TLoginLimiter::TLoginLimiter(LoginLimitPolicy policy, Now now) : m_policy(policy), m_now(std::move(now)) {}

void TLoginLimiter::SetPolicy(const LoginLimitPolicy& policy) {
  std::lock_guard<std::mutex> g(m_lock);
  m_policy = policy;
}

// An entry still locked out is never stale, however short forgetAfter is.
bool TLoginLimiter::Stale(const Entry& e, Clock::time_point now) const {
  return now >= e.lockedUntil && now - e.lockedUntil >= m_policy.forgetAfter;
}

// Erases a stale entry on the way, so a returned peer's count starts again from zero.
TLoginLimiter::Entry* TLoginLimiter::Current(TLoginPeer peer, Clock::time_point now) {
  auto it = m_entries.find(peer);
  if (it == m_entries.end()) return nullptr;
  if (Stale(it->second, now)) {
    m_entries.erase(it);
    return nullptr;
  }
  return &it->second;
}

void TLoginLimiter::Prune(Clock::time_point now) {
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (Stale(it->second, now))
      it = m_entries.erase(it);
    else
      ++it;
  }
}

TLoginLimiter::Clock::duration TLoginLimiter::LockedFor(TLoginPeer peer) {
  std::lock_guard<std::mutex> g(m_lock);
  const Clock::time_point now = m_now();
  const Entry* e = Current(peer, now);
  if (!e || now >= e->lockedUntil) return Clock::duration::zero();
  return e->lockedUntil - now;
}

TLoginLimiter::Failure TLoginLimiter::Failed(TLoginPeer peer) {
  std::lock_guard<std::mutex> g(m_lock);
  const Clock::time_point now = m_now();
  Entry* e = Current(peer, now);
  if (!e) {
    // Pruned before the insertion, since a new entry's lockedUntil is still the clock's epoch and
    // could pass for stale.
    if (m_entries.size() >= kPruneAbove) Prune(now);
    e = &m_entries[peer];
  }
  Failure f;
  f.failures = ++e->failures;
  e->lockedUntil = now;
  // With the default policy the third failure gives 0 and locks for 1 s, the fourth 2 s, and the
  // ninth reaches 64 s, cut to 60 s.
  const int beyond = e->failures - std::max(m_policy.lockoutAfter, 1);
  if (beyond < 0) return f;
  // Doubling, in steps that cannot overflow: the ceiling comes long before.
  std::chrono::milliseconds lockout = m_policy.firstLockout;
  for (int i = 0; i < beyond && lockout < m_policy.longestLockout; ++i) lockout *= 2;
  lockout = std::min(lockout, m_policy.longestLockout);
  f.lockout = lockout;
  e->lockedUntil = now + lockout;
  return f;
}

void TLoginLimiter::Succeeded(TLoginPeer peer) {
  std::lock_guard<std::mutex> g(m_lock);
  m_entries.erase(peer);
}
