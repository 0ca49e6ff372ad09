#include "sys/FileUtils.h"
#include "sys/HeldSteps.h"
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

using namespace fileplaces;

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

// A file the program makes new is written by the user alone, whatever the
// umask leaves: others never get write, and a group only when it is the
// user's own with nobody else in it, the rule a folder it makes is kept to
// (KeepMadeFolderOwn). The preferences name programs the program runs, the
// device library and the run-time library go into every build: write on
// them for another user is their code run as this one. The file is made
// with no more than that, so nobody opens it for writing before it is
// judged.
constexpr mode_t kSharedWrite = S_IWGRP | S_IWOTH;

// Whether a file made now in the open folder `dir` (AT_FDCWD: the current
// one) takes a group that is the user's alone: the folder's group where the
// folder hands it down (set-group-id), else the user's. A folder whose
// default access list gives its new files writers of its own is not judged
// here: those files get no group write. `held`, the hold of `dir` where
// there is one, keeps the answer for the next file made there while the
// folder keeps its mode and group and has no default list.
bool NewFilesGroupIsOwn(int dir, const THeldFolder* held) {
  struct stat folder {};
  if (::fstatat(dir, ".", &folder, 0) != 0) return false;
  // Only the folder's owner (or root) changes what the answer rests on.
  const bool keep = held && folder.st_uid == ::geteuid();
  const auto group = static_cast<std::uint32_t>(folder.st_gid);
  // Looked at for every file, before any kept judgement: a list may come
  // and go without a change of the folder's mode or group.
  constexpr const char* kDefaultList = "system.posix_acl_default";
  const ssize_t listed = dir == AT_FDCWD ? ::getxattr(".", kDefaultList, nullptr, 0)
                                         : ::fgetxattr(dir, kDefaultList, nullptr, 0);
  if (listed >= 0) return false;
  if (errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
  if (keep)
    if (const int judged = held->NewFilesGroupJudged(folder.st_mode, group); judged >= 0) return judged == 1;
  struct stat made {};
  made.st_mode = S_IFREG | S_IRUSR | S_IWUSR | S_IWGRP;
  made.st_uid = ::geteuid();
  made.st_gid = (folder.st_mode & S_ISGID) ? folder.st_gid : ::getegid();
  const bool own = !OthersMayWriteInto(dir, made);
  if (keep) held->KeepNewFilesGroupJudged(folder.st_mode, group, own);
  return own;
}

// The mode to make a new file of `wanted` with in `dir`, the umask then
// taking its part: without the write that would be others'. No read of the
// umask, which only /proc tells without a race.
unsigned OwnNewFileMode(int dir, unsigned wanted, const THeldFolder* held = nullptr) {
  wanted &= ~static_cast<unsigned>(S_IWOTH);
  if ((wanted & S_IWGRP) && !NewFilesGroupIsOwn(dir, held)) wanted &= ~static_cast<unsigned>(S_IWGRP);
  return wanted;
}

// A device at a written name (/dev/null, a terminal) is the system's: only
// root makes one, so none is planted by another user, and replacing it would
// take it from every program (root may remove /dev/null).
bool IsDevice(const struct stat& st) { return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode); }

// Marks a name whose device, seen by a look, is gone since: a file, a
// link, a FIFO or nothing stands there now.
constexpr int kNoDeviceAnyMore = -2;

// Opens for writing (`flags` added) the device a look found at the name:
// its descriptor; kNoDeviceAnyMore when another program put something else
// there since (that is then written as the look at it now says, a link
// replaced, never followed); else -1 and errno. Every road that writes a
// device at a name opens it here, so that a swap after the look fails none
// of them.
int OpenLookedDevice(int dir, const char* name, int flags) {
  // A test swaps the device here, as another program may after the look.
  PassStep("device-looked");
  // O_NONBLOCK: a FIFO swapped in must not hold the program up on its open;
  // cleared once what was opened is known.
  const int fd = ::openat(dir, name, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | flags);
  struct stat opened {};
  const int error = fd < 0 ? errno : ::fstat(fd, &opened) != 0 ? errno : IsDevice(opened) ? 0 : EAGAIN;
  if (error == 0) {
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  if (fd >= 0) ::close(fd);
  // Why the open failed is the device's only while a device is still there
  // (one that refuses the user, one with no driver).
  struct stat now {};
  if (::fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) != 0 ? errno == ENOENT : !IsDevice(now)) return kNoDeviceAnyMore;
  errno = error;
  return -1;
}

// What the temporary file `from` holds, written into the device `to`
// (closed here): one put at the name after the look takes the output as
// one there before would, never a rename over it. 0, or the errno of the
// failure.
int CopyIntoDevice(int from, int to) {
  int error = 0;
  char buffer[65536];
  for (off_t at = 0; error == 0;) {
    const ssize_t n = ::pread(from, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    for (ssize_t done = 0; error == 0 && done < n;) {
      const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) error = w < 0 ? errno : ENOSPC;
      else done += w;
    }
    at += n;
  }
  if (::close(to) != 0 && error == 0) error = errno;
  return error;
}

// The just-made file as it came out: a group or an access list that is not
// what its folder promised (changed between the look and the make) loses
// the write it would give others.
void KeepNewFileOwn(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & kSharedWrite) != 0 && OthersMayWriteInto(fd, st))
    (void)::fchmod(fd, st.st_mode & 07777 & ~kSharedWrite);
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
    if (fd < 0) {
      if (errno != EEXIST) return fd;
      continue;
    }
    // Held while it is written: one nobody holds was left by a writer that
    // ended mid-write, and another program's open of its folder removes it.
    // That sweep may come between the create and the lock: it then holds the
    // file, or has removed it, and the file is left to it for another name.
    // Once the lock is held and the name is still this file, no sweep takes it.
    // A file system without locks (ENOLCK, EOPNOTSUPP) has no sweep's lock either.
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    struct stat held {}, named {};
    if (!taken && ::fstat(fd, &held) == 0 && ::fstatat(dir, tmpl.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev)
      return fd;
    ::close(fd);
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
  // A level on the way that was no folder (a file, or a link below a hold)
  // is said as such, not as a loop of links.
  if (Unreached(place)) return errno == ELOOP ? ENOTDIR : errno;
  const int flags = place.Held() ? AT_SYMLINK_NOFOLLOW : 0;
  // A file at the folder's name is no folder, whoever asks: the access check
  // alone calls it no permission (its search bit), or passes a link below a
  // hold that no write follows.
  struct stat st {};
  if (::fstatat(place.Dir(), place.Name(), &st, flags) == 0 && !S_ISDIR(st.st_mode)) return ENOTDIR;
  return ::faccessat(place.Dir(), place.Name(), W_OK | X_OK, flags) == 0 ? 0 : errno;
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
  SayOnce(os + " is no regular file (a pipe or a socket): not written to, replaced by a new file");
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
      const int fd = ::openat(dir, name, kFlags | O_CREAT | O_EXCL, OwnNewFileMode(dir, newFileMode));
      if (fd >= 0) {
        KeepNewFileOwn(fd);
        return fd;
      }
      if (errno == EEXIST) continue;   // made meanwhile: looked at again
      return FailedOpen(os, errno);
    }
    if (S_ISDIR(st.st_mode)) return FailedOpen(os, EISDIR);
    if (IsDevice(st)) {
      const int fd = OpenLookedDevice(dir, name, O_APPEND);
      if (fd >= 0) return fd;
      if (fd == -1) return FailedOpen(os, errno);
      continue;   // swapped since it was looked at
    }
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      // A pipe or a socket planted at a log's name is no file of the
      // user's: replaced as a link is, and said, since lines written there
      // would go to whoever reads it.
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
      // Changed since it was looked at: gone, a link, a FIFO nobody reads.
      if (errno == ENOENT || errno == ELOOP || errno == ENXIO) continue;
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
    THeldFolder folder(OsPathOrNothing(cut == 0 ? std::string("/") : name_.substr(0, cut)), replaceable);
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

bool TReplacingFile::OpenDevice() {
  if (const int injected = InjectedWriteFailure(shown_)) {
    Fail(TReplaceError::Create, injected);
    return true;
  }
  const int fd = OpenLookedDevice(dir_, name_.c_str(), 0);
  // Something else in the device's place since the look: the name is
  // looked at again.
  if (fd == kNoDeviceAnyMore) return false;
  if (fd < 0) {
    Fail(TReplaceError::Create, errno);
    return true;
  }
  fd_ = fd;
  device_ = true;
  createdMode_ = static_cast<int>(newMode_);
  return true;
}

TReplacingFile::TReplacingFile(const THeldFolder& folder, const AnsiString& name, unsigned newFileMode,
                               const AnsiString& folderName, TFilePlacing placing)
    : name_(ToOsPath(name)), newMode_(newFileMode) {
  // The folder's own name, for messages and the test hook only: every step
  // goes through the descriptor.
  if (folder.IsOpen() && !folderName.empty()) {
    shown_ = ToOsPath(folderName);
    while (shown_.size() > 1 && shown_.back() == '/') shown_.pop_back();
    shown_ += "/" + name_;
  } else if (folder.IsOpen()) {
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
  if (placing == TFilePlacing::NewInOwnFolder && OpenInPlace(folder)) return;
  Open(&folder);
}

bool TReplacingFile::OpenInPlace(const THeldFolder& held) {
  if (const int injected = InjectedWriteFailure(shown_)) {
    Fail(TReplaceError::Create, injected);
    return true;
  }
  // Exclusive and without following: a link or a file at the name fails
  // the create, and is then replaced as the other road replaces it.
  const int fd = ::openat(dir_, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          OwnNewFileMode(dir_, newMode_, &held));
  if (fd < 0) {
    if (errno == EEXIST) return false;
    Fail(TReplaceError::Create, errno);
    return true;
  }
  KeepNewFileOwn(fd);
  createdMode_ = static_cast<int>(newMode_);
  fd_ = fd;
  inPlace_ = true;
  return true;
}

void TReplacingFile::Open(const THeldFolder* held) {
  struct stat st {};
  if (name_.empty()) {
    Fail(TReplaceError::Create, ENOENT);
    return;
  }
  bool exists = ::fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  // A device swapped away and back between each look and its open leaves
  // no look to go by.
  for (int look = 0; exists && IsDevice(st); ++look) {
    if (look == 3) {
      Fail(TReplaceError::Create, EAGAIN);
      return;
    }
    if (OpenDevice()) return;
    exists = ::fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }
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
  const int fd = CreateTempWithMode(tmpl, fresh ? OwnNewFileMode(dir_, newMode_, held) : 0600, dir_);
  if (fd >= 0 && fresh) {
    KeepNewFileOwn(fd);
    createdMode_ = static_cast<int>(newMode_);
  }
  if (fd < 0) {
    Fail(TReplaceError::Create, errno);
    return;
  }
  fd_ = fd;
  temp_ = std::move(tmpl);
}

std::FILE* TReplacingFile::Stream() {
  // What Write wrote went straight to the descriptor: the stream starts
  // where it ended, and Write goes through the stream from then on.
  if (!file_ && fd_ >= 0 && !(file_ = ::fdopen(fd_, device_ ? "wb" : "wb+"))) {
    // The file is given up as one that could not be made.
    Fail(TReplaceError::Create, errno);
    Discard();
  }
  return file_;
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
  if (fd_ >= 0 && !device_ && createdMode_ >= 0 && createdMode_ != static_cast<int>(mode)) {
    (void)::fchmod(fd_, 0600);
    createdMode_ = -1;
  }
}

void TReplacingFile::Discard() {
  if (file_) std::fclose(file_);
  else if (fd_ >= 0) ::close(fd_);
  file_ = nullptr;
  fd_ = -1;
  if (!temp_.empty()) ::unlinkat(dir_, temp_.c_str(), 0);
  temp_.clear();
  // Half a file at the name would pass for a whole one.
  if (inPlace_) ::unlinkat(dir_, name_.c_str(), 0);
  inPlace_ = false;
  device_ = false;
}

bool TReplacingFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0) return false;
  errno = 0;
  if (file_) {
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) return Fail(TReplaceError::Write, errno);
    return true;
  }
  for (const char* at = static_cast<const char*>(data); size > 0;) {
    const ssize_t n = ::write(fd_, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      writeFailed_ = true;
      // A write that took nothing without a reason: the disk is full.
      return Fail(TReplaceError::Write, n < 0 ? errno : ENOSPC);
    }
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int TReplacingFile::CloseFile() {
  errno = 0;
  const int closed = file_ ? std::fclose(file_) : ::close(fd_);
  file_ = nullptr;
  fd_ = -1;
  return closed;
}

bool TReplacingFile::Commit(bool durable, bool replace) {
  if (fd_ < 0) return false;
  const auto fail = [this](TReplaceError e, int error = errno) {
    Fail(e, error);
    Discard();
    return false;
  };
  // A write that failed already named its reason; the flush would only add EIO.
  if ((writeFailed_ || (file_ && std::ferror(file_))) && osError_ != 0) return fail(TReplaceError::Write, osError_);
  errno = 0;
  if (writeFailed_ || (file_ && (std::fflush(file_) != 0 || std::ferror(file_)))) return fail(TReplaceError::Write);
  const int fd = fd_;
  if (device_) {
    // A device has no contents to flush to a disk (fsync refuses /dev/null)
    // and no name to place: what was written is where it goes.
    device_ = false;
    if (CloseFile() != 0) return fail(TReplaceError::Write);
    error_ = TReplaceError::None;
    osError_ = 0;
    return true;
  }
  struct stat st {};
  // A file made exclusively at the name (inPlace_) has nothing beside it to
  // replace, keep or take over.
  bool exists = !inPlace_ && ::fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  for (int look = 0; exists && IsDevice(st); ++look) {
    // Made since the look (/dev/null made again while a save ran): the
    // rename would take it from every program.
    if (look == 3) return fail(TReplaceError::Write, EAGAIN);
    const int device = OpenLookedDevice(dir_, name_.c_str(), 0);
    if (device == kNoDeviceAnyMore) {
      exists = ::fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      continue;
    }
    if (device < 0) return fail(TReplaceError::Write);
    if (const int error = CopyIntoDevice(fd, device)) return fail(TReplaceError::Write, error);
    Discard();
    error_ = TReplaceError::None;
    osError_ = 0;
    return true;
  }
  if (exists && S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode)) {
    // Checked again here: the target may have been made read-only meanwhile.
    return fail(TReplaceError::ReadOnlyTarget, EACCES);
  }
  if (exists && TakesOverTarget(st, dir_)) {
    // The owner stays where the right to give files away is held (root
    // may lack it in a container); else a file shared through a group stays
    // the group's: the kernel lets a member give it, and refuses
    // (harmlessly) a group the user is not in.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    // Never the set-id bits: a saved file is data, and they would make the
    // contents run with the owner's rights.
    if (::fchmod(fd, st.st_mode & 0777 & ~MadeFromMask()) != 0) return fail(TReplaceError::Create);
  } else if (createdMode_ != static_cast<int>(newMode_)) {
    if (::fchmod(fd, OwnNewFileMode(dir_, newMode_) & ~CurrentUmask()) != 0) return fail(TReplaceError::Create);
    KeepNewFileOwn(fd);
  }
  if (durable && ::fsync(fd) != 0) return fail(TReplaceError::Write);
  // Looked at only for those that note the files written.
  struct stat written {};
  const bool known = WrittenFilesNoted() && ::fstat(fd, &written) == 0;
  if (inPlace_) {
    if (CloseFile() != 0) return fail(TReplaceError::Write);
    if (known) NoteWrittenFile(dir_, name_, written);
    inPlace_ = false;
    error_ = TReplaceError::None;
    osError_ = 0;
    return true;
  }
  // The lock goes with the last descriptor of the file: a copy keeps the
  // file held until it is in place, where another program's sweep of left
  // temporary files would take it between the close and the rename.
  const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  const struct THeldUntilPlaced {
    int fd;
    ~THeldUntilPlaced() {
      if (fd >= 0) ::close(fd);
    }
  } placing{held};
  if (CloseFile() != 0) return fail(TReplaceError::Write);
  // The temporary file gone from a folder that is still there was removed
  // by someone else; "no such file or folder" would send the user looking
  // for a folder that exists.
  const auto failPlacing = [&]() {
    struct stat folder {};
    const int error = errno;
    return fail(TReplaceError::Create,
                error == ENOENT && ::fstat(dir_, &folder) == 0 && folder.st_nlink > 0 ? kRemovedWhileWrittenError
                                                                                      : error);
  };
  if (replace) {
    if (::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0) return failPlacing();
  } else if (::renameat2(dir_, temp_.c_str(), dir_, name_.c_str(), RENAME_NOREPLACE) != 0) {
    // File systems without the no-replace rename: a hard link never replaces either.
    if (errno != EINVAL || ::linkat(dir_, temp_.c_str(), dir_, name_.c_str(), 0) != 0) return failPlacing();
    ::unlinkat(dir_, temp_.c_str(), 0);
  }
  if (known) NoteWrittenFile(dir_, name_, written);
  temp_.clear();
  error_ = TReplaceError::None;
  osError_ = 0;
  return true;
}

TReplaceError ReplaceFileContents(const AnsiString& fileName, const void* data, std::size_t size, bool durable,
                                  unsigned newFileMode) {
  TReplacingFile out(fileName, newFileMode);
  if (!out.IsOpen()) return out.Error();
  if (!out.Write(data, size) || !out.Commit(durable)) return out.Error();
  return TReplaceError::None;
}

