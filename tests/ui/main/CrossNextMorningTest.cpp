// The engineer's next morning on a real X server (a private Xvfb, Qt's xcb
// platform) against orv-commserver as its own process: the example built
// and downloaded by a program run the day before, its device running it.
// The program started again in its window on the project goes online as the
// user does (connect, debugger mode, a watch on the counter) and reads the
// running device's counter, again and again, with no download in between;
// or goes online with no watch and is told what the device and its server do.
#include "GrownExample.h"
#include "XProgramSupport.h"

#include "commserver/CommServerTestSupport.h"

#include "core/AppSupport.h"
#include "core/MessageTexts.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <csignal>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mainwindowtest::FileBytes;

class CrossNextMorningTest : public mainwindowtest::TXProgramFixture {
 protected:
  // The example at proj/Plant.dpk pointed at a device server of the test's
  // own (its log in run/server.log, its control socket at run/control),
  // built and downloaded by a program run the day before and started on
  // the device. `flashed` and `started` count the flash commands and cold
  // starts the server saw by then.
  void TheDayBefore() {
    serverLog = root + "run/server.log";
    control = root + "run/control";
    project = root + "proj/Plant.dpk";
    int port = 0;
    device = mainwindowtest::StartCommServer(root + "run", orvantaRoot + "server.txt", serverLog, port,
                                             "[device]\naddress=255\n", {"--control", control});
    ASSERT_GT(device, 0) << FileBytes(serverLog);
    fs::create_directories(root + "proj");
    fs::copy_file(Example(), project);
    Create();
    TModelHandlers::SendProjectPath(form->Handle(), WM_OPEN_PROJECT_FILE, 0, project);
    mainwindowtest::PumpAll();
    ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
    ASSERT_NO_FATAL_FAILURE(mainwindowtest::PointTheServerAt(GetAppSupport()->GetCurrentResource(), port));
    GetAppSupport()->GetProjectRoot()->SetModified(true);
    ASSERT_NO_FATAL_FAILURE(SaveCloseAndDropWindow());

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
    ASSERT_NE(FileBytes(results).find("MaLoadApp 0"), std::string::npos)
        << FileBytes(results) << FileBytes(root + "run/day-out.txt");
    controls = std::make_unique<commserver_test::ControlSocket>(control);
    ASSERT_TRUE(controls->Connected());
    ASSERT_EQ(controls->Send("restart 255 cold"), "ok");
    flashed = Asked("command 147");
    ASSERT_GT(flashed, 0u);
    ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return Asked("started cold") > 0; }, device, 30s))
        << FileBytes(serverLog);
    started = Asked("started cold");
  }
  void TearDown() override {
    controls.reset();
    if (device > 0) mainwindowtest::StopSpawned(device);
    mainwindowtest::TXProgramFixture::TearDown();
  }
  std::size_t Asked(const std::string& what) { return mainwindowtest::Occurrences(FileBytes(serverLog), what); }
  // The user's configuration of the run whose root ends `from` (its seal
  // key) in that of the run whose root ends `to`: two runs of one user.
  void KeepTheUsersKey(const std::string& from, const std::string& to) {
    const fs::path key = fs::path(orvantaRoot + from) / "AppData/orvanta/build-seal.key";
    ASSERT_TRUE(fs::exists(key)) << key;
    const fs::path folder = fs::path(orvantaRoot + to) / "AppData/orvanta";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(key, folder / key.filename(), fs::copy_options::overwrite_existing);
  }

  std::string serverLog, control, project;
  pid_t device = -1;
  std::unique_ptr<commserver_test::ControlSocket> controls;
  std::size_t flashed = 0, started = 0;
};

TEST_F(CrossNextMorningTest, TheWindowStartedAgainReadsTheRunningDeviceWithoutADownload) {
  if (!XServerUp()) GTEST_SKIP() << "no X server to start (Xvfb)";
  ASSERT_NO_FATAL_FAILURE(TheDayBefore());

  // The next morning, a start of its own; online as the user goes there.
  // The user is the one who built: the key their builds seal images with
  // is theirs the next morning too.
  ASSERT_NO_FATAL_FAILURE(KeepTheUsersKey("day", "window.txt"));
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
  EXPECT_EQ(Asked("command 147"), flashed) << "went online by a download";
  EXPECT_EQ(Asked("started cold"), started) << "the device was restarted to go online";
  // A plain close while the device is read ends well, its connections with
  // it; the watch row the morning added is not kept (No to the save).
  x->Close(w);
  const auto box = [&]() -> xcb_window_t {
    const std::vector<xcb_window_t> now = x->WindowsOf(program);
    return now.size() >= 2 ? now[1] : 0;
  };
  ASSERT_TRUE(x->Await(w, [&] { return box() != 0; })) << "no save question";
  // The window goes with the answer: a round trip to it waits no longer.
  x->syncLimit = 2s;
  EXPECT_TRUE(x->Answer(w, box, "alt+n"));
  const int exit = mainwindowtest::AwaitExit(program, kEndLimit);
  program = -1;
  EXPECT_EQ(exit, 0) << FileBytes(root + "run/window.txt");
}

// The next morning again, online by Connect to device alone: no debugger
// mode, no watch. The device's program stopped from outside is said on the
// console, and so is its start again, as the user reads them there (the
// console's text copied as a user copies it); a download's own stop is not.
// The lamps follow the server as it holds still and as it is killed.
TEST_F(CrossNextMorningTest, AStopOfTheDeviceIsSaidWithNoWatchOpen) {
  if (!XServerUp()) GTEST_SKIP() << "no X server to start (Xvfb)";
  if (!mainwindowtest::HasXdotool()) GTEST_SKIP() << "no xdotool to give the clicks";
  ASSERT_NO_FATAL_FAILURE(TheDayBefore());
  ASSERT_NO_FATAL_FAILURE(KeepTheUsersKey("day", "window.txt"));
  const xcb_window_t w = StartShown(project, "window.txt", home + "/morning");
  ASSERT_NE(w, 0u) << step << ": " << FileBytes(root + "run/window.txt");
  const std::size_t valueReadsBefore = Asked("command 16 ");
  const std::size_t statusReadsBefore = Asked("command 17 address 0x0100");
  // Tools > Communication > Connect to device, by the menus' letters.
  ASSERT_TRUE(x->Key(w, "alt+t") && x->Key(w, "c") && x->Key(w, "c"));
  ASSERT_TRUE(x->Await(w, [&] { return Asked("command 17 address 0x0100") > statusReadsBefore + 2; }))
      << "the device's status is not read while online: " << FileBytes(root + "run/window.txt");
  // What the console says, as the user copies it out: its tab (another
  // page, the watch, may stand over it), a click into it, Ctrl+A, Ctrl+C.
  const int bottom = x->Size(w).second;
  const auto console = [&] {
    if (!x->Click(w, 542, bottom - 38) || !x->Click(w, 750, bottom - 128) || !x->Key(w, "ctrl+a") ||
        !x->Key(w, "ctrl+c"))
      return std::string();
    return x->ClipboardText();
  };
  const auto says = [&](const AnsiString& text) {
    return x->Await(w, [&] { return console().find(text) != std::string::npos; }, 60s);
  };
  ASSERT_EQ(controls->Send("state 255 1"), "ok");
  const AnsiString stop = MessageTextWith(39683, {GetMessageText(39686)});
  EXPECT_TRUE(says(stop)) << "not said: " << stop << "\nthe console holds:\n" << console();
  ASSERT_EQ(controls->Send("state 255 2"), "ok");
  EXPECT_TRUE(says(GetMessageText(39689))) << "the console holds:\n" << console();
  EXPECT_EQ(mainwindowtest::Occurrences(console(), stop), 1u);
  EXPECT_EQ(Asked("command 16 "), valueReadsBefore) << "values were read with no watch open";

  // The lamps at the status bar's right end, the device's and the server's
  // (how many are green): both while the server and the device answer, a
  // download's own connection come and gone included; none while the
  // server holds the connection and answers nothing, nor once it is gone.
  // The window answers throughout.
  const auto [width, height] = x->Size(w);
  const auto greenLamps = [&, width = width, height = height] {
    int green = 0;
    for (const int fromRight : {13, 35}) green += x->GreenPixels(w, width - fromRight - 6, height - 17, 12, 12) > 20;
    return green;
  };
  EXPECT_TRUE(x->Await(w, [&] { return greenLamps() == 2; })) << greenLamps() << " lamps green online";
  // A download (Ctrl+F7, Load application) stops the program itself: not
  // said as a stop, nor its start as a return.
  ASSERT_TRUE(x->Key(w, "ctrl+F7"));
  EXPECT_TRUE(x->Await(w, [&] { return Asked("command 147") > flashed && Asked("started cold") > started; }, 120s))
      << FileBytes(serverLog);
  EXPECT_TRUE(x->Await(w, [&] { return greenLamps() == 2; })) << greenLamps() << " lamps green after the download";
  EXPECT_TRUE(says(GetMessageText(38990))) << "the console holds:\n" << console();
  // Two status reads later, what they saw of the download is in.
  const std::size_t statusReads = Asked("command 17 address 0x0100");
  EXPECT_TRUE(x->Await(w, [&] { return Asked("command 17 address 0x0100") >= statusReads + 2; }));
  const std::string afterDownload = console();
  EXPECT_EQ(mainwindowtest::Occurrences(afterDownload, stop), 1u) << afterDownload;
  EXPECT_EQ(mainwindowtest::Occurrences(afterDownload, GetMessageText(39689)), 1u) << afterDownload;

  ASSERT_EQ(kill(device, SIGSTOP), 0);
  EXPECT_TRUE(says(GetMessageText(39882))) << "the console holds:\n" << console();
  EXPECT_TRUE(x->Await(w, [&] { return greenLamps() == 0; })) << "a lamp stays green for a server that answers nothing";
  ASSERT_EQ(kill(device, SIGCONT), 0);
  EXPECT_TRUE(says(GetMessageText(39883))) << "the console holds:\n" << console();
  EXPECT_TRUE(x->Await(w, [&] { return greenLamps() == 2; })) << greenLamps() << " lamps green again";
  ASSERT_EQ(kill(device, SIGKILL), 0);
  EXPECT_TRUE(x->Await(w, [&] { return greenLamps() == 0; })) << "a lamp stays green for a server killed";
}

}  // namespace
