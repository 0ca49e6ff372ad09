// The installation a test's projects are saved under, and a project file
// manager holding no project, as a fresh start leaves it.
#pragma once

#include "core/AppInfo.h"
#include "core/ProjectFileManager.h"

namespace orvtest {

inline void SetTestInstallation(TAppInfo* info, const AnsiString& fixedWorkFolder, bool packed) {
  info->InstallMode = 0;
  info->EnvVersion = 19000;
  info->AppNameTextId = 63041;
  info->PackedProjects = packed;
  info->UseWorkFolder = true;
  info->FixedWorkFolder = fixedWorkFolder;
}

inline void ClearProjectFileManager(TProjectFileManager* mgr, int profileType) {
  mgr->ProjectOpen = false;
  mgr->Closing = false;
  mgr->FileName.clear();
  mgr->ProjectFileName.clear();
  mgr->WorkFolder.clear();
  mgr->LastResult = 0;
  mgr->Modified = false;
  mgr->ProfileType = profileType;
  mgr->MainWindow = nullptr;
}

}  // namespace orvtest
