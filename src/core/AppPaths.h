// Application folders and paths.
#pragma once

#include "sys/WinTypes.h"

class TAppPaths {
 public:
  // The program's own folder below the system's application data folder.
  AnsiString InstallFolder = "Orvanta";

  // The application data folder followed by `name` (a subfolder name, a
  // trailing backslash optional), always ending in a backslash. `error` is 0,
  // or 15342 (no system folder), 15353 (no installation folder), 15343 (the
  // folder is missing and `create` is false) or 15344 (it cannot be created);
  // `path` is empty on failure.
  int GetAppDataSubfolder(const AnsiString& name, int& error, AnsiString& path, bool create);
};

// Created on first use; never null.
TAppPaths* GetAppPaths();
