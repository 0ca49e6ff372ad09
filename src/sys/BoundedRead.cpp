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
// How a named input file is reached.
enum class TInputReach {
  AsNamed,      // below a held folder through it, else as named
  FollowLinks,  // as a tool reads it
  Own,          // its folder walked as a hold walks it, and the file the user's own
  OwnCode,      // as Own, and the folder holding it one nobody else may write into
};

// The descriptor of a named input file that may be read, or the failure
// (the descriptor then closed).
TInputFailure OpenInputFile(const std::string& osPath, int& fd, struct stat& st, int& osError, std::uint64_t limit,
                            TInputReach reach = TInputReach::AsNamed) {
  osError = 0;
  // Non-blocking, so that a FIFO without a writer or a device opens at once
  // and is judged below instead of holding the reader.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  // A file the program wrote under a held folder must still be that file.
  bool replaced = false;
  // The folder the file was opened from, where the reach walked to it.
  THeldFolder holder;
  if (reach == TInputReach::FollowLinks) {
    fd = ::open(osPath.c_str(), kFlags);
  } else if (reach == TInputReach::OwnCode || (reach == TInputReach::Own && !TPlace(osPath).Held())) {
    // A link on the way that another user may have put there, or a folder
    // they may change, would lead the read to a file of theirs. A link at
    // the file is taken as a link on the way is: only the user's or root's,
    // in a folder nobody else may change, its target walked alike.
    std::string name;
    fd = OpenThroughOwnLinks(osPath, kFlags, holder, name);
    if (fd < 0 && errno == kOthersMayChangeError) {
      osError = kOthersMayChangeError;
      return TInputFailure::Unreadable;
    }
  } else {
    // Below a held folder the name is reached from its descriptor, never
    // through a link.
    const TPlace place(osPath);
    fd = Unreached(place) ? -1 : ::openat(place.Dir(), place.Name(), kFlags | place.NoFollow());
    replaced = fd >= 0 && place.Held() && !IsTheFileWritten(place.Dir(), place.NameText(), fd);
  }
  if (fd < 0) {
    osError = errno;
    if (osError == EISDIR) return osError = 0, TInputFailure::Folder;
    return osError == ENOENT || osError == ENOTDIR ? TInputFailure::Missing : TInputFailure::Unreadable;
  }
  TInputFailure failure = TInputFailure::None;
  struct stat folder {};
  if (::fstat(fd, &st) != 0) {
    osError = errno;
    failure = TInputFailure::Unreadable;
  } else if (replaced) {
    osError = kReplacedSinceWrittenError;
    failure = TInputFailure::Unreadable;
  } else if (S_ISDIR(st.st_mode)) {
    failure = TInputFailure::Folder;
  } else if (!S_ISREG(st.st_mode)) {
    failure = TInputFailure::NotRegular;
  } else if (static_cast<std::uint64_t>(st.st_size) > limit) {
    failure = TInputFailure::TooLarge;
  } else if ((reach == TInputReach::Own || reach == TInputReach::OwnCode) && OthersMayWriteInto(fd, st)) {
    // Another user's file, or one others may write: what it says is theirs.
    osError = kNotOwnFileError;
    failure = TInputFailure::Unreadable;
  } else if (reach == TInputReach::OwnCode && holder.IsOpen() &&
             (::fstat(holder.Descriptor(), &folder) != 0 || OthersMayWriteInto(holder.Descriptor(), folder))) {
    // Code is run from a folder of its owner's alone, as a build's tools
    // are: where others may write names, the next run may find theirs.
    osError = kSharedFolderError;
    failure = TInputFailure::Unreadable;
  }
  if (failure != TInputFailure::None) {
    ::close(fd);
    fd = -1;
  }
  return failure;
}
}  // namespace

TInputFailure InspectOsInputFile(const std::string& osPath, int& osError, std::uint64_t limit) {
  int fd = -1;
  struct stat st {};
  const TInputFailure failure = OpenInputFile(osPath, fd, st, osError, limit);
  if (fd >= 0) ::close(fd);
  return failure;
}

namespace {
// Where ReadInputFile puts the bytes: a string, or a block handed on as it
// stands.
struct TStringInput {
  std::string& data;
  char* Size(std::size_t n) {
    data.resize(n);
    return data.data();
  }
  void Keep(std::size_t n) { data.resize(n); }
  // The first `kept` bytes, then `n` more.
  bool Append(std::size_t kept, const char* more, std::size_t n) {
    data.resize(kept);
    data.append(more, n);
    return true;
  }
  void Clear() { data.clear(); }
};

struct TBlockInput {
  std::unique_ptr<std::uint8_t[]>& data;
  std::size_t& size;
  char* Size(std::size_t n) {
    // Left as the allocator gives it: the read writes every byte kept, and
    // zeroing a large block first would touch each of its pages once more.
    // None, where the memory is not there: the read is refused as too large.
    data.reset(n ? new (std::nothrow) std::uint8_t[n] : nullptr);
    size = data ? n : 0;
    return reinterpret_cast<char*>(data.get());
  }
  // A file that shrank keeps its block: only its first `n` bytes count.
  void Keep(std::size_t n) { size = n; }
  bool Append(std::size_t kept, const char* more, std::size_t n) {
    std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[kept + n]);
    if (!grown) return false;
    if (kept) std::memcpy(grown.get(), data.get(), kept);
    std::memcpy(grown.get() + kept, more, n);
    data = std::move(grown);
    size = kept + n;
    return true;
  }
  void Clear() {
    data.reset();
    size = 0;
  }
};

template <class Input>
TInputFailure ReadInputFile(const std::string& osPath, Input data, int& osError, std::uint64_t limit,
                            TInputReach reach) {
  data.Clear();
  int fd = -1;
  struct stat st {};
  TInputFailure failure = OpenInputFile(osPath, fd, st, osError, limit, reach);
  if (failure != TInputFailure::None) return failure;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const std::size_t sized = static_cast<std::size_t>(st.st_size);
  char* to = data.Size(sized);
  if (!to && sized != 0) {
    ::close(fd);
    return TInputFailure::TooLarge;
  }
  std::size_t done = 0;
  bool ended = false;
  const auto readInto = [&](char* at, std::size_t room) {
    for (;;) {
      const ssize_t n = ::read(fd, at, room);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      osError = errno;
      failure = TInputFailure::Unreadable;
      return std::size_t{0};
    }
  };
  while (done < sized && failure == TInputFailure::None && !ended) {
    const std::size_t n = readInto(to + done, sized - done);
    ended = n == 0;
    done += n;
  }
  // A file that grew since the size was taken, or one without a size (the
  // system's own files), is read to its end, but never past the limit. The
  // end of the size taken is found in a block of its own: growing the whole
  // buffer to look for it would copy all of a large file once more.
  char more[16384];
  while (!ended && failure == TInputFailure::None) {
    const std::size_t n = readInto(more, sizeof more);
    if (n == 0) break;
    if (done + n > limit) {
      failure = TInputFailure::TooLarge;
      break;
    }
    if (!data.Append(done, more, n)) {
      failure = TInputFailure::TooLarge;
      break;
    }
    done += n;
  }
  ::close(fd);
  if (failure != TInputFailure::None) {
    data.Clear();
    return failure;
  }
  data.Keep(done);
  return TInputFailure::None;
}
}  // namespace

TInputFailure ReadOsInputFile(const std::string& osPath, std::string& data, int& osError, std::uint64_t limit) {
  return ReadInputFile(osPath, TStringInput{data}, osError, limit, TInputReach::AsNamed);
}

TInputFailure ReadOsInputBlock(const std::string& osPath, std::unique_ptr<std::uint8_t[]>& data, std::size_t& size,
                               int& osError, std::uint64_t limit) {
  size = 0;
  return ReadInputFile(osPath, TBlockInput{data, size}, osError, limit, TInputReach::AsNamed);
}

TInputFailure ReadToolInputFile(const std::string& osPath, std::string& data, int& osError, std::uint64_t limit) {
  return ReadInputFile(osPath, TStringInput{data}, osError, limit, TInputReach::FollowLinks);
}

TInputFailure ReadOwnInputFile(const std::string& osPath, std::string& data, int& osError, std::uint64_t limit) {
  return ReadInputFile(osPath, TStringInput{data}, osError, limit, TInputReach::Own);
}

TInputFailure ReadOwnCodeFile(const std::string& osPath, std::string& data, int& osError, std::uint64_t limit) {
  return ReadInputFile(osPath, TStringInput{data}, osError, limit, TInputReach::OwnCode);
}

std::string InputFailureText(TInputFailure failure, int osError, std::uint64_t limit) {
  switch (failure) {
    case TInputFailure::None: return "was read";
    case TInputFailure::Missing: return "does not exist";
    case TInputFailure::Folder: return "is a folder, not a file";
    case TInputFailure::NotRegular: return "is not a regular file (a device, FIFO or socket)";
    case TInputFailure::Unreadable:
      // The reader does not follow a link where others could have planted one.
      if (osError == ELOOP) return "is a symbolic link, which is not followed here";
      if (osError == kOthersMayChangeError)
        return "lies below a folder (or a link) that other users may change, so it is not read";
      if (osError == kNotOwnFileError) return "is another user's file, or other users may write it";
      if (osError == kSharedFolderError) return "lies in a folder other users may write into";
      return std::string("cannot be read: ") + std::strerror(osError);
    case TInputFailure::TooLarge: return "is larger than " + std::to_string(limit) + " bytes";
  }
  return "cannot be read";
}

bool ReadFileBytes(const AnsiString& fileName, std::string& data, std::uint64_t limit) {
  int error = 0;
  return ReadFileBytes(fileName, data, error, limit) == TInputFailure::None;
}

TInputFailure ReadFileBytes(const AnsiString& fileName, std::string& data, int& osError, std::uint64_t limit) {
  return ReadOsInputFile(ToOsPath(fileName), data, osError, limit);
}

