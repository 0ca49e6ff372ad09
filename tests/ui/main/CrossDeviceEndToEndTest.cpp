// The program as a user without hardware runs it: the communication server
// on a port of its own, the program's environment pointed at it after its
// first start, the program started hidden with a script that opens the
// shipped example, builds it, connects, downloads, starts the controller and
// sets its clock, writing each command's result into a file. The server's log shows what reached the
// device and that the device runs the program.
#include "MainWindowSupport.h"
#include "SpawnSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <thread>


namespace {

namespace fs = std::filesystem;

using mainwindowtest::SpawnWithRoot;

// A loopback port that refuses every connection while the socket is held:
// bound, never listening, so nobody else can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~RefusingPort() { close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

class CrossDeviceEndToEndTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  // Without a server the connection says what is missing, and no device
  // command answers that it is not implemented.
  void RunWithoutTheServer(const fs::path& staged) {
    const std::string plant = root + "proj/Alone.dpk";
    fs::copy_file(staged, plant);
    const std::string folder = root + "alone";
    fs::create_directories(folder);
    const std::string orvantaRoot = root + "orvanta-alone";
    mainwindowtest::PrepareScriptRoot(orvantaRoot, ORV_ORVANTA_EXE);
    const RefusingPort nobody;
    ASSERT_GT(nobody.Port(), 0);
    ASSERT_EQ(mainwindowtest::LayOutEnvironmentFor(folder, orvantaRoot, nobody.Port()), "");
    const std::string results = folder + "/results.txt";
    {
      std::ofstream script(folder + "/e2e.lua");
      script << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
             << "note = function(name, r) out:write(name, \" \", tostring(r), \"\\n\") out:flush() end\n"
             << "note(\"MaLoadProject\", orv.fireCommandString(\"MaLoadProject\", \"" << plant << "\"))\n"
           // The example names its own server: the environment's, on this test's port, is used instead.
           << "note(\"MaEnvCommAlways\", orv.fireCommandString(\"MaEnvCommAlways\", \"1\"))\n"
             << "for _, name in ipairs({\"MaConnect\", \"MaRefreshStatus\", \"MaActiveCtrl\", \"MaPauseCtrl\"}) do\n"
             << "  note(name, orv.fireCommand(name))\n"
             << "end\n"
             << "out:write(\"done\\n\") out:close()\n";
  }
  const pid_t program = SpawnWithRoot(ORV_ORVANTA_EXE, {"-g", "-S", folder + "/e2e.lua"},
                                      folder, orvantaRoot, folder + "/out.txt");
  ASSERT_GT(program, 0);
  const bool finished = mainwindowtest::AwaitScriptDone(results, program, std::chrono::seconds(120));
  EXPECT_EQ(mainwindowtest::StopSpawned(program), 0);
  const std::string output = mainwindowtest::FileBytes(folder + "/out.txt");
  ASSERT_TRUE(finished) << output;
  const std::map<std::string, int> got = mainwindowtest::ScriptResults(mainwindowtest::FileBytes(results));
  EXPECT_EQ(got.at("MaLoadProject"), 0) << output;
  EXPECT_EQ(got.at("MaEnvCommAlways"), 0) << output;
  EXPECT_NE(got.at("MaConnect"), 0) << output;
  for (const auto& [name, result] : got) EXPECT_NE(result, 38351) << name;
  }
};

TEST_F(CrossDeviceEndToEndTest, TheExampleIsBuiltDownloadedAndStartedAgainstTheServerAndSaysWhyWithoutIt) {
  const fs::path staged = fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk";
  ASSERT_TRUE(fs::exists(staged)) << staged;
  const std::string plant = root + "proj/Plant.dpk";
  fs::copy_file(staged, plant);
  const std::string folder = root + "run";
  fs::create_directories(folder);
  const std::string orvantaRoot = root + "orvanta";
  mainwindowtest::PrepareScriptRoot(orvantaRoot, ORV_ORVANTA_EXE);
  ASSERT_NO_FATAL_FAILURE(RunWithoutTheServer(staged));

  const std::string serverLog = folder + "/server.log";
  int port = 0;
  const pid_t server = mainwindowtest::StartCommServer(folder, orvantaRoot, serverLog, port);
  ASSERT_GT(server, 0) << mainwindowtest::FileBytes(serverLog);
  const std::string laidOut = mainwindowtest::LayOutEnvironmentFor(folder, orvantaRoot, port);
  if (!laidOut.empty()) mainwindowtest::StopSpawned(server);
  ASSERT_EQ(laidOut, "");

  const std::string results = folder + "/results.txt";
  {
    std::ofstream script(folder + "/e2e.lua");
    script << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
           << "local function note(name, r) out:write(name, \" \", tostring(r), \"\\n\") out:flush() end\n"
           << "note(\"MaLoadProject\", orv.fireCommandString(\"MaLoadProject\", \"" << plant << "\"))\n"
           // The example names its own server: the environment's, on this test's port, is used instead.
           << "note(\"MaEnvCommAlways\", orv.fireCommandString(\"MaEnvCommAlways\", \"1\"))\n"
           << "for _, name in ipairs({\"MaCompileApp\", \"MaConnect\", \"MaLoadApp\", \"MaActiveCtrl\"}) do\n"
           << "  note(name, orv.fireCommand(name))\n"
           << "end\n"
           // The hidden program has nobody to ask: the script gives its answer.
           << "note(\"MaDeviceSetClock\", orv.fireCommandString(\"MaDeviceSetClock\", \"1\"))\n"
           << "out:write(\"done\\n\") out:close()\n";
  }
  const pid_t program = SpawnWithRoot(ORV_ORVANTA_EXE, {"-g", "-S", folder + "/e2e.lua"},
                                      folder, orvantaRoot, folder + "/out.txt");
  if (program <= 0) mainwindowtest::StopSpawned(server);
  ASSERT_GT(program, 0);
  const bool finished = mainwindowtest::AwaitScriptDone(results, program, std::chrono::seconds(240));
  EXPECT_EQ(mainwindowtest::StopSpawned(program), 0);
  mainwindowtest::StopSpawned(server);
  const std::string output = mainwindowtest::FileBytes(folder + "/out.txt");
  const std::string log = mainwindowtest::FileBytes(serverLog);
  ASSERT_TRUE(finished) << mainwindowtest::FileBytes(results) << output;

  const std::map<std::string, int> got = mainwindowtest::ScriptResults(mainwindowtest::FileBytes(results));
  for (const char* name : {"MaLoadProject", "MaEnvCommAlways", "MaCompileApp", "MaConnect", "MaLoadApp", "MaActiveCtrl",
                           "MaDeviceSetClock"})
    EXPECT_EQ(got.count(name) ? got.at(name) : -9999, 0) << name << "\n" << output;

  EXPECT_NE(log.find("device 255 command 146"), std::string::npos) << log;
  EXPECT_NE(log.find("device 255 command 147"), std::string::npos) << log;
  // The start travels in the command mailbox.
  EXPECT_TRUE(log.find("address 0x8B00 length 32 mailbox 100") != std::string::npos ||
              log.find("address 0x8B00 length 32 mailbox 102") != std::string::npos)
      << log;
  // The device runs the downloaded program on its emulated core, and nothing stopped it.
  EXPECT_NE(log.find("device 255: application started"), std::string::npos) << log;
  EXPECT_EQ(log.find("application stopped"), std::string::npos) << log;
  EXPECT_NE(log.find("device 255 command 145 address 0x0600 length 8"), std::string::npos) << log;
}

}  // namespace
