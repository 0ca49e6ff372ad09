#include "ui/main/ProjectViewer.h"

#include "core/AppActionRegistry.h"
#include "core/BrowserHelp.h"
#include "core/CommandQueue.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "model/AppItemServices.h"
#include "model/ModelHooks.h"
#include "sys/Messages.h"
#include "ui/framework/ImageLists.h"
#include "ui/framework/MenuBuilder.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/PnProjectView.h"
#include "vcl/ComCtrls.h"
#include "vcl/Menus.h"

namespace {
constexpr int kProjectPanelCaption = 28250;
constexpr int kHierarchyCaption = 28251;
constexpr int kAddItemCommand = 0x10000042;
constexpr int kInvalidItem = 15443;
constexpr int kEnvironmentProfileType = 100100;
constexpr int kPouLibraryType = 11100;

TItemHelpKeywordHook& ItemHelpHook() {
  static TItemHelpKeywordHook hook;
  return hook;
}
}  // namespace

void SetItemHelpKeywordHook(TItemHelpKeywordHook hook) { ItemHelpHook() = std::move(hook); }

AnsiString GetItemHelpKeyword(TCustomXItem* item) {
  AnsiString keyword;
  if (!item) return keyword;
  // A library element's topic is named after its library's namespace; the
  // library itself is never taken for its own library.
  if (TCustomXItem* library = item->FindParentOfType(kPouLibraryType)) {
    const AnsiString ns = model_hooks::LibraryNamespace(library);
    keyword = ns.empty() ? item->Name : ns + "." + item->Name;
  }
  if (keyword.empty() || !GetBrowserHelp()->HasTopic(keyword)) keyword = ItemTypes().GetClassName(item->TypeId);
  return keyword;
}

AnsiString ItemHelpKeyword(int itemId) {
  return ItemHelpHook() ? ItemHelpHook()(itemId) : GetItemHelpKeyword(FindItemById(itemId));
}

const PanelDef ProjectViewerPanels[2] = {
    {ProjectTreePanelId, "", {0}, 0, kHierarchyCaption, 3},
    {0, "", {0}, 0, 0, 0},
};

const char* const ProjectViewerPopupCommands[22] = {
    "MaExecuteItemScript", "MaRefreshModule", "MaRefreshModules", "MaRefreshStatus", "MaDelItem",
    "MaExportExtLib",      "MaExportRepLib",  "MaImportRepLib",   "MaImportPOU",     "MaExportPOU",
    "MaImportDataType",    "MaExportDataType", "-",              "MaCopy",          "MaCut",
    "MaPaste",             "-",               "MaFront",          "MaPrev",          "MaNext",
    "MaBack",              "",
};

TModelProjectViewer::TModelProjectViewer(TComponent* AOwner) : TFormContainer(AOwner) {
  SetName("ProjectViewer");
  PageControl()->SetTabPosition(tpTop);
  SetCaption(GetMessageText(kProjectPanelCaption));
  RegisterPageTypes(ProjectViewerPanels);
}

TTreeviewPanel* TModelProjectViewer::Tree() const { return TreeView ? TreeView->TreePanel : nullptr; }

int TModelProjectViewer::GetSelectedTypeId() const { return Tree() ? Tree()->GetSelectedTypeId() : 0; }

const std::vector<int>* TModelProjectViewer::GetSelectedIds() const {
  return Tree() ? &Tree()->SelectedIds() : nullptr;
}

int TModelProjectViewer::GetSelectedItemIndex() const { return Tree() ? Tree()->GetSelectedId() : 0; }

TCustomViewer* TModelProjectViewer::CreatePageObject(int key, int, TTabSheet* sheet, TPopupMenu* popup) {
  if (key != ProjectTreePanelId) return nullptr;
  popup->Images = GetImageLists()->GetImageList(TImageLists::ActionImages);
  TreeView = new TPnProjectView(sheet, popup, ProjectTreePanelId);
  Tree()->OnPanelDblClick = [this](TObject* s) { OnTreeDblClick(s); };
  Tree()->OnExpandItem = [this](int id, bool& allow) { NodeExpanding(id, allow); };
  return TreeView;
}

void TModelProjectViewer::BeforeClosePage(int key, int, TControl*) {
  if (key == ProjectTreePanelId) TreeView = nullptr;
}

void TModelProjectViewer::FillTree(int rootType, int selection) {
  if (Tree()) Tree()->Fill(&LoadedItems().RootIds(), rootType, FillMode::Deferred, selection);
}

void TModelProjectViewer::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_PREVIOUS_PAGE:
      if (Tree()) Tree()->HistoryBack();
      return;
    case WM_NEXT_PAGE:
      if (Tree()) Tree()->HistoryForward();
      return;
    case WM_FOCUS_PAGE:
      if (static_cast<int>(Message.WParam) == ProjectTreePanelId && Tree() && Tree()->CanFocus()) Tree()->SetFocus();
      return;
    case WM_PROJECT_TREE_REFRESH:
      if (Tree()) {
        TCustomXItem* selected = FindItemById(Tree()->GetSelectedId());
        const int rootType = selected ? selected->TypeId : FileClassTypes().GetMainRootType();
        FillTree(rootType, static_cast<int>(Message.LParam));
      }
      return;
    default:
      // The container's page messages are not for the tree page.
      TDockForm::WndProc(Message);
      return;
  }
}

void TModelProjectViewer::ItemAdded(TMessage& Message) {
  if (!Tree()) return;
  TFormContainer::ItemAdded(Message);
  TCustomXItem* item = FindItemById(static_cast<int>(Message.LParam));
  if (!item) return;
  if (!item->Parent) {
    Tree()->RefillTree(&LoadedItems().RootIds(), item->TypeId, 0, FillMode::Deferred);
    return;
  }
  TreeNodeRecord* parent = Tree()->FindNodeRecord(item->Parent->Id);
  if (!parent || !parent->Node) return;
  TTreeNode* found = nullptr;
  const int result = Tree()->AddItemTree(item->Id, parent->Node, item->TypeId, found);
  if (result != 0) {
    ShowMessageById(result);
    return;
  }
  ItemRefreshed(Message);
  Tree()->Deselect(parent->Node);
  if (SelectNewItem) {
    Tree()->SelectItem(item->Id);
    SelectNewItem = false;
  }
}

void TModelProjectViewer::ItemDeleting(TMessage& Message) {
  if (!Tree()) return;
  TFormContainer::ItemDeleting(Message);
  if (Tree()) Tree()->DeleteItemNode(static_cast<int>(Message.LParam));
}

void TModelProjectViewer::ItemRefreshed(TMessage& Message) {
  if (!Tree()) return;
  TFormContainer::ItemRefreshed(Message);
  if (TCustomXItem* item = FindItemById(static_cast<int>(Message.LParam)))
    Tree()->UpdateItemText(item->Parent ? item->Parent->Id : -1, item->Id);
}

void TModelProjectViewer::ItemMoved(TMessage& Message) {
  if (!Tree()) return;
  TFormContainer::ItemMoved(Message);
  Tree()->MoveItemNode(static_cast<int>(Message.LParam), static_cast<int>(Message.WParam));
}

void TModelProjectViewer::ItemSelected(TMessage& Message) {
  if (!Tree()) return;
  TFormContainer::ItemSelected(Message);
  Tree()->SelectShownItem(static_cast<int>(Message.LParam));
}

void TModelProjectViewer::ItemImageChanged(TMessage& Message) {
  if (!Tree()) return;
  TFormContainer::ItemImageChanged(Message);
  if (TTreeNode* node = Tree()->FindItemNode(nullptr, static_cast<int>(Message.LParam))) {
    node->SetImageIndex(static_cast<int>(Message.WParam));
    node->SelectedIndex = static_cast<int>(Message.WParam);
  }
}

void TModelProjectViewer::PhaseProjectOpened(TMessage& Message) {
  TFormContainer::PhaseProjectOpened(Message);
  if (!Tree()) return;
  SetPageCaption("[ " + GetProjectName() + " ]", ProjectTreePanelId, 0);
  FillTree(FileClassTypes().GetMainRootType(), 0);
}

void TModelProjectViewer::PhaseProjectClosing(TMessage& Message) {
  if (Tree()) TFormContainer::PhaseProjectClosing(Message);
}

void TModelProjectViewer::PhaseProjectClosed(TMessage& Message) {
  if (!Tree()) return;
  TFormContainer::PhaseProjectClosed(Message);
  FillTree(kEnvironmentProfileType, 0);
  SetPageCaption(GetMessageText(kHierarchyCaption), ProjectTreePanelId, 0);
}

void TModelProjectViewer::BuildPagePopup(TCustomViewer*) {
  // A right click on another node selects it and opens the popup at once; the
  // main window sets that item's command states when it handles the selection
  // notice, which is still queued. Without it the popup would offer what the
  // previous item allowed. The same holds for a popup opened on a node while
  // the main window shows an item of another page.
  if (Tree()) Tree()->AnnounceSelection();
  ::ProcessMessages();
  const int type = GetSelectedTypeId();
  if (GetAppActionRegistry()->IsVisible(kAddItemCommand)) {
    if (TMenuItem* entry = GetMenuBuilder()->AddCommandMenuItem(kAddItemCommand, PopupMenu()->Items())) {
      entry->SetSubMenuImages(GetImageLists()->GetImageList(TImageLists::ItemImages));
      const int r = GetMenuBuilder()->AddChildTypeItems(type, [this](TObject* s) { OnAddItemClick(s); }, entry);
      if (r != 0) ShowMessageById(r);
    }
  }
  if (PopupCommands)
    GetMenuBuilder()->BuildMenu(GetCommandQueue()->Queue, static_cast<CommandNameList>(PopupCommands),
                                PopupMenu()->Items());
}

void TModelProjectViewer::OnAddItemClick(TObject* Sender) {
  auto* entry = dynamic_cast<TMenuItem*>(Sender);
  if (!entry || entry->Tag == 0) return;
  TCustomXItem* item = FindItemById(GetSelectedItemIndex());
  if (!item) {
    ShowMessageById(kInvalidItem);
    return;
  }
  PostToMainWindow(WM_ADD_ITEM, static_cast<WPARAM>(item->Id), entry->Tag);
  SelectNewItem = true;
}

void TModelProjectViewer::OnTreeDblClick(TObject*) { OpenItem(GetSelectedItemIndex()); }

void TModelProjectViewer::ItemEnterPressed(TMessage& Message) { OpenItem(static_cast<int>(Message.LParam)); }

void TModelProjectViewer::OpenItem(int itemId) {
  if (itemId == -1) return;
  if (TCustomXItem* item = FindItemById(itemId))
    PostToMainWindow(WM_ITEM_OPEN_REQUEST, static_cast<WPARAM>(item->TypeId), item->Id);
}

void TModelProjectViewer::GetHelpKeyword(AnsiString& keyword) {
  keyword.clear();
  if (const int type = GetSelectedTypeId(); type != 0) keyword = ItemTypes().GetClassName(type);
}

TProjectViewer::TProjectViewer(TComponent* AOwner) : TModelProjectViewer(AOwner) {
  PopupCommands = ProjectViewerPopupCommands;
}

void TProjectViewer::GetHelpKeyword(AnsiString& keyword) {
  keyword.clear();
  if (FindItemById(GetSelectedItemIndex())) keyword = ItemHelpKeyword(GetSelectedItemIndex());
  if (keyword.empty()) TModelProjectViewer::GetHelpKeyword(keyword);
}
