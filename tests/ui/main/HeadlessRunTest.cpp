// The program started hidden, as a script user or a build server starts it:
// what it is given on its command line (in UTF-8, whatever letters the
// names hold) is what it opens and runs, a start that cannot do its job says
// why in one line and ends with 1, and a server it starts itself listens
// where the environment looks and ends with it.
#include "SpawnSupport.h"

#include "core/HeadlessEcho.h"
#include "core/MessageTexts.h"
#include "core/UserPath.h"
#include "sys/Encoding.h"
#include "sys/SysUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using mainwindowtest::AwaitExit;
using mainwindowtest::FileWith;
using mainwindowtest::ReadWhole;
using mainwindowtest::SpawnWithRoot;
using mainwindowtest::StopSpawned;
using mainwindowtest::TStopAtEnd;
using mainwindowtest::UntilOrExit;

constexpr auto kLimit = std::chrono::seconds(120);

// A message's English text as the hidden program writes it: one line, UTF-8.
std::string Told(MessageId id, const std::string& parameter = {}) {
  SetMessageLanguage(1);
  if (!parameter.empty()) SetMessageParam(0, Utf8ToAnsi(parameter));
  // A line never begins with a blank, whatever the message's text begins with.
  const std::string text = AnsiToUtf8(TrimLeft(OneLine(GetMessageText(id))));
  SetMessageLanguage(0);
  return text;
}

std::string TakeParameter(std::string text, const std::string& parameter) {
  const std::size_t at = text.find("@0@");
  if (at != std::string::npos) text.replace(at, 3, parameter);
  return text;
}

// The refusal of a command-line argument the texts cannot hold, naming it as typed.
std::string ToldUnheldArgument(const std::string& argument) {
  SetMessageLanguage(1);
  const std::string text =
      AnsiToUtf8(OneLine(MessageTextWith(kUnheldLetters, UnheldLettersParams(TTextRoad::Argument, "@0@"))));
  SetMessageLanguage(0);
  return TakeParameter(text, argument);
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class HeadlessRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/orv-hidden-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    ASSERT_NE(made, nullptr) << pattern;
    root = std::string(made) + "/";
    orvantaRoot = root + "orvanta";
    // Names in the user's letters, which the program's own texts hold too.
    folder = root + "Usina a\xc3\xa7\xc3\xa3o/";
    fs::create_directories(folder);
    plant = folder + "Usina a\xc3\xa7\xc3\xa3o.dpk";
    fs::copy_file(ORV_EXAMPLE_PROJECT, plant);
  }
  void TearDown() override { fs::remove_all(root); }

  // Hidden in the project's folder; stdout to `name`.out, stderr to `name`.err.
  pid_t Start(const std::vector<std::string>& args, const std::string& name, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> all{"-g"};
    all.insert(all.end(), args.begin(), args.end());
    return SpawnWithRoot(ORV_ORVANTA_EXE, all, root, orvantaRoot, root + name + ".out", extra, root + name + ".err");
  }
  std::string Out(const std::string& name) { return ReadWhole(root + name + ".out"); }
  std::string Err(const std::string& name) { return ReadWhole(root + name + ".err"); }
  // A script that opens the plant, keeps its server up and connects, each
  // answer a line in `results` and "done" after them; `more` runs after
  // the results are closed.
  std::string ConnectScript(const std::string& results, const std::string& more = "") {
    const std::string script = root + "connect.lua";
    std::ofstream(script) << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
                          << "out:write(\"MaLoadProject \", orv.fireCommandString(\"MaLoadProject\", \"" << plant
                          << "\"), \"\\n\")\n"
                          << "out:write(\"MaEnvCommAlways \", orv.fireCommandString(\"MaEnvCommAlways\", \"1\"), \"\\n\")\n"
                          << "out:write(\"MaConnect \", orv.fireCommand(\"MaConnect\"), \"\\n\")\n"
                          << "out:write(\"done\\n\") out:close()\n"
                          << more;
    return script;
  }

  std::string root, orvantaRoot, folder, plant;
};

TEST_F(HeadlessRunTest, AStartThatCannotDoItsJobSaysWhyInOneLineAndEndsWith1) {
  const std::string missing = folder + "n\xc3\xa3o.lua";
  const std::string failing = folder + "falha.lua";
  std::ofstream(failing) << "error(\"no such device\")\n";
  const std::string foreign = root + "\xe6\x97\xa5.lua";
  std::ofstream(foreign) << "\n";
  const std::string gone = folder + "n\xc3\xa3o.dpk";
  // A temporary folder whose disk fills up as the working folder is made.
  const std::string temp = root + "tmp/", refusal = root + "refusal";
  fs::create_directories(temp);
  std::ofstream(refusal) << ENOSPC << ":" << temp << "TAD\n";
  struct Case {
    std::vector<std::string> Args;
    std::string Line;
    std::vector<std::string> Env = {};
  };
  const Case cases[] = {
      {{"-S", missing}, Told(15524, missing)},
      {{"-S", failing}, "no such device"},
      // Shown as given: Windows-1252 has none of its characters.
      {{"-S", foreign}, ToldUnheldArgument(foreign)},
      {{gone}, Told(40300)},
      {{"-X", "MaLoadProject:" + gone + ";MaCloseApp;"}, Told(15202, gone)},
      // A misspelt command is refused by name before anything runs.
      {{"-X", "MaLoadProject:" + plant + ";MaCompilApp;MaCloseApp;"}, Told(40304) + ". \"MaCompilApp\""},
      {{"-X", "MaLoadProject:" + plant + ";MaCloseApp;"},
       "/working-folder.mark: " + Told(39201),
       {"TMPDIR=" + temp, "ORV_TEST_WRITE_FAILURE=" + refusal}},
  };
  int run = 0;
  for (const Case& c : cases) {
    const std::string name = "run" + std::to_string(run++);
    SCOPED_TRACE(c.Args.back());
    const pid_t pid = Start(c.Args, name, c.Env);
    ASSERT_GT(pid, 0);
    // By itself: nobody is there to end it.
    EXPECT_EQ(AwaitExit(pid, kLimit), 1) << Err(name);
    EXPECT_EQ(Count(Err(name), c.Line), 1u) << Err(name);
    EXPECT_EQ(Out(name), "");
  }
}

TEST_F(HeadlessRunTest, AProjectNamedOnTheCommandLineOpensAndTheStartSaysWhichAndWhy) {
  const pid_t pid = Start({plant}, "named");
  ASSERT_GT(pid, 0);
  TStopAtEnd stop{pid};
  const std::string line = Told(39362, plant);
  const bool told = UntilOrExit([&] { return Err("named").find(line) != std::string::npos; }, pid, kLimit);
  stop.pid = 0;
  EXPECT_EQ(StopSpawned(pid), 0);
  EXPECT_TRUE(told) << Err("named");
  // Closed as it was opened: the marker of an open project is gone.
  EXPECT_FALSE(fs::exists(folder + "Usina a\xc3\xa7\xc3\xa3o.tmp"));
}

// A run that ended without closing the project (kill -9) leaves its marker
// beside it. What it left is the file's copy: the next start opens the
// project, says nothing of it, and takes the marker. Once the file was
// written since by someone else, the copy is another version: hidden,
// nobody can weigh it, so the next start opens nothing, says in one line
// how to go on (naming project and marker) and ends, the file and the
// marker as they were.
TEST_F(HeadlessRunTest, AStartAfterACrashAsksAsFileOpenDoesAndTakesItsDefault) {
  const std::string marker = folder + "Usina a\xc3\xa7\xc3\xa3o.tmp";
  const auto crash = [&](const std::string& name) {
    const pid_t pid = Start({plant}, name);
    ASSERT_GT(pid, 0);
    const bool opened = UntilOrExit([&] { return Err(name).find(Told(39362, plant)) != std::string::npos; }, pid, kLimit);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(opened) << Err(name);
    ASSERT_TRUE(fs::exists(marker));
  };
  crash("crashed");
  pid_t pid = Start({plant}, "again");
  ASSERT_GT(pid, 0);
  const bool reopened = UntilOrExit([&] { return Err("again").find(Told(39362, plant)) != std::string::npos; }, pid, kLimit);
  EXPECT_EQ(StopSpawned(pid), 0);
  ASSERT_TRUE(reopened) << Err("again");
  EXPECT_EQ(Err("again").find("was left by a run that has ended"), std::string::npos) << Err("again");
  EXPECT_FALSE(fs::exists(marker)) << "the crash's marker outlived the next run's close";

  crash("crashed again");
  std::ofstream(plant, std::ios::binary | std::ios::app) << " ";
  const std::string before = ReadWhole(plant);

  pid = Start({plant}, "next");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(AwaitExit(pid, kLimit), 1) << Err("next");
  const std::string err = Err("next");
  EXPECT_EQ(Count(err, "was not opened: its marker " + marker + " was left by a run that has ended"), 1u) << err;
  EXPECT_EQ(Count(err, Told(35015)), 0u) << err;
  EXPECT_EQ(err.find(Told(39362, plant)), std::string::npos) << err;
  EXPECT_EQ(ReadWhole(plant), before);
  EXPECT_TRUE(fs::exists(marker));
}

// The server the program starts by itself: on the port the environment looks
// at (-p), answering searches where they ask, saying nothing on the
// program's standard output (a script's), and gone once the program is.
TEST_F(HeadlessRunTest, AServerTheProgramStartsListensWhereTheEnvironmentLooksAndEndsWithIt) {
  const pid_t registering = SpawnWithRoot(ORV_COMMSERVER_EXE, {"--register", "TEST"}, root, orvantaRoot, root + "register.txt");
  ASSERT_EQ(AwaitExit(registering, kLimit), 0) << ReadWhole(root + "register.txt");
  // First laid out pointing at a port nobody listens on.
  ASSERT_EQ(mainwindowtest::LayOutEnvironmentFor(root, orvantaRoot, 1), "");
  const mainwindowtest::TLoopbackPort portHeld;
  const int port = portHeld.port;
  const mainwindowtest::TLoopbackPort searchHeld(SOCK_DGRAM);
  const int search = searchHeld.port;
  ASSERT_FALSE(mainwindowtest::Accepts(port));
  const std::string results = root + "results.txt";
  // The program ends with its script: held until the test has looked.
  const std::string script = ConnectScript(results, "io.stdout:write(\"script output\\n\") io.stdout:flush()\n"
                                                    "while not io.open(\"" + root + "go\") do sleep(20) end\n");
  const pid_t pid = Start({"-p", std::to_string(port), "-S", script}, "server",
                          {"ORVANTA_SEARCH_TARGET=127.0.0.1:" + std::to_string(search)});
  ASSERT_GT(pid, 0);
  TStopAtEnd stop{pid};
  const bool ran = mainwindowtest::AwaitScriptDone(results, pid, kLimit);
  const bool listening = mainwindowtest::Accepts(port);
  const bool answering = Err("server").find("udp-port " + std::to_string(search) + "\n") != std::string::npos;
  std::ofstream(root + "go");
  stop.pid = 0;
  EXPECT_EQ(AwaitExit(pid, kLimit), 0) << Err("server");
  ASSERT_TRUE(ran) << Err("server");
  EXPECT_EQ(mainwindowtest::ScriptResults(ReadWhole(results)),
            (std::map<std::string, int>{{"MaLoadProject", 0}, {"MaEnvCommAlways", 0}, {"MaConnect", 0}}))
      << Err("server");
  EXPECT_TRUE(listening);
  EXPECT_TRUE(answering) << Err("server");
  EXPECT_EQ(Out("server"), "script output\n");
  // Its end follows the program's: waited for, bounded.
  EXPECT_TRUE(UntilOrExit([&] { return !mainwindowtest::Accepts(port); }, 0, kLimit));
}

// An environment that was never started, as on a fresh account: the port
// switch points the server list the start lays out (it was refused with "No
// servers base registered"), and with no server registered and none
// answering, the run says the one command that registers the server beside
// the program. Run as said, the same start connects through the server the
// program then starts itself.
TEST_F(HeadlessRunTest, AFreshEnvironmentTakesThePortSwitchAndSaysHowToRegisterItsServer) {
  const mainwindowtest::TLoopbackPort portHeld;
  const int port = portHeld.port;
  const mainwindowtest::TLoopbackPort searchHeld(SOCK_DGRAM);
  const int search = searchHeld.port;
  const std::string results = root + "results.txt";
  const std::string script = ConnectScript(results);
  const std::vector<std::string> args{"-p", std::to_string(port), "-S", script};
  const std::vector<std::string> env{"ORVANTA_SEARCH_TARGET=127.0.0.1:" + std::to_string(search)};
  ASSERT_FALSE(fs::exists(orvantaRoot));
  pid_t pid = Start(args, "fresh", env);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(AwaitExit(pid, kLimit), 0) << Err("fresh");
  EXPECT_EQ(mainwindowtest::ScriptResults(ReadWhole(results)),
            (std::map<std::string, int>{{"MaLoadProject", 0}, {"MaEnvCommAlways", 0}, {"MaConnect", 39171}}))
      << Err("fresh");
  const std::string err = Err("fresh");
  const std::string told = Told(39900, "\x01");
  const std::string before = told.substr(0, told.find('\x01')), after = told.substr(told.find('\x01') + 1);
  ASSERT_EQ(Count(err, before), 1u) << err;
  const std::size_t from = err.find(before) + before.size();
  const std::string command = err.substr(from, err.find(after, from) - from);
  EXPECT_NE(command.find("orv-commserver"), std::string::npos) << command;
  EXPECT_NE(command.find(" --register "), std::string::npos) << command;
  // As the user pastes it, in the same environment.
  const pid_t registering = SpawnWithRoot("/bin/sh", {"-c", command}, root, orvantaRoot, root + "register.txt");
  ASSERT_EQ(AwaitExit(registering, kLimit), 0) << ReadWhole(root + "register.txt");
  fs::remove(results);
  pid = Start(args, "registered", env);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(AwaitExit(pid, kLimit), 0) << Err("registered");
  EXPECT_EQ(mainwindowtest::ScriptResults(ReadWhole(results)),
            (std::map<std::string, int>{{"MaLoadProject", 0}, {"MaEnvCommAlways", 0}, {"MaConnect", 0}}))
      << Err("registered");
  EXPECT_EQ(Count(Err("registered"), before), 0u) << Err("registered");
  // The server it started ends with it: waited for, bounded.
  EXPECT_TRUE(UntilOrExit([&] { return !mainwindowtest::Accepts(port); }, 0, kLimit));
}

}  // namespace
