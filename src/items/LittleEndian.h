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

// Little-endian field access for stored records, whatever the host order.
inline std::uint16_t GetLe16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetLe32(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
inline void PutLe16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void PutLe32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline std::int32_t ReadLeInt32(const void* p) {
  return static_cast<std::int32_t>(GetLe32(static_cast<const unsigned char*>(p)));
}

inline void WriteLeInt32(void* p, std::int32_t value) {
  PutLe32(static_cast<unsigned char*>(p), static_cast<std::uint32_t>(value));
}
