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

// Name parts of a project file path P: folder D (with its delimiter), name N,
// name S without extension, backup D + "BKP_" + N and marker D + S + ".tmp".
struct TProjectFileNames {
  AnsiString Folder;
  AnsiString Name;
  AnsiString BaseName;
  AnsiString Backup;
  AnsiString Marker;
};
TProjectFileNames ProjectFileNames(const AnsiString& projectFile);

// Saves under `fileName` and touches none of the three files.
MessageId SaveProjectFile(AnsiString fileName, int flags);
// Saves and refreshes the working copy with the saved file. A working copy that
// cannot be refreshed is deleted (and the failure logged): left stale, a later
// recovery would put it back over the newer save.
MessageId SaveProjectFileCopy(AnsiString fileName, int flags);
// Closes the open project; only a successful close of a named project deletes
// its backup and marker.
MessageId CloseProjectAndDeleteBackup();

// Keeps the open project's unsaved changes for the next start, as a run that
// must end without asking does: the working copy written (never the project
// file) and a note beside it naming the project, so that the next start
// tells these changes from a project open in another instance.
MessageId KeepChangesForRecovery();
// True when the marker beside `projectFile` names one of this program's
// working folders whose note says a run ended there with the project's
// changes kept.
bool KeptForRecovery(const AnsiString& projectFile);

// Loads and, on success, writes the working copy, the backup and the marker. A
// marker that cannot be written is logged; the load stays successful.
MessageId LoadProjectWithBackup(AnsiString projectFile, int options);
// Opens a project file: a marker beside it asks 35015 (anything but Yes gives
// 35085 and changes nothing); Yes recovers the previous run's working copy when
// a backup exists to fall back on, falls back to the backup (35014) when that
// copy does not load, and removes the previous run's working folder. Changes
// kept by KeepChangesForRecovery are offered instead (38591): Yes recovers
// them, No opens the project as last saved and lets them go. Only a
// working folder inside the root of the working folders is copied from or
// deleted. A project file named "*.tmp" would be its own marker: refused, 35107.
MessageId OpenProjectWithRecovery(AnsiString projectFile, int options);

// True when `folder` lies strictly inside `root` (after resolving "..", "."
// and symbolic links of the part that exists).
bool FolderIsInside(const AnsiString& folder, const AnsiString& root);
// 0 when the file `file` lies inside `folder` as FolderIsInside sees it; else
// 38982 with the file as message parameter 0. What a build writes is checked
// so before the file is opened: a name from a project must not lead it out.
MessageId CheckFileInsideFolder(const AnsiString& file, const AnsiString& folder);
// True when `folder` can be a working folder this program made: inside the
// temporary folder in an installed run, the fixed working folder otherwise.
bool IsProgramWorkingFolder(const AnsiString& folder);
