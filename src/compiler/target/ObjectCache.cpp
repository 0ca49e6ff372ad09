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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Whether `path` may hold the user's objects, made 0700 when missing.
bool OwnFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  return (st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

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

int PrepareObjectCache(AnsiString& folder) {
  const std::string base = ToOsPath(UserCacheFolder());
  // A cache folder made here is the user's alone, as the XDG rules have it.
  ForceDirectories(ExtractFilePath(FromOsPath(base)));
  ::mkdir(base.c_str(), 0700);
  for (const std::string& level : {base + "/orvanta", base + "/orvanta/objects"})
    if (!OwnFolder(level)) {
      SetMessageParam(0, FromOsPath(level));
      return kMsgObjectCacheRefused;
    }
  folder = FromOsPath(base + "/orvanta/objects/");
  return 0;
}

void PruneObjectCache(const AnsiString& folder, std::uint64_t bound, std::time_t usedSince) {
  const int fd = ::open(ToOsPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  const int listing = ::dup(fd);
  DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!d) {
    if (listing >= 0) ::close(listing);
    ::close(fd);
    return;
  }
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
  if (total > bound) {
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
  ::close(fd);
}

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
