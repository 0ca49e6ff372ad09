#include "core/UserKey.h"

#include "core/ContentDigest.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/ShellFolders.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

namespace {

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

}  // namespace

AnsiString UserKeyFile(const char* name) {
  AnsiString folder;
  if (SHGetFolderPath(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, folder) != S_OK) return AnsiString();
  return FromOsPath((std::filesystem::path(ToOsPath(folder)) / "orvanta" / name).string());
}

// The folder is judged the user's own before the key is looked for, and the
// key is the user's file of one name: in a configuration folder others
// write into, a folder, link or key another user put there first would
// have the user's secrets made with a key its maker knows (root reads any
// file).
TUserKeyRead ReadUserKey(const char* name, unsigned char* key, std::size_t size) {
  if (sodium_init() < 0) return TUserKeyRead::None;
  const AnsiString path = UserKeyFile(name);
  if (path.empty()) return TUserKeyRead::None;
  const std::filesystem::path dir = std::filesystem::path(ToOsPath(path)).parent_path();
  const TOwnFolders own =
      OpenOwnFolders(FromOsPath(dir.parent_path().string()), {FromOsPath(dir.filename().string())}, true);
  if (!own.folder.IsOpen()) return TUserKeyRead::None;
  const int at = own.folder.Descriptor();
  const auto readExisting = [&](int fd) {
    struct stat st {};
    TUserKeyRead result = TUserKeyRead::None;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1)
      result = TUserKeyRead::None;
    else if ((st.st_mode & 077) != 0)
      result = TUserKeyRead::OpenToOthers;
    else if (st.st_size == static_cast<off_t>(size) && ReadAll(fd, key, size))
      result = TUserKeyRead::Read;
    close(fd);
    return result;
  };
  constexpr int kRead = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = openat(at, name, kRead);
  if (fd >= 0) return readExisting(fd);
  fd = openat(at, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // Another program made it first: use theirs.
    if (errno != EEXIST) return TUserKeyRead::None;
    fd = openat(at, name, kRead);
    return fd >= 0 ? readExisting(fd) : TUserKeyRead::None;
  }
  randombytes_buf(key, size);
  const bool ok = WriteAll(fd, key, size);
  close(fd);
  if (!ok) unlinkat(at, name, 0);
  return ok ? TUserKeyRead::Read : TUserKeyRead::None;
}

AnsiString UserSeal(std::string_view bytes) {
  unsigned char key[crypto_generichash_KEYBYTES];
  // Read at each seal: the user's key is the file's, whichever folders the
  // environment names now.
  if (ReadUserKey("build-seal.key", key, sizeof key) != TUserKeyRead::Read) {
    static const auto runKey = [] {
      std::array<unsigned char, crypto_generichash_KEYBYTES> k{};
      if (sodium_init() >= 0) randombytes_buf(k.data(), k.size());
      return k;
    }();
    std::copy(runKey.begin(), runKey.end(), key);
  }
  TDigest digest{};
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                     key, sizeof key);
  sodium_memzero(key, sizeof key);
  return DigestHex(digest);
}
