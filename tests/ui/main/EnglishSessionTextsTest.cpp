// An English session as the user reads it: every menu item, and every button
// and row command of a grid page, shows the English text of its message where
// the message has one. Texts kept in one language stand so in every language.
#include "MainWindowSupport.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "sys/Encoding.h"
#include "sys/StringTable.h"
#include "ui/main/WorkViewer.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/QtText.h"

namespace {

using mainwindowtest::PumpAll;

// The Portuguese texts of the messages that have an English one, each with
// it. A text that some message keeps in Portuguese alone is left out: shown
// in English it may be that message's.
std::map<std::string, std::string> TranslatedPortuguese() {
  std::map<std::string, std::string> translated;
  std::set<std::string> alone;
  for (int id = 0; id < 100000; ++id) {
    if (!HasResString(id)) continue;
    const std::string pt = GetMessageText(id, 0), en = GetMessageText(id, 1);
    if (pt.empty()) continue;
    if (en.empty() || en == pt) alone.insert(pt);
    else translated.emplace(pt, en);
  }
  for (const std::string& a : alone) translated.erase(a);
  return translated;
}

// A caption as read: without its mnemonic marks and the shortcut after a tab.
std::string Read(const QString& caption) {
  QString text = caption;
  text = text.left(text.indexOf('\t') < 0 ? text.size() : text.indexOf('\t'));
  return Utf8ToAnsi(text.remove('&').trimmed().toStdString());
}

struct Shown {
  std::string where;
  std::string text;
};

// Every item of `menu` and of its sub-menus, each filled as it is when it opens.
void MenuTexts(QMenu* menu, const std::string& where, std::vector<Shown>& out) {
  emit menu->aboutToShow();
  PumpAll(1);
  for (QAction* a : menu->actions()) {
    if (a->isSeparator() || a->text().isEmpty()) continue;
    const std::string text = Read(a->text());
    out.push_back({where + text, text});
    if (a->menu()) MenuTexts(a->menu(), where + text + " > ", out);
  }
}

class EnglishSessionTextsTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    ASSERT_EQ(GetMessageLanguage(), 1);
    Create();
    form->Show();
    TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, root + "proj/Line.dpk");
    PumpAll();
  }
};

TEST_F(EnglishSessionTextsTest, MenusAndGridButtonsShowTheEnglishTextWhereThereIsOne) {
  std::vector<Shown> shown;
  QMenuBar* bar = form->Window()->menuBar();
  ASSERT_NE(bar, nullptr);
  for (QAction* top : bar->actions())
    if (top->menu()) MenuTexts(top->menu(), Read(top->text()) + " > ", shown);

  // The variable grid's page: its buttons (caption and hint) and its row commands.
  SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2103, 0);
  PumpAll();
  TCustomViewer* page = nullptr;
  TWorkViewer* work = form->GetWorkViewer();
  for (int i = 0; work && i < work->PageCount(); ++i)
    if (work->Pages(i)->Kind == 2103) page = work->Pages(i);
  ASSERT_NE(page, nullptr);
  auto* host = dynamic_cast<TWinControl*>(page->Host);
  ASSERT_TRUE(host && host->Widget());
  std::set<std::string> hints;
  for (QToolButton* b : host->Widget()->findChildren<QToolButton*>()) {
    if (!b->objectName().contains("_Ma")) continue;
    const std::string name = b->objectName().toStdString();
    shown.push_back({"button " + name, Read(b->text())});
    shown.push_back({"hint of " + name, Read(b->toolTip())});
    hints.insert(Read(b->toolTip()));
  }
  for (QMenu* menu : host->Widget()->findChildren<QMenu*>()) MenuTexts(menu, "grid popup > ", shown);

  const std::map<std::string, std::string> translated = TranslatedPortuguese();
  ASSERT_EQ(translated.count(GetMessageText(38132, 0)), 1u);
  ASSERT_EQ(translated.count(GetMessageText(38127, 0)), 1u) << "\"Adiciona\" has its English text";
  EXPECT_GT(shown.size(), 100u);
  for (const Shown& s : shown) {
    const auto it = translated.find(s.text);
    if (it != translated.end()) ADD_FAILURE() << s.where << ": \"" << s.text << "\" where English has \"" << it->second << "\"";
  }
  // The walk reached the grid's buttons: Copy's hint has its English text,
  // and the Debugger menu's panel entries have their English caption.
  EXPECT_EQ(hints.count(GetMessageText(38132, 1)), 1u);
  bool panelMenu = false;
  for (const Shown& s : shown) panelMenu |= s.text == "Variable monitor panel";
  EXPECT_TRUE(panelMenu);
}

}  // namespace
