#include "core/UserKey.h"

#include "core/ContentDigest.h"
#include "core/MessageTexts.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/ShellFolders.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>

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
      OpenOwnFolders(OsPathOrNothing(dir.parent_path().string()), {OsPathOrNothing(dir.filename().string())}, true);
  if (!own.folder.IsOpen()) return TUserKeyRead::None;
  const int at = own.folder.Descriptor();
  // A file of the user's that holds nothing is a key never written: its
  // maker stopped between making the file and filling it.
  bool unwritten = false;
  const auto readExisting = [&](int fd) {
    struct stat st {};
    TUserKeyRead result = TUserKeyRead::None;
    // A file another maker replaced between the open and the look (its
    // empty one renamed over): the name holds another now, read again.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0) {
      unwritten = true;
      close(fd);
      return result;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1)
      result = TUserKeyRead::None;
    else if ((st.st_mode & 077) != 0)
      result = TUserKeyRead::OpenToOthers;
    else if (st.st_size == static_cast<off_t>(size) && ReadAll(fd, key, size))
      result = TUserKeyRead::Read;
    else
      unwritten = st.st_size == 0;
    close(fd);
    return result;
  };
  // What stands at the name; none when there is no key to read yet.
  const auto existing = [&]() -> std::optional<TUserKeyRead> {
    unwritten = false;
    const int fd = openat(at, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? std::nullopt : std::optional(TUserKeyRead::None);
    const TUserKeyRead read = readExisting(fd);
    return unwritten ? std::nullopt : std::optional(read);
  };
  if (const std::optional<TUserKeyRead> read = existing()) return *read;
  // Made whole under another name and put in place in one step: a program
  // started beside this one reads no half-written key, and one stopped while
  // writing leaves none behind. The folder's lock makes one key of two
  // programs making it at once; where locks are not had, the rename still
  // leaves one whole key.
  const bool locked = flock(at, LOCK_EX) == 0;
  struct Unlock {
    int at;
    bool locked;
    ~Unlock() {
      if (locked) flock(at, LOCK_UN);
    }
  } unlock{at, locked};
  if (const std::optional<TUserKeyRead> read = existing()) return *read;
  unsigned char suffix[8];
  randombytes_buf(suffix, sizeof suffix);
  std::string temporary = std::string(".") + name + ".";
  for (const unsigned char c : suffix) temporary += "0123456789abcdef"[c & 15];
  const int fd = openat(at, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return TUserKeyRead::None;
  randombytes_buf(key, size);
  bool ok = WriteAllTo(fd, key, size, path) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && renameat(at, temporary.c_str(), at, name) == 0;
  if (!ok) {
    unlinkat(at, temporary.c_str(), 0);
    sodium_memzero(key, size);
  }
  return ok ? TUserKeyRead::Read : TUserKeyRead::None;
}

namespace {
constexpr const char* kSealKeyName = "build-seal.key";
constexpr int kMsgKeyOpenToOthers = 43641;
constexpr int kMsgKeyLength = 43642;
constexpr int kMsgKeyUnusable = 43643;
constexpr int kMsgNotPlainFile = 43660;
constexpr int kMsgOtherOwner = 43661;
constexpr int kMsgSecondName = 43662;
constexpr int kMsgFolderNotOwn = 43663;
}  // namespace

AnsiString UserKeyProblem(const char* name, std::size_t size) {
  std::vector<unsigned char> key(size);
  const TUserKeyRead read = ReadUserKey(name, key.data(), size);
  sodium_memzero(key.data(), size);
  if (read == TUserKeyRead::Read) return AnsiString();
  const AnsiString file = UserKeyFile(name);
  // Told as the reader judged it: what stands at the name, not followed.
  struct stat st {};
  if (file.empty() || lstat(ToOsPath(file).c_str(), &st) != 0)
    return MessageTextWith(kMsgKeyUnusable, {file, GetMessageText(kMsgFolderNotOwn)});
  if (!S_ISREG(st.st_mode)) return MessageTextWith(kMsgKeyUnusable, {file, GetMessageText(kMsgNotPlainFile)});
  if (st.st_uid != geteuid()) return MessageTextWith(kMsgKeyUnusable, {file, GetMessageText(kMsgOtherOwner)});
  if (st.st_nlink != 1) return MessageTextWith(kMsgKeyUnusable, {file, GetMessageText(kMsgSecondName)});
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "0%03o", static_cast<unsigned>(st.st_mode & 0777));
    return MessageTextWith(kMsgKeyOpenToOthers, {file, mode});
  }
  if (st.st_size != static_cast<off_t>(size))
    return MessageTextWith(kMsgKeyLength, {file, std::to_string(st.st_size), std::to_string(size)});
  // The file is whole and the user's: its folder is what was refused.
  return MessageTextWith(kMsgKeyUnusable, {file, GetMessageText(kMsgFolderNotOwn)});
}

AnsiString SealKeyProblem() { return UserKeyProblem(kSealKeyName, crypto_generichash_KEYBYTES); }
AnsiString SealKeyFile() { return UserKeyFile(kSealKeyName); }
bool SealsWithUserKey() { return SealKeyProblem().empty(); }

AnsiString UserSeal(std::string_view bytes) {
  unsigned char key[crypto_generichash_KEYBYTES];
  // Read at each seal: the user's key is the file's, whichever folders the
  // environment names now.
  if (ReadUserKey(kSealKeyName, key, sizeof key) != TUserKeyRead::Read) {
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
