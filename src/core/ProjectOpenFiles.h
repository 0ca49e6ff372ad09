// The files an open project keeps beside it: a backup of the project file as it
// was opened ("BKP_" + name), an open marker (name without extension + ".tmp",
// holding the working folder of the run that opened it) and a working copy of
// the project file inside the working folder. The marker is how a later run (or
// another instance) learns that the project was not closed, and the working copy
// is what it offers to recover. These operations wrap the project file manager's
// load, save and close and keep the three files in step with them; the main
// form's services hand them out under the same names.
#pragma once

#include "core/MessageTexts.h"
#include "sys/FileIdentity.h"

#include <memory>

// Name parts of a project file path P: folder D (with its delimiter), name N,
// name S without extension, backup D + "BKP_" + N and marker D + S + ".tmp";
// the name and the marker also as the system names them, made here once for
// every open, save and recovery that reaches them.
struct TProjectFileNames {
  AnsiString Folder;
  AnsiString Name;
  AnsiString BaseName;
  AnsiString Backup;
  AnsiString Marker;
  std::string OsName;
  std::string OsMarker;
};
TProjectFileNames ProjectFileNames(const AnsiString& projectFile);

// Saves under `fileName` and touches none of the three files.
MessageId SaveProjectFile(AnsiString fileName, int flags);
// What runs of the user's that ended mid-way left outside any project's
// folder (a pack's scratch folders, the temporaries of a save to another
// file, the notes of runs): removed at a start and at every open, only what
// is marked as the user's own and held by no running program.
void RemoveEndedRunsLeftovers();
// Where the user's state folder keeps the marker of `projectFile` when its
// own folder takes none.
AnsiString StateMarkerFile(const AnsiString& projectFile);
// Saves and refreshes the working copy with the saved file. A working copy that
// cannot be refreshed is deleted (and the failure logged): left stale, a later
// recovery would put it back over the newer save. A file someone else wrote
// since this run read or wrote it is asked about first (39545, No by
// default): kFailureReported, nothing written, when not replaced.
MessageId SaveProjectFileCopy(AnsiString fileName, int flags);
// Closes the open project; only a successful close of a named project deletes
// its backup and marker.
MessageId CloseProjectAndDeleteBackup();

// Keeps the open project's unsaved changes for the next start, as a run that
// must end without asking does: the working copy written (never the project
// file) and a note beside it naming the project and the version of its file
// the changes were made over, so that the next start tells these changes
// from a project open in another instance. 0 only once both are there and a
// marker the next start reads names the folder (the one beside the project,
// written again if it was deleted by hand, or the state folder's); 39550,
// naming the marker and why, when none can.
MessageId KeepChangesForRecovery();
// What the last KeepChangesForRecovery has to say of where it kept the
// changes, when that is not where they always go: in the state folder
// because the project's folder took no write since the open, or only in the
// working folder, which a restart empties. Empty otherwise.
AnsiString KeptChangesNotice();
// True when the marker beside `projectFile` names one of this program's
// working folders whose note says a run ended there with the project's
// changes kept.
bool KeptForRecovery(const AnsiString& projectFile);

// An ending that cannot close the project (its display gone) with nothing
// unsaved: while the project opens, once it is open, or while a close frees
// it. The files of this run (its working folder, and the marker and backup
// that go with it) go as a close removes them, and nothing else: a previous
// run's, whose question may still be up, stay as they are, and the items
// are left alone. True when the working folder holds recovered changes,
// which then stay for the next start.
bool LeaveWhatACloseLeaves();

// Loads and, on success, writes the working copy, the backup and the marker. A
// project whose marker cannot be written opens read-only, and says why; its
// marker then goes to the user's state folder, where the next start reads it.
MessageId LoadProjectWithBackup(AnsiString projectFile, int options);
// Opens a project file. A marker beside it is judged (JudgeLeftRun): a run
// that still works there refuses the open (38584); a run that ended offers
// its changes back, 38591 for changes it kept, 38585 for a crash's (refused
// hidden, 38586): Yes opens them as unsaved changes and puts them, noted,
// into this run's working folder before the left folder goes, No opens the
// project as last saved and lets them go, anything else opens nothing and
// changes nothing (35085). Whatever else a marker names is said and left
// alone, and the project opens as last saved. A folder made for a project
// that is gone is this project's moved there, and the question says so; one
// whose changes were made over another version of the file than the one
// there now says that too, with both dates, and takes Cancel by default. A
// run that still works on the project, found by its held working folder when
// no marker names it, refuses the open as its marker does. A project file
// named "*.tmp" would be its own marker: refused, 35107.
MessageId OpenProjectWithRecovery(AnsiString projectFile, int options);

// True when `folder` lies strictly inside `root` (after resolving "..", "."
// and symbolic links of the part that exists).
bool FolderIsInside(const AnsiString& folder, const AnsiString& root);
// 0 when the file `file` lies inside `folder` as FolderIsInside sees it; else
// 38982 with the file as message parameter 0. What a build writes is checked
// so before the file is opened: a name from a project must not lead it out.
MessageId CheckFileInsideFolder(const AnsiString& file, const AnsiString& folder);
class THeldFolder;

// What the marker beside a project names, as the open judges it. Only a
// folder of the user's own (owned by the user, 0700, reached without a link,
// carrying the mark the program writes when it makes a working folder) is
// ever read, and only through its held descriptor.
struct TLeftRun {
  enum class TVerdict {
    None,          // no marker
    Unread,        // a marker that is no folder's name (too long, several lines, unreadable)
    NoFolder,      // it names a folder that is not there
    NotOurs,       // a folder, but not one of the user's working folders (Reason says why)
    OtherProject,  // a working folder of another project that still stands (a copied project folder)
    Running,       // this project's working folder, held by a run that still works
    Left,          // this project's working folder, left by a run that ended
  };
  TVerdict Verdict = TVerdict::None;
  AnsiString Marker;   // the marker read: beside the project, or in the state folder
  bool InStateFolder = false;  // the project's own folder took no marker at its open
  AnsiString Folder;   // as the marker names it, with a delimiter
  AnsiString Project;  // the project its mark names
  // The project file its mark names, when that is gone: this project's
  // folder was moved or renamed (or copied and the original deleted), and
  // Left and Running are this project's all the same.
  AnsiString MovedFrom;
  // The folder the marker names, gone, when the run was found through its
  // note in the state folder (Folder is then the copy of its changes there):
  // the one the marker is settled by once the changes are.
  AnsiString LedFrom;
  // The version of the project's file the kept changes were made over.
  TFileIdentity KeptOver;
  AnsiString Reason;   // why it was not taken, in the message language
  // The marker beside the project as judged, also when the run was found
  // through the state folder's: one that names what this program cannot
  // take (Unread, NoFolder, NotOurs) may be the only way to another run's
  // changes, another user's or another machine's, and is left as it is.
  TVerdict BesideVerdict = TVerdict::None;
  AnsiString BesideFolder, BesideReason;
  long Owner = 0;      // the running holder's process id (0: unknown)
  bool Kept = false;   // its note says the run kept this project's changes there
  // ... and that newer changes than these were being kept when the run was
  // killed, and were lost with its working folder.
  bool NewerLost = false;
  bool HasCopy = false;  // it holds a working copy of the project
  std::shared_ptr<THeldFolder> Held;  // the folder, for Left and Running
};
TLeftRun JudgeLeftRun(const AnsiString& projectFile);
