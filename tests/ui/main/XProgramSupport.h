// The program as its own process in its window on the test's own X server
// (a private Xvfb, Qt's xcb platform): the server started once for the test,
// the program started on a project as a user starts it, its start-up notice
// answered and its tree drawn, and both ended however the test ends.
#pragma once

#include "ProgramRunSupport.h"
#include "XSessionSupport.h"

#include "core/ProjectOpenFiles.h"
#include "ui/main/TerminationSignals.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <filesystem>

#include <memory>
#include <string>
#include <vector>

namespace mainwindowtest {

class TXProgramFixture : public TProgramRunFixture {
 protected:
  void TearDown() override {
    if (program > 0) StopSpawned(program);
    if (server > 0) StopSpawned(server);
    TProgramRunFixture::TearDown();
  }
  // The test's X server, started on first use; false when there is none to
  // start (Xvfb missing) or it never takes a client.
  bool XServerUp() {
    if (server > 0 && x && x->Connected()) return true;
    server = StartXServer(display);
    if (server <= 0) return false;
    // A server just started may turn away its first clients.
    return UntilOrExit([&] { return (x = std::make_unique<TXSession>(display))->Connected(); }, server,
                       std::chrono::seconds(30));
  }
  // The program started on `project` in its window, with a home of its own
  // below `home` (each start then a first start, with its layout), its
  // output in run/`output`; `args` come before the project, `env` is added
  // to the program's environment. Its start-up
  // notice answered and the project's tree drawn: the main window, or 0
  // with `step` naming the step that failed.
  xcb_window_t StartShown(const std::string& project, const std::string& output, const std::string& ownHome,
                          std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
    args.push_back(project);
    env.insert(env.begin(), {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display});
    program = SpawnPrivate(ORV_ORVANTA_EXE, args, root + "run", ownHome, orvantaRoot + output, root + "run/" + output,
                           env);
    if (program <= 0) return 0;
    const auto ended = [&] { return SpawnedEnded(program); };
    // The notice every start shows, in a box of its own over the window.
    std::vector<xcb_window_t> windows;
    step = "the start-up notice";
    if (!UntilOrExit([&] { return (windows = x->WindowsOf(program)).size() >= 2; }, program, kStartLimit)) return 0;
    step = "the notice's Return";
    const xcb_window_t main = windows[0];
    const auto notice = [&]() -> xcb_window_t {
      const std::vector<xcb_window_t> now = x->WindowsOf(program);
      return now.size() >= 2 ? now[1] : 0;
    };
    if (!x->Answer(main, notice, "Return")) return 0;
    step = "the project's tree";
    // Opened, then filled: the title names the project, the tree shows it.
    const std::string name = "[ " + ProjectFileNames(project).BaseName + " ]";
    if (!x->Await(main, [&] { return ended() || (x->Title(main).find(name) != std::string::npos && TreeDrawn(main)); }) ||
        ended())
      return 0;
    step = "the window's focus";
    return x->Focus(main) ? main : 0;
  }
  bool TreeDrawn(xcb_window_t w) { return x->Drawn(w, 10, 100, 300, 140); }

  // The ends of long work a desktop user meets: the title bar's close, and
  // the display going from under the window (the session's server killed),
  // with the program's status after each.
  struct TDesktopEnding {
    const char* name;
    bool displayKilled;
    int exit;
  };
  static constexpr TDesktopEnding kDesktopEndings[] = {{"the window's close", false, 0},
                                                       {"the display killed", true, kDisplayLostStatus}};
  void EndDesktop(xcb_window_t w, const TDesktopEnding& ending) {
    if (ending.displayKilled) {
      x.reset();
      kill(server, SIGKILL);
      waitpid(server, nullptr, 0);
      server = -1;
    } else {
      x->Close(w);
    }
  }
  // A build the ending cut leaves no image in `folder`.
  static void ExpectNoImageIn(const std::string& folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder))
      EXPECT_NE(e.path().extension(), ".dbc") << "the cut build left an image: " << e.path();
  }

  std::string display, step;
  pid_t server = -1, program = -1;
  std::unique_ptr<TXSession> x;
};

}  // namespace mainwindowtest
