// Menu items as the menu bar and popup menus show them.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <set>
#include <string>
#include <vector>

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

// The letter '&' marks in what a menu shows of an entry; 0 for none.
QChar Letter(const QAction* action) {
  const QString text = action->text();
  const int at = text.indexOf('&');
  return at >= 0 && at + 1 < text.size() ? text[at + 1].toLower() : QChar();
}

// Each shown menu's entries have letters of their own, however the menu was
// built: the bar's before any of it opens, a popup's and its sub-menu's once
// the popup shows, an entry renamed afterwards once its menu shows again.
// An entry's tip is its hint where the hint says more than the caption, in
// the bar's menus and in popups alike, whichever of the two is set first;
// elsewhere it has none of its own (Qt answers the caption for it).
TEST(MenuTest, AnEntryShowsItsHintAsItsTipWhereItSaysMore) {
  orvtest::EnsureQtApplication();
  TForm form(nullptr);
  auto* bar = new TMainMenu(&form);
  TMenuItem* file = AddItem(&form, bar->Items(), "&File");
  auto* popup = new TPopupMenu(&form);
  struct Case {
    const char* caption;
    const char* hint;
    const char* tip;
  };
  const Case cases[] = {{"Generate Doc", "Generate variables documentation", "Generate variables documentation"},
                        {"Close Editor", "Close Editor", "Close Editor"},
                        {"&Save", "Save", "Save"},
                        {"Copy", "", "Copy"}};
  for (TMenuItem* parent : {file, popup->Items()})
    for (const Case& c : cases) {
      TMenuItem* hintFirst = new TMenuItem(&form);
      hintFirst->SetHint(c.hint);
      hintFirst->SetCaption(c.caption);
      parent->Add(hintFirst);
      TMenuItem* captionFirst = AddItem(&form, parent, c.caption);
      captionFirst->SetHint(c.hint);
      for (TMenuItem* item : {hintFirst, captionFirst}) {
        EXPECT_EQ(item->Action()->toolTip().toStdString(), c.tip) << c.caption;
        EXPECT_EQ(item->Action()->statusTip().toStdString(), c.hint) << c.caption;
      }
    }
  EXPECT_TRUE(popup->Menu()->toolTipsVisible());
  ASSERT_NE(file->Action()->menu(), nullptr);
  EXPECT_TRUE(file->Action()->menu()->toolTipsVisible());
}

TEST(MenuTest, EveryMenuHasItsLettersByTheTimeItIsSeen) {
  orvtest::EnsureQtApplication();
  TForm form(nullptr);
  auto* bar = new TMainMenu(&form);
  for (const char* caption : {"File", "Edit", "Project"}) AddItem(&form, bar->Items(), caption);
  auto* popup = new TPopupMenu(&form);
  TMenuItem* types = AddItem(&form, popup->Items(), "Types");
  AddItem(&form, popup->Items(), "Blocks");
  // Far more entries than letters, as a project's data types make them.
  std::vector<TMenuItem*> entries;
  for (int i = 0; i < 500; ++i) entries.push_back(AddItem(&form, types, "T" + std::to_string(i)));

  const auto unique = [](const QList<QAction*>& actions, int lettered) {
    std::set<QChar> letters;
    int count = 0;
    for (const QAction* a : actions)
      if (const QChar c = Letter(a); !c.isNull()) {
        EXPECT_TRUE(letters.insert(c).second) << a->text().toStdString();
        ++count;
      }
    EXPECT_EQ(count, lettered);
  };
  QCoreApplication::processEvents();
  unique(bar->MenuBar()->actions(), 3);

  emit popup->Menu()->aboutToShow();
  unique(popup->Menu()->actions(), 2);
  // "T0".."T499" offer t and the ten digits.
  unique(types->SubMenu()->actions(), 11);

  // A renamed entry with a free letter of its own takes it when its menu shows.
  entries[300]->SetCaption("Xray");
  EXPECT_TRUE(Letter(entries[300]->Action()).isNull());
  emit types->SubMenu()->aboutToShow();
  EXPECT_EQ(Letter(entries[300]->Action()), QChar('x'));
  unique(types->SubMenu()->actions(), 12);
}

// A list that fits stays as it is; a longer one goes in groups, each named
// by its first and last entry, every entry in its place in the order given.
TEST(MenuTest, LongListsGoInGroupsOfTheirOrder) {
  orvtest::EnsureQtApplication();
  TForm form(nullptr);
  for (const int count : {kMenuGroupEntries, 2 * kMenuGroupEntries + 1}) {
    auto* popup = new TPopupMenu(&form);
    std::vector<TMenuItem*> entries;
    for (int i = 0; i < count; ++i) {
      auto* item = new TMenuItem(popup);
      item->SetCaption("T" + std::to_string(i));
      entries.push_back(item);
    }
    AddMenuEntries(popup->Items(), entries, popup);
    std::vector<TMenuItem*> listed;
    for (int g = 0; g < popup->Items()->Count(); ++g) {
      TMenuItem* item = popup->Items()->Items(g);
      if (item->Count() == 0) listed.push_back(item);
      for (int i = 0; i < item->Count(); ++i) listed.push_back(item->Items(i));
    }
    EXPECT_EQ(listed, entries) << count;
    if (count == kMenuGroupEntries) {
      EXPECT_EQ(popup->Items()->Count(), count);
    } else {
      ASSERT_EQ(popup->Items()->Count(), 3);
      EXPECT_EQ(popup->Items()->Items(0)->Caption(), "T0 - T" + std::to_string(kMenuGroupEntries - 1));
      EXPECT_EQ(popup->Items()->Items(2)->Caption(), "T" + std::to_string(count - 1) + " - T" + std::to_string(count - 1));
    }
    delete popup;
  }
}

}  // namespace
