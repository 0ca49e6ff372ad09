#include "core/FolderAccess.h"

#include "sys/Encoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Unspecified failure: the start-up reports its own message for it.
constexpr int kFailed = -1;

}  // namespace

int GrantUsersFolderAccess(const AnsiString& folder) {
  if (folder.empty()) return kFailed;
  std::string path = ToOsPath(folder);
  // Folder texts end with a delimiter; a trailing '/' would make the open
  // follow a symbolic link after all.
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Opened without following a final symbolic link, and changed through the
  // descriptor: the folder checked is the folder changed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return kFailed;
  int result = kFailed;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
    const mode_t mode = st.st_mode & 07777;
    const mode_t wanted = (mode | S_IRWXU) & ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
    if (wanted == mode || ::fchmod(fd, wanted) == 0) result = 0;
  }
  ::close(fd);
  return result;
}
