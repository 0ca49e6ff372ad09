// The communication-server client: server start, connection, driver and device
// registration and their undoing, against the in-process server, a scripted
// peer and the server program itself; and the pool's device connections
// through the communication resource manager.
#include "comm/config/CommConfigTestSupport.h"

#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "FileTestSupport.h"
#include "LinkTestSupport.h"
#include "comm/link/CommResourceManager.h"
#include "comm/link/DriverServices.h"
#include "comm/link/LinkWindow.h"
#include "comm/link/RtwCustom.h"
#include "comm/link/RtwServices.h"
#include "comm/link/ServerTransportManager.h"
#include "comm/link/TransportPool.h"
#include "core/InstallKeys.h"
#include "core/InstalledPrograms.h"
#include "project/AppProfile.h"
#include "support/TestIsolation.h"
#include "sys/Encoding.h"
#include "transport/core/MarshallWriter.h"
#include "transport/core/NetAddress.h"
#include "support/Waits.h"

using namespace commtest;

namespace {
namespace fs = std::filesystem;
using link_test::Pump;
using link_test::ScriptedPeer;

// One notification as the link window received it. Tests match records on msg and w, where w is 0
// for the connected notice and the device address for the device notices.
struct Posted {
  UINT msg;
  WPARAM w;
  LPARAM l;
};

class RtwServicesTest : public CommConfigTest {
 protected:
  void SetUp() override {
    CommConfigTest::SetUp();
    // Presence and registry of this test only.
    runRoot_ = orvtest::TestOrvantaRoot();
    // The handler runs on whichever thread pumps messages, here the test's own. Transport messages
    // are dispatched at once, which is what runs a client's callbacks. The RTW notices are just
    // recorded, and the range test relies on their ids lying between WM_RTW_CONNECTED and
    // WM_RTW_DEVICE_STATE.
    link_ = std::make_unique<TWindowTarget>([this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_TRANSPORT_MESSAGE)
        DispatchTransportMessage(w, l);
      else if (msg >= WM_RTW_CONNECTED && msg <= WM_RTW_DEVICE_STATE)
        posted_.push_back({msg, w, l});
      return 0;
    });
    SetLinkWindow(link_->Handle());
    TCustomXItem* profile = NewRoot(kAppProfileType, "Env");
    ASSERT_EQ(CreateEnvCommServers(profile), 0);
    servers_ = dynamic_cast<TCommServers*>(profile->FindDescendantOfType(974));
    server_ = servers_->SelectedServer();
    // A fatal failure in SetUp makes gtest skip the test body but still run TearDown, so TearDown
    // has to cope with a fixture that is half set up.
    ASSERT_NE(server_, nullptr);
    driver_ = server_->SelectedDriver();
    ASSERT_NE(driver_, nullptr);
  }
  void TearDown() override {
    // The order matters. The pool and the resource manager let go of their connections first, then
    // what is still queued is dispatched while the window and the transport library exist. The
    // window's handle is withdrawn before the window is destroyed, and the transport manager goes
    // last.
    FreeTransportPool();
    ReleaseCommResourceManager();
    while (HasPendingMessages()) ProcessMessages();
    SetLinkWindow(nullptr);
    link_.reset();
    FreeServerTransportManager();
    fs::remove_all(runRoot_);
    CommConfigTest::TearDown();
  }
  // The server program counts as running: nothing is started.
  void PretendServerRuns() { presence_ = std::make_unique<TProgramPresence>("TZEL_RTW"); }
  // Edits the selected server's record in place, so it has to run before the client connects. The
  // refused-connection test builds its time limit on the 3000 set here.
  void PointAt(int port) {
    server_->Record().ipHost.Set("127.0.0.1");
    server_->Record().port = port;
    server_->Record().timeout = 3000;
  }
  // Each comparison adds 0 or 1. Callers wait for a count of exactly 1 under Pump, because a
  // notice is recorded when the window's messages are dispatched, not when the client's call
  // returns.
  int CountPosted(UINT msg, WPARAM w) const {
    int n = 0;
    for (const Posted& p : posted_) n += p.msg == msg && p.w == w;
    return n;
  }

  fs::path runRoot_;
  std::unique_ptr<TWindowTarget> link_;
  // Null until PretendServerRuns is called. TearDown leaves it alone, so the pretended presence
  // lasts until the fixture itself is destroyed.
  std::unique_ptr<TProgramPresence> presence_;
  std::vector<Posted> posted_;
  // These three point into the settings made under the profile in SetUp; the fixture does not
  // delete them.
  TCommServers* servers_ = nullptr;
  TCommServer* server_ = nullptr;
  TCustomCommDriver* driver_ = nullptr;
};

// Another thread's flag, waited for without pumping this thread's messages.
bool WaitFlag(const std::atomic<bool>& flag, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The flag is looked at before the deadline, so one that is already set gives true even with a
  // timeout of 0.
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The names of the remote calls in the server's log, in order.
std::vector<std::string> CallsInLog(const std::string& log) {
  std::vector<std::string> calls;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    // "< name, ret: ..." is a pack the server received.
    if (line.compare(0, 2, "< ") != 0) continue;
    // In "< CreateDriver:0, ret: 0" the comma is at index 16, so 14 characters are taken from
    // index 2, giving "CreateDriver:0". With no comma the count becomes huge and substr takes the
    // rest of the line.
    calls.push_back(line.substr(2, line.find(',') - 2));
  }
  return calls;
}

TEST_F(RtwServicesTest, WithoutServerSettingsEveryOperationTakesItsNoTransportPath) {
  // Null settings do not make the object unusable. Operations that need a connection answer 20611,
  // while the undoing ones answer 0, so a caller can clean up without checking InitError first.
  TRtwServices s(nullptr, nullptr);
  EXPECT_EQ(s.InitError(), 20610);
  EXPECT_EQ(s.Connect(driver_), 20611);
  EXPECT_EQ(s.RegisterDevice(255), 20611);
  EXPECT_EQ(s.UnregisterDevice(255), 0);
  EXPECT_EQ(s.Disconnect(), 0);
  EXPECT_EQ(s.GetClientIndex(), -1);
  EXPECT_EQ(s.GetDeviceState(1, 255), 0);
}

TEST_F(RtwServicesTest, ConnectRegisterAndDisconnectAgainstTheServer) {
  PretendServerRuns();
  std::ostringstream log;
  commserver::ServerOptions options;
  options.log = &log;
  auto server = std::make_unique<commserver_test::ServerThread>(options);
  ASSERT_TRUE(server->Opened());
  PointAt(server->Port());

  auto s = std::make_unique<TRtwServices>(&server_->Settings(), nullptr);
  ASSERT_EQ(s->InitError(), 0);
  EXPECT_EQ(s->LibraryVersion(), 1003);
  std::vector<std::int32_t> states;
  s->OnState = [&](int, std::int32_t state) { states.push_back(state); };
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(s->Connect(driver_), 0);
  // The limit equals the record's timeout of 3000, so a connect that succeeds only after sitting
  // out a full wait fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_NE(s->DriverHandle(), 0);
  EXPECT_EQ(s->Api()->driverId, s->DriverHandle());
  ASSERT_EQ(s->Drivers().Count(), 1);
  EXPECT_EQ(states.back(), tcsConnected);
  EXPECT_TRUE(Pump([&] { return CountPosted(WM_RTW_CONNECTED, 0) == 1; }, orvtest::kHangMs));

  ASSERT_EQ(s->RegisterDevice(255), 0);
  // The state is 3 after a registration that succeeded; address 9 below ends with 4 after one that
  // did not.
  EXPECT_EQ(s->GetDeviceState(s->DriverHandle(), 255), 3);
  EXPECT_TRUE(Pump([&] { return CountPosted(WM_RTW_DEVICE_ONLINE, 255) == 1; }, orvtest::kHangMs));
  EXPECT_EQ(s->RegisterDevice(255), 0);  // known: nothing sent
  // An address the server's model lacks never comes online; its entry stays.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(s->RegisterDevice(9), 20385);
  // The call blocks for about four seconds waiting for the device before it gives up with 20385;
  // it does not fail at once.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(3900));
  EXPECT_EQ(s->GetDeviceState(s->DriverHandle(), 9), 4);
  EXPECT_TRUE(Pump([&] { return CountPosted(WM_RTW_DEVICE_STATE, 9) == 1; }, orvtest::kHangMs));
  const auto again = std::chrono::steady_clock::now();
  // The entry left by the failed attempt makes this a known device, so the call returns 0 without
  // a new wait. A 0 here therefore does not mean that the device is online.
  EXPECT_EQ(s->RegisterDevice(9), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(500));

  EXPECT_EQ(s->Disconnect(), 0);
  EXPECT_EQ(s->Drivers().Count(), 0);
  EXPECT_EQ(s->DriverHandle(), 0);
  EXPECT_EQ(s->Transport()->GetConnectionState(), tcsIdle);
  s.reset();
  // Client and server are both gone before the log is read, so the list compared covers the
  // undoing as well as the set-up.
  server.reset();
  // Four RegisterDevice calls leave two registerDevice entries, one each for 255 and 9, since the
  // repeats send nothing. Disconnect unregisters both, even the 9 that never came online, and then
  // takes the driver down in the reverse order of its set-up.
  const std::vector<std::string> expected{"CreateDriver:0",      "createDriverChannelParameters:0",
                                          "registerDriver:0",    "registerDevice:3",
                                          "registerDevice:3",    "unregisterDevice:3",
                                          "unregisterDevice:3",  "unregisterDriver:0",
                                          "RemoveDriver:0"};
  std::vector<std::string> calls;
  for (const std::string& c : CallsInLog(log.str()))
    if (c != "signalServerReady_" && c.find("AS?") == std::string::npos) calls.push_back(c);
  EXPECT_EQ(calls, expected) << log.str();
}

// A script's client lives on the script's thread, and its messages are
// dispatched on the window's. Freed there while the window's thread is inside
// one of its handlers, the free waits for the handler to return, which then
// finds the object whole.
TEST_F(RtwServicesTest, AClientFreedOnItsOwnThreadWaitsForTheHandlerTheWindowIsIn) {
  PretendServerRuns();
  commserver::ServerOptions options;
  auto server = std::make_unique<commserver_test::ServerThread>(options);
  ASSERT_TRUE(server->Opened());
  PointAt(server->Port());

  // The flags fix the order: the handler starts on the window's thread and waits for freeing, the
  // script sets it and enters delete, and freed is set once delete has returned. If the handler
  // sees freed while still running, the free did not wait for it.
  std::atomic<bool> freeing{false}, freed{false}, handlerRan{false}, freedInside{false};
  std::atomic<std::int32_t> connected{0};
  std::thread script([&] {
    auto* client = new TRtwServices(&server_->Settings(), nullptr);
    client->OnState = [&](int, std::int32_t state) {
      // The state is tested first, so earlier states do not use up the exchange. Just the first
      // connected report goes on.
      if (state != tcsConnected || handlerRan.exchange(true)) return;
      // The script's thread has the connection (the state is noted before
      // this runs) and goes on to free the client.
      WaitFlag(freeing, orvtest::kHangMs);
      // Waiting without pumping keeps this thread inside the handler. The full second is spent
      // whenever the free waits as it must, so a passing run takes at least that long.
      freedInside = WaitFlag(freed, 1000);
    };
    // Without a driver the connect ends once the connection stands.
    connected = client->Connect(nullptr);
    freeing = true;
    delete client;
    freed = true;
  });
  const bool ended = Pump([&] { return freed.load(); }, orvtest::kHangMs);
  // Joined before the assertion, because an assertion that returned early would destroy a joinable
  // std::thread and end the program.
  script.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(connected.load(), -1);
  EXPECT_TRUE(handlerRan.load());
  EXPECT_FALSE(freedInside.load());
}

TEST_F(RtwServicesTest, AFailedSetUpTakesTheCreatedDriverBack) {
  PretendServerRuns();
  constexpr std::int32_t kHandle = 7;
  for (const std::string failing : {"createDriverChannelParameters:0", "registerDriver:0"}) {
    ScriptedPeer peer([&](const ScriptedPeer::Pack& request) {
      // One request per pass is answered with 20330 and the others with 0. Connect has to return
      // that 20330, not the 0 that the RemoveDriver:0 sent afterwards receives.
      ScriptedPeer::Pack reply = ScriptedPeer::Reply(request, request.Name() == failing ? 20330 : 0, {});
      if (request.Name() == "CreateDriver:0") {
        // The handle travels as the first integer of the reply's parameters. The client must send
        // the same 7 back in RemoveDriver:0, which shows that it kept the handle although the
        // set-up failed.
        TMarshallWriter w(reply.P().params, CommandParamsSize);
        w.PutInt(kHandle);
      }
      return std::vector<ScriptedPeer::Pack>{reply};
    });
    PointAt(peer.Port());
    TRtwServices s(&server_->Settings(), nullptr);
    ASSERT_EQ(s.InitError(), 0);
    EXPECT_EQ(s.Connect(driver_), 20330) << failing;
    EXPECT_EQ(s.DriverHandle(), 0);
    EXPECT_EQ(s.Drivers().Count(), 0);
    ASSERT_TRUE(Pump([&] { return peer.Received().size() >= 3; }));
    const auto received = peer.Received();
    const ScriptedPeer::Pack& last = received.back();
    EXPECT_EQ(last.Name(), "RemoveDriver:0") << failing;
    EXPECT_EQ(last.Ints(1), std::vector<std::int32_t>{kHandle});
    // Nothing of it remains to undo at the disconnect.
    s.Disconnect();
    EXPECT_EQ(peer.Received().size(), received.size());
  }
}

TEST_F(RtwServicesTest, ARefusedConnectionEndsWithinTheWait) {
  PretendServerRuns();
  int port;
  {
    // The probe takes a port and gives it up at the end of the scope, so the connect below meets a
    // port where the probe no longer listens.
    commserver_test::ServerThread probe;
    port = probe.Port();
  }
  PointAt(port);
  TRtwServices s(&server_->Settings(), nullptr);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(s.Connect(driver_), 20032);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3500));
  EXPECT_EQ(s.Drivers().Count(), 0);
}

TEST_F(RtwServicesTest, StartsTheInstalledServerProgramWhenItIsNotRunning) {
  // The installation's key names a starter that runs the server on a free
  // port with its log.
  int port;
  {
    commserver_test::ServerThread probe;
    port = probe.Port();
  }
  const fs::path starter = runRoot_ / "start-server";
  const fs::path log = runRoot_ / "server.log";
  // The script does not pass on the arguments it is started with, so the port and log given here
  // are the ones that count. With exec the server replaces the shell and keeps its process id. The
  // temporary stream closes at the end of the statement, so the file is complete before it is run.
  std::ofstream(starter) << "#!/bin/sh\nexec " << orvtest::ShellWord(ORV_COMMSERVER_EXE) << " --port " << port
                         << " --udp-port 0 --log 2>>" << orvtest::ShellWord(log.string()) << "\n";
  chmod(starter.c_str(), 0755);
  ASSERT_EQ(WriteRegistryPathUser(MakeRegistryKey("Pendrel", "ZelServer", "1.0", "Test", "RTW"), "all",
                                  FromOsPath(starter.string())),
            0);
  // PretendServerRuns is left out on purpose in this test: with a presence already registered, the
  // client would start nothing.
  ASSERT_FALSE(IsProgramPresent("TZEL_RTW"));
  PointAt(port);
  {
    TRtwServices s(&server_->Settings(), nullptr);
    ASSERT_EQ(s.Connect(driver_), 0);
    EXPECT_TRUE(IsProgramPresent("TZEL_RTW"));
    EXPECT_EQ(s.RegisterDevice(255), 0);
    EXPECT_EQ(s.Disconnect(), 0);
  }
  RequestProgramClose("TZEL_RTW");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
  while (IsProgramPresent("TZEL_RTW") && std::chrono::steady_clock::now() < deadline) {
    // poll ignores a negative descriptor, so this is a plain pause of up to 20 ms between looks.
    pollfd none{-1, 0, 0};
    poll(&none, 1, 20);
  }
  EXPECT_FALSE(IsProgramPresent("TZEL_RTW"));
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  const auto calls = CallsInLog(text.str());
  const std::vector<std::string> setUp{"CreateDriver:0", "createDriverChannelParameters:0", "registerDriver:0"};
  // Just the first three calls are compared, since the device registration and the undoing follow
  // them in the log.
  std::vector<std::string> first;
  for (const std::string& c : calls)
    if (first.size() < 3 && c != "signalServerReady_") first.push_back(c);
  EXPECT_EQ(first, setUp) << text.str();
}

// The server program the client starts listens where the client will look,
// answers searches where they ask, and ends with its owner.
// The machine's own name need not resolve: the resolver here knows nothing.
TEST(ServerProgramArgumentsTest, TheStartedServerListensWhereTheClientLooks) {
  // The hook is global to the process, so the previous one is kept and put back at the end for the
  // tests that follow.
  const THostLookUp previous = SetHostLookUpHook([](const char*) -> std::uint32_t { return 0; });
  AnsiString hostName;
  std::uint32_t own = 0;
  ASSERT_EQ(GetLocalHostAddress(hostName, own), 0);
  // 0x7F000001 is the loopback address, for which no --bind is expected. Any other address adds
  // the option, and its leading space joins it to the port before it.
  const AnsiString ownBind = own == 0x7F000001u ? AnsiString() : " --bind " + IpToText(own);
  struct Case {
    const char* Host;
    int Port;
    const char* SearchTarget;
    AnsiString Arguments;
  };
  // The search target supplies the UDP port: ":47001" gives 47001, while ":none" is no number and
  // falls back to 65528, as does an unset variable. The 42 passed as owner comes back as
  // --owner-pid.
  const Case cases[] = {
      {"localhost", 4600, nullptr, "--port 4600 --udp-port 65528 --owner-pid 42"},
      {"127.0.0.1", 4500, "127.0.0.1:47001", "--port 4500 --udp-port 47001 --owner-pid 42"},
      {"127.0.0.1", 4500, "127.0.0.1:none", "--port 4500 --udp-port 65528 --owner-pid 42"},
      {hostName.c_str(), 4601, nullptr, "--port 4601" + ownBind + " --udp-port 65528 --owner-pid 42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Host);
    if (c.SearchTarget)
      setenv("ORVANTA_SEARCH_TARGET", c.SearchTarget, 1);
    else
      unsetenv("ORVANTA_SEARCH_TARGET");
    ServerRecord record{};
    record.ipHost.Set(c.Host);
    record.port = c.Port;
    EXPECT_EQ(ServerProgramArguments(record, 42), c.Arguments);
  }
  unsetenv("ORVANTA_SEARCH_TARGET");
  SetHostLookUpHook(previous);
}

TEST_F(RtwServicesTest, PoolDeviceConnectionsOpenConnectAndClose) {
  PretendServerRuns();
  commserver_test::ServerThread server;
  PointAt(server.Port());
  TZelTransportPool* pool = GetTransportPool();
  TCommResourceManager* manager = GetCommResourceManager();
  std::int32_t error = 0;
  EXPECT_EQ(pool->OpenDeviceServices(-1, error, nullptr), nullptr);
  EXPECT_EQ(error, 35022);
  EXPECT_EQ(manager->OpenCount(), 0);

  // One call does the connecting and the registering: the device is already at state 3 with no
  // RegisterDevice here. The item passed in becomes the manager's current device item.
  TRtwServices* first = pool->OpenDeviceServices(255, error, servers_);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(manager->CurrentDeviceItem(), servers_);
  EXPECT_EQ(first->GetDeviceState(first->DriverHandle(), 255), 3);
  TRtwServices* second = nullptr;
  ASSERT_EQ(manager->Open(second, nullptr), 0);
  EXPECT_EQ(manager->OpenCount(), 2);
  EXPECT_EQ(manager->FindTransportByClientIndex(second->GetClientIndex()), second->Transport());
  // No client was opened at index 31, so the lookup gives null rather than some other connection's
  // transport.
  EXPECT_EQ(manager->FindTransportByClientIndex(31), nullptr);
  manager->Close(second);
  EXPECT_EQ(manager->OpenCount(), 1);
  EXPECT_EQ(manager->FindTransportByClientIndex(first->GetClientIndex()), first->Transport());
  // The main window's link closing leaves the library to the open device connection.
  ASSERT_EQ(pool->Open(), 0);
  EXPECT_EQ(pool->Close(), 0);
  EXPECT_NE(GetTransportManagerInterface(), nullptr);
  EXPECT_EQ(first->UnregisterDevice(255), 0);
  EXPECT_EQ(pool->CloseDeviceServices(first), 0);
  EXPECT_EQ(manager->OpenCount(), 0);
  manager->Close(nullptr);
  EXPECT_EQ(manager->Disconnect(nullptr), 0);

  // Without the device-access layer nothing is handed out and nothing stays open.
  TRtwServices* services = nullptr;
  EXPECT_EQ(pool->OpenDeviceAccess(255, services, nullptr, error), nullptr);
  EXPECT_EQ(error, 20611);
  EXPECT_EQ(services, nullptr);
  EXPECT_EQ(manager->OpenCount(), 0);

  // A missing driver stops the open before anything is made.
  server_->Settings().selected_driver = 0;
  EXPECT_EQ(pool->OpenDeviceServices(255, error, nullptr), nullptr);
  EXPECT_EQ(error, 20607);
  EXPECT_EQ(manager->OpenCount(), 0);
}

}  // namespace
