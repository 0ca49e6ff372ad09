#include "comm/config/ServerPassword.h"

#include "items/Base64.h"
#include "sys/ShellFolders.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

const char kPrefix[] = "sbox1$";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;

bool ReadAll(int fd, unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The user's key, made on first use. Only the user may read it (0600); a key
// file of another length is not used, so a damaged file never seals with a
// short key.
bool UserKey(unsigned char (&key)[crypto_secretbox_KEYBYTES]) {
  if (sodium_init() < 0) return false;
  AnsiString folder;
  if (SHGetFolderPath(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, folder) != S_OK) return false;
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::path(folder) / "orvanta";
  std::filesystem::create_directories(dir, ec);
  const std::string path = (dir / "comm-server.key").string();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(sizeof key) && ReadAll(fd, key, sizeof key);
    close(fd);
    return ok;
  }
  fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Another program made it first: use theirs.
    if (errno != EEXIST) return false;
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ReadAll(fd, key, sizeof key);
    if (fd >= 0) close(fd);
    return ok;
  }
  crypto_secretbox_keygen(key);
  const bool ok = WriteAll(fd, key, sizeof key);
  close(fd);
  if (!ok) unlink(path.c_str());
  return ok;
}

}  // namespace

bool IsProtectedServerPassword(const AnsiString& stored) { return stored.compare(0, kPrefixLength, kPrefix) == 0; }

AnsiString ProtectServerPassword(const AnsiString& password) {
  if (password.empty()) return AnsiString();
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!UserKey(key)) return AnsiString();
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
  if (box.size() < overhead || !UserKey(key)) return 38501;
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
