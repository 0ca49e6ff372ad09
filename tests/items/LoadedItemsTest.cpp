// The loaded-items list: lookups, default children, moves, copy/cut/paste, deletion.
#include "ItemTestSupport.h"

#include "items/LoadedItems.h"
#include "support/Resident.h"

#include <memory>
#include <set>

using namespace itest;

namespace {

class LoadedItemsTest : public ItemsTest {
 protected:
  void SetUp() override {
    ItemsTest::SetUp();
    FreeLoadedItems();
  }
  void TearDown() override {
    FreeLoadedItems();
    ItemsTest::TearDown();
  }
};

}  // namespace

TEST_F(LoadedItemsTest, LookupsPassOverFreedRoots) {
  TLoadedItems& l = LoadedItems();
  TTestItem* a = Make("a", kTypeFolder);
  TTestItem* project = Make("p", kTypeRoot);
  TTestItem* b = Make("b", kTypeFolder);
  TTestItem* inner = Add(a, "inner", kTypeRoot);
  l.Add(a->Id);
  l.Add(project->Id);
  l.Add(b->Id);
  EXPECT_EQ(l.GetId(-1), 0);
  EXPECT_EQ(l.GetId(3), 0);
  EXPECT_EQ(l.GetId(1), project->Id);
  EXPECT_EQ(l.FindMainRootId(), project->Id);
  EXPECT_EQ(l.FindIdOfType(kTypeRoot), inner->Id);  // the first root's subtree comes first
  EXPECT_EQ(l.FindItemByPath("a\\inner"), inner);
  EXPECT_EQ(l.FindItemByPath("b"), b);
  EXPECT_EQ(l.FindItemByPath("zz"), nullptr);

  const ItemId aId = a->Id;
  delete a;
  EXPECT_EQ(l.FindRootIdOfType(kTypeFolder), b->Id);
  EXPECT_EQ(l.GetId(0), aId);  // stays until removed
  EXPECT_EQ(l.RemoveType(kTypeLeaf), -1);
  EXPECT_EQ(l.RemoveType(kTypeFolder), 0);
  EXPECT_EQ(l.FindRootIdOfType(kTypeFolder), 0);

  TItemList roots;
  l.CollectProjectRoots(roots);
  EXPECT_EQ(roots, TItemList{project});
  const ItemId projectId = project->Id;
  l.Clear();
  EXPECT_EQ(FindItemById(projectId), nullptr);
  EXPECT_EQ(l.FindMainRootId(), 0);
  delete b;
}

TEST_F(LoadedItemsTest, TypeSearchIgnoresChildrenOutsideTheIdMap) {
  TLoadedItems& l = LoadedItems();
  std::unique_ptr<TTestItem> root(Make("r"));
  TTestItem* noId = Make("n", kTypeFolder, 32);
  root->InsertChild(noId);
  Add(noId, "leaf", kTypeLeaf);
  // An item without an id class takes a stored id without the map: here its root's.
  AdoptStoredId(noId, root->Id);
  l.Add(root->Id);
  EXPECT_EQ(l.FindIdOfType(kTypeRoot), 0);
  EXPECT_EQ(l.FindIdOfType(kTypeLeaf), 0);
  EXPECT_EQ(l.FindIdOfType(kTypeFolder), root->Id);
  l.RemoveType(kTypeFolder);
}

TEST_F(LoadedItemsTest, ClearFreesARootListedTwiceOnce) {
  TLoadedItems& l = LoadedItems();
  TTestItem* project = Make("p", kTypeRoot);
  TTestItem* other = Make("o", kTypeRoot);
  TTestItem* nested = Add(other, "n", kTypeRoot);  // a project root inside another one's tree
  l.Add(project->Id);
  l.Add(other->Id);
  l.Add(project->Id);
  l.Add(nested->Id);
  const ItemId projectId = project->Id;
  l.Clear();
  EXPECT_EQ(FindItemById(projectId), nullptr);
  EXPECT_EQ(l.Count(), 0);
}

// A closed project's items go back to the system at the close, while the
// window idles after it: nothing else would ask the heap for them, and a
// collect alone leaves the pages freed inside segments still in use.
TEST_F(LoadedItemsTest, AClearedProjectsMemoryGoesBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators hold what is freed in their quarantine";
#else
  TLoadedItems& l = LoadedItems();
  // The items' notices would stay in the recorder's queue.
  SetItemNoticeWindow(nullptr);
  const long before = orvtest::ResidentKb();
  TTestItem* project = Make("p", kTypeRoot);
  TTestItem* folder = Add(project, "f");
  for (int i = 0; i < 200000; ++i) Add(folder, "item" + std::to_string(i))->Description.assign(200 + i % 100, 'd');
  l.Add(project->Id);
  const long grown = orvtest::ResidentKb() - before;
  ASSERT_GT(grown, 50000);
  l.Clear();
  EXPECT_LE(orvtest::ResidentKb(), before + grown / 4) << "made " << grown << " KB";
#endif
}

TEST_F(LoadedItemsTest, CreateChildAndDefaults) {
  TLoadedItems& l = LoadedItems();
  std::unique_ptr<TTestItem> root(Make("root", kTypeRoot));
  int messageId = -5;
  EXPECT_EQ(l.CreateChild(123456, kTypeFolder, 0, messageId), 0);
  EXPECT_EQ(messageId, 15441);
  EXPECT_TRUE(recorder.Notices().empty());

  const ItemId child = l.CreateChild(root->Id, kTypeLeaf, 0, messageId);
  EXPECT_NE(child, 0);
  EXPECT_EQ(messageId, 0);
  ASSERT_EQ(recorder.Count(WM_ITEM_ADDED), 1);
  EXPECT_EQ(recorder.Notices().back().L, child);
  EXPECT_EQ(l.CreateChild(root->Id, kTypeNoFactory, 0, messageId), 0);
  EXPECT_EQ(messageId, 15442);

  // Root allows Folder (automatic) and Leaf (menu); Folder allows Leaf and Folder (kind 0).
  std::unique_ptr<TTestItem> fresh(Make("fresh", kTypeRoot));
  EXPECT_EQ(l.CreateDefaultChildren(fresh->Id, false, 0), 0);
  ASSERT_EQ(fresh->GetChildCount(), 1);
  EXPECT_EQ(fresh->GetChild(0)->TypeId, kTypeFolder);
  EXPECT_EQ(fresh->GetChild(0)->GetChildCount(), 0);  // nothing automatic below a folder

  std::unique_ptr<TTestItem> all(Make("all", kTypeRoot));
  EXPECT_EQ(l.CreateDefaultChildren(all->Id, true, 0), 0);
  ASSERT_EQ(all->GetChildCount(), 2);  // one of every allowed type, in registration order
  EXPECT_EQ(all->GetChild(0)->TypeId, kTypeFolder);
  EXPECT_EQ(all->GetChild(1)->TypeId, kTypeLeaf);
  EXPECT_EQ(l.CreateDefaultChildren(987654, true, 0), -1);
}

TEST_F(LoadedItemsTest, MoveGroupsAndSameParent) {
  TLoadedItems& l = LoadedItems();
  std::unique_ptr<TTestItem> root(Make("root", kTypeRoot));
  TTestItem* f1 = Add(root.get(), "f1", kTypeFolder);  // flags 5 and 6
  TTestItem* leaf = Add(root.get(), "leaf", kTypeLeaf);
  TTestItem* f2 = Add(root.get(), "f2", kTypeFolder);
  EXPECT_TRUE(l.IsFirstOfMoveGroup(f1));
  EXPECT_FALSE(l.IsFirstOfMoveGroup(f2));  // f1 before it can move
  EXPECT_FALSE(l.IsLastOfMoveGroup(f1));
  EXPECT_TRUE(l.IsLastOfMoveGroup(f2));
  EXPECT_FALSE(l.IsFirstOfMoveGroup(leaf));  // no flag 5
  EXPECT_FALSE(l.IsFirstOfMoveGroup(root.get()));
  EXPECT_FALSE(l.IsFirstOfMoveGroup(nullptr));

  std::vector<ItemId> same{f1->Id, f2->Id};
  EXPECT_TRUE(l.HaveSameParent(&same));
  std::vector<ItemId> withRoot{f1->Id, root->Id};
  EXPECT_FALSE(l.HaveSameParent(&withRoot));
  std::vector<ItemId> empty;
  EXPECT_FALSE(l.HaveSameParent(&empty));
  EXPECT_FALSE(l.HaveSameParent(nullptr));
  TTestItem* deeper = Add(f1, "deeper", kTypeLeaf);
  std::vector<ItemId> two{deeper->Id, leaf->Id};
  EXPECT_FALSE(l.HaveSameParent(&two));
}

TEST_F(LoadedItemsTest, CopyPasteGivesFreshIdsAndNames) {
  TLoadedItems& l = LoadedItems();
  std::unique_ptr<TTestItem> root(Make("root", kTypeRoot));
  TTestItem* f = Add(root.get(), "F", kTypeFolder);
  Add(f, "x", kTypeLeaf);
  std::vector<ItemId> ids{f->Id};
  ASSERT_EQ(l.CopyToClipboard(&ids, -1), 0);
  recorder.Notices().clear();
  ASSERT_EQ(l.PasteInto(root->Id, -1), 0);
  ASSERT_EQ(l.PasteInto(root->Id, -1), 0);
  ASSERT_EQ(root->GetChildCount(), 3);
  std::set<AnsiString> names{root->GetChild(0)->Name, root->GetChild(1)->Name, root->GetChild(2)->Name};
  EXPECT_EQ(names.size(), 3u);
  EXPECT_NE(root->GetChild(1)->Id, f->Id);
  EXPECT_EQ(root->GetChild(1)->GetChildCount(), 1);
  EXPECT_EQ(recorder.Count(WM_ITEM_ADDED), 2);  // pasted items only, not their children
  EXPECT_EQ(recorder.Count(WM_SHOW_ITEM), 2);
  EXPECT_EQ(recorder.Count(WM_ITEM_ID_CONFLICT), 0);
  EXPECT_EQ(l.PasteInto(555555, -1), -1);
  // The target's own handler was put back.
  EXPECT_FALSE(root->OnChildInserted);
}

TEST_F(LoadedItemsTest, DeletingTheCutIdsThemselvesDeletesEveryItem) {
  TLoadedItems& l = LoadedItems();
  std::unique_ptr<TTestItem> root(Make("root", kTypeRoot));
  std::vector<ItemId> ids{Add(root.get(), "a")->Id, Add(root.get(), "b")->Id, Add(root.get(), "c")->Id};
  ASSERT_EQ(l.CutToClipboard(&ids, -1), 0);
  ASSERT_EQ(l.DeleteItems(l.CutIds()), 0);
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_TRUE(l.CutIds()->empty());
}

TEST_F(LoadedItemsTest, CutPasteKeepsIdsOnce) {
  TLoadedItems& l = LoadedItems();
  std::unique_ptr<TTestItem> a(Make("a", kTypeRoot)), b(Make("b", kTypeRoot));
  TTestItem* f = Add(a.get(), "F", kTypeFolder);
  const ItemId fid = f->Id;
  std::vector<ItemId> ids{fid};
  ASSERT_EQ(l.CutToClipboard(&ids, -1), 0);
  ASSERT_EQ(l.DeleteItems(&ids), 0);
  EXPECT_EQ(a->GetChildCount(), 0);
  EXPECT_TRUE(l.CutIds()->empty());
  recorder.Notices().clear();
  ASSERT_EQ(l.PasteInto(b->Id, -1), 0);
  EXPECT_EQ(b->GetChild(0)->Id, fid);
  ASSERT_EQ(l.PasteInto(b->Id, -1), 0);  // the id is taken now
  EXPECT_NE(b->GetChild(1)->Id, fid);
  EXPECT_EQ(recorder.Count(WM_ITEM_ID_CONFLICT), 1);
}

TEST_F(LoadedItemsTest, CutOfARefusingItem) {
  TLoadedItems& l = LoadedItems();
  std::unique_ptr<TTestItem> a(Make("a", kTypeRoot)), b(Make("b", kTypeRoot));
  TTestItem* f = Add(a.get(), "F", kTypeFolder);
  f->RefuseDelete = 1;
  std::vector<ItemId> ids{f->Id};
  ASSERT_EQ(l.CutToClipboard(&ids, -1), 0);
  EXPECT_EQ(l.DeleteItems(&ids), 15447);
  ASSERT_EQ(l.CutIds()->size(), 1u);
  EXPECT_EQ(l.PasteInto(b->Id, -1), 15447);
  EXPECT_EQ(b->GetChildCount(), 0);
  EXPECT_EQ(l.CutIds(), nullptr);  // forgotten
  EXPECT_EQ(a->GetChildCount(), 1);

  // A copy after a cut forgets the cut ids.
  ASSERT_EQ(l.CutToClipboard(&ids, -1), 0);
  ASSERT_EQ(l.CopyToClipboard(&ids, -1), 0);
  EXPECT_TRUE(l.CutIds()->empty());
  EXPECT_EQ(l.PasteInto(b->Id, -1), 0);
  EXPECT_EQ(b->GetChildCount(), 1);
}

TEST_F(LoadedItemsTest, PasteIntoTheCutItemsOwnSubtree) {
  TLoadedItems& l = LoadedItems();
  std::unique_ptr<TTestItem> a(Make("a", kTypeRoot));
  TTestItem* f = Add(a.get(), "F", kTypeFolder);
  TTestItem* inner = Add(f, "inner", kTypeFolder);
  std::vector<ItemId> ids{f->Id};
  ASSERT_EQ(l.CutToClipboard(&ids, -1), 0);
  // The target goes with the cut item: the paste reports it instead of using a freed item.
  EXPECT_EQ(l.PasteInto(inner->Id, -1), 15441);
  EXPECT_EQ(a->GetChildCount(), 0);
}

TEST_F(LoadedItemsTest, DeleteItemNotices) {
  TLoadedItems& l = LoadedItems();
  std::unique_ptr<TTestItem> root(Make("root", kTypeRoot));
  TTestItem* f = Add(root.get(), "F", kTypeFolder);
  const ItemId fid = f->Id;
  EXPECT_EQ(l.DeleteItem(424242), 15443);
  recorder.Notices().clear();
  // A viewer frees the item while handling the notice: still reported as deleted.
  recorder.OnMessage = [&](UINT m, WPARAM, LPARAM lp) {
    if (m == WM_ITEM_DELETING) delete FindItemById(static_cast<ItemId>(lp));
  };
  EXPECT_EQ(l.DeleteItem(fid), 0);
  recorder.OnMessage = nullptr;
  const auto& n = recorder.Notices();
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0].Msg, WM_ITEM_DELETING);
  EXPECT_EQ(n[1].Msg, WM_ITEM_DELETED);
  EXPECT_EQ(n[1].W, static_cast<WPARAM>(kTypeFolder));
  EXPECT_EQ(n[1].L, fid);
  EXPECT_EQ(root->GetChildCount(), 0);
  std::vector<ItemId> none;
  EXPECT_EQ(l.DeleteItems(&none), 0);
  EXPECT_EQ(l.DeleteItems(nullptr), 0);
}
