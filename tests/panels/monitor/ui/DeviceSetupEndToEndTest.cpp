// The set-up editor against the communication server's device model through
// the real transport library: the device's bases, its resources record, the
// factory defaults and the faults that the server's control socket injects.
#include "comm/config/CommRecords.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/link/DeviceApiTestSupport.h"
#include "comm/link/DriverServices.h"
#include "comm/link/LinkTestSupport.h"
#include "comm/link/ServerTransport.h"
#include "commserver/CommServerTestSupport.h"
#include "devices/DeviceRunInfo.h"
#include "items/Checksums.h"
#include "panels/monitor/SetupBaseFields.h"
#include "panels/monitor/ui/DevCommSetup.h"
#include "panels/monitor/ui/MdbAsciiTerminal.h"
#include "vcl/KeyCodes.h"
#include "panels/monitor/ui/SetupDeviceLink.h"
#include "sys/UiServices.h"
#include "vcl/ComCtrls.h"
#include "vcl/QtTestSupport.h"
#include "vcl/StdCtrls.h"

#include <QTabBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

namespace {

// Drives the set-up form and the ASCII terminal against a server that runs beside the test, and
// checks the outcome on the far side of the link. The fixture starts the server with a made-up
// set-up base, connects an API object to it and plugs that object into the hook through which the
// forms get their link. The tests type into the controls, inject faults through the control
// socket, and judge by bytes read straight from the device or by the server's log. The hooks are
// set before any form exists and must be cleared before the API object is freed.
constexpr int kAddress = 1;
constexpr int kModule = 2;
// Borrowed from the fixture's info_ and set again by each SetUp, so that the lambda given to
// SetSetupRunInfoSource reaches the object without a capture.
TDeviceRunInfo* e2eRunInfo = nullptr;

// Sockets on distinct ports with one protocol, caches and links as the
// editor stores them: a base that the pages show and store back unchanged.
std::vector<std::uint8_t> FactoryBase(std::uint16_t firstPort) {
  DeviceSetupBase b{};
  b.revision = b.revision_copy = 1;
  b.comm_addr = kAddress;
  for (int s = 0; s < 8; ++s) {
    // Ports are kept high byte first: 502 is 0x01F6 and lies in the base as 01 F6. The cache
    // length below is stored without a swap.
    b.comm_eth_sockets[s].comm_eth_sockets_eth_nport = Swap16(static_cast<std::uint16_t>(firstPort + s));
    b.comm_eth_sockets[s].comm_eth_sockets_flags =
        WithSetupBits(b.comm_eth_sockets[s].comm_eth_sockets_flags, SetupBit::SockProtType, 9);
    b.comm_eth_sockets[s].comm_eth_sockets_max_cache_len = 300;
  }
  for (auto& p : b.comm_ser_port) p.comm_ser_port_max_cache_len = 300;
  for (auto& link : b.comm_forward_group_connection) {
    std::memset(link.comm_forward_group_connection_a_channel, 255, 7);
    link.comm_forward_group_connection_b_channel = 255;
  }
  b.reserved_1d0[3] = 0x5A;  // a reserved byte the editor must carry
  // LINK 1 on, cluster 2..10: the terminal's module answers behind address 2.
  b.comm_forward_group_connection[0].comm_forward_group_connection_flags =
      WithSetupBits(b.comm_forward_group_connection[0].comm_forward_group_connection_flags, SetupBit::LinkEnabled, 1);
  b.comm_forward_group_start_cluster_addr = 2;
  b.comm_forward_group_end_cluster_addr = 10;
  return std::vector<std::uint8_t>(b.Bytes(), b.Bytes() + sizeof b);
}

commserver::ServerOptions Options(const std::string& control, std::ostream* log) {
  commserver::ServerOptions o;
  o.devices[0].address = kAddress;
  o.devices[0].serialPorts = 0x5;  // ports 0 and 2
  o.devices[0].sockets = 8;
  o.devices[0].setupBase = FactoryBase(502);
  o.control = control;
  o.log = log;
  return o;
}

// Member order matters: dir_ and log_ are declared before server_, so they exist when the server
// receives the control path and the log pointer, and they outlast it on destruction.
class DeviceSetupEndToEnd : public ::testing::Test {
 protected:
  DeviceSetupEndToEnd() : server_(Options(dir_.filePath("control").toStdString(), &log_)) {}
  void SetUp() override {
    orvtest::EnsureQtApplication();
    SetMessageLanguage(1);
    ASSERT_TRUE(lib_.Ok());
    ASSERT_TRUE(server_.Opened());
    ASSERT_TRUE(link_test::ConnectDeviceApi(lib_, server_.Port(), "setup-e2e", {kAddress, kModule}, services_, api_));
    TN7ApiModbus* api = api_.get();
    // The hook ignores the address it is asked for and hands out this one object by raw pointer,
    // which is why TearDown clears the hook before it resets api_.
    SetSetupLinkHook([api](std::int32_t) { return api; });
    info_ = std::make_unique<TDeviceRunInfo>("RunInfo", kDeviceRunInfoType, 0);
    info_->Data.deviceAddress = kAddress;
    e2eRunInfo = info_.get();
    SetSetupRunInfoSource([] { return e2eRunInfo; });
    SetUiServices(&ui_);
  }
  void TearDown() override {
    SetUiServices(nullptr);
    SetSetupLinkHook({});
    SetSetupRunInfoSource(nullptr);
    api_.reset();
    services_.reset();
  }
  // Reads the base through the API and not through the form, so a mistake in the form cannot hide
  // itself. ASSERT macros do not work in a function that returns a value; a failed read is
  // recorded and the test goes on.
  DeviceSetupBase Programmed() {
    DeviceSetupBase b{};
    EXPECT_EQ(api_->ReadSetupBase(kAddress, b.Bytes(), false), 0);
    return b;
  }
  std::string Control(const std::string& line) {
    commserver_test::ControlSocket control(dir_.filePath("control").toStdString());
    return control.Send(line);
  }

  QTemporaryDir dir_;
  std::ostringstream log_;
  link_test::BoundLibrary lib_;
  commserver_test::ServerThread server_;
  std::unique_ptr<TDriverServices> services_;
  std::unique_ptr<TN7ApiModbus> api_;
  std::unique_ptr<TDeviceRunInfo> info_;
  THeadlessUiServices ui_;
};

TEST_F(DeviceSetupEndToEnd, ReadEditWriteRestore) {
  auto editor = std::make_unique<TDevCommSetup>(nullptr, nullptr, nullptr);
  // The port mask 0x5 has bits 0 and 2 set: two tabs, the second for port 2, which is captioned
  // COM 3.
  EXPECT_EQ(editor->tcSerial->Tabs()->Count(), 2);
  EXPECT_EQ(editor->tcSerial->Tabs()->Strings(1), " COM 3 ");
  EXPECT_EQ(editor->SocketCount(), 8);

  ASSERT_EQ(editor->ReadCurrentSetup(kAddress), 0);
  EXPECT_EQ(editor->edSPort->Text(), "502");
  const DeviceSetupBase before = Programmed();
  editor->edSPort->SetText("503");
  ASSERT_EQ(editor->WriteDeviceSetup(kAddress), 0);
  const DeviceSetupBase after = Programmed();
  // 503 is 0x01F7, so the first socket's port reads 01 at 0x152 and F7 at 0x153. The loop below
  // wants every other byte, the reserved 0x5A among them, to survive the edit.
  EXPECT_EQ(after.Bytes()[0x152], 0x01);
  EXPECT_EQ(after.Bytes()[0x153], 0xF7);
  for (std::size_t i = 0; i < sizeof after; ++i)
    if (i != 0x152 && i != 0x153) {
      EXPECT_EQ(after.Bytes()[i], before.Bytes()[i]) << "byte " << i;
    }

  // A reset makes the programmed base the running one.
  ASSERT_EQ(api_->ResetDevice(kAddress), 0);
  ASSERT_EQ(editor->ReadCurrentSetup(kAddress), 0);
  EXPECT_EQ(editor->edSPort->Text(), "503");

  // The second half refused: named, and the next write goes through.
  ASSERT_NE(Control("err 145 0x8300 4"), "");
  editor->edSPort->SetText("504");
  // 38961 stands for a write that the device refused; the next test gets 38960, where no base had
  // been read. The injected fault is spent here, so the same write then succeeds.
  EXPECT_EQ(editor->WriteDeviceSetup(kAddress), 38961);
  EXPECT_EQ(editor->WriteDeviceSetup(kAddress), 0);
  const DeviceSetupBase programmed = Programmed();
  EXPECT_EQ(0, std::memcmp(&editor->FWorkingBase, &programmed, sizeof programmed));

  // Factory defaults after the device answered busy three times.
  ASSERT_NE(Control("busy 10 3"), "");
  EXPECT_EQ(editor->RestoreFactoryDefaults(kAddress), 0);
  EXPECT_EQ(editor->edSPort->Text(), "502");
  EXPECT_EQ(editor->lbTitle->Caption(), GetMessageText(38180, -1));
}

TEST_F(DeviceSetupEndToEnd, AFailedReadLeavesNothingThatCanBeWritten) {
  auto editor = std::make_unique<TDevCommSetup>(nullptr, nullptr, nullptr);
  ASSERT_NE(Control("err 17 0x8400 4"), "");
  EXPECT_NE(editor->ReadCurrentSetup(kAddress), 0);
  EXPECT_EQ(editor->edSPort->Text(), "");
  // Marks the end of the log, so the search below sees only what the write attempt caused. With no
  // command 145 there, the form itself stopped the write.
  const std::size_t logged = log_.str().size();
  editor->edSPort->SetText("503");
  EXPECT_EQ(editor->WriteDeviceSetup(kAddress), 38960);
  EXPECT_EQ(log_.str().find("command 145", logged), std::string::npos) << log_.str().substr(logged);
  EXPECT_EQ(Programmed().Bytes()[0x153], 502 & 0xFF) << "the device keeps its base";
}

TEST_F(DeviceSetupEndToEnd, TerminalTalksToTheModuleBehindTheDevice) {
  TMdbAsciiTerminal terminal(nullptr, nullptr, nullptr);
  terminal.ClearTerminal();
  terminal.edAddr->SetText(std::to_string(kModule));
  terminal.edSend->SetText("AT");
  WORD key = VK_RETURN;
  terminal.edSendKeyDown(terminal.edSend, key, 0);
  // One line for the text sent and one for the reply; the ASSERT guards index 1, used next. The
  // pattern must match the whole line, as in 12:34:56.789 < OK.
  ASSERT_EQ(terminal.meRec->Lines()->Count(), 2);
  EXPECT_TRUE(std::regex_match(terminal.meRec->Lines()->Strings(1), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d < OK)")))
      << terminal.meRec->Lines()->Strings(1);

  const std::string file = dir_.filePath("twenty.atx").toStdString();
  {
    // The inner block closes the stream, so all twenty lines are on disk before the terminal opens
    // the file.
    std::ofstream out(file);
    for (int i = 0; i < 20; ++i) out << "LINE" << i << "\n";
  }
  // Taken after the AT exchange, whose own request would otherwise make the count twenty-one.
  const std::size_t logged = log_.str().size();
  EXPECT_EQ(terminal.SendFileNamed(file), 0);
  // The server's log shows the twenty text requests to the module.
  const std::string log = log_.str().substr(logged);
  std::size_t at = 0;
  int seen = 0;
  const std::string request = "device " + std::to_string(kModule) + " command 155";
  while ((at = log.find(request, at)) != std::string::npos) {
    ++seen;
    at += request.size();
  }
  EXPECT_EQ(seen, 20);
  const std::string memo = terminal.meRec->Text();
  // A missing LINE0 makes find return npos, the largest value, and the comparison fails. LINE10 to
  // LINE19 cannot be mistaken for LINE0, since their first digit is 1.
  EXPECT_LT(memo.find("> LINE0"), memo.find("> LINE19"));
  EXPECT_NE(memo.find("< LINE19"), std::string::npos) << "the module echoes each line";
}

}  // namespace
