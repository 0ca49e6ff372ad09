// Moving user data types between the project and its libraries; the copy
// itself is the POU transfers' clipboard sequence.
#include "core/AppSupport.h"
#include "core/SharedDialogs.h"
#include "items/LoadedItems.h"
#include "model/AppItemServices.h"
#include "project/CustomPOULib.h"
#include "project/Libraries.h"
#include "sys/SysUtils.h"
#include "sys/WinMessages.h"
#include "vars/DataType.h"

namespace {

constexpr int kTypeExists = 35075;
constexpr int kTypeImportFailed = 35076;
constexpr int kTypeExportFailed = 35077;
constexpr int kNoLibrariesInProject = 35084;
constexpr int kSystemLibraryRefused = 35087;
constexpr int kLibraryLocked = 35088;

LPARAM ItemParam(ItemId id) { return static_cast<LPARAM>(static_cast<std::uint32_t>(id)); }

TCustomXItem* ExactChild(TCustomXItem* parent, const AnsiString& name) {
  for (int i = 0; i < parent->GetChildCount(); ++i)
    if (parent->GetChild(i)->Name == name) return parent->GetChild(i);
  return nullptr;
}

bool AskOverwrite(const AnsiString& name) {
  IAppItemServices& s = AppItemServices();
  s.SetMessageParam(0, name, false);
  return s.ShowMessageById(kTypeExists) == 0;
}

}  // namespace

int ImportLibraryDataType(TCustomXItem* type) {
  if (!type->FindParentOfType(kLibrariesType)) return kTypeImportFailed;
  auto* library = dynamic_cast<TCustomPOULib*>(type->FindParentOfType(kLibraryType));
  if (!library) return kTypeImportFailed;
  if (int r = library->CheckAccess()) return r;
  TCustomXItem* target = GetAppSupport()->GetCurrentDataTypes();
  if (!target) return kTypeImportFailed;

  const AnsiString name = type->Name;
  TCustomXItem* existing = ExactChild(target, name);
  if (existing && !AskOverwrite(name)) return kDialogCancelled;  // kept: nothing was copied
  IAppItemServices& s = AppItemServices();
  for (ItemId id : s.WorkViewerItemIds()) {
    TCustomXItem* shown = FindItemById(id);
    if (shown && shown->Name == name) {
      SendToMainWindow(WM_CLOSE_PANEL, 0, ItemParam(id));
      ProcessAppMessages();
    }
  }
  TCustomXItem* formerParent = nullptr;
  int result = PasteCopyOver(type, target, existing, formerParent);
  if (existing) {
    if (result == 0) {
      LoadedItems().DeleteItem(existing->Id);
      if (auto* pasted = dynamic_cast<TDataType*>(ExactChild(target, name)))
        PostToMainWindow(WM_SHOW_ITEM, 0, ItemParam(pasted->Id));
    } else {
      result = kTypeImportFailed;
    }
  }
  ProcessAppMessages();
  return result;
}

int ExportDataTypeToLibrary(TCustomXItem* type) {
  IAppItemServices& s = AppItemServices();
  ItemId libraryId = 0, itemId = 0;
  TLibraries::SelectLibraries(type, libraryId, itemId);
  auto* library = dynamic_cast<TCustomPOULib*>(FindItemById(libraryId));
  if (!library || !FindItemById(itemId)) return kNoLibrariesInProject;
  if (library->IsSystemLib()) {
    if (!s.IsFullMode()) return kSystemLibraryRefused;
    s.LogEvent("Full mode: library " + library->Name + " opened without its access check");
  }
  // A locked library asks for its password even in the full mode: the type
  // is written into it.
  if (library->IsLocked() && !library->UnlockAccess()) return kLibraryLocked;

  TItemList libraryTypes;
  library->GetDataTypes(&libraryTypes);
  TCustomXItem* existing = nullptr;
  for (TCustomXItem* libraryType : libraryTypes)
    if (CompareText(libraryType->Name, type->Name) == 0) {
      existing = libraryType;
      break;
    }
  if (existing && !AskOverwrite(type->Name)) return kDialogCancelled;
  // Checked before anything moves: without a container nothing may change.
  TCustomXItem* target = library->FindDescendantOfType(kDataTypesType);
  if (!target) return kTypeExportFailed;
  for (int attempt = 0; attempt < 16 && s.HasOpenFrame(type->Id); ++attempt) {
    SendToMainWindow(WM_CLOSE_PANEL, 0, ItemParam(type->Id));
    ProcessAppMessages();
  }

  TCustomXItem* formerParent = nullptr;
  if (PasteCopyOver(type, target, existing, formerParent) != 0) {
    ProcessAppMessages();
    return kTypeExportFailed;
  }
  ProcessAppMessages();
  auto* pasted = dynamic_cast<TDataType*>(ExactChild(target, type->Name));
  if (!pasted) {
    if (existing) PutBack(existing, target, formerParent);
    return kTypeExportFailed;
  }
  const ItemId pastedId = pasted->Id;
  if (existing) LoadedItems().DeleteItem(existing->Id);
  LoadedItems().DeleteItem(type->Id);  // frees the item: nothing of it is read below
  PostToMainWindow(WM_SHOW_ITEM, 0, ItemParam(pastedId));
  return 0;
}
