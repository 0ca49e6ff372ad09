// The pace of a running program's cycles: one tick of 10 ms of emulated time
// for every 10 ms / time scale of host time. Tick n is due at the start plus n
// periods, counted from the start rather than from the tick before, so that
// neither the period's rounding nor a late wake-up adds up. A server that
// wakes late runs the ticks it missed (in bursts, so that other devices and
// requests get their turn) and gives ticks up only when it has fallen a whole
// second behind: the emulated time then no longer follows the scale, which
// the caller reports. Time comes in from the caller, so tests drive it.
#pragma once

#include <chrono>
#include <cstdint>

namespace commserver {

class CyclePacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::int64_t kTickUs = 10000;

  explicit CyclePacer(double timeScale = 1.0) { SetScale(timeScale); }
  void SetScale(double timeScale);
  // Tick 0 is due at `now`.
  void Start(Clock::time_point now);
  Clock::time_point Next() const;
  // Whether the next tick is due at `now`.
  bool Due(Clock::time_point now) const { return Next() <= now; }
  // The next tick ran.
  void Ran() { ++ticks_; }
  // Gives up the ticks due more than the allowed lag before `now` and
  // answers how many; the next tick is then due at `now`.
  std::int64_t GiveUpLag(Clock::time_point now);

  // How far behind a server may fall before it gives ticks up.
  static constexpr Clock::duration kMaxLag = std::chrono::seconds(1);

 private:
  Clock::time_point origin_{};
  std::int64_t ticks_ = 0;
  double periodNs_ = 1e7;
};

}  // namespace commserver
