#include "project/PasswordHash.h"

#include "items/Base64.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kPrefix = "pbkdf2-sha256$";
constexpr unsigned kMaxIterations = 2000000;
constexpr const char* kArgonPrefix = "$argon2id$";

// ---- SHA-256 ----

constexpr std::uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

class TSha256 {
 public:
  void Update(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    total_ += size;
    while (size > 0) {
      const std::size_t take = std::min(size, std::size_t{64} - used_);
      std::memcpy(buf_ + used_, p, take);
      used_ += take;
      p += take;
      size -= take;
      if (used_ == 64) {
        Block(buf_);
        used_ = 0;
      }
    }
  }
  std::array<std::uint8_t, 32> Final() {
    const std::uint64_t bits = total_ * 8;
    std::uint8_t pad[72] = {0x80};
    const std::size_t padLen = used_ < 56 ? 56 - used_ : 120 - used_;
    for (int i = 0; i < 8; ++i) pad[padLen + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    Update(pad, padLen + 8);
    std::array<std::uint8_t, 32> out{};
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<std::uint8_t>(h_[i] >> (24 - 8 * j));
    return out;
  }

 private:
  void Block(const std::uint8_t* b) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = (std::uint32_t{b[4 * i]} << 24) | (std::uint32_t{b[4 * i + 1]} << 16) |
             (std::uint32_t{b[4 * i + 2]} << 8) | b[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h_[0], bb = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
      const std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & bb) ^ (a & c) ^ (bb & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = bb;
      bb = a;
      a = t1 + t2;
    }
    h_[0] += a;
    h_[1] += bb;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
  }

  std::uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::uint8_t buf_[64] = {};
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
};

using Digest = std::array<std::uint8_t, 32>;

// HMAC-SHA256 with the hash states after the key's inner and outer pads
// computed once, so each MAC of the key costs two compressions fewer.
class THmac {
 public:
  explicit THmac(const std::string& key) {
    std::uint8_t k[64] = {};
    if (key.size() > 64) {
      const Digest d = Sha256(key.data(), key.size());
      std::memcpy(k, d.data(), d.size());
    } else {
      std::memcpy(k, key.data(), key.size());
    }
    std::uint8_t ipad[64], opad[64];
    for (int i = 0; i < 64; ++i) {
      ipad[i] = k[i] ^ 0x36;
      opad[i] = k[i] ^ 0x5c;
    }
    inner_.Update(ipad, 64);
    outer_.Update(opad, 64);
  }
  Digest Mac(const void* data, std::size_t size) const {
    TSha256 inner = inner_;
    inner.Update(data, size);
    const Digest in = inner.Final();
    TSha256 outer = outer_;
    outer.Update(in.data(), in.size());
    return outer.Final();
  }

 private:
  TSha256 inner_;
  TSha256 outer_;
};

Digest Pbkdf2(const std::string& password, const std::string& salt, unsigned iterations) {
  const THmac hmac(password);
  std::string first = salt;
  first.append("\0\0\0\1", 4);  // block index 1: one block gives the 32 bytes we keep
  Digest u = hmac.Mac(first.data(), first.size());
  Digest t = u;
  for (unsigned i = 1; i < iterations; ++i) {
    u = hmac.Mac(u.data(), u.size());
    for (std::size_t j = 0; j < t.size(); ++j) t[j] ^= u[j];
  }
  return t;
}

bool FromBase64(const std::string& text, std::string& bytes) {
  int length = static_cast<int>(text.size());
  char* data = Base64Decode(text.c_str(), &length);
  if (!data) return false;
  bytes.assign(data, static_cast<std::size_t>(length));
  delete[] data;
  return true;
}

struct ParsedDigest {
  unsigned Iterations = 0;
  std::string Salt;
  std::string Hash;
};

bool ParseDigest(const AnsiString& stored, ParsedDigest& out) {
  const std::size_t plen = std::strlen(kPrefix);
  if (stored.compare(0, plen, kPrefix) != 0) return false;
  const std::size_t d1 = stored.find('$', plen);
  if (d1 == AnsiString::npos) return false;
  const std::size_t d2 = stored.find('$', d1 + 1);
  if (d2 == AnsiString::npos || stored.find('$', d2 + 1) != AnsiString::npos) return false;
  const std::string iter = stored.substr(plen, d1 - plen);
  if (iter.empty() || iter.size() > 9 || iter.find_first_not_of("0123456789") != std::string::npos) return false;
  out.Iterations = static_cast<unsigned>(std::strtoul(iter.c_str(), nullptr, 10));
  // A file must not be able to make the check run for minutes.
  if (out.Iterations == 0 || out.Iterations > kMaxIterations) return false;
  return FromBase64(stored.substr(d1 + 1, d2 - d1 - 1), out.Salt) && !out.Salt.empty() &&
         FromBase64(stored.substr(d2 + 1), out.Hash) && out.Hash.size() == 32;
}

bool ConstantTimeEqual(const void* a, std::size_t na, const void* b, std::size_t nb) {
  // Compared over the longer length so neither the content nor the length of
  // the stored value shows in the time taken.
  const auto* pa = static_cast<const std::uint8_t*>(a);
  const auto* pb = static_cast<const std::uint8_t*>(b);
  const std::size_t n = std::max(na, nb);
  std::uint8_t diff = na == nb ? 0 : 1;
  for (std::size_t i = 0; i < n; ++i) diff |= (i < na ? pa[i] : 0) ^ (i < nb ? pb[i] : 0);
  return diff == 0;
}

bool SodiumReady() {
  // sodium_init is safe to call again; its answer only says whether it ran before.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool IsArgonDigest(const AnsiString& stored) {
  if (stored.compare(0, std::strlen(kArgonPrefix), kArgonPrefix) != 0) return false;
  if (stored.size() >= crypto_pwhash_STRBYTES) return false;
  // -1: not a string the library can verify at all.
  return SodiumReady() && crypto_pwhash_str_needs_rehash(stored.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                                         crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1;
}

}  // namespace

std::array<std::uint8_t, 32> Sha256(const void* data, std::size_t size) {
  TSha256 h;
  h.Update(data, size);
  return h.Final();
}

AnsiString MakePasswordDigest(const AnsiString& password) {
  if (password.empty() || !SodiumReady()) return AnsiString();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return AnsiString();  // out of memory: no digest rather than a weak one
  return AnsiString(out);
}

bool IsPasswordDigest(const AnsiString& stored) {
  if (IsArgonDigest(stored)) return true;
  ParsedDigest p;
  return ParseDigest(stored, p);
}

bool PasswordMatches(const AnsiString& stored, const AnsiString& answer) {
  if (stored.empty() || answer.empty()) return stored.empty() && answer.empty();
  if (IsArgonDigest(stored)) return crypto_pwhash_str_verify(stored.c_str(), answer.data(), answer.size()) == 0;
  ParsedDigest p;
  if (ParseDigest(stored, p)) {
    const Digest d = Pbkdf2(answer, p.Salt, p.Iterations);
    return ConstantTimeEqual(d.data(), d.size(), p.Hash.data(), p.Hash.size());
  }
  return ConstantTimeEqual(stored.data(), stored.size(), answer.data(), answer.size());
}

AnsiString PasswordForStorage(const AnsiString& stored) {
  if (stored.empty() || IsPasswordDigest(stored)) return stored;
  return MakePasswordDigest(stored);
}
