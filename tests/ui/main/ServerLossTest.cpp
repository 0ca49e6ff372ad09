// A communication server that dies while the program's connection to it is
// idle, as a user meets it: the program and the server run as their own
// processes, and the device command after the server's end must name the
// server by its address and say what to do, never a package nobody installed.
#include "DeviceRunSupport.h"
#include "MainWindowSupport.h"
#include "SpawnSupport.h"

#include "comm/link/CommResourceManager.h"
#include "comm/link/DriverServices.h"
#include "comm/link/RtwServices.h"
#include "ui/framework/StateIndicator.h"
#include "support/Waits.h"

#include <chrono>
#include <map>

namespace {

namespace fs = std::filesystem;

class ServerLossTest : public mainwindowtest::TMainWindowFixture<> {};

TEST_F(ServerLossTest, TheCommandAfterAnIdleServerDiedNamesTheServer) {
  const std::string folder = root + "run";
  fs::create_directories(folder);
  const std::string orvantaRoot = root + "orvanta";
  mainwindowtest::PrepareScriptRoot(orvantaRoot, ORV_ORVANTA_EXE);
  const std::string serverLog = folder + "/server.log";
  int port = 0;
  const pid_t server = mainwindowtest::StartCommServer(folder, orvantaRoot, serverLog, port);
  ASSERT_GT(server, 0) << mainwindowtest::FileBytes(serverLog);
  mainwindowtest::TStopAtEnd stopServer{server};

  ASSERT_EQ(mainwindowtest::LayOutEnvironmentFor(folder, orvantaRoot, port), "");

  // The script connects and waits, bounded, for the test to have killed the
  // server and reaped it, then tries the device twice: once on the
  // connection it had, once connecting anew.
  const std::string results = folder + "/results.txt";
  const std::string killed = folder + "/killed";
  {
    std::ofstream script(folder + "/idle.lua");
    script << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
           << "local function note(name, r) out:write(name, \" \", tostring(r), \"\\n\") out:flush() end\n"
           << "note(\"MaEnvCommAlways\", orv.fireCommandString(\"MaEnvCommAlways\", \"1\"))\n"
           << "note(\"MaConnect\", orv.fireCommand(\"MaConnect\"))\n"
           << "for _ = 1, 600 do\n"
           << "  local f = io.open(\"" << killed << "\") if f then f:close() break end\n"
           << "  os.execute(\"sleep 0.1\")\n"
           << "end\n"
           << "note(\"MaPauseCtrl\", orv.fireCommand(\"MaPauseCtrl\"))\n"
           << "note(\"MaConnectAgain\", orv.fireCommand(\"MaConnect\"))\n"
           << "out:write(\"done\\n\") out:close()\n"
           << "orv.fireCommand(\"MaCloseApp\")\n";
  }
  const pid_t program = mainwindowtest::SpawnWithRoot(ORV_ORVANTA_EXE, {"-g", "-S", folder + "/idle.lua"}, folder,
                                                      orvantaRoot, folder + "/out.txt");
  ASSERT_GT(program, 0);
  mainwindowtest::TStopAtEnd stopProgram{program};
  const bool connected = mainwindowtest::UntilOrExit(
      [&] { return mainwindowtest::ScriptResults(mainwindowtest::ReadWhole(results)).count("MaConnect") == 1; },
      program, std::chrono::seconds(120));
  ASSERT_TRUE(connected) << mainwindowtest::FileBytes(folder + "/out.txt");
  ASSERT_EQ(kill(server, SIGKILL), 0);
  EXPECT_EQ(mainwindowtest::AwaitExit(server, std::chrono::seconds(30)), -1);
  stopServer.pid = -1;
  std::ofstream(killed) << "";
  const int exit = mainwindowtest::AwaitExit(program, std::chrono::seconds(120));
  stopProgram.pid = -1;
  const std::string output = mainwindowtest::FileBytes(folder + "/out.txt");
  const std::map<std::string, int> got = mainwindowtest::ScriptResults(mainwindowtest::FileBytes(results));
  ASSERT_EQ(got.count("MaConnectAgain"), 1u) << mainwindowtest::FileBytes(results) << output;
  EXPECT_EQ(got.at("MaConnect"), 0) << output;
  // 39170: the server closed the connection; 39171: it could not be reached.
  for (const char* command : {"MaPauseCtrl", "MaConnectAgain"}) {
    const int answer = got.at(command);
    EXPECT_TRUE(answer == 39170 || answer == 39171) << command << " answered " << answer << "\n" << output;
  }
  EXPECT_EQ(output.find("Pacote de software"), std::string::npos) << output;
  const std::string named = "communication server localhost:" + std::to_string(port) + " ";
  std::size_t said = 0;
  for (std::size_t at = output.find(named); at != std::string::npos; at = output.find(named, at + 1)) ++said;
  EXPECT_EQ(said, 2u) << output;
  EXPECT_EQ(exit, 0) << output;
}

// A server lost while the program holds connections to it (the watch
// list's reads, a page's): beside the values that turn to "?", the console
// says once which server went, however many connections went with it. A
// connection the program closes itself says nothing.
TEST_F(ServerLossTest, AServerLostUnderOpenConnectionsIsNamedOnceOnTheConsole) {
  Create();
  ASSERT_TRUE(OpenNewProject(root + "proj/Loss.dpk"));
  auto server = std::make_unique<commserver_test::ServerThread>();
  ASSERT_TRUE(server->Opened());
  std::unique_ptr<TProgramPresence> presence;
  ASSERT_TRUE(mainwindowtest::PointSelectedServerAt(server->Port(), presence));
  std::int32_t error = 0;
  TCommServer* selected = GetTransportPool()->GetSelectedServer(error);
  ASSERT_NE(selected, nullptr);
  const ServerRecord& record = selected->Record();
  const AnsiString name = record.serverName.Get();
  const AnsiString address = "127.0.0.1:" + std::to_string(server->Port());
  SetMessageParam(0, name.empty() ? address : name + " (" + address + ")");
  const AnsiString said = GetMessageText(39172);
  ASSERT_NE(said.find(address), AnsiString::npos) << said;

  TCommResourceManager* manager = GetCommResourceManager();
  const auto open = [&](TRtwServices*& services) {
    ASSERT_EQ(manager->Open(services, nullptr), 0);
    ASSERT_EQ(manager->PrepareDriver(services), 0);
  };
  TRtwServices* closed = nullptr;
  ASSERT_NO_FATAL_FAILURE(open(closed));
  manager->Disconnect(closed);
  manager->Close(closed);
  TRtwServices* watch = nullptr;
  TRtwServices* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(open(watch));
  ASSERT_NO_FATAL_FAILURE(open(page));
  mainwindowtest::PumpAll(20);
  EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, address), 0u) << "a closed connection is no loss";
  // The device on line through them lights its lamp, as its server reports it.
  constexpr unsigned kGreen = 3;
  PostMessage(form->Handle(), WM_RTW_DEVICE_ONLINE, 255, 0);
  mainwindowtest::PumpAll();
  ASSERT_TRUE(form->ServerLinkIndicator);
  EXPECT_EQ(form->ServerLinkIndicator->State(), kGreen);

  server.reset();
  ASSERT_TRUE(mainwindowtest::PumpUntil([&] { return mainwindowtest::ConsoleLinesWith(form, said) > 0; }, orvtest::kHangMs))
      << "the console does not say which server was lost";
  // Both connections' ends are in.
  ASSERT_TRUE(mainwindowtest::PumpUntil([&] {
    return watch->Transport()->GetConnectionState() != tcsConnected &&
           page->Transport()->GetConnectionState() != tcsConnected && !HasPendingMessages();
  }, 20000));
  EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, said), 1u);
  // No device report ends the device's lamp once its server is gone: none stays lit.
  for (TStateIndicator* lamp : {form->ServerLinkIndicator, form->ServerStateIndicator, form->SocketIndicator})
    if (lamp) {
      EXPECT_NE(lamp->State(), kGreen);
    }
  manager->Close(watch);
  manager->Close(page);
}

}  // namespace
