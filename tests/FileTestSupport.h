#pragma once
// Small file helpers shared by the test folders.
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace orvtest {

// What is left to read of `fd`, then closed; what was read before an error.
// Plain read(2): a /proc file of a process reaped after the open fails its
// read with ESRCH, which a stream's buffer throws past every caller that
// reads it through an iterator.
inline std::string ReadAllFrom(int fd) {
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// The whole file as bytes; empty when it cannot be opened.
inline std::string ReadAll(const std::filesystem::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  return fd < 0 ? std::string() : ReadAllFrom(fd);
}

// One word for sh: `text` between single quotes, each of its own as '\''
// (a folder named "it's" stays one word).
inline std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// The tree below `from` copied into the existing folder `to` as it stands
// (what cp -a from/. to does, without a shell):
// links as links, each entry's mode, owner (where the process may give it) and
// times kept, a folder's times set after what it holds was written. False
// when any entry could not be copied so.
inline bool CopyTreeAsItStands(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto keep = [](const fs::path& target, const struct stat& st) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (!S_ISLNK(st.st_mode) && ::chmod(target.c_str(), st.st_mode & 07777) != 0) return false;
    if (::lchown(target.c_str(), st.st_uid, st.st_gid) != 0 && ::geteuid() == 0) return false;
    return ::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
  };
  std::vector<std::pair<fs::path, struct stat>> folders;
  for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) return false;
    const fs::path target = to / fs::relative(it->path(), from, ec);
    if (ec) return false;
    if (S_ISLNK(st.st_mode)) {
      fs::copy_symlink(it->path(), target, ec);
    } else if (S_ISDIR(st.st_mode)) {
      fs::create_directory(target, ec);
      folders.emplace_back(target, st);
      continue;
    } else if (S_ISREG(st.st_mode)) {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
    } else {
      return false;
    }
    if (ec || !keep(target, st)) return false;
  }
  if (ec) return false;
  // Deepest first: a folder's own times change as its entries are made.
  for (auto f = folders.rbegin(); f != folders.rend(); ++f)
    if (!keep(f->first, f->second)) return false;
  struct stat top {};
  return ::lstat(from.c_str(), &top) == 0 && keep(to, top);
}

}  // namespace orvtest

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>

#include "support/Facilities.h"

namespace orvtest {

// A small file system (tmpfs) mounted at `folder` while the object lives, so
// that a test meets a full or read-only disk as a user does. Mounted() is
// false where the test may not mount (not root, or no right to in this
// namespace); such a test injects the same failure through the writers'
// test hook (ORV_TEST_WRITE_FAILURE) instead.
class TSmallDisk {
 public:
  TSmallDisk(const std::string& folder, unsigned kib) : folder_(folder), options_("size=" + std::to_string(kib) + "k") {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    mounted_ = Have(TFacility::Mount) && ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options_.c_str()) == 0;
  }
  ~TSmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;
  bool Mounted() const { return mounted_; }
  // Takes every free block with the file "fill"; the disk is full after it.
  void Fill() const {
    std::ofstream out(folder_ + "/fill", std::ios::binary);
    const std::string block(4096, 'x');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
    }
  }
  // Gives the blocks back.
  void Free() const { std::filesystem::remove(folder_ + "/fill"); }
  // The same disk, read-only from now on (writes fail with EROFS), or
  // writable again.
  bool SetReadOnly(bool on) const {
    const unsigned long flags = MS_REMOUNT | (on ? MS_RDONLY : 0);
    return mounted_ && ::mount("tmpfs", folder_.c_str(), "tmpfs", flags, options_.c_str()) == 0;
  }

 private:
  std::string folder_, options_;
  bool mounted_ = false;
};

// The writers' test hook (ORV_TEST_WRITE_FAILURE): the environment entry
// that names its control file, and the control file's line that has every
// write under `prefix` fail with `error`.
inline std::string WriteFailureHook(const std::string& controlFile) {
  return "ORV_TEST_WRITE_FAILURE=" + controlFile;
}
inline void InjectWriteFailure(const std::string& controlFile, int error, const std::string& prefix) {
  std::ofstream(controlFile, std::ios::binary | std::ios::trunc) << error << ":" << prefix << "\n";
}

// A disk that refuses writes the way a user meets it: full (ENOSPC) or
// read-only (EROFS). On a small tmpfs when the test may mount one, else
// through the writers' test hook, which the started program must be given
// (Environment()). Break and Mend work while the program runs.
class TRefusingDisk {
 public:
  TRefusingDisk(const std::string& folder, int error, const std::string& control)
      : folder_(folder), control_(control), error_(error), disk_(folder, 512) {
    std::ofstream(control_, std::ios::binary | std::ios::trunc);
  }
  bool Mounted() const { return disk_.Mounted(); }
  std::string Environment() const { return WriteFailureHook(control_); }
  void Break() const {
    if (!disk_.Mounted())
      InjectWriteFailure(control_, error_, folder_ + "/");
    else if (error_ == ENOSPC)
      disk_.Fill();
    else
      disk_.SetReadOnly(true);
  }
  void Mend() const {
    std::ofstream(control_, std::ios::binary | std::ios::trunc);
    if (!disk_.Mounted()) return;
    if (error_ == ENOSPC)
      disk_.Free();
    else
      disk_.SetReadOnly(false);
  }

 private:
  std::string folder_, control_;
  int error_;
  TSmallDisk disk_;
};

// A folder the user cannot write, as a project on a read-only disk or in
// someone else's folder lies: a read-only bind mount of itself where the test
// may mount (EROFS), else a folder without write permission where a mode
// denies this process (EACCES), else the writers' test hook (EROFS).
class TReadOnlyFolder {
 public:
  TReadOnlyFolder(const std::string& folder, const std::string& control) : folder_(folder), control_(control) {
    std::ofstream(control_, std::ios::binary | std::ios::trunc);
    if (Have(TFacility::Mount) && ::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0) {
      mounted_ = ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
      if (!mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    if (mounted_) {
      error_ = EROFS;
    } else if (Have(TFacility::ModesDeny)) {
      std::filesystem::permissions(folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
      error_ = EACCES;
    } else {
      InjectWriteFailure(control_, EROFS, folder_ + "/");
      error_ = EROFS;
    }
  }
  ~TReadOnlyFolder() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ec);
  }
  TReadOnlyFolder(const TReadOnlyFolder&) = delete;
  TReadOnlyFolder& operator=(const TReadOnlyFolder&) = delete;
  // The reason a write there fails with (EROFS or EACCES).
  int Error() const { return error_; }
  std::string Environment() const { return WriteFailureHook(control_); }

 private:
  std::string folder_, control_;
  bool mounted_ = false;
  int error_ = 0;
};

}  // namespace orvtest
