#include "ui/framework/TreePanel.h"

#include "devices/BuildNames.h"
#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "model/AppItemServices.h"
#include "sys/Messages.h"
#include "ui/framework/ImageLists.h"
#include "vcl/ExtCtrls.h"

namespace {
constexpr int kUnderProcessing = 15430;
}

TTreePanel::TTreePanel(TComponent* AOwner) : TCustomTreeView(AOwner) {
  HideSelection = false;
  SetImages(GetImageLists()->GetImageList(TImageLists::ItemImages));
  FFillTimer = new TTimer(nullptr);
  FFillTimer->SetEnabled(false);
  FFillTimer->SetInterval(FillInterval);
  FFillTimer->OnTimer = [this](TObject*) { FillTimerTick(); };
  OnEditing = [this](TObject*, TTreeNode* n, bool& allow) { NodeEditing(n, allow); };
  OnEdited = [this](TObject*, TTreeNode* n, AnsiString& s) { NodeEdited(n, s); };
  OnDeletion = [this](TObject*, TTreeNode* n) { NodeDeletion(n); };
  OnCollapsed = [this](TObject*, TTreeNode* n) {
    if (TreeNodeRecord* r = GetNodeRecord(n)) r->Expanded = 0;
  };
  OnExpanded = [this](TObject*, TTreeNode* n) {
    if (TreeNodeRecord* r = GetNodeRecord(n)) r->Expanded = 1;
  };
}

TTreePanel::~TTreePanel() {
  // No scheduled fill may run on a panel going away.
  delete FFillTimer;
  FFillTimer = nullptr;
  ClearNodes();
}

bool TTreePanel::FillPending() const { return FFillTimer && FFillTimer->Enabled(); }

int TTreePanel::Fill(const std::vector<int>* rootIds, int selectType, FillMode mode, int selectionId) {
  if (mode == FillMode::Now) {
    FillNow(rootIds, selectType, selectionId);
    return 0;
  }
  FPendingList = rootIds;
  FPendingSelectType = selectType;
  if (FPendingSelection == 0) FPendingSelection = selectionId;
  if (FillPending()) return kUnderProcessing;
  FFillTimer->SetEnabled(true);
  return 0;
}

void TTreePanel::FillTimerTick() {
  if (!FFillTimer) return;
  FFillTimer->SetEnabled(false);
  FillNow(FPendingList, FPendingSelectType, FPendingSelection);
  ProcessMessages();
}

void TTreePanel::FillNow(const std::vector<int>* rootIds, int selectType, int selectionId) {
  // A refill is no new tree to the user: the nodes they opened stay open and,
  // when the fill asks for no other item and the selection is still of the
  // type it asks for, the selection and the scrolled place stay too.
  std::vector<int> expanded;
  for (int i = 0, n = Items()->Count(); i < n; ++i)
    if (TTreeNode* node = Items()->Item(i); node->Expanded())
      if (TreeNodeRecord* r = GetNodeRecord(node)) expanded.push_back(r->ItemId);
  std::vector<int> selected;
  for (int i = 0; i < SelectionCount(); ++i)
    if (TreeNodeRecord* r = GetNodeRecord(Selections(i)); r && r->TypeId == selectType) selected.push_back(r->ItemId);
  const TreeNodeRecord* top = GetNodeRecord(TopItem());
  const int topId = top ? top->ItemId : 0;
  const bool hadTop = top != nullptr;
  std::vector<AnsiString> expandedPaths, selectedPaths;
  for (int id : expanded) expandedPaths.push_back(NodePath(FindNodeRecord(id)->Node));
  for (int id : selected) selectedPaths.push_back(NodePath(FindNodeRecord(id)->Node));
  FRestoredSelection = false;

  const bool wasFilling = FFilling;
  FFilling = true;
  Items()->BeginUpdate();
  ClearNodes();
  if (FPendingSelection == 0) FPendingSelection = selectionId;
  TTreeNode* found = nullptr;
  if (rootIds) {
    // A copy: a handler run by the fill may change the caller's list.
    const std::vector<int> roots = *rootIds;
    for (int id : roots) {
      if (!FindItemById(id)) continue;
      if (AddItemTree(id, nullptr, selectType, found) != 0) break;
    }
  }
  for (std::size_t i = 0; i < expanded.size(); ++i)
    if (TreeNodeRecord* r = FindNodeRecord(expanded[i]); r && r->Node)
      r->Node->SetExpanded(true);
    else
      FLostOpen.insert(expandedPaths[i]);
  bool keptPlace = false;
  if (FPendingSelection != 0) {
    const int selection = FPendingSelection;
    FPendingSelection = 0;
    if (TreeNodeRecord* r = FindNodeRecord(selection); r && r->Node) SetSelected(r->Node);
  } else {
    for (int id : selected) {
      TreeNodeRecord* r = FindNodeRecord(id);
      if (!r || !r->Node) continue;
      Select(r->Node, keptPlace ? TShiftState(ssCtrl) : TShiftState(0));
      keptPlace = true;
    }
    if (!keptPlace && !selectedPaths.empty() && !FRestoredSelection) FLostSelection = selectedPaths.front();
    if (!keptPlace && found && !FRestoredSelection) SetSelected(found);
  }
  Items()->EndUpdate();
  FFilling = wasFilling;
  if (keptPlace && hadTop)
    if (TreeNodeRecord* r = FindNodeRecord(topId); r && r->Node) SetTopItem(r->Node);
}

int TTreePanel::AddItemTree(int itemId, TTreeNode* parent, int selectType, TTreeNode*& found) {
  ++FAddDepth;
  const int result = AddItemTreeOf(itemId, parent, selectType, found);
  --FAddDepth;
  // Once the whole subtree is there, so that an opened node has its children.
  if (FAddDepth == 0 && result == 0 && (!FLostOpen.empty() || !FLostSelection.empty()))
    if (TreeNodeRecord* r = FindNodeRecord(itemId); r && r->Node) RestoreByPath(r->Node);
  return result;
}

int TTreePanel::AddItemTreeOf(int itemId, TTreeNode* parent, int selectType, TTreeNode*& found) {
  TCustomXItem* item = FindItemById(itemId);
  return item ? AddItemTree(item, parent, selectType, found) : -1;
}

int TTreePanel::AddItemTree(TCustomXItem* item, TTreeNode* parent, int selectType, TTreeNode*& found) {
  const TItemTypes& types = ItemTypes();
  if (!types.HasFlag5(item->TypeId)) return 0;
  TreeNodeRecord* record = FindNodeRecord(item->Id);
  TTreeNode* node = record ? record->Node : AddItemNode(item, parent);
  if (!node) return -1;
  if (item->TypeId == selectType && !found) found = node;
  if (types.HasChildTypes(item->TypeId)) {
    for (int i = 0; i < item->GetChildCount(); ++i) {
      TCustomXItem* child = item->GetChild(i);
      // A type the tree does not show adds nothing, its subtree neither: most
      // of a project's items are such leaves.
      if (!child || !types.HasFlag5(child->TypeId)) continue;
      const int r = AddItemTree(child, node, selectType, found);
      if (r != 0) return r;
    }
  }
  return 0;
}

TTreeNode* TTreePanel::AddItemNode(int typeId, TTreeNode* parent, int itemId) {
  TCustomXItem* item = FindItemById(itemId);
  if (!item) return nullptr;
  return AddItemNode(item, parent, typeId);
}

TTreeNode* TTreePanel::AddItemNode(TCustomXItem* item, TTreeNode* parent) { return AddItemNode(item, parent, item->TypeId); }

TTreeNode* TTreePanel::AddItemNode(TCustomXItem* item, TTreeNode* parent, int typeId) {
  const int itemId = item->Id;
  auto* record = new TreeNodeRecord;
  if (auto old = FIdMap.find(itemId); old != FIdMap.end()) {
    // The replaced record's node keeps no stale pointer.
    if (old->second->Node) old->second->Node->Data = nullptr;
    delete old->second;
  }
  FIdMap[itemId] = record;
  const TItemTypes& types = ItemTypes();
  record->SortedChildren = types.HasSortedChildren(typeId) ? 1 : 0;
  record->Editable = types.HasFlag7(typeId) ? 1 : 0;
  record->TypeId = typeId;
  record->ItemId = itemId;
  TTreeNode* node = Items()->AddChildObject(parent, item->Name, record);
  record->Node = node;
  const int image = types.Find(typeId) ? types.GetImageIndex(typeId) : -1;
  node->SetImageIndex(image);
  node->SelectedIndex = image;
  return node;
}

TreeNodeRecord* TTreePanel::FindNodeRecord(int itemId) const {
  auto it = FIdMap.find(itemId);
  return it == FIdMap.end() ? nullptr : it->second;
}

TreeNodeRecord* TTreePanel::GetNodeRecord(TTreeNode* node) const {
  return node ? static_cast<TreeNodeRecord*>(node->Data) : nullptr;
}

TreeNodeRecord* TTreePanel::GetSelectedRecord() const { return GetNodeRecord(Selected()); }

TTreeNode* TTreePanel::FindItemNode(TTreeNode* start, int itemId) const {
  if (start) {
    if (TreeNodeRecord* r = GetNodeRecord(start); r && r->ItemId == itemId) return start;
    for (int i = 0; i < start->Count(); ++i)
      if (TTreeNode* n = FindItemNode(start->Item(i), itemId)) return n;
    return nullptr;
  }
  // Every node's record is the one the id map holds for its item, so the map
  // answers for the whole tree without a walk.
  TreeNodeRecord* r = FindNodeRecord(itemId);
  return r ? r->Node : nullptr;
}

int TTreePanel::DeleteItemNode(int itemId) {
  TreeNodeRecord* r = FindNodeRecord(itemId);
  if (!r || !r->Node) return 0;
  TTreeNode* parent = r->Node->Parent();
  const int index = r->Node->Index();
  const bool hadSelection = Selected() != nullptr;
  r->Node->Delete();
  if (!SelectionFollowsDeletion || !hadSelection || Selected()) return 0;
  // A tree left without a selection takes no key: Insert, Delete and the
  // popup would do nothing. The selection goes where the node was, as in a
  // file manager: the next sibling, the previous one at the end, else the parent.
  const int count = parent ? parent->Count() : Items()->RootCount();
  const auto sibling = [&](int i) { return parent ? parent->Item(i) : Items()->Root(i); };
  if (TTreeNode* place = index < count ? sibling(index) : count > 0 ? sibling(count - 1) : parent) SetSelected(place);
  return 0;
}

void TTreePanel::UpdateItemText(int siblingId, int itemId) {
  TCustomXItem* item = FindItemById(itemId);
  TreeNodeRecord* r = item ? FindNodeRecord(itemId) : nullptr;
  if (!r || !r->Node) return;
  r->Node->SetText(item->Name);
  TreeNodeRecord* sibling = FindNodeRecord(siblingId);
  TTreeNode* parent = sibling && sibling->Node ? sibling->Node->Parent() : nullptr;
  if (TreeNodeRecord* pr = GetNodeRecord(parent); pr && pr->SortedChildren) parent->AlphaSort();
}

void TTreePanel::SelectItem(int itemId) {
  TreeNodeRecord* r = FindNodeRecord(itemId);
  if (r && r->Node) {
    if (Selected() != r->Node) SetSelected(r->Node);
  } else {
    FPendingSelection = itemId;
  }
}

int TTreePanel::MoveNode(TTreeNode* node, int places) {
  if (!node || places == 0) return 0;
  TTreeNode* parent = node->Parent();
  if (!parent) return -1;
  const long long index = node->Index();
  const long long count = parent->Count();
  long long target = index + static_cast<long long>(places);
  if (places < 0) {
    if (index == 0) return 0;
    if (target < 0) target = 0;
    node->MoveTo(parent->Item(static_cast<int>(target)), TTreeNode::naInsert);
  } else {
    if (index == count - 1) return 0;
    if (target > count - 1) target = count - 1;
    if (target < count - 1)
      node->MoveTo(parent->Item(static_cast<int>(target + 1)), TTreeNode::naInsert);
    else
      node->MoveTo(parent, TTreeNode::naAddChild);
  }
  return 0;
}

void TTreePanel::ClearNodes() {
  // No change notice reaches the owner while the tree is emptied.
  TTVChangedEvent change = std::move(OnChange);
  TTVChangingEvent changing = std::move(OnChanging);
  OnChange = nullptr;
  OnChanging = nullptr;
  // A refill keeps what is open by the items' ids; a node is lost only when its item goes.
  FClearing = true;
  Items()->Clear();
  FClearing = false;
  OnChange = std::move(change);
  OnChanging = std::move(changing);
}

void TTreePanel::NodeEditing(TTreeNode* node, bool& allow) {
  TreeNodeRecord* r = GetNodeRecord(node);
  allow = r && r->Editable;
}

void TTreePanel::NodeEdited(TTreeNode* node, AnsiString& text) {
  TreeNodeRecord* r = GetNodeRecord(node);
  TCustomXItem* item = r ? FindItemById(r->ItemId) : nullptr;
  if (!item) return;
  // The node shows the new name only when the rename notice comes back.
  const AnsiString typed = text;
  text = item->Name;
  // A name the build would refuse is refused here, where the user can
  // still see what was typed, and the reason said.
  const TUnsafeName broken = CheckNewItemName(item, typed);
  if (broken.MessageId != 0) {
    // Said on the console without bringing it forward, which would take the
    // keys from the tree the user goes on renaming in.
    AppItemServices().ReportText(DescribeUnsafeName(broken), false);
    return;
  }
  // A name that every use follows holds the window in a large project:
  // what is typed meanwhile goes on in the tree.
  const TLongWorkKeys keys;
  item->SetName(typed);
}

AnsiString TTreePanel::NodePath(TTreeNode* node) {
  AnsiString path;
  for (; node; node = node->Parent()) path = "\n" + node->Text() + path;
  return path;
}

void TTreePanel::RestoreByPath(TTreeNode* node) {
  // The selection comes back only where the tree put it when the node went
  // (one of the node's parents), never over the user's own later choice.
  if (!FLostSelection.empty()) {
    const AnsiString now = Selected() ? NodePath(Selected()) : AnsiString();
    if (FLostSelection.compare(0, now.size(), now) != 0) FLostSelection.clear();
  }
  std::vector<TTreeNode*> open{node};
  while (!open.empty()) {
    TTreeNode* n = open.back();
    open.pop_back();
    const AnsiString path = NodePath(n);
    if (FLostOpen.erase(path)) n->SetExpanded(true);
    if (!FLostSelection.empty() && path == FLostSelection) {
      FLostSelection.clear();
      SetSelected(n);
      FRestoredSelection = true;
    }
    for (int i = 0; i < n->Count(); ++i) open.push_back(n->Item(i));
  }
}

void TTreePanel::NodeDeletion(TTreeNode* node) {
  if (!FClearing) {
    // Kept until a node of the same names comes; a tree that lost many stops
    // keeping the oldest.
    if (FLostOpen.size() > 1000) FLostOpen.clear();
    if (node->Expanded()) FLostOpen.insert(NodePath(node));
    if (node->Selected()) FLostSelection = NodePath(node);
  }
  TreeNodeRecord* r = GetNodeRecord(node);
  if (!r) return;
  auto it = FIdMap.find(r->ItemId);
  if (it != FIdMap.end() && it->second == r) FIdMap.erase(it);
  node->Data = nullptr;
  delete r;
}
