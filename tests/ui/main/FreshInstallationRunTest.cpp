// A fresh installation: ORVANTA_ROOT names a folder that does not exist yet,
// as on a user's first run. The program and the communication server make
// every folder they write into on first use, and say what went wrong when
// there is nothing to do.
#include "MainWindowSupport.h"
#include "SpawnSupport.h"

#include "sys/Encoding.h"

#include <chrono>

namespace {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;
using mainwindowtest::SpawnPrivate;
using mainwindowtest::StopWithin;
using mainwindowtest::UntilOrExit;

constexpr auto kFreshStartLimit = std::chrono::seconds(120);
constexpr auto kFreshEndLimit = std::chrono::seconds(30);

class FreshInstallationRunTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    fs::create_directories(root + "run");
  }
  // Each run in a home of its own with a root that is not there yet.
  pid_t Start(const std::string& program, const std::vector<std::string>& args, const std::string& name) {
    return SpawnPrivate(program, args, root + "run", root + name + "-home", root + name + "-root/none",
                        root + "run/" + name + ".txt");
  }
  std::string Output(const std::string& name) { return FileBytes(root + "run/" + name + ".txt"); }
};

TEST_F(FreshInstallationRunTest, AStartScriptRuns) {
  const std::string results = root + "run/results.txt";
  std::ofstream(root + "run/first.lua") << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
                                        << "out:write(\"done\\n\") out:close()\n";
  const pid_t pid = Start(ORV_ORVANTA_EXE, {"-g", "-S", root + "run/first.lua"}, "script");
  ASSERT_GT(pid, 0);
  const bool ran = mainwindowtest::AwaitScriptDone(results, pid, kFreshStartLimit);
  EXPECT_EQ(StopWithin(pid, kFreshEndLimit), 0);
  EXPECT_TRUE(ran) << Output("script");
}

// The logs a run leaves (the program's and the script's) are UTF-8 with LF
// line ends, as every text that leaves the program is: the program's
// Portuguese notice reads as UTF-8 there.
TEST_F(FreshInstallationRunTest, TheLogsAreUtf8WithLineFeeds) {
  const std::string results = root + "run/logged.txt";
  std::ofstream(root + "run/logged.lua") << "log(\"a script line\", 1)\n"
                                         << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
                                         << "out:write(\"done\\n\") out:close()\n";
  const pid_t pid = Start(ORV_ORVANTA_EXE, {"-g", "-S", root + "run/logged.lua"}, "logged");
  ASSERT_GT(pid, 0);
  const bool ran = mainwindowtest::AwaitScriptDone(results, pid, kFreshStartLimit);
  EXPECT_EQ(StopWithin(pid, kFreshEndLimit), 0);
  ASSERT_TRUE(ran) << Output("logged");
  std::string program, script;
  for (const auto& e : fs::recursive_directory_iterator(root + "logged-root"))
    if (e.path().filename() == "Orvanta.log") program = FileBytes(e.path().string());
    else if (e.path().filename() == "Lua.log") script = FileBytes(e.path().string());
  EXPECT_NE(program.find("Esta vers\xC3\xA3o do programa"), std::string::npos) << program;
  EXPECT_NE(script.find("a script line\n"), std::string::npos) << script;
  for (const std::string* log : {&program, &script}) {
    EXPECT_EQ(log->find('\r'), std::string::npos) << *log;
    EXPECT_TRUE(IsWellFormedUtf8(log->data(), log->size())) << *log;
  }
}

// Packing the script library names the folder its sources go into, which is
// there now, rather than saying that the application data folder is missing.
TEST_F(FreshInstallationRunTest, PackingTheScriptLibraryNamesTheFolderOfItsSources) {
  const pid_t pid = Start(ORV_ORVANTA_EXE, {"-g", "-X", "MaPackScriptLib"}, "pack");
  ASSERT_GT(pid, 0);
  const std::string told = "No script library files in ";
  const bool reported =
      UntilOrExit([&] { return Output("pack").find("put the library's .lua files there") != std::string::npos; }, pid,
                  kFreshStartLimit);
  // The command failed, and a hidden start has nothing else to do: it ends by itself, with 1.
  EXPECT_EQ(mainwindowtest::AwaitExit(pid, kFreshEndLimit), 1);
  const std::string output = Output("pack");
  ASSERT_TRUE(reported) << output;
  EXPECT_EQ(output.find("Application data folder not found"), std::string::npos) << output;
  const std::size_t at = output.find(told);
  ASSERT_NE(at, std::string::npos) << output;
  const std::string folder = output.substr(at + told.size(), output.find(';', at) - at - told.size());
  EXPECT_TRUE(fs::is_directory(folder)) << folder;
  EXPECT_EQ(fs::path(folder).filename(), "scripts_lib");
}

TEST_F(FreshInstallationRunTest, TheServerStartsAndHoldsItsPresence) {
  const pid_t pid = Start(ORV_COMMSERVER_EXE, {"--port", "0", "--udp-port", "0"}, "server");
  ASSERT_GT(pid, 0);
  const bool listening =
      UntilOrExit([&] { return Output("server").find("udp-port ") != std::string::npos; }, pid, kFreshStartLimit);
  const bool present = fs::exists(root + "server-root/none/run/TZEL_RTW.presence");
  EXPECT_EQ(StopWithin(pid, kFreshEndLimit), 0);
  EXPECT_TRUE(listening) << Output("server");
  EXPECT_TRUE(present) << Output("server");
}

// Two programs started at once on an environment nobody started before (two
// CI jobs, a double click) both lay it out: each seeds the device library,
// the firmware images and the libraries as if alone, and neither fails on a
// file the other made first. Twenty rounds, each on a fresh environment.
TEST_F(FreshInstallationRunTest, TwoProgramsStartedTogetherBothStart) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string home = root + "race" + std::to_string(round) + "-home";
    const std::string orvantaRoot = root + "race" + std::to_string(round) + "-root";
    pid_t pids[2] = {-1, -1};
    std::string results[2], outputs[2];
    for (int i = 0; i < 2; ++i) {
      const std::string name = "race" + std::to_string(round) + "-" + std::to_string(i);
      results[i] = root + "run/" + name + ".results";
      outputs[i] = root + "run/" + name + ".txt";
      std::ofstream(root + "run/" + name + ".lua")
          << "local out = assert(io.open(\"" << results[i] << "\", \"w\"))\n"
          << "out:write(\"done\\n\") out:close()\n";
    }
    for (int i = 0; i < 2; ++i)
      pids[i] = SpawnPrivate(ORV_ORVANTA_EXE, {"-g", "-S", root + "run/race" + std::to_string(round) + "-" +
                                                                 std::to_string(i) + ".lua"},
                             root + "run", home, orvantaRoot, outputs[i]);
    mainwindowtest::TStopAtEnd stops[2] = {{pids[0]}, {pids[1]}};
    ASSERT_GT(pids[0], 0);
    ASSERT_GT(pids[1], 0);
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(mainwindowtest::AwaitScriptDone(results[i], pids[i], kFreshStartLimit)) << FileBytes(outputs[i]);
      EXPECT_EQ(FileBytes(outputs[i]).find("Write file fail"), std::string::npos) << FileBytes(outputs[i]);
      EXPECT_EQ(FileBytes(outputs[i]).find("Fail to write"), std::string::npos) << FileBytes(outputs[i]);
    }
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(StopWithin(pids[i], kFreshEndLimit), 0) << FileBytes(outputs[i]);
      stops[i].pid = 0;
    }
    // No temporary name is left beside the seeded files.
    for (const auto& e : fs::recursive_directory_iterator(orvantaRoot)) {
      const std::string name = e.path().filename().string();
      EXPECT_FALSE(name.size() > 4 && (name.compare(name.size() - 4, 4, ".tmp") == 0 || name.back() == '~'))
          << e.path();
    }
    if (HasFailure()) break;
  }
}

// A damaged application profile is no reason to stop: a hidden start takes
// the question's default, sets the file aside beside the new one and goes
// on, and a project opens as before. Both texts name the file.
TEST_F(FreshInstallationRunTest, ADamagedProfileIsSetAsideAndAHiddenStartGoesOn) {
  const std::string home = root + "profile-home", orvantaRoot = root + "profile-root";
  const std::string results = root + "run/profile.results", output = root + "run/profile.txt";
  const std::string project = root + "run/Plant.dpk";
  fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", project);
  std::ofstream(root + "run/profile.lua") << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
                                          << "out:write(\"MaLoadProject \", tostring(orv.fireCommandString("
                                          << "\"MaLoadProject\", \"" << project << "\")), \"\\n\")\n"
                                          << "out:write(\"done\\n\") out:close()\n";
  const auto run = [&] {
    fs::remove(results);
    const pid_t pid = SpawnPrivate(ORV_ORVANTA_EXE, {"-g", "-S", root + "run/profile.lua"}, root + "run", home,
                                   orvantaRoot, output);
    if (pid <= 0) return false;
    const bool done = mainwindowtest::AwaitScriptDone(results, pid, kFreshStartLimit);
    return StopWithin(pid, kFreshEndLimit) == 0 && done;
  };
  ASSERT_TRUE(run()) << FileBytes(output);
  std::string profile;
  for (const auto& e : fs::recursive_directory_iterator(orvantaRoot))
    if (e.path().filename() == "Orvanta.apf") profile = e.path().string();
  ASSERT_FALSE(profile.empty());
  std::ofstream(profile, std::ios::binary | std::ios::trunc) << "<damaged";

  ASSERT_TRUE(run()) << FileBytes(output);
  const std::string text = FileBytes(output);
  EXPECT_NE(FileBytes(results).find("MaLoadProject 0\n"), std::string::npos) << FileBytes(results) << text;
  EXPECT_NE(text.find("A failure was detected in the environment context file " + profile +
                      " that keeps the application from going on. Make a new context file? (the damaged one is "
                      "kept beside it) -> Yes"),
            std::string::npos)
      << text;
  const std::string told = "The environment context file " + profile + " was damaged: it was kept as ";
  const std::size_t at = text.find(told);
  ASSERT_NE(at, std::string::npos) << text;
  const std::string kept = text.substr(at + told.size(), text.find(" and a new", at) - at - told.size());
  EXPECT_EQ(kept.rfind(profile + ".damaged-", 0), 0u) << kept;
  EXPECT_EQ(FileBytes(kept), "<damaged");
  EXPECT_NE(FileBytes(profile).find("<?xml"), std::string::npos);
}

}  // namespace
