#include "core/KeptTexts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "core/AppSupport.h"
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
  ext = FromOsPath(shown.extension().string());
  AnsiString stem = FromOsPath(shown.stem().string());
  if (stem.empty()) stem = "untitled";
  return stem + "-" + digits;
}

// The n-th kept name of a page (from 1): the first has no number.
AnsiString KeptName(const AnsiString& stem, const AnsiString& ext, int n) {
  return KeptTextsFolder() + "/" + stem + (n == 1 ? AnsiString() : "-" + std::to_string(n)) + ext;
}

// The folder, made when missing, private to the user (0700) and checked to be
// the user's own: another's, or a link, would let its maker read what was typed.
int MakeOwnFolder(const AnsiString& folder) {
  if (!ForceDirectories(ExtractFileDir(folder))) return errno ? errno : EACCES;
  return MakeOwnPrivateFolder(ToOsPath(folder));
}

}  // namespace

AnsiString KeptTextsFolder() { return XdgFolder(TXdgFolder::State) + "/orvanta/kept-texts"; }

bool KeepPageText(const AnsiString& fileName, const AnsiString& untitledName, const AnsiString& text,
                  AnsiString& keptAs, AnsiString& failure) {
  keptAs.clear();
  failure.clear();
  const AnsiString folder = KeptTextsFolder();
  if (const int error = MakeOwnFolder(folder)) {
    failure = GetMessageText(WriteFailureMessage(TWriteFailure{folder, error}));
    return false;
  }
  AnsiString ext;
  const AnsiString stem = KeptStem(fileName, untitledName, ext);
  int n = 1;
  while (FileExists(KeptName(stem, ext, n))) ++n;
  const AnsiString target = KeptName(stem, ext, n);
  const TWriteFailureWatch writes;
  // Durable: it is written as the program ends, and may be all that is left.
  if (ReplaceFileContents(target, text.data(), text.size(), true, 0600) != TReplaceError::None) {
    const TWriteFailure f = writes.Failure();
    failure = GetMessageText(WriteFailureMessage(f ? f : TWriteFailure{target, EIO}));
    return false;
  }
  keptAs = target;
  return true;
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
  std::error_code ec;
  for (std::filesystem::directory_iterator it(ToOsPath(KeptTextsFolder()), ec), end; !ec && it != end;
       it.increment(ec))
    if (it->is_regular_file(ec)) all.push_back(FromOsPath(it->path().string()));
  std::sort(all.begin(), all.end());
  return all;
}

void DropKeptText(const AnsiString& keptAs) { DeleteFile(keptAs); }

void ReportKeptText(const AnsiString& text, bool windowStands) {
  WriteStderrLine(text);
  if (TDebugEventLogger* logger = GetDebugLog()->Logger) logger->Log(text, lcInfo);
  if (windowStands)
    if (const TInfoReportFn& report = MainWindowHook().Report) report(kInfoPanelPage, text, true, true);
}
