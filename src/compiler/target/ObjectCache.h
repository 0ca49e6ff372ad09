// The user's object cache: what this user's own builds compiled, kept by the
// hash of its inputs outside every project, so that a project sent by anyone
// can carry no object into an image, and so that a project closed and opened
// again (a packed one's working folder goes with it) builds as a rebuild.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <ctime>
#include <string>

constexpr int kMsgObjectCacheRefused = 39163;

// "<the user's cache folder>/orvanta/objects/", each missing level made 0700.
// 0 with `folder`, or 39163 with the folder refused as parameter 0: a link,
// another user's, or one others may write into. One only others may read is
// closed to them.
int PrepareObjectCache(AnsiString& folder);

// Removes the least recently used entries (by their ".sum" time; an entry
// without one by its files') until the folder holds at most `bound` bytes.
// Entries used at or after `usedSince` stay whatever the bound: the build
// that used them links them. Everything goes through the folder's descriptor
// and never leaves it; what is not a file is left alone, links removed as
// links.
void PruneObjectCache(const AnsiString& folder, std::uint64_t bound, std::time_t usedSince);

// What an entry's ".sum" holds: the lengths of its output and words and a
// hash of both.
struct TEntrySum {
  std::uint64_t outputLength = 0, wordsLength = 0, hash = 0;
  bool operator==(const TEntrySum&) const = default;
};
// "<output length> <words length> <hash as 16 lowercase hex digits>".
std::string FormatEntrySum(const TEntrySum& sum);
// The text FormatEntrySum writes and nothing else: false for any other.
bool ParseEntrySum(const std::string& text, TEntrySum& sum);
