// The tree view: nodes with text, pictures and a data pointer, single or
// multiple selection, in-place editing that the owner may refuse or rewrite,
// and the events the VCL's tree view fires, on a QTreeWidget.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/KeyCodes.h"

class QTreeWidget;
class QTreeWidgetItem;
class TCustomImageList;
class TCustomTreeView;
class TPopupMenu;
class TTreeNodes;

class TTreeNode {
 public:
  TTreeNodes* Owner() const { return FOwner; }
  const AnsiString& Text() const { return FText; }
  void SetText(const AnsiString& Value);
  void* Data = nullptr;
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int Value);
  int SelectedIndex = -1;
  TTreeNode* Parent() const { return FParent; }
  // Position among the siblings.
  int Index() const;
  int Count() const { return static_cast<int>(FChildren.size()); }
  TTreeNode* Item(int Index) const;
  TTreeNode* GetFirstChild() const { return Item(0); }
  TTreeNode* GetNextSibling() const;
  bool HasChildren() const { return !FChildren.empty(); }
  // Position in display order over all nodes, expanded or not.
  int AbsoluteIndex() const;
  bool Expanded() const;
  void SetExpanded(bool Value);
  bool Selected() const;
  // A disabled node shows greyed and cannot be chosen by the user.
  bool Enabled() const;
  void SetEnabled(bool Value);
  // Moves the node in front of `Destination` (naInsert) or to be the last child
  // of it (naAddChild); a node is never moved into its own subtree.
  enum TNodeAttachMode { naInsert, naAddChild };
  void MoveTo(TTreeNode* Destination, TNodeAttachMode Mode);
  // Deletes the node with its subtree, children first, each told to OnDeletion.
  void Delete();
  // Sorts the direct children by text.
  void AlphaSort();
  void EditText();
  QTreeWidgetItem* QtItem() const { return FItem; }

 private:
  friend class TTreeNodes;
  friend class TCustomTreeView;
  TTreeNode(TTreeNodes* owner, TTreeNode* parent);
  ~TTreeNode();
  std::vector<TTreeNode*>& Siblings() const;
  void SyncChildrenOrder();
  TTreeNodes* FOwner;
  TTreeNode* FParent;
  std::vector<TTreeNode*> FChildren;
  // Places remembered from the last look-up; each is checked before use.
  mutable int FSiblingIndex = 0;
  mutable int FOrderIndex = -1;
  AnsiString FText;
  int FImageIndex = -1;
  // Kept with the view's selection list, so that asking a node is not a
  // search of a list that a multiple selection makes long.
  bool FInSelection = false;
  bool FHasIcon = false;
  QTreeWidgetItem* FItem;
};

class TTreeNodes {
 public:
  explicit TTreeNodes(TCustomTreeView* owner) : FOwner(owner) {}
  ~TTreeNodes();
  TCustomTreeView* Owner() const { return FOwner; }
  // The nodes in display order.
  int Count() const;
  TTreeNode* Item(int AbsoluteIndex) const;
  TTreeNode* GetFirstNode() const { return FRoots.empty() ? nullptr : FRoots.front(); }
  int RootCount() const { return static_cast<int>(FRoots.size()); }
  TTreeNode* Root(int Index) const;
  // A new last child of `Parent` (a last top-level node for null).
  TTreeNode* AddChildObject(TTreeNode* Parent, const AnsiString& Text, void* Data);
  void Clear();
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return FUpdateCount > 0; }
  void SortTopLevel();

 private:
  friend class TTreeNode;
  friend class TCustomTreeView;
  // Every node in display order, rebuilt on the first look-up after a change
  // of shape, so that a walk by index over the tree stays linear.
  const std::vector<TTreeNode*>& Order() const;
  void ShapeChanged() { FOrderValid = false; }
  TCustomTreeView* FOwner;
  std::vector<TTreeNode*> FRoots;
  mutable std::vector<TTreeNode*> FOrder;
  mutable bool FOrderValid = false;
  int FUpdateCount = 0;
};

enum TMultiSelectStyle : unsigned { msControlSelect = 1, msShiftSelect = 2, msVisibleOnly = 4, msSiblingOnly = 8 };

using TTVChangedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;
using TTVChangingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowChange)>;
using TTVExpandingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowExpansion)>;
using TTVEditingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowEdit)>;
using TTVEditedEvent = std::function<void(TObject* Sender, TTreeNode* Node, AnsiString& S)>;

class TCustomTreeView : public TWinControl {
 public:
  explicit TCustomTreeView(TComponent* AOwner);
  ~TCustomTreeView() override;
  TTreeNodes* Items() const { return FItems; }
  QTreeWidget* TreeWidget() const;

  TTreeNode* Selected() const { return FSelected; }
  // Makes the node the only selected one (null: none), asking OnChanging first.
  void SetSelected(TTreeNode* Node);
  bool MultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool Value);
  unsigned MultiSelectStyle = msControlSelect;
  // Adds to or takes from (ssCtrl) or extends to (ssShift, with msShiftSelect)
  // the selection, or replaces it; msSiblingOnly keeps it among one parent's children.
  void Select(TTreeNode* Node, TShiftState Shift = 0);
  void Deselect(TTreeNode* Node);
  int SelectionCount() const { return static_cast<int>(FSelections.size()); }
  TTreeNode* Selections(int Index) const;
  // Changes whenever the selection changes other than by nodes added at its
  // end, so that a reader may take only the new ones since it last looked.
  unsigned SelectionGeneration() const { return FSelectionGeneration; }
  bool HideSelection = true;
  TCustomImageList* Images() const { return FImagesLife.expired() ? nullptr : FImages; }
  void SetImages(TCustomImageList* Value);
  bool ReadOnly = false;
  bool IsEditing() const;
  // A name being typed over a node ends as Enter ends it; nothing while the
  // name is being handed to OnEdited, whose work (a store of the window's
  // pending edits) must not end the edit a second time from inside.
  void CommitPendingEdit() override;
  TTreeNode* GetNodeAt(int X, int Y) const;
  // The node shown in the top row of the view (null for an empty view), and
  // scrolling so that a node is there, as far as the view can scroll.
  TTreeNode* TopItem() const;
  void SetTopItem(TTreeNode* Node);
  TPopupMenu* PopupMenu = nullptr;

  TTVChangedEvent OnChange;
  TTVChangingEvent OnChanging;
  TTVExpandingEvent OnExpanding;
  TTVChangedEvent OnExpanded;
  TTVChangedEvent OnCollapsed;
  TTVEditingEvent OnEditing;
  TTVEditedEvent OnEdited;
  TTVChangedEvent OnDeletion;
  TMouseEvent OnMouseDown;
  TNotifyEvent OnDblClick;
  TKeyEvent OnKeyDown;

  // What the widget does with user input, also for tests.
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  // The key's code after OnKeyDown (0: handled).
  virtual WORD KeyDown(WORD Key, TShiftState Shift);
  // The popup as a right click on the selected node opens it (at the top of
  // the view without a selection), by a key: its first entry current.
  void PopupAtSelection();

 private:
  friend class TTreeNode;
  friend class TTreeNodes;
  class TTreeWidget;
  class TTreeDelegate;
  void NodeDeleting(TTreeNode* Node);
  void SelectRange(TTreeNode* Anchor, TTreeNode* Node);
  // The list replaced, each node's mark following it.
  void SetSelections(std::vector<TTreeNode*> Nodes);
  // The widget's selection made again from the list in one step.
  void SyncSelection();
  // One node's change shown on the widget, without touching the rest.
  void ShowSelected(TTreeNode* Node, bool Value);
  void ShowCurrent();
  void UpdateIcon(TTreeNode* Node);
  TTreeNode* NodeOf(QTreeWidgetItem* Item) const;
  TTreeNodes* FItems;
  TTreeNode* FSelected = nullptr;
  std::vector<TTreeNode*> FSelections;
  TCustomImageList* FImages = nullptr;
  std::weak_ptr<const bool> FImagesLife;
  unsigned FSelectionGeneration = 0;
  bool FMultiSelect = false;
  bool FSyncing = false;
  bool FHandingName = false;
  // PopupAtSelection's right click, which opens the popup by a key.
  bool FPopupByKeyboard = false;
};

class TTreeView : public TCustomTreeView {
 public:
  using TCustomTreeView::TCustomTreeView;
};
