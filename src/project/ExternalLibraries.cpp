#include "project/ExternalLibraries.h"

#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/ProjectFileManager.h"
#include "items/FileClassTypes.h"
#include "items/ItemHooks.h"
#include "items/ItemToXml.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "project/AppItemServices.h"
#include "project/AppProfile.h"
#include "project/CustomPOULib.h"
#include "project/LibsCache.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"

#include <cstdio>
#include <memory>

namespace {

constexpr int kRepositoryNotDefined = 35030;
constexpr int kBadFolder = 35079;
constexpr int kLoadFailed = 35081;
constexpr int kDuplicateLibrary = 35007;
constexpr int kLoadedLibrary = 38082;
constexpr int kLibraryFileClass = 2;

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
}

void ShowFailure(int result, const AnsiString& path) {
  IAppItemServices& s = AppItemServices();
  s.SetMessageParam(0, ExtractFileName(path), false);
  s.ShowMessageById(result);
}

TAppProfile* Profile() { return LoadedAppProfile(); }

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
  if (folder.empty()) {
    int err = 0;
    const AnsiString made = GetAppPaths()->GetUserDataSubfolder("libraries", err, true);
    if (!made.empty()) folder = IncludeTrailingPathDelimiter(made);
  }
  if (!DirectoryExists(folder)) return kRepositoryNotDefined;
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
      GetAppSupport()->ListFolderFiles(folder, extension, &names);
      for (int i = 0; i < names.Count(); ++i) {
        path = IncludeTrailingPathDelimiter(folder) + names.Strings(i);
        TItemList items;
        ReadLibraryFile(path, items);
        TCustomXItem* library = nullptr;
        int r = 0;
        if (items.size() == 1) {
          library = items.front();
          ReportLoaded(path);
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

void SetSymbolCacheRemover(std::function<void(TCustomXItem* library)> remover) {
  SymbolCacheRemover() = std::move(remover);
}
