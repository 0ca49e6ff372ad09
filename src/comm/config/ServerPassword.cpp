#include "comm/config/ServerPassword.h"

#include "items/Base64.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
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

std::string KeyFilePath() {
  AnsiString folder;
  if (SHGetFolderPath(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, folder) != S_OK) return std::string();
  return (std::filesystem::path(ToOsPath(folder)) / "orvanta" / "comm-server.key").string();
}

// The user's key, made on first use in a folder of the user's alone (0700).
// Only the user may read it (0600): a key that other users can reach may be
// theirs to read, so it is not used, as ssh refuses such a private key. A key
// file of another length is not used either, so a damaged file never seals
// with a short key. The folder is judged the user's own before the key is
// looked for, and the key is the user's file of one name: in a configuration
// folder others write into, a folder, link or key another user put there
// first would have the user's passwords sealed with a key its maker knows
// (root reads any file). 0, kServerKeyOpenToOthers or -1.
int UserKey(unsigned char (&key)[crypto_secretbox_KEYBYTES]) {
  if (sodium_init() < 0) return -1;
  const std::string path = KeyFilePath();
  if (path.empty()) return -1;
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  const TOwnFolders own =
      OpenOwnFolders(OsPathOrNothing(dir.parent_path().string()), {OsPathOrNothing(dir.filename().string())}, true);
  if (!own.folder.IsOpen()) return -1;
  const int at = own.folder.Descriptor();
  const char* const name = "comm-server.key";
  auto readExisting = [&](int fd) {
    struct stat st {};
    int result = -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1)
      result = -1;
    else if ((st.st_mode & 077) != 0)
      result = kServerKeyOpenToOthers;
    else if (st.st_size == static_cast<off_t>(sizeof key) && ReadAll(fd, key, sizeof key))
      result = 0;
    close(fd);
    return result;
  };
  constexpr int kRead = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = openat(at, name, kRead);
  if (fd >= 0) return readExisting(fd);
  fd = openat(at, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // Another program made it first: use theirs.
    if (errno != EEXIST) return -1;
    fd = openat(at, name, kRead);
    return fd >= 0 ? readExisting(fd) : -1;
  }
  crypto_secretbox_keygen(key);
  const bool ok = WriteAll(fd, key, sizeof key);
  close(fd);
  if (!ok) unlinkat(at, name, 0);
  return ok ? 0 : -1;
}

}  // namespace

bool IsProtectedServerPassword(const AnsiString& stored) { return stored.compare(0, kPrefixLength, kPrefix) == 0; }

AnsiString ServerKeyFile() { return KeyFilePath(); }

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
