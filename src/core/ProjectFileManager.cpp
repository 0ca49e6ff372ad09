#include "core/ProjectFileManager.h"
#include "core/SeenFiles.h"

#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/WriteFailures.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"
#include "items/ItemHooks.h"
#include "items/ItemToXml.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "items/TaskProgress.h"
#include "items/ZLibInterface.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "sys/WinMessages.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The names a profile file's root may bear: the file names it in the language
// the program ran in when the file was made, which need not be today's. A
// project made under the Portuguese texts and saved under the English ones
// would otherwise fail its save for a root it cannot find.
std::vector<AnsiString> ProfileRootNames(int profileRootType, const AnsiString& current) {
  std::vector<AnsiString> names{current};
  const ItemTypeRecord* type = ItemTypes().Find(profileRootType);
  if (!type) return names;
  for (int language = 0;; ++language) {
    AnsiString raw = LoadMessageRawText(type->NameId);
    MessageKind kind;
    const AnsiString name = GetLanguagePart(raw, language, kind);
    if (name.empty()) break;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// The progress bar's parts of an open and a save. Expanding a packed project
// takes about a sixth of its open. The other steps go by the bytes they go
// through: an item file about as long to read or write as its size, the
// profile about as long to read, but three and a half times as long to save
// (read, rewritten, written again), the pack three quarters of all it packs.
constexpr double kUnpackedShare = 0.15;
constexpr double kProfileReadCost = 1.1, kProfileSaveCost = 3.5, kPackCost = 0.75;

std::int64_t BytesOf(const AnsiString& file) { return std::max<std::int64_t>(0, FileSizeByName(file)); }

// A save's item files' part of the whole save, and the profile's part of the
// commit after them, by the sizes of the files the last open or save left.
struct TSaveParts {
  double items = 0.75, profile = 0.1;
};
TSaveParts SaveParts(const AnsiString& target, int profileType) {
  TSaveParts parts;
  const TFileClassTypes& classes = FileClassTypes();
  const int profileClass = profileType == 0 ? -1 : classes.FindByRootType(profileType);
  double items = 0, profile = 0;
  int index = 0;
  for (int cls = classes.NextId(index); cls != -1; cls = classes.NextId(index))
    if (classes.HasFlag8(cls)) (cls == profileClass ? profile : items) += double(BytesOf(ClassFileName(target, cls)));
  if (items <= 0) return parts;
  const TAppInfo* info = GetAppInfo();
  const double pack = info->UseWorkFolder && info->PackedProjects ? kPackCost * (items + profile) : 0;
  parts.items = items / (items + kProfileSaveCost * profile + pack);
  parts.profile = profile + pack > 0 ? kProfileSaveCost * profile / (kProfileSaveCost * profile + pack) : 1;
  return parts;
}

// Adds `item`'s subtree to `count`. A walk over a large project takes a while
// once it is out of the caches: the display keeps going.
void CountItems(TCustomXItem* item, std::int64_t& count) {
  if ((++count & 4095) == 0) KeepProgressGoing();
  for (int i = 0; i < item->GetChildCount(); ++i)
    if (TCustomXItem* child = item->GetChild(i)) CountItems(child, count);
}

constexpr MessageId kFileNotFoundNamed = 15202;
constexpr MessageId kItemNotFound = 15441;
constexpr MessageId kNewerVersion = 15453;
constexpr MessageId kCreateOutputFail = 15472;
constexpr MessageId kCreatePathFail = 15482;
constexpr MessageId kUnpackedMemberNamed = 39593;
constexpr int kPackedProjectClass = 7;
constexpr MessageId kWriteOutputFail = 15474;
constexpr MessageId kProfileClassNotFound = 15500;
constexpr MessageId kFileClassNotFound = 15510;
constexpr MessageId kEmptyProject = 40215;
constexpr MessageId kOldFile = 40218;
constexpr MessageId kFileNotRecognized = 40219;
constexpr MessageId kDefaultDocRootTextId = 63015;
constexpr MessageId kWorkFolderFail = 35011;
constexpr MessageId kLinkNotFollowed = 39462;

// The class of the project's root item, whose form (packed or not) its
// per-user state is read in: the first one with flag bits 8 and 1 other than
// the profile's, as ProjectRootOf and LoadProjectProfile take them.
bool ProjectClassOf(int profileClass, int& projectClass) {
  const TFileClassTypes& classes = FileClassTypes();
  int index = 0;
  for (int cls = classes.NextId(index); cls != -1; cls = classes.NextId(index))
    if (cls != profileClass && classes.HasFlag8(cls) && classes.HasFlag1(cls)) {
      projectClass = cls;
      return true;
    }
  return false;
}

// Item files of the project are written and read without the profile bits.
constexpr int ProjectOptionWord(int options) { return options & ~kProfileOptionBits; }

// The file of a project class in a folder: the one named after the project
// file when it is there, otherwise the first one the folder lists.
AnsiString FindMemberFile(const AnsiString& folder, const AnsiString& projectFile, const AnsiString& extension) {
  const AnsiString named = IncludeTrailingPathDelimiter(folder) + ChangeFileExt(ExtractFileName(projectFile), extension);
  if (FileExists(named)) return named;
  return TGroupFiles::FindFolderFiles(folder, extension);
}

// The fixed working folder is emptied when a project opens and closes, so a
// project file kept directly in it would be deleted with the scratch files.
bool InFixedWorkFolder(const AnsiString& fileName) {
  const TAppInfo* info = GetAppInfo();
  if (!info->UseWorkFolder || info->InstallMode == 0 || info->FixedWorkFolder.empty()) return false;
  return ExpandFileName(ExtractFilePath(ExpandFileName(fileName))) ==
         IncludeTrailingPathDelimiter(ExpandFileName(info->FixedWorkFolder));
}

}  // namespace

MessageId RefusedProjectFile(const AnsiString& path) {
  struct stat st {};
  if (!EntryStatus(path, st) || S_ISREG(st.st_mode)) return 0;
  return FileNotOpened(ExpandFileName(path), S_ISLNK(st.st_mode) ? GetMessageText(kLinkNotFollowed)
                                             : InputFailureReason(S_ISDIR(st.st_mode) ? TInputFailure::Folder
                                                                                      : TInputFailure::NotRegular,
                                                                  0));
}

namespace {

AnsiString DocRootName() {
  const int id = GetAppInfo()->DocRootTextId;
  return GetMessageText(id > 0 ? id : kDefaultDocRootTextId);
}

// A new root item of the type with its automatic children, listed as loaded.
MessageId CreateDefaultRoot(int type) {
  TCustomXItem* item = CreateXItem(type, ItemTypes().GetDisplayName(type), 0);
  if (!item) return kItemNotFound;
  const MessageId result = LoadedItems().CreateDefaultChildren(item->Id, false, item->IdClass);
  if (result != 0) {
    delete item;  // never listed: nothing else refers to it
    return result;
  }
  LoadedItems().Add(item->Id);
  return 0;
}

std::function<void()>& ProjectLoadedCheck() {
  static std::function<void()> check;
  return check;
}

std::function<void(const AnsiString&, const AnsiString&)>& ProjectFileWriteWatch() {
  static std::function<void(const AnsiString&, const AnsiString&)> watch;
  return watch;
}

void WatchProjectFileWrite(const AnsiString& file, const AnsiString& from) {
  if (ProjectFileWriteWatch()) ProjectFileWriteWatch()(file, from);
}

std::function<void()>& ProjectWrittenHook() {
  static std::function<void()> hook;
  return hook;
}

AnsiString FolderOsPath(const AnsiString& folder) {
  std::string path = ToOsPath(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

void SetProjectLoadedCheck(std::function<void()> check) { ProjectLoadedCheck() = std::move(check); }
void SetProjectWrittenHook(std::function<void()> hook) { ProjectWrittenHook() = std::move(hook); }

void SetProjectFileWriteWatch(std::function<void(const AnsiString& file, const AnsiString& from)> watch) {
  ProjectFileWriteWatch() = std::move(watch);
}

TProjectFileManager* GetProjectFileManager() {
  static TProjectFileManager* manager = new TProjectFileManager();
  return manager;
}

AnsiString ClassFileName(const AnsiString& mainFile, int fileClassId) {
  const TFileClassTypes& classes = FileClassTypes();
  const AnsiString word = classes.GetName(fileClassId);
  const AnsiString ext = classes.GetExtension(fileClassId);
  if (word.empty()) return ChangeFileExt(mainFile, ext);
  return ChangeFileExt(ExtractFilePath(mainFile) + word + ExtractFileName(mainFile), ext);
}

// ---------------------------------------------------------------- state

void TProjectFileManager::Notify(WPARAM phase, LPARAM lParam, bool send) {
  if (!MainWindow) return;
  if (send)
    SendMessage(MainWindow, ProjectStateMessage, phase, lParam);
  else
    PostMessage(MainWindow, ProjectStateMessage, phase, lParam);
}

void TProjectFileManager::SetClosing(bool closing) {
  Closing = closing;
  if (!closing) return;
  Notify(kProjectPhaseClosing, 0, true);
  ProcessMessages();
}

void TProjectFileManager::SetProjectOpen(bool open) {
  if (open == ProjectOpen) return;
  if (open) {
    const std::size_t n = std::min<std::size_t>(FileName.size(), sizeof NameBuffer - 1);
    std::memcpy(NameBuffer, FileName.data(), n);
    NameBuffer[n] = '\0';
    Notify(kProjectPhaseOpened, reinterpret_cast<LPARAM>(this), true);
  } else {
    Notify(kProjectPhaseClosed, 0, true);
  }
  ProjectOpen = open;
}

void TProjectFileManager::SetModified(bool modified) {
  Modified = modified;
  Notify(kProjectPhaseModified, 0, false);
}

bool TProjectFileManager::IsProjectModified() {
  if (!ProjectOpen) return false;
  TLoadedItems& loaded = LoadedItems();
  // The first root is the project itself; its own changes show in the others.
  for (int i = 1; i < loaded.Count(); ++i) {
    TCustomXItem* item = FindItemById(loaded.GetId(i));
    if (!item || !ItemTypes().HasFlag0(item->TypeId)) continue;
    if (item->IsModified()) return true;
  }
  return false;
}

MessageId TProjectFileManager::CloseProject() {
  SetClosing(true);
  // A close writes nothing of the project, its per-user state included: a
  // project nobody changed stays on disk as it is, and changes still open
  // here are the ones the user chose not to save (a save has cleared them
  // otherwise). Writing any part of them, the profile's names of new items
  // among them, would be a save the user refused.
  PackChecksum = 0;
  LoadedItems().Clear();
  SetClosing(false);
  Modified = false;
  ReadOnlyError = 0;
  OpenedVersion = TFileIdentity{};
  OpenedStamp = 0;
  FileName.clear();
  ProjectFileName.clear();
  ReleaseWorkFolder();
  DiscardWorkFolder(WorkFolder);
  WorkFolder.clear();
  FolderHold.reset();
  MadeFrom.reset();
  LastResult = 0;
  SetProjectOpen(false);
  return 0;
}

MessageId TProjectFileManager::NewProject(AnsiString fileName) {
  // A new project is made in a working folder and saved: a disk that says no is named.
  const TWriteFailureWatch writes;
  if (InFixedWorkFolder(fileName)) {
    LastResult = kWorkFolderFail;
    return kWorkFolderFail;
  }
  MessageId result = 0;
  if (ProjectOpen) result = CloseProject();
  if (result == 0) result = HoldProjectFolder(fileName);
  if (result == 0) {
    ProcessMessages();
    SetItemIdCounter(0, 3);
    result = PrepareWorkFolder(false);
  }
  if (result == 0) {
    const TFileClassTypes& classes = FileClassTypes();
    int index = 0;
    for (int cls = classes.NextId(index); cls != -1; cls = classes.NextId(index)) {
      if (!classes.HasFlag8(cls) || !classes.HasFlag1(cls)) continue;
      result = CreateDefaultRoot(classes.GetRootType(cls));
      if (result != 0) break;
    }
  }
  if (result == 0) result = SaveProject(fileName, -1);
  if (result == 0) {
    // The roots stay loaded: whoever keeps them open saves and closes them
    // into this file's folder, not into one named by an empty path.
    FileName = fileName;
    ProjectFileName = fileName;
  }
  result = NamedWriteFailure(result, writes);
  LastResult = result;
  return result;
}

void TProjectFileManager::DiscardWorkFolder(const AnsiString& folder) {
  if (folder.empty()) return;
  if (GetAppInfo()->InstallMode == 0) {
    TGroupFiles::DeleteFolderTree(folder);
    return;
  }
  if (ExpandFileName(IncludeTrailingPathDelimiter(folder)) ==
      ExpandFileName(IncludeTrailingPathDelimiter(GetExeFolder()))) {
    if (TDebugEventLogger* log = GetDebugLog()->Logger)
      log->Log("The program's own folder is not emptied as a working folder: " + folder, lcWarning);
    return;
  }
  TGroupFiles::ClearFolder(folder);
}

MessageId TProjectFileManager::PrepareWorkFolder(bool clearFixed) {
  TAppInfo* info = GetAppInfo();
  if (!info->UseWorkFolder) return 0;
  if (info->InstallMode == 0) {
    AnsiString folder;
    const MessageId result = TGroupFiles::CreateTempFolder(folder);
    if (result == 0) {
      WorkFolder = folder;
      HoldWorkFolder();
      // Unmarked, it would never be taken for a working folder: what a run
      // kept there could not come back.
      if (const int error = MarkWorkFolder({})) {
        NoteWriteFailure(WorkFolder + kWorkFolderMark, error);
        ReleaseWorkFolder();
        TGroupFiles::DeleteFolderTree(WorkFolder);
        WorkFolder.clear();
        return kWorkFolderFail;
      }
    }
    return result;
  }
  WorkFolder = info->FixedWorkFolder;
  // Every run of a development installation has the one fixed folder: while
  // another run works in it, this one would unpack its project over that
  // run's files and read and save theirs for its own. Asked before the folder
  // is emptied, and with this run's own hold given back first.
  ReleaseWorkFolder();
  long owner = 0;
  const int fd = ::open(FolderOsPath(WorkFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool taken = fd >= 0 && WorkFolderOwnerRuns(fd, owner);
  if (fd >= 0) ::close(fd);
  if (taken) {
    if (TDebugEventLogger* log = GetDebugLog()->Logger)
      log->Log("The fixed working folder is held by the run " + std::to_string(owner) + ": " + WorkFolder, lcWarning);
    WorkFolder.clear();
    return kWorkFolderFail;
  }
  if (clearFixed) DiscardWorkFolder(ExtractFilePath(WorkFolder));
  HoldWorkFolder();
  return 0;
}

std::string TProjectFileManager::WorkFolderMarkText(const AnsiString& projectFile) {
  std::string text = kWorkFolderMarkLine;
  text.append("\n").append(projectFile).append("\n");
  return text;
}

int TProjectFileManager::MarkWorkFolder(const AnsiString& projectFile) {
  if (WorkFolder.empty()) return ENOENT;
  const std::string text = WorkFolderMarkText(projectFile);
  TReplacingFile mark(WorkFolder + kWorkFolderMark, 0600);
  if (!mark.Stream() || !mark.Write(text.data(), text.size()) || !mark.Commit())
    return mark.OsError() != 0 ? mark.OsError() : EIO;
  return 0;
}

namespace {

// The process holding a flock on the file (device, inode), as the kernel's
// list of locks names it; 0 when it names none.
long FlockHolder(const struct stat& st) {
  std::ifstream locks("/proc/locks");
  char want[64];
  std::snprintf(want, sizeof want, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiting locks carry "->".
    if (line.find("FLOCK") == std::string::npos || line.find("->") != std::string::npos) continue;
    char kind[16], mode[16], access[16], file[64];
    long pid = 0;
    if (std::sscanf(line.c_str(), "%*[^:]: %15s %15s %15s %ld %63s", kind, mode, access, &pid, file) != 5) continue;
    if (std::strcmp(file, want) == 0) return pid;
  }
  return 0;
}

}  // namespace

void TProjectFileManager::HoldWorkFolder() {
  ReleaseWorkFolder();
  if (WorkFolder.empty()) return;
  const int fd = ::open(FolderOsPath(WorkFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (TDebugEventLogger* log = GetDebugLog()->Logger)
      log->Log("Working folder not held, another run may take it for left behind: " + WorkFolder, lcWarning);
    ::close(fd);
    return;
  }
  FWorkFolderHold = fd;
}

void TProjectFileManager::ReleaseWorkFolder() {
  if (FWorkFolderHold < 0) return;
  ::close(FWorkFolderHold);
  FWorkFolderHold = -1;
}

bool TProjectFileManager::WorkFolderOwnerRuns(int folder, long& pid) {
  pid = 0;
  if (folder < 0) return false;
  // A lock of its own, on a descriptor of its own: a test that took the
  // folder's lock here would give it back with the first close of another.
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool runs = false;
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
  } else if (errno == EWOULDBLOCK) {
    struct stat st{};
    if (::fstat(fd, &st) == 0) pid = FlockHolder(st);
    runs = pid != static_cast<long>(::getpid());
  }
  ::close(fd);
  if (!runs) pid = 0;
  return runs;
}

MessageId TProjectFileManager::SaveProject(AnsiString fileName, int mode) {
  const TTaskProgress saving;
  TAppInfo* info = GetAppInfo();
  if (InFixedWorkFolder(fileName)) {
    LastResult = kWorkFolderFail;
    return kWorkFolderFail;
  }
  const TWriteFailureWatch watch;
  // A save to another folder holds that one as the open project's is held.
  std::shared_ptr<TFolderHold> target;
  if (const MessageId refused = HoldFolderOf(fileName, target)) return LastResult = refused;
  const MessageId result =
      NamedWriteFailure(WriteProjectFiles(fileName, info->AppNameTextId, info->EnvVersion, &PackChecksum, mode));
  if (result == 0 && fileName == ProjectFileName) {
    OpenedVersion = NoteWritten(fileName);
    OpenedStamp = TakeChangeStamp();
    if (ProjectWrittenHook()) ProjectWrittenHook()();
  }
  LastResult = result;
  return result;
}

// ---------------------------------------------------------------- profile

// The first loaded root of a class (other than `excludedClass`) with flag bits
// 8 and 1: the project's root item.
TCustomXItem* TProjectFileManager::ProjectRootOf(int excludedClass, int& projectClass) {
  const TFileClassTypes& classes = FileClassTypes();
  int index = 0;
  for (int cls = classes.NextId(index); cls != -1; cls = classes.NextId(index)) {
    if (cls == excludedClass || !classes.HasFlag8(cls) || !classes.HasFlag1(cls)) continue;
    TCustomXItem* item = FindItemById(LoadedItems().FindIdOfType(classes.GetRootType(cls)));
    if (!item) continue;
    projectClass = cls;
    return item;
  }
  projectClass = -1;
  return nullptr;
}

MessageId TProjectFileManager::SaveProjectProfile(AnsiString fileName, int profileRootType, int saveMode) {
  const TFileClassTypes& classes = FileClassTypes();
  const int profileClass = classes.FindByRootType(profileRootType);
  if (profileClass == -1) return kProfileClassNotFound;
  AnsiString profileFile = ClassFileName(fileName, profileClass);
  if (GetAppInfo()->UseWorkFolder) profileFile = WorkFolder + ExtractFileName(profileFile);

  int projectClass = -1;
  TCustomXItem* project = ProjectRootOf(profileClass, projectClass);
  if (!project) return kItemNotFound;
  const bool scrambled = classes.HasFlag3(projectClass);
  const AnsiString profileName = ItemTypes().GetDisplayName(profileRootType);

  if (!FileExists(profileFile)) {
    // A failed first write shows up as the failed load of the entry write below.
    std::unique_ptr<TCustomXItem> root(CreateXItem(profileRootType, profileName, 32));
    if (root) SaveItemFile(profileFile, profileClass, root.get(), scrambled, saveMode);
  }
  MessageId result = kItemNotFound;
  for (const AnsiString& rootName : ProfileRootNames(profileRootType, profileName)) {
    result = WriteItemAtPath(profileFile, rootName + "\\" + project->Name, project, scrambled, saveMode);
    if (result != kItemNotFound) break;
  }
  return result;
}

MessageId TProjectFileManager::LoadProjectProfile(AnsiString fileName, int profileRootType, int loadMode) {
  const TFileClassTypes& classes = FileClassTypes();
  const int profileClass = classes.FindByRootType(profileRootType);
  if (profileClass == -1) return kProfileClassNotFound;
  const AnsiString profileFile = ClassFileName(fileName, profileClass);
  const AnsiString profileName = ItemTypes().GetDisplayName(profileRootType);
  int index = 0;
  for (int cls = classes.NextId(index); cls != -1; cls = classes.NextId(index)) {
    if (cls == profileClass || !classes.HasFlag8(cls) || !classes.HasFlag1(cls)) continue;
    TCustomXItem* item = FindItemById(LoadedItems().FindIdOfType(classes.GetRootType(cls)));
    if (!item) return kItemNotFound;
    // Missing or unreadable state leaves the item as it was loaded.
    ReadItemAtPath(profileFile, profileName + "\\" + item->Name, item, classes.HasFlag3(cls), loadMode);
  }
  return 0;
}

// ---------------------------------------------------------------- commit

MessageId TProjectFileManager::CommitWorkFolder(AnsiString path, std::uint32_t& checksumOut) {
  TAppInfo* info = GetAppInfo();
  checksumOut = 0;
  if (ProfileType == 0) return 0;
  const double profileShare =
      TaskProgressFollowed() ? SaveParts(info->UseWorkFolder ? WorkFolder + ExtractFileName(path) : path, ProfileType).profile
                             : 0;
  MessageId result = 0;
  {
    const TProgressShare profile(0, profileShare);
    result = SaveProjectProfile(path, ProfileType, kProfileOptionBits);
  }
  if (!info->UseWorkFolder) return result;

  const TFileClassTypes& classes = FileClassTypes();
  const AnsiString searchFolder = ExtractFilePath(WorkFolder + ExtractFileName(path));
  TStringList members;
  int index = 0;
  for (int cls = classes.NextId(index); cls != -1; cls = classes.NextId(index)) {
    if (!classes.HasFlag8(cls) || !classes.HasFlag9(cls)) continue;
    const AnsiString found = FindMemberFile(searchFolder, path, classes.GetExtension(cls));
    if (!found.empty() && FileExists(found)) members.Add(ExtractFileName(found));
  }
  if (members.Count() == 0) result = kEmptyProject;
  if (result != 0) return result;

  if (info->PackedProjects) {
    // The archive is built apart and then copied over the project file in one
    // step, so the user's project file is replaced only by a complete archive
    // and no file of the user's folder serves as scratch space. The archive is
    // a pack's scratch, held while the save runs, so that one a killed save
    // left goes at the next open.
    AnsiString archive;
    int hold = -1;
    if (const int made = TGroupFiles::CreateScratch(archive, hold); made != 0)
      return made > 0 ? made : kCreateOutputFail;
    std::int32_t checksum = 0;
    {
      const TProgressShare packing(profileShare, 1);
      TZLibInterface zip;
      PassOverBuildFolders(zip);
      RunAside([&] { result = zip.CompressGroup(WorkFolder, &members, "", archive, checksum, nullptr); });
    }
    bool copied = false;
    // Named by the file the user saves, not by the scratch it was packed into.
    if (result == kPastExpansionLimit) SetMessageParam(0, path);
    if (result == 0) WatchProjectFileWrite(path, archive);
    if (result == 0) RunAside([&] { copied = CopyFile(archive, path, false); });
    if (result == 0 && !copied) result = kWriteOutputFail;
    TGroupFiles::ReleaseScratch(archive, hold);
    checksumOut = static_cast<std::uint32_t>(checksum);
  } else {
    const AnsiString destination = ExtractFilePath(path);
    for (int i = 0; i < members.Count(); ++i) {
      const AnsiString name = members[i];
      if (destination + name == path) WatchProjectFileWrite(path, WorkFolder + name);
      if (!CopyFile(WorkFolder + name, destination + name, false) && result == 0) {
        SetMessageParam(0, destination + name);
        result = kWriteOutputFail;
      }
    }
  }
  return result;
}

// ---------------------------------------------------------------- writing

MessageId TProjectFileManager::WriteLoadedItemFiles(const AnsiString& target, int appNameTextId, int envVersion,
                                                   int saveMode, std::vector<TSaveMarks>* kept) {
  const TFileClassTypes& classes = FileClassTypes();
  TLoadedItems& loaded = LoadedItems();
  auto written = [&](TCustomXItem* item) {
    const int cls = classes.FindByRootType(item->TypeId);
    return !classes.HasFlag4(cls) && classes.HasFlag1(cls);
  };
  // Each file's part of the bar is its part of the items.
  std::vector<std::int64_t> counts(static_cast<std::size_t>(std::max(loaded.Count(), 0)));
  std::int64_t total = 0;
  if (TaskProgressFollowed())
    for (int i = 0; i < loaded.Count(); ++i)
      if (TCustomXItem* item = FindItemById(loaded.GetId(i)); item && written(item)) {
        CountItems(item, counts[static_cast<std::size_t>(i)]);
        total += counts[static_cast<std::size_t>(i)];
      }
  std::int64_t done = 0;
  MessageId error = 0;
  for (int i = 0; i < loaded.Count(); ++i) {
    TCustomXItem* item = FindItemById(loaded.GetId(i));
    if (!item) return kItemNotFound;
    if (!written(item)) continue;
    const int cls = classes.FindByRootType(item->TypeId);
    const std::int64_t count = counts[static_cast<std::size_t>(i)];
    const TProgressShare share(total > 0 ? double(done) / double(total) : 0,
                               total > 0 ? double(done + count) / double(total) : 1);
    done += count;
    const TItemList one{item};
    const MessageId r = WriteItemFile(ClassFileName(target, cls), classes.GetTag(cls), classes.GetVersion(cls),
                                      appNameTextId, envVersion, &one, classes.HasFlag3(cls),
                                      ProjectOptionWord(saveMode), kept, TaskProgressFollowed() ? count : -1);
    if (r != 0) error = r;
  }
  return error;
}

MessageId TProjectFileManager::WriteProjectFiles(AnsiString fileName, int appNameTextId, int envVersion,
                                                 std::uint32_t* packChecksum, int saveMode) {
  std::uint32_t localChecksum = 0;
  std::uint32_t& checksum = packChecksum ? *packChecksum : localChecksum;
  checksum = 0;
  const AnsiString target = GetAppInfo()->UseWorkFolder ? WorkFolder + ExtractFileName(fileName) : fileName;
  const double written = TaskProgressFollowed() ? SaveParts(target, ProfileType).items : 0;
  MessageId error = 0;
  // The items count as saved only once the user's file holds them: a commit
  // that fails after the item files were written (a full or read-only disk
  // under the project) leaves every item modified, so the next save writes
  // it, a close asks and a signal keeps it for recovery.
  std::vector<TSaveMarks> marks;
  // The per-user state, rewritten after the item files, is read while they are written.
  std::unique_ptr<TReadAhead> profileAhead;
  if (ProfileType != 0 && GetAppInfo()->UseWorkFolder) {
    const TFileClassTypes& classes = FileClassTypes();
    const int profileClass = classes.FindByRootType(ProfileType);
    int projectClass = -1;
    if (profileClass != -1 && ProjectClassOf(profileClass, projectClass))
      profileAhead = std::make_unique<TReadAhead>(WorkFolder + ExtractFileName(ClassFileName(fileName, profileClass)),
                                                  classes.HasFlag3(projectClass));
  }
  {
    const TProgressShare writing(0, written);
    error = WriteLoadedItemFiles(target, appNameTextId, envVersion, saveMode, &marks);
  }
  if (error == 0) {
    const TProgressShare committing(written, 1);
    PackChecksum = 0;
    error = CommitWorkFolder(fileName, checksum);
  }
  if (error != 0)
    for (const TSaveMarks& m : marks) m.Restore();
  if (error == 0) Notify(kProjectPhaseWritten, 0, false);
  LastResult = error;
  return error;
}

MessageId TProjectFileManager::WriteWorkingCopy(int saveMode) {
  TAppInfo* info = GetAppInfo();
  if (!info->UseWorkFolder || WorkFolder.empty() || ProjectFileName.empty()) {
    if (TDebugEventLogger* log = GetDebugLog()->Logger)
      log->Log("No working folder: the unsaved changes of " + ProjectFileName + " are lost", lcWarning);
    return kWorkFolderFail;
  }
  const AnsiString copy = WorkFolder + ExtractFileName(ProjectFileName);
  MessageId error = WriteLoadedItemFiles(copy, info->AppNameTextId, info->EnvVersion, saveMode);
  if (error != 0) return error;
  if (info->PackedProjects) {
    std::uint32_t checksum = 0;
    return CommitWorkFolder(copy, checksum);
  }
  // Unpacked, the main item file just written is the working copy itself.
  return ProfileType == 0 ? 0 : SaveProjectProfile(ProjectFileName, ProfileType, kProfileOptionBits);
}

// ---------------------------------------------------------------- loading

MessageId TProjectFileManager::JudgeProjectFile(const AnsiString& path) {
  // Named with the true reason: a folder or a pipe at the name is no
  // missing file, and an empty file no damaged one.
  int osError = 0;
  const TInputFailure unreadable = InspectOsInputFile(ToOsPath(path), osError);
  if (unreadable == TInputFailure::Missing) {
    SetMessageParam(0, path);
    return kFileNotFoundNamed;
  }
  if (unreadable != TInputFailure::None) return FileNotOpened(path, InputFailureReason(unreadable, osError));
  if (FileSizeByName(path) == 0) return FileNotOpened(path, GetMessageText(kEmptyFileReason));
  if (GetAppInfo()->PackedProjects) {
    // A member an unpack wrote beside its packed file (the project's own
    // .lsp, its profile) is plain text, no packed project: an open would
    // say its data are damaged. Said as what it is, with the way on.
    const TFileClassTypes& classes = FileClassTypes();
    const AnsiString ext = ExtractFileExt(path);
    int index = 0;
    for (int cls = classes.NextId(index); cls != -1; cls = classes.NextId(index)) {
      if (!classes.HasFlag8(cls) || !classes.HasFlag9(cls) || CompareText(classes.GetExtension(cls), ext) != 0) continue;
      SetMessageParam(0, ExpandFileName(path));
      SetMessageParam(1, ChangeFileExt(ExpandFileName(path), classes.GetExtension(kPackedProjectClass)));
      return kUnpackedMemberNamed;
    }
  }
  return RefusedProjectFile(path);
}

MessageId TProjectFileManager::LoadProject(AnsiString path, int options) {
  const TTaskProgress loading;
  // An open unpacks into the working folder: a full disk there is named.
  const TWriteFailureWatch writes;
  TAppInfo* info = GetAppInfo();
  if (const MessageId refused = JudgeProjectFile(path)) return LastResult = refused;
  if (InFixedWorkFolder(path)) {
    LastResult = kWorkFolderFail;
    return kWorkFolderFail;
  }
  MessageId result = 0;
  if (ProjectOpen) {
    result = CloseProject();
    if (result != 0) return result;
  }
  // Held before the project's file is read: nothing read or written beside
  // it may come from a folder swapped in at its path.
  if ((result = HoldProjectFolder(path)) != 0) return LastResult = result;
  if ((result = RefusedProjectFile(path)) != 0) {
    FolderHold.reset();
    MadeFrom.reset();
    return LastResult = result;
  }
  const AnsiString projectPath = path;
  AnsiString p = path;
  if (info->UseWorkFolder) {
    result = PrepareWorkFolder(true);
    if (result != 0) return LastResult = NamedWriteFailure(result, writes);
    if (info->PackedProjects) {
      std::int32_t checksum = 0;
      TStringList unpacked;
      {
        const TProgressShare unpacking(0, kUnpackedShare);
        TZLibInterface zip;
        PassOverBuildFolders(zip);
        // A project file that does not unpack is reported as what it is,
        // rather than as the missing item file it leads to.
        RunAside([&] { result = zip.UncompressGroup(path, WorkFolder, &unpacked, checksum, 0); });
        ReportPassedOverBuildEntries(zip, path);
      }
      PackChecksum = static_cast<std::uint32_t>(checksum);
      p = WorkFolder + ExtractFileName(path);
    }
  }

  const TFileClassTypes& classes = FileClassTypes();
  bool found = false;
  const int itemOptions = ProjectOptionWord(options);
  const int profileClass = ProfileType == 0 ? -1 : classes.FindByRootType(ProfileType);
  TItemList list;
  auto memberFile = [&](int cls) {
    return info->PackedProjects ? FindMemberFile(ExtractFilePath(p), projectPath, classes.GetExtension(cls))
                                : ClassFileName(p, cls);
  };
  // The item files and the profile share out the rest of the bar by their
  // sizes; the last few parts are the checks of the loaded project.
  const double from = info->UseWorkFolder && info->PackedProjects ? kUnpackedShare : 0, last = 0.97;
  double to = last;
  std::int64_t totalBytes = 0, readBytes = 0;
  if (result == 0 && TaskProgressFollowed()) {
    int index = 0;
    for (int cls = classes.NextId(index); cls != -1; cls = classes.NextId(index))
      if (classes.HasFlag8(cls) && cls != profileClass && classes.HasFlag1(cls) && !classes.HasFlag4(cls))
        totalBytes += BytesOf(memberFile(cls));
    const double profile = profileClass == -1 ? 0 : kProfileReadCost * double(BytesOf(memberFile(profileClass)));
    if (totalBytes > 0) to = from + (last - from) * double(totalBytes) / (double(totalBytes) + profile);
  }
  // The per-user state is read while the items are: its file is apart.
  std::unique_ptr<TReadAhead> profileAhead;
  if (result == 0 && profileClass != -1 && info->PackedProjects) {
    int projectClass = -1;
    const AnsiString profileName = FindMemberFile(ExtractFilePath(p), projectPath, classes.GetExtension(profileClass));
    if (!profileName.empty() && ProjectClassOf(profileClass, projectClass))
      profileAhead = std::make_unique<TReadAhead>(ClassFileName(profileName, profileClass), classes.HasFlag3(projectClass));
  }
  if (result == 0) {
    SetItemIdCounter(0, 3);
    int index = 0;
    for (int cls = classes.NextId(index); cls != -1 && result == 0; cls = classes.NextId(index)) {
      if (!classes.HasFlag8(cls)) continue;
      if (cls == profileClass) {
        found = true;
        continue;
      }
      if (!classes.HasFlag1(cls)) continue;
      if (classes.HasFlag4(cls)) {
        result = CreateDefaultRoot(classes.GetRootType(cls));
        if (result != 0) break;
        continue;
      }
      for (TCustomXItem* item : list) delete item;
      list.clear();
      AnsiString f = memberFile(cls);
      // What the read says of the file names the user's: the project file
      // and its part, or the file the working copy was made of, never the
      // copy in the temporary folder.
      const bool unpacked = info->UseWorkFolder && info->PackedProjects;
      AnsiString usersFile = unpacked ? projectPath : f, part = unpacked ? ExtractFileName(f) : AnsiString();
      if (!info->PackedProjects && info->UseWorkFolder) {
        const AnsiString copy = WorkFolder + f.substr(ExtractFilePath(p).size());
        CopyFile(f, copy, false);  // a failed copy shows up as a failed read
        usersFile = f;
        part.clear();
        f = copy;
      }
      const TFileShownAs shown(f, usersFile, part);
      if (f.empty()) {
        SetMessageParam(0, ChangeFileExt(ExtractFileName(projectPath), classes.GetExtension(cls)));
        result = kFileNotFoundNamed;
        break;
      }
      {
        const std::int64_t bytes = totalBytes > 0 ? BytesOf(f) : 0;
        const double span = totalBytes > 0 ? (to - from) / double(totalBytes) : 0;
        const TProgressShare reading(from + span * double(readBytes), from + span * double(readBytes + bytes));
        readBytes += bytes;
        result = ReadItemFile(f, &list, classes.HasFlag3(cls), itemOptions);
      }
      if (result == 0) {
        while (!list.empty()) {
          TCustomXItem* item = list.front();
          if (!item) {
            result = -1;
            break;
          }
          LoadedItems().Add(item->Id);
          list.erase(list.begin());
        }
      }
    }
  }
  for (TCustomXItem* item : list) delete item;
  list.clear();

  if (result == 0 && found) {
    const TProgressShare profile(to, last);
    const AnsiString profileName =
        info->PackedProjects ? FindMemberFile(ExtractFilePath(p), projectPath, classes.GetExtension(profileClass)) : p;
    if (!info->PackedProjects && info->UseWorkFolder) {
      // The profile is saved in the working folder and copied back on commit:
      // starting from the user's file keeps the entries of other project names.
      const AnsiString profileFile = ClassFileName(p, profileClass);
      CopyFile(profileFile, WorkFolder + ExtractFileName(profileFile), false);  // none yet: a fresh one is made
    }
    // A pack without a profile has none to apply; the empty name would name
    // a file of the current folder.
    const MessageId r = profileName.empty() ? 0 : LoadProjectProfile(profileName, ProfileType, kProfileOptionBits);
    if (r != 0) ShowMessageById(r, 0);
  }
  if (result == 0) {
    FileName = projectPath;
    ProjectFileName = projectPath;
    ReadOnlyError = FolderWriteError(ExtractFilePath(ExpandFileName(projectPath)));
    OpenedVersion = VersionWithDigest(projectPath);
    NoteSeenVersion(projectPath, OpenedVersion);
    OpenedStamp = TakeChangeStamp();
    if (ProjectLoadedCheck()) ProjectLoadedCheck()();
  } else {
    CloseProject();
  }
  result = NamedWriteFailure(result, writes);
  LastResult = result;
  return result;
}

MessageId TProjectFileManager::LoadRecoveredProject(AnsiString copy, AnsiString projectFile, int options) {
  const MessageId result = LoadProject(copy, options);
  if (result != 0) return result;
  // The load held the copy's folder; from now on the project's own folder is
  // the one every file beside the project is reached from.
  if (const MessageId refused = HoldProjectFolder(projectFile)) {
    CloseProject();
    return refused;
  }
  FileName = projectFile;
  ProjectFileName = projectFile;
  ReadOnlyError = FolderWriteError(ExtractFilePath(ExpandFileName(projectFile)));
  // The project's file as it stands now is the one the user took the
  // changes over (the question said whether it was replaced since).
  OpenedVersion = VersionWithDigest(projectFile);
  NoteSeenVersion(projectFile, OpenedVersion);
  OpenedStamp = 0;
  // Which items the recovered copy changed is not known, and need not be: a
  // save writes every item file, so every root counts as changed.
  TLoadedItems& loaded = LoadedItems();
  for (int i = 0; i < loaded.Count(); ++i)
    if (TCustomXItem* item = FindItemById(loaded.GetId(i))) item->SetModified(true);
  SetModified(true);
  return 0;
}

// ---------------------------------------------------------------- item files

MessageId TProjectFileManager::CheckItemFileHeader(TItemToXML* reader, const AnsiString& /*rootName*/) {
  const TFileClassTypes& classes = FileClassTypes();
  const int cls = classes.FindByTag(reader->FileClass);
  if (cls == -1) return kFileNotRecognized;
  FileVersion = reader->FileVersion;
  int env = 0;
  FileEnvVersion = TryStrToInt(reader->AppVersion, env) ? env : -1;
  if (FileVersion / 100 > classes.GetVersion(cls) / 100) return kNewerVersion;
  if (FileVersion < classes.GetMinVersion(cls)) return kOldFile;
  return 0;
}

MessageId TProjectFileManager::ReadItemFile(AnsiString fileName, TItemList* list, bool scrambled, int options) {
  MessageId result = ::LoadItemFile(
      fileName, list, scrambled, [this](TItemToXML* d, const AnsiString& r) { return CheckItemFileHeader(d, r); },
      options);
  if (result == kOldFile && OnOldFile) {
    const int cls = FileClassTypes().FindByExtension(ExtractFileExt(fileName));
    result = OnOldFile(cls, list, FileVersion, FileEnvVersion);
  }
  return result;
}

MessageId TProjectFileManager::WriteItemFile(AnsiString fileName, AnsiString fileClassTag, int fileVersion,
                                             int appNameTextId, int envVersion, const TItemList* items,
                                             bool scrambled, int saveMode, std::vector<TSaveMarks>* kept,
                                             std::int64_t itemCount) {
  TItemToXML writer(DocRootName(), GetMessageText(appNameTextId), IntToStr(envVersion), fileClassTag, fileVersion);
  // Noted as the items are written.
  TSaveMarks marks;
  MessageId result = 0;
  {
    // The file is written as the items are: a step an item.
    if (TaskProgressFollowed() && itemCount < 0 && items) {
      itemCount = 0;
      for (TCustomXItem* item : *items)
        if (item) CountItems(item, itemCount);
    }
    TProgressSteps steps(TaskProgressFollowed() ? std::max<std::int64_t>(itemCount, 0) : 0);
    result = writer.WriteToFile(fileName, items, saveMode, false, scrambled, &marks);
  }
  if (result != 0)
    marks.Restore();
  else if (kept)
    kept->push_back(std::move(marks));
  return result;
}

MessageId TProjectFileManager::SaveItemFile(AnsiString fileName, int fileClassId, TCustomXItem* item, bool scrambled,
                                            int saveMode) {
  const TFileClassTypes& classes = FileClassTypes();
  if (classes.GetRootType(fileClassId) == 0) return kFileClassNotFound;
  if (!item) return kItemNotFound;
  TAppInfo* info = GetAppInfo();
  const TItemList one{item};
  return WriteItemFile(fileName, classes.GetTag(fileClassId), classes.GetVersion(fileClassId), info->AppNameTextId,
                       info->EnvVersion, &one, scrambled, saveMode);
}

MessageId TProjectFileManager::SaveLoadedFile(AnsiString fileName, int fileClassId, bool scrambled, int saveMode) {
  const int rootType = FileClassTypes().GetRootType(fileClassId);
  if (rootType == 0) return kFileClassNotFound;
  TCustomXItem* item = FindItemById(LoadedItems().FindRootIdOfType(rootType));
  return SaveItemFile(fileName, fileClassId, item, scrambled, saveMode);
}

MessageId TProjectFileManager::SaveIfModified(AnsiString fileName, int fileClassId, bool force) {
  const int rootType = FileClassTypes().GetRootType(fileClassId);
  TCustomXItem* item = rootType == 0 ? nullptr : FindItemById(LoadedItems().FindRootIdOfType(rootType));
  if (!item) return -1;
  if (!force && !item->IsModified()) return 0;
  return SaveLoadedFile(fileName, fileClassId, false, -1);
}

TCustomXItem* TProjectFileManager::LoadItemFile(AnsiString fileName, bool scrambled, int options, MessageId& result) {
  TItemList list;
  result = ReadItemFile(fileName, &list, scrambled, options);
  TCustomXItem* first = nullptr;
  if (result == 0) {
    if (list.empty() || !list.front())
      result = -1;
    else
      first = list.front();
  }
  for (TCustomXItem* item : list)
    if (item != first) delete item;
  return first;
}

MessageId TProjectFileManager::AddItemFile(AnsiString fileName, bool scrambled, int options) {
  MessageId result = 0;
  if (TCustomXItem* item = LoadItemFile(fileName, scrambled, options, result)) LoadedItems().Add(item->Id);
  return result;
}

TCustomXItem* TProjectFileManager::ReadItem(AnsiString fileName, AnsiString namePath, bool scrambled, int options) {
  return ReadItemFromFile(
      fileName, namePath, scrambled, [this](TItemToXML* d, const AnsiString& r) { return CheckItemFileHeader(d, r); },
      options);
}

MessageId TProjectFileManager::ReadItemAtPath(AnsiString fileName, AnsiString namePath, TCustomXItem* item,
                                              bool scrambled, int options) {
  return ReloadItemFromFile(
      fileName, namePath, item, [this](TItemToXML* d, const AnsiString& r) { return CheckItemFileHeader(d, r); },
      scrambled, options);
}

MessageId TProjectFileManager::WriteItemAtPath(AnsiString fileName, AnsiString namePath, TCustomXItem* item,
                                               bool scrambled, int saveMode) {
  return WriteItemToFile(
      fileName, namePath, item, [this](TItemToXML* d, const AnsiString& r) { return CheckItemFileHeader(d, r); },
      scrambled, saveMode);
}

// ---------------------------------------------------------------- buffers

char* TProjectFileManager::SaveItemsToBuffer(int rootNameTextId, int appNameTextId, int envVersion,
                                             const TItemList* items, int& length, bool scrambled) {
  TItemToXML writer(GetMessageText(rootNameTextId), GetMessageText(appNameTextId), IntToStr(envVersion));
  int size = 0;
  char* block = writer.SaveToMemory(items, size, scrambled, -1, false);
  if (block) length = size;
  return block;
}

MessageId TProjectFileManager::LoadItemsFromBuffer(const char* buffer, int length, TItemList* items, bool scrambled) {
  TItemToXML reader;
  return reader.LoadFromMemory(buffer, length, items, scrambled, -1, 0);
}

void TProjectFileManager::FreeItemBuffer(char* buffer) { delete[] buffer; }

MessageId TProjectFileManager::HoldFolderOf(const AnsiString& fileName, std::shared_ptr<TFolderHold>& hold) {
  const AnsiString folder = ExtractFilePath(ExpandFileName(fileName));
  hold = std::make_shared<TFolderHold>(folder);
  MessageId refused = FolderHoldResult(*hold, kCreatePathFail);
  if (refused == 0) return 0;
  hold.reset();
  // A folder that is not there (or is no folder) refuses the file as a
  // write into it would: the file and the reason, not "Fail to create
  // specified path", and no folder is made for it.
  if (const int error = refused == kCreatePathFail || refused == kPathNotMadeNamed ? FolderWriteError(folder) : 0) {
    NoteWriteFailure(ExpandFileName(fileName), error);
    refused = WriteFailureMessage(LastWriteFailure());
  }
  return refused;
}

MessageId TProjectFileManager::FolderMayBeMadeIn(const TFolderHold& hold, const AnsiString& location) {
  struct stat st {};
  const int fd = hold.Folder().Descriptor();
  if (!hold.IsOpen() || ::fstat(fd, &st) != 0 || !OthersMayReplace(fd, st)) return 0;
  SetMessageParam(0, ExcludeTrailingPathDelimiter(ExpandFileName(location)));
  return kMsgFolderReplaceable;
}

MessageId TProjectFileManager::HoldProjectFolder(const AnsiString& projectFile) {
  auto hold = std::make_shared<TFolderHold>(ExtractFilePath(ExpandFileName(projectFile)));
  MadeFrom.reset();
  if (const MessageId refused = FolderHoldResult(*hold, kCreatePathFail)) {
    FolderHold.reset();
    return refused;
  }
  FolderHold = std::move(hold);
  struct stat st {};
  if (EntryStatus(projectFile, st) && S_ISREG(st.st_mode)) MadeFrom = std::make_shared<TMadeFrom>(st.st_mode);
  return 0;
}

AnsiString TProjectFileManager::OutputFolder() const {
  if (ReadOnlyError != 0 && !WorkFolder.empty()) return WorkFolder;
  return NormalizePathDelimiters(ExtractFilePath(ProjectFileName));
}

AnsiString GetProjectName() {
  const AnsiString file = ExtractFileName(GetProjectFileManager()->ProjectFileName);
  const AnsiString ext = ExtractFileExt(file);
  return file.substr(0, file.size() - ext.size());
}

void PassOverBuildFolders(TGroupFiles& group) { group.PassedOverFolders = {"gobj", "gtmp"}; }

void ReportPassedOverBuildEntries(const TGroupFiles& group, const AnsiString& project) {
  if (group.PassedOver == 0) return;
  if (TDebugEventLogger* log = GetDebugLog()->Logger)
    log->Log("Build entries of " + project + " passed over: " + std::to_string(group.PassedOver), lcWarning);
  SetMessageParam(0, project);
  ShowMessageById(39164, 0);
}
