// The library manager over a project whose libraries item holds a libraries
// cache first, then libraries A and B: the library list, the tree of one
// library, the show-item message, the item notices and the page's commands.
#include "code_items/CodeItemsTestSupport.h"
#include "panels/work/ItemPanelTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest/QTest>

#include <memory>

#include "core/ProjectFileManager.h"
#include "editors/source/RstEditorCustom.h"
#include "editors/source/DataTypeEditor.h"
#include "items/ItemHooks.h"
#include "panels/work/LibraryManager.h"
#include "panels/work/LibEditorCustom.h"
#include "panels/work/LibraryManagerPanel.h"
#include "project/Function.h"
#include "sys/Shell.h"
#include "ui/framework/CustomViewer.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "vcl/ExtCtrls.h"
#include "vcl/SynEdit.h"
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
  // A function's header: its result type (none here), two blanks, "Name()".
  EXPECT_EQ(frame->lbItemName->Caption(), "  Fn()");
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
    // A burst of notices selects once, when the event loop next runs.
    QApplication::processEvents();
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
  QApplication::processEvents();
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

// ---- the information pages ----

// The editor commands a documentation editor leaves visible, by name.
std::vector<std::string> lp_VisibleCommands(TfrSEditor* editor) {
  static const char* const names[kSEditorCommandCount] = {"New",  "Open",    "Save", "SaveAs", "Copy",
                                                          "Cut",  "Paste",   "Find", "Replace", "Font",
                                                          "Print", "Preview", "Close"};
  std::vector<std::string> out;
  for (int i = 0; i < kSEditorCommandCount; ++i) {
    bool visible = false, enabled = false, checked = false;
    editor->Viewer->GetActionState(editor->CommandQueue, i, visible, enabled, checked);
    if (visible) out.push_back(names[i]);
  }
  return out;
}

std::vector<std::string> lp_Tabs(TPageControl* pages) {
  std::vector<std::string> out;
  for (int i = 0; i < pages->PageCount(); ++i) out.push_back(pages->Pages(i)->Caption());
  return out;
}

bool lp_ReadOnly(TfrSEditor* editor) {
  auto* edit = qobject_cast<QPlainTextEdit*>(editor->SynEdit1->Widget());
  return !edit || edit->isReadOnly();
}

class LibraryManagerPagesTest : public LibraryManagerTest {
 protected:
  void SetUp() override {
    LibraryManagerTest::SetUp();
    repo = Child(libs->Parent, 9900, "Repo");
    R = Child(repo, 11100, "R");
    RP = Child(R, 11620, "RP");
    S = Child(repo, 11100, "S");
    SP = Child(S, 11610, "SP");
    SV = Child(S, 11105, "SV");
    Lib(R).help_url = "https://example.org/r";
    Lib(R).remote_doc = 1;
    dynamic_cast<TPOUElement*>(RP)->HelpUrl = "https://example.org/rp";
    Lib(S).system_lib = true;
    Lib(S).lib_namespace = "ns";
    Lib(A).help_url = "https://example.org/a";
    Lib(A).remote_doc = 1;
    dynamic_cast<TCustomPOULib*>(A)->lib_desc = "About A";
    dynamic_cast<TCustomFunction*>(Fn)->RetVal = 10;  // REAL
    SetShellSpawnHook([this](const AnsiString& file, const std::vector<AnsiString>& args) {
      opened.push_back(args.empty() ? file : args.back());
      return 0;
    });
    form->Show();
  }
  void TearDown() override {
    SetShellSpawnHook(nullptr);
    LibraryManagerTest::TearDown();
  }
  static LibraryAttributes& Lib(TCustomXItem* library) {
    return dynamic_cast<TCustomPOULib*>(library)->Attributes();
  }
  TLibraryManager* OpenWithTopics(TCustomXItem* container) {
    Open(container->Id);
    frame->OnHelpTopic = [this](const AnsiString& topic) { topics.push_back(topic); };
    return frame.get();
  }
  // A user's click on tab `index` of the information pages.
  void ClickTab(int index) {
    QTabBar* bar = frame->pcLibInfo->TabWidget()->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
  }
  // Everything unmodified and every notice so far delivered and forgotten.
  void Unmodify() {
    for (TCustomXItem* item : {A, Fn, F1, T1}) {
      item->SetChangeTracking(false)->SetModified(false);
      item->SetChangeTracking(true);
    }
    ProcessMessages();
    notices.clear();
  }
  int ItemNotices() const {
    int n = 0;
    for (const ptest::Notice& notice : notices) n += notice.Msg == 52165;
    return n;
  }
  TCustomXItem *repo = nullptr, *R = nullptr, *RP = nullptr, *S = nullptr, *SP = nullptr, *SV = nullptr;
  std::vector<std::string> topics;
  std::vector<std::string> opened;
};

TEST_F(LibraryManagerPagesTest, InterfaceGridListsInputsThenInOutsThenOutputs) {
  TCustomXItem* vars = Fn->FindDescendantOfType(10320);
  if (!vars) vars = Child(Fn, 10320, "Vars");
  TVarsMan* list = dynamic_cast<TVariables*>(vars)->Vars;
  ASSERT_NE(list, nullptr);
  // Declared outputs first; a user type, an array of INT, a generic, a local.
  list->AddVar("q", "result", "", 0, 2, 1, "", "", "");
  list->AddVar("x", "first", "", 0, 1, 10, "", "", "1.5");
  list->AddVar("both", "", "", 0, 3, 3, "", "", "");
  list->AddVar("rec", "", "", 0, 4, 50, "MyRec", "", "");
  list->AddVar("arr", "", "", 0, 1, 3, "", "[0..9]", "");
  list->AddVar("any", "", "", 0, 1, 0x118, "", "", "");
  list->AddVar("tmp", "", "", 0, 0, 3, "", "", "");
  TInterfaceEditor grid(form.get(), nullptr, nullptr, 0, Fn->Id, nullptr, 25);
  std::vector<std::string> rows;
  for (PVirtualNode n = grid.tvlGrid->GetFirst(); n; n = grid.tvlGrid->GetNext(n)) {
    std::string row;
    for (int c = 0; c < 6; ++c) row += (c ? "|" : "") + grid.GetCellText(c, n);
    rows.push_back(row);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "001|x|Input|REAL|1.5|first",
                      "002|both|Input|INT||",
                      "003|arr|Input|INT||",
                      "004|any|Input|ANY_NUM||",
                      "001|rec|Input/Output|||",
                      "001|q|Output|BOOL||result",
                      "002|both|Output|INT||",
                  }));
  std::vector<std::string> captions;
  for (int c = 0; c < 6; ++c) captions.push_back(TInterfaceEditor::ColumnCaption(c));
  EXPECT_EQ(captions, (std::vector<std::string>{"Num.", "Name", "Class", "Type", "Initial value", "Description"}));
  // A POU without a variable list, or no POU: the columns and no rows.
  for (int id : {F1->Id, 987654}) {
    TInterfaceEditor empty(form.get(), nullptr, nullptr, 0, id, nullptr, 25);
    EXPECT_EQ(empty.tvlGrid->GetFirst(), nullptr) << id;
  }
}

TEST_F(LibraryManagerPagesTest, LibraryPageFollowsWhetherTheLibraryIsEditable) {
  OpenWithTopics(libs);
  // A repository library with remote documentation: only its link.
  Show(R);
  ASSERT_NE(frame->m_lib_link, nullptr);
  EXPECT_FALSE(frame->PanelURL->Visible());
  EXPECT_TRUE(frame->m_lib_link->Visible());
  EXPECT_EQ(frame->m_lib_link->Caption(), "https://example.org/r");
  EXPECT_FALSE(frame->m_lib_doc_editor->Visible());
  EXPECT_EQ(lp_Tabs(frame->pcLibInfo), (std::vector<std::string>{"Documentation"}));
  // A project library shown next in the same frame gets its address back,
  // and its documentation, remote or not, is edited here.
  Unmodify();
  Show(A);
  EXPECT_TRUE(frame->PanelURL->Visible());
  EXPECT_EQ(frame->EditUrl->Text(), "https://example.org/a");
  EXPECT_EQ(frame->lbItemName->Caption(), "A");
  ASSERT_NE(frame->m_lib_doc_editor, nullptr);
  EXPECT_TRUE(frame->m_lib_doc_editor->Visible());
  EXPECT_FALSE(frame->m_lib_link->Visible());
  EXPECT_FALSE(lp_ReadOnly(frame->m_lib_doc_editor));
  EXPECT_EQ(lp_VisibleCommands(frame->m_lib_doc_editor),
            (std::vector<std::string>{"Save", "Copy", "Cut", "Paste", "Find", "Replace", "Font"}));
  // Loading marks nothing.
  EXPECT_FALSE(A->Modified);
  // Typing marks the library without an item-changed message.
  QTest::keyClicks(frame->EditUrl->Edit(), "/doc");
  EXPECT_EQ(Lib(A).help_url, "https://example.org/a/doc");
  EXPECT_TRUE(A->Modified);
  A->SetChangeTracking(false)->SetModified(false);
  A->SetChangeTracking(true);
  frame->EditUrlChange(frame->EditUrl);  // the same address again
  EXPECT_FALSE(A->Modified);
  QTest::keyClicks(frame->m_lib_doc_editor->SynEdit1->Widget(), "x");
  EXPECT_TRUE(A->Modified);
  // The typed text is in the library at once: choosing another node rebuilds the page.
  EXPECT_NE(dynamic_cast<TCustomPOULib*>(A)->lib_desc, "About A");
  ProcessMessages();
  EXPECT_EQ(ItemNotices(), 0);
  EXPECT_EQ(frame->m_lib_doc_editor->Save(), 0);
  EXPECT_FALSE(frame->m_lib_doc_editor->GetModified());
  {
    // An editor whose viewer names no library loads and stores nothing.
    TCustomViewer viewer(form.get(), nullptr, 0, 11100, 987654);
    TLibEditorCustom orphan(form.get(), &viewer, 987654, 0);
    EXPECT_EQ(orphan.Library(), nullptr);
    EXPECT_EQ(orphan.Open(), 0);
    EXPECT_EQ(orphan.Save(), 0);
  }
  const AnsiString typed = dynamic_cast<TCustomPOULib*>(A)->lib_desc;
  EXPECT_NE(typed.find("About A"), std::string::npos);
  // Showing the library again keeps what was typed.
  Show(Fn);
  Show(A);
  EXPECT_EQ(frame->m_lib_doc_editor->SynEdit1->Text(), typed);
  // A data types folder shows the library's page too; a data type its editor.
  Show(T1);
  EXPECT_NE(frame->m_data_type_editor, nullptr);
  EXPECT_EQ(frame->m_lib_doc_editor, nullptr);
  frame->tvLibInfoChange(frame.get(), frame->FindTreeNode(Types));
  EXPECT_EQ(frame->m_data_type_editor, nullptr);
  EXPECT_EQ(frame->lbItemName->Caption(), "A");
  EXPECT_NE(frame->m_lib_doc_editor, nullptr);
  // A data type about to be deleted takes its embedded editor with it, and a
  // library its page.
  Show(T1);
  frame->UpdateItemNode(T1->Id, 3);
  EXPECT_EQ(frame->m_data_type_editor, nullptr);
  Show(A);
  frame->UpdateItemNode(A->Id, 3);
  EXPECT_EQ(frame->m_lib_doc_editor, nullptr);
  EXPECT_EQ(frame->m_library_item, nullptr);
  EXPECT_EQ(frame->m_cur_item, libs);
}

TEST_F(LibraryManagerPagesTest, SystemLibraryPagesAreLockedOutsideTheFullMode) {
  OpenWithTopics(libs);
  Show(S);
  const std::vector<std::string> locked{"Library", "Documentation"};
  EXPECT_EQ(lp_Tabs(frame->pcLibInfo), locked);
  // A repository library with local documentation: read-only, no command, no address.
  ASSERT_NE(frame->m_lib_doc_editor, nullptr);
  EXPECT_TRUE(frame->m_lib_doc_editor->Visible());
  EXPECT_TRUE(lp_ReadOnly(frame->m_lib_doc_editor));
  EXPECT_TRUE(lp_VisibleCommands(frame->m_lib_doc_editor).empty());
  EXPECT_FALSE(frame->PanelURL->Visible());
  EXPECT_EQ(frame->pcLibInfo->ActivePage(), frame->tbInfoPOUParms);
  ClickTab(1);
  EXPECT_EQ(frame->pcLibInfo->ActivePage(), frame->tbInfoPOUParms);
  // A POU of the library opens "namespace.POU"; a folder opens nothing.
  Show(SP);
  ClickTab(1);
  EXPECT_EQ(frame->pcLibInfo->ActivePage(), frame->tbInfoPOUParms);
  frame->tvLibInfoChange(frame.get(), frame->FindTreeNode(SV));
  ClickTab(1);
  EXPECT_EQ(topics, (std::vector<std::string>{"S", "ns.SP"}));
  // In the full mode nothing is locked.
  services.FullMode = true;
  topics.clear();
  Show(S);
  EXPECT_EQ(lp_Tabs(frame->pcLibInfo), (std::vector<std::string>{"Documentation"}));
  Show(SP);
  ClickTab(1);
  EXPECT_EQ(frame->pcLibInfo->ActivePage(), frame->tbInfoPOUDoc);
  EXPECT_TRUE(topics.empty());
}

TEST_F(LibraryManagerPagesTest, PouPagesShowTheInterfaceAndTheDocumentation) {
  Lib(A).remote_doc = 0;
  OpenWithTopics(libs);
  Unmodify();
  Show(Fn);
  EXPECT_EQ(frame->lbItemName->Caption(), "REAL  Fn()");
  EXPECT_EQ(lp_Tabs(frame->pcLibInfo), (std::vector<std::string>{"Parameters", "Documentation"}));
  EXPECT_EQ(frame->pcLibInfo->ActivePage(), frame->tbInfoPOUParms);
  ASSERT_NE(frame->m_interface_editor, nullptr);
  ASSERT_NE(frame->m_pou_doc_editor, nullptr);
  // A project library's POU: the documentation is edited here, silently.
  EXPECT_FALSE(lp_ReadOnly(frame->m_pou_doc_editor));
  EXPECT_EQ(lp_VisibleCommands(frame->m_pou_doc_editor),
            (std::vector<std::string>{"Save", "Copy", "Cut", "Paste", "Find", "Replace", "Font"}));
  EXPECT_FALSE(Fn->Modified);
  QTest::keyClicks(frame->m_pou_doc_editor->SynEdit1->Widget(), "doc");
  EXPECT_TRUE(Fn->Modified);
  EXPECT_EQ(dynamic_cast<TPOUElement*>(Fn)->Description.find("doc"), 0u);
  ProcessMessages();
  EXPECT_EQ(ItemNotices(), 0);
  const int docParts = frame->tbInfoPOUDoc->ComponentCount();
  const int parmParts = frame->tbInfoPOUParms->ComponentCount();
  Show(F1);
  EXPECT_EQ(frame->lbItemName->Caption(), "F1");
  // Another POU's pages replace the first one's: nothing piles up.
  EXPECT_EQ(frame->tbInfoPOUDoc->ComponentCount(), docParts);
  EXPECT_EQ(frame->tbInfoPOUParms->ComponentCount(), parmParts);
  // A repository POU outside the full mode: read-only, Replace only.
  Show(SP);
  EXPECT_TRUE(lp_ReadOnly(frame->m_pou_doc_editor));
  EXPECT_EQ(lp_VisibleCommands(frame->m_pou_doc_editor), (std::vector<std::string>{"Replace"}));
  EXPECT_EQ(frame->lbItemName->Caption().rfind("  SP()", 0), 0u);
  // Remote documentation: only the link, which opens web addresses alone.
  Show(RP);
  ASSERT_NE(frame->m_pou_link, nullptr);
  EXPECT_TRUE(frame->m_pou_link->Visible());
  EXPECT_FALSE(frame->m_pou_doc_editor->Visible());
  EXPECT_EQ(frame->m_pou_link->Caption(), "https://example.org/rp");
  QTest::mouseClick(frame->m_pou_link->Widget(), Qt::LeftButton);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/rp"}));
  for (const char* bad : {"/bin/sh", "file:///srv/a.desktop", ""}) {
    services.ReportedIds.clear();
    frame->m_pou_link->SetCaption(bad);
    QTest::mouseClick(frame->m_pou_link->Widget(), Qt::LeftButton);
    EXPECT_EQ(services.ReportedIds, (std::vector<int>{38880})) << bad;
  }
  EXPECT_EQ(opened.size(), 1u);
  // Without a node the POU pages are empty.
  frame->ShowPouInfo(nullptr);
  EXPECT_EQ(frame->m_interface_editor, nullptr);
  EXPECT_EQ(frame->m_pou_doc_editor, nullptr);
  EXPECT_EQ(frame->pcLibInfo->ActivePage(), frame->tbInfoPOUParms);
}

// A POU's page shown again, by its change notice or a refill, reads the POU
// anew: its parameters and its text as they are now; another POU's page
// reads that one's.
TEST_F(LibraryManagerPagesTest, PouPageShownAgainReadsThePouAnew) {
  Lib(A).remote_doc = 0;
  TCustomXItem* vars = Fn->FindDescendantOfType(10320);
  if (!vars) vars = Child(Fn, 10320, "Vars");
  TVarsMan* list = dynamic_cast<TVariables*>(vars)->Vars;
  ASSERT_NE(list, nullptr);
  list->AddVar("x", "", "", 0, 1, 10, "", "", "");
  auto* fn = dynamic_cast<TPOUElement*>(Fn);
  fn->Description = "before";
  OpenWithTopics(libs);
  auto names = [&] {
    std::vector<std::string> out;
    TInterfaceEditor* grid = frame->m_interface_editor;
    if (!grid) return out;
    for (PVirtualNode n = grid->tvlGrid->GetFirst(); n; n = grid->tvlGrid->GetNext(n))
      out.push_back(grid->GetCellText(1, n));
    return out;
  };
  auto text = [&] { return frame->m_pou_doc_editor ? frame->m_pou_doc_editor->SynEdit1->Text() : AnsiString("-"); };
  Show(Fn);
  EXPECT_EQ(names(), (std::vector<std::string>{"x"}));
  EXPECT_EQ(text().rfind("before", 0), 0u);
  struct Again {
    const char* how;
    std::function<void()> show;
  };
  const Again ways[] = {
      {"its change notice", [&] {
         frame->UpdateItemNode(Fn->Id, lpnItemChanged);
         // The notices select again when the event loop next runs.
         QApplication::processEvents();
       }},
      {"a refill", [&] { frame->FillTree(frame->m_library_item, Fn); }},
      {"shown again", [&] { Show(Fn); }},
  };
  int added = 0;
  for (const Again& way : ways) {
    const std::string name = "y" + std::to_string(++added);
    list->AddVar(name, "", "", 0, 2, 1, "", "", "");
    fn->Description = "after " + name;
    way.show();
    ASSERT_NE(frame->m_interface_editor, nullptr) << way.how;
    EXPECT_EQ(names().back(), name) << way.how;
    EXPECT_EQ(text().rfind("after " + name, 0), 0u) << way.how;
    EXPECT_FALSE(frame->m_pou_doc_editor->GetModified()) << way.how;
    EXPECT_EQ(frame->lbItemName->Caption(), "REAL  Fn()") << way.how;
  }
  Show(F1);
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(frame->lbItemName->Caption(), "F1");
}

}  // namespace
