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
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/WorkViewer.h"
#include "vcl/Menus.h"
#include "vcl/SynEdit.h"
#include "vcl/VirtualTrees.h"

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
    for (auto& [queue, factory] : factories_) queue->Factory = factory;
    factories_.clear();
    TMainWindowFixture::TearDown();
  }

  TTreeviewPanel* Tree() { return form->FProjectViewer->Tree(); }
  void ClickInTree(const TCustomXItem* item) {
    QTreeWidget* tree = Tree()->TreeWidget();
    TreeNodeRecord* record = Tree()->FindNodeRecord(item->Id);
    ASSERT_TRUE(record && record->Node);
    QTreeWidgetItem* row = record->Node->QtItem();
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
      QTest::keyClick(target, key.key(), key.keyboardModifiers());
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

}  // namespace
