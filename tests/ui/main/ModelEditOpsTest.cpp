// The edit operations on the project tree through what the user touches: the
// menu entries, the commands fired by name and the tree's keys, on the real
// main window with a new project.
#include "MainWindowSupport.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "code_items/Tasks.h"
#include "core/AppActionRegistry.h"
#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "items/ClipboardDocument.h"
#include "project/POUElement.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/WorkViewer.h"
#include "vcl/Menus.h"

namespace {

using mainwindowtest::PumpAll;

constexpr int kProgramsFolderType = 11500;
constexpr int kDataTypesFolderType = 10400;
constexpr int kDataTypeItemType = 10410;

// Notes every item the main window was asked to show, and lets a test run
// something while an item is being deleted (the deletion sends its notice).
class TEditOpsForm : public TfmMain {
 public:
  using TfmMain::TfmMain;
  void OnItemSelected(TMessage& Message) override {
    Shown.push_back(static_cast<int>(Message.LParam));
    TfmMain::OnItemSelected(Message);
  }
  void OnItemRemoving(TMessage& Message) override {
    if (WhileDeleting) {
      auto run = std::move(WhileDeleting);
      WhileDeleting = nullptr;
      run();
    }
    TfmMain::OnItemRemoving(Message);
  }
  std::vector<int> Shown;
  std::function<void()> WhileDeleting;
};

// Boxes as usual; the clipboard can be made to refuse what is put on it.
class TEditOpsUi : public TScriptedUiServices {
 public:
  bool SetClipboardData(const AnsiString& format, const std::string& data) override {
    return !RefuseClipboard && TScriptedUiServices::SetClipboardData(format, data);
  }
  bool RefuseClipboard = false;
};

TCustomXItem* EditOpsFirstOfType(TCustomXItem* under, int typeId) {
  if (under->TypeId == typeId) return under;
  for (int i = 0; i < under->GetChildCount(); ++i)
    if (TCustomXItem* found = EditOpsFirstOfType(under->GetChild(i), typeId)) return found;
  return nullptr;
}

std::vector<int> ChildIds(TCustomXItem* parent) {
  std::vector<int> ids;
  for (int i = 0; i < parent->GetChildCount(); ++i) ids.push_back(parent->GetChild(i)->Id);
  return ids;
}

class ModelEditOpsTest : public mainwindowtest::TMainWindowFixture<TEditOpsForm> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    mainwindowtest::AcceptNewPouDialogs();
    edit.SetHasDisplay(true);
    SetUiServices(&edit);
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    Create();
    mainwindowtest::AnswerNewProjectDialog(edit, root + "proj/Edit.dpk");
    GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaNewProject"), "");
    for (int i = 0; i < 50 && !GetProjectFileManager()->ProjectOpen; ++i) PumpAll(1);
    ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
    project = FindItemById(LoadedItems().FindMainRootId());
    programs = EditOpsFirstOfType(project, kProgramsFolderType);
    dataTypes = EditOpsFirstOfType(project, kDataTypesFolderType);
    ASSERT_NE(programs, nullptr);
    ASSERT_NE(dataTypes, nullptr);
    // The tree's own rule keeps a selection among siblings; the main window
    // must not rely on it.
    Tree()->MultiSelectStyle &= ~msSiblingOnly;
    // The start-up's release notice is not an edit's message.
    edit.Clear();
  }

  TTreeviewPanel* Tree() { return form->FProjectViewer->Tree(); }

  // Three fresh programs, made through the tree's add request, and one data type.
  void MakeItems() {
    for (TCustomXItem* folder : {programs, dataTypes})
      while (folder->GetChildCount() > 0) ASSERT_EQ(0, LoadedItems().DeleteItem(folder->GetChild(0)->Id));
    for (int i = 0; i < 3; ++i) SendMessage(form->Handle(), WM_ADD_ITEM, programs->Id, kProgramType);
    SendMessage(form->Handle(), WM_ADD_ITEM, dataTypes->Id, kDataTypeItemType);
    PumpAll();
    ASSERT_TRUE(mainwindowtest::SettleTree(Tree()));
    ASSERT_EQ(programs->GetChildCount(), 3);
    ASSERT_EQ(dataTypes->GetChildCount(), 1);
    a = programs->GetChild(0);
    b = programs->GetChild(1);
    c = programs->GetChild(2);
    d = dataTypes->GetChild(0);
  }

  // Selects the items in the project tree, the first one first.
  void Select(std::initializer_list<TCustomXItem*> items) {
    for (int tick = 0; tick < 100; ++tick) {
      bool all = true;
      for (TCustomXItem* item : items) all = all && Tree()->FindNodeRecord(item->Id);
      if (all) break;
      SendMessage(form->FProjectViewer->Handle(), WM_PROJECT_TREE_REFRESH, 0, static_cast<LPARAM>((*items.begin())->Id));
      Tree()->FillTimerTick();
      PumpAll(1);
    }
    ASSERT_TRUE(mainwindowtest::SettleTree(Tree()));
    bool first = true;
    for (TCustomXItem* item : items) {
      TreeNodeRecord* record = Tree()->FindNodeRecord(item->Id);
      ASSERT_NE(record, nullptr);
      // One click at a time: the window shows each item before the next click.
      Tree()->Select(record->Node, first ? TShiftState(0) : TShiftState(ssCtrl));
      PumpAll();
      first = false;
    }
    ASSERT_EQ(Tree()->SelectedIds().size(), items.size());
  }
  void SelectNothing() {
    Tree()->SetSelected(nullptr);
    PumpAll();
  }

  // Which view the user worked in last.
  void Activate(TFormContainer* viewer) { viewer->FormActivate(nullptr); }

  // The item commands on, as the selection would have set them.
  static void CommandsOn(bool on = true) {
    for (const char* name : {"MaDelItem", "MaCopy", "MaCut", "MaPaste", "MaFront", "MaPrev", "MaNext", "MaBack"}) {
      GetAppActionRegistry()->SetVisible(FindAppCommandId(name), on);
      GetAppActionRegistry()->SetEnabled(FindAppCommandId(name), on);
    }
  }

  void Fire(const char* name) {
    GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId(name), "");
    PumpAll();
  }
  void Key(WORD key, TShiftState shift = 0) {
    Tree()->KeyDown(key, shift);
    PumpAll();
  }
  void Menu(const char* command) {
    TMenuItem* entry = FindEntry(form->MainMenu1->Items(), command);
    ASSERT_NE(entry, nullptr) << command;
    entry->Click();
    PumpAll();
  }
  static TMenuItem* FindEntry(TMenuItem* item, const std::string& command) {
    const std::string name = item->Name();
    const std::string suffix = "_" + command;
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      return item;
    for (int i = 0; i < item->Count(); ++i)
      if (TMenuItem* found = FindEntry(item->Items(i), command)) return found;
    return nullptr;
  }

  // The message texts of the boxes shown since the last call.
  std::vector<AnsiString> TakeBoxes() {
    std::vector<AnsiString> texts;
    for (const TUiCall& call : edit.Calls())
      if (call.Kind == TUiCallKind::MessageBox) texts.push_back(call.Text);
    edit.Clear();
    return texts;
  }
  static bool Shows(const std::vector<AnsiString>& boxes, std::vector<MessageId> ids) {
    if (boxes.size() != ids.size()) return false;
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (boxes[i].find(GetMessageText(ids[i])) == AnsiString::npos) return false;
    return true;
  }

  TEditOpsUi edit;
  TCustomXItem* project = nullptr;
  TCustomXItem* programs = nullptr;
  TCustomXItem* dataTypes = nullptr;
  TCustomXItem *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

TEST_F(ModelEditOpsTest, EdgeCasesThroughMenusKeysAndNames) {
  struct Case {
    const char* what;
    std::function<void()> run;
    std::vector<MessageId> boxes;
    // The programs folder's children afterwards, as indexes into a, b, c (-1: a new one).
    std::vector<int> after;
  };
  auto onTree = [&] { Activate(form->FProjectViewer); };
  const Case cases[] = {
      {"delete after the work viewer was active does nothing",
       [&] { Select({a}); Activate(form->FWorkViewer); Key(VK_DELETE); }, {}, {0, 1, 2}},
      {"cut after the work viewer was active cuts the tree's selection",
       [&] { Select({a}); Activate(form->FWorkViewer); Key('X', ssCtrl); }, {}, {1, 2}},
      {"one protected item stops the delete before the question",
       // The item shown last sets the commands: a deletable one keeps Delete on.
       [&] { Select({programs, a}); onTree(); Key(VK_DELETE); }, {15461}, {0, 1, 2}},
      {"two parents refuse delete", [&] { Select({a, d}); onTree(); Key(VK_DELETE); }, {28011}, {0, 1, 2}},
      {"two parents refuse copy", [&] { Select({a, d}); onTree(); Menu("MaCopy"); }, {28011}, {0, 1, 2}},
      {"two parents refuse cut", [&] { Select({a, d}); onTree(); Key('X', ssCtrl); }, {28011}, {0, 1, 2}},
      {"No to the question deletes nothing",
       [&] { Select({a, b}); onTree(); edit.QueueAnswer(IDNO); Key(VK_DELETE); }, {28010}, {0, 1, 2}},
      {"Yes deletes the selection", [&] { Select({a, b}); onTree(); Fire("MaDelItem"); }, {28010}, {2}},
      {"the project root has no list to move in",
       [&] { Select({project}); Fire("MaFront"); Fire("MaBack"); }, {40221, 40221}, {0, 1, 2}},
      {"the last child to the back stays", [&] { Select({c}); Fire("MaBack"); }, {}, {0, 1, 2}},
      {"the first child one place up and the last one down stay",
       [&] { Select({a}); Menu("MaPrev"); Select({c}); Menu("MaNext"); }, {}, {0, 1, 2}},
      {"alt+up in the tree moves one place", [&] { Select({b}); Key(VK_UP, ssAlt); }, {}, {1, 0, 2}},
      {"front fired by name while hidden still moves",
       [&] {
         Select({c});
         GetAppActionRegistry()->SetVisible(FindAppCommandId("MaFront"), false);
         Fire("MaFront");
       },
       {}, {2, 0, 1}},
      {"back from the menu", [&] { Select({a}); Menu("MaBack"); }, {}, {1, 2, 0}},
      {"paste without a selection", [&] { SelectNothing(); Fire("MaPaste"); }, {-1}, {0, 1, 2}},
      {"copy and paste into the folder",
       [&] { Select({b}); onTree(); Key('C', ssCtrl); Select({programs}); Key('V', ssCtrl); }, {}, {0, 1, 2, -1}},
      {"a cut whose clipboard step fails deletes nothing",
       [&] { Select({a}); edit.RefuseClipboard = true; Key('X', ssCtrl); edit.RefuseClipboard = false; }, {0},
       {0, 1, 2}},
      {"a disabled delete does nothing", [&] { Select({a}); onTree(); CommandsOn(false); Key(VK_DELETE); }, {},
       {0, 1, 2}},
      {"add item does nothing", [&] { Select({programs}); Fire("MaAddItem"); }, {}, {0, 1, 2}},
  };
  for (const Case& row : cases) {
    MakeItems();
    const std::vector<int> before = {a->Id, b->Id, c->Id};
    CommandsOn();
    TakeBoxes();
    row.run();
    const std::vector<AnsiString> boxes = TakeBoxes();
    if (row.boxes == std::vector<MessageId>{0}) {
      // Whatever the clipboard reported, it was shown once.
      EXPECT_EQ(boxes.size(), 1u) << row.what;
    } else {
      EXPECT_TRUE(Shows(boxes, row.boxes)) << row.what << ": " << (boxes.empty() ? "no box" : boxes[0]);
    }
    std::vector<int> expected;
    for (int index : row.after) expected.push_back(index < 0 ? -1 : before[static_cast<std::size_t>(index)]);
    std::vector<int> now = ChildIds(programs);
    for (std::size_t i = 0; i < now.size() && i < expected.size(); ++i)
      if (expected[i] == -1) now[i] = -1;  // a pasted copy has an id of its own
    EXPECT_EQ(now, expected) << row.what;
  }
}

// A program that a task runs: the question names it and the task, answers
// No by default, and No keeps both.
TEST_F(ModelEditOpsTest, DeletingAProgramATaskRunsNamesTheTask) {
  MakeItems();
  auto* instance = dynamic_cast<TCustomTaskInstance*>(EditOpsFirstOfType(project, kTaskInstanceType));
  ASSERT_NE(instance, nullptr);
  ASSERT_NE(instance->Parent, nullptr);
  instance->task_prog = a->Id;
  CommandsOn();
  TakeBoxes();
  Select({a, b});
  Activate(form->FProjectViewer);
  edit.QueueAnswer(IDNO);
  Key(VK_DELETE);
  const std::vector<AnsiString> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  SetMessageParam(0, a->Name);
  SetMessageParam(1, instance->Parent->Name);
  EXPECT_EQ(boxes[0], GetMessageText(39440));
  EXPECT_EQ(GetMessageKind(LoadMessageRawText(39440)), mkYN2);
  EXPECT_EQ(programs->GetChildCount(), 3);
  // A selection that no task runs is asked about as before.
  Select({c});
  Activate(form->FProjectViewer);
  edit.QueueAnswer(IDNO);
  Key(VK_DELETE);
  EXPECT_TRUE(Shows(TakeBoxes(), {28010}));
}

TEST_F(ModelEditOpsTest, MovesShowTheItemAgainEvenWhenNothingMoved) {
  MakeItems();
  CommandsOn();
  Select({c});
  form->Shown.clear();
  Fire("MaBack");
  EXPECT_EQ(form->Shown, std::vector<int>{c->Id});
  // A type that may not move one place at a time is left alone, quietly.
  TCustomXItem* resource = dataTypes->Parent;
  Select({resource});
  const std::vector<int> siblings = ChildIds(resource->Parent);
  form->Shown.clear();
  Fire("MaNext");
  EXPECT_EQ(ChildIds(resource->Parent), siblings);
  EXPECT_TRUE(form->Shown.empty());
  EXPECT_TRUE(TakeBoxes().empty());
  // An item of an upper id class has a negative id and is still the selected item.
  int messageId = 0;
  const ItemId upper = LoadedItems().CreateChild(programs->Id, kProgramType, 63, messageId);
  ASSERT_EQ(messageId, 0);
  ASSERT_LT(upper, 0);
  PumpAll();
  Select({FindItemById(upper)});
  Fire("MaFront");
  EXPECT_EQ(ChildIds(programs).front(), upper);
  EXPECT_TRUE(TakeBoxes().empty());
  // Requests naming an item that is gone, or a move by 0, do nothing and show nothing.
  const std::vector<int> order = ChildIds(programs);
  SendMessage(form->Handle(), WM_TREE_MOVE_ITEM, static_cast<WPARAM>(-1), 0x7FFFFFF0);
  SendMessage(form->Handle(), WM_TREE_MOVE_ITEM, 0, static_cast<LPARAM>(b->Id));
  SendMessage(form->Handle(), WM_ADD_ITEM, 0x7FFFFFF0, kProgramType);
  PumpAll();
  EXPECT_EQ(ChildIds(programs), order);
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(ModelEditOpsTest, APasteFiredWhileAPasteRunsReturnsAtOnce) {
  MakeItems();
  CommandsOn();
  // Cut on the clipboard but not yet deleted: the paste deletes it first, and
  // that deletion lets messages run.
  const std::vector<ItemId> cut = {a->Id};
  ASSERT_EQ(0, LoadedItems().CutToClipboard(&cut, -1));
  Select({programs});
  int nested = 0;
  int grewMeanwhile = 0;
  form->WhileDeleting = [&] {
    ++nested;
    const int children = programs->GetChildCount();
    SendMessage(form->Handle(), WM_TREE_PASTE_ITEMS, 0, 0);
    grewMeanwhile = programs->GetChildCount() - children;
  };
  Key('V', ssCtrl);
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(grewMeanwhile, 0);
  EXPECT_TRUE(TakeBoxes().empty());
  // The cut item moved to the end, once: a moved item keeps its id.
  EXPECT_EQ(ChildIds(programs), (std::vector<int>{b->Id, c->Id, cut[0]}));
}

TEST_F(ModelEditOpsTest, DeleteAsAMonitorClientWithoutAServerLinkIsRefused) {
  MakeItems();
  CommandsOn();
  Select({a});
  Activate(form->FProjectViewer);
  GetAppInfo()->MonitorMode = true;
  Fire("MaDelItem");
  GetAppInfo()->MonitorMode = false;
  EXPECT_TRUE(Shows(TakeBoxes(), {28010, 15443}));
  EXPECT_EQ(programs->GetChildCount(), 3);
}

}  // namespace

namespace {

TEST_F(ModelEditOpsTest, ARangeSelectedWithShiftIsDeletedTogether) {
  MakeItems();
  CommandsOn();
  Select({a});
  Tree()->Select(Tree()->FindNodeRecord(c->Id)->Node, ssShift);
  PumpAll();
  ASSERT_TRUE(mainwindowtest::SettleTree(Tree()));
  // Showing each newly selected item must not take the others out of the selection.
  ASSERT_EQ(Tree()->SelectedIds().size(), 3u);
  Activate(form->FProjectViewer);
  Key(VK_DELETE);
  EXPECT_TRUE(Shows(TakeBoxes(), {28010}));
  EXPECT_EQ(programs->GetChildCount(), 0);
}

}  // namespace

namespace {

// Pages that open together (a project reopening its pages, say) show their
// items in turn. The tree follows each show without announcing it back, or
// the two would take the selection from each other for ever.
TEST_F(ModelEditOpsTest, TwoItemsShownInTurnLeaveTheLastSelectedAndTheWindowQuiet) {
  MakeItems();
  Select({c});
  form->Shown.clear();
  PostMessage(form->Handle(), WM_SHOW_ITEM, 0, static_cast<LPARAM>(a->Id));
  PostMessage(form->Handle(), WM_SHOW_ITEM, 0, static_cast<LPARAM>(b->Id));
  PumpAll(20);
  const std::size_t shown = form->Shown.size();
  PumpAll(20);
  EXPECT_EQ(form->Shown.size(), shown);
  EXPECT_EQ(Tree()->SelectedIds(), std::vector<int>{b->Id});
}

}  // namespace
