// Names relative to the user data folder (TAppPaths::GetUserDataFolder) and back.
#pragma once

#include "sys/WinTypes.h"

// The full path of `name` in `fullPath`: empty for an empty name; the name
// itself when it is already a full path (a drive letter and ':', or a leading
// '/'); otherwise the user data folder followed directly by the name. Returns 0
// or the folder query's message id (15345, 15353), in which case `fullPath` is
// the bare name.
int UserDataPath(const AnsiString& name, AnsiString& fullPath);
// `path` without the user data folder in front (compared ignoring case) in
// `relativePath`; a path outside the folder, or not longer than it, stays as it
// is. Returns 0 when the folder was known or the path was shortened, else the
// folder query's message id.
int MakeUserRelativePath(const AnsiString& path, AnsiString& relativePath);
