// Application information: the process-wide facts about the running product
// (names, version, language) that start-up fills in and every subsystem reads.
#pragma once

#include "sys/WinTypes.h"

class TAppInfo {
 public:
  AnsiString ProductName;
  int EnvironmentVersion = 0;  // 19000 for version 19.0.00
  // Whether the environment preferences list their Lua configuration.
  bool ShowLuaOptions = false;
  int LanguageId = 0x416;
  int LanguageIndex = 0;

  // Project storage options read by the project file manager.
  int InstallMode = 1;           // 0 installed: a temporary working folder per project
  int EnvVersion = 0;            // "app_version" of saved item documents
  int AppNameTextId = 0;         // text id of "app_name"
  int DocRootTextId = -1;        // text id of the item documents' root element name
  bool PackedProjects = false;   // projects are stored packed
  bool UseWorkFolder = false;    // projects are worked on in a working folder
  AnsiString FixedWorkFolder;    // working folder when InstallMode is not 0

  // Chooses the message language from the user's locale: Portuguese or
  // Spanish read part 0 (Portuguese), every other language part 1 (English).
  void InitLanguage();
  // The product name with blanks as "_", then `suffix`.
  AnsiString MakeProductFileName(const AnsiString& suffix) const;
};

// Created on first use; never null.
TAppInfo* GetAppInfo();
