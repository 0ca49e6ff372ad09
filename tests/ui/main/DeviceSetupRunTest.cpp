// The device's communication set-up and the ASCII terminal as a user reaches
// them in the running program, connected through the command queue to the
// communication server's device: CTRL+F10 opens the set-up page, its tool
// bar reads the running set-up and writes an edited port back; the menu
// entry opens the terminal, which talks to the module behind the device.
#include "DeviceLinkSupport.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <cstring>
#include <functional>

#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/config/DeviceSetupBase.h"
#include "comm/link/TransportPool.h"
#include "commserver/CommServerTestSupport.h"
#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "core/InstalledPrograms.h"
#include "core/MessageTexts.h"
#include "devices/DeviceExchange.h"
#include "devices/DeviceRunInfo.h"
#include "items/Checksums.h"
#include "panels/monitor/SetupBaseFields.h"
#include "panels/monitor/ui/DevCommSetup.h"
#include "panels/monitor/ui/MdbAsciiTerminal.h"
#include "panels/work/WorkPanels.h"
#include "ui/main/WorkViewer.h"
#include "vcl/ComCtrls.h"
#include "vcl/Controls.h"
#include "vcl/QtText.h"
#include "vcl/StdCtrls.h"
#include "support/Waits.h"

namespace {

using mainwindowtest::PumpAll;

// Sockets from port 502 on Modbus TCP, LINK 1 forwarding to the cluster 2-10.
std::vector<std::uint8_t> DeviceBase() {
  DeviceSetupBase b{};
  b.revision = b.revision_copy = 1;
  b.comm_addr = 1;
  for (int s = 0; s < 8; ++s) {
    b.comm_eth_sockets[s].comm_eth_sockets_eth_nport = Swap16(static_cast<std::uint16_t>(502 + s));
    b.comm_eth_sockets[s].comm_eth_sockets_flags =
        WithSetupBits(b.comm_eth_sockets[s].comm_eth_sockets_flags, SetupBit::SockProtType, 9);
    b.comm_eth_sockets[s].comm_eth_sockets_max_cache_len = 300;
  }
  for (auto& port : b.comm_ser_port) port.comm_ser_port_max_cache_len = 300;
  for (auto& link : b.comm_forward_group_connection) {
    std::memset(link.comm_forward_group_connection_a_channel, kNoChannel, 7);
    link.comm_forward_group_connection_b_channel = kNoChannel;
  }
  b.comm_forward_group_connection[0].comm_forward_group_connection_flags =
      WithSetupBits(b.comm_forward_group_connection[0].comm_forward_group_connection_flags, SetupBit::LinkEnabled, 1);
  b.comm_forward_group_start_cluster_addr = 2;
  b.comm_forward_group_end_cluster_addr = 10;
  return std::vector<std::uint8_t>(b.Bytes(), b.Bytes() + sizeof b);
}

commserver::ServerOptions Options() {
  commserver::ServerOptions o;
  o.devices[0].serialPorts = 0x5;
  o.devices[0].sockets = 8;
  o.devices[0].setupBase = DeviceBase();
  return o;
}

class DeviceSetupRunTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    Create();
    form->Show();
    form->Window()->activateWindow();
    for (int i = 0; i < 200 && QApplication::activeWindow() != form->Window(); ++i) PumpAll(1);
    TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, root + "proj/Line.dpk");
    PumpAll();
  }
  void TearDown() override {
    presence_.reset();
    TMainWindowFixture::TearDown();
  }
  bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      PumpAll(1);
    }
    return true;
  }
  template <class Page>
  Page* WorkPage(int kind) {
    TWorkViewer* viewer = form->GetWorkViewer();
    for (int i = 0; viewer && i < viewer->PageCount(); ++i)
      if (viewer->Pages(i)->Kind == kind) return dynamic_cast<Page*>(viewer->Pages(i));
    return nullptr;
  }
  static QWidget* PageWidget(TCustomViewer* page) {
    auto* host = dynamic_cast<TWinControl*>(page->Host);
    return host ? host->Widget() : nullptr;
  }
  static QToolButton* ToolButton(TCustomViewer* page, const char* command) {
    for (QToolButton* b : PageWidget(page)->findChildren<QToolButton*>())
      if (b->objectName().endsWith(QString("_") + command)) return b;
    return nullptr;
  }
  static void TypeInto(TEdit* edit, const char* text) {
    auto* line = qobject_cast<QLineEdit*>(edit->Widget());
    QTest::mouseClick(line, Qt::LeftButton);
    line->selectAll();
    QTest::keyClicks(line, text);
  }

  std::unique_ptr<TProgramPresence> presence_;
};

TEST_F(DeviceSetupRunTest, TheSetupPageReadsAndWritesTheDeviceAndTheTerminalReachesItsModule) {
  commserver_test::ServerThread server(Options());
  ASSERT_TRUE(server.Opened());
  ASSERT_TRUE(mainwindowtest::PointSelectedServerAt(server.Port(), presence_));
  ASSERT_TRUE(mainwindowtest::ConnectToDevice());
  // The project keeps the device's set-up already: no offer to attach it.
  ASSERT_EQ(0, StoreDeviceSetupBase(DeviceBase().data()));

  QTest::keyClick(form->Window(), Qt::Key_F10, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return WorkPage<TPnDevCommSetupPanel>(2110) != nullptr; }));
  auto* page = WorkPage<TPnDevCommSetupPanel>(2110);
  auto* setup = page->Frame() ? dynamic_cast<TDevCommSetup*>(page->Frame()->Control()) : nullptr;
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup->SocketCount(), 8);
  EXPECT_EQ(setup->SerialPortCount(), 2);

  QToolButton* read = ToolButton(page, "MaReadRSetup");
  ASSERT_NE(read, nullptr);
  QTest::mouseClick(read, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return setup->edSPort->Text() == "502"; })) << setup->edSPort->Text();

  setup->PageControl1->SetActivePage(setup->tsETHERNET);
  setup->pcSockets->SetActivePage(setup->tsSockets);
  PumpAll();
  TypeInto(setup->edSPort, "503");
  QToolButton* write = ToolButton(page, "MaWriteSetup");
  ASSERT_NE(write, nullptr);
  QTest::mouseClick(write, Qt::LeftButton);
  // The device's programmed halves, read on a connection of their own.
  std::uint8_t programmed[488] = {};
  ASSERT_TRUE(WaitFor([&] {
    return DeviceExchange().ReadSetupBase(255, programmed, false) == 0 && programmed[0x153] == 0xF7;
  }));
  EXPECT_EQ(programmed[0x152], 0x01);
  const std::vector<std::uint8_t> sent = DeviceBase();
  for (std::size_t i = 0; i < sent.size(); ++i)
    if (i != 0x152 && i != 0x153) {
      EXPECT_EQ(programmed[i], sent[i]) << "byte " << i;
    }

  // The terminal from its menu entry, to the module at address 2.
  QAction* entry = mainwindowtest::MenuBarEntry(form->Window(), AnsiToQString(GetMessageText(31660, -1)));
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  ASSERT_TRUE(WaitFor([&] { return WorkPage<TPnMdbAsciiTerminal>(2112) != nullptr; }));
  auto* terminalPage = WorkPage<TPnMdbAsciiTerminal>(2112);
  auto* terminal =
      terminalPage->Frame() ? dynamic_cast<TMdbAsciiTerminal*>(terminalPage->Frame()->Control()) : nullptr;
  ASSERT_NE(terminal, nullptr);
  TypeInto(terminal->edAddr, "2");
  TypeInto(terminal->edSend, "AT");
  QTest::keyClick(terminal->edSend->Widget(), Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return terminal->meRec->Text().find("< OK") != AnsiString::npos; }))
      << terminal->meRec->Text();
}

// A device that forwards nothing: the terminal says at once what to enable
// and where, again on Enter instead of sending, and sends once the device's
// set-up forwards the address.
TEST_F(DeviceSetupRunTest, TheTerminalNamesWhatToEnableWhileTheDeviceForwardsNothing) {
  std::vector<std::uint8_t> closed = DeviceBase();
  auto* base = reinterpret_cast<DeviceSetupBase*>(closed.data());
  base->comm_forward_group_connection[0].comm_forward_group_connection_flags =
      WithSetupBits(base->comm_forward_group_connection[0].comm_forward_group_connection_flags, SetupBit::LinkEnabled, 0);
  commserver::ServerOptions options = Options();
  options.devices[0].setupBase = closed;
  commserver_test::ServerThread server(options);
  ASSERT_TRUE(server.Opened());
  ASSERT_TRUE(mainwindowtest::PointSelectedServerAt(server.Port(), presence_));
  ASSERT_TRUE(mainwindowtest::ConnectToDevice());
  std::vector<AnsiString> reported;
  SetInfoReportHook([&](int, const AnsiString& text, bool, bool) { reported.push_back(text); });

  QAction* entry = mainwindowtest::MenuBarEntry(form->Window(), AnsiToQString(GetMessageText(31660, -1)));
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  ASSERT_TRUE(WaitFor([&] { return WorkPage<TPnMdbAsciiTerminal>(2112) != nullptr; }));
  auto* page = WorkPage<TPnMdbAsciiTerminal>(2112);
  auto* terminal = page->Frame() ? dynamic_cast<TMdbAsciiTerminal*>(page->Frame()->Control()) : nullptr;
  ASSERT_NE(terminal, nullptr);
  const AnsiString off = GetMessageText(39086, -1), where = GetMessageText(38624, -1);
  const auto count = [&](const AnsiString& line) {
    int n = 0;
    for (int i = 0; i < terminal->meRec->Lines()->Count(); ++i) n += terminal->meRec->Lines()->Strings(i) == line;
    return n;
  };
  EXPECT_EQ(count(off), 1);
  EXPECT_EQ(count(where), 1);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find(where), AnsiString::npos);

  TypeInto(terminal->edAddr, "2");
  TypeInto(terminal->edSend, "AT");
  QTest::keyClick(terminal->edSend->Widget(), Qt::Key_Return);
  EXPECT_EQ(count(off), 2);
  EXPECT_EQ(count(where), 2);
  EXPECT_EQ(reported.size(), 2u);
  EXPECT_EQ(terminal->meRec->Text().find("> AT"), AnsiString::npos);

  // LINK 1 enabled and written to the device, as its set-up page does, and
  // the device restarted, which makes the written set-up its running one.
  ASSERT_EQ(DeviceExchange().WriteSetupBase(255, DeviceBase().data()), 0);
  ui.QueueAnswer(IDYES);
  int restarted = -1;
  TCommandQueue* queue = GetCommandQueue()->Queue;
  ASSERT_EQ(queue->WaitResult(queue->EnqueueCommand(FindAppCommandId("MaResetDevice"), ""), 20000, restarted), 0);
  ASSERT_EQ(restarted, 0);
  QTest::keyClick(terminal->edSend->Widget(), Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return terminal->meRec->Text().find("< OK") != AnsiString::npos; }))
      << terminal->meRec->Text();
  SetInfoReportHook(nullptr);
}

}  // namespace
