// Tree queries, child-name lists, path walks, the dump and item paths.
#include "ItemTestSupport.h"

#include "sys/StringList.h"

#include <functional>
#include <memory>

using namespace itest;

namespace {

class ItemTree : public ItemsTest {
 protected:
  // R with children A and B; A has X.
  std::unique_ptr<TTestItem> R;
  TTestItem *A = nullptr, *B = nullptr, *X = nullptr;
  void SetUp() override {
    ItemsTest::SetUp();
    R.reset(Make("R"));
    A = Add(R.get(), "A");
    B = Add(R.get(), "B");
    X = Add(A, "X");
  }
  void TearDown() override {
    R.reset();
    ItemsTest::TearDown();
  }
};

class TStopWalk : public TTestItem {
 public:
  using TTestItem::TTestItem;
  void PropagatePath(const AnsiString&) override {}
};

class TPathRecorder : public TTestItem {
 public:
  using TTestItem::TTestItem;
  std::vector<AnsiString>* seen = nullptr;
  void PropagatePath(const AnsiString& path) override {
    seen->push_back(path);
    TCustomXItem::PropagatePath(path);
  }
};

// Adds `count` recorders beside itself when the walk reaches it, as a
// type's check adds the libraries' cache to the libraries.
class TSiblingAdder : public TTestItem {
 public:
  using TTestItem::TTestItem;
  std::vector<AnsiString>* seen = nullptr;
  int count = 0;
  void PropagatePath(const AnsiString& path) override {
    for (; count > 0; --count) {
      auto* added = new TPathRecorder("n" + std::to_string(count), kTypeFolder, 3);
      added->seen = seen;
      Parent->InsertChild(added);
    }
    TCustomXItem::PropagatePath(path);
  }
};

}  // namespace

TEST_F(ItemTree, TypeSearchesAreExactAndBreadthFirstPerLevel) {
  X->TypeId = kTypeLeaf;
  B->TypeId = kTypeLeaf;
  EXPECT_EQ(R->FindDescendantOfType(kTypeLeaf), B);  // direct children first
  B->TypeId = kTypeFolder;
  TTestItem* Z = Add(B, "Z", kTypeLeaf);
  EXPECT_EQ(R->FindDescendantOfType(kTypeLeaf), X);  // A's subtree before B's
  EXPECT_EQ(R->FindChildOfType(kTypeLeaf), nullptr);
  EXPECT_EQ(Z->FindParentOfType(kTypeFolder), B);
  EXPECT_EQ(R->FindParentOfType(kTypeFolder), nullptr);
  EXPECT_EQ(R->FindChildByName("a"), nullptr);
  EXPECT_EQ(R->FindChildByName("A"), A);
}

TEST_F(ItemTree, CollectDescendantsInPreOrder) {
  TItemList list;
  X->CollectDescendants(&list);
  EXPECT_TRUE(list.empty());
  R->CollectDescendants(&list);
  EXPECT_EQ(list, (TItemList{A, X, B}));
  R->CollectDescendants(nullptr);
}

TEST_F(ItemTree, PropagatePathHandsDownWalkPaths) {
  std::vector<AnsiString> seen;
  std::unique_ptr<TTestItem> root(Make("root"));
  auto* a = new TPathRecorder("a", kTypeFolder, 3);
  a->seen = &seen;
  root->InsertChild(a);
  auto* stop = new TStopWalk("stop", kTypeFolder, 3);
  a->InsertChild(stop);
  auto* hidden = new TPathRecorder("hidden", kTypeFolder, 3);
  hidden->seen = &seen;
  stop->InsertChild(hidden);
  auto* b = new TPathRecorder("b", kTypeFolder, 3);
  b->seen = &seen;
  a->InsertChild(b);
  const AnsiString start;
  root->PropagatePath(start);
  EXPECT_EQ(seen, (std::vector<AnsiString>{"root", "root\\a"}));
  seen.clear();
  const AnsiString prefix = "P";
  root->PropagatePath(prefix);
  EXPECT_EQ(prefix, "P");
  EXPECT_EQ(seen, (std::vector<AnsiString>{"P\\root", "P\\root\\a"}));
}

// Items a child adds to its parent while the walk is there are walked too,
// however far the list of children grows.
TEST_F(ItemTree, PropagatePathWalksChildrenAddedOnTheWay) {
  std::vector<AnsiString> seen;
  std::unique_ptr<TTestItem> root(Make("root"));
  auto* adder = new TSiblingAdder("adder", kTypeFolder, 3);
  adder->seen = &seen;
  adder->count = 40;
  root->InsertChild(adder);
  root->PropagatePath("");
  EXPECT_EQ(seen, std::vector<AnsiString>(40, "root"));
}

TEST_F(ItemTree, NameListDepthsPathsAndFirstEntry) {
  std::unique_ptr<TTestItem> leaf(Make("leaf"));
  EXPECT_EQ(leaf->GetNameList(), nullptr);

  R->SetNameListDepth(2);
  R->SetNameListWithPath(true);
  TStringList* list = R->GetNameList();
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->Strings(0), "A:X");
  EXPECT_EQ(NameListId(*list, 0), X->Id);

  R->SetNameListDepth(1);
  list = R->GetNameList();
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Strings(0), "A");
  EXPECT_EQ(list->Strings(1), "B");

  R->SetNameListDepth(0);
  R->SetNameListFirstEntry("None");
  EXPECT_EQ(list->Count(), 2);  // settings change nothing until the next rebuild
  list = R->GetNameList();
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Strings(0), "None");
  EXPECT_EQ(NameListId(*list, 0), 0);
  EXPECT_EQ(list->Strings(1), "");
  EXPECT_EQ(NameListId(*list, 1), R->Id);

  R->SetNameListDepth(-1);
  EXPECT_EQ(R->GetNameList()->Count(), 1);

  // Sorted: the first entry stays first.
  std::unique_ptr<TTestItem> s(Make("s", kTypeSorted));
  s->SetNameListFirstEntry("(none)");
  for (const char* n : {"b", "C", "a"}) Add(s.get(), n);
  list = s->GetNameList();
  ASSERT_EQ(list->Count(), 4);
  EXPECT_EQ(list->Strings(0), "(none)");
  EXPECT_EQ(list->Strings(1), "a");
  EXPECT_EQ(list->Strings(3), "C");

  // Children changes rebuild at once; after deleting all only the first entry remains.
  int rebuilt = 0;
  s->OnNameListChanged = [&](TCustomXItem*) { ++rebuilt; };
  s->GetChild(0)->SetName("zz");
  EXPECT_GT(rebuilt, 0);
  EXPECT_EQ(s->NameList->Strings(3), "zz");
  s->DeleteAllChildren();
  EXPECT_EQ(s->NameList->Count(), 1);
}

TEST_F(ItemTree, DumpLines) {
  R->SetModified(false);
  X->Modified = true;
  TStringList dump;
  R->DumpTree("", &dump);
  std::vector<AnsiString> lines;
  for (int i = 0; i < dump.Count(); ++i) lines.push_back(dump.Strings(i));
  ASSERT_EQ(lines.size(), 6u);
  char buf[128];
  std::snprintf(buf, sizeof buf, "- R [tp: %d] [M] [id: %d (%08Xh)]", kTypeFolder, R->Id, static_cast<unsigned>(R->Id));
  EXPECT_EQ(lines[0], buf);
  EXPECT_EQ(lines[1].substr(0, 9), "    |- A ");
  EXPECT_EQ(lines[2].substr(0, 14), "    |    |- X ");
  EXPECT_EQ(lines[3], "    |");
  EXPECT_NE(lines[4].find("- B [tp: 9001] [.]"), std::string::npos);
  EXPECT_EQ(lines[5], "");

  SetItemIdCounter(0, 50);
  std::unique_ptr<TTestItem> neg(Make("n", kTypeLeaf, 50));
  dump.Clear();
  neg->DumpTree(">", &dump);
  lines.clear();
  for (int i = 0; i < dump.Count(); ++i) lines.push_back(dump.Strings(i));
  ASSERT_EQ(lines.size(), 1u);
  std::snprintf(buf, sizeof buf, "[id: %d (%08Xh)]", neg->Id, static_cast<unsigned>(neg->Id));
  EXPECT_NE(lines[0].find(buf), std::string::npos);
  EXPECT_NE(lines[0].find("-"), std::string::npos);
  EXPECT_EQ(lines[0].find(">- n"), 0u);
}

TEST_F(ItemTree, ItemPaths) {
  EXPECT_EQ(BuildItemPath(X->Id, 0), "R\\A\\X");
  EXPECT_EQ(BuildItemPath(X->Id, X->Id), "X");
  EXPECT_EQ(BuildItemPath(X->Id, A->Id), "A\\X");
  EXPECT_EQ(BuildItemPath(123456, 0), "");

  EXPECT_EQ(FindItemByPath("R", R->Id), R.get());
  EXPECT_EQ(FindItemByPath("R\\A\\X", R->Id), X);
  EXPECT_EQ(FindItemByPath("R\\A\\", R->Id), nullptr);
  EXPECT_EQ(FindItemByPath("Q\\A", R->Id), nullptr);
  EXPECT_EQ(FindItemByPath("R\\A", 0), nullptr);
  R->AllowDuplicateNames = true;
  TTestItem* A2 = Add(R.get(), "A");
  (void)A2;
  EXPECT_EQ(FindItemByPath("R\\A", R->Id), A);
}

namespace {

// Each change through the tree's operations gives the changed item a new mark
// and its ancestors a mark at least as new for their subtrees; a sibling's marks stay.
TEST_F(ItemTree, ChangesMoveTheMarksOfTheItemAndItsAncestorsOnly) {
  TTestItem* Y = Add(A, "Y");
  const struct {
    const char* what;
    TCustomXItem* changed;
    std::function<void()> change;
  } cases[] = {
      {"a rename", X, [&] { ASSERT_TRUE(X->Rename("X2")); }},
      {"a child inserted", X, [&] { Add(X, "Z"); }},
      {"a child deleted", X, [&] { delete X->GetChild(0); }},
      {"a child moved", A, [&] { ASSERT_EQ(A->MoveChild(Y, -1), 0); }},
      {"a child moved to the end", A, [&] { ASSERT_EQ(A->MoveChildToEnd(Y), 0); }},
      {"a child detached", A, [&] { ASSERT_EQ(Y->DetachFromParent(), A); }},
      {"and inserted again", A, [&] { A->InsertChild(Y); }},
      {"all children deleted", Y, [&] { Add(Y, "W"); Y->DeleteAllChildren(); }},
      {"marked modified", X, [&] { X->SetModified(true); }},
      {"a new id", X, [&] { ASSERT_EQ(X->ReassignId(1, nullptr), 0); }},
      {"a change with tracking off", X, [&] { X->SetChangeTracking(false); ASSERT_TRUE(X->Rename("X3")); }},
      {"a child inserted with tracking off", X, [&] { Add(X, "P"); Add(X, "Q"); }},
      {"a child moved with tracking off", X, [&] { ASSERT_EQ(X->MoveChildToFront(X->GetChild(1)), 0); }},
      {"a child deleted with tracking off", X, [&] { delete X->GetChild(0); }},
      {"all children deleted with tracking off", X, [&] { X->DeleteAllChildren(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t self = c.changed->SelfStamp, tree = R->TreeStamp, sibling = B->TreeStamp;
    c.change();
    EXPECT_GT(c.changed->SelfStamp, self);
    for (TCustomXItem* up = c.changed; up; up = up->Parent) EXPECT_GE(up->TreeStamp, c.changed->SelfStamp);
    EXPECT_GT(R->TreeStamp, tree);
    EXPECT_EQ(B->TreeStamp, sibling);
  }
  // A detached item keeps its Parent, which may go before it: its changes
  // climb no further.
  TTestItem* orphan = Add(B, "orphan");
  ASSERT_EQ(orphan->DetachFromParent(), B);
  const std::uint64_t tree = R->TreeStamp;
  orphan->SetModified(true);
  EXPECT_EQ(R->TreeStamp, tree);
  orphan->Parent = nullptr;
  delete orphan;
}

}  // namespace
