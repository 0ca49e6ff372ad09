// The keyboard reaches every control and leaves every one: Tab moves between
// a grid's cells while there is one further and then on to the next control,
// Home and End reach a tree's ends, and the window a modal form was opened
// from is active again, with its focus, once the form is gone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>
#include <memory>

#include "QtTestSupport.h"
#include "vcl/Forms.h"
#include "vcl/Grids.h"
#include "vcl/StdCtrls.h"
#include "vcl/TreeView.h"
#include "vcl/VirtualTrees.h"

namespace {

class KeyboardReachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvtest::EnsureQtApplication();
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 500, 400);
  }
  void TearDown() override { SetModalFormHook(nullptr); }
  // The form shown and active, as the user works in it.
  void ShowActive() {
    form->Show();
    form->Window()->activateWindow();
    for (int i = 0; i < 200 && QApplication::activeWindow() != form->Window(); ++i) QApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), form->Window());
  }
  // A line after the control under test, where Tab goes next.
  TEdit* After() {
    auto* edit = new TEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(0, 320, 200, 24);
    return edit;
  }
  static void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), key, mods);
    QApplication::processEvents();
  }

  std::unique_ptr<TForm> form;
};

// A grid that takes Tab for its cells, whose owner lets no cell further be
// selected (as the property grid's names): Tab and Shift+Tab go on to the
// neighbouring controls instead of staying.
TEST_F(KeyboardReachTest, TabLeavesADrawGridWithNoCellFurther) {
  auto* before = new TEdit(form.get());
  before->SetParent(form.get());
  before->SetBounds(0, 0, 200, 24);
  auto* grid = new TDrawGrid(form.get());
  grid->SetParent(form.get());
  grid->SetBounds(0, 30, 400, 250);
  grid->SetColCount(2);
  grid->SetRowCount(4);
  grid->SetFixedCols(0);
  grid->Options |= goTabs;
  grid->OnSelectCell = [](TObject*, int col, int, bool& can) { can = col == 1; };
  TEdit* after = After();
  ShowActive();
  grid->SetFocus();
  ASSERT_EQ(QApplication::focusWidget(), grid->Widget());
  const TGridRect cell = grid->Selection();
  Press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), after->Widget());
  EXPECT_EQ(grid->Selection().Top, cell.Top);
  grid->SetFocus();
  Press(Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), before->Widget());
}

// A grid whose owner moves between the columns on Tab (as the declaration
// grids do): Tab goes from column to column, and from the last on to the
// next control.
TEST_F(KeyboardReachTest, TabCrossesAVirtualTreesColumnsAndThenLeavesIt) {
  auto* tree = new TVirtualStringTree(form.get());
  tree->SetParent(form.get());
  tree->SetBounds(0, 0, 400, 300);
  for (int i = 0; i < 3; ++i) tree->Header.Columns.Add()->Text = "C" + std::to_string(i);
  tree->SetRootNodeCount(2);
  tree->OnKeyDown = [tree](TObject*, WORD& key, TShiftState) {
    if (key == VK_TAB && tree->FocusedColumn() + 1 < tree->Header.Columns.Count())
      tree->SetFocusedColumn(tree->FocusedColumn() + 1);
  };
  TEdit* after = After();
  ShowActive();
  tree->SetFocusedNode(tree->RootChild(0));
  tree->SetFocusedColumn(0);
  tree->View()->setFocus();
  for (int column = 1; column < 3; ++column) {
    Press(Qt::Key_Tab);
    EXPECT_EQ(tree->FocusedColumn(), column);
    EXPECT_EQ(QApplication::focusWidget(), tree->View());
  }
  Press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), after->Widget());
}

TEST_F(KeyboardReachTest, HomeAndEndSelectATreesFirstAndLastShownNodes) {
  auto* tree = new TCustomTreeView(form.get());
  tree->SetParent(form.get());
  tree->SetBounds(0, 0, 400, 300);
  TTreeNodes* nodes = tree->Items();
  TTreeNode* first = nodes->AddChildObject(nullptr, "first", nullptr);
  TTreeNode* middle = nodes->AddChildObject(nullptr, "middle", nullptr);
  TTreeNode* open = nodes->AddChildObject(middle, "open child", nullptr);
  TTreeNode* last = nodes->AddChildObject(nullptr, "last", nullptr);
  TTreeNode* shut = nodes->AddChildObject(last, "closed child", nullptr);
  middle->QtItem()->setExpanded(true);
  ShowActive();
  tree->TreeWidget()->setFocus();
  tree->Select(open, 0);
  Press(Qt::Key_Home);
  EXPECT_EQ(tree->Selected(), first);
  Press(Qt::Key_End);
  EXPECT_EQ(tree->Selected(), last) << "the last node shown, its closed branch left shut";
  last->QtItem()->setExpanded(true);
  Press(Qt::Key_End);
  EXPECT_EQ(tree->Selected(), shut);
}

// Page Down and Page Up move the selection a page of the rows shown, a
// closed branch passed over, and stop at the first and last node.
TEST_F(KeyboardReachTest, PageKeysMoveATreesSelectionAPageAtATime) {
  auto* tree = new TCustomTreeView(form.get());
  tree->SetParent(form.get());
  tree->SetBounds(0, 0, 400, 300);
  TTreeNodes* nodes = tree->Items();
  std::vector<TTreeNode*> shown;
  for (int i = 0; i < 60; ++i) {
    shown.push_back(nodes->AddChildObject(nullptr, "node " + std::to_string(i), nullptr));
    if (i % 10 == 0) nodes->AddChildObject(shown.back(), "closed child", nullptr);
  }
  ShowActive();
  tree->TreeWidget()->setFocus();
  tree->Select(shown.front(), 0);
  const int rows = tree->TreeWidget()->viewport()->height() / tree->TreeWidget()->visualItemRect(shown[0]->QtItem()).height();
  ASSERT_GT(rows, 2);
  Press(Qt::Key_PageDown);
  EXPECT_EQ(tree->Selected(), shown[static_cast<std::size_t>(rows - 1)]);
  for (int i = 0; i < 60; ++i) Press(Qt::Key_PageDown);
  EXPECT_EQ(tree->Selected(), shown.back());
  Press(Qt::Key_PageUp);
  EXPECT_EQ(tree->Selected(), shown[shown.size() - static_cast<std::size_t>(rows)]);
  for (int i = 0; i < 60; ++i) Press(Qt::Key_PageUp);
  EXPECT_EQ(tree->Selected(), shown.front());
}

// A dialog closed with Enter: the window it came from is active again with
// its focused control, so the next key goes where it went before.
TEST_F(KeyboardReachTest, AModalFormGivesTheKeysBackToTheWindowItCameFrom) {
  TEdit* edit = After();
  ShowActive();
  edit->SetFocus();
  TForm dialog(nullptr);
  dialog.SetBounds(50, 50, 200, 100);
  SetModalFormHook([](TForm* shown) {
    shown->Window()->activateWindow();
    for (int i = 0; i < 200 && QApplication::activeWindow() != shown->Window(); ++i) QApplication::processEvents();
    shown->SetModalResult(mrOk);
  });
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  for (int i = 0; i < 200 && QApplication::activeWindow() != form->Window(); ++i) QApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), form->Window());
  EXPECT_EQ(QApplication::focusWidget(), edit->Widget());
}

}  // namespace
