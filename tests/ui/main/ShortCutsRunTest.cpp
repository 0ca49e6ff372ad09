// The keys the menus show, pressed where a user presses them: every shortcut
// of the main menu with the keyboard focus in the project tree, and every
// shortcut of an editor's popup with the focus in that editor, reaches the
// command queue of its own entry.
#include "MainWindowSupport.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTreeView>
#include <QTest>
#include <QTreeWidget>
#include <QPointer>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/AppActionRegistry.h"
#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "editors/grid/CustomGridEditor.h"
#include "editors/source/IECCustomEditor.h"
#include "editors/source/SEditor.h"
#include "panels/work/EditorPanels.h"
#include "project/POUElement.h"
#include "project/Project.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/WorkViewer.h"
#include "vcl/Menus.h"
#include "vcl/SynEdit.h"
#include "vcl/VirtualTrees.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "support/Waits.h"

namespace {

using mainwindowtest::PumpAll;

TCustomXItem* FirstOfType(TCustomXItem* under, int typeId) {
  if (under->TypeId == typeId) return under;
  for (int i = 0; i < under->GetChildCount(); ++i)
    if (TCustomXItem* found = FirstOfType(under->GetChild(i), typeId)) return found;
  return nullptr;
}

// An entry that shows a key, and the command it stands for.
struct KeyEntry {
  std::string caption;
  TShortCut shortCut;
  int commandId;
};

constexpr int kDataTypesType = 10400;
constexpr int kDataTypeType = 10410;

void CollectKeys(TMenuItem* parent, std::vector<KeyEntry>& out) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (!item->Visible()) continue;
    if (item->Count() > 0) CollectKeys(item, out);
    else if (item->ShortCut() != 0) out.push_back({item->Caption(), item->ShortCut(), item->Tag});
  }
}

class ShortCutsRunTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    Create();
    ASSERT_TRUE(OpenNewProject(root + "proj/Keys.dpk"));
    project = FindItemById(LoadedItems().FindMainRootId());
    program = FirstOfType(project, kProgramType);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(ShowActive());
    ASSERT_TRUE(mainwindowtest::SettleTree(Tree()));
    ui.Clear();
  }
  void TearDown() override {
    RunCommandsAgain();
    TMainWindowFixture::TearDown();
  }
  void RunCommandsAgain() {
    for (auto& [queue, factory] : factories_) queue->Factory = factory;
    factories_.clear();
  }

  TTreeviewPanel* Tree() { return form->FProjectViewer->Tree(); }
  // A user data type added as the tree's menu adds one: the project's first.
  TCustomXItem* AddDataType() {
    TCustomXItem* types = FirstOfType(project, kDataTypesType);
    if (!types) return nullptr;
    SendMessage(form->Handle(), WM_ADD_ITEM, static_cast<WPARAM>(types->Id), kDataTypeType);
    PumpAll();
    return FirstOfType(project, kDataTypeType);
  }
  void ClickInTree(const TCustomXItem* item) {
    QTreeWidget* tree = Tree()->TreeWidget();
    TreeNodeRecord* record = Tree()->FindNodeRecord(item->Id);
    ASSERT_TRUE(record && record->Node);
    QTreeWidgetItem* row = record->Node->QtItem();
    for (QTreeWidgetItem* p = row->parent(); p; p = p->parent()) p->setExpanded(true);
    tree->scrollToItem(row);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
    PumpAll();
  }
  // The command each queue is asked to make from now on is recorded instead
  // of run: what is tested is that the key reaches it.
  void RecordCommands(TCommandQueue* queue) {
    for (auto& entry : factories_)
      if (entry.first == queue) return;
    factories_.emplace_back(queue, queue->Factory);
    queue->Factory = [this](int code, const AnsiString&) -> ICommand* {
      made.push_back(code);
      return nullptr;
    };
  }
  // Presses each key where the keyboard focus is; each must make its command
  // on its entry's own queue, while the command is enabled.
  void ExpectEachKeyRunsItsCommand(const std::vector<KeyEntry>& keys, const std::function<void()>& focus) {
    TAppActionRegistry* registry = GetAppActionRegistry();
    for (const KeyEntry& k : keys) {
      SCOPED_TRACE(k.caption + " " + ShortCutToKeySequence(k.shortCut).toString().toStdString());
      int index = -1;
      TCustomAppAction* action = registry->FindAction(k.commandId, index);
      ASSERT_NE(action, nullptr);
      RecordCommands(action->Queue);
      focus();
      QWidget* target = QApplication::focusWidget();
      ASSERT_NE(target, nullptr);
      registry->SetEnabled(k.commandId, true);
      made.clear();
      const QKeyCombination key = ShortCutToKeySequence(k.shortCut)[0];
      mainwindowtest::PressAtFocus(key.key(), key.keyboardModifiers());
      PumpAll();
      EXPECT_EQ(made, std::vector<int>{k.commandId});
    }
  }

  TCustomXItem* project = nullptr;
  TCustomXItem* program = nullptr;
  std::vector<int> made;

 private:
  std::vector<std::pair<TCommandQueue*, TCommandFactory>> factories_;
};

TEST_F(ShortCutsRunTest, EveryShownKeyRunsItsCommandWhereItsMenuBelongs) {
  // The main menu, from the project tree. Save project has a key of its own.
  std::vector<KeyEntry> menu;
  CollectKeys(form->MainMenu1->Items(), menu);
  bool save = false;
  for (const KeyEntry& k : menu)
    save |= k.commandId == FindAppCommandId("MaSaveProject") && k.shortCut == (scCtrl | 'S');
  EXPECT_TRUE(save);
  ExpectEachKeyRunsItsCommand(menu, [&] { ClickInTree(program); });

  // The ST editor's popup, with the caret in the text.
  SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2105, static_cast<LPARAM>(program->Id));
  PumpAll();
  auto* page = dynamic_cast<TPnSTEditor*>(form->GetWorkViewer()->FindPage(2105, program->Id));
  ASSERT_TRUE(page && page->Frame() && page->Frame()->STEditor);
  TfrIECCustomEditor* frame = page->Frame();
  frame->SelectPage(ppCode);
  PumpAll();
  TSynEdit* text = frame->STEditor->SynEdit1;
  std::vector<KeyEntry> popup;
  CollectKeys(text->PopupMenu()->Items(), popup);
  std::vector<std::string> captions;
  for (const KeyEntry& k : popup) captions.push_back(k.caption);
  for (const char* shown : {"Save", "Find", "Replace", "Add to Watch"})
    EXPECT_NE(std::find(captions.begin(), captions.end(), shown), captions.end()) << shown;
  ExpectEachKeyRunsItsCommand(popup, [&] {
    QTest::mouseClick(text->Edit()->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    PumpAll();
  });

  // The variables grid's popup, with a cell of the grid current.
  frame->SelectPage(ppVariables);
  PumpAll();
  auto* grid = dynamic_cast<TfrCustomGridEditor*>(frame->LocalVarEditor);
  ASSERT_NE(grid, nullptr);
  std::vector<KeyEntry> rows;
  CollectKeys(grid->CommandPopupMenu->Items(), rows);
  ASSERT_FALSE(rows.empty());
  ExpectEachKeyRunsItsCommand(rows, [&] {
    QWidget* view = grid->tvlGrid->View()->viewport();
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(40, 8));
    PumpAll();
  });
}

// The menu bar is reached from the keyboard: every menu and entry shows an
// access letter of its caption, none twice in one menu; Alt and a menu's
// letter opens it and an entry's letter then runs the entry.
TEST_F(ShortCutsRunTest, EveryMenuAndEntryHasItsOwnAccessLetter) {
  QMenuBar* bar = form->MainMenu1->MenuBar();
  std::function<void(const QList<QAction*>&, const std::string&)> check = [&](const QList<QAction*>& actions,
                                                                            const std::string& where) {
    std::set<QChar> letters;
    for (QAction* a : actions) {
      if (a->isSeparator()) continue;
      const QString text = a->text();
      const int at = text.indexOf('&');
      SCOPED_TRACE(where + " > " + text.toStdString());
      EXPECT_GE(at, 0);
      if (at < 0) continue;
      ASSERT_LT(at + 1, text.size());
      EXPECT_EQ(text.indexOf('&', at + 1), -1);
      EXPECT_TRUE(letters.insert(text[at + 1].toLower()).second) << "letter used twice";
      if (a->menu()) check(a->menu()->actions(), where + " > " + text.toStdString());
    }
  };
  check(bar->actions(), "menu bar");

  // The keys as the user presses them, with the focus in the project tree.
  ClickInTree(program);
  QAction* file = bar->actions().value(0);
  ASSERT_TRUE(file && file->menu());
  const QString fileText = file->text();
  const QChar fileLetter = fileText[fileText.indexOf('&') + 1];
  QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(fileLetter.toUpper().unicode()), Qt::AltModifier);
  ASSERT_TRUE(mainwindowtest::PumpUntil([&] { return file->menu()->isVisible(); })) << fileText.toStdString();
  QAction* save = mainwindowtest::MenuBarEntry(form->Window(), "Save project");
  ASSERT_NE(save, nullptr);
  ASSERT_TRUE(file->menu()->actions().contains(save));
  TMenuItem* saveItem = mainwindowtest::MenuItemOfCommand(form->MainMenu1, "MaSaveProject");
  ASSERT_NE(saveItem, nullptr);
  int index = -1;
  TCustomAppAction* action = GetAppActionRegistry()->FindAction(saveItem->Tag, index);
  ASSERT_NE(action, nullptr);
  RecordCommands(action->Queue);
  GetAppActionRegistry()->SetEnabled(saveItem->Tag, true);
  made.clear();
  const QChar saveLetter = save->text()[save->text().indexOf('&') + 1];
  QTest::keyClick(file->menu(), static_cast<Qt::Key>(saveLetter.toUpper().unicode()));
  PumpAll();
  EXPECT_EQ(made, std::vector<int>{saveItem->Tag});
  EXPECT_FALSE(file->menu()->isVisible());
}

// The menu bar's letters whatever the tree has selected: with an item of
// each kind the project holds clicked in the tree, Alt and each menu's letter
// opens the menu, and the letters down to one of its entries run the entry.
TEST_F(ShortCutsRunTest, MenuLettersRunAnEntryOfEveryMenuWhateverTheTreeHasSelected) {
  ASSERT_NE(AddDataType(), nullptr);
  // Every node made, as the user sees them with every branch open.
  for (int round = 0; round < 8; ++round) {
    Tree()->TreeWidget()->expandAll();
    ASSERT_TRUE(mainwindowtest::SettleTree(Tree()));
  }
  std::vector<TCustomXItem*> kinds;
  std::set<int> seen;
  std::function<void(TCustomXItem*)> collect = [&](TCustomXItem* item) {
    if (Tree()->FindNodeRecord(item->Id) && seen.insert(item->TypeId).second) kinds.push_back(item);
    for (int i = 0; i < item->GetChildCount(); ++i) collect(item->GetChild(i));
  };
  collect(project);
  for (int type : {kProjectType, kDataTypeType, kProgramType, 10210, 971, 11810})
    EXPECT_TRUE(seen.count(type)) << "no item of type " << type << " in the tree";

  // One entry of each menu, among them the device selector of the View menu;
  // Copy is the one that depends on what is selected.
  const char* const entries[] = {"MaSaveProject", "MaCopy", "MaProductSelector", "MaPrjValidate",
                                 "MaMDBMonNew", "MaLinkToDevice", "MaInfo"};
  QMenuBar* bar = form->MainMenu1->MenuBar();
  std::set<QAction*> menus;
  for (const char* command : entries) {
    TMenuItem* item = mainwindowtest::MenuItemOfCommand(form->MainMenu1, command);
    ASSERT_TRUE(item && item->Action()) << command;
    const std::vector<QAction*> path = mainwindowtest::MenuBarPath(bar, item->Action());
    ASSERT_FALSE(path.empty()) << command;
    menus.insert(path.front());
  }
  int shown = 0;
  for (QAction* a : bar->actions()) shown += a->isVisible() && a->menu();
  EXPECT_EQ(static_cast<int>(menus.size()), shown) << "a menu of the bar has no row";

  for (TCustomXItem* selected : kinds) {
    for (const char* command : entries) {
      SCOPED_TRACE(selected->Name + " selected, " + command);
      ASSERT_NO_FATAL_FAILURE(ClickInTree(selected));
      ASSERT_EQ(Tree()->GetSelectedId(), selected->Id);
      TMenuItem* item = mainwindowtest::MenuItemOfCommand(form->MainMenu1, command);
      QAction* wanted = item->Action();
      const std::vector<QAction*> path = mainwindowtest::MenuBarPath(bar, wanted);
      int index = -1;
      TCustomAppAction* action = GetAppActionRegistry()->FindAction(item->Tag, index);
      ASSERT_NE(action, nullptr);
      RecordCommands(action->Queue);
      made.clear();
      for (std::size_t i = 0; i < path.size(); ++i) {
        const Qt::Key letter = mainwindowtest::AccessLetter(path[i]);
        ASSERT_NE(letter, Qt::Key_unknown) << path[i]->text().toStdString();
        if (i + 1 == path.size() && !wanted->isEnabled()) break;
        QWidget* target = i == 0 ? QApplication::focusWidget() : QApplication::activePopupWidget();
        ASSERT_NE(target, nullptr) << "nowhere to press " << path[i]->text().toStdString();
        QTest::keyClick(target, letter, i == 0 ? Qt::AltModifier : Qt::NoModifier);
        PumpAll();
        if (path[i]->menu()) {
          ASSERT_TRUE(mainwindowtest::PumpUntil([&] { return path[i]->menu()->isVisible(); }, orvtest::kHangMs))
              << path[i]->text().toStdString() << " did not open";
        }
      }
      if (wanted->isEnabled()) {
        EXPECT_EQ(made, std::vector<int>{item->Tag});
      } else {
        EXPECT_EQ(std::string(command), "MaCopy") << "off whatever is selected";
        EXPECT_TRUE(made.empty());
      }
      for (int i = 0; i < 4 && QApplication::activePopupWidget(); ++i) {
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        PumpAll();
      }
      ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    }
  }
}

// A page's keys wherever its focus is: on each page a user opens (the
// device, the program's code, the global variables, a data type, the Lua
// script) and with the focus on each control of it that takes the focus,
// every key of the page's commands runs its command; where the focused
// control's own menu shows the same key (Ctrl+F4 of an editor that closes
// the page), the key runs that entry instead.
TEST_F(ShortCutsRunTest, EveryKeyOfAPageRunsItsCommandFromEachControlOfThePage) {
  constexpr int kGlobalVariablesType = 10310;
  TCustomXItem* dataType = AddDataType();
  TCustomXItem* globals = FirstOfType(project, kGlobalVariablesType);
  TCustomXItem* device = FirstOfType(project, 10210);
  ASSERT_TRUE(dataType && globals && device);
  TWorkViewer* work = form->GetWorkViewer();
  struct Page {
    int kind;
    int itemId;
  };
  const Page pages[] = {{2102, device->Id}, {2105, program->Id}, {2103, globals->Id}, {2107, dataType->Id}, {2108, 0}};
  TAppActionRegistry* registry = GetAppActionRegistry();
  for (const Page& p : pages) {
    SCOPED_TRACE("page " + std::to_string(p.kind));
    if (p.kind == 2108) {
      TMenuItem* lua = mainwindowtest::MenuItemOfCommand(form->MainMenu1, "MaScriptLuaEditor");
      ASSERT_TRUE(lua && lua->Action());
      lua->Action()->trigger();
    } else {
      SendMessage(form->Handle(), WM_NAVIGATE_ITEM, static_cast<WPARAM>(p.kind), static_cast<LPARAM>(p.itemId));
    }
    int key = 0, itemId = 0;
    ASSERT_TRUE(mainwindowtest::PumpUntil([&] {
      work->GetActivePage(key, itemId);
      return key == p.kind;
    })) << "the page did not open";
    // What its opening posted (the Lua output page, say) is over first.
    ASSERT_TRUE(mainwindowtest::PumpUntil([] { return !HasPendingMessages(); }));
    PumpAll(10);
    TCustomViewer* page = work->FindPage(key, itemId);
    ASSERT_NE(page, nullptr);
    auto* host = dynamic_cast<TWinControl*>(page->Host);
    ASSERT_TRUE(host && host->Widget());
    QWidget* sheet = host->Widget();
    std::vector<std::pair<TShortCut, int>> keys;
    for (int t = 0; t < page->TableCount(); ++t)
      for (const TAppActionGroup* group : registry->Groups)
        if (group->Queue == page->Queue(t))
          for (TCustomAppAction* a : group->Actions)
            if (a->ShortCut && a->Visible) keys.emplace_back(a->ShortCut, a->CommandId);
    ASSERT_FALSE(keys.empty()) << "the page has no keys";
    // Nothing runs, whichever queue a key reaches: the page stays as it is.
    for (const TAppActionGroup* group : registry->Groups) RecordCommands(group->Queue);
    const auto sameKey = [&](int commandId, TShortCut shortCut) {
      int index = -1;
      TCustomAppAction* a = registry->FindAction(commandId, index);
      return a && a->ShortCut == shortCut;
    };
    std::vector<QPointer<QWidget>> controls;
    for (QWidget* w : sheet->findChildren<QWidget*>())
      if (w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus && !w->focusProxy())
        controls.emplace_back(w);
    int places = 0;
    for (const QPointer<QWidget>& w : controls) {
      ASSERT_FALSE(w.isNull()) << "a control of the page went";
      ++places;
      for (const auto& [shortCut, commandId] : keys) {
        const QKeyCombination combination = ShortCutToKeySequence(shortCut)[0];
        SCOPED_TRACE(std::string(w->metaObject()->className()) + ":" + w->objectName().toStdString() + " " +
                     ShortCutToKeySequence(shortCut).toString().toStdString());
        registry->SetEnabled(commandId, true);
        w->setFocus(Qt::TabFocusReason);
        PumpAll();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus && (focus == sheet || sheet->isAncestorOf(focus)))
            << "the focus left the page for " << (focus ? focus->metaObject()->className() : "nothing") << ":"
            << (focus ? focus->objectName().toStdString() : "");
        made.clear();
        mainwindowtest::PressAtFocus(combination.key(), combination.keyboardModifiers());
        PumpAll();
        EXPECT_EQ(made.size(), 1u) << "the key ran " << made.size() << " commands";
        if (made.size() == 1 && made[0] != commandId) {
          EXPECT_TRUE(sameKey(made[0], shortCut)) << "the key ran " << made[0] << ", which shows another key";
        }
      }
    }
    EXPECT_GE(places, 2);
    RunCommandsAgain();
  }
}

}  // namespace
