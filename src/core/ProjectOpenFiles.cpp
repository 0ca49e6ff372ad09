#include "core/ProjectOpenFiles.h"

#include "core/AppInfo.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/MessageBoxes.h"
#include "core/ProjectFileManager.h"
#include "core/WriteFailures.h"
#include "items/GroupFiles.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"
#include "sys/UiServices.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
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
constexpr MessageId kMarkerNotRead = 39530;
constexpr MessageId kLeftFolderNotOurs = 39531;
constexpr MessageId kLeftFolderOfAnother = 39532;
constexpr MessageId kMarkerNotWritten = 39533;
constexpr MessageId kRecoveryNotKept = 39534;
constexpr MessageId kIsAnotherUsers = 39535;
constexpr MessageId kOthersMayEnter = 39536;
constexpr MessageId kIsALink = 39537;
constexpr MessageId kCarriesNoMark = 39538;
constexpr MessageId kMayBeReplaced = 39539;
constexpr MessageId kNotOneFolderName = 39590;


// Beside the working copy; no project file class has this extension, so the
// note never travels into a packed project.
constexpr const char* kKeptChangesNote = "kept-changes.note";

void LogOpenFilesProblem(const AnsiString& text) {
  if (TDebugEventLogger* log = GetDebugLog()->Logger) log->Log(text, lcWarning);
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

// The open project's marker, naming its working folder, and the folder's
// mark, naming the project. A project whose marker cannot be written is
// open read-only: no other program could tell that it is open here, and a
// save of each would drop what the other saved. Said, with the reason.
bool WriteOpenMarker(const AnsiString& projectFile) {
  TProjectFileManager* mgr = GetProjectFileManager();
  const TProjectFileNames names = ProjectFileNames(projectFile);
  if (GetAppInfo()->InstallMode == 0 && !mgr->WorkFolder.empty()) mgr->MarkWorkFolder(projectFile);
  const std::string line = mgr->WorkFolder + "\r\n";
  TReplacingFile marker(names.Marker);
  if (marker.Stream() && marker.Write(line.data(), line.size()) && marker.Commit()) return true;
  const int error = marker.OsError() != 0 ? marker.OsError() : EIO;
  LogOpenFilesProblem("Open marker not written: " + names.Marker);
  mgr->ReadOnlyError = error;
  ShowMessageWith(kMarkerNotWritten, {names.Marker, OsErrorText(error)});
  return false;
}

// A file of the left folder, read through its descriptor, at most `limit`
// bytes: a regular file of its own name, never a link. False (errno set)
// otherwise, EFBIG for one that is longer.
bool ReadLeftFile(int folder, const char* name, std::string& data, std::size_t limit) {
  data.clear();
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) errno = EINVAL;
  if (ok && static_cast<std::uint64_t>(st.st_size) > limit) {
    ok = false;
    errno = EFBIG;
  }
  char buffer[4096];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    data.append(buffer, static_cast<std::size_t>(n));
    if (data.size() > limit) {
      ok = false;
      errno = EFBIG;
    }
  }
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

// The first line of a text, without its line break.
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The project file as the system knows it, so that two names of one file
// (through a link the user made) are one project, and a copy is another.
std::string ProjectIdentity(const AnsiString& projectFile) {
  const AnsiString full = ExpandFileName(NormalizePathDelimiters(projectFile));
  const std::filesystem::path folder = ResolvedFolder(ExtractFilePath(full));
  return (folder / ToOsPath(ExtractFileName(full))).string();
}


}  // namespace

// ---------------------------------------------------------------------------
// The working folder a marker names

TLeftRun JudgeLeftRun(const AnsiString& projectFile) {
  TLeftRun run;
  const TProjectFileNames names = ProjectFileNames(projectFile);
  std::string text;
  int error = 0;
  // One folder's name and a line break: anything longer is no marker of ours.
  constexpr std::uint64_t kMarkerLimit = PATH_MAX + 2;
  const TInputFailure read = ReadOsInputFile(ToOsPath(names.Marker), text, error, kMarkerLimit);
  if (read == TInputFailure::Missing) return run;
  run.Verdict = TLeftRun::TVerdict::NoFolder;
  const std::string line = read == TInputFailure::None ? FirstLine(text) : std::string();
  if (read != TInputFailure::None || line.empty() || text.find_first_of(std::string("\0", 1)) != std::string::npos ||
      text.size() > line.size() + 2) {
    run.Verdict = TLeftRun::TVerdict::Unread;
    run.Reason = read != TInputFailure::None ? InputFailureReason(read, error, kMarkerLimit)
                                             : GetMessageText(kNotOneFolderName);
    return run;
  }
  run.Folder = IncludeTrailingPathDelimiter(AnsiString(line));
  TAppInfo* info = GetAppInfo();
  if (info->InstallMode != 0) {
    // A development run works in its one fixed folder, which it never marks.
    if (ResolvedFolder(run.Folder) != ResolvedFolder(info->FixedWorkFolder)) {
      run.Verdict = TLeftRun::TVerdict::NotOurs;
      run.Reason = GetMessageText(kCarriesNoMark);
      return run;
    }
    run.Held = std::make_shared<THeldFolder>(run.Folder);
    if (!run.Held->IsOpen()) return run;
    run.Verdict = TLeftRun::TVerdict::Left;
  } else {
    // Walked to from its parent, level by level: the folder itself must be
    // the one named, not a link to it.
    const AnsiString path = ExcludeTrailingPathDelimiter(run.Folder);
    const AnsiString parent = ExtractFilePath(path), name = ExtractFileName(path);
    AnsiString replaceable;
    const THeldFolder above(parent, replaceable);
    if (!above.IsOpen()) {
      if (!replaceable.empty()) {
        run.Verdict = TLeftRun::TVerdict::NotOurs;
        run.Reason = GetMessageText(kMayBeReplaced);
      }
      return run;
    }
    THeldFolder::TStop stop = THeldFolder::TStop::None;
    THeldFolder folder = name.empty() ? THeldFolder() : above.Below({name}, false, stop);
    if (!folder.IsOpen()) {
      const int error = errno;
      struct stat st {};
      if (stop == THeldFolder::TStop::NotAFolder) {
        run.Verdict = TLeftRun::TVerdict::NotOurs;
        run.Reason = GetMessageText(kIsALink);
      } else if (stop == THeldFolder::TStop::Failed &&
                 ::fstatat(above.Descriptor(), ToOsPath(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // There, but closed to the user: another user's folder as a rule,
        // said as one the user may enter is.
        run.Verdict = TLeftRun::TVerdict::NotOurs;
        run.Reason = st.st_uid != ::geteuid() ? GetMessageText(kIsAnotherUsers) : OsErrorText(error);
      }
      return run;
    }
    struct stat st {};
    if (::fstat(folder.Descriptor(), &st) != 0) return run;
    run.Verdict = TLeftRun::TVerdict::NotOurs;
    if (st.st_uid != ::geteuid()) {
      run.Reason = GetMessageText(kIsAnotherUsers);
      return run;
    }
    if ((st.st_mode & 07777) != 0700) {
      run.Reason = GetMessageText(kOthersMayEnter);
      return run;
    }
    std::string mark;
    if (!ReadLeftFile(folder.Descriptor(), TProjectFileManager::kWorkFolderMark, mark, 4096) ||
        FirstLine(mark) != TProjectFileManager::kWorkFolderMarkLine) {
      run.Reason = GetMessageText(kCarriesNoMark);
      return run;
    }
    run.Project = FirstLine(mark.substr(std::min(mark.size(), mark.find('\n') + 1)));
    run.Held = std::make_shared<THeldFolder>(std::move(folder));
    run.Verdict = TLeftRun::TVerdict::Left;
  }
  if (!run.Project.empty() && ProjectIdentity(run.Project) != ProjectIdentity(projectFile)) {
    run.Verdict = TLeftRun::TVerdict::OtherProject;
    return run;
  }
  if (TProjectFileManager::WorkFolderOwnerRuns(run.Held->Descriptor(), run.Owner)) {
    run.Verdict = TLeftRun::TVerdict::Running;
    return run;
  }
  // A few lines at most: the project's file. A note that says more is none.
  std::string note;
  run.Kept = ReadLeftFile(run.Held->Descriptor(), kKeptChangesNote, note, 4096) && !FirstLine(note).empty() &&
             ProjectIdentity(AnsiString(FirstLine(note))) == ProjectIdentity(projectFile);
  run.HasCopy = ::faccessat(run.Held->Descriptor(), ToOsPath(names.Name).c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
  return run;
}

namespace {

// Copies the files a left run kept in its folder (held, `from`) into the
// folder `to` names: through the descriptor, regular files only.
bool CopyLeftFiles(int from, const AnsiString& to) {
  DIR* listing = ::fdopendir(::openat(from, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return false;
  bool ok = true;
  while (const dirent* e = ::readdir(listing)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const int in = ::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) continue;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(in);
      continue;
    }
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    TReplacingFile out(to + FromOsPath(name), 0600);
    bool copied = out.Stream() != nullptr;
    std::vector<char> buffer(1 << 16);
    while (copied) {
      const ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        copied = n == 0;
        break;
      }
      copied = out.Write(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(in);
    ok = copied && out.Commit() && ok;
  }
  ::closedir(listing);
  return ok;
}

// Writes the note that the open project's working copy holds changes no save
// has reached: the next start offers them back.
bool NoteKeptChanges(const AnsiString& workFolder, const AnsiString& projectFile) {
  const std::string note = projectFile + "\n";
  return ReplaceFileContents(workFolder + kKeptChangesNote, note.data(), note.size()) == TReplaceError::None;
}

// The changes a left run kept, opened as the unsaved changes of
// `projectFile` and put, with their note, into this run's working folder,
// where the next start reads them if this run ends before a save. The copy
// is read from a folder of its own: the left folder may be the fixed
// working folder, which the load empties. A scratch folder, so that a run
// killed meanwhile leaves nothing the next open does not sweep. 0, or why
// not, with nothing loaded.
MessageId RecoverLeftRun(const TLeftRun& run, const AnsiString& projectFile, int options, AnsiString& reason) {
  const TScratchFolder scratch;
  if (scratch.Path().empty()) return kWorkFolderFail;
  const AnsiString staging = scratch.Path() + "/";
  const TWriteFailureWatch writes;
  MessageId result = CopyLeftFiles(run.Held->Descriptor(), staging) ? 0 : kWorkFolderFail;
  const AnsiString copy = staging + ProjectFileNames(projectFile).Name;
  TProjectFileManager* mgr = GetProjectFileManager();
  if (result == 0) result = mgr->LoadRecoveredProject(copy, projectFile, options);
  if (result == 0 && (mgr->WorkFolder.empty() || !CopyFile(copy, mgr->WorkFolder + ProjectFileNames(projectFile).Name, false) ||
                      !NoteKeptChanges(mgr->WorkFolder, projectFile))) {
    reason = GetMessageText(NamedWriteFailure(kWorkFolderFail, writes));
    mgr->CloseProject();
    result = kRecoveryNotKept;
  }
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
  // The file holds every change now: nothing is left to offer back.
  DeleteFile(mgr->WorkFolder + kKeptChangesNote);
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
  // Without the note the next start would take the copy for a crash's, and
  // the hidden start would refuse it: the changes are not kept until it is.
  if (!NoteKeptChanges(mgr->WorkFolder, mgr->ProjectFileName)) {
    LogOpenFilesProblem("Kept changes not noted for the next start: " + mgr->WorkFolder);
    return 15216;
  }
  return 0;
}

bool KeptForRecovery(const AnsiString& projectFile) {
  const TLeftRun run = JudgeLeftRun(projectFile);
  return run.Verdict == TLeftRun::TVerdict::Left && run.Kept;
}

MessageId LoadProjectWithBackup(AnsiString projectFile, int options) {
  TProjectFileManager* mgr = GetProjectFileManager();
  const TProjectFileNames names = ProjectFileNames(projectFile);
  const MessageId r = mgr->LoadProject(projectFile, options);
  if (r != 0) return r;
  const AnsiString work = mgr->WorkFolder;
  if (!work.empty()) CopyFile(projectFile, work + names.Name, false);
  CopyFile(projectFile, names.Backup, false);
  WriteOpenMarker(projectFile);
  return 0;
}

namespace {

// Says why the marker's folder is not taken, and leaves it as it is.
void SayLeftAlone(const TLeftRun& run, const TProjectFileNames& names, const AnsiString& projectFile) {
  switch (run.Verdict) {
    case TLeftRun::TVerdict::Unread:
      ShowMessageWith(kMarkerNotRead, {names.Marker, run.Reason});
      break;
    case TLeftRun::TVerdict::NotOurs:
      ShowMessageWith(kLeftFolderNotOurs, {names.Marker, run.Folder, run.Reason});
      break;
    case TLeftRun::TVerdict::OtherProject:
      ShowMessageWith(kLeftFolderOfAnother, {names.Marker, run.Folder, run.Project, projectFile});
      break;
    default:
      // Gone (a restart cleared the temporary folder): nothing to offer.
      LogOpenFilesProblem("Open marker names a folder that is not there: " + run.Folder);
      break;
  }
}

// The working folders of this project that a crashed run left and no marker
// names any more (the user deleted it to open the project as last saved, as
// the hidden start advises), and those of opens killed before they left
// their marker: what they hold is a copy of a save. Only the
// user's own marked folders, judged as a marker's are, that nobody holds;
// one whose note says it keeps changes stays, whatever the marker says now
// (a marker is a file others may plant beside a shared project).
void RemoveLeftWorkFolders(const AnsiString& projectFile, const AnsiString& named) {
  if (GetAppInfo()->InstallMode != 0) return;
  const AnsiString temp = IncludeTrailingPathDelimiter(GetTempPath());
  const THeldFolder held(temp);
  if (!held.IsOpen()) return;
  DIR* listing = ::fdopendir(::openat(held.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return;
  std::vector<std::string> candidates;
  while (const dirent* e = ::readdir(listing))
    if (std::strncmp(e->d_name, "TAD", 3) == 0) candidates.push_back(e->d_name);
  ::closedir(listing);
  const std::string project = ProjectIdentity(projectFile);
  for (const std::string& name : candidates) {
    const AnsiString folder = temp + FromOsPath(name) + "/";
    if (!named.empty() && ResolvedFolder(folder) == ResolvedFolder(named)) continue;
    THeldFolder::TStop stop = THeldFolder::TStop::None;
    const THeldFolder left = held.Below({FromOsPath(name)}, false, stop);
    struct stat st {};
    std::string mark;
    long owner = 0;
    if (!left.IsOpen() || ::fstat(left.Descriptor(), &st) != 0 || st.st_uid != ::geteuid() ||
        (st.st_mode & 07777) != 0700 || !ReadLeftFile(left.Descriptor(), TProjectFileManager::kWorkFolderMark, mark, 4096) ||
        FirstLine(mark) != TProjectFileManager::kWorkFolderMarkLine ||
        TProjectFileManager::WorkFolderOwnerRuns(left.Descriptor(), owner))
      continue;
    const std::string of = FirstLine(mark.substr(std::min(mark.size(), mark.find('\n') + 1)));
    // A mark that names no project yet is an open's that was ended before
    // its marker was written: whichever project it read, it holds only a
    // copy of that project's file, unless its note says otherwise.
    if (!of.empty() && ProjectIdentity(AnsiString(of)) != project) continue;
    if (::faccessat(left.Descriptor(), kKeptChangesNote, F_OK, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (::flock(left.Descriptor(), LOCK_EX | LOCK_NB) != 0) continue;
    TGroupFiles::DeleteFolderTree(folder);
    LogOpenFilesProblem("Working folder no marker names any more removed: " + folder);
  }
}

}  // namespace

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
  const TLeftRun run = JudgeLeftRun(projectFile);
  if (run.Verdict == TLeftRun::TVerdict::Running) {
    // Its working folder is in use: taking it would lose every save and
    // every change the other run still makes.
    SetMessageParam(0, projectFile, false);
    SetMessageParam(1, run.Owner > 0 ? IntToStr(static_cast<int>(run.Owner)) : AnsiString("?"), false);
    SetMessageParam(2, names.Marker, false);
    return kOpenInAnotherRun;
  }
  RemoveLeftTemporaries(names);
  RemoveLeftWorkFolders(projectFile, run.Verdict == TLeftRun::TVerdict::Left ? run.Folder : AnsiString());
  if (run.Verdict != TLeftRun::TVerdict::Left) {
    if (run.Verdict != TLeftRun::TVerdict::None) SayLeftAlone(run, names, projectFile);
    return LoadProjectWithBackup(projectFile, options);
  }
  // Nobody runs there: the marker is a run's that ended without closing.
  bool recover = true;
  if (run.Kept) {
    SetMessageParam(0, names.BaseName, false);
    // Yes takes them, No lets them go for good; anything else (Cancel,
    // Escape, the box's close, an ending that answers for nobody) opens
    // nothing and keeps them for later.
    const MessageBoxAnswer answer = ShowMessageById(kRecoverKeptChanges, 0);
    if (answer != 0 && answer != -1) return kOpenCancelled;
    recover = answer == 0;
  } else if (!GetAppInfo()->GuiMode) {
    // Without a window nobody can weigh a crash's leftovers: the start
    // stops and says how to go on, before any box could wait for an answer.
    SetMessageParam(0, projectFile, false);
    SetMessageParam(1, names.Marker, false);
    return kMarkerLeftHidden;
  } else {
    SetMessageParam(0, projectFile, false);
    SetMessageParam(1, names.Marker, false);
    const MessageBoxAnswer answer = ShowMessageById(kAskRecoverLeftRun, 0);
    if (answer != 0 && answer != -1) return kOpenCancelled;
    recover = answer == 0;
  }
  if (recover && run.HasCopy) {
    AnsiString reason;
    const MessageId result = RecoverLeftRun(run, projectFile, options, reason);
    if (result == 0) {
      // The left folder goes once the marker names the folder that holds
      // its changes now; until then it is the only copy the next start reads.
      if (WriteOpenMarker(projectFile)) TProjectFileManager::DiscardWorkFolder(run.Folder);
      return 0;
    }
    if (result == kRecoveryNotKept) {
      // Nothing changed: the marker and the left folder stay for the next open.
      ShowMessageWith(kRecoveryNotKept, {names.BaseName, reason, run.Folder});
      return kFailureReported;
    }
    // The left copy does not load: it stays where it is, and the project
    // opens as last saved.
    LogOpenFilesProblem("Left working copy not loaded, the project opens as last saved: " + run.Folder);
    DeleteFile(names.Marker);
    const MessageId loaded = LoadProjectWithBackup(projectFile, options);
    if (loaded == 0) {
      SetMessageParam(0, names.BaseName, false);
      ShowMessageById(kBackupRestored, 0);
    }
    return loaded;
  }
  // No: the user let the run's changes go. A Yes to a folder that holds no
  // copy takes nothing from it, and leaves it unread where it is.
  if (recover)
    LogOpenFilesProblem("Left working folder holds no working copy, the project opens as last saved: " + run.Folder);
  else
    TProjectFileManager::DiscardWorkFolder(run.Folder);
  DeleteFile(names.Marker);
  return LoadProjectWithBackup(projectFile, options);
}
