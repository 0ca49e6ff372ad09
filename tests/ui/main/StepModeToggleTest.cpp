// Debugger > Step Mode as the user clicks it on a loaded controller: each
// click turns the device's step mode the other way, and the menu entry's
// check follows the device.
#include "DeviceRunSupport.h"
#include "MainWindowSupport.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include "core/AppActionRegistry.h"
#include "core/AppSupport.h"
#include "ui/framework/CustomViewer.h"
#include "ui/main/WorkViewer.h"
#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "devices/DeviceExchange.h"
#include "devices/DeviceRunInfo.h"
#include "vcl/QtText.h"

namespace {

using mainwindowtest::PumpUntil;

// Checks step mode against two sources at once: the user interface's check marks and the state
// read back from the device. The fixture opens a project in a shown window, the test then
// connects, loads the application and clicks, and after each click the device's answer is awaited
// before the marks are compared.
class StepModeToggleTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    Create();
    form->Show();
    ASSERT_TRUE(OpenNewProject(root + "proj/Line.dpk"));
    SetModalFormHook(nullptr);
    ASSERT_EQ(GetProjectFileManager()->LastResult, 0);
  }
  // Runs after the test body's locals are destroyed, so the server thread is already gone here.
  void TearDown() override {
    ReleaseDeviceRunInfo();
    presence_.reset();
    TMainWindowFixture::TearDown();
  }
  // Blocks until the queued command ends. A failed wait gives -9999, which stays distinct from the
  // command's own result, so comparing with 0 catches both failures.
  int Run(const char* command) {
    TCommandQueue* queue = GetCommandQueue()->Queue;
    int result = -1;
    if (queue->WaitResult(queue->EnqueueCommand(FindAppCommandId(command), ""), 20000, result) != 0) return -9999;
    return result;
  }
  // The program's state as the device reports it: 2 runs, 3 in step mode.
  static int DeviceState() {
    DeviceIdentRecord ident;
    ModuleTableRecord modules;
    StatusReply status;
    if (DeviceExchange().ReadRunInfoRecords(255, ident, modules, status) != 0) return -1;
    // Only the low two bits count: a byte of 0x13 gives 3. A failed exchange gives -1, which
    // matches no expected state, so a polling caller simply tries again.
    return status.bytes[20] & 3;
  }
  std::unique_ptr<TProgramPresence> presence_;
};

TEST_F(StepModeToggleTest, EachClickTurnsTheDevicesStepModeTheOtherWay) {
  commserver_test::ServerThread server{commserver::ServerOptions()};
  ASSERT_TRUE(server.Opened());
  ASSERT_TRUE(mainwindowtest::PointSelectedServerAt(server.Port(), presence_));
  ASSERT_EQ(Run("MaConnect"), 0);
  ASSERT_NO_FATAL_FAILURE(mainwindowtest::WriteBuiltApplication());
  // Queued first, because Run returns only once the command is over.
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(Run("MaLoadApp"), 0);
  ASSERT_EQ(DeviceState(), 2);

  QAction* entry = mainwindowtest::MenuBarEntry(form->Window(), AnsiToQString(GetMessageText(31796)));
  ASSERT_NE(entry, nullptr);
  const int stepMode = FindAppCommandId("MaStepMode");
  // Loading left the device at 2, so the first click must give 3. Ending at 2 lets the button's
  // loop below start from the same state.
  for (const int expected : {3, 2, 3, 2}) {
    SCOPED_TRACE(expected);
    ASSERT_TRUE(entry->isEnabled());
    entry->trigger();
    EXPECT_TRUE(PumpUntil([&] { return DeviceState() == expected; }));
    EXPECT_EQ(GetAppActionRegistry()->IsChecked(stepMode), expected == 3);
    EXPECT_EQ(entry->isChecked(), expected == 3);
  }

  // The ST page's own Step Mode button, as the debugging user clicks it.
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  ASSERT_TRUE(programs && programs->GetChildCount() > 0);
  TCustomXItem* main = programs->GetChild(0);
  SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2105, static_cast<LPARAM>(main->Id));
  mainwindowtest::PumpAll();
  TCustomViewer* page = form->GetWorkViewer()->FindPage(2105, main->Id);
  auto* host = page ? dynamic_cast<TWinControl*>(page->Host) : nullptr;
  ASSERT_NE(host, nullptr);
  QToolButton* button = nullptr;
  // Matched by the end of the object name; without a match the pointer stays null and the
  // assertion stops the test.
  for (QToolButton* b : host->Widget()->findChildren<QToolButton*>())
    if (b->objectName().endsWith("_MaSTStepMode")) button = b;
  ASSERT_NE(button, nullptr);
  for (const int expected : {3, 2, 3, 2}) {
    SCOPED_TRACE(expected);
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return DeviceState() == expected; }));
    EXPECT_EQ(button->isChecked(), expected == 3);
    // The menu entry must follow even though the page's button was clicked.
    EXPECT_EQ(entry->isChecked(), expected == 3);
  }
}

}  // namespace
