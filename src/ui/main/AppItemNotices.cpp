// The application layer's item hooks: what the product adds when items change,
// get a new name, appear, go or are opened, and which item commands apply to
// the shown item. Every notice names its item by id; an id that no longer
// names an item ends the hook quietly (the item went before its notice came).
#include "ui/main/AppHandlers.h"

#include "code_items/RenameUses.h"
#include "code_items/STCode.h"
#include "comm/config/CommServers.h"
#include "comm/link/TransportPool.h"
#include "core/ProjectFileManager.h"
#include "core/AppActionRegistry.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "model/AppItemServices.h"
#include "project/CCode.h"
#include "project/CustomPOULib.h"
#include "project/LDCode.h"
#include "project/POUElement.h"
#include "project/Project.h"
#include "sys/Messages.h"
#include "editors/grid/DataTypeGrids.h"
#include "editors/grid/VarEditor.h"
#include "panels/monitor/ui/DataVisualizer.h"
#include "panels/work/InfoPanels.h"
#include "ui/main/CommandAvailability.h"
#include "ui/main/NavigationManager.h"
#include "ui/main/WorkViewer.h"
#include "vars/Variables.h"

namespace {

// Types without a shared constant elsewhere.
constexpr int kResourceTypeId = 10600;
constexpr int kLuaScriptType = 12200;
constexpr int kDeviceRunInfoTypeId = 60000;
constexpr int kDeviceStatusInfoTypeId = 60010;
constexpr int kModulesRunInfoTypeId = 60020;
constexpr int kModuleRunInfoTypeId = 60030;

constexpr int kCEditorPanel = 2104;
constexpr int kSTEditorPanel = 2105;
constexpr int kLibraryManagerPanel = 2106;
constexpr int kDataTypeManagerPanel = 2107;
constexpr int kInvalidPouLanguage = 35120;

bool IsPou(int type) { return type == kProgramType || type == kFunctionType || type == kFunctionBlockType; }
bool IsCodeBody(int type) { return type == kLDCodeType || type == kSTCodeType || type == kCCodeType; }

int CodeBodyTypeOf(int language) {
  switch (language) {
    case 1: return kLDCodeType;
    case 2: return kSTCodeType;
    case 3: return kCCodeType;
    default: return 0;
  }
}

void DiscardLibrariesCache() { AppItemServices().DiscardLibrariesCache(); }

// Where an item lies among the libraries, and whether its content is closed to editing.
struct TLibraryPlace {
  bool InRepository = false;
  bool InProjectLibrary = false;
  bool Locked = false;
};

TLibraryPlace LibraryPlaceOf(TCustomXItem* item) {
  TLibraryPlace place;
  const bool inLibraryTree = item->TypeId == kExternalLibrariesType || item->TypeId == kLibrariesType ||
                             item->FindParentOfType(kExternalLibrariesType) || item->FindParentOfType(kLibrariesType);
  if (!inLibraryTree) return place;
  if (!item->FindParentOfType(kResourceTypeId)) {
    place.InRepository = true;
    place.Locked = true;
  } else {
    place.InProjectLibrary = true;
    auto* library = dynamic_cast<TCustomPOULib*>(item->FindParentOfType(kLibraryType));
    place.Locked = library && library->IsLocked();
  }
  if (GetAppSupport()->Mode == 1) place.Locked = false;
  return place;
}

}  // namespace

// ---------------------------------------------------------------------------
// Changes and new names

void TAppHandlers::OnItemModified(TMessage& Message) { DoItemModified(Message); }

void TAppHandlers::DoItemModified(TMessage& Message) {
  TCommHandlers::DoItemModified(Message);
  TCustomXItem* item = FindItemById(static_cast<ItemId>(Message.LParam));
  if (!item) return;
  if (TCustomXItem* project = GetAppSupport()->GetProjectRoot())
    // Offered for every open project: text still being typed is stored by the save.
    GetAppActionRegistry()->SetEnabled(cmd_ids::MaSaveProject,
                                       GetProjectFileManager()->ProjectOpen || project->IsModified());
  // The code of a changed POU is shown again in its open page; what was typed
  // there and not saved gives way to the body's text.
  if (IsPou(item->TypeId))
    if (TWorkViewer* viewer = GetWorkViewer()) {
      int key = 0;
      if (viewer->FindPageOfItem(item->Id, key)) AppItemServices().ReopenPageEditors(key, item->Id);
    }
}

void TAppHandlers::DoItemRenamed(TMessage& Message) {
  TCommHandlers::DoItemRenamed(Message);
  TCustomXItem* item = FindItemById(static_cast<ItemId>(Message.LParam));
  if (!item) return;
  // The server and the transport know a channel, driver or server by the
  // name in its record, not by the item's.
  if (TakeCommItemName(item)) return;
  const int type = item->TypeId;
  if (type == kDataTypeType) {
    // The rename retyped the declarations in the model; the open grids show
    // them so, and store no old name back at their next edit or undo.
    // The libraries' cache goes first: the grids check their rows' initial
    // values through it, and its old map knows the type by its old name.
    DiscardLibrariesCache();
    const std::vector<std::pair<AnsiString, AnsiString>> renames = TakeRetypedNames(item->Id);
    if (!renames.empty()) {
      TVarEditor::ReloadGridsTyping(item->Name, renames);
      TStructureEditor::ReloadGridsTyping(item->Name, renames);
    }
  } else if (type == kResourceTypeId) {
    TAppSupport* support = GetAppSupport();
    if (!support->GetConfiguration()) return;
    // The configuration still holds the old name when the current resource was the one renamed.
    if (!support->GetCurrentResource()) support->SetCurrentResource(item->Name);
    RefreshResourceSelector(support->GetCurrentResource() ? support->GetCurrentResource()->Name : AnsiString());
  } else if (IsPou(type)) {
    // Each rename posts its own notice and may change the children; the count is read anew each step.
    const AnsiString name = item->Name;
    for (int i = 0; i < item->GetChildCount(); ++i) {
      TCustomXItem* child = item->GetChild(i);
      if (IsCodeBody(child->TypeId))
        child->SetName(name);
      else if (child->TypeId == kLocalVariablesType)
        child->SetName(name + "_");
    }
    // The rename retyped the POU's instances in the model; the open grids
    // show them so, and store no old name back at their next edit or undo.
    std::vector<std::pair<AnsiString, AnsiString>> renames;
    if (auto* pou = dynamic_cast<TPOUElement*>(item)) renames.swap(pou->RetypedNames);
    // As for a type: the grids' checks read the libraries' cache anew.
    DiscardLibrariesCache();
    TVarEditor::ReloadGridsTyping(name, renames);
    TStructureEditor::ReloadGridsTyping(name, renames);
    // A watch names a program's variable through the program; renames made
    // before this notice came apply in turn.
    if (type == kProgramType)
      for (const auto& [from, to] : renames)
        FollowProgramRenameIntoWatches(DataVisualizerOf(FindInfoPage(1103, 0)), item, from, to);
  }
}

// ---------------------------------------------------------------------------
// New, deleted and opened items

bool TAppHandlers::NavigationCanGo(int step) { return GetNavigationManager()->CanGo(step); }

int TAppHandlers::SelectPouSource(int typeId, AnsiString& name) { return GetAppSupport()->SelectSource(typeId, name); }

void TAppHandlers::RefreshResourceSelector(const AnsiString& name) { GetAppSupport()->FillResourceCombo(name); }

void TAppHandlers::DoItemCreated(TMessage& Message) {
  TCommHandlers::DoItemCreated(Message);
  TCustomXItem* item = FindItemById(static_cast<ItemId>(Message.LParam));
  if (!item) return;
  const int type = item->TypeId;
  if (type == kLocalVariablesType) {
    TCustomXItem* pou = item->Parent;
    if (!pou) return;
    if (!IsPou(pou->TypeId)) {
      const AnsiString text = "ERW:LocalVariables added under " + ItemTypes().GetClassName(pou->TypeId) + ".";
      ShowMessageString(text);
      return;
    }
    AnsiString name = pou->Name;
    int language = 2;
    if (!FCreatingProject) language = SelectPouSource(pou->TypeId, name);
    const int bodyType = CodeBodyTypeOf(language);
    const ItemId pouId = pou->Id;
    int error = -1;
    if (bodyType != 0) {
      pou->SetName(name);
      if (auto* element = dynamic_cast<TCustomPOUElement*>(pou)) element->SourceLang = language;
      LoadedItems().CreateChild(pouId, bodyType, 3, error);
      if (error == 0) {
        PostMessage(Handle(), WM_ITEM_RENAMED, 0, static_cast<LPARAM>(pouId));
        // The keys go on from the new POU, whichever way it was asked for:
        // Enter opens it, Up reaches the POU above.
        PostMessage(Handle(), WM_SHOW_ITEM, 0, static_cast<LPARAM>(pouId));
      }
    }
    // Cancelled, or no body could be made: the POU goes with its variable
    // list, and the project is as it was before the Add.
    if (bodyType == 0 || error != 0) {
      LoadedItems().DeleteItem(pouId);
      RestoreUnmadeChild(pouId);
    } else {
      ForgetUnmadeChild(pouId);
    }
  } else if (type == kDataTypesType) {
    EnableWideNameCharset();
    item->SetName(ItemTypes().GetDisplayName(kDataTypesType));
  } else if (type == kDataTypeType || IsPou(type)) {
    DiscardLibrariesCache();
  } else if (type == kResourceTypeId) {
    RefreshResourceSelector("");
    const MessageId result = GetTransportPool()->CopyEnvServersToProject(item);
    if (result != 0) GetAppSupport()->ReportMessage(result, -1);
  }
}

void TAppHandlers::DoItemRemoving(TMessage& Message) { TCommHandlers::DoItemRemoving(Message); }

void TAppHandlers::DoItemDeleted(TMessage& Message) {
  TCommHandlers::DoItemDeleted(Message);
  const int type = static_cast<int>(Message.WParam);
  if (type == kDataTypeType || IsPou(type))
    DiscardLibrariesCache();
  else if (type == kResourceTypeId)
    RefreshResourceSelector("");
}

void TAppHandlers::DoItemNotice51369(TMessage& Message) {
  TCommHandlers::DoItemNotice51369(Message);
  TCustomXItem* item = FindItemById(static_cast<ItemId>(Message.LParam));
  if (!item) return;
  const HWND self = Handle();
  auto showInLibraryManager = [self](TCustomXItem* container, ItemId shown) {
    PostMessage(self, WM_NAVIGATE_ITEM, kLibraryManagerPanel, static_cast<LPARAM>(container ? container->Id : 0));
    PumpMessages();
    PostMessage(self, WM_LIBRARY_SHOW_ITEM, static_cast<WPARAM>(shown), 0);
  };
  const int type = item->TypeId;
  if (IsPou(type)) {
    TCustomXItem* library = item->FindParentOfType(kLibrariesType);
    if (!library) library = item->FindParentOfType(kExternalLibrariesType);
    if (library) {
      showInLibraryManager(library, item->Id);
      return;
    }
    auto* pou = dynamic_cast<TCustomPOUElement*>(item);
    const int language = pou ? pou->SourceLang : 0;
    if (language == 2)
      PostMessage(self, WM_NAVIGATE_ITEM, kSTEditorPanel, static_cast<LPARAM>(item->Id));
    else if (language == 3)
      PostMessage(self, WM_NAVIGATE_ITEM, kCEditorPanel, static_cast<LPARAM>(item->Id));
    else
      ShowMessageById(kInvalidPouLanguage);
  } else if (type == kLibraryType) {
    showInLibraryManager(item->Parent, item->Id);
  } else if (type == kDataTypeType) {
    // A data type without a grandparent is no library's: it opens in its own manager.
    TCustomXItem* grandparent = item->Parent ? item->Parent->Parent : nullptr;
    if (grandparent && grandparent->TypeId == kLibraryType)
      showInLibraryManager(grandparent->Parent, item->Id);
    else
      PostMessage(self, WM_NAVIGATE_ITEM, kDataTypeManagerPanel, static_cast<LPARAM>(item->Id));
  } else if (type == kLibrariesType || type == kExternalLibrariesType) {
    PumpMessages();
    PostMessage(self, WM_LIBRARY_SHOW_ITEM, static_cast<WPARAM>(item->Id), 0);
  }
}

// ---------------------------------------------------------------------------
// The shown item's commands

void TAppHandlers::DoItemSelected(TMessage& Message) {
  TCommHandlers::DoItemSelected(Message);
  if (!FProjectJustOpened) {
    auto* project = dynamic_cast<TCustomProject*>(GetAppSupport()->GetProjectRoot());
    if (TWorkViewer* viewer = GetWorkViewer(); project && viewer) {
      int key = 0;
      int pageItem = 0;
      if (viewer->GetActivePage(key, pageItem) && pageItem != 0) project->ActivePanel = pageItem;
    }
  }
  TCustomXItem* item = FindItemById(static_cast<ItemId>(Message.LParam));
  if (!item) return;
  using namespace cmd_ids;
  TAppActionRegistry* actions = GetAppActionRegistry();
  const int type = item->TypeId;
  const bool fullMode = GetAppSupport()->Mode == 1;

  actions->SetVisible(MaExecuteItemScript, type == kLuaScriptType);
  for (int id : {MaRefreshModule, MaRefreshModules, MaRefreshStatus}) actions->SetVisible(id, false);
  for (int id : {MaExportExtLib, MaImportRepLib, MaExportRepLib}) actions->SetEnabled(id, false);
  for (int id : {MaImportPOU, MaExportPOU, MaImportDataType, MaExportDataType}) actions->SetVisible(id, false);

  const TLibraryPlace place = LibraryPlaceOf(item);
  if (place.Locked)
    for (int id : {MaAddItem, MaDelItem, MaCopy, MaCut, MaPaste, MaFront, MaPrev, MaNext, MaBack})
      actions->SetVisible(id, false);
  actions->SetEnabled(MaSrcEditor, false);
  const bool outsideLibraries = !place.InRepository && !place.InProjectLibrary;
  const bool editableInProject = place.InProjectLibrary && !place.Locked;

  switch (type) {
    case kDataTypesType:
      if (item->FindParentOfType(kExternalLibrariesType) && !fullMode) actions->SetVisible(MaAddItem, false);
      break;
    case kDataTypeType:
      actions->SetVisible(MaExportDataType, outsideLibraries);
      actions->SetVisible(MaImportDataType, editableInProject);
      break;
    case kLibraryType:
      if (!fullMode) actions->SetVisible(MaAddItem, false);
      if (item->FindParentOfType(kResourceTypeId)) {
        actions->SetEnabled(MaExportRepLib, true);
      } else {
        actions->SetEnabled(MaImportRepLib, true);
        actions->SetEnabled(MaExportExtLib, true);
      }
      break;
    case kProgramType:
      actions->SetEnabled(MaSrcEditor, true);
      break;
    case kFunctionType:
    case kFunctionBlockType:
      actions->SetVisible(MaImportPOU, editableInProject);
      if (outsideLibraries) {
        actions->SetVisible(MaExportPOU, true);
        actions->SetEnabled(MaSrcEditor, true);
      }
      break;
    case kDeviceRunInfoTypeId:
      for (int id : {MaCopy, MaCut, MaPaste, MaAddItem}) actions->SetVisible(id, false);
      break;
    case kDeviceStatusInfoTypeId:
      for (int id : {MaCopy, MaCut, MaPaste}) actions->SetVisible(id, false);
      actions->SetVisible(MaRefreshStatus, true);
      if (TCommandQueue* queue = GetCommandQueue()->Queue) queue->PostCommand(MaRefreshStatus, "");
      break;
    case kModulesRunInfoTypeId:
      for (int id : {MaCopy, MaCut, MaPaste, MaAddItem}) actions->SetVisible(id, false);
      actions->SetVisible(MaRefreshModules, true);
      break;
    case kModuleRunInfoTypeId:
      for (int id : {MaCopy, MaCut, MaPaste, MaAddItem}) actions->SetVisible(id, false);
      actions->SetVisible(MaRefreshModule, true);
      break;
    default:
      break;
  }
  UpdateCommandStates(0);
}
