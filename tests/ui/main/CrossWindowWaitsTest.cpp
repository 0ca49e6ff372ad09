// The window while it waits, on a real X server (a private Xvfb, Qt's xcb
// platform), as a desktop user meets it: a build whose one unit takes the
// compiler seconds, started by its key, and a download to a device that
// answers each packet late. Meanwhile another window is moved over the
// program's and away again, and the program draws its window again at
// once; the window manager's close (WM_DELETE_WINDOW) cancels the build,
// its tools ended, and waits for the download, which runs to its end; then
// the program closes as a close does.
#include "GrownExample.h"
#include "XProgramSupport.h"

#include "../bench/StProjectGenerator.h"
#include "commserver/CommServerTestSupport.h"

#include "comm/config/CommServer.h"
#include "code_items/STCode.h"
#include "core/AppSupport.h"
#include "project/CCode.h"
#include "ui/main/TerminationSignals.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mainwindowtest::FileBytes;

// What a user sees as "the window answers": an exposure drawn again within
// a glance. A window that waited on the compile or the device would take
// their seconds; a loaded two-core machine alone has been seen to take just
// over 100 ms, which is no freeze.
constexpr auto kRepaintBound = 500ms;
constexpr int kExposures = 5;

// A body the compiler takes seconds over at -Os: thousands of statements in
// one function, each reading and writing memory it cannot keep in registers.
// Without the declaration marker, the build puts the function's head around
// it, as it does for a body typed in whole.
const char* const kSlowBody =
    "#define S(i) a = a * 3 + slow_v[(i) & 63]; if (a > (i)) slow_v[((i) * 7) & 63] = a ^ (i);\r\n"
    "#define S8(i) S(i) S(i + 1) S(i + 2) S(i + 3) S(i + 4) S(i + 5) S(i + 6) S(i + 7)\r\n"
    "#define S64(i) S8(i) S8(i + 8) S8(i + 16) S8(i + 24) S8(i + 32) S8(i + 40) S8(i + 48) S8(i + 56)\r\n"
    "#define S512(i) S64(i) S64(i + 64) S64(i + 128) S64(i + 192) S64(i + 256) S64(i + 320) S64(i + 384) "
    "S64(i + 448)\r\n"
    "static volatile int slow_v[64];\r\n"
    "int a = __data->N;\r\n"
    "S512(0) S512(512) S512(1024) S512(1536) S512(2048) S512(2560)\r\n"
    "__data->N = a;\r\n";

class CrossWindowWaitsTest : public mainwindowtest::TXProgramFixture {
 protected:
  // The shipped example, copied to `file`, with a function block in C whose
  // body the compiler takes seconds over (`slowBody`) and its instance in
  // Main, and its server pointed at `port` (when not 0); saved and closed.
  // With `failing`, a second block in C that calls a function nothing
  // defines: the build, once the slow unit is compiled, fails at the link
  // and shows its messages.
  void MakeProject(const std::string& file, bool slowBody, int port = 0, bool failing = false) {
    fs::create_directories(fs::path(file).parent_path());
    fs::copy_file(Example(), file, fs::copy_options::overwrite_existing);
    Create();
    TModelHandlers::SendProjectPath(form->Handle(), WM_OPEN_PROJECT_FILE, 0, file);
    mainwindowtest::PumpAll();
    ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
    using bench_st::detail::VarsOf;
    if (slowBody) {
      TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
      ASSERT_NE(programs, nullptr);
      TCustomXItem* slow = programs->CreateChild("Slow", 11620, 0);
      VarsOf(slow).AddVar("n", "", "", 0, bench_st::detail::kLocal, 4, "", "", "");
      auto* code = dynamic_cast<TCCode*>(slow->CreateChild("Code", 11670, 0));
      ASSERT_NE(code, nullptr);
      code->SetCodeText(kSlowBody);
      TCustomXItem* main = nullptr;
      for (int i = 0; i < programs->GetChildCount(); ++i)
        if (programs->GetChild(i)->Name == "Main") main = programs->GetChild(i);
      ASSERT_NE(main, nullptr);
      VarsOf(main).AddVar("slow", "", "", 0, bench_st::detail::kLocal, 50, "Slow", "", "");
      if (failing) {
        TCustomXItem* broken = programs->CreateChild("Broken", 11620, 0);
        VarsOf(broken).AddVar("n", "", "", 0, bench_st::detail::kLocal, 4, "", "", "");
        auto* wrong = dynamic_cast<TCCode*>(broken->CreateChild("Code", 11670, 0));
        ASSERT_NE(wrong, nullptr);
        wrong->SetCodeText("extern int orv_no_such_function(void);\r\n__data->N = orv_no_such_function();\r\n");
        VarsOf(main).AddVar("broken", "", "", 0, bench_st::detail::kLocal, 50, "Broken", "", "");
      }
    }
    if (port != 0) mainwindowtest::PointTheServerAt(GetAppSupport()->GetCurrentResource(), port);
    GetAppSupport()->GetProjectRoot()->SetModified(true);
    SaveCloseAndDropWindow();
  }
  // Each exposure of the work panel drawn again within the bound; the
  // slowest, or -1 for one never drawn.
  std::chrono::milliseconds SlowestRepaint(xcb_window_t w) {
    std::chrono::milliseconds slowest(0);
    for (int i = 0; i < kExposures; ++i) {
      const std::chrono::milliseconds took = x->Repaint(w, 560, 150, 300, 200, 10s);
      if (took.count() < 0) return took;
      slowest = std::max(slowest, took);
    }
    return slowest;
  }
  // The compilers running in the test's folders, where the build folder of
  // the project's working copy lies.
  std::size_t CompilersRunning() {
    std::size_t n = 0;
    for (const pid_t pid : mainwindowtest::ProcessesWorkingUnder(root))
      n += FileBytes("/proc/" + std::to_string(pid) + "/comm").rfind("cc1", 0) == 0;
    return n;
  }
};

TEST_F(CrossWindowWaitsTest, DuringALongCompileTheWindowPaintsAndItsCloseCancelsTheBuild) {
  if (!mainwindowtest::HasXdotool()) GTEST_SKIP() << "no xdotool to give the keys";
  for (const TDesktopEnding& ending : kDesktopEndings) {
    SCOPED_TRACE(ending.name);
    if (!XServerUp()) GTEST_SKIP() << "no X server to start (Xvfb)";
    const std::string project = root + "proj/Slow.dpk";
    ASSERT_NO_FATAL_FAILURE(MakeProject(project, true));
    const xcb_window_t w = StartShown(project, "build.txt", home);
    const auto said = [&] { return FileBytes(root + "run/build.txt"); };
    ASSERT_NE(w, 0u) << step << ": " << said();

    // F9 builds; the slow unit's compiler runs for seconds, in the build
    // folder of the project's working copy, whose tools run nowhere else.
    std::string work = FileBytes(ProjectFileNames(project).Marker);
    while (!work.empty() && (work.back() == '\n' || work.back() == '\r')) work.pop_back();
    ASSERT_FALSE(work.empty()) << said();
    ASSERT_TRUE(x->Key(w, "F9"));
    ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return CompilersRunning() > 0; }, program, 300s)) << said();
    const std::chrono::milliseconds slowest = SlowestRepaint(w);
    EXPECT_GE(slowest.count(), 0) << "an exposure was never drawn during the compile";
    EXPECT_LE(slowest, kRepaintBound) << "the window took that long to draw an exposure during the compile";
    ASSERT_GT(CompilersRunning(), 0u) << "the compile ended before the exposures: the body is too quick";

    // The compile is cut, its tools ended at once.
    EndDesktop(w, ending);
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_TRUE(mainwindowtest::UntilOrExit([&] { return mainwindowtest::ProcessesWorkingUnder(work).empty(); }, 0, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 1s) << "the ending did not cut the compile at once";
    // Nothing unsaved (the build saved the project): the program then ends,
    // and whoever ended it learns that the build was cut.
    const int exit = mainwindowtest::AwaitExit(program, kEndLimit);
    program = -1;
    EXPECT_EQ(exit, ending.exit) << said();
    if (ending.displayKilled) { EXPECT_NE(said().find("The build was cancelled: the program is ending"), std::string::npos) << said(); }
    ExpectNoImageIn(root + "proj");
    fs::remove_all(root + "proj");
  }
}

TEST_F(CrossWindowWaitsTest, DuringADownloadToASlowDeviceTheWindowPaintsAndItsCloseWaitsForTheEnd) {
  if (!mainwindowtest::HasXdotool()) GTEST_SKIP() << "no xdotool to give the keys";
  if (!XServerUp()) GTEST_SKIP() << "no X server to start (Xvfb)";
  // 64-byte sectors: the example's image takes some fifty of them, each
  // packet answered late.
  const std::string serverLog = root + "run/server.log", control = root + "run/control";
  int port = 0;
  const pid_t device = mainwindowtest::StartCommServer(root + "run", orvantaRoot + "download.txt", serverLog, port,
                                                       "[device]\naddress=255\ntransfer_buffer=64\n",
                                                       {"--control", control});
  ASSERT_GT(device, 0) << FileBytes(serverLog);
  mainwindowtest::TStopAtEnd stopDevice{device};
  commserver_test::ControlSocket controls(control);
  ASSERT_TRUE(controls.Connected());
  ASSERT_EQ(controls.Send("delay 146 400"), "ok");
  const auto asked = [&](const char* command) { return mainwindowtest::Occurrences(FileBytes(serverLog), command); };

  const std::string project = root + "proj/Plant.dpk";
  ASSERT_NO_FATAL_FAILURE(MakeProject(project, false, port));
  const xcb_window_t w = StartShown(project, "download.txt", home);
  const auto said = [&] { return FileBytes(root + "run/download.txt"); };
  ASSERT_NE(w, 0u) << step << ": " << said();

  // Ctrl+F9 builds and downloads; the device takes each packet late.
  ASSERT_TRUE(x->Key(w, "ctrl+F9"));
  ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return asked("command 146") > 0; }, program, 300s))
      << said() << FileBytes(serverLog);
  const std::chrono::milliseconds slowest = SlowestRepaint(w);
  EXPECT_GE(slowest.count(), 0) << "an exposure was never drawn during the download";
  EXPECT_LE(slowest, kRepaintBound) << "the window took that long to draw an exposure during the download";

  // The close is heard during the download; the download goes on to its
  // end, and the program then closes.
  const std::size_t committed = asked("command 147");
  x->Close(w);
  EXPECT_TRUE(x->Sync(w, 2s)) << "the window no longer answers";
  EXPECT_FALSE(mainwindowtest::SpawnedEnded(program)) << "the close did not wait for the download";
  // The device quick again, the rest of the image goes at once.
  ASSERT_EQ(controls.Send("delay 146 0"), "ok");
  const int exit = mainwindowtest::AwaitExit(program, 300s);
  program = -1;
  EXPECT_EQ(exit, 0) << said();
  EXPECT_GT(asked("command 147"), committed) << "the download stopped at the close";
  // The device starts an image it took whole.
  EXPECT_EQ(asked("application started"), 1u) << "the download did not run to its end: " << FileBytes(serverLog);
}

// A script that loops, started with the program, and the window's close:
// once the close is past its questions the script is stopped at once, not
// left to act on what the close frees until the very end; the program then
// closes as a close does. The end is held where it begins, so that a script
// still running shows.
TEST_F(CrossWindowWaitsTest, TheWindowsCloseStopsARunningScriptBeforeItFreesAnything) {
  if (!XServerUp()) GTEST_SKIP() << "no X server to start (Xvfb)";
  const std::string ticks = root + "run/ticks", script = root + "run/loop.lua", held = root + "run/held";
  fs::create_directories(root + "run");
  std::ofstream(script) << "while true do local f = assert(io.open(\"" << ticks << "\", \"a\")) f:write(\"x\") f:close() "
                        << "sleep(10) end\n";
  program = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, {"-S", script}, root + "run", home, orvantaRoot + "loop.txt",
                                         root + "run/loop.txt",
                                         {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display, "ORV_TEST_HOLD_AT=closing",
                                          "ORV_TEST_HOLD_FILE=" + held});
  ASSERT_GT(program, 0);
  const auto said = [&] { return FileBytes(root + "run/loop.txt"); };
  // The start-up notice answered first: a box of its own holds the window's
  // close, script or none.
  std::vector<xcb_window_t> windows;
  ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return (windows = x->WindowsOf(program)).size() >= 2; }, program,
                                          kStartLimit))
      << said();
  const xcb_window_t w = windows[0];
  const auto notice = [&]() -> xcb_window_t {
    const std::vector<xcb_window_t> now = x->WindowsOf(program);
    return now.size() >= 2 ? now[1] : 0;
  };
  ASSERT_TRUE(x->Answer(w, notice, "Return")) << said();
  ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return FileBytes(ticks).size() >= 3; }, program, kStartLimit)) << said();

  x->Close(w);
  ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return FileBytes(held).find("closing") != std::string::npos; }, program,
                                          20s))
      << said();
  // The script writes every 10 ms while it runs: a tenth of a second without
  // a write is a script that has stopped.
  const bool stopped = mainwindowtest::UntilOrExit(
      [&] {
        const std::size_t before = FileBytes(ticks).size();
        std::this_thread::sleep_for(100ms);
        return FileBytes(ticks).size() == before;
      },
      program, 5s);
  EXPECT_TRUE(stopped) << "the script went on running into the close";
  std::ofstream(held + ".closing.go") << "";
  const int exit = mainwindowtest::AwaitExit(program, 20s);
  program = -1;
  EXPECT_EQ(exit, 0) << said();
  EXPECT_EQ(said().find("operation under way with the device"), std::string::npos) << said();
}

}  // namespace

namespace {

constexpr const char* kTypedDuringBuild = "TypedWhileBuilding";

class CrossKeysDuringBuildTest : public CrossWindowWaitsTest {
 protected:
  // The first POU's ST text in the working copy the ending kept for the
  // next start, or "" when none was kept.
  std::string KeptCode(const std::string& project) {
    const auto names = ProjectFileNames(project);
    std::string work = FileBytes(names.Marker);
    while (!work.empty() && (work.back() == '\n' || work.back() == '\r')) work.pop_back();
    if (work.empty() || !fs::exists(work + names.Name)) return "";
    const std::string check = root + "check/Kept.dpk";
    fs::create_directories(root + "check");
    fs::copy_file(work + names.Name, check, fs::copy_options::overwrite_existing);
    if (!form) Create();
    if (TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, check) != 0) return "";
    mainwindowtest::PumpAll();
    std::string code;
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    for (int p = 0; programs && p < programs->GetChildCount(); ++p)
      for (int i = 0; i < programs->GetChild(p)->GetChildCount(); ++i)
        if (auto* st = dynamic_cast<TSTCode*>(programs->GetChild(p)->GetChild(i))) code += st->GetCodeText();
    SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    mainwindowtest::PumpAll();
    return code;
  }
};

// Text typed into the ST editor while a build compiles reaches the editor
// once the build is over, in the order typed; the keys' shortcuts (F9 again)
// start nothing meanwhile.
TEST_F(CrossKeysDuringBuildTest, TextTypedIntoTheEditorDuringACompileIsThereAfterIt) {
  if (!mainwindowtest::HasXdotool()) GTEST_SKIP() << "no xdotool to give the keys";
  if (!XServerUp()) GTEST_SKIP() << "no X server to start (Xvfb)";
  const std::string project = root + "proj/Typing.dpk";
  ASSERT_NO_FATAL_FAILURE(MakeProject(project, true));
  const xcb_window_t w = StartShown(project, "typing.txt", home);
  const auto said = [&] { return FileBytes(root + "run/typing.txt"); };
  ASSERT_NE(w, 0u) << step << ": " << said();
  // Main opened from the tree by Return, its Code tab, a click into the code
  // and the caret at its end, as the window's first layout places them.
  ASSERT_TRUE(x->Click(w, 60, 103) && x->Key(w, "Home"));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(x->Key(w, "Down"));
  ASSERT_TRUE(x->Key(w, "Return") && x->Await(w, [&] { return x->Drawn(w, 520, 110, 40, 16); })) << said();
  ASSERT_TRUE(x->Click(w, 536, 118) && x->Await(w, [&] { return x->Drawn(w, 520, 160, 200, 20); })) << said();
  ASSERT_TRUE(x->Click(w, 740, 280) && x->Key(w, "ctrl+End"));

  ASSERT_TRUE(x->Key(w, "F9"));
  ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return CompilersRunning() > 0; }, program, 300s)) << said();
  // The code's pixels while the build runs: the text typed is not drawn yet.
  const auto [width, height] = x->Size(w);
  const int kCodeX = 500, kCodeY = 150, kCodeWidth = width - kCodeX - 20, kCodeHeight = std::min(350, height - 200);
  ASSERT_GT(kCodeWidth, 100) << width;
  const std::string typed = std::string(" (* ") + kTypedDuringBuild + " *)";
  ASSERT_TRUE(x->Type(w, typed.substr(0, 4)));
  ASSERT_TRUE(x->Key(w, "F9"));
  ASSERT_TRUE(x->Type(w, typed.substr(4)));
  const int before = x->InkPixels(w, kCodeX, kCodeY, kCodeWidth, kCodeHeight);
  ASSERT_GE(before, 0);
  ASSERT_GT(CompilersRunning(), 0u) << "the compile ended before the keys: the body is too quick";
  ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return CompilersRunning() == 0; }, program, 300s)) << said();
  // The build over, the kept keys come in and the editor draws them.
  EXPECT_TRUE(x->Await(w, [&] { return x->InkPixels(w, kCodeX, kCodeY, kCodeWidth, kCodeHeight) > before + 100; }))
      << "the editor never drew the text typed during the build";
  EXPECT_EQ(CompilersRunning(), 0u) << "an F9 typed during the build built again";

  kill(program, SIGTERM);
  const int exit = mainwindowtest::AwaitExit(program, kEndLimit);
  program = -1;
  ASSERT_EQ(exit, 0) << said();
  const std::string code = KeptCode(project);
  EXPECT_NE(code.find(typed), std::string::npos) << "the keys typed during the build were lost: " << code;
}

// A build that fails once its slow unit is compiled: its messages take the
// focus from the editor meanwhile, and the text typed during it still
// reaches the editor, not the message list. A title bar's close given after
// the text cuts the build; the text typed before it reaches the editor all
// the same, and the close then asks about it, unsaved.
TEST_F(CrossKeysDuringBuildTest, TextTypedIntoTheEditorDuringAFailingCompileIsThereAfterIt) {
  if (!mainwindowtest::HasXdotool()) GTEST_SKIP() << "no xdotool to give the keys";
  // The cut build first: the one left to run keeps its compiled unit.
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed during the build" : "left to fail");
    if (!XServerUp()) GTEST_SKIP() << "no X server to start (Xvfb)";
    const std::string project = root + (closed ? "proj/Closed.dpk" : "proj/Failing.dpk");
    ASSERT_NO_FATAL_FAILURE(MakeProject(project, true, 0, true));
    const xcb_window_t w = StartShown(project, "failing.txt", home);
    const auto said = [&] { return FileBytes(root + "run/failing.txt"); };
    ASSERT_NE(w, 0u) << step << ": " << said();
    ASSERT_TRUE(x->Click(w, 60, 103) && x->Key(w, "Home"));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(x->Key(w, "Down"));
    ASSERT_TRUE(x->Key(w, "Return") && x->Await(w, [&] { return x->Drawn(w, 520, 110, 40, 16); })) << said();
    ASSERT_TRUE(x->Click(w, 536, 118) && x->Await(w, [&] { return x->Drawn(w, 520, 160, 200, 20); })) << said();
    ASSERT_TRUE(x->Click(w, 740, 280) && x->Key(w, "ctrl+End"));

    ASSERT_TRUE(x->Key(w, "F9"));
    ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return CompilersRunning() > 0; }, program, 300s)) << said();
    const std::string typed = std::string(" (* ") + kTypedDuringBuild + " *)";
    ASSERT_TRUE(x->Type(w, typed));
    ASSERT_GT(CompilersRunning(), 0u) << "the compile ended before the keys: the body is too quick";
    if (closed) x->Close(w);
    ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return CompilersRunning() == 0; }, program, 300s)) << said();
    if (closed) {
      const auto box = [&]() -> xcb_window_t {
        const std::vector<xcb_window_t> now = x->WindowsOf(program);
        return now.size() >= 2 ? now[1] : 0;
      };
      EXPECT_TRUE(x->Await(w, [&] { return box() != 0; }))
          << "the close asked nothing of the text typed before it: " << said();
    } else {
      // The kept keys given back before the end of the program: a key given
      // to the window after them comes after them.
      ASSERT_TRUE(x->Sync(w, 10s));
    }

    kill(program, SIGTERM);
    const int exit = mainwindowtest::AwaitExit(program, kEndLimit);
    program = -1;
    ASSERT_EQ(exit, 0) << said();
    const std::string code = KeptCode(project);
    EXPECT_NE(code.find(typed), std::string::npos) << "the keys typed during the failing build were lost: " << code;
    fs::remove_all(root + "proj");
  }
}

}  // namespace

namespace {

constexpr const char* kTypedDuringSave = "kept";

class CrossKeysDuringSaveTest : public CrossKeysDuringBuildTest {
 protected:
  // The shipped example at `file` with a function block in C whose body is
  // `bytes` of text that packs badly.
  void MakeBulkyProject(const std::string& file, std::size_t bytes) {
    fs::create_directories(fs::path(file).parent_path());
    fs::copy_file(Example(), file, fs::copy_options::overwrite_existing);
    Create();
    TModelHandlers::SendProjectPath(form->Handle(), WM_OPEN_PROJECT_FILE, 0, file);
    mainwindowtest::PumpAll();
    ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    ASSERT_NE(programs, nullptr);
    TCustomXItem* bulk = programs->CreateChild("Bulk", 11620, 0);
    auto* code = dynamic_cast<TCCode*>(bulk->CreateChild("Code", 11670, 0));
    ASSERT_NE(code, nullptr);
    std::string body = "/*";
    std::uint32_t seed = 2463534242u;
    while (body.size() < bytes) {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      body += static_cast<char>('a' + seed % 26);
      if (body.size() % 100 == 0) body += "\r\n";
    }
    body += "*/\r\n";
    code->SetCodeText(body.c_str());
    GetAppSupport()->GetProjectRoot()->SetModified(true);
    SaveCloseAndDropWindow();
  }
};

// A save that holds the window for seconds (nothing of it a build or a
// device's work): the text typed into the ST editor meanwhile reaches the
// editor after it, in its order, the F9 typed among it builds nothing, and
// the title bar's close given meanwhile comes once the save is over.
TEST_F(CrossKeysDuringSaveTest, TextTypedIntoTheEditorDuringALongSaveIsThereAfterIt) {
  if (!mainwindowtest::HasXdotool()) GTEST_SKIP() << "no xdotool to give the keys";
  if (!XServerUp()) GTEST_SKIP() << "no X server to start (Xvfb)";
  const std::string project = root + "proj/Bulky.dpk";
  ASSERT_NO_FATAL_FAILURE(MakeBulkyProject(project, 64u << 10));
  // The save's copy to the project's file held as a slow disk holds it, for
  // as long as the keys take: a project big enough to take that long by its
  // packing took a fast machine two seconds past the keys and a loaded one
  // half the test's time limit.
  const std::string held = root + "run/saving-held.txt";
  const xcb_window_t w =
      StartShown(project, "saving.txt", home, {}, {"ORV_TEST_HOLD_AT=writing", "ORV_TEST_HOLD_FILE=" + held});
  const auto said = [&] { return FileBytes(root + "run/saving.txt"); };
  ASSERT_NE(w, 0u) << step << ": " << said();
  // Main opened from the tree as in the build's case, the caret at the end
  // of its code; a first letter there, so that there is something to save.
  ASSERT_TRUE(x->Click(w, 60, 103) && x->Key(w, "Home"));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(x->Key(w, "Down"));
  ASSERT_TRUE(x->Key(w, "Return") && x->Await(w, [&] { return x->Drawn(w, 520, 110, 40, 16); })) << said();
  ASSERT_TRUE(x->Click(w, 536, 118) && x->Await(w, [&] { return x->Drawn(w, 520, 160, 200, 20); })) << said();
  ASSERT_TRUE(x->Click(w, 740, 280) && x->Key(w, "ctrl+End") && x->Type(w, " "));

  const auto written = [&] { return fs::last_write_time(project); };
  const auto before = written();
  ASSERT_TRUE(x->Key(w, "ctrl+s"));
  ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return FileBytes(held) == "writing\n"; }, program, kStartLimit))
      << said();
  const std::string typed = std::string("(* ") + kTypedDuringSave + " *)";
  ASSERT_TRUE(x->Type(w, typed.substr(0, 4)));
  ASSERT_TRUE(x->Key(w, "F9"));
  ASSERT_TRUE(x->Type(w, typed.substr(4)));
  x->Close(w);
  ASSERT_EQ(written(), before) << "the save ended before the keys";
  std::ofstream(held + ".writing.go");
  ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return written() != before; }, program, kEndLimit)) << said();
  // The close held for the save's end reaches the window then: the text
  // typed is unsaved, and the close asks about it.
  const auto box = [&]() -> xcb_window_t {
    const std::vector<xcb_window_t> now = x->WindowsOf(program);
    return now.size() >= 2 ? now[1] : 0;
  };
  EXPECT_TRUE(x->Await(w, [&] { return box() != 0; })) << "the close given during the save was lost: " << said();
  EXPECT_EQ(CompilersRunning(), 0u) << "an F9 typed during the save built";

  kill(program, SIGTERM);
  const int exit = mainwindowtest::AwaitExit(program, kEndLimit);
  program = -1;
  ASSERT_EQ(exit, 0) << said();
  const std::string code = KeptCode(project);
  EXPECT_NE(code.find(" " + typed), std::string::npos) << "the keys typed during the save were lost: " << code.substr(0, 2000);
}

}  // namespace

namespace {

// Where the keys were when a failing build began, on the real X server:
// typed while its slow unit compiles, they reach that place once it is
// over, though the build's messages took the focus meanwhile.
class CrossKeysWhereTheFocusWasTest : public CrossKeysDuringBuildTest {
 protected:
  // The kept project's item at the end of the run, read as KeptCode reads
  // its code: what `read` finds in it.
  std::string KeptProject(const std::string& project, const std::function<std::string()>& read) {
    const auto names = ProjectFileNames(project);
    std::string work = FileBytes(names.Marker);
    while (!work.empty() && (work.back() == '\n' || work.back() == '\r')) work.pop_back();
    if (work.empty() || !fs::exists(work + names.Name)) return "(no working copy kept)";
    const std::string check = root + "check/Kept.dpk";
    fs::create_directories(root + "check");
    fs::copy_file(work + names.Name, check, fs::copy_options::overwrite_existing);
    if (!form) Create();
    if (const auto r = TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, check); r != 0)
      return "(the kept copy did not open: " + std::to_string(r) + ")";
    mainwindowtest::PumpAll();
    const std::string found = read();
    SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    mainwindowtest::PumpAll();
    return found;
  }
  // The tree's row of Main selected by keys from the top, as the window's
  // first layout places it.
  bool SelectMain(xcb_window_t w) {
    if (!x->Click(w, 60, 103) || !x->Key(w, "Home")) return false;
    for (int i = 0; i < 10; ++i)
      if (!x->Key(w, "Down")) return false;
    return true;
  }
};

TEST_F(CrossKeysWhereTheFocusWasTest, TextTypedDuringAFailingCompileReachesTheRenameItWasTypedIn) {
  if (!mainwindowtest::HasXdotool()) GTEST_SKIP() << "no xdotool to give the keys";
  struct Row {
    const char* name;
    // From the window as it starts to the place, with the text typed
    // there before F9.
    std::function<bool(xcb_window_t)> place;
    const char* before;
    const char* during;
    // What the kept project holds of it after the end.
    std::function<std::string()> read;
    const char* kept;
  };
  const auto programNames = [] {
    std::string names;
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    for (int p = 0; programs && p < programs->GetChildCount(); ++p) names += programs->GetChild(p)->Name + ";";
    return names;
  };
  const Row rows[] = {
      // Main's row of the project tree renamed by F2: the build's save takes
      // the name as typed before F9, and the rename opens again with it.
      {"the tree's rename",
       [&](xcb_window_t w) { return SelectMain(w) && x->Key(w, "F2"); }, "Pu", "mp", programNames, "Pump;"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!XServerUp()) GTEST_SKIP() << "no X server to start (Xvfb)";
    const std::string project = root + "proj/Where.dpk";
    ASSERT_NO_FATAL_FAILURE(MakeProject(project, true, 0, true));
    const xcb_window_t w = StartShown(project, "where.txt", home);
    const auto said = [&] { return FileBytes(root + "run/where.txt"); };
    ASSERT_NE(w, 0u) << step << ": " << said();
    ASSERT_TRUE(row.place(w)) << said();
    ASSERT_TRUE(x->Type(w, row.before));
    ASSERT_TRUE(x->Key(w, "F9"));
    ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return CompilersRunning() > 0; }, program, 300s)) << said();
    // Then the whole text copied, where it was typed: the clipboard shows
    // once the keys have reached their place, after the build.
    ASSERT_TRUE(x->Type(w, row.during) && x->Key(w, "ctrl+a") && x->Key(w, "ctrl+c"));
    ASSERT_GT(CompilersRunning(), 0u) << "the compile ended before the keys: the body is too quick";
    const std::string typed = std::string(row.before) + row.during;
    EXPECT_TRUE(x->Await(w, [&] { return x->ClipboardText(2s) == typed; }, 300s))
        << "the keys typed during the build never reached their place: " << x->ClipboardText() << "\n" << said();
    kill(program, SIGTERM);
    const int exit = mainwindowtest::AwaitExit(program, kEndLimit);
    program = -1;
    ASSERT_EQ(exit, 0) << said();
    const std::string kept = KeptProject(project, row.read);
    EXPECT_NE(kept.find(row.kept), std::string::npos) << "the project kept " << kept << "\n" << said();
    fs::remove_all(root + "proj");
  }
}

}  // namespace
