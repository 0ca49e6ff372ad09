// The project tree keeps its place while the user works with the controller:
// the nodes they opened, the item they selected and how far they scrolled
// stay as they were after Connect, Load application and Computer set-up.
#include "DeviceRunSupport.h"
#include "MainWindowSupport.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include <cstring>
#include <mutex>
#include <ostream>
#include <set>

#include "comm/config/CommServer.h"
#include "comm/link/TransportPool.h"
#include "commserver/CommServerTestSupport.h"
#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "core/AppSupport.h"
#include "vcl/StdCtrls.h"
#include "devices/DeviceRunInfo.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/PropertyViewer.h"
#include "vcl/QtText.h"
#include "support/Waits.h"

namespace {

using mainwindowtest::PumpAll;
using mainwindowtest::PumpUntil;

// The server writes its log on its own thread; the test reads it on this one.
class tp_Log : public std::streambuf {
 public:
  std::string Text() {
    std::lock_guard<std::mutex> lock(m_);
    return text_;
  }

 protected:
  int overflow(int c) override {
    std::lock_guard<std::mutex> lock(m_);
    if (c != EOF) text_.push_back(static_cast<char>(c));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(m_);
    text_.append(s, static_cast<std::size_t>(n));
    return n;
  }

 private:
  std::mutex m_;
  std::string text_;
};

// Where the user left the tree.
struct tp_Place {
  std::set<int> expanded;
  int selected = -1;
  int scrolled = 0;
  bool operator==(const tp_Place&) const = default;
};

class ProjectTreePlaceTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    Create();
    form->Show();
    // File > New: a project with its first resource and program.
    mainwindowtest::AnswerNewProjectDialog(ui, root + "proj/Line.dpk");
    SendMessage(form->Handle(), WM_PROJECT_NEW, 3, 0);
    PumpAll();
    SetModalFormHook(nullptr);
    ASSERT_EQ(GetProjectFileManager()->LastResult, 0);
    ASSERT_NE(GetAppSupport()->GetCurrentResource(), nullptr);
    ASSERT_NE(Tree(), nullptr);
    ASSERT_TRUE(mainwindowtest::SettleTree(Tree()));
  }
  void TearDown() override {
    ReleaseDeviceRunInfo();
    presence_.reset();
    TMainWindowFixture::TearDown();
  }
  TTreeviewPanel* Tree() const {
    TModelProjectViewer* viewer = form->GetProjectViewer();
    return viewer ? viewer->Tree() : nullptr;
  }
  QTreeWidget* Widget() const { return Tree()->TreeWidget(); }
  tp_Place Place() const {
    tp_Place p;
    TTreeNodes* nodes = Tree()->Items();
    for (int i = 0; i < nodes->Count(); ++i)
      if (TTreeNode* n = nodes->Item(i); n->Expanded())
        if (TreeNodeRecord* r = Tree()->GetNodeRecord(n)) p.expanded.insert(r->ItemId);
    p.selected = Tree()->GetSelectedId();
    p.scrolled = Widget()->verticalScrollBar()->value();
    return p;
  }
  // The user opens every node with the keyboard (the asterisk expands all
  // below the current one), picks an item low in the tree with the mouse
  // and scrolls it back into the middle.
  void OpenAndScroll() {
    QTreeWidget* w = Widget();
    form->SetBounds(0, 0, 900, 360);
    form->Window()->activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == form->Window(); }, orvtest::kHangMs));
    QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::NoModifier, w->visualItemRect(w->topLevelItem(0)).center());
    QTest::keyClick(w, Qt::Key_Asterisk);
    PumpAll();
    QTreeWidgetItem* low = w->topLevelItem(0);
    for (QTreeWidgetItem* below = w->itemBelow(low); below; below = w->itemBelow(low)) low = below;
    low = w->itemAbove(w->itemAbove(low));
    w->scrollToItem(low);
    PumpAll();
    QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::NoModifier, w->visualItemRect(low).center());
    w->verticalScrollBar()->setValue(w->verticalScrollBar()->maximum() / 2);
    PumpAll();
    ASSERT_EQ(QApplication::focusWidget(), w);
  }
  bool PointAt(int port) {
    return mainwindowtest::PointSelectedServerAt(port, presence_);
  }
  std::unique_ptr<TProgramPresence> presence_;
};

TEST_F(ProjectTreePlaceTest, ConnectLoadAndComputerSetupLeaveTheTreeAsTheUserLeftIt) {
  tp_Log log;
  std::ostream logStream(&log);
  commserver::ServerOptions options;
  options.log = &logStream;
  commserver_test::ServerThread server(options);
  ASSERT_TRUE(server.Opened());
  ASSERT_TRUE(PointAt(server.Port()));
  int error = 0;
  TCommServer* selected = GetTransportPool()->GetSelectedServer(error);
  auto* properties = dynamic_cast<TPropertyModelViewer*>(form->GetPropertyViewer());
  ASSERT_TRUE(selected && properties);
  TCommandQueue* queue = GetCommandQueue()->Queue;

  // Each command as the user gives it, and what shows it has run.
  const struct {
    const char* command;
    std::function<void()> give;
    std::function<bool()> done;
  } commands[] = {
      {"Link to device",
       [&] { mainwindowtest::MenuBarEntry(form->Window(), AnsiToQString(GetMessageText(31873)))->trigger(); },
       [&] { return GetDeviceRunInfo(error) != nullptr && queue->PendingCountForTest() == 0; }},
      {"Load application (Ctrl+F7)",
       [&] {
         mainwindowtest::WriteBuiltApplication();
         QTest::keyClick(Widget(), Qt::Key_F7, Qt::ControlModifier);
       },
       [&] { return log.Text().find("command 147") != std::string::npos && queue->PendingCountForTest() == 0; }},
      {"Computer set-up (Ctrl+F8)", [&] { QTest::keyClick(Widget(), Qt::Key_F8, Qt::ControlModifier); },
       [&] { return properties->IsShowingItem(selected->Id); }},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.command);
    ASSERT_NO_FATAL_FAILURE(OpenAndScroll());
    const tp_Place before = Place();
    ASSERT_GT(before.expanded.size(), 3u);
    ASSERT_GT(before.scrolled, 0);
    ASSERT_NE(before.selected, -1);
    c.give();
    ASSERT_TRUE(PumpUntil(c.done, 20000)) << log.Text();
    ASSERT_TRUE(mainwindowtest::SettleTree(Tree()));
    const tp_Place after = Place();
    EXPECT_EQ(after.expanded, before.expanded);
    EXPECT_EQ(after.selected, before.selected);
    EXPECT_EQ(after.scrolled, before.scrolled);
  }
  // Computer set-up showed the selected server's set-up in the property viewer.
  EXPECT_TRUE(properties->Visible());
}

}  // namespace
