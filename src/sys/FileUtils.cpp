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


namespace {

bool MatchFrom(const char* n, const char* ne, const char* m, const char* me) {
  // Iterative '*' matching with one back-tracking point, which suffices for globs.
  const char* starM = nullptr;
  const char* starN = nullptr;
  while (n < ne) {
    if (m < me && *m == '*') {
      starM = ++m;
      starN = n;
    } else if (m < me && (*m == '?' || AnsiLowerChar(*m) == AnsiLowerChar(*n))) {
      ++m;
      ++n;
    } else if (starM) {
      m = starM;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < me && *m == '*') ++m;
  return m == me;
}

int ModeToAttr(const std::string& name, const struct stat& st) {
  int attr = 0;
  if (S_ISDIR(st.st_mode)) attr |= faDirectory;
  if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) attr |= faReadOnly;
  if (name.size() > 1 && name[0] == '.' && name != "..") attr |= faHidden;
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) attr |= faSysFile;
  if (!S_ISDIR(st.st_mode) && !(attr & (faReadOnly | faHidden | faSysFile))) attr |= faArchive;
  return attr;
}

int DosDateTime(std::time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) return 0x00210000;   // 1980-01-01, the earliest DOS date
  return ((tm.tm_year - 80) << 25) | ((tm.tm_mon + 1) << 21) | (tm.tm_mday << 16) |
         (tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2);
}

bool StatPath(const AnsiString& p, struct stat& st);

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

// The folders held by TFolderHold: each under the path it was named by and
// the path it resolved to, so that either spelling reaches it.
struct THeldPath {
  std::string path;
  int fd;
};
std::mutex g_heldLock;
std::vector<THeldPath> g_heldPaths;

// Where a path's file lies for the system calls: below a held folder, the
// descriptor of the level that holds it (walked down without following a
// link) and its plain name; elsewhere the current folder's mark and the path.
class TPlace {
 public:
  explicit TPlace(const std::string& os) : name_(os) {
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
      name_ = ".";   // the held folder itself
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
  ~TPlace() {
    if (held_ && dir_ >= 0) ::close(dir_);
  }
  TPlace(const TPlace&) = delete;
  TPlace& operator=(const TPlace&) = delete;
  int Dir() const { return dir_; }
  const char* Name() const { return name_.c_str(); }
  const std::string& NameText() const { return name_; }
  bool Held() const { return held_; }
  // The flag that keeps an open from following a link at a held name.
  int NoFollow() const { return held_ ? O_NOFOLLOW : 0; }
  // A level on the way that was no folder (ELOOP) or could not be opened; 0 when reached.
  int Error() const { return error_; }
  // Takes over the level's descriptor (the caller closes it); AT_FDCWD elsewhere.
  int Release() {
    const int fd = dir_;
    if (held_) dir_ = -1;
    return fd;
  }

 private:
  int dir_ = AT_FDCWD;
  std::string name_;
  bool held_ = false;
  int error_ = 0;
};

// Fails a call on a place that could not be reached.
bool Unreached(const TPlace& place) {
  if (place.Error() == 0) return false;
  errno = place.Error();
  return true;
}

// The files written while a TWrittenFilesKept lives: by their folder's and
// their own name, the file put there. A name is known by its folder as
// opened, not by a path, so that a read through a hold finds the write made
// through another.
using TWrittenName = std::tuple<dev_t, ino_t, std::string>;
// The file put there, and its owner: a file another user makes may get the
// number of one removed meanwhile, never its owner.
using TWrittenFile = std::tuple<dev_t, ino_t, uid_t>;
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
  key = TWrittenName(folder.st_dev, folder.st_ino, name);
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

}  // namespace

int OpenReadFile(const AnsiString& fileName, bool forUpdate) {
  const TPlace place(ToOsPath(fileName));
  if (Unreached(place)) return -1;
  const int access = forUpdate ? O_RDWR : O_RDONLY;
  if (!place.Held()) return ::openat(place.Dir(), place.Name(), access | O_CLOEXEC);
  // A pipe planted in a folder others write into must hold neither the open
  // nor a read up: only a regular file is read as files are.
  const int fd = ::openat(place.Dir(), place.Name(), access | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd >= 0 && !IsTheFileWritten(place.Dir(), place.NameText(), fd)) {
    ::close(fd);
    errno = kReplacedSinceWrittenError;
    return -1;
  }
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

struct TSearchRecState {
  DIR* dir = nullptr;
  std::string osFolder;   // with a trailing '/'
  AnsiString mask;
  ~TSearchRecState() {
    if (dir) ::closedir(dir);
  }
};

bool MatchesMask(const AnsiString& name, const AnsiString& mask) {
  if (mask == "*.*" || mask == "*") return true;
  // A mask ending in '.' matches names without an extension ("*." or "abc.").
  if (!mask.empty() && mask.back() == '.') {
    if (name.find('.') != AnsiString::npos) return false;
    const AnsiString m = mask.substr(0, mask.size() - 1);
    return MatchFrom(name.data(), name.data() + name.size(), m.data(), m.data() + m.size());
  }
  // "x.*" also matches "x" itself, as on Windows.
  if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 &&
      name.find('.') == AnsiString::npos) {
    const AnsiString m = mask.substr(0, mask.size() - 2);
    if (MatchFrom(name.data(), name.data() + name.size(), m.data(), m.data() + m.size())) return true;
  }
  return MatchFrom(name.data(), name.data() + name.size(), mask.data(), mask.data() + mask.size());
}

int FindNext(TSearchRec& f) {
  TSearchRecState* s = f.FindHandle.get();
  if (!s || !s->dir) return ERROR_NO_MORE_FILES;
  while (struct dirent* e = ::readdir(s->dir)) {
    const std::string osName = e->d_name;
    const AnsiString name = FromOsPath(osName);
    if (!MatchesMask(name, s->mask)) continue;
    struct stat st {};
    const int dir = ::dirfd(s->dir);
    if (::fstatat(dir, osName.c_str(), &st, 0) != 0 && ::fstatat(dir, osName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    const int attr = ModeToAttr(osName, st);
    if (attr & f.ExcludeAttr) continue;
    f.Name = name;
    f.Attr = attr;
    f.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
    f.UnixTime = st.st_mtime;
    f.Time = DosDateTime(st.st_mtime);
    return 0;
  }
  return ERROR_NO_MORE_FILES;
}

int FindFirst(const AnsiString& path, int attr, TSearchRec& f) {
  FindClose(f);
  const AnsiString::size_type cut = path.find_last_of("/\\");
  const AnsiString folder = cut == AnsiString::npos ? AnsiString(".") : path.substr(0, cut + 1);
  AnsiString mask = cut == AnsiString::npos ? path : path.substr(cut + 1);
  if (mask.empty()) mask = "*";
  auto s = std::make_shared<TSearchRecState>();
  s->osFolder = ToOsPath(folder);
  if (s->osFolder.back() != '/') s->osFolder += '/';
  s->mask = mask;
  {
    const TPlace place(s->osFolder);
    const int fd = Unreached(place) ? -1
                                    : ::openat(place.Dir(), place.Name(),
                                               O_RDONLY | O_DIRECTORY | O_CLOEXEC | place.NoFollow());
    s->dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (fd >= 0 && !s->dir) ::close(fd);
  }
  if (!s->dir) return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
  f.ExcludeAttr = ~attr & (faHidden | faSysFile | faDirectory);
  f.FindHandle = std::move(s);
  const int r = FindNext(f);
  if (r != 0) {
    FindClose(f);
    return ERROR_FILE_NOT_FOUND;
  }
  return 0;
}

void FindClose(TSearchRec& f) { f.FindHandle.reset(); }

bool EntryStatus(const AnsiString& path, struct stat& st) {
  const TPlace place(ToOsPath(path));
  return !path.empty() && !Unreached(place) && ::fstatat(place.Dir(), place.Name(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

TFileIdentity TFileIdentity::Of(const AnsiString& fileName) {
  TFileIdentity id;
  struct stat st {};
  if (!EntryStatus(fileName, st) || !S_ISREG(st.st_mode)) return id;
  id.known = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  id.time = st.st_mtim;
  return id;
}

bool TFileIdentity::operator==(const TFileIdentity& o) const {
  return SameVersion(o) && device == o.device && inode == o.inode;
}

bool TFileIdentity::SameVersion(const TFileIdentity& o) const {
  return known && o.known && size == o.size && time.tv_sec == o.time.tv_sec && time.tv_nsec == o.time.tv_nsec;
}

std::string TFileIdentity::VersionText() const {
  if (!known) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%lld.%09ld %lld", static_cast<long long>(time.tv_sec),
                static_cast<long>(time.tv_nsec), static_cast<long long>(size));
  return text;
}

TFileIdentity TFileIdentity::FromVersionText(const std::string& text) {
  TFileIdentity id;
  long long seconds = 0, size = -1;
  long nanoseconds = -1;
  char end = 0;
  if (std::sscanf(text.c_str(), "%lld.%9ld %lld%c", &seconds, &nanoseconds, &size, &end) != 3 || nanoseconds < 0 ||
      size < 0)
    return id;
  id.known = true;
  id.time.tv_sec = static_cast<std::time_t>(seconds);
  id.time.tv_nsec = nanoseconds;
  id.size = size;
  return id;
}

bool FileExists(const AnsiString& fileName) {
  struct stat st {};
  return !fileName.empty() && StatPath(fileName, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const AnsiString& dir) {
  struct stat st {};
  return !dir.empty() && StatPath(dir, st) && S_ISDIR(st.st_mode);
}

bool CreateDir(const AnsiString& dir, unsigned mode) {
  if (dir.empty()) return false;
  const std::string os = ToOsPath(dir);
  if (const int injected = InjectedWriteFailure(os)) {
    NoteWriteFailure(dir, injected);
    errno = injected;
    return false;
  }
  const TPlace place(os);
  if (!place.Held()) {
    // Made in its folder as walked, never by a path another user could
    // have linked elsewhere on the way.
    const AnsiString d = ExcludeTrailingPathDelimiter(NormalizePathDelimiters(dir));
    const std::string full = AbsoluteOsPath(ToOsPath(d));
    const std::size_t cut = full.rfind('/');
    THeldFolder::TWalk walk;
    const THeldFolder parent(FromOsPath(cut == 0 ? std::string("/") : full.substr(0, cut)), walk);
    if (parent.IsOpen() && cut != std::string::npos && cut + 1 < full.size() &&
        ::mkdirat(parent.Descriptor(), full.substr(cut + 1).c_str(), mode) == 0)
      return true;
    const int error = parent.IsOpen() ? errno : walk.Error;
    if (error != EEXIST) NoteWriteFailure(!walk.Replaceable.empty() ? walk.Replaceable : d, error != 0 ? error : EIO);
    errno = error;
    return false;
  }
  if (!Unreached(place) && ::mkdirat(place.Dir(), place.Name(), mode) == 0) return true;
  // A folder there already is no failure to write; the callers decide.
  const int error = errno;
  if (error != EEXIST) NoteWriteFailure(ExcludeTrailingPathDelimiter(dir), error);
  errno = error;
  return false;
}

bool ForceDirectories(const AnsiString& dir) {
  AnsiString d = ExcludeTrailingPathDelimiter(NormalizePathDelimiters(dir));
  if (d.empty()) return false;
  if (DirectoryExists(d)) return true;
  if (!TPlace(ToOsPath(d)).Held()) {
    THeldFolder::TWalk walk;
    if (MakeFolderWalked(d, 0777, walk).IsOpen() || DirectoryExists(d)) return true;
    NoteWriteFailure(!walk.Replaceable.empty() ? walk.Replaceable : !walk.StoppedAt.empty() ? walk.StoppedAt : d,
                     walk.Error == EEXIST ? ENOTDIR : walk.Error != 0 ? walk.Error : EIO);
    errno = walk.Error;
    return false;
  }
  const AnsiString parent = ExtractFileDir(d);
  if (!parent.empty() && parent != d && !ForceDirectories(parent)) return false;
  if (CreateDir(d)) return true;
  const int error = errno;
  if (DirectoryExists(d)) return true;   // another process may have made it meanwhile
  // A file where a folder should be stops every level below it: noted as
  // what it is, so the failure reads as no folder rather than as nothing.
  if (error == EEXIST) NoteWriteFailure(d, ENOTDIR);
  return false;
}

bool RemoveDir(const AnsiString& dir) {
  if (dir.empty()) return false;
  const TPlace place(ToOsPath(ExcludeTrailingPathDelimiter(dir)));
  return !Unreached(place) && ::unlinkat(place.Dir(), place.Name(), AT_REMOVEDIR) == 0;
}

bool DeleteFile(const AnsiString& fileName) {
  struct stat st {};
  if (fileName.empty()) return false;
  const TPlace place(ToOsPath(fileName));
  if (Unreached(place) || ::fstatat(place.Dir(), place.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
    return false;
  // Windows refuses to delete a read-only file; callers count on that to protect such files.
  if (S_ISREG(st.st_mode) && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) return false;
  return ::unlinkat(place.Dir(), place.Name(), 0) == 0;
}

bool RenameFile(const AnsiString& oldName, const AnsiString& newName) {
  // Windows refuses to rename onto an existing file; keep that, so a rename never destroys data.
  const TPlace from(ToOsPath(oldName)), to(ToOsPath(newName));
  if (Unreached(from) || Unreached(to)) return false;
  if (::renameat2(from.Dir(), from.Name(), to.Dir(), to.Name(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return false;
  struct stat st {};
  return ::fstatat(to.Dir(), to.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
         ::renameat(from.Dir(), from.Name(), to.Dir(), to.Name()) == 0;
}

namespace {

// The process's umask without changing it (umask(2) can only be read by setting
// it, which would race with other threads creating files).
mode_t CurrentUmask() {
  if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return static_cast<mode_t>(mask);
  }
  const mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

// The scopes of TMadeFrom: the umask the process had before the first, and
// how many live scopes drop each bit.
std::mutex g_madeFromLock;
mode_t g_umaskBefore = 0;
int g_madeFromCount[9] = {};
std::atomic<unsigned> g_madeFromMask{0};

void ApplyMadeFromMask() {
  unsigned mask = 0;
  for (int bit = 0; bit < 9; ++bit)
    if (g_madeFromCount[bit] > 0) mask |= 1u << bit;
  g_madeFromMask.store(mask);
  ::umask(static_cast<mode_t>(g_umaskBefore | mask));
}

bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Whether a replacement takes over the mode (and, for root, the owner) of the
// file in its place. Only a plain file of one name does: another name of the
// same file (a hard link) may be anyone's, set there so that the program's
// new file becomes theirs or opens up to them, and a symbolic link's target
// is none of the new file's business.
bool KeepsItsMode(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

// Whether users other than this one may make names in the open folder `dir`
// (AT_FDCWD: the current one): as they may replace its entries, the sticky
// bit aside, since it keeps nobody from making new names.
bool OthersMayMakeNames(int dir, struct stat folder) {
  folder.st_mode &= ~S_ISVTX;
  return OthersMayReplace(dir, folder);
}

// KeepsItsMode, and the file is the user's own, or its owner could not have
// put it at the name without the user: the folder is theirs (root saving a
// file of a user's folder), or nobody else may make names there. Another
// user's file planted in a shared folder such as /tmp, under a name the
// program is about to write, would make the program's file theirs and open
// to them.
bool TakesOverTarget(const struct stat& st, int dir) {
  if (!KeepsItsMode(st)) return false;
  if (st.st_uid == ::geteuid()) return true;
  struct stat folder {};
  if (::fstatat(dir, ".", &folder, 0) != 0) return false;
  return folder.st_uid == st.st_uid || !OthersMayMakeNames(dir, folder);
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

// "<folder>/<name>.XXXXXX~" for mkostemps, the name shortened when the whole
// would not fit one directory entry.
std::string TempTemplateBeside(const std::string& target) {
  const std::size_t cut = target.rfind('/');
  const std::string folder = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
  std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
  constexpr std::size_t kMaxName = 255 - 8;
  if (name.size() > kMaxName) name.resize(kMaxName);
  return folder + name + ".XXXXXX~";
}

// The file of a TempTemplateBeside template with its six X made of random
// letters and digits, as mkostemps makes them, created with `mode` less the
// umask; -1 with errno set when none could be made.
// `tmpl` is relative to the folder `dir` (AT_FDCWD: the current one).
int CreateTempWithMode(std::string& tmpl, unsigned mode, int dir = AT_FDCWD) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::size_t first = tmpl.size() - 7;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char bytes[6];
    if (!RandomBytes(bytes, sizeof bytes)) return -1;
    for (std::size_t i = 0; i < sizeof bytes; ++i) tmpl[first + i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
    const int fd = ::openat(dir, tmpl.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // Held while it is written: one nobody holds was left by a writer that
    // ended mid-write, and the next open of its folder removes it.
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

namespace {

thread_local TWriteFailure t_writeFailure;

// The test hook's control file, named by ORV_TEST_WRITE_FAILURE and read
// at every write, so that a test can break and mend the "disk" while the
// program runs: lines "<errno number>:<path prefix>".
int InjectedFailureFromFile(const char* osControl, const std::string& osPath) {
  std::FILE* f = std::fopen(osControl, "re");
  if (!f) return 0;
  char line[4096];
  int error = 0;
  while (error == 0 && std::fgets(line, sizeof line, f)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != ':' || value <= 0) continue;
    const std::string prefix = end + 1;
    if (!prefix.empty() && osPath.compare(0, prefix.size(), prefix) == 0) error = static_cast<int>(value);
  }
  std::fclose(f);
  return error;
}

}  // namespace

void NoteWriteFailure(const AnsiString& fileName, int error) {
  t_writeFailure.File = fileName;
  t_writeFailure.Error = error != 0 ? error : EIO;
}

TWriteFailure LastWriteFailure() { return t_writeFailure; }

void ForgetWriteFailure() { t_writeFailure = TWriteFailure{}; }

TWriteFailureWatch::TWriteFailureWatch() : outer_(t_writeFailure) { ForgetWriteFailure(); }

TWriteFailureWatch::~TWriteFailureWatch() {
  if (!t_writeFailure) t_writeFailure = outer_;
}

TWrittenFilesKept::TWrittenFilesKept() { ++g_writtenKeepers; }

TWrittenFilesKept::~TWrittenFilesKept() {
  const std::lock_guard<std::mutex> lock(g_writtenLock);
  if (--g_writtenKeepers != 0) return;
  for (auto it = g_written.begin(); it != g_written.end();)
    it = g_watched.count(it->first) != 0 ? std::next(it) : g_written.erase(it);
}

namespace {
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
  folder = THeldFolder(FromOsPath(cut == 0 ? std::string("/") : absolute.substr(0, cut)), replaceable);
  if (!replaceable.empty()) return kOthersMayChangeError;
  if (!folder.IsOpen()) return errno != 0 ? errno : ENOENT;
  name = absolute.substr(cut + 1);
  return name.empty() ? EISDIR : 0;
}

// The name of `fileName` as the written files know it: its folder as it is
// reached, and its plain name.
bool WatchedName(const AnsiString& fileName, TWrittenName& key) {
  THeldFolder folder;
  std::string name;
  return ReachFileName(fileName, folder, name) == 0 && WrittenName(folder.Descriptor(), name, key);
}
}  // namespace

int KeepOwnFileAsWritten(const AnsiString& fileName) {
  THeldFolder folder;
  std::string name;
  if (const int error = ReachFileName(fileName, folder, name)) return error;
  const int fd = ::openat(folder.Descriptor(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ELOOP ? ELOOP : errno;
  struct stat st {};
  int error = ::fstat(fd, &st) != 0 ? errno : 0;
  // One name only: a second one is a hard link, which another user may make
  // to a file of the user's wherever they may write.
  if (error == 0 && (!S_ISREG(st.st_mode) || st.st_nlink != 1 || OthersMayWriteInto(fd, st))) error = kNotOwnFileError;
  ::close(fd);
  TWrittenName key;
  if (error != 0 || !WrittenName(folder.Descriptor(), name, key)) return error != 0 ? error : errno;
  const std::lock_guard<std::mutex> lock(g_writtenLock);
  if (g_watched.insert(key).second) ++g_watchedCount;
  g_written[key] = TWrittenFile(st.st_dev, st.st_ino, st.st_uid);
  return 0;
}

void WatchWrittenFile(const AnsiString& fileName) {
  TWrittenName key;
  if (!WatchedName(fileName, key)) return;
  const std::lock_guard<std::mutex> lock(g_writtenLock);
  if (g_watched.insert(key).second) ++g_watchedCount;
}

void UnwatchWrittenFile(const AnsiString& fileName) {
  TWrittenName key;
  if (!WatchedName(fileName, key)) return;
  const std::lock_guard<std::mutex> lock(g_writtenLock);
  if (g_watched.erase(key) != 0) --g_watchedCount;
  if (g_writtenKeepers.load() == 0) g_written.erase(key);
}

int WrittenFileStands(const AnsiString& fileName) {
  THeldFolder folder;
  std::string name;
  if (const int error = ReachFileName(fileName, folder, name)) return error;
  const int fd = ::openat(folder.Descriptor(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno;
  const bool same = IsTheFileWritten(folder.Descriptor(), name, fd);
  ::close(fd);
  return same ? 0 : kReplacedSinceWrittenError;
}

bool WasWrittenFile(const AnsiString& fileName) {
  TWrittenName key;
  if (!WatchedName(fileName, key)) return false;
  const std::lock_guard<std::mutex> lock(g_writtenLock);
  return g_written.count(key) != 0;
}

int InjectedWriteFailure(const std::string& osPath) {
  static const char* const control = std::getenv("ORV_TEST_WRITE_FAILURE");
  if (!control || !*control) return 0;
  const int saved = errno;
  const int error = InjectedFailureFromFile(control, osPath);
  errno = saved;
  return error;
}

int RemoveLeftReplacingTemps(const AnsiString& folder, const std::vector<AnsiString>& stems) {
  // Reached as every other file beside a project is: level by level, or from
  // the project's held folder, never through a link swapped in on the way.
  const THeldFolder held(folder);
  if (!held.IsOpen()) return 0;
  const int dir = ::dup(held.Descriptor());
  if (dir < 0) return 0;
  DIR* listing = ::fdopendir(::dup(dir));
  std::vector<std::string> left;
  if (listing) {
    while (const dirent* e = ::readdir(listing)) {
      const std::string name = e->d_name;
      // "<stem>.XXXXXX~", as TempTemplateBeside names them.
      if (name.size() < 9 || name.back() != '~' || name[name.size() - 8] != '.') continue;
      bool random = true;
      for (std::size_t i = name.size() - 7; i < name.size() - 1; ++i)
        random = random && std::isalnum(static_cast<unsigned char>(name[i]));
      if (!random) continue;
      const AnsiString stem = FromOsPath(name.substr(0, name.size() - 8));
      bool ours = false;
      for (const AnsiString& s : stems) ours = ours || (!s.empty() && stem.compare(0, s.size(), s) == 0);
      if (ours) left.push_back(name);
    }
    ::closedir(listing);
  }
  int removed = 0;
  for (const std::string& name : left) {
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // Only this user's plain files, and only those no writer holds.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(dir, name.c_str(), 0) == 0)
      ++removed;
    ::close(fd);
  }
  ::close(dir);
  return removed;
}

int OpenOwnPrivateFolderAt(int parent, const std::string& name, bool make, unsigned* owner, unsigned* mode) {
  if (make && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return -errno;
  // Judged and closed through what was opened: a name swapped between a look
  // by path and a change by path would have the change land elsewhere.
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    // What stands there when it is no folder, for the caller to say.
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (owner) *owner = st.st_uid;
      if (mode) *mode = st.st_mode;
    }
    return error == ELOOP ? -ENOTDIR : -error;
  }
  struct stat st {};
  int error = ::fstat(fd, &st) == 0 ? 0 : errno;
  if (error == 0) {
    if (owner) *owner = st.st_uid;
    if (mode) *mode = st.st_mode;
    if (st.st_uid != ::getuid()) error = EACCES;
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) error = errno;
  }
  if (error != 0) {
    ::close(fd);
    return -error;
  }
  return fd;
}

TOwnFolders OpenOwnFolders(const AnsiString& base, const std::vector<AnsiString>& levels, bool make) {
  TOwnFolders out;
  AnsiString replaceable;
  errno = 0;
  THeldFolder at(base, replaceable);
  const int walkError = errno;
  struct stat st {};
  if (at.IsOpen() && ::fstat(at.Descriptor(), &st) == 0 && OthersMayReplace(at.Descriptor(), st)) {
    // Others could put a folder of theirs in the place of what it holds.
    at = THeldFolder();
    replaceable = ExcludeTrailingPathDelimiter(base);
  }
  if (!at.IsOpen()) {
    out.refused = replaceable.empty() ? ExcludeTrailingPathDelimiter(base) : replaceable;
    out.error = !replaceable.empty() ? kOthersMayChangeError : walkError != 0 ? walkError : ENOENT;
    return out;
  }
  AnsiString shown = ExcludeTrailingPathDelimiter(base);
  for (const AnsiString& level : levels) {
    shown += "/" + level;
    const std::string name = ToOsPath(level);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      out.refused = shown;
      out.error = ENOTDIR;
      return out;
    }
    // What an earlier level was found to be says nothing of this one.
    out.owner = out.mode = 0;
    const int fd = OpenOwnPrivateFolderAt(at.Descriptor(), name, make, &out.owner, &out.mode);
    if (fd < 0) {
      out.refused = shown;
      out.error = -fd;
      return out;
    }
    at = THeldFolder(fd);
  }
  out.folder = std::move(at);
  return out;
}

int FolderWriteError(const AnsiString& folder) {
  const std::string os = ToOsPath(IncludeTrailingPathDelimiter(folder));
  if (const int injected = InjectedWriteFailure(os)) return injected;
  const TPlace place(os);
  if (Unreached(place)) return errno;
  return ::faccessat(place.Dir(), place.Name(), W_OK | X_OK, place.Held() ? AT_SYMLINK_NOFOLLOW : 0) == 0 ? 0 : errno;
}

void SayOnce(const std::string& line) {
  static std::mutex lock;
  static std::vector<std::string> said;
  const std::lock_guard<std::mutex> held(lock);
  for (const std::string& earlier : said)
    if (earlier == line) return;
  said.push_back(line);
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
  std::fflush(stderr);
}

namespace {

// A file appended to as it stands only when it is a regular file of one
// name that is the user's: anything else may lead into someone else's file.
bool AppendsAsItStands(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
}

void ReplacedOnce(const std::string& os) {
  SayOnce(os + " is no regular file (a pipe, a socket or a device): not written to, replaced by a new file");
}

int FailedOpen(const std::string& os, int error) {
  NoteWriteFailure(FromOsPath(os), error);
  errno = error;
  return -1;
}

}  // namespace

int OpenAppendFile(const AnsiString& fileName, bool truncate, unsigned newFileMode) {
  const std::string os = ToOsPath(fileName);
  if (os.empty()) return FailedOpen(os, ENOENT);
  if (const int injected = InjectedWriteFailure(os)) return FailedOpen(os, injected);
  // O_NONBLOCK: a pipe swapped in after the look must not hold the program
  // up on its open; a regular file ignores the flag.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  const TPlace place(os);
  if (Unreached(place)) return FailedOpen(os, place.Error());
  const int dir = place.Dir();
  const char* name = place.Name();
  for (int attempt = 0; attempt < 10; ++attempt) {
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return FailedOpen(os, errno);
      const int fd = ::openat(dir, name, kFlags | O_CREAT | O_EXCL, newFileMode);
      if (fd >= 0) return fd;
      if (errno == EEXIST) continue;   // made meanwhile: looked at again
      return FailedOpen(os, errno);
    }
    if (S_ISDIR(st.st_mode)) return FailedOpen(os, EISDIR);
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      // A pipe, a socket or a device planted at a log's name is no file of
      // the user's: replaced as a link is, and said, since lines written
      // there would go to whoever reads it.
      ReplacedOnce(os);
    }
    if (!AppendsAsItStands(st)) {
      // Only the name goes: a symbolic link's target and the other names of
      // a shared file stay as they are.
      if (::unlinkat(dir, name, 0) != 0 && errno != ENOENT) return FailedOpen(os, errno);
      continue;
    }
    const int fd = ::openat(dir, name, kFlags);
    if (fd < 0) {
      if (errno == ENOENT || errno == ELOOP) continue;   // changed since it was looked at
      return FailedOpen(os, errno);
    }
    // What was opened is checked again: the name may have been swapped
    // between the look and the open.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !AppendsAsItStands(opened)) {
      ::close(fd);
      continue;
    }
    if (truncate && ::ftruncate(fd, 0) != 0) {
      const int error = errno;
      ::close(fd);
      return FailedOpen(os, error);
    }
    // What is written now may come from a private project: the file is no
    // more open than the files made from it.
    if ((opened.st_mode & MadeFromMask()) != 0) (void)::fchmod(fd, opened.st_mode & 0777 & ~MadeFromMask());
    return fd;
  }
  return FailedOpen(os, EAGAIN);
}

bool WriteAllTo(int fd, const void* data, std::size_t size, const AnsiString& fileName) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      NoteWriteFailure(fileName, error);
      errno = error;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

unsigned MadeFromModeMask(unsigned projectMode) {
  return ((projectMode & S_IRGRP) ? 0u : 070u) | ((projectMode & S_IROTH) ? 0u : 07u);
}

TMadeFrom::TMadeFrom(unsigned projectMode) : mask_(MadeFromModeMask(projectMode)) {
  if (mask_ == 0) return;
  const std::lock_guard<std::mutex> lock(g_madeFromLock);
  if (g_madeFromMask.load() == 0) g_umaskBefore = CurrentUmask();
  for (int bit = 0; bit < 9; ++bit)
    if (mask_ & (1u << bit)) ++g_madeFromCount[bit];
  ApplyMadeFromMask();
}

TMadeFrom::~TMadeFrom() {
  if (mask_ == 0) return;
  const std::lock_guard<std::mutex> lock(g_madeFromLock);
  for (int bit = 0; bit < 9; ++bit)
    if (mask_ & (1u << bit)) --g_madeFromCount[bit];
  ApplyMadeFromMask();
}

unsigned MadeFromMask() { return g_madeFromMask.load(); }

bool FileIsReadOnly(const AnsiString& fileName) {
  struct stat st {};
  return !fileName.empty() && StatPath(fileName, st) && !S_ISDIR(st.st_mode) && IsReadOnlyMode(st.st_mode);
}

static_assert(AT_FDCWD == -100, "the replacing writer's current-folder mark");

TReplacingFile::TReplacingFile(const AnsiString& target, unsigned newFileMode)
    : name_(ToOsPath(target)), shown_(name_), newMode_(newFileMode) {
  TPlace place(name_);
  if (place.Held()) {
    if (place.Error() != 0 || place.NameText() == ".") {
      Fail(TReplaceError::Create, place.Error() != 0 ? place.Error() : EISDIR);
      return;
    }
    name_ = place.NameText();
    dir_ = place.Release();
  } else if (const std::size_t cut = name_.rfind('/'); cut != std::string::npos && cut + 1 < name_.size()) {
    // The folder as the user named it, walked as a hold walks it: a link
    // another user planted on the way is not taken, and no level in a
    // folder others may change is entered. A walk that fails otherwise (a
    // level missing, no right to pass) says why; the path is never tried
    // instead, since it goes wherever the levels the walk refused lead.
    AnsiString replaceable;
    errno = 0;
    THeldFolder folder(FromOsPath(cut == 0 ? std::string("/") : name_.substr(0, cut)), replaceable);
    const int walkError = errno;
    if (!replaceable.empty()) {
      Fail(TReplaceError::Create, kOthersMayChangeError);
      return;
    }
    if (!folder.IsOpen() || (dir_ = ::dup(folder.Descriptor())) < 0) {
      dir_ = kCurrentFolder;
      Fail(TReplaceError::Create, walkError != 0 ? walkError : ENOENT);
      return;
    }
    name_ = name_.substr(cut + 1);
  }
  Open();
}

TReplacingFile::TReplacingFile(const THeldFolder& folder, const AnsiString& name, unsigned newFileMode)
    : name_(ToOsPath(name)), newMode_(newFileMode) {
  // The folder's own name, for messages and the test hook only: every step
  // goes through the descriptor.
  if (folder.IsOpen()) {
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(folder.Descriptor());
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
    shown_ = (n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("?")) + "/" + name_;
  }
  if (!folder.IsOpen() || name_.empty() || name_ == "." || name_ == ".." || name_.find('/') != std::string::npos ||
      (dir_ = ::dup(folder.Descriptor())) < 0) {
    Fail(TReplaceError::Create, ENOENT);
    return;
  }
  Open();
}

void TReplacingFile::Open() {
  struct stat st {};
  if (name_.empty()) {
    Fail(TReplaceError::Create, ENOENT);
    return;
  }
  const bool exists = ::fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode)) {
    Fail(TReplaceError::ReadOnlyTarget, EACCES);   // refused before any work is done
    return;
  }
  if (const int injected = InjectedWriteFailure(shown_)) {
    Fail(TReplaceError::Create, injected);
    return;
  }
  // A link in the target's place is replaced, never written through, so what
  // it points to gives the new file nothing: the new file is made as any new one.
  const bool fresh = (!exists && errno == ENOENT) || (exists && !TakesOverTarget(st, dir_));
  std::string tmpl = TempTemplateBeside(name_);
  // A new target's temporary file gets the new file's mode as it is made, so
  // Commit need not read the umask, which only /proc tells without a race;
  // any other stays 0600 until Commit gives it the target's mode.
  const int fd = CreateTempWithMode(tmpl, fresh ? newMode_ : 0600, dir_);
  if (fd >= 0 && fresh) createdMode_ = static_cast<int>(newMode_);
  if (fd < 0) {
    Fail(TReplaceError::Create, errno);
    return;
  }
  file_ = ::fdopen(fd, "wb+");
  if (!file_) {
    const int error = errno;
    ::close(fd);
    ::unlinkat(dir_, tmpl.c_str(), 0);
    Fail(TReplaceError::Create, error);
    return;
  }
  temp_ = std::move(tmpl);
}

bool TReplacingFile::Fail(TReplaceError e, int error) {
  error_ = e;
  osError_ = error != 0 ? error : EIO;
  NoteWriteFailure(FromOsPath(shown_), osError_);
  return false;
}

TReplacingFile::~TReplacingFile() {
  Discard();
  if (dir_ >= 0) ::close(dir_);
}

void TReplacingFile::SetNewFileMode(unsigned mode) {
  newMode_ = mode;
  if (file_ && createdMode_ >= 0 && createdMode_ != static_cast<int>(mode)) {
    (void)::fchmod(::fileno(file_), 0600);
    createdMode_ = -1;
  }
}

void TReplacingFile::Discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) ::unlinkat(dir_, temp_.c_str(), 0);
  temp_.clear();
}

bool TReplacingFile::Write(const void* data, std::size_t size) {
  if (!file_) return false;
  errno = 0;
  if (size > 0 && std::fwrite(data, 1, size, file_) != size) return Fail(TReplaceError::Write, errno);
  return true;
}

bool TReplacingFile::Commit(bool durable, bool replace) {
  if (!file_) return false;
  const auto fail = [this](TReplaceError e, int error = errno) {
    Fail(e, error);
    Discard();
    return false;
  };
  // A write that failed already named its reason; the flush would only add EIO.
  if (std::ferror(file_) && osError_ != 0) return fail(TReplaceError::Write, osError_);
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_)) return fail(TReplaceError::Write);
  const int fd = ::fileno(file_);
  struct stat st {};
  const bool exists = ::fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode)) {
    // Checked again here: the target may have been made read-only meanwhile.
    return fail(TReplaceError::ReadOnlyTarget, EACCES);
  }
  if (exists && TakesOverTarget(st, dir_)) {
    if (::geteuid() == 0) {
      (void)::fchown(fd, st.st_uid, st.st_gid);
    } else {
      // A file shared through a group stays the group's: the kernel lets a
      // member give it, and refuses (harmlessly) a group the user is not in.
      (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    }
    // Never the set-id bits: a saved file is data, and they would make the
    // contents run with the owner's rights.
    if (::fchmod(fd, st.st_mode & 0777 & ~MadeFromMask()) != 0) return fail(TReplaceError::Create);
  } else if (createdMode_ != static_cast<int>(newMode_) && ::fchmod(fd, newMode_ & ~CurrentUmask()) != 0) {
    return fail(TReplaceError::Create);
  }
  if (durable && ::fsync(fd) != 0) return fail(TReplaceError::Write);
  struct stat written {};
  const bool known = ::fstat(fd, &written) == 0;
  errno = 0;
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (closed != 0) return fail(TReplaceError::Write);
  if (replace) {
    if (::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0) return fail(TReplaceError::Create);
  } else if (::renameat2(dir_, temp_.c_str(), dir_, name_.c_str(), RENAME_NOREPLACE) != 0) {
    // File systems without the no-replace rename: a hard link never replaces either.
    if (errno != EINVAL || ::linkat(dir_, temp_.c_str(), dir_, name_.c_str(), 0) != 0)
      return fail(TReplaceError::Create);
    ::unlinkat(dir_, temp_.c_str(), 0);
  }
  if (known) NoteWrittenFile(dir_, name_, written);
  temp_.clear();
  error_ = TReplaceError::None;
  osError_ = 0;
  return true;
}

namespace {
// How a named input file is reached.
enum class TInputReach {
  AsNamed,      // below a held folder through it, else as named
  FollowLinks,  // as a tool reads it
  Own,          // its folder walked as a hold walks it, and the file the user's own
};

// The descriptor of a named input file that may be read, or the failure
// (the descriptor then closed).
TInputFailure OpenInputFile(const std::string& osPath, int& fd, struct stat& st, int& osError, std::uint64_t limit,
                            TInputReach reach = TInputReach::AsNamed) {
  osError = 0;
  // Non-blocking, so that a FIFO without a writer or a device opens at once
  // and is judged below instead of holding the reader.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  // A file the program wrote under a held folder must still be that file.
  bool replaced = false;
  if (reach == TInputReach::FollowLinks) {
    fd = ::open(osPath.c_str(), kFlags);
  } else if (reach == TInputReach::Own && !TPlace(osPath).Held()) {
    // A link on the way that another user may have put there, or a folder
    // they may change, would lead the read to a file of theirs. A link at
    // the file is taken as a link on the way is: only the user's or root's,
    // in a folder nobody else may change, its target walked alike.
    std::string path = AbsoluteOsPath(osPath);
    for (int links = 0;; ++links) {
      THeldFolder folder;
      std::string name;
      const int walkError = ReachFileName(FromOsPath(path), folder, name);
      if (walkError == kOthersMayChangeError) {
        osError = kOthersMayChangeError;
        fd = -1;
        return TInputFailure::Unreadable;
      }
      fd = walkError == 0 ? ::openat(folder.Descriptor(), name.c_str(), kFlags | O_NOFOLLOW) : -1;
      if (walkError != 0) errno = walkError;
      if (fd >= 0 || errno != ELOOP) break;
      struct stat link {}, holder {};
      std::string target(PATH_MAX, '\0');
      const bool own = ::fstatat(folder.Descriptor(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISLNK(link.st_mode) && (link.st_uid == 0 || link.st_uid == ::geteuid()) &&
                       ::fstat(folder.Descriptor(), &holder) == 0 && !OthersMayReplace(folder.Descriptor(), holder);
      const ssize_t n = own && links < 40 ? ::readlinkat(folder.Descriptor(), name.c_str(), target.data(), target.size()) : -1;
      if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
        errno = ELOOP;
        break;
      }
      target.resize(static_cast<std::size_t>(n));
      path = AbsoluteOsPath(target[0] == '/' ? target : path.substr(0, path.rfind('/') + 1) + target);
    }
  } else {
    // Below a held folder the name is reached from its descriptor, never
    // through a link.
    const TPlace place(osPath);
    fd = Unreached(place) ? -1 : ::openat(place.Dir(), place.Name(), kFlags | place.NoFollow());
    replaced = fd >= 0 && place.Held() && !IsTheFileWritten(place.Dir(), place.NameText(), fd);
  }
  if (fd < 0) {
    osError = errno;
    if (osError == EISDIR) return osError = 0, TInputFailure::Folder;
    return osError == ENOENT || osError == ENOTDIR ? TInputFailure::Missing : TInputFailure::Unreadable;
  }
  TInputFailure failure = TInputFailure::None;
  if (::fstat(fd, &st) != 0) {
    osError = errno;
    failure = TInputFailure::Unreadable;
  } else if (replaced) {
    osError = kReplacedSinceWrittenError;
    failure = TInputFailure::Unreadable;
  } else if (S_ISDIR(st.st_mode)) {
    failure = TInputFailure::Folder;
  } else if (!S_ISREG(st.st_mode)) {
    failure = TInputFailure::NotRegular;
  } else if (static_cast<std::uint64_t>(st.st_size) > limit) {
    failure = TInputFailure::TooLarge;
  } else if (reach == TInputReach::Own && OthersMayWriteInto(fd, st)) {
    // Another user's file, or one others may write: what it says is theirs.
    osError = kNotOwnFileError;
    failure = TInputFailure::Unreadable;
  }
  if (failure != TInputFailure::None) {
    ::close(fd);
    fd = -1;
  }
  return failure;
}
}  // namespace

TInputFailure InspectOsInputFile(const std::string& osPath, int& osError, std::uint64_t limit) {
  int fd = -1;
  struct stat st {};
  const TInputFailure failure = OpenInputFile(osPath, fd, st, osError, limit);
  if (fd >= 0) ::close(fd);
  return failure;
}

namespace {
// Where ReadInputFile puts the bytes: a string, or a block handed on as it
// stands.
struct TStringInput {
  std::string& data;
  char* Size(std::size_t n) {
    data.resize(n);
    return data.data();
  }
  void Keep(std::size_t n) { data.resize(n); }
  // The first `kept` bytes, then `n` more.
  bool Append(std::size_t kept, const char* more, std::size_t n) {
    data.resize(kept);
    data.append(more, n);
    return true;
  }
  void Clear() { data.clear(); }
};

struct TBlockInput {
  std::unique_ptr<std::uint8_t[]>& data;
  std::size_t& size;
  char* Size(std::size_t n) {
    // Left as the allocator gives it: the read writes every byte kept, and
    // zeroing a large block first would touch each of its pages once more.
    // None, where the memory is not there: the read is refused as too large.
    data.reset(n ? new (std::nothrow) std::uint8_t[n] : nullptr);
    size = data ? n : 0;
    return reinterpret_cast<char*>(data.get());
  }
  // A file that shrank keeps its block: only its first `n` bytes count.
  void Keep(std::size_t n) { size = n; }
  bool Append(std::size_t kept, const char* more, std::size_t n) {
    std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[kept + n]);
    if (!grown) return false;
    if (kept) std::memcpy(grown.get(), data.get(), kept);
    std::memcpy(grown.get() + kept, more, n);
    data = std::move(grown);
    size = kept + n;
    return true;
  }
  void Clear() {
    data.reset();
    size = 0;
  }
};

template <class Input>
TInputFailure ReadInputFile(const std::string& osPath, Input data, int& osError, std::uint64_t limit,
                            TInputReach reach) {
  data.Clear();
  int fd = -1;
  struct stat st {};
  TInputFailure failure = OpenInputFile(osPath, fd, st, osError, limit, reach);
  if (failure != TInputFailure::None) return failure;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const std::size_t sized = static_cast<std::size_t>(st.st_size);
  char* to = data.Size(sized);
  if (!to && sized != 0) {
    ::close(fd);
    return TInputFailure::TooLarge;
  }
  std::size_t done = 0;
  bool ended = false;
  const auto readInto = [&](char* at, std::size_t room) {
    for (;;) {
      const ssize_t n = ::read(fd, at, room);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      osError = errno;
      failure = TInputFailure::Unreadable;
      return std::size_t{0};
    }
  };
  while (done < sized && failure == TInputFailure::None && !ended) {
    const std::size_t n = readInto(to + done, sized - done);
    ended = n == 0;
    done += n;
  }
  // A file that grew since the size was taken, or one without a size (the
  // system's own files), is read to its end, but never past the limit. The
  // end of the size taken is found in a block of its own: growing the whole
  // buffer to look for it would copy all of a large file once more.
  char more[16384];
  while (!ended && failure == TInputFailure::None) {
    const std::size_t n = readInto(more, sizeof more);
    if (n == 0) break;
    if (done + n > limit) {
      failure = TInputFailure::TooLarge;
      break;
    }
    if (!data.Append(done, more, n)) {
      failure = TInputFailure::TooLarge;
      break;
    }
    done += n;
  }
  ::close(fd);
  if (failure != TInputFailure::None) {
    data.Clear();
    return failure;
  }
  data.Keep(done);
  return TInputFailure::None;
}
}  // namespace

TInputFailure ReadOsInputFile(const std::string& osPath, std::string& data, int& osError, std::uint64_t limit) {
  return ReadInputFile(osPath, TStringInput{data}, osError, limit, TInputReach::AsNamed);
}

TInputFailure ReadOsInputBlock(const std::string& osPath, std::unique_ptr<std::uint8_t[]>& data, std::size_t& size,
                               int& osError, std::uint64_t limit) {
  size = 0;
  return ReadInputFile(osPath, TBlockInput{data, size}, osError, limit, TInputReach::AsNamed);
}

TInputFailure ReadToolInputFile(const std::string& osPath, std::string& data, int& osError, std::uint64_t limit) {
  return ReadInputFile(osPath, TStringInput{data}, osError, limit, TInputReach::FollowLinks);
}

TInputFailure ReadOwnInputFile(const std::string& osPath, std::string& data, int& osError, std::uint64_t limit) {
  return ReadInputFile(osPath, TStringInput{data}, osError, limit, TInputReach::Own);
}

std::string InputFailureText(TInputFailure failure, int osError, std::uint64_t limit) {
  switch (failure) {
    case TInputFailure::None: return "was read";
    case TInputFailure::Missing: return "does not exist";
    case TInputFailure::Folder: return "is a folder, not a file";
    case TInputFailure::NotRegular: return "is not a regular file (a device, FIFO or socket)";
    case TInputFailure::Unreadable:
      // The reader does not follow a link where others could have planted one.
      if (osError == ELOOP) return "is a symbolic link, which is not followed here";
      if (osError == kOthersMayChangeError)
        return "lies below a folder (or a link) that other users may change, so it is not read";
      if (osError == kNotOwnFileError) return "is another user's file, or other users may write it";
      return std::string("cannot be read: ") + std::strerror(osError);
    case TInputFailure::TooLarge: return "is larger than " + std::to_string(limit) + " bytes";
  }
  return "cannot be read";
}

bool ReadFileBytes(const AnsiString& fileName, std::string& data, std::uint64_t limit) {
  int error = 0;
  return ReadFileBytes(fileName, data, error, limit) == TInputFailure::None;
}

TInputFailure ReadFileBytes(const AnsiString& fileName, std::string& data, int& osError, std::uint64_t limit) {
  return ReadOsInputFile(ToOsPath(fileName), data, osError, limit);
}

TReplaceError ReplaceFileContents(const AnsiString& fileName, const void* data, std::size_t size, bool durable,
                                  unsigned newFileMode) {
  TReplacingFile out(fileName, newFileMode);
  if (!out.Stream()) return out.Error();
  if (!out.Write(data, size) || !out.Commit(durable)) return out.Error();
  return TReplaceError::None;
}

bool CopyFile(const AnsiString& src, const AnsiString& dst, bool failIfExists) {
  const std::string d = ToOsPath(dst);
  struct stat ss {}, ds {};
  const int in = OpenReadFile(src);
  if (in < 0) return false;
  if (::fstat(in, &ss) != 0 || S_ISDIR(ss.st_mode)) {
    ::close(in);
    return false;
  }
  // The copy's own name: a link there is replaced by the copy, not followed.
  const TPlace to(d);
  const bool dstExists = !Unreached(to) && ::fstatat(to.Dir(), to.Name(), &ds, AT_SYMLINK_NOFOLLOW) == 0;
  if (dstExists) {
    if (failIfExists || S_ISDIR(ds.st_mode)) {
      NoteWriteFailure(dst, S_ISDIR(ds.st_mode) ? EISDIR : EEXIST);
      ::close(in);
      return false;
    }
    if (ss.st_dev == ds.st_dev && ss.st_ino == ds.st_ino) {   // copying a file onto itself
      ::close(in);
      return true;
    }
  }
  TReplacingFile out(dst);
  bool ok = out.Stream() != nullptr;
  std::vector<char> buf(1 << 16);
  while (ok) {
    const ssize_t r = ::read(in, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    ok = out.Write(buf.data(), static_cast<std::size_t>(r));
  }
  ::close(in);
  if (!ok) return false;
  // Windows carries the read-only attribute over to a new copy.
  if (IsReadOnlyMode(ss.st_mode)) out.SetNewFileMode(0444);
  return out.Commit(true, !failIfExists);
}

TSeedOutcome SeedFile(const AnsiString& src, const AnsiString& dst) {
  struct stat st {};
  if (::lstat(ToOsPath(dst).c_str(), &st) == 0) return TSeedOutcome::AlreadyThere;
  if (CopyFile(src, dst, true)) return TSeedOutcome::Seeded;
  // Another process that seeded the same file first did the work.
  if (::lstat(ToOsPath(dst).c_str(), &st) == 0) return TSeedOutcome::AlreadyThere;
  return TSeedOutcome::Failed;
}

bool MoveFile(const AnsiString& src, const AnsiString& dst) {
  const std::string s = ToOsPath(src), d = ToOsPath(dst);
  struct stat st {}, ds {};
  const TPlace from(s), to(d);
  if (Unreached(from) || Unreached(to)) return false;
  if (::fstatat(from.Dir(), from.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstatat(to.Dir(), to.Name(), &ds, AT_SYMLINK_NOFOLLOW) == 0)
    return false;
  if (::renameat2(from.Dir(), from.Name(), to.Dir(), to.Name(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL && ::renameat(from.Dir(), from.Name(), to.Dir(), to.Name()) == 0) return true;
  if (errno != EXDEV) return false;
  if (!CopyFile(src, dst, true)) return false;
  // A move keeps the file's mode, as the rename would have; a copy does not.
  if (::fchmodat(to.Dir(), to.Name(), st.st_mode & 07777, 0) != 0 || ::unlinkat(from.Dir(), from.Name(), 0) != 0) {
    ::unlinkat(to.Dir(), to.Name(), 0);
    return false;
  }
  return true;
}

std::time_t FileAgeUnix(const AnsiString& fileName) {
  struct stat st {};
  if (fileName.empty() || !StatPath(fileName, st) || S_ISDIR(st.st_mode)) return -1;
  return st.st_mtime;
}

TDateTime FileAge(const AnsiString& fileName) {
  const std::time_t t = FileAgeUnix(fileName);
  if (t == -1) return -1;
  struct tm tm {};
  localtime_r(&t, &tm);
  // Local wall-clock time as days since 1899-12-30 (25569 days before 1970-01-01).
  const double local = static_cast<double>(t) + static_cast<double>(tm.tm_gmtoff);
  return TDateTime(local / 86400.0 + 25569.0);
}

std::int64_t FileSizeByName(const AnsiString& fileName) {
  struct stat st {};
  if (fileName.empty() || !StatPath(fileName, st) || S_ISDIR(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::string OsCurrentDir() {
  std::vector<char> buf(4096);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

AnsiString GetCurrentDir(bool* lossy) {
  if (lossy) *lossy = false;
  return FromOsPath(OsCurrentDir(), lossy);
}


AnsiString NormalizePathDelimiters(const AnsiString& path) {
  AnsiString p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

namespace {
AnsiString::size_type LastDelim(const AnsiString& p) { return p.find_last_of("/\\"); }
}

AnsiString ExtractFilePath(const AnsiString& fileName) {
  const auto i = LastDelim(fileName);
  return i == AnsiString::npos ? AnsiString() : NormalizePathDelimiters(fileName.substr(0, i + 1));
}

AnsiString ExtractFileDir(const AnsiString& fileName) {
  const auto i = LastDelim(fileName);
  if (i == AnsiString::npos) return {};
  if (i == 0) return "/";   // the root keeps its delimiter
  return NormalizePathDelimiters(fileName.substr(0, i));
}

AnsiString ExtractFileName(const AnsiString& fileName) {
  const auto i = LastDelim(fileName);
  return i == AnsiString::npos ? fileName : fileName.substr(i + 1);
}

AnsiString ExtractFileExt(const AnsiString& fileName) {
  const auto i = fileName.find_last_of("./\\");
  if (i == AnsiString::npos || fileName[i] != '.') return {};
  return fileName.substr(i);
}

AnsiString ChangeFileExt(const AnsiString& fileName, const AnsiString& ext) {
  const auto i = fileName.find_last_of("./\\");
  const AnsiString base = (i == AnsiString::npos || fileName[i] != '.') ? fileName : fileName.substr(0, i);
  return NormalizePathDelimiters(base) + ext;
}

AnsiString IncludeTrailingPathDelimiter(const AnsiString& path) {
  AnsiString p = NormalizePathDelimiters(path);
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

AnsiString IncludeTrailingBackslash(const AnsiString& path) { return IncludeTrailingPathDelimiter(path); }

AnsiString ExcludeTrailingPathDelimiter(const AnsiString& path) {
  AnsiString p = NormalizePathDelimiters(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

AnsiString ExcludeTrailingBackslash(const AnsiString& path) { return ExcludeTrailingPathDelimiter(path); }

AnsiString ExpandFileName(const AnsiString& fileName) {
  if (fileName.empty()) return {};
  AnsiString p = NormalizePathDelimiters(fileName);
  if (p[0] != '/') p = IncludeTrailingPathDelimiter(GetCurrentDir()) + p;
  std::vector<AnsiString> parts;
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == AnsiString::npos) j = p.size();
    const AnsiString part = p.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  AnsiString out;
  for (const auto& part : parts) out += "/" + part;
  if (out.empty()) out = "/";
  if (p.back() == '/' && out.back() != '/') out += '/';
  return out;
}

AnsiString GetTempPath() {
  const char* t = std::getenv("TMPDIR");
  AnsiString p = (t && *t) ? FromOsPath(t) : AnsiString("/tmp");
  return IncludeTrailingPathDelimiter(p);
}

namespace {

// 48 random bits from the kernel as 12 hex digits: as hard to guess as the names
// of mkstemp, unlike a counter or a seeded generator.
bool RandomHex12(char (&out)[13]) {
  unsigned char bytes[6];
  if (!RandomBytes(bytes, sizeof bytes)) return false;
  for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(out + 2 * i, 3, "%02X", bytes[i]);
  return true;
}

// Tries fresh random names "<folder><prefix><hex><ext>" until `create` makes one;
// a name that exists is passed over, never reused.
AnsiString CreateUniquelyNamed(const AnsiString& folder, const AnsiString& prefix, const char* ext,
                               int (*create)(const char*)) {
  const AnsiString dir = IncludeTrailingPathDelimiter(folder.empty() ? GetTempPath() : folder);
  // Windows uses the first three characters of the prefix.
  const AnsiString pre = prefix.substr(0, 3);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char hex[13];
    if (!RandomHex12(hex)) return {};
    const AnsiString name = dir + pre + hex + ext;
    if (create(ToOsPath(name).c_str()) == 0) return name;
    if (errno != EEXIST) {
      NoteWriteFailure(name, errno);
      return {};
    }
  }
  return {};
}

}  // namespace

AnsiString GetTempFileName(const AnsiString& folder, const AnsiString& prefix) {
  return CreateUniquelyNamed(folder, prefix, ".tmp", [](const char* os) {
    const int fd = ::open(os, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    ::close(fd);
    return 0;
  });
}

AnsiString GetTempFolderName(const AnsiString& folder, const AnsiString& prefix) {
  return CreateUniquelyNamed(folder, prefix, "", [](const char* os) { return ::mkdir(os, 0700); });
}

int MakeUniqueFolderAt(const THeldFolder& in, const AnsiString& prefix, AnsiString& name) {
  name.clear();
  if (!in.IsOpen()) return -1;
  const AnsiString pre = prefix.substr(0, 3);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char hex[13];
    if (!RandomHex12(hex)) return -1;
    const std::string os = ToOsPath(pre + hex);
    if (::mkdirat(in.Descriptor(), os.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    const int fd = ::openat(in.Descriptor(), os.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    name = pre + hex;
    return fd;
  }
  return -1;
}

namespace {

constexpr const char* kProgramFolderMark = ".orvanta-made";

// What the mark of the folder says: the folder it was made in, so that a
// mark carried into another folder (a copy of the tree) marks nothing.
std::string ProgramMarkText(const struct stat& folder) {
  char text[64];
  std::snprintf(text, sizeof text, "orvanta %llu %llu\n", static_cast<unsigned long long>(folder.st_dev),
                static_cast<unsigned long long>(folder.st_ino));
  return text;
}

}  // namespace

bool MarkProgramFolder(int folder, const AnsiString& shown) {
  struct stat st {};
  if (::fstat(folder, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  int error = 0;
  const int fd = ::openat(folder, kProgramFolderMark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno;
  } else {
    const std::string text = ProgramMarkText(st);
    const ssize_t n = ::write(fd, text.data(), text.size());
    // A short write is a full disk's.
    error = n == static_cast<ssize_t>(text.size()) ? 0 : n < 0 ? errno : ENOSPC;
    ::close(fd);
  }
  if (error == 0) return true;
  // A folder a sweep took in the meantime is no fault of the disk's.
  if (error != ENOENT) NoteWriteFailure(IncludeTrailingPathDelimiter(shown) + kProgramFolderMark, error);
  errno = error;
  return false;
}

bool IsMarkedProgramFolder(int folder) {
  struct stat st {};
  if (::fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return false;
  const int fd = ::openat(folder, kProgramFolderMark, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat mark {};
  const std::string want = ProgramMarkText(st);
  char text[64] = {};
  const bool plain = ::fstat(fd, &mark) == 0 && S_ISREG(mark.st_mode) && mark.st_uid == ::geteuid() &&
                     mark.st_nlink == 1 && static_cast<std::size_t>(mark.st_size) == want.size();
  const ssize_t n = plain ? ::pread(fd, text, sizeof text, 0) : -1;
  ::close(fd);
  return n == static_cast<ssize_t>(want.size()) && want.compare(0, want.size(), text, want.size()) == 0;
}

bool IsProgramFolderMark(const AnsiString& name) { return name == kProgramFolderMark; }

std::string OsProgramPath() {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

AnsiString ProgramPath() { return FromOsPath(OsProgramPath()); }

std::string UnheldPathReason(const std::string& os) {
  bool lossy = false;
  FromOsPath(os, &lossy);
  if (!lossy) return {};
  bool letters = false;
  Utf8ToAnsi(os, &letters);
  return letters ? "holds characters the program's texts (Windows-1252) cannot hold, or bytes that are no UTF-8"
                 : "holds a backslash, which the program's paths take for a separator between folders";
}

std::string BackslashNameOnDisk(const std::string& os) {
  // The first backslash that is part of a name decides which file is meant:
  // those before it are separators, as the program reads them, and the name
  // it is in ends at any later separator, a slash or a backslash the program
  // also takes for one. Each such end is a name that may exist: a\b\c beside
  // a/b/c names a\b when that folder is there, a/b\c or a\b\c as well.
  std::string read = os;
  for (std::size_t backslash = read.find('\\'); backslash != std::string::npos;
       backslash = read.find('\\', backslash + 1)) {
    // Every later name lies in this one's folder or below it: without that
    // folder none exists, and a path of a thousand backslashes costs no more
    // than the folders it names.
    if (const std::size_t folder = read.rfind('/', backslash); folder != std::string::npos) {
      struct stat st {};
      if (::stat(read.substr(0, folder + 1).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    }
    const std::size_t slash = read.find('/', backslash);
    for (std::size_t end = read.find('\\', backslash + 1);; end = read.find('\\', end + 1)) {
      const std::size_t at = std::min(end, slash);
      const std::string named = read.substr(0, at);
      struct stat st {};
      if (::lstat(named.c_str(), &st) == 0) return named;
      if (at == slash) break;
    }
    read[backslash] = '/';
  }
  return {};
}

AnsiString HeldOsPath(const std::string& os, const std::string& what) {
  bool lossy = false;
  AnsiString held = FromOsPath(os, &lossy);
  if (lossy)
    throw std::runtime_error((what.empty() ? std::string() : what + " ") + Utf8ForDisplay(os) + ": the name " +
                             UnheldPathReason(os) + "; give it by other names");
  return held;
}

AnsiString ProgramDir() { return ExtractFilePath(ProgramPath()); }

AnsiString GetModuleFileName() { return ProgramPath(); }

namespace {

struct TRemoveWalk {
  TRemoveScope scope;
  TRemoveOutcome outcome;
  bool Stop(TRemoveOutcome::Stop stop, const std::string& at) {
    outcome.stop = stop;
    outcome.at = FromOsPath(at);
    return false;
  }
};

bool IsReadOnlyFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
}

// The names of the open folder `fd`, read at once: the walk then removes and
// descends without a listing open, one descriptor a level.
bool FolderNames(int fd, std::vector<std::string>& names) {
  const int copy = ::dup(fd);
  if (copy < 0) return false;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return false;
  }
  while (const struct dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  ::closedir(d);
  return true;
}

// Opens the folder `name` of `parent` without following a link; a locked one
// is opened up first when the walk removes everything.
int OpenSubfolder(int parent, const std::string& name, const struct stat& st, const TRemoveWalk& walk) {
  int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES && walk.scope == TRemoveScope::Everything &&
      ::fchmodat(parent, name.c_str(), (st.st_mode & 07777) | S_IRWXU, 0) == 0)
    fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return fd;
}

// Empties the open folder `fd` (closed here), shown as `shown`.
bool EmptyFolderAt(int fd, const std::string& shown, TRemoveWalk& walk) {
  std::vector<std::string> names;
  struct stat self {};
  if (walk.scope == TRemoveScope::Everything && ::fstat(fd, &self) == 0 && (self.st_mode & S_IRWXU) != S_IRWXU)
    ::fchmod(fd, (self.st_mode & 07777) | S_IRWXU);
  const bool listed = FolderNames(fd, names);
  bool ok = listed || walk.Stop(TRemoveOutcome::FolderStayed, shown);
  for (std::size_t i = 0; ok && i < names.size(); ++i) {
    const std::string& name = names[i];
    const std::string path = shown + "/" + name;
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) ok = walk.Stop(TRemoveOutcome::FileStayed, path);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (walk.scope == TRemoveScope::OwnFiles) continue;
      const int child = OpenSubfolder(fd, name, st, walk);
      if (child < 0) {
        ok = walk.Stop(TRemoveOutcome::FolderStayed, path);
        continue;
      }
      ok = EmptyFolderAt(child, path, walk);
      if (ok && ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        ok = walk.Stop(TRemoveOutcome::FolderStayed, path);
      continue;
    }
    // A read-only file stays, as Windows refuses to delete one and callers
    // count on that to protect such files.
    if (walk.scope != TRemoveScope::Everything && IsReadOnlyFile(st)) {
      ok = walk.Stop(TRemoveOutcome::FileStayed, path);
      continue;
    }
    if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) ok = walk.Stop(TRemoveOutcome::FileStayed, path);
  }
  ::close(fd);
  return ok;
}

}  // namespace

namespace {

// Removes `name` of the open folder `parent` (closed here) as RemoveFolder
// does; `os` is its path, for the outcome.
TRemoveOutcome RemoveNameAt(int parent, const std::string& name, const std::string& os, TRemoveScope scope) {
  TRemoveWalk walk{scope, {}};
  struct stat st {};
  if (parent < 0 || ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (parent >= 0) ::close(parent);
    walk.Stop(TRemoveOutcome::NoFolder, os);
    return walk.outcome;
  }
  if (S_ISLNK(st.st_mode) && scope != TRemoveScope::OwnFiles) {
    // The link goes, what it points to stays.
    if (::unlinkat(parent, name.c_str(), 0) != 0) walk.Stop(TRemoveOutcome::FolderStayed, os);
  } else if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) {
    // Only a folder kept for the user's own use is reached through a link.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (S_ISLNK(st.st_mode) ? 0 : O_NOFOLLOW);
    int fd = S_ISLNK(st.st_mode) ? ::openat(parent, name.c_str(), flags) : OpenSubfolder(parent, name, st, walk);
    if (fd < 0 && S_ISLNK(st.st_mode)) fd = -2;
    if (fd == -2) walk.Stop(TRemoveOutcome::NoFolder, os);
    else if (fd < 0) walk.Stop(TRemoveOutcome::FolderStayed, os);
    else if (EmptyFolderAt(fd, os, walk) && scope != TRemoveScope::OwnFiles &&
             ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0)
      walk.Stop(TRemoveOutcome::FolderStayed, os);
  } else if (scope == TRemoveScope::Everything) {
    if (::unlinkat(parent, name.c_str(), 0) != 0) walk.Stop(TRemoveOutcome::FileStayed, os);
  } else {
    walk.Stop(TRemoveOutcome::NoFolder, os);
  }
  ::close(parent);
  return walk.outcome;
}

}  // namespace

TRemoveOutcome RemoveFolder(const AnsiString& path, TRemoveScope scope) {
  TRemoveWalk walk{scope, {}};
  std::string os = ToOsPath(path);
  while (os.size() > 1 && os.back() == '/') os.pop_back();
  const std::size_t cut = os.rfind('/');
  const std::string parentPath = cut == std::string::npos ? "." : cut == 0 ? "/" : os.substr(0, cut);
  std::string name = cut == std::string::npos ? os : os.substr(cut + 1);
  if (path.empty() || name.empty() || name == "/" || name == "." || name == "..") {
    walk.Stop(TRemoveOutcome::NoFolder, os);
    return walk.outcome;
  }
  // Below a held folder the name's folder is the one reached from it.
  TPlace place(os);
  if (Unreached(place) || (place.Held() && place.NameText() == ".")) {
    walk.Stop(TRemoveOutcome::NoFolder, os);
    return walk.outcome;
  }
  if (place.Held()) name = place.NameText();
  const int parent = place.Held() ? place.Release() : ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return RemoveNameAt(parent, name, os, scope);
}

TRemoveOutcome RemoveFolderBelow(const THeldFolder& parent, const AnsiString& name, const AnsiString& shown,
                                 TRemoveScope scope) {
  const std::string os = ToOsPath(name);
  if (!parent.IsOpen() || os.empty() || os == "." || os == ".." || os.find('/') != std::string::npos) {
    TRemoveOutcome none;
    none.stop = TRemoveOutcome::NoFolder;
    none.at = shown;
    return none;
  }
  return RemoveNameAt(::dup(parent.Descriptor()), os, ToOsPath(shown), scope);
}

bool RemoveTree(const AnsiString& path) {
  if (path.empty()) return false;
  const TRemoveOutcome outcome = RemoveFolder(path, TRemoveScope::Everything);
  return outcome.stop == TRemoveOutcome::Done || outcome.stop == TRemoveOutcome::NoFolder;
}

TTempFolder::TTempFolder(const AnsiString& prefix) {
  std::string tmpl = ToOsPath(GetTempPath() + prefix + "-XXXXXX");
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()))
    path_ = FromOsPath(buf.data());
  else
    NoteWriteFailure(GetTempPath() + prefix + "-XXXXXX", errno);
}

TTempFolder::~TTempFolder() {
  if (!path_.empty()) RemoveTree(path_);
}

namespace {

// The fields of the colon-separated lines of an account file (/etc/passwd,
// /etc/group) whose field `field` (from 0) is `id`; `read` says whether the
// file could be read at all.
std::vector<std::vector<std::string>> AccountLines(const char* file, unsigned id, int field, bool& read) {
  std::vector<std::vector<std::string>> lines;
  std::string text;
  int error = 0;
  read = ReadOsInputFile(file, text, error, kSettingsFileLimit) == TInputFailure::None;
  const std::string wanted = std::to_string(id);
  for (std::size_t at = 0; read && at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> fields;
    for (std::size_t i = at; i <= end;) {
      std::size_t j = text.find(':', i);
      if (j == std::string::npos || j > end) j = end;
      fields.push_back(text.substr(i, j - i));
      i = j + 1;
    }
    if (static_cast<int>(fields.size()) > field && fields[static_cast<std::size_t>(field)] == wanted)
      lines.push_back(std::move(fields));
    at = end + 1;
  }
  return lines;
}

// Whether anyone but this user is in the group: a member the group file
// lists, or an account whose primary group it is. A group the files do not
// show (kept in a directory service, or unreadable) is taken for shared, as
// nothing says who is in it.
bool GroupHasOthers(gid_t gid) {
  static std::mutex lock;
  // By user and group: the files' state and the answer.
  static std::map<std::pair<uid_t, gid_t>, std::pair<std::string, bool>> known;
  struct stat g {}, p {};
  const bool stated = ::stat("/etc/group", &g) == 0 && ::stat("/etc/passwd", &p) == 0;
  const std::string state = std::to_string(g.st_ino) + "/" + std::to_string(g.st_mtim.tv_sec) + "." +
                            std::to_string(g.st_mtim.tv_nsec) + "/" + std::to_string(p.st_ino) + "/" +
                            std::to_string(p.st_mtim.tv_sec) + "." + std::to_string(p.st_mtim.tv_nsec);
  {
    const std::lock_guard<std::mutex> held(lock);
    const auto it = known.find({::geteuid(), gid});
    if (stated && it != known.end() && it->second.first == state) return it->second.second;
  }
  bool groupRead = false, passwdRead = false;
  const auto groups = AccountLines("/etc/group", gid, 2, groupRead);
  const auto primary = AccountLines("/etc/passwd", gid, 3, passwdRead);
  bool me = false;
  const auto mine = AccountLines("/etc/passwd", ::geteuid(), 2, me);
  const std::string myName = !mine.empty() ? mine.front()[0] : std::string();
  bool others = !stated || !groupRead || !passwdRead || groups.empty();
  for (const auto& account : primary) others = others || account.size() < 3 || account[2] != std::to_string(::geteuid());
  for (const auto& group : groups) {
    const std::string& members = group.size() > 3 ? group[3] : std::string();
    for (std::size_t i = 0; i < members.size();) {
      std::size_t j = members.find(',', i);
      if (j == std::string::npos) j = members.size();
      const std::string member = members.substr(i, j - i);
      others = others || (!member.empty() && member != myName);
      i = j + 1;
    }
  }
  const std::lock_guard<std::mutex> held(lock);
  if (stated) known[{::geteuid(), gid}] = {state, others};
  return others;
}

// Whether the access list of the open `folder` lets a user or a group other
// than this user's own write into it. With such a list the mode's group bits
// are only its mask, so a folder shared with a colleague that way looks as
// closed as one of the user's alone.
bool AccessListLetsOthersWrite(int folder, const struct stat& st) {
  constexpr const char* kAccessList = "system.posix_acl_access";
  // A folder opened only to walk through (O_PATH) is read through its /proc name.
  const std::string proc = folder == AT_FDCWD ? std::string(".") : "/proc/self/fd/" + std::to_string(folder);
  std::vector<char> list(4 + 8 * 32);
  ssize_t n = ::fgetxattr(folder, kAccessList, list.data(), list.size());
  if (n < 0 && errno == EBADF) n = ::getxattr(proc.c_str(), kAccessList, list.data(), list.size());
  if (n < 0 && errno == ERANGE) {
    const ssize_t size = ::getxattr(proc.c_str(), kAccessList, nullptr, 0);
    if (size <= 0) return true;  // changing as it is read: someone else edits it
    list.resize(static_cast<std::size_t>(size));
    n = ::getxattr(proc.c_str(), kAccessList, list.data(), list.size());
  }
  if (n < 0) return errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP;
  // A version word, then entries of a 16-bit tag, 16-bit permissions and a 32-bit id.
  constexpr unsigned kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kWrite = 0x2;
  bool masked = false, others = false;
  for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(n); at += 8) {
    std::uint16_t tag = 0, perm = 0;
    std::uint32_t id = 0;
    std::memcpy(&tag, &list[at], 2);
    std::memcpy(&perm, &list[at + 2], 2);
    std::memcpy(&id, &list[at + 4], 4);
    if (tag == kMask) masked = (perm & kWrite) != 0;
    if (!(perm & kWrite)) continue;
    others = others || (tag == kUser && id != ::geteuid()) ||
             (tag == kGroup && (id != ::getegid() || GroupHasOthers(id))) ||
             (tag == kGroupObj && (st.st_gid != ::getegid() || GroupHasOthers(st.st_gid)));
  }
  return others && masked;
}

}  // namespace

bool OthersMayReplace(int folder, const struct stat& st) {
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return true;
  if (st.st_mode & S_ISVTX) return false;
  if (st.st_mode & S_IWOTH) return true;
  if (!(st.st_mode & S_IWGRP)) return false;
  // The user's own group is trusted only while the user is alone in it: a
  // primary group shared with colleagues lets each of them rename what the
  // folder holds.
  return st.st_gid != ::getegid() || GroupHasOthers(st.st_gid) || AccessListLetsOthersWrite(folder, st);
}

bool OthersMayWriteInto(int entry, const struct stat& st) {
  struct stat judged = st;
  judged.st_mode &= ~S_ISVTX;
  return OthersMayReplace(entry, judged);
}

THeldFolder::THeldFolder(const AnsiString& path) {
  AnsiString replaceable;
  *this = THeldFolder(path, replaceable);
}

namespace {

// The folder of an absolute, lexically normal OS path, walked from the root
// as the user named it, one level at a time without following a link: a
// level goes where the writers of the folder holding it put it, so every
// folder it is looked up in must be one others may not change; a link is
// only taken when nobody but the user or root could have put it there (the
// link and its folder theirs), and where it leads is walked by the same rule.
// The descriptor, or -1 with `replaceable` naming the folder (or the link)
// another user may change, empty for any other failure, `stoppedAt` the
// level the walk could not take and errno why; `resolved` gets the folder's
// path with its links taken.
int WalkNamedFolder(const std::string& named, std::string& replaceable, std::string& resolved, std::string& stoppedAt) {
  // The levels are looked up as a path is, needing only the right to pass
  // through each; the folder reached is then opened for reading.
  constexpr int kLevel = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  constexpr int kMaxLinks = 40;  // as the kernel's own walk gives up (ELOOP)
  replaceable.clear();
  resolved.clear();
  stoppedAt.clear();
  // The open levels from the root down, with their names: ".." in a link's
  // target goes back up the levels walked, never through the file system.
  std::vector<int> open;
  std::vector<std::string> names;
  const auto closeAll = [&] {
    for (const int fd : open) ::close(fd);
    open.clear();
    names.clear();
  };
  const auto walkedPath = [&] {
    std::string p;
    for (const std::string& n : names) p += "/" + n;
    return p.empty() ? std::string("/") : p;
  };
  const auto fromRoot = [&] {
    closeAll();
    const int root = ::open("/", kLevel);
    if (root >= 0) open.push_back(root);
    return root >= 0;
  };
  std::vector<std::string> pending;  // the levels still to walk, the next one last
  const auto push = [&](const std::string& path) {
    std::vector<std::string> levels;
    for (std::size_t i = 0; i <= path.size();) {
      std::size_t j = path.find('/', i);
      if (j == std::string::npos) j = path.size();
      if (j > i) levels.push_back(path.substr(i, j - i));
      i = j + 1;
    }
    pending.insert(pending.end(), levels.rbegin(), levels.rend());
  };
  if (!fromRoot()) return -1;
  push(named);
  int links = 0;
  bool stopped = false;
  std::string stoppedLevel;
  while (!pending.empty() && !stopped) {
    stopped = true;  // until the level is walked
    const std::string level = pending.back();
    pending.pop_back();
    stoppedLevel = level;
    if (level == ".") {
      stopped = false;
      continue;
    }
    if (level == "..") {
      if (open.size() > 1) {
        ::close(open.back());
        open.pop_back();
        names.pop_back();
      }
      stopped = false;
      continue;
    }
    const int at = open.back();
    struct stat holder {};
    if (::fstat(at, &holder) != 0) break;
    if (OthersMayReplace(at, holder)) {
      replaceable = walkedPath();
      break;
    }
    const int entry = ::openat(at, level.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (entry < 0 || ::fstat(entry, &st) != 0) {
      if (entry >= 0) ::close(entry);
      break;
    }
    if (S_ISLNK(st.st_mode)) {
      std::string target(PATH_MAX, '\0');
      const ssize_t n = st.st_uid == 0 || st.st_uid == ::geteuid()
                            ? ::readlinkat(entry, "", target.data(), target.size())
                            : -1;
      ::close(entry);
      if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        replaceable = walkedPath() + (names.empty() ? "" : "/") + level;
        break;
      }
      if (n <= 0 || static_cast<std::size_t>(n) >= target.size() || ++links > kMaxLinks) {
        errno = ELOOP;
        break;
      }
      target.resize(static_cast<std::size_t>(n));
      if (target[0] == '/' && !fromRoot()) break;
      push(target);
      stopped = false;
      continue;
    }
    ::close(entry);
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      break;
    }
    // The folder judged above is looked up again by its name: what stands
    // there now must be that very folder, or its writer swapped it meanwhile.
    const int next = ::openat(at, level.c_str(), kLevel);
    struct stat now {};
    if (next < 0 || ::fstat(next, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
      if (next >= 0) ::close(next);
      replaceable = walkedPath() + (names.empty() ? "" : "/") + level;
      break;
    }
    open.push_back(next);
    names.push_back(level);
    stopped = false;
  }
  if (stopped || open.empty()) {
    // Why the walk stopped, for the caller to say.
    const int error = errno;
    if (stopped && replaceable.empty()) stoppedAt = walkedPath() + (names.empty() ? "" : "/") + stoppedLevel;
    closeAll();
    errno = error;
    return -1;
  }
  const int fd = ::openat(open.back(), ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) resolved = walkedPath();
  closeAll();
  return fd;
}

}  // namespace

THeldFolder::THeldFolder(const AnsiString& path, AnsiString& replaceable) {
  std::string resolved;
  *this = THeldFolder(path, replaceable, resolved);
}

THeldFolder::THeldFolder(const AnsiString& path, AnsiString& replaceable, std::string& resolved) {
  TWalk walk;
  *this = THeldFolder(path, walk);
  replaceable = walk.Replaceable;
  resolved = walk.Resolved;
  errno = walk.Error;
}

THeldFolder::THeldFolder(const AnsiString& path, TWalk& walk) {
  walk = TWalk();
  if (path.empty()) {
    walk.Error = ENOENT;
    return;
  }
  // At or below a folder held already, the folder is what that hold reaches.
  const TPlace place(ToOsPath(path));
  if (place.Held()) {
    if (place.Error() == 0)
      fd_ = ::openat(place.Dir(), place.Name(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    walk.Error = fd_ >= 0 ? 0 : place.Error() != 0 ? place.Error() : errno;
    if (fd_ < 0) walk.StoppedAt = ExcludeTrailingPathDelimiter(NormalizePathDelimiters(path));
    return;
  }
  const std::string named = AbsoluteOsPath(ToOsPath(path));
  if (named.empty()) {
    walk.Error = errno != 0 ? errno : ENOENT;
    return;
  }
  std::string refused, stoppedAt;
  fd_ = WalkNamedFolder(named, refused, walk.Resolved, stoppedAt);
  walk.Error = fd_ >= 0 ? 0 : !refused.empty() ? kOthersMayChangeError : errno != 0 ? errno : ENOENT;
  if (!refused.empty()) walk.Replaceable = FromOsPath(refused);
  if (!stoppedAt.empty()) walk.StoppedAt = FromOsPath(stoppedAt);
}

THeldFolder::~THeldFolder() {
  if (fd_ >= 0) ::close(fd_);
}

THeldFolder& THeldFolder::operator=(THeldFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

struct TFolderHold::TEntry {
  THeldFolder folder;
  std::vector<std::string> paths;
};

TFolderHold::TFolderHold(const AnsiString& folder) {
  auto entry = std::make_unique<TEntry>();
  entry->folder = THeldFolder(folder, walk_);
  if (!entry->folder.IsOpen()) return;
  entry->paths.push_back(AbsoluteOsPath(ToOsPath(folder)));
  if (!walk_.Resolved.empty() && walk_.Resolved != entry->paths.front()) entry->paths.push_back(walk_.Resolved);
  const std::lock_guard<std::mutex> lock(g_heldLock);
  for (const std::string& p : entry->paths) g_heldPaths.push_back({p, entry->folder.Descriptor()});
  entry_ = std::move(entry);
}

TFolderHold::~TFolderHold() {
  if (!entry_) return;
  const std::lock_guard<std::mutex> lock(g_heldLock);
  const int fd = entry_->folder.Descriptor();
  // The latest of each path goes: an inner hold of the same folder leaves the outer one.
  for (const std::string& p : entry_->paths)
    for (auto it = g_heldPaths.rbegin(); it != g_heldPaths.rend(); ++it)
      if (it->fd == fd && it->path == p) {
        g_heldPaths.erase(std::next(it).base());
        break;
      }
}

bool TFolderHold::IsOpen() const { return entry_ && entry_->folder.IsOpen(); }

const THeldFolder& TFolderHold::Folder() const {
  static const THeldFolder none;
  return entry_ ? entry_->folder : none;
}

THeldFolder THeldFolder::Below(const std::vector<AnsiString>& levels, bool make, TStop& stop) const {
  stop = TStop::None;
  if (fd_ < 0) {
    stop = TStop::Failed;
    return {};
  }
  THeldFolder at(::dup(fd_));
  if (!at.IsOpen()) {
    stop = TStop::Failed;
    return {};
  }
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  for (const AnsiString& level : levels) {
    const std::string name = ToOsPath(level);
    // Only a plain name is one level: anything else would walk elsewhere.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      stop = TStop::NotAFolder;
      return {};
    }
    int next = ::openat(at.fd_, name.c_str(), kFlags);
    if (next < 0 && errno == ENOENT) {
      if (!make) {
        stop = TStop::Missing;
        return {};
      }
      // Another process may make it meanwhile; what then stands there is
      // opened as any level is.
      if (::mkdirat(at.fd_, name.c_str(), 0777) != 0 && errno != EEXIST) {
        stop = TStop::Failed;
        return {};
      }
      next = ::openat(at.fd_, name.c_str(), kFlags);
    }
    if (next < 0) {
      stop = errno == ELOOP || errno == ENOTDIR ? TStop::NotAFolder : TStop::Failed;
      return {};
    }
    at = THeldFolder(next);
  }
  return at;
}

THeldFolder MakeFolderWalked(const AnsiString& path, unsigned mode, THeldFolder::TWalk& walk) {
  const std::string named = AbsoluteOsPath(ToOsPath(path));
  THeldFolder held(FromOsPath(named), walk);
  if (held.IsOpen() || walk.Error != ENOENT || named == "/") return held;
  const std::size_t cut = named.rfind('/');
  const std::string parent = cut == 0 ? std::string("/") : named.substr(0, cut), name = named.substr(cut + 1);
  THeldFolder above = MakeFolderWalked(FromOsPath(parent), mode, walk);
  if (!above.IsOpen()) return above;
  struct stat st {};
  walk = THeldFolder::TWalk();
  walk.StoppedAt = FromOsPath(named);
  if (::fstat(above.Descriptor(), &st) != 0) {
    walk.Error = errno;
    return {};
  }
  if (OthersMayReplace(above.Descriptor(), st)) {
    walk.Replaceable = FromOsPath(parent);
    walk.StoppedAt.clear();
    walk.Error = kOthersMayChangeError;
    return {};
  }
  if (const int injected = InjectedWriteFailure(named)) {
    walk.Error = injected;
    return {};
  }
  // Another process may make it meanwhile: what then stands there is
  // opened as any level is, never followed.
  if (::mkdirat(above.Descriptor(), name.c_str(), mode) != 0 && errno != EEXIST) {
    walk.Error = errno;
    return {};
  }
  const int fd = ::openat(above.Descriptor(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    walk.Error = errno == ELOOP ? ENOTDIR : errno;
    return {};
  }
  walk.StoppedAt.clear();
  walk.Error = 0;
  return THeldFolder(fd);
}
