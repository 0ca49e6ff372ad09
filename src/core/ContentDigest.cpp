#include "core/ContentDigest.h"

#include <sodium.h>

namespace {

void StartLibrary() {
  // The library picks its fastest code for this processor as it starts.
  static const bool started = sodium_init() >= 0;
  static_cast<void>(started);
}

}  // namespace

TDigest ContentDigest(std::initializer_list<std::string_view> pieces) {
  StartLibrary();
  TDigest digest{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, digest.size());
  for (const std::string_view piece : pieces)
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

TDigest ContentDigest(std::string_view bytes) {
  StartLibrary();
  TDigest digest{};
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                     nullptr, 0);
  return digest;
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
