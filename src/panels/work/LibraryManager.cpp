/*
 * Shows the libraries of a project or of the external repository in a grid, and the chosen library
 * as a tree with information pages beside it. A grid choice or a show-item message leads to
 * FillTree, while item notices mostly change single nodes. Selecting a node runs tvLibInfoChange,
 * which sets the current item and brings up the pages. Rows and nodes carry item ids that are
 * looked up again on use, but m_cur_item and m_library_item are plain pointers, so ForgetItem has
 * to drop them when an item is deleted.
 */
#include "panels/work/LibraryManager.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

#include "core/BrowserHelp.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "project/CustomPOULib.h"
#include "project/ExternalLibraries.h"
#include "project/Libraries.h"
#include "sys/Messages.h"
#include "sys/SysUtils.h"
#include "editors/source/DataTypeEditor.h"
#include "vars/DataType.h"
#include "panels/work/LibEditorCustom.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/ImageLists.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"
#include "vcl/TreeView.h"

namespace {

constexpr int kRepositoryType = kExternalLibrariesType;
constexpr int kProjectLibrariesType = kLibrariesType;
constexpr int kVirtualFolderType = kVirtualLibFolderType;
constexpr int kFunctionType = 11610;
constexpr int kFunctionBlockType = 11620;
constexpr UINT kMsgShowItem = 51624;
constexpr int kMsgRemoteDocCaption = 39045;

const int kColumnCaptions[6] = {38255, 38256, 38257, 38258, 38259, 38260};
const int kColumnWidths[6] = {40, 200, 400, 100, 200, 200};

bool IsContainer(const TCustomXItem* item) {
  return item && (item->TypeId == kRepositoryType || item->TypeId == kProjectLibrariesType);
}
bool IsPou(const TCustomXItem* item) {
  return item && (item->TypeId == kFunctionType || item->TypeId == kFunctionBlockType);
}

// Data holds the item id itself cast to a pointer, not an address, so it must not be dereferenced.
// A null node gives 0, which callers take as no item.
int NodeItemId(const TTreeNode* node) {
  return node ? static_cast<int>(reinterpret_cast<std::intptr_t>(node->Data)) : 0;
}

// A library answers for itself, and an item inside one is traced up to the library around it. Null
// when there is none.
TCustomPOULib* LibraryOf(TCustomXItem* item) {
  if (!item) return nullptr;
  if (item->TypeId == kLibraryType) return dynamic_cast<TCustomPOULib*>(item);
  return dynamic_cast<TCustomPOULib*>(item->FindParentOfType(kLibraryType));
}

TPanel* NewPanel(TComponent* owner, TWinControl* parent, const char* name, TAlign align) {
  auto* p = new TPanel(owner);
  p->SetName(name);
  p->SetParent(parent);
  p->SetBevelOuter(bvNone);
  p->SetAlign(align);
  return p;
}

}  // namespace

// ---- the library list ----

TLibInfoEditor::TLibInfoEditor(TWinControl* host, TCustomViewer* viewer, TPopupMenu*, int, int itemId,
                               TWinControl* commandHost, int rowHeight)
    : TfrCustomGridEditor(host, viewer, nullptr, 0, commandHost, rowHeight) {
  tvlGrid->SetParent(host);
  tvlGrid->SetAlign(alClient);
  NoRowMenu = true;
  for (int c = 0; c < 6; ++c) {
    AddColumn(ColumnCaption(c));
    SetColumnWidth(c, ColumnWidth(c));
  }
  MinLastColumnWidth = 200;
  SetEditorOptions(static_cast<GridEditorOptions>(0x1A19A6));
  NumberColumn = 0;
  Initialize();
  MinLastColumnWidth = 200;
  // Installed before the first fill, yet nothing from that fill reaches the frame:
  // OnLibrarySelected is assigned only after this constructor returns.
  OwnerCallback = [this](int code, int argument) { OnGridEvent(code, argument); };
  SetContainerId(itemId);
}

AnsiString TLibInfoEditor::ColumnCaption(int column) {
  return column >= 0 && column < 6 ? GetMessageText(kColumnCaptions[column]) : AnsiString();
}

int TLibInfoEditor::ColumnWidth(int column) { return column >= 0 && column < 6 ? kColumnWidths[column] : 0; }

void TLibInfoEditor::SetContainerId(int itemId) {
  m_container_id = itemId;
  LoadRows();
}

// The container is looked up before anything is cleared, so when it is gone the old rows stay.
// Otherwise the list is emptied and rebuilt whole, and row pointers kept from before are no longer
// valid.
void TLibInfoEditor::LoadRows() {
  auto* container = dynamic_cast<TLibraries*>(FindItemById(m_container_id));
  if (!container) return;
  tvlGrid->SetRootNodeCount(0);
  CurrentNode = nullptr;
  RowCount = 0;
  HasRows = false;
  for (int i = 0; i < container->GetChildCount(); ++i) {
    auto* library = dynamic_cast<TCustomPOULib*>(container->GetChild(i));
    if (!library) continue;
    char number[16];
    // The number is the child's position in the container, not the row's. With a library, another
    // item and a library as children, the rows read 001 and 003.
    std::snprintf(number, sizeof number, "%03d", i + 1);
    const LibraryAttributes& a = library->Attributes();
    // Appended without moving the focus: a fill is no choice of the user's.
    PVirtualNode row = AddRow(nullptr, 0);
    if (!row) continue;
    HasRows = true;
    const AnsiString texts[6] = {number, library->Name, a.lib_title, a.version, a.author, a.lib_namespace};
    for (int c = 0; c < 6; ++c) SetCellText(c, row, texts[c]);
    SetRowId(row, library->Id);
  }
}

// Code 10 only drops the skip flag. Code 12 reports the library of the row whose index is the
// argument, unless the flag is set; the flag is cleared either way, so it holds back one selection
// at most.
void TLibInfoEditor::OnGridEvent(int code, int argument) {
  if (code == 10) {
    m_skip_select = false;
    return;
  }
  if (code != 12) return;
  TCustomXItem* container = FindItemById(m_container_id);
  // The row's own id names its library: a libraries cache among the
  // container's children, or a sort by a header, moves no row to another.
  if (container && !m_skip_select && CurrentRowIndex >= 0 && IsContainer(container) && OnLibrarySelected)
    if (PVirtualNode node = GetNodeByIndex(argument))
      if (const int id = GetRowId(node)) OnLibrarySelected(id);
  m_skip_select = false;
  InvalidateGrid();
}

// ---- the frame ----

TLibraryManager::TLibraryManager(TComponent* owner, TCustomViewer* viewer, TPopupMenu* popup, int, int itemId)
    : TFrame(owner), m_viewer(viewer), m_popup(popup) {
  OnHelpTopic = [](const AnsiString& topic) { ShowHelpTopic(topic); };
  BuildForm();
  // Without an item the external libraries are preferred and the current project's are the
  // fallback. The viewer is pointed at the same container, so that both name one item.
  if (itemId == 0) {
    TCustomXItem* container = TExternalLibraries::GetInstance();
    if (!container) container = TLibraries::GetCurrent();
    if (container) {
      itemId = container->Id;
      if (m_viewer) {
        m_viewer->ItemId = container->Id;
        m_viewer->ItemTypeId = container->TypeId;
      }
    }
  }
  // The item may be the container, a library or something inside a library. The two ids kept below
  // let the destructor find the container and the library without these pointers.
  m_cur_item = FindItemById(itemId);
  if (dynamic_cast<TLibraries*>(m_cur_item)) {
    m_libraries_item = m_cur_item;
  } else if (m_cur_item) {
    m_libraries_item = m_cur_item->FindParentOfType(kProjectLibrariesType);
    if (!m_libraries_item) m_libraries_item = m_cur_item->FindParentOfType(kRepositoryType);
    m_library_item = LibraryOf(m_cur_item);
  }
  m_libraries_id = m_libraries_item ? m_libraries_item->Id : 0;
  m_library_id = m_library_item ? m_library_item->Id : 0;
  if (auto* libraries = dynamic_cast<TCustomLibraries*>(m_libraries_item)) libraries->SetEditorOpened(true);
  pcLibInfo->SetVisible(false);
  pnTreeView->SetVisible(false);
  // Needs m_libraries_id settled first, because the grid loads its rows in its constructor.
  m_lib_info_editor = new TLibInfoEditor(pnGridLibInfo, m_viewer, nullptr, 0, m_libraries_id, nullptr, 25);
  m_lib_info_editor->OnLibrarySelected = [this](int id) { LibrarySelected(id); };
  LabelURL->SetCaption(GetMessageText(kMsgRemoteDocCaption));
  if (TImageLists* lists = GetImageLists()) tvLibInfo->SetImages(lists->GetImageList(TImageLists::ItemImages));
}

TLibraryManager::~TLibraryManager() {
  // Looked up again: the items may be gone before the page.
  if (!GetProjectFileManager()->Closing) {
    if (auto* libraries = dynamic_cast<TCustomLibraries*>(FindItemById(m_libraries_id)))
      libraries->SetEditorOpened(false);
    if (auto* library = dynamic_cast<TCustomPOULib*>(FindItemById(m_library_id))) library->LastNodeText.clear();
  }
  // The handlers are detached before the pages and nodes go, so that tearing them down cannot call
  // back into a frame that is half gone.
  tvLibInfo->OnChange = nullptr;
  pcLibInfo->OnChanging = nullptr;
  FreeLibraryPage();
  FreePouPage();
  m_nodes.clear();
  delete m_lib_info_editor;
  m_lib_info_editor = nullptr;
}

void TLibraryManager::BuildForm() {
  pnGridLibInfo = NewPanel(this, this, "pnGridLibInfo", alTop);
  pnGridLibInfo->SetHeight(104);
  // Each splitter is created right after the panel it resizes and with the same alignment, which
  // puts it at that panel's edge.
  Splitter1 = new TSplitter(this);
  Splitter1->SetParent(this);
  Splitter1->AutoSnap = false;
  Splitter1->SetAlign(alTop);
  pnTreeView = NewPanel(this, this, "pnTreeView", alLeft);
  pnTreeView->SetWidth(272);
  tvLibInfo = new TTreeView(this);
  tvLibInfo->SetName("tvLibInfo");
  tvLibInfo->SetParent(pnTreeView);
  tvLibInfo->SetAlign(alClient);
  tvLibInfo->ReadOnly = true;
  // Every node is one line: selecting one after a notice then needs no layout
  // of the thousands of others.
  tvLibInfo->TreeWidget()->setUniformRowHeights(true);
  tvLibInfo->OnChange = [this](TObject* s, TTreeNode* n) { tvLibInfoChange(s, n); };
  Splitter2 = new TSplitter(this);
  Splitter2->SetParent(this);
  Splitter2->SetAlign(alLeft);
  pnInfos = NewPanel(this, this, "pnInfos", alClient);
  pnItemName = NewPanel(this, pnInfos, "pnItemName", alTop);
  pnItemName->SetHeight(16);
  lbItemName = new TLabel(this);
  lbItemName->SetName("lbItemName");
  lbItemName->SetParent(pnItemName);
  lbItemName->SetAlign(alClient);
  pnLibInfo = NewPanel(this, pnInfos, "pnLibInfo", alClient);
  pcLibInfo = new TPageControl(this);
  pcLibInfo->SetName("pcLibInfo");
  pcLibInfo->SetParent(pnLibInfo);
  pcLibInfo->SetAlign(alClient);
  const char* names[3] = {"tbInfoPOUParms", "tbLibInfoDoc", "tbInfoPOUDoc"};
  // Addresses of the three fields, in the order of the names above, so the loop can fill the
  // fields themselves. The same order becomes the order of the tabs.
  TTabSheet** sheets[3] = {&tbInfoPOUParms, &tbLibInfoDoc, &tbInfoPOUDoc};
  for (int i = 0; i < 3; ++i) {
    *sheets[i] = new TTabSheet(this);
    (*sheets[i])->SetName(names[i]);
    (*sheets[i])->SetPageControl(pcLibInfo);
  }
  // Attached once the sheets are in place, so adding them cannot trigger it.
  pcLibInfo->OnChanging = [this](TObject* s, bool& allow) { pcLibInfoChanging(s, allow); };
  PanelURL = NewPanel(this, tbLibInfoDoc, "PanelURL", alTop);
  PanelURL->SetHeight(26);
  LabelURL = new TLabel(this);
  LabelURL->SetName("LabelURL");
  LabelURL->SetParent(PanelURL);
  LabelURL->SetBounds(4, 5, 180, 16);
  EditUrl = new TEdit(this);
  EditUrl->SetName("EditUrl");
  EditUrl->SetParent(PanelURL);
  EditUrl->SetBounds(188, 2, 400, 22);
  // Every change, the page build's own included: the handler tells them apart.
  QObject::connect(EditUrl->Edit(), &QLineEdit::textChanged, EditUrl->Edit(), [this] { EditUrlChange(EditUrl); });
}

// The tree's panel stays hidden until the first fill, hence the CanFocus test before the focus is
// set.
void TLibraryManager::FocusTree() {
  if (!tvLibInfo->TreeWidget()->hasFocus() && tvLibInfo->CanFocus()) tvLibInfo->SetFocus();
}

// A library without a row leaves the grid as it is. The row is found again by id for the focus
// call instead of reusing the pointer from before SetCurrentRow.
void TLibraryManager::SelectLibraryRow() {
  if (!m_library_item) return;
  if (PVirtualNode row = m_lib_info_editor->FindRowById(m_library_item->Id)) {
    m_lib_info_editor->SetCurrentRow(row);
    m_lib_info_editor->FocusCell(m_lib_info_editor->FindRowById(m_library_item->Id), 0);
  }
}

// WParam carries the id of the item to show. A request for a live item ends here; everything else
// goes on to the base class.
void TLibraryManager::WndProc(TMessage& message) {
  if (message.Msg != kMsgShowItem) {
    TFrame::WndProc(message);
    return;
  }
  TCustomXItem* item = FindItemById(static_cast<int>(message.WParam));
  if (!item) {
    // A stale request: the frame stays on what it shows.
    TFrame::WndProc(message);
    return;
  }
  m_cur_item = item;
  switch (item->TypeId) {
    case kDataTypeType:
      m_library_item = dynamic_cast<TCustomPOULib*>(item->FindParentOfType(kLibraryType));
      if (m_library_item) {
        // The row comes before the tree: selecting it can return through LibrarySelected and fill
        // the tree for the library itself, and the fill below then puts the selection on the data
        // type.
        SelectLibraryRow();
        FillTree(m_library_item, m_cur_item);
      }
      break;
    case kLibraryType:
      m_library_item = dynamic_cast<TCustomPOULib*>(item);
      SelectLibraryRow();
      FillTree(item, item);
      break;
    case kFunctionType:
    case kFunctionBlockType:
      m_library_item = dynamic_cast<TCustomPOULib*>(item->FindParentOfType(kLibraryType));
      if (m_library_item) {
        ShowPouInfo(nullptr);
        SelectLibraryRow();
        m_cur_node = nullptr;
        FillTree(m_library_item, m_cur_item);
        if (TTreeNode* node = FindTreeNode(m_cur_item)) {
          // SelectItemNode does not select a node again that FillTree has already selected, so it
          // cannot be relied on to bring up the pages. The direct call does that in either case.
          tvLibInfoChange(this, node);
          SelectItemNode(m_cur_item);
        }
      }
      break;
    default:
      break;
  }
  m_library_id = m_library_item ? m_library_item->Id : 0;
}

// Acts on messages 38070 to 38072 only, whose second text is an item id in decimal. Text that is
// no number becomes 0 and is ignored, and so is an item without a node in the present tree.
void TLibraryManager::GotoLibraryError(int messageId, const AnsiString&, const AnsiString& text2) {
  if (messageId < 38070 || messageId > 38072) return;
  const int id = StrToIntDef(text2, 0);
  if (TCustomXItem* item = id ? FindItemById(id) : nullptr) SelectItemNode(item);
}

// ---- the tree ----

TTreeNode* TLibraryManager::AddItemNode(TTreeNode* parent, TCustomXItem* item, const AnsiString& text) {
  auto* data = reinterpret_cast<void*>(static_cast<std::intptr_t>(item->Id));
  TTreeNode* node = tvLibInfo->Items()->AddChildObject(parent, text, data);
  const int image = ItemTypes().GetImageIndex(item->TypeId);
  node->SetImageIndex(image);
  node->SelectedIndex = image;
  m_nodes[item->Id] = node;
  return node;
}

// Adds the folder's own node, then its children, going down into nested virtual folders only. The
// selection is recognised here by pointer, while FillTree compares names for the items it adds
// itself.
void TLibraryManager::AddFolderNodes(TCustomXItem* selection, TCustomXItem* folder, TTreeNode* parent) {
  if (!selection || !folder || !parent) return;
  TTreeNode* folderNode = AddItemNode(parent, folder, folder->Name);
  for (int i = 0; i < folder->GetChildCount(); ++i) {
    TCustomXItem* child = folder->GetChild(i);
    if (!child) continue;
    if (child->TypeId == kVirtualFolderType) {
      AddFolderNodes(selection, child, folderNode);
      continue;
    }
    TTreeNode* node = AddItemNode(folderNode, child, child->Name);
    if (child == selection) {
      m_cur_node = node;
      m_cur_node_text = node->Text();
    }
  }
}

TTreeNode* TLibraryManager::FindTreeNode(TCustomXItem* item) const {
  if (!item) return nullptr;
  const auto it = m_nodes.find(item->Id);
  return it == m_nodes.end() ? nullptr : it->second;
}

// An item without a node changes nothing. A node that is already selected is not selected again,
// but it still becomes m_cur_node and the tree still takes the focus.
void TLibraryManager::SelectItemNode(TCustomXItem* item) {
  TTreeNode* node = FindTreeNode(item);
  if (!node) return;
  if (tvLibInfo->Selected() != node) tvLibInfo->SetSelected(node);
  m_cur_node = node;
  FocusTree();
}

void TLibraryManager::FillTree(TCustomXItem* library, TCustomXItem* selection) {
  // A large library's fill holds the window: what is typed meanwhile goes
  // where it was typed.
  const TLongWorkKeys keys;
  // Hidden until tvLibInfoChange accepts a node with a live item, so a fill that selects nothing
  // shows no pages.
  pnInfos->SetVisible(false);
  // Every way out needs the matching EndUpdate, the early return below included.
  tvLibInfo->Items()->BeginUpdate();
  tvLibInfo->Items()->Clear();
  // Clear has destroyed the nodes, so the map and m_cur_node would otherwise point to freed ones.
  m_nodes.clear();
  m_cur_node = nullptr;
  if (IsContainer(library)) library = selection;
  pnTreeView->SetVisible(true);
  // The root node is made from the library's parent, so a library without one cannot be shown.
  if (!library || !library->Parent || !selection) {
    tvLibInfo->Items()->EndUpdate();
    return;
  }
  TTreeNode* root = AddItemNode(nullptr, library->Parent, library->Parent->Name);
  TTreeNode* libNode = AddItemNode(root, library, library->Name);
  // Keeps the node and its text together. A later match replaces an earlier one, so the last item
  // with the selection's name wins.
  auto choose = [this](TTreeNode* node) {
    m_cur_node = node;
    m_cur_node_text = node->Text();
  };
  if (libNode->Text() == selection->Name) choose(libNode);
  for (int i = 0; i < library->GetChildCount(); ++i) {
    TCustomXItem* child = library->GetChild(i);
    if (!child) continue;
    if (child->TypeId == kVirtualFolderType) {
      AddFolderNodes(selection, child, libNode);
      continue;
    }
    TTreeNode* node = AddItemNode(libNode, child, child->Name);
    // Unless a POU is the current item, a direct child cannot take the choice. With library Util
    // selected and a child also called Util, the library's node stays chosen.
    if (node->Text() == selection->Name && IsPou(m_cur_item)) choose(node);
    if (child->TypeId != kDataTypesType) continue;
    for (int d = 0; d < child->GetChildCount(); ++d)
      if (TCustomXItem* type = child->GetChild(d)) {
        TTreeNode* typeNode = AddItemNode(node, type, type->Name);
        if (typeNode->Text() == selection->Name) choose(typeNode);
      }
  }
  tvLibInfo->Items()->EndUpdate();
  // Must follow the choice of m_cur_node, which it reads when the current item is a container.
  UpdateLibraryItem();
  if (m_cur_node && m_library_item && m_cur_item && !m_cur_node->Text().empty() &&
      (m_cur_node->Text() != m_cur_node_text || m_cur_node->Text() != m_library_item->LastNodeText)) {
    AnsiString& remembered = m_library_item->LastNodeText;
    // A remembered text wins over the chosen node's, and an empty one is filled from it. If Util
    // is chosen and ADD_X is remembered, m_cur_node_text becomes ADD_X; the node moves only for a
    // data type or POU, to that item's own node found by id.
    if (!remembered.empty() && remembered != m_cur_node_text) m_cur_node_text = remembered;
    if (m_cur_item->TypeId == kDataTypeType || IsPou(m_cur_item)) m_cur_node = FindTreeNode(m_cur_item);
    remembered = m_cur_node_text;
  }
  // Comes last because the selection runs tvLibInfoChange, which writes to the m_library_item
  // settled above.
  tvLibInfo->SetSelected(m_cur_node);
  m_library_id = m_library_item ? m_library_item->Id : 0;
}

// Brings m_library_item in line with the current item. Under a container the chosen node decides,
// and a node that is no library's gives null. A POU replaces the library already set by its own,
// while a data type only fills in a missing one.
void TLibraryManager::UpdateLibraryItem() {
  if (IsContainer(m_cur_item) && m_cur_node && m_libraries_item)
    m_library_item = dynamic_cast<TCustomPOULib*>(FindItemById(NodeItemId(m_cur_node)));
  if (m_library_item && m_cur_item && m_cur_item->TypeId == kLibraryType) return;
  if (!m_library_item && m_cur_item && m_cur_item->TypeId == kDataTypeType)
    m_library_item = dynamic_cast<TCustomPOULib*>(m_cur_item->FindParentOfType(kLibraryType));
  else if (m_library_item && IsPou(m_cur_item))
    m_library_item = dynamic_cast<TCustomPOULib*>(m_cur_item->FindParentOfType(kLibraryType));
}

void TLibraryManager::LibrarySelected(int libraryId) {
  TCustomXItem* item = FindItemById(libraryId);
  // The library is already in the tree, so a refill would only lose the node selected there. This
  // also ends the round trip when the frame itself selects the row of the library it shows.
  if (item && FindTreeNode(item)) {
    if (pnGridLibInfo->CanFocus()) pnGridLibInfo->SetFocus();
    return;
  }
  m_library_item = dynamic_cast<TCustomPOULib*>(item);
  if (m_library_item) FillTree(m_library_item, m_library_item);
}

// The grid is reloaded only while a container is the current item. The id serves just as a switch:
// 0 stops after the grid, any other value goes on to show the library of the grid's current row.
void TLibraryManager::SyncTreeWithGrid(int libraryId) {
  if (IsContainer(m_cur_item) && m_libraries_item) m_lib_info_editor->SetContainerId(m_libraries_item->Id);
  if (libraryId == 0) return;
  // The row the grid now stands on, by its library's id.
  PVirtualNode row = m_lib_info_editor->CurrentNode;
  TCustomXItem* child = row ? FindItemById(m_lib_info_editor->GetRowId(row)) : nullptr;
  // No refill for a library that the tree already holds.
  if (!child || FindTreeNode(child)) return;
  m_library_item = dynamic_cast<TCustomPOULib*>(child);
  if (m_library_item) FillTree(child, child);
}

// Takes the whole subtree out of m_nodes before the nodes are freed, or FindTreeNode would return
// dangling pointers. Deleting a folder with two items erases three ids. The node must not be null.
void TLibraryManager::DeleteNode(TTreeNode* node) {
  std::vector<TTreeNode*> pending{node};
  while (!pending.empty()) {
    TTreeNode* n = pending.back();
    pending.pop_back();
    m_nodes.erase(NodeItemId(n));
    if (n == m_cur_node) m_cur_node = nullptr;
    for (int i = 0; i < n->Count(); ++i) pending.push_back(n->Item(i));
  }
  node->Delete();
}

// Gathers a burst of notices into one selection, made when the event loop runs again. With notices
// for items 5, 7 and 9, where 9 has no node, 7 is selected once.
void TLibraryManager::SelectAfterNotices(TCustomXItem* item) {
  // An item left without a node keeps the one chosen before: selecting it
  // would have changed nothing.
  if (FindTreeNode(item)) m_select_id = item->Id;
  if (m_select_pending) return;
  m_select_pending = true;
  QTreeWidget* w = tvLibInfo->TreeWidget();
  // The tree widget is the timer's context, so Qt drops the call if the widget is destroyed first.
  QTimer::singleShot(0, w, [this, w] {
    m_select_pending = false;
    // The id is taken and cleared before the selection, so a request raised while selecting is
    // kept for the next round. It is an id because the item may be deleted in the meantime.
    const int id = m_select_id;
    m_select_id = 0;
    if (TCustomXItem* chosen = id ? FindItemById(id) : nullptr) SelectItemNode(chosen);
    if (QTreeWidgetItem* current = w->currentItem()) w->scrollToItem(current);
  });
}

// Drops what the frame holds of an item about to go. The test climbs the parents, so deleting a
// folder or library also covers whatever lies within it; a null pointer counts as outside.
void TLibraryManager::ForgetItem(TCustomXItem* item) {
  auto inside = [item](const TCustomXItem* x) {
    for (; x; x = x->Parent)
      if (x == item) return true;
    return false;
  };
  // The embedded editor holds its data type directly.
  if (m_data_type_editor && inside(m_data_type_editor->DataTypeItem)) {
    delete m_data_type_editor;
    m_data_type_editor = nullptr;
  }
  if (inside(m_library_item)) {
    FreeLibraryPage();
    m_library_item = nullptr;
    m_library_id = 0;
  }
  // The container takes over as the current item, which also lets the next SyncTreeWithGrid reload
  // the grid.
  if (inside(m_cur_item)) m_cur_item = m_libraries_item;
}

void TLibraryManager::UpdateItemNode(int itemId, int code) {
  TCustomXItem* item = FindItemById(itemId);
  if (!item) return;
  TTreeNode* node = FindTreeNode(item);
  switch (code) {
    case lpnItemChanged:
      if (node) {
        // Read first, because DeleteNode frees the node.
        TTreeNode* parent = node->Parent();
        DeleteNode(node);
        AddItemNode(parent, item, item->Name);
      }
      break;
    case lpnItemNameChanged:
      // Only the text changes: the map is keyed by id, so the node and its children stay valid.
      if (node) node->SetText(item->Name);
      break;
    case lpnItemCreated:
      // The tree holds one library at a time, so a new library concerns the grid alone. Other new
      // items get a node only if their parent has one.
      if (item->TypeId == kLibraryType) {
        SyncTreeWithGrid(0);
      } else if (TTreeNode* parentNode = FindTreeNode(item->Parent)) {
        AddItemNode(parentNode, item, item->Name);
      }
      break;
    case lpnItemDeleting:
      if (node) DeleteNode(node);
      SyncTreeWithGrid(itemId);
      // After the sync, which can set m_library_item again from the grid's current row. The item
      // still exists at this point, so its parents can be followed.
      ForgetItem(item);
      break;
    default:
      break;
  }
  SelectAfterNotices(item);
}

void TLibraryManager::tvLibInfoChange(TObject*, TTreeNode* node) {
  // Set before the null test, so a cleared selection also clears the current node.
  m_cur_node = node;
  // A cleared selection leaves the pages as they are.
  if (!node) return;
  m_cur_node_text = node->Text();
  // A node whose item is gone leaves the frame on the item it shows.
  TCustomXItem* item = FindItemById(NodeItemId(node));
  if (!item) return;
  m_cur_item = item;
  // Remembered on the library itself, where the next FillTree for it reads the text back.
  if (m_library_item) m_library_item->LastNodeText = m_cur_node_text;
  // Choosing the root node makes the container current but leaves the caption and the library
  // information as they were.
  if (!IsContainer(m_cur_item)) {
    lbItemName->SetCaption(m_cur_node_text);
    ShowLibraryInfo();
  }
  if (m_lib_doc_editor) m_lib_doc_editor->OnTextChange = [this](TObject* s) { LibDocChange(s); };
  FocusTree();
  pnInfos->SetVisible(true);
}
