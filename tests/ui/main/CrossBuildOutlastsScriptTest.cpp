// A build that outlasts a script's time-out for it, as a user meets it on a
// busy machine: while the build works the script waits on, past its 30 s,
// and hears the build's own answer, not -1; its next command runs after
// the build. The program ends within seconds of SIGTERM whatever the build
// was doing. The program runs hidden, as its own process,
// from a folder of its own whose compiler holds the library's compile until
// the test lets it go, and whose linker script leaves 1 KiB for the code, so
// the build that goes on ends in the linker's refusal: its console is the
// user's view of what did not fit.
#include "MainWindowSupport.h"
#include "SpawnSupport.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CrossBuildOutlastsScriptTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  // The staged program in a folder of the test's own, under the same five
  // folder names (which name its data folders): every file a link to the
  // staged one, but the program (a hard link, or a copy, so that it finds its
  // folder here), a compiler that holds the library's compile until `gate`
  // exists (two minutes at most) and a linker script with 1 KiB of code room.
  std::string MakeProgramFolder(const std::string& gate) {
    const fs::path staged = fs::path(ORV_ORVANTA_EXE).parent_path();
    fs::path folder = root + "install";
    std::vector<fs::path> names;
    for (fs::path at = staged; names.size() < 5; at = at.parent_path()) names.insert(names.begin(), at.filename());
    for (const fs::path& name : names) folder /= name;
    fs::create_directories(folder / "ARM_GCC/BIN");
    for (const auto& e : fs::directory_iterator(staged)) {
      const std::string name = e.path().filename().string();
      if (name == "ARM_GCC" || name == "orvsim.ld") continue;
      if (name == "orvanta") {
        std::error_code ec;
        fs::create_hard_link(e.path(), folder / name, ec);
        if (ec) fs::copy_file(e.path(), folder / name);
        continue;
      }
      fs::create_symlink(e.path(), folder / name);
    }
    const fs::path tools = staged / "ARM_GCC/BIN";
    fs::create_symlink(fs::read_symlink(tools / "arm-none-eabi-ld.exe"), folder / "ARM_GCC/BIN/arm-none-eabi-ld.exe");
    const fs::path compiler = folder / "ARM_GCC/BIN/arm-none-eabi-gcc.exe";
    std::ofstream(compiler) << "#!/bin/sh\n"
                            << "case \"$*\" in *orvanta_lib.c*)\n"
                            << "  n=0; while [ ! -e '" << gate << "' ] && [ $n -lt 1200 ]; do\n"
                            << "    sleep 0.1; n=$((n+1))\n"
                            << "  done;;\n"
                            << "esac\n"
                            << "exec '" << fs::read_symlink(tools / "arm-none-eabi-gcc.exe").string() << "' \"$@\"\n";
    fs::permissions(compiler, fs::perms::owner_all);
    const std::string script = mainwindowtest::ReadWhole((staged / "orvsim.ld").string());
    const std::string rom = "LENGTH = /*@ROM_SIZE@*/";
    const std::size_t at = script.find(rom);
    EXPECT_NE(at, std::string::npos);
    std::string small = script;
    if (at != std::string::npos) small.replace(at, rom.size(), "LENGTH = 0x400 /* /*@ROM_SIZE@*/ */");
    std::ofstream(folder / "orvsim.ld") << small;
    return (folder / "orvanta").string();
  }
};

TEST_F(CrossBuildOutlastsScriptTest, TheScriptWaitsPastItsTimeOutForABuildThatWorks) {
  const std::string run = root + "run";
  fs::create_directories(run);
  const std::string orvantaRoot = root + "orvanta";
  mainwindowtest::PrepareScriptRoot(orvantaRoot, ORV_ORVANTA_EXE);
  // Nobody listens where the environment's server is: a device command meets a dead link.
  const mainwindowtest::TRefusingLoopbackPort nobody;
  ASSERT_GT(nobody.port, 0);
  ASSERT_EQ(mainwindowtest::LayOutEnvironmentFor(run, orvantaRoot, nobody.port), "");
  const std::string gate = run + "/gate";
  const std::string program = MakeProgramFolder(gate);
  fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", root + "proj/Plant.dpk");

  struct Case {
    const char* what;
    const char* next;  // the script's command after the build's answer
    bool release;      // the compile is let go once the script's time-out has passed
    bool signal;       // SIGTERM then instead
    // The script's answers after the build's (none: it never got them).
    std::map<std::string, int> answers;
    // What the console says, and how often.
    std::vector<std::pair<std::string, std::size_t>> lines;
  };
  const std::vector<Case> cases = {
      {"the script waits for the build's end", "MaPrjValidate", true, false,
       {{"MaCompileApp", 35135}, {"MaPrjValidate", 0}, {"MaActiveCtrl", 39171}},
       {{"Error: APP.elf section `.text' will not fit in region `ROM'", 1},
        {"Error: region `ROM' overflowed by ", 1},
        {"External application returns fail", 1},
        {"Compile process fail codes registred in error manager", 1},
        {"The build was cancelled", 0},
        {"Falha n\xC3\xA3o espec\xC3\xAD" "fica", 0},
        // A device command meets the dead link before it asks anything.
        {"could not be reached", 1},
        {"will be activated", 0},
        // A Lua error names the script's file and its line.
        {run + "/build.lua:12: attempt to call a nil value", 1}}},
      {"SIGTERM while the script waits for the build", "MaPrjValidate", false, true, {},
       {{"will not fit", 0}, {"Falha n\xC3\xA3o espec\xC3\xAD" "fica", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(gate);
    const std::string results = run + "/results.txt";
    fs::remove(results);
    {
      std::ofstream script(run + "/build.lua");
      script << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
             << "local function note(name, r) out:write(name, \" \", tostring(r), \"\\n\") out:flush() end\n"
             // Through the environment's server, not the example's own (the
             // default address); on the same line, so that the error's line
             // number below stays where the case expects it.
             << "note(\"MaLoadProject\", orv.fireCommandString(\"MaLoadProject\", \"" << root << "proj/Plant.dpk\")) "
             << "orv.fireCommandString(\"MaEnvCommAlways\", \"1\")\n"
             << "note(\"MaCompileApp\", orv.fireCommand(\"MaCompileApp\"))\n"
             << "note(\"" << c.next << "\", orv.fireCommand(\"" << c.next << "\"))\n"
             << "note(\"MaActiveCtrl\", orv.fireCommand(\"MaActiveCtrl\"))\n"
             << "out:write(\"done\\n\") out:close()\n"
             << "\n\n\n"
             << "local missing = nil\n"
             << "missing()\n";
    }
    // A home of its own each: nothing of an earlier run's compile is kept.
    const std::string home = root + "home-" + std::to_string(&c - cases.data());
    const std::string output = run + "/out.txt";
    const pid_t pid =
        mainwindowtest::SpawnPrivate(program, {"-g", "-S", run + "/build.lua"}, run, home, orvantaRoot, output);
    ASSERT_GT(pid, 0);
    mainwindowtest::TStopAtEnd stop{pid};
    // The build under way (the project loaded), then the script's 30 s and
    // a margin: it is still waiting, without an answer.
    ASSERT_TRUE(mainwindowtest::UntilOrExit(
        [&] { return mainwindowtest::ReadWhole(results).find("MaLoadProject 0") != std::string::npos; }, pid, 120s))
        << mainwindowtest::ReadWhole(results) << mainwindowtest::ReadWhole(output);
    const auto outlast = std::chrono::steady_clock::now() + 35s;
    mainwindowtest::UntilOrExit([&] { return std::chrono::steady_clock::now() >= outlast; }, pid, 60s);
    ASSERT_EQ(mainwindowtest::ReadWhole(results).find("MaCompileApp"), std::string::npos)
        << "the script stopped waiting for a build that works: " << mainwindowtest::ReadWhole(results);
    if (c.release) std::ofstream(gate) << "go\n";
    if (!c.signal) {
      ASSERT_TRUE(mainwindowtest::AwaitScriptDone(results, pid, 120s))
          << mainwindowtest::ReadWhole(results) << mainwindowtest::ReadWhole(output);
      const std::map<std::string, int> got = mainwindowtest::ScriptResults(mainwindowtest::ReadWhole(results));
      for (const auto& [name, answer] : c.answers)
        EXPECT_EQ(got.count(name) ? got.at(name) : -9999, answer) << name << "\n" << mainwindowtest::ReadWhole(output);
      // The script's own end: its error comes after "done".
      EXPECT_TRUE(mainwindowtest::UntilOrExit(
          [&] { return mainwindowtest::ReadWhole(output).find("attempt to call") != std::string::npos; }, pid, 30s));
    }
    // A hidden run whose script stops with an error ends by itself, with 1;
    // SIGTERM ends one within seconds, whatever its build still had to do.
    const int exit = c.signal ? mainwindowtest::StopWithin(pid, 10s) : mainwindowtest::AwaitExit(pid, 10s);
    stop.pid = 0;
    const std::string text = mainwindowtest::ReadWhole(output);
    EXPECT_EQ(exit, c.signal ? 0 : 1) << text;
    EXPECT_TRUE(mainwindowtest::ProcessesWorkingUnder(home).empty()) << "a tool outlived the program";
    for (const auto& [line, times] : c.lines)
      EXPECT_EQ(mainwindowtest::Occurrences(text, line), times) << line << "\n" << text;
    if (c.release) {
      std::smatch by;
      ASSERT_TRUE(std::regex_search(text, by, std::regex("region `ROM' overflowed by ([0-9]+) bytes"))) << text;
      EXPECT_GT(std::stoi(by[1].str()), 0);
    }
  }
}

}  // namespace
