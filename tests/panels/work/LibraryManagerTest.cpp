// The library manager over a project whose libraries item holds a libraries
// cache first, then libraries A and B: the library list, the tree of one
// library, the show-item message, the item notices and the page's commands.
#include "code_items/CodeItemsTestSupport.h"
#include "panels/work/ItemPanelTestSupport.h"

#include <QApplication>

#include <memory>

#include "core/ProjectFileManager.h"
#include "items/ItemHooks.h"
#include "panels/work/LibraryManager.h"
#include "panels/work/LibraryManagerPanel.h"
#include "project/CustomPOULib.h"
#include "project/Libraries.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/TreeView.h"

namespace {

class LibraryManagerTest : public citest::CodeItemsTest {
 protected:
  void SetUp() override {
    CodeItemsTest::SetUp();
    itempanels::EnsureQtApplication();
    SetItemNoticeWindow(runner.Handle());
    NewProjectWithCurrentResource();
    libs = TLibraries::GetCurrent();
    ASSERT_NE(libs, nullptr);
    while (libs->GetChildCount() > 0) LoadedItems().DeleteItem(libs->GetChild(0)->Id);
    libs->SetName("Libraries");
    Child(libs, 10405, "Cache");
    A = Child(libs, 11100, "A");
    Types = Child(A, 10400, "Types");
    T1 = Child(Types, 10410, "T1");
    V = Child(A, 11105, "V");
    F1 = Child(V, 11620, "F1");
    Fn = Child(A, 11610, "Fn");
    B = Child(libs, 11100, "B");
    auto& a = dynamic_cast<TCustomPOULib*>(A)->Attributes();
    a.lib_title = "Title A";
    a.version = "1.0";
    a.author = "Ana";
    a.lib_namespace = "na";
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 900, 600);
  }
  void TearDown() override {
    frame.reset();
    form.reset();
    SetItemNoticeWindow(window.Handle());
    CodeItemsTest::TearDown();
  }
  static TCustomXItem* Child(TCustomXItem* parent, int type, const char* name) {
    return itempanels::AddChild(parent, type, name);
  }
  TLibraryManager* Open(int itemId) {
    frame = std::make_unique<TLibraryManager>(form.get(), nullptr, nullptr, 0, itemId);
    frame->SetParent(form.get());
    frame->SetAlign(alClient);
    return frame.get();
  }
  // "text" per node, depth first; the selected one starred.
  std::vector<std::string> Tree() const {
    std::vector<std::string> out;
    TTreeNodes* nodes = frame->tvLibInfo->Items();
    for (int i = 0; i < nodes->Count(); ++i) {
      TTreeNode* n = nodes->Item(i);
      std::string depth;
      for (TTreeNode* p = n->Parent(); p; p = p->Parent()) depth += ".";
      out.push_back(depth + n->Text() + (frame->tvLibInfo->Selected() == n ? "*" : ""));
    }
    return out;
  }
  void Show(TCustomXItem* item) {
    TMessage m{51624, static_cast<WPARAM>(item ? item->Id : 987654), 0, 0};
    frame->WndProc(m);
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    TLibInfoEditor* g = frame->m_lib_info_editor;
    for (PVirtualNode n = g->tvlGrid->GetFirst(); n; n = g->tvlGrid->GetNext(n)) {
      std::string row = std::to_string(g->GetRowId(n));
      for (int c = 0; c < 6; ++c) row += "|" + g->GetCellText(c, n);
      out.push_back(row);
    }
    return out;
  }

  TWindowTarget runner{[this](UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (TCommandQueue::HandleMessage(m, w, l)) return 0;
    notices.push_back({m, w, l});
    return 0;
  }};
  TLibraries* libs = nullptr;
  TCustomXItem *A = nullptr, *Types = nullptr, *T1 = nullptr, *V = nullptr, *F1 = nullptr, *Fn = nullptr,
               *B = nullptr;
  std::unique_ptr<TForm> form;
  std::unique_ptr<TLibraryManager> frame;
};

TEST_F(LibraryManagerTest, GridListsTheLibrariesAndReportsTheRowsLibrary) {
  Open(libs->Id);
  EXPECT_TRUE(libs->IsEditorOpened());
  EXPECT_EQ(frame->m_library_item, nullptr);
  EXPECT_EQ(Rows(), (std::vector<std::string>{std::to_string(A->Id) + "|002|A|Title A|1.0|Ana|na",
                                               std::to_string(B->Id) + "|003|B||1.00||"}));
  std::vector<int> reported;
  frame->m_lib_info_editor->OnLibrarySelected = [&](int id) { reported.push_back(id); };
  // The first focus move is not reported without a mouse-down; then every one is.
  frame->m_lib_info_editor->OnGridEvent(12, 1);
  EXPECT_TRUE(reported.empty());
  frame->m_lib_info_editor->OnGridEvent(12, 1);
  // Row 1 is B's, whatever stands at the container's position 1.
  EXPECT_EQ(reported, (std::vector<int>{B->Id}));
  // A container id that is no container keeps the rows.
  frame->m_lib_info_editor->SetContainerId(A->Id);
  EXPECT_EQ(Rows().size(), 2u);
  frame->m_lib_info_editor->SetContainerId(libs->Id);
  frame->m_lib_info_editor->OnLibrarySelected = [this](int id) { frame->LibrarySelected(id); };
  frame->m_lib_info_editor->OnGridEvent(12, 1);
  EXPECT_EQ(frame->m_library_item, B);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"Libraries", ".B*"}));
}

TEST_F(LibraryManagerTest, ShowItemMessageFillsTheTreeOfTheItemsLibrary) {
  Open(0);
  // Without a repository the project libraries are shown, and the panel would be told.
  EXPECT_EQ(frame->m_libraries_item, libs);
  Show(Fn);
  EXPECT_EQ(frame->m_library_item, A);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"Libraries", ".A", "..Types", "...T1", "..V", "...F1", "..Fn*"}));
  EXPECT_EQ(frame->lbItemName->Caption(), "Fn");
  EXPECT_EQ(dynamic_cast<TCustomPOULib*>(A)->LastNodeText, "Fn");
  PVirtualNode row = frame->m_lib_info_editor->CurrentNode;
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(frame->m_lib_info_editor->GetRowId(row), A->Id);
  // Inside a virtual folder the node is chosen by identity.
  Show(F1);
  EXPECT_EQ(Tree().back(), "..Fn");
  EXPECT_EQ(Tree()[5], "...F1*");
  // A data type of no library, or a stale id: the tree stays.
  TCustomXItem* loose = Child(libs->Parent, 10410, "Loose");
  Show(loose);
  EXPECT_EQ(frame->m_cur_item, loose);
  EXPECT_EQ(Tree()[5], "...F1*");
  Show(nullptr);
  EXPECT_EQ(frame->m_cur_item, loose);
  Show(B);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"Libraries", ".B*"}));
}

TEST_F(LibraryManagerTest, FillChoosesTheLastMatchAndRemembersIt) {
  TCustomXItem* same = Child(Types, 10410, "A");
  Open(libs->Id);
  frame->m_cur_item = A;
  frame->m_library_item = dynamic_cast<TCustomPOULib*>(A);
  frame->FillTree(A, A);
  // The data type named like the library wins over the library node.
  EXPECT_EQ(frame->tvLibInfo->Selected(), frame->FindTreeNode(same));
  EXPECT_EQ(dynamic_cast<TCustomPOULib*>(A)->LastNodeText, "A");
  // A container as library shows the selection's library.
  frame->m_cur_item = B;
  frame->m_library_item = dynamic_cast<TCustomPOULib*>(B);
  frame->FillTree(libs, B);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"Libraries", ".B*"}));
}

TEST_F(LibraryManagerTest, NoticesKeepTheTreeInStep) {
  Open(libs->Id);
  Show(Fn);
  struct Step {
    std::function<void()> change;
    TCustomXItem** item;
    int code;
    std::vector<std::string> tree;
  };
  TCustomXItem* added = nullptr;
  const Step steps[] = {
      {[&] { T1->SetName("T9"); }, &T1, 1,
       {"Libraries", ".A", "..Types", "...T9*", "..V", "...F1", "..Fn"}},
      // A changed POU moves last among its siblings; a changed folder loses its sub-nodes.
      {[] {}, &F1, 0, {"Libraries", ".A", "..Types", "...T9", "..V", "...F1*", "..Fn"}},
      {[] {}, &Types, 0, {"Libraries", ".A", "..V", "...F1", "..Fn", "..Types*"}},
      {[&] { added = Child(V, 11620, "F2"); }, &added, 2,
       {"Libraries", ".A", "..V", "...F1", "...F2*", "..Fn", "..Types"}},
      {[] {}, &F1, 3, {"Libraries", ".A", "..V", "...F2*", "..Fn", "..Types"}},
      {[] {}, &Fn, 7, {"Libraries", ".A", "..V", "...F2", "..Fn*", "..Types"}},
  };
  for (const Step& s : steps) {
    s.change();
    frame->UpdateItemNode((*s.item)->Id, s.code);
    EXPECT_EQ(Tree(), s.tree) << s.code;
  }
  // A new library reloads the grid only.
  TCustomXItem* C = Child(libs, 11100, "C");
  frame->m_cur_item = libs;
  frame->UpdateItemNode(C->Id, 2);
  EXPECT_EQ(Rows().size(), 3u);
  EXPECT_EQ(frame->FindTreeNode(C), nullptr);
  frame->UpdateItemNode(987654, 1);
  EXPECT_EQ(Tree().size(), 6u);
}

TEST_F(LibraryManagerTest, LibraryErrorsSelectTheItemTheyName) {
  Open(libs->Id);
  Show(Fn);
  struct Case {
    int id;
    std::string text2;
    const char* selected;
  };
  const Case cases[] = {{38070, std::to_string(T1->Id), "T1"}, {38071, "0", "T1"},       {38072, "x", "T1"},
                        {35216, std::to_string(Fn->Id), "T1"}, {38072, std::to_string(F1->Id), "F1"}};
  for (const Case& c : cases) {
    frame->GotoLibraryError(c.id, "", c.text2);
    ASSERT_NE(frame->tvLibInfo->Selected(), nullptr);
    EXPECT_EQ(frame->tvLibInfo->Selected()->Text(), c.selected) << c.id << " " << c.text2;
  }
}

TEST_F(LibraryManagerTest, ClosingClearsTheEditorFlagUnlessTheProjectCloses) {
  Open(libs->Id);
  Show(Fn);
  GetProjectFileManager()->Closing = true;
  frame.reset();
  GetProjectFileManager()->Closing = false;
  EXPECT_TRUE(libs->IsEditorOpened());
  EXPECT_EQ(dynamic_cast<TCustomPOULib*>(A)->LastNodeText, "Fn");
  Open(libs->Id);
  Show(Fn);
  frame.reset();
  EXPECT_FALSE(libs->IsEditorOpened());
  EXPECT_EQ(dynamic_cast<TCustomPOULib*>(A)->LastNodeText, "");
}

TEST_F(LibraryManagerTest, PageCommandsParseTheirNoticeAndCloseTheirOwnPage) {
  auto* pages = new TPageControl(form.get());
  pages->SetParent(form.get());
  auto sheet = [&] {
    auto* s = new TTabSheet(form.get());
    s->SetPageControl(pages);
    return s;
  };
  TPnLibraryManager page(sheet(), nullptr, libs->Id, libs->TypeId);
  ASSERT_NE(page.Frame(), nullptr);
  TMessage show{51624, static_cast<WPARAM>(Fn->Id), 0, 0};
  page.Frame()->WndProc(show);
  const int base = page.GetCommandBase(page.CommandQueue());
  auto command = [&](const AnsiString& value) {
    TAnsiMarshallWriter w;
    w.PutString(value);
    return std::unique_ptr<ICommand>(page.CreateCommand(base + 1, w.Text));
  };
  T1->SetName("Renamed");
  const std::string id = std::to_string(T1->Id);
  for (const std::string& text : {id + ",1", id + ",1,9"}) {
    std::unique_ptr<ICommand> c = command(text);
    ASSERT_TRUE(c) << text;
    EXPECT_EQ(c->Execute(), 0);
    EXPECT_EQ(c->Undo(), 0);
    EXPECT_NE(page.Frame()->FindTreeNode(T1), nullptr);
    EXPECT_EQ(page.Frame()->FindTreeNode(T1)->Text(), "Renamed");
  }
  for (const std::string& text : {id, id + ",x", std::string(",1"), std::string("")})
    EXPECT_FALSE(command(text)) << text;
  EXPECT_FALSE(page.CreateCommand(base + 1, "L1;I5;"));
  std::unique_ptr<ICommand> select = command(std::to_string(Fn->Id) + ",7");
  ASSERT_TRUE(select);
  select->Execute();
  EXPECT_EQ(page.Frame()->tvLibInfo->Selected()->Text(), "Fn");
  // Each page's close names its own item.
  TPnLibraryManager other(sheet(), nullptr, A->Id, A->TypeId);
  notices.clear();
  std::unique_ptr<ICommand>(other.CreateCommand(other.GetCommandBase(other.CommandQueue()), ""))->Execute();
  std::unique_ptr<ICommand>(page.CreateCommand(base, ""))->Execute();
  std::vector<std::pair<WPARAM, LPARAM>> closes;
  ProcessMessages();
  for (const ptest::Notice& n : notices)
    if (n.Msg == 51389) closes.push_back({n.W, n.L});
  EXPECT_EQ(closes, (std::vector<std::pair<WPARAM, LPARAM>>{{2106, A->Id}, {2106, libs->Id}}));
  page.GoToMessage(38070, "", std::to_string(B->Id));
  EXPECT_EQ(page.Frame()->tvLibInfo->Selected()->Text(), "Fn");
}

}  // namespace
