// The road with an application of a realistic size, as a user takes it: the
// shipped example grown by 400 generated POUs (function blocks of the kind
// the compile benchmarks generate, over 300 KB of code) and saved; then the
// program started hidden builds it with the compile command, connects,
// downloads it with the download command to orv-commserver and starts it,
// and the example's counter counts on the server's emulated core.
#include "GrownExample.h"
#include "SpawnSupport.h"
#include "commserver/CommServerTestSupport.h"

#include "code_items/STCode.h"
#include "comm/config/CommServer.h"
#include "devices/CustomDeviceCode.h"
#include "formats/SymbolFiles.h"
#include "items/FileClassTypes.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CrossLargeProjectRoadTest : public mainwindowtest::TGrownExampleFixture {};

// The port the server says it listens on, once it says so.
int ListeningPort(const std::string& output, pid_t server) {
  int port = 0;
  mainwindowtest::UntilOrExit(
      [&] {
        std::smatch m;
        const std::string text = mainwindowtest::ReadWhole(output);
        if (std::regex_search(text, m, std::regex("tcp-port ([0-9]+)"))) port = std::stoi(m[1].str());
        return port > 0;
      },
      server, 60s);
  return port;
}

TEST_F(CrossLargeProjectRoadTest, AProjectOf400GeneratedPousIsBuiltDownloadedAndRuns) {
  const std::string folder = root + "run";
  fs::create_directories(folder);
  const std::string orvantaRoot = root + "orvanta";
  mainwindowtest::PrepareScriptRoot(orvantaRoot, ORV_ORVANTA_EXE);
  std::ofstream(folder + "/devices") << "[device]\naddress=255\n";
  const std::string serverOutput = folder + "/server.txt";
  const pid_t server = mainwindowtest::SpawnWithRoot(
      ORV_COMMSERVER_EXE, {"--port", "0", "--udp-port", "0", "--device-file", folder + "/devices", "--log"}, folder,
      orvantaRoot, serverOutput);
  ASSERT_GT(server, 0);
  struct Ended {
    pid_t pid;
    ~Ended() { mainwindowtest::StopSpawned(pid); }
  } serverEnds{server};
  const int port = ListeningPort(serverOutput, server);
  ASSERT_GT(port, 0) << mainwindowtest::ReadWhole(serverOutput);

  const std::string big = root + "proj/Big.dpk";
  ASSERT_NO_FATAL_FAILURE(GrowExample(big, 20261217, port));

  const std::string results = folder + "/results.txt";
  {
    std::ofstream script(folder + "/road.lua");
    script << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
           << "local function note(name, r) out:write(name, \" \", tostring(r), \"\\n\") out:flush() end\n"
           << "note(\"MaLoadProject\", orv.fireCommandString(\"MaLoadProject\", \"" << big << "\"))\n"
           // A script waits 30 s for a command's result; a build that takes
           // longer on a loaded machine goes on, and the commands queued
           // meanwhile wait for its end. The validation is asked until it
           // answers, which it does once the build is over.
           << "local built = orv.fireCommand(\"MaCompileApp\")\n"
           << "note(\"MaCompileApp\", built)\n"
           << "while built == -1 and orv.fireCommand(\"MaPrjValidate\") == -1 do sleep(200) end\n"
           << "for _, name in ipairs({\"MaConnect\", \"MaLoadApp\", \"MaActiveCtrl\"}) do\n"
           << "  note(name, orv.fireCommand(name))\n"
           << "end\n"
           << "out:write(\"done\\n\") out:close()\n";
  }
  const std::string output = folder + "/out.txt";
  const pid_t program =
      mainwindowtest::SpawnWithRoot(ORV_ORVANTA_EXE, {"-g", "-S", folder + "/road.lua"}, folder, orvantaRoot, output);
  ASSERT_GT(program, 0);
  const bool finished = mainwindowtest::AwaitScriptDone(results, program, 900s);
  EXPECT_EQ(mainwindowtest::StopSpawned(program), 0);
  ASSERT_TRUE(finished) << mainwindowtest::ReadWhole(results) << mainwindowtest::ReadWhole(output);
  const std::map<std::string, int> got = mainwindowtest::ScriptResults(mainwindowtest::ReadWhole(results));
  // The build's own answer, or -1 for one that outlasted the script's wait;
  // its code file says it was built.
  EXPECT_TRUE(got.count("MaCompileApp") && (got.at("MaCompileApp") == 0 || got.at("MaCompileApp") == -1))
      << mainwindowtest::ReadWhole(results);
  for (const char* name : {"MaLoadProject", "MaConnect", "MaLoadApp", "MaActiveCtrl"})
    EXPECT_EQ(got.count(name) ? got.at(name) : -9999, 0)
        << name << "\n" << mainwindowtest::ReadWhole(results) << mainwindowtest::ReadWhole(output);

  // The image is the size of a real application, far past the 26 KiB the
  // firmware's old place left it.
  fs::path codeFile;
  for (const auto& e : fs::directory_iterator(root + "proj"))
    if (e.path().extension() == ".dbc") codeFile = e.path();
  ASSERT_FALSE(codeFile.empty());
  int error = 0;
  std::unique_ptr<TCustomXItem> code = LoadDeviceCodeFile(codeFile.string(), FileClassTypes().HasFlag3(5), error);
  auto* image = dynamic_cast<TCustomDeviceCode*>(code.get());
  ASSERT_NE(image, nullptr) << error;
  EXPECT_GT(image->Header.blocks[0].block_len, 100u * 1024u);
  // The figure the documentation gives, as this build makes it: the image's
  // code and the share of the application's area the build's report prints.
  std::smatch share;
  const std::string built = mainwindowtest::ReadWhole(output);
  ASSERT_TRUE(std::regex_search(built, share, std::regex("PERC:\\s+([0-9.]+)%"))) << built;
  std::printf("400-POU road: %u bytes of code, %s %% of the application's area\n",
              static_cast<unsigned>(image->Header.blocks[0].block_len), share[1].str().c_str());
  RecordProperty("code_bytes", static_cast<int>(image->Header.blocks[0].block_len));
  TStringList objects;
  objects.SetText(image->Header.blocks[0].OBJ_SYM_BLOCK);
  const auto counter = static_cast<std::uint32_t>(FindSymbolAddress(&objects, "__RESOURCE_1"));
  ASSERT_NE(counter, 0xFFFFFFFFu) << objects.Text();

  // The example's counter counts on the device, a hundred a second.
  commserver_test::DeviceClient device(port);
  ASSERT_TRUE(device.Ok());
  device.Register(255);
  EXPECT_EQ(device.Status(255)[20] & 3, 2) << "running";
  const std::uint32_t before = device.Word(255, counter);
  std::uint32_t after = before;
  EXPECT_TRUE(mainwindowtest::UntilOrExit(
      [&] {
        after = device.Word(255, counter);
        return after != 0xFFFFFFFFu && after >= before + 50;
      },
      server, 30s))
      << before << " then " << after;
  const std::string log = mainwindowtest::ReadWhole(serverOutput);
  EXPECT_NE(log.find("device 255: application started cold"), std::string::npos) << log;
  EXPECT_EQ(log.find("application stopped"), std::string::npos) << log;
}

}  // namespace
