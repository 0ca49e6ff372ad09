// Random sequences of what happens to a project over many runs of the real
// program (each a process of its own, ended by real signals, kill -9 among
// them, the display taken away under a window on a private X server, a full
// disk, a second program, a copy of the project's folder, a marker deleted
// by hand, the recovery question answered Yes, No or Cancel), checked after
// every event against a model of what the user added, saved and let go:
// the project file holds exactly what was last saved, and what the next
// start would offer is exactly the changes nobody discarded. The changes are
// data types added through the window's message, one at a time, so a count
// tells them apart. The states and events are those of docs/endings.md.
//
// ORV_ENDING_SEQUENCES=<n> runs n sequences (by hand: thousands), and
// ORV_ENDING_SEED=<s> the one sequence of that seed, or the n from it.
#include "ProgramRunSupport.h"
#include "XSessionSupport.h"

#include "FileTestSupport.h"
#include "core/ProjectOpenFiles.h"
#include "sys/WinMessages.h"
#include "ui/main/TerminationSignals.h"

#include <csignal>
#include <optional>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;
using mainwindowtest::TXSession;

// What the user did, as the model keeps it.
struct TModel {
  std::size_t saved = 0;              // the types in the project file
  std::optional<std::size_t> kept;    // what the next start offers as kept changes
  bool crashLeft = false;             // a crashed run's folder the marker names (no kept changes)
  bool running = false;               // a program has the project open
  bool shown = false;                 // ... in its window on the X server
  std::size_t memory = 0;             // the types it holds
  std::optional<std::size_t> durable; // what its working folder keeps noted, should it be killed
  bool Unsaved() const { return running && (memory != saved || durable.has_value()); }
};

enum class TAnswer { Yes, No, Cancel };

class EndingsStateMachineTest : public mainwindowtest::TProgramRunFixture {
 protected:
  void SetUp() override {
    TProgramRunFixture::SetUp();
    project = root + "proj/Plant.dpk";
    fs::copy_file(Example(), project, fs::copy_options::overwrite_existing);
    const auto opened = OpenedDataTypes(project);
    typesId = opened.first;
    base = opened.second;
    control = root + "refusal";
    std::ofstream{control};
  }
  void TearDown() override {
    EndProgram(SIGKILL);
    if (server > 0) mainwindowtest::StopSpawned(server);
    TProgramRunFixture::TearDown();
  }

  // ---- the program ----
  std::string Run(const std::string& name) const { return root + "run/" + name; }
  // The script a run is driven by: once told to go, it opens the project,
  // says so, then takes numbered commands from files and answers each.
  std::string Script() {
    const std::string file = Run("control.lua");
    std::ofstream(file) << "local out = assert(io.open(\"" << Run("results.txt") << "\", \"w\"))\n"
                        << "local function say(s) out:write(s, \"\\n\") out:flush() end\n"
                        << "local go repeat go = io.open(\"" << Run("go") << "\") if not go then sleep(10) end until go\n"
                        << "go:close()\n"
                        << "say(\"loaded \" .. tostring(orv.fireCommandString(\"MaLoadProject\", \"" << project
                        << "\")))\n"
                        << "local n = 0\n"
                        << "while true do\n"
                        << "  n = n + 1\n"
                        << "  local f\n"
                        << "  repeat f = io.open(\"" << Run("cmd") << "\" .. n) if not f then sleep(10) end until f\n"
                        << "  local c = f:read(\"l\") f:close()\n"
                        << "  if c == \"add\" then say(n .. \" \" .. tostring(orv.sendMessage(" << WM_ADD_ITEM << ", "
                        << typesId << ", " << kNewDataTypeType << ")))\n"
                        << "  elseif c == \"save\" then say(n .. \" \" .. tostring(orv.fireCommand(\"MaSaveProject\")))\n"
                        << "  elseif c == \"close\" then say(n .. \" closing\") orv.fireCommand(\"MaCloseApp\")\n"
                        << "  end\n"
                        << "end\n";
    return file;
  }
  std::vector<std::string> Environment(bool shown) const {
    std::vector<std::string> env{orvtest::WriteFailureHook(control)};
    if (shown) {
      env.push_back("QT_QPA_PLATFORM=xcb");
      env.push_back("DISPLAY=" + display);
    }
    return env;
  }
  // Starts the program on the project; "" when it opened it as the model
  // says, else what went otherwise.
  std::string Start(TModel& m, bool shown, TAnswer answer) {
    fs::remove(Run("results.txt"));
    fs::remove(Run("go"));
    for (int n = 1; n <= commands; ++n) fs::remove(Run("cmd") + std::to_string(n));
    commands = 0;
    if (shown && !EnsureServer()) return "no X server";
    std::vector<std::string> args{"-S", Script()};
    if (!shown) args.insert(args.begin(), "-g");
    pid = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, args, root + "run", home, orvantaRoot, Run("out.txt"),
                                       Environment(shown));
    if (pid <= 0) return "no start";
    // Hidden, the program answers the question itself, with its default.
    if (!shown) answer = TAnswer::Yes;
    // What the start is expected to do.
    const bool asks = m.kept || (m.crashLeft && shown);
    MessageId expected = 0;
    if (!m.kept && m.crashLeft && !shown) expected = 38586;
    if (asks && shown && answer == TAnswer::Cancel) expected = 35085;
    const auto loadedLine = [&] { return FileBytes(Run("results.txt")).find('\n') != std::string::npos; };
    if (shown) {
      // The notice every start shows is answered before the script opens
      // the project, so that the recovery question is the only box then.
      std::vector<xcb_window_t> windows;
      if (!mainwindowtest::UntilOrExit([&] { return (windows = x->WindowsOf(pid)).size() >= 2; }, pid, kStartLimit))
        return "no notice: " + FileBytes(Run("out.txt"));
      main = windows[0];
      const auto box = [&]() -> xcb_window_t {
        for (const xcb_window_t w : x->WindowsOf(pid))
          if (w != main) return w;
        return 0;
      };
      if (!x->Answer(main, box, "Return")) return "the notice was not answered: " + FileBytes(Run("out.txt"));
      std::ofstream{Run("go")};
      if (!x->Await(main, [&] { return box() != 0 || loadedLine() || mainwindowtest::SpawnedEnded(pid); },
                    kStartLimit))
        return "neither a question nor the open: " + FileBytes(Run("out.txt"));
      const bool asked = box() != 0;
      if (asked != asks)
        return (asks ? "no recovery question: " : "a question nobody expected: ") + FileBytes(Run("out.txt"));
      const char* key = answer == TAnswer::Yes ? "Return" : answer == TAnswer::No ? "alt+n" : "Escape";
      if (asked && !x->Answer(main, box, key)) return "the question was not answered: " + FileBytes(Run("out.txt"));
    } else {
      std::ofstream{Run("go")};
    }
    std::string loaded;
    if (!mainwindowtest::UntilOrExit(
            [&] {
              const std::string r = FileBytes(Run("results.txt"));
              loaded = r.substr(0, r.find('\n'));
              return r.find('\n') != std::string::npos;
            },
            pid, kStartLimit))
      return "the script did not open the project: " + FileBytes(Run("out.txt"));
    if (loaded != "loaded " + std::to_string(expected))
      return "expected loaded " + std::to_string(expected) + ", got " + loaded + ": " + FileBytes(Run("out.txt"));
    if (expected != 0) {
      EndProgram(SIGTERM);
      return {};
    }
    m.running = true;
    m.shown = shown;
    if (m.kept && answer != TAnswer::No) {
      m.memory = *m.kept;
      m.durable = m.kept;
    } else if (m.crashLeft && shown && answer == TAnswer::Yes) {
      // A crash's copy is what its run last saved: taken, it is noted too.
      m.memory = m.saved;
      m.durable = m.saved;
    } else {
      m.memory = m.saved;
      m.durable.reset();
    }
    m.kept.reset();
    m.crashLeft = false;
    return {};
  }
  // One command to the running script, and its answer.
  std::string Command(const std::string& what) {
    const int n = ++commands;
    std::ofstream(Run("cmd") + std::to_string(n)) << what << "\n";
    const std::string line = std::to_string(n) + " ";
    std::string answer;
    mainwindowtest::UntilOrExit(
        [&] {
          const std::string r = FileBytes(Run("results.txt"));
          const std::size_t at = r.find("\n" + line);
          if (at == std::string::npos) return false;
          const std::size_t end = r.find('\n', at + 1 + line.size());
          if (end == std::string::npos) return false;
          answer = r.substr(at + 1 + line.size(), end - at - 1 - line.size());
          return true;
        },
        pid, kStartLimit);
    return answer;
  }
  int EndProgram(int signal) {
    if (pid <= 0) return -3;
    kill(pid, signal);
    const int exit = mainwindowtest::AwaitExit(pid, kEndLimit);
    pid = -1;
    return exit;
  }
  bool EnsureServer() {
    if (server > 0) return true;
    server = mainwindowtest::StartXServer(display);
    if (server <= 0) return false;
    return mainwindowtest::UntilOrExit([&] { return (x = std::make_unique<TXSession>(display))->Connected(); },
                                       server, std::chrono::seconds(30));
  }

  // ---- the invariant ----
  // The types the project file `file` holds, read from a copy of it.
  std::size_t TypesIn(const std::string& file) {
    const std::string copy = root + "check/Copy.dpk";
    fs::create_directories(root + "check");
    std::error_code ec;
    fs::remove(root + "check/Copy.tmp", ec);
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    return OpenedDataTypes(copy).second - base;
  }
  // The working folder the marker names, "" without a marker.
  std::string Marked() {
    const std::string marker = ProjectFileNames(project).Marker;
    if (!fs::exists(marker)) return {};
    std::string folder = FileBytes(marker);
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r')) folder.pop_back();
    return folder;
  }
  // What is wrong with the files against the model; "" when nothing is.
  std::string Check(const TModel& m) {
    std::ostringstream wrong;
    if (const std::size_t in = TypesIn(project); in != m.saved)
      wrong << "the project file holds " << in << " added types, the user saved " << m.saved << "; ";
    const std::string folder = Marked();
    const auto noted = [&] { return !folder.empty() && fs::exists(folder + "kept-changes.note"); };
    const std::optional<std::size_t> offered = m.running ? m.durable : m.kept;
    if (offered) {
      if (!noted())
        wrong << "nothing noted where the marker points (" << folder << "); ";
      else if (const std::size_t in = TypesIn(folder + "Plant.dpk"); in != *offered)
        wrong << "the kept copy holds " << in << ", the user's changes are " << *offered << "; ";
    } else if (m.running || m.crashLeft) {
      if (folder.empty()) wrong << "no marker; ";
      else if (noted()) wrong << "changes noted that were saved or let go; ";
    } else if (!folder.empty()) {
      wrong << "a marker of a closed project; ";
    }
    return wrong.str();
  }

  std::string project, control, display;
  ItemId typesId = 0;
  std::size_t base = 0;
  pid_t pid = -1, server = -1;
  int commands = 0;
  xcb_window_t main = 0;
  std::unique_ptr<TXSession> x;
};

enum class TEvent {
  StartHidden, StartShown, Add, Save, EndSignal, CloseApp, Kill9, DiskFullEnd, DisplayLost, Second, CopiedFolder,
  DeleteMarker
};
const char* const kEventNames[] = {"start hidden", "start shown", "add", "save", "end by a signal", "MaCloseApp",
                                   "kill -9", "a full disk, then SIGTERM", "the display lost", "a second program",
                                   "the project's folder copied and opened", "the marker deleted by hand"};

TEST_F(EndingsStateMachineTest, RandomSequencesKeepEveryChangeNobodyDiscarded) {
  const bool shownToo = mainwindowtest::HasXdotool() && access("/usr/bin/Xvfb", X_OK) == 0;
  int sequences = 8;
  if (const char* n = std::getenv("ORV_ENDING_SEQUENCES")) sequences = std::max(1, std::atoi(n));
  std::uint32_t first = 1;
  if (const char* s = std::getenv("ORV_ENDING_SEED")) {
    first = static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
    if (!std::getenv("ORV_ENDING_SEQUENCES")) sequences = 1;
  }
  for (std::uint32_t seed = first; seed < first + static_cast<std::uint32_t>(sequences); ++seed) {
    SCOPED_TRACE("ORV_ENDING_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    fs::copy_file(Example(), project, fs::copy_options::overwrite_existing);
    for (const std::string& left : {ProjectFileNames(project).Marker, ProjectFileNames(project).Backup}) fs::remove(left);
    TModel m;
    std::string history;
    for (int step = 0; step < 10; ++step) {
      std::vector<TEvent> possible;
      if (!m.running) {
        possible = {TEvent::StartHidden, TEvent::StartHidden, TEvent::CopiedFolder};
        if (shownToo) possible.insert(possible.end(), {TEvent::StartShown, TEvent::StartShown});
        if (!Marked().empty()) possible.push_back(TEvent::DeleteMarker);
      } else if (m.shown) {
        // In the window on a screen, the commands' own questions would wait
        // for a user: the shown runs take what the recovery gave them.
        possible = {TEvent::EndSignal, TEvent::Kill9, TEvent::DiskFullEnd, TEvent::Second, TEvent::DisplayLost,
                    TEvent::DisplayLost};
      } else {
        possible = {TEvent::Add, TEvent::Add, TEvent::Add, TEvent::Save, TEvent::EndSignal, TEvent::Kill9,
                    TEvent::Kill9, TEvent::DiskFullEnd, TEvent::Second, TEvent::CloseApp};
      }
      const TEvent e = possible[random() % possible.size()];
      const TAnswer answer = static_cast<TAnswer>(random() % 3);
      history += std::string(kEventNames[static_cast<int>(e)]) +
                 (e == TEvent::StartShown ? std::string(answer == TAnswer::Yes ? " (Yes)" : answer == TAnswer::No ? " (No)" : " (Cancel)") : std::string()) +
                 "; ";
      SCOPED_TRACE(history);
      const bool unsaved = m.Unsaved();
      const auto ended = [&](int status) {
        m.running = false;
        if (!unsaved) {
          m.kept.reset();
          m.crashLeft = false;
        } else if (status == 0 || status == kDisplayLostStatus) {
          m.kept = m.memory;
          m.crashLeft = false;
        } else {
          // Nothing was kept, and nothing deleted.
          m.kept = m.durable;
          m.crashLeft = !m.durable;
        }
        m.durable.reset();
      };
      switch (e) {
        case TEvent::StartHidden:
        case TEvent::StartShown: {
          const std::string wrong = Start(m, e == TEvent::StartShown, answer);
          ASSERT_EQ(wrong, "");
          break;
        }
        case TEvent::Add:
          ASSERT_EQ(Command("add"), "0") << FileBytes(Run("out.txt"));
          ++m.memory;
          break;
        case TEvent::Save:
          ASSERT_EQ(Command("save"), "0") << FileBytes(Run("out.txt"));
          m.saved = m.memory;
          m.durable.reset();
          break;
        case TEvent::EndSignal: {
          const int endings[] = {SIGTERM, SIGINT, SIGHUP};
          const int exit = EndProgram(endings[random() % 3]);
          ASSERT_EQ(exit, 0) << FileBytes(Run("out.txt"));
          ended(0);
          break;
        }
        case TEvent::CloseApp: {
          ASSERT_EQ(Command("close"), "closing");
          const int exit = mainwindowtest::AwaitExit(pid, kEndLimit);
          pid = -1;
          ASSERT_EQ(exit, 0) << FileBytes(Run("out.txt"));
          ended(0);
          break;
        }
        case TEvent::Kill9:
          EndProgram(SIGKILL);
          m.running = false;
          m.kept = m.durable;
          m.crashLeft = !m.durable;
          m.durable.reset();
          break;
        case TEvent::DiskFullEnd: {
          orvtest::InjectWriteFailure(control, ENOSPC, home + "/tmp/");
          const int exit = EndProgram(SIGTERM);
          std::ofstream(control, std::ios::trunc);
          ASSERT_EQ(exit, unsaved ? 1 : 0) << FileBytes(Run("out.txt"));
          if (unsaved) {
            EXPECT_NE(FileBytes(Run("out.txt")).find("could not be kept for recovery in " + home + "/tmp/"),
                      std::string::npos)
                << FileBytes(Run("out.txt"));
          }
          ended(unsaved ? 1 : 0);
          break;
        }
        case TEvent::DisplayLost: {
          kill(server, random() % 2 ? SIGKILL : SIGTERM);
          const int exit = mainwindowtest::AwaitExit(pid, kEndLimit);
          pid = -1;
          waitpid(server, nullptr, 0);
          server = -1;
          x.reset();
          ASSERT_EQ(exit, kDisplayLostStatus) << FileBytes(Run("out.txt"));
          ended(kDisplayLostStatus);
          break;
        }
        case TEvent::Second: {
          // From another login: a temporary folder of its own.
          const std::string other = root + "second";
          const pid_t second = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, {"-g", project}, root + "run", other,
                                                            orvantaRoot, Run("second.txt"));
          ASSERT_GT(second, 0);
          EXPECT_EQ(mainwindowtest::AwaitExit(second, kStartLimit), 1) << FileBytes(Run("second.txt"));
          EXPECT_NE(FileBytes(Run("second.txt")).find("(process " + std::to_string(pid) + ")"), std::string::npos)
              << FileBytes(Run("second.txt"));
          break;
        }
        case TEvent::CopiedFolder: {
          const std::string copy = root + "copy/";
          fs::remove_all(copy);
          fs::create_directories(copy);
          for (const auto& f : fs::directory_iterator(root + "proj"))
            fs::copy(f.path(), copy + f.path().filename().string());
          const pid_t other = mainwindowtest::SpawnPrivate(
              ORV_ORVANTA_EXE, {"-g", "-X", "MaLoadProject:" + copy + "Plant.dpk;"}, root + "run", home, orvantaRoot,
              Run("copy.txt"));
          ASSERT_GT(other, 0);
          EXPECT_EQ(mainwindowtest::AwaitExit(other, kStartLimit), 0) << FileBytes(Run("copy.txt"));
          if (m.kept || m.crashLeft) {
            EXPECT_NE(FileBytes(Run("copy.txt")).find("a copy of its folder?"), std::string::npos)
                << FileBytes(Run("copy.txt"));
          }
          EXPECT_EQ(TypesIn(copy + "Plant.dpk"), m.saved);
          break;
        }
        case TEvent::DeleteMarker:
          fs::remove(ProjectFileNames(project).Marker);
          m.kept.reset();
          m.crashLeft = false;
          break;
      }
      ASSERT_EQ(Check(m), "");
    }
    EndProgram(SIGKILL);
  }
}

}  // namespace
