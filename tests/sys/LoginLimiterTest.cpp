// Failed logins per address on a clock of the test's own: the free mistakes,
// the doubling lock-outs and their ceiling, what ends a count.
#include "sys/LoginLimiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = TLoginLimiter::Clock;

class LoginLimiterTest : public ::testing::Test {
 protected:
  Clock::time_point now = Clock::time_point{} + 1000h;
  TLoginLimiter limiter{LoginLimitPolicy{3, 1000ms, 60000ms, 900000ms}, [this] { return now; }};
  static constexpr std::uint32_t kPeer = 0x7F000001, kOther = 0x7F000002;

  // Fails once the address may be tried again; the lock-out that failure started.
  Clock::duration FailWhenFree(std::uint32_t address) {
    now += limiter.LockedFor(address);
    return limiter.Failed(address).lockout;
  }
};

TEST_F(LoginLimiterTest, LockOutsDoubleFromTheThirdFailureUpToTheCeiling) {
  std::vector<Clock::duration> lockouts;
  for (int i = 0; i < 12; ++i) lockouts.push_back(FailWhenFree(kPeer));
  const std::vector<Clock::duration> expected = {0ms,     0ms,     1000ms,  2000ms,  4000ms,  8000ms,
                                                 16000ms, 32000ms, 60000ms, 60000ms, 60000ms, 60000ms};
  EXPECT_EQ(expected, lockouts);
  // Locked for the whole lock-out and not a moment longer; another address never.
  EXPECT_EQ(60000ms, limiter.LockedFor(kPeer));
  now += 59999ms;
  EXPECT_EQ(1ms, limiter.LockedFor(kPeer));
  EXPECT_EQ(Clock::duration::zero(), limiter.LockedFor(kOther));
  now += 1ms;
  EXPECT_EQ(Clock::duration::zero(), limiter.LockedFor(kPeer));
  EXPECT_EQ(13, limiter.Failed(kPeer).failures);
}

TEST_F(LoginLimiterTest, ASuccessOrAQuietSpellStartsTheCountAfresh) {
  for (int i = 0; i < 4; ++i) FailWhenFree(kPeer);
  now += limiter.LockedFor(kPeer);
  limiter.Succeeded(kPeer);
  EXPECT_EQ(1, limiter.Failed(kPeer).failures);

  for (int i = 0; i < 4; ++i) FailWhenFree(kOther);
  now += limiter.LockedFor(kOther) + 899999ms;
  EXPECT_EQ(5, limiter.Failed(kOther).failures);
  now += limiter.LockedFor(kOther) + 900000ms;
  EXPECT_EQ(1, limiter.Failed(kOther).failures);

  // A policy changed later applies to what follows.
  limiter.SetPolicy(LoginLimitPolicy{1, 10ms, 20ms, 900000ms});
  EXPECT_EQ(20ms, limiter.Failed(kOther).lockout);
}

}  // namespace
