#include "core/ProjectOpenFiles.h"

#include "core/AppInfo.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/MessageBoxes.h"
#include "core/ProjectFileManager.h"
#include "core/SeenFiles.h"
#include "core/WriteFailures.h"
#include "items/GroupFiles.h"
#include "core/ContentDigest.h"
#include "core/TakenBackCopy.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/HeldSteps.h"
#include "sys/ShellFolders.h"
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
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
constexpr MessageId kAskRecoverUnsavedCopy = 41401;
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
constexpr MessageId kAskSaveOverNewer = 39545;
constexpr MessageId kRecoverMovedKeptChanges = 39546;
constexpr MessageId kAskRecoverMovedLeftRun = 39547;
constexpr MessageId kRecoverOverReplacedFile = 39548;
constexpr MessageId kRecoverMovedOverReplacedFile = 39549;
constexpr MessageId kNoMarkerForNextStart = 39550;
constexpr MessageId kNotOneFolderName = 39590;
constexpr MessageId kMarkedFolderGone = 39840;
constexpr MessageId kAnothersMarkerLeft = 39841;
constexpr MessageId kAnothersMarkerReadOnly = 39842;
constexpr MessageId kHeldFolderGone = 39843;
constexpr MessageId kAnothersStateMarker = 39845;
constexpr MessageId kAnothersStateMarkerReason = 39846;
constexpr MessageId kClosedOnTheWay = 43000;
constexpr MessageId kNewestKeptLost = 43570;
constexpr MessageId kKeptBesideRefused = 43571;
constexpr MessageId kKeptOnlyInWork = 43572;

// One folder's name and a line break: anything longer is no marker of ours.
constexpr std::uint64_t kMarkerLimit = PATH_MAX + 2;
// A running note: the folder, the project and the boot, a line each.
constexpr std::uint64_t kNoteLimit = 2 * kMarkerLimit + 512;


// Beside the working copy; no project file class has this extension, so the
// note never travels into a packed project.
constexpr const char* kKeptChangesNote = "kept-changes.note";
// A line of that note, in a copy of kept changes in the state folder, once
// the start after a restart found that an ending killed on its way was
// keeping newer changes than the copy holds, in the working folder the
// restart took: the copy is offered, and the question says the edits since
// were lost.
constexpr const char* kNewerLostLine = "newer changes lost";
// The line of the kept changes' note with the digest of the file they were
// made over; a note of an earlier run has none.
constexpr const char* kKeptOverDigestLine = "over bytes ";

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
  RemoveEndedRunsLeftovers();
}

// The open project's marker, naming its working folder, and the folder's
// mark, naming the project. A project whose marker cannot be written is
// open read-only: no other program could tell that it is open here, and a
// save of each would drop what the other saved. Said, with the reason.
int WriteStateMarker(const AnsiString& projectFile, const AnsiString& workFolder);
// What the working folder holds against the project's file, as the running
// note says it: only the file's bytes, changes the file does not have
// (recovered, or an ending keeping them), or such changes while a save of
// them is under way, which the file holds once the save's rename is done,
// or while an ending keeps newer ones, whose bytes it noted before they
// reached the folder.
enum TNoteHolds { kNoteTheFile = 0, kNoteChanges = 1, kNoteSaving = 2, kNoteKeeping = 3 };
// `holdsChanges`: one of those; by default as the folder's note says.
// `digest`: of the bytes a save puts at the project's file, or an ending in
// the working copy. `newerCopy`: the folder of kept changes an ending is
// about to fill, named before its first byte, so that a start after a kill
// on the way weighs it.
void WriteRunningNote(const AnsiString& projectFile, const AnsiString& workFolder, int holdsChanges = -1,
                      const std::string& digest = {}, const AnsiString& newerCopy = {});

// The copy, in the user's state folder, of the changes this run recovered,
// for as long as no save has reached them: the working folder they were put
// in lies in the temporary folder, which a restart empties, and a run killed
// before a save would leave them nowhere else. Held (locked) while this run
// lives; the running note names it for the start after a restart.
struct TRecoveredKept {
  // The copy, taken back as every kept change is (TTakenBackCopy): it goes
  // once the changes are settled.
  TTakenBackCopy copy;
  int hold = -1;
  const AnsiString& folder() const { return copy.Copy(); }
  // The left run's folder the recovery could not let go, and the marker
  // beside the project that still names it (the project's folder took no
  // write): both settled once the changes are.
  AnsiString leftFolder, leftMarker, leftBackup;
  // The folder that marker names, when it is not the left folder itself: a
  // working folder a restart took, the left one its run's copy of them.
  AnsiString leftNamed;
  void ForgetLeft() { leftFolder = leftMarker = leftBackup = leftNamed = AnsiString(); }
};
TRecoveredKept& RecoveredKept() {
  static TRecoveredKept kept;
  return kept;
}

// The project's folder takes no marker: the user's state folder does, so
// that the next start still finds this run's working folder (and a second
// program of the user's, that it runs). False when it took none either.
bool MarkInStateFolder(const AnsiString& projectFile, const AnsiString& workFolder) {
  if (workFolder.empty() || GetAppInfo()->InstallMode != 0) return false;
  // The note before the marker, as beside the project.
  WriteRunningNote(projectFile, workFolder);
  if (const int error = WriteStateMarker(projectFile, workFolder)) {
    LogOpenFilesProblem("Open marker not written in the state folder either: " + OsErrorText(error));
    if (error == EEXIST) ShowMessageWith(kAnothersStateMarker, {StateMarkerFile(projectFile)});
    return false;
  }
  return true;
}

bool WriteOpenMarker(const AnsiString& projectFile) {
  TProjectFileManager* mgr = GetProjectFileManager();
  const TProjectFileNames names = ProjectFileNames(projectFile);
  if (GetAppInfo()->InstallMode == 0 && !mgr->WorkFolder.empty()) mgr->MarkWorkFolder(projectFile);
  const std::string line = mgr->WorkFolder + "\r\n";
  // The run's note first: a marker that names the folder before any note
  // tells of it would, once a restart took the folder, lead to nothing, and
  // leave the copy of recovered changes the note names to no start.
  WriteRunningNote(projectFile, mgr->WorkFolder);
  TReplacingFile marker(names.Marker);
  if (marker.Stream() && marker.Write(line.data(), line.size()) && marker.Commit()) return true;
  const int error = marker.OsError() != 0 ? marker.OsError() : EIO;
  LogOpenFilesProblem("Open marker not written: " + names.Marker);
  mgr->ReadOnlyError = error;
  ShowMessageWith(kMarkerNotWritten, {names.Marker, OsErrorText(error)});
  MarkInStateFolder(projectFile, mgr->WorkFolder);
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

// The bytes of the working copy `name` in the held folder `folder`, at most
// the size a project may have; false when there is none.
bool ReadWorkingCopy(int folder, const AnsiString& name, std::string& bytes) {
  return ReadLeftFile(folder, ToOsPath(name).c_str(), bytes, kInputFileLimit);
}

// The first line of a text, without its line break.
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A file's device and inode as the note of kept changes gives them, and
// back: into `version`, when the line has that shape.
std::string FileNumbersText(const TFileIdentity& version) {
  return std::to_string(version.device) + " " + std::to_string(version.inode);
}

void ReadFileNumbers(const std::string& line, TFileIdentity& version) {
  unsigned long long device = 0, inode = 0;
  char end = 0;
  if (std::sscanf(line.c_str(), "%llu %llu%c", &device, &inode, &end) != 2 || inode == 0) return;
  version.device = device;
  version.inode = inode;
}

// The project file as the system knows it, so that two names of one file
// (through a link the user made) are one project, and a copy is another.
std::string ProjectIdentity(const AnsiString& projectFile) {
  const AnsiString full = ExpandFileName(NormalizePathDelimiters(projectFile));
  const std::filesystem::path folder = ResolvedFolder(ExtractFilePath(full));
  return (folder / ToOsPath(ExtractFileName(full))).string();
}

// Whether two names are one project file. A bind mount shows one folder at
// two paths that no link resolves into one: the folder's device and inode,
// which the mount keeps, tell it, where a copy of the folder has its own.
bool SameProjectFile(const AnsiString& a, const AnsiString& b) {
  if (ProjectIdentity(a) == ProjectIdentity(b)) return true;
  const AnsiString fullA = ExpandFileName(NormalizePathDelimiters(a));
  const AnsiString fullB = ExpandFileName(NormalizePathDelimiters(b));
  if (ExtractFileName(fullA) != ExtractFileName(fullB)) return false;
  struct stat folderA {}, folderB {};
  return ::stat(ToOsPath(ExtractFilePath(fullA)).c_str(), &folderA) == 0 &&
         ::stat(ToOsPath(ExtractFilePath(fullB)).c_str(), &folderB) == 0 && folderA.st_dev == folderB.st_dev &&
         folderA.st_ino == folderB.st_ino;
}


}  // namespace

// ---------------------------------------------------------------------------
// The working folder a marker names

namespace {

// Whether nothing stands at `path` any more: the project a working folder
// was made for moved away, or its folder was renamed.
bool ProjectFileGone(const AnsiString& path) {
  struct stat st {};
  return ::lstat(ToOsPath(path).c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// `asThePathIsNow`: the marker beside is read by its path as the system
// sees it now, not through a folder this program holds (one it opened the
// project from, that may have been moved since).
bool MarkedForNextStart(const AnsiString& projectFile, const AnsiString& workFolder, bool asThePathIsNow = false);

// What a marker's text names, for the project `projectFile`: `read` is how
// the reading of the marker went.
TLeftRun JudgeMarkerText(TInputFailure read, int error, const std::string& text, const AnsiString& projectFile) {
  TLeftRun run;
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
      const int error = errno;
      struct stat st {};
      if (!replaceable.empty()) {
        run.Verdict = TLeftRun::TVerdict::NotOurs;
        run.Reason = GetMessageText(kMayBeReplaced);
      } else if (error == EACCES || error == EPERM || ::stat(ToOsPath(parent).c_str(), &st) == 0 || errno == EACCES) {
        // There, as far as this user can tell, behind a folder closed to
        // them: another user's run may still work in it. Nothing there is
        // weighed, taken or called lost.
        run.Verdict = TLeftRun::TVerdict::NotOurs;
        run.Reason = GetMessageText(kClosedOnTheWay);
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
    // Closed to others but to its owner's writing too (a copy or a backup
    // tool's 0500): still the user's alone, given back the mode the program
    // made it with, so that the recovery can take it and clear it after.
    if ((st.st_mode & 07077) == 0 && (st.st_mode & 0700) != 0700 && ::fchmod(folder.Descriptor(), 0700) == 0)
      st.st_mode = (st.st_mode & ~07777) | 0700;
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
  // The project it was made for. Another one that still stands there and
  // still leads to this folder is a copy's original, whose changes these
  // are; one that is gone moved here (the folder renamed or moved, or copied
  // and the original deleted), and its changes are this project's. So is
  // one that stands there again without a marker naming the folder (the old
  // place restored from a checkout or a backup after the move): no start of
  // it would offer them, and left to it they would be offered nowhere.
  AnsiString ownProject = projectFile;
  if (!run.Project.empty() && !SameProjectFile(run.Project, projectFile)) {
    if (!ProjectFileGone(run.Project) && MarkedForNextStart(run.Project, run.Folder, true)) {
      run.Verdict = TLeftRun::TVerdict::OtherProject;
      return run;
    }
    run.MovedFrom = run.Project;
    ownProject = run.Project;
  }
  if (TProjectFileManager::WorkFolderOwnerRuns(run.Held->Descriptor(), run.Owner)) {
    run.Verdict = TLeftRun::TVerdict::Running;
    return run;
  }
  // A few lines at most: the project's file, then the version of it the
  // changes were made over, then that file's numbers on its disk (a note of
  // an older run has none). A note that says more is none.
  std::string note;
  run.Kept = ReadLeftFile(run.Held->Descriptor(), kKeptChangesNote, note, 4096) && !FirstLine(note).empty() &&
             SameProjectFile(AnsiString(FirstLine(note)), ownProject);
  if (run.Kept) {
    run.NewerLost = note.find(std::string("\n") + kNewerLostLine) != std::string::npos;
    const std::string rest = note.substr(note.find('\n') + 1);
    run.KeptOver = TFileIdentity::FromVersionText(FirstLine(rest));
    const std::size_t third = rest.find('\n');
    if (run.KeptOver.known && third != std::string::npos) ReadFileNumbers(FirstLine(rest.substr(third + 1)), run.KeptOver);
    if (const std::size_t at = note.find(std::string("\n") + kKeptOverDigestLine);
        run.KeptOver.known && at != std::string::npos)
      ReadDigestNoteText(FirstLine(note.substr(at + 1 + std::strlen(kKeptOverDigestLine))), run.KeptOver);
  }
  run.HasCopy = ::faccessat(run.Held->Descriptor(), ProjectFileNames(ownProject).OsName.c_str(), F_OK,
                            AT_SYMLINK_NOFOLLOW) == 0;
  return run;
}

// ---- markers in the user's state folder

// Where an ending puts the changes it keeps: the user's state folder. The
// temporary folder the working folder lives in is emptied by a restart, and
// a shutdown ends the program before it restarts the machine.
TOwnFolders OpenKeptChanges(bool make) {
  const AnsiString base = XdgFolder(TXdgFolder::State);
  if (make) ForceDirectories(base);
  return OpenOwnFolders(base, {"orvanta", "kept-changes"}, make);
}

AnsiString KeptChangesRoot() { return XdgFolder(TXdgFolder::State) + "/orvanta/kept-changes/"; }

// Where the marker of a project whose own folder takes none (full, read-only
// at the open) goes: the user's state folder, which only they may change, so
// that the next start finds the run's working folder all the same. Named
// after the project's file and a hash of its whole path, as kept texts are.
TOwnFolders OpenStateMarkers(bool make) {
  const AnsiString base = XdgFolder(TXdgFolder::State);
  if (make) ForceDirectories(base);
  return OpenOwnFolders(base, {"orvanta", "markers"}, make);
}

AnsiString StateMarkerName(const AnsiString& projectFile) {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (const unsigned char c : ProjectIdentity(projectFile)) hash = (hash ^ c) * 1099511628211ull;
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return ProjectFileNames(projectFile).BaseName + "-" + digits + ".tmp";
}

// Every judgement of a left run reads the state folder's marker by this one
// name: made in one place, a rule of the name's system form holds for all.
std::string StateMarkerOsName(const AnsiString& projectFile) { return ToOsPath(StateMarkerName(projectFile)); }

AnsiString StateMarkerPath(const AnsiString& name) { return XdgFolder(TXdgFolder::State) + "/orvanta/markers/" + name; }

// The state folder's marker of `projectFile` judged as a marker beside it
// is. One named after the project's file at another path, whose folder was
// made for a project that is gone and kept changes over this very version of
// the file, is the marker of this project moved.
// A marker judged while its run closes: the run lets its folder go (the
// lock given back, the folder half removed) right after the marker, so
// what the folder showed in between (held by nobody named, unmarked, gone,
// left) is no run's state. A verdict stands once the marker still reads as
// it did; a run that holds its folder keeps its marker, and stays refused.
template <class TRead>
TLeftRun JudgeSteadyMarker(TRead read, const AnsiString& projectFile) {
  TLeftRun run;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string text, again;
    int error = 0, errorAgain = 0;
    const TInputFailure first = read(text, error);
    run = JudgeMarkerText(first, error, text, projectFile);
    if (run.Verdict == TLeftRun::TVerdict::None) break;
    if (read(again, errorAgain) == first && again == text) break;
  }
  return run;
}

TLeftRun JudgeStateMarker(const AnsiString& projectFile) {
  const TOwnFolders markers = OpenStateMarkers(false);
  if (!markers.folder.IsOpen()) return {};
  const auto judge = [&](const AnsiString& name) {
    TLeftRun run = JudgeSteadyMarker(
        [&](std::string& text, int& error) {
          const bool read = ReadLeftFile(markers.folder.Descriptor(), ToOsPath(name).c_str(), text, kMarkerLimit);
          error = read ? 0 : errno;
          return read ? TInputFailure::None : error == ENOENT ? TInputFailure::Missing : TInputFailure::Unreadable;
        },
        projectFile);
    run.Marker = StateMarkerPath(name);
    run.InStateFolder = true;
    return run;
  };
  const AnsiString own = StateMarkerName(projectFile);
  TLeftRun run = judge(own);
  if (run.Verdict != TLeftRun::TVerdict::None) return run;
  const int listing = ::dup(markers.folder.Descriptor());
  DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0) ::close(listing);
    return run;
  }
  std::vector<AnsiString> names;
  const AnsiString stem = ProjectFileNames(projectFile).BaseName + "-";
  while (const dirent* e = ::readdir(dir)) {
    const AnsiString name = OsPathOrNothing(e->d_name);
    if (!name.empty() && name != own && name.size() == stem.size() + 20 && name.compare(0, stem.size(), stem) == 0)
      names.push_back(name);
  }
  ::closedir(dir);
  // Nothing moved with the project tells its state folder's marker from
  // another project's of the same name whose folder the user deleted: only
  // kept changes made over exactly this file's version (a move and cp -a
  // keep its time and size) are its own.
  const TFileIdentity now = TFileIdentity::Of(projectFile);
  for (const AnsiString& name : names) {
    TLeftRun moved = judge(name);
    if (moved.Verdict == TLeftRun::TVerdict::Left && !moved.MovedFrom.empty() && moved.Kept &&
        now.SameVersion(moved.KeptOver))
      return moved;
  }
  return run;
}

// The left run's folder the open under way asked about (Yes or No): a state
// folder's marker naming it is that open's to write over.
AnsiString gAnsweredFolder;

// Whether this run may write over the state folder's marker `name` of
// `projectFile`: none there, or it names this run's working folder, the
// folder the open's question was about, or a run of the user's that ended
// with nothing kept. On a home two machines share, or beside a second
// program, it may be the only way to another run's changes or show that
// run: a folder not here (another machine's), a run still holding its
// folder, kept changes, or a text that names no folder stay.
bool StateMarkerReplaceable(const TOwnFolders& markers, const std::string& name, const AnsiString& projectFile) {
  std::string text;
  if (!ReadLeftFile(markers.folder.Descriptor(), name.c_str(), text, kMarkerLimit)) return errno == ENOENT;
  const std::string line = FirstLine(text);
  if (!line.empty()) {
    const std::filesystem::path folder = ResolvedFolder(IncludeTrailingPathDelimiter(AnsiString(line)));
    const AnsiString& own = GetProjectFileManager()->WorkFolder;
    if (!own.empty() && folder == ResolvedFolder(own)) return true;
    if (!gAnsweredFolder.empty() && folder == ResolvedFolder(gAnsweredFolder)) return true;
  }
  const TLeftRun run = JudgeMarkerText(TInputFailure::None, 0, text, projectFile);
  return run.Verdict == TLeftRun::TVerdict::Left && !run.Kept;
}

// Why a state folder's marker was not written, for the user: EEXIST is the
// refusal above, no failure of the system's.
AnsiString StateMarkerErrorText(int error) {
  return error == EEXIST ? GetMessageText(kAnothersStateMarkerReason) : OsErrorText(error);
}

// 0, or the errno of the failed write (EEXIST: another run's marker stands there).
int WriteStateMarker(const AnsiString& projectFile, const AnsiString& workFolder) {
  const TOwnFolders markers = OpenStateMarkers(true);
  if (!markers.folder.IsOpen()) return markers.error != 0 ? markers.error : EACCES;
  if (!StateMarkerReplaceable(markers, StateMarkerOsName(projectFile), projectFile)) {
    LogOpenFilesProblem("Another run's marker in the state folder left as it is: " +
                        StateMarkerPath(StateMarkerName(projectFile)));
    return EEXIST;
  }
  const std::string line = workFolder + "\r\n";
  TReplacingFileAt marker(markers.folder, StateMarkerName(projectFile), 0600);
  if (marker.Write(line.data(), line.size()) && marker.Commit(true)) return 0;
  return marker.OsError() != 0 ? marker.OsError() : EIO;
}

// The state marker named `marker` goes, when it names `workFolder`.
void DeleteStateMarker(const AnsiString& marker, const AnsiString& workFolder) {
  const TOwnFolders markers = OpenStateMarkers(false);
  if (!markers.folder.IsOpen() || ExtractFilePath(marker) != StateMarkerPath("")) return;
  const std::string name = ToOsPath(ExtractFileName(marker));
  std::string text;
  if (!ReadLeftFile(markers.folder.Descriptor(), name.c_str(), text, kMarkerLimit)) return;
  if (ResolvedFolder(IncludeTrailingPathDelimiter(AnsiString(FirstLine(text)))) != ResolvedFolder(workFolder)) return;
  ::unlinkat(markers.folder.Descriptor(), name.c_str(), 0);
}

// A run's word, in the user's state folder, that it has the project open,
// naming its working folder as the marker does. The marker beside the
// project is deleted by hand now and then, and a second program of the
// user's whose TMPDIR is another (a terminal set up otherwise, a session of
// its own) would not find this run's folder among its own: it finds it
// here. Only ever read for a run that still holds the folder; the next
// start never takes changes from it, so one left by a kill is harmless, and
// the next open of the project writes it over.
TOwnFolders OpenRunningNotes(bool make) {
  const AnsiString base = XdgFolder(TXdgFolder::State);
  if (make) ForceDirectories(base);
  return OpenOwnFolders(base, {"orvanta", "running"}, make);
}

// A token of the user's runtime folder (else of the temporary folder),
// made by the first start that finds none: a restart empties both, and the
// start after it makes another. Empty when neither is the user's own.
std::string RuntimeToken() {
  const AnsiString runtime = XdgFolder(TXdgFolder::Runtime);
  const TOwnFolders own = runtime.empty()
                              ? OpenOwnFolders(GetTempPath(), {"orvanta-" + std::to_string(::getuid())}, true)
                              : OpenOwnFolders(runtime, {"orvanta"}, true);
  if (!own.folder.IsOpen()) return {};
  constexpr const char* kTokenFile = "boot-token";
  std::string token;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (ReadLeftFile(own.folder.Descriptor(), kTokenFile, token, 256) && !FirstLine(token).empty())
      return FirstLine(token);
    std::random_device random;
    char made[40];
    std::snprintf(made, sizeof made, "%08x%08x%08x%08x", random(), random(), random(), random());
    // Never over another start's: the one that came first is the token.
    TReplacingFileAt file(own.folder, kTokenFile, 0600);
    const std::string line = std::string(made) + "\n";
    if (file.Write(line.data(), line.size())) file.Commit(false, false);
  }
  return {};
}

// The machine and its boot a run works in, as one line: a working folder
// in the temporary folder does not outlive that boot. A restart is told by
// the system's boot (or the one the environment gives, as a test's restart
// does) and by the runtime folder emptied.
std::string ThisBoot() {
  char host[256] = "";
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  std::string boot;
  if (const char* given = std::getenv("ORVANTA_BOOT_ID"); given && *given) {
    boot = given;
  } else {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::getline(in, boot);
  }
  if (!host[0] || boot.empty()) return {};
  return std::string(host) + " " + boot + " " + RuntimeToken();
}

std::string NotedKeptCopy(const std::string& note);
bool NotedCopyMarked(const std::string& note);
std::string NoteLine(const std::string& text, int n);

// The note of another run that this run's note is about to replace (both
// are named after the project) may be the only road left to changes that
// run recovered and kept in the state folder: a copy no marker names yet,
// whose working folder a restart took. It is set aside under a name of its
// own, where every start still weighs it, unless this run holds that copy
// now, or the open under way asked about that run.
void SetAsideNoteOfKeptCopy(const TOwnFolders& notes, const AnsiString& name, const AnsiString& workFolder) {
  const std::string os = ToOsPath(name);
  std::string text;
  if (!ReadLeftFile(notes.folder.Descriptor(), os.c_str(), text, kNoteLimit)) return;
  const std::string folder = FirstLine(text);
  if (folder.empty()) return;
  const std::filesystem::path noted = ResolvedFolder(IncludeTrailingPathDelimiter(AnsiString(folder)));
  if (noted == ResolvedFolder(workFolder)) return;
  const std::string kept = NotedKeptCopy(text);
  if (kept.empty() || NotedCopyMarked(text)) return;
  const std::filesystem::path copy = ResolvedFolder(IncludeTrailingPathDelimiter(AnsiString(kept)));
  for (const AnsiString& ours : {RecoveredKept().folder(), gAnsweredFolder})
    if (!ours.empty() && (ResolvedFolder(ours) == copy || ResolvedFolder(ours) == noted)) return;
  const AnsiString aside = name.substr(0, name.size() - 4) + "-" +
                           ExtractFileName(ExcludeTrailingPathDelimiter(AnsiString(folder))) + ".tmp";
  if (::renameat(notes.folder.Descriptor(), os.c_str(), notes.folder.Descriptor(), ToOsPath(aside).c_str()) == 0)
    LogOpenFilesProblem("Note of a run whose recovered changes no marker names set aside: " + aside);
}

constexpr const char* kHoldsChanges = "changes";
constexpr const char* kHoldsTheFile = "the file";
constexpr const char* kHoldsSaving = "saving";
constexpr const char* kHoldsKeeping = "keeping";

void WriteRunningNote(const AnsiString& projectFile, const AnsiString& workFolder, int holdsChanges,
                      const std::string& digest, const AnsiString& newerCopy) {
  if (workFolder.empty() || GetAppInfo()->InstallMode != 0) return;
  const TOwnFolders notes = OpenRunningNotes(true);
  if (!notes.folder.IsOpen()) return;
  if (holdsChanges < 0)
    holdsChanges = ::access(ToOsPath(IncludeTrailingPathDelimiter(workFolder) + kKeptChangesNote).c_str(), F_OK) == 0;
  // The folder first, as a marker names it; then the project, the boot and
  // whether the folder holds more than the file, so that a start after a
  // power cut can tell this run's marker for one whose folder went with the
  // boot and held nothing the file does not. Then the copy of recovered
  // changes that outlives the boot, and during a save the version of the
  // file it writes over and, once they are made, the digest of the bytes it
  // puts there: a start after a kill tells by them whether the save landed.
  // During an ending, the digest of the newer changes it keeps: a start
  // after a kill tells by it whether the copy it offers holds them.
  const TRecoveredKept& kept = RecoveredKept();
  const bool thisRun = workFolder == GetProjectFileManager()->WorkFolder;
  const std::string keptCopy = thisRun && holdsChanges != kNoteTheFile ? std::string(kept.folder()) : std::string();
  const char* holds = holdsChanges == kNoteSaving    ? kHoldsSaving
                      : holdsChanges == kNoteKeeping ? kHoldsKeeping
                      : holdsChanges                 ? kHoldsChanges
                                                     : kHoldsTheFile;
  std::string line = workFolder + "\r\n" + ProjectIdentity(projectFile) + "\r\n" + ThisBoot() + "\r\n" + holds +
                     "\r\n" + keptCopy + "\r\n";
  if (holdsChanges == kNoteSaving) {
    const TFileIdentity over = TFileIdentity::Of(projectFile);
    line += over.VersionText() + " " + FileNumbersText(over) + "\r\n" + digest + "\r\n";
  } else if (!digest.empty() || !newerCopy.empty()) {
    line += "\r\n" + digest + "\r\n";
  }
  if (!newerCopy.empty()) line += newerCopy + "\r\n";
  SetAsideNoteOfKeptCopy(notes, StateMarkerName(projectFile), workFolder);
  TReplacingFileAt note(notes.folder, StateMarkerName(projectFile), 0600);
  if (note.Write(line.data(), line.size()) && note.Commit()) return;
  LogOpenFilesProblem("Open project not noted in the state folder: " + workFolder);
  // A note that still says the folder holds only the file's copy, once it
  // holds more (the state folder full as an ending keeps the changes there)
  // would have the start after a restart, which takes the folder, settle
  // its marker and say nothing of the changes lost with it. Without the
  // note, that start says they were lost. One that names a copy of kept
  // changes stays: it is the way to them.
  if (holdsChanges == kNoteTheFile) return;
  std::string old;
  const std::string os = ToOsPath(StateMarkerName(projectFile));
  if (ReadLeftFile(notes.folder.Descriptor(), os.c_str(), old, kNoteLimit) &&
      ResolvedFolder(IncludeTrailingPathDelimiter(AnsiString(FirstLine(old)))) == ResolvedFolder(workFolder) &&
      NoteLine(old, 3) == kHoldsTheFile && NoteLine(old, 4).empty() && NoteLine(old, 7).empty() &&
      ::unlinkat(notes.folder.Descriptor(), os.c_str(), 0) == 0)
    LogOpenFilesProblem("Note that the folder held only the file's copy removed: " + workFolder);
}

// Whether the working folder a run's note names is gone: nothing stands at
// its name, or what stands there is no working folder of the user's own (a
// folder or a link another user made in the shared temporary folder once a
// restart emptied it, a file, a folder of the user's without the program's
// mark). The note is the user's own word that the run worked there, in a
// folder of theirs it made and marked: whatever else has that name is not
// it, and must not stand between the run's kept changes and their next
// start. So is one below a folder on the way that is none of the user's any
// more (another user's folder, closed to the user, or link at the name of a
// temporary folder of the run's session that a restart took whole), unless
// the name still leads to a marked working folder of the user's. False while
// a running program of the user's holds an unmarked folder there: there the
// run may still work.
bool RunsFolderGone(const std::string& folder) {
  const AnsiString path = ExcludeTrailingPathDelimiter(AnsiString(folder));
  const AnsiString parent = ExtractFilePath(path), name = ExtractFileName(path);
  if (parent.empty() || name.empty()) return false;
  const auto marked = [](int fd) {
    struct stat st {};
    std::string mark;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           ReadLeftFile(fd, TProjectFileManager::kWorkFolderMark, mark, 4096) &&
           FirstLine(mark) == TProjectFileManager::kWorkFolderMarkLine;
  };
  THeldFolder::TWalk walk;
  const THeldFolder above(parent, walk);
  if (!above.IsOpen()) {
    if (walk.Replaceable.empty() && (walk.Error == ENOENT || walk.Error == ENOTDIR)) return true;
    // Whatever stands on the way now, the run's folder is there only if the
    // name still reaches it.
    const int fd = ::open(ToOsPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EPERM || errno == ELOOP;
    const bool ours = marked(fd);
    ::close(fd);
    return !ours;
  }
  const std::string os = ToOsPath(name);
  struct stat st {};
  if (::fstatat(above.Descriptor(), os.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return true;
  const int fd = ::openat(above.Descriptor(), os.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ours = marked(fd);
  const bool unheld = ours || ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  ::close(fd);
  return !ours && unheld;
}

void DeleteRunningNote(const AnsiString& projectFile, const AnsiString& workFolder) {
  const TOwnFolders notes = OpenRunningNotes(false);
  if (!notes.folder.IsOpen() || workFolder.empty()) return;
  const std::string name = StateMarkerOsName(projectFile);
  std::string text;
  if (!ReadLeftFile(notes.folder.Descriptor(), name.c_str(), text, kNoteLimit)) return;
  if (ResolvedFolder(IncludeTrailingPathDelimiter(AnsiString(FirstLine(text)))) != ResolvedFolder(workFolder)) return;
  ::unlinkat(notes.folder.Descriptor(), name.c_str(), 0);
}

// The names of the plain files (or entries of unknown kind) directly in a
// held folder, read through its descriptor.
std::vector<std::string> FilesIn(const THeldFolder& folder) {
  std::vector<std::string> names;
  const int listing = ::dup(folder.Descriptor());
  DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0) ::close(listing);
    return names;
  }
  ::rewinddir(dir);
  while (const dirent* e = ::readdir(dir))
    if ((e->d_type == DT_REG || e->d_type == DT_UNKNOWN) && std::strcmp(e->d_name, ".") != 0 &&
        std::strcmp(e->d_name, "..") != 0)
      names.push_back(e->d_name);
  ::closedir(dir);
  return names;
}

// The running notes in their folder: a note is whole once its write renamed
// it there; the temporary of a write a kill cut short ("<note>.XXXXXX~")
// says nothing.
std::vector<std::string> NotesIn(const THeldFolder& folder) {
  std::vector<std::string> names = FilesIn(folder);
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !n.empty() && n.back() == '~'; }),
              names.end());
  return names;
}

// The line after the first `n` of a note.
std::string NoteLine(const std::string& text, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n && at != std::string::npos; ++i) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos || at >= text.size() ? std::string() : FirstLine(text.substr(at));
}

// Whether the marker at `marker` (below `folder`, or by its path with
// AT_FDCWD) names `workFolder`.
bool MarkerNames(int folder, const std::string& marker, const std::string& workFolder) {
  std::string text;
  return ReadLeftFile(folder, marker.c_str(), text, kMarkerLimit) && FirstLine(text) == workFolder;
}

// Whether the marker at the path `marker` names `folder`, however either
// spells its last delimiter.
bool MarkerNamesFolder(const AnsiString& marker, const AnsiString& folder) {
  std::string text;
  return !folder.empty() && ReadLeftFile(AT_FDCWD, ToOsPath(marker).c_str(), text, kMarkerLimit) &&
         !FirstLine(text).empty() &&
         ResolvedFolder(IncludeTrailingPathDelimiter(AnsiString(FirstLine(text)))) ==
             ResolvedFolder(IncludeTrailingPathDelimiter(folder));
}

// ---- markers whose folder was settled

// A marker the program could not remove (its project's folder read-only,
// for one) may outlive the folder it names: the recovered changes it led to
// were saved, written elsewhere by a Save As, let go by a No, or taken by a
// newer copy. Gone then, the folder would read as changes lost with it. A
// record in the user's state folder, named after that folder, says it was
// settled: the marker then leads to nothing and is removed as soon as it
// can be.
TOwnFolders OpenSettledFolders(bool make) {
  const AnsiString base = XdgFolder(TXdgFolder::State);
  if (make) ForceDirectories(base);
  return OpenOwnFolders(base, {"orvanta", "settled"}, make);
}

std::string SettledRecordName(const AnsiString& folder) {
  return ToOsPath(ExtractFileName(ExcludeTrailingPathDelimiter(folder)));
}

// The marker at `marker` names `folder`, whose changes were settled: it
// goes, and the backup that went with it; when it cannot, the folder is
// recorded as settled. Nothing is done to a marker that names anything else.
void SettleMarker(const AnsiString& marker, const AnsiString& backup, const AnsiString& folder) {
  if (marker.empty() || GetAppInfo()->InstallMode != 0) return;
  if (folder.empty()) {
    std::string text;
    if (!ReadLeftFile(AT_FDCWD, ToOsPath(marker).c_str(), text, kMarkerLimit) || FirstLine(text).empty()) {
      DeleteFile(marker);
      return;
    }
    SettleMarker(marker, backup, AnsiString(FirstLine(text)));
    return;
  }
  const std::string named = ToOsPath(ExcludeTrailingPathDelimiter(folder));
  const auto names = [&] { return MarkerNamesFolder(marker, folder); };
  if (!names()) return;
  if (DeleteFile(marker) || !names()) {
    if (!backup.empty()) DeleteFile(backup);
    return;
  }
  const TOwnFolders settled = OpenSettledFolders(true);
  const std::string line = named + "/\r\n" + std::string(marker) + "\r\n" + std::string(backup) + "\r\n";
  TReplacingFileAt record(settled.folder, ExtractFileName(ExcludeTrailingPathDelimiter(folder)), 0600);
  if (!settled.folder.IsOpen() || !record.Write(line.data(), line.size()) || !record.Commit(true))
    LogOpenFilesProblem("Marker of settled changes not removed nor recorded: " + marker);
  else
    LogOpenFilesProblem("Marker of settled changes not removable, recorded as settled: " + marker);
}

// Whether `folder`, which a marker names and which is not here, was settled
// by a run of the user's.
bool SettledFolder(const AnsiString& folder) {
  const TOwnFolders settled = OpenSettledFolders(false);
  std::string text;
  return settled.folder.IsOpen() && !folder.empty() &&
         ReadLeftFile(settled.folder.Descriptor(), SettledRecordName(folder).c_str(), text, kNoteLimit) &&
         ResolvedFolder(IncludeTrailingPathDelimiter(AnsiString(FirstLine(text)))) == ResolvedFolder(folder);
}

// The markers of settled folders that can go now go; a record whose marker
// names its folder no more goes too.
void RemoveSettledMarkers() {
  const TOwnFolders settled = OpenSettledFolders(false);
  if (!settled.folder.IsOpen()) return;
  for (const std::string& name : FilesIn(settled.folder)) {
    std::string text;
    if (!ReadLeftFile(settled.folder.Descriptor(), name.c_str(), text, kNoteLimit)) continue;
    const std::string folder = FirstLine(text), marker = NoteLine(text, 1), backup = NoteLine(text, 2);
    const bool named = !marker.empty() && MarkerNamesFolder(AnsiString(marker), AnsiString(folder));
    if (named && !DeleteFile(AnsiString(marker))) continue;
    if (named && !backup.empty()) DeleteFile(AnsiString(backup));
    ::unlinkat(settled.folder.Descriptor(), name.c_str(), 0);
  }
}

// Whether the marker of the note's project (beside it, or the state
// folder's) still names the note's folder.
bool MarkedByNote(const std::string& note) {
  const std::string folder = FirstLine(note), project = NoteLine(note, 1);
  if (project.empty()) return false;
  const AnsiString projectFile(project);
  if (MarkerNames(AT_FDCWD, ProjectFileNames(projectFile).OsMarker, folder)) return true;
  const TOwnFolders markers = OpenStateMarkers(false);
  return markers.folder.IsOpen() && MarkerNames(markers.folder.Descriptor(), StateMarkerOsName(projectFile), folder);
}

// The digest of the file's bytes as they stand, hexadecimal; empty when
// they cannot be read.
std::string FileDigestHex(const AnsiString& file) {
  std::string bytes;
  int error = 0;
  if (ReadOsInputFile(ToOsPath(file), bytes, error, kInputFileLimit) != TInputFailure::None) return {};
  return DigestHex(ContentDigest(bytes));
}

// Whether the note is of a run killed during a save that landed: the
// project's file holds exactly the bytes that save wrote. A save of kept
// changes (`saving`), or of a run whose working folder held only the file's
// copy (`the file`), which the save refreshes only after the file is
// written. A time says nothing of whose write stands there (a pull or a
// restore a minute after the kill): a file of other bytes, or a save killed
// before its bytes were made, leaves the kept changes to be offered.
bool SaveOfNoteDone(const std::string& note) {
  if (NoteLine(note, 3) != kHoldsSaving && NoteLine(note, 3) != kHoldsTheFile) return false;
  const std::string project = NoteLine(note, 1), saved = NoteLine(note, 6);
  if (project.empty() || saved.size() != 64) return false;
  return FileDigestHex(AnsiString(project)) == saved;
}

// Whether `path` is a folder of kept changes of the user's own, in the state
// folder, that holds them whole: its note, written last, names `project`,
// and its working copy is there.
bool WholeKeptCopy(const std::string& path, const std::string& project) {
  if (path.empty() || project.empty() || !FolderIsInside(AnsiString(path), KeptChangesRoot())) return false;
  const int fd = ::open(ToOsPath(ExcludeTrailingPathDelimiter(AnsiString(path))).c_str(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  std::string note;
  const bool whole = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
                     ReadLeftFile(fd, kKeptChangesNote, note, 4096) &&
                     SameProjectFile(AnsiString(FirstLine(note)), AnsiString(project)) &&
                     ::faccessat(fd, ProjectFileNames(AnsiString(project)).OsName.c_str(), F_OK,
                                 AT_SYMLINK_NOFOLLOW) == 0;
  ::close(fd);
  return whole;
}

bool DiscardUnheldKeptFolder(const AnsiString& path);

// The copy in the state folder of changes the note's run recovered and no
// save reached, when it still stands; empty otherwise. Only a run of this
// machine's: on a home two machines share, another's working folder is not
// here and its run may work on.
std::string NotedKeptCopy(const std::string& note) {
  const std::string project = NoteLine(note, 1), boot = NoteLine(note, 2), kept = NoteLine(note, 4);
  const std::string holds = NoteLine(note, 3), now = ThisBoot(), newer = NoteLine(note, 7);
  if (project.empty() || (kept.empty() && newer.empty()) ||
      (holds != kHoldsChanges && holds != kHoldsKeeping && (holds != kHoldsSaving || SaveOfNoteDone(note))))
    return {};
  if (boot.empty() || now.empty() || boot.substr(0, boot.find(' ')) != now.substr(0, now.find(' '))) return {};
  // The copy an ending was writing holds the newest changes once it is
  // whole; until then the older one stands for them.
  if (WholeKeptCopy(newer, project)) return newer;
  struct stat st {};
  if (kept.empty() || !FolderIsInside(AnsiString(kept), KeptChangesRoot()) ||
      ::lstat(ToOsPath(AnsiString(kept)).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return {};
  return kept;
}

// The older copy a note names, once the newer one is whole and a marker
// leads to it: the newer holds all it held, and more. Unless a run holds it.
void DropOlderNotedCopy(const std::string& note) {
  const std::string project = NoteLine(note, 1), kept = NoteLine(note, 4), newer = NoteLine(note, 7);
  if (kept.empty() || newer.empty() || ResolvedFolder(AnsiString(kept)) == ResolvedFolder(AnsiString(newer)) ||
      !FolderIsInside(AnsiString(kept), KeptChangesRoot()) || !WholeKeptCopy(newer, project))
    return;
  const AnsiString projectFile(project);
  const TOwnFolders markers = OpenStateMarkers(false);
  std::string text;
  const bool marked = MarkerNamesFolder(ProjectFileNames(projectFile).Marker, AnsiString(newer)) ||
                      (markers.folder.IsOpen() &&
                       ReadLeftFile(markers.folder.Descriptor(), StateMarkerOsName(projectFile).c_str(), text,
                                    kMarkerLimit) &&
                       ResolvedFolder(IncludeTrailingPathDelimiter(AnsiString(FirstLine(text)))) ==
                           ResolvedFolder(IncludeTrailingPathDelimiter(AnsiString(newer))));
  if (marked && DiscardUnheldKeptFolder(AnsiString(kept)))
    LogOpenFilesProblem("Older copy of kept changes a newer one stands for removed: " + AnsiString(kept));
}

// The changes the note's run recovered, kept in the state folder, when its
// working folder is gone (a restart emptied the temporary folder) before a
// save reached them: the marker that named that folder names their copy
// now, so that the next open offers them: the one beside the project, or
// the state folder's. False when none could be (the project moved since,
// its folder read-only now): the note then stays, and leads the open to the
// copy through the marker as it stands (KeptCopyNotedFor).
bool PointMarkerAtKeptCopy(const std::string& note) {
  const std::string folder = FirstLine(note), project = NoteLine(note, 1), kept = NotedKeptCopy(note);
  if (kept.empty()) return false;
  const AnsiString projectFile(project);
  const std::string line = kept + "\r\n";
  const TProjectFileNames names = ProjectFileNames(projectFile);
  const bool beside = MarkerNames(AT_FDCWD, names.OsMarker, folder);
  if (beside) {
    TReplacingFile marker(names.Marker);
    const bool pointed = marker.Stream() && marker.Write(line.data(), line.size()) && marker.Commit(true);
    if (pointed) {
      LogOpenFilesProblem("Marker of recovered changes whose working folder is gone names their kept copy: " +
                          names.Marker);
      DropOlderNotedCopy(note);
    }
    return pointed;
  }
  const TOwnFolders markers = OpenStateMarkers(false);
  const std::string name = StateMarkerOsName(projectFile);
  if (!markers.folder.IsOpen() || !MarkerNames(markers.folder.Descriptor(), name, folder)) return false;
  TReplacingFileAt marker(markers.folder, StateMarkerName(projectFile), 0600);
  if (!marker.Write(line.data(), line.size()) || !marker.Commit(true)) return false;
  LogOpenFilesProblem("State marker of recovered changes whose working folder is gone names their kept copy: " +
                      StateMarkerPath(StateMarkerName(projectFile)));
  DropOlderNotedCopy(note);
  return true;
}

// The copy in the state folder of the recovered changes the gone working
// folder `folder` held, as the note of its run names it; empty without one.
std::string KeptCopyNotedFor(const AnsiString& folder) {
  const TOwnFolders notes = OpenRunningNotes(false);
  if (!notes.folder.IsOpen() || folder.empty()) return {};
  const std::filesystem::path named = ResolvedFolder(folder);
  for (const std::string& name : NotesIn(notes.folder)) {
    std::string text;
    if (!ReadLeftFile(notes.folder.Descriptor(), name.c_str(), text, kNoteLimit) || FirstLine(text).empty() ||
        ResolvedFolder(IncludeTrailingPathDelimiter(AnsiString(FirstLine(text)))) != named)
      continue;
    if (const std::string kept = NotedKeptCopy(text); !kept.empty()) return kept;
  }
  return {};
}

// A run of this machine that an earlier boot ended (a power cut, a reset)
// while its working folder held only a copy of the project's file (opened
// or saved since, nothing recovered or kept there): the folder went with
// the temporary folder, and nothing was lost with it. Its marker and backup
// beside the project (or its marker in the state folder) go, so that no
// start says changes were lost. Another machine's stays for the open to
// weigh and say. True when the note is to stay all the same: no marker of
// it was found, and its project's file is gone from the path it names (its
// folder moved, the marker with it): the open of the moved project (the
// project `opening`) finds its marker by the note.
bool ClearMarkerOfEndedBoot(const std::string& note, const AnsiString& opening) {
  const std::string folder = FirstLine(note), project = NoteLine(note, 1), boot = NoteLine(note, 2);
  const std::string now = ThisBoot();
  if (project.empty() || boot.empty() || now.empty() || boot == now) return false;
  if (NoteLine(note, 3) != kHoldsTheFile && !SaveOfNoteDone(note)) return false;
  if (boot.substr(0, boot.find(' ')) != now.substr(0, now.find(' '))) return false;
  const AnsiString projectFile(project);
  bool found = false;
  for (const AnsiString& of : {projectFile, opening}) {
    if (of.empty()) continue;
    const TProjectFileNames names = ProjectFileNames(of);
    if (MarkerNames(AT_FDCWD, names.OsMarker, folder)) {
      found = true;
      SettleMarker(names.Marker, names.Backup, AnsiString(folder));
      LogOpenFilesProblem("Marker of a run an earlier boot ended after its last save settled: " + names.Marker);
    }
  }
  const TOwnFolders markers = OpenStateMarkers(false);
  const std::string name = StateMarkerOsName(projectFile);
  if (markers.folder.IsOpen() && MarkerNames(markers.folder.Descriptor(), name, folder)) {
    found = true;
    ::unlinkat(markers.folder.Descriptor(), name.c_str(), 0);
  }
  // The copy of recovered changes the save reached: nothing to offer any
  // more, unless a run holds it.
  const std::string kept = NoteLine(note, 4);
  if (!kept.empty() && FolderIsInside(AnsiString(kept), KeptChangesRoot())) {
    const int fd = ::open(ToOsPath(AnsiString(kept)).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      DeleteFile(IncludeTrailingPathDelimiter(AnsiString(kept)) + kKeptChangesNote);
      TProjectFileManager::DiscardWorkFolder(AnsiString(kept));
    }
    if (fd >= 0) ::close(fd);
  }
  return !found && ProjectFileGone(projectFile);
}

// Whether the note's run was killed while its ending kept newer changes
// than the working copy `copy` holds: the ending noted their digest before
// their bytes reached the working folder, and `copy`'s bytes are others.
bool KeptNewerThan(const std::string& note, const AnsiString& copy) {
  const std::string digest = NoteLine(note, 6);
  return NoteLine(note, 3) == kHoldsKeeping && digest.size() == 64 && FileDigestHex(copy) != digest;
}

// The note's run was killed while its ending kept newer changes, and a
// restart took the working folder that held them: the copy in the state
// folder that is left to offer is older than they are, and its note says
// that the edits since were lost, for as long as it is offered.
void NoteNewerCopyLost(const std::string& note) {
  const std::string project = NoteLine(note, 1), kept = NotedKeptCopy(note);
  if (kept.empty() || project.empty() ||
      !KeptNewerThan(note, IncludeTrailingPathDelimiter(AnsiString(kept)) + ProjectFileNames(AnsiString(project)).Name))
    return;
  const AnsiString file = IncludeTrailingPathDelimiter(AnsiString(kept)) + kKeptChangesNote;
  std::string text;
  if (!ReadLeftFile(AT_FDCWD, ToOsPath(file).c_str(), text, 4096) ||
      text.find(std::string("\n") + kNewerLostLine) != std::string::npos)
    return;
  if (!text.empty() && text.back() != '\n') text += "\n";
  text += std::string(kNewerLostLine) + "\n";
  if (ReplaceFileContents(file, text.data(), text.size()) != TReplaceError::None)
    LogOpenFilesProblem("Kept changes whose newer copy was lost not noted so: " + file);
}

// Whether a marker of the note's project (beside it, or the state folder's)
// names the copy of kept changes the note leads to.
bool NotedCopyMarked(const std::string& note) {
  const std::string kept = NotedKeptCopy(note);
  if (kept.empty()) return false;
  const AnsiString projectFile(NoteLine(note, 1));
  if (MarkerNamesFolder(ProjectFileNames(projectFile).Marker, AnsiString(kept))) return true;
  const TOwnFolders markers = OpenStateMarkers(false);
  std::string text;
  return markers.folder.IsOpen() &&
         ReadLeftFile(markers.folder.Descriptor(), StateMarkerOsName(projectFile).c_str(), text, kMarkerLimit) &&
         ResolvedFolder(IncludeTrailingPathDelimiter(AnsiString(FirstLine(text)))) ==
             ResolvedFolder(IncludeTrailingPathDelimiter(AnsiString(kept)));
}

// Notes of runs that ended without a close (killed, or a project another
// program never opened again) go: each names a folder that is gone or that
// no run holds any more. A run still holding its folder keeps its note.
// `opening`: the project an open is about to judge, which may be a note's
// project moved since, its marker with it.
void RemoveEndedRunningNotes(const AnsiString& opening = {}) {
  const TOwnFolders notes = OpenRunningNotes(false);
  if (!notes.folder.IsOpen()) return;
  // What writes of notes a kill cut short left: no writer holds them.
  std::vector<AnsiString> cut;
  for (const std::string& name : FilesIn(notes.folder))
    if (name.size() > 8 && name.back() == '~' && !OsPathOrNothing(name).empty())
      cut.push_back(OsPathOrNothing(name.substr(0, name.size() - 8)));
  if (!cut.empty()) RemoveLeftReplacingTemps(XdgFolder(TXdgFolder::State) + "/orvanta/running", cut);
  for (const std::string& name : NotesIn(notes.folder)) {
    std::string text;
    if (!ReadLeftFile(notes.folder.Descriptor(), name.c_str(), text, kNoteLimit)) continue;
    const std::string folder = FirstLine(text);
    if (folder.empty() || folder[0] != '/') continue;
    const bool gone = RunsFolderGone(folder);
    bool ended = gone;
    if (!gone) {
      // A lock of its own, on a descriptor of its own: this program's held
      // folder refuses it as another's does.
      const int fd = ::open(ToOsPath(AnsiString(folder)).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ended = fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0;
      if (fd >= 0) ::close(fd);
    }
    if (ended) DropOlderNotedCopy(text);
    if (gone) {
      if (ClearMarkerOfEndedBoot(text, opening)) continue;
      NoteNewerCopyLost(text);
      // Kept on only while it is the way to the copy: once a marker names
      // the copy itself, the note says nothing the marker does not.
      if (!PointMarkerAtKeptCopy(text) && !NotedKeptCopy(text).empty() && !NotedCopyMarked(text)) continue;
    }
    // A killed run's note stays while a marker still leads to its folder:
    // it is what tells a later start, after a power cut, what that folder
    // held.
    if (ended && !gone && MarkedByNote(text)) continue;
    if (ended) ::unlinkat(notes.folder.Descriptor(), name.c_str(), 0);
  }
}

// Whether the working copy `copyName` in the held folder `folder` holds
// exactly the bytes of `projectFile`.
bool HoldsTheBytesOf(int folder, const AnsiString& copyName, const AnsiString& projectFile) {
  std::string copy, file;
  int error = 0;
  return ReadWorkingCopy(folder, copyName, copy) &&
         ReadOsInputFile(ToOsPath(projectFile), file, error, kInputFileLimit) == TInputFailure::None && copy == file;
}

// Whether the process `owner` holds the folder `folder` open: a run holds
// its project's folder for as long as the project is open, wherever it was
// moved since.
//
// Only a process of the user's own lets its descriptors be read: another
// user's (a run under another login, or one the system keeps from others)
// answers nothing, and is taken as holding it, so that its run is refused
// as running and never taken over, nor its folder swept.
bool HoldsFolder(long owner, const AnsiString& folder) {
  if (owner <= 0) return false;
  const std::filesystem::path wanted = ResolvedFolder(folder);
  const std::string fds = "/proc/" + std::to_string(owner) + "/fd";
  DIR* dir = ::opendir(fds.c_str());
  if (!dir) return errno == EACCES || errno == EPERM;
  bool holds = false;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    char target[PATH_MAX];
    const ssize_t n = ::readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    if (target[0] == '/' && std::filesystem::path(target) == wanted) {
      holds = true;
      break;
    }
  }
  ::closedir(dir);
  return holds;
}

// Whether a running run whose folder's mark names the project `of` works on
// `projectFile`: the same project, or one that moved or was renamed under
// the run (nothing stands at the mark's path any more) that the run still
// has open: its process holds the file's folder and the file has the name
// the mark gives, or its working copy holds this file's bytes. A copy
// beside an original that still stands is a project of its own.
bool WorksOn(const std::string& of, int folder, long owner, const AnsiString& projectFile) {
  if (of.empty()) return false;
  const AnsiString marked(of);
  if (SameProjectFile(marked, projectFile)) return true;
  if (!ProjectFileGone(marked)) return false;
  const TProjectFileNames names = ProjectFileNames(marked);
  return (names.Name == ProjectFileNames(projectFile).Name &&
          HoldsFolder(owner, ExtractFilePath(ExpandFileName(projectFile)))) ||
         HoldsTheBytesOf(folder, names.Name, projectFile);
}

// The process of a run the state folder's notes say has `projectFile` open,
// if it still holds its folder; 0 otherwise. The note is named after the
// path the project had at its open: one of a run whose project moved since
// has another name, and every note is weighed, this project's first.
long RunningByNote(const AnsiString& projectFile) {
  const TOwnFolders notes = OpenRunningNotes(false);
  if (!notes.folder.IsOpen()) return 0;
  const std::string own = StateMarkerOsName(projectFile);
  std::vector<std::string> names = NotesIn(notes.folder);
  std::stable_partition(names.begin(), names.end(), [&](const std::string& name) { return name == own; });
  for (const std::string& name : names) {
    std::string text;
    if (!ReadLeftFile(notes.folder.Descriptor(), name.c_str(), text, kNoteLimit) || FirstLine(text).empty()) continue;
    const TLeftRun run = JudgeMarkerText(TInputFailure::None, 0, FirstLine(text) + "\r\n", projectFile);
    if (run.Verdict != TLeftRun::TVerdict::Running || !run.Held) continue;
    // A run that closes drops its note before it lets its folder go: a note
    // gone or changed since is no run's that still works.
    std::string again;
    if (!ReadLeftFile(notes.folder.Descriptor(), name.c_str(), again, kNoteLimit) || again != text) continue;
    if (run.MovedFrom.empty() || WorksOn(run.Project, run.Held->Descriptor(), run.Owner, projectFile))
      return run.Owner > 0 ? run.Owner : -1;
  }
  return 0;
}

// Whether the marker beside `projectFile` names `workFolder`;
// `asThePathIsNow` as for MarkedForNextStart.
bool MarkedBeside(const AnsiString& projectFile, const AnsiString& workFolder, bool asThePathIsNow = false) {
  std::string text;
  int error = 0;
  const std::string beside = ProjectFileNames(projectFile).OsMarker;
  const bool read = asThePathIsNow ? ReadLeftFile(AT_FDCWD, beside.c_str(), text, kMarkerLimit)
                                   : ReadOsInputFile(beside, text, error, kMarkerLimit) == TInputFailure::None;
  return read && !text.empty() &&
         ResolvedFolder(IncludeTrailingPathDelimiter(AnsiString(FirstLine(text)))) == ResolvedFolder(workFolder);
}

// Whether the marker beside `projectFile`, or else its state folder's,
// names `workFolder`: the places the next start reads.
bool MarkedForNextStart(const AnsiString& projectFile, const AnsiString& workFolder, bool asThePathIsNow) {
  const auto names = [&](const std::string& text) {
    return !text.empty() &&
           ResolvedFolder(IncludeTrailingPathDelimiter(AnsiString(FirstLine(text)))) == ResolvedFolder(workFolder);
  };
  if (MarkedBeside(projectFile, workFolder, asThePathIsNow)) return true;
  std::string text;
  const TOwnFolders markers = OpenStateMarkers(false);
  return markers.folder.IsOpen() &&
         ReadLeftFile(markers.folder.Descriptor(), StateMarkerOsName(projectFile).c_str(), text,
                      kMarkerLimit) &&
         names(text);
}

// Whether the text of a file named like a marker may name a working folder
// at all: an absolute path whose last name is a working folder's. Whatever
// else a folder holds under that extension (an editor's or a tool's
// scratch files) is not weighed further.
bool MayNameWorkFolder(const std::string& text) {
  std::string line = FirstLine(text);
  while (line.size() > 1 && line.back() == '/') line.pop_back();
  const std::size_t cut = line.rfind('/');
  return !line.empty() && line[0] == '/' && cut != std::string::npos && line.compare(cut + 1, 3, "TAD") == 0;
}

// Whether the working copy of the run (held, Running) holds exactly the
// bytes of `projectFile`: the file it has open, renamed under it since.
bool RunsOnThisFile(const TLeftRun& run, const AnsiString& projectFile) {
  return run.Held && HoldsTheBytesOf(run.Held->Descriptor(), ProjectFileNames(run.Project).Name, projectFile);
}

// The project's file renamed (Plant.dpk to Plant2.dpk) after a run kept its
// changes: the marker beside it still has the old file's name. Any other
// marker in the folder whose project is gone is a candidate, and only kept
// changes made over exactly this file's version (a rename keeps its time
// and size) are its own: another project of the folder that was deleted
// left changes of a file this one is not. Of two files of that version (the
// renamed one and a copy of it, cp -p), the one the changes were made over
// is told by its numbers on the disk, when the note has them. A run that
// still has the file open under its old name, renamed beneath it, is found
// so too, by its working copy, which holds this file's bytes.
TLeftRun JudgeRenamedFileMarker(const AnsiString& projectFile) {
  const TProjectFileNames names = ProjectFileNames(projectFile);
  const TFileIdentity now = TFileIdentity::Of(projectFile);
  if (!now.known || GetAppInfo()->InstallMode != 0) return TLeftRun();
  // Listed as every file beside a project is reached: from its held folder,
  // or level by level, never through a link swapped in on the way.
  const THeldFolder folder(names.Folder.empty() ? AnsiString(".") : names.Folder);
  const int listing = folder.IsOpen() ? ::dup(folder.Descriptor()) : -1;
  DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0) ::close(listing);
    return TLeftRun();
  }
  // A duplicate shares its offset with every other reader of the folder.
  ::rewinddir(dir);
  // Every marker of the folder is weighed, however many other files share
  // its extension: a cap would leave the renamed file's changes unoffered
  // behind a folder's scratch files, in the listing's order. What is read
  // of each is bounded (one folder's name), and only a text that may name
  // a working folder goes further.
  std::vector<AnsiString> markers;
  std::vector<std::pair<ino_t, AnsiString>> entries;
  while (const dirent* e = ::readdir(dir)) {
    // A name the program's texts cannot hold names no file it can open: with
    // "?" in its letters' places it would be judged as another's.
    const AnsiString name = OsPathOrNothing(e->d_name);
    if (name.empty() || (e->d_type != DT_REG && e->d_type != DT_UNKNOWN)) continue;
    if (name.size() > 4 && CompareText(name.substr(name.size() - 4), ".tmp") == 0) {
      if (names.Folder + name != names.Marker) markers.push_back(names.Folder + name);
    } else if (name != names.Name) {
      entries.emplace_back(e->d_ino, name);
    }
  }
  ::closedir(dir);
  // Another file of the folder that is the very file the changes were made
  // over: this one is a copy of it.
  const auto renamedIsAnother = [&](const TFileIdentity& over) {
    if (over.inode == 0 || (now.inode == over.inode && now.device == over.device)) return false;
    for (const auto& [inode, name] : entries) {
      if (inode != over.inode) continue;
      const TFileIdentity other = TFileIdentity::Of(names.Folder + name);
      if (other.inode == over.inode && other.device == over.device && other.SameVersion(over)) return true;
    }
    return false;
  };
  TLeftRun found;
  // Each folder once, however many markers name it.
  std::set<std::string> judged;
  for (const AnsiString& marker : markers) {
    std::string text;
    // Through the folder held, never a link at the marker's name.
    if (!ReadLeftFile(folder.Descriptor(), ToOsPath(ExtractFileName(marker)).c_str(), text, kMarkerLimit) ||
        !MayNameWorkFolder(text) || !judged.insert(FirstLine(text)).second)
      continue;
    TLeftRun run = JudgeMarkerText(TInputFailure::None, 0, text, projectFile);
    if (run.MovedFrom.empty()) continue;
    // One its run dropped while it was judged (a close lets the folder go
    // right after) says nothing of that run.
    std::string again;
    if (!ReadLeftFile(folder.Descriptor(), ToOsPath(ExtractFileName(marker)).c_str(), again, kMarkerLimit) ||
        again != text)
      continue;
    run.Marker = marker;
    if (run.Verdict == TLeftRun::TVerdict::Running && RunsOnThisFile(run, projectFile)) return run;
    if (found.Verdict == TLeftRun::TVerdict::None && run.Verdict == TLeftRun::TVerdict::Left && run.Kept &&
        now.SameVersion(run.KeptOver) && !renamedIsAnother(run.KeptOver))
      found = std::move(run);
  }
  return found;
}

}  // namespace

TLeftRun JudgeLeftRun(const AnsiString& projectFile) {
  const TProjectFileNames names = ProjectFileNames(projectFile);
  TLeftRun run = JudgeSteadyMarker(
      [&](std::string& text, int& error) {
        // One folder's name and a line break: anything longer is no marker of ours.
        return ReadOsInputFile(names.OsMarker, text, error, kMarkerLimit);
      },
      projectFile);
  // A working folder a restart took (whatever another user put at its name
  // since), whose recovered changes wait in their copy in the state folder:
  // the marker of a project that moved since its run, or one beside a
  // project whose folder takes no write, which the start after the restart
  // could not point there.
  const bool gone = GetAppInfo()->InstallMode == 0 &&
                    (run.Verdict == TLeftRun::TVerdict::NoFolder ||
                     (run.Verdict == TLeftRun::TVerdict::NotOurs && RunsFolderGone(run.Folder)));
  if (gone) {
    if (const std::string kept = KeptCopyNotedFor(run.Folder); !kept.empty()) {
      TLeftRun copy = JudgeMarkerText(TInputFailure::None, 0, kept + "\r\n", projectFile);
      if (copy.Verdict == TLeftRun::TVerdict::Left && copy.Kept) {
        copy.LedFrom = run.Folder;
        run = std::move(copy);
      }
    }
  }
  // A folder whose changes a run settled (saved, saved elsewhere, let go,
  // taken by a newer copy) while this marker could not be removed: the
  // marker leads nowhere, and nothing was lost.
  // So is one whose folder still stands: an ending whose project's folder
  // took no write since the open kept the changes elsewhere, and what that
  // folder holds is no run's to offer.
  if ((gone || run.Verdict == TLeftRun::TVerdict::Left) && run.LedFrom.empty() && SettledFolder(run.Folder))
    run = TLeftRun();
  run.Marker = names.Marker;
  run.BesideVerdict = run.Verdict;
  run.BesideFolder = run.Folder;
  run.BesideReason = run.Reason;
  // A project whose own folder took no marker left it in the state folder.
  if (run.Verdict != TLeftRun::TVerdict::Left && run.Verdict != TLeftRun::TVerdict::Running) {
    TLeftRun kept = JudgeStateMarker(projectFile);
    if (kept.Verdict == TLeftRun::TVerdict::Left || kept.Verdict == TLeftRun::TVerdict::Running) {
      kept.BesideVerdict = run.Verdict;
      kept.BesideFolder = run.Folder;
      kept.BesideReason = run.Reason;
      return kept;
    }
  }
  if (run.Verdict == TLeftRun::TVerdict::None) {
    TLeftRun renamed = JudgeRenamedFileMarker(projectFile);
    if (renamed.Verdict == TLeftRun::TVerdict::Left || renamed.Verdict == TLeftRun::TVerdict::Running) return renamed;
  }
  return run;
}

namespace {

// Copies the files a left run kept in its folder (held, `from`) into the
// folder `to` names: through the descriptor, regular files only. Not the
// left folder's own mark of the program's folders: copied over the one of
// `to`, it would name the left folder, and a run killed meanwhile would
// leave `to` to no sweep.
bool CopyLeftFiles(int from, const AnsiString& to, const std::set<std::string>& skip = {}) {
  DIR* listing = ::fdopendir(::openat(from, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return false;
  bool ok = true;
  while (const dirent* e = ::readdir(listing)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || IsProgramFolderMark(FromOsPath(name)) || skip.count(name)) continue;
    const int in = ::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) continue;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(in);
      continue;
    }
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    // A name the program's texts cannot hold would be written with "?" in
    // its letters' places, over another file of the copy: the copy is not
    // whole, and says so.
    const AnsiString held = OsPathOrNothing(name);
    if (held.empty()) {
      ::close(in);
      ok = false;
      continue;
    }
    TReplacingFile out(to + held, 0600);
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
  // Then the version of the project's file they were made over: the next
  // start tells the user when the file was replaced since.
  // Then the file's numbers on its disk, which a rename keeps and a copy does
  // not: of two files of that version in one folder, the renamed one is
  // told from a copy of it.
  const TFileIdentity& over = GetProjectFileManager()->OpenedVersion;
  // Then the digest of its bytes, by which a write of the same size that set
  // the old time back is told.
  std::string note = projectFile + "\n" + over.VersionText() + "\n";
  if (over.known) note += FileNumbersText(over) + "\n";
  if (over.known && !over.digest.empty()) note += std::string(kKeptOverDigestLine) + DigestNoteText(over) + "\n";
  return ReplaceFileContents(workFolder + kKeptChangesNote, note.data(), note.size()) == TReplaceError::None;
}

// The kept folder stays held until the program has ended: a second program
// must not take it for a left run's while this one is still ending.
std::vector<int>& KeptFolderHolds() {
  static std::vector<int> holds;
  return holds;
}

// A folder of the state folder's that holds what the working folder `work`
// holds, the changes just written there, as a working folder of
// `projectFile`: its mark first, the copies next, the note last, so that a
// kill on the way leaves a marked folder without a note, which the next open
// sweeps. Its path (with a delimiter), or empty when the state folder takes
// none. Held until the program has ended, or by `hold` when given.
AnsiString CopyToKeptFolder(const AnsiString& work, const AnsiString& projectFile, int* hold = nullptr,
                            const std::function<void(const AnsiString&)>& made = {}) {
  if (work.empty() || GetAppInfo()->InstallMode != 0) return {};
  const TOwnFolders root = OpenKeptChanges(true);
  if (!root.folder.IsOpen()) return {};
  AnsiString name;
  const int fd = MakeUniqueFolderAt(root.folder, "TAD", name);
  if (fd < 0) return {};
  const AnsiString kept = KeptChangesRoot() + name + "/";
  const int from = ::open(ToOsPath(ExcludeTrailingPathDelimiter(work)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string mark = TProjectFileManager::WorkFolderMarkText(projectFile);
  bool ok = from >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (ok && made) made(kept);
  ok = ok && ReplaceFileContents(kept + TProjectFileManager::kWorkFolderMark, mark.data(), mark.size()) ==
                 TReplaceError::None;
  ok = ok && CopyLeftFiles(from, kept, {TProjectFileManager::kWorkFolderMark, kKeptChangesNote});
  // The copy made, not yet noted: it is not whole until its note is there.
  if (ok) PassStep("keeping-copy");
  ok = ok && NoteKeptChanges(kept, projectFile);
  if (from >= 0) ::close(from);
  if (!ok) {
    LogOpenFilesProblem("Kept changes not copied to the state folder, they stay in " + work);
    TProjectFileManager::DiscardWorkFolder(kept);
    ::close(fd);
    return {};
  }
  if (hold)
    *hold = fd;
  else
    KeptFolderHolds().push_back(fd);
  return kept;
}

// A folder of kept changes goes, in an order whose every moment a sweep can
// finish: the note first (from then on it keeps nothing the next start
// offers), the copies next, the marks last. Killed halfway through, a
// removal in the listing's order could leave it without its marks and with
// the rest, a folder no sweep would ever know for a working folder.
void DiscardKeptFolder(int folder, const AnsiString& path) {
  if (folder >= 0 && GetAppInfo()->InstallMode == 0) {
    ::unlinkat(folder, kKeptChangesNote, 0);
    const int listing = ::dup(folder);
    if (DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr) {
      ::rewinddir(dir);
      std::vector<std::string> files;
      while (const dirent* e = ::readdir(dir))
        if (e->d_type == DT_REG && std::strcmp(e->d_name, TProjectFileManager::kWorkFolderMark) != 0 &&
            !IsProgramFolderMark(FromOsPath(e->d_name)))
          files.push_back(e->d_name);
      ::closedir(dir);
      for (const std::string& name : files) ::unlinkat(folder, name.c_str(), 0);
    } else if (listing >= 0) {
      ::close(listing);
    }
  }
  TProjectFileManager::DiscardWorkFolder(path);
}

// A folder of kept changes no run holds goes; true when it went.
bool DiscardUnheldKeptFolder(const AnsiString& path) {
  if (path.empty()) return false;
  const int folder =
      ::open(ToOsPath(ExcludeTrailingPathDelimiter(path)).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return false;
  // This program's own hold (an ending's copy it made) is no other run's.
  long owner = 0;
  const bool free = !TProjectFileManager::WorkFolderOwnerRuns(folder, owner);
  if (free) DiscardKeptFolder(folder, path);
  ::close(folder);
  return free;
}

// The recovered changes reached the file (a save), were let go with the
// project (a close that asked), or a later ending kept a newer copy: their
// copy in the state folder goes.
void DropRecoveredKept() {
  TRecoveredKept& kept = RecoveredKept();
  const AnsiString folder = kept.folder();
  kept.copy.Settle();
  kept.hold = -1;
  // The changes the left folder held are settled with the recovered ones:
  // offered again they would be stale, and once it is gone its marker
  // would say they were lost.
  if (!kept.leftFolder.empty()) {
    if (kept.leftFolder != folder) DiscardUnheldKeptFolder(kept.leftFolder);
    SettleMarker(kept.leftMarker, kept.leftBackup, kept.leftNamed.empty() ? kept.leftFolder : kept.leftNamed);
  }
  kept.ForgetLeft();
}

// This run's copy of the changes it recovered is `folder`, held by `hold`
// (or by nothing, -1): a save, a close that asked or a newer ending's copy
// settles it, and only then it goes, its hold with it.
void TakeRecoveredCopy(const AnsiString& folder, int hold) {
  TRecoveredKept& kept = RecoveredKept();
  kept.hold = hold;
  kept.copy.Take(folder, [hold](const AnsiString& path) {
    const int fd = hold >= 0 ? hold
                             : ::open(ToOsPath(ExcludeTrailingPathDelimiter(path)).c_str(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DiscardKeptFolder(fd, path);
    if (fd >= 0) ::close(fd);
  });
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
  // The kept changes staged, nothing loaded yet: a kill here leaves the
  // scratch folder to the next open's sweep.
  PassStep("recovering");
  const AnsiString copy = staging + ProjectFileNames(run.MovedFrom.empty() ? projectFile : run.MovedFrom).Name;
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
  n.OsName = ToOsPath(n.Name);
  n.OsMarker = ToOsPath(n.Marker);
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

namespace {

// A Save As writes its temporaries beside a file the next start has no
// reason to open: a save killed there would leave them for good. A note in
// the user's state folder, held (flock) for as long as the save runs, leads
// the next start or open to them; one nobody holds is a save that ended.
TOwnFolders OpenSavingNotes(bool make) {
  const AnsiString base = XdgFolder(TXdgFolder::State);
  if (make) ForceDirectories(base);
  return OpenOwnFolders(base, {"orvanta", "saving"}, make);
}

class TSavingNote {
 public:
  explicit TSavingNote(const AnsiString& fileName) {
    if (GetAppInfo()->InstallMode != 0) return;
    notes_ = OpenSavingNotes(true);
    if (!notes_.folder.IsOpen()) return;
    name_ = StateMarkerOsName(fileName);
    fd_ = ::openat(notes_.folder.Descriptor(), name_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    // Shared: a second program saving to the same file holds it too.
    const std::string line = ExpandFileName(fileName) + "\r\n";
    if (::flock(fd_, LOCK_SH) != 0 || ::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, line.data(), line.size(), 0) < 0)
      LogOpenFilesProblem("Save not noted in the state folder: " + fileName);
  }
  ~TSavingNote() {
    if (fd_ < 0) return;
    // Gone with the save, unless another save to the file still holds it.
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) ::unlinkat(notes_.folder.Descriptor(), name_.c_str(), 0);
    ::close(fd_);
  }
  TSavingNote(const TSavingNote&) = delete;
  TSavingNote& operator=(const TSavingNote&) = delete;

 private:
  TOwnFolders notes_;
  std::string name_;
  int fd_ = -1;
};

// The temporaries of the saves the notes name whose runs ended mid-write,
// and those notes; a save still running holds its note and its temporaries.
int RemoveEndedSavesTemporaries() {
  const TOwnFolders notes = OpenSavingNotes(false);
  if (!notes.folder.IsOpen()) return 0;
  int removed = 0;
  for (const std::string& name : FilesIn(notes.folder)) {
    const int fd = ::openat(notes.folder.Descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ReadLeftFile(notes.folder.Descriptor(), name.c_str(), text, kMarkerLimit)) {
      const std::string file = FirstLine(text);
      if (!file.empty() && file[0] == '/') {
        const TProjectFileNames saved = ProjectFileNames(AnsiString(file));
        removed += RemoveLeftReplacingTemps(saved.Folder, {saved.BaseName + ".", "BKP_" + saved.BaseName + "."});
      }
      ::unlinkat(notes.folder.Descriptor(), name.c_str(), 0);
    }
    ::close(fd);
  }
  return removed;
}

}  // namespace

AnsiString StateMarkerFile(const AnsiString& projectFile) { return StateMarkerPath(StateMarkerName(projectFile)); }

MessageId SaveProjectFile(AnsiString fileName, int flags) {
  const TSavingNote note(fileName);
  return GetProjectFileManager()->SaveProject(fileName, flags);
}

namespace {

// Folders of kept changes an ending was killed in before it wrote their
// mark: empty, or holding only the mark's unfinished temporaries. No start
// takes them for a working folder, and none would ever remove them. One an
// ending still writes is held (locked) and stays.
int RemoveUnmarkedKeptFolders() {
  if (GetAppInfo()->InstallMode != 0) return 0;
  const TOwnFolders root = OpenKeptChanges(false);
  if (!root.folder.IsOpen()) return 0;
  DIR* listing = ::fdopendir(::openat(root.folder.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return 0;
  std::vector<std::string> candidates;
  while (const dirent* e = ::readdir(listing))
    if (std::strncmp(e->d_name, "TAD", 3) == 0) candidates.push_back(e->d_name);
  ::closedir(listing);
  const std::string markTemp = std::string(TProjectFileManager::kWorkFolderMark) + ".";
  int removed = 0;
  for (const std::string& name : candidates) {
    const int fd = ::openat(root.folder.Descriptor(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    std::vector<std::string> temps;
    bool unmarked = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
                    ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (DIR* inside = unmarked ? ::fdopendir(::dup(fd)) : nullptr) {
      while (const dirent* e = ::readdir(inside)) {
        const std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        const bool temp = entry.size() > markTemp.size() && entry.compare(0, markTemp.size(), markTemp) == 0 &&
                          entry.back() == '~' && (e->d_type == DT_REG || e->d_type == DT_UNKNOWN);
        if (!temp) unmarked = false;
        temps.push_back(entry);
      }
      ::closedir(inside);
    } else {
      unmarked = false;
    }
    if (unmarked) {
      for (const std::string& temp : temps) ::unlinkat(fd, temp.c_str(), 0);
      if (::unlinkat(root.folder.Descriptor(), name.c_str(), AT_REMOVEDIR) == 0) ++removed;
    }
    ::close(fd);
  }
  return removed;
}

}  // namespace

void RemoveEndedRunsLeftovers() {
  if (RemoveUnmarkedKeptFolders() > 0) LogOpenFilesProblem("Unmarked folders of killed endings removed: " + KeptChangesRoot());
  if (TGroupFiles::RemoveLeftScratch() > 0) LogOpenFilesProblem("Scratch folders of ended packs removed: " + GetTempPath());
  if (RemoveEndedSavesTemporaries() > 0) LogOpenFilesProblem("Temporaries of ended saves to other files removed");
  RemoveEndedRunningNotes();
  RemoveSettledMarkers();
}

namespace {

// The folder the open project is held in is no folder of the disk any more:
// moved to another file system (which copies it and deletes the original)
// or deleted while the project was open. A save there fails at the old
// path, which says nothing of why.
bool HeldFolderGone(const TProjectFileManager* mgr) {
  if (!mgr->FolderHold || !mgr->FolderHold->IsOpen()) return false;
  struct stat st {};
  return ::fstat(mgr->FolderHold->Folder().Descriptor(), &st) == 0 && st.st_nlink == 0;
}

}  // namespace

MessageId SaveProjectFileCopy(AnsiString fileName, int flags) {
  TProjectFileManager* mgr = GetProjectFileManager();
  // Written by someone else since this run read or wrote it (a second
  // program, a restore, a pull): the save would drop that work without a
  // word. Asked, No by default, as a hidden run answers.
  if (fileName == mgr->ProjectFileName && mgr->OpenedVersion.known &&
      !MayWriteOver(fileName, mgr->OpenedVersion, kAskSaveOverNewer))
    return mgr->LastResult = kFailureReported;
  // Changes the working folder keeps (recovered, not saved since) are
  // written over the file's present version: a run killed during the save
  // leaves a later start the word to tell whether the save's rename was done
  // (the file holds them) or not (they are still to offer).
  const bool noted = fileName == mgr->ProjectFileName && !mgr->WorkFolder.empty() &&
                     GetAppInfo()->InstallMode == 0 && FileExists(mgr->WorkFolder + kKeptChangesNote) &&
                     MarkedForNextStart(fileName, mgr->WorkFolder);
  // A working copy of the file alone is refreshed only after the save's
  // rename: a kill between the two leaves it older than the file, and the
  // next start must tell it for a copy of an earlier save, not for changes.
  const bool watched = noted || (fileName == mgr->ProjectFileName && !mgr->WorkFolder.empty() &&
                                 GetAppInfo()->InstallMode == 0 && MarkedForNextStart(fileName, mgr->WorkFolder));
  if (noted) WriteRunningNote(fileName, mgr->WorkFolder, kNoteSaving);
  if (watched) {
    // The bytes are noted before they reach the file: only they tell a
    // later start that this save landed.
    SetProjectFileWriteWatch([fileName, work = mgr->WorkFolder, noted](const AnsiString& file, const AnsiString& from) {
      if (file == fileName) WriteRunningNote(fileName, work, noted ? kNoteSaving : kNoteTheFile, FileDigestHex(from));
    });
  }
  // A test holds the window's thread here, inside a save.
  PassStep("saving");
  const MessageId r = mgr->SaveProject(fileName, flags);
  if (watched) SetProjectFileWriteWatch({});
  if (r != 0 && watched) WriteRunningNote(fileName, mgr->WorkFolder);
  if (r != 0 && r != kFailureReported && fileName == mgr->ProjectFileName && HeldFolderGone(mgr)) {
    // The changes stay open here, unsaved: Save As puts them where the folder is now.
    SetMessageParam(0, ExtractFilePath(fileName));
    return mgr->LastResult = kHeldFolderGone;
  }
  if (r != 0 || mgr->WorkFolder.empty()) return r;
  // The file holds every change now, the recovered ones too: their copy in
  // the state folder goes. Until the working folder's note is gone too, the
  // run's note still says the save was under way, over a version of the
  // file that is no longer there: a start after a kill meanwhile finds
  // nothing to offer.
  DropRecoveredKept();
  const AnsiString copy = mgr->WorkFolder + ProjectFileNames(fileName).Name;
  if (!CopyFile(fileName, copy, false)) {
    // A stale copy would be restored over this save by the next recovery.
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(ToOsPath(copy)), ec);
    LogOpenFilesProblem("Working copy not refreshed after saving, removed: " + copy);
  }
  // The file holds every change now: nothing is left to offer back.
  DeleteFile(mgr->WorkFolder + kKeptChangesNote);
  if (fileName == mgr->ProjectFileName && MarkedForNextStart(fileName, mgr->WorkFolder))
    WriteRunningNote(fileName, mgr->WorkFolder, kNoteTheFile);
  return r;
}

namespace {
// The run's files while a close frees the project: an ending that meets the
// close there (the display gone as the items go) finds the names the close
// has already cleared from the manager.
struct TClosingRun {
  AnsiString project, work;
};
TClosingRun gClosing;
}  // namespace

MessageId CloseProjectAndDeleteBackup() {
  TProjectFileManager* mgr = GetProjectFileManager();
  const TProjectFileNames names = ProjectFileNames(mgr->ProjectFileName);
  const AnsiString project = GetProjectName();
  // The backup and the marker go from the folder the project was held in.
  const std::shared_ptr<TFolderHold> folder = mgr->FolderHold;
  const AnsiString work = mgr->WorkFolder;
  const AnsiString stateMarker = StateMarkerPath(StateMarkerName(mgr->ProjectFileName));
  const AnsiString openFile = mgr->ProjectFileName;
  // Another run's marker beside the project (this one's went to the state
  // folder) stays, and so does the backup that goes with it.
  const bool besideOurs = work.empty() || GetAppInfo()->InstallMode != 0 || !FileExists(names.Marker) ||
                          MarkedBeside(openFile, work);
  gClosing = {openFile, work};
  PassStep("project-closing");
  // The markers and the note go before the folder is let go: another
  // program that reads one of them while this run still holds the folder
  // is rightly refused, and one that finds the folder unheld or half
  // removed reads a marker that has gone or changed, and judges again.
  // The close itself never fails once the answers are in.
  if (!project.empty()) {
    if (besideOurs) {
      DeleteFile(names.Backup);
      DeleteFile(names.Marker);
      // A project's folder that took no write since the open keeps the
      // marker, which would name a folder this close removes: settled.
      if (!work.empty() && FileExists(names.Marker)) SettleMarker(names.Marker, names.Backup, work);
    }
    if (!work.empty()) DeleteStateMarker(stateMarker, work);
    DeleteRunningNote(openFile, work);
  }
  const MessageId r = mgr->CloseProject();
  // Saved or let go by the close's answer.
  if (!project.empty() && r == 0) DropRecoveredKept();
  gClosing = {};
  return r;
}

namespace {

// A marker that names `workFolder` now names `kept` instead: the one beside
// the project when it is this run's, else the state folder's. False when
// neither named `workFolder`, or the write failed.
// The project's folder may have stopped taking writes since the open (made
// read-only, remounted, its disk full): the state folder's marker names
// `kept` then, and the one beside, which still names the working folder, is
// settled, so that no start takes that folder's copy, or says it was lost
// once a restart took it. Said (`notice`), with where the changes are.
bool RenameMarkedFolder(const AnsiString& projectFile, const AnsiString& workFolder, const AnsiString& kept,
                        AnsiString& notice) {
  const std::string line = kept + "\r\n";
  if (MarkedBeside(projectFile, workFolder)) {
    const TProjectFileNames names = ProjectFileNames(projectFile);
    TReplacingFile marker(names.Marker);
    if (marker.Stream() && marker.Write(line.data(), line.size()) && marker.Commit(true)) return true;
    const int error = marker.OsError() != 0 ? marker.OsError() : EIO;
    if (WriteStateMarker(projectFile, kept) != 0) return false;
    SettleMarker(names.Marker, names.Backup, workFolder);
    notice = MessageTextWith(kKeptBesideRefused, {names.Folder, OsErrorText(error), projectFile, kept});
    return true;
  }
  return MarkedForNextStart(projectFile, workFolder) && WriteStateMarker(projectFile, kept) == 0;
}

// What the last ending has to say of where it kept the changes, when that
// is not where they always go; empty otherwise.
AnsiString gKeptNotice;
// The digest of the working copy the ending under way writes, noted before
// its bytes reach the working folder; empty when none was made.
std::string gKeepingDigest;

// Kept in the working folder, changes would not outlive a restart: moved to
// the state folder once a marker names the copy there; until then the
// working folder stays what the marker leads to.
void MoveKeptToStateFolder(const AnsiString& workFolder, const AnsiString& projectFile) {
  // The new copy is named in the run's note before anything is in it: a
  // kill after it is whole, before the marker names it, leaves a restart
  // the newest changes through the note, not an older copy's.
  const bool noted = GetAppInfo()->InstallMode == 0 && MarkedForNextStart(projectFile, workFolder);
  const AnsiString kept = CopyToKeptFolder(workFolder, projectFile, nullptr, [&](const AnsiString& made) {
    if (noted)
      WriteRunningNote(projectFile, workFolder, gKeepingDigest.empty() ? kNoteChanges : kNoteKeeping, gKeepingDigest,
                       made);
  });
  if (kept.empty() || !RenameMarkedFolder(projectFile, workFolder, kept, gKeptNotice)) {
    if (noted) WriteRunningNote(projectFile, workFolder, kNoteChanges);
    if (!kept.empty()) {
      LogOpenFilesProblem("No marker names the kept changes in " + kept + ", they stay in " + workFolder);
      TProjectFileManager::DiscardWorkFolder(kept);
    }
    gKeptNotice = MessageTextWith(kKeptOnlyInWork, {projectFile, workFolder, KeptChangesRoot()});
    return;
  }
  // A newer copy stands for the recovered changes now.
  DropRecoveredKept();
  // The working folder holds nothing the next start offers any more: its
  // sweep takes it. The ending is done: the copy holds what it kept.
  DeleteFile(workFolder + kKeptChangesNote);
  if (noted) WriteRunningNote(projectFile, workFolder, kNoteChanges, {}, kept);
}

}  // namespace

AnsiString KeptChangesNotice() { return gKeptNotice; }

MessageId KeepChangesForRecovery() {
  TProjectFileManager* mgr = GetProjectFileManager();
  gKeptNotice.clear();
  gKeepingDigest.clear();
  // Said before the copy is written: a start after a power cut in the middle
  // of it must not take the folder for a copy of the file. And the digest
  // of the copy, before its bytes reach the folder: a start after a kill on
  // the way tells by it that what it offers is older than they are.
  const bool noted = GetAppInfo()->InstallMode == 0 && MarkedForNextStart(mgr->ProjectFileName, mgr->WorkFolder);
  if (noted) {
    WriteRunningNote(mgr->ProjectFileName, mgr->WorkFolder, kNoteChanges);
    SetProjectFileWriteWatch([project = mgr->ProjectFileName, work = mgr->WorkFolder](const AnsiString& file,
                                                                                       const AnsiString& from) {
      if (file != work + ExtractFileName(project)) return;
      gKeepingDigest = FileDigestHex(from);
      WriteRunningNote(project, work, kNoteKeeping, gKeepingDigest);
    });
  }
  const MessageId r = mgr->WriteWorkingCopy(-1);
  if (noted) SetProjectFileWriteWatch({});
  if (r != 0) {
    // Replaced whole or not at all: the folder holds what it held before.
    gKeepingDigest.clear();
    if (GetAppInfo()->InstallMode == 0 && MarkedForNextStart(mgr->ProjectFileName, mgr->WorkFolder))
      WriteRunningNote(mgr->ProjectFileName, mgr->WorkFolder);
    // A temporary folder full to the last byte is no reason to leave the
    // changes it already keeps (a recovery's, not saved since) to the next
    // restart, which empties it: the state folder is elsewhere.
    if (FileExists(mgr->WorkFolder + kKeptChangesNote) && MarkedForNextStart(mgr->ProjectFileName, mgr->WorkFolder))
      MoveKeptToStateFolder(mgr->WorkFolder, mgr->ProjectFileName);
    return r;
  }
  // The working copy written, not yet noted: a kill here leaves a copy of
  // changes the file does not hold, which the next start asks about as such.
  PassStep("keeping");
  // Without the note the next start would take the copy for a crash's, and
  // the hidden start would refuse it: the changes are not kept until it is.
  if (!NoteKeptChanges(mgr->WorkFolder, mgr->ProjectFileName)) {
    LogOpenFilesProblem("Kept changes not noted for the next start: " + mgr->WorkFolder);
    return 15216;
  }
  // Nor are they kept until a marker the next start reads names this
  // folder: the one beside the project, or the state folder's (the
  // project's folder took none at the open, or it was deleted by hand).
  const AnsiString marker = ProjectFileNames(mgr->ProjectFileName).Marker;
  if (!MarkedForNextStart(mgr->ProjectFileName, mgr->WorkFolder)) {
    bool named = false;
    // A marker deleted by hand is written again, unless another program's
    // stands there by now: that one is not this run's to replace.
    if (mgr->ReadOnlyError == 0 && GetAppInfo()->InstallMode == 0) {
      const std::string line = mgr->WorkFolder + "\r\n";
      TReplacingFile again(marker);
      named = again.Stream() && again.Write(line.data(), line.size()) && again.Commit(true, false);
      // The run's note says so too: a start after a restart must not take
      // the folder for a copy of the file.
      if (named) WriteRunningNote(mgr->ProjectFileName, mgr->WorkFolder, kNoteChanges);
    }
    if (!named) {
      if (const int error = WriteStateMarker(mgr->ProjectFileName, mgr->WorkFolder)) {
        LogOpenFilesProblem("Kept changes named by no marker: " + mgr->WorkFolder);
        SetMessageParam(0, StateMarkerPath(StateMarkerName(mgr->ProjectFileName)));
        SetMessageParam(1, StateMarkerErrorText(error));
        return kNoMarkerForNextStart;
      }
    }
  }
  MoveKeptToStateFolder(mgr->WorkFolder, mgr->ProjectFileName);
  return 0;
}

bool LeaveWhatACloseLeaves() {
  TProjectFileManager* mgr = GetProjectFileManager();
  const bool named = !mgr->WorkFolder.empty();
  const AnsiString work = named ? mgr->WorkFolder : gClosing.work;
  const AnsiString projectFile = named ? mgr->ProjectFileName : gClosing.project;
  // Not yet made: whatever stands beside the project is a previous run's,
  // and its question may still be up.
  if (work.empty()) return false;
  // Recovered changes: this folder is where they are now, or where they
  // are on the way to; the left run's folder stays named until they are.
  if (FileExists(work + kKeptChangesNote)) return true;
  if (!projectFile.empty()) {
    const TProjectFileNames names = ProjectFileNames(projectFile);
    const AnsiString stateMarker = StateMarkerPath(StateMarkerName(projectFile));
    // The backup is this run's when a marker of this run stands for it;
    // any other marker beside the project is another run's, and so is the
    // backup it goes with.
    if (MarkedBeside(projectFile, work)) {
      DeleteFile(names.Backup);
      DeleteFile(names.Marker);
      if (FileExists(names.Marker)) SettleMarker(names.Marker, names.Backup, work);
    } else if (!FileExists(names.Marker) && MarkedForNextStart(projectFile, work)) {
      DeleteFile(names.Backup);
    }
    DeleteStateMarker(stateMarker, work);
    DeleteRunningNote(projectFile, work);
  }
  TProjectFileManager::DiscardWorkFolder(work);
  return false;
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
  // The open has left its files on disk, and the window is not yet told
  // that the project is open: an ending here finds both.
  PassStep("opening");
  return 0;
}

namespace {

// What says why the marker's folder is not taken; empty when nothing is
// said (no marker, a run's that is gone in a development run's folder).
AnsiString LeftAloneText(TLeftRun::TVerdict verdict, const AnsiString& folder, const AnsiString& reason,
                         const TLeftRun& run, const TProjectFileNames& names, const AnsiString& projectFile) {
  switch (verdict) {
    case TLeftRun::TVerdict::Unread:
      return MessageTextWith(kMarkerNotRead, {names.Marker, reason});
    case TLeftRun::TVerdict::NotOurs:
      return MessageTextWith(kLeftFolderNotOurs, {names.Marker, folder, reason});
    case TLeftRun::TVerdict::OtherProject:
      return MessageTextWith(kLeftFolderOfAnother, {names.Marker, run.Folder, run.Project, projectFile});
    case TLeftRun::TVerdict::NoFolder:
      // Gone (a restart emptied the temporary folder, or it is another
      // machine's): whatever it kept is not here, which the user learns.
      if (GetAppInfo()->InstallMode == 0) return MessageTextWith(kMarkedFolderGone, {names.Marker, folder});
      LogOpenFilesProblem("Open marker names a folder that is not there: " + folder);
      return {};
    default:
      return {};
  }
}

// Says why the marker's folder is not taken, and leaves it as it is.
void SayLeftAlone(const TLeftRun& run, const TProjectFileNames& names, const AnsiString& projectFile) {
  const AnsiString said = LeftAloneText(run.Verdict, run.Folder, run.Reason, run, names, projectFile);
  if (!said.empty()) ShowMessageBox(said, mkWAW, 0);
}

// Whether the marker beside the project names what this program cannot
// take, and may be the only way to another run's kept changes.
bool BesideIsAnothers(const TLeftRun& run, const TProjectFileNames& names) {
  if (GetAppInfo()->InstallMode != 0) return false;
  struct stat st {};
  switch (run.BesideVerdict) {
    case TLeftRun::TVerdict::Unread:
      // A file no folder's name fits in, or one closed to the user; not
      // what stands in the way of any marker (a folder at its name), which
      // leaves the project read-only as a full folder does.
      return ::lstat(names.OsMarker.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    case TLeftRun::TVerdict::NoFolder:
    case TLeftRun::TVerdict::NotOurs:
      return true;
    default:
      return false;
  }
}

// Marks the open project in the state folder, beside a marker that is not
// this program's to replace: 0, or why not.
int MarkBesideAnothers(const AnsiString& projectFile) {
  TProjectFileManager* mgr = GetProjectFileManager();
  if (mgr->WorkFolder.empty()) return ENOENT;
  mgr->MarkWorkFolder(projectFile);
  // The note before the marker, as beside the project.
  WriteRunningNote(projectFile, mgr->WorkFolder);
  if (const int error = WriteStateMarker(projectFile, mgr->WorkFolder)) return error;
  return 0;
}

// Opens the project as last saved beside another run's marker: that marker
// and the backup that goes with it stay as they are, this open's marker
// goes to the state folder, and without one the project is open read-only.
// Said once, with why the other is not taken.
MessageId LoadBesideAnothersMarker(const AnsiString& projectFile, int options, const TLeftRun& run,
                                   const TProjectFileNames& names, bool sayWhy) {
  TProjectFileManager* mgr = GetProjectFileManager();
  const MessageId r = mgr->LoadProject(projectFile, options);
  if (r != 0) return r;
  if (!mgr->WorkFolder.empty()) CopyFile(projectFile, mgr->WorkFolder + names.Name, false);
  AnsiString said =
      sayWhy ? LeftAloneText(run.BesideVerdict, run.BesideFolder, run.BesideReason, run, names, projectFile)
             : AnsiString();
  if (!said.empty()) said += "\n";
  if (const int error = MarkBesideAnothers(projectFile)) {
    mgr->ReadOnlyError = error;
    said += MessageTextWith(kAnothersMarkerReadOnly, {names.Marker, StateMarkerErrorText(error)});
  } else {
    said += MessageTextWith(kAnothersMarkerLeft, {names.Marker, StateMarkerPath(StateMarkerName(projectFile))});
  }
  ShowMessageBox(said, mkWAW, 0);
  PassStep("opening");
  return 0;
}

// Opens the project as last saved, with this run's marker where it may go.
MessageId LoadAsLastSaved(const AnsiString& projectFile, int options, const TLeftRun& run,
                          const TProjectFileNames& names, bool sayWhy) {
  if (BesideIsAnothers(run, names)) return LoadBesideAnothersMarker(projectFile, options, run, names, sayWhy);
  if (sayWhy && run.Verdict != TLeftRun::TVerdict::None) SayLeftAlone(run, names, projectFile);
  return LoadProjectWithBackup(projectFile, options);
}

// Whether the folder `left` (held) is a working folder of the user's own:
// owned by the user, 0700, marked. The project its mark names (empty for an
// open killed before its marker) goes to `project`; `held` says whether a
// run still holds it, and `owner` which.
bool OwnWorkFolder(const THeldFolder& left, std::string& project, long& owner, bool& held) {
  struct stat st {};
  std::string mark;
  if (!left.IsOpen() || ::fstat(left.Descriptor(), &st) != 0 || st.st_uid != ::geteuid() ||
      (st.st_mode & 07777) != 0700 || !ReadLeftFile(left.Descriptor(), TProjectFileManager::kWorkFolderMark, mark, 4096) ||
      FirstLine(mark) != TProjectFileManager::kWorkFolderMarkLine)
    return false;
  project = FirstLine(mark.substr(std::min(mark.size(), mark.find('\n') + 1)));
  held = TProjectFileManager::WorkFolderOwnerRuns(left.Descriptor(), owner);
  return true;
}

// Calls `each` with every working folder in the temporary folder, then
// every folder of kept changes in the state folder (its path, held), until
// it answers false.
void ForEachWorkFolder(const std::function<bool(const AnsiString&, const THeldFolder&)>& each) {
  if (GetAppInfo()->InstallMode != 0) return;
  const AnsiString temp = IncludeTrailingPathDelimiter(GetTempPath());
  const THeldFolder inTemp(temp);
  TOwnFolders kept = OpenKeptChanges(false);
  const std::pair<const THeldFolder*, AnsiString> roots[] = {{&inTemp, temp}, {&kept.folder, KeptChangesRoot()}};
  for (const auto& [held, path] : roots) {
    if (!held->IsOpen()) continue;
    DIR* listing = ::fdopendir(::openat(held->Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing) continue;
    std::vector<std::string> candidates;
    while (const dirent* e = ::readdir(listing))
      if (std::strncmp(e->d_name, "TAD", 3) == 0) candidates.push_back(e->d_name);
    ::closedir(listing);
    for (const std::string& name : candidates) {
      // The program names its working folders in letters its texts hold; a
      // name with "?" in another's place would reach another folder.
      const AnsiString folder = OsPathOrNothing(name);
      if (folder.empty()) continue;
      THeldFolder::TStop stop = THeldFolder::TStop::None;
      const THeldFolder left = held->Below({folder}, false, stop);
      if (left.IsOpen() && !each(path + folder + "/", left)) return;
    }
  }
}

// A run that still works on the project, found by its working folder: its
// marker was deleted by hand (or never written), and it would not know that
// this one opens the project too. Its process id, or 0.
long RunningOn(const AnsiString& projectFile) {
  long found = RunningByNote(projectFile);
  if (found != 0) return found;
  ForEachWorkFolder([&](const AnsiString&, const THeldFolder& left) {
    std::string project;
    long owner = 0;
    bool held = false;
    if (OwnWorkFolder(left, project, owner, held) && held && WorksOn(project, left.Descriptor(), owner, projectFile))
      found = owner > 0 ? owner : -1;
    return found == 0;
  });
  return found;
}

// The working folders of this project that a crashed run left and no marker
// names any more (the user deleted it to open the project as last saved, as
// the hidden start advises), and those of opens killed before they left
// their marker: what they hold is a copy of a save. Only the
// user's own marked folders, judged as a marker's are, that nobody holds;
// one whose note says it keeps changes stays, whatever the marker says now
// (a marker is a file others may plant beside a shared project), unless it
// keeps exactly what the folder the marker names keeps: a recovery killed
// between its note and its marker (or its marker and the left folder's
// removal) left the same changes twice. The copy in the state folder of the
// left run's changes (`keptCopy`) stays with them: it is what outlives a
// restart.
void RemoveLeftWorkFolders(const AnsiString& projectFile, const TLeftRun& run, const AnsiString& alsoNamed,
                           const AnsiString& keptCopy) {
  const std::string project = ProjectIdentity(projectFile);
  const bool left = run.Verdict == TLeftRun::TVerdict::Left;
  const std::string leftProject = run.MovedFrom.empty() ? project : ProjectIdentity(run.MovedFrom);
  std::string leftCopy;
  const bool compare = left && run.Kept && run.HasCopy &&
                       ReadWorkingCopy(run.Held->Descriptor(),
                                       ProjectFileNames(run.MovedFrom.empty() ? projectFile : run.MovedFrom).Name,
                                       leftCopy);
  ForEachWorkFolder([&](const AnsiString& folder, const THeldFolder& candidate) {
    const std::filesystem::path where = ResolvedFolder(folder);
    if ((left && where == ResolvedFolder(run.Folder)) || (!alsoNamed.empty() && where == ResolvedFolder(alsoNamed)) ||
        (!keptCopy.empty() && where == ResolvedFolder(keptCopy)))
      return true;
    std::string of;
    long owner = 0;
    bool held = false;
    if (!OwnWorkFolder(candidate, of, owner, held) || held) return true;
    // A mark that names no project yet is an open's that was ended before
    // its marker was written: whichever project it read, it holds only a
    // copy of that project's file, unless its note says otherwise.
    const std::string ofIdentity = of.empty() ? std::string() : ProjectIdentity(AnsiString(of));
    if (::faccessat(candidate.Descriptor(), kKeptChangesNote, F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!compare || (ofIdentity != project && ofIdentity != leftProject)) return true;
      std::string copy;
      if (!ReadWorkingCopy(candidate.Descriptor(), ExtractFileName(AnsiString(of)), copy) || copy != leftCopy)
        return true;
    } else if (!of.empty() && ofIdentity != project && ofIdentity != leftProject) {
      // Another project's; the moved project's at its old path is this
      // one's, whose copy of the changes its ending took to the state folder.
      return true;
    }
    if (::flock(candidate.Descriptor(), LOCK_EX | LOCK_NB) != 0) return true;
    TGroupFiles::DeleteFolderTree(folder);
    LogOpenFilesProblem("Working folder no marker names any more removed: " + folder);
    return true;
  });
}

// The question for the changes a left run kept, or a crash left (`kept`
// false), as the run and the project's file stand: the folder moved since,
// the file replaced since the changes were made over it.
MessageBoxAnswer AskToRecover(const TLeftRun& run, const TProjectFileNames& names, const AnsiString& projectFile,
                              const std::string& note) {
  // Given with the text: the process-wide parameters hold only two.
  const bool moved = !run.MovedFrom.empty();
  if (!run.Kept) {
    // A run killed while its ending wrote the working copy left it holding
    // edits the file does not: the box must not call them lost. One whose
    // note says it held the file's copy (its last save's, the file written
    // by someone else since) was not keeping anything.
    std::string copy, file;
    const bool more = !moved && run.HasCopy && NoteLine(note, 3) != kHoldsTheFile &&
                      ReadWorkingCopy(run.Held->Descriptor(), names.Name, copy) &&
                      ReadFileBytes(projectFile, file) && copy != file;
    return ShowMessageWith(more ? kAskRecoverUnsavedCopy : moved ? kAskRecoverMovedLeftRun : kAskRecoverLeftRun,
                           {projectFile, run.Marker, run.MovedFrom});
  }
  const TFileIdentity now = TFileIdentity::Of(projectFile);
  const bool replaced = run.KeptOver.known && now.known && !StillTheNotedVersion(projectFile, now, run.KeptOver);
  const MessageId question = moved ? (replaced ? kRecoverMovedOverReplacedFile : kRecoverMovedKeptChanges)
                                   : (replaced ? kRecoverOverReplacedFile : kRecoverKeptChanges);
  const std::pair<AnsiString, AnsiString> dates = VersionDates(run.KeptOver, now);
  // Older than what an ending was keeping when it was killed: said so, as
  // its copy in the state folder says after a restart.
  const bool older =
      run.NewerLost ||
      (!note.empty() && KeptNewerThan(note, run.Folder + ProjectFileNames(moved ? run.MovedFrom : projectFile).Name));
  return ShowMessageWith(question,
                         {names.BaseName, run.MovedFrom, replaced ? dates.first : AnsiString(),
                          replaced ? dates.second : AnsiString()},
                         older ? MessageTextWith(kNewestKeptLost, {names.BaseName}) : AnsiString());
}

// Every state folder's marker that names `folder`: the left folder a
// recovery took or let go, which nothing can be recovered from any more
// (a marker there of the project's old path, found through the one that
// moved with it, would name it for good).
void DeleteStateMarkersNaming(const AnsiString& folder) {
  const TOwnFolders markers = OpenStateMarkers(false);
  if (!markers.folder.IsOpen() || folder.empty()) return;
  const std::filesystem::path named = ResolvedFolder(folder);
  for (const std::string& name : FilesIn(markers.folder)) {
    std::string text;
    if (!ReadLeftFile(markers.folder.Descriptor(), name.c_str(), text, kMarkerLimit)) continue;
    const std::string line = FirstLine(text);
    if (!line.empty() && ResolvedFolder(IncludeTrailingPathDelimiter(AnsiString(line))) == named)
      ::unlinkat(markers.folder.Descriptor(), name.c_str(), 0);
  }
}

// The left folder goes, taken or let go, with the state folder's markers
// that name it.
void DiscardLeftFolder(const TLeftRun& run) {
  DeleteStateMarkersNaming(run.Folder);
  DiscardKeptFolder(run.Held && run.Held->IsOpen() ? run.Held->Descriptor() : -1, run.Folder);
}

// A moved project's old path may have a state folder's marker too (its open
// there was read-only, or its marker beside was deleted by hand): once the
// changes found through the moved marker are taken or let go, one that
// leads to nothing the next start could offer goes with them. One that
// leads to kept changes of its own, or to a run, stays.
void DropOldPathsStateMarker(const TLeftRun& run) {
  if (run.MovedFrom.empty() || FileExists(run.MovedFrom)) return;
  const TOwnFolders markers = OpenStateMarkers(false);
  if (!markers.folder.IsOpen()) return;
  const std::string name = StateMarkerOsName(run.MovedFrom);
  std::string text;
  if (!ReadLeftFile(markers.folder.Descriptor(), name.c_str(), text, kMarkerLimit)) return;
  const TLeftRun old = JudgeMarkerText(TInputFailure::None, 0, text, run.MovedFrom);
  const bool same = !old.Folder.empty() && ResolvedFolder(old.Folder) == ResolvedFolder(run.Folder);
  if (same || old.Verdict == TLeftRun::TVerdict::NoFolder || (old.Verdict == TLeftRun::TVerdict::Left && !old.Kept))
    ::unlinkat(markers.folder.Descriptor(), name.c_str(), 0);
}

// A renamed file's changes were found by the marker of its old name, which
// goes with that name's backup once they are taken or let go: nothing else
// opens that name. A name that differs in its extension alone (Plant.dpk to
// Plant.DPK) shares the marker, which is this project's own, but not the
// backup.
void DropRenamedFilesMarker(const TLeftRun& run, const TProjectFileNames& names) {
  DropOldPathsStateMarker(run);
  if (run.InStateFolder || run.Marker.empty() || run.MovedFrom.empty()) return;
  if (run.Marker != names.Marker) DeleteFile(run.Marker);
  const AnsiString backup = ExtractFilePath(run.Marker) + "BKP_" + ExtractFileName(run.MovedFrom);
  if (backup != names.Backup) DeleteFile(backup);
}

// The marker the left run was found by goes, once nothing waits there any
// more: the one beside the project, or the state folder's.
void DropLeftMarker(const TLeftRun& run, const TProjectFileNames& names) {
  if (run.InStateFolder)
    DeleteStateMarker(run.Marker, run.Folder);
  else
    SettleMarker(names.Marker, {}, {});
  DropRenamedFilesMarker(run, names);
}

// The state folder's note of the run whose working folder the left run's
// is, named after the project its mark names; empty without one.
std::string RunningNoteOf(const TLeftRun& run, const AnsiString& projectFile) {
  if (GetAppInfo()->InstallMode != 0 || run.Verdict != TLeftRun::TVerdict::Left) return {};
  const TOwnFolders notes = OpenRunningNotes(false);
  if (!notes.folder.IsOpen()) return {};
  const AnsiString of = run.Project.empty() ? projectFile : AnsiString(run.Project);
  std::string text;
  if (!ReadLeftFile(notes.folder.Descriptor(), ToOsPath(StateMarkerName(of)).c_str(), text, kNoteLimit) ||
      ResolvedFolder(IncludeTrailingPathDelimiter(AnsiString(FirstLine(text)))) != ResolvedFolder(run.Folder))
    return {};
  return text;
}

// The copy in the state folder of the changes a left run kept: the left
// folder itself when it lies there, else the one its run's note names (a
// run killed after it recovered them, before a save reached them).
AnsiString KeptCopyOf(const TLeftRun& run, const std::string& note) {
  if (run.Verdict != TLeftRun::TVerdict::Left || !run.Kept || GetAppInfo()->InstallMode != 0) return {};
  if (FolderIsInside(run.Folder, KeptChangesRoot())) return run.Folder;
  if (const std::string newer = NoteLine(note, 7); WholeKeptCopy(newer, NoteLine(note, 1)))
    return IncludeTrailingPathDelimiter(AnsiString(newer));
  const std::string kept = NoteLine(note, 4);
  if (kept.empty() || !FolderIsInside(AnsiString(kept), KeptChangesRoot())) return {};
  return IncludeTrailingPathDelimiter(AnsiString(kept));
}

void DiscardKeptFolderAt(const AnsiString& path) {
  if (path.empty()) return;
  const int folder =
      ::open(ToOsPath(ExcludeTrailingPathDelimiter(path)).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DiscardKeptFolder(folder, path);
  if (folder >= 0) ::close(folder);
}

// Once recovered, the changes keep a copy in the state folder until a save
// reaches them: the left run's there when it holds them (its note made this
// run's), else a new copy of this run's working folder. Held by this run.
// Empty when the state folder takes none.
AnsiString KeepRecoveredInStateFolder(const TLeftRun& run, const AnsiString& leftKept, const AnsiString& projectFile) {
  TProjectFileManager* mgr = GetProjectFileManager();
  TRecoveredKept& recovered = RecoveredKept();
  // What an earlier recovery of this run held, unsettled, is no longer this
  // run's: it stays where it is.
  recovered.copy.Release();
  if (recovered.hold >= 0) ::close(recovered.hold);
  recovered.hold = -1;
  recovered.ForgetLeft();
  if (mgr->WorkFolder.empty() || GetAppInfo()->InstallMode != 0) return {};
  const AnsiString name = ProjectFileNames(projectFile).Name;
  if (!leftKept.empty() && run.MovedFrom.empty()) {
    const int fd = ::open(ToOsPath(ExcludeTrailingPathDelimiter(leftKept)).c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::string kept, work;
    int error = 0;
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ReadWorkingCopy(fd, name, kept) &&
        ReadOsInputFile(ToOsPath(mgr->WorkFolder + name), work, error, kInputFileLimit) == TInputFailure::None &&
        kept == work && NoteKeptChanges(leftKept, projectFile)) {
      TakeRecoveredCopy(leftKept, fd);
      return leftKept;
    }
    if (fd >= 0) ::close(fd);
  }
  int hold = -1;
  const AnsiString copy = CopyToKeptFolder(mgr->WorkFolder, projectFile, &hold);
  if (!copy.empty()) TakeRecoveredCopy(copy, hold);
  return copy;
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
  // Runs an earlier boot ended are weighed first: a marker they left after
  // the last save is no run's to recover, and nothing is said of it.
  RemoveEndedRunningNotes(projectFile);
  const TLeftRun run = JudgeLeftRun(projectFile);
  // A run still working there: taking its folder, or opening the project
  // beside it, would lose every save and every change the other run still
  // makes. One whose marker is gone is found by its working folder.
  long other = run.Verdict == TLeftRun::TVerdict::Running ? (run.Owner > 0 ? run.Owner : -1) : 0;
  if (other == 0 && run.Verdict != TLeftRun::TVerdict::Left) other = RunningOn(projectFile);
  if (other != 0) {
    SetMessageParam(0, projectFile, false);
    SetMessageParam(1, other > 0 ? IntToStr(static_cast<int>(other)) : AnsiString("?"), false);
    return kOpenInAnotherRun;
  }
  RemoveLeftTemporaries(names);
  const std::string note = RunningNoteOf(run, projectFile);
  const AnsiString leftKept = KeptCopyOf(run, note);
  // The recovery's copy the left run's ending was replacing with a newer
  // one, once that one is whole: it goes with the newer one's changes.
  const AnsiString olderKept = [&]() -> AnsiString {
    const std::string older = NoteLine(note, 4);
    if (leftKept.empty() || older.empty() || !FolderIsInside(AnsiString(older), KeptChangesRoot()) ||
        ResolvedFolder(AnsiString(older)) == ResolvedFolder(leftKept))
      return {};
    return IncludeTrailingPathDelimiter(AnsiString(older));
  }();
  if (run.Verdict == TLeftRun::TVerdict::Left && run.Kept && !note.empty() && SaveOfNoteDone(note)) {
    // A run killed during a save of the changes it kept, past the save's
    // rename: the file holds them, and nothing is left to offer or say.
    LogOpenFilesProblem("Kept changes a killed run's save had reached let go: " + run.Folder);
    if (leftKept != run.Folder) DiscardKeptFolderAt(leftKept);
    DiscardLeftFolder(run);
    DropLeftMarker(run, names);
    return LoadAsLastSaved(projectFile, options, run, names, false);
  }
  // A run that left nothing the file does not hold (killed right after its
  // last save, or before it changed anything): its working copy is the
  // file's bytes, and taken it would only make them unsaved changes of
  // their own, offered again by every later start. Or it was killed in a
  // save whose bytes the file holds, before the copy of an earlier version
  // was refreshed: offered, that copy would undo the save. It goes with its
  // marker, and nothing is asked or said. (A packed project's file is all of
  // it; an unpacked one's main file is not.)
  if (run.Verdict == TLeftRun::TVerdict::Left && run.HasCopy && GetAppInfo()->PackedProjects &&
      ((!run.Kept && !note.empty() && SaveOfNoteDone(note)) ||
       HoldsTheBytesOf(run.Held->Descriptor(), ProjectFileNames(run.MovedFrom.empty() ? projectFile : run.MovedFrom).Name,
                       projectFile))) {
    LogOpenFilesProblem("Left working copy holds the file's bytes, let go: " + run.Folder);
    if (leftKept != run.Folder) DiscardKeptFolderAt(leftKept);
    if (!olderKept.empty()) DiscardUnheldKeptFolder(olderKept);
    DiscardLeftFolder(run);
    DropLeftMarker(run, names);
    return LoadAsLastSaved(projectFile, options, run, names, false);
  }
  // A state folder's marker of a run found beside the project stays named.
  const TLeftRun alsoKept = run.InStateFolder ? TLeftRun() : JudgeStateMarker(projectFile);
  RemoveLeftWorkFolders(projectFile, run,
                        alsoKept.Verdict == TLeftRun::TVerdict::Left ? alsoKept.Folder : AnsiString(), leftKept);
  if (run.Verdict != TLeftRun::TVerdict::Left) return LoadAsLastSaved(projectFile, options, run, names, true);
  // Nobody runs there: the marker is a run's that ended without closing.
  if (!run.Kept && !GetAppInfo()->GuiMode) {
    // Without a window nobody can weigh a crash's leftovers: the start
    // stops and says how to go on, before any box could wait for an answer.
    SetMessageParam(0, projectFile, false);
    SetMessageParam(1, run.Marker, false);
    return kMarkerLeftHidden;
  }
  // Yes takes them, No lets them go for good; anything else (Cancel,
  // Escape, the box's close, an ending that answers for nobody) opens
  // nothing and keeps them for later.
  PassStep("asking");
  const MessageBoxAnswer answer = AskToRecover(run, names, projectFile, note);
  if (answer != 0 && answer != -1) return kOpenCancelled;
  const bool recover = answer == 0;
  struct TAnswered {
    explicit TAnswered(const AnsiString& folder) { gAnsweredFolder = folder; }
    ~TAnswered() { gAnsweredFolder.clear(); }
  } answered(run.Folder);
  if (recover && run.HasCopy) {
    AnsiString reason;
    const MessageId result = RecoverLeftRun(run, projectFile, options, reason);
    if (result == 0) {
      // The left folder goes once a marker the next start reads names the
      // folder that holds its changes now; until then it is the only copy
      // the next start reads.
      TProjectFileManager* mgr = GetProjectFileManager();
      const AnsiString keptCopy = KeepRecoveredInStateFolder(run, leftKept, projectFile);
      // The left folder, and an older copy of its changes in the state
      // folder, once the copy this run holds stands for them.
      const auto letLeftGo = [&] {
        if (!leftKept.empty() && leftKept != keptCopy && leftKept != run.Folder) DiscardKeptFolderAt(leftKept);
        if (!olderKept.empty() && olderKept != keptCopy) DiscardUnheldKeptFolder(olderKept);
        if (run.Folder != keptCopy)
          DiscardLeftFolder(run);
        else
          DeleteStateMarkersNaming(run.Folder);
      };
      // Beside another run's marker, this run's goes to the state folder,
      // over the one that led here.
      const bool anothers = BesideIsAnothers(run, names);
      // A second copy of these very changes, named by the state folder's
      // marker (a recovery whose project folder took no marker left it
      // there, beside the first): once they are taken it holds no work of
      // its own, and offered after the next save it would read as changes
      // kept over a file replaced by someone else.
      if (alsoKept.Verdict == TLeftRun::TVerdict::Left && alsoKept.Kept && alsoKept.Held && run.Held) {
        std::string first, second;
        const AnsiString name = ProjectFileNames(run.MovedFrom.empty() ? projectFile : run.MovedFrom).Name;
        if (ReadWorkingCopy(run.Held->Descriptor(), name, first) &&
            ReadWorkingCopy(alsoKept.Held->Descriptor(), ProjectFileNames(projectFile).Name, second) &&
            first == second && alsoKept.Folder != keptCopy)
          DiscardLeftFolder(alsoKept);
      }
      if (anothers ? MarkBesideAnothers(projectFile) == 0 : WriteOpenMarker(projectFile)) {
        if (run.InStateFolder) DeleteStateMarker(run.Marker, run.Folder);
        DropRenamedFilesMarker(run, names);
        letLeftGo();
      } else if (MarkedForNextStart(projectFile, mgr->WorkFolder) &&
                 (run.InStateFolder ? (DeleteStateMarker(run.Marker, run.Folder), true)
                                    : DeleteFile(run.Marker) || !FileExists(run.Marker))) {
        // The state folder's marker names the new folder, and the one the
        // changes were found by is gone.
        DropRenamedFilesMarker(run, names);
        letLeftGo();
      } else if (!run.LedFrom.empty() && MarkedForNextStart(projectFile, mgr->WorkFolder)) {
        // The marker beside names a folder a restart took, and led here only
        // through its run's note, which this run's has replaced: it leads
        // nowhere now, and is settled, so that no start says the changes
        // were lost with that folder while they are in this run's.
        SettleMarker(run.Marker, names.Backup, run.LedFrom);
        letLeftGo();
      } else if (!run.InStateFolder) {
        // The marker that led here stays (the project's folder takes no
        // write): it and the left folder go once the recovered changes are
        // saved, written elsewhere or let go.
        TRecoveredKept& recovered = RecoveredKept();
        recovered.leftFolder = run.Folder;
        recovered.leftMarker = run.Marker;
        recovered.leftBackup = names.Backup;
        recovered.leftNamed = run.LedFrom;
      }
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
    DropLeftMarker(run, names);
    const MessageId loaded = LoadAsLastSaved(projectFile, options, run, names, false);
    if (loaded == 0) {
      SetMessageParam(0, names.BaseName, false);
      ShowMessageById(kBackupRestored, 0);
    }
    return loaded;
  }
  // No: the user let the run's changes go. A Yes to a folder that holds no
  // copy takes nothing from it, and leaves it unread where it is.
  if (recover) {
    LogOpenFilesProblem("Left working folder holds no working copy, the project opens as last saved: " + run.Folder);
  } else {
    if (leftKept != run.Folder) DiscardKeptFolderAt(leftKept);
    if (!olderKept.empty()) DiscardUnheldKeptFolder(olderKept);
    DiscardLeftFolder(run);
  }
  DropLeftMarker(run, names);
  return LoadAsLastSaved(projectFile, options, run, names, false);
}
