#include "sys/FileUtils.h"
#include "sys/SysUtils.h"

#include "sys/Encoding.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <mutex>
#include <new>
#include <stdexcept>
#include <tuple>
#include <vector>
#include "sys/FilePlaces.h"

namespace fileplaces {

// An OS path made absolute and lexically normal, without a trailing '/'.
std::string AbsoluteOsPath(const std::string& path) {
  std::string p = path;
  if (p.empty()) return p;
  if (p[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return {};
    p = std::string(cwd) + "/" + p;
  }
  std::vector<std::string> parts;
  for (std::size_t i = 0; i <= p.size();) {
    std::size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    const std::string part = p.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? std::string("/") : out;
}

std::mutex g_heldLock;
std::vector<THeldPath> g_heldPaths;

TPlace::TPlace(const std::string& os) : name_(os) {
  {
    const std::lock_guard<std::mutex> lock(g_heldLock);
    if (g_heldPaths.empty() || os.empty()) return;
  }
  const std::string full = AbsoluteOsPath(os);
  int base = -1;
  std::size_t keyLength = 0;
  {
    const std::lock_guard<std::mutex> lock(g_heldLock);
    for (const THeldPath& held : g_heldPaths) {
      const std::size_t n = held.path == "/" ? 0 : held.path.size();
      if ((n == 0 || (full.compare(0, n, held.path) == 0 && (full.size() == n || full[n] == '/'))) &&
          (base < 0 || n >= keyLength)) {
        if (base >= 0) ::close(base);
        base = ::dup(held.fd);
        keyLength = n;
        if (base < 0) break;
      }
    }
  }
  if (base < 0) return;
  held_ = true;
  dir_ = base;
  std::vector<std::string> levels;
  for (std::size_t i = keyLength + 1; i <= full.size();) {
    std::size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    if (j > i) levels.push_back(full.substr(i, j - i));
    i = j + 1;
  }
  if (levels.empty()) {
    name_.assign(1, '.');   // the held folder itself
    return;
  }
  name_ = levels.back();
  levels.pop_back();
  for (const std::string& level : levels) {
    const int next = ::openat(dir_, level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      error_ = errno == ENOTDIR ? ELOOP : errno;
      return;
    }
    ::close(dir_);
    dir_ = next;
  }
}

// Fails a call on a place that could not be reached.
bool Unreached(const TPlace& place) {
  if (place.Error() == 0) return false;
  errno = place.Error();
  return true;
}

std::mutex g_writtenLock;
std::atomic<int> g_writtenKeepers{0};
std::map<TWrittenName, TWrittenFile> g_written;
// The names watched beyond any keeper's life (WatchWrittenFile).
std::set<TWrittenName> g_watched;
std::atomic<int> g_watchedCount{0};

bool WrittenFilesNoted() { return g_writtenKeepers.load() > 0 || g_watchedCount.load() > 0; }

bool WrittenName(int dir, const std::string& name, TWrittenName& key) {
  struct stat folder {};
  if (::fstatat(dir, ".", &folder, 0) != 0) return false;
  struct statx born {};
  const bool hasBirth = ::statx(dir, ".", 0, STATX_BTIME, &born) == 0 && (born.stx_mask & STATX_BTIME) != 0;
  key = TWrittenName(folder.st_dev, folder.st_ino, hasBirth ? born.stx_btime.tv_sec : 0,
                     hasBirth ? born.stx_btime.tv_nsec : 0, name);
  return true;
}

void NoteWrittenFile(int dir, const std::string& name, const struct stat& file) {
  if (!WrittenFilesNoted()) return;
  TWrittenName key;
  if (!WrittenName(dir, name, key)) return;
  const std::lock_guard<std::mutex> lock(g_writtenLock);
  if (g_writtenKeepers.load() > 0 || g_watched.count(key) != 0)
    g_written[key] = TWrittenFile(file.st_dev, file.st_ino, file.st_uid);
}

// Whether the file open as `fd`, found at `name` of the folder `dir`, may be
// read as what stands there: no file was written at the name, or it is that one.
bool IsTheFileWritten(int dir, const std::string& name, int fd) {
  if (!WrittenFilesNoted()) return true;
  TWrittenName key;
  struct stat st {};
  if (!WrittenName(dir, name, key) || ::fstat(fd, &st) != 0) return false;
  const std::lock_guard<std::mutex> lock(g_writtenLock);
  const auto it = g_written.find(key);
  return it == g_written.end() || it->second == TWrittenFile(st.st_dev, st.st_ino, st.st_uid);
}

// What the existence, age, size and mode checks see. Below a held folder the
// name is looked at from its level's descriptor and a link there is not
// followed: the check answers for what a later open through the hold meets,
// not for a file somewhere else that someone linked in.
bool StatPath(const AnsiString& p, struct stat& st) {
  const TPlace place(ToOsPath(p));
  if (Unreached(place)) return false;
  return ::fstatat(place.Dir(), place.Name(), &st, place.Held() ? AT_SYMLINK_NOFOLLOW : 0) == 0;
}

bool RandomBytes(unsigned char* bytes, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::getrandom(bytes + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}


// The folder `fileName` lies in, open (through a hold, else walked as a hold
// walks it), and its plain name; 0, or why not (kOthersMayChangeError for a
// walk that met a folder or link others may change).
int ReachFileName(const AnsiString& fileName, THeldFolder& folder, std::string& name) {
  const TPlace place(ToOsPath(fileName));
  if (Unreached(place)) return errno;
  name = place.NameText();
  if (name.empty() || name == ".") return EISDIR;
  if (place.Held()) {
    folder = THeldFolder(::dup(place.Dir()));
    return folder.IsOpen() ? 0 : errno;
  }
  const std::string absolute = AbsoluteOsPath(name);
  const std::size_t cut = absolute.rfind('/');
  AnsiString replaceable;
  errno = 0;
  folder = THeldFolder(OsPathOrNothing(cut == 0 ? std::string("/") : absolute.substr(0, cut)), replaceable);
  if (!replaceable.empty()) return kOthersMayChangeError;
  if (!folder.IsOpen()) return errno != 0 ? errno : ENOENT;
  name = absolute.substr(cut + 1);
  return name.empty() ? EISDIR : 0;
}

int OpenThroughOwnLinks(const std::string& osPath, int flags, THeldFolder& folder, std::string& name) {
  std::string path = AbsoluteOsPath(osPath);
  for (int links = 0;; ++links) {
    folder = THeldFolder();
    const int walkError = ReachFileName(OsPathOrNothing(path), folder, name);
    if (walkError != 0) {
      errno = walkError;
      return -1;
    }
    // 0666 as fopen makes a file, the umask taking its part.
    const int fd = ::openat(folder.Descriptor(), name.c_str(), flags | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != ELOOP) return fd;
    struct stat link {}, holder {};
    std::string target(PATH_MAX, '\0');
    const bool own = ::fstatat(folder.Descriptor(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISLNK(link.st_mode) && (link.st_uid == 0 || link.st_uid == ::geteuid()) &&
                     ::fstat(folder.Descriptor(), &holder) == 0 && !OthersMayReplace(folder.Descriptor(), holder);
    const ssize_t n = own && links < 40 ? ::readlinkat(folder.Descriptor(), name.c_str(), target.data(), target.size()) : -1;
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
      errno = ELOOP;
      return -1;
    }
    target.resize(static_cast<std::size_t>(n));
    path = AbsoluteOsPath(target[0] == '/' ? target : path.substr(0, path.rfind('/') + 1) + target);
  }
}

bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

}  // namespace fileplaces
