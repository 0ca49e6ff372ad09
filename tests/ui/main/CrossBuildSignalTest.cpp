// A large project's build, as a user runs it headless, ended by each signal
// that ends the program while its compiler runs: the program ends within a short bounded wait without
// waiting for the build, leaves no tool behind and never touches the user's
// file, and the next build, from what the cut one left in the build and cache
// folders, makes a sound image.
#include "GrownExample.h"
#include "SpawnSupport.h"

#include "code_items/STCode.h"
#include "core/ProjectOpenFiles.h"
#include "devices/CustomDeviceCode.h"
#include "formats/SymbolFiles.h"
#include "items/FileClassTypes.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"
#include "ui/main/TerminationSignals.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CrossBuildSignalTest : public mainwindowtest::TGrownExampleFixture {
 protected:
  // A script that opens `project`, runs `body` and notes each answer in
  // `results` as "name answer" lines.
  static void WriteScript(const std::string& file, const std::string& results, const std::string& project,
                          const std::string& body) {
    std::ofstream script(file);
    script << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
           << "local function note(name, r) out:write(name, \" \", tostring(r), \"\\n\") out:flush() end\n"
           << "note(\"MaLoadProject\", orv.fireCommandString(\"MaLoadProject\", \"" << project << "\"))\n"
           << body << "out:write(\"done\\n\") out:close()\n";
  }
};

TEST_F(CrossBuildSignalTest, ASignalDuringABuildEndsItAtOnceAndTheNextBuildIsSound) {
  const std::string run = root + "run";
  fs::create_directories(run);
  const std::string home = root + "home", orvantaRoot = root + "orvanta";
  mainwindowtest::PrepareScriptRoot(orvantaRoot, ORV_ORVANTA_EXE);
  const std::string project = root + "proj/Big.dpk";
  ASSERT_NO_FATAL_FAILURE(GrowExample(project, 20261229));
  const std::string saved = mainwindowtest::ReadWhole(project);

  // The build, which each ending signal cuts short.
  const std::string results = run + "/first.txt";
  WriteScript(run + "/first.lua", results, project, "note(\"MaCompileApp\", orv.fireCommand(\"MaCompileApp\"))\n");
  // A signal of 0: the display the window is on goes away, its server ended
  // by `xSignal` (told its end, or killed outright).
  struct Ending {
    const char* name;
    int signal, xSignal;
  };
  const Ending endings[] = {{"SIGTERM", SIGTERM, 0},         {"SIGHUP", SIGHUP, 0},
                            {"SIGINT", SIGINT, 0},           {"SIGQUIT", SIGQUIT, 0},
                            {"the display lost", 0, SIGTERM}, {"the display killed", 0, SIGKILL}};
  for (const auto& [name, signal, xSignal] : endings) {
    SCOPED_TRACE(name);
    fs::remove(results);
    std::string display;
    const pid_t xServer = signal == 0 ? mainwindowtest::StartXServer(display) : 0;
    if (signal == 0 && xServer <= 0) {
      std::fprintf(stderr, "no X server to start (Xvfb): the display's row is left out\n");
      continue;
    }
    mainwindowtest::TStopAtEnd stopX{xServer};
    const pid_t program =
        signal == 0 ? mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, {"-S", run + "/first.lua"}, run, home,
                                                   orvantaRoot, run + "/first-out.txt",
                                                   {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display})
                    : mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, {"-g", "-S", run + "/first.lua"}, run, home,
                                                   orvantaRoot, run + "/first-out.txt");
    ASSERT_GT(program, 0);
    // The build's tools run in its folder, below the test's: its batch
    // runner or a compiler, not whatever else the start leaves working there
    // (a display cut before the build begins has no build to say was cut).
    const auto buildToolRunning = [&] {
      for (const pid_t pid : mainwindowtest::ProcessesWorkingUnder(root, program)) {
        const std::string comm = mainwindowtest::ReadWhole("/proc/" + std::to_string(pid) + "/comm");
        if (comm.rfind("orvcmd", 0) == 0 || comm.rfind("cc1", 0) == 0) return true;
      }
      return false;
    };
    const bool compiling = mainwindowtest::UntilOrExit(
        [&] { return buildToolRunning() || mainwindowtest::ReadWhole(results).find("MaCompileApp") != std::string::npos; },
        program, 600s);
    if (signal == 0 && !compiling &&
        mainwindowtest::ReadWhole(run + "/first-out.txt").find("could not connect to display") != std::string::npos) {
      // The machine's X server refused the program: nothing of ours to judge.
      std::fprintf(stderr, "the X server refused the program: the display's row is left out\n");
      continue;
    }
    ASSERT_TRUE(compiling) << mainwindowtest::ReadWhole(results) << mainwindowtest::ReadWhole(run + "/first-out.txt");
    EXPECT_EQ(mainwindowtest::ReadWhole(results).find("MaCompileApp"), std::string::npos)
        << "the build was over: " << mainwindowtest::ReadWhole(results)
        << mainwindowtest::ReadWhole(run + "/first-out.txt");
    EXPECT_TRUE(mainwindowtest::ReadWhole(project) == saved) << "the run wrote over the user's file";
    // The build's remaining compiles take far longer than this.
    kill(signal == 0 ? xServer : program, signal == 0 ? xSignal : signal);
    const int exit = mainwindowtest::AwaitExit(program, 5s);
    const std::string output = mainwindowtest::ReadWhole(run + "/first-out.txt");
    EXPECT_EQ(exit, signal == 0 ? kDisplayLostStatus : 0) << output;
    // Whoever ended it learns that the build was cut, whatever ended it.
    EXPECT_NE(output.find("The build was cancelled: the program is ending"), std::string::npos) << output;
    // Killed tools are gone a moment after the program.
    EXPECT_TRUE(mainwindowtest::UntilOrExit([&] { return mainwindowtest::ProcessesWorkingUnder(root).empty(); }, 0, 5s))
        << "a tool outlived the program";
    EXPECT_TRUE(mainwindowtest::ReadWhole(project) == saved) << "the signal wrote over the user's file";
    for (const auto& e : fs::directory_iterator(root + "proj"))
      EXPECT_NE(e.path().extension(), ".dbc") << "the cut build left an image: " << e.path();
    // Nothing of the build's own is left in the temporary folder.
    std::size_t left = 0;
    for (const auto& e : fs::directory_iterator(home + "/tmp")) left += e.path().filename().string().rfind("orv", 0) == 0;
    EXPECT_EQ(left, 0u) << "the cut build left its temporary folder";
  }

  // The next start builds the project to a whole image.
  const std::string second = run + "/second.txt";
  WriteScript(run + "/second.lua", second, project,
              "local built = orv.fireCommand(\"MaCompileApp\")\n"
              "note(\"MaCompileApp\", built)\n"
              "while built == -1 and orv.fireCommand(\"MaPrjValidate\") == -1 do sleep(200) end\n");
  const pid_t next = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, {"-g", "-S", run + "/second.lua"}, run, home,
                                                  orvantaRoot, run + "/second-out.txt");
  ASSERT_GT(next, 0);
  const bool built = mainwindowtest::AwaitScriptDone(second, next, 900s);
  EXPECT_EQ(mainwindowtest::StopWithin(next, 60s), 0);
  const std::string nextOutput = mainwindowtest::ReadWhole(run + "/second-out.txt");
  ASSERT_TRUE(built) << mainwindowtest::ReadWhole(second) << nextOutput;
  const std::map<std::string, int> got = mainwindowtest::ScriptResults(mainwindowtest::ReadWhole(second));
  EXPECT_EQ(got.count("MaLoadProject") ? got.at("MaLoadProject") : -9999, 0) << nextOutput;
  EXPECT_TRUE(got.count("MaCompileApp") && (got.at("MaCompileApp") == 0 || got.at("MaCompileApp") == -1))
      << nextOutput;

  fs::path codeFile;
  for (const auto& e : fs::directory_iterator(root + "proj"))
    if (e.path().extension() == ".dbc") codeFile = e.path();
  ASSERT_FALSE(codeFile.empty()) << nextOutput;
  int error = 0;
  std::unique_ptr<TCustomXItem> code = LoadDeviceCodeFile(codeFile.string(), FileClassTypes().HasFlag3(5), error);
  auto* image = dynamic_cast<TCustomDeviceCode*>(code.get());
  ASSERT_NE(image, nullptr) << error;
  EXPECT_GT(image->Header.blocks[0].block_len, 100u * 1024u);
  TStringList objects;
  objects.SetText(image->Header.blocks[0].OBJ_SYM_BLOCK);
  EXPECT_NE(static_cast<std::uint32_t>(FindSymbolAddress(&objects, "__RESOURCE_1")), 0xFFFFFFFFu);
}

}  // namespace
