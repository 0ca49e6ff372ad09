#include "core/ContentDigest.h"

#include <sodium.h>

namespace {

void StartLibrary() {
  // The library picks its fastest code for this processor as it starts.
  static const bool started = sodium_init() >= 0;
  static_cast<void>(started);
}

crypto_generichash_state* StateIn(unsigned char* bytes) { return reinterpret_cast<crypto_generichash_state*>(bytes); }

}  // namespace

TContentDigester::TContentDigester() {
  static_assert(sizeof(crypto_generichash_state) <= sizeof state_ && alignof(crypto_generichash_state) <= 64,
                "the digester holds the library's state");
  StartLibrary();
  crypto_generichash_init(StateIn(state_), nullptr, 0, TDigest().size());
}

void TContentDigester::Add(std::string_view bytes) {
  crypto_generichash_update(StateIn(state_), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TDigest TContentDigester::Finish() {
  TDigest digest{};
  crypto_generichash_final(StateIn(state_), digest.data(), digest.size());
  return digest;
}

TDigest ContentDigest(std::initializer_list<std::string_view> pieces) {
  TContentDigester digester;
  for (const std::string_view piece : pieces) digester.Add(piece);
  return digester.Finish();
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
