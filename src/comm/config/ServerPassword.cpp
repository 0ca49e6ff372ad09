#include "comm/config/ServerPassword.h"

#include "core/UserKey.h"
#include "items/Base64.h"

#include <sodium.h>

#include <vector>

namespace {

const char kPrefix[] = "sbox1$";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;

constexpr const char* kKeyName = "comm-server.key";

// The user's key (UserKey.h): 0, kServerKeyOpenToOthers or -1.
int UserKey(unsigned char (&key)[crypto_secretbox_KEYBYTES]) {
  switch (ReadUserKey(kKeyName, key, sizeof key)) {
    case TUserKeyRead::Read: return 0;
    case TUserKeyRead::OpenToOthers: return kServerKeyOpenToOthers;
    case TUserKeyRead::None: break;
  }
  return -1;
}

}  // namespace

bool IsProtectedServerPassword(const AnsiString& stored) { return stored.compare(0, kPrefixLength, kPrefix) == 0; }

AnsiString ServerKeyFile() { return UserKeyFile(kKeyName); }

AnsiString ProtectServerPassword(const AnsiString& password, int* error) {
  if (error) *error = 0;
  if (password.empty()) return AnsiString();
  unsigned char key[crypto_secretbox_KEYBYTES];
  const int keyError = UserKey(key);
  if (keyError != 0) {
    if (error) *error = keyError;
    return AnsiString();
  }
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(password.data()), password.size(), box.data(), key);
  sodium_memzero(key, sizeof key);
  return kPrefix + Base64EncodeText(std::string(box.begin(), box.end()));
}

int RecoverServerPassword(const AnsiString& stored, AnsiString& password) {
  password.clear();
  if (!IsProtectedServerPassword(stored)) {
    password = stored;
    return 0;
  }
  const std::string box = Base64DecodeText(stored.substr(kPrefixLength));
  constexpr std::size_t overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (box.size() < overhead) return 38501;
  if (const int keyError = UserKey(key); keyError != 0) return keyError == kServerKeyOpenToOthers ? keyError : 38501;
  const auto* bytes = reinterpret_cast<const unsigned char*>(box.data());
  std::vector<unsigned char> plain(box.size() - overhead);
  const int r = crypto_secretbox_open_easy(plain.data(), bytes + crypto_secretbox_NONCEBYTES,
                                           box.size() - crypto_secretbox_NONCEBYTES, bytes, key);
  sodium_memzero(key, sizeof key);
  if (r != 0) return 38501;
  password.assign(plain.begin(), plain.end());
  sodium_memzero(plain.data(), plain.size());
  return 0;
}
