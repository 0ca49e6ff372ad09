// The virtual string tree: a tree of nodes that hold no texts of their own.
// Each node carries a zero-filled data block of the size the owner asks for,
// which the owner fills once in OnInitNode the first time the node is handed
// out; every text is asked of the owner (OnGetText) when the view paints or
// measures, and an accepted edit is handed back (OnNewText). The view is a
// QTreeView over a model of our own whose row numbers are the nodes' sibling
// indexes, so lookups by position need no walk and uniform rows keep large
// grids as fast to scroll as a plain table.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/Graphics.h"
#include "vcl/KeyCodes.h"

class QTreeView;
class TCustomImageList;
class TPopupMenu;
class TVirtualStringTree;
class TVirtualTreeModel;
class TVirtualTreeView;

// Node states the tree keeps; visible and expanded change without events.
struct TVirtualNode {
  TVirtualNode* Parent = nullptr;
  std::vector<TVirtualNode*> Children;
  unsigned Index = 0;  // among the siblings
  bool Initialized = false;
  bool Visible = true;
  bool Expanded = false;
  bool Selected = false;
  bool Pooled = false;  // its memory is a slot of the tree's node pool
  // NodeDataSize bytes, zeroed at creation; they live in the node's own
  // allocation, right behind it, so that a row costs one allocation.
  struct TNodeData {
    unsigned char* Bytes = nullptr;
    unsigned char* get() const { return Bytes; }
    explicit operator bool() const { return Bytes != nullptr; }
  } Data;
  unsigned ChildCount() const { return static_cast<unsigned>(Children.size()); }
};
using PVirtualNode = TVirtualNode*;

using TColumnIndex = int;
constexpr TColumnIndex NoColumn = -1;

enum TVTNodeAttachMode { amNoWhere, amInsertBefore, amInsertAfter, amAddChildFirst, amAddChildLast };
enum TSortDirection { sdAscending, sdDescending };

// Column options, as bits.
using TVTColumnOptions = unsigned;
constexpr TVTColumnOptions coAllowClick = 0x1;
constexpr TVTColumnOptions coEditable = 0x2;
constexpr TVTColumnOptions coVisible = 0x4;
constexpr TVTColumnOptions coResizable = 0x8;

// Tree options, as bits of one set.
using TVTOptions = unsigned;
constexpr TVTOptions toShowRoot = 0x1;
constexpr TVTOptions toEditable = 0x2;
constexpr TVTOptions toEditOnClick = 0x4;
constexpr TVTOptions toFullRowSelect = 0x8;
constexpr TVTOptions toAutoAcceptEditChange = 0x10;

class TVirtualTreeColumn {
 public:
  AnsiString Text;
  TVTColumnOptions Options = coAllowClick | coVisible | coResizable;
  int Width() const;
  void SetWidth(int Value);
  int Index() const { return FIndex; }

 private:
  friend class TVirtualTreeColumns;
  friend class TVirtualStringTree;
  TVirtualTreeColumn(TVirtualStringTree* tree, int index) : FTree(tree), FIndex(index) {}
  TVirtualStringTree* FTree;
  int FIndex;
  int FWidth = 50;
};

class TVirtualTreeColumns {
 public:
  explicit TVirtualTreeColumns(TVirtualStringTree* tree) : FTree(tree) {}
  int Count() const { return static_cast<int>(FItems.size()); }
  // Throws std::out_of_range for an index that names no column, as the
  // header's collection does.
  TVirtualTreeColumn* Items(int Index) const;
  TVirtualTreeColumn* Add();
  // Sum of the widths of the columns before `Index`.
  int LeftOf(int Index) const;

 private:
  TVirtualStringTree* FTree;
  std::vector<std::unique_ptr<TVirtualTreeColumn>> FItems;
};

struct TVTHeader {
  explicit TVTHeader(TVirtualStringTree* tree) : Columns(tree) {}
  TVirtualTreeColumns Columns;
  TColumnIndex MainColumn = 0;
  TColumnIndex SortColumn = NoColumn;
  TSortDirection SortDirection = sdAscending;
  int Height = 25;
};

using TVTInitNodeEvent = std::function<void(TVirtualStringTree* Sender, PVirtualNode Parent, PVirtualNode Node)>;
using TVTNodeEvent = std::function<void(TVirtualStringTree* Sender, PVirtualNode Node)>;
using TVTGetTextEvent =
    std::function<void(TVirtualStringTree* Sender, PVirtualNode Node, TColumnIndex Column, AnsiString& CellText)>;
using TVTNewTextEvent =
    std::function<void(TVirtualStringTree* Sender, PVirtualNode Node, TColumnIndex Column, const AnsiString& NewText)>;
using TVTEditingEvent =
    std::function<void(TVirtualStringTree* Sender, PVirtualNode Node, TColumnIndex Column, bool& Allowed)>;
using TVTEditChangeEvent = std::function<void(TVirtualStringTree* Sender, PVirtualNode Node, TColumnIndex Column)>;
using TVTCompareEvent = std::function<void(TVirtualStringTree* Sender, PVirtualNode Node1, PVirtualNode Node2,
                                           TColumnIndex Column, int& Result)>;
using TVTCellPaintEvent = std::function<void(TVirtualStringTree* Sender, TCanvas* Canvas, PVirtualNode Node,
                                             TColumnIndex Column, const TRect& CellRect)>;
using TVTPaintTextEvent =
    std::function<void(TVirtualStringTree* Sender, TCanvas* Canvas, PVirtualNode Node, TColumnIndex Column)>;
using TVTAfterPaintEvent = std::function<void(TVirtualStringTree* Sender, TCanvas* Canvas)>;
using TVTFocusChangingEvent =
    std::function<void(TVirtualStringTree* Sender, PVirtualNode OldNode, PVirtualNode NewNode, TColumnIndex OldColumn,
                       TColumnIndex NewColumn, bool& Allowed)>;
using TVTFocusChangedEvent = std::function<void(TVirtualStringTree* Sender, PVirtualNode Node, TColumnIndex Column)>;
using TVTColumnClickEvent = std::function<void(TVirtualStringTree* Sender, TColumnIndex Column, TShiftState Shift)>;
using TVTHeaderClickEvent = std::function<void(TVirtualStringTree* Sender, TColumnIndex Column, TMouseButton Button)>;
using TVTColumnEvent = std::function<void(TVirtualStringTree* Sender, TColumnIndex Column)>;
using TVTScrollEvent = std::function<void(TVirtualStringTree* Sender, int DeltaX, int DeltaY)>;
using TVTStructureEvent = std::function<void(TVirtualStringTree* Sender)>;
using TVTRowCellsEvent =
    std::function<void(TVirtualStringTree* Sender, PVirtualNode Node, std::vector<AnsiString>& Cells)>;

class TVirtualStringTree : public TWinControl {
 public:
  explicit TVirtualStringTree(TComponent* AOwner);
  ~TVirtualStringTree() override;

  // Takes effect for nodes made afterwards.
  unsigned NodeDataSize = 0;
  // The node's data block, the node initialised first; null for no node or a
  // tree whose data size is 0.
  void* GetNodeData(PVirtualNode Node);

  // ---- structure ----
  unsigned RootNodeCount() const;
  // Adds blank top-level nodes at the end or removes the last ones.
  void SetRootNodeCount(unsigned Value);
  // Relative to `Node`; a null node with amInsertBefore or amInsertAfter, or
  // with the child modes, means the root: first or last top-level node.
  PVirtualNode InsertNode(PVirtualNode Node, TVTNodeAttachMode Mode);
  PVirtualNode AddChild(PVirtualNode Parent) { return InsertNode(Parent, amAddChildLast); }
  // Deletes the node with its subtree; OnFreeNode for each initialised one.
  void DeleteNode(PVirtualNode Node);
  void Clear();
  // Moves the node (with its children) before or after a sibling-to-be, or as
  // a child; never into its own subtree.
  void MoveTo(PVirtualNode Source, PVirtualNode Target, TVTNodeAttachMode Mode);
  unsigned TotalCount() const;

  // ---- walks (nodes returned are initialised) ----
  PVirtualNode GetFirst();
  PVirtualNode GetLast();  // last node in tree order
  PVirtualNode GetNext(PVirtualNode Node);
  PVirtualNode GetPrevious(PVirtualNode Node);
  PVirtualNode GetFirstChild(PVirtualNode Node);
  PVirtualNode GetLastChild(PVirtualNode Node);
  PVirtualNode GetNextSibling(PVirtualNode Node);
  PVirtualNode GetPreviousSibling(PVirtualNode Node);
  // Visible: not hidden itself and every ancestor expanded and not hidden.
  PVirtualNode GetFirstVisible();
  PVirtualNode GetNextVisible(PVirtualNode Node);
  PVirtualNode GetPreviousVisible(PVirtualNode Node);
  PVirtualNode GetLastVisible();
  PVirtualNode GetFirstLevel(unsigned Level);
  PVirtualNode GetNextLevel(PVirtualNode Node, unsigned Level);
  PVirtualNode GetPreviousLevel(PVirtualNode Node, unsigned Level);
  // The top-level node at that index; null when there is none.
  PVirtualNode RootChild(unsigned Index);
  int GetNodeLevel(PVirtualNode Node) const;
  // The node's row among the visible rows from the top, scrolled or not; -1 when hidden.
  int VisibleRowOf(PVirtualNode Node);
  bool IsVisible(PVirtualNode Node) const { return Node && Node->Visible; }
  void SetVisible(PVirtualNode Node, bool Value);
  bool Expanded(PVirtualNode Node) const { return Node && Node->Expanded; }
  void SetExpanded(PVirtualNode Node, bool Value);
  void FullExpand();

  // ---- focus and selection ----
  PVirtualNode FocusedNode() const { return FFocusedNode; }
  void SetFocusedNode(PVirtualNode Node);
  TColumnIndex FocusedColumn() const { return FFocusedColumn; }
  void SetFocusedColumn(TColumnIndex Column);
  bool Selected(PVirtualNode Node) const { return Node && Node->Selected; }
  void SetSelected(PVirtualNode Node, bool Value);
  void ClearSelection();
  void ScrollIntoView(PVirtualNode Node);
  int OffsetY() const;

  // ---- header, options, sort ----
  TVTHeader Header;
  TVTOptions Options = toShowRoot | toFullRowSelect;
  // Sorts every parent's children by OnCompareNodes; stable both ways.
  void SortTree(TColumnIndex Column, TSortDirection Direction);
  int DefaultNodeHeight() const { return FDefaultNodeHeight; }
  void SetDefaultNodeHeight(int Value);
  TColor FocusedSelectionColor = 0xF0CAA6;
  TColor FocusedSelectionBorderColor = 0xF0CAA6;
  TColor UnfocusedSelectionColor = 0xF0CAA6;
  TColor UnfocusedSelectionBorderColor = 0xF0CAA6;
  TFont Font;
  TPopupMenu* PopupMenu = nullptr;
  // The pictures the owner draws in its cells; not owned.
  TCustomImageList* Images = nullptr;

  // ---- editing ----
  // Opens the in-place editor on the cell when OnEditing allows; false otherwise.
  bool EditNode(PVirtualNode Node, TColumnIndex Column);
  bool IsEditing() const;
  void EndEditNode();
  // An open cell editor ends as Enter ends it: its text is the cell's.
  // Nothing while that text is being handed to its cell: the edit already
  // ends, and what the cell's owner does meanwhile (a store of the window's
  // pending edits) must not end it a second time from inside.
  void CommitPendingEdit() override {
    if (!FHandingText) EndEditNode();
  }
  void CancelEditNode();
  // The open in-place editor's widget (for tests and key routing); null when none.
  QWidget* EditorWidget() const;
  // Replaces the open editor's text, the caret after it: the character that
  // started the edit.
  void SetEditText(const AnsiString& Text);

  // ---- clipboard (a private format through IUiServices) ----
  // The selected nodes' cells (OnCopyRowCells) with the columns' captions;
  // false when nothing is selected.
  bool CopyToClipboard();
  // As copy; pasted into this tree, the nodes themselves move there.
  bool CutToClipboard();
  // Inserts the clipboard's rows before the focused node (at the end when
  // none): a cut of this tree moves its nodes; every other row, from this
  // tree or another of this process, makes a new node, which takes the
  // row's cells put into this tree's columns (OnPasteRow), or its
  // main-column text (OnNewText) when nothing takes the row. False for data
  // of another format or program.
  bool PasteFromClipboard();
  // Whether a paste would take rows: the clipboard holds rows a tree of this
  // process copied (this tree alone, with `ownOnly`).
  bool CanPasteFromClipboard(bool ownOnly = false) const;

  // ---- painting ----
  void Invalidate();
  // Keeps the canvas calls of the next paints in `Record` (null stops).
  void SetPaintRecord(std::vector<TCanvasCall>* Record) { FPaintRecord = Record; }
  QTreeView* View() const;
  // Column under a client x; -1 for none.
  int ColumnAt(int X) const;
  // Node under a client y (below the header); null for none.
  PVirtualNode NodeAt(int Y) const;
  // The cell's rectangle in client coordinates below the header; empty when
  // the node is not shown (hidden, or under a collapsed parent).
  TRect GetDisplayRect(PVirtualNode Node, TColumnIndex Column);

  // ---- events ----
  TVTInitNodeEvent OnInitNode;
  TVTNodeEvent OnFreeNode;
  TVTGetTextEvent OnGetText;
  TVTNewTextEvent OnNewText;
  TVTEditingEvent OnEditing;
  TVTEditChangeEvent OnEdited;
  TVTEditChangeEvent OnEditCancelled;
  TVTCompareEvent OnCompareNodes;
  TVTCellPaintEvent OnBeforeCellPaint;
  TVTPaintTextEvent OnPaintText;
  TVTCellPaintEvent OnAfterCellPaint;
  TVTAfterPaintEvent OnAfterPaint;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TKeyEvent OnKeyDown;
  // A character typed on the tree (no Ctrl or Alt held), after OnKeyDown,
  // unless that opened an editor.
  TKeyPressEvent OnKeyPress;
  // The same for a character the 8-bit texts hold only as its mark (a
  // Russian or Chinese letter): its text, the mark whole.
  std::function<void(TObject*, const AnsiString&)> OnKeyPressText;
  TVTFocusChangingEvent OnFocusChanging;
  TVTFocusChangedEvent OnFocusChanged;
  TVTColumnClickEvent OnColumnClick;
  TVTNodeEvent OnNodeClick;
  TVTNodeEvent OnNodeDblClick;
  TVTHeaderClickEvent OnHeaderClick;
  TVTColumnEvent OnAfterColumnWidthTracking;
  TVTScrollEvent OnScroll;
  // Nodes are about to be inserted, deleted, moved or sorted: the tree still
  // stands as it was, for an owner that keeps rows by position.
  TVTStructureEvent OnStructureChanging;
  // A node being copied: `Cells` holds each column's text as shown, and
  // the owner may put what the node holds there instead.
  TVTRowCellsEvent OnCopyRowCells;
  // A node a paste made, with the copied row's cells in this tree's
  // columns; set, it takes the row in place of OnNewText.
  TVTRowCellsEvent OnPasteRow;
  // The input focus came to the tree (or its in-place editor) from outside it;
  // moving between the tree and its own editor is no enter.
  TNotifyEvent OnEnter;

  // Used by the model and the view.
  void InitNode(PVirtualNode Node);
  AnsiString CellText(PVirtualNode Node, TColumnIndex Column);
  void ColumnsChanged();
  void ColumnWidthChanged(int Index, int Width);
  std::vector<TCanvasCall>* PaintRecord() const { return FPaintRecord; }
  TVirtualNode* Root() { return &FRoot; }
  // Moves focus as a click or a key does: OnFocusChanging may refuse.
  bool ChangeFocus(PVirtualNode Node, TColumnIndex Column);

 private:
  friend class TVirtualTreeModel;
  friend class TVirtualTreeView;
  PVirtualNode NewNode();
  void StructureChanging() {
    if (OnStructureChanging) OnStructureChanging(this);
  }
  void FreeSubtree(PVirtualNode Node);
  void Renumber(PVirtualNode Parent, unsigned From);
  bool IsAncestorOrSelf(PVirtualNode Ancestor, PVirtualNode Node) const;
  bool EffectivelyVisible(PVirtualNode Node) const;
  void SyncViewState(PVirtualNode Node);
  void SyncAllViewState(PVirtualNode Parent);
  void SyncCurrent();
  void SortChildren(PVirtualNode Parent, TColumnIndex Column, TSortDirection Direction);
  PVirtualNode Raw(PVirtualNode Node) { return Node; }
  PVirtualNode Out(PVirtualNode Node) {
    if (Node) InitNode(Node);
    return Node;
  }

  TVirtualNode FRoot;
  TVirtualTreeModel* FModel = nullptr;
  TVirtualTreeView* FView = nullptr;
  PVirtualNode FFocusedNode = nullptr;
  TColumnIndex FFocusedColumn = 0;
  int FDefaultNodeHeight = 25;
  std::vector<TCanvasCall>* FPaintRecord = nullptr;
  unsigned FTotal = 0;
  PVirtualNode FEditNode = nullptr;
  TColumnIndex FEditColumn = -1;
  // The open editor's text is being handed to its cell (OnNewText runs).
  bool FHandingText = false;
  bool FCutPending = false;
  std::vector<PVirtualNode> FCutNodes;
  // Names the tree on the clipboard, unique in the process for its life:
  // a tree made later at the same address is another tree.
  const unsigned FSerial;
  bool FSyncing = false;
  bool FViewSyncPending = false;
  // Nodes of one size side by side in blocks: a pass over a large view's
  // rows (a watch refresh) then reads memory in order instead of a node
  // scattered among every other allocation the rows made.
  struct TNodePool;
  std::unique_ptr<TNodePool> FNodePool;
};
