// What the rest of the program asks of the main window without knowing its
// class: its viewers, the pages that show an item, its components and menu
// items by name, and the file work around an open project (backup, open
// marker, working copy) under the names the callers use. Every answer is a
// borrowed reference, null when there is nothing; nothing here changes the
// window.
#pragma once

#include "core/MessageTexts.h"

class TComponent;
class TCustomViewer;
class TDockForm;
class TInfoViewer;
class TMainMenu;
class TMenuItem;
class TProjectViewer;
class TWorkViewer;

// Which viewer FindViewerFrame searches.
enum ViewerKind { vkWork = 0, vkInfo = 1, vkProject = 2 };

class TMainFormServices {
 public:
  // Set once a project was opened and its set-up not compared yet.
  bool SetupCheckPending = false;

  TDockForm* GetPropertyViewer();
  TProjectViewer* GetProjectViewer();
  TInfoViewer* GetInfoViewer();
  TWorkViewer* GetWorkViewer();

  // The page showing the item in the work viewer, else the info viewer; null for item 0.
  TCustomViewer* FindOpenFrame(int itemId);
  // The page showing the item in the viewer of `kind`, its page key in `key`
  // (0 when none); any other kind finds nothing.
  TCustomViewer* FindViewerFrame(int kind, int itemId, int& key);
  // The main form's own component of exactly this name (case counts).
  TComponent* FindMainFormComponent(AnsiString name);
  // The first item of exactly this caption, depth first, accelerator marks included.
  TMenuItem* FindMenuItem(TMainMenu* menu, AnsiString caption);
  TMenuItem* FindMenuItem(TMenuItem* item, AnsiString caption);

  // The project files kept beside an open project (see ProjectOpenFiles).
  MessageId SaveProjectFile(AnsiString fileName, int flags);
  MessageId SaveProjectFileCopy(AnsiString fileName, int flags);
  MessageId CloseProjectAndDeleteBackup();
  MessageId LoadProjectWithBackup(AnsiString projectFile, int options);
  MessageId OpenProjectWithRecovery(AnsiString projectFile, int options);
};

// Created on first use; never null.
TMainFormServices* GetMainFormServices();
