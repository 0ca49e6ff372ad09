#include "project/ExternalLibraries.h"

#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/ProjectFileManager.h"
#include "core/UserPath.h"
#include "core/WriteFailures.h"
#include "items/FileClassTypes.h"
#include "items/ItemHooks.h"
#include "items/ItemToXml.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "model/AppItemServices.h"
#include "project/AppProfile.h"
#include "project/CustomPOULib.h"
#include "project/LibsCache.h"
#include "sys/FileUtils.h"
#include "sys/ShellFolders.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "sys/WinMessages.h"

#include "core/BrowserHelp.h"
#include "sys/Encoding.h"
#include "sys/UiServices.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kRepositoryNotDefined = 35030;
constexpr int kBadFolder = 35079;
constexpr int kLoadFailed = 35081;
constexpr int kDuplicateLibrary = 35007;
constexpr int kLoadedLibrary = 38082;
constexpr int kLibraryFileClass = 2;
constexpr int kHelpMapNotCreated = 15472;
constexpr int kHelpMapNotWritten = 15474;

std::function<void(TCustomXItem*)>& SymbolCacheRemover() {
  static std::function<void(TCustomXItem*)> remover;
  return remover;
}

void FreeItems(TItemList& items, TCustomXItem* keep = nullptr) {
  for (TCustomXItem* item : items)
    if (item != keep) delete item;
  items.clear();
}

// Reads the file's root items into `items`; the reader's code.
int ReadLibraryFile(const AnsiString& path, TItemList& items) {
  TItemToXML reader;
  int result = reader.LoadFromFile(path, FileClassTypes().HasFlag3(kLibraryFileClass));
  if (result == 0) result = reader.BuildItems(&items, -1, 2);
  return result;
}

void ReportLoaded(const AnsiString& path) {
  IAppItemServices& s = AppItemServices();
  s.ReportText(s.MessageText(kLoadedLibrary) + ": " + ExtractFileName(path), true);
  // Also where a run without a window can be followed.
  if (TDebugEventLogger* log = GetDebugLog()->Logger) log->Log("Library " + path + " loaded", lcEvents);
}

// A copy kept when the program was ended without asking holds changes the
// file lacks; the user decides what to do with it.
void ReportRecoveredCopy(const AnsiString& path) {
  const AnsiString copy = path + ".recovered";
  if (!FileExists(copy)) return;
  if (TDebugEventLogger* log = GetDebugLog()->Logger)
    log->Log("A recovered copy of library " + ExtractFileName(path) + " exists: " + copy, lcErrors);
}

void ShowFailure(int result, const AnsiString& path) {
  IAppItemServices& s = AppItemServices();
  s.SetMessageParam(0, ExtractFileName(path), false);
  s.ShowMessageById(result);
}

TAppProfile* Profile() { return LoadedAppProfile(); }

// The refusal of a library file whose name the program cannot hold, its
// parameter set for the box that says it.
int UnheldFileNamed(const std::string& os) {
  AppItemServices().SetMessageParam(0, ShownOsText(os), false);
  return kUnheldListedFile;
}

}  // namespace

TCustomExternalLibraries::TCustomExternalLibraries(const AnsiString& name, int typeId, int idClass)
    : TLibraries(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kExternalLibrariesType);
  AllowDuplicateNames = false;
  ChildNameFormat = "";
  SetNameListWithPath(false);
  SetNameListDepth(0);
  ResetDefaults(-1);
}

TCustomExternalLibraries::~TCustomExternalLibraries() = default;

bool TCustomExternalLibraries::IsOfType(int typeId) {
  return typeId == kExternalLibrariesType || TCustomLibraries::IsOfType(typeId);
}

TExternalLibraries::~TExternalLibraries() = default;

TExternalLibraries* TExternalLibraries::GetInstance() {
  return dynamic_cast<TExternalLibraries*>(FindItemById(LoadedItems().FindRootIdOfType(kExternalLibrariesType)));
}

AnsiString TExternalLibraries::GetRepositoryFolder() {
  TAppProfile* profile = Profile();
  if (!profile) return AnsiString();
  const AnsiString& folder = profile->texts.external_library_folder;
  return DirectoryExists(folder) ? folder : AnsiString();
}

int TExternalLibraries::Reload() {
  if (GetInstance()) return 0;
  std::unique_ptr<TCustomXItem> created(
      CreateXItem(kExternalLibrariesType, ItemTypes().GetDisplayName(kExternalLibrariesType), 0));
  TAppProfile* profile = Profile();
  if (!created || !profile) return 0;
  AnsiString& folder = profile->texts.external_library_folder;
  int err = 0;
  const AnsiString defaultFolder = GetAppPaths()->GetUserDataSubfolder("libraries", err, folder.empty());
  if (folder.empty() && !defaultFolder.empty()) folder = IncludeTrailingPathDelimiter(defaultFolder);
  if (!DirectoryExists(folder)) return kRepositoryNotDefined;
  // The default repository holds the libraries the program ships (the
  // standard library among them); a folder the user chose is left as it is.
  if (!defaultFolder.empty() && IncludeTrailingPathDelimiter(defaultFolder) == IncludeTrailingPathDelimiter(folder)) {
    int shippedErr = 0;
    const AnsiString shipped = GetAppPaths()->GetExeSubfolder("libraries/", shippedErr, false);
    if (shippedErr == 0) SeedLibraries(shipped, folder);
  }
  TCustomXItem* repository = created.release();
  LoadedItems().Add(repository->Id);
  const int result = LoadLibraries(folder, AnsiString());
  RefreshLibraries(repository);
  repository->SetModified(false);
  return result;
}

int TExternalLibraries::Unload() {
  TExternalLibraries* repository = GetInstance();
  if (!repository) return 0;
  const ItemId id = repository->Id;
  SendToMainWindow(WM_CLOSE_PANEL, 0, static_cast<LPARAM>(static_cast<std::uint32_t>(id)));
  // The cache borrows the repository's POUs and types; the item-destroyed
  // hook would empty it as well, but a discard also drops the cache item.
  TLibsCache::DiscardCurrent();
  LoadedItems().RemoveType(kExternalLibrariesType);
  LoadedItems().DeleteItem(id);
  return 0;
}

int TExternalLibraries::LoadLibraries(const AnsiString& folder, const AnsiString& name) {
  if (!DirectoryExists(folder)) return kBadFolder;
  const AnsiString extension = FileClassTypes().GetExtension(kLibraryFileClass);
  AnsiString path;
  int result = 0;
  TExternalLibraries* repository = GetInstance();
  if (!repository) {
    result = kLoadFailed;
  } else {
    IAppItemServices& s = AppItemServices();
    repository->SetChangeTracking(false);
    if (name.empty()) {
      TStringList names;
      std::vector<std::string> unheld;
      GetAppSupport()->ListFolderFiles(folder, extension, &names, &unheld);
      // A library whose file name the program cannot hold is said naming
      // it: read under the name with '?', another file would be the library.
      for (const std::string& os : unheld) s.ShowMessageById(UnheldFileNamed(os));
      for (int i = 0; i < names.Count(); ++i) {
        path = IncludeTrailingPathDelimiter(folder) + names.Strings(i);
        TItemList items;
        ReadLibraryFile(path, items);
        TCustomXItem* library = nullptr;
        int r = 0;
        if (items.size() == 1) {
          library = items.front();
          ReportLoaded(path);
          ReportRecoveredCopy(path);
        } else {
          r = kLoadFailed;
        }
        if (r == 0 && repository->FindChildByName(library->Name)) {
          s.SetMessageParam(1, library->Name, false);
          r = kDuplicateLibrary;
        }
        if (r == 0) {
          r = repository->AddItem(library);
          if (r == 0) {
            PostToMainWindow(WM_ITEM_ADDED, 1, static_cast<LPARAM>(static_cast<std::uint32_t>(library->Id)));
            if (!repository->FindChildByName(library->Name)) r = kLoadFailed;
            items.clear();  // the repository owns it now
          }
        }
        FreeItems(items);
        if (r != 0) ShowFailure(r, path);
      }
    } else {
      path = IncludeTrailingPathDelimiter(Profile() ? Profile()->texts.external_library_folder : folder) + name +
             extension;
      TItemList items;
      result = ReadLibraryFile(path, items);
      if (result == 0) {
        ReportLoaded(path);
        if (items.size() != 1) result = -1;
      }
      if (result == 0) {
        TCustomXItem* library = items.front();
        result = repository->AddItem(library);
        if (result == 0) {
          items.clear();
          SendToMainWindow(WM_ITEM_ADDED, 1, static_cast<LPARAM>(static_cast<std::uint32_t>(library->Id)));
          if (!repository->FindChildByName(library->Name)) result = kLoadFailed;
        }
      }
      FreeItems(items);
    }
    repository->SetModified(false);
    PostToMainWindow(WM_UPDATE_COMMANDS, 0, 0);
  }
  if (result != 0) ShowFailure(result, path);
  return 0;
}

int TExternalLibraries::SeedLibraries(const AnsiString& shippedFolder, const AnsiString& folder) {
  if (!DirectoryExists(shippedFolder) || !DirectoryExists(folder)) return 0;
  TStringList names;
  GetAppSupport()->ListFolderFiles(shippedFolder, FileClassTypes().GetExtension(kLibraryFileClass), &names);
  int copied = 0;
  for (int i = 0; i < names.Count(); ++i) {
    const AnsiString target = IncludeTrailingPathDelimiter(folder) + names.Strings(i);
    // A copy the user replaced or changed is theirs: never overwritten. One
    // another program seeds at the same moment counts as seeded.
    const TSeedOutcome seeded = SeedFile(IncludeTrailingPathDelimiter(shippedFolder) + names.Strings(i), target);
    if (seeded == TSeedOutcome::AlreadyThere) continue;
    if (seeded == TSeedOutcome::Failed) {
      if (TDebugEventLogger* log = GetDebugLog()->Logger) log->Log("Library " + target + " could not be written", lcErrors);
      continue;
    }
    if (TDebugEventLogger* log = GetDebugLog()->Logger) log->Log("Library " + target + " seeded", lcEvents);
    ++copied;
  }
  return copied;
}

int TExternalLibraries::SaveLibrary(const AnsiString& fileName, TCustomXItem* library) {
  if (!library) return -1;
  if (SymbolCacheRemover()) SymbolCacheRemover()(library);
  struct ZeroIdsScope {
    ZeroIdsScope() { SetZeroIds(true); }
    ~ZeroIdsScope() { SetZeroIds(false); }
  } zeroIds;
  const int result = static_cast<int>(GetProjectFileManager()->SaveItemFile(
      fileName, kLibraryFileClass, library, FileClassTypes().HasFlag3(kLibraryFileClass), -1));
  if (result == 0) library->SetModified(false);
  return result;
}

// ---------------------------------------------------------------- help map

int TExternalLibraries::WriteHelpMap() {
  TExternalLibraries* repository = GetInstance();
  if (!repository) return 0;
  TStringList lines;
  if (int r = GetHelpLines(repository, "_files/libs/", &lines)) return r;
  int err = 0;
  const AnsiString folder = GetAppPaths()->GetAppDataFolder(err, false);
  if (err != 0) return err;
  const AnsiString path = IncludeTrailingPathDelimiter(folder) + "libHelpMap.txt";
  // A map that cannot be written is the caller's to report, not an exception
  // out of the start-up, named with the file and the system's reason.
  const TWriteFailureWatch writes;
  try {
    lines.SaveToFile(path);
  } catch (const EFCreateError&) {
    return NamedWriteFailure(kHelpMapNotCreated, writes);
  } catch (const std::exception&) {
    return NamedWriteFailure(kHelpMapNotWritten, writes);
  }
  GetBrowserHelp()->AddMapFile(path);
  return 0;
}

// ---------------------------------------------------------------- file services

namespace {

constexpr int kImportFailed = 35082;
constexpr int kExportFailed = 35083;
constexpr int kCancelled = 35085;
constexpr int kMoveFailed = 35078;
constexpr int kLibraryAlreadyInFolder = 43746;
constexpr int kImportTitle = 38267;
constexpr int kOverwriteRepository = 38268;
constexpr int kExportTitle = 38269;
constexpr int kOverwriteDestination = 38270;

TFileDialogOptions LibraryDialog(TFileDialog dialog, int titleId) {
  TFileDialogOptions options(dialog);
  const AnsiString extension = FileClassTypes().GetExtension(kLibraryFileClass);
  options.Title = AppItemServices().MessageText(titleId);
  options.Filter = FileClassTypes().GetDescription(kLibraryFileClass) + " (*" + extension + ")|*" + extension;
  options.DefaultExt = extension.empty() ? extension : extension.substr(1);
  options.InitialDir = UserHomeFolder();
  return options;
}

// The copy helper answers success for a file copied onto itself without
// touching it; such a copy copies nothing and must be reported as failed.
bool SameFile(const AnsiString& a, const AnsiString& b) {
  struct stat sa {}, sb {};
  if (::stat(ToOsPath(a).c_str(), &sa) != 0 || ::stat(ToOsPath(b).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

int TExternalLibraries::ImportLibrary() {
  const AnsiString folder = GetRepositoryFolder();
  if (folder.empty()) return kImportFailed;
  AnsiString chosen;
  if (!UiServices().OpenFileDialog(LibraryDialog(TFileDialog::LibraryImport, kImportTitle), chosen)) return kCancelled;
  const AnsiString destination = IncludeTrailingPathDelimiter(folder) + ExtractFileName(chosen);
  if (FileExists(destination) && AppItemServices().ShowMessageById(kOverwriteRepository) != 0) return kCancelled;
  if (SameFile(chosen, destination)) return kImportFailed;
  return CopyFile(chosen, destination, false) ? 0 : kImportFailed;
}

int TExternalLibraries::MoveLibraryFiles(const AnsiString& source, const AnsiString& destination) {
  if (!DirectoryExists(source) || !DirectoryExists(destination)) return kBadFolder;
  TStringList names;
  std::vector<std::string> unheld;
  GetAppSupport()->ListFolderFiles(source, FileClassTypes().GetExtension(kLibraryFileClass), &names, &unheld);
  // Nothing moves while one file could not: the repository would be left
  // split over two folders, the one the program reads no longer holding it.
  if (!unheld.empty()) return UnheldFileNamed(unheld.front());
  const AnsiString from = IncludeTrailingPathDelimiter(source), to = IncludeTrailingPathDelimiter(destination);
  // A library already standing in the folder would stop the move halfway:
  // each is looked for before anything moves (a link or a dangling one counts).
  for (int i = 0; i < names.Count(); ++i) {
    struct stat st {};
    if (::lstat(ToOsPath(to + names.Strings(i)).c_str(), &st) == 0) {
      IAppItemServices& s = AppItemServices();
      s.SetMessageParam(0, ChangeFileExt(names.Strings(i), ""), false);
      s.SetMessageParam(1, to, false);
      s.SetMessageParam(2, from, false);
      return kLibraryAlreadyInFolder;
    }
  }
  for (int i = 0; i < names.Count(); ++i)
    if (!MoveFile(from + names.Strings(i), to + names.Strings(i))) {
      // Those moved already go back: the repository stays whole where it was.
      for (int j = i - 1; j >= 0; --j) (void)MoveFile(to + names.Strings(j), from + names.Strings(j));
      return kMoveFailed;
    }
  return 0;
}

int TExternalLibraries::ExportLibrary(const AnsiString& name) {
  const AnsiString folder = GetRepositoryFolder();
  if (folder.empty()) return kExportFailed;
  const AnsiString source =
      IncludeTrailingPathDelimiter(folder) + name + FileClassTypes().GetExtension(kLibraryFileClass);
  if (!FileExists(source)) return kExportFailed;
  AnsiString destination;
  if (!UiServices().OpenFileDialog(LibraryDialog(TFileDialog::LibraryExport, kExportTitle), destination))
    return kCancelled;
  // Kept by the user: nothing was exported, as after a cancelled dialog.
  if (FileExists(destination) && AppItemServices().ShowMessageById(kOverwriteDestination) != 0) return kCancelled;
  if (SameFile(source, destination)) return 0;  // already there, intact
  return CopyFile(source, destination, false) ? 0 : kExportFailed;
}

int TExternalLibraries::CollectRepositoryDataTypes(TItemList* list) { return CollectDataTypes(GetInstance(), list); }

void SetSymbolCacheRemover(std::function<void(TCustomXItem* library)> remover) {
  SymbolCacheRemover() = std::move(remover);
}
