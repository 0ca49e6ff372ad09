// The compile command as the user runs it, F9 in the active main window: a
// build that leaves errors shows the info viewer when it was hidden and
// brings the compile-messages page forward over the page in front; a clean
// build leaves the page in front where it was.
#include "MainWindowSupport.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include "commands/BuildCommandSupport.h"
#include "model/ErrorMsgsMan.h"
#include "panels/work/PanelTables.h"
#include "sys/WinMessages.h"
#include "ui/main/InfoViewer.h"
#include "support/Waits.h"

namespace {

using mainwindowtest::PumpUntil;

constexpr int kMessagesPage = 1101;
constexpr int kWatchPage = 1103;

class CompileMessagesPageTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    InstallWorkPanelLookup();
    Create();
    form->Show();
    form->Window()->activateWindow();
    // F9 reaches the window's shortcuts only once it is the active one.
    ASSERT_TRUE(PumpUntil([this] { return QApplication::activeWindow() == form->Window(); }));
    TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, root + "proj/Build.dpk");
    ASSERT_TRUE(PumpUntil([] { return GetAppSupport()->GetCurrentResource() != nullptr; }));
  }
  void TearDown() override {
    SetBuildRunHooks({}, {});
    TMainWindowFixture::TearDown();
  }
  // F9 where the keyboard focus is; waits, bounded, until the build ran. The
  // command has returned by then (it runs inside the pump that saw the run);
  // the messages it posted on its way out are handled after it.
  bool PressCompile() {
    ran = false;
    QWidget* focus = QApplication::focusWidget();
    if (!focus) focus = form->Window();
    QTest::keyClick(focus, Qt::Key_F9);
    if (!PumpUntil([this] { return ran; }, orvtest::kHangMs)) return false;
    mainwindowtest::PumpAll();
    return true;
  }
  // The info viewer's page in front, as (key, item).
  std::pair<int, int> InFront() {
    int key = 0, item = 0;
    form->GetInfoViewer()->GetActivePage(key, item);
    return {key, item};
  }
  bool ShowWatchPage(int resourceId) {
    PostMessage(form->Handle(), WM_NAVIGATE_ITEM, kWatchPage, static_cast<LPARAM>(resourceId));
    return PumpUntil([this] { return InFront().first == kWatchPage; });
  }

  bool ran = false;
};

TEST_F(CompileMessagesPageTest, ErrorsShowTheHiddenViewerWithTheirPageInFront) {
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  ASSERT_NE(resource, nullptr);
  const int id = static_cast<int>(resource->Id);
  ASSERT_TRUE(ShowWatchPage(id));
  if (IsInfoViewerVisible(form)) form->ToggleInfoViewer();
  ASSERT_TRUE(PumpUntil([this] { return !IsInfoViewerVisible(form); }));

  SetBuildRunHooks(
      [this] {
        ran = true;
        TErrorMsgsMan::Instance()->AddMessage(0, 0, "", "", "broken", 0);
        return 35135;
      },
      {});
  ASSERT_TRUE(PressCompile());
  EXPECT_TRUE(IsInfoViewerVisible(form));
  EXPECT_EQ(InFront(), std::make_pair(kMessagesPage, id));

  // A clean build: its page goes, and the page the user had in front stays.
  ASSERT_TRUE(ShowWatchPage(id));
  SetBuildRunHooks(
      [this] {
        ran = true;
        return 0;
      },
      {});
  ASSERT_TRUE(PressCompile());
  EXPECT_TRUE(IsInfoViewerVisible(form));
  EXPECT_EQ(InFront(), std::make_pair(kWatchPage, id));
  EXPECT_EQ(form->GetInfoViewer()->FindPage(kMessagesPage, id), nullptr);
}

}  // namespace
