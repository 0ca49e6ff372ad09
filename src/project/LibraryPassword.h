// Library access passwords are kept as salted PBKDF2-HMAC-SHA256 digests of
// the form "pbkdf2-sha256$<iterations>$<salt>$<digest>" (base64 fields). A
// stored value of any other form was written in clear by an older program and
// is still accepted as it stands.
#pragma once

#include "sys/WinTypes.h"

#include <array>
#include <cstdint>

// The digest form of `password` with a fresh random salt; "" for "" (no password).
AnsiString MakePasswordDigest(const AnsiString& password);
bool IsPasswordDigest(const AnsiString& stored);
// Whether `answer` is the password `stored` holds; "" matches only "". The
// comparison takes the same time wherever the first difference lies.
bool PasswordMatches(const AnsiString& stored, const AnsiString& answer);
// The form to write: a digest stays, a value read in clear is digested.
AnsiString PasswordForStorage(const AnsiString& stored);

// SHA-256 of a byte string (exposed for its test vectors).
std::array<std::uint8_t, 32> Sha256(const void* data, std::size_t size);
