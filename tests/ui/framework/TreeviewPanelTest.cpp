// The project tree's selection notices, history, refills and keys, with the
// main window and the dock form recording what the panel posts.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTreeWidget>
#include <memory>
#include <vector>

#include "items/ItemTypes.h"
#include "ui/framework/FormContainerSupport.h"
#include "ui/framework/TreeviewPanel.h"

using namespace containertest;

namespace {

constexpr int kTvFolder = 96101;
constexpr int kTvLeaf = 96102;

// Stands for the dock form that holds the panel three owners up.
class TDockRecorder : public TForm {
 public:
  using TForm::TForm;
  void WndProc(TMessage& m) override {
    if (m.Msg == WM_HELP || (m.Msg >= WM_SYSTEM_FIRST && m.Msg <= WM_SYSTEM_LAST))
      Received.push_back(Posted{m.Msg, m.WParam, m.LParam});
    else
      TForm::WndProc(m);
  }
  std::vector<Posted> Received;
};

class TreeviewPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    ItemTypes().Register(kTvFolder, 0, "TTvFolder", 0x20 | 0x80, 1);
    ItemTypes().Register(kTvLeaf, 0, "TTvLeaf", 0x20, 2);
    ItemTypes().AllowChildType(kTvFolder, kTvLeaf, 0);
    mainWindow = std::make_unique<THostForm>(nullptr);
    dock = std::make_unique<TDockRecorder>(nullptr);
    auto* pages = new TPageControl(dock.get());
    pages->SetParent(dock.get());
    pages->SetAlign(alClient);
    sheet = new TTabSheet(pages);
    sheet->SetParent(pages);
    panel = new TTreeviewPanel(sheet);
    panel->SetParent(sheet);
    root = std::make_unique<TPageItem>("root", kTvFolder);
    for (int i = 0; i < 3; ++i) {
      leaves.push_back(std::make_unique<TPageItem>(AnsiString(1, static_cast<char>('A' + i)), kTvLeaf));
      root->InsertChild(leaves.back().get());
    }
    roots = {root->Id};
    panel->Fill(&roots, 0, FillMode::Now, 0);
    panel->Items()->GetFirstNode()->SetExpanded(true);
    dock->SetBounds(0, 0, 300, 300);
    dock->Show();
    Drain();
  }
  void TearDown() override {
    dock.reset();
    leaves.clear();
    root.reset();
    mainWindow.reset();
  }
  void Drain() {
    ProcessMessages();
    mainWindow->Received.clear();
    dock->Received.clear();
  }
  std::vector<Posted> Main() {
    ProcessMessages();
    auto r = mainWindow->Received;
    mainWindow->Received.clear();
    return r;
  }
  std::vector<Posted> Dock() {
    ProcessMessages();
    auto r = dock->Received;
    dock->Received.clear();
    return r;
  }
  TTreeNode* NodeOf(int index) { return panel->FindNodeRecord(leaves[static_cast<size_t>(index)]->Id)->Node; }
  void Click(int index, TShiftState shift = 0) {
    const QRect r = panel->TreeWidget()->visualItemRect(NodeOf(index)->QtItem());
    panel->MouseDown(mbLeft, shift, r.center().x(), r.center().y());
  }
  void Key(int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, qtKey, mods);
    QApplication::sendEvent(panel->TreeWidget(), &e);
  }
  int Id(int index) const { return leaves[static_cast<size_t>(index)]->Id; }

  std::unique_ptr<THostForm> mainWindow;
  std::unique_ptr<TDockRecorder> dock;
  TTabSheet* sheet = nullptr;
  TTreeviewPanel* panel = nullptr;
  std::unique_ptr<TPageItem> root;
  std::vector<std::unique_ptr<TPageItem>> leaves;
  std::vector<int> roots;
};

TEST_F(TreeviewPanel, SelectionChangesAreAnnouncedOnce) {
  EXPECT_EQ(panel->ContainerWindow(), dock->Handle());
  EXPECT_EQ(panel->GetSelectedId(), -1);
  EXPECT_EQ(panel->GetSelectedTypeId(), 0);
  Click(0);
  Click(1, ssCtrl);
  EXPECT_EQ(Main(), (std::vector<Posted>{{WM_SHOW_ITEM, 0, Id(0)}, {WM_SHOW_ITEM, 0, Id(1)}}));
  EXPECT_EQ(panel->SelectedIds(), (std::vector<int>{Id(0), Id(1)}));
  Click(2);
  EXPECT_EQ(Main(), (std::vector<Posted>{{WM_ITEM_DESELECTED, 0, Id(0)}, {WM_ITEM_DESELECTED, 0, Id(1)},
                                         {WM_SHOW_ITEM, 0, Id(2)}}));
  Click(2);
  EXPECT_TRUE(Main().empty());
  EXPECT_EQ(panel->GetSelectedTypeId(), kTvLeaf);

  // Shift extends from the last choice; Ctrl on a chosen one takes it out.
  Click(0, ssShift);
  EXPECT_EQ(panel->SelectedIds(), (std::vector<int>{Id(2), Id(1), Id(0)}));
  Click(1, ssCtrl);
  EXPECT_EQ(panel->SelectedIds(), (std::vector<int>{Id(2), Id(0)}));
  EXPECT_EQ(Main(), (std::vector<Posted>{{WM_SHOW_ITEM, 0, Id(1)}, {WM_SHOW_ITEM, 0, Id(0)},
                                         {WM_ITEM_DESELECTED, 0, Id(1)}}));
}

TEST_F(TreeviewPanel, TheOwnerMayRefuseAnExpansion) {
  TTreeNode* rootNode = panel->FindNodeRecord(root->Id)->Node;
  rootNode->SetExpanded(false);
  std::vector<int> asked;
  panel->OnExpandItem = [&](int id, bool& allow) {
    asked.push_back(id);
    allow = false;
  };
  rootNode->SetExpanded(true);
  EXPECT_FALSE(rootNode->Expanded());
  EXPECT_EQ(panel->FindNodeRecord(root->Id)->Expanded, 0);
  panel->OnExpandItem = nullptr;
  rootNode->SetExpanded(true);
  EXPECT_TRUE(rootNode->Expanded());
  EXPECT_EQ(asked, std::vector<int>{root->Id});
}

TEST_F(TreeviewPanel, HistoryKeepsTheNewestFiftyAndMovesAreNotRecorded) {
  for (int i = 0; i < 51; ++i) panel->SelectItem(Id(i % 3));
  ASSERT_EQ(panel->History().size(), 50u);
  EXPECT_EQ(panel->History().front(), Id(50 % 3));
  EXPECT_EQ(panel->History().back(), Id(1 % 3));
  panel->HistoryForward();  // at position 0: nothing
  Drain();
  panel->HistoryBack();
  EXPECT_EQ(Main(), (std::vector<Posted>{{WM_SHOW_ITEM, 0, panel->History()[1]}}));
  panel->SelectItem(panel->History()[1]);  // what the main window does with it
  EXPECT_EQ(panel->History().size(), 50u);
  EXPECT_EQ(panel->History().front(), Id(50 % 3));
  panel->SelectItem(Id(0));  // the user's next choice is recorded
  EXPECT_EQ(panel->History().front(), Id(0));

  TTreeviewPanel fresh(nullptr);
  fresh.HistoryBack();
  fresh.HistoryForward();
  EXPECT_TRUE(fresh.History().empty());
}

TEST_F(TreeviewPanel, RefillWhileADeferredFillIsDueIsMadeUpOnce) {
  EXPECT_EQ(panel->Fill(&roots, 0, FillMode::Deferred, 0), 0);
  EXPECT_EQ(panel->RefillTree(&roots, 0, Id(1), FillMode::Now), 40264);
  panel->FillTimerTick();
  Drain();
  EXPECT_EQ(panel->RefillTree(&roots, 0, Id(1), FillMode::Now), 0);
  EXPECT_EQ(panel->RefillTree(&roots, 0, Id(1), FillMode::Now), 0);
  EXPECT_EQ(Dock(), (std::vector<Posted>{{WM_PROJECT_TREE_REFRESH, 0, Id(1)}}));
  EXPECT_EQ(panel->MoveItemNode(0x7ffffff1, 1), -1);
  EXPECT_EQ(panel->MoveItemNode(Id(0), 1), 0);
  EXPECT_EQ(panel->FindNodeRecord(Id(0))->Node->Index(), 1);
}

// The window shows an item whose node a fill still owes (a page opened as
// the tree refills): that fill selects it without a word, or the late notice
// would bring its page over the one the user went on to. An item chosen in
// the tree's own name before its node came is told as it comes, as the
// window's own work: a user's click has a node to choose.
TEST_F(TreeviewPanel, AShownItemWhoseNodeComesWithALaterFillIsSelectedUnannounced) {
  const auto later = [&](const char* name) {
    leaves.push_back(std::make_unique<TPageItem>(name, kTvLeaf));
    root->InsertChild(leaves.back().get());
    EXPECT_EQ(panel->FindNodeRecord(leaves.back()->Id), nullptr);
    return leaves.back()->Id;
  };
  struct Case {
    const char* what;
    bool shown;
  };
  for (const Case c : {Case{"shown by the window", true}, Case{"chosen", false}}) {
    SCOPED_TRACE(c.what);
    const int id = later(c.shown ? "D" : "E");
    if (c.shown)
      panel->SelectShownItem(id);
    else
      panel->SelectItem(id);
    Drain();
    panel->Fill(&roots, 0, FillMode::Deferred, 0);
    panel->FillTimerTick();
    EXPECT_EQ(panel->GetSelectedId(), id);
    std::vector<Posted> shows;
    for (const Posted& p : Main())
      if (p.Msg == WM_SHOW_ITEM) shows.push_back(p);
    const std::vector<Posted> told = c.shown ? std::vector<Posted>{} : std::vector<Posted>{{WM_SHOW_ITEM, kShownByWork, id}};
    EXPECT_EQ(shows, told);
  }
}

TEST_F(TreeviewPanel, KeysBecomeRequests) {
  Key(Qt::Key_Return);  // nothing selected
  EXPECT_TRUE(Dock().empty());
  Click(0);
  Click(1, ssCtrl);
  Drain();
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    std::vector<Posted> main, dock;
  };
  const int sel = Id(1);
  const Case cases[] = {
      {Qt::Key_C, Qt::ControlModifier, {{WM_TREE_COPY_ITEMS, 0, 0}}, {}},
      {Qt::Key_X, Qt::ControlModifier, {{WM_TREE_CUT_ITEMS, 0, 0}}, {}},
      {Qt::Key_V, Qt::ControlModifier, {{WM_TREE_PASTE_ITEMS, static_cast<WPARAM>(sel), 0}}, {}},
      {Qt::Key_Delete, Qt::NoModifier, {{WM_TREE_DELETE_ITEMS, 0, 0}}, {}},
      {Qt::Key_Insert, Qt::NoModifier, {}, {}},  // a leaf accepts no child
      {Qt::Key_Return, Qt::NoModifier, {}, {{WM_ITEM_ENTER, 0, sel}}},
      {Qt::Key_PageUp, Qt::AltModifier, {}, {{WM_PREVIOUS_PAGE, 0, 0}}},
      {Qt::Key_PageDown, Qt::AltModifier, {}, {{WM_NEXT_PAGE, 0, 0}}},
      {Qt::Key_Up, Qt::AltModifier, {{WM_TREE_MOVE_ITEM, static_cast<WPARAM>(-1), sel}}, {}},
      {Qt::Key_Down, Qt::AltModifier, {{WM_TREE_MOVE_ITEM, 1, sel}}, {}},
  };
  std::vector<WORD> seen;
  panel->OnPanelKeyDown = [&](WORD& key, TShiftState) { seen.push_back(key); };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key);
    Key(k.key, k.mods);
    EXPECT_EQ(Main(), k.main);
    EXPECT_EQ(Dock(), k.dock);
  }
  // The Alt page and move keys reach the owner's handler cleared.
  EXPECT_EQ(std::vector<WORD>(seen.end() - 4, seen.end()), (std::vector<WORD>{0, 0, 0, 0}));

  // Insert on the folder names its first accepted child type.
  panel->SelectItem(root->Id);
  Drain();
  Key(Qt::Key_Insert);
  EXPECT_EQ(Main(), (std::vector<Posted>{{WM_TREE_INSERT_ITEM, static_cast<WPARAM>(root->Id), kTvLeaf}}));

  // F1: one help request, at the dock form (the sheet and page control pass it on).
  Key(Qt::Key_F1);
  EXPECT_EQ(Dock(), (std::vector<Posted>{{WM_HELP, 0, 0}}));

  // F2 opens the caption editor; while it is open the clipboard keys post nothing.
  Key(Qt::Key_F2);
  ASSERT_TRUE(panel->IsEditing());
  for (int key : {Qt::Key_C, Qt::Key_X, Qt::Key_V}) Key(key, Qt::ControlModifier);
  Key(Qt::Key_Delete);
  EXPECT_TRUE(Main().empty());
}

}  // namespace
