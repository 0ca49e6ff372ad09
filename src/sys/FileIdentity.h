// Which version of a file stands at a name, to tell a file written or
// replaced by someone else since it was last looked at.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <ctime>
#include <string>

// What stands at the name as EntryStatus (FileUtils.h) sees it: the device
// and inode, size and time of change. `known` only for a regular file.
struct TFileIdentity {
  bool known = false;
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0;
  std::timespec time{};
  // The digest of the bytes that version held, when the one who noted it
  // took them (core/SeenFiles.h); empty otherwise. Another program's write of
  // the same size that sets the old time back (touch -r, cp -p, rsync -t)
  // leaves the size and time as they were: only the bytes tell it.
  std::string digest;
  static TFileIdentity Of(const AnsiString& fileName);
  bool operator==(const TFileIdentity& o) const;
  // The same size and time of change: the same version also after a move,
  // or a copy that keeps the times (mv, cp -a), which give it another inode.
  bool SameVersion(const TFileIdentity& o) const;
  // "<seconds>.<nanoseconds> <size>", and back; FromVersionText knows no
  // device or inode, and nothing from a text of another shape.
  std::string VersionText() const;
  static TFileIdentity FromVersionText(const std::string& text);
};

// The version of a user's file this run last saw: read whole by the one
// reader of its kind (a page, an item file, a table), or written by this
// run. A writer over the file compares what stands there now with it
// (core/SeenFiles.h), so a file someone else wrote since is never replaced
// unasked. Kept by the file's whole path; unknown for a file this run
// neither read nor wrote.
void NoteSeenVersion(const AnsiString& fileName, const TFileIdentity& version);
TFileIdentity SeenVersion(const AnsiString& fileName);
