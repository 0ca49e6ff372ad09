// An ending signal while the program downloads, as a user ends a headless
// run: the download stops before its next step and the program ends at once,
// however late the device answers and however much of the image
// is left; the device keeps the sectors it took whole, and the next start
// downloads the whole image and runs it. The program runs hidden, as its own
// process, against the server as its own process, whose device takes small
// sectors and answers late, as a slow flash or a slow line does. A connect to
// a server that never speaks is cut the same way.
#include "MainWindowSupport.h"
#include "SpawnSupport.h"
#include "commserver/CommServerTestSupport.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every wait these endings meet would last 8 s or more uncut (the device's
// lateness, the rest of a download of slow sectors, the connect's time-out), so a program gone within this bound was
// cut, not waited out; the bound leaves a loaded machine the rest of the
// program's end. What was cut is told by the text it says.
constexpr auto kCutBeforeTheAnswer = 6s;

class CrossDownloadSignalTest : public mainwindowtest::TMainWindowFixture<> {};

TEST_F(CrossDownloadSignalTest, EveryEndingStopsTheDownloadAtOnceAndTheNextDownloadRuns) {
  const std::string run = root + "run";
  fs::create_directories(run);
  const std::string orvantaRoot = root + "orvanta";
  mainwindowtest::PrepareScriptRoot(orvantaRoot, ORV_ORVANTA_EXE);
  // 64-byte sectors: the example's image takes some forty of them.
  const std::string serverLog = run + "/server.log", control = run + "/control";
  int port = 0;
  const pid_t server = mainwindowtest::StartCommServer(run, orvantaRoot, serverLog, port,
                                                       "[device]\naddress=255\ntransfer_buffer=64\n",
                                                       {"--control", control});
  ASSERT_GT(server, 0) << mainwindowtest::ReadWhole(serverLog);
  mainwindowtest::TStopAtEnd stopServer{server};
  ASSERT_EQ(mainwindowtest::LayOutEnvironmentFor(run, orvantaRoot, port), "");
  commserver_test::ControlSocket device(control);
  ASSERT_TRUE(device.Connected());

  const std::string project = root + "proj/Plant.dpk";
  fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", project);
  const std::string results = run + "/results.txt";
  {
    std::ofstream script(run + "/download.lua");
    script << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
           << "local function note(name, r) out:write(name, \" \", tostring(r), \"\\n\") out:flush() end\n"
           << "note(\"MaLoadProject\", orv.fireCommandString(\"MaLoadProject\", \"" << project << "\"))\n"
           << "note(\"MaEnvCommAlways\", orv.fireCommandString(\"MaEnvCommAlways\", \"1\"))\n"
           << "for _, name in ipairs({\"MaCompileApp\", \"MaConnect\", \"MaLoadApp\", \"MaActiveCtrl\"}) do\n"
           << "  local r = orv.fireCommand(name)\n"
           << "  note(name, r)\n"
           << "  if r ~= 0 then break end\n"
           << "end\n"
           << "out:write(\"done\\n\") out:close()\n";
  }
  const auto commits = [&] { return mainwindowtest::Occurrences(mainwindowtest::ReadWhole(serverLog), "command 147"); };
  const auto asked = [&](int code) {
    return mainwindowtest::Occurrences(mainwindowtest::ReadWhole(serverLog), "command " + std::to_string(code));
  };

  // Each ending while the program waits for the device: every row's program
  // is gone within the bound after its signal, however late the device
  // answers, and says what was cut.
  {
    // Connected, a device command whose answer comes late.
    std::ofstream script(run + "/command.lua");
    script << "orv.fireCommandString(\"MaLoadProject\", \"" << project << "\")\n"
           << "orv.fireCommandString(\"MaEnvCommAlways\", \"1\")\n"
           << "if orv.fireCommand(\"MaConnect\") == 0 then orv.fireCommand(\"MaActiveCtrl\") end\n";
  }
  struct Case {
    const char* name;
    int signal;
    const char* delay;  // the device's lateness, as its control line
    int code;           // the command whose wait the signal meets
    const char* said;
    const char* script = "download.lua";
    bool window = false;
  };
  const char* const cutTransfer = "The transfer to the device stopped as the program is ending";
  const char* const cutWait = "The wait for an answer (from the device or the communication server) was cut short";
  const Case cases[] = {
      {"a slow commit, SIGTERM", SIGTERM, "delay 147 300", 147, cutTransfer},
      {"packets answered late, SIGTERM", SIGTERM, "delay 146 8000", 146, cutTransfer},
      {"packets answered late, SIGINT", SIGINT, "delay 146 8000", 146, cutTransfer},
      {"packets answered late, SIGHUP", SIGHUP, "delay 146 8000", 146, cutTransfer},
      {"packets answered late, SIGTERM, window", SIGTERM, "delay 146 8000", 146, cutTransfer, "download.lua", true},
      {"a device command answered late, SIGTERM", SIGTERM, "delay 20 30000", 20, cutWait, "command.lua"},
      {"a device command answered late, SIGINT", SIGINT, "delay 20 30000", 20, cutWait, "command.lua"},
  };
  std::size_t cut = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* quick : {"delay 146 0", "delay 147 0", "delay 20 0"}) ASSERT_EQ(device.Send(quick), "ok");
    ASSERT_EQ(device.Send(c.delay), "ok");
    const std::size_t committedBefore = commits();
    const std::size_t askedBefore = asked(c.code);
    fs::remove(results);
    const std::string output = run + "/first-out.txt";
    std::vector<std::string> args{"-S", run + "/" + c.script};
    if (!c.window) args.insert(args.begin(), "-g");
    const pid_t first = mainwindowtest::SpawnWithRoot(ORV_ORVANTA_EXE, args, run, orvantaRoot, output);
    ASSERT_GT(first, 0);
    mainwindowtest::TStopAtEnd stopFirst{first};
    // Into a wait for the late answer.
    ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return asked(c.code) > askedBefore; }, first, 300s))
        << mainwindowtest::ReadWhole(results) << mainwindowtest::ReadWhole(output);
    const auto sent = std::chrono::steady_clock::now();
    kill(first, c.signal);
    const int exit = mainwindowtest::AwaitExit(first, 60s);
    const auto took = std::chrono::steady_clock::now() - sent;
    stopFirst.pid = 0;
    const std::string text = mainwindowtest::ReadWhole(output);
    EXPECT_EQ(exit, 0) << text;
    EXPECT_LT(took, kCutBeforeTheAnswer) << text;
    // The script may be stopped before it notes the answer; the console has it.
    EXPECT_EQ(mainwindowtest::Occurrences(text, c.said), 1u) << text;
    EXPECT_EQ(mainwindowtest::ReadWhole(serverLog).find("application started"), std::string::npos);
    cut += commits() - committedBefore;
  }

  // The next start downloads all of it and starts it.
  for (const char* quick : {"delay 146 0", "delay 147 0", "delay 20 0"}) ASSERT_EQ(device.Send(quick), "ok");
  fs::remove(results);
  const std::string nextOutput = run + "/next-out.txt";
  const pid_t next = mainwindowtest::SpawnWithRoot(ORV_ORVANTA_EXE, {"-g", "-S", run + "/download.lua"}, run,
                                                   orvantaRoot, nextOutput);
  ASSERT_GT(next, 0);
  mainwindowtest::TStopAtEnd stopNext{next};
  ASSERT_TRUE(mainwindowtest::AwaitScriptDone(results, next, 300s))
      << mainwindowtest::ReadWhole(results) << mainwindowtest::ReadWhole(nextOutput);
  const std::map<std::string, int> answers = mainwindowtest::ScriptResults(mainwindowtest::ReadWhole(results));
  for (const char* name : {"MaLoadProject", "MaCompileApp", "MaConnect", "MaLoadApp", "MaActiveCtrl"})
    EXPECT_EQ(answers.count(name) ? answers.at(name) : -9999, 0)
        << name << "\n" << mainwindowtest::ReadWhole(nextOutput);
  // Each cut download took only a part of what a whole one takes.
  EXPECT_LT(cut / std::size(cases), commits() - cut);
  EXPECT_NE(mainwindowtest::ReadWhole(serverLog).find("device 255: application started"), std::string::npos)
      << mainwindowtest::ReadWhole(serverLog);
}

// A server that takes the connection and never says a word: each ending
// signal during the connect ends the program within the bound, and it says
// what it cut.
TEST_F(CrossDownloadSignalTest, AnEndingCutsAConnectToAServerThatNeverSpeaks) {
  const std::string run = root + "run";
  fs::create_directories(run);
  const std::string orvantaRoot = root + "orvanta";
  mainwindowtest::PrepareScriptRoot(orvantaRoot, ORV_ORVANTA_EXE);
  const int silent = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, listen(silent, 8));
  socklen_t length = sizeof address;
  getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  ASSERT_EQ(mainwindowtest::LayOutEnvironmentFor(run, orvantaRoot, ntohs(address.sin_port)), "");
  const std::string project = root + "proj/Plant.dpk";
  fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", project);
  {
    std::ofstream script(run + "/connect.lua");
    script << "orv.fireCommandString(\"MaLoadProject\", \"" << project << "\")\n"
           << "orv.fireCommandString(\"MaEnvCommAlways\", \"1\")\n"
           << "orv.fireCommand(\"MaConnect\")\n";
  }
  const std::pair<const char*, int> endings[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const auto& [name, signal] : endings) {
    SCOPED_TRACE(name);
    const std::string output = run + "/connect-out.txt";
    const pid_t program = mainwindowtest::SpawnWithRoot(ORV_ORVANTA_EXE, {"-g", "-S", run + "/connect.lua"}, run,
                                                        orvantaRoot, output);
    ASSERT_GT(program, 0);
    mainwindowtest::TStopAtEnd stop{program};
    int peer = -1;
    ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return (peer = accept(silent, nullptr, nullptr)) >= 0; }, program,
                                            300s))
        << mainwindowtest::ReadWhole(output);
    const auto sent = std::chrono::steady_clock::now();
    kill(program, signal);
    const int exit = mainwindowtest::AwaitExit(program, 60s);
    const auto took = std::chrono::steady_clock::now() - sent;
    stop.pid = 0;
    close(peer);
    const std::string text = mainwindowtest::ReadWhole(output);
    EXPECT_EQ(exit, 0) << text;
    EXPECT_LT(took, kCutBeforeTheAnswer) << text;
    EXPECT_NE(text.find("was cut short as the program is ending"), std::string::npos) << text;
  }
  close(silent);
}

}  // namespace
