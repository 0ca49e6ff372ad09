/*
 * Draws and drives a tree grid on top of a QTreeView, while the nodes, their flags and the focus
 * belong to the tree itself. The model hands the view indexes that carry node pointers, the
 * delegate paints a cell from the node and the owner's events, and the view turns mouse and key
 * input into those events and into calls on the tree. State flows mainly from tree to view:
 * Visible, Expanded, widths and the focused cell are kept here and pushed out, with FSyncing
 * marking changes that must not come back as the user's. A node's Index must equal its place among
 * its parent's children, since model rows are built from it, so a structural change runs as model
 * notice, edit, renumbering, closing notice. Nodes are initialised on first use, and cell text is
 * asked of the owner each time.
 */
#include "vcl/VirtualTrees.h"

#include "vcl/TreeClipboard.h"
#include "sys/Encoding.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
// Without the sanitizer both macros merely evaluate their arguments, so the node pool needs no
// conditional code of its own.
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

#include "sys/UiServices.h"
#include "vcl/Menus.h"
#include "vcl/QtText.h"

namespace {
// The tree's own clipboard format; its data names the process and the tree,
// so rows copied in another program or another run are never taken.
constexpr const char* kClipboardFormat = "application/x-orvanta-virtual-tree";

// QRect's right() and bottom() name the last pixel inside, while TRect's edges lie one past it: a
// QRect at 0 and 50 wide has right() 49 and gives Right 50.
TRect ToTRect(const QRect& r) { return TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1}; }

// Each tree takes the next number when it is built, the first one 1. A paste compares it to tell
// this tree's own rows from those of another tree in the process.
std::atomic<unsigned> gTreeSerial{0};
}  // namespace

// ---- model ---------------------------------------------------------------------

class TVirtualTreeModel : public QAbstractItemModel {
 public:
  explicit TVirtualTreeModel(TVirtualStringTree* tree) : FTree(tree) {}

  // The hidden root becomes the invalid index, which is how Qt names the top level. The row comes
  // from Index, so an index built before Renumber has run would point at the wrong row.
  QModelIndex IndexOf(PVirtualNode node, int column = 0) const {
    if (!node || node == &FTree->FRoot) return QModelIndex();
    return createIndex(static_cast<int>(node->Index), column, node);
  }
  // Here an invalid index means no node at all; ParentOf reads the same index as the root.
  static PVirtualNode NodeOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<PVirtualNode>(index.internalPointer()) : nullptr;
  }
  PVirtualNode ParentOf(const QModelIndex& parent) const {
    return parent.isValid() ? NodeOf(parent) : &FTree->FRoot;
  }

  // Qt may probe rows and columns out of range, so the bounds are checked before Children is read.
  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    PVirtualNode p = ParentOf(parent);
    if (row < 0 || column < 0 || static_cast<unsigned>(row) >= p->ChildCount()) return QModelIndex();
    return createIndex(row, column, p->Children[row]);
  }
  // The parent index is given in column 0, the one column that rowCount lets have children. Nodes
  // directly under the root report no parent.
  QModelIndex parent(const QModelIndex& child) const override {
    PVirtualNode n = NodeOf(child);
    if (!n || !n->Parent || n->Parent == &FTree->FRoot) return QModelIndex();
    return IndexOf(n->Parent);
  }
  int rowCount(const QModelIndex& parent) const override {
    if (parent.isValid() && parent.column() > 0) return 0;
    return static_cast<int>(ParentOf(parent)->ChildCount());
  }
  // A tree without header columns still has one model column, so its rows exist and can show text.
  int columnCount(const QModelIndex&) const override { return std::max(1, FTree->Header.Columns.Count()); }
  // Asking for text can initialise the node, because CellText calls InitNode first. Display and
  // editing get the same text.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole && role != Qt::EditRole) return QVariant();
    PVirtualNode n = NodeOf(index);
    if (!n) return QVariant();
    return AnsiToQString(FTree->CellText(n, index.column()));
  }
  // An editor's commit ends here. The owner stores the text through OnNewText; the model keeps no
  // copy, and the next CellText asks the owner again.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    PVirtualNode n = NodeOf(index);
    if (!n || role != Qt::EditRole) return false;
    // A cell's text as it was typed: a character without an 8-bit form is
    // kept as its mark, for the checks to judge and the save to write back.
    const AnsiString text = QStringToKeptAnsi(value.toString());
    // Only a changed text is news; the owner's store and its snapshots rely on it.
    if (text == FTree->CellText(n, index.column())) return true;
    if (FTree->OnNewText) {
      // The flag is saved and put back instead of simply cleared: if the handler causes another
      // commit, the inner call must not clear it while the outer one is still running.
      const bool outer = FTree->FHandingText;
      FTree->FHandingText = true;
      VclGuarded([&] { FTree->OnNewText(FTree, n, index.column(), text); });
      FTree->FHandingText = outer;
    }
    emit dataChanged(index, index);
    return true;
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    if (section < 0 || section >= FTree->Header.Columns.Count()) return QVariant();
    return AnsiToQString(FTree->Header.Columns.Items(section)->Text);
  }

  // Structural notices for the tree's own changes.
  void BeginInsert(PVirtualNode parent, int first, int last) { beginInsertRows(IndexOf(parent), first, last); }
  void EndInsert() { endInsertRows(); }
  void BeginRemove(PVirtualNode parent, int first, int last) { beginRemoveRows(IndexOf(parent), first, last); }
  void EndRemove() { endRemoveRows(); }
  // The destination is counted in rows as they stand before the move, as Qt expects. A false
  // result means Qt refused the move, and then EndMove must not be called.
  bool BeginMove(PVirtualNode from, int row, PVirtualNode to, int dest) {
    return beginMoveRows(IndexOf(from), row, row, IndexOf(to), dest);
  }
  void EndMove() { endMoveRows(); }
  // The sort calls this before it touches the order and EndLayout once Index is right again; the
  // two must stay paired.
  void BeginLayout() { emit layoutAboutToBeChanged(); }
  // Persistent indexes follow their nodes to the rows they now hold.
  void EndLayout() {
    // The old indexes carry stale rows but still point at their nodes, so each is rebuilt from the
    // node's present Index. A node sorted from row 3 to row 0 turns its persistent index from row
    // 3 into row 0. The nodes must not have been freed in between.
    const QModelIndexList old = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(old.size());
    for (const QModelIndex& i : old) moved.append(IndexOf(NodeOf(i), i.column()));
    changePersistentIndexList(old, moved);
    emit layoutChanged();
  }
  // A full reset makes the view drop its indexes along with its hidden and expanded rows. Whoever
  // resets while nodes remain must push that state again, as ColumnsChanged does.
  void BeginColumns() { beginResetModel(); }
  void EndColumns() { endResetModel(); }
  void CellsChanged() {
    // An empty tree has no first cell to name, so nothing is emitted then.
    if (rowCount(QModelIndex()) > 0) emit dataChanged(index(0, 0, QModelIndex()), index(0, 0, QModelIndex()));
  }

 private:
  TVirtualStringTree* FTree;
};

// ---- delegate --------------------------------------------------------------------

class TVirtualTreeDelegate : public QStyledItemDelegate {
 public:
  TVirtualTreeDelegate(TVirtualStringTree* tree, QObject* parent) : QStyledItemDelegate(parent), FTree(tree) {}

  // The layers go on in a fixed order: background, OnBeforeCellPaint, text, OnAfterCellPaint. Each
  // handler draws over what came before it, and the text covers what the first handler drew.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    PVirtualNode node = TVirtualTreeModel::NodeOf(index);
    if (!node) return;
    const int column = index.column();
    TCanvas canvas(painter);
    canvas.SetRecord(FTree->PaintRecord());
    const TRect r = ToTRect(option.rect);
    // With toFullRowSelect every cell of a selected row is filled; otherwise just the one in the
    // focused column, even if several nodes are selected.
    const bool selected = node->Selected &&
                          ((FTree->Options & toFullRowSelect) || column == FTree->FocusedColumn());
    canvas.Brush.Color = selected ? (FTree->View()->hasFocus() ? FTree->FocusedSelectionColor
                                                               : FTree->UnfocusedSelectionColor)
                                  : clWhite;
    canvas.FillRect(r);
    // The brush goes back to white so that the owner's handler does not start with the selection
    // colour.
    canvas.Brush.Color = clWhite;
    if (FTree->OnBeforeCellPaint) VclGuarded([&] { FTree->OnBeforeCellPaint(FTree, &canvas, node, column, r); });
    // The font is set after OnBeforeCellPaint, so a font chosen there does not reach the text.
    // OnPaintText runs next and is the place to change it for one cell.
    canvas.Font = FTree->Font;
    if (FTree->OnPaintText) VclGuarded([&] { FTree->OnPaintText(FTree, &canvas, node, column); });
    const AnsiString text = FTree->CellText(node, column);
    if (!text.empty()) {
      // A clear brush keeps the text from painting over the selection fill or the owner's
      // background. The text starts 4 pixels inside the cell.
      canvas.Brush.Style = bsClear;
      TRect tr = r;
      tr.Left += 4;
      canvas.DrawText(text, tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
    if (FTree->OnAfterCellPaint) VclGuarded([&] { FTree->OnAfterCellPaint(FTree, &canvas, node, column, r); });
  }
  // The view is set to uniform row heights, so this one height stands for all rows.
  // SetDefaultNodeHeight has to ask for a new layout before a change shows.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(50, FTree->DefaultNodeHeight());
  }
  // The base delegate fills the line edit from the model's EditRole and reads it back on commit;
  // no text needs to be set here.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    edit->setObjectName("VirtualTreeEditor");
    return edit;
  }

 private:
  TVirtualStringTree* FTree;
};

// ---- view --------------------------------------------------------------------------

class TVirtualTreeView : public QTreeView {
 public:
  explicit TVirtualTreeView(TVirtualStringTree* tree) : FTree(tree) {
    // Qt's own selection and edit triggers are switched off because the tree does both itself:
    // Selected lives on the node and is painted by the delegate, and an editor is opened through
    // EditNode.
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::StrongFocus);
    setAllColumnsShowFocus(true);
    setItemDelegate(new TVirtualTreeDelegate(tree, this));
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    header()->setSectionsMovable(false);
    header()->setMinimumSectionSize(1);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int section) {
      // A tree without header columns still shows one section, which has no column object, so the
      // section is checked before Items, which would throw.
      if (section < 0 || section >= FTree->Header.Columns.Count()) return;
      if (!(FTree->Header.Columns.Items(section)->Options & coAllowClick)) return;
      if (FTree->OnHeaderClick) VclGuarded([&] { FTree->OnHeaderClick(FTree, section, mbLeft); });
    });
    connect(header(), &QHeaderView::sectionResized, this, [this](int section, int, int width) {
      // While the tree itself sets widths this signal is an echo; letting it through would report
      // a resize by the user that did not happen.
      if (FTree->FSyncing) return;
      FTree->ColumnWidthChanged(section, width);
      if (FTree->OnAfterColumnWidthTracking)
        VclGuarded([&] { FTree->OnAfterColumnWidthTracking(FTree, section); });
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
      // The cell editor is a child of the view, so focus going from grid to editor or back counts
      // as staying inside and does not raise OnEnter again.
      auto inside = [this](QWidget* w) { return w && (w == this || isAncestorOf(w)); };
      if (inside(now) && !inside(old) && FTree->OnEnter) VclGuarded([this] { FTree->OnEnter(FTree); });
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
      // The delta is the old value minus the new one, so scrolling down is negative: from 3 to 5
      // gives -2.
      const int delta = FLastY - v;
      FLastY = v;
      if (FTree->OnScroll) VclGuarded([&] { FTree->OnScroll(FTree, 0, delta); });
    });
  }

 protected:
  // Tab reaches the grid's key handling first (keyPressEvent).
  bool focusNextPrevChild(bool) override { return false; }

  // A platform that turns the Menu key into a context-menu event itself: the
  // owner takes it as the key (a right click opens the popup on its own).
  void contextMenuEvent(QContextMenuEvent* e) override {
    // A mouse request, or any request while a cell is being edited, is left unaccepted so that Qt
    // can offer it further up.
    if (e->reason() != QContextMenuEvent::Keyboard || FTree->FEditNode) {
      e->ignore();
      return;
    }
    e->accept();
    WORD key = VK_APPS;
    if (FTree->OnKeyDown) VclGuarded([&] { FTree->OnKeyDown(FTree, key, 0); });
  }

  // The base class sees just the presses on the expand arrow. For all others the tree moves its
  // focus itself and raises the events in a fixed order: mouse down, focus change, column click,
  // node click.
  void mousePressEvent(QMouseEvent* e) override {
    const QPoint p = e->position().toPoint();
    const QModelIndex idx = indexAt(p);
    PVirtualNode node = TVirtualTreeModel::NodeOf(idx);
    const TMouseButton b =
        e->button() == Qt::RightButton ? mbRight : e->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
    const TShiftState shift = ShiftOfQtModifiers(static_cast<int>(e->modifiers()));
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    // The expand arrow stays Qt's.
    if (node && idx.column() == 0 && p.x() < visualRect(idx).left()) {
      QTreeView::mousePressEvent(e);
      return;
    }
    // The owner sees the press before the focus moves, so it can tell a second
    // click on the focused cell from a first one.
    VclGuarded([&] {
      if (FTree->OnMouseDown) FTree->OnMouseDown(FTree, b, shift, p.x(), p.y());
      // The result is not looked at: the click events below follow even when OnFocusChanging
      // refuses the new cell.
      if (node) FTree->ChangeFocus(node, idx.column());
      if (node && FTree->OnColumnClick && b == mbLeft) FTree->OnColumnClick(FTree, idx.column(), shift);
      if (node && FTree->OnNodeClick && b == mbLeft) FTree->OnNodeClick(FTree, node);
    });
    // The menu opens after the focus has had its chance to move, so its commands can act on the
    // row under the pointer. Popup is given screen coordinates.
    if (b == mbRight && FTree->PopupMenu) {
      const QPoint g = viewport()->mapToGlobal(p);
      FTree->PopupMenu->Popup(g.x(), g.y());
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const QPoint p = e->position().toPoint();
    const TMouseButton b =
        e->button() == Qt::RightButton ? mbRight : e->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
    if (FTree->OnMouseUp)
      VclGuarded([&] { FTree->OnMouseUp(FTree, b, ShiftOfQtModifiers(static_cast<int>(e->modifiers())), p.x(), p.y()); });
  }
  // Qt sends the second press of a double click here and not to mousePressEvent, so OnMouseDown
  // and the click events are not raised for it. The base class is left out, which keeps Qt from
  // expanding the row on its own.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    PVirtualNode node = TVirtualTreeModel::NodeOf(indexAt(e->position().toPoint()));
    if (node && FTree->OnNodeDblClick) VclGuarded([&] { FTree->OnNodeDblClick(FTree, node); });
  }
  // Left empty so that Qt does not start its own drag selection or move the current index while a
  // button is held.
  void mouseMoveEvent(QMouseEvent*) override {}

  // A key passes through stages, and each may end it: the open editor, OnKeyDown, Tab leaving the
  // grid, typed text, then the built-in moves. After each owner event FEditNode is checked again,
  // since the handler may have opened an editor.
  void keyPressEvent(QKeyEvent* e) override {
    // Keys the open editor leaves (Enter, say) are its own, not the grid's.
    if (FTree->FEditNode) {
      e->accept();
      return;
    }
    WORD key = QtKeyToVirtualKey(e->key());
    if (e->key() == Qt::Key_Space) key = 0x20;
    // Qt reports Shift+Tab as a key of its own; the owner gets it as Tab, with the direction in
    // the shift state.
    if (e->key() == Qt::Key_Backtab) key = VK_TAB;
    const TShiftState shift = ShiftOfQtModifiers(static_cast<int>(e->modifiers()));
    // The cell is remembered before the owner sees the key. If the owner moves the focus on Tab,
    // the comparison below finds a difference and the focus stays in the grid.
    const PVirtualNode nodeBefore = FTree->FocusedNode();
    const int columnBefore = FTree->FocusedColumn();
    if (key != 0 && FTree->OnKeyDown) VclGuarded([&] { FTree->OnKeyDown(FTree, key, shift); });
    e->accept();
    // The owner opened an editor on the key: the key was its start, not
    // a move or a second edit.
    if (FTree->FEditNode) return;
    // Tab moves between the cells while there is one further that way; past
    // the last the keys go on to the next control: Tab never traps the user.
    const bool tab = e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab;
    if (tab && hasFocus() && FTree->FocusedNode() == nodeBefore && FTree->FocusedColumn() == columnBefore) {
      // The base version is named outright because this class's override refuses to move the
      // focus.
      QWidget::focusNextPrevChild(e->key() == Qt::Key_Tab && !(e->modifiers() & Qt::ShiftModifier));
      return;
    }
    // A letter without an 8-bit form is kept as its mark: read as '?', it
    // opened the cell on a question mark.
    const AnsiString typed = QStringToKeptAnsi(e->text());
    // With Ctrl, Alt or Meta held the key is a command, and its text is not passed on as typing.
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // The cast matters for letters above 0x7F: where char is signed, 0xE9 would be negative and
    // fail the test against 0x20. Control codes and 0x7F are not typing.
    if (plain && typed.size() == 1 && static_cast<unsigned char>(typed[0]) >= 0x20 && typed[0] != 0x7F &&
        FTree->OnKeyPress) {
      char c = typed[0];
      VclGuarded([&] { FTree->OnKeyPress(FTree, c); });
      if (FTree->FEditNode) return;
    } else if (plain && typed.size() == kUnheldMarkSize && UnheldMarkAt(typed.data(), typed.size(), 0) &&
               FTree->OnKeyPressText) {
      VclGuarded([&] { FTree->OnKeyPressText(FTree, typed); });
      if (FTree->FEditNode) return;
    }
    if (key == 0) return;
    // The focus is read again here because the handlers above may have moved it.
    PVirtualNode node = FTree->FocusedNode();
    const int col = FTree->FocusedColumn();
    const int last = std::max(0, FTree->Header.Columns.Count() - 1);
    VclGuarded([&] {
      switch (key) {
        case VK_UP:
          // With no focused node both Up and Down land on the first visible one. At either end of
          // the tree the walk returns null and the focus stays.
          if (PVirtualNode p = node ? FTree->GetPreviousVisible(node) : FTree->GetFirstVisible()) FTree->ChangeFocus(p, col);
          break;
        case VK_DOWN:
          if (PVirtualNode n = node ? FTree->GetNextVisible(node) : FTree->GetFirstVisible()) FTree->ChangeFocus(n, col);
          break;
        case VK_HOME:
          if (PVirtualNode f = FTree->GetFirstVisible()) FTree->ChangeFocus(f, col);
          break;
        case VK_END:
          if (PVirtualNode l = FTree->GetLastVisible()) FTree->ChangeFocus(l, col);
          break;
        case VK_LEFT:
          // Left and Right stay within the row: they stop at column 0 and at the last column and
          // do not wrap.
          if (node && col > 0) FTree->ChangeFocus(node, col - 1);
          break;
        case VK_RIGHT:
          if (node && col < last) FTree->ChangeFocus(node, col + 1);
          break;
        case VK_F2:
          if (node) FTree->EditNode(node, col);
          break;
        default:
          break;
      }
    });
  }

  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
    // The edit is copied and cleared before the base class or any handler runs. IsEditing is then
    // already false in OnEdited and OnEditCancelled, and a handler may open another editor without
    // this method wiping it out.
    PVirtualNode node = FTree->FEditNode;
    const int column = FTree->FEditColumn;
    FTree->FEditNode = nullptr;
    FTree->FEditColumn = -1;
    // Qt's own move to the next index would pass by the tree's focused cell.
    const bool next = hint == QAbstractItemDelegate::EditNextItem;
    const bool previous = hint == QAbstractItemDelegate::EditPreviousItem;
    // For Tab the base class gets NoHint so that it just closes the editor; the move to the next
    // cell is made below through the tree's own focus.
    QTreeView::closeEditor(editor, next || previous ? QAbstractItemDelegate::NoHint : hint);
    // Without a node the edit was already dropped, as in the destructor, and no event is due.
    if (!node) return;
    // Only the revert hint counts as a cancel; every other way of closing reports OnEdited,
    // whether or not the text changed.
    if (hint == QAbstractItemDelegate::RevertModelCache) {
      if (FTree->OnEditCancelled) VclGuarded([&] { FTree->OnEditCancelled(FTree, node, column); });
    } else if (FTree->OnEdited) {
      VclGuarded([&] { FTree->OnEdited(FTree, node, column); });
    }
    // Tab in a cell's editor keeps the edit and goes on to the next cell, as
    // Tab does on a cell that is not being edited.
    if ((next || previous) && !FTree->FEditNode) {
      // The Tab is replayed as a key press, so the owner's OnKeyDown decides where it goes, just
      // as from a cell not being edited. It is skipped if OnEdited has already opened another
      // editor.
      QKeyEvent tab(QEvent::KeyPress, next ? Qt::Key_Tab : Qt::Key_Backtab, next ? Qt::NoModifier : Qt::ShiftModifier);
      keyPressEvent(&tab);
    }
  }

  void paintEvent(QPaintEvent* e) override {
    // The cells are painted first, so OnAfterPaint draws on top of the finished grid. Its painter
    // is opened on the viewport only when there is a handler.
    QTreeView::paintEvent(e);
    if (!FTree->OnAfterPaint) return;
    QPainter painter(viewport());
    TCanvas canvas(&painter);
    canvas.SetRecord(FTree->PaintRecord());
    VclGuarded([&] { FTree->OnAfterPaint(FTree, &canvas); });
  }

 private:
  TVirtualStringTree* FTree;
  // The scroll bar's last value, kept because its signal carries just the new one.
  int FLastY = 0;
};

// ---- columns ---------------------------------------------------------------------

int TVirtualTreeColumn::Width() const { return FWidth; }

// Negative widths become 0. The index goes out as -1 minus itself to mark a width set in code:
// column 0 is sent as -1 and column 2 as -3, which keeps column 0 distinct from a user's resize.
void TVirtualTreeColumn::SetWidth(int Value) {
  FWidth = std::max(0, Value);
  FTree->ColumnWidthChanged(-1 - FIndex, FWidth);
}

TVirtualTreeColumn* TVirtualTreeColumns::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw std::out_of_range("List index out of bounds");
  return FItems[static_cast<std::size_t>(Index)].get();
}

// The new column's index is the count before it is added. The returned pointer stays good when
// more columns follow, as the list holds owning pointers and not the columns themselves.
TVirtualTreeColumn* TVirtualTreeColumns::Add() {
  FItems.emplace_back(new TVirtualTreeColumn(FTree, Count()));
  FTree->ColumnsChanged();
  return FItems.back().get();
}

// Adds up the widths before the column: with widths 50, 30 and 20, index 2 gives 80. An index past
// the end gives the full width, 0 or less gives 0.
int TVirtualTreeColumns::LeftOf(int Index) const {
  int x = 0;
  for (int i = 0; i < Index && i < Count(); ++i) x += FItems[static_cast<std::size_t>(i)]->Width();
  return x;
}

// ---- tree --------------------------------------------------------------------------

TVirtualStringTree::TVirtualStringTree(TComponent* AOwner) : TWinControl(AOwner), Header(this), FSerial(++gTreeSerial) {
  FView = new TVirtualTreeView(this);
  FModel = new TVirtualTreeModel(this);
  // The model is made a child of the view, so the two are destroyed together.
  FModel->setParent(FView);
  FView->setModel(FModel);
  SetWidget(FView);
  Font.Size = 10;
}

TVirtualStringTree::~TVirtualStringTree() {
  // The view goes with the control; the nodes' owners hear of each node first.
  FEditNode = nullptr;
  for (PVirtualNode n : FRoot.Children) FreeSubtree(n);
  FRoot.Children.clear();
}

QTreeView* TVirtualStringTree::View() const { return FView; }

// Hands out equal slots of raw memory cut from larger blocks. The caller builds and destroys the
// node in the slot; a returned slot is reused, and the blocks stay until the pool itself goes.
struct TVirtualStringTree::TNodePool {
  std::size_t slot = 0;  // bytes of a slot, a multiple of the alignment
  std::vector<std::unique_ptr<std::byte[]>> blocks;
  std::size_t nextBlockSlots = 64;
  std::vector<void*> free;

  void* Take() {
    if (free.empty()) {
      // Blocks grow to 4,096 slots, so a small tree keeps little room.
      const std::size_t count = nextBlockSlots;
      // Block sizes run 64, 128, 256 and so on, up to 4,096 slots.
      nextBlockSlots = std::min<std::size_t>(nextBlockSlots * 2, 4096);
      blocks.push_back(std::make_unique<std::byte[]>(count * slot));
      std::byte* base = blocks.back().get();
      free.reserve(free.size() + count);
      // Slots are pushed from last to first, so taking from the back yields them in rising address
      // order and nodes made in a row lie side by side.
      for (std::size_t i = count; i-- > 0;) free.push_back(base + i * slot);
      // The whole block is off limits until a slot is taken, so in a sanitizer build touching a
      // freed or unused node is reported at once.
      ASAN_POISON_MEMORY_REGION(base, count * slot);
    }
    void* memory = free.back();
    free.pop_back();
    ASAN_UNPOISON_MEMORY_REGION(memory, slot);
    return memory;
  }
  void Give(void* memory) {
    ASAN_POISON_MEMORY_REGION(memory, slot);
    free.push_back(memory);
  }
};

PVirtualNode TVirtualStringTree::NewNode() {
  // The node and its data block in one slot; the block starts at a boundary
  // any record the data holds may need.
  constexpr std::size_t align = alignof(std::max_align_t);
  // Both sizes are rounded up to the alignment. With an alignment of 16, a node of 100 bytes gives
  // a head of 112, and 20 bytes of data make 132, rounded to a slot of 144.
  const std::size_t head = (sizeof(TVirtualNode) + align - 1) / align * align;
  const std::size_t size = (head + NodeDataSize + align - 1) / align * align;
  if (!FNodePool) {
    FNodePool = std::make_unique<TNodePool>();
    // The first node made fixes the slot size for the life of the pool.
    FNodePool->slot = size;
  }
  // A data size changed after the first node: such nodes have their own.
  const bool pooled = FNodePool->slot == size;
  void* memory = pooled ? FNodePool->Take() : ::operator new(size);
  auto* n = new (memory) TVirtualNode;
  // The origin is noted on the node because FreeSubtree must return the memory the same way it was
  // obtained.
  n->Pooled = pooled;
  if (NodeDataSize) {
    n->Data.Bytes = static_cast<unsigned char*>(memory) + head;
    // The owner's record starts as zero bytes, which OnInitNode can rely on; no constructor is run
    // for it here.
    std::memset(n->Data.Bytes, 0, NodeDataSize);
  }
  ++FTotal;
  return n;
}

// Frees from the leaves up, so a parent's record is still there while OnFreeNode runs for its
// children. Nodes that were never initialised raise no event, as their owner never filled them.
// The caller takes Node itself out of its parent's list.
void TVirtualStringTree::FreeSubtree(PVirtualNode Node) {
  for (PVirtualNode c : Node->Children) FreeSubtree(c);
  Node->Children.clear();
  if (Node->Initialized && OnFreeNode) VclGuarded([&] { OnFreeNode(this, Node); });
  // A freed node leaves the cut list too; otherwise a later paste would move a dangling pointer.
  auto cut = std::find(FCutNodes.begin(), FCutNodes.end(), Node);
  if (cut != FCutNodes.end()) FCutNodes.erase(cut);
  --FTotal;
  // Read before the destructor runs, since the node's fields are gone afterwards.
  const bool pooled = Node->Pooled;
  Node->~TVirtualNode();
  if (pooled) FNodePool->Give(Node);
  else ::operator delete(Node);
}

void TVirtualStringTree::InitNode(PVirtualNode Node) {
  if (!Node || Node->Initialized || Node == &FRoot) return;
  // Set before the event, so a handler that calls GetNodeData on the same node gets its record and
  // does not start the initialisation over.
  Node->Initialized = true;
  // A top-level node is announced with a null parent; the hidden root is not shown to the handler.
  if (OnInitNode) VclGuarded([&] { OnInitNode(this, Node->Parent == &FRoot ? nullptr : Node->Parent, Node); });
}

// Gives null for the root and for nodes made while NodeDataSize was 0. Otherwise the owner's
// initialisation runs first, so the caller sees a filled record.
void* TVirtualStringTree::GetNodeData(PVirtualNode Node) {
  if (!Node || Node == &FRoot || !Node->Data) return nullptr;
  InitNode(Node);
  return Node->Data.get();
}

// Without a handler the text is empty. Copying, painting and the model's data all read cells
// through here.
AnsiString TVirtualStringTree::CellText(PVirtualNode Node, TColumnIndex Column) {
  InitNode(Node);
  AnsiString text;
  if (OnGetText) OnGetText(this, Node, Column, text);
  return text;
}

// Restores the rule that Children[i]->Index is i, starting at the first place that may be wrong.
// After an insert at 2, nodes 0 and 1 are still right and are not touched.
void TVirtualStringTree::Renumber(PVirtualNode Parent, unsigned From) {
  for (unsigned i = From; i < Parent->ChildCount(); ++i) Parent->Children[i]->Index = i;
}

unsigned TVirtualStringTree::RootNodeCount() const { return FRoot.ChildCount(); }

void TVirtualStringTree::SetRootNodeCount(unsigned Value) {
  const unsigned count = FRoot.ChildCount();
  if (Value > count) {
    StructureChanging();
    // The new rows are announced as one range: growing from 3 to 5 reports rows 3 to 4. They are
    // not initialised here, which keeps a large count cheap.
    FModel->BeginInsert(&FRoot, static_cast<int>(count), static_cast<int>(Value - 1));
    FRoot.Children.reserve(Value);
    for (unsigned i = count; i < Value; ++i) {
      PVirtualNode n = NewNode();
      n->Parent = &FRoot;
      n->Index = i;
      FRoot.Children.push_back(n);
    }
    FModel->EndInsert();
  } else {
    while (FRoot.ChildCount() > Value) DeleteNode(FRoot.Children.back());
  }
}

unsigned TVirtualStringTree::TotalCount() const { return FTotal; }

PVirtualNode TVirtualStringTree::InsertNode(PVirtualNode Node, TVTNodeAttachMode Mode) {
  PVirtualNode parent = nullptr;
  unsigned pos = 0;
  if (!Node || Node == &FRoot) {
    parent = &FRoot;
    // With no reference node the place is under the root: the two "first" modes put it at the
    // front, the others at the end.
    pos = (Mode == amInsertBefore || Mode == amAddChildFirst) ? 0 : FRoot.ChildCount();
    if (Mode == amNoWhere) return nullptr;
  } else {
    switch (Mode) {
      // Before a node at Index 2 means place 2, after it place 3; the nodes from there on move
      // down by one.
      case amInsertBefore: parent = Node->Parent; pos = Node->Index; break;
      case amInsertAfter: parent = Node->Parent; pos = Node->Index + 1; break;
      case amAddChildFirst: parent = Node; pos = 0; break;
      case amAddChildLast: parent = Node; pos = Node->ChildCount(); break;
      default: return nullptr;
    }
  }
  StructureChanging();
  PVirtualNode n = NewNode();
  n->Parent = parent;
  FModel->BeginInsert(parent, static_cast<int>(pos), static_cast<int>(pos));
  parent->Children.insert(parent->Children.begin() + pos, n);
  // Must come before EndInsert: the view asks for indexes as soon as the insert ends, and their
  // rows are read from Index.
  Renumber(parent, pos);
  FModel->EndInsert();
  return n;
}

// Climbs the parent links, so a node counts as its own ancestor and the root as everyone's.
bool TVirtualStringTree::IsAncestorOrSelf(PVirtualNode Ancestor, PVirtualNode Node) const {
  for (PVirtualNode n = Node; n; n = n->Parent)
    if (n == Ancestor) return true;
  return false;
}

void TVirtualStringTree::DeleteNode(PVirtualNode Node) {
  if (!Node || Node == &FRoot) return;
  StructureChanging();
  // The edit is cancelled while the node is still in place, since the editor is looked up by the
  // node's index. An edit or focus deeper inside the subtree counts as well.
  if (FEditNode && IsAncestorOrSelf(Node, FEditNode)) CancelEditNode();
  // The focus simply becomes null: OnFocusChanging and OnFocusChanged are not raised, and no
  // neighbour takes it.
  if (FFocusedNode && IsAncestorOrSelf(Node, FFocusedNode)) FFocusedNode = nullptr;
  PVirtualNode parent = Node->Parent;
  const unsigned pos = Node->Index;
  FModel->BeginRemove(parent, static_cast<int>(pos), static_cast<int>(pos));
  parent->Children.erase(parent->Children.begin() + pos);
  Renumber(parent, pos);
  FModel->EndRemove();
  // Freed after the removal has ended, as Qt may still follow pointers in its indexes while the
  // rows are being taken out.
  FreeSubtree(Node);
}

void TVirtualStringTree::Clear() {
  StructureChanging();
  if (FEditNode) CancelEditNode();
  FFocusedNode = nullptr;
  // One reset replaces a removal notice per node, and the nodes are freed inside it, so the view
  // holds no index to them afterwards.
  FModel->BeginColumns();
  for (PVirtualNode n : FRoot.Children) FreeSubtree(n);
  FRoot.Children.clear();
  FModel->EndColumns();
}

void TVirtualStringTree::MoveTo(PVirtualNode Source, PVirtualNode Target, TVTNodeAttachMode Mode) {
  // A node cannot go into its own subtree; that would cut the branch loose from the root and close
  // it into a ring.
  if (!Source || !Target || Source == Target || IsAncestorOrSelf(Source, Target)) return;
  PVirtualNode to = nullptr;
  unsigned dest = 0;
  switch (Mode) {
    case amInsertBefore: to = Target->Parent; dest = Target->Index; break;
    case amInsertAfter: to = Target->Parent; dest = Target->Index + 1; break;
    case amAddChildFirst: to = Target; dest = 0; break;
    case amAddChildLast: to = Target; dest = Target->ChildCount(); break;
    default: return;
  }
  PVirtualNode from = Source->Parent;
  const unsigned row = Source->Index;
  // Before itself and after itself are both its present place: for row 2, destinations 2 and 3
  // change nothing, and Qt refuses such a move.
  if (from == to && (dest == row || dest == row + 1)) return;  // already there
  StructureChanging();
  if (FEditNode) CancelEditNode();
  if (!FModel->BeginMove(from, static_cast<int>(row), to, static_cast<int>(dest))) return;
  from->Children.erase(from->Children.begin() + row);
  // The destination was counted with the node still in the list. Moving row 1 to destination 4
  // under the same parent means inserting at 3 once row 1 is out.
  if (from == to && dest > row) --dest;
  to->Children.insert(to->Children.begin() + dest, Source);
  // The node is relinked, not rebuilt, so its record, flags and children go along and pointers to
  // it stay valid.
  Source->Parent = to;
  Renumber(from, 0);
  if (to != from) Renumber(to, 0);
  FModel->EndMove();
}

// ---- walks --------------------------------------------------------------------------

PVirtualNode TVirtualStringTree::GetFirst() { return Out(FRoot.Children.empty() ? nullptr : FRoot.Children.front()); }

// The last node in walking order is the deepest one along the last children, not the last
// top-level node.
PVirtualNode TVirtualStringTree::GetLast() {
  PVirtualNode n = FRoot.Children.empty() ? nullptr : FRoot.Children.back();
  while (n && !n->Children.empty()) n = n->Children.back();
  return Out(n);
}

// Walks a parent before its children: first child, else the next sibling, else the next sibling of
// the nearest ancestor that has one. Hidden nodes and collapsed branches are included.
PVirtualNode TVirtualStringTree::GetNext(PVirtualNode Node) {
  if (!Node) return nullptr;
  if (!Node->Children.empty()) return Out(Node->Children.front());
  for (PVirtualNode n = Node; n && n != &FRoot; n = n->Parent)
    if (n->Index + 1 < n->Parent->ChildCount()) return Out(n->Parent->Children[n->Index + 1]);
  return nullptr;
}

// The exact reverse of GetNext: a first child steps back to its parent, any other node to the
// deepest last descendant of the sibling before it.
PVirtualNode TVirtualStringTree::GetPrevious(PVirtualNode Node) {
  if (!Node || Node == &FRoot) return nullptr;
  if (Node->Index == 0) return Node->Parent == &FRoot ? nullptr : Out(Node->Parent);
  PVirtualNode n = Node->Parent->Children[Node->Index - 1];
  while (!n->Children.empty()) n = n->Children.back();
  return Out(n);
}

// Null stands for the root, so it yields the first top-level node; GetLastChild reads null the
// same way.
PVirtualNode TVirtualStringTree::GetFirstChild(PVirtualNode Node) {
  PVirtualNode p = Node ? Node : &FRoot;
  return Out(p->Children.empty() ? nullptr : p->Children.front());
}

PVirtualNode TVirtualStringTree::GetLastChild(PVirtualNode Node) {
  PVirtualNode p = Node ? Node : &FRoot;
  return Out(p->Children.empty() ? nullptr : p->Children.back());
}

PVirtualNode TVirtualStringTree::GetNextSibling(PVirtualNode Node) {
  if (!Node || Node == &FRoot || Node->Index + 1 >= Node->Parent->ChildCount()) return nullptr;
  return Out(Node->Parent->Children[Node->Index + 1]);
}

PVirtualNode TVirtualStringTree::GetPreviousSibling(PVirtualNode Node) {
  if (!Node || Node == &FRoot || Node->Index == 0) return nullptr;
  return Out(Node->Parent->Children[Node->Index - 1]);
}

// The node needs its own Visible flag, and each ancestor must be both visible and expanded.
// Whether the row is scrolled into view plays no part.
bool TVirtualStringTree::EffectivelyVisible(PVirtualNode Node) const {
  if (!Node->Visible) return false;
  for (PVirtualNode p = Node->Parent; p && p != &FRoot; p = p->Parent)
    if (!p->Visible || !p->Expanded) return false;
  return true;
}

PVirtualNode TVirtualStringTree::GetFirstVisible() {
  PVirtualNode n = FRoot.Children.empty() ? nullptr : FRoot.Children.front();
  if (n && !n->Visible) return GetNextVisible(n);
  return Out(n);
}

// Enters children only where they can show, so a collapsed or hidden branch is passed over in one
// step. A hidden child that is met becomes the new starting point, and its next sibling is tried.
PVirtualNode TVirtualStringTree::GetNextVisible(PVirtualNode Node) {
  if (!Node) return nullptr;
  PVirtualNode n = Node;
  for (;;) {
    PVirtualNode next = nullptr;
    if (n->Visible && n->Expanded && !n->Children.empty() && EffectivelyVisible(n)) {
      next = n->Children.front();
    } else {
      for (PVirtualNode m = n; m && m != &FRoot; m = m->Parent)
        if (m->Index + 1 < m->Parent->ChildCount()) {
          next = m->Parent->Children[m->Index + 1];
          break;
        }
    }
    if (!next) return nullptr;
    if (EffectivelyVisible(next)) return Out(next);
    n = next;
  }
}

// Steps back through every node, also those inside collapsed branches, and tests each. From below
// a collapsed branch it starts at that branch's deepest last node and climbs until it reaches the
// branch's own row.
PVirtualNode TVirtualStringTree::GetPreviousVisible(PVirtualNode Node) {
  PVirtualNode n = Node;
  while (n) {
    if (n->Index == 0) {
      n = n->Parent == &FRoot ? nullptr : n->Parent;
    } else {
      n = n->Parent->Children[n->Index - 1];
      while (!n->Children.empty()) n = n->Children.back();
    }
    if (n && EffectivelyVisible(n)) return Out(n);
  }
  return nullptr;
}

PVirtualNode TVirtualStringTree::GetLastVisible() {
  PVirtualNode n = FRoot.Children.empty() ? nullptr : FRoot.Children.back();
  while (n && !n->Children.empty()) n = n->Children.back();
  if (n && !EffectivelyVisible(n)) return GetPreviousVisible(n);
  return Out(n);
}

// Top-level nodes are at level 0; null and the root give -1.
int TVirtualStringTree::GetNodeLevel(PVirtualNode Node) const {
  if (!Node || Node == &FRoot) return -1;
  int level = 0;
  for (PVirtualNode p = Node->Parent; p && p != &FRoot; p = p->Parent) ++level;
  return level;
}

PVirtualNode TVirtualStringTree::GetFirstLevel(unsigned Level) {
  for (PVirtualNode n = GetFirst(); n; n = GetNext(n))
    if (static_cast<unsigned>(GetNodeLevel(n)) == Level) return n;
  return nullptr;
}

PVirtualNode TVirtualStringTree::GetNextLevel(PVirtualNode Node, unsigned Level) {
  for (PVirtualNode n = GetNext(Node); n; n = GetNext(n))
    if (static_cast<unsigned>(GetNodeLevel(n)) == Level) return n;
  return nullptr;
}

PVirtualNode TVirtualStringTree::GetPreviousLevel(PVirtualNode Node, unsigned Level) {
  for (PVirtualNode n = GetPrevious(Node); n; n = GetPrevious(n))
    if (static_cast<unsigned>(GetNodeLevel(n)) == Level) return n;
  return nullptr;
}

PVirtualNode TVirtualStringTree::RootChild(unsigned Index) {
  return Index < FRoot.ChildCount() ? Out(FRoot.Children[Index]) : nullptr;
}

// Counts visible rows from the top, so the cost grows with the row's position. A node that cannot
// show gives -1.
int TVirtualStringTree::VisibleRowOf(PVirtualNode Node) {
  if (!Node || !EffectivelyVisible(Node)) return -1;
  int row = 0;
  for (PVirtualNode n = GetFirstVisible(); n && n != Node; n = GetNextVisible(n)) ++row;
  return row;
}

void TVirtualStringTree::SetVisible(PVirtualNode Node, bool Value) {
  if (!Node || Node == &FRoot || Node->Visible == Value) return;
  Node->Visible = Value;
  SyncViewState(Node);
}

void TVirtualStringTree::SetExpanded(PVirtualNode Node, bool Value) {
  if (!Node || Node == &FRoot || Node->Expanded == Value) return;
  Node->Expanded = Value;
  SyncViewState(Node);
}

void TVirtualStringTree::FullExpand() {
  // Setting Expanded does not disturb the walk, as GetNext goes into collapsed branches anyway.
  // Leaves are left as they are.
  for (PVirtualNode n = GetFirst(); n; n = GetNext(n))
    if (!n->Children.empty()) SetExpanded(n, true);
}

void TVirtualStringTree::SyncViewState(PVirtualNode Node) {
  // The view's own signals for these would only echo our state back.
  const QSignalBlocker block(FView);
  // The view finds the row by parent and Index, so Index must be current when this runs.
  FView->setRowHidden(static_cast<int>(Node->Index), FModel->IndexOf(Node->Parent), !Node->Visible);
  FView->setExpanded(FModel->IndexOf(Node), Node->Expanded);
}

void TVirtualStringTree::SyncAllViewState(PVirtualNode Parent) {
  for (PVirtualNode c : Parent->Children) {
    // Meant for a view that has just been reset, where rows are shown and collapsed: just the
    // nodes that differ are pushed. Children of hidden or collapsed nodes are still visited, so
    // their state is right once they show.
    if (!c->Visible || (c->Expanded && !c->Children.empty())) SyncViewState(c);
    if (!c->Children.empty()) SyncAllViewState(c);
  }
}

// ---- focus and selection -----------------------------------------------------------

void TVirtualStringTree::SyncCurrent() {
  if (!FFocusedNode) return;
  FSyncing = true;
  const QModelIndex idx = FModel->IndexOf(FFocusedNode, std::max(0, FFocusedColumn));
  // NoUpdate moves Qt's current index without touching its selection model. A negative focused
  // column is taken as column 0.
  FView->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
  FSyncing = false;
}

void TVirtualStringTree::SetFocusedNode(PVirtualNode Node) { ChangeFocus(Node == &FRoot ? nullptr : Node, FFocusedColumn); }

void TVirtualStringTree::SetFocusedColumn(TColumnIndex Column) { ChangeFocus(FFocusedNode, Column); }

// All checks come before any change: a refusal by OnFocusChanging leaves edit, focus and selection
// as they were. Choosing the cell already focused succeeds without events.
bool TVirtualStringTree::ChangeFocus(PVirtualNode Node, TColumnIndex Column) {
  if (Node == FFocusedNode && Column == FFocusedColumn) return true;
  bool allowed = true;
  if (OnFocusChanging) OnFocusChanging(this, FFocusedNode, Node, FFocusedColumn, Column, allowed);
  if (!allowed) return false;
  // The open edit is committed while the old cell still has the focus, so OnEdited runs before the
  // new cell is set.
  if (FEditNode) EndEditNode();
  // Selection follows the focused node, not the column. Other nodes marked through SetSelected
  // keep their mark.
  if (Node != FFocusedNode) {
    if (FFocusedNode) FFocusedNode->Selected = false;
    if (Node) Node->Selected = true;
  }
  FFocusedColumn = Column;
  InitNode(Node);
  FFocusedNode = Node;
  // The view's current row and its scrolling each lay out every row of the
  // view: they follow once the events run, not for each of thousands of rows
  // added and focused one after the other.
  if (!FViewSyncPending) {
    FViewSyncPending = true;
    // Many focus changes in a row share one pending call, which reads FFocusedNode when it fires,
    // so just the last one is shown. A node deleted meanwhile has already been cleared from that
    // field. Naming the view as context drops the call if the view is destroyed first.
    QTimer::singleShot(0, FView, [this] {
      FViewSyncPending = false;
      SyncCurrent();
      ScrollIntoView(FFocusedNode);
    });
  }
  Invalidate();
  // The owner is told at once, before the view's current index and scroll position catch up.
  if (OnFocusChanged) OnFocusChanged(this, Node, Column);
  return true;
}

void TVirtualStringTree::SetSelected(PVirtualNode Node, bool Value) {
  if (!Node || Node == &FRoot) return;
  InitNode(Node);
  Node->Selected = Value;
  FView->viewport()->update();
}

void TVirtualStringTree::ClearSelection() {
  // Walks the links in the same order as GetNext, so marks on hidden nodes and in collapsed
  // branches go too. The focused node loses its mark but keeps the focus.
  for (PVirtualNode n = FRoot.Children.empty() ? nullptr : FRoot.Children.front(); n;) {
    n->Selected = false;
    if (!n->Children.empty()) {
      n = n->Children.front();
      continue;
    }
    PVirtualNode next = nullptr;
    for (PVirtualNode m = n; m && m != &FRoot; m = m->Parent)
      if (m->Index + 1 < m->Parent->ChildCount()) {
        next = m->Parent->Children[m->Index + 1];
        break;
      }
    n = next;
  }
  FView->viewport()->update();
}

void TVirtualStringTree::ScrollIntoView(PVirtualNode Node) {
  // QTreeView's scrollTo opens collapsed parents of its target, so a node in a closed branch is
  // left alone.
  if (!Node || !EffectivelyVisible(Node)) return;
  FView->scrollTo(FModel->IndexOf(Node, std::max(0, FFocusedColumn)));
}

// The scroll value is taken as a number of rows: 3 rows at a height of 18 give -54.
int TVirtualStringTree::OffsetY() const { return -FView->verticalScrollBar()->value() * FDefaultNodeHeight; }

void TVirtualStringTree::SetDefaultNodeHeight(int Value) {
  if (Value <= 0) return;
  FDefaultNodeHeight = Value;
  FView->doItemsLayout();
}

void TVirtualStringTree::Invalidate() { FView->viewport()->update(); }

int TVirtualStringTree::ColumnAt(int X) const {
  const int c = FView->header()->logicalIndexAt(X);
  // The single section shown by a tree without header columns is not a column of the header, so it
  // gives -1, as does a point past the last section.
  return c < Header.Columns.Count() ? c : -1;
}

PVirtualNode TVirtualStringTree::NodeAt(int Y) const {
  // Every column of a row leads to the same node, so a fixed x of 1 is enough. Below the last row
  // the result is null.
  return TVirtualTreeModel::NodeOf(FView->indexAt(QPoint(1, Y)));
}

TRect TVirtualStringTree::GetDisplayRect(PVirtualNode Node, TColumnIndex Column) {
  if (!Node || Node == &FRoot || !EffectivelyVisible(Node)) return TRect{};
  const QRect r = FView->visualRect(FModel->IndexOf(Node, std::max(0, Column)));
  return r.isValid() ? ToTRect(r) : TRect{};
}

// ---- columns and sort ----------------------------------------------------------------

void TVirtualStringTree::ColumnsChanged() {
  // The reset makes the view read the new column count, but it also loses state. Widths, hidden
  // and expanded rows and the current cell are therefore pushed again after it, in that order.
  FModel->BeginColumns();
  FModel->EndColumns();
  FSyncing = true;
  for (int i = 0; i < Header.Columns.Count(); ++i) FView->header()->resizeSection(i, Header.Columns.Items(i)->Width());
  FSyncing = false;
  SyncAllViewState(&FRoot);
  SyncCurrent();
}

void TVirtualStringTree::ColumnWidthChanged(int Index, int Width) {
  if (Index < 0) {  // set in code: tell the view
    // Undoes the mark made by SetWidth: -3 leads back to column 2.
    const int column = -1 - Index;
    FSyncing = true;
    FView->header()->resizeSection(column, Width);
    FSyncing = false;
    return;
  }
  // A resize by the user is stored straight into the field; going through SetWidth would send it
  // back to the header. A section with no column object is ignored.
  if (Index < Header.Columns.Count()) Header.Columns.Items(Index)->FWidth = Width;
}

void TVirtualStringTree::SortChildren(PVirtualNode Parent, TColumnIndex Column, TSortDirection Direction) {
  if (Parent->Children.size() > 1) {
    auto compare = [&](PVirtualNode a, PVirtualNode b) {
      // Both nodes are initialised first, so the owner compares filled records.
      InitNode(a);
      InitNode(b);
      int r = 0;
      OnCompareNodes(this, a, b, Column, r);
      // Descending order turns the test round instead of reversing the result, so with the stable
      // sort equal nodes keep their order in both directions.
      return Direction == sdAscending ? r < 0 : r > 0;
    };
    std::stable_sort(Parent->Children.begin(), Parent->Children.end(), compare);
    Renumber(Parent, 0);
  }
  // Each level is sorted within its own parent; no node changes parents.
  for (PVirtualNode c : Parent->Children)
    if (!c->Children.empty()) SortChildren(c, Column, Direction);
}

void TVirtualStringTree::SortTree(TColumnIndex Column, TSortDirection Direction) {
  // SortChildren calls OnCompareNodes unchecked, so the handler must be known to exist here.
  if (!OnCompareNodes || FRoot.Children.empty()) return;
  StructureChanging();
  if (FEditNode) CancelEditNode();
  FModel->BeginLayout();
  VclGuarded([&] { SortChildren(&FRoot, Column, Direction); });
  FModel->EndLayout();
  Invalidate();
}

// ---- editing ---------------------------------------------------------------------------

bool TVirtualStringTree::EditNode(PVirtualNode Node, TColumnIndex Column) {
  if (!Node || Node == &FRoot || !(Options & toEditable)) return false;
  // Without header columns any column from 0 up is accepted, and the per-column coEditable check
  // does not apply.
  if (Column < 0 || (Header.Columns.Count() > 0 && Column >= Header.Columns.Count())) return false;
  if (Header.Columns.Count() > 0 && !(Header.Columns.Items(Column)->Options & coEditable)) return false;
  // An edit already open is committed, not cancelled, before the next one begins.
  if (FEditNode) EndEditNode();
  InitNode(Node);
  bool allowed = true;
  if (OnEditing) VclGuarded([&] { OnEditing(this, Node, Column, allowed); });
  if (!allowed) return false;
  const QModelIndex idx = FModel->IndexOf(Node, Column);
  // The focus is set directly here, so the focus events are not raised and the Selected marks stay
  // as they are.
  FFocusedNode = Node;
  FFocusedColumn = Column;
  // The current index is moved at once, not through the delayed call of ChangeFocus, because the
  // editor opens on this cell right below.
  SyncCurrent();
  FView->scrollTo(idx);
  FEditNode = Node;
  FEditColumn = Column;
  FView->edit(idx);
  if (!FView->indexWidget(idx)) {  // the view would not open it (a hidden row)
    FEditNode = nullptr;
    FEditColumn = -1;
    return false;
  }
  FView->indexWidget(idx)->setFocus();
  return true;
}

bool TVirtualStringTree::IsEditing() const { return FEditNode != nullptr; }

// The editor is looked up through the index each time and not stored, so no pointer is left over
// once Qt has deleted it.
QWidget* TVirtualStringTree::EditorWidget() const {
  if (!FEditNode) return nullptr;
  return FView->indexWidget(FModel->IndexOf(FEditNode, FEditColumn));
}

// Changes just the text in the open editor; the owner hears of it when the edit is committed.
// Without an open editor nothing happens.
void TVirtualStringTree::SetEditText(const AnsiString& Text) {
  if (auto* edit = qobject_cast<QLineEdit*>(EditorWidget())) edit->setText(AnsiToQString(Text));
}

void TVirtualStringTree::EndEditNode() {
  QWidget* w = EditorWidget();
  if (!w) return;
  auto* d = FView->itemDelegate();
  // The commit has to come first: it carries the editor's text to setData, while closing clears
  // the edit and raises OnEdited.
  emit d->commitData(w);
  emit d->closeEditor(w, QAbstractItemDelegate::SubmitModelCache);
}

void TVirtualStringTree::CancelEditNode() {
  QWidget* w = EditorWidget();
  if (!w) {
    // With no editor widget there is nothing to close, so the mark is dropped and OnEditCancelled
    // is not raised.
    FEditNode = nullptr;
    return;
  }
  emit FView->itemDelegate()->closeEditor(w, QAbstractItemDelegate::RevertModelCache);
}

// ---- clipboard ---------------------------------------------------------------------------

bool TVirtualStringTree::CopyToClipboard() {
  // The walk gathers the rows in tree order, whatever order they were selected in, and includes
  // selected nodes that are hidden.
  std::vector<PVirtualNode> nodes;
  for (PVirtualNode n = GetFirst(); n; n = GetNext(n))
    if (n->Selected) nodes.push_back(n);
  if (nodes.empty()) return false;
  TTreeClipboard clip;
  clip.Pid = static_cast<long>(getpid());
  clip.Serial = FSerial;
  clip.Cut = FCutPending;
  const int columns = std::max(1, Header.Columns.Count());
  // Titles travel with the rows so that a paste can fit them to other columns. A tree without
  // header columns sends one column with an empty title.
  for (int c = 0; c < columns; ++c)
    clip.Columns.push_back(c < Header.Columns.Count() ? Header.Columns.Items(c)->Text : AnsiString());
  for (PVirtualNode n : nodes) {
    std::vector<AnsiString> row;
    for (int c = 0; c < columns; ++c) row.push_back(CellText(n, c));
    if (OnCopyRowCells) VclGuarded([&] { OnCopyRowCells(this, n, row); });
    clip.Rows.push_back(std::move(row));
  }
  // A plain copy empties the list, so an earlier cut can no longer be pasted as a move.
  FCutNodes = FCutPending ? nodes : std::vector<PVirtualNode>();
  const std::string data = WriteTreeClipboard(clip);
  return UiServices().SetClipboardData(kClipboardFormat, data);
}

// Nothing leaves the tree here: the nodes are just noted, and a paste into this tree moves them.
// The flag is set for the length of the copy alone.
bool TVirtualStringTree::CutToClipboard() {
  FCutPending = true;
  const bool done = CopyToClipboard();
  FCutPending = false;
  return done;
}

bool TVirtualStringTree::CanPasteFromClipboard(bool ownOnly) const {
  std::string data;
  TTreeClipboard clip;
  // The header is enough to answer, so the rows are not read. Pid and Serial are compared only
  // after the read has succeeded; ownOnly narrows the answer to rows from this very tree.
  return UiServices().GetClipboardData(kClipboardFormat, data) && ReadTreeClipboardHeader(data, clip) &&
         clip.Pid == static_cast<long>(getpid()) && (!ownOnly || clip.Serial == FSerial);
}

bool TVirtualStringTree::PasteFromClipboard() {
  std::string data;
  if (!UiServices().GetClipboardData(kClipboardFormat, data)) return false;
  // Rows of another process are not taken: its trees' serials mean nothing
  // here, and another copy of the program may be of another version.
  TTreeClipboard clip;
  if (!ReadTreeClipboard(data, clip) || clip.Pid != static_cast<long>(getpid())) return false;
  // Pasted rows go before the focused node, or to the end of the top level when nothing is
  // focused.
  PVirtualNode target = FFocusedNode;
  // Only a cut made in this tree moves nodes. Rows cut in another tree of the process are inserted
  // as new ones below, and their source nodes are left alone.
  if (clip.Cut && clip.Serial == FSerial) {
    // A cut moves its own nodes, records and all; a node deleted since is gone.
    std::vector<PVirtualNode> nodes = FCutNodes;
    // The list is used up by the first paste; pasting the same cut again finds it empty and
    // returns false.
    FCutNodes.clear();
    if (nodes.empty()) return false;
    for (PVirtualNode n : nodes) {
      // Each node goes directly before the same target, so the order holds: A and B before T give
      // A, B, T. A cut node that is the target or contains it stays where it is.
      if (target && target != n && !IsAncestorOrSelf(n, target)) MoveTo(n, target, amInsertBefore);
      else if (!target) MoveTo(n, FRoot.Children.back(), amInsertAfter);
    }
    Invalidate();
    return true;
  }
  std::vector<AnsiString> columns;
  for (int c = 0; c < std::max(1, Header.Columns.Count()); ++c)
    columns.push_back(c < Header.Columns.Count() ? Header.Columns.Items(c)->Text : AnsiString());
  // A negative main column is taken as column 0.
  const int main = std::max(0, Header.MainColumn);
  for (const auto& copied : clip.Rows) {
    // The copied titles are passed along with this tree's own, so the cells come back laid out for
    // the columns here.
    std::vector<AnsiString> row = CellsForColumns(clip.Columns, copied, columns);
    PVirtualNode n = InsertNode(target, target ? amInsertBefore : amAddChildLast);
    // The node is initialised before any text is handed over, so the owner has a filled record to
    // write into.
    InitNode(n);
    if (OnPasteRow) {
      VclGuarded([&] { OnPasteRow(this, n, row); });
      // OnPasteRow takes the whole row and replaces the fallback below, which hands on just the
      // main column's text through OnNewText.
      continue;
    }
    const AnsiString text = main < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(main)] : AnsiString();
    if (OnNewText) VclGuarded([&] { OnNewText(this, n, main, text); });
  }
  Invalidate();
  return true;
}
