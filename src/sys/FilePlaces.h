// The places the file functions reach a path through, shared by the files
// that keep them (FileUtils, OsPath, ReplacingFile, BoundedRead,
// HeldFolder): the folders held, the files written, the reach of a name.
// For those files only; callers include sys/FileUtils.h.
#pragma once

#include "sys/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <cstdint>
#include <tuple>
#include <vector>

namespace fileplaces {

// An OS path made absolute and lexically normal, without a trailing '/'.
std::string AbsoluteOsPath(const std::string& path);

// The folders held by TFolderHold: each under the path it was named by and
// the path it resolved to, so that either spelling reaches it.
struct THeldPath {
  std::string path;
  int fd;
};
extern std::mutex g_heldLock;
extern std::vector<THeldPath> g_heldPaths;

// Where a path's file lies for the system calls: below a held folder, the
// descriptor of the level that holds it (walked down without following a
// link) and its plain name; elsewhere the current folder's mark and the path.
class TPlace {
 public:
  explicit TPlace(const std::string& os);
  ~TPlace() {
    if (held_ && dir_ >= 0) ::close(dir_);
  }
  TPlace(const TPlace&) = delete;
  TPlace& operator=(const TPlace&) = delete;
  int Dir() const { return dir_; }
  const char* Name() const { return name_.c_str(); }
  const std::string& NameText() const { return name_; }
  bool Held() const { return held_; }
  // The flag that keeps an open from following a link at a held name.
  int NoFollow() const { return held_ ? O_NOFOLLOW : 0; }
  // A level on the way that was no folder (ELOOP) or could not be opened; 0 when reached.
  int Error() const { return error_; }
  // Takes over the level's descriptor (the caller closes it); AT_FDCWD elsewhere.
  int Release() {
    const int fd = dir_;
    if (held_) dir_ = -1;
    return fd;
  }

 private:
  int dir_ = AT_FDCWD;
  std::string name_;
  bool held_ = false;
  int error_ = 0;
};

// Fails a call on a place that could not be reached.
bool Unreached(const TPlace& place);

// The files written while a TWrittenFilesKept lives: by their folder's and
// their own name, the file put there. A name is known by its folder as
// opened, not by a path, so that a read through a hold finds the write made
// through another. The folder's number alone outlives it: a folder made
// after it was removed may get the same one, and would find there the
// record of a file it never held, which a read then took for a file swapped
// in (a project folder removed, another made, and its build refused). Its
// birth time tells the two apart where the file system keeps one.
using TWrittenName = std::tuple<dev_t, ino_t, std::int64_t, std::uint32_t, std::string>;
// The file put there, and its owner: a file another user makes may get the
// number of one removed meanwhile, never its owner.
using TWrittenFile = std::tuple<dev_t, ino_t, uid_t>;
extern std::mutex g_writtenLock;
extern std::atomic<int> g_writtenKeepers;
extern std::map<TWrittenName, TWrittenFile> g_written;
// The names watched beyond any keeper's life (WatchWrittenFile).
extern std::set<TWrittenName> g_watched;
extern std::atomic<int> g_watchedCount;
bool WrittenFilesNoted();
bool WrittenName(int dir, const std::string& name, TWrittenName& key);
void NoteWrittenFile(int dir, const std::string& name, const struct stat& file);
// Whether the file open as `fd`, found at `name` of the folder `dir`, may be
// read as what stands there: no file was written at the name, or it is that one.
bool IsTheFileWritten(int dir, const std::string& name, int fd);
// What the existence, age, size and mode checks see (below a held folder,
// from its level's descriptor, a link there not followed).
bool StatPath(const AnsiString& p, struct stat& st);
bool RandomBytes(unsigned char* bytes, std::size_t size);
// The folder `fileName` lies in, open, and its plain name; 0, or why not.
int ReachFileName(const AnsiString& fileName, THeldFolder& folder, std::string& name);
// Opens the file `osPath` names as a read of one's own file reaches it: its
// folder as ReachFileName reaches it, the name opened from that folder's
// descriptor with `flags` and O_NOFOLLOW, and a link at the name followed
// only when it is the user's or root's in a folder nobody else may change,
// its target reached alike (a link another user may have put there, or may
// swap in at any moment, is never followed). `folder` and `name` are where
// the file was opened. The descriptor, or -1 with errno: the system's,
// kOthersMayChangeError for a folder on the way others may change, ELOOP
// for a link not taken.
int OpenThroughOwnLinks(const std::string& osPath, int flags, THeldFolder& folder, std::string& name);
bool IsReadOnlyMode(mode_t mode);

}  // namespace fileplaces
