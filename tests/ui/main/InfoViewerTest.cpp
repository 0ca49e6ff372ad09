// The information viewer on an offscreen host form: text pages written as a
// terminal, the log page switched by message, phases, popups and help.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <regex>

#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "ui/framework/FormContainerSupport.h"
#include "ui/framework/SimpleMemo.h"
#include "ui/main/InfoViewer.h"
#include "panels/work/PanelFactory.h"
#include "vcl/Menus.h"

using namespace containertest;

namespace {

class InfoViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    SetMessageLanguage(1);
    // Whatever mode a window test before this one left: the log page is
    // made in full mode alone.
    GetAppSupport()->Mode = -1;
    host = std::make_unique<THostForm>(nullptr);
    viewer = new TInfoViewer(host.get());
  }
  void TearDown() override {
    host.reset();
    GetAppSupport()->Mode = -1;
    SetMessageLanguage(0);
  }
  void Send(UINT msg, WPARAM w, LPARAM l = 0) { SendMessage(viewer->Handle(), msg, w, l); }
  std::vector<std::string> Lines(int panel) {
    std::vector<std::string> out;
    TStrings* lines = PageMemo(viewer->FindPage(panel, 0))->Memo1->Lines();
    for (int i = 0; i < lines->Count(); ++i) out.push_back(lines->Strings(i));
    return out;
  }
  std::vector<int> PopupTags() {
    viewer->PopupMenuPopup(nullptr);
    std::vector<int> tags;
    for (int i = 0; i < viewer->PopupMenu()->Items()->Count(); ++i) tags.push_back(viewer->PopupMenu()->Items()->Items(i)->Tag);
    return tags;
  }

  std::unique_ptr<THostForm> host;
  TInfoViewer* viewer = nullptr;
};

TEST_F(InfoViewer, TextIsAppendedAsATerminalShowsIt) {
  EXPECT_EQ(viewer->Caption(), "Info Panel");
  EXPECT_EQ(viewer->WriteText(1106, "x"), 40000);  // no console before start-up
  Send(WM_PROJECT_STATE, 100);
  struct Case {
    std::vector<const char*> writes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"abc", "def\n"}, {"abcdef", ""}},
      {{"a\nb\nc"}, {"a", "b", "c"}},
      {{"50%\r60%"}, {"60%"}},
      {{"abc\r\n"}, {"", ""}},
      {{""}, {""}},                 // no lines yet: one empty open line
      {{"one\n", ""}, {"one", ""}},  // empty text on lines: nothing
  };
  for (const Case& k : cases) {
    viewer->ClearPage(1106, 0);
    for (const char* w : k.writes) EXPECT_EQ(viewer->WriteText(1106, w), 0);
    EXPECT_EQ(Lines(1106), k.lines) << k.writes[0];
  }
  viewer->ClearPage(1106, 0);
  viewer->WriteTimestampedText(1106, "hello");
  viewer->WriteTimestampedText(1106, 31912);
  const std::vector<std::string> lines = Lines(1106);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(".+ .+: hello"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(".+: Logs"))) << lines[1];
  EXPECT_EQ(lines[2], "");
}

// The console shows its newest line when it comes to the front, keeps the
// place the user scrolled back to, and Ctrl+End takes the view back to the end.
TEST_F(InfoViewer, ConsoleFollowsItsLastLineUnlessScrolledBack) {
  Send(WM_PROJECT_STATE, 100);
  viewer->CreatePage(1101, nullptr, 0);
  host->SetBounds(0, 0, 500, 220);
  viewer->SetParent(host.get());
  viewer->SetAlign(alClient);
  host->Show();
  viewer->Show();
  viewer->ShowPage(1101, 0);
  QApplication::processEvents();
  for (int i = 0; i < 300; ++i) viewer->WriteText(1106, "line " + std::to_string(i) + "\n");
  viewer->ShowPage(1106, 0);
  QApplication::processEvents();
  QPlainTextEdit* edit = PageMemo(viewer->FindPage(1106, 0))->Memo1->Edit();
  QScrollBar* bar = edit->verticalScrollBar();
  ASSERT_TRUE(edit->isVisible());
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  const auto press = [&](Qt::Key key) {
    edit->setFocus();
    QKeyEvent down(QEvent::KeyPress, key, Qt::ControlModifier);
    QApplication::sendEvent(edit, &down);
    QApplication::processEvents();
  };
  // Scrolled back: new lines leave the view where the user put it.
  press(Qt::Key_Home);
  EXPECT_EQ(bar->value(), 0);
  viewer->WriteText(1106, "more\n");
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), 0);
  press(Qt::Key_End);
  EXPECT_EQ(bar->value(), bar->maximum());
  for (int i = 0; i < 20; ++i) viewer->WriteText(1106, "late " + std::to_string(i) + "\n");
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), bar->maximum());
  const QTextBlock last = edit->document()->lastBlock().previous();
  ASSERT_EQ(last.text().toStdString(), "late 19");
  const QRect shown = edit->cursorRect(QTextCursor(last));
  EXPECT_TRUE(edit->viewport()->rect().contains(shown)) << shown.top() << " in " << edit->viewport()->height();
}

TEST_F(InfoViewer, PagesFollowTheMessagesAndPhases) {
  Send(WM_PROJECT_STATE, 100);  // not full mode: console only
  EXPECT_EQ(viewer->FindPage(1105, 0), nullptr);
  ASSERT_NE(viewer->FindPage(1106, 0), nullptr);
  Send(WM_SHOW_LOG_PANEL, 1);
  Send(WM_SHOW_LOG_PANEL, 1);
  EXPECT_EQ(viewer->PageCount(), 2);
  int key = 0, item = 0;
  viewer->GetActivePage(key, item);
  EXPECT_EQ(key, 1105);
  AnsiString keyword;
  viewer->GetHelpKeyword(keyword);
  EXPECT_EQ(keyword, "MaLogPanel");
  Send(WM_SHOW_LOG_PANEL, 0);
  Send(WM_SHOW_LOG_PANEL, 0);
  EXPECT_EQ(viewer->FindPage(1105, 0), nullptr);

  EXPECT_EQ(viewer->WriteText(1101, "x"), 40000);
  viewer->CreatePage(1101, nullptr, 0);
  viewer->CreatePage(1102, nullptr, 0);
  viewer->CreatePage(1103, nullptr, 0);
  EXPECT_EQ(viewer->WriteText(1101, "x"), -1);  // not a text page
  Send(WM_SHOW_LUA_EDITOR, 0);
  Send(WM_SHOW_LUA_EDITOR, 0x7ffffff1);  // no such item: nothing
  EXPECT_NE(viewer->FindPage(1104, 0), nullptr);
  EXPECT_EQ(viewer->PageCount(), 5);
  viewer->WriteText(1104, "out\n");
  Send(WM_CLEAR_LUA_OUTPUT, 0);
  EXPECT_EQ(Lines(1104), std::vector<std::string>{});

  Send(WM_PROJECT_CLOSE, 3);  // 1101 and 1103 go
  EXPECT_EQ(viewer->FindPage(1101, 0), nullptr);
  EXPECT_EQ(viewer->FindPage(1103, 0), nullptr);
  EXPECT_EQ(viewer->PageCount(), 3);
  Send(WM_PROJECT_STATE, 200);  // 1102, 1104, 1106 go
  EXPECT_EQ(viewer->PageCount(), 0);

  GetAppSupport()->Mode = 1;  // full mode makes the log page first
  Send(WM_PROJECT_STATE, 100);
  EXPECT_NE(viewer->FindPage(1105, 0), nullptr);
  EXPECT_EQ(viewer->Pages(1)->Kind, 1106);
}

TEST_F(InfoViewer, PopupHoldsTheActivePagesEntries) {
  EXPECT_TRUE(PopupTags().empty());
  struct Case {
    int panel;
    std::vector<int> tags;
  };
  const Case cases[] = {{1101, {31915, 31916}}, {1102, {31917}}, {1103, {31900}},
                        {1104, {28222}},        {1105, {31915, 31916}}, {1106, {31915, 31916}}};
  for (const Case& k : cases) {
    viewer->CreatePage(k.panel, nullptr, 0);
    viewer->ShowPage(k.panel, 0);
    EXPECT_EQ(PopupTags(), k.tags) << k.panel;
  }
  // A stand-in page says what it is and that it is not there yet.
  TMemo* note = PlaceholderText(viewer->FindPage(1103, 0));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->Text(), GetMessageText(31908) + "\r\n" + GetMessageText(35216) + "\r\n");
  viewer->ShowPage(1106, 0);
  viewer->PopupMenuPopup(nullptr);
  viewer->FindPopupItem(31916)->Click();
  EXPECT_EQ(viewer->FindPage(1106, 0), nullptr);
}

}  // namespace
