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
  const int error = ReachFileName(FromOsPath(osPath), folder, name);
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

bool RenameNamedFile(const std::string& from, const std::string& to, bool* atTarget) {
  THeldFolder source, target;
  std::string sourceName, targetName;
  struct stat st {};
  if (atTarget) *atTarget = false;
  if (!Reach(from, source, sourceName) || !Reach(to, target, targetName) || !OwnEntry(source, sourceName, st))
    return false;
  const auto rename = [&](unsigned flags) {
    return ::renameat2(source.Descriptor(), sourceName.c_str(), target.Descriptor(), targetName.c_str(), flags) == 0;
  };
  if (OwnEntry(target, targetName, st)) return rename(0);
  if (atTarget) *atTarget = errno != ENOENT;
  if (errno != ENOENT) return false;
  // A name that stood free is not taken from a file put there since; a file
  // system that cannot promise that renames as it can.
  return rename(RENAME_NOREPLACE) || (errno == EINVAL && rename(0));
}
