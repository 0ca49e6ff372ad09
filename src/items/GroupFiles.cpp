#include "items/GroupFiles.h"

#include "items/Base64.h"
#include "items/Checksums.h"
#include "items/ItemsPlatform.h"
#include "sys/DateTime.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kWriteFail = 15474;
constexpr int kOpenInputFail = 15470;
constexpr int kFileNotFound = 15471;
constexpr int kCreateOutputFail = 15472;
constexpr int kReadInputFail = 15473;
constexpr int kPathTooLong = 15479;
constexpr int kCorruptFile = 15480;
constexpr int kIncompatibleVersion = 15481;
constexpr int kCreatePathFail = 15482;
constexpr int kInvalidPasswordLength = 15483;
constexpr int kInvalidPassword = 15484;
constexpr int kRemoveFileFail = 15485;
constexpr int kRemoveFolderFail = 15486;
constexpr int kNoFiles = 15487;
// A file of a folder listed whose name the program's texts cannot hold.
constexpr int kUnheldListedFile = 42351;

constexpr std::size_t kMaxFolderPath = 257;
constexpr std::size_t kMaxPattern = 259;
constexpr std::size_t kMaxSourcePath = 255;
constexpr std::size_t kMaxPassword = 10;
constexpr int kMaxEntries = 32767;
constexpr std::size_t kCopyChunk = 1 << 16;
constexpr std::size_t kMaxTempFolder = 260;   // the temporary folder path
constexpr std::size_t kMaxTempName = 259;     // a temporary file or folder name in it

using items_platform::IsPathSeparator;

bool EndsWithSeparator(const AnsiString& p) { return !p.empty() && IsPathSeparator(p.back()); }

// The separator a path already uses: backslash paths stay backslash paths.
char SeparatorFor(const AnsiString& p) { return p.find('\\') != AnsiString::npos ? '\\' : '/'; }

AnsiString FolderForm(const AnsiString& path) {
  if (EndsWithSeparator(path)) return path;
  return path + (path.empty() ? '\\' : SeparatorFor(path));
}

struct DirEntry {
  AnsiString Name;
  bool IsDir = false;    // a real folder, not a link to one
  bool IsFile = false;   // a regular file, or a link to one
  bool IsLink = false;
  // The name as the system gives it, where the program's texts cannot hold
  // it (a letter outside Windows-1252, a backslash): Name, with '?' in its
  // letters' places, would be another file.
  std::string Unheld;
};

// An entry the program cannot name is refused naming it, never taken under
// another name, nor left out of what a caller packs or copies unsaid.
int RefuseUnheld(const DirEntry& entry) {
  items_platform::SetMessageParam0(ShownOsText(entry.Unheld));
  return kUnheldListedFile;
}

// The entries of a folder in the order the file system gives them, without "." and "..".
bool ReadFolder(const AnsiString& folderForm, std::vector<DirEntry>& out) {
  // An empty folder path would name the root of the file system: nothing is listed.
  if (folderForm.size() == 1 && IsPathSeparator(folderForm[0])) return false;
  const std::string os = items_platform::OsPath(folderForm);
  DIR* d = ::opendir(os.c_str());
  if (!d) return false;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    const std::string full = os + (os.empty() || os.back() != '/' ? "/" : "") + name;
    if (::lstat(full.c_str(), &st) != 0) continue;
    DirEntry entry;
    bool lossy = false;
    entry.Name = FromOsPath(name, &lossy);
    if (lossy) entry.Unheld = full;
    entry.IsLink = S_ISLNK(st.st_mode);
    if (entry.IsLink) {
      struct stat target;
      entry.IsFile = ::stat(full.c_str(), &target) == 0 && S_ISREG(target.st_mode);
    } else {
      entry.IsDir = S_ISDIR(st.st_mode);
      entry.IsFile = S_ISREG(st.st_mode);
    }
    out.push_back(std::move(entry));
  }
  ::closedir(d);
  return true;
}

bool StartsWith(const AnsiString& s, const AnsiString& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

AnsiString FormatTime(std::time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

unsigned char LowerByte(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<unsigned char>(c + 0x20);
  return c;
}

AnsiString Lower(const AnsiString& s) {
  AnsiString out = s;
  for (char& c : out) c = static_cast<char>(LowerByte(static_cast<unsigned char>(c)));
  return out;
}

AnsiString FileNamePart(const AnsiString& path) {
  std::size_t i = path.size();
  while (i > 0 && !IsPathSeparator(path[i - 1]) && path[i - 1] != ':') --i;
  return path.substr(i);
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Through the group's writer, which notes a failure with its reason.
bool WriteAll(TReplacingFile& f, const void* data, std::size_t size) { return f.Write(data, size); }

}  // namespace

TGroupFiles::TGroupFiles() = default;
TGroupFiles::~TGroupFiles() = default;

// ---------------------------------------------------------------- entry names and the unpack folder

bool ParseEntryName(const AnsiString& stored, TEntryName& name) {
  TEntryName read;
  if (!stored.empty() && IsPathSeparator(stored.front())) return false;
  if (stored.find(':') != AnsiString::npos) return false;
  std::size_t start = 0;
  while (start < stored.size()) {
    std::size_t end = start;
    while (end < stored.size() && !IsPathSeparator(stored[end])) ++end;
    const AnsiString level = stored.substr(start, end - start);
    if (level == "..") return false;
    if (!level.empty() && level != ".") read.levels.push_back(level);
    start = end + 1;
  }
  read.folder = EndsWithSeparator(stored);
  name = std::move(read);
  return true;
}

AnsiString TEntryName::Joined(char separator) const {
  AnsiString out;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (i > 0) out += separator;
    out += levels[i];
  }
  if (folder && !out.empty()) out += separator;
  return out;
}

bool TEntryName::IsUnder(const std::vector<AnsiString>& folders) const {
  if (levels.empty()) return false;
  const AnsiString first = Lower(levels.front());
  return std::any_of(folders.begin(), folders.end(), [&](const AnsiString& f) { return Lower(f) == first; });
}

TUnpackFolder::TUnpackFolder(const AnsiString& folder) : path_(folder.empty() ? folder : FolderForm(folder)) {
  if (path_.empty()) return;
  // Made as walked when missing: a folder made by its path before the walk
  // judged it would be made wherever a link on the way led.
  THeldFolder::TWalk walk;
  root_ = std::make_unique<THeldFolder>(MakeFolderWalked(path_, 0777, walk));
  replaceable_ = walk.Replaceable;
  stoppedAt_ = walk.StoppedAt;
  error_ = walk.Error;
}

int TUnpackFolder::OpenResult() const {
  if (IsOpen()) return 0;
  if (replaceable_.empty())
    return items_platform::PathNotMade(stoppedAt_.empty() ? path_ : stoppedAt_, error_, kCreatePathFail);
  items_platform::SetMessageParam0(replaceable_);
  return kMsgFolderReplaceable;
}

int FolderHoldResult(const TFolderHold& hold, int otherwise) {
  if (hold.IsOpen()) return 0;
  if (hold.Replaceable().empty()) {
    // Where the walk stopped and why: a missing folder, a file or a link on
    // the way, a folder closed to the user.
    if (otherwise == kCreatePathFail && !hold.StoppedAt().empty())
      return items_platform::PathNotMade(hold.StoppedAt(), hold.Error(), otherwise);
    return otherwise;
  }
  items_platform::SetMessageParam0(hold.Replaceable());
  return kMsgFolderReplaceable;
}

TUnpackFolder::~TUnpackFolder() = default;

bool TUnpackFolder::IsOpen() const { return root_ && root_->IsOpen(); }

AnsiString TUnpackFolder::PathOf(const TEntryName& name) const { return path_ + name.Joined(SeparatorFor(path_)); }

std::unique_ptr<THeldFolder> TUnpackFolder::Levels(const TEntryName& name, std::size_t count, bool make,
                                                   int& result) const {
  result = 0;
  if (!IsOpen()) {
    result = kCreatePathFail;
    return nullptr;
  }
  const std::vector<AnsiString> levels(name.levels.begin(), name.levels.begin() + count);
  THeldFolder::TStop stop = THeldFolder::TStop::None;
  auto held = std::make_unique<THeldFolder>(root_->Below(levels, make, stop));
  if (held->IsOpen()) return held;
  if (stop == THeldFolder::TStop::NotAFolder) {
    items_platform::SetMessageParam0(PathOf(name));
    result = kMsgEntryThroughLink;
  } else if (stop != THeldFolder::TStop::Missing) {
    result = items_platform::PathNotMade(PathOf(name), errno, kCreatePathFail);
  }
  return nullptr;
}

int TUnpackFolder::Check(const TEntryName& name) const {
  int result = 0;
  Levels(name, name.FolderLevels(), false, result);
  return result;
}

bool TUnpackFolder::HasFile(const TEntryName& name) const {
  if (name.folder || name.levels.empty()) return false;
  int result = 0;
  const std::unique_ptr<THeldFolder> folder = Levels(name, name.levels.size() - 1, false, result);
  struct stat st {};
  return folder &&
         ::fstatat(folder->Descriptor(), items_platform::OsPath(name.levels.back()).c_str(), &st,
                   AT_SYMLINK_NOFOLLOW) == 0 &&
         !S_ISDIR(st.st_mode);
}

int TUnpackFolder::MakeFolder(const TEntryName& name) const {
  int result = 0;
  Levels(name, name.levels.size(), true, result);
  return result;
}

std::unique_ptr<TReplacingFileAt> TUnpackFolder::CreateFile(const TEntryName& name, int& result) const {
  result = kCreateOutputFail;
  if (name.folder || name.levels.empty()) return nullptr;
  const std::unique_ptr<THeldFolder> folder = Levels(name, name.levels.size() - 1, true, result);
  if (!folder) return nullptr;
  auto file = std::make_unique<TReplacingFileAt>(*folder, name.levels.back());
  if (!file->Stream()) {
    result = kCreateOutputFail;
    return nullptr;
  }
  return file;
}

// ---------------------------------------------------------------- scans

AnsiString TGroupFiles::FindFolderFiles(const AnsiString& folder, const AnsiString& extension) {
  const AnsiString form = FolderForm(folder);
  const AnsiString mask = "*" + extension;
  if (form.size() + mask.size() > kMaxPattern) return AnsiString();
  std::vector<DirEntry> entries;
  if (!ReadFolder(form, entries)) return AnsiString();
  for (const DirEntry& e : entries)
    if (e.IsFile && e.Unheld.empty() && MatchesMask(e.Name, mask)) return form + e.Name;
  return AnsiString();
}

int TGroupFiles::ListFolderTree(const AnsiString& root, const AnsiString& folder, TStrings* list, int depth) {
  if (folder.size() > kMaxFolderPath) return kPathTooLong;
  if (!list) return 0;
  const AnsiString form = FolderForm(folder);
  auto relative = [&](const AnsiString& full) { return full.size() > root.size() ? full.substr(root.size()) : AnsiString(); };
  list->Add(relative(form));
  std::vector<DirEntry> entries;
  if (!ReadFolder(form, entries)) return 0;
  int result = 0;
  for (const DirEntry& e : entries) {
    if (e.IsDir) {
      if (depth == 0 || e.Name[0] == '.') continue;
      if (!ExcludedFolderPrefix.empty() && StartsWith(e.Name, ExcludedFolderPrefix)) continue;
      result = e.Unheld.empty() ? ListFolderTree(root, form + e.Name, list, depth - 1) : RefuseUnheld(e);
    } else if (e.IsFile) {
      if (!e.Unheld.empty()) return RefuseUnheld(e);
      list->Add(relative(form + e.Name));
    }
    // Links to folders are not entered: nothing outside the tree is packed.
    if (result != 0) break;
  }
  return result;
}

int TGroupFiles::ListFolderFilesByExt(const AnsiString& filter, const AnsiString& folder, TStrings* list) {
  if (folder.size() > kMaxFolderPath) return kPathTooLong;
  std::vector<DirEntry> entries;
  if (!list || !ReadFolder(FolderForm(folder), entries)) return 0;
  for (const DirEntry& e : entries) {
    if (!e.IsFile) continue;
    const std::size_t dot = e.Name.rfind('.');
    const AnsiString ext = dot == AnsiString::npos ? AnsiString() : e.Name.substr(dot);
    if (!filter.empty() && ext != filter) continue;
    if (!e.Unheld.empty()) return RefuseUnheld(e);
    list->Add(e.Name);
  }
  return 0;
}

// ---------------------------------------------------------------- temporary files and removal

int TGroupFiles::CreateTempFileName(const AnsiString& prefix, AnsiString& name) {
  const AnsiString folder = GetTempPath();
  if (folder.empty() || folder.size() > kMaxTempFolder) return -1;
  const AnsiString created = GetTempFileName(folder, prefix);
  if (created.empty()) return -1;
  if (created.size() > kMaxTempName) {
    ::unlink(items_platform::OsPath(created).c_str());
    return -1;
  }
  name = created;
  return 0;
}

namespace {

// The temporary folder held, when no other user may change what is in it:
// the scratch and working folders are made there and found there again by
// name, so a folder in which others may rename or remove the user's names
// (writable by them without the sticky bit, or theirs) is none to make
// them in or to sweep. 0, 39286 naming the folder, or -1.
int HoldTempFolder(THeldFolder& temp) {
  const AnsiString path = GetTempPath();
  if (path.empty() || path.size() > kMaxTempFolder) return -1;
  AnsiString replaceable;
  temp = THeldFolder(path, replaceable);
  struct stat st {};
  if (temp.IsOpen() && (::fstat(temp.Descriptor(), &st) != 0 || OthersMayReplace(temp.Descriptor(), st))) {
    temp = THeldFolder();
    replaceable = ExcludeTrailingPathDelimiter(path);
  }
  if (temp.IsOpen()) return 0;
  if (replaceable.empty()) return -1;
  items_platform::SetMessageParam0(replaceable);
  return kMsgFolderReplaceable;
}

// A new marked folder "<prefix><12 hex digits>" in the temporary folder: its
// path without a separator and its descriptor, held (flock) from before the
// mark is written, so that a sweep never takes it for one a killed run left;
// 0, or the refusal of HoldTempFolder, or -1 with the failure noted.
int MakeMarkedTempFolder(const AnsiString& prefix, AnsiString& path, int& fd) {
  path.clear();
  fd = -1;
  THeldFolder temp;
  if (const int refused = HoldTempFolder(temp)) {
    if (refused == -1) {
      // Named with the system's reason, as a write into it would be.
      const int probe = ::open(items_platform::OsPath(GetTempPath()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      NoteWriteFailure(GetTempPath() + prefix, probe < 0 ? errno : EIO);
      if (probe >= 0) ::close(probe);
    }
    return refused;
  }
  // A sweep of another run may take a folder in the instant between its
  // making and its hold, while it is empty: a fresh one is made then.
  for (int attempt = 0; attempt < 3; ++attempt) {
    AnsiString name;
    fd = MakeUniqueFolderAt(temp, prefix, name);
    if (fd < 0) {
      NoteWriteFailure(GetTempPath() + prefix, errno);
      return -1;
    }
    const AnsiString made = GetTempPath() + name;
    if (made.size() + 10 > kMaxTempName) {
      ::close(fd);
      fd = -1;
      RemoveFolderBelow(temp, name, made, TRemoveScope::Everything);
      return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (MarkProgramFolder(fd, made)) {
        path = made;
        return 0;
      }
      // Only a sweep that took the folder is worth another try; a disk that
      // refused the mark (full, over quota) refuses the next one too.
      const int error = errno;
      if (error != ENOENT) {
        ::close(fd);
        fd = -1;
        RemoveFolderBelow(temp, name, made, TRemoveScope::Everything);
        return -1;
      }
    }
    ::close(fd);
    fd = -1;
  }
  return -1;
}

constexpr const char* kScratchFile = "group.tmp";

// A folder of the user's with nothing in it but, at most, a mark being
// written: a run killed while it made it.
bool IsEmptyOwnFolder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || st.st_nlink > 2) return false;
  const int listing = ::dup(fd);
  DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0) ::close(listing);
    return false;
  }
  bool empty = true;
  while (const dirent* e = ::readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
        !IsProgramFolderMark(OsPathOrNothing(e->d_name)))
      empty = false;
  ::closedir(dir);
  return empty;
}

}  // namespace

int TGroupFiles::CreateScratch(AnsiString& file, int& hold) {
  hold = -1;
  AnsiString made;
  int fd = -1;
  if (const int result = MakeMarkedTempFolder("BCL", made, fd)) return result;
  hold = fd;
  file = made + "/" + kScratchFile;
  return 0;
}

void TGroupFiles::ReleaseScratch(const AnsiString& file, int hold) {
  if (!file.empty()) RemoveFolder(file.substr(0, file.rfind('/')), TRemoveScope::Everything);
  if (hold >= 0) ::close(hold);
}

TScratchFolder::TScratchFolder() {
  AnsiString file;
  if (TGroupFiles::CreateScratch(file, hold_) == 0) path_ = file.substr(0, file.rfind('/'));
}

TScratchFolder::~TScratchFolder() {
  // Whatever the staging made of its entries, read-only ones too.
  if (!path_.empty()) RemoveTree(path_);
  if (hold_ >= 0) ::close(hold_);
}

int TGroupFiles::RemoveLeftScratch() {
  // Judged first: where others may rename folders, a folder of the user's
  // could come to stand under a scratch name.
  THeldFolder temp;
  if (HoldTempFolder(temp) != 0) return 0;
  std::vector<std::string> left;
  {
    const int listing = ::dup(temp.Descriptor());
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
      if (listing >= 0) ::close(listing);
      return 0;
    }
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name.size() != 15 || name.compare(0, 3, "BCL") != 0) continue;
      if (name.find_first_not_of("0123456789ABCDEFabcdef", 3) != std::string::npos) continue;
      left.push_back(name);
    }
    ::closedir(dir);
  }
  int removed = 0;
  for (const std::string& name : left) {
    const int fd = ::openat(temp.Descriptor(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // Only what a run of ours made and no run holds any more; an empty one
    // (a run killed before its mark was whole) holds nothing to lose.
    const bool ended = (IsMarkedProgramFolder(fd) || IsEmptyOwnFolder(fd)) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const AnsiString shown = GetTempPath() + OsPathOrNothing(name);
    if (ended &&
        RemoveFolderBelow(temp, OsPathOrNothing(name), shown, TRemoveScope::Everything).stop ==
            TRemoveOutcome::Done)
      ++removed;
    ::close(fd);
  }
  return removed;
}

int TGroupFiles::CreateTempFolder(AnsiString& folder) {
  // The work folder of an open project: private to its user, under a name
  // nobody can guess or take first, and marked as the program's own.
  AnsiString created;
  int fd = -1;
  if (const int result = MakeMarkedTempFolder("TAD", created, fd)) return result;
  ::close(fd);
  folder = FolderForm(created);
  return 0;
}

namespace {

int RemoveEntries(const AnsiString& path, bool folders) {
  if (path.size() > kMaxFolderPath) return kPathTooLong;
  const AnsiString form = FolderForm(path);
  // Hidden folders go with the rest: a working folder left with one of them
  // would stay behind whole.
  const TRemoveOutcome outcome = RemoveFolder(path, folders ? TRemoveScope::Tree : TRemoveScope::OwnFiles);
  switch (outcome.stop) {
    case TRemoveOutcome::Done:
      return 0;
    case TRemoveOutcome::FileStayed:
      items_platform::SetMessageParam0(outcome.at);
      return kRemoveFileFail;
    case TRemoveOutcome::FolderStayed:
      items_platform::SetMessageParam0(outcome.at + "/");
      return kRemoveFolderFail;
    case TRemoveOutcome::NoFolder:
      break;
  }
  items_platform::SetMessageParam0(form);
  return kRemoveFolderFail;
}

}  // namespace

int TGroupFiles::DeleteFolderTree(const AnsiString& path) { return RemoveEntries(path, true); }

int TGroupFiles::ClearFolder(const AnsiString& path) { return RemoveEntries(path, false); }

// ---------------------------------------------------------------- group file

int TGroupFiles::PackFiles(const AnsiString& baseFolder, TStrings* fileList, const AnsiString& password,
                           const AnsiString& groupFileName, std::int32_t& crcSum, TStrings* renameList) {
  if (!fileList || fileList->Count() == 0) return kNoFiles;
  if (password.size() > kMaxPassword) return kInvalidPasswordLength;
  TReplacingFile group(groupFileName);
  std::FILE* out = group.Stream();
  if (!out) return kCreateOutputFail;

  GroupFileHeader header = {};
  (void)header.Signature.Set(kGroupSignature);
  PutLe16(header.Version, kGroupVersion);
  PutLe16(header.HeaderSize, kGroupHeaderSize);
  PutLe16(header.EntryCount, 0);
  (void)header.CreationTime.Set(FormatTime(std::time(nullptr)));
  if (!password.empty()) {
    int len = static_cast<int>(password.size());
    std::unique_ptr<char[]> text(Base64Encode(password.data(), &len));
    // Ten characters at most make sixteen of Base64.
    (void)header.Password.Set(AnsiString(text.get(), len));
  }
  if (!WriteAll(group, &header, sizeof header)) return kWriteFail;

  std::uint32_t sum = 0;
  int written = 0;
  int result = 0;
  int i = 0;
  while (i < fileList->Count()) {
    const AnsiString entry = fileList->Strings(i);
    AnsiString stored = entry;
    if (renameList) {
      const AnsiString fileName = FileNamePart(entry);
      const AnsiString lowered = Lower(fileName);
      for (int k = 0; k < renameList->Count() / 2; ++k) {
        if (Lower(renameList->Strings(2 * k)) != lowered) continue;
        const std::size_t at = entry.find(fileName);
        if (at != AnsiString::npos) stored = entry.substr(0, at) + renameList->Strings(2 * k + 1);
        break;
      }
    }
    // Whichever spelling names them, as listed or as stored.
    TEntryName listed, storedName;
    if ((ParseEntryName(entry, listed) && listed.IsUnder(PassedOverFolders)) ||
        (ParseEntryName(stored, storedName) && storedName.IsUnder(PassedOverFolders))) {
      fileList->Delete(i);
      ++PassedOver;
      continue;
    }
    const AnsiString source = baseFolder + entry;
    if (source.size() > kMaxSourcePath) {
      result = kPathTooLong;
      break;
    }
    for (char& c : stored)
      if (c == '/') c = '\\';
    GroupFileEntry record = {};
    if (!record.Name.Set(stored)) {
      result = kPathTooLong;
      break;
    }
    if (written >= kMaxEntries) {
      result = kWriteFail;
      break;
    }
    if (EndsWithSeparator(source)) {
      (void)record.Time.Set(FormatTime(std::time(nullptr)));
      if (!WriteAll(group, &record, sizeof record)) {
        result = kWriteFail;
        break;
      }
      fileList->Delete(i);
      ++written;
      continue;
    }
    if (!FileExists(source)) {
      // A missing file is a failure: the group would silently lack it.
      items_platform::SetMessageParam0(source);
      result = kFileNotFound;
      break;
    }
    // Opened for update as well, so that a file another program holds is refused. A read-only
    // file is refused from its mode: root opens any file for update. One open, through the
    // folder held when there is one: its size, age and bytes are all the same file's, and a
    // link planted at the member's name is not followed.
    const int fd = FileIsReadOnly(source) ? -1 : OpenReadFile(source, true);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd);
      result = kOpenInputFail;
      break;
    }
    FilePtr in(fd >= 0 ? ::fdopen(fd, "rb+") : nullptr);
    if (!in) {
      if (fd >= 0) ::close(fd);
      result = kOpenInputFail;
      break;
    }
    const std::int64_t size = static_cast<std::int64_t>(st.st_size);
    if (size > 0x7FFFFFFF) {
      result = kReadInputFail;
      break;
    }
    std::vector<unsigned char> contents(static_cast<std::size_t>(size));
    if (size > 0 && std::fread(contents.data(), 1, contents.size(), in.get()) != contents.size()) {
      result = kReadInputFail;
      break;
    }
    in.reset();
    const std::uint32_t crc = ModbusCrc16(contents.data(), static_cast<std::uint32_t>(contents.size()));
    PutLe32(record.Size, static_cast<std::uint32_t>(size));
    PutLe32(record.Crc, crc);
    const std::time_t age = st.st_mtime;
    (void)record.Time.Set(FormatTime(age < 0 ? std::time(nullptr) : age));
    sum += crc;
    if (!WriteAll(group, &record, sizeof record) || !WriteAll(group, contents.data(), contents.size())) {
      result = kWriteFail;
      break;
    }
    fileList->Delete(i);
    ++written;
  }
  if (result == 0) {
    PutLe16(header.EntryCount, static_cast<std::uint16_t>(written));
    // Commit flushes the whole file, and notes a failure with its reason.
    if (std::fseek(out, 0, SEEK_SET) != 0 || !WriteAll(group, &header, sizeof header))
      result = kWriteFail;
  }
  crcSum = static_cast<std::int32_t>(sum);
  if (result == 0 && !group.Commit())
    result = group.Error() == TReplaceError::Write ? kWriteFail : kCreateOutputFail;
  return result;
}

int TGroupFiles::UnpackFiles(const AnsiString& groupFileName, const AnsiString& destFolder, TStrings* fileList,
                             std::int32_t& crcSum, int stripLevels) {
  crcSum = 0;
  // An empty destination would mean the root of the file system.
  if (destFolder.empty()) return kCreatePathFail;
  // The destination first, when it is there: the group file may lie in it,
  // and is then read from the folder held, as every entry is written.
  std::unique_ptr<TFolderHold> hold;
  if (DirectoryExists(destFolder)) {
    hold = std::make_unique<TFolderHold>(destFolder);
    if (const int refused = FolderHoldResult(*hold, kCreatePathFail)) return refused;
  }
  const int source = OpenReadFile(groupFileName);
  FilePtr in(source >= 0 ? ::fdopen(source, "rb") : nullptr);
  if (!in && source >= 0) ::close(source);
  if (!in) return kOpenInputFail;
  std::int64_t remaining = -1;
  if (std::fseek(in.get(), 0, SEEK_END) == 0) remaining = std::ftell(in.get());
  if (remaining < 0 || std::fseek(in.get(), 0, SEEK_SET) != 0) return kReadInputFail;
  auto readExact = [&](void* buf, std::size_t n) {
    if (static_cast<std::int64_t>(n) > remaining) return false;
    if (n > 0 && std::fread(buf, 1, n, in.get()) != n) return false;
    remaining -= static_cast<std::int64_t>(n);
    return true;
  };

  // The fixed part first; a shorter header than ours leaves the later fields zero.
  constexpr std::size_t kFixedPart = offsetof(GroupFileHeader, EntryCount);
  GroupFileHeader header = {};
  unsigned char* raw = reinterpret_cast<unsigned char*>(&header);
  if (!readExact(raw, kFixedPart)) return kReadInputFail;
  if (header.Signature.View() != kGroupSignature) return kCorruptFile;
  if (static_cast<std::int16_t>(GetLe16(header.Version)) > kGroupVersion) return kIncompatibleVersion;
  const int headerSize = static_cast<std::int16_t>(GetLe16(header.HeaderSize));
  if (headerSize < static_cast<int>(kFixedPart) || headerSize > kGroupHeaderSize) return kCorruptFile;
  if (!readExact(raw + kFixedPart, static_cast<std::size_t>(headerSize) - kFixedPart)) return kReadInputFail;
  const int count = static_cast<std::int16_t>(GetLe16(header.EntryCount));
  if (count < 0) return kCorruptFile;
  const AnsiString storedPassword = header.Password.Get();
  if (!storedPassword.empty()) {
    if (!OnPasswordCheck) return kInvalidPassword;
    int len = static_cast<int>(storedPassword.size());
    std::unique_ptr<char[]> decoded(Base64Decode(storedPassword.data(), &len));
    const int r = OnPasswordCheck(decoded.get());
    if (r != 0) return r;
  }

  // Opened once the group is known to be one: a file that is none leaves
  // no folder behind.
  const TUnpackFolder out(destFolder);
  if (const int refused = out.OpenResult()) return refused;
  std::uint32_t sum = 0;
  std::unique_ptr<char[]> chunk(new char[kCopyChunk]);
  const auto passOver = [&](std::int32_t size) {
    if (size > remaining || std::fseek(in.get(), size, SEEK_CUR) != 0) return false;
    remaining -= size;
    return true;
  };
  for (int n = 0; n < count; ++n) {
    GroupFileEntry record;
    if (!readExact(&record, sizeof record)) return kReadInputFail;
    const std::int32_t size = static_cast<std::int32_t>(GetLe32(record.Size));
    const std::uint32_t crc = GetLe32(record.Crc);
    if (size < 0) return kCorruptFile;
    TEntryName name;
    if (!ParseEntryName(record.Name.Get(), name)) return kCorruptFile;
    // Only folder levels are stripped: a file keeps its own name.
    const std::size_t strip = std::min<std::size_t>(static_cast<std::size_t>(std::max(stripLevels, 0)), name.FolderLevels());
    name.levels.erase(name.levels.begin(), name.levels.begin() + static_cast<std::ptrdiff_t>(strip));
    if (name.levels.empty()) {
      // Nothing to create; its contents, if any, are passed over.
      if (!passOver(size)) return kReadInputFail;
      continue;
    }
    if (name.IsUnder(PassedOverFolders)) {
      ++PassedOver;
      if (!passOver(size)) return kReadInputFail;
      continue;
    }
    if (fileList) fileList->Add(out.PathOf(name));
    if (name.folder) {
      if (const int refused = out.MakeFolder(name)) return refused;
      // A folder carries no contents; any that a damaged record claims are passed over.
      if (!passOver(size)) return kReadInputFail;
      continue;
    }
    if (size > remaining) return kReadInputFail;
    int refused = 0;
    const std::unique_ptr<TReplacingFileAt> file = out.CreateFile(name, refused);
    if (!file) return refused;
    // Copied in chunks: an entry's size comes from the file, and memory must not
    // follow whatever a damaged or hostile group claims.
    for (std::int64_t left = size; left > 0;) {
      const std::size_t chunkSize = static_cast<std::size_t>(std::min<std::int64_t>(left, kCopyChunk));
      if (!readExact(chunk.get(), chunkSize)) return kReadInputFail;
      if (!file->Write(chunk.get(), chunkSize)) return kWriteFail;
      left -= static_cast<std::int64_t>(chunkSize);
    }
    sum += crc;
    crcSum = static_cast<std::int32_t>(sum);
    if (!file->Commit()) return file->Error() == TReplaceError::Write ? kWriteFail : kCreateOutputFail;
  }
  crcSum = static_cast<std::int32_t>(sum);
  return 0;
}
