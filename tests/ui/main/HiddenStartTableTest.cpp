// Hidden starts (-g) in the environments a desktop terminal, a CI job and a
// container give them: whatever DISPLAY and WAYLAND_DISPLAY say and however
// many server installations are registered, each ends by itself with its
// documented status and a line that names what happened, and nothing waits
// for a window, a box or a form nobody sees. Every command of the command
// table given alone to a hidden start ends the same way, and none of them
// reaches a form.
#include "FileTestSupport.h"
#include "support/Facilities.h"
#include "sys/AsOrdinaryUser.h"
#include "MainWindowSupport.h"
#include "SpawnSupport.h"

#include "comm/link/RtwServices.h"
#include "core/AppCommandTable.h"
#include "core/InstallKeys.h"
#include "core/MessageTexts.h"
#include "core/UserPath.h"
#include "LuaChunkSupport.h"
#include "lua/LuaApi.h"
#include "project/AppProfile.h"
#include "sys/Encoding.h"
#include "vcl/StdCtrls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using mainwindowtest::AwaitExit;
using mainwindowtest::ReadWhole;
using mainwindowtest::SpawnPrivate;
using mainwindowtest::TStopAtEnd;

// A bound against hangs, far beyond what a start takes (a second or less).
constexpr auto kHiddenLimit = std::chrono::seconds(60);

// A message's text as the hidden program writes it, one line in UTF-8: in
// English (language 1), or Portuguese (0).
std::string hs_Told(MessageId id, const std::vector<AnsiString>& params = {}, int language = 1) {
  SetMessageLanguage(language);
  const std::string text = AnsiToUtf8(MessageTextWith(id, params));
  SetMessageLanguage(0);
  return text;
}

// The longest part of a message's English text that no parameter fills in.
std::string hs_FixedPart(MessageId id) {
  const std::string text = hs_Told(id, {"\x01", "\x01", "\x01", "\x01"});
  std::string longest, part;
  for (char c : text + '\x01') {
    if (c != '\x01') {
      part += c;
      continue;
    }
    if (part.size() > longest.size()) longest = part;
    part.clear();
  }
  return longest;
}

bool hs_Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What follows `part` in `text` up to the end of its line; empty when `part` is absent.
std::string hs_LineAfter(const std::string& text, const std::string& part) {
  const std::size_t at = text.find(part);
  if (at == std::string::npos) return {};
  const std::size_t from = at + part.size();
  return text.substr(from, text.find('\n', from) - from);
}

// A server installation as the registry names it: a script in front of the
// server program that says which installation was started.
void hs_WriteInstallation(const std::string& script, const std::string& name) {
  std::ofstream(script) << "#!/bin/sh\necho \"installation " << name << "\" >&2\nexec "
                        << orvtest::ShellWord(ORV_COMMSERVER_EXE) << " \"$@\"\n";
  fs::permissions(script, fs::perms::owner_all);
}

void hs_WriteRegistry(const std::string& orvantaRoot, const std::vector<std::pair<std::string, std::string>>& keys) {
  fs::create_directories(orvantaRoot + "/registry");
  std::ofstream hive(orvantaRoot + "/registry/HKEY_LOCAL_MACHINE.reg");
  hive << "; Orvanta registry hive HKEY_LOCAL_MACHINE\n";
  for (const auto& [installation, path] : keys)
    hive << "\n[Software\\Pendrel\\ZelServer\\1.0\\" << installation << "\\RTW]\n\"Path\"=\"" << path
         << "\"\n\"User\"=\"all\"\n";
}

class HiddenStartTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xServer = mainwindowtest::StartXServer(display); }
  static void TearDownTestSuite() {
    if (xServer > 0) mainwindowtest::StopSpawned(xServer);
    xServer = -1;
  }

  void SetUp() override {
    if (xServer <= 0) GTEST_SKIP() << "no X server to start (Xvfb)";
    std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/orv-hidden-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
    root = pattern + "/";
  }
  void TearDown() override {
    if (!root.empty()) fs::remove_all(root);
  }

  enum Screen { LiveX, NoDisplay, WaylandAlone };
  static std::vector<std::string> ScreenOf(Screen screen) {
    // The session's own platform choice, as a desktop gives it.
    switch (screen) {
      case LiveX: return {"QT_QPA_PLATFORM=", "DISPLAY=" + display};
      case WaylandAlone: return {"QT_QPA_PLATFORM=", "WAYLAND_DISPLAY=wayland-orvanta-test"};
      default: return {"QT_QPA_PLATFORM="};
    }
  }

  // A script `name` in `run`, whose environment points at the server on
  // `port`, that opens a copy of the example, takes the environment's server
  // for it and then runs `rest`. Its path, or empty when no environment was
  // laid out.
  static std::string ScriptOnTheExample(const std::string& run, const std::string& orvantaRoot, int port,
                                        const std::string& name, const std::string& rest) {
    fs::create_directories(run);
    mainwindowtest::PrepareScriptRoot(orvantaRoot, ORV_ORVANTA_EXE);
    const std::string laidOut = mainwindowtest::LayOutEnvironmentFor(run, orvantaRoot, port);
    EXPECT_EQ(laidOut, "");
    if (!laidOut.empty()) return {};
    fs::copy_file(ORV_EXAMPLE_PROJECT, run + "/Plant.dpk");
    const std::string script = run + "/" + name;
    std::ofstream(script) << "orv.fireCommandString('MaLoadProject', [[" << run << "/Plant.dpk]])\n"
                          << "orv.fireCommandString('MaEnvCommAlways', '1')\n"
                          << rest;
    return script;
  }

  struct Run {
    int Status;
    std::string Output;  // stdout, then stderr
    std::string Stdout;
  };
  // The program in a home and folder tree of `name`'s own.
  pid_t Start(const std::string& name, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    const std::string home = root + name + "/home";
    fs::create_directories(root + name + "/run");
    return SpawnPrivate(ORV_ORVANTA_EXE, args, root + name + "/run", home, OrvantaRoot(name), StdoutFile(name), env,
                        -1, StderrFile(name));
  }
  Run RunToEnd(const std::string& name, const std::vector<std::string>& args, const std::vector<std::string>& env,
               std::chrono::seconds limit = kHiddenLimit) {
    const pid_t pid = Start(name, args, env);
    if (pid <= 0) return {-3, "not started", ""};
    const int status = AwaitExit(pid, limit);
    return {status, Output(name), ReadWhole(StdoutFile(name))};
  }
  // The words a shell reads in `line`, as a user who pastes it runs them.
  std::vector<std::string> ShellWords(const std::string& name, const std::string& line) {
    const std::string out = root + name + "/words.txt";
    const std::string read = "eval \"set -- $1\" && printf '%s\\n' \"$@\"";
    const pid_t pid = mainwindowtest::SpawnInto("/bin/sh", {"-c", read, "sh", line}, root + name, {}, {}, out);
    if (pid <= 0 || AwaitExit(pid, kHiddenLimit) != 0) return {};
    std::vector<std::string> words;
    std::istringstream in(ReadWhole(out));
    for (std::string word; std::getline(in, word);) words.push_back(word);
    return words;
  }
  std::string OrvantaRoot(const std::string& name) const { return root + name + "/orvanta"; }
  std::string StdoutFile(const std::string& name) const { return root + name + "/stdout.txt"; }
  std::string StderrFile(const std::string& name) const { return root + name + "/stderr.txt"; }
  std::string Output(const std::string& name) const {
    return ReadWhole(StdoutFile(name)) + ReadWhole(StderrFile(name));
  }

  static pid_t xServer;
  static std::string display;
  std::string root;
};

pid_t HiddenStartTable::xServer = -1;
std::string HiddenStartTable::display;

// The screens a hidden start meets x the server installations registered
// for it. The start connects, which starts the chosen installation's server
// on the port the start names.
TEST_F(HiddenStartTable, EveryScreenAndEveryRegistrationEndsByItselfAndSaysWhatHappened) {
  const std::string several = hs_FixedPart(39471);
  const std::string passedOver = hs_FixedPart(39650);
  const std::string mend = hs_FixedPart(39651);
  const std::string formNotShown = hs_FixedPart(39470);
  enum Registered { None, One, Two, TwoLastMovedAway, TwoBothMovedAway, TwoChosenMovedAway, TwoFirstMovedAway };
  struct Row {
    Registered Servers;
    int Status;
    std::vector<std::string> Lines;
    std::vector<std::string> Absent;
  };
  const Row rows[] = {
      {None, 1, {hs_FixedPart(39171)}, {"installation "}},
      {One, 0, {"installation A"}, {several}},
      {Two, 0, {"installation B", hs_Told(39471, {"ZelServer", "1.0\\A, 1.0\\B", "1.0\\B"})}, {"installation A"}},
      // The one left is taken, and the line names the one passed over and
      // its missing program.
      {TwoLastMovedAway, 0, {"installation A", passedOver, "1.0\\B ("}, {several, "installation B"}},
      {TwoFirstMovedAway, 0, {"installation B", passedOver, "1.0\\A ("}, {several, "installation A"}},
      // Nothing to start: the line names the missing program, and no choice
      // is told of that cannot be started; another says how to register the
      // server beside the program.
      {TwoBothMovedAway,
       1,
       {"/B.sh", mend, " --register "},
       {several, passedOver, "installation A", "installation B"}},
      // The one chosen in the window went away: the run says which it takes,
      // once.
      {TwoChosenMovedAway, 0, {"installation A", hs_FixedPart(39636)}, {several, passedOver, "installation B"}},
  };
  int n = 0;
  for (const Screen screen : {LiveX, NoDisplay, WaylandAlone}) {
    for (const Row& row : rows) {
      const std::string name = "row" + std::to_string(n++);
      SCOPED_TRACE(name + " screen " + std::to_string(screen) + " registered " + std::to_string(row.Servers));
      fs::create_directories(root + name);
      std::vector<std::pair<std::string, std::string>> keys;
      if (row.Servers != None) keys.push_back({"A", root + name + "/A.sh"});
      if (row.Servers >= Two) keys.push_back({"B", root + name + "/B.sh"});
      for (const auto& [installation, path] : keys) hs_WriteInstallation(path, installation);
      if (row.Servers >= TwoLastMovedAway && row.Servers != TwoFirstMovedAway)
        fs::rename(root + name + "/B.sh", root + name + "/B.moved");
      if (row.Servers == TwoBothMovedAway || row.Servers == TwoFirstMovedAway)
        fs::rename(root + name + "/A.sh", root + name + "/A.moved");
      hs_WriteRegistry(OrvantaRoot(name), keys);
      // The first start lays out the environment, whose server -p then moves.
      ASSERT_EQ(RunToEnd(name, {"-g", "-X", "MaCloseApp"}, {}).Status, 0) << Output(name);
      if (row.Servers == TwoChosenMovedAway) {
        // As the window keeps a choice: in the environment's preferences.
        for (const auto& entry : fs::recursive_directory_iterator(OrvantaRoot(name))) {
          if (entry.path().filename() != "Orvanta.apf") continue;
          std::string context = ReadWhole(entry.path().string());
          const std::string empty = "server_registry_entry=\"\"";
          ASSERT_NE(context.find(empty), std::string::npos);
          context.replace(context.find(empty), empty.size(),
                          "server_registry_entry=\"Software\\Pendrel\\ZelServer\\1.0\\B\\RTW\"");
          std::ofstream(entry.path()) << context;
        }
      }
      const mainwindowtest::TLoopbackPort portHeld;
      const int port = portHeld.port;
      std::vector<std::string> env = ScreenOf(screen);
      const mainwindowtest::TLoopbackPort search(SOCK_DGRAM);
      env.push_back("ORVANTA_SEARCH_TARGET=127.0.0.1:" + std::to_string(search.port));
      const Run run = RunToEnd(name, {"-g", "-p", std::to_string(port), "-X", "MaConnect;MaCloseApp;"}, env);
      EXPECT_EQ(run.Status, row.Status) << run.Output;
      // Every box of the start goes to stderr with the answer it took.
      EXPECT_TRUE(hs_Has(run.Output, "Message box [")) << run.Output;
      for (const std::string& line : row.Lines) EXPECT_TRUE(hs_Has(run.Output, line)) << line << "\n" << run.Output;
      for (const std::string& line : row.Absent) EXPECT_FALSE(hs_Has(run.Output, line)) << line << "\n" << run.Output;
      if (row.Servers == TwoBothMovedAway) {
        // The command the line shows, pasted into a shell, names the server
        // beside the program as the program reads its own folder: the real
        // one, whatever link or odd folder name the test reached it by.
        const std::vector<std::string> words = ShellWords(name, hs_LineAfter(run.Output, mend));
        EXPECT_EQ(words.size(), 3u) << run.Output;
        if (words.size() == 3u) {
          EXPECT_EQ(words[0], (fs::weakly_canonical(ORV_ORVANTA_EXE).parent_path() / "orv-commserver").string());
          EXPECT_EQ(words[1], "--register");
        }
      }
      // Told at the start, not again by the connection that follows.
      for (const std::string& line : {passedOver, mend})
        EXPECT_LE(mainwindowtest::Occurrences(run.Output, line), 1u) << line << "\n" << run.Output;
      EXPECT_FALSE(hs_Has(run.Output, formNotShown)) << run.Output;
      // The server it started ends with it.
      EXPECT_TRUE(mainwindowtest::UntilOrExit([&] { return !mainwindowtest::Accepts(port); }, 0, kHiddenLimit));
    }
  }
  // A window start where only a Wayland session is named (a container or a
  // user service that inherited it) and Qt has no platform for it.
  const Run window = RunToEnd("window", {}, ScreenOf(WaylandAlone));
  EXPECT_EQ(window.Status, 1) << window.Output;
  EXPECT_EQ(mainwindowtest::Occurrences(window.Output, "orvanta: no window can be shown (DISPLAY unset, "
                                                       "WAYLAND_DISPLAY=wayland-orvanta-test"),
            1u)
      << window.Output;
  EXPECT_TRUE(hs_Has(window.Output, "start with -g to run without a window")) << window.Output;
}

// The status a hidden run ends with is the one its close names, and a script
// that closes learns that the close is under way; a save with nothing open
// is no success.
TEST_F(HiddenStartTable, ACloseEndsWithTheStatusItNamesAndAnswersItsScript) {
  const std::string answers = root + "answers.txt";
  auto script = [&](const std::string& name, const std::string& body) {
    const std::string file = root + name + ".lua";
    std::ofstream(file) << "local out = assert(io.open(\"" << answers << "\", \"a\"))\n" << body << "out:close()\n";
    return file;
  };
  // A project the script opens, whose marker its exit must not leave.
  const std::string plant = root + "Plant.dpk", marker = root + "Plant.tmp";
  fs::copy_file(ORV_EXAMPLE_PROJECT, plant);
  const std::string open = "assert(orv.fireCommandString(\"MaLoadProject\", \"" + plant + "\") == 0)\n";
  struct Row {
    std::vector<std::string> Args;
    int Status;
    std::string Line;
    std::string Answers;  // what the script wrote
  };
  const Row rows[] = {
      {{"-X", "MaCloseApp"}, 0, "", ""},
      {{"-X", "MaCloseApp:4;"}, 4, "", ""},
      {{"-X", "MaCloseApp:300;"}, 1, hs_Told(39474, {"300"}), ""},
      {{"-X", "MaCloseApp:soon;"}, 1, "\"soon\" of MaCloseApp must be a whole number", ""},
      {{"-S", script("save", "out:write(orv.fireCommand(\"MaSaveProject\"), \"\\n\")\n")}, 0, hs_Told(35064), "35064\n"},
      {{"-S", script("close", "out:write(orv.fireCommandInt(\"MaCloseApp\", 3), \"\\n\")\nout:flush()\n")}, 3, "",
       "0\n"},
      // The script's work after the answer is its own: the end waits for it,
      // within the script's half of the ending's bound. The work is small
      // against that bound (50 ms of CPU, 20 times within it), so that two
      // busy processes on the test's cores still leave it time to finish.
      {{"-S", script("closebusy", "local r = orv.fireCommandInt(\"MaCloseApp\", 3)\n"
                                  "local t = os.clock() + 0.05\nwhile os.clock() < t do end\n"
                                  "out:write(r, \"\\n\")\nout:flush()\n")},
       3, "", "0\n"},
      {{"-S", script("wrong", "out:write(orv.fireCommandString(\"MaCloseApp\", \"x\"), \"\\n\")\n")}, 0,
       hs_Told(39474, {"x"}), "39474\n"},
      // Lua's own exit is the program's close: the status it names, and the
      // project's marker gone as after any close.
      {{"-S", script("exit", open + "os.exit(5)\nout:write(\"after\\n\")\n")}, 5, "", ""},
      {{"-S", script("exit300", "os.exit(300)\n")}, 1, hs_Told(39480, {"300", "39474"}), ""},
      // A number that is no status is never taken as another one.
      {{"-S", script("half", "orv.fireCommandInt(\"MaCloseApp\", 2.5)\n")}, 1, "number has no integer representation",
       ""},
      // A script that stops with an error of no text still says so.
      {{"-S", script("nil", "error()\n")}, 1, "nil.lua: (error object is a nil value)", ""},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string name = "close" + std::to_string(n++);
    SCOPED_TRACE(name + " " + row.Args.back());
    fs::remove(answers);
    std::vector<std::string> args{"-g"};
    args.insert(args.end(), row.Args.begin(), row.Args.end());
    const Run run = RunToEnd(name, args, ScreenOf(LiveX));
    EXPECT_EQ(run.Status, row.Status) << run.Output;
    if (!row.Line.empty()) {
      EXPECT_EQ(mainwindowtest::Occurrences(run.Output, row.Line), 1u) << row.Line << "\n" << run.Output;
    }
    EXPECT_EQ(ReadWhole(answers), row.Answers) << run.Output;
    EXPECT_FALSE(fs::exists(marker)) << run.Output;
  }
}

// Every option without its value and with an empty one, as a CI job's empty
// variable gives it: one that needs a value refuses the start at once, by
// name, and takes neither the next option nor the next command as its value.
TEST_F(HiddenStartTable, EveryOptionWithoutItsValueOrWithAnEmptyOneEndsAtOnceAndSaysWhy) {
  const std::string invalid = hs_Told(40302);
  const std::string emptyArgument = hs_Told(39386, {"\"\"", hs_Told(39626)});
  // The line that names the option, what it needs and what it got.
  auto refused = [](const char* option, MessageId value, MessageId why, const std::string& next = "") {
    return hs_Told(why, {option, hs_Told(value), "\"" + next + "\"", next});
  };
  constexpr MessageId kScript = 39623, kList = 39624, kPort = 39625;
  constexpr MessageId kNone = 39620, kEmpty = 39621, kOption = 39622, kBlank = 42301;
  // Two texts of one refusal: each read whole, also on the one line.
  auto sentences = [](MessageId id, MessageId detail, const std::vector<AnsiString>& params) {
    return hs_Told(id) + ". " + hs_Told(detail, params) + ".";
  };
  struct Row {
    std::vector<std::string> Args;
    int Status;
    std::vector<std::string> Lines;
    std::vector<std::string> Env = {};
  };
  const Row rows[] = {
      {{"-S"}, 1, {invalid, refused("-S", kScript, kNone)}},
      {{"-S", ""}, 1, {refused("-S", kScript, kEmpty)}},
      {{"-s", " "}, 1, {refused("-s", kScript, kBlank, " ")}},
      {{"-S", "-X", "MaCloseApp"}, 1, {refused("-S", kScript, kOption, "-X")}},
      {{"-X"}, 1, {refused("-X", kList, kNone)}},
      {{"-X", ""}, 1, {refused("-X", kList, kEmpty)}},
      {{"-x", "-S", "road.lua"}, 1, {refused("-x", kList, kOption, "-S")}},
      {{"-X", "MaLoadProject;MaCloseApp:5;"}, 1, {invalid, hs_Told(39373, {"MaLoadProject", "1"})}},
      {{"-X", "MaLoadProject:;MaCloseApp;"}, 1, {hs_Told(39373, {"MaLoadProject", "1"})}},
      {{"-p"}, 1, {refused("-p", kPort, kNone)}},
      {{"-P", ""}, 1, {refused("-P", kPort, kEmpty)}},
      {{"-p", "-X", "MaCloseApp"}, 1, {refused("-p", kPort, kOption, "-X")}},
      // A value that is no port, and an option that is none of the
      // program's (the server's own --port among them), are named too; the
      // value after an unknown option is never taken for a project.
      {{"-p", "0", "-X", "MaCloseApp"}, 1, {hs_Told(39639, {"-p", hs_Told(kPort), "\"0\""})}},
      {{"-p", "port", "-X", "MaCloseApp"}, 1, {hs_Told(39639, {"-p", hs_Told(kPort), "\"port\""})}},
      {{"--port", "4600", "-X", "MaCloseApp"}, 1, {hs_Told(39638, {"\"--port\"", "--port"})}},
      {{"-X", "MaCloseApp", "-Z"}, 1, {hs_Told(39638, {"\"-Z\"", "-Z"})}},
      // Only an option's exact spelling is the option: a longer word would
      // unregister (-usage), register, run a list or wait as -g.
      {{"-usage"}, 1, {hs_Told(39638, {"\"-usage\"", "-usage"})}},
      {{"-register"}, 1, {hs_Told(39638, {"\"-register\"", "-register"})}},
      {{"-Xtra", "MaCloseApp:4;"}, 1, {hs_Told(39638, {"\"-Xtra\"", "-Xtra"})}},
      {{"-gx"}, 1, {hs_Told(39638, {"\"-gx\"", "-gx"})}},
      {{"-gX", "MaCloseApp"}, 1, {hs_Told(39638, {"\"-gX\"", "-gX"})}},
      {{"-Sfoo.lua"}, 1, {hs_Told(39638, {"\"-Sfoo.lua\"", "-Sfoo.lua"})}},
      {{"-p4600", "-X", "MaCloseApp"}, 1, {hs_Told(39638, {"\"-p4600\"", "-p4600"})}},
      {{"-G", "-X", "MaCloseApp"}, 0, {}},
      // A colon with nothing behind it, or an empty value, is a value left
      // out (an unset variable), never the command without it.
      {{"-X", "MaCloseApp:"}, 1, {sentences(40302, 39661, {"MaCloseApp"})}},
      {{"-X", "MaCompileApp:"}, 1, {hs_Told(39661, {"MaCompileApp"})}},
      {{"-X", "MaDeviceSetClock: ;"}, 1, {hs_Told(39662, {"MaDeviceSetClock"})}},
      {{"-X", "MaPackProject:;"}, 1, {hs_Told(39662, {"MaPackProject"})}},
      {{"-X", ";;"}, 1, {sentences(40304, 39370, {";"})}},
      {{"-X", "-"}, 1, {sentences(40304, 39370, {"-"})}},
      {{"-X", "MaCompilApp"}, 1, {sentences(40304, 39370, {"MaCompilApp"})}},
      // A path's own ";" ends its value: the line says how one is written.
      {{"-X", "MaLoadProject:/a;b/Plant.dpk;"}, 1, {"\"b/Plant.dpk\" in the -X list is no command, and MaLoadProject "
                                                    "takes no further value (a \";\" within a value is written \";;\")"}},
      // A second -S or -p would leave the first unused without a word; -X
      // lists add up.
      {{"-S", "a.lua", "-S", "a.lua"}, 1, {hs_Told(39660, {"-S", "-S", hs_Told(kScript)})}},
      {{"-p", "4600", "-P", "4601", "-X", "MaCloseApp"}, 1, {hs_Told(39660, {"-P", "-p", hs_Told(kPort)})}},
      {{"-X", "MaCloseApp:3;", "-X", "MaCloseApp"}, 3, {}},
      // A TMPDIR that names no folder would fail every open far from the
      // cause; an empty one is /tmp.
      {{"-X", "MaCloseApp"}, 1, {"/run/ \", which is no folder the program can use (the folder does not exist)"}, {"TMPDIR= "}},
      {{"-X", "MaCloseApp"}, 1, {"/run/rel\", which is no folder the program can use"}, {"TMPDIR=rel"}},
      {{"-X", "MaCloseApp"}, 0, {}, {"TMPDIR="}},
      // A HOME or ORVANTA_ROOT that is no whole path would put the settings
      // and the program's folders below whichever folder it starts in.
      {{"-X", "MaCloseApp"}, 1, {hs_Told(39832, {"rel", "HOME"})}, {"HOME=rel"}},
      {{"-X", "MaCloseApp"}, 1, {hs_Told(39832, {" ", "ORVANTA_ROOT"})}, {"ORVANTA_ROOT= "}},
      // The options that take no value: an empty argument after them names
      // no project either.
      {{"-g", ""}, 1, {emptyArgument}},
      {{"-m", ""}, 1, {emptyArgument}},
      {{"-u", ""}, 1, {emptyArgument}},
      {{"-u"}, 0, {}},
      {{"-m", "-X", "MaCloseApp"}, 0, {}},
      // -R's value is its own, and it may go without one.
      {{"-r"}, 0, {}},
      {{"-R", ""}, 0, {}},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string name = "option" + std::to_string(n++);
    std::string shown;
    for (const std::string& a : row.Args) shown += " [" + a + "]";
    SCOPED_TRACE(name + shown);
    std::vector<std::string> args{"-g"};
    args.insert(args.end(), row.Args.begin(), row.Args.end());
    std::vector<std::string> env = ScreenOf(NoDisplay);
    env.insert(env.end(), row.Env.begin(), row.Env.end());
    const Run run = RunToEnd(name, args, env);
    EXPECT_EQ(run.Status, row.Status) << run.Output;
    for (const std::string& line : row.Lines)
      EXPECT_EQ(mainwindowtest::Occurrences(run.Output, line), 1u) << line << "\n" << run.Output;
    // Refused before the environment starts: nothing was waited for.
    EXPECT_FALSE(hs_Has(run.Output, hs_FixedPart(39180))) << run.Output;
  }
}

// A window start judges its command line as a hidden one does, first: a
// refused option is named on stderr and the start ends with 1, before a
// window or a box could wait, on a live display as without one.
TEST_F(HiddenStartTable, AWindowStartRefusesABadOptionByNameBeforeAnyWindow) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
      {{"-S"}, hs_Told(39620, {"-S", hs_Told(39623)})},
      {{"-X", ""}, hs_Told(39621, {"-X", hs_Told(39624)})},
      {{"-p", ""}, hs_Told(39621, {"-p", hs_Told(39625)})},
      {{"--port", "4600"}, hs_Told(39638, {"\"--port\"", "--port"})},
      {{"-X", ";;"}, hs_Told(39370, {";"})},
      {{"-X", ";"}, hs_Told(39831, {"\";\""})},
      // A CI job's unset variable where the project stands.
      {{""}, hs_Told(39386, {"\"\"", hs_Told(39626)})},
  };
  int n = 0;
  for (const Screen screen : {LiveX, NoDisplay}) {
    for (const auto& [args, line] : rows) {
      const std::string name = "window" + std::to_string(n++);
      SCOPED_TRACE(name + " " + args.front());
      fs::create_directories(root + name);
      const Run run = RunToEnd(name, args, ScreenOf(screen));
      EXPECT_EQ(run.Status, 1) << run.Output;
      EXPECT_EQ(mainwindowtest::Occurrences(ReadWhole(StderrFile(name)), line), 1u) << line << "\n" << run.Output;
      EXPECT_FALSE(hs_Has(run.Output, "no display")) << run.Output;
    }
  }
}

// Each command of the command table alone, with a value of its kind where it
// needs one (a path that names nothing, a number), on a live display: none
// waits on a form, and each ends by itself, done or with a line on why not.
TEST_F(HiddenStartTable, EveryCommandAloneEndsByItselfWithoutAForm) {
  const std::string formNotShown = hs_FixedPart(39470);
  const auto each = mainwindowtest::EachCommandAlone(root + "absent");
  std::deque<std::pair<std::string, std::string>> waiting(each.begin(), each.end());  // name, -X list
  ASSERT_GT(waiting.size(), 100u);
  // What a hidden start says where the command's file would be picked in a
  // dialog, or is not there: how to name it, and which file is missing.
  std::map<std::string, std::string> says = {
      {"MaPackProject", hs_Told(39481, {"MaPackProject"})},
      {"MaUnpackProject", hs_Told(39481, {"MaUnpackProject"})},
      {"MaPackProject-absent", hs_Told(15202, {root + "absent.lsp"}).substr(1)},
      {"MaUnpackProject-absent", hs_Told(15202, {root + "absent.lsp"}).substr(1)},
      {"MaPackDeviceSpec",
       hs_Told(15202, {OrvantaRoot("MaPackDeviceSpec") +
                       "/CommonAppData/Pendrel/Orvanta_Pack/19.0/DEV_INSTALL/Orvanta/Devices/Orvanta.fil"}).substr(1)},
  };
  waiting.emplace_back("MaPackProject-absent", "MaPackProject:" + root + "absent.dpk;");
  waiting.emplace_back("MaUnpackProject-absent", "MaUnpackProject:" + root + "absent.lsp;");
  std::vector<std::string> saidFailed{"Unspecified failure detected by the application"};
  for (const MessageId id : {35064, 35104, 15443, 39404, 39476, 39630, 39634}) saidFailed.push_back(hs_FixedPart(id));
  struct Running {
    std::string Name;
    pid_t Pid;
  };
  std::vector<Running> running;
  // A few at a time: each start is short, and the machine is shared.
  constexpr std::size_t kAtOnce = 4;
  while (!waiting.empty() || !running.empty()) {
    while (running.size() < kAtOnce && !waiting.empty()) {
      const auto [name, list] = waiting.front();
      waiting.pop_front();
      const pid_t pid = Start(name, {"-g", "-X", list}, ScreenOf(LiveX));
      ASSERT_GT(pid, 0) << name;
      running.push_back({name, pid});
    }
    const Running first = running.front();
    running.erase(running.begin());
    SCOPED_TRACE(first.Name);
    const int status = AwaitExit(first.Pid, kHiddenLimit);
    const std::string output = Output(first.Name);
    EXPECT_TRUE(status == 0 || status == 1) << status << "\n" << output;
    EXPECT_FALSE(hs_Has(output, formNotShown)) << output;
    // Done means done: a command that said it failed, found nothing to work
    // on, took a default No, or was cut short by the end of the run, did not.
    if (status == 0) {
      for (const std::string& failed : saidFailed) EXPECT_FALSE(hs_Has(output, failed)) << failed << "\n" << output;
    }
    if (says.count(first.Name)) {
      EXPECT_EQ(mainwindowtest::Occurrences(output, says[first.Name]), 1u) << output;
    }
    fs::remove_all(root + first.Name);
  }
}

// A start folder the program's texts cannot hold, and an argument whose
// backslash is part of a name on the disk, are refused in a line that names
// them as the user has them, not as "??" or with the backslash turned into
// a separator.
TEST_F(HiddenStartTable, AFolderThatWouldNameAnotherFileIsNamedAsTheUserHasIt) {
  const std::string cyrillic = root + "\xd0\xa0\xd0\xb0\xd0\xb1\xd0\xbe\xd1\x87\xd0\xb8\xd0\xb9";
  const std::string backslashed = root + "a\\b";
  fs::create_directories(cyrillic);
  fs::create_directories(backslashed);
  struct Row {
    std::string Folder;
    std::vector<std::string> Args;
    std::string Line;
  };
  const Row rows[] = {
      {cyrillic, {"-g", "-S", "road.lua"}, "The folder the program was started in, " + cyrillic + ", holds characters"},
      {cyrillic, {"-g", "-X", "MaLoadProject:Plant.dpk;"}, "The folder the program was started in, " + cyrillic + ", holds"},
      {root, {"-g", "-S", "a\\b/road.lua"}, hs_Told(39635, {"a\\b/road.lua", "a\\b"})},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string name = "folder" + std::to_string(n++);
    SCOPED_TRACE(name);
    fs::create_directories(root + name);
    const pid_t pid = SpawnPrivate(ORV_ORVANTA_EXE, row.Args, row.Folder, root + name + "/home", OrvantaRoot(name),
                                   StdoutFile(name), ScreenOf(NoDisplay), -1, StderrFile(name));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(AwaitExit(pid, kHiddenLimit), 1) << Output(name);
    EXPECT_EQ(mainwindowtest::Occurrences(Output(name), row.Line), 1u) << row.Line << "\n" << Output(name);
    EXPECT_FALSE(hs_Has(Output(name), "??")) << Output(name);
  }
}

// Every path a user or a script names, by every road it enters (an
// argument, -S, a -X command, a script's command, Lua's io), is judged alike:
// with back\\slash/Plant.dpk and back/slash/Plant.dpk side by side, a
// backslash that is part of a name on the disk, wherever it stands, is
// refused by name, never read as a separator into the other project; a name
// with letters the program's texts cannot hold is refused naming it, never
// taken as the "??" folder beside it; a link, a blank, letters the texts
// hold (Área) and a backslash that names nothing on the disk (a separator,
// as the program writes them) are opened as named.
TEST_F(HiddenStartTable, EveryPathACommandOrAScriptNamesIsJudgedAsAPathArgumentIs) {
  const std::string backslashed = root + "back\\slash", laterBackslashed = root + "only/sep\\name";
  const std::string leading = root + "\\lead", doubled = root + "dbl\\\\name";
  const std::string unheld = root + "\xe6\x97\xa5\xe6\x9c\xac", held = root + "\xc3\x81rea de Trabalho";
  for (const std::string& folder :
       {backslashed, root + "back/slash", root + "with blank", root + "only/sep", laterBackslashed,
        root + "only/sep/name", leading, root + "lead", doubled, root + "dbl/name", unheld, root + "??", held}) {
    fs::create_directories(folder);
    fs::copy_file(ORV_EXAMPLE_PROJECT, folder + "/Plant.dpk");
    std::ofstream(folder + "/named.lua") << "io.stdout:write([[script of " << fs::path(folder).filename().string()
                                         << "]] .. '\\n')\n";
  }
  fs::create_directory_symlink(root + "back/slash", root + "link");
  fs::create_directories(root + "example");
  fs::copy_file(ORV_EXAMPLE_PROJECT, root + "example/Plant.dpk");
  const std::string opened = root + "opened.lua";
  std::ofstream(opened) << "io.stdout:write('opened ' .. orv.getProjectFileName() .. '\\n')\n";
  struct Kind {
    const char* Name;
    std::string Folder;   // as a road names it
    const char* Sep;      // between it and the file's name
    std::string Project;  // the folder of the file opened; "" when refused
    std::string Named;    // the name on the disk a refusal names; "" for the letters
    const char* Script = nullptr;  // what the named.lua opened says, when it is another folder's
  };
  const std::string letters = "";
  const Kind kinds[] = {
      {"backslash in a name", backslashed, "/", "", backslashed},
      // The first backslash is part of a name, the later ones are separators.
      {"backslash in a name, then separators", backslashed, "\\", "", backslashed},
      // A separator first, then a backslash that is part of a name.
      {"backslash in a name after a separator", root + "only\\sep\\name", "/", "", laterBackslashed},
      {"backslash at a name's start", leading, "\\", "", leading},
      {"backslash doubled in a name", doubled, "\\", "", doubled},
      {"letters outside Windows-1252", unheld, "/", "", letters},
      {"link", root + "link", "/", root + "link", "", "slash"},
      {"blank", root + "with blank", "/", root + "with blank", ""},
      // Letters the texts hold, which every road converts to them and back.
      {"letters of Windows-1252", held, "/", held, ""},
      {"separator", root + "only\\sep", "/", root + "only/sep", ""},
      {"separators only", root + "only\\sep", "\\", root + "only/sep", ""},
  };
  enum class Road { CommandLine, ScriptCommand, ScriptIo };
  struct Command {
    const char* Name;
    Road Kind;
    std::function<std::vector<std::string>(const std::string& path)> Args;  // the path of its file's name
    const char* File;  // the name it is given in a kind's folder
    bool Opens;        // run to the end when the path is taken: its output says what it opened
  };
  int scripts = 0;
  auto script = [&](const std::string& text) {
    const std::string file = root + "road" + std::to_string(scripts++) + ".lua";
    std::ofstream(file) << text;
    return std::vector<std::string>{"-g", "-S", file};
  };
  const Command commands[] = {
      {"-X MaLoadProject", Road::CommandLine, [&](const std::string& f) {
         return std::vector<std::string>{"-g", "-X", "MaLoadProject:" + f + ";MaExecuteScript:" + opened + ";"};
       }, "Plant.dpk", true},
      {"-X MaExecuteScript", Road::CommandLine, [&](const std::string& f) {
         return std::vector<std::string>{"-g", "-X", "MaExecuteScript:" + f + ";"};
       }, "named.lua", true},
      {"a plain argument", Road::CommandLine, [&](const std::string& f) {
         return std::vector<std::string>{"-g", f, "-X", "MaExecuteScript:" + opened + ";"};
       }, "Plant.dpk", true},
      {"-S", Road::CommandLine, [&](const std::string& f) { return std::vector<std::string>{"-g", "-S", f}; },
       "named.lua", true},
      {"-X MaSaveAsProject", Road::CommandLine, [&](const std::string& f) {
         return std::vector<std::string>{"-g", "-X", "MaLoadProject:" + root + "example/Plant.dpk;MaSaveAsProject:" +
                                                         f + ";MaExecuteScript:" + opened + ";"};
       }, "Saved.dpk", true},
      {"a script's MaLoadProject", Road::ScriptCommand, [&](const std::string& f) {
         return script("local ok, r = pcall(orv.fireCommandString, 'MaLoadProject', [[" + f + "]])\n"
                       "io.stdout:write('answer ' .. tostring(r) .. '\\n')\n"
                       "if r == 0 then dofile([[" + opened + "]]) end\n");
       }, "Plant.dpk", true},
      {"a script's MaSaveAsProject", Road::ScriptCommand, [&](const std::string& f) {
         return script("orv.fireCommandString('MaLoadProject', [[" + root + "example/Plant.dpk]])\n"
                       "local ok, r = pcall(orv.fireCommandString, 'MaSaveAsProject', [[" + f + "]])\n"
                       "io.stdout:write('answer ' .. tostring(r) .. '\\n')\n"
                       "if r == 0 then dofile([[" + opened + "]]) end\n");
       }, "Saved.dpk", true},
      {"a script's MaExecuteScript", Road::ScriptCommand, [&](const std::string& f) {
         return script("local ok, r = pcall(orv.fireCommandString, 'MaExecuteScript', [[" + f + "]])\n"
                       "io.stdout:write('answer ' .. tostring(r) .. '\\n')\n");
       }, "named.lua", true},
      {"a script's io.open", Road::ScriptIo, [&](const std::string& f) {
         return script("local ok, e = pcall(function() local f = assert(io.open([[" + f + "]])) "
                       "local t = f:read('a') f:close() return t end)\n"
                       "io.stdout:write(ok and ('read ' .. e) or ('refused ' .. tostring(e) .. '\\n'))\n");
       }, "named.lua", true},
      {"-X MaPackProject", Road::CommandLine, [&](const std::string& f) {
         return std::vector<std::string>{"-g", "-X", "MaPackProject:" + f + ";"};
       }, "Plant.dpk", false},
      {"-X MaUnpackProject", Road::CommandLine, [&](const std::string& f) {
         return std::vector<std::string>{"-g", "-X", "MaUnpackProject:" + f + ";"};
       }, "Plant.lsp", false},
      {"-X MaUploadFirmware", Road::CommandLine, [&](const std::string& f) {
         return std::vector<std::string>{"-g", "-X", "MaUploadFirmware:" + f + ";1;"};
       }, "fw.dff", false},
      {"-X MaMDBMonExport", Road::CommandLine, [&](const std::string& f) {
         return std::vector<std::string>{"-g", "-X", "MaMDBMonExport:" + f + ";"};
       }, "Plant.mdb", false},
      {"-X MaLoadCodeFile", Road::CommandLine, [&](const std::string& f) {
         return std::vector<std::string>{"-g", "-X", "MaLoadCodeFile:" + f + ";"};
       }, "Plant.cod", false},
      {"a script's MaPackProject", Road::ScriptCommand, [&](const std::string& f) {
         return script("local ok, r = pcall(orv.fireCommandString, 'MaPackProject', [[" + f + "]])\n"
                       "io.stdout:write('answer ' .. tostring(r) .. '\\n')\n");
       }, "Plant.dpk", false},
  };
  int n = 0;
  for (const Command& command : commands) {
    for (const Kind& kind : kinds) {
      if (!command.Opens && !kind.Project.empty()) continue;
      const std::string name = "path" + std::to_string(n++);
      SCOPED_TRACE(std::string(command.Name) + ", " + kind.Name);
      const std::string file = std::string(command.File);
      const Run run = RunToEnd(name, command.Args(kind.Folder + kind.Sep + file), ScreenOf(NoDisplay));
      const bool saves = file == "Saved.dpk";
      if (kind.Project.empty()) {
        // Neither the folder named nor the one the program would have read
        // in its place is reached.
        EXPECT_FALSE(hs_Has(run.Output, "opened " + root)) << run.Output;
        EXPECT_FALSE(hs_Has(run.Output, "script of")) << run.Output;
        // Every road refuses letters the texts cannot hold with one text,
        // naming the road.
        const std::string road = command.Kind == Road::CommandLine ? "The command-line argument "
                                 : command.Kind == Road::ScriptCommand
                                     ? "The text for the command " +
                                           std::string(command.Name).substr(std::strlen("a script's ")) + " "
                                     : std::string("The path ");
        const std::string said =
            !kind.Named.empty()
                ? "holds a backslash, which the program takes for a separator between folders, but " + kind.Named +
                      " exists with it in its name"
                : " holds letters the program's texts (Windows-1252) cannot hold, or bytes that are no UTF-8";
        const std::string out = command.Kind == Road::CommandLine ? run.Output : run.Stdout;
        if (kind.Named.empty()) {
          const std::size_t at = out.find(road);
          ASSERT_NE(at, std::string::npos) << road << "\n" << out;
          EXPECT_NE(out.find(kind.Folder + kind.Sep + file, at), std::string::npos) << out;
        }
        if (command.Kind == Road::CommandLine) {
          EXPECT_EQ(run.Status, 1) << run.Output;
          EXPECT_TRUE(hs_Has(run.Output, said)) << said << "\n" << run.Output;
        } else if (command.Kind == Road::ScriptCommand) {
          EXPECT_TRUE(hs_Has(run.Stdout, kind.Named.empty() ? "answer " : "answer 39830\n")) << run.Output;
          if (kind.Named.empty()) {
            EXPECT_TRUE(hs_Has(run.Stdout, said)) << said << "\n" << run.Output;
          }
        } else {
          EXPECT_TRUE(hs_Has(run.Stdout, "refused ")) << run.Output;
          EXPECT_TRUE(hs_Has(run.Stdout, said)) << said << "\n" << run.Output;
        }
        for (const char* folder : {"back/slash", "??", "lead", "dbl/name", "only/sep/name"}) {
          EXPECT_FALSE(fs::exists(root + folder + "/Saved.dpk")) << folder;
        }
      } else {
        EXPECT_EQ(run.Status, 0) << run.Output;
        const std::string says = kind.Script ? kind.Script : fs::path(kind.Project).filename().string();
        if (command.Kind == Road::ScriptIo) {
          EXPECT_TRUE(hs_Has(run.Stdout, "read io.stdout:write([[script of " + says + "]]")) << run.Output;
        } else if (file == "named.lua") {
          EXPECT_TRUE(hs_Has(run.Stdout, "script of " + says + "\n")) << run.Output;
        } else {
          EXPECT_TRUE(hs_Has(run.Stdout, "opened " + kind.Project + "/" + file + "\n")) << run.Output;
        }
        if (saves) {
          EXPECT_TRUE(fs::is_regular_file(kind.Project + "/Saved.dpk"));
          fs::remove(kind.Project + "/Saved.dpk");
        }
      }
      fs::remove_all(root + name);
    }
  }
}

// A path a script gives a command that names nothing (an empty or blank
// value, a variable without one) is refused by name by every command that
// takes one, and a text whose letters the program's texts cannot hold (made
// at run time, as a listing or a variable gives it) is the script's error
// naming it, never the folder of "?" beside it that the letters would
// become; a folder so named is not made either. A script whose own text
// holds such letters is told of it.
TEST_F(HiddenStartTable, AScriptsPathThatNamesNothingOrCannotBeHeldIsRefusedByName) {
  // The folder the letters would become, each a "?".
  const std::string asked = root + std::string(3, '?');
  fs::create_directories(asked);
  fs::copy_file(ORV_EXAMPLE_PROJECT, asked + "/Plant.dpk");
  const std::string script = root + "unheld.lua";
  // Its own text with such letters is run, and said once at their first line.
  std::ofstream(script)
      << "-- \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\n"
         "for _, c in ipairs({'MaLoadProject', 'MaPackProject', 'MaUnpackProject', 'MaExecuteScript', "
         "'MaMDBMonExport'}) do\n"
         "  for _, v in ipairs({'', '  '}) do io.stdout:write(c .. ' [' .. v .. '] ' .. orv.fireCommandString(c, v) .. "
         "'\\n') end\n"
         "end\n"
         "io.stdout:write('MaUploadFirmware [] ' .. orv.fireCommandStringInt('MaUploadFirmware', '', 1) .. '\\n')\n"
         "local folder = [[" << root << "]] .. utf8.char(0x65E5, 0x672C, 0x8A9E)\n"
         "io.stdout:write('makeFolder ' .. orv.makeFolder(folder) .. '\\n')\n"
         "for _, c in ipairs({'MaLoadProject', 'MaUploadFirmware'}) do\n"
         "  local fire = c == 'MaLoadProject' and orv.fireCommandString or orv.fireCommandStringInt\n"
         "  local ok, e = pcall(fire, c, folder .. '/Plant.dpk', 1)\n"
         "  io.stdout:write(c .. ' ' .. tostring(ok) .. ' ' .. tostring(e) .. '\\n')\n"
         "end\n"
         "io.stdout:write('project ' .. orv.getProjectFileName() .. '\\n')\n";
  const Run run = RunToEnd("unheld", {"-g", "-S", script}, ScreenOf(NoDisplay));
  EXPECT_EQ(run.Status, 0) << run.Output;
  for (const char* command : {"MaLoadProject", "MaPackProject", "MaUnpackProject", "MaExecuteScript", "MaMDBMonExport"})
    for (const char* value : {"", "  "})
      EXPECT_TRUE(hs_Has(run.Stdout, std::string(command) + " [" + value + "] 39920\n")) << run.Output;
  EXPECT_TRUE(hs_Has(run.Stdout, "MaUploadFirmware [] 39920\n")) << run.Output;
  EXPECT_EQ(mainwindowtest::Occurrences(run.Output, hs_Told(39920, {"\"  \""})), 5u) << run.Output;
  EXPECT_TRUE(hs_Has(run.Stdout, "makeFolder 84\n")) << run.Output;
  for (const char* command : {"MaLoadProject", "MaUploadFirmware"}) {
    const std::string unheld = "The text for the command " + std::string(command) + " " + root +
                               "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e/Plant.dpk holds letters the program's texts "
                               "(Windows-1252) cannot hold";
    EXPECT_EQ(mainwindowtest::Occurrences(run.Stdout, unheld), 1u) << unheld << "\n" << run.Output;
  }
  EXPECT_FALSE(hs_Has(run.Output, asked + "/Plant.dpk")) << run.Output;
  EXPECT_TRUE(hs_Has(run.Stdout, "project \n")) << run.Output;
  EXPECT_EQ(mainwindowtest::Occurrences(run.Output, hs_Told(39921, {script, "1"})), 1u) << run.Output;
  EXPECT_EQ(std::distance(fs::directory_iterator(asked), fs::directory_iterator()), 1) << run.Output;
}

// Every road a name enters the program by gives one answer for each kind of
// name: the project and -S arguments, a -X value of every command of the
// command table that takes a path, the same commands fired by a script, and
// every function a script can call that takes a path (found in the script's
// own tables: one added later without a row here fails). UTF-8's é reaches
// the file of that name; the bytes e9 and ff, which read as 1252 would name
// é's and ÿ's file, are refused as letters the texts cannot hold; a blank
// at a name's start or end is refused as such. Every refusal names the path
// as given, and a refused name leaves the folder as it was.
TEST_F(HiddenStartTable, EveryRoadANameEntersGivesOneAnswerForEachName) {
  enum Answer { Taken, Unheld, Blank };
  struct Kind {
    const char* Name;
    std::function<std::string(const std::string& tag)> Of;  // the name, for a road's tag
    Answer Expected;
    std::function<std::string(const std::string& tag)> Shown;  // as a refusal names it
  };
  const Kind kinds[] = {
      {"UTF-8 e acute", [](const std::string& t) { return t + "\xc3\xa9.x"; }, Taken, nullptr},
      {"the byte e9", [](const std::string& t) { return t + "\xe9.x"; }, Unheld,
       [](const std::string& t) { return t + "\\xe9.x"; }},
      {"the byte ff", [](const std::string& t) { return t + "\xff.x"; }, Unheld,
       [](const std::string& t) { return t + "\\xff.x"; }},
      {"a blank at the start", [](const std::string& t) { return " " + t + ".x"; }, Blank,
       [](const std::string& t) { return "\" " + t + ".x\""; }},
      {"a blank at the end", [](const std::string& t) { return t + ".x "; }, Blank,
       [](const std::string& t) { return "\"" + t + ".x \""; }},
  };
  const std::string unheld = hs_FixedPart(kUnheldLetters), blank = hs_FixedPart(kBlankAtNameEnd);
  auto answerIn = [&](const std::string& out) {
    return hs_Has(out, unheld) ? Unheld : hs_Has(out, blank) ? Blank : Taken;
  };
  // What a refused name leaves: the folder as it was.
  auto entries = [](const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  };

  // The commands that take a path, from the command table; each value after
  // the path is one of its kind.
  struct PathCommand {
    std::string Name, Values;  // the -X values after the path
    bool Int;                  // fired by a script with a number after the path
  };
  std::vector<PathCommand> commands;
  for (const CommandTableRow* row = AppCommandTable; row->CommandId != CommandTableEnd; ++row) {
    const CommandValues values = GetCommandValues(row->CommandId);
    if (values.Kinds[0] != 'P') continue;
    std::string rest;
    for (int i = 1; i < values.Required; ++i) rest += values.Kinds[i] == 'i' ? "1;" : "x;";
    commands.push_back({row->CommandName, rest, values.Required > 1});
  }
  ASSERT_GE(commands.size(), 8u);

  // Every function a script can call, by its table and name: those that take
  // a path, as a call with P for it; the rest take none. Lua's libraries of
  // texts, numbers, tables and coroutines take none.
  const std::map<std::string, std::vector<std::string>> pathCalls = {
      {"io.open", {"io.open(P, 'w')"}}, {"io.lines", {"io.lines(P)"}}, {"io.input", {"io.input(P)"}},
      {"io.output", {"io.output(P)"}}, {"os.remove", {"os.remove(P)"}},
      {"os.rename", {"os.rename(P, 'renamed.x')", "os.rename('absent.x', P)"}}, {"dofile", {"dofile(P)"}},
      {"loadfile", {"assert(loadfile(P))"}}, {"require", {"require(P)"}},
      {"package.searchpath", {"package.searchpath('m', P)"}}, {"orv.makeFolder", {"orv.makeFolder(P)"}},
      {"globals.playSound", {"globals.playSound(P)"}},
      {"ShellExecute", {"ShellExecute(P)", "ShellExecute('open', 'absent.x', '', P)"}},
      {"FileDialog", {"FileDialog(1, 't', 'x', P, '', '', 1)", "FileDialog(2, 't', 'x', '', P, '', 1)"}},
      {"DirDialog", {"DirDialog('t', P)"}},
  };
  const std::set<std::string> noPath = {
      "assert", "collectgarbage", "error", "getmetatable", "ipairs", "load", "next", "pairs", "pcall", "print",
      "rawequal", "rawget", "rawlen", "rawset", "select", "setmetatable", "tonumber", "tostring", "type", "xpcall",
      "io.close", "io.flush", "io.popen", "io.read", "io.tmpfile", "io.type", "io.write", "os.clock", "os.date",
      "os.difftime", "os.execute", "os.exit", "os.getenv", "os.setlocale", "os.time", "os.tmpname",
      "package.loadlib", "InputBox", "MessageBox", "Scripts.ListScripts", "Scripts.Run", "openUserPanel",
      "closeUserPanel", "getUserPanelStatus", "log", "sleep", "yield", "rtwServices.new", "globals.clearOutput",
      "globals.codeToString", "globals.int32ToFloat", "globals.msDelay", "globals.stopSound",
      // The commands' road is each command's own row.
      "orv.fireCommand", "orv.fireCommandInt", "orv.fireCommandString", "orv.fireCommandStringInt",
      "orv.decodeToIEC_DateTime", "orv.decodeToIEC_Time", "orv.getCommMainEthernetParms",
      "orv.getCommMainSerialParms", "orv.getCommResourceType", "orv.getCommServerParms", "orv.getDeviceCommAddr",
      "orv.getDeviceIdFromName", "orv.getEnvAppDirectory", "orv.getEnvBinDirectory", "orv.getEnvUserDirectory",
      "orv.getFirmwareIdFromName", "orv.getIECSysTime", "orv.getProjectFileName", "orv.getProjectName",
      "orv.getVendorIdFromName", "orv.postMessage", "orv.sendMessage",
  };
  const std::string listing = root + "functions.lua";
  std::ofstream(listing) << "local skip = {string = true, table = true, math = true, utf8 = true, coroutine = true,\n"
                            "  debug = true, _G = true, loaded = true, preload = true, searchers = true}\n"
                            "local function walk(t, prefix)\n"
                            "  for k, v in pairs(t) do\n"
                            "    if type(k) == 'string' and k:sub(1, 2) ~= '__' then\n"
                            "      if type(v) == 'function' then io.stdout:write('function ', prefix, k, '\\n')\n"
                            "      elseif type(v) == 'table' and prefix == '' and not skip[k] then walk(v, k .. '.') end\n"
                            "    end\n"
                            "  end\n"
                            "end\n"
                            "walk(_G, '')\n";
  const Run listed = RunToEnd("functions", {"-g", "-S", listing}, ScreenOf(NoDisplay));
  ASSERT_EQ(listed.Status, 0) << listed.Output;
  std::vector<std::pair<std::string, std::string>> calls;  // the function, a call of it
  std::istringstream lines(listed.Stdout);
  int functions = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("function ", 0) != 0) continue;
    const std::string function = line.substr(std::strlen("function "));
    ++functions;
    if (const auto found = pathCalls.find(function); found != pathCalls.end()) {
      for (const std::string& call : found->second) calls.emplace_back(function, call);
    } else {
      EXPECT_EQ(noPath.count(function), 1u) << function << ": a script function with no row; say which arguments "
                                                           "are paths";
    }
  }
  EXPECT_GT(functions, 60);
  std::set<std::string> called;
  for (const auto& [function, call] : calls) called.insert(function);
  for (const auto& [function, forms] : pathCalls) EXPECT_EQ(called.count(function), 1u) << function;

  struct Pending {
    std::string Run, Road, Tag;
    const Kind* Of;
    std::set<std::string> Before;
  };
  std::vector<Pending> pending;
  std::deque<std::pair<std::string, std::vector<std::string>>> starts;
  auto folder = [&](const std::string& name) {
    const std::string run = root + name + "/run";
    fs::create_directories(run);
    fs::copy_file(ORV_EXAMPLE_PROJECT, run + "/Plant.dpk");
    return run;
  };
  int n = 0;
  for (const Kind& kind : kinds) {
    // The command line: a project, a script, a -X value of each command.
    std::vector<std::pair<std::string, std::function<std::vector<std::string>(const std::string&)>>> roads = {
        {"the project argument", [](const std::string& p) { return std::vector<std::string>{"-g", p}; }},
        {"-S", [](const std::string& p) { return std::vector<std::string>{"-g", "-S", p}; }},
    };
    for (const PathCommand& c : commands)
      roads.push_back({"-X " + c.Name, [c](const std::string& p) {
                         return std::vector<std::string>{"-g", "-X", c.Name + ":" + p + ";" + c.Values};
                       }});
    for (const auto& [road, args] : roads) {
      const std::string name = "road" + std::to_string(n++), tag = "t" + std::to_string(n);
      const std::string run = folder(name);
      pending.push_back({name, road, tag, &kind, entries(run)});
      starts.emplace_back(name, args(kind.Of(tag)));
    }
    // A script: every path function and every command, each on a name of its own.
    const std::string name = "road" + std::to_string(n++);
    const std::string run = folder(name);
    std::ostringstream script;
    script << "orv.fireCommandString('MaLoadProject', [[" << run << "/Plant.dpk]])\n"
           << "local function answer(row, ok, r)\n"
           << "  local said = tostring(r)\n"
           << "  if r == " << kUnheldLetters << " or r == 84 or said:find([[" << unheld << "]], 1, true) then"
           << " said = 'unheld'\n"
           << "  elseif r == " << kBlankAtNameEnd << " or said:find([[" << blank << "]], 1, true) then"
           << " said = 'blank' else said = 'taken' end\n"
           << "  io.stdout:write('row ', row, ' ', said, ' ', tostring(r), '\\n')\n"
           << "end\n";
    std::vector<std::pair<std::string, std::string>> rows;  // road, tag
    for (const auto& [function, call] : calls) {
      const std::string tag = "s" + std::to_string(rows.size());
      std::string p;
      for (unsigned char c : kind.Of(tag)) p += "\\" + std::to_string(c);
      script << "do local P = \"" << p << "\"\n  answer('" << rows.size() << "', pcall(function() return "
             << call << " end)) end\n";
      rows.emplace_back("a script's " + call, tag);
    }
    for (const PathCommand& c : commands) {
      const std::string tag = "s" + std::to_string(rows.size());
      std::string p;
      for (unsigned char ch : kind.Of(tag)) p += "\\" + std::to_string(ch);
      script << "answer('" << rows.size() << "', pcall(" << (c.Int ? "orv.fireCommandStringInt" : "orv.fireCommandString")
             << ", '" << c.Name << "', \"" << p << "\"" << (c.Int ? ", 1" : "") << "))\n";
      rows.emplace_back("a script's " + c.Name, tag);
    }
    std::ofstream(root + name + "/roads.lua") << script.str();
    const std::set<std::string> before = entries(run);
    SCOPED_TRACE(kind.Name);
    const Run ran = RunToEnd(name, {"-g", "-S", root + name + "/roads.lua"}, ScreenOf(NoDisplay));
    EXPECT_EQ(ran.Status, 0) << ran.Output;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string said = hs_LineAfter(ran.Stdout, "row " + std::to_string(i) + " ");
      const std::string expected = kind.Expected == Taken ? "taken" : kind.Expected == Unheld ? "unheld" : "blank";
      EXPECT_EQ(said.substr(0, said.find(' ')), expected) << rows[i].first << "\n" << ran.Output;
      // Said by the function's error, or on stderr by the command; makeFolder
      // answers letters it cannot hold with EILSEQ, as its other failures.
      if (kind.Expected == Taken || said == "unheld 84") continue;
      std::string shown = kind.Shown(rows[i].second);
      // require names the file it tried, the module's dot a separator.
      if (rows[i].first.find("require(") != std::string::npos) {
        shown.replace(shown.find(".x"), 2, "/x");
        shown.erase(std::remove(shown.begin(), shown.end(), '"'), shown.end());
      }
      EXPECT_TRUE(hs_Has(ran.Output, shown)) << rows[i].first << "\n" << ran.Output;
    }
    if (kind.Expected == Taken) {
      // The writers reached the file of exactly that name (a project's name
      // takes ASCII letters alone, by its own rule).
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].first.find("io.open(") != std::string::npos ||
            rows[i].first.find("makeFolder") != std::string::npos) {
          EXPECT_TRUE(fs::exists(run + "/" + kind.Of(rows[i].second))) << rows[i].first << "\n" << ran.Output;
        }
    } else {
      EXPECT_EQ(entries(run), before) << ran.Output;
    }
  }

  // The command line's roads, a few at a time.
  std::vector<std::pair<std::string, pid_t>> running;
  std::map<std::string, int> status;
  while (!starts.empty() || !running.empty()) {
    while (running.size() < 4 && !starts.empty()) {
      const auto [name, args] = starts.front();
      starts.pop_front();
      const pid_t pid = Start(name, args, ScreenOf(NoDisplay));
      ASSERT_GT(pid, 0) << name;
      running.emplace_back(name, pid);
    }
    status[running.front().first] = AwaitExit(running.front().second, kHiddenLimit);
    running.erase(running.begin());
  }
  for (const Pending& p : pending) {
    SCOPED_TRACE(p.Road + ", " + p.Of->Name);
    const std::string out = Output(p.Run);
    EXPECT_EQ(answerIn(out), p.Of->Expected) << out;
    if (p.Of->Expected == Taken) continue;
    EXPECT_EQ(status[p.Run], 1) << out;
    EXPECT_TRUE(hs_Has(out, p.Of->Shown(p.Tag))) << p.Of->Shown(p.Tag) << "\n" << out;
    EXPECT_EQ(entries(root + p.Run + "/run"), p.Before) << out;
  }
}

// A script's refusal shows the letters as the script wrote them, where it
// prints it and where its error ends the run, never "?" in their places:
// "naming it as given".
TEST_F(HiddenStartTable, AScriptsRefusalShowsTheLettersAsTheScriptWroteThem) {
  const std::string script = root + "letters.lua";
  std::ofstream(script) << "print(select(2, pcall(io.open, '\xce\xa9printed.txt', 'w')))\n"
                           "io.open('\xc5\x81\xc3\xb3""d\xc5\xba.txt', 'w')\n";
  const Run run = RunToEnd("letters", {"-g", "-S", script}, ScreenOf(NoDisplay));
  EXPECT_TRUE(hs_Has(run.Stdout, "The path \xce\xa9printed.txt holds letters")) << run.Output;
  EXPECT_TRUE(hs_Has(run.Output, "letters.lua:2: The path \xc5\x81\xc3\xb3""d\xc5\xba.txt holds letters")) << run.Output;
  EXPECT_FALSE(hs_Has(run.Output, "?printed")) << run.Output;
  EXPECT_FALSE(hs_Has(run.Output, "?\xc3\xb3""d?")) << run.Output;
}

// A project is saved only under a name the rule of a project's name takes,
// whichever road names the file: the rule the window's Save As applies
// (letters, digits, '_'), said with the file named, before anything is
// written. A name with ':' was written and then "Invalid or corrupted file";
// blanks, quotes, '&' and ';' were written and built.
TEST_F(HiddenStartTable, AProjectIsSavedOnlyUnderANameItsRuleTakes) {
  fs::copy_file(ORV_EXAMPLE_PROJECT, root + "Plant.dpk");
  const std::string refused = hs_FixedPart(35107);
  struct Row {
    const char* Name;  // as the -X list writes it
    const char* File;  // the file it names
    bool Saved;
  };
  const Row rows[] = {
      {"a:b.dpk", "a:b.dpk", false},  {"it's.dpk", "it's.dpk", false}, {"a b.dpk", "a b.dpk", false},
      {"a&b.dpk", "a&b.dpk", false},  {"a;;b.dpk", "a;b.dpk", false},  {"P\xc3\xa9.dpk", "P\xc3\xa9.dpk", false},
      {"Line_2.dpk", "Line_2.dpk", true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.File);
    const std::string name = "saved" + std::to_string(n++);
    const Run run = RunToEnd(name, {"-g", "-X", "MaLoadProject:" + root + "Plant.dpk;MaSaveAsProject:" + root + row.Name +
                                                ";MaLoadProject:" + root + row.Name + ";"},
                             ScreenOf(NoDisplay));
    EXPECT_EQ(fs::exists(root + row.File), row.Saved) << run.Output;
    if (row.Saved) {
      EXPECT_EQ(run.Status, 0) << run.Output;
    } else {
      EXPECT_EQ(run.Status, 1) << run.Output;
      EXPECT_TRUE(hs_Has(run.Output, hs_Told(42322, {FromOsPath(root + row.File)}) + " " + refused)) << run.Output;
    }
  }
}

// A signal that ends the program while a script waits on a command decides
// the status, 0 as for every ending signal: the script, answered that the
// ending cut its command short, may close with a status of its own (the
// road closes with 1 after a failure), which no longer counts.
TEST_F(HiddenStartTable, ASignalDuringAScriptsCommandEndsWithTheEndingsStatus) {
  // A server that takes the connection and never answers: the script's
  // connect waits until the ending cuts it short.
  const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  struct TCloseAtEnd {
    int fd;
    ~TCloseAtEnd() { close(fd); }
  } closeSilent{silent};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(silent, 8), 0);
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string run = root + "silent", orvantaRoot = root + "silent-root";
  const std::string script = ScriptOnTheExample(run, orvantaRoot, ntohs(address.sin_port), "connects.lua",
                                                "local r = orv.fireCommand('MaConnect')\n"
                                                "io.stdout:write('answered ' .. r .. '\\n') io.stdout:flush()\n"
                                                "orv.fireCommandInt('MaCloseApp', 1)\n");
  ASSERT_FALSE(script.empty());
  for (const int signal : {SIGTERM, SIGINT}) {
    const std::string name = "signal" + std::to_string(signal);
    SCOPED_TRACE(name);
    const std::string out = run + "/" + name + ".txt";
    const pid_t pid = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, {"-g", "-S", script}, run, root + name + "-home",
                                                   orvantaRoot, out, ScreenOf(NoDisplay));
    ASSERT_GT(pid, 0);
    TStopAtEnd stop{pid};
    // The connection waits in the server's backlog: the connect is under way.
    ASSERT_TRUE(mainwindowtest::UntilOrExit(
        [&] {
          pollfd p{silent, POLLIN, 0};
          return poll(&p, 1, 0) > 0;
        },
        pid, kHiddenLimit))
        << ReadWhole(out);
    ASSERT_EQ(kill(pid, signal), 0);
    EXPECT_EQ(AwaitExit(pid, kHiddenLimit), 0) << ReadWhole(out);
    stop.pid = 0;
    // The connection is taken and dropped, for the next round's to be seen.
    const int taken = accept(silent, nullptr, nullptr);
    if (taken >= 0) close(taken);
  }
}

// An ending signal while a road's command is at a moment of its own: a
// controller command's question up (the box backs out by itself), a build
// under way (its tools are ended), alone or one of every device's. The
// command answers as cut short by the ending, as every wait the ending cuts
// does (the road stops there, counting nothing as failed), not as declined
// by a default No nobody took, nor as a build that was cancelled or failed.
TEST_F(HiddenStartTable, ASignalAtARoadCommandsOwnMomentCutsItAsTheEndingCutsEveryWait) {
  const std::string run = root + "asked", orvantaRoot = root + "asked-root";
  fs::create_directories(run + "/server");
  int port = 0;
  const pid_t server = mainwindowtest::StartCommServer(run + "/server", run + "/server/orvanta",
                                                       run + "/server.log", port);
  ASSERT_GT(server, 0) << ReadWhole(run + "/server.log");
  TStopAtEnd endServer{server};
  const std::string script =
      ScriptOnTheExample(run, orvantaRoot, port, "cut.lua",
                         "io.stdout:write('connected ' .. orv.fireCommand('MaConnect') .. '\\n') io.stdout:flush()\n"
                         "local r = orv.fireCommand(os.getenv('ROAD_COMMAND'))\n"
                         "io.stdout:write('answered ' .. r .. '\\n') io.stdout:flush()\n"
                         "orv.fireCommandInt('MaCloseApp', r == 0 and 0 or 1)\n");
  ASSERT_FALSE(script.empty());
  struct Row {
    const char* Command;
    const char* Step;
    MessageId Said;  // once: what the command tells of the ending's cut
  };
  const Row rows[] = {{"MaActiveCtrl", "confirming", 39404},
                      {"MaCompileApp", "building", 39405},
                      {"MaCompileAll", "building", 39405}};
  for (const Row& row : rows) {
    for (const int signal : {SIGINT, SIGTERM}) {
      const std::string name = row.Command + std::to_string(signal);
      SCOPED_TRACE(name);
      const std::string out = run + "/" + name + ".txt", held = run + "/" + name + "-held.txt";
      std::vector<std::string> env = ScreenOf(NoDisplay);
      env.insert(env.end(), {std::string("ROAD_COMMAND=") + row.Command, std::string("ORV_TEST_HOLD_AT=") + row.Step,
                             "ORV_TEST_HOLD_FILE=" + held});
      const pid_t pid =
          SpawnPrivate(ORV_ORVANTA_EXE, {"-g", "-S", script}, run, root + name + "-home", orvantaRoot, out, env);
      ASSERT_GT(pid, 0);
      TStopAtEnd stop{pid};
      ASSERT_TRUE(mainwindowtest::UntilOrExit(
          [&] { return hs_Has(ReadWhole(held), std::string(row.Step) + "\n"); }, pid, kHiddenLimit))
          << ReadWhole(out);
      ASSERT_TRUE(hs_Has(ReadWhole(out), "connected 0\n")) << ReadWhole(out);
      ASSERT_EQ(kill(pid, signal), 0);
      EXPECT_EQ(AwaitExit(pid, kHiddenLimit), 0) << ReadWhole(out);
      stop.pid = 0;
      const std::string said = ReadWhole(out);
      EXPECT_EQ(mainwindowtest::Occurrences(said, hs_Told(row.Said)), 1u) << said;
      // The box's default No, which nobody took; a device's build that failed.
      EXPECT_FALSE(hs_Has(said, hs_Told(39634))) << said;
      EXPECT_FALSE(hs_Has(said, hs_FixedPart(39764))) << said;
      // The script may be stopped by the ending before it prints its answer;
      // printed, the answer is the ending's.
      EXPECT_EQ(mainwindowtest::Occurrences(said, "answered "),
                mainwindowtest::Occurrences(said, "answered 39404\n"))
          << said;
    }
  }
}

// The command that runs a script file judges the file itself, whoever gives
// it and however: -S, -X and a script's three ways of firing it, each with
// the start folder's file "5" (fireCommandInt's number names it). Of a text
// of the user's, a precompiled chunk of it, one damaged (a precompiled chunk
// with an operand changed ended the program by a signal), one others may
// write and another user's, only the text runs, and each run ends by itself.
TEST_F(HiddenStartTable, EveryCallerOfTheScriptCommandRunsOnlyTheUsersOwnText) {
  const std::string marker = root + "ran.txt";
  const std::string text = "local f = io.open([[" + marker + "]], 'a') f:write('ran ') f:close()\n";
  const std::string binary = orvtest::PrecompiledChunkOf(text);
  ASSERT_FALSE(binary.empty());
  std::string damaged = binary;
  for (std::size_t i = 16; i + 4 < damaged.size(); i += 4) damaged[i] = '\xFF';
  struct TFile {
    const char* what;
    std::string bytes;
    mode_t mode;
    bool theirs;
    bool runs;
  };
  std::vector<TFile> files = {{"the user's own text", text, 0644, false, true},
                              {"a precompiled chunk", binary, 0644, false, false},
                              {"a damaged precompiled chunk", damaged, 0644, false, false},
                              {"a text others may write", text, 0666, false, false}};
  if (orvtest::Have(orvtest::TFacility::OtherUser)) files.push_back({"another user's text", text, 0644, true, false});
  struct TCaller {
    const char* what;
    std::vector<std::string> args;  // %S the caller script's path
  };
  const TCaller callers[] = {
      {"-S", {"-g", "-S", "5"}},
      {"-X", {"-g", "-X", "MaExecuteScript:5;"}},
      {"fireCommandString", {"-g", "-S", "%S"}},
      {"fireCommandStringInt", {"-g", "-S", "%S"}},
      {"fireCommandInt", {"-g", "-S", "%S"}},
  };
  int n = 0;
  for (const TCaller& caller : callers) {
    for (const TFile& file : files) {
      const std::string name = "caller" + std::to_string(n++);
      fs::create_directories(root + name + "/run");
      const std::string five = root + name + "/run/5";
      std::ofstream(five, std::ios::binary) << file.bytes;
      ::chmod(five.c_str(), file.mode);
      if (file.theirs) ::chown(five.c_str(), as_ordinary_user::UnusedUid(), as_ordinary_user::UnusedUid());
      const std::string script = root + name + "/caller.lua";
      const std::string fire = caller.what == std::string("fireCommandInt") ? "orv.fireCommandInt('MaExecuteScript', 5)"
                               : caller.what == std::string("fireCommandStringInt")
                                   ? "orv.fireCommandStringInt('MaExecuteScript', '5', 0)"
                                   : "orv.fireCommandString('MaExecuteScript', '5')";
      std::ofstream(script) << "io.stdout:write('answered ', tostring(" << fire << "), '\\n')\n";
      std::vector<std::string> args = caller.args;
      for (std::string& arg : args)
        if (arg == "%S") arg = script;
      fs::remove(marker);
      SCOPED_TRACE(std::string(caller.what) + ": " + file.what);
      // One at a time: the runs share the marker.
      const Run ran = RunToEnd(name, args, ScreenOf(NoDisplay));
      const std::string& out = ran.Output;
      EXPECT_GE(ran.Status, 0) << out;
      EXPECT_EQ(fs::exists(marker), file.runs) << out;
      if (!file.runs) {
        EXPECT_TRUE(hs_Has(out, five)) << out;
      }
      if (file.bytes[0] == '\x1b') {
        EXPECT_TRUE(hs_Has(out, hs_FixedPart(42346))) << out;
      }
    }
  }
}

// In a language whose numbers have a decimal comma, a script's numbers keep
// their point (the window's toolkit takes the user's locale for the whole
// process), and no script changes the locale for the others.
TEST_F(HiddenStartTable, AScriptsNumbersKeepTheirPointWhateverTheUsersLanguage) {
  const std::string locales = root + "locales";
  fs::create_directories(locales);
  const pid_t made = mainwindowtest::SpawnInto("/usr/bin/localedef", {"-i", "pt_BR", "-f", "UTF-8", locales + "/pt_BR.UTF-8"},
                                               root, {}, {}, root + "localedef.txt");
  if (made <= 0 || AwaitExit(made, kHiddenLimit) != 0 || !fs::exists(locales + "/pt_BR.UTF-8"))
    GTEST_SKIP() << "no localedef to make a locale with a decimal comma";
  const std::string script = root + "numbers.lua";
  std::ofstream(script) << "io.stdout:write('numbers ', tostring(0.5), ' ', tostring(tonumber('1.5')), ' ', "
                           "string.format('%.1f', 2.5), ' ', tostring(os.setlocale('pt_BR.UTF-8', 'numeric')), ' ', "
                           "os.setlocale(nil, 'numeric'), ' ', tostring(0.25), '\\n')\n";
  for (const Screen screen : {NoDisplay, LiveX}) {
    SCOPED_TRACE(screen == NoDisplay ? "no display" : "a live display");
    std::vector<std::string> env = ScreenOf(screen);
    env.push_back("LOCPATH=" + locales);
    env.push_back("LC_ALL=pt_BR.UTF-8");
    const Run ran = RunToEnd(screen == NoDisplay ? "numbers" : "numbersX", {"-g", "-S", script}, env);
    EXPECT_EQ(ran.Status, 0) << ran.Output;
    EXPECT_EQ(hs_LineAfter(ran.Stdout, "numbers "), "0.5 1.5 2.5 nil C 0.25") << ran.Output;
  }
}

// A script's print goes to stdout in a hidden run; a stdout that cannot take
// it (a full disk, one the program was started without) is said on stderr
// and fails the run, which would otherwise pass for one whose output is whole.
TEST_F(HiddenStartTable, AScriptPrintsOnStdoutAndALostStdoutFailsTheRun) {
  const std::string script = root + "prints.lua";
  std::ofstream(script) << "print('printed ' .. 1)\nio.stdout:write('written\\n')\n";
  const Run whole = RunToEnd("whole", {"-g", "-S", script}, ScreenOf(NoDisplay));
  EXPECT_EQ(whole.Status, 0) << whole.Output;
  EXPECT_EQ(whole.Stdout, "printed 1\nwritten\n") << whole.Output;
  struct Row {
    const char* Name;
    std::string Shell;  // how the program's stdout is given
    const char* Reason;
  };
  const Row rows[] = {
      {"full", "exec \"$0\" \"$@\" >/dev/full", "No space left on device"},
      {"closed", "exec \"$0\" \"$@\" >&-", "it was closed when the program started"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    fs::create_directories(root + row.Name + "/run");
    const pid_t pid = SpawnPrivate("/bin/sh", {"-c", row.Shell, ORV_ORVANTA_EXE, "-g", "-S", script}, root + row.Name + "/run",
                                   root + row.Name + "/home", OrvantaRoot(row.Name), StdoutFile(row.Name),
                                   ScreenOf(NoDisplay), -1, StderrFile(row.Name));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(AwaitExit(pid, kHiddenLimit), 1) << Output(row.Name);
    EXPECT_EQ(mainwindowtest::Occurrences(Output(row.Name), std::string("orvanta: the standard output was lost (") +
                                                                 row.Reason + ")"),
              1u)
        << Output(row.Name);
  }
}

// The road's working copy meets a disk it cannot fill (a file-size limit
// stands in for a full one): the road stops there and says why, rather than
// open a copy cut short.
TEST_F(HiddenStartTable, TheRoadStopsWhereItsWorkingCopyCannotBeWritten) {
  const std::string road = (fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/road.lua").string();
  fs::create_directories(root + "full");
  ASSERT_EQ(RunToEnd("full", {"-g", "-X", "MaCloseApp"}, {}).Status, 0) << Output("full");
  const pid_t pid = SpawnPrivate("/bin/sh", {"-c", "ulimit -f 4 && exec \"$0\" \"$@\"", ORV_ORVANTA_EXE, "-g", "-S", road},
                                 root + "full/run", root + "full/home", OrvantaRoot("full"), StdoutFile("full"),
                                 ScreenOf(NoDisplay), -1, StderrFile("full"));
  ASSERT_GT(pid, 0);
  EXPECT_EQ(AwaitExit(pid, kHiddenLimit), 1) << Output("full");
  EXPECT_TRUE(hs_Has(Output("full"), "road stopped: the working copy ")) << Output("full");
  EXPECT_TRUE(hs_Has(Output("full"), "cannot be written (")) << Output("full");
}

// The rows that build, with the ARM toolchain and an empty object cache: a
// build needs no server, one that is stopped included, and a road whose
// command failed ends with 1.
class CrossHiddenStartTable : public HiddenStartTable {};

TEST_F(CrossHiddenStartTable, ABuildNeedsNoServerAndAFailedRoadEndsWith1) {
  const std::string plant = root + "Plant.dpk";
  fs::copy_file(ORV_EXAMPLE_PROJECT, plant);
  // Through the environment's server, as the road goes, not the example's own.
  const std::string build = "MaLoadProject:" + plant + ";MaEnvCommAlways:1;MaCompileApp;MaCloseApp;";
  // A server that holds its port but answers nothing, as a stopped one does;
  // and one that answers and logs every connection.
  int stoppedPort = 0, livePort = 0;
  fs::create_directories(root + "servers");
  const pid_t stopped =
      mainwindowtest::StartCommServer(root + "servers", root + "servers/orvanta", root + "servers/stopped.log",
                                      stoppedPort, "[device]\naddress=255\n", {"--window-class", "TZEL_STOPPED"});
  ASSERT_GT(stopped, 0) << ReadWhole(root + "servers/stopped.log");
  TStopAtEnd endStopped{stopped};
  ASSERT_EQ(kill(stopped, SIGSTOP), 0);
  // Woken before it is told to end, however the test ends.
  struct TContinueAtEnd {
    pid_t pid;
    ~TContinueAtEnd() { kill(pid, SIGCONT); }
  } wake{stopped};
  const pid_t live = mainwindowtest::StartCommServer(root + "servers", root + "servers/orvanta",
                                                     root + "servers/live.log", livePort);
  ASSERT_GT(live, 0) << ReadWhole(root + "servers/live.log");
  TStopAtEnd endLive{live};
  const std::string road = (fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/road.lua").string();
  const mainwindowtest::TRefusingLoopbackPort nobody;
  ASSERT_GT(nobody.port, 0);
  struct Row {
    int Port;
    std::vector<std::string> Args;
    std::vector<std::string> Env;
    int Status;
    std::string Line;  // on stdout
    int Language = 1;
    std::string Once = "";  // once in the output
  };
  const Row rows[] = {
      {stoppedPort, {"-X", build}, {}, 0, ""},
      // The catalogue of the build on stdout, in the user's language and
      // UTF-8, as every text that leaves the program is.
      {livePort,
       {"-X", "MaLoadProject:" + plant + ";MaEnvCommAlways:1;MaCompileApp;MaUpdateDebugInfo;MaCloseApp;"},
       {"LANG=pt_BR.UTF-8", "LC_ALL=pt_BR.UTF-8"},
       0,
       "Informa\xc3\xa7\xc3\xa3o de depura\xc3\xa7\xc3\xa3o atualizada: 2 vari\xc3\xa1veis",
       0},
      // Nobody listens there: the road builds, cannot connect, and says so.
      {nobody.port, {"-S", road}, {}, 1, "road stopped: 1 command(s) failed"},
      // The download's own line names the server; nothing says it again
      // without the name.
      {nobody.port,
       {"-X", "MaLoadProject:" + plant + ";MaEnvCommAlways:1;MaCompileLoadApp;"},
       {},
       1,
       "",
       1,
       hs_FixedPart(39171)},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string name = "build" + std::to_string(n++);
    SCOPED_TRACE(name);
    fs::create_directories(root + name);
    ASSERT_EQ(RunToEnd(name, {"-g", "-X", "MaCloseApp"}, {}).Status, 0) << Output(name);
    std::vector<std::string> args{"-g", "-p", std::to_string(row.Port)};
    args.insert(args.end(), row.Args.begin(), row.Args.end());
    // A build from an empty object cache takes its time on a loaded machine.
    std::vector<std::string> env = ScreenOf(LiveX);
    env.insert(env.end(), row.Env.begin(), row.Env.end());
    const Run run = RunToEnd(name, args, env, std::chrono::seconds(300));
    EXPECT_EQ(run.Status, row.Status) << run.Output;
    EXPECT_TRUE(hs_Has(run.Output, hs_Told(0, {}, row.Language))) << run.Output;
    EXPECT_TRUE(hs_Has(run.Stdout, row.Line)) << row.Line << "\n" << run.Output;
    if (!row.Once.empty()) {
      EXPECT_EQ(mainwindowtest::Occurrences(run.Output, row.Once), 1u) << run.Output;
    }
  }
  // The live server answers at once: a build that asked it anything would
  // have been logged before it ended. Its first connection was the probe
  // that saw it listen.
  EXPECT_FALSE(hs_Has(ReadWhole(root + "servers/live.log"), "connection 2 opened"))
      << ReadWhole(root + "servers/live.log");
}

// The installation chosen in the window among several is kept: the next
// start, and a hidden one too, takes it without asking.
class WindowInstallationChoice : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void TearDown() override {
    TMainWindowFixture::TearDown();
    KeepServerProgramKey(AnsiString());
    for (const char* installation : {"A", "B"})
      DeleteRegistryKeyUpTo("Software\\Pendrel", MakeRegistryKey("Pendrel", "ZelServer", "1.0", installation, "RTW"));
  }
};

TEST_F(WindowInstallationChoice, TheChoiceMadeInTheWindowIsKeptForTheNextStarts) {
  const std::string a = root + "A.sh", b = root + "B.sh";
  hs_WriteInstallation(a, "A");
  hs_WriteInstallation(b, "B");
  const AnsiString keyA = MakeRegistryKey("Pendrel", "ZelServer", "1.0", "A", "RTW");
  ASSERT_EQ(0, WriteRegistryPathUser(keyA, "all", a));
  ASSERT_EQ(0, WriteRegistryPathUser(MakeRegistryKey("Pendrel", "ZelServer", "1.0", "B", "RTW"), "all", b));
  int asked = 0;
  SetModalFormHook([&](TForm* f) {
    ++asked;
    auto* list = dynamic_cast<TListBox*>(f->FindComponent("ListBox1"));
    ASSERT_NE(list, nullptr);
    // The first, not the last the list offers.
    list->SetItemIndex(0);
    dynamic_cast<TButton*>(f->FindComponent("Button1"))->Click();
  });
  Create();
  ASSERT_EQ(asked, 1);
  EXPECT_TRUE(hs_Has(ReadWhole(ContextFile()), "server_registry_entry=\"" + keyA + "\"")) << ReadWhole(ContextFile());
  form->Close();
  delete form;
  form = nullptr;
  FreeLoadedItems();

  asked = 0;
  Create();
  EXPECT_EQ(asked, 0);
  int error = 0;
  EXPECT_EQ(FindServerProgramKey(error), keyA);
  EXPECT_EQ(error, 0);
}

}  // namespace
