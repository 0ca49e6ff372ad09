// The project file manager: the one object that owns the open project's state
// (file names, working folder, open/closing/modified flags, result of the last
// project operation) and creates, loads, saves, packs and closes projects as
// item files of the registered file classes. It announces every change of the
// project's state to the main window with ProjectStateMessage (51352).
#pragma once

#include "core/MessageTexts.h"
#include "sys/FileIdentity.h"
#include "sys/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TCustomXItem;
class TFolderHold;
class TMadeFrom;
class TGroupFiles;
class TItemToXML;
class TSaveMarks;
using TItemList = std::vector<TCustomXItem*>;

// Phases of ProjectStateMessage (wParam).
constexpr WPARAM kProjectPhaseMainUp = 100;
constexpr WPARAM kProjectPhaseAppClosing = 200;
constexpr WPARAM kProjectPhaseOpened = 300;
constexpr WPARAM kProjectPhaseWritten = 400;
constexpr WPARAM kProjectPhaseClosing = 500;
constexpr WPARAM kProjectPhaseClosed = 600;
constexpr WPARAM kProjectPhaseModified = 800;

// Option words of item attributes: the profile bits select the per-user state.
constexpr int kProfileOptionBits = 0x22;

// Upgrades the items of an item file too old to be read directly: file class id
// (-1 when the extension names none), the items read, the file's version and the
// version of the environment that wrote it. 0 when upgraded.
using TOldFileHandler = std::function<int(int fileClassId, TItemList* items, int fileVersion, int envVersion)>;

class TProjectFileManager {
 public:
  TProjectFileManager() = default;
  TProjectFileManager(const TProjectFileManager&) = delete;
  TProjectFileManager& operator=(const TProjectFileManager&) = delete;

  // First member: phase 300 hands out the manager's address as this text.
  char NameBuffer[1024] = {};
  int FileVersion = 0;
  int FileEnvVersion = 0;
  bool ProjectOpen = false;
  bool Closing = false;
  AnsiString ProjectFileName;
  AnsiString FileName;
  int ProfileType = 0;
  bool Modified = false;
  // A save of changes is under way and has not put them into the file yet:
  // the items it wrote already carry no modified mark, but until the commit
  // is over the changes are still unsaved (IsProjectModified). An ending
  // that comes meanwhile, from its own thread or through the display's
  // loss, keeps them rather than taking the project for saved.
  std::atomic<bool> SavingChanges{false};
  TOldFileHandler OnOldFile;
  AnsiString WorkFolder;  // ends with a path delimiter when set
  MessageId LastResult = 0;
  std::uint32_t PackChecksum = 0;
  // Why the open project's folder cannot be written (errno: EROFS, EACCES),
  // 0 when it can. Such a project is open read-only: it is browsed and built
  // as any other, what the build writes beside a project goes to the working
  // folder instead (OutputFolder), and a save offers another folder.
  int ReadOnlyError = 0;
  // The open project's file as this run last read or wrote it: a write by
  // anyone else since (a second program, a restore, a pull) is told from
  // this run's own by it.
  TFileIdentity OpenedVersion;
  // The change mark (TakeChangeStamp) taken when OpenedVersion was: the
  // items whose marks are not later hold what that file holds. 0 when the
  // items are not known to be the file's (a recovered copy).
  std::uint64_t OpenedStamp = 0;
  // Where the files a build makes for the user (the code file, its
  // snapshots, the tree dump) go: the project's folder, or the working
  // folder of a read-only project.
  AnsiString OutputFolder() const;
  // The open project's folder, held from before its file is read until it
  // closes: every file beside the project (its members, backup, marker, the
  // build's outputs, the dump) is reached from it (TFolderHold), whatever
  // another user renames or plants at the folder's path meanwhile. Shared,
  // so that work after a close (the backup's removal) keeps it a moment.
  std::shared_ptr<TFolderHold> FolderHold;
  // While the project is open, what is made from it (its backup, the code
  // file, the dump, exports, the build's files and tools) is no more open
  // than its file (TMadeFrom); none for a project whose file is not yet
  // written, which the umask makes as it makes the rest.
  std::shared_ptr<TMadeFrom> MadeFrom;
  // Holds the folder of `projectFile` as FolderHold (and its mode as
  // MadeFrom): 0, 39286 naming a folder on the way that others may change,
  // or 15482.
  MessageId HoldProjectFolder(const AnsiString& projectFile);
  // Holds the folder a file is to be written into, as a save holds it: 0,
  // 39286 as above, or the write failure that names the file and why (a
  // folder missing or no folder).
  static MessageId HoldFolderOf(const AnsiString& fileName, std::shared_ptr<TFolderHold>& hold);
  // Whether the folder a Save As or New makes for the project may be made in
  // `location`, held as `hold`: 0, or 39286 naming it when others may change
  // it. A folder made there could be renamed away and replaced before the
  // project goes in, and the walk to it refuses it: judged before anything
  // is made, so no empty folder is left.
  static MessageId FolderMayBeMadeIn(const TFolderHold& hold, const AnsiString& location);
  // The main form's window, receiver of ProjectStateMessage; null until set.
  HWND MainWindow = nullptr;

  // ---- project state ----
  // Lets the project go without writing any of its files; always 0.
  MessageId CloseProject();
  // Removes a project's working folder: a temporary one with everything in
  // it; the fixed one only emptied, and never when it is the program's own
  // folder (the default until the application layer names a folder of its
  // own), whose files are not the project's.
  static void DiscardWorkFolder(const AnsiString& folder);
  // True while the run that made the folder open by `folder` (a descriptor)
  // its working folder still runs: the folder is held (flock) for as long
  // as it is a run's own, so a marker left by a run that ended is told from
  // one of a run still working. The holder's process id goes to `pid` (0
  // when the system does not say). A folder this process holds is never
  // another run's.
  static bool WorkFolderOwnerRuns(int folder, long& pid);
  // The mark the program leaves in every working folder it makes, and, once
  // a project opens there, the project's file: a folder without it is never
  // taken for one of the program's working folders, whatever its name.
  static constexpr const char* kWorkFolderMark = "working-folder.mark";
  static constexpr const char* kWorkFolderMarkLine = "Orvanta working folder";
  // Writes the mark into the working folder, naming `projectFile` (empty
  // until a project opens there). 0 or the errno of the failed write.
  int MarkWorkFolder(const AnsiString& projectFile);
  // The mark's text naming `projectFile`.
  static std::string WorkFolderMarkText(const AnsiString& projectFile);
  // Lets the working folder go, as the end of the run does.
  void ReleaseWorkFolder();
  void SetClosing(bool closing);
  void SetProjectOpen(bool open);
  void SetModified(bool modified);
  bool IsProjectModified();
  MessageId NewProject(AnsiString fileName);
  MessageId SaveProject(AnsiString fileName, int mode);
  MessageId LoadProject(AnsiString path, int options);
  // Whether `path` names a project file to open, judged before anything is
  // closed, held or unpacked for it: 0, 15202 (the path as parameter) for no
  // file there, or 39520 with the true reason (a folder, a pipe, an empty
  // file, a link, ...).
  static MessageId JudgeProjectFile(const AnsiString& path);
  // Opens the working copy `copy` a run left behind as `projectFile` with
  // its content as unsaved changes: the project is modified, and neither the
  // project file nor anything beside it is written until a save.
  MessageId LoadRecoveredProject(AnsiString copy, AnsiString projectFile, int options);

  // ---- profile, commit, writing ----
  MessageId SaveProjectProfile(AnsiString fileName, int profileRootType, int saveMode);
  MessageId LoadProjectProfile(AnsiString fileName, int profileRootType, int loadMode);
  MessageId CommitWorkFolder(AnsiString path, std::uint32_t& checksumOut);
  MessageId WriteProjectFiles(AnsiString fileName, int appNameTextId, int envVersion, std::uint32_t* packChecksum,
                              int saveMode);
  // Writes the open project into its working copy (WorkFolder + the project
  // file's name) and never touches the project file, so a run that must end
  // without asking keeps the changes for the recovery of the next open. No
  // phase 400: nothing was saved. 35011 (logged) without a working folder.
  MessageId WriteWorkingCopy(int saveMode);

  // ---- item files ----
  // The header callback of every file the manager reads.
  MessageId CheckItemFileHeader(TItemToXML* reader, const AnsiString& rootName);
  MessageId ReadItemFile(AnsiString fileName, TItemList* list, bool scrambled, int options);
  // A failed write gives the items their modified marks back. With `kept`
  // a written file's marks go there too: a save that fails after the file
  // (its commit to the user's file) gives them back as well. `itemCount`,
  // the items and their descendants when the caller has counted them, spares
  // a followed save's count.
  MessageId WriteItemFile(AnsiString fileName, AnsiString fileClassTag, int fileVersion, int appNameTextId,
                          int envVersion, const TItemList* items, bool scrambled, int saveMode,
                          std::vector<TSaveMarks>* kept = nullptr, std::int64_t itemCount = -1);
  MessageId SaveItemFile(AnsiString fileName, int fileClassId, TCustomXItem* item, bool scrambled, int saveMode);
  MessageId SaveLoadedFile(AnsiString fileName, int fileClassId, bool scrambled, int saveMode);
  MessageId SaveIfModified(AnsiString fileName, int fileClassId, bool force);
  // The first root item of the file (the caller owns it), or null; the code goes to `result`.
  TCustomXItem* LoadItemFile(AnsiString fileName, bool scrambled, int options, MessageId& result);
  MessageId AddItemFile(AnsiString fileName, bool scrambled, int options = -1);
  // A new item from the element at the name path (the caller owns it), or null.
  TCustomXItem* ReadItem(AnsiString fileName, AnsiString namePath, bool scrambled, int options);
  MessageId ReadItemAtPath(AnsiString fileName, AnsiString namePath, TCustomXItem* item, bool scrambled,
                           int options);
  MessageId WriteItemAtPath(AnsiString fileName, AnsiString namePath, TCustomXItem* item, bool scrambled,
                            int saveMode);

  // ---- item buffers ----
  // A new[] block holding the document of the items (release with
  // FreeItemBuffer), or null; its length goes to `length`.
  char* SaveItemsToBuffer(int rootNameTextId, int appNameTextId, int envVersion, const TItemList* items,
                          int& length, bool scrambled);
  MessageId LoadItemsFromBuffer(const char* buffer, int length, TItemList* items, bool scrambled);
  static void FreeItemBuffer(char* buffer);

 private:
  void Notify(WPARAM phase, LPARAM lParam, bool send);
  MessageId WriteLoadedItemFiles(const AnsiString& target, int appNameTextId, int envVersion, int saveMode,
                                 std::vector<TSaveMarks>* kept = nullptr);
  TCustomXItem* ProjectRootOf(int excludedClass, int& projectClass);
  // A new temporary working folder, or the fixed one of a development
  // installation (emptied first when `clearFixed`); nothing without one.
  MessageId PrepareWorkFolder(bool clearFixed);
  void HoldWorkFolder();
  int FWorkFolderHold = -1;
};

// The one manager, created on first use; lives until the process ends.
TProjectFileManager* GetProjectFileManager();

// Runs after every project that LoadProject opened, its items in place: the
// model's checks of what a project file may hold, which warn and refuse
// nothing (the user must be able to open the file and mend it). Start-up
// installs it; an empty function, the default, removes it.
void SetProjectLoadedCheck(std::function<void()> check);
// Runs after every save of the open project to its own file: what a build
// keeps of the project's file follows it.
void SetProjectWrittenHook(std::function<void()> hook);

// Runs just before a save puts its bytes at the project's file: `file` is
// that file, `from` the file whose bytes go there. A watcher that must know
// later whether the save landed (a kill between the two) notes them here;
// an empty function removes it.
void SetProjectFileWriteWatch(std::function<void(const AnsiString& file, const AnsiString& from)> watch);

// The project's (or a packed project's) file as it stands in its folder,
// held: a link there is not followed (another user may have planted it in a
// shared folder), nor is anything but a regular file read. 0, or 39520
// naming the file and why.
MessageId RefusedProjectFile(const AnsiString& path);

// The open project's name: its file name without folder and extension; empty
// while no project file is named.
AnsiString GetProjectName();

// The file of a file class that belongs to the main file `mainFile`: the main
// file's name with the class's extension, the class's folder word in front of
// its file-name part.
AnsiString ClassFileName(const AnsiString& mainFile, int fileClassId);

// A project's folder is the project alone: the build's folders ("gobj",
// "gtmp"), which only the user's own builds write, are neither packed into a
// project file nor written from one.
void PassOverBuildFolders(TGroupFiles& group);
// Says once (39164, a warning) that the project file `project` carried
// entries of those folders, when `group` passed any over.
void ReportPassedOverBuildEntries(const TGroupFiles& group, const AnsiString& project);
