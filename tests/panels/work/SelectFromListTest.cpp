// The export-target dialog over a project with two libraries: which nodes it
// lists and enables, the ids the caller reads back, and OK against Cancel.
#include "code_items/CodeItemsTestSupport.h"
#include "panels/work/ItemPanelTestSupport.h"

#include <QApplication>

#include "items/ItemHooks.h"
#include "panels/work/SelectFromList.h"
#include "project/Libraries.h"
#include "vcl/Forms.h"
#include "vcl/TreeView.h"

namespace {

// Fixture tree: library A holds folder F with FB1, container Types with T1 and T2, item Fn, and a
// device with a library under it; library B is empty. The tests read it back through the dialog's
// nodes.
class SelectFromListTest : public citest::CodeItemsTest {
 protected:
  void SetUp() override {
    CodeItemsTest::SetUp();
    itempanels::EnsureQtApplication();
    NewProjectWithCurrentResource();
    TLibraries* libraries = TLibraries::GetCurrent();
    ASSERT_NE(libraries, nullptr);
    while (libraries->GetChildCount() > 0) LoadedItems().DeleteItem(libraries->GetChild(0)->Id);
    // The libraries are emptied first, so the exact shapes the tests expect hold only the nodes
    // added from here on.
    A = Child(libraries, 11100, "A");
    F = Child(A, 11105, "F");
    Child(F, 11620, "FB1");
    Types = Child(A, 10400, "Types");
    Child(Types, 10410, "T1");
    Child(Types, 10410, "T2");
    Child(A, 11610, "Fn");
    // Of another type: no node for it nor for anything below it.
    Child(Child(A, 10210, "Device"), 11100, "Hidden");
    B = Child(libraries, 11100, "B");
    // The two contexts share a type with nodes in the tree: 11620 like FB1 and 10410 like T1 and
    // T2.
    pou = CreateXItem(11620, "X", 0);
    dataType = CreateXItem(10410, "D", 0);
    ASSERT_TRUE(pou && dataType);
  }
  void TearDown() override {
    // The hook is global and would outlive the test. The contexts belong to no project, so the
    // fixture deletes them itself.
    SetModalFormHook(nullptr);
    delete pou;
    delete dataType;
    CodeItemsTest::TearDown();
  }
  static TCustomXItem* Child(TCustomXItem* parent, int type, const char* name) {
    return itempanels::AddChild(parent, type, name);
  }
  // "name" or "name-" (disabled), depth first.
  static void Shape(TTreeNode* node, std::vector<std::string>& out) {
    // A null node ends the loop at once, which is how the recursion stops at leaves and how an
    // empty tree gives an empty list.
    for (; node; node = node->GetNextSibling()) {
      out.push_back(node->Text() + (node->Enabled() ? "" : "-"));
      Shape(node->GetFirstChild(), out);
    }
  }
  static TTreeNode* Find(TfmSelectFromList& d, const char* text) {
    for (int i = 0; i < d.tvLibInfo->Items()->Count(); ++i)
      if (d.tvLibInfo->Items()->Item(i)->Text() == text) return d.tvLibInfo->Items()->Item(i);
    return nullptr;
  }
  static std::pair<int, int> Pick(TfmSelectFromList& d, const char* text) {
    // An unknown text selects null, which also reads back as 0, 0. The shape check before the
    // picks rules that case out for a disabled node.
    d.tvLibInfo->SetSelected(Find(d, text));
    return {d.GetSelectedLibId(), d.GetSelectedItemId()};
  }

  TCustomXItem *A = nullptr, *F = nullptr, *Types = nullptr, *B = nullptr;
  // Contexts, outside the project: only their types are read.
  TCustomXItem* pou = nullptr;
  TCustomXItem* dataType = nullptr;
};

TEST_F(SelectFromListTest, PouExportEnablesLibrariesAndFolders) {
  TfmSelectFromList d(nullptr, pou, "Select");
  EXPECT_EQ(d.Caption(), "Select");
  std::vector<std::string> shape;
  Shape(d.tvLibInfo->Items()->GetFirstNode(), shape);
  EXPECT_EQ(shape, (std::vector<std::string>{"A", "F", "FB1-", "Types-", "T1-", "T2-", "Fn-", "B"}));
  EXPECT_EQ(Pick(d, "F"), std::make_pair(A->Id, F->Id));
  // A library picked itself comes back as both ids, while a folder inside it gives the library
  // first and then the folder.
  EXPECT_EQ(Pick(d, "B"), std::make_pair(B->Id, B->Id));
  EXPECT_EQ(Pick(d, "Types"), std::make_pair(0, 0));
  d.tvLibInfo->SetSelected(nullptr);
  EXPECT_EQ(std::make_pair(d.GetSelectedLibId(), d.GetSelectedItemId()), std::make_pair(0, 0));
}

TEST_F(SelectFromListTest, DataTypeExportEnablesLibrariesAndContainers) {
  TfmSelectFromList d(nullptr, dataType, "Select");
  std::vector<std::string> shape;
  Shape(d.tvLibInfo->Items()->GetFirstNode(), shape);
  // Against the other context F and Types swap: the folder is disabled and the container enabled,
  // while both libraries stay enabled.
  EXPECT_EQ(shape, (std::vector<std::string>{"A", "F-", "FB1-", "Types", "T1-", "T2-", "Fn-", "B"}));
  EXPECT_EQ(Pick(d, "Types"), std::make_pair(A->Id, Types->Id));
  EXPECT_EQ(Pick(d, "F"), std::make_pair(0, 0));
}

TEST_F(SelectFromListTest, OkGivesTheChoiceCancelKeepsTheCallersIds) {
  // Start values other than 0, 0, so the check after Cancel tells untouched ids from an empty
  // choice.
  ItemId library = 77, target = 78;
  SetModalFormHook([](TForm* form) {
    auto* d = dynamic_cast<TfmSelectFromList*>(form);
    // A failed assertion leaves only this lambda, not the test around it.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Caption(), "Select the desired library");
    d->BitBtn2->Click();
  });
  EXPECT_FALSE(SelectLibraryFromList(nullptr, pou, library, target));
  EXPECT_EQ(std::make_pair(library, target), std::make_pair(77, 78));
  SetModalFormHook([](TForm* form) {
    auto* d = static_cast<TfmSelectFromList*>(form);
    d->tvLibInfo->SetSelected(Find(*d, "F"));
    d->BitBtn1->Click();
  });
  EXPECT_TRUE(SelectLibraryFromList(nullptr, pou, library, target));
  EXPECT_EQ(std::make_pair(library, target), std::make_pair(A->Id, F->Id));
  // Without a project libraries item the tree is empty and OK gives 0, 0.
  GetAppSupport()->SetCurrentResource("");
  SetModalFormHook([](TForm* form) {
    auto* d = static_cast<TfmSelectFromList*>(form);
    EXPECT_EQ(d->tvLibInfo->Items()->Count(), 0);
    d->BitBtn1->Click();
  });
  EXPECT_TRUE(SelectLibraryFromList(nullptr, pou, library, target));
  // Both variables still held the ids of A and F from the call before, so the zeros were written
  // by this OK.
  EXPECT_EQ(std::make_pair(library, target), std::make_pair(0, 0));
}

}  // namespace
