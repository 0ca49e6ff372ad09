#include "core/ContentDigest.h"

#include <cstring>
#include <new>

// BLAKE2b with a 32-byte digest and no key, as RFC 7693 gives it: the same
// bytes libsodium's generic hash gives, which the object caches' keys and the
// builds' identities (carried by the images on the devices) were made with.
// Our own, since libsodium's ran at half the speed a plain compile of the
// algorithm reaches on the machines we build on, and a build of a large
// project digests every unit's C.
namespace {

constexpr std::uint64_t kIv[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                  0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                  0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

constexpr std::size_t kBlock = 128;

struct TState {
  std::uint64_t h[8];
  std::uint64_t t[2];  // the bytes taken so far, 128 bits
  std::size_t filled;  // of buffer
  unsigned char buffer[kBlock];
};

inline std::uint64_t Rotr(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

inline std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

void Compress(TState& s, const unsigned char* block, bool last) {
  std::uint64_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = Load64(block + 8 * i);
  std::uint64_t v[16];
  for (int i = 0; i < 8; ++i) {
    v[i] = s.h[i];
    v[i + 8] = kIv[i];
  }
  v[12] ^= s.t[0];
  v[13] ^= s.t[1];
  if (last) v[14] = ~v[14];
#define ORV_G(a, b, c, d, x, y)  \
  v[a] = v[a] + v[b] + (x);      \
  v[d] = Rotr(v[d] ^ v[a], 32);  \
  v[c] = v[c] + v[d];            \
  v[b] = Rotr(v[b] ^ v[c], 24);  \
  v[a] = v[a] + v[b] + (y);      \
  v[d] = Rotr(v[d] ^ v[a], 16);  \
  v[c] = v[c] + v[d];            \
  v[b] = Rotr(v[b] ^ v[c], 63)
  // Each round's message order written out, so that every index is a
  // constant and the message stays in registers.
#define ORV_ROUND(s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12, s13, s14, s15) \
  ORV_G(0, 4, 8, 12, m[s0], m[s1]);                                                       \
  ORV_G(1, 5, 9, 13, m[s2], m[s3]);                                                       \
  ORV_G(2, 6, 10, 14, m[s4], m[s5]);                                                      \
  ORV_G(3, 7, 11, 15, m[s6], m[s7]);                                                      \
  ORV_G(0, 5, 10, 15, m[s8], m[s9]);                                                      \
  ORV_G(1, 6, 11, 12, m[s10], m[s11]);                                                    \
  ORV_G(2, 7, 8, 13, m[s12], m[s13]);                                                     \
  ORV_G(3, 4, 9, 14, m[s14], m[s15])
  ORV_ROUND(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  ORV_ROUND(14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3);
  ORV_ROUND(11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4);
  ORV_ROUND(7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8);
  ORV_ROUND(9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13);
  ORV_ROUND(2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9);
  ORV_ROUND(12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11);
  ORV_ROUND(13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10);
  ORV_ROUND(6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5);
  ORV_ROUND(10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0);
  ORV_ROUND(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  ORV_ROUND(14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3);
#undef ORV_ROUND
#undef ORV_G
  for (int i = 0; i < 8; ++i) s.h[i] ^= v[i] ^ v[i + 8];
}

void Count(TState& s, std::size_t bytes) {
  s.t[0] += bytes;
  if (s.t[0] < bytes) ++s.t[1];
}

void Start(TState& s) {
  for (int i = 0; i < 8; ++i) s.h[i] = kIv[i];
  // The parameter block: digest length 32, no key, fan-out and depth 1.
  s.h[0] ^= 0x01010000ULL | TDigest().size();
  s.t[0] = s.t[1] = 0;
  s.filled = 0;
}

void Take(TState& s, const unsigned char* in, std::size_t size) {
  // The last block is compressed apart (Finish): a full buffer waits until
  // more bytes come.
  if (size == 0) return;
  if (s.filled + size <= kBlock) {
    std::memcpy(s.buffer + s.filled, in, size);
    s.filled += size;
    return;
  }
  if (s.filled > 0) {
    const std::size_t fill = kBlock - s.filled;
    std::memcpy(s.buffer + s.filled, in, fill);
    in += fill;
    size -= fill;
    Count(s, kBlock);
    Compress(s, s.buffer, false);
    s.filled = 0;
  }
  while (size > kBlock) {
    Count(s, kBlock);
    Compress(s, in, false);
    in += kBlock;
    size -= kBlock;
  }
  std::memcpy(s.buffer, in, size);
  s.filled = size;
}

TDigest End(TState& s) {
  Count(s, s.filled);
  std::memset(s.buffer + s.filled, 0, kBlock - s.filled);
  Compress(s, s.buffer, true);
  TDigest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(s.h[i / 8] >> (8 * (i % 8)));
  return digest;
}

TState& StateIn(unsigned char* bytes) { return *reinterpret_cast<TState*>(bytes); }

}  // namespace

TContentDigester::TContentDigester() {
  static_assert(sizeof(TState) <= sizeof state_ && alignof(TState) <= 64, "the digester holds the hash's state");
  Start(*new (state_) TState);
}

void TContentDigester::Add(std::string_view bytes) {
  Take(StateIn(state_), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TDigest TContentDigester::Finish() { return End(StateIn(state_)); }

TDigest ContentDigest(std::initializer_list<std::string_view> pieces) {
  TContentDigester digester;
  for (const std::string_view piece : pieces) digester.Add(piece);
  return digester.Finish();
}

TDigest ContentDigest(std::string_view bytes) {
  TState s;
  Start(s);
  Take(s, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return End(s);
}

AnsiString DigestHex(const TDigest& digest) {
  static const char digits[] = "0123456789abcdef";
  AnsiString out;
  out.reserve(2 * digest.size());
  for (const std::uint8_t b : digest) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}
