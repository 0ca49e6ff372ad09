// The file and folder dialogs the whole program shares, and the name check of
// the names the user gives to files. They keep nothing between calls (they
// are operations of the command-queue cell's type only by name) and show no
// message themselves: each answers a message id that the caller shows, passes
// up, or ignores. The dialogs run through IUiServices, so tests script them.
#pragma once

#include "sys/UiServices.h"
#include "sys/WinTypes.h"

// What a dialog the user cancelled answers: their own choice, which ends the
// command without a box telling them so.
constexpr int kDialogCancelled = 15010;

// 0 when the whole name is ASCII letters, digits and "_" (at least one), else 35107.
int CheckNameFormat(const AnsiString& name);
// The rule of a project's name for the file a project is saved or made as,
// by every road (a dialog, -X, a script): CheckNameFormat of its name
// without folder and last extension. A name the rule refuses ("a:b.dpk",
// "it's & x.dpk") would be written and then be no project the program opens
// or builds.
int CheckProjectFileName(const AnsiString& path);

// The save dialog for a file about to be written. `description` is used as
// the whole filter when it holds "*.". On return `fileName` is the chosen
// path, or empty when the user cancelled. 0, 15010 (cancelled, no check), or
// 35107 when `checkName` and the chosen base name fails CheckNameFormat.
int SaveFileDialog(TFileDialog dialog, const AnsiString& extension, const AnsiString& description,
                   const AnsiString& title, const AnsiString& initialFolder, AnsiString& fileName, bool checkName);

// The open dialog; always opens with an empty name box and accepts names of
// files that do not exist yet. `fileName` is left alone when cancelled.
bool OpenFileDialog(TFileDialog dialog, const AnsiString& extension, const AnsiString& description,
                    const AnsiString& title, const AnsiString& initialFolder, AnsiString& fileName);

// The filter of a stored file kind from the file-class registry. An empty
// `extension` means the project file and receives its extension (the packed
// one when packed projects are on). 0, or 40010 when no main class exists.
int BuildFileFilter(AnsiString& filter, AnsiString& extension);

// Asks for a stored file of the environment (empty extension: the project
// file), opening in the open project's folder or the preferences' project
// folder. 0, 15010 (fileName unchanged), 35107, or 40010 without a dialog.
int SelectProjectFile(TFileDialog dialog, const AnsiString& title, const AnsiString& extension, AnsiString& fileName,
                      bool checkName);

// The folder browser below `root` (empty: the whole file system); `folder`
// is emptied when the user cancels.
bool SelectFolderDialog(TFileDialog dialog, const AnsiString& caption, const AnsiString& root, AnsiString& folder);
