// The engineer's next morning on a real X server (a private Xvfb, Qt's xcb
// platform) against orv-commserver as its own process: the example built
// and downloaded by a program run the day before, its device running it.
// The program started again in its window on the project goes online as the
// user does (connect, debugger mode, a watch on the counter) and reads the
// running device's counter, again and again, with no download in between.
#include "GrownExample.h"
#include "XProgramSupport.h"

#include "commserver/CommServerTestSupport.h"

#include "core/AppSupport.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mainwindowtest::FileBytes;

class CrossNextMorningTest : public mainwindowtest::TXProgramFixture {};

TEST_F(CrossNextMorningTest, TheWindowStartedAgainReadsTheRunningDeviceWithoutADownload) {
  if (!XServerUp()) GTEST_SKIP() << "no X server to start (Xvfb)";
  const std::string serverLog = root + "run/server.log", control = root + "run/control";
  int port = 0;
  const pid_t device = mainwindowtest::StartCommServer(root + "run", orvantaRoot + "server.txt", serverLog, port,
                                                       "[device]\naddress=255\n", {"--control", control});
  ASSERT_GT(device, 0) << FileBytes(serverLog);
  mainwindowtest::TStopAtEnd stopDevice{device};

  const std::string project = root + "proj/Plant.dpk";
  fs::create_directories(root + "proj");
  fs::copy_file(Example(), project);
  Create();
  TModelHandlers::SendProjectPath(form->Handle(), WM_OPEN_PROJECT_FILE, 0, project);
  mainwindowtest::PumpAll();
  ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
  ASSERT_NO_FATAL_FAILURE(mainwindowtest::PointTheServerAt(GetAppSupport()->GetCurrentResource(), port));
  GetAppSupport()->GetProjectRoot()->SetModified(true);
  ASSERT_NO_FATAL_FAILURE(SaveCloseAndDropWindow());

  // The day before: built and downloaded, then started on the device.
  const std::string results = root + "run/day.txt";
  std::ofstream(root + "run/day.lua") << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
                                      << "out:write(\"load \", tostring(orv.fireCommandString(\"MaLoadProject\", \""
                                      << project << "\")), \"\\n\")\n"
                                      << "for _, c in ipairs({\"MaCompileApp\", \"MaConnect\", \"MaLoadApp\"}) do\n"
                                      << "  out:write(c, \" \", tostring(orv.fireCommand(c)), \"\\n\") out:flush()\n"
                                      << "end\nout:write(\"done\\n\") out:close()\n";
  const pid_t day = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, {"-g", "-S", root + "run/day.lua"}, root + "run",
                                                 home + "/day", orvantaRoot + "day", root + "run/day-out.txt");
  ASSERT_GT(day, 0);
  const bool done = mainwindowtest::AwaitScriptDone(results, day, kStartLimit);
  EXPECT_EQ(mainwindowtest::AwaitExit(day, kEndLimit), 0) << FileBytes(root + "run/day-out.txt");
  ASSERT_TRUE(done) << FileBytes(root + "run/day-out.txt");
  ASSERT_NE(FileBytes(results).find("MaLoadApp 0"), std::string::npos) << FileBytes(results) << FileBytes(root + "run/day-out.txt");
  commserver_test::ControlSocket controls(control);
  ASSERT_TRUE(controls.Connected());
  ASSERT_EQ(controls.Send("restart 255 cold"), "ok");
  const auto asked = [&](const std::string& what) { return mainwindowtest::Occurrences(FileBytes(serverLog), what); };
  const std::size_t flashed = asked("command 147");
  ASSERT_GT(flashed, 0u);
  ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return asked("started cold") > 0; }, device, 30s)) << FileBytes(serverLog);
  const std::size_t started = asked("started cold");

  // The next morning, a start of its own; online as the user goes there.
  const xcb_window_t w = StartShown(project, "window.txt", home + "/morning",
                                    {"-X", "MaConnect", "-X", "MaDebuggerMode", "-X", "MaAddWatch:Main.counter;"});
  ASSERT_NE(w, 0u) << step << ": " << FileBytes(root + "run/window.txt");
  // The watch reads the counter in the device's RAM at each refresh.
  const std::regex ramRead("command 16 address 0x2[0-9a-f]+ length 4");
  const auto ramReads = [&] {
    const std::string log = FileBytes(serverLog);
    return static_cast<std::size_t>(std::distance(std::sregex_iterator(log.begin(), log.end(), ramRead), std::sregex_iterator()));
  };
  EXPECT_TRUE(mainwindowtest::UntilOrExit([&] { return ramReads() >= 10; }, program, 120s))
      << "the window did not read the device: " << FileBytes(root + "run/window.txt");
  EXPECT_EQ(asked("command 147"), flashed) << "went online by a download";
  EXPECT_EQ(asked("started cold"), started) << "the device was restarted to go online";
}

}  // namespace
