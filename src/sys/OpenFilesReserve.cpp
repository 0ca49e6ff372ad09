#include "sys/OpenFilesReserve.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>

namespace {

// Enough for the display's replies, a save (its folder, the temporary file,
// the working folder's files), an ending's kept texts and the log, each once
// at a time, with a build's tools beside them.
constexpr int kLeastReserve = 16;
constexpr int kMostReserve = 64;

// The ending's own, for a table made full anyway: what a keep of a packed
// project takes at once (its scratch folder, the group, the members, the
// held folders on the way, the notes), a share of a small limit at most.
constexpr int kMostEndingDescriptors = 24;
std::atomic<int> gEnding[kMostEndingDescriptors];
std::atomic<bool> gEndingHeld{false};

}  // namespace

int OpenFilesLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > INT_MAX)
    return INT_MAX;
  return static_cast<int>(limit.rlim_cur);
}

int OwnDescriptorReserve() { return std::clamp(OpenFilesLimit() / 8, kLeastReserve, kMostReserve); }

int OpenDescriptorCount() {
  const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  // getdents64 itself, without the C library's buffer for a directory
  // stream: a count that allocates could meet an allocator another thread
  // holds in a program that is ending.
  alignas(8) char buffer[8192];
  int count = 0;
  for (;;) {
    const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      if (entry->d_name[0] != '.') ++count;
      at += entry->d_reclen;
    }
  }
  ::close(dir);
  // The look's own descriptor is no open file of the program's.
  return count - 1;
}

bool RoomBeyondReserve(int count) {
  const int limit = OpenFilesLimit();
  if (limit == INT_MAX) return true;
  const int allowed = limit - OwnDescriptorReserve();
  // The lowest free descriptor is where the next open lands: one below the
  // limit's half leaves room with no look at the table. Above it, holes
  // below could hide how many are open, and they are counted.
  int lowest = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
  if (lowest < 0 && errno == EBADF) lowest = ::open("/", O_PATH | O_CLOEXEC);
  if (lowest >= 0) ::close(lowest);
  if (lowest >= 0 && lowest + count <= allowed / 2) return true;
  const int open = lowest < 0 ? limit : OpenDescriptorCount();
  if (open >= 0 && open + count <= allowed) return true;
  errno = kNoDescriptorLeftError;
  return false;
}

void HoldEndingDescriptors() {
  if (gEndingHeld.exchange(true)) return;
  const int count = std::min(kMostEndingDescriptors, OpenFilesLimit() / 32);
  for (int i = 0; i < kMostEndingDescriptors; ++i) gEnding[i] = i < count ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
}

void ReleaseEndingDescriptors() {
  if (!gEndingHeld.load()) return;
  for (std::atomic<int>& slot : gEnding) {
    const int fd = slot.exchange(-1);
    if (fd >= 0) ::close(fd);
  }
}
