// An ending that comes while the window's thread waits where nothing will
// wake it (a box that never draws, a save, a build, a reply of the display
// that cannot arrive), with the open-files table full: the ending's own
// thread keeps the work within its bound, says that the window did not
// answer, and ends the program with the ending's status. The change is kept
// where the next start reads it, or is in the file a save already wrote.
#include "ProgramRunSupport.h"
#include "XProgramSupport.h"
#include "XSessionSupport.h"
#include "support/Facilities.h"

#include "core/ProjectOpenFiles.h"
#include "sys/WinMessages.h"
#include "ui/main/TerminationSignals.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>

namespace {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;

class WindowWaitEndingTest : public mainwindowtest::TProgramRunFixture {
 protected:
  void TearDown() override {
    if (pid > 0) mainwindowtest::StopSpawned(pid);
    TProgramRunFixture::TearDown();
  }
  std::string CopyOfTheExample(const std::string& name) {
    fs::create_directories(root + "proj");
    const std::string file = root + "proj/" + name;
    fs::copy_file(Example(), file, fs::copy_options::overwrite_existing);
    return file;
  }
  // A script that opens `project`, adds a data type, writes "done" into
  // `results`, then runs `then` (which the window's thread never finishes).
  std::string Script(const std::string& name, const std::string& project, ItemId typesId,
                     const std::string& results, const std::string& then) {
    const std::string file = root + "run/" + name;
    std::ofstream(file) << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
                        << "out:write(\"load \", tostring(orv.fireCommandString(\"MaLoadProject\", \"" << project
                        << "\")), \"\\n\")\n"
                        << "out:write(\"added \", tostring(orv.sendMessage(" << WM_ADD_ITEM << ", " << typesId << ", "
                        << kNewDataTypeType << ")), \"\\n\")\n"
                        << "out:write(\"done\\n\") out:close()\n"
                        << then << "\n";
    return file;
  }
  pid_t pid = -1;
};

// Where the window's thread waits, and what makes it wait there: the step
// it stops at and stops answering, and what the script does to get there.
// A box waits on a display alone (AWaitForTheDisplaysReply... below).
struct TPlace {
  const char* name;
  const char* step;
  const char* lua;
  bool saved;  // the change reached the file before the wait (a build saves first)
};
const TPlace kPlaces[] = {
    {"a save", "saving", "orv.fireCommand(\"MaSaveProject\")", false},
    {"a build", "validating", "orv.fireCommand(\"MaCompileApp\")", true},
};

// Each place with each of the endings a user sends, the open-files table
// made full as the window's thread gets there.
TEST_F(WindowWaitEndingTest, AnEndingWhileTheWindowsThreadWaitsKeepsTheWorkWithinItsBound) {
  const ItemId typesId = OpenedDataTypes(CopyOfTheExample("Plant.dpk")).first;
  ASSERT_NE(typesId, 0u);
  const std::vector<int> table = EndingSignals();
  int n = 0;
  for (const TPlace& place : kPlaces) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      ASSERT_NE(std::find(table.begin(), table.end(), signal), table.end()) << "no ending of the program's";
      SCOPED_TRACE(std::string(place.name) + ", " + strsignal(signal));
      ++n;
      const std::string project = CopyOfTheExample("Wait" + std::to_string(n) + ".dpk");
      const std::string before = FileBytes(project);
      const std::string results = root + "run/results" + std::to_string(n) + ".txt";
      const std::string held = root + "run/held" + std::to_string(n) + ".txt";
      const std::string output = root + "run/out" + std::to_string(n) + ".txt";
      const std::vector<std::string> args{"-g", "-S",
                                          Script("wait" + std::to_string(n) + ".lua", project, typesId, results, place.lua)};
      pid = mainwindowtest::SpawnPrivate(
          ORV_ORVANTA_EXE, args, root + "run", home, orvantaRoot, output,
          {std::string("ORV_TEST_STUCK_AT=") + place.step, std::string("ORV_TEST_FILL_AT=") + place.step,
           "ORV_TEST_HOLD_FILE=" + held});
      ASSERT_GT(pid, 0);
      ASSERT_TRUE(mainwindowtest::UntilOrExit(
          [&] { return FileBytes(held).find(std::string(place.step) + "\n") != std::string::npos; }, pid, kStartLimit))
          << FileBytes(results) << FileBytes(output);
      const auto sent = std::chrono::steady_clock::now();
      kill(pid, signal);
      const int exit = mainwindowtest::AwaitExit(pid, kEndLimit);
      const auto took = std::chrono::steady_clock::now() - sent;
      pid = -1;
      const std::string said = FileBytes(output);
      EXPECT_EQ(FileBytes(results), "load 0\nadded 0\ndone\n") << said;
      EXPECT_EQ(exit, 0) << said;
      // The window's bound, then the keep's at most.
      EXPECT_LT(took, std::chrono::seconds(3 + 20)) << said;
      EXPECT_NE(said.find("The window did not answer the ending within 3 s"), std::string::npos) << said;
      if (place.saved) {
        // Nothing was unsaved: closed as a close leaves it.
        EXPECT_NE(FileBytes(project), before) << said;
        EXPECT_FALSE(fs::exists(ProjectFileNames(project).Marker)) << said;
      } else {
        EXPECT_EQ(FileBytes(project), before) << "the ending wrote over the user's file";
        EXPECT_TRUE(KeptForRecovery(project)) << said;
      }
    }
  }
}

// On an X server, a box the window's thread shows with the open-files table
// full: it waits for a reply of the display that carries a descriptor,
// which a full table cannot take, as a script that leaked files left it
// when nothing kept descriptors back; or it waits where nothing wakes it.
// A signal, and the display's loss, end it all the same.
TEST_F(WindowWaitEndingTest, ABoxAtAFullTableOnTheDisplayEndsWithinItsBound) {
  ORV_SKIP_WITHOUT(orvtest::TFacility::XServer);
  const ItemId typesId = OpenedDataTypes(CopyOfTheExample("Plant.dpk")).first;
  ASSERT_NE(typesId, 0u);
  struct TRow {
    const char* name;
    bool stuck;  // the window's thread stops answering at the box
    int signal;  // 0: the display lost
  };
  const TRow rows[] = {
      {"the display's reply, SIGTERM", false, SIGTERM},
      {"the display's reply, the display lost", false, 0},
      {"stuck at the box, SIGINT", true, SIGINT},
      {"stuck at the box, the display lost", true, 0},
  };
  int n = 0;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    ++n;
    std::string display;
    const pid_t server = mainwindowtest::StartXServer(display);
    if (server <= 0) GTEST_SKIP() << "no X server to start (Xvfb)";
    mainwindowtest::TStopAtEnd stopServer{server};
    const std::string project = CopyOfTheExample("Shown" + std::to_string(n) + ".dpk");
    const std::string before = FileBytes(project);
    const std::string results = root + "run/shown-results" + std::to_string(n) + ".txt";
    const std::string held = root + "run/shown-held" + std::to_string(n) + ".txt";
    const std::string output = root + "run/shown" + std::to_string(n) + ".txt";
    std::vector<std::string> env{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display, "ORV_TEST_FILL_AT=script-box",
                                 "ORV_TEST_HOLD_FILE=" + held};
    // Noted and let go at once where the thread is not to stop.
    env.push_back(row.stuck ? "ORV_TEST_STUCK_AT=script-box" : "ORV_TEST_HOLD_AT=script-box");
    pid = mainwindowtest::SpawnPrivate(
        ORV_ORVANTA_EXE,
        {"-S", Script("shown" + std::to_string(n) + ".lua", project, typesId, results, "MessageBox(\"waiting\")")},
        root + "run", home, orvantaRoot, output, env);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return FileBytes(held).find("script-box\n") != std::string::npos; }, pid,
                                            kStartLimit))
        << FileBytes(results) << FileBytes(output);
    if (!row.stuck) std::ofstream(held + ".script-box.go");
    const auto sent = std::chrono::steady_clock::now();
    if (row.signal)
      kill(pid, row.signal);
    else
      kill(server, SIGTERM);
    const int exit = mainwindowtest::AwaitExit(pid, kEndLimit);
    const auto took = std::chrono::steady_clock::now() - sent;
    pid = -1;
    const std::string said = FileBytes(output);
    EXPECT_EQ(FileBytes(results), "load 0\nadded 0\ndone\n") << said;
    EXPECT_EQ(exit, row.signal ? 0 : kDisplayLostStatus) << said;
    EXPECT_LT(took, std::chrono::seconds(3 + 20)) << said;
    EXPECT_EQ(FileBytes(project), before) << "the ending wrote over the user's file";
    EXPECT_TRUE(KeptForRecovery(project)) << said;
  }
}

class ReserveWindowTest : public mainwindowtest::TXProgramFixture {};

// A script at an ordinary user's limit lowered that opens files until it
// is refused and never closes them, then tries the other roads: each is
// refused naming the limit, and the window still draws a box, answers it,
// saves the project and ends by its own thread as it always does.
TEST_F(ReserveWindowTest, AScriptAtTheReserveLeavesTheWindowDrawingSavingAndEnding) {
  if (!mainwindowtest::HasXdotool()) GTEST_SKIP() << "no xdotool to give the keys";
  if (!XServerUp()) GTEST_SKIP() << "no X server to start (Xvfb)";
  const std::string project = root + "proj/Leaky.dpk";
  fs::create_directories(root + "proj");
  fs::copy_file(Example(), project);
  const std::string results = root + "run/leaky.txt", go = root + "run/leaky.go", probe = root + "run/probe.txt";
  std::ofstream(probe) << "x";
  const std::string script = root + "run/leaky.lua";
  std::ofstream(script) << "while not io.open('" << go << "') do sleep(20) end\n"
                        << "local out = assert(io.open('" << results << "', 'w'))\n"
                        << "out:write('load ', tostring(orv.fireCommandString('MaLoadProject', '" << project << "')), '\\n')\n"
                        << "local kept, n = {}, 0\n"
                        << "while true do\n"
                        << "  local f, e = io.open('" << probe << "')\n"
                        << "  if not f then out:write('io.open ', e, '\\n') break end\n"
                        << "  n = n + 1 kept[n] = f\n"
                        << "end\n"
                        << "out:write('io.popen ', tostring(select(2, io.popen('true'))), '\\n')\n"
                        << "out:write('os.execute ', tostring(select(2, os.execute('true'))), '\\n')\n"
                        << "out:write('box\\n') out:flush()\n"
                        << "MessageBox('drawn')\n"
                        << "out:write('save ', tostring(orv.fireCommand('MaSaveProject')), '\\n')\n"
                        << "out:write('done\\n') out:close()\n";
  // The program takes the limit the test gives it as it starts.
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
  program = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, {"-S", script}, root + "run", home, orvantaRoot,
                                         root + "run/leaky.txt", {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display});
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_GT(program, 0);
  const auto said = [&] { return FileBytes(root + "run/leaky.txt"); };
  // The start's notice answered, then the script goes on.
  std::vector<xcb_window_t> windows;
  ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return (windows = x->WindowsOf(program)).size() >= 2; }, program,
                                          kStartLimit))
      << said();
  const xcb_window_t w = windows[0];
  const auto box = [&]() -> xcb_window_t {
    const std::vector<xcb_window_t> now = x->WindowsOf(program);
    return now.size() >= 2 ? now[1] : 0;
  };
  ASSERT_TRUE(x->Answer(w, box, "Return")) << said();
  std::ofstream(go) << "go";
  ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return FileBytes(results).find("box\n") != std::string::npos; },
                                          program, kStartLimit))
      << FileBytes(results) << said();
  const std::string refused = "the open-files limit 256 leaves no descriptor for ";
  EXPECT_NE(FileBytes(results).find("load 0\n"), std::string::npos) << FileBytes(results);
  for (const char* road : {"io.open", "io.popen", "os.execute"})
    EXPECT_NE(FileBytes(results).find(refused + road), std::string::npos) << road << ": " << FileBytes(results);
  // The box is drawn, and answered.
  ASSERT_TRUE(x->Await(w, [&] { return box() != 0; })) << said();
  EXPECT_TRUE(x->Exposed(box(), std::chrono::seconds(30))) << "the box was not drawn";
  ASSERT_TRUE(x->Answer(w, box, "Return")) << said();
  ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return FileBytes(results).find("done\n") != std::string::npos; },
                                          program, kStartLimit))
      << FileBytes(results) << said();
  EXPECT_NE(FileBytes(results).find("save 0\n"), std::string::npos) << FileBytes(results);
  const auto sent = std::chrono::steady_clock::now();
  kill(program, SIGTERM);
  const int exit = mainwindowtest::AwaitExit(program, kEndLimit);
  const auto took = std::chrono::steady_clock::now() - sent;
  program = -1;
  EXPECT_EQ(exit, 0) << said();
  EXPECT_LT(took, std::chrono::seconds(3)) << said();
  EXPECT_EQ(said().find("did not answer"), std::string::npos) << said();
}

}  // namespace
