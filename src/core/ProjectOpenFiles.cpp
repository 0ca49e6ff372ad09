#include "core/ProjectOpenFiles.h"

#include "core/AppInfo.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/MessageBoxes.h"
#include "core/ProjectFileManager.h"
#include "items/GroupFiles.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"
#include "sys/UiServices.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

constexpr MessageId kAskOpenMarked = 35015;
constexpr MessageId kOpenCancelled = 35085;
constexpr MessageId kBackupRestored = 35014;
constexpr MessageId kInvalidName = 35107;
constexpr MessageId kWorkFolderFail = 35011;
constexpr MessageId kOutsideBuildFolder = 38982;
constexpr MessageId kRecoverKeptChanges = 38591;
constexpr MessageId kOpenInAnotherRun = 38584;
constexpr MessageId kAskRecoverLeftRun = 38585;
constexpr MessageId kMarkerLeftHidden = 38586;

// Beside the working copy; no project file class has this extension, so the
// note never travels into a packed project.
constexpr const char* kKeptChangesNote = "kept-changes.note";

void LogOpenFilesProblem(const AnsiString& text) {
  if (TDebugEventLogger* log = GetDebugLog()->Logger) log->Log(text, lcWarning);
}

// The marker names one folder: its whole content without the final line break,
// lines joined with line feeds.
AnsiString ReadMarkerFolder(const AnsiString& marker) {
  std::string text;
  ReadFileBytes(marker, text);
  std::string out, line;
  bool first = true;
  auto flush = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!first) out += '\n';
    out += line;
    first = false;
    line.clear();
  };
  for (char c : text) {
    if (c == '\n')
      flush();
    else
      line += c;
  }
  if (!line.empty()) flush();
  return out;
}

// realpath(3) of the path, or of its folder when only its last name is
// missing: what weakly_canonical gives in those cases, without the status of
// every prefix it takes first (a build asks for each file it writes).
bool ResolvedDirectly(const AnsiString& text, std::filesystem::path& out) {
  const std::string path = ToOsPath(text);
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved)) {
    out = resolved;
    return true;
  }
  if (errno != ENOENT) return false;
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::size_t cut = path.rfind('/', end - 1);
  if (cut == std::string::npos) return false;
  const std::string name = path.substr(cut + 1, end - cut - 1);
  if (name.empty() || name == "." || name == "..") return false;
  const std::string parent = cut == 0 ? std::string("/") : path.substr(0, cut);
  if (!::realpath(parent.c_str(), resolved)) return false;
  out = std::filesystem::path(resolved) / name;
  return true;
}

std::filesystem::path ResolvedFolder(const AnsiString& folder) {
  const AnsiString normal = NormalizePathDelimiters(folder);
  std::filesystem::path p;
  if (!normal.empty() && ResolvedDirectly(normal, p)) return p;
  std::error_code ec;
  p = std::filesystem::weakly_canonical(std::filesystem::path(ToOsPath(normal)), ec);
  if (ec) p = std::filesystem::path(ToOsPath(ExpandFileName(folder))).lexically_normal();
  // A trailing delimiter leaves an empty last element that would spoil the comparison.
  if (!p.empty() && !p.has_filename()) p = p.parent_path();
  return p;
}

// What a save killed mid-write left beside the project: the temporaries of
// the project file, its backup, its marker and its class files. A run that
// still writes holds its own, which stay.
void RemoveLeftTemporaries(const TProjectFileNames& names) {
  const int removed = RemoveLeftReplacingTemps(names.Folder.empty() ? AnsiString(".") : names.Folder,
                                               {names.BaseName + ".", "BKP_" + names.BaseName + "."});
  if (removed > 0) LogOpenFilesProblem("Temporaries of an ended save removed beside " + names.Folder + names.Name);
  if (TGroupFiles::RemoveLeftScratch() > 0) LogOpenFilesProblem("Scratch folders of ended packs removed: " + GetTempPath());
}

// The open project's marker, naming its working folder. A marker that cannot
// be written is logged; the open stays successful.
MessageId WriteOpenMarker(const AnsiString& projectFile) {
  const TProjectFileNames names = ProjectFileNames(projectFile);
  const std::string line = GetProjectFileManager()->WorkFolder + "\r\n";
  if (ReplaceFileContents(names.Marker, line.data(), line.size()) != TReplaceError::None)
    LogOpenFilesProblem("Open marker not written: " + names.Marker);
  return 0;
}

// Loads the working copy a run left in `folder` (with a delimiter) as the
// unsaved changes of `projectFile`. The copy is read from a folder of its own:
// the left folder may be the fixed working folder, which the load empties.
MessageId LoadRecoveredWorkFolder(const AnsiString& folder, const AnsiString& projectFile, int options) {
  AnsiString staging;
  if (TGroupFiles::CreateTempFolder(staging) != 0) return kWorkFolderFail;
  MessageId result = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(ToOsPath(folder)), ec)) {
    std::error_code fileEc;
    if (!entry.is_regular_file(fileEc) || entry.is_symlink(fileEc)) continue;
    const AnsiString name = FromOsPath(entry.path().filename().string());
    if (!CopyFile(folder + name, staging + name, false)) result = kWorkFolderFail;
  }
  if (ec) result = kWorkFolderFail;
  const AnsiString copy = staging + ProjectFileNames(projectFile).Name;
  if (result == 0) result = GetProjectFileManager()->LoadRecoveredProject(copy, projectFile, options);
  TGroupFiles::DeleteFolderTree(staging);
  return result;
}

}  // namespace

TProjectFileNames ProjectFileNames(const AnsiString& projectFile) {
  TProjectFileNames n;
  const std::size_t cut = projectFile.find_last_of("/\\:");
  n.Folder = cut == AnsiString::npos ? AnsiString() : projectFile.substr(0, cut + 1);
  n.Name = cut == AnsiString::npos ? projectFile : projectFile.substr(cut + 1);
  const std::size_t dot = n.Name.find_last_of('.');
  n.BaseName = dot == AnsiString::npos ? n.Name : n.Name.substr(0, dot);
  n.Backup = n.Folder + "BKP_" + n.Name;
  n.Marker = n.Folder + n.BaseName + ".tmp";
  return n;
}

bool FolderIsInside(const AnsiString& folder, const AnsiString& root) {
  if (folder.empty() || root.empty()) return false;
  const std::filesystem::path f = ResolvedFolder(folder);
  const std::filesystem::path r = ResolvedFolder(root);
  if (f == r) return false;
  auto fi = f.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri, ++fi) {
    if (fi == f.end() || *fi != *ri) return false;
  }
  return fi != f.end();
}

MessageId CheckFileInsideFolder(const AnsiString& file, const AnsiString& folder) {
  if (FolderIsInside(file, folder)) return 0;
  SetMessageParam(0, file);
  return kOutsideBuildFolder;
}

bool IsProgramWorkingFolder(const AnsiString& folder) {
  TAppInfo* info = GetAppInfo();
  if (info->InstallMode == 0) return FolderIsInside(folder, GetTempPath());
  return !folder.empty() && ResolvedFolder(folder) == ResolvedFolder(info->FixedWorkFolder);
}

MessageId SaveProjectFile(AnsiString fileName, int flags) { return GetProjectFileManager()->SaveProject(fileName, flags); }

MessageId SaveProjectFileCopy(AnsiString fileName, int flags) {
  TProjectFileManager* mgr = GetProjectFileManager();
  const MessageId r = mgr->SaveProject(fileName, flags);
  if (r != 0 || mgr->WorkFolder.empty()) return r;
  const AnsiString copy = mgr->WorkFolder + ProjectFileNames(fileName).Name;
  if (!CopyFile(fileName, copy, false)) {
    // A stale copy would be restored over this save by the next recovery.
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(ToOsPath(copy)), ec);
    LogOpenFilesProblem("Working copy not refreshed after saving, removed: " + copy);
  }
  return r;
}

MessageId CloseProjectAndDeleteBackup() {
  TProjectFileManager* mgr = GetProjectFileManager();
  const TProjectFileNames names = ProjectFileNames(mgr->ProjectFileName);
  const AnsiString project = GetProjectName();
  // The backup and the marker go from the folder the project was held in.
  const std::shared_ptr<TFolderHold> folder = mgr->FolderHold;
  const MessageId r = mgr->CloseProject();
  if (!project.empty() && r == 0) {
    DeleteFile(names.Backup);
    DeleteFile(names.Marker);
  }
  return r;
}

MessageId KeepChangesForRecovery() {
  TProjectFileManager* mgr = GetProjectFileManager();
  const MessageId r = mgr->WriteWorkingCopy(-1);
  if (r != 0) return r;
  const std::string note = mgr->ProjectFileName + "\n";
  if (ReplaceFileContents(mgr->WorkFolder + kKeptChangesNote, note.data(), note.size()) != TReplaceError::None)
    LogOpenFilesProblem("Kept changes not noted for the next start: " + mgr->WorkFolder);
  return 0;
}

bool KeptForRecovery(const AnsiString& projectFile) {
  const TProjectFileNames names = ProjectFileNames(projectFile);
  if (!FileExists(names.Marker)) return false;
  const AnsiString work = ReadMarkerFolder(names.Marker);
  if (!IsProgramWorkingFolder(work)) return false;
  std::ifstream in(ToOsPath(IncludeTrailingPathDelimiter(work) + kKeptChangesNote), std::ios::binary);
  std::string named;
  std::getline(in, named);
  return !named.empty() && ExpandFileName(named) == ExpandFileName(projectFile);
}

MessageId LoadProjectWithBackup(AnsiString projectFile, int options) {
  TProjectFileManager* mgr = GetProjectFileManager();
  const TProjectFileNames names = ProjectFileNames(projectFile);
  const MessageId r = mgr->LoadProject(projectFile, options);
  if (r != 0) return r;
  const AnsiString work = mgr->WorkFolder;
  if (!work.empty()) CopyFile(projectFile, work + names.Name, false);
  CopyFile(projectFile, names.Backup, false);
  return WriteOpenMarker(projectFile);
}

MessageId OpenProjectWithRecovery(AnsiString projectFile, int options) {
  const TProjectFileNames names = ProjectFileNames(projectFile);
  const std::size_t dot = names.Name.find_last_of('.');
  if (dot != AnsiString::npos && CompareText(names.Name.substr(dot), ".tmp") == 0) {
    SetMessageParam(0, names.Name);
    return kInvalidName;
  }
  // The marker, the backup and a recovered copy are reached from the
  // project's folder held, as the open that follows holds it.
  const TFolderHold folder(ExtractFilePath(ExpandFileName(projectFile)));
  if (const MessageId refused = FolderHoldResult(folder, 15482)) return refused;
  MessageId result = 0;
  AnsiString recovered;  // the left working folder whose copy comes back as unsaved changes
  if (FileExists(names.Marker)) {
    const AnsiString oldWork = ReadMarkerFolder(names.Marker);
    const bool ours = IsProgramWorkingFolder(oldWork);
    if (!ours) LogOpenFilesProblem("Open marker names a folder outside the working folders: " + oldWork);
    long owner = 0;
    if (ours && TProjectFileManager::WorkFolderOwnerRuns(oldWork, owner)) {
      // Its working folder is in use: taking it would lose every save and
      // every change the other run still makes.
      SetMessageParam(0, projectFile, false);
      SetMessageParam(1, owner > 0 ? IntToStr(static_cast<int>(owner)) : AnsiString("?"), false);
      SetMessageParam(2, names.Marker, false);
      return kOpenInAnotherRun;
    }
    // Nobody runs there: the marker is a run's that ended without closing.
    RemoveLeftTemporaries(names);
    const bool kept = KeptForRecovery(projectFile);
    bool recover = true;
    if (kept) {
      SetMessageParam(0, names.BaseName, false);
      recover = ShowMessageById(kRecoverKeptChanges, 0) == 0;
      // A program told to end answers No unasked, which is nobody's No: the
      // kept changes stay as they are for the next start.
      if (!recover && TerminationRequested()) return kOpenCancelled;
    } else if (!GetAppInfo()->GuiMode) {
      // Without a window nobody can weigh a crash's leftovers: the start
      // stops and says how to go on, before any box could wait for an answer.
      SetMessageParam(0, projectFile, false);
      SetMessageParam(1, names.Marker, false);
      return kMarkerLeftHidden;
    } else {
      SetMessageParam(0, projectFile, false);
      SetMessageParam(1, names.Marker, false);
      const MessageBoxAnswer answer = ShowMessageById(ours ? kAskRecoverLeftRun : kAskOpenMarked, 0);
      if (answer == -2 || (!ours && answer != 0)) return kOpenCancelled;
      recover = answer == 0;
    }
    if (ours && recover) recovered = IncludeTrailingPathDelimiter(oldWork);
    if (!recovered.empty() && !FileExists(recovered + names.Name)) recovered.clear();
    if (!recovered.empty()) {
      result = LoadRecoveredWorkFolder(recovered, projectFile, options);
      if (result != 0) {
        GetProjectFileManager()->CloseProject();
        LogOpenFilesProblem("Left working copy not loaded, the project opens as last saved: " + recovered);
      }
    }
    if (ours) TProjectFileManager::DiscardWorkFolder(oldWork);
    DeleteFile(names.Marker);
    if (!recovered.empty() && result == 0) return WriteOpenMarker(projectFile);
    const bool fellBack = !recovered.empty();
    result = LoadProjectWithBackup(projectFile, options);
    if (result == 0 && fellBack) {
      SetMessageParam(0, names.BaseName, false);
      ShowMessageById(kBackupRestored, 0);
    }
    return result;
  }
  RemoveLeftTemporaries(names);
  return LoadProjectWithBackup(projectFile, options);
}
