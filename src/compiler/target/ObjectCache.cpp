#include "compiler/target/ObjectCache.h"

#include "core/MessageTexts.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/ShellFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

void (*g_takeHook)() = nullptr;

// What a cache entry's ".sum" holds: the lengths of its output and words and
// a hash of both, which tells a whole entry from one cut short or zeroed (the
// key already says what the entry is for; this is no guard against a hand
// that changes the cache). FNV-1a over 64-bit words in four interleaved
// lanes, as the precompiled header runs to megabytes and is checked on every
// build: one lane's multiplications wait for each other.
class TEntryHash {
 public:
  void Update(const char* data, std::size_t size) {
    length_ += size;
    if (used_ > 0) {
      const std::size_t take = std::min(size, kGroup - used_);
      std::memcpy(carry_ + used_, data, take);
      used_ += take;
      data += take;
      size -= take;
      if (used_ < kGroup) return;
      Mix(carry_);
      used_ = 0;
    }
    for (; size >= kGroup; data += kGroup, size -= kGroup) Mix(data);
    std::memcpy(carry_, data, size);
    used_ = size;
  }
  // The end of one of the entry's two texts: its tail and its length.
  void EndText() {
    for (std::size_t i = 0; i < used_; ++i) lanes_[0] = (lanes_[0] ^ static_cast<unsigned char>(carry_[i])) * kPrime;
    lanes_[0] = (lanes_[0] ^ length_) * kPrime;
    if (texts_ < 2) lengths_[texts_++] = length_;
    used_ = 0;
    length_ = 0;
  }
  TEntrySum Sum() const {
    std::uint64_t h = lanes_[0];
    for (int lane = 1; lane < kLanes; ++lane) h = (h ^ lanes_[lane]) * kPrime;
    return {lengths_[0], lengths_[1], h};
  }

 private:
  static constexpr int kLanes = 4;
  static constexpr std::size_t kGroup = 8 * kLanes;
  static constexpr std::uint64_t kPrime = 1099511628211ull;
  void Mix(const char* group) {
    for (int lane = 0; lane < kLanes; ++lane) {
      std::uint64_t word;
      std::memcpy(&word, group + 8 * lane, 8);
      lanes_[lane] = (lanes_[lane] ^ word) * kPrime;
    }
  }
  std::uint64_t lanes_[kLanes] = {14695981039346656037ull, 14695981039346656037ull ^ 1, 14695981039346656037ull ^ 2,
                                  14695981039346656037ull ^ 3};
  char carry_[kGroup] = {};
  std::size_t used_ = 0, length_ = 0;
  std::uint64_t lengths_[2] = {};
  int texts_ = 0;
};

// A file of the entry opened for reading: a plain file of this user's,
// never through a link; -1 for anything else. Non-blocking, so that a pipe
// at an entry's name is refused at once instead of holding the build.
int OpenOwnFile(int folder, const AnsiString& name, struct stat& st) {
  const int fd = ::openat(folder, ToOsPath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The open file's bytes into `hash` a piece at a time (a kept header's check
// reads megabytes, which need not all be in memory at once), and into `kept`
// when given. A file of another length than `length` is not read: the entry
// is not whole.
bool HashOpenFile(int fd, const struct stat& st, std::uint64_t length, TEntryHash& hash, std::string* kept) {
  if (static_cast<std::uint64_t>(st.st_size) != length) return false;
  // Sized to the file, up to a bound, and left unfilled: most entries are
  // objects of a few kilobytes, taken by the hundred a build.
  const std::size_t bound = 256 * 1024;
  const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, bound);
  const std::unique_ptr<char[]> piece(new char[size]);
  bool ok = true;
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, piece.get(), size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    hash.Update(piece.get(), static_cast<std::size_t>(n));
    if (kept) kept->append(piece.get(), static_cast<std::size_t>(n));
    at += n;
  }
  hash.EndText();
  return ok;
}

int Refused(const std::string& folder) {
  SetMessageParam(0, FromOsPath(folder));
  return kMsgObjectCacheRefused;
}

// A level that is a file (or no folder at all) is said as what it is: it is
// no question of whose it is.
constexpr int kReasonNotAFolder = 39523;
constexpr int kReasonPartNotAFolder = 39209;
int NoFolderAt(const std::string& folder, int reason) {
  SetMessageParam(0, FromOsPath(folder));
  SetMessageParam(1, GetMessageText(reason));
  return kMsgObjectCacheUnusable;
}

}  // namespace

struct TObjectCache::TOpenEntry {
  int sum = -1, output = -1;
  TEntrySum read;
  struct stat outputStat {};
  std::string words;
  ~TOpenEntry() {
    if (sum >= 0) ::close(sum);
    if (output >= 0) ::close(output);
  }
};

TObjectCache::TObjectCache(int folderDescriptor, const AnsiString& shown)
    : folder_(std::make_unique<THeldFolder>(folderDescriptor)), shown_(shown) {}

TObjectCache::~TObjectCache() = default;

bool TObjectCache::HasEntry(const AnsiString& key) const {
  struct stat st {};
  return ::fstatat(folder_->Descriptor(), ToOsPath(key + ".sum").c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode);
}

bool TObjectCache::OpenWhole(const AnsiString& key, const char* extension, TOpenEntry& entry) const {
  const int folder = folder_->Descriptor();
  struct stat st {};
  entry.sum = OpenOwnFile(folder, key + ".sum", st);
  if (entry.sum < 0) return false;
  // A ".sum" is a line of a few dozen characters: more is no sum.
  std::string text(64, '\0');
  ssize_t n;
  do n = ::read(entry.sum, text.data(), text.size());
  while (n < 0 && errno == EINTR);
  if (n < 0 || static_cast<std::size_t>(n) >= text.size()) return false;
  text.resize(static_cast<std::size_t>(n));
  if (!ParseEntrySum(text, entry.read)) return false;
  entry.output = OpenOwnFile(folder, key + extension, entry.outputStat);
  if (entry.output < 0) return false;
  const int words = OpenOwnFile(folder, key + ".err", st);
  if (words < 0) return false;
  TEntryHash hash;
  const bool whole = HashOpenFile(entry.output, entry.outputStat, entry.read.outputLength, hash, nullptr) &&
                     HashOpenFile(words, st, entry.read.wordsLength, hash, &entry.words) && hash.Sum() == entry.read;
  ::close(words);
  return whole;
}

bool TObjectCache::Check(const AnsiString& key, const char* extension, std::string* words) const {
  TOpenEntry entry;
  if (!OpenWhole(key, extension, entry)) return false;
  if (words) *words = std::move(entry.words);
  return true;
}

bool TObjectCache::Take(const AnsiString& key, const char* extension, const AnsiString& outputFile,
                        std::string& words) const {
  if (g_takeHook) g_takeHook();
  TOpenEntry entry;
  if (!OpenWhole(key, extension, entry)) return false;
  // Its time tells the cache's pruning that the entry is in use.
  ::futimens(entry.sum, nullptr);
  DeleteFile(outputFile);
  const std::string output = ToOsPath(outputFile);
  if (::linkat(folder_->Descriptor(), ToOsPath(key + extension).c_str(), AT_FDCWD, output.c_str(), 0) == 0) {
    // The name may have come to stand for another file since the check.
    struct stat linked {};
    if (::lstat(output.c_str(), &linked) == 0 && linked.st_dev == entry.outputStat.st_dev &&
        linked.st_ino == entry.outputStat.st_ino) {
      words = std::move(entry.words);
      return true;
    }
    ::unlink(output.c_str());
  }
  // A copy of the file checked, and checked again as it is read.
  std::string bytes(static_cast<std::size_t>(entry.outputStat.st_size), '\0');
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::pread(entry.output, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  if (CacheEntrySum(bytes, entry.words) != FormatEntrySum(entry.read)) return false;
  if (ReplaceFileContents(outputFile, bytes.data(), bytes.size()) != TReplaceError::None) return false;
  words = std::move(entry.words);
  return true;
}

void TObjectCache::Store(const AnsiString& key, const char* extension, const AnsiString& outputFile,
                         const AnsiString& wordsFile) const {
  std::string words, sum;
  if (!ReadFileBytes(wordsFile, words)) return;
  const AnsiString name = key + extension;
  if (!StoreLinked(name, outputFile, words, sum)) {
    std::string output;
    if (!ReadFileBytes(outputFile, output) || !StoreFile(name, output)) return;
    sum = CacheEntrySum(output, words);
  }
  if (StoreFile(key + ".err", words)) StoreFile(key + ".sum", sum);
}

bool TObjectCache::StoreLinked(const AnsiString& name, const AnsiString& outputFile, const std::string& words,
                               std::string& sum) const {
  const int folder = folder_->Descriptor();
  static std::atomic<unsigned> made{0};
  const std::string target = ToOsPath(name);
  // Beside the entry under its key, so that one a crash left behind goes
  // with the entry as it is pruned.
  const std::string temp = target + ".link-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
  // Never through a link at the output's name: that name is then linked
  // itself, which is no file of this user's below.
  if (::linkat(AT_FDCWD, ToOsPath(outputFile).c_str(), folder, temp.c_str(), 0) != 0) return false;
  struct stat st {};
  const int fd = OpenOwnFile(folder, temp, st);
  // As large a file as a copy would read, no larger.
  bool kept = fd >= 0 && static_cast<std::uint64_t>(st.st_size) <= kInputFileLimit;
  if (fd >= 0) {
    // The sum is of the very file the entry now names, read a piece at a
    // time: the precompiled header's megabytes need not all be in memory.
    TEntryHash hash;
    kept = kept && HashOpenFile(fd, st, static_cast<std::uint64_t>(st.st_size), hash, nullptr);
    hash.Update(words.data(), words.size());
    hash.EndText();
    sum = FormatEntrySum(hash.Sum());
    // The entries are the user's alone, as a written one is made.
    kept = kept && ::fchmod(fd, 0600) == 0;
    ::close(fd);
  }
  if (kept) kept = ::renameat(folder, temp.c_str(), folder, target.c_str()) == 0;
  // Also after a rename onto another name of the same file (an output kept
  // under its key already), which leaves both names.
  ::unlinkat(folder, temp.c_str(), 0);
  return kept;
}

bool TObjectCache::StoreFile(const AnsiString& name, const std::string& text) const {
  const int folder = folder_->Descriptor();
  // Another user's file in its place is no entry whose owner to keep.
  struct stat st {};
  if (::fstatat(folder, ToOsPath(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid != ::geteuid())
    ::unlinkat(folder, ToOsPath(name).c_str(), 0);
  TReplacingFileAt file(*folder_, name, 0600);
  return file.Write(text.data(), text.size()) && file.Commit();
}

void TObjectCache::StoreSide(const AnsiString& key, const char* extension, const std::string& bytes) const {
  StoreFile(key + extension, bytes);
}

bool TObjectCache::TakeSide(const AnsiString& key, const char* extension, std::string& bytes) const {
  constexpr std::uint64_t limit = kCompileNoteLimit;
  struct stat st {};
  const int fd = OpenOwnFile(folder_->Descriptor(), key + extension, st);
  if (fd < 0) return false;
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    SayOnce("the object cache's entry " + ToOsPath(Shown() + key + extension) + " " +
            InputFailureText(TInputFailure::TooLarge, 0, limit) + ", more than a compile notes: it is passed over");
    return false;
  }
  bytes.assign(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == bytes.size();
}

void TObjectCache::Prune(std::uint64_t bound, std::time_t usedSince) const {
  const int fd = folder_->Descriptor();
  const int listing = ::dup(fd);
  DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!d) {
    if (listing >= 0) ::close(listing);
    return;
  }
  // A copy of a descriptor shares its place in the listing: from the start.
  ::rewinddir(d);
  struct Entry {
    std::vector<std::string> names;
    std::uint64_t size = 0;
    std::time_t used = 0;
    bool summed = false;
  };
  std::map<std::string, Entry> entries;
  std::uint64_t total = 0;
  while (const struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      ::unlinkat(fd, name.c_str(), 0);
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    Entry& entry = entries[name.substr(0, name.find('.'))];
    entry.names.push_back(name);
    entry.size += static_cast<std::uint64_t>(st.st_size);
    total += static_cast<std::uint64_t>(st.st_size);
    const bool sum = name.size() > 4 && name.compare(name.size() - 4, 4, ".sum") == 0;
    if (sum) entry.used = st.st_mtime, entry.summed = true;
    else if (!entry.summed) entry.used = std::max(entry.used, st.st_mtime);
  }
  ::closedir(d);
  if (total <= bound) return;
  std::vector<const Entry*> oldest;
  for (const auto& [key, entry] : entries)
    if (entry.used < usedSince) oldest.push_back(&entry);
  std::sort(oldest.begin(), oldest.end(), [](const Entry* a, const Entry* b) { return a->used < b->used; });
  for (const Entry* entry : oldest) {
    if (total <= bound) break;
    for (const std::string& name : entry->names) ::unlinkat(fd, name.c_str(), 0);
    total -= entry->size;
  }
}

int PrepareObjectCache(std::shared_ptr<const TObjectCache>& cache) {
  const std::string base = ToOsPath(UserCacheFolder());
  // Walked from the root by descriptor, each level checked as it is held,
  // and a missing one made the user's alone, as the XDG rules have it:
  // whoever may replace a folder on the way may replace the cache below it,
  // and whoever may change the folder itself may change what it holds.
  THeldFolder::TWalk walk;
  THeldFolder at = MakeFolderWalked(OsPathOrNothing(base), 0700, walk);
  const AnsiString replaceable = walk.Replaceable;
  struct stat held {};
  if (!at.IsOpen() && replaceable.empty()) {
    struct stat st {};
    if (::stat(base.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return NoFolderAt(base, kReasonNotAFolder);
    } else if (errno == ENOTDIR) {
      return NoFolderAt(base, kReasonPartNotAFolder);
    }
  }
  if (!at.IsOpen()) return Refused(replaceable.empty() ? base : ToOsPath(replaceable));
  if (::fstat(at.Descriptor(), &held) != 0 || OthersMayReplace(at.Descriptor(), held)) return Refused(base);
  // The cache's own two levels are the user's alone.
  std::string shown = base;
  for (const char* level : {"orvanta", "objects"}) {
    shown += std::string("/") + level;
    ::mkdirat(at.Descriptor(), level, 0700);
    const THeldFolder above = std::move(at);
    const int parent = above.Descriptor();
    at = THeldFolder(::openat(parent, level, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat entry {};
    if (!at.IsOpen() && errno == ENOTDIR && ::fstatat(parent, level, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISLNK(entry.st_mode) && !S_ISDIR(entry.st_mode))
      return NoFolderAt(shown, kReasonNotAFolder);
    struct stat st {};
    if (!at.IsOpen() || ::fstat(at.Descriptor(), &st) != 0 || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      return Refused(shown);
    if ((st.st_mode & 077) != 0 && ::fchmod(at.Descriptor(), 0700) != 0) return Refused(shown);
  }
  const int fd = ::dup(at.Descriptor());
  if (fd < 0) return Refused(shown);
  cache = std::make_shared<const TObjectCache>(fd, FromOsPath(shown + "/"));
  return 0;
}

void SetObjectCacheTakeHook(void (*hook)()) { g_takeHook = hook; }

namespace {

bool ParseNumber(const std::string& text, std::size_t& at, std::uint64_t& value) {
  const std::size_t from = at;
  value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[at] - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // One way to write each length: no leading zero but for zero itself.
  return at > from && (text[from] != '0' || at == from + 1);
}

}  // namespace

std::string FormatEntrySum(const TEntrySum& sum) {
  char text[64];
  std::snprintf(text, sizeof text, "%llu %llu %016llx", static_cast<unsigned long long>(sum.outputLength),
                static_cast<unsigned long long>(sum.wordsLength), static_cast<unsigned long long>(sum.hash));
  return text;
}

bool ParseEntrySum(const std::string& text, TEntrySum& sum) {
  TEntrySum read;
  std::size_t at = 0;
  if (!ParseNumber(text, at, read.outputLength) || at >= text.size() || text[at++] != ' ') return false;
  if (!ParseNumber(text, at, read.wordsLength) || at >= text.size() || text[at++] != ' ') return false;
  if (text.size() - at != 16) return false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    read.hash = read.hash << 4 | static_cast<std::uint64_t>(digit);
  }
  sum = read;
  return true;
}

std::string CacheEntrySum(const std::string& output, const std::string& words) {
  TEntryHash hash;
  hash.Update(output.data(), output.size());
  hash.EndText();
  hash.Update(words.data(), words.size());
  hash.EndText();
  return FormatEntrySum(hash.Sum());
}
