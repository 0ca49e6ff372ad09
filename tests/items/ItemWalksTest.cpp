// Walks of the tree (save, load, reload, write back, close) with a handler
// pending that adds, removes and renames items: with every step of a walk
// running what is pending, the handler would change the tree under the walk
// at its first step. It must run after the walk, every round of it, and the
// walk must see the tree as it was when it began.
#include "ItemTestSupport.h"

#include "items/ItemToXml.h"
#include "items/ItemsPlatform.h"
#include "items/LoadedItems.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using namespace itest;

namespace {

constexpr int kRounds = 12;

class ItemWalks : public ItemsTest {
 protected:
  void SetUp() override {
    ItemsTest::SetUp();
    FreeLoadedItems();
    file_ = "/tmp/orv_walks_" + std::to_string(::getpid()) + ".xml";
    // Every round of the handler changes the tree found by id (so that it is
    // sound after the walk too, when the tree may be gone) and asks for the
    // next round, which a walk's next step would run.
    recorder.OnMessage = [this](UINT msg, WPARAM, LPARAM) {
      if (msg != WM_ITEM_ADDED) return;
      ++rounds_;
      ChangeTree();
      if (rounds_ < kRounds) PostMessage(recorder.Handle(), WM_ITEM_ADDED, 0, 0);
    };
  }
  void TearDown() override {
    SetTreeWalkStepPumping(false);
    recorder.OnMessage = nullptr;
    FreeLoadedItems();
    std::remove(file_.c_str());
    ItemsTest::TearDown();
  }


 public:
  // Demo: F1..F4, each with leaves; the walks' lists are long enough that a
  // change at one step moves the ones after it.
  TTestItem* Sample() {
    TTestItem* root = Make("Demo", kTypeRoot);
    for (int f = 1; f <= 4; ++f) {
      TTestItem* folder = Add(root, "F" + std::to_string(f));
      for (int l = 1; l <= 6; ++l) Add(folder, "L" + std::to_string(l), kTypeLeaf)->Value = f * 10 + l;
    }
    rootId_ = root->Id;
    return root;
  }

  void ChangeTree() {
    TCustomXItem* root = FindItemById(rootId_);
    if (!root || root->GetChildCount() == 0) return;
    TCustomXItem* first = root->GetChild(0);
    for (int i = 0; i < 8; ++i) Add(first, "N" + std::to_string(rounds_) + "_" + std::to_string(i), kTypeLeaf);
    if (root->GetChildCount() > 1) delete root->GetChild(root->GetChildCount() - 1);
    if (first->GetChildCount() > 0) delete first->GetChild(0);
    first->SetName("R" + std::to_string(rounds_));
  }

  static std::string Text(TCustomXItem* root) {
    TItemList items{root};
    int size = 0;
    std::unique_ptr<char[]> block(TItemToXML("R", "A", "1").SaveToMemory(&items, size, false, -1, false));
    return block ? std::string(block.get(), static_cast<std::size_t>(size)) : std::string();
  }

  void WriteFile(const std::string& text) {
    FILE* f = std::fopen(file_.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  // The handler is pending when the walk begins; each of its steps pumps.
  void Arm() {
    rounds_ = 0;
    recorder.Notices().clear();
    SetTreeWalkStepPumping(true);
    PostMessage(recorder.Handle(), WM_ITEM_ADDED, 0, 0);
  }
  // Runs what the walk held, round after round, as the window's loop would.
  void Drain() {
    SetTreeWalkStepPumping(false);
    for (int i = 0; i < 2 * kRounds && HasPendingMessages(); ++i) ProcessMessages();
  }

  std::string file_;
  ItemId rootId_ = 0;
  int rounds_ = 0;
};

}  // namespace

TEST_F(ItemWalks, NoHandlerChangesTheTreeUnderAWalk) {
  struct TWalk {
    const char* name;
    // Runs the walk over the sample tree, arming the handler just before it;
    // gives what the walk made and what a walk with nothing pending makes.
    std::function<void(ItemWalks&, TTestItem*& root, std::string& made, std::string& calm)> run;
  };
  const TWalk walks[] = {
      {"save",
       [](ItemWalks& t, TTestItem*& root, std::string& made, std::string& calm) {
         calm = Text(root);
         t.Arm();
         made = Text(root);
       }},
      {"load",
       [](ItemWalks& t, TTestItem*& root, std::string& made, std::string& calm) {
         calm = Text(root);
         delete root;  // the load makes the same ids again, which the handler finds
         root = nullptr;
         TItemList loaded;
         t.Arm();
         EXPECT_EQ(TItemToXML().LoadFromMemory(calm.data(), static_cast<int>(calm.size()), &loaded, false, -1, 0), 0);
         ASSERT_EQ(loaded.size(), 1u);
         root = static_cast<TTestItem*>(loaded[0]);
         made = Text(root);
       }},
      {"reload",
       [](ItemWalks& t, TTestItem*& root, std::string& made, std::string& calm) {
         calm = Text(root);
         t.WriteFile(calm);
         static_cast<TTestItem*>(root->GetChild(1)->GetChild(2))->Value = -1;
         t.Arm();
         EXPECT_EQ(ReloadItemFromFile(t.file_, "Demo", root, nullptr, false, -1), 0);
         made = Text(root);
       }},
      {"write back",
       [](ItemWalks& t, TTestItem*& root, std::string& made, std::string& calm) {
         const std::string text = Text(root);
         for (std::string* into : {&calm, &made}) {
           t.WriteFile(text);
           if (into == &made) t.Arm();
           EXPECT_EQ(WriteItemToFile(t.file_, "Demo\\F2", root->GetChild(1), nullptr, false, -1), 0);
           std::string bytes;
           EXPECT_TRUE(items_platform::ReadWholeFile(t.file_, bytes));
           *into = bytes;
         }
       }},
      {"close",
       [](ItemWalks& t, TTestItem*& root, std::string& made, std::string& calm) {
         // An item's end that reaches a pump (its page closing, a cache
         // letting it go) is a step of the close.
         for (int f = 0; f < root->GetChildCount(); ++f)
           for (int l = 0; l < root->GetChild(f)->GetChildCount(); ++l)
             static_cast<TTestItem*>(root->GetChild(f)->GetChild(l))->onDestroyed = [](TTestItem*) {
               TreeWalkStep();
             };
         LoadedItems().Add(root->Id);
         t.Arm();
         LoadedItems().Clear();
         root = nullptr;
         made = calm = "gone";
       }},
  };
  for (const TWalk& walk : walks) {
    SCOPED_TRACE(walk.name);
    TTestItem* root = Sample();
    const std::string before = Text(root);
    std::string made, calm;
    walk.run(*this, root, made, calm);
    EXPECT_EQ(rounds_, 0) << "a handler ran inside the walk";
    EXPECT_EQ(made, calm);
    if (root) {
      EXPECT_EQ(Text(root), before);
    }
    // Nothing held is lost: every round runs once the walk is over.
    Drain();
    EXPECT_EQ(rounds_, kRounds);
    if (root) {
      EXPECT_EQ(root->GetChild(0)->Name, "R" + std::to_string(kRounds));
      EXPECT_EQ(root->GetChildCount(), 1);
    }
    delete root;
    FreeLoadedItems();
  }
}
