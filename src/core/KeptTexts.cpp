#include "core/KeptTexts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "core/AppSupport.h"
#include "core/SeenFiles.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/HeadlessEcho.h"
#include "core/WriteFailures.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/ShellFolders.h"

namespace {

// The page's own name for its kept copies: "<stem>-<16 hex digits><ext>", the
// digits a hash of the whole path, so two files of one name in two folders
// never share a copy, and the extension the file's, so that the copy opens
// in the same kind of editor.
AnsiString KeptStem(const AnsiString& fileName, const AnsiString& untitledName, AnsiString& ext) {
  AnsiString key = "untitled:" + untitledName;
  std::filesystem::path shown(ToOsPath(untitledName));
  if (!fileName.empty()) {
    std::error_code ec;
    std::filesystem::path whole = std::filesystem::absolute(ToOsPath(fileName), ec);
    if (ec) whole = ToOsPath(fileName);
    whole = whole.lexically_normal();
    key = FromOsPath(whole.string());
    shown = whole.filename();
  }
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (const unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  // Parts of the program's own name: its texts hold them.
  ext = OsPathOrNothing(shown.extension().string());
  AnsiString stem = OsPathOrNothing(shown.stem().string());
  if (stem.empty()) stem = "untitled";
  return stem + "-" + digits;
}

// How many names a keeping tries past the first free one it saw before it
// gives up: each is lost only to a copy another ending took at that moment.
constexpr int kKeepNameTries = 1000;

// The n-th kept name of a page (from 1): the first has no number.
AnsiString KeptName(const AnsiString& stem, const AnsiString& ext, int n) {
  return stem + (n == 1 ? AnsiString() : "-" + std::to_string(n)) + ext;
}

// The kept texts' folder opened, and made when `make`: the state folder and
// every level below it the user's own and private, judged before anything
// is read or written there. Another user's folder or link at a level, in a
// state folder others write into, would let its maker read what was typed
// or offer texts of theirs as the user's.
TOwnFolders OpenKeptFolder(bool make) {
  const AnsiString base = XdgFolder(TXdgFolder::State);
  if (make) ForceDirectories(base);
  return OpenOwnFolders(base, {"orvanta", "kept-texts"}, make);
}

// A kept copy as it stands in the folder: only a regular file of the
// user's own, of one name, counts.
bool IsOwnKeptFile(const TOwnFolders& kept, const std::string& name) {
  struct stat st {};
  return ::fstatat(kept.folder.Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
         st.st_uid == ::geteuid() && st.st_nlink == 1;
}

// The plain name of a kept copy of the folder; "" for any other path.
std::string KeptNameOf(const AnsiString& keptAs) {
  const AnsiString name = ExtractFileName(keptAs);
  if (name.empty() || ExtractFilePath(keptAs) != KeptTextsFolder() + "/") return {};
  return ToOsPath(name);
}

// The versions the copies were based on, one note by the copy's name in a
// folder of the kept texts' own, which their listing passes over.
constexpr const char* kOverFolder = "over";

TOwnFolders OpenOverFolder(bool make) {
  const AnsiString base = XdgFolder(TXdgFolder::State);
  return OpenOwnFolders(base, {"orvanta", "kept-texts", kOverFolder}, make);
}

void NoteKeptOver(const AnsiString& name, const TFileIdentity& over) {
  const TOwnFolders notes = OpenOverFolder(true);
  if (!notes.folder.IsOpen()) return;
  // The bytes' digest on a line of its own: a write of the same size that
  // set the old time back is told by it alone, also after a kill.
  std::string line = over.known ? over.VersionText() + "\n" : std::string();
  if (over.known && !over.digest.empty()) line += DigestNoteText(over) + "\n";
  TReplacingFileAt file(notes.folder, name, 0600);
  if (file.Write(line.data(), line.size())) file.Commit(true);
}

}  // namespace

AnsiString KeptTextsFolder() { return XdgFolder(TXdgFolder::State) + "/orvanta/kept-texts"; }

bool KeepPageText(const AnsiString& fileName, const AnsiString& untitledName, const AnsiString& text,
                  AnsiString& keptAs, AnsiString& failure, const TFileIdentity& over) {
  keptAs.clear();
  failure.clear();
  const TOwnFolders kept = OpenKeptFolder(true);
  if (!kept.folder.IsOpen()) {
    failure = GetMessageText(WriteFailureMessage(TWriteFailure{kept.refused, kept.error}));
    return false;
  }
  AnsiString ext;
  const AnsiString stem = KeptStem(fileName, untitledName, ext);
  int n = 1;
  struct stat st {};
  while (::fstatat(kept.folder.Descriptor(), ToOsPath(KeptName(stem, ext, n)).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    ++n;
  // The free name seen is only a guess: another program of the user's
  // ending at the same moment (a logout, the display lost under both) sees
  // it free too. The name is taken only by the commit that refuses a name
  // already there; the one that loses takes the next.
  const TWriteFailureWatch writes;
  for (int tries = 0; tries < kKeepNameTries; ++tries, ++n) {
    const AnsiString name = KeptName(stem, ext, n);
    const AnsiString target = KeptTextsFolder() + "/" + name;
    TReplacingFileAt file(kept.folder, name, 0600);
    // Durable: it is written as the program ends, and may be all that is left.
    if (file.Write(text.data(), text.size()) && file.Commit(true, false)) {
      keptAs = target;
      // Written always, so no note a copy of this name left behind speaks
      // for this one; a note that is lost costs only the word that the
      // file changed.
      NoteKeptOver(name, over);
      return true;
    }
    if (file.OsError() == EEXIST) continue;
    const TWriteFailure f = writes.Failure();
    failure = GetMessageText(WriteFailureMessage(f ? TWriteFailure{target, f.Error} : TWriteFailure{target, EIO}));
    return false;
  }
  failure = GetMessageText(
      WriteFailureMessage(TWriteFailure{KeptTextsFolder() + "/" + KeptName(stem, ext, n), EEXIST}));
  return false;
}

std::vector<AnsiString> FindKeptTexts(const AnsiString& fileName, const AnsiString& untitledName) {
  AnsiString ext;
  const AnsiString stem = KeptStem(fileName, untitledName, ext);
  std::vector<AnsiString> found;
  // A copy taken out of the middle leaves a gap; those after it still count.
  for (const AnsiString& kept : AllKeptTexts()) {
    const AnsiString name = ExtractFileName(kept);
    if (name.size() < stem.size() + ext.size() || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
      continue;
    const AnsiString middle = name.substr(stem.size(), name.size() - stem.size() - ext.size());
    const bool numbered = middle.size() > 1 && middle[0] == '-' &&
                          std::all_of(middle.begin() + 1, middle.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (middle.empty() || numbered) found.push_back(kept);
  }
  std::sort(found.begin(), found.end(), [&](const AnsiString& a, const AnsiString& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return found;
}

std::vector<AnsiString> AllKeptTexts() {
  std::vector<AnsiString> all;
  const TOwnFolders kept = OpenKeptFolder(false);
  if (!kept.folder.IsOpen()) return all;
  const int listing = ::dup(kept.folder.Descriptor());
  DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0) ::close(listing);
    return all;
  }
  while (const dirent* e = ::readdir(dir))
    // A name the program's texts cannot hold is none the program kept, and
    // with "?" in its letters' places it would be read as another.
    if (IsOwnKeptFile(kept, e->d_name) && !OsPathOrNothing(e->d_name).empty())
      all.push_back(KeptTextsFolder() + "/" + OsPathOrNothing(e->d_name));
  ::closedir(dir);
  std::sort(all.begin(), all.end());
  return all;
}

bool ReadKeptText(const AnsiString& keptAs, std::string& bytes) {
  const std::string name = KeptNameOf(keptAs);
  const TOwnFolders kept = name.empty() ? TOwnFolders{} : OpenKeptFolder(false);
  // Every level judged the user's own and private: nobody else can change
  // what the path leads to between this look and the read.
  return kept.folder.IsOpen() && IsOwnKeptFile(kept, name) && ReadFileBytes(keptAs, bytes);
}

TFileIdentity KeptTextOver(const AnsiString& keptAs) {
  const std::string name = KeptNameOf(keptAs);
  const TOwnFolders notes = name.empty() ? TOwnFolders{} : OpenOverFolder(false);
  std::string line;
  if (!notes.folder.IsOpen() || !IsOwnKeptFile(notes, name) ||
      !ReadFileBytes(KeptTextsFolder() + "/" + kOverFolder + "/" + OsPathOrNothing(name), line, 256))
    return {};
  const std::size_t end = line.find('\n');
  TFileIdentity over = TFileIdentity::FromVersionText(line.substr(0, end));
  // A note of an earlier run has no digest: its size and time alone tell.
  if (over.known && end != std::string::npos)
    ReadDigestNoteText(line.substr(end + 1, line.find('\n', end + 1) - end - 1), over);
  return over;
}

void DropKeptText(const AnsiString& keptAs) {
  const std::string name = KeptNameOf(keptAs);
  if (name.empty()) return;
  const TOwnFolders notes = OpenOverFolder(false);
  if (notes.folder.IsOpen()) ::unlinkat(notes.folder.Descriptor(), name.c_str(), 0);
  const TOwnFolders kept = OpenKeptFolder(false);
  if (kept.folder.IsOpen()) ::unlinkat(kept.folder.Descriptor(), name.c_str(), 0);
}

void ReportKeptText(const AnsiString& text, bool windowStands) {
  WriteStderrLine(text);
  if (TDebugEventLogger* logger = GetDebugLog()->Logger) logger->Log(text, lcInfo);
  if (windowStands)
    if (const TInfoReportFn& report = MainWindowHook().Report) report(kInfoPanelPage, text, true, true);
}
