/*
 * Works out each due time from a start time and a tick count, with the period in fractional
 * nanoseconds; giving up lag restarts both from the present.
 */
#include "commserver/CyclePacer.h"

#include <cmath>

namespace commserver {

void CyclePacer::SetScale(double timeScale) { periodNs_ = static_cast<double>(kTickUs) * 1000.0 / timeScale; }

void CyclePacer::Start(Clock::time_point now) {
  origin_ = now;
  ticks_ = 0;
}

CyclePacer::Clock::time_point CyclePacer::Next() const {
  const auto offset = std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(periodNs_ * static_cast<double>(ticks_))));
  return origin_ + std::chrono::duration_cast<Clock::duration>(offset);
}

std::int64_t CyclePacer::GiveUpLag(Clock::time_point now) {
  if (now - Next() <= kMaxLag) return 0;
  const double behindNs = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - Next()).count());
  // The cast drops a part period: 1.205 s behind at scale 1 loses 120 ticks.
  const auto lost = static_cast<std::int64_t>(behindNs / periodNs_);
  Start(now);
  return lost;
}

}  // namespace commserver
