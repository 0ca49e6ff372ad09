// Menu items as the menu bar and popup menus show them.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/QtTestSupport.h"

namespace {

TMenuItem* AddItem(TComponent* owner, TMenuItem* parent, const AnsiString& caption) {
  auto* item = new TMenuItem(owner);
  item->SetCaption(caption);
  parent->Add(item);
  return item;
}

// What the user sees in a menu: a divider for "-", the caption otherwise.
TEST(MenuTest, SeparatorsShowNoTextInTheMenuBarAndInPopups) {
  orvtest::EnsureQtApplication();
  TForm form(nullptr);
  auto* bar = new TMainMenu(&form);
  TMenuItem* file = AddItem(&form, bar->Items(), "&File");
  AddItem(&form, file, "&New");
  TMenuItem* separator = AddItem(&form, file, "-");
  AddItem(&form, file, "E&xit");
  auto* popup = new TPopupMenu(&form);
  AddItem(&form, popup->Items(), "Copy");
  AddItem(&form, popup->Items(), "-");
  AddItem(&form, popup->Items(), "Paste");

  ASSERT_EQ(bar->MenuBar()->actions().size(), 1);
  QMenu* fileMenu = bar->MenuBar()->actions().front()->menu();
  ASSERT_NE(fileMenu, nullptr);
  for (QMenu* menu : {fileMenu, popup->Menu()}) {
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_TRUE(actions[1]->text().isEmpty()) << actions[1]->text().toStdString();
    EXPECT_FALSE(actions[0]->isSeparator());
    EXPECT_FALSE(actions[0]->text().isEmpty());
  }

  // A separator given a caption becomes an entry again, and back.
  separator->SetCaption("&Open");
  EXPECT_FALSE(separator->Action()->isSeparator());
  EXPECT_EQ(separator->Action()->text(), QStringLiteral("&Open"));
  separator->SetCaption("-");
  EXPECT_TRUE(separator->Action()->isSeparator());
  EXPECT_TRUE(separator->Action()->text().isEmpty());
  EXPECT_EQ(separator->Caption(), "-");
}

}  // namespace
