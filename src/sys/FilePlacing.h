// How a writer of a name in a held folder puts its file there (TReplacingFile,
// sys/FileUtils.h); apart, for the headers of the writers' callers to name.
#pragma once

enum class TFilePlacing {
  // Written beside the name and put in its place once whole.
  Replace,
  // For a folder the caller has just made empty for files of its own, which
  // nothing else writes and nothing reads before the caller hands a file on:
  // the file is created at the name itself (exclusively, never through a
  // link), with the mode and group any new file gets, and removed again
  // when its write or its commit fails. No temporary file and no rename: a
  // build writes hundreds of them. A name that stands already is replaced
  // as by Replace.
  NewInOwnFolder,
};
