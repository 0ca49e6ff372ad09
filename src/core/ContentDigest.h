// A 32-byte BLAKE2b digest of bytes (unkeyed, the bytes libsodium's generic
// hash gives): the object cache's keys and the identity of a build are both
// taken so.
#pragma once

#include "sys/WinTypes.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

using TDigest = std::array<std::uint8_t, 32>;

TDigest ContentDigest(std::string_view bytes);
// The digest of the pieces one after another, as of their joined bytes:
// a key made of a file's text and a few words need not copy the text.
TDigest ContentDigest(std::initializer_list<std::string_view> pieces);

// The same digest taken as the bytes come, for inputs that are read one
// after another and need never stand joined.
class TContentDigester {
 public:
  TContentDigester();
  void Add(std::string_view bytes);
  TDigest Finish();

 private:
  // The hash's state, kept here without its form.
  alignas(64) unsigned char state_[384];
};
// Lower-case hexadecimal, two digits a byte.
AnsiString DigestHex(const TDigest& digest);
