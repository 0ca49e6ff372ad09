// The program's end while a script is inside a call of its own server
// client, at each call a script makes and by each ending a hidden run meets:
// a signal (SIGTERM, SIGINT) and the program's close by a script
// (MaCloseApp). The script is held inside its call (the held steps of the
// client's calls) until the ending comes, and then either goes on, or stays
// inside for as long as the program runs: the end then goes on without it
// and frees nothing of the link beneath it. Whatever the row, the program
// ends within its bound with the ending's status, says that it left the
// script only when it did, and the sanitizers, in that build, report
// nothing. It lives with the scripts' tests, whose programs the sanitizers'
// build makes, so that it runs there too.
#include "lua/ScriptClientScript.h"
#include "ui/main/SpawnSupport.h"

#include "core/MessageTexts.h"
#include "sys/Encoding.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#ifdef ORV_ORVANTA_EXE
namespace {

namespace fs = std::filesystem;
using mainwindowtest::AwaitExit;
using mainwindowtest::Occurrences;
using mainwindowtest::ReadWhole;

constexpr auto kLimit = std::chrono::seconds(120);

std::string Told(MessageId id, const std::vector<AnsiString>& params) {
  SetMessageLanguage(1);
  const std::string text = AnsiToUtf8(MessageTextWith(id, params));
  SetMessageLanguage(0);
  return text;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ScriptClientEnding : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/orv-clientend-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
    root = pattern + "/";
    fs::create_directories(root + "server");
    server = mainwindowtest::StartCommServer(root + "server", root + "server/orvanta", root + "server.log", port);
    ASSERT_GT(server, 0) << ReadWhole(root + "server.log");
    orvantaRoot = root + "orvanta";
    mainwindowtest::PrepareScriptRoot(orvantaRoot, ORV_ORVANTA_EXE);
    fs::create_directories(root + "first");
    ASSERT_EQ(mainwindowtest::LayOutEnvironmentFor(root + "first", orvantaRoot, port), "");
  }
  void TearDown() override {
    if (server > 0) mainwindowtest::StopSpawned(server);
    if (!root.empty()) fs::remove_all(root);
  }

  std::string root, orvantaRoot;
  pid_t server = -1;
  int port = 0;
};

TEST_F(ScriptClientEnding, EachEndingInsideEachClientCallEndsWithItsStatusAndFreesNothingBeneathTheScript) {
  // The calls a script waits in: the connect, a request the device
  // answers, the state, the close that waits for the server to let go, and
  // the end of the object (its client freed on the script's thread).
  const char* const calls[] = {"open", "mdbReadVirtualMemory", "getServerState", "close", "destroy"};
  struct Ending {
    const char* Name;
    int Signal;  // 0: the program's close by a script
  };
  const Ending endings[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"close", 0}};
  int n = 0;
  for (const char* call : calls) {
    for (const Ending& ending : endings) {
      // Stays: the call does not return while the program runs, as a call
      // that never sees the stop; else it goes on once the ending came.
      for (const bool stays : {false, true}) {
        const std::string name = std::string(call) + "-" + ending.Name + (stays ? "-stays" : "-returns");
        SCOPED_TRACE(name);
        // The calls that read the connection's state through the library
        // are held there too, with the library's object in hand: the one
        // that stays is let go only once the end has passed its release of
        // the link, and goes on with that object.
        const scriptclient::TRowFiles row = scriptclient::RowFiles(root + "r" + std::to_string(n++) + "/", call);
        const std::string &run = row.folder, &script = row.script, &held = row.held, &out = row.out;
        const std::string &step = row.step, &library = row.library, &returned = row.returned;
        const bool inLibrary = row.inLibrary;
        fs::create_directories(run);
        std::ofstream(script) << scriptclient::ClientScript(port, run + "role");
        // A signal lets a held step go; the close lets nothing go by itself.
        std::string steps = step;
        if (stays && inLibrary) steps += "," + library + ",shut-down," + returned;
        else if (stays && ending.Signal != 0) steps += "," + returned;
        const pid_t pid = mainwindowtest::SpawnPrivate(
            ORV_ORVANTA_EXE, {"-g", "-S", script}, run, run + "home", orvantaRoot, out,
            {"ORV_TEST_HOLD_AT=" + steps, "ORV_TEST_HOLD_FILE=" + held, "HELD_FILE=" + held, "HELD_STEP=" + step,
             std::string("ENDING=") + (ending.Signal ? "signal" : "close")});
        ASSERT_GT(pid, 0);
        mainwindowtest::TStopAtEnd stop{pid};
        const auto heldAt = [&](const std::string& at) {
          return mainwindowtest::UntilOrExit([&] { return Has(ReadWhole(held), at + "\n"); }, pid, kLimit);
        };
        const auto letGo = [&](const std::string& at) { std::ofstream(held + "." + at + ".go").close(); };
        ASSERT_TRUE(heldAt(step)) << ReadWhole(out);
        if (ending.Signal != 0) {
          ASSERT_EQ(kill(pid, ending.Signal), 0);
        } else if (!stays || inLibrary) {
          // Once the script's close of the program is under way.
          ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return fs::exists(run + "role.asked"); }, pid, kLimit))
              << ReadWhole(out);
          letGo(step);
        }
        if (stays && inLibrary) {
          ASSERT_TRUE(heldAt(library)) << ReadWhole(out);
          ASSERT_TRUE(heldAt("shut-down")) << ReadWhole(out);
          letGo(library);
          EXPECT_TRUE(heldAt(returned)) << ReadWhole(out);
          letGo(returned);
          letGo("shut-down");
        }
        EXPECT_EQ(AwaitExit(pid, kLimit), 0) << ReadWhole(out);
        stop.pid = 0;
        const std::string said = ReadWhole(out);
        // A signal's end leaves a call that stays after its first second,
        // before it lets the link go; a script's close lets the link go
        // first (or leaves it, the call inside), and a call let go after
        // that is then stopped like any other.
        // A call that goes on may still be slower than that second on a
        // loaded machine (a connect under way): left then too, said once.
        const bool left = stays && !(ending.Signal == 0 && inLibrary);
        if (left) EXPECT_EQ(Occurrences(said, Told(43620, {"client"})), 1u) << said;
        else EXPECT_LE(Occurrences(said, Told(43620, {"client"})), 1u) << said;
        // Stopped by a signal at its next instruction; a close gives it its
        // first second to end by itself, which one that went on may use.
        if (ending.Signal != 0 || stays) {
          EXPECT_FALSE(Has(said, "done\n")) << said;
        }
        for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "ThreadSanitizer"})
          EXPECT_FALSE(Has(said, report)) << said;
      }
    }
  }
}

}  // namespace
#endif
