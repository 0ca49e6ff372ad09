// A 32-byte BLAKE2b digest of bytes (libsodium's generic hash): the object
// cache's keys and the identity of a build are both taken so.
#pragma once

#include "sys/WinTypes.h"

#include <array>
#include <cstdint>
#include <string_view>

using TDigest = std::array<std::uint8_t, 32>;

TDigest ContentDigest(std::string_view bytes);
// Lower-case hexadecimal, two digits a byte.
AnsiString DigestHex(const TDigest& digest);
