// Closing the program the moment a firmware update is through, as a user
// does: the update reads the device again as it ends, and the program's end
// must not let anything of it run on the link it has freed. The program runs
// hidden, as its own process, against the server as its own process.
#include "MainWindowSupport.h"
#include "SpawnSupport.h"

#include <chrono>
#include <map>

namespace {

namespace fs = std::filesystem;

class FirmwareUploadCloseTest : public mainwindowtest::TMainWindowFixture<> {};

TEST_F(FirmwareUploadCloseTest, TheProgramEndsCleanlyWhenClosedRightAfterAnUpload) {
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

  // The firmware the program ships, as the update's file dialog offers it.
  const std::string firmware =
      (fs::path(ORV_ORVANTA_EXE).parent_path() / "firmwares/ORVSIM/ORVSIM-1-G1STD_M4_F-0001.dff").string();
  const std::string results = folder + "/results.txt";
  {
    std::ofstream script(folder + "/update.lua");
    script << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
           << "local function note(name, r) out:write(name, \" \", tostring(r), \"\\n\") out:flush() end\n"
           << "note(\"MaEnvCommAlways\", orv.fireCommandString(\"MaEnvCommAlways\", \"1\"))\n"
           << "note(\"MaConnect\", orv.fireCommand(\"MaConnect\"))\n"
           << "note(\"MaUploadFirmware\", orv.fireCommandStringInt(\"MaUploadFirmware\", \"" << firmware
           << "\", 10))\n"
           << "out:write(\"done\\n\") out:close()\n"
           << "orv.fireCommand(\"MaCloseApp\")\n";
  }
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(results);
    const pid_t program = mainwindowtest::SpawnWithRoot(ORV_ORVANTA_EXE, {"-g", "-S", folder + "/update.lua"}, folder,
                                                        orvantaRoot, folder + "/out.txt");
    ASSERT_GT(program, 0);
    const int exit = mainwindowtest::AwaitExit(program, std::chrono::seconds(120));
    const std::string output = mainwindowtest::FileBytes(folder + "/out.txt");
    const std::map<std::string, int> got = mainwindowtest::ScriptResults(mainwindowtest::FileBytes(results));
    ASSERT_EQ(got.count("MaUploadFirmware"), 1u) << mainwindowtest::FileBytes(results) << output;
    EXPECT_EQ(got.at("MaConnect"), 0) << output;
    EXPECT_EQ(got.at("MaUploadFirmware"), 0) << output;
    // -1: ended by a signal (the crash); -2: still running after the limit.
    ASSERT_EQ(exit, 0) << output;
  }
}

}  // namespace
