// The project tree: an item tree with multiple selection that tells the main
// window which items became selected and which no longer are, keeps the last
// 50 selections for back and forward moves, turns keys into requests to the
// main window and its dock form, and refills itself safely while a deferred
// fill is still due.
//
// Other names in use: HistoryBack is also HistoryOlder, HistoryForward
// HistoryNewer, RefillTree Refill, OnPanelDblClick OnItemDblClick,
// OnExpandItem OnItemExpanding.
#pragma once

#include <functional>
#include <vector>

#include "ui/framework/TreePanel.h"

class TCustomXItem;

class TTreeviewPanel : public TTreePanel {
 public:
  static constexpr int HistorySize = 50;

  explicit TTreeviewPanel(TComponent* AOwner);

  std::function<void(WORD& key, TShiftState shift)> OnPanelKeyDown;
  TNotifyEvent OnPanelDblClick;
  std::function<void(int itemId, bool& allowExpansion)> OnExpandItem;
  std::function<void(int itemId)> OnItemSelected;

  // -1 / 0 without a selected node.
  int GetSelectedId() const;
  int GetSelectedTypeId() const;
  // -1 when the item has no node.
  int MoveItemNode(int itemId, int delta);
  // 40264 (nothing filled) while a deferred fill is due; the refill is then
  // made up by a WM_PROJECT_TREE_REFRESH to the dock form after the next one.
  int RefillTree(const std::vector<int>* rootIds, int selectType, int itemId, FillMode mode);
  void UpdateSelection();
  // Selects an item the main window is showing already: the selection is not
  // announced again, or two items shown in quick succession would each answer
  // the other's notice without end. An item without a node of its own (a
  // body, a variable list) selects the nearest node above it, so that the row
  // shown is where the window's current item lives.
  void SelectShownItem(int itemId);
  // Tells the main window the selected node's item when it shows another one:
  // Delete, the clipboard keys and the popup act on the selected nodes, with
  // the command states of the item the main window shows.
  void AnnounceSelection();
  void HistoryBack();
  void HistoryForward();

  const std::vector<int>& SelectedIds() const { return FCurrent; }
  const std::vector<int>& History() const { return FHistory; }
  HWND ContainerWindow() const { return FContainerWindow; }

  WORD KeyDown(WORD Key, TShiftState Shift) override;

 private:
  // Clipboard, delete and insert requests are read by the main window at once.
  void AfterRequest();
  // The project whose newest rename the tree's undo takes back: the selected
  // item's, else the open one.
  TCustomXItem* RenameRoot() const;
  bool FRefillPending = false;
  // The view's selection as last read: its generation and length.
  unsigned FSeenGeneration = 0;
  int FSeenCount = -1;
  std::vector<int> FCurrent;
  std::vector<int> FNewlySelected;
  std::vector<int> FHistory;
  bool FNavigating = false;
  bool FAnnounce = true;
  // The item the main window showed last, as far as the panel heard of it.
  int FShownId = 0;
  // A shown item whose node a fill still owes: selected then, unannounced.
  int FQuietSelection = 0;
  int FHistoryPos = 0;
  HWND FContainerWindow = nullptr;
};
