/*
 * Works out the application's data folders from the place of the program file. Recognise reads the
 * path from its end as company, pack, version, install name, product and file, and DataFolder
 * appends the same parts to a shell folder. A folder set as an override replaces that result. The
 * folder getters report through `err`, 0 for success, and give an empty path on failure.
 */
#include "core/AppPaths.h"

#include "core/FirmwareVendorTable.h"
#include "items/GroupFiles.h"
#include "items/ItemsPlatform.h"
#include "sys/FileUtils.h"
#include "sys/ShellFolders.h"

namespace {

TAppPaths* g_paths = nullptr;

bool EndsWithDelimiter(const AnsiString& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

// Cuts the last path component off `path` into `part`; false when no
// delimiter is left.
bool CutLast(AnsiString& path, AnsiString& part) {
  // The delimiter goes with the part: "/opt/app" leaves "/opt", which then leaves "", and from
  // that nothing more can be cut.
  const auto pos = path.find_last_of('/');
  if (pos == AnsiString::npos) return false;
  part = path.substr(pos + 1);
  path.erase(pos);
  return true;
}

struct KindIds {
  int notFound, createFailed;
};

// Message ids for a folder that is missing and one that cannot be made. Kind 0 is application
// data, 2 a folder beside the program; user data passes 1 and takes the default.
KindIds IdsOfKind(int kind) {
  switch (kind) {
    case 0: return {15343, 15344};
    case 2: return {15341, 15340};
    default: return {15346, 15347};
  }
}

int SetOverride(AnsiString& field, const AnsiString& folder) {
  // The field changes only on success. No delimiter is added, and the subfolder getters append
  // names directly, so the folder should be given with one.
  const AnsiString expanded = ExpandFileName(folder);
  if (!DirectoryExists(expanded)) return -1;
  field = expanded;
  return 0;
}

}  // namespace

TAppPaths::TAppPaths() : TAppPaths(ProgramPath()) {}

TAppPaths::TAppPaths(const AnsiString& programFile) {
  // With an empty path Company stays empty, and the data folders then give 15353 unless an
  // override is set.
  if (!programFile.empty()) Recognise(programFile);
}

void TAppPaths::Recognise(const AnsiString& programFile) {
  // The path is read at any length: a deep build tree must not stop the
  // recognition of an otherwise valid layout.
  AnsiString rest = ExpandFileName(programFile);
  AnsiString file, company;
  // The cuts run from the right, so their order is the layout:
  // "/opt/Vendor/Pack/19.0/Main/Prod/app" gives Product "Prod", InstallName "Main", Version "19.0"
  // and Pack "Pack", and leaves "/opt/Vendor". With a known vendor, InstallRoot becomes "/opt/".
  if (!CutLast(rest, file) || !CutLast(rest, Product) || !CutLast(rest, InstallName) ||
      !CutLast(rest, Version) || !CutLast(rest, Pack)) {
    Version.clear();
    Pack.clear();
    return;
  }
  const auto pos = rest.find_last_of('/');
  if (pos != AnsiString::npos) {
    company = rest.substr(pos + 1);
    if (IsVendorName(company)) {
      Company = company;
      InstallRoot = rest.substr(0, pos) + "/";
      return;
    }
  }
  // Product and InstallName keep what was cut even here. The empty Company is what marks a layout
  // as not recognised.
  Version.clear();
  Pack.clear();
}

int TAppPaths::EnsureFolder(AnsiString& path, bool create, int kind) {
  // The caller's path is changed in place: it gains its closing delimiter, and is emptied on
  // failure.
  if (!EndsWithDelimiter(path)) path += '/';
  int result = 0;
  if (!DirectoryExists(path)) {
    const KindIds ids = IdsOfKind(kind);
    if (!create)
      result = ids.notFound;
    else if (!ForceDirectories(path))
      result = ids.createFailed;
  }
  if (result != 0) path.clear();
  return result;
}

AnsiString TAppPaths::DataFolder(int& err, bool create, bool userData) {
  err = 0;
  const AnsiString& override = userData ? UserDataOverride : AppDataOverride;
  // An override is returned as it stands, before the vendor, creation and ownership steps, so it
  // also works for a program outside a recognised layout.
  if (!override.empty()) return override;
  if (Company.empty()) {
    err = 15353;
    return AnsiString();
  }
  int csidl;
  // Only the scope "all" keeps user and application data apart. In any other scope both use the
  // same shell folder and, with the same parts appended, are one folder.
  if (Scope == "all")
    csidl = userData ? CSIDL_COMMON_DOCUMENTS : CSIDL_COMMON_APPDATA;
  else
    csidl = CSIDL_APPDATA;
  // The flag covers the shell folder itself; the levels below it are made by EnsureFolder.
  if (create) csidl |= CSIDL_FLAG_CREATE;
  AnsiString shell;
  if (SHGetFolderPath(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, shell) < 0 || shell.empty()) {
    err = userData ? 15345 : 15342;
    return AnsiString();
  }
  AnsiString folder = NormalizePathDelimiters(shell);
  if (!EndsWithDelimiter(folder)) folder += '/';
  folder += Company + "/" + Pack + "/" + Version + "/" + InstallName + "/" + Product + "/";
  err = EnsureFolder(folder, create, userData ? 1 : 0);
  // The scripts the menu offers, the firmware and C definitions a build
  // takes and the libraries are read from here: in a data folder others
  // write into, a folder of another user's on the way (made there first), or
  // one they may change, would give the user theirs.
  if (err == 0) {
    const TOwnFolders judged = OpenOwnFolders(ExcludeTrailingPathDelimiter(folder), {}, false);
    if (!judged.folder.IsOpen() && judged.error == kOthersMayChangeError) {
      // The refused folder is passed on both as message parameter and as write failure, so that
      // the error can name it, and the path is emptied as for other failures.
      items_platform::SetMessageParam0(judged.refused);
      NoteWriteFailure(judged.refused, kOthersMayChangeError);
      err = kMsgFolderReplaceable;
      folder.clear();
    }
  }
  return folder;
}

AnsiString TAppPaths::GetAppDataFolder(int& err, bool create) { return DataFolder(err, create, false); }

AnsiString TAppPaths::GetUserDataFolder(int& err, bool create) { return DataFolder(err, create, true); }

AnsiString TAppPaths::GetAppDataSubfolder(const AnsiString& name, int& err, bool create) {
  AnsiString folder = GetAppDataFolder(err, create);
  // The folder is empty when `err` is set; appending the name would turn it into a relative path.
  if (err != 0) return folder;
  folder += name;
  err = EnsureFolder(folder, create, 0);
  return folder;
}

AnsiString TAppPaths::GetUserDataSubfolder(const AnsiString& name, int& err, bool create) {
  AnsiString folder = GetUserDataFolder(err, create);
  if (err != 0) return folder;
  folder += name;
  err = EnsureFolder(folder, create, 1);
  return folder;
}

int TAppPaths::GetAppDataSubfolder(const AnsiString& name, int& err, AnsiString& path, bool create) {
  path = GetAppDataSubfolder(name, err, create);
  return err;
}

AnsiString TAppPaths::GetExeSubfolder(const AnsiString& name, int& err, bool create) {
  // Starts from the program's own folder, so neither the recognised parts nor the overrides play a
  // role.
  AnsiString folder = ExpandFileName(GetExeFolder());
  if (!EndsWithDelimiter(folder)) folder += '/';
  folder += name;
  err = EnsureFolder(folder, create, 2);
  return folder;
}

int TAppPaths::SetAppDataFolder(const AnsiString& folder) { return SetOverride(AppDataOverride, folder); }

int TAppPaths::SetUserDataFolder(const AnsiString& folder) { return SetOverride(UserDataOverride, folder); }

int TAppPaths::SetExtraFolder(const AnsiString& folder) { return SetOverride(ExtraOverride, folder); }

TAppPaths* GetAppPaths() {
  if (!g_paths) g_paths = new TAppPaths();
  return g_paths;
}

// Overrides and parts set by hand are lost with the object; the next GetAppPaths reads the
// program's path afresh.
void ReleaseAppPaths() {
  delete g_paths;
  g_paths = nullptr;
}

AnsiString GetExeFolder() { return ProgramDir(); }
