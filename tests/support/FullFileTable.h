// The process's open-files table made full, as an ordinary user's limit meets
// it: the limit lowered to a few above what is open, the rest taken by
// copies of stdin, and all of it given back at the end.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace orvtest {

class TFullFileTable {
 public:
  // `room` descriptors above the highest open one are taken too.
  explicit TFullFileTable(int room = 4) {
    if (getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    rlimit low = saved_;
    low.rlim_cur = std::min(static_cast<rlim_t>(highest + room), saved_.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) return;
    lowered_ = true;
    for (int fd; (fd = dup(0)) >= 0;) fillers_.push_back(fd);
    filledWith_ = errno;
  }
  ~TFullFileTable() { Release(); }
  TFullFileTable(const TFullFileTable&) = delete;
  TFullFileTable& operator=(const TFullFileTable&) = delete;

  // The table has room again, and the limit is the one before.
  void Release() {
    for (int fd : fillers_) close(fd);
    fillers_.clear();
    if (lowered_) setrlimit(RLIMIT_NOFILE, &saved_);
    lowered_ = false;
  }
  // Whether the table was made full, and what the system said at its end.
  // With no room asked and no gap below the highest descriptor it is full
  // before any copy is taken, so the system's answer decides, not the count.
  bool Full() const { return lowered_ && filledWith_ == EMFILE; }
  int FilledWith() const { return filledWith_; }

 private:
  rlimit saved_{};
  bool lowered_ = false;
  std::vector<int> fillers_;
  int filledWith_ = 0;
};

}  // namespace orvtest
