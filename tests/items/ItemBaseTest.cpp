// Item base, ids and the id map, children, names and moves.
#include "ItemTestSupport.h"

#include "items/ItemCast.h"

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <memory>
#include <thread>
#include <vector>

using namespace itest;

namespace {
class ItemBase : public ItemsTest {};
}  // namespace

TEST_F(ItemBase, IdsAreFormedFromClassAndCounter) {
  SetItemIdCounter(0, 3);
  SetItemIdCounter(0, 0);
  std::unique_ptr<TTestItem> a(Make("a", kTypeLeaf, 3)), b(Make("b", kTypeLeaf, 3)), z(Make("z", kTypeLeaf, 0));
  EXPECT_EQ(a->Id, 0x0C000001);
  EXPECT_EQ(b->Id, 0x0C000002);
  EXPECT_EQ(z->Id, 1);
  EXPECT_EQ(FindItemById(a->Id), a.get());
  // An out-of-range class is taken as class 0; class 32 takes no id.
  std::unique_ptr<TTestItem> c(Make("c", kTypeLeaf, 70)), none(Make("n", kTypeLeaf, 32));
  EXPECT_EQ(c->IdClass, 0);
  EXPECT_EQ(c->Id, 2);
  EXPECT_EQ(none->Id, 0);
  EXPECT_EQ(FindItemById(0), nullptr);
  // Classes from 32 up read as negative ids.
  SetItemIdCounter(0, 40);
  std::unique_ptr<TTestItem> neg(Make("neg", kTypeLeaf, 40));
  EXPECT_LT(neg->Id, 0);
  EXPECT_EQ(static_cast<std::uint32_t>(neg->Id), (40u << 26) | 1u);
}

TEST_F(ItemBase, DestroyedIdsAreNotFoundAndNotReused) {
  SetItemIdCounter(0, 5);
  TTestItem* a = Make("a", kTypeLeaf, 5);
  const ItemId id = a->Id;
  delete a;
  EXPECT_EQ(FindItemById(id), nullptr);
  std::unique_ptr<TTestItem> b(Make("b", kTypeLeaf, 5));
  EXPECT_EQ(b->Id, id + 1);
  // Setting the counter back gives the number again when it is free.
  SetItemIdCounter(0, 5);
  std::unique_ptr<TTestItem> c(Make("c", kTypeLeaf, 5));
  EXPECT_EQ(c->Id, id);
  // Out-of-range classes are ignored.
  SetItemIdCounter(100, 64);
  SetItemIdCounter(100, -1);
}

TEST_F(ItemBase, AdoptStoredIdRules) {
  SetItemIdCounter(0, 6);
  std::unique_ptr<TTestItem> holder(Make("holder", kTypeLeaf, 6));  // 6:1
  std::unique_ptr<TTestItem> item(Make("item", kTypeLeaf, 6));      // 6:2
  const ItemId constructed = item->Id;

  AdoptStoredId(item.get(), 0);  // nothing stored: keeps its id
  EXPECT_EQ(item->Id, constructed);

  const ItemId stored = (6 << 26) | 50;  // free id above the counter
  AdoptStoredId(item.get(), stored);
  EXPECT_EQ(item->Id, stored);
  EXPECT_EQ(FindItemById(stored), item.get());
  EXPECT_EQ(FindItemById(constructed), nullptr);
  EXPECT_TRUE(recorder.Notices().empty());

  // The counter went back by one: the next item takes the given-back number.
  std::unique_ptr<TTestItem> next(Make("next", kTypeLeaf, 6));
  EXPECT_EQ(next->Id, constructed);

  // A held id: fresh id and one conflict notice with both ids.
  std::unique_ptr<TTestItem> other(Make("other", kTypeLeaf, 6));
  AdoptStoredId(other.get(), holder->Id);
  EXPECT_NE(other->Id, holder->Id);
  EXPECT_EQ(FindItemById(holder->Id), holder.get());
  EXPECT_EQ(FindItemById(other->Id), other.get());
  ASSERT_EQ(recorder.Count(WM_ITEM_ID_CONFLICT), 1);
  EXPECT_EQ(static_cast<ItemId>(recorder.Notices()[0].W), holder->Id);
  EXPECT_EQ(recorder.Notices()[0].L, other->Id);

  // Ids adopted above the counter are skipped when the counter reaches them.
  SetItemIdCounter(49, 6);
  std::unique_ptr<TTestItem> skip(Make("skip", kTypeLeaf, 6));
  EXPECT_EQ(skip->Id, (6 << 26) | 51);

  // Items without an id simply take the stored one, outside the map.
  std::unique_ptr<TTestItem> none(Make("none", kTypeLeaf, 32));
  AdoptStoredId(none.get(), 1234);
  EXPECT_EQ(none->Id, 1234);
  EXPECT_EQ(FindItemById(1234), nullptr);
}

TEST_F(ItemBase, ReassignIdMovesToAnotherClass) {
  std::unique_ptr<TTestItem> root(Make("root", kTypeFolder, 3));
  TTestItem* child = Add(root.get(), "child");
  const ItemId former = root->Id;
  std::vector<ItemId> seen;
  EXPECT_EQ(root->ReassignId(5, [&](TCustomXItem* it, ItemId old) { seen.push_back(old); }), 0);
  EXPECT_EQ(root->IdClass, 5);
  EXPECT_EQ(static_cast<std::uint32_t>(root->Id) >> 26, 5u);
  EXPECT_EQ(seen, std::vector<ItemId>{former});
  EXPECT_EQ(FindItemById(former), nullptr);
  EXPECT_EQ(FindItemById(root->Id), root.get());

  // Into the class without ids: the item leaves the map, so no freed item is ever found.
  std::unique_ptr<TTestItem> loose(Make("loose", kTypeLeaf, 3));
  const ItemId looseId = loose->Id;
  EXPECT_EQ(loose->ReassignId(32, nullptr), 0);
  EXPECT_EQ(FindItemById(looseId), nullptr);
  const ItemId looseNew = loose->Id;
  loose.reset();
  EXPECT_EQ(FindItemById(looseNew), nullptr);

  const ItemId childId = child->Id;
  EXPECT_EQ(root->ReassignIdTree(64, nullptr), 15400);
  EXPECT_EQ(child->Id, childId);
  EXPECT_EQ(root->ReassignIdTree(7, nullptr), 0);
  EXPECT_EQ(child->IdClass, 7);
  EXPECT_EQ(FindItemById(child->Id), child);
}

TEST_F(ItemBase, IdMapIsSafeForConcurrentLookups) {
  std::unique_ptr<TTestItem> root(Make("root"));
  const ItemId id = root->Id;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) ASSERT_EQ(FindItemById(id), root.get());
  });
  for (int i = 0; i < 2000; ++i) delete Make("t", kTypeLeaf, 3);
  stop = true;
  reader.join();
}

TEST_F(ItemBase, ModifiedFollowsTracking) {
  std::unique_ptr<TTestItem> root(Make("root"));
  TTestItem* a = Add(root.get(), "a");
  TTestItem* x = Add(a, "x");
  root->SetModified(false);
  EXPECT_FALSE(root->IsModified());
  x->Modified = true;
  EXPECT_TRUE(root->IsModified());
  a->SetChangeTracking(false);
  EXPECT_FALSE(root->IsModified());  // a child without tracking never reports
  a->SetChangeTracking(true);
  root->SetModified(true);
  EXPECT_TRUE(x->Modified);  // setting touches only the item
  root->SetModified(false);
  EXPECT_FALSE(x->Modified);
  EXPECT_FALSE(a->Modified);
  root->Modified = true;
  root->SetChangeTracking(false);
  EXPECT_FALSE(root->IsModified());
}

TEST_F(ItemBase, DestructionUnlinksFromParentAndHooks) {
  std::unique_ptr<TTestItem> root(Make("root"));
  TTestItem* a = Add(root.get(), "a");
  TTestItem* x = Add(a, "x");
  const ItemId xid = x->Id;
  root->SetModified(false);
  int listedDuring = -1;
  a->OnDestroying = [&](TCustomXItem* parent, TCustomXItem* item) {
    EXPECT_EQ(parent, root.get());
    listedDuring = parent->GetChildCount();
  };
  delete a;
  EXPECT_EQ(listedDuring, 1);
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_TRUE(root->Modified);
  EXPECT_EQ(FindItemById(xid), nullptr);
}

TEST_F(ItemBase, CompareTreeLinksAndResets) {
  std::unique_ptr<TTestItem> a(Make("a")), b(Make("b"));
  EXPECT_EQ(a->CompareTree(b.get()), 0);  // names do not count
  Add(b.get(), "c1");
  Add(b.get(), "c2");
  EXPECT_EQ(a->CompareTree(b.get()), 15400);
  std::unique_ptr<TTestItem> leaf(Make("a", kTypeLeaf));
  EXPECT_EQ(a->CompareTree(leaf.get()), 15400);

  int obj = 0;
  EXPECT_EQ(a->RemoveLink(&obj), 15400);
  a->AddLink(&obj);
  a->AddLink(&obj);
  EXPECT_EQ(a->RemoveLink(&obj), 0);
  EXPECT_EQ(a->IndexOfLink(&obj), 0);

  TTestItem* c1 = static_cast<TTestItem*>(b->GetChild(0));
  TTestItem* g = Add(c1, "g");
  b->ResetDefaultsTree(-1);
  EXPECT_EQ(b->ResetCount, 1);
  EXPECT_EQ(c1->ResetCount, 1);
  EXPECT_EQ(g->ResetCount, 0);
}

TEST_F(ItemBase, NameRule) {
  struct Case {
    const char* name;
    bool narrow;
    bool wide;
  };
  const Case cases[] = {{"Motor_1", true, true}, {"Motor 1", false, true}, {"A.B", false, true},
                        {"x[3]", false, true},   {"50%", false, true},     {"a-b", true, true},
                        {"caf\xE9", false, false}, {"a`b", false, false},   {"a{b", false, false},
                        {"", false, false},      {"tab\t", false, false}};
  // The wide set is switched on for good, so the narrow cases run first.
  if (!WideNameCharsetEnabled()) {
    for (const auto& c : cases) EXPECT_EQ(IsValidItemName(c.name), c.narrow) << c.name;
  }
  EnableWideNameCharset();
  for (const auto& c : cases) EXPECT_EQ(IsValidItemName(c.name), c.wide) << c.name;
}

TEST_F(ItemBase, RenameRulesAndNotices) {
  std::unique_ptr<TTestItem> root(Make("root"));
  TTestItem* valve = Add(root.get(), "Valve");
  Add(root.get(), "Pump");
  root->SetModified(false);
  recorder.Notices().clear();

  valve->SetName("Valve");  // same name: nothing at all
  EXPECT_TRUE(recorder.Notices().empty());
  EXPECT_FALSE(valve->Modified);

  EXPECT_FALSE(valve->Rename("Pump"));
  EXPECT_TRUE(valve->Rename("valve"));  // case counts
  EXPECT_TRUE(valve->Modified);

  valve->SetName("Valve2");
  ASSERT_EQ(recorder.Count(WM_ITEM_RENAMED), 1);
  EXPECT_EQ(recorder.Notices().back().W, reinterpret_cast<WPARAM>(root.get()));
  EXPECT_EQ(recorder.Notices().back().L, valve->Id);

  valve->OnRenaming = [](const AnsiString&, bool& accept) { accept = false; };
  valve->Modified = false;
  EXPECT_FALSE(valve->Rename("Other"));
  EXPECT_EQ(valve->Name, "Valve2");
  EXPECT_FALSE(valve->Modified);
  valve->OnRenaming = nullptr;

  valve->AllowDuplicateNames = true;
  EXPECT_TRUE(valve->Rename("Pump"));

  // Without tracking the rename happens but nothing is posted.
  recorder.Notices().clear();
  valve->SetChangeTracking(false);
  valve->SetName("Quiet");
  EXPECT_EQ(valve->Name, "Quiet");
  EXPECT_TRUE(recorder.Notices().empty());
}

TEST_F(ItemBase, AddInsertAndSortedChildren) {
  std::unique_ptr<TTestItem> root(Make("root"));
  EXPECT_EQ(root->AddItem(nullptr), 15441);
  EXPECT_EQ(root->AddItem(Make("a")), 0);
  std::unique_ptr<TTestItem> dup(Make("a"));
  EXPECT_EQ(root->AddItem(dup.get()), 15442);
  root->AllowDuplicateNames = true;
  EXPECT_EQ(root->AddItem(dup.release()), 0);
  EXPECT_EQ(root->GetChildCount(), 2);
  EXPECT_EQ(root->GetChild(-1), nullptr);
  EXPECT_EQ(root->GetChild(2), nullptr);

  std::unique_ptr<TTestItem> sorted(Make("s", kTypeSorted));
  EXPECT_TRUE(sorted->SortedChildren);
  std::vector<std::pair<TCustomXItem*, TCustomXItem*>> inserted;
  sorted->OnChildInserted = [&](TCustomXItem* p, TCustomXItem* c) { inserted.push_back({p, c}); };
  for (const char* n : {"beta", "Alpha", "gamma"}) Add(sorted.get(), n);
  EXPECT_EQ(ChildNames(sorted.get()), (std::vector<AnsiString>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(inserted.size(), 3u);
  inserted.clear();
  EXPECT_EQ(sorted->GetChild(0)->Parent, sorted.get());
  // Moves keep their order until the next insert sorts the whole list again.
  sorted->MoveChildToEnd(sorted->GetChild(0));
  EXPECT_EQ(ChildNames(sorted.get()), (std::vector<AnsiString>{"beta", "gamma", "Alpha"}));
  Add(sorted.get(), "delta");
  EXPECT_EQ(ChildNames(sorted.get()), (std::vector<AnsiString>{"Alpha", "beta", "delta", "gamma"}));

  int index = 7;
  EXPECT_EQ(sorted->LocateChildByName("beta", index), sorted->GetChild(1));
  EXPECT_EQ(inserted.size(), 1u);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(sorted->LocateChildByName("BETA", index), nullptr);
  EXPECT_EQ(index, -1);
  std::unique_ptr<TTestItem> empty(Make("e"));
  index = 7;
  EXPECT_EQ(empty->LocateChildByName("x", index), nullptr);
  EXPECT_EQ(index, 7);
}

TEST_F(ItemBase, RemoveDetachAndDelete) {
  std::unique_ptr<TTestItem> root(Make("root"));
  TTestItem* a = Add(root.get(), "a");
  TTestItem* b = Add(root.get(), "b");
  std::unique_ptr<TTestItem> stranger(Make("stranger"));
  root->SetModified(false);
  root->RemoveChild(stranger.get());  // not a child: still marks the parent
  EXPECT_TRUE(root->Modified);

  EXPECT_EQ(b->DetachFromParent(), root.get());
  EXPECT_EQ(b->Parent, root.get());  // Parent keeps its value
  EXPECT_EQ(root->GetChildCount(), 1);
  EXPECT_EQ(b->DetachFromParent(), nullptr);
  b->Parent = nullptr;
  delete b;

  a->RefuseDelete = 15447;
  EXPECT_EQ(root->DeleteChild(a), 15447);
  EXPECT_EQ(root->DeleteChildByName("zz"), 15441);
  a->RefuseDelete = 0;
  EXPECT_EQ(root->DeleteChildByName("a"), 0);
  EXPECT_EQ(root->GetChildCount(), 0);

  Add(root.get(), "c1");
  TTestItem* c2 = Add(root.get(), "c2");
  Add(root.get(), "c3");
  c2->RefuseDelete = 777;
  EXPECT_EQ(root->CanDelete(), 15400);  // a child's own code is not passed on
  EXPECT_EQ(root->DeleteAllChildrenIfAllowed(), 777);
  EXPECT_EQ(root->GetChildCount(), 3);
  c2->RefuseDelete = 0;
  EXPECT_EQ(root->DeleteAllChildrenIfAllowed(), 0);
  EXPECT_EQ(root->GetChildCount(), 0);
  Add(root.get(), "d");
  static_cast<TTestItem*>(root->GetChild(0))->RefuseDelete = 5;
  root->DeleteAllChildren();  // asks nobody
  EXPECT_EQ(root->GetChildCount(), 0);
}

// A list long enough to be checked through its name index: each change to it
// must show in the next check, whichever way the change came.
TEST_F(ItemBase, DuplicateChecksOfALargeListFollowEveryChange) {
  std::unique_ptr<TTestItem> root(Make("root"));
  std::vector<TTestItem*> c;
  for (int i = 0; i < 100; ++i) {
    c.push_back(Make("c" + std::to_string(i)));
    ASSERT_EQ(root->AddItem(c.back()), 0);
  }
  auto taken = [&](const AnsiString& name) {
    TTestItem* probe = Make(name);
    const int r = root->AddItem(probe);
    if (r == 0) {
      probe->DetachFromParent();
      probe->Parent = nullptr;
    }
    delete probe;
    return r == 15442;
  };
  EXPECT_TRUE(taken("c0"));
  EXPECT_TRUE(taken("c99"));
  EXPECT_FALSE(taken("C0"));
  EXPECT_EQ(root->CreateChild("c50", kTypeFolder, 3), nullptr);
  EXPECT_EQ(root->FindChildByName("c42"), c[42]);

  // Renamed: the old name is free, the new one taken.
  EXPECT_TRUE(c[5]->Rename("renamed"));
  EXPECT_FALSE(c[6]->Rename("renamed"));
  EXPECT_TRUE(taken("renamed"));
  EXPECT_FALSE(taken("c5"));
  EXPECT_EQ(root->FindChildByName("renamed"), c[5]);
  EXPECT_EQ(root->FindChildByName("c5"), nullptr);
  TCustomXItem* again = root->CreateChild("c5", kTypeFolder, 3);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(root->FindChildByName("c5"), again);

  // Deleted, detached, or every child gone: the names are free again.
  delete c[7];
  EXPECT_FALSE(taken("c7"));
  EXPECT_EQ(root->FindChildByName("c7"), nullptr);
  ASSERT_EQ(c[8]->DetachFromParent(), root.get());
  EXPECT_EQ(root->FindChildByName("c8"), nullptr);
  c[8]->Parent = nullptr;
  std::unique_ptr<TTestItem> other(Make("other"));
  other->InsertChild(c[8]);
  EXPECT_EQ(other->FindChildByName("c8"), c[8]);
  EXPECT_EQ(root->DeleteChildByName("c9"), 0);
  EXPECT_FALSE(taken("c9"));
  // Many gone at once, and every one left still found.
  for (int i = 20; i < 100; i += 2) delete c[i];
  for (int i = 11; i < 100; ++i)
    EXPECT_EQ(root->FindChildByName("c" + std::to_string(i)), i >= 20 && i % 2 == 0 ? nullptr : c[i]) << i;

  // A list changed by hand, not through the operations above.
  TCustomXItem* first = root->GetChild(0);
  root->Children->erase(root->Children->begin());
  EXPECT_EQ(root->FindChildByName(first->Name), nullptr);
  root->Children->insert(root->Children->begin(), first);
  EXPECT_EQ(root->FindChildByName(first->Name), first);

  // Repeated names answer with the first in list order, as they move.
  root->AllowDuplicateNames = true;
  TTestItem* twin = Make("c10");
  ASSERT_EQ(root->AddItem(twin), 0);
  EXPECT_EQ(root->FindChildByName("c10"), c[10]);
  root->MoveChildToFront(twin);
  EXPECT_EQ(root->FindChildByName("c10"), twin);
  delete twin;
  EXPECT_EQ(root->FindChildByName("c10"), c[10]);

  root->DeleteAllChildren();
  EXPECT_EQ(root->FindChildByName("c10"), nullptr);
  root->AllowDuplicateNames = false;
  for (int i = 0; i < 40; ++i) ASSERT_NE(root->CreateChild("c" + std::to_string(i), kTypeFolder, 3), nullptr);
  EXPECT_TRUE(taken("c39"));
  EXPECT_FALSE(taken("c40"));
}

TEST_F(ItemBase, MovesAndSiblings) {
  std::unique_ptr<TTestItem> root(Make("root"));
  TTestItem* a = Add(root.get(), "a");
  TTestItem* b = Add(root.get(), "b");
  TTestItem* c = Add(root.get(), "c");
  std::unique_ptr<TTestItem> stranger(Make("s"));
  root->SetModified(false);
  recorder.Notices().clear();

  EXPECT_EQ(root->MoveChild(c, 1), 0);
  EXPECT_EQ(root->MoveChild(a, -1), 0);
  EXPECT_EQ(root->MoveChild(c, -5), 0);
  EXPECT_EQ(root->MoveChild(c, INT_MAX), 0);
  EXPECT_EQ(root->MoveChild(b, INT_MIN), 0);
  EXPECT_EQ(root->MoveChild(b, 0), 0);
  EXPECT_EQ(root->MoveChildToEnd(c), 0);
  EXPECT_EQ(root->MoveChildToFront(a), 0);
  EXPECT_TRUE(recorder.Notices().empty());
  EXPECT_FALSE(root->Modified);
  EXPECT_EQ(root->MoveChild(stranger.get(), 1), 15440);
  EXPECT_EQ(stranger->MoveChildToEnd(a), 15440);

  EXPECT_EQ(root->MoveChild(a, 2), 0);
  EXPECT_EQ(ChildNames(root.get()), (std::vector<AnsiString>{"b", "c", "a"}));
  ASSERT_EQ(recorder.Notices().size(), 1u);
  EXPECT_EQ(static_cast<LPARAM>(recorder.Notices()[0].W), 2);
  EXPECT_EQ(recorder.Notices()[0].L, a->Id);
  EXPECT_TRUE(root->Modified);

  EXPECT_EQ(root->MoveChildToFront(a), 0);
  EXPECT_EQ(static_cast<std::intptr_t>(recorder.Notices().back().W), -2);
  EXPECT_EQ(root->MoveChildToEnd(b), 0);
  EXPECT_EQ(static_cast<std::intptr_t>(recorder.Notices().back().W), 1);
  EXPECT_EQ(ChildNames(root.get()), (std::vector<AnsiString>{"a", "c", "b"}));

  root->SetChangeTracking(false);
  root->Modified = false;
  recorder.Notices().clear();
  EXPECT_EQ(root->MoveChild(b, -1), 0);
  EXPECT_TRUE(root->Modified);
  EXPECT_TRUE(recorder.Notices().empty());

  EXPECT_EQ(a->NextSibling(), b);
  EXPECT_EQ(a->PreviousSibling(), nullptr);
  EXPECT_EQ(c->NextSibling(), nullptr);
  EXPECT_EQ(root->NextSibling(), nullptr);
  EXPECT_EQ(root->IndexOfChildById(c->Id), 2);
  EXPECT_EQ(root->IndexOfChildById(12345), -1);
}

TEST_F(ItemBase, GeneratedNamesAndChildCreation) {
  std::unique_ptr<TTestItem> root(Make("root"));
  const AnsiString base = ItemTypes().GetDisplayName(kTypeLeaf);
  ASSERT_FALSE(base.empty());
  Add(root.get(), base + "_001", kTypeLeaf);
  Add(root.get(), base + "_003", kTypeLeaf);
  EXPECT_EQ(root->NewChildName(kTypeLeaf), base + "_002");
  AnsiString name = "Motor";
  EXPECT_FALSE(root->CheckNewChildName(name, kTypeLeaf));
  EXPECT_EQ(name, "Motor");
  name = base + "_001";
  EXPECT_TRUE(root->CheckNewChildName(name, kTypeLeaf));
  EXPECT_EQ(name, base + "_002");

  TCustomXItem* made = root->AddNewChild(kTypeLeaf, 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Name, base + "_002");
  EXPECT_EQ(made->Parent, root.get());
  EXPECT_EQ(root->CreateChild(base + "_002", kTypeLeaf, 0), nullptr);  // name taken
  EXPECT_EQ(root->CreateChild("x", kTypeNoFactory, 0), nullptr);
  EXPECT_EQ(root->CreateChild("", kTypeLeaf, 0), nullptr);

  root->ChildNameFormat = "";
  EXPECT_EQ(root->NewChildName(kTypeLeaf), base);
  // From none to another format and back to the usual one.
  root->ChildNameFormat = "_%02d";
  EXPECT_EQ(root->NewChildName(kTypeLeaf), base + "_01");
  root->ChildNameFormat = "_%03d";
  EXPECT_FALSE(root->ChildNameFormat.empty());
  EXPECT_EQ(root->NewChildName(kTypeLeaf), base + "_004");

  std::unique_ptr<TTestItem> r2(Make("r2"));
  for (const char* n : {"p", "q", "r"}) Add(r2.get(), n);
  r2->RenumberChildren("Task_%d");
  EXPECT_EQ(ChildNames(r2.get()), (std::vector<AnsiString>{"Task_1", "Task_2", "Task_3"}));
}

// A long list remembers how far its generated names are taken, so that each
// new child's name is found at once; every way a name comes free must still
// hand out the first free number again.
TEST_F(ItemBase, GeneratedNamesOfALongListTakeTheFirstFreeNumber) {
  std::unique_ptr<TTestItem> root(Make("root"));
  const AnsiString base = ItemTypes().GetDisplayName(kTypeLeaf);
  const auto named = [&](int k) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "_%03d", k);
    return base + digits;
  };
  for (int i = 0; i < 60; ++i) ASSERT_NE(root->AddNewChild(kTypeLeaf, 0), nullptr);
  EXPECT_EQ(root->GetChild(59)->Name, named(60));

  const struct {
    const char* what;
    std::function<void()> change;
    int expected;
  } cases[] = {
      {"a child deleted", [&] { root->DeleteChildByName(named(10)); }, 10},
      {"a child renamed away", [&] { root->FindChildByName(named(20))->SetName("Renamed"); }, 20},
      {"the next number taken by hand", [&] { Add(root.get(), named(61), kTypeLeaf); }, 62},
      {"a child renamed onto the next number", [&] { root->FindChildByName("Renamed")->SetName(named(63)); }, 64},
  };
  for (const auto& c : cases) {
    c.change();
    TCustomXItem* made = root->AddNewChild(kTypeLeaf, 0);
    ASSERT_NE(made, nullptr) << c.what;
    EXPECT_EQ(made->Name, named(c.expected)) << c.what;
  }
  // A reserved name is skipped once, not remembered as taken.
  EXPECT_EQ(root->FirstFreeChildName(base, root->ChildNameFormat, 1, {named(65)}), named(66));
  EXPECT_EQ(root->NewChildName(kTypeLeaf), named(65));
  // Copies' names count on from the source's own name.
  Add(root.get(), "Copy", kTypeLeaf);
  for (int k = 1; k <= 40; ++k) Add(root.get(), "Copy_" + AnsiString(std::to_string(k)), kTypeLeaf);
  EXPECT_EQ(root->FirstFreeChildName("Copy", "_%d"), "Copy_41");
  root->DeleteChildByName("Copy_7");
  EXPECT_EQ(root->FirstFreeChildName("Copy", "_%d"), "Copy_7");
}

namespace {

// Classes of a walk's children, more of them than a cast remembers, some
// derived from others.
struct TCastA : TTestItem { using TTestItem::TTestItem; };
struct TCastB : TTestItem { using TTestItem::TTestItem; };
struct TCastA1 : TCastA { using TCastA::TCastA; };
struct TCastA2 : TCastA { using TCastA::TCastA; };
struct TCastB1 : TCastB { using TCastB::TCastB; };
struct TCastC : TTestItem { using TTestItem::TTestItem; };
struct TCastA11 : TCastA1 { using TCastA1::TCastA1; };

}  // namespace

// A cast down answers as dynamic_cast does for every class it meets, in any
// order (runs of one class, classes in turn past what it remembers, a class
// met again after others pushed it out), for each class cast to, and on
// threads casting at once.
TEST_F(ItemBase, ACastDownAnswersAsTheLanguagesCastForEveryClassInAnyOrder) {
  std::vector<std::unique_ptr<TCustomXItem>> items;
  const auto add = [&](TCustomXItem* item) { items.emplace_back(item); };
  for (int round = 0; round < 3; ++round) {
    add(new TCastA("a", kTypeLeaf, 0));
    add(new TCastA("a", kTypeLeaf, 0));
    add(new TCastB1("b1", kTypeLeaf, 0));
    add(new TCastA11("a11", kTypeLeaf, 0));
    add(new TCastC("c", kTypeLeaf, 0));
    add(new TCastA2("a2", kTypeLeaf, 0));
    add(new TTestItem("t", kTypeLeaf, 0));
    add(new TCastB("b", kTypeLeaf, 0));
    add(new TCastA1("a1", kTypeLeaf, 0));
    add(new TCastB1("b1", kTypeLeaf, 0));
  }
  const auto check = [&](int start) {
    int wrong = 0;
    for (int pass = 0; pass < 50; ++pass)
      for (std::size_t k = 0; k < items.size(); ++k) {
        TCustomXItem* item = items[(k * (pass % 7 + 1) + static_cast<std::size_t>(start)) % items.size()].get();
        wrong += ItemAs<TCastA>(item) != dynamic_cast<TCastA*>(item);
        wrong += ItemAs<TCastA1>(item) != dynamic_cast<TCastA1*>(item);
        wrong += ItemAs<TCastB>(item) != dynamic_cast<TCastB*>(item);
        wrong += ItemAs<TCastC>(item) != dynamic_cast<TCastC*>(item);
        wrong += ItemAs<TTestItem>(item) != dynamic_cast<TTestItem*>(item);
      }
    return wrong;
  };
  EXPECT_EQ(check(0), 0);
  EXPECT_EQ(ItemAs<TCastA>(static_cast<TCustomXItem*>(nullptr)), nullptr);
  int wrong[4] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { wrong[t] = check(t * 3); });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}
