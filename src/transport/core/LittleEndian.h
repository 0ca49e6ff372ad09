// Fixed-width little-endian fields for records that are sent or stored as bytes.
// Each field is its own bytes (alignment 1), so a record made of them has no
// padding and can be laid over a received buffer.
#pragma once

#include <cstdint>

template <class T>
struct LeField {
  std::uint8_t b[sizeof(T)];

  T get() const {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    return static_cast<T>(v);
  }
  void set(T value) {
    auto v = static_cast<std::uint64_t>(value);
    for (unsigned i = 0; i < sizeof(T); ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  operator T() const { return get(); }
  LeField& operator=(T value) {
    set(value);
    return *this;
  }
};

using LeInt32 = LeField<std::int32_t>;
using LeUInt32 = LeField<std::uint32_t>;
using LeUInt16 = LeField<std::uint16_t>;
static_assert(sizeof(LeInt32) == 4 && alignof(LeInt32) == 1);

inline std::int32_t ReadLeInt32(const void* p) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                   static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

inline void WriteLeInt32(void* p, std::int32_t value) {
  auto* b = static_cast<std::uint8_t*>(p);
  auto v = static_cast<std::uint32_t>(value);
  b[0] = static_cast<std::uint8_t>(v);
  b[1] = static_cast<std::uint8_t>(v >> 8);
  b[2] = static_cast<std::uint8_t>(v >> 16);
  b[3] = static_cast<std::uint8_t>(v >> 24);
}
