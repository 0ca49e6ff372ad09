/*
 * Takes paths apart and rebuilds them as program text (AnsiString), and carries them over from the
 * system's own bytes (std::string). The text functions accept both slash and backslash as
 * delimiters and work on the characters alone, except that ExpandFileName asks for the current
 * folder when the path is relative. FromOsPath does the conversion and reports when a name does
 * not survive it; HeldOsPath then throws with the wording of UnheldPathReason, while
 * OsPathOrNothing returns an empty text. BackslashNameOnDisk looks at the disk for a name that
 * really contains a backslash.
 */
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

std::string OsCurrentDir() {
  std::vector<char> buf(4096);
  // ERANGE means the buffer was too small, so it doubles from 4096 to 8192 and on. Any other
  // error, such as a current folder that was removed, gives an empty string.
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

AnsiString GetCurrentDir(bool* lossy) {
  if (lossy) *lossy = false;
  return FromOsPath(OsCurrentDir(), lossy);
}


AnsiString NormalizePathDelimiters(const AnsiString& path) {
  AnsiString p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

namespace {
AnsiString::size_type LastDelim(const AnsiString& p) { return p.find_last_of("/\\"); }
}

// Keeps the last delimiter, so the file name can be appended directly: a\b.txt gives a/, where
// ExtractFileDir gives a.
AnsiString ExtractFilePath(const AnsiString& fileName) {
  const auto i = LastDelim(fileName);
  return i == AnsiString::npos ? AnsiString() : NormalizePathDelimiters(fileName.substr(0, i + 1));
}

AnsiString ExtractFileDir(const AnsiString& fileName) {
  const auto i = LastDelim(fileName);
  if (i == AnsiString::npos) return {};
  if (i == 0) return "/";   // the root keeps its delimiter
  return NormalizePathDelimiters(fileName.substr(0, i));
}

AnsiString ExtractFileName(const AnsiString& fileName) {
  const auto i = LastDelim(fileName);
  return i == AnsiString::npos ? fileName : fileName.substr(i + 1);
}

AnsiString ExtractFileExt(const AnsiString& fileName) {
  // Delimiters are searched for along with the dot, so a dot in a folder name does not count:
  // a.d/b has no extension, x.tar.gz has .gz, and .profile is all extension.
  const auto i = fileName.find_last_of("./\\");
  if (i == AnsiString::npos || fileName[i] != '.') return {};
  return fileName.substr(i);
}

// The new extension is appended as given and must bring its own dot: a.txt with bak becomes abak.
// An empty one strips the old.
AnsiString ChangeFileExt(const AnsiString& fileName, const AnsiString& ext) {
  const auto i = fileName.find_last_of("./\\");
  const AnsiString base = (i == AnsiString::npos || fileName[i] != '.') ? fileName : fileName.substr(0, i);
  return NormalizePathDelimiters(base) + ext;
}

AnsiString IncludeTrailingPathDelimiter(const AnsiString& path) {
  AnsiString p = NormalizePathDelimiters(path);
  // An empty path becomes /, which is the root and not the current folder.
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

AnsiString IncludeTrailingBackslash(const AnsiString& path) { return IncludeTrailingPathDelimiter(path); }

// Strips repeated delimiters too, so a// becomes a, but the last character stays and the root
// remains /.
AnsiString ExcludeTrailingPathDelimiter(const AnsiString& path) {
  AnsiString p = NormalizePathDelimiters(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

AnsiString ExcludeTrailingBackslash(const AnsiString& path) { return ExcludeTrailingPathDelimiter(path); }

// Resolves by text alone: the file need not exist, and links are not followed, so .. after a link
// drops the link's name. /a/./b/../c/ becomes /a/c/.
AnsiString ExpandFileName(const AnsiString& fileName) {
  if (fileName.empty()) return {};
  AnsiString p = NormalizePathDelimiters(fileName);
  if (p[0] != '/') p = IncludeTrailingPathDelimiter(GetCurrentDir()) + p;
  std::vector<AnsiString> parts;
  std::size_t i = 0;
  // The bound includes the size itself, so a path ending in a slash yields one last empty part,
  // which is dropped like those between doubled slashes.
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == AnsiString::npos) j = p.size();
    const AnsiString part = p.substr(i, j - i);
    if (part == "..") {
      // A .. at the root has nothing to remove and is ignored.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  AnsiString out;
  for (const auto& part : parts) out += "/" + part;
  if (out.empty()) out = "/";
  // The parts lose a trailing slash, so it is put back here; the root already ends in one.
  if (p.back() == '/' && out.back() != '/') out += '/';
  return out;
}

std::string OsProgramPath() {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  // readlink does not terminate its result, so the length must come from n.
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

AnsiString ProgramPath() { return FromOsPath(OsProgramPath()); }

// Empty when the path converts without loss. Otherwise the text is a predicate that HeldOsPath
// sets after "the name". Characters are checked first, so the backslash is named only when they
// are not the cause.
std::string UnheldPathReason(const std::string& os) {
  bool lossy = false;
  FromOsPath(os, &lossy);
  if (!lossy) return {};
  bool letters = false;
  Utf8ToAnsi(os, &letters);
  return letters ? "holds characters the program's texts (Windows-1252) cannot hold, or bytes that are no UTF-8"
                 : "holds a backslash, which the program's paths take for a separator between folders";
}

std::string BackslashNameOnDisk(const std::string& os) {
  // The first backslash that is part of a name decides which file is meant:
  // those before it are separators, as the program reads them, and the name
  // it is in ends at any later separator, a slash or a backslash the program
  // also takes for one. Each such end is a name that may exist: a\b\c beside
  // a/b/c names a\b when that folder is there, a/b\c or a\b\c as well.
  std::string read = os;
  for (std::size_t backslash = read.find('\\'); backslash != std::string::npos;
       backslash = read.find('\\', backslash + 1)) {
    // Every later name lies in this one's folder or below it: without that
    // folder none exists, and a path of a thousand backslashes costs no more
    // than the folders it names.
    if (const std::size_t folder = read.rfind('/', backslash); folder != std::string::npos) {
      struct stat st {};
      if (::stat(read.substr(0, folder + 1).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    }
    const std::size_t slash = read.find('/', backslash);
    for (std::size_t end = read.find('\\', backslash + 1);; end = read.find('\\', end + 1)) {
      const std::size_t at = std::min(end, slash);
      const std::string named = read.substr(0, at);
      struct stat st {};
      // lstat does not follow a link, so a link whose target is gone still counts as an existing
      // name.
      if (::lstat(named.c_str(), &st) == 0) return named;
      // Without a later slash both positions end up as npos, so the whole rest is tried once
      // before the loop ends. For a\b\c this tries a\b, then a\b\c; the next round tries a/b\c if
      // the folder a exists.
      if (at == slash) break;
    }
    // From here on this backslash counts as a separator, so a name returned later has slashes in
    // the earlier places.
    read[backslash] = '/';
  }
  return {};
}

AnsiString HeldOsPath(const std::string& os, const std::string& what) {
  bool lossy = false;
  AnsiString held = FromOsPath(os, &lossy);
  if (lossy)
    throw std::runtime_error((what.empty() ? std::string() : what + " ") + Utf8ForDisplay(os) + ": the name " +
                             UnheldPathReason(os) + "; give it by other names");
  return held;
}

// For callers that cannot take an exception's place in their flow: a path that does not convert
// looks the same as an empty one.
AnsiString OsPathOrNothing(const std::string& os) {
  bool lossy = false;
  AnsiString held = FromOsPath(os, &lossy);
  return lossy ? AnsiString() : held;
}

AnsiString ProgramDir() { return ExtractFilePath(ProgramPath()); }

AnsiString GetModuleFileName() { return ProgramPath(); }

