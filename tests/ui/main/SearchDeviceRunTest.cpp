// The device search as a user starts it in the running program: CTRL+F11 in
// the active main window opens the search page, which asks the network and
// lists what the communication server's devices answer.
#include "MainWindowSupport.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <string>

#include "commserver/CommServerTestSupport.h"
#include "comm/device/ui/SearchPanel.h"
#include "panels/work/SearchDevicePanel.h"
#include "ui/main/WorkViewer.h"
#include "vcl/Grids.h"
#include "vcl/StdCtrls.h"
#include "support/Waits.h"

namespace {

using mainwindowtest::PumpAll;

class SearchDeviceRunTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    Create();
    form->Show();
    form->Window()->activateWindow();
    for (int i = 0; i < 200 && QApplication::activeWindow() != form->Window(); ++i) PumpAll(1);
  }
  void TearDown() override {
    ::unsetenv("ORVANTA_SEARCH_TARGET");
    TMainWindowFixture::TearDown();
  }
  // The search page in front, or null.
  TfrSearchPanel* SearchPage() {
    TWorkViewer* viewer = form->GetWorkViewer();
    for (int i = 0; viewer && i < viewer->PageCount(); ++i)
      if (auto* page = dynamic_cast<TPnSearchDevicePanel*>(viewer->Pages(i))) return page->Frame;
    return nullptr;
  }
  // Presses CTRL+F11 where the keyboard focus is and waits, bounded, until
  // the page's search has ended.
  TfrSearchPanel* PressSearch() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) focus = form->Window();
    QTest::keyClick(focus, Qt::Key_F11, Qt::ControlModifier);
    TfrSearchPanel* frame = nullptr;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
    while (std::chrono::steady_clock::now() < end) {
      PumpAll(1);
      frame = SearchPage();
      if (frame && !frame->Searching() && (DataRows(frame) > 0 || frame->stInfo->Visible())) break;
    }
    return frame;
  }
  static int DataRows(TfrSearchPanel* frame) {
    int n = 0;
    for (int r = 1; r < frame->sgDev->RowCount(); ++r) n += !frame->sgDev->Cells(5, r).empty();
    return n;
  }
};

TEST_F(SearchDeviceRunTest, TheShortcutOpensThePageWithTheServersDevice) {
  commserver_test::ServerThread server;
  ASSERT_TRUE(server.Opened());
  ::setenv("ORVANTA_SEARCH_TARGET", ("127.0.0.1:" + std::to_string(server.UdpPort())).c_str(), 1);
  TfrSearchPanel* frame = PressSearch();
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(DataRows(frame), 1);
  EXPECT_EQ(frame->sgDev->Cells(2, 1), "0.0.01");
  EXPECT_EQ(frame->sgDev->Cells(3, 1), "255");
  EXPECT_EQ(frame->sgDev->Cells(5, 1), "127.0.0.1");
  EXPECT_FALSE(frame->sgDev->Cells(0, 1).empty());
  EXPECT_FALSE(frame->stInfo->Visible());

  // The shortcut again brings the same page forward rather than a second one.
  PressSearch();
  TWorkViewer* viewer = form->GetWorkViewer();
  int pages = 0;
  for (int i = 0; i < viewer->PageCount(); ++i) pages += viewer->Pages(i)->Kind == 2109;
  EXPECT_EQ(pages, 1);
}

}  // namespace
