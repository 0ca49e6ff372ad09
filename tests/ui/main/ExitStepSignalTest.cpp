// An ending signal (a logout, a CI job's time-out) that comes while the
// program ends by itself, at each step of that end: the program holds there
// (the exit-step hook), says so, and the signal is sent exactly then. The
// status is the end's own, its line is said once, and what it kept stays
// for the next start; never a crash.
#include "ProgramRunSupport.h"
#include "XSessionSupport.h"
#include "support/Facilities.h"

#include "core/ProjectOpenFiles.h"
#include "sys/WinMessages.h"

#include <algorithm>
#include <csignal>
#include <sstream>

namespace exitsteps {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;
using mainwindowtest::Occurrences;

class ExitStepSignalTest : public mainwindowtest::TProgramRunFixture {
 protected:
  void TearDown() override {
    if (pid > 0) mainwindowtest::StopSpawned(pid);
    if (server > 0) mainwindowtest::StopSpawned(server);
    TProgramRunFixture::TearDown();
  }
  // Waits for the program to hold at `step` (in the hook's file), bounded;
  // false when it ended or the time ran out first.
  bool HeldAt(const std::string& file, const std::string& step) {
    return mainwindowtest::UntilOrExit([&] { return FileBytes(file).find(step + "\n") != std::string::npos; }, pid,
                                       kStartLimit);
  }
  std::vector<std::string> Hold(const std::string& steps, const std::string& file) const {
    return {"ORV_TEST_HOLD_AT=" + steps, "ORV_TEST_HOLD_FILE=" + file};
  }
  pid_t pid = -1, server = -1;
};

// Each step of the program's own end, in its order. "cutting" is the thread
// that cuts the device waits, woken by a first signal during the end.
const char* const kSteps[] = {"closing",        "pages-closed",     "shut-down",     "released",
                              "loop-returned",  "window-freed",     "qt-freed",      "threads-stopping",
                              "threads-stopped", "exit-handlers",   "static-objects"};

TEST_F(ExitStepSignalTest, ASignalAtEachStepOfAHiddenRunsOwnEndLeavesItsStatusAndWhatItKept) {
  const std::string project = root + "proj/Plant.dpk";
  fs::copy_file(Example(), project);
  const ItemId typesId = OpenedDataTypes(project).first;
  ASSERT_NE(typesId, 0u);
  const int endings[] = {SIGTERM, SIGHUP, SIGINT};
  std::vector<std::string> rows(std::begin(kSteps), std::end(kSteps));
  // A second signal while the first one's cut runs, as the libraries go.
  // The end itself is held at a later step meanwhile: let go on, it could
  // pass the moment the cuts stop before a loaded machine runs the cut.
  rows.emplace_back("released,cutting,loop-returned");
  rows.emplace_back("exit-handlers,cutting,static-objects");
  int n = 0;
  for (const std::string& steps : rows) {
    SCOPED_TRACE(steps);
    ++n;
    for (const auto& left : {ProjectFileNames(project).Marker, ProjectFileNames(project).Backup}) fs::remove(left);
    const std::string results = root + "run/results" + std::to_string(n) + ".txt";
    const std::string lua = root + "run/end" + std::to_string(n) + ".lua";
    std::ofstream(lua) << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
                       << "out:write(\"load \", tostring(orv.fireCommandString(\"MaLoadProject\", \"" << project
                       << "\")), \"\\n\")\n"
                       << "out:write(\"added \", tostring(orv.sendMessage(" << WM_ADD_ITEM << ", " << typesId << ", "
                       << kNewDataTypeType << ")), \"\\n\")\n"
                       << "out:close()\n";
    const std::string held = root + "run/held" + std::to_string(n) + ".txt";
    const std::string output = root + "run/out" + std::to_string(n) + ".txt";
    pid = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, {"-g", "-S", lua}, root + "run", home, orvantaRoot, output,
                                       Hold(steps, held));
    ASSERT_GT(pid, 0);
    // Each held step gets a signal in turn: the first one starts the cut.
    std::size_t from = 0;
    int sent = 0;
    while (true) {
      const std::size_t comma = steps.find(',', from);
      const std::string step = steps.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      ASSERT_TRUE(HeldAt(held, step)) << FileBytes(held) << FileBytes(output);
      kill(pid, endings[(n + sent++) % 3]);
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    const int exit = mainwindowtest::AwaitExit(pid, kEndLimit);
    pid = -1;
    const std::string said = FileBytes(output);
    EXPECT_EQ(exit, 0) << said;
    EXPECT_EQ(FileBytes(results), "load 0\nadded 0\n") << said;
    EXPECT_EQ(Occurrences(said, "they were kept for recovery at the next open"), 1u) << said;
    // Kept where the next start reads it.
    EXPECT_TRUE(KeptForRecovery(project)) << said;
    // Each step held once; the cut's and the end's in either order.
    const auto lines = [](std::string text, char by) {
      std::vector<std::string> all;
      std::istringstream in(text);
      for (std::string l; std::getline(in, l, by);) all.push_back(l);
      std::sort(all.begin() + (all.empty() ? 0 : 1), all.end());
      return all;
    };
    EXPECT_EQ(lines(FileBytes(held), '\n'), lines(steps, ',')) << FileBytes(held);
  }
}

// The window on a real X server closed by its window manager, a project
// open with nothing to save: Qt's X platform ends its connection among the
// steps, and a signal then must not end it otherwise. The close writes the
// project's state as text, with no document of it to free, and the end
// still waits for the releasing thread (`threads-stopping`).
TEST_F(ExitStepSignalTest, ASignalAtEachStepOfTheWindowsCloseEndsItAsTheCloseDoes) {
  if (!mainwindowtest::HasXdotool()) GTEST_SKIP() << "no xdotool";
  ORV_SKIP_WITHOUT(orvtest::TFacility::XServer);
  std::string display;
  server = mainwindowtest::StartXServer(display);
  if (server <= 0) GTEST_SKIP() << "no X server to start (Xvfb)";
  std::unique_ptr<mainwindowtest::TXSession> x;
  ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return (x = std::make_unique<mainwindowtest::TXSession>(display))->Connected(); },
                                          server, std::chrono::seconds(30)));
  const std::string project = root + "proj/Plant.dpk";
  fs::copy_file(Example(), project);
  int n = 0;
  for (const char* step : {"closing", "released", "loop-returned", "window-freed", "qt-freed", "threads-stopping", "static-objects"}) {
    SCOPED_TRACE(step);
    ++n;
    const std::string held = root + "run/shown-held" + std::to_string(n) + ".txt";
    const std::string output = root + "run/shown" + std::to_string(n) + ".txt";
    std::vector<std::string> env = Hold(step, held);
    env.insert(env.end(), {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display});
    pid = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, {project}, root + "run", home, orvantaRoot, output, env);
    ASSERT_GT(pid, 0);
    std::vector<xcb_window_t> windows;
    ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return (windows = x->WindowsOf(pid)).size() >= 2; }, pid,
                                            kStartLimit))
        << FileBytes(output);
    const xcb_window_t main = windows[0];
    ASSERT_TRUE(x->Answer(main, [&]() -> xcb_window_t {
      const std::vector<xcb_window_t> now = x->WindowsOf(pid);
      return now.size() >= 2 ? now[1] : 0;
    }, "Return")) << FileBytes(output);
    ASSERT_TRUE(x->Await(main, [&] { return x->Title(main).find("[ Plant ]") != std::string::npos; }))
        << FileBytes(output);
    x->Close(main);
    ASSERT_TRUE(HeldAt(held, step)) << FileBytes(output);
    kill(pid, n % 2 ? SIGTERM : SIGHUP);
    const int exit = mainwindowtest::AwaitExit(pid, kEndLimit);
    pid = -1;
    const std::string said = FileBytes(output);
    EXPECT_EQ(exit, 0) << said;
    EXPECT_EQ(said.find("connection to the display"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(ProjectFileNames(project).Marker)) << said;
  }
}

}  // namespace exitsteps
