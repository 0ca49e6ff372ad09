// The window's close (its window manager's) while a script of the window is
// inside a call of its server client, at each call, on a real X server: the
// close tells the script to stop before it frees anything, and lets the link
// go only once no call is inside it. The script is held inside its call
// until the close is past its questions, and then either goes on, or stays
// inside the library's code for it until the end has passed its release of
// the link. Whatever the row, the program ends as the close does, status 0.
#include "ProgramRunSupport.h"
#include "XSessionSupport.h"
#include "support/Facilities.h"

#include "core/MessageTexts.h"
#include "lua/ScriptClientScript.h"

#include <csignal>

namespace {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;

class ScriptClientWindowEnding : public mainwindowtest::TProgramRunFixture {
 protected:
  void TearDown() override {
    if (pid > 0) mainwindowtest::StopSpawned(pid);
    if (comm > 0) mainwindowtest::StopSpawned(comm);
    if (xServer > 0) mainwindowtest::StopSpawned(xServer);
    TProgramRunFixture::TearDown();
  }
  pid_t pid = -1, comm = -1, xServer = -1;
};

TEST_F(ScriptClientWindowEnding, TheWindowsCloseInsideEachClientCallEndsAsTheCloseDoes) {
  if (!mainwindowtest::HasXdotool()) GTEST_SKIP() << "no xdotool";
  ORV_SKIP_WITHOUT(orvtest::TFacility::XServer);
  std::string display;
  xServer = mainwindowtest::StartXServer(display);
  if (xServer <= 0) GTEST_SKIP() << "no X server to start (Xvfb)";
  std::unique_ptr<mainwindowtest::TXSession> x;
  ASSERT_TRUE(mainwindowtest::UntilOrExit(
      [&] { return (x = std::make_unique<mainwindowtest::TXSession>(display))->Connected(); }, xServer,
      std::chrono::seconds(30)));
  int port = 0;
  fs::create_directories(root + "server");
  comm = mainwindowtest::StartCommServer(root + "server", root + "server/orvanta", root + "server.log", port);
  ASSERT_GT(comm, 0) << FileBytes(root + "server.log");
  fs::create_directories(root + "first");
  ASSERT_EQ(mainwindowtest::LayOutEnvironmentFor(root + "first", orvantaRoot, port), "");
  const char* const calls[] = {"open", "mdbReadVirtualMemory", "getServerState", "close", "destroy"};
  int n = 0;
  for (const char* call : calls) {
    for (const bool stays : {false, true}) {
      const std::string name = std::string(call) + (stays ? "-stays" : "-returns");
      SCOPED_TRACE(name);
      const scriptclient::TRowFiles row = scriptclient::RowFiles(root + "w" + std::to_string(n++) + "/", call);
      const std::string &run = row.folder, &script = row.script, &held = row.held, &out = row.out;
      const std::string &step = row.step, &library = row.library, &returned = row.returned;
      const bool inLibrary = row.inLibrary;
      fs::create_directories(run);
      std::ofstream(script) << scriptclient::ClientScript(port, run + "role");
      std::string steps = step + ",closing";
      if (stays && inLibrary) steps += "," + library + ",shut-down," + returned;
      pid = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, {"-S", script}, run, run + "home", orvantaRoot, out,
                                         {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display, "ORV_TEST_HOLD_AT=" + steps,
                                          "ORV_TEST_HOLD_FILE=" + held, "HELD_FILE=" + held, "HELD_STEP=" + step,
                                          "ENDING=window"});
      ASSERT_GT(pid, 0);
      const auto heldAt = [&](const std::string& at) {
        return mainwindowtest::UntilOrExit([&] { return FileBytes(held).find(at + "\n") != std::string::npos; }, pid,
                                           kStartLimit);
      };
      const auto letGo = [&](const std::string& at) { std::ofstream(held + "." + at + ".go").close(); };
      std::vector<xcb_window_t> windows;
      ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return !(windows = x->WindowsOf(pid)).empty(); }, pid,
                                              kStartLimit))
          << FileBytes(out);
      ASSERT_TRUE(heldAt(step)) << FileBytes(out);
      const xcb_window_t main = x->WindowsOf(pid)[0];
      // The start's own box, when it shows one, is answered first.
      if (x->WindowsOf(pid).size() >= 2) {
        ASSERT_TRUE(x->Answer(main, [&]() -> xcb_window_t {
          const std::vector<xcb_window_t> now = x->WindowsOf(pid);
          return now.size() >= 2 ? now[1] : 0;
        }, "Return")) << FileBytes(out);
      }
      x->Close(main);
      ASSERT_TRUE(heldAt("closing")) << FileBytes(out);
      if (!stays || inLibrary) letGo(step);
      if (stays && inLibrary) {
        ASSERT_TRUE(heldAt(library)) << FileBytes(out);
        letGo("closing");
        ASSERT_TRUE(heldAt("shut-down")) << FileBytes(out);
        letGo(library);
        EXPECT_TRUE(heldAt(returned)) << FileBytes(out);
        letGo(returned);
        letGo("shut-down");
      } else {
        letGo("closing");
      }
      EXPECT_EQ(mainwindowtest::AwaitExit(pid, kEndLimit), 0) << FileBytes(out);
      pid = -1;
      const std::string said = FileBytes(out);
      SetMessageLanguage(1);
      const std::string left = AnsiToUtf8(MessageTextWith(43620, {"client"}));
      SetMessageLanguage(0);
      // Left only when it stays past the close's bound in a call that never
      // returns; one let go inside the library is stopped like any other.
      if (stays && !inLibrary) EXPECT_EQ(mainwindowtest::Occurrences(said, left), 1u) << said;
      else EXPECT_LE(mainwindowtest::Occurrences(said, left), 1u) << said;
      EXPECT_EQ(said.find("done\n"), std::string::npos) << said;
    }
  }
}

}  // namespace
