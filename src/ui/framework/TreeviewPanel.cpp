#include "ui/framework/TreeviewPanel.h"

#include <algorithm>
#include <unordered_set>

#include "code_items/RenameUses.h"
#include "core/AppSupport.h"
#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "model/AppItemServices.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "ui/framework/FocusUndo.h"

namespace {
constexpr int kProcessing = 40264;
}

TTreeviewPanel::TTreeviewPanel(TComponent* AOwner) : TTreePanel(AOwner) {
  SetAlign(alClient);
  OnChange = [this](TObject*, TTreeNode*) { UpdateSelection(); };
  OnExpanding = [this](TObject*, TTreeNode* node, bool& allow) {
    TreeNodeRecord* r = GetNodeRecord(node);
    if (OnExpandItem && r) OnExpandItem(r->ItemId, allow);
  };
  OnMouseDown = [this](TObject*, TMouseButton button, TShiftState, int x, int y) {
    UpdateSelection();
    // A click on the row that is already selected changes nothing in the
    // view, but the main window may show another item since (a jump from a
    // message, a page brought forward): the clicked row is what the next key
    // acts on.
    if (button != mbMiddle && GetNodeAt(x, y) && GetNodeAt(x, y) == Selected()) AnnounceSelection();
  };
  OnKeyDown = [this](TObject*, WORD& key, TShiftState shift) {
    if (OnPanelKeyDown) OnPanelKeyDown(key, shift);
  };
  OnDblClick = [this](TObject* sender) {
    if (OnPanelDblClick) OnPanelDblClick(sender);
  };
  TComponent* holder = AOwner && AOwner->Owner() ? AOwner->Owner()->Owner() : nullptr;
  if (auto* w = dynamic_cast<TWinControl*>(holder)) FContainerWindow = w->Handle();
  SetMultiSelect(true);
  MultiSelectStyle |= msShiftSelect | msVisibleOnly | msSiblingOnly;
  SetUndoQuery(Widget(), [this](bool redo) {
    return !IsEditing() && (redo ? CanRedoRename(RenameRoot()) : CanUndoRename(RenameRoot()));
  });
}

int TTreeviewPanel::GetSelectedId() const {
  TreeNodeRecord* r = GetSelectedRecord();
  return r ? r->ItemId : -1;
}

int TTreeviewPanel::GetSelectedTypeId() const {
  TreeNodeRecord* r = GetSelectedRecord();
  return r ? r->TypeId : 0;
}

int TTreeviewPanel::MoveItemNode(int itemId, int delta) {
  TreeNodeRecord* r = FindNodeRecord(itemId);
  if (!r || !r->Node) return -1;
  return MoveNode(r->Node, delta);
}

int TTreeviewPanel::RefillTree(const std::vector<int>* rootIds, int selectType, int itemId, FillMode mode) {
  if (FillPending()) {
    FRefillPending = true;
    return kProcessing;
  }
  const int result = Fill(rootIds, selectType, mode, itemId);
  if (FRefillPending) {
    if (AppItemServices().MainWindow()) PostMessage(FContainerWindow, WM_PROJECT_TREE_REFRESH, 0, itemId);
    FRefillPending = false;
  }
  return result;
}

void TTreeviewPanel::UpdateSelection() {
  FNewlySelected.clear();
  const int count = SelectionCount();
  std::vector<int> gone;
  if (FSeenCount >= 0 && SelectionGeneration() == FSeenGeneration && count >= FSeenCount) {
    // Only nodes added at the end since the last look (a Ctrl-click): the
    // rest is as it was, and a selection made click by click stays linear.
    for (int i = FSeenCount; i < count; ++i)
      if (TreeNodeRecord* r = GetNodeRecord(Selections(i))) {
        FCurrent.push_back(r->ItemId);
        FNewlySelected.push_back(r->ItemId);
      }
  } else {
    std::vector<int> previous;
    previous.swap(FCurrent);
    std::unordered_set<int> before(previous.begin(), previous.end());
    for (int i = 0; i < count; ++i) {
      TreeNodeRecord* r = GetNodeRecord(Selections(i));
      if (!r) continue;
      FCurrent.push_back(r->ItemId);
      if (before.erase(r->ItemId) == 0) FNewlySelected.push_back(r->ItemId);
    }
    for (int id : previous)
      if (before.count(id)) gone.push_back(id);
  }
  FSeenGeneration = SelectionGeneration();
  FSeenCount = count;
  for (int id : gone) {
    if (TreeNodeRecord* r = FindNodeRecord(id); r && r->Node && r->Node->Selected()) Deselect(r->Node);
    PostToMainWindow(WM_ITEM_DESELECTED, 0, id);
  }
  const std::vector<int> added = FNewlySelected;
  const int quiet = FQuietSelection;
  if (!added.empty()) FQuietSelection = 0;
  for (int id : added) {
    if (FAnnounce && id != quiet) {
      PostToMainWindow(WM_SHOW_ITEM, MakingNodes() ? kShownByWork : 0, id);
      FShownId = id;
    }
    if (OnItemSelected) OnItemSelected(id);
    if (!FNavigating) {
      if (static_cast<int>(FHistory.size()) >= HistorySize) FHistory.pop_back();
      FHistory.insert(FHistory.begin(), id);
      FHistoryPos = 0;
    }
    FNavigating = false;
  }
}

void TTreeviewPanel::SelectShownItem(int itemId) {
  FShownId = itemId;
  // Each item of a Shift or Ctrl selection is shown in turn; selecting it
  // alone would undo the selection the user just made.
  if (TreeNodeRecord* r = FindNodeRecord(itemId); r && r->Node && r->Node->Selected()) return;
  int shown = itemId;
  // An item of a type the tree shows may have its node on its way (a fill
  // due, a notice still queued): it is selected when the node comes.
  TCustomXItem* item = FindItemById(itemId);
  if (item && !ItemTypes().HasFlag5(item->TypeId))
    for (TCustomXItem* above = item->Parent; above; above = above->Parent)
      if (FindItemNode(nullptr, above->Id)) {
        shown = above->Id;
        break;
      }
  FAnnounce = false;
  SelectItem(shown);
  FAnnounce = true;
  // Its node still to come, the fill that makes it selects it: as quietly,
  // or that late notice would bring the item's page over the one the user
  // went on to.
  const TreeNodeRecord* r = FindNodeRecord(shown);
  FQuietSelection = r && r->Node ? 0 : shown;
}

void TTreeviewPanel::AnnounceSelection() {
  const int id = GetSelectedId();
  if (id == -1 || id == FShownId) return;
  FShownId = id;
  PostToMainWindow(WM_SHOW_ITEM, 0, id);
}

void TTreeviewPanel::HistoryBack() {
  if (FHistoryPos >= static_cast<int>(FHistory.size()) - 1) return;
  ++FHistoryPos;
  PostToMainWindow(WM_SHOW_ITEM, 0, FHistory[static_cast<size_t>(FHistoryPos)]);
  FNavigating = true;
}

void TTreeviewPanel::HistoryForward() {
  if (FHistoryPos <= 0 || FHistory.empty()) return;
  --FHistoryPos;
  PostToMainWindow(WM_SHOW_ITEM, 0, FHistory[static_cast<size_t>(FHistoryPos)]);
  FNavigating = true;
}

void TTreeviewPanel::AfterRequest() {
  ProcessMessages();
  SetFocus();
}

TCustomXItem* TTreeviewPanel::RenameRoot() const {
  TCustomXItem* root = FindItemById(GetSelectedId());
  while (root && root->Parent) root = root->Parent;
  if (!root && GetAppSupport()) root = GetAppSupport()->GetProjectRoot();
  return root;
}

WORD TTreeviewPanel::KeyDown(WORD Key, TShiftState Shift) {
  const bool editing = IsEditing();
  const int selected = GetSelectedId();
  // The selection lists stay with the panel: the main window takes the
  // selection from the project viewer, so no address travels in the message.
  if (Shift & ssCtrl) {
    if (!editing && (Key == 'X' || Key == 'V' || Key == 'C')) {
      AnnounceSelection();
      if (Key == 'X') PostToMainWindow(WM_TREE_CUT_ITEMS, 0, 0);
      if (Key == 'V') PostToMainWindow(WM_TREE_PASTE_ITEMS, static_cast<WPARAM>(selected), 0);
      if (Key == 'C') PostToMainWindow(WM_TREE_COPY_ITEMS, 0, 0);
      AfterRequest();
    } else if (!editing && Key == 'Z') {
      // The newest rename of the selected item's project comes back whole:
      // the name and every use that followed it.
      UndoLastRename(RenameRoot());
      Key = 0;
    } else if (!editing && Key == 'Y') {
      // The rename taken back last is made again, every use with it.
      const TLongWorkKeys keys;
      RedoLastRename(RenameRoot());
      Key = 0;
    }
  } else if (Shift & ssAlt) {
    if (Key == VK_PRIOR || Key == VK_NEXT) {
      PostMessage(FContainerWindow, Key == VK_PRIOR ? WM_PREVIOUS_PAGE : WM_NEXT_PAGE, 0, 0);
      Key = 0;
    } else if ((Key == VK_UP || Key == VK_DOWN) && FindItemById(selected)) {
      PostToMainWindow(WM_TREE_MOVE_ITEM, static_cast<WPARAM>(Key == VK_UP ? -1 : 1), selected);
      Key = 0;
    }
  } else {
    switch (Key) {
      case VK_DELETE:
        if (!editing) {
          AnnounceSelection();
          PostToMainWindow(WM_TREE_DELETE_ITEMS, 0, 0);
          AfterRequest();
        }
        break;
      case VK_INSERT:
        if (!editing) {
          AnnounceSelection();
          if (TCustomXItem* item = FindItemById(selected)) {
            const TItemTypes& types = ItemTypes();
            int index = TItemTypes::FirstIndex();
            for (int t = types.NextTypeId(index); t != 0; t = types.NextTypeId(index)) {
              if (types.IsChildType(item->TypeId, t)) {
                PostToMainWindow(WM_TREE_INSERT_ITEM, static_cast<WPARAM>(selected), t);
                break;
              }
            }
          }
          AfterRequest();
        }
        break;
      case VK_RETURN:
        if (!editing && selected != -1) PostMessage(FContainerWindow, WM_ITEM_ENTER, 0, selected);
        break;
      case VK_F1:
        // One press, one help request: the key stops here.
        if (Parent()) PostMessage(Parent()->Handle(), WM_HELP, 0, 0);
        Key = 0;
        break;
      case VK_F2:
        if (Selected()) Selected()->EditText();
        Key = 0;
        break;
      default:
        break;
    }
  }
  return TTreePanel::KeyDown(Key, Shift);
}
