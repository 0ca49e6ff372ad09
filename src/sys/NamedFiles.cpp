// The files a script names to its openers: opened, removed and renamed
// through the folders their paths were walked to, each judged by what the
// call met there, not by a look taken before.
#include "sys/FileUtils.h"

#include "sys/Encoding.h"
#include "sys/FilePlaces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

using namespace fileplaces;

namespace {

bool OwnOrRoots(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

int Fail(int fd, int error) {
  if (fd >= 0) ::close(fd);
  errno = error;
  return -1;
}

}  // namespace

int OpenNamedFile(const std::string& osPath, int flags) {
  const bool writes = (flags & O_ACCMODE) != O_RDONLY;
  THeldFolder folder;
  std::string name;
  // Emptied only once judged: a file that is not the user's keeps its bytes.
  const int fd = OpenThroughOwnLinks(osPath, (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, folder, name);
  if (fd < 0) {
    // A FIFO or a socket nobody reads answers a write that waits on nothing
    // so: it is no file to write, not a missing device.
    struct stat st {};
    if (errno == ENXIO && folder.IsOpen() &&
        ::fstatat(folder.Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
      errno = kNotRegularFileError;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(fd, errno);
  if (S_ISDIR(st.st_mode)) return Fail(fd, EISDIR);
  // Only root makes devices: one at the name is the system's own
  // (/dev/null, /dev/urandom). A FIFO or a socket anyone may make.
  const bool device = S_ISCHR(st.st_mode) && st.st_uid == 0;
  if (!S_ISREG(st.st_mode) && !device) return Fail(fd, kNotRegularFileError);
  if (writes && S_ISREG(st.st_mode)) {
    if (!OwnOrRoots(st)) return Fail(fd, kNotOwnFileError);
    if (st.st_nlink > 1) return Fail(fd, kSeveralNamesError);
    if ((flags & O_TRUNC) && st.st_size != 0 && ::ftruncate(fd, 0) != 0) return Fail(fd, errno);
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return Fail(fd, errno);
  return fd;
}

namespace {

// The folder `osPath` was walked to and its plain name; false with errno set.
bool Reach(const std::string& osPath, THeldFolder& folder, std::string& name) {
  const int error = ReachFileName(OsPathOrNothing(osPath), folder, name);
  errno = error;
  return error == 0;
}

// What stands at `name` of `folder`, a link not followed, when it is the
// user's or root's to remove, rename or replace; false with errno set
// (kNotOwnFileError for another user's).
bool OwnEntry(const THeldFolder& folder, const std::string& name, struct stat& st) {
  if (::fstatat(folder.Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (OwnOrRoots(st)) return true;
  errno = kNotOwnFileError;
  return false;
}

}  // namespace

bool RemoveNamedFile(const std::string& osPath) {
  THeldFolder folder;
  std::string name;
  struct stat st {};
  if (!Reach(osPath, folder, name) || !OwnEntry(folder, name, st)) return false;
  return ::unlinkat(folder.Descriptor(), name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0;
}

namespace {

// Where the old name's folder is one others may change entries in (a team's
// 0777 share), what stands at the name when it is judged and what a rename
// by that name moves may differ: another user swaps their own file in
// between. The judged entry, held, is linked into the new name's folder at
// a name of its own and renamed from there; the old name goes only while it
// still names that entry. False with errno set.
bool MoveHeldEntry(const THeldFolder& source, const std::string& sourceName, int entry, const struct stat& st,
                   const THeldFolder& target, const std::string& targetName, unsigned flags) {
  // A folder has no second name to take.
  if (S_ISDIR(st.st_mode)) {
    errno = kOthersMayChangeError;
    return false;
  }
  unsigned char random[8];
  if (!RandomBytes(random, sizeof random)) return false;
  char temporary[32];
  std::snprintf(temporary, sizeof temporary, ".orv-rename-%02x%02x%02x%02x%02x%02x%02x%02x", random[0], random[1],
                random[2], random[3], random[4], random[5], random[6], random[7]);
  const std::string held = "/proc/self/fd/" + std::to_string(entry);
  if (::linkat(AT_FDCWD, held.c_str(), target.Descriptor(), temporary, AT_SYMLINK_FOLLOW) != 0) return false;
  const auto rename = [&](unsigned how) {
    return ::renameat2(target.Descriptor(), temporary, target.Descriptor(), targetName.c_str(), how) == 0;
  };
  if (!(rename(flags) || (flags == RENAME_NOREPLACE && errno == EINVAL && rename(0)))) {
    const int error = errno;
    ::unlinkat(target.Descriptor(), temporary, 0);
    errno = error;
    return false;
  }
  struct stat now {};
  if (::fstatat(source.Descriptor(), sourceName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
      now.st_ino == st.st_ino)
    ::unlinkat(source.Descriptor(), sourceName.c_str(), 0);
  return true;
}

}  // namespace

bool RenameNamedFile(const std::string& from, const std::string& to, bool* atTarget) {
  THeldFolder source, target;
  std::string sourceName, targetName;
  if (atTarget) *atTarget = false;
  if (!Reach(from, source, sourceName) || !Reach(to, target, targetName)) return false;
  // The entry at the old name, held: what is judged is what moves.
  const int entry = ::openat(source.Descriptor(), sourceName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (entry < 0) return false;
  struct stat st {}, folder {};
  const int judged = ::fstat(entry, &st) != 0 || ::fstat(source.Descriptor(), &folder) != 0 ? errno
                     : OwnOrRoots(st)                                                        ? 0
                                                                                             : kNotOwnFileError;
  if (judged != 0) {
    Fail(entry, judged);
    return false;
  }
  const bool swappable = OthersMayReplace(source.Descriptor(), folder);
  const auto move = [&](unsigned flags) {
    if (swappable) return MoveHeldEntry(source, sourceName, entry, st, target, targetName, flags);
    return ::renameat2(source.Descriptor(), sourceName.c_str(), target.Descriptor(), targetName.c_str(), flags) == 0;
  };
  bool moved = false;
  struct stat there {};
  if (OwnEntry(target, targetName, there)) {
    moved = move(0);
  } else {
    if (atTarget) *atTarget = errno != ENOENT;
    // A name that stood free is not taken from a file put there since; a
    // file system that cannot promise that renames as it can.
    moved = errno == ENOENT && (move(RENAME_NOREPLACE) || (!swappable && errno == EINVAL && move(0)));
  }
  const int error = errno;
  ::close(entry);
  errno = error;
  return moved;
}
