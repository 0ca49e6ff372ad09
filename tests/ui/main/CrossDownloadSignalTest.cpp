// SIGTERM while the program downloads, as a user ends a headless run: the
// download stops between two sectors and the program ends within seconds,
// however much of the image is left; the device keeps what it took, and the
// next start downloads the whole image and runs it. The program runs hidden,
// as its own process, against the server as its own process, whose device
// takes small sectors and answers each commit late, as a slow flash does.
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

class CrossDownloadSignalTest : public mainwindowtest::TMainWindowFixture<> {};

TEST_F(CrossDownloadSignalTest, ASignalStopsTheDownloadBetweenSectorsAndTheNextDownloadRuns) {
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
  // A whole download then takes over ten seconds.
  ASSERT_EQ(device.Send("delay 147 300"), "ok");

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

  // The first start is ended as soon as the device took a sector.
  const std::string firstOutput = run + "/first-out.txt";
  const pid_t first = mainwindowtest::SpawnWithRoot(ORV_ORVANTA_EXE, {"-g", "-S", run + "/download.lua"}, run,
                                                    orvantaRoot, firstOutput);
  ASSERT_GT(first, 0);
  mainwindowtest::TStopAtEnd stopFirst{first};
  ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return commits() > 0; }, first, 300s))
      << mainwindowtest::ReadWhole(results) << mainwindowtest::ReadWhole(firstOutput);
  const int exit = mainwindowtest::StopWithin(first, 5s);
  stopFirst.pid = 0;
  const std::string firstText = mainwindowtest::ReadWhole(firstOutput);
  EXPECT_EQ(exit, 0) << firstText;
  const std::size_t cut = commits();
  // The script may be stopped before it notes the answer; the console has it.
  EXPECT_EQ(mainwindowtest::Occurrences(firstText, "The transfer to the device stopped between two sectors"), 1u)
      << firstText;
  EXPECT_EQ(mainwindowtest::ReadWhole(serverLog).find("application started"), std::string::npos);

  // The next start downloads all of it and starts it.
  ASSERT_EQ(device.Send("delay 147 0"), "ok");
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
  // The cut download took only a part of what a whole one takes.
  EXPECT_LT(cut, commits() - cut);
  EXPECT_NE(mainwindowtest::ReadWhole(serverLog).find("device 255: application started"), std::string::npos)
      << mainwindowtest::ReadWhole(serverLog);
}

}  // namespace
