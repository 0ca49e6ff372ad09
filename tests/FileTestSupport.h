#pragma once
// Small file helpers shared by the test folders.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orvtest {

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace orvtest

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>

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
    mounted_ = ::geteuid() == 0 && ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options_.c_str()) == 0;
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

// The test hook's setting that has the writers fail with `error` for every
// file under `prefix`, as an environment entry for a started program.
inline std::string InjectedWriteFailure(int error, const std::string& prefix) {
  return "ORV_TEST_WRITE_FAILURE=" + std::to_string(error) + ":" + prefix;
}

}  // namespace orvtest
