// Secrets of the user's own, each a file of random bytes in the user's
// configuration folder that only the user may read: what a program of this
// user's makes with one, no file that reaches the program can make.
#pragma once

#include "sys/WinTypes.h"

#include <cstddef>
#include <string_view>

enum class TUserKeyRead { Read, OpenToOthers, None };

// The file `name` of the user's keys (the configuration folder's orvanta/).
AnsiString UserKeyFile(const char* name);
// The key of `size` bytes in the file `name`, made (0600, in a folder of
// the user's alone) when there is none. A key the folder or the file lets
// other users reach may be theirs to read and is not used (OpenToOthers),
// as ssh refuses such a private key; nor is a file of another length, so a
// damaged file never gives a short key (None). An empty file of the user's
// is a key never written, and is made.
TUserKeyRead ReadUserKey(const char* name, unsigned char* key, std::size_t size);

// Why the key `name` of `size` bytes is not used, in words that name its
// file and what is wrong with it (the mode others may read it by, a length
// that is no key's, another owner or kind); "" when it reads.
AnsiString UserKeyProblem(const char* name, std::size_t size);
// The seal key's UserKeyProblem, and the file UserSeal reads.
AnsiString SealKeyProblem();
AnsiString SealKeyFile();
// Whether UserSeal now seals with the user's key rather than one of this run.
bool SealsWithUserKey();

// A 64-digit keyed digest of `bytes` that only this user's program makes:
// keyed by the user's seal key, or, where none can be had (a read-only
// home, a key file others may read), by a key of this run alone, so that
// what the run sealed holds within it and nothing else holds at all.
AnsiString UserSeal(std::string_view bytes);
