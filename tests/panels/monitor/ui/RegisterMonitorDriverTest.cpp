// The register monitor tells at once when the connection it would poll over
// cannot carry Modbus registers: the page's status line and the info panel
// say which driver is selected and which would serve, and the page keeps
// quiet once a Modbus driver is the selected one.
#include "ui/main/DeviceRunSupport.h"
#include "ui/main/MainWindowSupport.h"

#include "comm/config/CommDriver.h"
#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "commserver/CommServerTestSupport.h"
#include "core/InstalledPrograms.h"
#include <cstring>
#include "comm/link/DriverServices.h"
#include "comm/link/TransportPool.h"
#include "comm/device/VarsMonitor.h"
#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "panels/monitor/ui/PanelMonitor.h"
#include "panels/monitor/ui/PanelMonitorEditor.h"
#include "panels/work/WorkPanels.h"
#include "project/DataMonitor.h"
#include "ui/main/WorkViewer.h"
#include "vcl/ComCtrls.h"
#include "vcl/QtText.h"
#include "support/Waits.h"

#include <QAction>
#include <QTest>
#include <QToolButton>

namespace {

class RegisterMonitorDriverTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    Create();
    form->Show();
    ASSERT_TRUE(OpenNewProject(root + "proj/Line.dpk"));
    SetModalFormHook(nullptr);
    ASSERT_EQ(GetProjectFileManager()->LastResult, 0);
    // What reaches the info panel, but for the commands' success lines.
    SetInfoReportHook([this](int, const AnsiString& text, bool, bool) {
      if (text != GetMessageText(0)) reported.push_back(text);
    });
  }
  void TearDown() override {
    SetInfoReportHook(nullptr);
    TMainWindowFixture::TearDown();
  }
  // The environment's server pointed at `port`, as the user sets it.
  TCommServer* PointAt(int port) {
    if (!mainwindowtest::PointSelectedServerAt(port, presence_)) return nullptr;
    std::int32_t error = 0;
    return GetTransportPool()->GetSelectedServer(error);
  }
  TCustomCommDriver* Driver(TCommServer* server, const char* name) {
    for (int i = 0; i < server->GetChildCount(); ++i)
      if (auto* d = dynamic_cast<TCustomCommDriver*>(server->GetChild(i)); d && d->Name == name) return d;
    return nullptr;
  }
  // Tools > New panel, as the user asks for the resource's register monitor,
  // with one register of device 255 on its first panel.
  TPanelMonitor* OpenMonitor() {
    TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
    TCustomXItem* existing = resource ? resource->FindDescendantOfType(kDataMonitorType) : nullptr;
    if (!existing) {
      QAction* entry = mainwindowtest::MenuBarEntry(form->Window(), AnsiToQString(GetMessageText(31663)));
      if (!entry) return nullptr;
      entry->trigger();
      mainwindowtest::PumpUntil([&] { return (existing = resource->FindDescendantOfType(kDataMonitorType)) != nullptr; });
    } else {
      PostMessage(form->Handle(), WM_ITEM_OPEN_REQUEST, kDataMonitorType, existing->Id);
    }
    if (!existing) return nullptr;
    monitor_ = existing;
    TPanelMonitor* frame = nullptr;
    mainwindowtest::PumpUntil([&] {
      page_ = dynamic_cast<TPnPanelMonitor*>(form->GetWorkViewer()->FindPage(2101, existing->Id));
      frame = page_ ? dynamic_cast<TPanelMonitor*>(page_->Frame()) : nullptr;
      return frame != nullptr;
    });
    return frame;
  }
  static AnsiString StatusLine(TPanelMonitor* frame) {
    return frame->sbStatus->Visible() ? frame->sbStatus->Panels()->Items(0)->Text() : AnsiString();
  }
  // The page's tool bar button that switches monitoring.
  void ClickMonitoring() {
    auto* host = dynamic_cast<TWinControl*>(page_->Host);
    ASSERT_NE(host, nullptr);
    for (QToolButton* b : host->Widget()->findChildren<QToolButton*>())
      if (b->objectName().endsWith("_MaDMVarEnaComm")) {
        ASSERT_TRUE(b->isEnabled());
        const bool was = dynamic_cast<TPanelMonitor*>(page_->Frame())->Monitoring;
        QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_TRUE(mainwindowtest::PumpUntil(
            [&] { return dynamic_cast<TPanelMonitor*>(page_->Frame())->Monitoring != was; }));
        return;
      }
    FAIL() << "no monitoring button";
  }
  std::vector<AnsiString> reported;
  std::unique_ptr<TProgramPresence> presence_;
  TCustomXItem* monitor_ = nullptr;
  TPnPanelMonitor* page_ = nullptr;
};

TEST_F(RegisterMonitorDriverTest, APageThatCannotReadSaysWhyAndWhichDriverWould) {
  commserver::ServerOptions options;
  options.devices[0].address = 255;
  commserver_test::ServerThread device(options);
  ASSERT_TRUE(device.Opened());
  TCommServer* server = PointAt(device.Port());
  ASSERT_NE(server, nullptr);
  // The selected driver speaks the device protocol, as the device commands
  // and the watch use it; the server's TCP driver speaks Modbus TCP.
  std::int32_t error = 0;
  TCustomCommDriver* selected = GetTransportPool()->GetSelectedDriver(error);
  ASSERT_TRUE(selected && Driver(server, "TCP-IP_DRIVER"));
  selected->Record().protocol_type = dpWlpQx;

  TPanelMonitor* frame = OpenMonitor();
  ASSERT_NE(frame, nullptr);
  SetMessageParam(0, selected->Name);
  SetMessageParam(1, "TCP-IP_DRIVER");
  const AnsiString useTcp = GetMessageText(38622);
  EXPECT_EQ(StatusLine(frame), useTcp);
  EXPECT_EQ(reported, std::vector<AnsiString>{useTcp});
  // Switching monitoring on says it again; the server is asked for nothing
  // it would refuse.
  reported.clear();
  ASSERT_NO_FATAL_FAILURE(ClickMonitoring());
  EXPECT_EQ(reported, std::vector<AnsiString>{useTcp});
  ASSERT_NO_FATAL_FAILURE(ClickMonitoring());

  // No Modbus driver on the server at all: the page says to add one.
  for (const char* name : {"TCP-IP_DRIVER", "SERIAL_DRIVER"}) Driver(server, name)->Record().protocol_type = dpWlpQx;
  reported.clear();
  ASSERT_NO_FATAL_FAILURE(ClickMonitoring());
  SetMessageParam(0, selected->Name);
  EXPECT_EQ(StatusLine(frame), GetMessageText(38623));
  EXPECT_EQ(reported.size(), 1u);
  ASSERT_NO_FATAL_FAILURE(ClickMonitoring());

  // A Modbus driver selected: the status line goes and the values come.
  selected->Record().protocol_type = dpModbusTcp;
  reported.clear();
  ASSERT_NO_FATAL_FAILURE(ClickMonitoring());
  EXPECT_EQ(StatusLine(frame), "");
  EXPECT_TRUE(reported.empty());
}

TEST_F(RegisterMonitorDriverTest, AFailingCycleShowsItsReasonInTheStatusLine) {
  commserver::ServerOptions options;
  options.devices[0].address = 255;
  commserver_test::ServerThread device(options);
  ASSERT_TRUE(device.Opened());
  ASSERT_NE(PointAt(device.Port()), nullptr);
  TPanelMonitor* frame = OpenMonitor();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(StatusLine(frame), "");
  // The panel names a device the server does not have.
  auto* panel = dynamic_cast<TDataMonitorGroup*>(monitor_->GetChild(0));
  ASSERT_NE(panel, nullptr);
  panel->settings.comm_id = 7;
  panel->settings.refresh_time = 100;
  panel->settings.auto_refresh = 1;
  panel->InsertVarItem(-1, "Level", "", "INT", "DEC [ +/- ]", "", "%MW0", "", 0);
  frame->RemoveView(panel->Id);
  frame->AddPanelView(panel->Id);
  ASSERT_NO_FATAL_FAILURE(ClickMonitoring());
  EXPECT_TRUE(mainwindowtest::PumpUntil([&] { return !StatusLine(frame).empty(); }, orvtest::kHangMs));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], StatusLine(frame));
}

// A new panel as it comes, without its own refresh: switching communication
// on reads its registers once and shows them, and a panel whose device does
// not answer says why on its page and in the info panel.
TEST_F(RegisterMonitorDriverTest, ANewPanelAnswersTheSwitchWithValuesOrItsReason) {
  commserver::ServerOptions options;
  options.devices[0].address = 255;
  commserver_test::ServerThread device(options);
  ASSERT_TRUE(device.Opened());
  ASSERT_NE(PointAt(device.Port()), nullptr);
  TPanelMonitor* frame = OpenMonitor();
  ASSERT_NE(frame, nullptr);
  auto* panel = dynamic_cast<TDataMonitorGroup*>(monitor_->GetChild(0));
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->settings.auto_refresh, 0);
  struct Case {
    const char* name;
    std::int32_t device;
    bool answers;
  };
  for (const Case& c : {Case{"device 255", 255, true}, Case{"a device the server lacks", 7, false}}) {
    SCOPED_TRACE(c.name);
    panel->settings.comm_id = c.device;
    panel->settings.variables.clear();
    panel->InsertVarItem(-1, "Level", "", "INT", "DEC [ +/- ]", "", "%MW10", "", 0);
    frame->RemoveView(panel->Id);
    frame->AddPanelView(panel->Id);
    TDataMonitorTab* page = frame->GetCurrentPage();
    ASSERT_TRUE(page && page->Editor);
    TPanelMonitorEditor* grid = page->Editor;
    const auto value = [&] { return grid->GetCellText(grid->ValueColumn, grid->GetNodeByIndex(0)); };
    reported.clear();
    ASSERT_NO_FATAL_FAILURE(ClickMonitoring());
    if (c.answers) {
      // A register nobody wrote reads 0.
      EXPECT_TRUE(mainwindowtest::PumpUntil([&] { return value() == "0"; }, orvtest::kHangMs)) << value();
      EXPECT_EQ(StatusLine(frame), "");
      EXPECT_TRUE(reported.empty());
    } else {
      ASSERT_TRUE(mainwindowtest::PumpUntil([&] { return !StatusLine(frame).empty(); }, orvtest::kHangMs));
      ASSERT_EQ(reported.size(), 1u);
      EXPECT_EQ(reported[0], StatusLine(frame));
    }
    ASSERT_NO_FATAL_FAILURE(ClickMonitoring());
  }
}

}  // namespace
