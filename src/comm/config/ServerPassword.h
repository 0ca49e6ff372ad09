// The server login password in project and environment files. The program
// must send it to the communication server, so it cannot be hashed: it is
// sealed with a key of the user's own (libsodium secretbox), which keeps it
// out of the files in clear while the same user's program recovers it.
#pragma once

#include "sys/WinTypes.h"

// The key file is refused while other users can reach it; its message names
// the file (%s) and the mode it needs.
constexpr int kServerKeyOpenToOthers = 38504;

// The user's key file (in the configuration folder).
AnsiString ServerKeyFile();
// "sbox1$" and base64(nonce, sealed text); an empty password stays empty.
// Empty too when no key can be had (the caller then stores no secret), with
// `error` set to kServerKeyOpenToOthers or -1.
AnsiString ProtectServerPassword(const AnsiString& password, int* error = nullptr);
// 0 with the password; a value without the prefix is a clear value of an
// older file and comes back as it stands. 38501 and an empty password when
// the value cannot be opened (another user's key, a damaged value), and
// kServerKeyOpenToOthers when the key file is refused.
int RecoverServerPassword(const AnsiString& stored, AnsiString& password);
bool IsProtectedServerPassword(const AnsiString& stored);
