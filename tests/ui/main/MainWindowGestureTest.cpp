// The main window as a user meets it: a new project in the shown, active
// window, the tree clicked with the mouse and keys typed into whatever has
// the keyboard focus, so that focus and activation decide what happens.
#include "MainWindowSupport.h"

#include "code_items/Tasks.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QTabBar>
#include <QTest>

#include <set>
#include <QTreeWidget>
#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "items/ClipboardDocument.h"
#include "items/ItemToXml.h"
#include "project/POUElement.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "vcl/ExtCtrls.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/WorkViewer.h"
#include "code_items/Hardware.h"
#include "ui/framework/DynamicPViewEditor.h"
#include "ui/framework/PropInPlaceEditors.h"
#include "ui/main/PropertyViewer.h"
#include "ui/main/InfoViewer.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/Menus.h"

namespace {

using mainwindowtest::PumpAll;

constexpr int kPousFolderType = 11500;

TCustomXItem* GestureFirstOfType(TCustomXItem* under, int typeId) {
  if (under->TypeId == typeId) return under;
  for (int i = 0; i < under->GetChildCount(); ++i)
    if (TCustomXItem* found = GestureFirstOfType(under->GetChild(i), typeId)) return found;
  return nullptr;
}

class MainWindowGestureTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    mainwindowtest::AcceptNewPouDialogs();
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    Create();
    ASSERT_TRUE(OpenNewProject(root + "proj/Gesture.dpk"));
    project = FindItemById(LoadedItems().FindMainRootId());
    pous = GestureFirstOfType(project, kPousFolderType);
    program = GestureFirstOfType(project, kProgramType);
    ASSERT_NE(pous, nullptr);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(ShowActive());
    SettleTree();
    ui.Clear();
  }

  void SettleTree() { EXPECT_TRUE(mainwindowtest::SettleTree(Tree())) << "the tree keeps refilling"; }

  TTreeviewPanel* Tree() { return form->FProjectViewer->Tree(); }
  QTreeWidget* TreeWidget() { return Tree()->TreeWidget(); }

  // The item's row, opened and scrolled into view as the user would.
  QTreeWidgetItem* Row(const TCustomXItem* item) {
    TreeNodeRecord* record = Tree()->FindNodeRecord(item->Id);
    if (!record || !record->Node) return nullptr;
    QTreeWidgetItem* row = record->Node->QtItem();
    for (QTreeWidgetItem* p = row->parent(); p; p = p->parent()) p->setExpanded(true);
    TreeWidget()->scrollToItem(row);
    return row;
  }
  void Click(const TCustomXItem* item) {
    QTreeWidgetItem* row = Row(item);
    ASSERT_NE(row, nullptr) << item->Name;
    QTest::mouseClick(TreeWidget()->viewport(), Qt::LeftButton, {}, TreeWidget()->visualItemRect(row).center());
    PumpAll();
  }
  // Keys go where the keyboard focus is, not to a chosen widget.
  void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, key, mods);
    PumpAll();
  }
  void Type(const char* text) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClicks(focus, QString::fromLatin1(text));
    PumpAll();
  }

  // Right-clicks the item's row and reads the popup it opens: the visible
  // entries, those of a submenu as "entry/child entry". Each menu's entries
  // are chosen by letters of their own, checked on the way.
  std::vector<std::string> PopupOn(const TCustomXItem* item) {
    std::vector<std::string> entries;
    QTreeWidgetItem* row = Row(item);
    if (!row) return entries;
    QTest::mousePress(TreeWidget()->viewport(), Qt::RightButton, {}, TreeWidget()->visualItemRect(row).center());
    QMenu* menu = form->FProjectViewer->PopupMenu()->Menu();
    const auto shown = [](QAction* action) { return QString(action->text()).remove('&').toStdString(); };
    const auto lettered = [](QMenu* m) {
      std::set<QChar> letters;
      for (QAction* action : m->actions()) {
        if (!action->isVisible() || action->isSeparator()) continue;
        const int at = action->text().indexOf('&');
        EXPECT_GE(at, 0) << action->text().toStdString();
        if (at >= 0) {
          EXPECT_TRUE(letters.insert(action->text().at(at + 1).toLower()).second) << action->text().toStdString();
        }
      }
    };
    lettered(menu);
    for (QAction* action : menu->actions()) {
      if (!action->isVisible() || action->isSeparator()) continue;
      const std::string text = shown(action);
      entries.push_back(text);
      if (QMenu* sub = action->menu()) {
        lettered(sub);
        for (QAction* child : sub->actions()) entries.push_back(text + "/" + shown(child));
      }
    }
    menu->hide();
    QTest::mouseRelease(TreeWidget()->viewport(), Qt::RightButton);
    PumpAll();
    return entries;
  }

  std::string ClipboardItems() {
    std::string data;
    ui.GetClipboardData(kItemClipboardFormat, data);
    return data;
  }
  // Everything the project stores but the names, as its file would hold it
  // (less the time of writing, which every write stamps).
  static std::string ProjectXmlButNames(TCustomXItem* project) {
    TItemToXML writer("project", "Orvanta", "1");
    const TItemList items{project};
    int size = 0;
    std::unique_ptr<char[]> block(writer.SaveToMemory(&items, size, false, -1, false));
    const std::string xml = block ? std::string(block.get(), static_cast<std::size_t>(size)) : std::string();
    return std::regex_replace(xml, std::regex(" (name|modification_date_time)=\"[^\"]*\""), "");
  }

  TCustomXItem* project = nullptr;
  TCustomXItem* pous = nullptr;
  TCustomXItem* program = nullptr;
};

TEST_F(MainWindowGestureTest, CopyAndDeleteFromTheKeyboardActOnTheItemClicked) {
  // The project first: its grid has a kept row, as it has after any earlier look.
  Click(project);
  Click(program);
  EXPECT_EQ(Tree()->GetSelectedId(), program->Id);
  EXPECT_EQ(QApplication::focusWidget(), TreeWidget());

  Press(Qt::Key_C, Qt::ControlModifier);
  EXPECT_NE(ClipboardItems().find("\"" + program->Name + "\""), std::string::npos) << ClipboardItems();

  ui.QueueAnswer(IDNO);
  Press(Qt::Key_Delete);
  // The new project's task runs the program: the question names both.
  auto* instance = dynamic_cast<TCustomTaskInstance*>(GestureFirstOfType(project, kTaskInstanceType));
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(instance->task_prog, program->Id);
  SetMessageParam(0, program->Name);
  SetMessageParam(1, instance->Parent->Name);
  EXPECT_EQ(BoxesWith(39440), 1u);
  EXPECT_EQ(GestureFirstOfType(project, kProgramType), program);

  // The menu entry copies the same selection.
  ui.SetClipboardText("");
  Click(project);
  Click(program);
  TMenuItem* copy = mainwindowtest::MenuItemOfCommand(form->MainMenu1, "MaCopy");
  ASSERT_NE(copy, nullptr);
  copy->Click();
  PumpAll();
  EXPECT_NE(ClipboardItems().find("\"" + program->Name + "\""), std::string::npos);
}

// Copies pasted from the keyboard are named after their source and open no
// page of their own when the project comes back.
TEST_F(MainWindowGestureTest, PastedCopiesAreNamedAfterTheirSourceAndStartClosed) {
  program->SetName("COUNTER");
  SettleTree();
  // The source's page is open, as it is after any edit of its code.
  QTreeWidgetItem* row = Row(program);
  ASSERT_NE(row, nullptr);
  QTest::mouseDClick(TreeWidget()->viewport(), Qt::LeftButton, {}, TreeWidget()->visualItemRect(row).center());
  PumpAll();
  int key = 0;
  ASSERT_NE(form->GetWorkViewer()->FindPageOfItem(program->Id, key), nullptr);

  Click(program);
  Press(Qt::Key_C, Qt::ControlModifier);
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    const int before = pous->GetChildCount();
    Click(pous);
    Press(Qt::Key_V, Qt::ControlModifier);
    // A paste still running refuses the next one: each is waited for as a user sees it land.
    EXPECT_TRUE(mainwindowtest::PumpUntil([&] { return pous->GetChildCount() > before; })) << "paste " << i + 1;
    SettleTree();
  }
  std::vector<TCustomXItem*> copies;
  for (int i = 0; i < pous->GetChildCount(); ++i)
    if (pous->GetChild(i) != program) {
      copies.push_back(pous->GetChild(i));
      names.push_back(pous->GetChild(i)->Name);
    }
  EXPECT_EQ(names, (std::vector<std::string>{"COUNTER_1", "COUNTER_2", "COUNTER_3"}));

  // Saved and opened again: the source's page comes back, no copy's does.
  ui.QueueAnswer(IDYES);
  SendMessage(form->Handle(), WM_PROJECT_SAVE, 3, 0);
  PumpAll();
  ASSERT_EQ(0, GetProjectFileManager()->LastResult);
  const std::string path = GetProjectFileManager()->ProjectFileName;
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(0, TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, path));
  PumpAll();
  TCustomXItem* reopened = FindItemById(LoadedItems().FindMainRootId());
  ASSERT_NE(reopened, nullptr);
  TCustomXItem* folder = GestureFirstOfType(reopened, kPousFolderType);
  ASSERT_NE(folder, nullptr);
  std::vector<std::string> open;
  for (int i = 0; i < folder->GetChildCount(); ++i)
    if (form->GetWorkViewer()->FindPageOfItem(folder->GetChild(i)->Id, key)) open.push_back(folder->GetChild(i)->Name);
  EXPECT_EQ(open, std::vector<std::string>{"COUNTER"});
}

TEST_F(MainWindowGestureTest, KeysAfterASelectionStayWithTheTree) {
  // Each of the three is shown once before, so each type has a kept grid row.
  Click(program);
  Click(pous);
  Click(project);
  const std::string before = ProjectXmlButNames(project);

  Click(program);
  Press(Qt::Key_Up);
  EXPECT_EQ(Tree()->GetSelectedId(), pous->Id);
  Press(Qt::Key_Down);
  EXPECT_EQ(Tree()->GetSelectedId(), program->Id);
  Press(Qt::Key_F2);
  ASSERT_TRUE(Tree()->IsEditing());
  Type("Main");
  Press(Qt::Key_Return);
  EXPECT_EQ(program->Name, "Main");
  // The rename is all that changed (its parts follow the program's name).
  EXPECT_TRUE(ProjectXmlButNames(project) == before);
}

// A POU's name longer than its instances' type field holds is refused at
// the rename, the length said, and the keys stay in the tree for the next
// try; the longest it holds is taken.
TEST_F(MainWindowGestureTest, ARenameToAPouNameTooLongForItsInstancesIsRefusedAndSaysTheLength) {
  const std::string tooLong = "FB_" + std::string(77, 'L'), longest = "FB_" + std::string(60, 'K');
  Click(program);
  for (const std::string* typed : {&tooLong, &longest}) {
    SCOPED_TRACE(typed->size());
    Press(Qt::Key_F2);
    ASSERT_TRUE(Tree()->IsEditing()) << "the keys left the tree";
    Type(typed->c_str());
    Press(Qt::Key_Return);
  }
  EXPECT_EQ(program->Name, longest);
  EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, "\"" + tooLong + "\""), 1u);
  EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, "at most 63 characters"), 1u);
  EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, longest), 0u);
}

TEST_F(MainWindowGestureTest, RightClickOnAnotherItemOffersWhatThatItemAllows) {
  Click(program);
  const std::vector<std::string> first = PopupOn(pous);
  EXPECT_EQ(Tree()->GetSelectedId(), pous->Id);
  const std::string addItem = GetMessageText(31782);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), addItem);
  EXPECT_NE(std::find(first.begin(), first.end(), addItem + "/" + ItemTypes().GetDisplayName(kProgramType)),
            first.end());
  // The same as a second right click, when the folder was selected already.
  EXPECT_EQ(first, PopupOn(pous));
}

TEST_F(MainWindowGestureTest, TheWholeTreeCanBeReachedAndGrowsWithItsPanel) {
  for (int i = 1; i < 30; ++i) SendMessage(form->Handle(), WM_ADD_ITEM, pous->Id, kProgramType);
  PumpAll();
  ASSERT_EQ(pous->GetChildCount(), 30);
  SettleTree();
  TreeWidget()->expandAll();
  PumpAll();

  QWidget* viewport = TreeWidget()->viewport();
  QWidget* panel = form->pnPJ->Widget();
  const QRect inPanel(viewport->mapTo(panel, QPoint(0, 0)), viewport->size());
  EXPECT_TRUE(panel->rect().contains(inPanel)) << inPanel.x() << "," << inPanel.y() << " " << inPanel.width()
                                               << "x" << inPanel.height();
  // Scrolled to the end, the last row is on the screen, not under a border.
  QTreeWidgetItem* last = Row(pous->GetChild(29));
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(viewport->visibleRegion().contains(TreeWidget()->visualItemRect(last)));

  const int height = viewport->height();
  form->pnPJ->SetHeight(form->pnPJ->Height() + 100);
  PumpAll();
  EXPECT_EQ(viewport->height(), height + 100);
}

// A click in the tree leaves the keys with the tree, also on an item whose
// first property is a list (the Hardware's current device): the property
// panel shows the values and opens no editor until the user goes there, by
// a click on a value or Tab. Enter opens the selected item as a double
// click does.
TEST_F(MainWindowGestureTest, TheTreeKeepsTheKeysAndEnterOpensTheSelectedItem) {
  TCustomXItem* hardware = GestureFirstOfType(project, kHardwareType);
  ASSERT_NE(hardware, nullptr);
  auto* viewer = static_cast<TPropertyModelViewer*>(form->FPropertyViewer);
  for (TCustomXItem* item : {program, hardware}) {
    SCOPED_TRACE(item->Name);
    Click(item);
    SettleTree();
    EXPECT_EQ(QApplication::focusWidget(), TreeWidget());
    TDynamicPViewEditor* grid = viewer->ActiveEditor();
    ASSERT_TRUE(grid && grid->Item() && grid->Item()->Id == item->Id);
    EXPECT_FALSE(grid->ComboEditor()->Widget()->isVisible());
    EXPECT_FALSE(grid->TextEditor()->Widget()->isVisible());
    Press(Qt::Key_Down);
    EXPECT_NE(Tree()->GetSelectedId(), item->Id) << "Down did not move the selection";
    Press(Qt::Key_Up);
    EXPECT_EQ(Tree()->GetSelectedId(), item->Id);
  }
  // Tab goes on to the property panel, whose first value's editor takes the keys.
  Click(hardware);
  SettleTree();
  TDynamicPViewEditor* grid = viewer->ActiveEditor();
  for (int i = 0; i < 20 && !(QApplication::focusWidget() && grid->Widget()->isAncestorOf(QApplication::focusWidget()));
       ++i)
    Press(Qt::Key_Tab);
  ASSERT_TRUE(QApplication::focusWidget() && grid->Widget()->isAncestorOf(QApplication::focusWidget()))
      << "Tab never reached the property panel";
  EXPECT_TRUE(grid->ComboEditor()->Widget()->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), grid->ComboEditor()->Widget()) << "the current device's list";

  Click(program);
  Press(Qt::Key_Return);
  int key = 0;
  EXPECT_TRUE(mainwindowtest::PumpUntil([&] { return form->GetWorkViewer()->FindPageOfItem(program->Id, key); }))
      << "Enter opened no page";
}

// Tab goes round the window's areas: from the project tree to the property
// panel, on to the page open in front and to the information panel, and
// back to the tree; Shift+Tab goes the same way back. Each area is entered
// at its first control: the tree, the first value of the properties, the
// first control of the page.
TEST_F(MainWindowGestureTest, TabGoesFromTheTreeToThePropertiesAndThePageAndBack) {
  auto* viewer = static_cast<TPropertyModelViewer*>(form->FPropertyViewer);
  const auto focusIn = [](QWidget* area) {
    QWidget* f = QApplication::focusWidget();
    return f && area && (f == area || area->isAncestorOf(f));
  };
  const auto focusName = [] {
    QWidget* f = QApplication::focusWidget();
    return f ? std::string(f->metaObject()->className()) + ":" + f->objectName().toStdString() : std::string("none");
  };
  TCustomXItem* hardware = GestureFirstOfType(project, kHardwareType);
  ASSERT_TRUE(hardware && hardware->GetChildCount() > 0);
  TCustomXItem* device = hardware->GetChild(0);
  const struct {
    TCustomXItem* item;
    int page;
  } rows[] = {{device, 2102}, {program, 2105}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.item->Name);
    // The item's page opened by Enter, and the keys back in the tree.
    Click(row.item);
    Press(Qt::Key_Return);
    int key = 0, shown = 0;
    ASSERT_TRUE(mainwindowtest::PumpUntil([&] {
      form->GetWorkViewer()->GetActivePage(key, shown);
      return key == row.page && shown == row.item->Id;
    })) << "Enter opened no page";
    TCustomViewer* page = form->GetWorkViewer()->FindPage(row.page, row.item->Id);
    auto* host = page ? dynamic_cast<TWinControl*>(page->Host) : nullptr;
    ASSERT_TRUE(host && host->Widget());
    Click(row.item);
    SettleTree();
    ASSERT_EQ(QApplication::focusWidget(), TreeWidget());
    TDynamicPViewEditor* grid = viewer->ActiveEditor();
    ASSERT_TRUE(grid && grid->Item() && grid->Item()->Id == row.item->Id);

    Press(Qt::Key_Tab);
    EXPECT_TRUE(focusIn(grid->Widget())) << "Tab from the tree reached " << focusName();
    Press(Qt::Key_Tab);
    EXPECT_TRUE(focusIn(host->Widget())) << "Tab from the properties reached " << focusName();
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(focusIn(grid->Widget())) << "Shift+Tab from the page reached " << focusName();
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), TreeWidget()) << "Shift+Tab from the properties reached " << focusName();
  }

  // Round from the device's page: through its controls and the tabs of the
  // open pages to the information panel, and from there to the tree.
  Click(device);
  Press(Qt::Key_Return);
  ASSERT_TRUE(mainwindowtest::PumpUntil([&] { return form->GetWorkViewer()->FindPage(2102, device->Id) != nullptr; }));
  QWidget* sheet = dynamic_cast<TWinControl*>(form->GetWorkViewer()->FindPage(2102, device->Id)->Host)->Widget();
  Click(device);
  Press(Qt::Key_Tab);
  Press(Qt::Key_Tab);
  ASSERT_TRUE(focusIn(sheet)) << focusName();
  QWidget* work = form->GetWorkViewer()->Widget();
  for (int i = 0; i < 40 && focusIn(sheet); ++i) Press(Qt::Key_Tab);
  EXPECT_TRUE(qobject_cast<QTabBar*>(QApplication::focusWidget()) && focusIn(work))
      << "past the page Tab reached " << focusName();
  Press(Qt::Key_Tab);
  EXPECT_TRUE(focusIn(form->GetInfoViewer()->Widget())) << "past the page Tab reached " << focusName();
  for (int i = 0; i < 20 && focusIn(form->GetInfoViewer()->Widget()); ++i) Press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), TreeWidget()) << "past the information panel Tab reached " << focusName();
}

}  // namespace
