// A tree of items: one node per item shown (its name, its type's picture,
// children in the item's order) with a record per node and a map from item id
// to record, so that windows find, select, rename, move and delete an item's
// node by id. Filled at once or deferred by a timer, so that several fill
// requests in a row cost one rebuild.
//
// Other names in use: AddItemTree is also AddItemNode (item, parent node,
// found node, type), DeleteItemNode RemoveItemNode, UpdateItemText
// UpdateItemNode.
#pragma once

class TCustomXItem;

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vcl/TreeView.h"

class TTimer;

struct TreeNodeRecord {
  int TypeId = 0;
  TTreeNode* Node = nullptr;
  int ItemId = 0;
  unsigned char Editable = 0;
  unsigned char SortedChildren = 0;
  unsigned char Expanded = 0;
};

enum class FillMode { Deferred, Now };

class TTreePanel : public TCustomTreeView {
 public:
  static constexpr int FillInterval = 100;  // ms

  explicit TTreePanel(TComponent* AOwner);
  ~TTreePanel() override;

  // Rebuilds at once, or schedules one rebuild with the newest list and type
  // and the first pending selection: 15430 while one is scheduled. The list is
  // read when the fill runs and must live until then.
  int Fill(const std::vector<int>* rootIds, int selectType, FillMode mode, int selectionId);
  // Adds the item's node (when missing) and its children's below `parent`;
  // -1 for an id without a live item.
  int AddItemTree(int itemId, TTreeNode* parent, int selectType, TTreeNode*& found);
  TTreeNode* AddItemNode(int typeId, TTreeNode* parent, int itemId);
  // The same for an item at hand: a fill walks the items and looks none up.
  int AddItemTree(TCustomXItem* item, TTreeNode* parent, int selectType, TTreeNode*& found);
  TTreeNode* AddItemNode(TCustomXItem* item, TTreeNode* parent);
  // AddItemTree by id without bringing back the nodes lost by path, which
  // waits until the outermost call has the whole subtree.
  int AddItemTreeOf(int itemId, TTreeNode* parent, int selectType, TTreeNode*& found);
  TreeNodeRecord* FindNodeRecord(int itemId) const;
  TTreeNode* FindItemNode(TTreeNode* start, int itemId) const;
  int DeleteItemNode(int itemId);
  // Set while the user's own deletion runs: a selection that goes with its
  // node moves to the node's neighbour. Items the program makes again (a
  // device read anew) leave it empty, for their own selection to come back.
  bool SelectionFollowsDeletion = false;
  // Retitles the item's node and re-sorts the siblings of `siblingId` when
  // their parent keeps them sorted.
  void UpdateItemText(int siblingId, int itemId);
  virtual void SelectItem(int itemId);
  TreeNodeRecord* GetSelectedRecord() const;
  TreeNodeRecord* GetNodeRecord(TTreeNode* node) const;
  // Moves among the siblings, clamped to the first and last place; -1 for a top-level node.
  int MoveNode(TTreeNode* node, int places);

  bool FillPending() const;
  int PendingSelection() const { return FPendingSelection; }
  // What the timer does; tests call it instead of waiting.
  void FillTimerTick();

 protected:
  void FillNow(const std::vector<int>* rootIds, int selectType, int selectionId);
  void ClearNodes();
  // While nodes are being made (a fill, an item's subtree): a selection then
  // is the tree's own, not the user's.
  bool MakingNodes() const { return FFilling || FAddDepth > 0; }

 private:
  TTreeNode* AddItemNode(TCustomXItem* item, TTreeNode* parent, int typeId);
  void NodeEditing(TTreeNode* node, bool& allow);
  void NodeEdited(TTreeNode* node, AnsiString& text);
  void NodeDeletion(TTreeNode* node);
  // Items made again under new ids (a device read anew) are the same items to
  // the user: what was open or selected when their nodes went comes back to
  // the nodes of the same names.
  static AnsiString NodePath(TTreeNode* node);
  void RestoreByPath(TTreeNode* node);
  std::unordered_set<AnsiString> FLostOpen;
  AnsiString FLostSelection;
  bool FClearing = false;
  bool FFilling = false;
  bool FRestoredSelection = false;
  int FAddDepth = 0;
  std::unordered_map<int, TreeNodeRecord*> FIdMap;
  const std::vector<int>* FPendingList = nullptr;
  int FPendingSelectType = 0;
  int FPendingSelection = 0;
  TTimer* FFillTimer = nullptr;
};
