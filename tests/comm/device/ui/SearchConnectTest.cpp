// Connecting from the search page points the environment's selected server at
// the chosen device and hands the page's close and the reconnect to the main
// window.
#include "comm/config/CommConfigTestSupport.h"
#include "comm/device/SearchResponder.h"

#include <QApplication>
#include <QAbstractScrollArea>
#include <QTest>

#include "comm/config/CommChannel.h"
#include "comm/config/CommDriver.h"
#include "comm/config/CommRecords.h"
#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/device/ui/SearchPanel.h"
#include "comm/link/TransportPool.h"
#include "project/AppProfile.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/ActnList.h"
#include "vcl/Forms.h"
#include "vcl/Grids.h"
#include "vcl/Menus.h"

namespace {

void EnsureQt() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char arg0[] = "test_comm_device_ui";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}

void PumpAll() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    while (HasPendingMessages()) ProcessMessages();
  }
}

class DeviceSearchConnect : public commtest::CommConfigTest {
protected:
  void SetUp() override {
    CommConfigTest::SetUp();
    EnsureQt();
    TCustomXItem* profile = NewRoot(kAppProfileType, "Env");
    ASSERT_EQ(CreateEnvCommServers(profile), 0);
    servers = dynamic_cast<TCommServers*>(profile->FindDescendantOfType(974));
    ASSERT_NE(nullptr, servers);
    server = servers->SelectedServer();
    ASSERT_NE(nullptr, server);
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 800, 400);
    viewer = new TCustomViewer(form, nullptr, 2109, 0, 0);
  }
  void TearDown() override {
    delete viewer;
    form->Free();
    PumpAll();
    FreeTransportPool();
    ::unsetenv("ORVANTA_SEARCH_TARGET");
    CommConfigTest::TearDown();
  }
  bool Posted(UINT msg, WPARAM w) const {
    for (const auto& n : notices)
      if (n.Msg == msg && n.W == w) return true;
    return false;
  }

  TCommServers* servers = nullptr;
  TCommServer* server = nullptr;
  TForm* form = nullptr;
  TCustomViewer* viewer = nullptr;
};

TEST_F(DeviceSearchConnect, UdpConnectSelectsTheDriverAndClosesThePage) {
  searchtest::Responder r;
  ::setenv("ORVANTA_SEARCH_TARGET", ("127.0.0.1:" + std::to_string(r.Port())).c_str(), 1);
  auto* frame = new TfrSearchPanel(form, nullptr, viewer);
  frame->SetParent(form);
  form->Show();
  PumpAll();
  frame->acRefresh->Execute();
  ASSERT_EQ(1u, frame->Devices().size());
  servers->Block().device_com_id = 1;
  server->Settings().selected_driver = 0;

  const TRect cell = frame->sgDev->CellRect(1, 1);
  QTest::mouseClick(static_cast<QAbstractScrollArea*>(frame->sgDev->Widget())->viewport(), Qt::LeftButton,
                    Qt::NoModifier, QPoint(cell.Left + cell.Width() / 2, cell.Top + cell.Height() / 2));
  PumpAll();
  frame->PopupMenu1->OnPopup(frame->PopupMenu1);
  TMenuItem* udp = frame->PopupMenu1->Items()->Items(0);
  ASSERT_TRUE(udp->Enabled());
  // The device lies outside the subnet of the UDP driver's gateway: the
  // selection says so, the page stays open and nothing changes.
  notices.clear();
  udp->Click();
  PumpAll();
  EXPECT_EQ(nullptr, server->SelectedDriver());
  EXPECT_EQ(1, servers->Block().device_com_id);
  EXPECT_FALSE(Posted(WM_CLOSE_PANEL, 2109));
  ASSERT_FALSE(services.Reports.empty());

  // With the gateway in the device's subnet the driver is selected, the
  // device's communication id taken and the page closed.
  TCustomCommDriver* udpDriver = server->FindDriver(kDriverTypeEthernet, kSubTypeUdp);
  ASSERT_NE(nullptr, udpDriver);
  ASSERT_NE(nullptr, udpDriver->SelectedChannel());
  udpDriver->SelectedChannel()->Settings().eth_channel.gateway_ip.Set("127.0.0.254");
  notices.clear();
  udp->Click();
  PumpAll();
  TCustomCommDriver* driver = server->SelectedDriver();
  ASSERT_NE(nullptr, driver);
  EXPECT_EQ(kDriverTypeEthernet, driver->Record().driver_type);
  EXPECT_EQ(10, servers->Block().device_com_id);
  EXPECT_TRUE(Posted(WM_APP_RECONNECT, 0));
  EXPECT_TRUE(Posted(WM_CLOSE_PANEL, 2109));
}

}  // namespace
