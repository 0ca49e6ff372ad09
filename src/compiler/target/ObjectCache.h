// The user's object cache: what this user's own builds compiled, kept by the
// hash of its inputs outside every project, so that a project sent by anyone
// can carry no object into an image, and so that a project closed and opened
// again (a packed one's working folder goes with it) builds as a rebuild.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

class THeldFolder;

constexpr int kMsgObjectCacheRefused = 39163;
// A level of the cache's path that is no folder, with the reason.
constexpr int kMsgObjectCacheUnusable = 39522;

// The cache as one build holds it: the folder opened once and kept by its
// descriptor, through which every read, write, rename and prune goes, so a
// folder put at its path afterwards is never seen. An entry is `key` +
// extension (the output), `key` ".err" (the tool's words) and `key` ".sum"
// (their check); a file that is not this user's own is no part of one.
class TObjectCache {
 public:
  // Takes over the open folder's descriptor; `shown` names it in messages.
  TObjectCache(int folderDescriptor, const AnsiString& shown);
  ~TObjectCache();
  TObjectCache(const TObjectCache&) = delete;
  TObjectCache& operator=(const TObjectCache&) = delete;

  const AnsiString& Shown() const { return shown_; }
  // Whether the entry has its ".sum", so that taking it is worth a try.
  bool HasEntry(const AnsiString& key) const;
  // Whether the entry is whole: its ".sum" reads as one and its output and
  // words, plain files of this user's (never links), have the lengths and
  // hash it gives. With `words`, their bytes.
  bool Check(const AnsiString& key, const char* extension, std::string* words = nullptr) const;
  // Puts the output of a whole entry as `outputFile` and gives its words;
  // whether it was whole. What lands there is the very file the check read:
  // a second name for it, which spares writing megabytes a build for the
  // precompiled header, or a copy of it where the folders cannot share a
  // file. Nothing writes into a taken output (the build folder is emptied
  // before each build and entries are replaced, never rewritten), and an
  // entry changed through it anyway fails its check.
  bool Take(const AnsiString& key, const char* extension, const AnsiString& outputFile, std::string& words) const;
  // Keeps `outputFile` and `wordsFile` as the entry, each replacing what was
  // there, then their check. Not flushed to the disk: an entry that a crash
  // left short fails its check and is made again. The output is kept as a
  // second name of the file where the folders can share one (it is never
  // written again, as a taken output is not), else as a copy: writing the
  // precompiled header's megabytes again was a twentieth of a first
  // build's generation.
  void Store(const AnsiString& key, const char* extension, const AnsiString& outputFile,
             const AnsiString& wordsFile) const;
  // Removes the least recently used entries (by their ".sum" time; an entry
  // without one by its files') until the folder holds at most `bound` bytes.
  // Entries used at or after `usedSince` stay whatever the bound: the build
  // that used them links them. What is not a file is left alone, links are
  // removed as links.
  void Prune(std::uint64_t bound, std::time_t usedSince) const;
  // A small file kept beside an entry under `extension` (the compiler's
  // measures of the unit's stack frames): stored replacing what was there,
  // and taken only from a plain file of this user's of at most
  // kCompileNoteLimit bytes: a larger one is no note of a compile, and is
  // said and passed over without being read, the unit then compiled again.
  void StoreSide(const AnsiString& key, const char* extension, const std::string& bytes) const;
  bool TakeSide(const AnsiString& key, const char* extension, std::string& bytes) const;

 private:
  bool StoreFile(const AnsiString& name, const std::string& text) const;
  // `outputFile` linked in as `name`; `sum` the entry's check with `words`.
  bool StoreLinked(const AnsiString& name, const AnsiString& outputFile, const std::string& words,
                   std::string& sum) const;
  struct TOpenEntry;
  bool OpenWhole(const AnsiString& key, const char* extension, TOpenEntry& entry) const;
  std::unique_ptr<THeldFolder> folder_;
  AnsiString shown_;
};

// Opens "<the user's cache folder>/orvanta/objects", each of those two levels
// made 0700 when missing, for one build. 0 with `cache`; 39163 with the
// refused folder as parameter 0 when a level is a link or another user's, or
// others may write into it: "orvanta" and "objects" must be the user's alone
// (one only others may read is closed to them), and every folder above them
// the user's or root's, writable by others only with the sticky bit (and by
// a group only when it is the user's own). 39522 with the folder and the
// reason when a level is no folder at all (a file where the cache home
// should be).
int PrepareObjectCache(std::shared_ptr<const TObjectCache>& cache);

// For tests: called by every take, after the build has opened the folder and
// before the entry is read.
void SetObjectCacheTakeHook(void (*hook)());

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
// The ".sum" text of an entry whose output and words are these.
std::string CacheEntrySum(const std::string& output, const std::string& words);
