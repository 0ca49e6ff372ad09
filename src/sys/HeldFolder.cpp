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

using namespace fileplaces;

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

void KeepMadeFolderOwn(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && OthersMayReplace(fd, st))
    ::fchmod(fd, st.st_mode & 07777 & ~(S_IWGRP | S_IWOTH));
  ::close(fd);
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
  // Every failure names the level it stopped at: a full open-files table
  // stops a walk at any level, the root and the last open too.
  if (!fromRoot()) {
    const int error = errno;
    stoppedAt = "/";
    errno = error;
    return -1;
  }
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
    // A level that cannot be opened at all (a full open-files table) is
    // where the walk stopped, not a swap.
    const int next = ::openat(at, level.c_str(), kLevel);
    if (next < 0 && errno != ENOENT && errno != ENOTDIR && errno != ELOOP) break;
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
  const int error = errno;
  if (fd >= 0) resolved = walkedPath();
  else stoppedAt = walkedPath();
  closeAll();
  errno = error;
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
    // Another folder now: judged again.
    newFilesGroupJudged_.store(0, std::memory_order_relaxed);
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
  THeldFolder held(OsPathOrNothing(named), walk);
  // Nothing named (no start folder to make it absolute from, or one the
  // program's texts cannot hold) has no level above it to make.
  if (held.IsOpen() || walk.Error != ENOENT || named == "/" || named.empty() || OsPathOrNothing(named).empty())
    return held;
  const std::size_t cut = named.rfind('/');
  const std::string parent = cut == 0 ? std::string("/") : named.substr(0, cut), name = named.substr(cut + 1);
  THeldFolder above = MakeFolderWalked(OsPathOrNothing(parent), mode, walk);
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
  const bool made = ::mkdirat(above.Descriptor(), name.c_str(), mode) == 0;
  if (!made && errno != EEXIST) {
    walk.Error = errno;
    return {};
  }
  if (made) KeepMadeFolderOwn(above.Descriptor(), name.c_str());
  const int fd = ::openat(above.Descriptor(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    walk.Error = errno == ELOOP ? ENOTDIR : errno;
    return {};
  }
  walk.StoppedAt.clear();
  walk.Error = 0;
  return THeldFolder(fd);
}
