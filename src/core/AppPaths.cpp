#include "core/AppPaths.h"

#include "sys/FileUtils.h"
#include "sys/ShellFolders.h"

TAppPaths* GetAppPaths() {
  static TAppPaths paths;
  return &paths;
}

int TAppPaths::GetAppDataSubfolder(const AnsiString& name, int& error, AnsiString& path, bool create) {
  path.clear();
  AnsiString base;
  if (SHGetFolderPath(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base) != S_OK || base.empty()) {
    error = 15342;
    return error;
  }
  if (InstallFolder.empty()) {
    error = 15353;
    return error;
  }
  // The system's paths use backslashes; the file helpers turn them into the
  // OS's separators.
  for (char& c : base) {
    if (c == '/') c = '\\';
  }
  AnsiString folder = base + "\\" + InstallFolder + "\\" + name;
  if (folder.back() != '\\') folder += '\\';
  if (!DirectoryExists(folder)) {
    if (!create) {
      error = 15343;
      return error;
    }
    if (!ForceDirectories(folder)) {
      error = 15344;
      return error;
    }
  }
  error = 0;
  path = folder;
  return 0;
}
