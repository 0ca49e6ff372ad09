#include "Random.h"

#include <mutex>
#include <random>

std::int32_t RandomBelow(std::int32_t bound) {
  if (bound <= 0) return 0;
  static std::mutex lock;
  static std::mt19937 engine{std::random_device{}()};
  std::lock_guard<std::mutex> guard(lock);
  // The distribution rejects the engine's uneven tail, so no value is favoured.
  return std::uniform_int_distribution<std::int32_t>(0, bound - 1)(engine);
}
