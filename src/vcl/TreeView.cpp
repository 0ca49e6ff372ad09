/*
 * Keeps a tree of nodes beside a QTreeWidget and drives the widget from it: a node owns its text,
 * children and selection mark, and its Qt item mirrors them. Mouse and keyboard events enter
 * through the widget subclass, are turned into VCL buttons, keys and shift states, and reach the
 * view's MouseDown and KeyDown, which change the selection list and then push it to the widget.
 * The node lists are the authority on order; a change of shape marks the flat display order stale,
 * and the next look-up by index rebuilds it. FSyncing marks the stretches where the view itself
 * changes the widget, so that expand and collapse signals raised then reach no handler.
 */
#include "vcl/TreeView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>

#include "sys/SysUtils.h"
#include "vcl/ImgList.h"
#include "vcl/Menus.h"
#include "vcl/QtText.h"

// Letters and digits pass unchanged because Qt's codes for them are the same upper-case ASCII
// values Windows uses. The function keys are consecutive in both sets, so Qt::Key_F5 becomes VK_F1
// + 4, which is VK_F5. A key outside the table gives 0, which callers must tell apart from a key
// that a handler has used up.
WORD QtKeyToVirtualKey(int QtKey) {
  if ((QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z) || (QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9))
    return static_cast<WORD>(QtKey);
  if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F12) return static_cast<WORD>(VK_F1 + (QtKey - Qt::Key_F1));
  switch (QtKey) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Menu: return VK_APPS;
    default: return 0;
  }
}

TShiftState ShiftOfQtModifiers(int Modifiers) {
  TShiftState s = 0;
  if (Modifiers & Qt::ShiftModifier) s |= ssShift;
  if (Modifiers & Qt::AltModifier) s |= ssAlt;
  if (Modifiers & Qt::ControlModifier) s |= ssCtrl;
  return s;
}

namespace {
TShiftState ShiftOf(Qt::KeyboardModifiers m) {
  TShiftState s = 0;
  if (m & Qt::ShiftModifier) s |= ssShift;
  if (m & Qt::AltModifier) s |= ssAlt;
  if (m & Qt::ControlModifier) s |= ssCtrl;
  return s;
}
}  // namespace

// ---- widget ---------------------------------------------------------------------

class TCustomTreeView::TTreeWidget : public QTreeWidget {
 public:
  explicit TTreeWidget(TCustomTreeView* view) : FView(view) {}
  bool Editing() const { return state() == QAbstractItemView::EditingState; }
  QModelIndex IndexOf(QTreeWidgetItem* item) const { return indexFromItem(item, 0); }

 protected:
  // Buttons other than right and middle count as left. The position is in viewport coordinates,
  // which is what GetNodeAt and the popup's mapping in MouseDown expect.
  void mousePressEvent(QMouseEvent* e) override {
    const QPoint p = e->position().toPoint();
    TMouseButton b = e->button() == Qt::RightButton ? mbRight : e->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
    // Qt handles the expand arrow; the selection is the view's.
    QTreeWidget::mousePressEvent(e);
    VclGuarded([&] { FView->MouseDown(b, ShiftOf(e->modifiers()), p.x(), p.y()); });
  }
  // A platform that turns the Menu key into a context-menu event itself.
  void contextMenuEvent(QContextMenuEvent* e) override {
    // A context menu asked for by the mouse is left alone here: the right press has already gone
    // through MouseDown, which opens the popup, and taking this event too would open it twice.
    if (e->reason() != QContextMenuEvent::Keyboard) {
      e->ignore();
      return;
    }
    e->accept();
    VclGuarded([&] { FView->PopupAtSelection(); });
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    QTreeWidget::mouseDoubleClickEvent(e);
    if (FView->OnDblClick) VclGuarded([this] { FView->OnDblClick(FView); });
  }
  void keyPressEvent(QKeyEvent* e) override {
    // The keyboard's way to the popup (the Menu key, Shift+F10) opens it as
    // a right click on the selected node does.
    if (KeyOpensPopup(QtKeyToVirtualKey(e->key()), ShiftOf(e->modifiers()))) {
      e->accept();
      VclGuarded([&] { FView->PopupAtSelection(); });
      return;
    }
    const WORD vk = QtKeyToVirtualKey(e->key());
    // Starts as the untouched key, so that it still reads as unhandled if the guarded call ends
    // before assigning it.
    WORD left = vk;
    VclGuarded([&] { left = FView->KeyDown(vk, ShiftOf(e->modifiers())); });
    // The test of vk matters: plus, minus and asterisk translate to 0, and KeyDown returns 0 for
    // them as well. Without it they would pass for handled and never reach Qt's expand and
    // collapse below.
    if (vk != 0 && left == 0) {
      e->accept();
      return;
    }
    // Opening and closing branches is left to Qt. The moving keys in the default case are not
    // passed to it, since KeyDown has already moved the selection and Qt would move its current
    // item a second time.
    switch (e->key()) {
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Asterisk:
      case Qt::Key_Plus:
      case Qt::Key_Minus:
        QTreeWidget::keyPressEvent(e);
        return;
      default:
        // Unused keys go on to the parents (F1 becomes a help request there).
        if (left == VK_UP || left == VK_DOWN || left == VK_HOME || left == VK_END || left == VK_PRIOR ||
            left == VK_NEXT || left == VK_F2) {
          e->accept();
          return;
        }
        e->ignore();
        return;
    }
  }

 private:
  TCustomTreeView* FView;
};

// Hands the edited text to OnEdited, which may change it, before the node takes it.
class TCustomTreeView::TTreeDelegate : public QStyledItemDelegate {
 public:
  TTreeDelegate(TCustomTreeView* view, QObject* parent) : QStyledItemDelegate(parent), FView(view) {}
  // Called by Qt when an edit is committed. The model argument goes unused: the text is stored
  // through the node's SetText, which writes the item as well, so that node and widget hold the
  // same text.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    auto* line = qobject_cast<QLineEdit*>(editor);
    TTreeNode* node = FView->NodeOf(FView->TreeWidget()->itemFromIndex(index));
    if (!line || !node) return;
    // As typed: a letter without an 8-bit form is kept for the check to name.
    AnsiString text = QStringToKeptAnsi(line->text());
    if (FView->OnEdited) {
      // The former value is put back rather than false, so that a hand-over nested in another one
      // does not clear the mark while the outer one is still running.
      const bool outer = FView->FHandingName;
      FView->FHandingName = true;
      VclGuarded([&] { FView->OnEdited(FView, node, text); });
      FView->FHandingName = outer;
    }
    node->SetText(text);
  }

 private:
  TCustomTreeView* FView;
};

// ---- nodes ------------------------------------------------------------------------

namespace {
// The widget's item points back at its node: a node then costs no data entry
// of its own to build (a variant stored, copied and freed with every node),
// and the way back from the widget is a cast.
class TNodeItem : public QTreeWidgetItem {
 public:
  // Marks the items made here. NodeOf casts an item to TNodeItem on the strength of this value
  // alone, so no other item class in the tree may use it.
  static constexpr int kType = QTreeWidgetItem::UserType + 1;
  explicit TNodeItem(TTreeNode* node) : QTreeWidgetItem(kType), Node(node) {}
  TTreeNode* const Node;
};
}  // namespace

// The item is created outside the widget; AddChildObject hangs it into the tree. A node and its
// item live side by side, but the destructor does not delete the item: Delete and Clear do that,
// each in its own order.
TTreeNode::TTreeNode(TTreeNodes* owner, TTreeNode* parent) : FOwner(owner), FParent(parent) {
  FItem = new TNodeItem(this);
}

TTreeNode::~TTreeNode() = default;

// Returns the live list that holds this node, chosen by FParent at the moment of the call.
// Changing FParent therefore changes the answer, so a node must be taken out of its old list
// before that.
std::vector<TTreeNode*>& TTreeNode::Siblings() const { return FParent ? FParent->FChildren : FOwner->FRoots; }

void TTreeNode::SetText(const AnsiString& Value) {
  FText = Value;
  FItem->setText(0, AnsiToQString(Value));
}

void TTreeNode::SetImageIndex(int Value) {
  FImageIndex = Value;
  FOwner->FOwner->UpdateIcon(this);
}

// Tries the remembered place first and searches only if another node stands there. If the first of
// four siblings is deleted, the last still remembers 3; the list now has three entries, so the
// search runs and stores 2. The node must be in its sibling list.
int TTreeNode::Index() const {
  const auto& s = Siblings();
  const auto at = static_cast<size_t>(FSiblingIndex);
  if (at < s.size() && s[at] == this) return FSiblingIndex;
  FSiblingIndex = static_cast<int>(std::find(s.begin(), s.end(), this) - s.begin());
  return FSiblingIndex;
}

TTreeNode* TTreeNode::Item(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FChildren[static_cast<size_t>(Index)];
}

TTreeNode* TTreeNode::GetNextSibling() const {
  const auto& s = Siblings();
  const int i = Index() + 1;
  return i < static_cast<int>(s.size()) ? s[static_cast<size_t>(i)] : nullptr;
}

// Order() writes FOrderIndex into the nodes as it rebuilds, so it must run before the field is
// read.
int TTreeNode::AbsoluteIndex() const {
  FOwner->Order();
  return FOrderIndex;
}

bool TTreeNode::Expanded() const { return FItem->isExpanded(); }

// Goes through the widget, whose signals lead to OnExpanding and OnCollapsed as a user's click on
// the arrow would.
void TTreeNode::SetExpanded(bool Value) { FItem->setExpanded(Value); }

bool TTreeNode::Enabled() const { return FItem->flags().testFlag(Qt::ItemIsEnabled); }

void TTreeNode::SetEnabled(bool Value) { FItem->setFlags(FItem->flags().setFlag(Qt::ItemIsEnabled, Value)); }

bool TTreeNode::Selected() const { return FInSelection; }

// Does nothing for a null destination, for the node itself, or for a destination inside its own
// subtree, which the walk up the parents finds; such a move would cut the branch off from the
// roots as a ring.
void TTreeNode::MoveTo(TTreeNode* Destination, TNodeAttachMode Mode) {
  if (!Destination || Destination == this) return;
  for (TTreeNode* p = Destination; p; p = p->FParent)
    if (p == this) return;
  // Read before the item leaves the widget, because the expanded state is kept by the view and is
  // lost when the item is taken out.
  const bool expanded = Expanded();
  // Out of the old place.
  auto& old = Siblings();
  old.erase(std::find(old.begin(), old.end(), this));
  if (FParent)
    FParent->FItem->removeChild(FItem);
  else if (QTreeWidget* w = FOwner->FOwner->TreeWidget())
    w->takeTopLevelItem(w->indexOfTopLevelItem(FItem));
  // Into the new one.
  FParent = Mode == naAddChild ? Destination : Destination->FParent;
  // FParent is already the new one, so this is the destination's list, which may be the same list
  // as before.
  auto& now = Siblings();
  // The place is looked up after the removal, so a move within one parent needs no correction.
  // Moving A in front of C in A, B, C, D leaves B, C, D first; C is then at 1, and inserting there
  // gives B, A, C, D.
  const int at = Mode == naAddChild ? static_cast<int>(now.size()) : Destination->Index();
  now.insert(now.begin() + at, this);
  if (FParent)
    FParent->FItem->insertChild(at, FItem);
  else if (QTreeWidget* w = FOwner->FOwner->TreeWidget())
    w->insertTopLevelItem(at, FItem);
  FItem->setExpanded(expanded);
  FOwner->ShapeChanged();
  // Taking the item out of the widget dropped its highlight, while the view's list still holds the
  // node; the widget is brought back into line.
  FOwner->FOwner->SyncSelection();
}

// Each child removes itself from FChildren, so taking the front one until the list is empty visits
// them all. The node is gone on return, and callers must drop their pointers to it.
void TTreeNode::Delete() {
  while (!FChildren.empty()) FChildren.front()->Delete();
  TCustomTreeView* view = FOwner->FOwner;
  // Told while the node is still in its place, so that OnDeletion can read its text, parent and
  // index, and the selection lets go of it before it is freed.
  view->NodeDeleting(this);
  auto& s = Siblings();
  s.erase(s.begin() + Index());
  FOwner->ShapeChanged();
  // A QTreeWidgetItem detaches itself from its parent or tree when deleted, so no separate removal
  // is needed.
  delete FItem;
  delete this;
}

// The sort is stable: children whose texts compare equal keep their order. Deeper levels are not
// sorted.
void TTreeNode::AlphaSort() {
  std::stable_sort(FChildren.begin(), FChildren.end(),
                   [](TTreeNode* a, TTreeNode* b) { return AnsiCompareText(a->FText, b->FText) < 0; });
  SyncChildrenOrder();
}

void TTreeNode::SyncChildrenOrder() {
  // Detaching an item makes the view forget that it was open, so the states are noted first and
  // put back as each item returns.
  std::vector<bool> expanded;
  for (TTreeNode* c : FChildren) expanded.push_back(c->Expanded());
  // The taken items now belong to the caller, but the list can be ignored: every one of them is
  // still held by its node and is added again below.
  const QList<QTreeWidgetItem*> taken = FItem->takeChildren();
  (void)taken;
  for (size_t i = 0; i < FChildren.size(); ++i) {
    FItem->addChild(FChildren[i]->FItem);
    FChildren[i]->FItem->setExpanded(expanded[i]);
  }
  FOwner->ShapeChanged();
  FOwner->FOwner->SyncSelection();
}

// Opens the editor and returns without waiting for the text, which arrives later through the
// delegate's setModelData. ReadOnly or a refusal by OnEditing leaves the node as it is.
void TTreeNode::EditText() {
  TCustomTreeView* view = FOwner->FOwner;
  if (view->ReadOnly) return;
  bool allow = true;
  if (view->OnEditing) view->OnEditing(view, this, allow);
  if (!allow) return;
  // Qt opens an editor only on an item flagged editable. The flag is set just for this call and
  // taken off again once the editor is open.
  FItem->setFlags(FItem->flags() | Qt::ItemIsEditable);
  view->TreeWidget()->editItem(FItem, 0);
  // The view would reload the open editor on hearing of the change, and the
  // reload drops the selected name: typing must replace it, as in Explorer.
  const QSignalBlocker quiet(view->TreeWidget()->model());
  FItem->setFlags(FItem->flags() & ~Qt::ItemIsEditable);
}

// Frees no nodes; the view's destructor calls Clear first.
TTreeNodes::~TTreeNodes() = default;

// Also refreshes the remembered places in the nodes. Roots A and B, with A1 and A2 under A, come
// out as A 0, A1 1, A2 2, B 3, whether or not A is expanded. The reference is good until the next
// rebuild, so a caller must not change the tree while walking it.
const std::vector<TTreeNode*>& TTreeNodes::Order() const {
  if (FOrderValid) return FOrder;
  FOrder.clear();
  // Depth first without recursion: each node, then its children in order.
  std::vector<std::pair<const std::vector<TTreeNode*>*, size_t>> stack{{&FRoots, 0}};
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    if (next == list->size()) {
      stack.pop_back();
      continue;
    }
    TTreeNode* node = (*list)[next];
    // The counter moves on before the children are pushed. `next` and `list` refer into the stack,
    // and emplace_back may move its storage, so neither may be touched after it.
    node->FSiblingIndex = static_cast<int>(next++);
    node->FOrderIndex = static_cast<int>(FOrder.size());
    FOrder.push_back(node);
    if (!node->FChildren.empty()) stack.emplace_back(&node->FChildren, 0);
  }
  FOrderValid = true;
  return FOrder;
}

int TTreeNodes::Count() const { return static_cast<int>(Order().size()); }

TTreeNode* TTreeNodes::Item(int AbsoluteIndex) const {
  const auto& order = Order();
  if (AbsoluteIndex < 0 || AbsoluteIndex >= static_cast<int>(order.size())) return nullptr;
  return order[static_cast<size_t>(AbsoluteIndex)];
}

TTreeNode* TTreeNodes::Root(int Index) const {
  if (Index < 0 || Index >= RootCount()) return nullptr;
  return FRoots[static_cast<size_t>(Index)];
}

// The text is set while the item is still detached, so no view has to be told of it. The icon
// comes after attaching; UpdateIcon returns early when there is nothing to show.
TTreeNode* TTreeNodes::AddChildObject(TTreeNode* Parent, const AnsiString& Text, void* Data) {
  auto* node = new TTreeNode(this, Parent);
  node->Data = Data;
  node->SetText(Text);
  auto& siblings = Parent ? Parent->FChildren : FRoots;
  node->FSiblingIndex = static_cast<int>(siblings.size());
  siblings.push_back(node);
  if (Parent)
    Parent->FItem->addChild(node->FItem);
  else if (QTreeWidget* w = FOwner->TreeWidget())
    w->addTopLevelItem(node->FItem);
  ShapeChanged();
  FOwner->UpdateIcon(node);
  return node;
}

void TTreeNodes::Clear() {
  // Each node is told to OnDeletion, children first, as Delete does; the Qt
  // items then go in one sweep, which is much cheaper than one by one.
  std::function<void(TTreeNode*)> release = [&](TTreeNode* n) {
    // Only tells and deselects; nothing is freed in this pass, so OnDeletion sees the whole tree
    // still standing for every node.
    for (TTreeNode* c : n->FChildren) release(c);
    FOwner->NodeDeleting(n);
  };
  for (TTreeNode* r : FRoots) release(r);
  std::function<void(TTreeNode*)> free = [&](TTreeNode* n) {
    for (TTreeNode* c : n->FChildren) free(c);
    delete n;
  };
  // The roots are moved aside before the widget is emptied, so that anything looking at the node
  // lists meanwhile finds an empty tree instead of nodes about to go.
  std::vector<TTreeNode*> roots;
  roots.swap(FRoots);
  ShapeChanged();
  // An invalid order would be rebuilt before use anyway; clearing it leaves no pointers to freed
  // nodes behind.
  FOrder.clear();
  // Both ways free all the items, since deleting a root item deletes those below it. The nodes
  // come last, and their destructor does not touch the items.
  if (QTreeWidget* w = FOwner->TreeWidget())
    w->clear();
  else
    for (TTreeNode* r : roots) delete r->FItem;
  for (TTreeNode* r : roots) free(r);
}

// Calls nest, and only the outermost pair switches painting: after two BeginUpdate calls, one
// EndUpdate leaves it off and the second turns it on.
void TTreeNodes::BeginUpdate() {
  if (FUpdateCount++ == 0)
    if (QTreeWidget* w = FOwner->TreeWidget()) w->setUpdatesEnabled(false);
}

void TTreeNodes::EndUpdate() {
  // A surplus call is ignored; a count below zero would make the next BeginUpdate miss its step
  // from 0 and leave painting on.
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0)
    if (QTreeWidget* w = FOwner->TreeWidget()) w->setUpdatesEnabled(true);
}

// ---- view -------------------------------------------------------------------------

TCustomTreeView::TCustomTreeView(TComponent* AOwner) : TWinControl(AOwner) {
  auto* w = new TTreeWidget(this);
  w->setHeaderHidden(true);
  w->setColumnCount(1);
  // Keeps Qt from selecting by itself on clicks and keys. The view writes to the selection model
  // directly, which this mode does not prevent.
  w->setSelectionMode(QAbstractItemView::NoSelection);
  w->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The widget is made the delegate's parent because setItemDelegate does not take ownership.
  w->setItemDelegate(new TTreeDelegate(this, w));
  SetWidget(w);
  FItems = new TTreeNodes(this);
  // Qt sends this after the branch has opened, so a refusal by OnExpanding has to close it again.
  // FSyncing is set around that, or the closing would be reported to OnCollapsed for a branch that
  // OnExpanded was never told about.
  QObject::connect(w, &QTreeWidget::itemExpanded, w, [this](QTreeWidgetItem* item) {
    TTreeNode* node = NodeOf(item);
    if (!node || FSyncing) return;
    bool allow = true;
    if (OnExpanding) VclGuarded([&] { OnExpanding(this, node, allow); });
    if (!allow) {
      FSyncing = true;
      item->setExpanded(false);
      FSyncing = false;
      return;
    }
    if (OnExpanded) VclGuarded([&] { OnExpanded(this, node); });
  });
  QObject::connect(w, &QTreeWidget::itemCollapsed, w, [this](QTreeWidgetItem* item) {
    TTreeNode* node = NodeOf(item);
    if (node && !FSyncing && OnCollapsed) VclGuarded([&] { OnCollapsed(this, node); });
  });
}

TCustomTreeView::~TCustomTreeView() {
  // Nodes go while the owner's handlers can still see them.
  FItems->Clear();
  delete FItems;
}

QTreeWidget* TCustomTreeView::TreeWidget() const { return static_cast<QTreeWidget*>(Widget()); }

// Null for a null item or one of another type, so results of itemAt, itemAbove and the like can be
// passed in unchecked.
TTreeNode* TCustomTreeView::NodeOf(QTreeWidgetItem* Item) const {
  if (!Item) return nullptr;
  return Item->type() == TNodeItem::kType ? static_cast<TNodeItem*>(Item)->Node : nullptr;
}

void TCustomTreeView::UpdateIcon(TTreeNode* Node) {
  // A node that shows no icon and is to show none has nothing to change
  // (a new node, before its image is set); asking the item for its icon
  // costs more than remembering it, and an attached item tells its view.
  TCustomImageList* images = Images();
  if (!images && !Node->FHasIcon) return;
  const QIcon icon = images ? images->GetIcon(Node->FImageIndex) : QIcon();
  if (icon.isNull() && !Node->FHasIcon) return;
  // Remembered so that taking the image list away still clears the picture: with no list but
  // FHasIcon true, the early returns are passed and an empty icon is set.
  Node->FHasIcon = !icon.isNull();
  Node->FItem->setIcon(0, icon);
}

// The weak pointer follows the list's lifetime: once it expires, Images() answers null, and the
// raw pointer is not used again.
void TCustomTreeView::SetImages(TCustomImageList* Value) {
  FImages = Value;
  FImagesLife = Value ? Value->Life() : std::weak_ptr<const bool>();
  for (TTreeNode* node : FItems->Order()) UpdateIcon(node);
}

// The old marks are cleared before the new ones are set, so a node in both lists ends up marked.
// The widget is not touched; callers set FSelected where needed and then call SyncSelection.
void TCustomTreeView::SetSelections(std::vector<TTreeNode*> Nodes) {
  for (TTreeNode* n : FSelections) n->FInSelection = false;
  ++FSelectionGeneration;
  FSelections = std::move(Nodes);
  for (TTreeNode* n : FSelections) n->FInSelection = true;
}

void TCustomTreeView::ShowCurrent() {
  QTreeWidget* w = TreeWidget();
  // NoUpdate moves the widget's current item without altering what is highlighted, which matters
  // when several nodes are selected.
  if (w && FSelected) w->setCurrentItem(FSelected->FItem, 0, QItemSelectionModel::NoUpdate);
}

// Selecting item by item makes the widget merge each one into all the others
// and tell the view each time; the whole list goes over as one selection.
void TCustomTreeView::SyncSelection() {
  auto* w = static_cast<TTreeWidget*>(TreeWidget());
  if (!w || !w->selectionModel()) return;
  FSyncing = true;
  QItemSelection all;
  all.reserve(static_cast<qsizetype>(FSelections.size()));
  for (TTreeNode* n : FSelections) {
    const QModelIndex at = w->IndexOf(n->FItem);
    // A node whose item is not in the widget has no valid index and is left out of the highlight,
    // though it stays in the list.
    if (at.isValid()) all.append(QItemSelectionRange(at));
  }
  w->selectionModel()->select(all, QItemSelectionModel::ClearAndSelect);
  ShowCurrent();
  FSyncing = false;
}

void TCustomTreeView::ShowSelected(TTreeNode* Node, bool Value) {
  if (!TreeWidget()) return;
  FSyncing = true;
  Node->FItem->setSelected(Value);
  ShowCurrent();
  FSyncing = false;
}

// OnDeletion runs first, with the selection still intact. If the node was the focused one, the
// last remaining entry takes over: with A, B, C selected and C deleted, B becomes FSelected. When
// none is left, OnChange receives null.
void TCustomTreeView::NodeDeleting(TTreeNode* Node) {
  if (OnDeletion) OnDeletion(this, Node);
  if (Node->FInSelection) {
    Node->FInSelection = false;
    ++FSelectionGeneration;
    FSelections.erase(std::find(FSelections.begin(), FSelections.end(), Node));
  }
  if (FSelected == Node) {
    FSelected = FSelections.empty() ? nullptr : FSelections.back();
    if (OnChange) OnChange(this, FSelected);
  }
}

void TCustomTreeView::SetSelected(TTreeNode* Node) { Select(Node, 0); }

void TCustomTreeView::SetMultiSelect(bool Value) {
  FMultiSelect = Value;
  if (!Value && FSelections.size() > 1) {
    // One copy of FSelected, or an empty list if it is null. The focused node stays the same, so
    // OnChange is not fired.
    SetSelections(std::vector<TTreeNode*>(FSelected ? 1 : 0, FSelected));
    SyncSelection();
  }
}

TTreeNode* TCustomTreeView::Selections(int Index) const {
  if (Index < 0 || Index >= SelectionCount()) return nullptr;
  return FSelections[static_cast<size_t>(Index)];
}

// Decides between four outcomes: take out, extend, add or replace. Without FMultiSelect the shift
// state has no effect and the node replaces the selection. A null node clears it, even with Ctrl.
void TCustomTreeView::Select(TTreeNode* Node, TShiftState Shift) {
  const bool adding = FMultiSelect && (Shift & ssCtrl);
  const bool extending = FMultiSelect && (Shift & ssShift) && (MultiSelectStyle & msShiftSelect) && FSelected && Node;
  // Ctrl on a selected node takes it out of the selection.
  if (adding && Node && Node->Selected() && FSelections.size() > 1) {
    Deselect(Node);
    return;
  }
  // Ctrl wins when both keys are held: the node is added by itself and no range is taken.
  if (extending && !adding) {
    SelectRange(FSelected, Node);
    return;
  }
  // Choosing the sole selected node again fires no events. With several selected, choosing the
  // focused one goes on and reduces the selection to it, without asking OnChanging because the
  // focus does not move.
  if (!adding && Node == FSelected && FSelections.size() <= 1) return;
  if (Node != FSelected) {
    bool allow = true;
    if (OnChanging) OnChanging(this, Node, allow);
    if (!allow) return;
  }
  if (adding && Node) {
    // A Ctrl-click adds one node: only that one is shown anew, so that a
    // selection made click by click costs the same for each click.
    if (MultiSelectStyle & msSiblingOnly)
      for (TTreeNode* n : FSelections)
        if (n->Parent() != Node->Parent()) n->FInSelection = false;
    // With msSiblingOnly, the loop above has just unmarked nodes of other parents. If A1 and A2
    // are selected and B1 is Ctrl-clicked, both are dropped here and B1 is left alone in the list.
    const auto kept =
        std::remove_if(FSelections.begin(), FSelections.end(), [](TTreeNode* n) { return !n->FInSelection; });
    const bool dropped = kept != FSelections.end();
    if (dropped) {
      FSelections.erase(kept, FSelections.end());
      ++FSelectionGeneration;
    }
    // Appending leaves the generation as it is: a reader that has seen the first entries can go on
    // from there. Dropping entries above did raise it.
    if (!Node->FInSelection) {
      Node->FInSelection = true;
      FSelections.push_back(Node);
    }
    FSelected = Node;
    if (dropped)
      SyncSelection();
    else
      ShowSelected(Node, true);
  } else {
    SetSelections(std::vector<TTreeNode*>(Node ? 1 : 0, Node));
    FSelected = Node;
    SyncSelection();
  }
  if (OnChange) OnChange(this, Node);
}

void TCustomTreeView::SelectRange(TTreeNode* Anchor, TTreeNode* Node) {
  QTreeWidget* w = TreeWidget();
  if (!w) return;
  bool allow = true;
  if (Node != FSelected && OnChanging) OnChanging(this, Node, allow);
  if (!allow) return;
  // The rows between the two in display order (the visible ones only).
  const bool down = Anchor->AbsoluteIndex() < Node->AbsoluteIndex();
  std::vector<TTreeNode*> range;
  // Ends at Node, or when the rows run out because Node lies in a closed branch. If both ends are
  // the same node, the range is that one row.
  for (QTreeWidgetItem* i = Anchor->FItem; i; i = down ? w->itemBelow(i) : w->itemAbove(i)) {
    TTreeNode* n = NodeOf(i);
    if (n && (!(MultiSelectStyle & msSiblingOnly) || n->Parent() == Node->Parent())) range.push_back(n);
    if (i == Node->FItem) break;
  }
  SetSelections(std::move(range));
  // Covers a Node the walk did not meet: it must be in the list, since it becomes FSelected next.
  if (!Node->FInSelection) {
    Node->FInSelection = true;
    FSelections.push_back(Node);
  }
  FSelected = Node;
  SyncSelection();
  if (OnChange) OnChange(this, Node);
}

// Does not ask OnChanging. Removing the focused node hands the focus to the last remaining entry,
// and OnChange is told; removing another node changes the list silently.
void TCustomTreeView::Deselect(TTreeNode* Node) {
  if (!Node || !Node->FInSelection) return;
  Node->FInSelection = false;
  ++FSelectionGeneration;
  FSelections.erase(std::find(FSelections.begin(), FSelections.end(), Node));
  if (FSelected == Node) {
    FSelected = FSelections.empty() ? nullptr : FSelections.back();
    if (OnChange) OnChange(this, FSelected);
  }
  ShowSelected(Node, false);
}

bool TCustomTreeView::IsEditing() const {
  auto* w = static_cast<TTreeWidget*>(TreeWidget());
  return w && w->Editing();
}

void TCustomTreeView::CommitPendingEdit() {
  QTreeWidget* w = TreeWidget();
  // Null, and so nothing to do, when no edit is open or when the text is already on its way
  // through OnEdited.
  QWidget* editor = IsEditing() && !FHandingName ? w->indexWidget(w->currentIndex()) : nullptr;
  if (!editor) return;
  // Committing comes first, because it makes the view read the editor through setModelData;
  // closing then takes the editor away.
  emit w->itemDelegate()->commitData(editor);
  emit w->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
}

TTreeNode* TCustomTreeView::GetNodeAt(int X, int Y) const {
  QTreeWidget* w = TreeWidget();
  return w ? NodeOf(w->itemAt(X, Y)) : nullptr;
}

TTreeNode* TCustomTreeView::TopItem() const {
  QTreeWidget* w = TreeWidget();
  return w ? NodeOf(w->itemAt(0, 0)) : nullptr;
}

void TCustomTreeView::SetTopItem(TTreeNode* Node) {
  QTreeWidget* w = TreeWidget();
  if (!w || !Node) return;
  // The rows must be laid out for the view to know how far it scrolls.
  w->doItemsLayout();
  w->scrollToItem(Node->FItem, QAbstractItemView::PositionAtTop);
}

// A right click ignores the shift state and reduces a multiple selection to the clicked node. A
// middle click, or one on empty space, leaves the selection alone. OnMouseDown and the popup come
// afterwards, so both find the new selection.
void TCustomTreeView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TTreeNode* node = GetNodeAt(X, Y);
  if (node) {
    if (Button == mbRight)
      Select(node, 0);
    else if (Button == mbLeft)
      Select(node, Shift & (ssCtrl | ssShift));
  }
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
  if (Button == mbRight && PopupMenu && TreeWidget()) {
    const QPoint g = TreeWidget()->viewport()->mapToGlobal(QPoint(X, Y));
    PopupMenu->Popup(g.x(), g.y(), FPopupByKeyboard);
  }
}

void TCustomTreeView::PopupAtSelection() {
  QTreeWidget* w = TreeWidget();
  if (!w || !PopupMenu) return;
  // Used when nothing is selected. A node that happens to lie under this point is then selected by
  // MouseDown, as by a real click there.
  QPoint at(4, 4);
  if (FSelected && FSelected->FItem) {
    // Scrolled into view first, because the rectangle is measured relative to the viewport and
    // must be that of the visible row.
    w->scrollToItem(FSelected->FItem);
    const QRect row = w->visualItemRect(FSelected->FItem);
    // Half-way into the row but at most 40 pixels: a width of 60 gives 30, a width of 200 gives
    // 40.
    at = QPoint(row.left() + std::min(row.width() / 2, 40), row.center().y());
  }
  FPopupByKeyboard = true;
  MouseDown(mbRight, 0, at.x(), at.y());
  FPopupByKeyboard = false;
}

// OnKeyDown goes first and may set the key to 0 to keep it from the tree. A key acted on below is
// still returned as it was; keyPressEvent knows the moving keys and F2 and accepts them.
WORD TCustomTreeView::KeyDown(WORD Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
  if (Key == 0) return 0;
  QTreeWidget* w = TreeWidget();
  if (!w) return Key;
  if ((Key == VK_UP || Key == VK_DOWN) && !(Shift & (ssAlt | ssCtrl))) {
    // With nothing selected, either arrow starts at the first top-level node. At the first or last
    // row there is no next item, NodeOf gives null and the selection stays.
    QTreeWidgetItem* cur = FSelected ? FSelected->FItem : nullptr;
    QTreeWidgetItem* next = cur ? (Key == VK_UP ? w->itemAbove(cur) : w->itemBelow(cur)) : w->topLevelItem(0);
    if (TTreeNode* n = NodeOf(next)) Select(n, 0);
  } else if ((Key == VK_HOME || Key == VK_END) && !(Shift & (ssAlt | ssCtrl | ssShift))) {
    // The first node, or the last one shown (the deepest of the open branches).
    QTreeWidgetItem* edge = w->topLevelItem(Key == VK_HOME ? 0 : w->topLevelItemCount() - 1);
    if (Key == VK_END)
      while (edge && edge->isExpanded() && edge->childCount() > 0) edge = edge->child(edge->childCount() - 1);
    if (TTreeNode* n = NodeOf(edge)) Select(n, 0);
  } else if ((Key == VK_PRIOR || Key == VK_NEXT) && !(Shift & (ssAlt | ssCtrl | ssShift))) {
    // A page of the shown nodes, as far as the first or the last one.
    QTreeWidgetItem* cur = FSelected ? FSelected->FItem : w->topLevelItem(0);
    const int row = cur ? w->visualItemRect(cur).height() : 0;
    // One row less than fits, so that a row of the old page stays in sight: 200 pixels with rows
    // of 20 give 9 steps. The lower bound of 1 keeps the key working in a view too low for two
    // rows.
    const int page = row > 0 ? std::max(1, w->viewport()->height() / row - 1) : 1;
    for (int i = 0; cur && i < page; ++i) {
      QTreeWidgetItem* next = Key == VK_PRIOR ? w->itemAbove(cur) : w->itemBelow(cur);
      if (!next) break;
      cur = next;
    }
    if (TTreeNode* n = NodeOf(cur)) Select(n, 0);
  } else if (Key == VK_F2 && Shift == 0 && FSelected) {
    FSelected->EditText();
  }
  return Key;
}
