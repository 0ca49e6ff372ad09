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
#include <filesystem>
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
    bool unheld = false;
    const AnsiString name = FromOsPath(osName, &unheld);
    if (unheld || !MatchesMask(name, s->mask)) continue;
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
  if (mask.empty()) mask.assign(1, '*');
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

namespace {

// The seen versions by the file's whole path: two names of one file (a
// relative one, a "..") are one entry.
std::string SeenKey(const AnsiString& fileName) {
  std::error_code ec;
  std::filesystem::path whole = std::filesystem::absolute(ToOsPath(fileName), ec);
  if (ec) whole = ToOsPath(fileName);
  return whole.lexically_normal().string();
}

std::mutex& SeenLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, TFileIdentity>& SeenVersions() {
  static std::map<std::string, TFileIdentity> seen;
  return seen;
}

}  // namespace

void NoteSeenVersion(const AnsiString& fileName, const TFileIdentity& version) {
  if (fileName.empty()) return;
  const std::lock_guard<std::mutex> hold(SeenLock());
  if (version.known)
    SeenVersions()[SeenKey(fileName)] = version;
  else
    SeenVersions().erase(SeenKey(fileName));
}

TFileIdentity SeenVersion(const AnsiString& fileName) {
  if (fileName.empty()) return {};
  const std::lock_guard<std::mutex> hold(SeenLock());
  const auto found = SeenVersions().find(SeenKey(fileName));
  return found == SeenVersions().end() ? TFileIdentity{} : found->second;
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
    const THeldFolder parent(OsPathOrNothing(cut == 0 ? std::string("/") : full.substr(0, cut)), walk);
    if (parent.IsOpen() && cut != std::string::npos && cut + 1 < full.size() &&
        ::mkdirat(parent.Descriptor(), full.substr(cut + 1).c_str(), mode) == 0) {
      KeepMadeFolderOwn(parent.Descriptor(), full.substr(cut + 1).c_str());
      return true;
    }
    const int error = parent.IsOpen() ? errno : walk.Error;
    if (error != EEXIST) NoteWriteFailure(!walk.Replaceable.empty() ? walk.Replaceable : d, error != 0 ? error : EIO);
    errno = error;
    return false;
  }
  if (!Unreached(place) && ::mkdirat(place.Dir(), place.Name(), mode) == 0) {
    KeepMadeFolderOwn(place.Dir(), place.Name());
    return true;
  }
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

namespace {

// Whether DeleteFile removes the file `st` tells of.
bool Deletable(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return false;
  // Windows refuses to delete a read-only file; callers count on that to protect such files.
  return !(S_ISREG(st.st_mode) && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)));
}

}  // namespace

bool DeleteFile(const AnsiString& fileName) {
  struct stat st {};
  if (fileName.empty()) return false;
  const TPlace place(ToOsPath(fileName));
  if (Unreached(place) || ::fstatat(place.Dir(), place.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !Deletable(st))
    return false;
  return ::unlinkat(place.Dir(), place.Name(), 0) == 0;
}

bool DeleteFileIn(const THeldFolder& folder, const AnsiString& name) {
  struct stat st {};
  const std::string os = ToOsPath(name);
  if (!folder.IsOpen() || os.empty() || os.find('/') != std::string::npos) return false;
  if (::fstatat(folder.Descriptor(), os.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !Deletable(st)) return false;
  return ::unlinkat(folder.Descriptor(), os.c_str(), 0) == 0;
}

bool HeldFolderIsEmpty(const THeldFolder& folder) {
  if (!folder.IsOpen()) return false;
  // Its own descriptor, read from the start: the hold's stays where it is.
  const int fd = ::openat(folder.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    ::close(fd);
    return false;
  }
  bool empty = true;
  errno = 0;
  while (const dirent* e = ::readdir(listing)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    empty = false;
    break;
  }
  const bool read = errno == 0;
  ::closedir(listing);
  return empty && read;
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
  bool ok = out.IsOpen();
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
    // Another run's sweep of what ended runs left may take the folder while
    // it is empty and not yet open: another name is made then.
    if (fd < 0 && errno == ENOENT) continue;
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

TTempFolder::TTempFolder(const AnsiString& prefix) {
  std::string tmpl = ToOsPath(GetTempPath() + prefix + "-XXXXXX");
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data())) {
    path_ = OsPathOrNothing(buf.data());
    // Below a TMPDIR the program's texts cannot hold, the folder could only
    // be named as another: it is not used.
    if (path_.empty()) {
      ::rmdir(buf.data());
      NoteWriteFailure(GetTempPath() + prefix + "-XXXXXX", EILSEQ);
    }
  } else {
    NoteWriteFailure(GetTempPath() + prefix + "-XXXXXX", errno);
  }
}

TTempFolder::~TTempFolder() {
  if (!path_.empty()) RemoveTree(path_);
}

