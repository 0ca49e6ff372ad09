// The item tree: which items it shows, deferred fills, selection, in-place
// renaming through the item, moving and deleting nodes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "ui/framework/QtTestApp.h"
#include "ui/framework/TreePanel.h"

namespace {

// Types: a folder that shows (flag 5), keeps its children sorted (flag 8)
// and whose items may be renamed (flag 7); a leaf that shows; a hidden kind.
constexpr int kFolder = 96001;
constexpr int kLeaf = 96002;
constexpr int kHidden = 96003;

class TTreeItem : public TCustomXItem {
 public:
  TTreeItem(const AnsiString& name, int typeId) : TCustomXItem(name, typeId, 0) {}
  void ResetDefaults(int) override {}
};

class TreePanel : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    TItemTypes& types = ItemTypes();
    types.Register(kFolder, 0, "TTestFolder", 0x20 | 0x80 | 0x100, 3);
    types.Register(kLeaf, 0, "TTestLeaf", 0x20, 4);
    types.Register(kHidden, 0, "TTestHidden", 0, 5);
    for (int child : {kFolder, kLeaf, kHidden}) types.AllowChildType(kFolder, child, 0);
    types.AllowChildType(kHidden, kLeaf, 0);
    panel = std::make_unique<TTreePanel>(nullptr);
    // root: [a: [a1 leaf, a2 leaf], hidden: [h1 leaf], b leaf]; hiddenRoot: [x leaf]
    root = Add("root", kFolder);
    a = Add("a", kFolder, root);
    a1 = Add("a1", kLeaf, a);
    a2 = Add("a2", kLeaf, a);
    hidden = Add("hidden", kHidden, root);
    h1 = Add("h1", kLeaf, hidden);
    b = Add("b", kLeaf, root);
    hiddenRoot = Add("hiddenRoot", kHidden);
    x = Add("x", kLeaf, hiddenRoot);
    roots = {root->Id, hiddenRoot->Id};
  }
  void TearDown() override {
    panel.reset();
    // Children before their parents.
    for (auto it = items.rbegin(); it != items.rend(); ++it) it->reset();
  }
  TTreeItem* Add(const char* name, int type, TTreeItem* parent = nullptr) {
    items.push_back(std::make_unique<TTreeItem>(name, type));
    TTreeItem* item = items.back().get();
    if (parent) parent->InsertChild(item);
    return item;
  }
  // The tree as "name(child,child)" in display order.
  std::string Shape(TTreeNode* n = nullptr) const {
    std::string s;
    auto kids = [&](auto count, auto at) {
      for (int i = 0; i < count; ++i) {
        if (i) s += ",";
        s += Shape(at(i));
      }
    };
    if (!n) {
      kids(panel->Items()->RootCount(), [&](int i) { return panel->Items()->Root(i); });
      return s;
    }
    s = n->Text();
    if (n->Count()) {
      s += "(";
      kids(n->Count(), [&](int i) { return n->Item(i); });
      s += ")";
    }
    return s;
  }
  int SelectedId() const {
    TreeNodeRecord* r = panel->GetSelectedRecord();
    return r ? r->ItemId : 0;
  }

  std::unique_ptr<TTreePanel> panel;
  std::vector<std::unique_ptr<TTreeItem>> items;
  TTreeItem *root, *a, *a1, *a2, *hidden, *h1, *b, *hiddenRoot, *x;
  std::vector<int> roots;
};

TEST_F(TreePanel, ShowsOnlyFlaggedItemsWithTheirSubtrees) {
  const std::vector<int> dead = {0x7ffffff1, root->Id};
  struct Case {
    const char* name;
    const std::vector<int>* list;
    int selectType;
    int selection;
    const char* shape;
    int selected;  // index into the items, -1 for none
  };
  const std::vector<int> none;
  const Case cases[] = {
      {"empty list drops the selection", &none, 0, a->Id, "", -1},
      {"hidden kinds go with their subtrees", &roots, 0, 0, "root(a(a1,a2),b)", -1},
      {"first node of the type in display order", &roots, kLeaf, 0, "root(a(a1,a2),b)", 2},
      {"selection before type", &roots, kLeaf, b->Id, "root(a(a1,a2),b)", 6},
      {"dead roots are skipped", &dead, kFolder, 0, "root(a(a1,a2),b)", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(panel->Fill(k.list, k.selectType, FillMode::Now, k.selection), 0);
    EXPECT_EQ(Shape(), k.shape);
    EXPECT_EQ(SelectedId(), k.selected < 0 ? 0 : items[static_cast<size_t>(k.selected)]->Id);
    EXPECT_EQ(panel->PendingSelection(), 0);
  }
  EXPECT_EQ(panel->FindNodeRecord(h1->Id), nullptr);
  ASSERT_NE(panel->FindNodeRecord(a->Id), nullptr);
  EXPECT_EQ(panel->FindNodeRecord(a->Id)->Editable, 1);
  EXPECT_EQ(panel->FindNodeRecord(a->Id)->SortedChildren, 1);
  EXPECT_EQ(panel->FindNodeRecord(b->Id)->Editable, 0);
  EXPECT_EQ(panel->FindItemNode(nullptr, a2->Id), panel->FindNodeRecord(a2->Id)->Node);
  EXPECT_EQ(panel->FindItemNode(panel->FindNodeRecord(a->Id)->Node, b->Id), nullptr);
  EXPECT_EQ(panel->FindNodeRecord(b->Id)->Node->ImageIndex(), 4);
}

TEST_F(TreePanel, DeferredRequestsCostOneRebuildWithTheNewestListAndFirstSelection) {
  const std::vector<int> first = {hiddenRoot->Id};
  EXPECT_EQ(panel->Fill(&first, kLeaf, FillMode::Deferred, a1->Id), 0);
  EXPECT_EQ(panel->Fill(&roots, kFolder, FillMode::Deferred, b->Id), 15430);
  EXPECT_TRUE(panel->FillPending());
  EXPECT_EQ(Shape(), "");
  panel->FillTimerTick();
  EXPECT_FALSE(panel->FillPending());
  EXPECT_EQ(Shape(), "root(a(a1,a2),b)");
  EXPECT_EQ(SelectedId(), a1->Id);

  // A selection asked for before its node exists is applied by the next fill.
  panel->Fill(&roots, 0, FillMode::Now, 0);
  panel->DeleteItemNode(a2->Id);
  panel->SelectItem(a2->Id);
  EXPECT_EQ(panel->PendingSelection(), a2->Id);
  panel->Fill(&roots, 0, FillMode::Now, 0);
  EXPECT_EQ(SelectedId(), a2->Id);
}

TEST_F(TreePanel, TheTimerRunsTheDeferredFillAndRecordsFollowExpansion) {
  EXPECT_EQ(panel->Fill(&roots, kFolder, FillMode::Deferred, 0), 0);
  // Bounded wait for the timer's tick.
  QElapsedTimer waited;
  waited.start();
  while (panel->FillPending() && waited.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_FALSE(panel->FillPending());
  EXPECT_EQ(Shape(), "root(a(a1,a2),b)");
  EXPECT_EQ(SelectedId(), root->Id);

  TreeNodeRecord* r = panel->FindNodeRecord(a->Id);
  EXPECT_EQ(r->Expanded, 0);
  r->Node->SetExpanded(true);
  EXPECT_EQ(r->Expanded, 1);
  r->Node->SetExpanded(false);
  EXPECT_EQ(r->Expanded, 0);
}

TEST_F(TreePanel, AddingAShownSubtreeAddsOnlyWhatIsMissing) {
  panel->Fill(&roots, 0, FillMode::Now, 0);
  TTreeNode* found = nullptr;
  EXPECT_EQ(panel->AddItemTree(root->Id, nullptr, 0, found), 0);
  EXPECT_EQ(Shape(), "root(a(a1,a2),b)");
  panel->DeleteItemNode(a->Id);
  EXPECT_EQ(panel->FindNodeRecord(a1->Id), nullptr);
  EXPECT_EQ(panel->FindNodeRecord(a2->Id), nullptr);
  EXPECT_EQ(Shape(), "root(b)");
  EXPECT_EQ(panel->AddItemTree(a->Id, panel->FindNodeRecord(root->Id)->Node, kLeaf, found), 0);
  EXPECT_EQ(Shape(), "root(b,a(a1,a2))");
  EXPECT_EQ(found, panel->FindNodeRecord(a1->Id)->Node);
  EXPECT_EQ(panel->AddItemTree(0x7ffffff1, nullptr, 0, found), -1);
}

TEST_F(TreePanel, MovesAreClampedAndTopLevelNodesStay) {
  panel->Fill(&roots, 0, FillMode::Now, 0);
  TTreeNode* bNode = panel->FindNodeRecord(b->Id)->Node;
  EXPECT_EQ(panel->MoveNode(bNode, -1000), 0);
  EXPECT_EQ(Shape(), "root(b,a(a1,a2))");
  EXPECT_EQ(panel->MoveNode(bNode, 1000), 0);
  EXPECT_EQ(Shape(), "root(a(a1,a2),b)");
  EXPECT_EQ(panel->MoveNode(panel->FindNodeRecord(a1->Id)->Node, 1), 0);
  EXPECT_EQ(Shape(), "root(a(a2,a1),b)");
  EXPECT_EQ(panel->MoveNode(bNode, INT32_MIN), 0);
  EXPECT_EQ(panel->MoveNode(bNode, INT32_MAX), 0);
  EXPECT_EQ(Shape(), "root(a(a2,a1),b)");
  EXPECT_EQ(panel->MoveNode(panel->FindNodeRecord(root->Id)->Node, -1), -1);
}

TEST_F(TreePanel, RenamingGoesThroughTheItemAndShowsWhenTheNoticeComesBack) {
  panel->Fill(&roots, 0, FillMode::Now, 0);
  panel->Widget()->show();
  auto editTo = [&](TTreeNode* node, const char* text) {
    node->EditText();
    auto* editor = panel->TreeWidget()->findChild<QLineEdit*>();
    if (!editor) return false;
    editor->setText(text);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    QApplication::processEvents();  // the editor commits from the event loop
    return true;
  };
  EXPECT_FALSE(editTo(panel->FindNodeRecord(b->Id)->Node, "nope"));  // leaf: no flag 7
  TTreeNode* aNode = panel->FindNodeRecord(a->Id)->Node;
  ASSERT_TRUE(editTo(aNode, "zeta"));
  EXPECT_EQ(a->Name, "zeta");
  EXPECT_EQ(aNode->Text(), "a");
  // The rename notice: the node takes the name and its sorted siblings follow.
  panel->UpdateItemText(a->Id, a->Id);
  EXPECT_EQ(Shape(), "root(b,zeta(a1,a2))");
}

}  // namespace
