// The one helper for every stored password of the model (library and project
// passwords, the listen server's, a monitoring panel's write password). New
// values are Argon2id strings "$argon2id$..." (libsodium, interactive limits:
// these are interactive checks). A stored "pbkdf2-sha256$<iterations>$<salt>$<digest>"
// value from an earlier release still verifies and stays until the password is
// next set; both are salted one-way forms, so nothing is rehashed behind the
// user's back. Any other non-empty stored value was written in clear by an
// older program and is converted by PasswordForStorage.
#pragma once

#include "sys/WinTypes.h"

#include <array>
#include <cstdint>

// The digest form of `password` with a fresh random salt; "" for "" (no password).
AnsiString MakePasswordDigest(const AnsiString& password);
// Either one-way form (Argon2id or the earlier PBKDF2 form).
bool IsPasswordDigest(const AnsiString& stored);
// Whether `answer` is the password `stored` holds; "" matches only "". A clear
// value is compared in a time that does not depend on where they differ.
bool PasswordMatches(const AnsiString& stored, const AnsiString& answer);
// The form to write: a digest stays, a value read in clear is digested.
AnsiString PasswordForStorage(const AnsiString& stored);

// SHA-256 of a byte string (exposed for its test vectors).
std::array<std::uint8_t, 32> Sha256(const void* data, std::size_t size);
