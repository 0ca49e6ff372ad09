#include "core/UserDataPaths.h"

#include "core/AppPaths.h"
#include "sys/SysUtils.h"

namespace {

// Delimiters compare equal in either form, since folder texts are built with
// '/' and stored names may use '\\'.
char Folded(char c) { return c == '\\' ? '/' : AnsiUpperChar(c); }

}  // namespace

int UserDataPath(const AnsiString& name, AnsiString& fullPath) {
  fullPath.clear();
  if (name.empty()) return 0;
  // On Linux a leading '/' marks a full path as a drive letter does on Windows.
  if ((name.size() >= 2 && name[1] == ':') || name[0] == '/') {
    fullPath = name;
    return 0;
  }
  int err = 0;
  const AnsiString folder = GetAppPaths()->GetUserDataFolder(err, false);
  fullPath = folder + name;
  return err;
}

int MakeUserRelativePath(const AnsiString& path, AnsiString& relativePath) {
  relativePath = path;
  int err = 0;
  const AnsiString folder = GetAppPaths()->GetUserDataFolder(err, false);
  if (path.size() > folder.size()) {
    bool same = true;
    for (std::size_t i = 0; i < folder.size() && same; ++i) same = Folded(path[i]) == Folded(folder[i]);
    if (same) {
      relativePath.erase(0, folder.size());
      err = 0;
    }
  }
  return err;
}
