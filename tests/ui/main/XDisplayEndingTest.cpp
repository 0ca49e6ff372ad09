// The program in its window on a real X server (a private Xvfb, Qt's xcb
// platform), changed through its widgets by keys and clicks, and ended every
// way a desktop ends it: the window manager's close and the signals end it
// with status 0 and no word about the display; the display going away, by
// SIGTERM or SIGKILL of the server, ends it with the display's status and
// says so. Whatever was typed or committed is kept where the next start
// reads it, and the user's file stays as it was saved.
#include "XProgramSupport.h"

#include "code_items/STCode.h"
#include "core/AppSupport.h"
#include "core/ProjectOpenFiles.h"
#include "project/Project.h"
#include "sys/WinMessages.h"
#include "ui/main/TerminationSignals.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;
using mainwindowtest::TXSession;

constexpr const char* kTypedText = "Typedx";
// The property grid's current row, and a grid's selected row while the
// grid has the keyboard (lighter without it), as the first start draws them.
constexpr uint32_t kCurrentRow = 0x338ECC;
constexpr uint32_t kFocusedGridRow = 0x98C3EC;

enum class TChange { None, DescriptionTyped, OrganizationCommitted, CodeTyped, VariableTyped };
enum class TEnding { WindowClose, Signal, DisplayTerm, DisplayKill };

class XDisplayEndingTest : public mainwindowtest::TXProgramFixture {
 protected:
  // Ends the program shown on `w` as `ending` does and waits for its end;
  // its exit status. A display ended is gone with its connection.
  int EndAs(TEnding ending, int signal, xcb_window_t w) {
    switch (ending) {
      case TEnding::WindowClose: x->Close(w); break;
      case TEnding::Signal: kill(program, signal); break;
      case TEnding::DisplayTerm: kill(server, SIGTERM); break;
      case TEnding::DisplayKill: kill(server, SIGKILL); break;
    }
    const int exit = mainwindowtest::AwaitExit(program, kEndLimit);
    program = -1;
    if (ending == TEnding::DisplayTerm || ending == TEnding::DisplayKill) {
      waitpid(server, nullptr, 0);
      server = -1;
      x.reset();
    }
    return exit;
  }
  // The change, through the widgets. The layout is the first start's.
  bool Make(xcb_window_t w, TChange change) {
    // The tree's first row clicked, then the item by keys from the top.
    // The property grid follows the tree by a posted message and is drawn
    // later still, so the screen may show the grid of a row the keys have
    // left: the one the keys pass at the top (the preferences, whose long
    // names reach across where the project's values begin) is awaited
    // before the keys go on, and then, for `shown`, the item's own.
    const auto preferencesShown = [&] { return x->Drawn(w, 200, 405, 60, 16); };
    const auto treeTo = [&](int downs, const std::function<bool()>& shown) {
      if (!x->Click(w, 60, 103) || !x->Key(w, "Home") || (shown && !x->Await(w, preferencesShown))) return false;
      for (int i = 0; i < downs; ++i)
        if (!x->Key(w, "Down")) return false;
      return !shown || x->Await(w, shown);
    };
    // How many pixels of the rectangle are within a few steps of `rgb`.
    const auto shade = [&](int left, int top, int width, int height, uint32_t rgb) {
      return x->CountPixels(w, left, top, width, height, [rgb](uint8_t b, uint8_t g, uint8_t r) {
        const auto near = [](int a, uint32_t c) { return std::abs(a - static_cast<int>(c & 0xFF)) <= 4; };
        return near(r, rgb >> 16) && near(g, rgb >> 8) && near(b, rgb);
      });
    };
    switch (change) {
      case TChange::None:
        return true;
      case TChange::DescriptionTyped:
      case TChange::OrganizationCommitted: {
        // The project, then a click on the row's value ("Company" for the
        // organization), which opens its editor; Return commits it. The
        // keys wait for the editor: the row's name marked as the current
        // one.
        const int row = change == TChange::DescriptionTyped ? 413 : 392;
        const auto projectShown = [&] { return x->Drawn(w, 20, 405, 100, 16) && !preferencesShown(); };
        const auto editorOpen = [&] { return shade(100, row - 6, 80, 12, kCurrentRow) > 200; };
        return treeTo(2, projectShown) && x->Click(w, 340, row) && x->Await(w, editorOpen) &&
               x->Type(w, kTypedText) && (change == TChange::DescriptionTyped || x->Key(w, "Return"));
      }
      case TChange::CodeTyped:
        // The program opened by Return, its Code tab, a click into the code.
        return treeTo(10, nullptr) && x->Key(w, "Return") && x->Await(w, [&] { return x->Drawn(w, 520, 110, 40, 16); }) &&
               x->Click(w, 536, 118) && x->Await(w, [&] { return x->Drawn(w, 520, 160, 200, 20); }) &&
               x->Click(w, 740, 280) && x->Key(w, "ctrl+End") && x->Type(w, std::string(" (* ") + kTypedText + " *)");
      case TChange::VariableTyped:
        // The global variables opened by Return, Right to the first row's
        // name, the new name typed over it; its editor stays open. The page
        // takes the keyboard by a posted message, after it is drawn: the
        // keys wait for the first row's mark in the shade of a grid with
        // the focus (without it the tree would take them).
        return treeTo(7, nullptr) && x->Key(w, "Return") &&
               x->Await(w, [&] { return shade(600, 208, 100, 12, kFocusedGridRow) > 200; }) && x->Key(w, "Right") &&
               x->Type(w, kTypedText);
    }
    return false;
  }
  // Whether the next start of `project` offers the kept changes, and Yes
  // brings the change back.
  bool NextStartHas(const std::string& file, TChange change) {
    if (!form) Create();
    ui.Clear();
    ui.QueueAnswer(IDYES);
    if (TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, file) != 0) return false;
    mainwindowtest::PumpAll();
    bool offered = false;
    for (const TUiCall& c : ui.Calls()) offered = offered || c.Text.find("Recover them?") != AnsiString::npos;
    if (!offered) return false;
    bool holds = false;
    auto* project = dynamic_cast<TCustomProject*>(FindItemById(LoadedItems().FindMainRootId()));
    switch (change) {
      case TChange::None:
        break;
      case TChange::DescriptionTyped:
        holds = project && project->Info.description == kTypedText;
        break;
      case TChange::OrganizationCommitted:
        holds = project && project->Info.organization == kTypedText;
        break;
      case TChange::CodeTyped: {
        TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
        TCustomXItem* main = programs && programs->GetChildCount() > 0 ? programs->GetChild(0) : nullptr;
        for (int i = 0; main && i < main->GetChildCount(); ++i)
          if (auto* code = dynamic_cast<TSTCode*>(main->GetChild(i)))
            holds = holds || code->GetCodeText().find(kTypedText) != AnsiString::npos;
        break;
      }
      case TChange::VariableTyped: {
        auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
        if (globals && globals->Vars)
          for (const TVarRecord* r : globals->Vars->Records) holds = holds || r->GetName() == kTypedText;
        break;
      }
    }
    SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    mainwindowtest::PumpAll();
    return holds;
  }
};

TEST_F(XDisplayEndingTest, EveryEndingOfTheWindowKeepsWhatWasTypedAndSaysOnlyWhatHappened) {
  if (!mainwindowtest::HasXdotool()) GTEST_SKIP() << "no xdotool to give the keys";
  struct Row {
    const char* name;
    TChange change;
    TEnding ending;
    int signal;  // of the program, for TEnding::Signal
  };
  const Row rows[] = {
      {"nothing changed, the window manager's close", TChange::None, TEnding::WindowClose, 0},
      {"nothing changed, SIGTERM", TChange::None, TEnding::Signal, SIGTERM},
      {"nothing changed, SIGHUP", TChange::None, TEnding::Signal, SIGHUP},
      {"nothing changed, the display ended", TChange::None, TEnding::DisplayTerm, 0},
      {"a description being typed, SIGTERM", TChange::DescriptionTyped, TEnding::Signal, SIGTERM},
      {"a description being typed, the display ended", TChange::DescriptionTyped, TEnding::DisplayTerm, 0},
      {"a committed organization, the display killed", TChange::OrganizationCommitted, TEnding::DisplayKill, 0},
      {"code typed, the display ended", TChange::CodeTyped, TEnding::DisplayTerm, 0},
      {"a variable's name being typed, the display killed", TChange::VariableTyped, TEnding::DisplayKill, 0},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (server <= 0 && !XServerUp()) GTEST_SKIP() << "no X server to start (Xvfb)";
    const std::string project = root + "proj/Shown" + std::to_string(++n) + ".dpk";
    fs::copy_file(Example(), project, fs::copy_options::overwrite_existing);
    const std::string saved = FileBytes(project);
    const auto names = ProjectFileNames(project);
    const std::string output = "shown" + std::to_string(n) + ".txt";
    const xcb_window_t w = StartShown(project, output, home + output);
    ASSERT_NE(w, 0u) << step << ": " << FileBytes(root + "run/" + output);
    ASSERT_TRUE(Make(w, r.change)) << FileBytes(root + "run/" + output);
    const std::string work = [&] {
      std::string m = FileBytes(names.Marker);
      while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
      return m;
    }();
    const bool displayLost = r.ending == TEnding::DisplayTerm || r.ending == TEnding::DisplayKill;
    const int exit = EndAs(r.ending, r.signal, w);
    const std::string said = FileBytes(root + "run/" + output);
    EXPECT_EQ(exit, displayLost ? kDisplayLostStatus : 0) << said;
    EXPECT_EQ(said.find("connection to the display") != std::string::npos, displayLost) << said;
    // The line says what the ending did.
    if (displayLost) {
      EXPECT_NE(said.find(r.change == TChange::None ? "was lost; nothing was left unsaved"
                                                    : "was lost; the unsaved changes are kept"),
                std::string::npos)
          << said;
    }
    EXPECT_TRUE(FileBytes(project) == saved) << "the ending wrote over the user's file";
    if (r.change == TChange::None) {
      EXPECT_FALSE(fs::exists(names.Marker)) << said;
      EXPECT_FALSE(fs::exists(names.Backup)) << said;
      EXPECT_FALSE(fs::exists(work)) << "the working folder stayed";
      continue;
    }
    EXPECT_TRUE(fs::exists(names.Marker)) << "nothing left for the next start: " << said;
    // Kept where a restart leaves them: the folder the marker names now.
    std::string kept = FileBytes(names.Marker);
    while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r')) kept.pop_back();
    EXPECT_NE(kept, work) << "kept in the temporary folder";
    EXPECT_TRUE(fs::exists(kept + "kept-changes.note")) << said;
    EXPECT_TRUE(NextStartHas(project, r.change)) << "the change did not come back: " << said;
  }
}

// The window is up before the project's open has finished. An ending then
// (the open held where its files are on disk, the window not yet told) leaves
// what a close leaves of this run: no marker, no backup, no working folder.
// One that comes as the open asks about a previous run's kept changes (held
// just before the question, which then meets the ending) leaves those as
// they were: they are the only copy there is.
TEST_F(XDisplayEndingTest, AnEndingWhileTheProjectOpensLeavesWhatACloseLeaves) {
  if (!mainwindowtest::HasXdotool()) GTEST_SKIP() << "no xdotool to give the keys";
  enum class TMoment { FilesWritten, RecoveryAsked };
  struct Row {
    const char* name;
    TMoment moment;
    TEnding ending;
    int signal;
  };
  const Row rows[] = {
      {"the open's files written, the display ended", TMoment::FilesWritten, TEnding::DisplayTerm, 0},
      {"the open's files written, the display killed", TMoment::FilesWritten, TEnding::DisplayKill, 0},
      {"the open's files written, SIGTERM", TMoment::FilesWritten, TEnding::Signal, SIGTERM},
      {"the open's files written, SIGHUP", TMoment::FilesWritten, TEnding::Signal, SIGHUP},
      {"the recovery asked, the display ended", TMoment::RecoveryAsked, TEnding::DisplayTerm, 0},
      {"the recovery asked, the display killed", TMoment::RecoveryAsked, TEnding::DisplayKill, 0},
      {"the recovery asked, SIGTERM", TMoment::RecoveryAsked, TEnding::Signal, SIGTERM},
      {"the recovery asked, SIGHUP", TMoment::RecoveryAsked, TEnding::Signal, SIGHUP},
  };
  const std::string types = root + "proj/Types.dpk";
  fs::copy_file(Example(), types, fs::copy_options::overwrite_existing);
  const ItemId typesId = OpenedDataTypes(types).first;
  ASSERT_NE(typesId, 0u);
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (server <= 0 && !XServerUp()) GTEST_SKIP() << "no X server to start (Xvfb)";
    const std::string tag = "opening" + std::to_string(++n);
    const std::string project = root + "proj/" + tag + ".dpk";
    fs::copy_file(Example(), project, fs::copy_options::overwrite_existing);
    const std::string saved = FileBytes(project);
    const auto names = ProjectFileNames(project);
    // Its own temporary folder, where the working folders are.
    const std::string ownHome = home + tag;
    const auto workFolders = [&] {
      std::vector<std::string> all;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(ownHome + "/tmp", ec)) all.push_back(e.path().string() + "/");
      return all;
    };
    std::string left;
    if (r.moment == TMoment::RecoveryAsked) {
      // A hidden run that ends with a change unsaved keeps it for the next open.
      const std::string lua = root + "run/" + tag + ".lua";
      std::ofstream(lua) << "orv.fireCommandString(\"MaLoadProject\", \"" << project << "\")\n"
                         << "orv.sendMessage(" << WM_ADD_ITEM << ", " << typesId << ", " << kNewDataTypeType << ")\n";
      program = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, {"-g", "-S", lua}, root + "run", ownHome,
                                             orvantaRoot, root + "run/" + tag + "-kept.txt");
      ASSERT_EQ(mainwindowtest::AwaitExit(program, kEndLimit), 0) << FileBytes(root + "run/" + tag + "-kept.txt");
      program = -1;
      ASSERT_TRUE(KeptForRecovery(project)) << FileBytes(root + "run/" + tag + "-kept.txt");
      // Kept where a restart leaves them, not in the temporary folder.
      left = FileBytes(names.Marker);
      while (!left.empty() && (left.back() == '\n' || left.back() == '\r')) left.pop_back();
      ASSERT_TRUE(fs::exists(left + "kept-changes.note")) << left;
      ASSERT_NE(left.rfind(ownHome + "/tmp/", 0), 0u) << left;
    }
    const std::string held = root + "run/" + tag + "-held.txt";
    const std::string output = root + "run/" + tag + ".txt";
    program = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, {project}, root + "run", ownHome, orvantaRoot + tag, output,
                                           {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display, "ORV_TEST_HOLD_AT=opening,asking",
                                            "ORV_TEST_HOLD_FILE=" + held});
    ASSERT_GT(program, 0);
    // The notice every start shows is answered whenever it comes; the
    // program is then held at the moment, its files as that moment left them.
    const std::string moment = r.moment == TMoment::FilesWritten ? "opening\n" : "asking\n";
    // Once the program is held it answers nothing: the answer ends there,
    // rather than wait out its bound for keys a held program never reads.
    x->syncLimit = std::chrono::seconds(2);
    const auto box = [&]() -> xcb_window_t {
      if (FileBytes(held) == moment) return 0;
      const std::vector<xcb_window_t> now = x->WindowsOf(program);
      return now.size() >= 2 ? now[1] : 0;
    };
    ASSERT_TRUE(mainwindowtest::UntilOrExit(
        [&] {
          if (FileBytes(held) == moment) return true;
          if (box() != 0) x->Answer(x->WindowsOf(program)[0], box, "Return", std::chrono::seconds(5));
          return FileBytes(held) == moment;
        },
        program, kStartLimit))
        << FileBytes(output);
    x->syncLimit = std::chrono::seconds(30);
    std::string work;
    if (r.moment == TMoment::FilesWritten) {
      work = FileBytes(names.Marker);
      while (!work.empty() && (work.back() == '\n' || work.back() == '\r')) work.pop_back();
      ASSERT_TRUE(fs::exists(work)) << "the open made no working folder: " << FileBytes(output);
      ASSERT_TRUE(fs::exists(names.Backup));
    }
    const bool displayLost = r.ending == TEnding::DisplayTerm || r.ending == TEnding::DisplayKill;
    const int exit = EndAs(r.ending, r.signal, 0);
    const std::string said = FileBytes(output);
    EXPECT_EQ(exit, displayLost ? kDisplayLostStatus : 0) << said;
    EXPECT_EQ(said.find("connection to the display") != std::string::npos, displayLost) << said;
    if (displayLost) {
      EXPECT_NE(said.find("was lost; nothing was left unsaved"), std::string::npos) << said;
    }
    EXPECT_TRUE(FileBytes(project) == saved) << "the ending wrote over the user's file";
    if (r.moment == TMoment::FilesWritten) {
      EXPECT_FALSE(fs::exists(names.Marker)) << said;
      EXPECT_FALSE(fs::exists(names.Backup)) << said;
      EXPECT_TRUE(workFolders().empty()) << "a working folder stayed: " << said;
      continue;
    }
    // The previous run's changes, and nothing of this run's beside them.
    EXPECT_TRUE(KeptForRecovery(project)) << said;
    EXPECT_TRUE(fs::exists(left + "kept-changes.note")) << said;
    EXPECT_TRUE(workFolders().empty()) << said;
  }
}

// What was typed, then Ctrl+S, and the window's thread waits inside that
// save where nothing wakes it, the open-files table full: before it writes,
// or in its commit, where the items it wrote are marked saved and the
// user's file is not written yet. The ending's own thread keeps what was
// typed within its bound, says that the window did not answer, and the
// next start has it back.
TEST_F(XDisplayEndingTest, WhatWasTypedIsKeptWhileTheWindowsThreadWaitsInASaveAtAFullTable) {
  if (!mainwindowtest::HasXdotool()) GTEST_SKIP() << "no xdotool to give the keys";
  struct Row {
    const char* name;
    TChange change;
    TEnding ending;
    int signal;
    // Where the save waits: before it writes, or with its items written
    // and marked saved while the user's file is not yet.
    const char* step;
  };
  const Row rows[] = {
      {"code typed, SIGTERM", TChange::CodeTyped, TEnding::Signal, SIGTERM, "saving"},
      {"a variable's name being typed, the display killed", TChange::VariableTyped, TEnding::DisplayKill, 0, "saving"},
      {"code typed, its save's commit, SIGTERM", TChange::CodeTyped, TEnding::Signal, SIGTERM, "committing"},
      {"code typed, its save's commit, the display ended", TChange::CodeTyped, TEnding::DisplayTerm, 0, "committing"},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (server <= 0 && !XServerUp()) GTEST_SKIP() << "no X server to start (Xvfb)";
    const std::string project = root + "proj/Waiting" + std::to_string(++n) + ".dpk";
    fs::copy_file(Example(), project, fs::copy_options::overwrite_existing);
    const std::string saved = FileBytes(project);
    const std::string output = "waiting" + std::to_string(n) + ".txt";
    const std::string held = root + "run/waiting-held" + std::to_string(n) + ".txt";
    const std::string at = r.step;
    const xcb_window_t w = StartShown(project, output, home + output, {},
                                      {"ORV_TEST_STUCK_AT=" + at, "ORV_TEST_FILL_AT=" + at, "ORV_TEST_HOLD_FILE=" + held});
    ASSERT_NE(w, 0u) << step << ": " << FileBytes(root + "run/" + output);
    ASSERT_TRUE(Make(w, r.change)) << FileBytes(root + "run/" + output);
    ASSERT_TRUE(x->KeyUnawaited("ctrl+s"));
    ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return FileBytes(held) == at + "\n"; }, program, kStartLimit))
        << FileBytes(root + "run/" + output);
    const auto sent = std::chrono::steady_clock::now();
    const int exit = EndAs(r.ending, r.signal, w);
    const auto took = std::chrono::steady_clock::now() - sent;
    const std::string said = FileBytes(root + "run/" + output);
    const bool displayLost = r.ending == TEnding::DisplayKill || r.ending == TEnding::DisplayTerm;
    EXPECT_EQ(exit, displayLost ? kDisplayLostStatus : 0) << said;
    EXPECT_LT(took, std::chrono::seconds(3 + 20)) << said;
    if (displayLost) {
      EXPECT_NE(said.find("was lost; the unsaved changes are kept"), std::string::npos) << said;
    }
    EXPECT_NE(said.find("The window did not answer the ending within 3 s"), std::string::npos) << said;
    EXPECT_TRUE(FileBytes(project) == saved) << "the ending wrote over the user's file";
    EXPECT_TRUE(NextStartHas(project, r.change)) << "the change did not come back: " << said;
  }
}

// A save whose copy to the project's file waits for a slow disk past the
// window's 3 s: the window's thread waits for it aside, busy rather than
// stuck, and an ending meanwhile lets the save land and ends as a close
// does, where the ending's own thread took over and left the save half done.
TEST_F(XDisplayEndingTest, ASaveWaitingForItsDiskLandsBeforeTheEnding) {
  if (!mainwindowtest::HasXdotool()) GTEST_SKIP() << "no xdotool to give the keys";
  if (!XServerUp()) GTEST_SKIP() << "no X server to start (Xvfb)";
  const std::string project = root + "proj/SlowDisk.dpk";
  fs::copy_file(Example(), project, fs::copy_options::overwrite_existing);
  const std::string saved = FileBytes(project);
  const std::string output = "slow-disk.txt";
  const std::string held = root + "run/slow-disk-held.txt";
  const xcb_window_t w =
      StartShown(project, output, home + output, {}, {"ORV_TEST_STUCK_AT=writing", "ORV_TEST_HOLD_FILE=" + held});
  ASSERT_NE(w, 0u) << step << ": " << FileBytes(root + "run/" + output);
  ASSERT_TRUE(Make(w, TChange::CodeTyped)) << FileBytes(root + "run/" + output);
  ASSERT_TRUE(x->KeyUnawaited("ctrl+s"));
  ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return FileBytes(held) == "writing\n"; }, program, kStartLimit))
      << FileBytes(root + "run/" + output);
  kill(program, SIGTERM);
  // The disk answers once the ending's thread would have taken over (3 s).
  const auto answers = std::chrono::steady_clock::now() + std::chrono::milliseconds(4500);
  while (std::chrono::steady_clock::now() < answers && !mainwindowtest::SpawnedEnded(program))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(mainwindowtest::SpawnedEnded(program)) << "ended while its save waited: " << FileBytes(root + "run/" + output);
  std::ofstream(held + ".writing.go");
  const int exit = mainwindowtest::AwaitExit(program, kEndLimit);
  program = -1;
  const std::string said = FileBytes(root + "run/" + output);
  EXPECT_EQ(exit, 0) << said;
  EXPECT_EQ(said.find("did not answer"), std::string::npos) << said;
  EXPECT_TRUE(FileBytes(project) != saved) << "the save did not land: " << said;
  EXPECT_FALSE(fs::exists(ProjectFileNames(project).Marker)) << "closed with something left to recover: " << said;
}

// A keep that waits where nothing wakes it is given up at its bound, 20 s,
// however the ending goes on meanwhile: signals repeated (a key held on ^C,
// a supervisor that repeats its SIGTERM) woke the ending's watch so often
// that the keep was taken for one that works, and was waited for 60 s; the
// display lost during it was said to have left nothing unsaved.
TEST_F(XDisplayEndingTest, AKeepWaitingForWhatNeverComesIsGivenUpAtItsBound) {
  if (!mainwindowtest::HasXdotool()) GTEST_SKIP() << "no xdotool to give the keys";
  enum class TThen { Nothing, SignalsRepeated, DisplayKilled };
  const std::pair<TThen, const char*> rows[] = {
      {TThen::Nothing, "one SIGTERM"},
      {TThen::SignalsRepeated, "SIGTERM every 10 ms"},
      {TThen::DisplayKilled, "SIGTERM, then the display killed"},
  };
  int n = 0;
  for (const auto& [then, name] : rows) {
    SCOPED_TRACE(name);
    if (server <= 0 && !XServerUp()) GTEST_SKIP() << "no X server to start (Xvfb)";
    const std::string project = root + "proj/StuckKeep" + std::to_string(++n) + ".dpk";
    fs::copy_file(Example(), project, fs::copy_options::overwrite_existing);
    const std::string output = "stuck-keep" + std::to_string(n) + ".txt";
    const std::string held = root + "run/stuck-keep-held" + std::to_string(n) + ".txt";
    const xcb_window_t w =
        StartShown(project, output, home + output, {}, {"ORV_TEST_STUCK_AT=keeping", "ORV_TEST_HOLD_FILE=" + held});
    ASSERT_NE(w, 0u) << step << ": " << FileBytes(root + "run/" + output);
    ASSERT_TRUE(Make(w, TChange::CodeTyped)) << FileBytes(root + "run/" + output);
    const auto sent = std::chrono::steady_clock::now();
    kill(program, SIGTERM);
    ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return FileBytes(held) == "keeping\n"; }, program, kStartLimit))
        << FileBytes(root + "run/" + output);
    if (then == TThen::SignalsRepeated)
      while (!mainwindowtest::SpawnedEnded(program) && std::chrono::steady_clock::now() - sent < kEndLimit) {
        kill(program, SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    if (then == TThen::DisplayKilled) {
      x.reset();
      kill(server, SIGKILL);
      waitpid(server, nullptr, 0);
      server = -1;
    }
    const int exit = mainwindowtest::AwaitExit(program, kEndLimit);
    program = -1;
    const auto took = std::chrono::steady_clock::now() - sent;
    const std::string said = FileBytes(root + "run/" + output);
    EXPECT_EQ(exit, 1) << said;
    EXPECT_GE(took, std::chrono::seconds(20)) << said;
    EXPECT_LT(took, std::chrono::seconds(20 + 10)) << said;
    // Said with the seconds it took, 20 or a little more on a loaded machine.
    const std::string cut = "The ending could not keep what is unsaved within ";
    const std::size_t at = said.find(cut);
    ASSERT_NE(at, std::string::npos) << said;
    const int seconds = std::atoi(said.c_str() + at + cut.size());
    EXPECT_TRUE(seconds >= 20 && seconds < 30) << said;
    if (then == TThen::DisplayKilled) {
      EXPECT_NE(said.find("was lost; the unsaved changes could not be kept"), std::string::npos) << said;
    }
    EXPECT_EQ(said.find("nothing was left unsaved"), std::string::npos) << said;
  }
}

}  // namespace

