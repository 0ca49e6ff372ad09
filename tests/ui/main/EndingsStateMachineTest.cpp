// Random sequences of what happens to a project over many runs of the real
// program (each a process of its own, ended by real signals, kill -9 among
// them, the display taken away under a window on a private X server, a full
// disk, a second program, a copy of the project's folder, the folder moved or
// copied and its original deleted, the project file replaced, a marker
// deleted by hand, an open whose folder takes no marker, a build and a
// download under way, the program's own end held at one of its steps for a
// second signal, the recovery question answered Yes, No or Cancel, the
// project's folder ceasing to take writes while it runs, another user's
// folder or link planted at a gone working folder's name), checked
// after every event against a model of what the user added, saved and let
// go: the project file holds exactly what was last saved, what the next start
// would offer is exactly the changes nobody discarded, and every ending's
// status is its row's. The changes are data types added through the window's
// message, one at a time, so a count tells them apart. The states and events
// are the rows of docs/endings.md: the rows the random sequences did not
// meet are then reached on purpose, so that a default run meets every one.
//
// ORV_ENDING_SEQUENCES=<n> runs n sequences (by hand: thousands), and
// ORV_ENDING_SEED=<s> the one sequence of that seed, or the n from it; such
// a run is the first case's, and the other cases skip.
#include "ProgramRunSupport.h"
#include "XSessionSupport.h"

#include "FileTestSupport.h"
#include "core/ProjectOpenFiles.h"
#include "sys/AsOrdinaryUser.h"
#include "sys/WinMessages.h"
#include "ui/main/TerminationSignals.h"

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

namespace endingsmodel {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;
using mainwindowtest::TXSession;

// How the project's folder stops taking writes while a run has it open.
enum class TRefusal { None, ReadOnly, Full, Mode0555, ReplacedByAFile };

// What the user did, as the model keeps it.
struct TModel {
  std::size_t saved = 0;              // the types in the project file
  std::optional<std::size_t> kept;    // what the next start offers as kept changes
  bool crashLeft = false;             // a crashed run's folder the marker names (no kept changes)
  bool bootEnded = false;             // ... gone with a restart: it held only the last save's copy
  bool moved = false;                 // ... whose folder moved since (its mark names a project that is gone)
  bool keptReplaced = false;          // the project file was written since the kept changes were made over it
  bool keptInWork = false;            // ... left by a killed run in its working folder, which a restart empties,
                                      // with their copy in the state folder, which it does not
  bool keptByRefusal = false;         // ... what the folder held when the ending could not write its copy
  bool copyLeftByHand = false;        // kept changes whose marker the user deleted: their copy stays, unoffered
  bool keptThroughNote = false;       // ... a killed run's, its working folder gone with a restart since
  bool running = false;               // a program has the project open
  bool shown = false;                 // ... in its window on the X server
  bool readOnly = false;              // ... its folder took no marker at the open
  bool replacedSinceOpen = false;     // ... and someone else wrote the file since its open or save
  bool markerGone = false;            // ... and its marker was deleted by hand
  bool movedWhileRunning = false;     // ... and its folder was moved meanwhile
  std::size_t memory = 0;             // the types it holds
  std::optional<std::size_t> durable; // what its working folder keeps noted, should it be killed
  TRefusal refusing = TRefusal::None; // the project's folder takes no write (from this run on, and the next start)
  bool refusedNow = false;            // ... since the open of the running program (before it: a read-only open)
  bool planted = false;               // something not the run's stands at the gone working folder's name
  bool Unsaved() const { return running && (memory != saved || durable.has_value()); }
};

enum class TAnswer { Yes, No, Cancel };

enum class TEvent {
  StartHidden, StartShown, StartReadOnly, Add, Save, EndSignal, CloseApp, Kill9, DiskFullEnd, DisplayLost, Second,
  CopiedFolder, DeleteMarker, MovedFolder, CopiedAndDeleted, Replaced, DeleteMarkerRunning, ReplacedRunning, Build,
  Download, MovedRunning, Restart, OtherMachine, PlantOthersFolder, PlantOthersLink, PlantOwnFolder, RefusesReadOnly,
  RefusesFull, Refuses0555, RefusesReplaced
};
constexpr int kLastEvent = static_cast<int>(TEvent::RefusesReplaced);
const char* const kEventNames[] = {"start hidden", "start shown", "start with the folder taking no marker", "add",
                                   "save", "end by a signal", "MaCloseApp", "kill -9", "a full disk, then SIGTERM",
                                   "the display lost", "a second program", "the project's folder copied and opened",
                                   "the marker deleted by hand", "the project's folder moved",
                                   "the project's folder copied and the original deleted",
                                   "the project file replaced", "the marker deleted by hand while it runs",
                                   "the project file replaced while it runs", "a build", "a download",
                                   "the project's folder moved while it runs",
                                   "a restart (the temporary folder emptied)",
                                   "another machine's open and close",
                                   "another user's folder made at the gone working folder's name",
                                   "another user's link made at the gone working folder's name",
                                   "a folder of the user's made at the gone working folder's name",
                                   "the project's folder remounted read-only while it runs",
                                   "the project's disk full while it runs",
                                   "the project's folder made 0555 while it runs",
                                   "the project's folder replaced by a file while it runs"};

// The steps of the program's own end a run holds at, one of them each run.
const char* const kExitSteps[] = {"closing", "pages-closed", "shut-down", "released", "loop-returned",
                                  "window-freed", "qt-freed", "threads-stopping", "threads-stopped",
                                  "exit-handlers", "static-objects"};

// The row of docs/endings.md an event meets, as the model stands before it.
std::string RowOf(const TModel& m, TEvent e) {
  std::string state;
  if (m.running) {
    state = m.readOnly ? "read-only" : m.replacedSinceOpen ? "replaced (a run)" : m.Unsaved() ? "modified" : "clean";
    // Found by a second program through nothing but the state folder's
    // note, named after the path the project had at its open; one with
    // recovered changes, whose working copy is not the file's, by the folder
    // its process holds.
    if (m.movedWhileRunning && m.markerGone) state = (m.durable ? "recovered" : state) + ", moved, its marker deleted";
    if (m.refusedNow) state += ", its folder refusing writes";
  } else if (m.kept || m.crashLeft) {
    state = std::string(m.kept ? "kept" : m.bootEnded ? "crash-left, restarted" : "crash-left") +
            (m.kept && m.keptByRefusal ? ", by a refused ending" : "") +
            (m.kept && m.keptInWork ? ", by a killed run" : "") +
            (m.kept && m.keptThroughNote ? ", by a killed run, restarted" : "") + (m.moved ? ", moved" : "") +
            (m.kept && m.keptReplaced ? ", replaced" : "") +
            (m.refusing != TRefusal::None ? ", its folder refusing writes" : "") +
            (m.planted ? ", its working folder's name taken" : "");
  } else {
    state = "closed";
  }
  return state + " x " + kEventNames[static_cast<int>(e)];
}

// The rows a default run meets: every state of the table with every event it
// can meet here (the shown runs take only the endings).
const char* const kRequired[] = {
    "closed x start hidden", "closed x start shown", "closed x start with the folder taking no marker",
    "kept x start hidden", "kept x start shown", "kept x start with the folder taking no marker",
    "kept x the project's folder moved", "kept x the project's folder copied and the original deleted",
    "kept x the project's folder copied and opened", "kept x the project file replaced",
    "kept x the marker deleted by hand", "kept x a restart (the temporary folder emptied)",
    "kept, by a refused ending x a restart (the temporary folder emptied)",
    "kept, by a killed run x a restart (the temporary folder emptied)", "kept, by a killed run x start hidden",
    "kept, by a killed run, moved x a restart (the temporary folder emptied)",
    "kept, by a killed run, restarted x start with the folder taking no marker",
    "kept, by a killed run, restarted x start shown",
    "closed x a restart (the temporary folder emptied)", "kept x another machine's open and close",
    "crash-left x another machine's open and close",
    "kept, moved x start hidden", "kept, moved x start shown",
    "kept, replaced x start hidden", "kept, replaced x start shown",
    "crash-left x start hidden", "crash-left x start shown", "crash-left x the project's folder moved",
    "crash-left x the marker deleted by hand", "crash-left, moved x start shown",
    "crash-left x a restart (the temporary folder emptied)", "crash-left, restarted x start hidden",
    "crash-left, restarted x start with the folder taking no marker",
    "crash-left, moved x a restart (the temporary folder emptied)", "crash-left, restarted, moved x start hidden",
    "clean x the display lost", "modified x save", "modified x end by a signal", "modified x MaCloseApp",
    "modified x kill -9", "modified x a full disk, then SIGTERM", "modified x a second program",
    "modified x a build", "modified x the marker deleted by hand while it runs",
    "modified x the project file replaced while it runs", "modified x the display lost",
    "modified x the project's folder moved while it runs", "modified, moved, its marker deleted x a second program",
    "recovered, moved, its marker deleted x a second program",
    "read-only x add", "read-only x save", "read-only x end by a signal", "read-only x kill -9",
    "read-only x a second program",
    "replaced (a run) x save", "replaced (a run) x end by a signal",
    "building x end by a signal", "downloading x end by a signal",
    "exiting x a second ending signal", "exiting x its own end going on",
    // The project's folder stops taking writes while it runs: the ending
    // keeps the changes in the state folder all the same, and every later
    // start offers them, the folder still refusing or not, a restart or not.
    "modified x the project's folder remounted read-only while it runs",
    "modified x the project's disk full while it runs", "modified x the project's folder made 0555 while it runs",
    "modified x the project's folder replaced by a file while it runs",
    "modified, its folder refusing writes x end by a signal", "modified, its folder refusing writes x MaCloseApp",
    "modified, its folder refusing writes x kill -9", "modified, its folder refusing writes x save",
    "kept, its folder refusing writes x start hidden",
    "kept, its folder refusing writes x a restart (the temporary folder emptied)",
    // What stands at the name of a working folder a restart took is not the
    // run's: the changes its copy in the state folder holds are offered.
    "kept, by a killed run, restarted x another user's folder made at the gone working folder's name",
    "kept, by a killed run, restarted x another user's link made at the gone working folder's name",
    "kept, by a killed run, restarted x a folder of the user's made at the gone working folder's name",
    "kept, by a killed run, restarted, its working folder's name taken x start hidden",
    "crash-left, restarted x a folder of the user's made at the gone working folder's name",
    "crash-left, restarted, its working folder's name taken x start hidden",
};

// The default run is split into this many cases that ctest runs side by
// side: each takes its share of the seeds and of the table's rows.
constexpr int kShards = 4;
constexpr int kSequencesPerShard = 2;

class EndingsStateMachineTest : public mainwindowtest::TProgramRunFixture,
                                public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    TProgramRunFixture::SetUp();
    project = root + "proj0/Plant.dpk";
    fs::create_directories(root + "proj0");
    fs::copy_file(Example(), project, fs::copy_options::overwrite_existing);
    const auto opened = OpenedDataTypes(project);
    typesId = opened.first;
    base = opened.second;
    control = root + "refusal";
    std::ofstream{control};
    // The device a download reaches, and the environment pointed at it, laid
    // out by a first start before any run.
    ASSERT_EQ(EnsureDevice(), "");
  }
  void TearDown() override {
    EndProgram(SIGKILL);
    if (server > 0) mainwindowtest::StopSpawned(server);
    if (commServer > 0) mainwindowtest::StopSpawned(commServer);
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
                        << "  elseif c == \"build\" then say(n .. \" \" .. tostring(orv.fireCommand(\"MaCompileApp\")))\n"
                        << "  elseif c == \"download\" then\n"
                        << "    orv.fireCommandString(\"MaEnvCommAlways\", \"1\")\n"
                        << "    local r = orv.fireCommand(\"MaCompileApp\")\n"
                        << "    if r == 0 then r = orv.fireCommand(\"MaConnect\") end\n"
                        << "    if r == 0 then r = orv.fireCommand(\"MaLoadApp\") end\n"
                        << "    say(n .. \" \" .. tostring(r))\n"
                        << "  elseif c == \"close\" then say(n .. \" closing\") orv.fireCommand(\"MaCloseApp\")\n"
                        << "  end\n"
                        << "end\n";
    return file;
  }
  std::vector<std::string> Environment(bool shown) const {
    std::vector<std::string> env{orvtest::WriteFailureHook(control), "ORV_TEST_HOLD_AT=building,downloading," + hold,
                                 "ORV_TEST_HOLD_FILE=" + Run("held"), "ORVANTA_BOOT_ID=boot-" + std::to_string(boots)};
    if (shown) {
      env.push_back("QT_QPA_PLATFORM=xcb");
      env.push_back("DISPLAY=" + display);
    }
    return env;
  }
  // The project file where it lies now: beside the name its folder had
  // while that name is a file.
  std::string Live() const { return aside.empty() ? project : aside + "/" + fs::path(project).filename().string(); }
  std::string Marker() const { return ProjectFileNames(Live()).Marker; }
  std::string ProjectFolder() const { return fs::path(project).parent_path().string(); }
  // The project's folder made to refuse writes (`how`), or mended.
  void Refuse(TRefusal how) {
    switch (how) {
      case TRefusal::ReadOnly:
        orvtest::InjectWriteFailure(control, EROFS, ProjectFolder() + "/");
        break;
      case TRefusal::Full:
        orvtest::InjectWriteFailure(control, ENOSPC, ProjectFolder() + "/");
        break;
      case TRefusal::Mode0555:
        fs::permissions(ProjectFolder(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        break;
      case TRefusal::ReplacedByAFile:
        aside = ProjectFolder() + "-aside";
        fs::rename(ProjectFolder(), aside);
        std::ofstream(ProjectFolder()) << "a file where the folder was";
        break;
      case TRefusal::None:
        break;
    }
  }
  void Mend(TRefusal how) {
    std::ofstream(control, std::ios::trunc);
    if (how == TRefusal::Mode0555) fs::permissions(ProjectFolder(), fs::perms::owner_all);
    if (how == TRefusal::ReplacedByAFile && !aside.empty()) {
      fs::remove(ProjectFolder());
      fs::rename(aside, ProjectFolder());
      aside.clear();
    }
  }
  // The working folder the marker of the project names, that a restart took.
  std::string GoneWorkFolder() {
    std::string named = fs::exists(Marker()) ? Line(Marker()) : std::string();
    std::error_code ec;
    if (named.empty())
      for (const auto& e : fs::directory_iterator(home + "/.local/state/orvanta/markers", ec)) named = Line(e.path().string());
    while (!named.empty() && named.back() == '/') named.pop_back();
    return named;
  }
  // Another user's folder or link, or a folder of the user's own without the
  // program's mark, at the name of the working folder a restart took.
  void Plant(TEvent what) {
    const std::string at = GoneWorkFolder();
    ASSERT_FALSE(at.empty());
    ASSERT_FALSE(fs::exists(fs::symlink_status(at))) << at;
    planted.push_back(at);
    const uid_t other = as_ordinary_user::UnusedUid();
    if (what == TEvent::PlantOthersLink) {
      // Pointing at a folder of the user's: the state folder's copies.
      ASSERT_EQ(0, symlink((home + "/.local/state/orvanta/kept-changes").c_str(), at.c_str()));
      ASSERT_EQ(0, lchown(at.c_str(), other, other));
    } else {
      ASSERT_EQ(0, mkdir(at.c_str(), 0700));
      if (what == TEvent::PlantOthersFolder) {
        ASSERT_EQ(0, lchown(at.c_str(), other, other));
      }
    }
  }
  // Starts the program on the project; "" when it opened it as the model
  // says, else what went otherwise.
  std::string Start(TModel& m, bool shown, TAnswer answer, bool takesNoMarker) {
    for (const char* left : {"results.txt", "go", "held"}) fs::remove(Run(left));
    for (const char* step : {"building", "downloading"}) fs::remove(Run("held." + std::string(step) + ".go"));
    for (const char* step : kExitSteps) fs::remove(Run("held." + std::string(step) + ".go"));
    heldDone = 0;
    for (int n = 1; n <= commands; ++n) fs::remove(Run("cmd") + std::to_string(n));
    commands = 0;
    if (shown && !EnsureServer()) return "no X server";
    std::vector<std::string> args{"-S", Script()};
    if (!shown) args.insert(args.begin(), "-g");
    // The folder full for the marker alone, from before the open to its end.
    if (takesNoMarker) orvtest::InjectWriteFailure(control, ENOSPC, Marker());
    // Or the whole folder still refusing writes since the last run.
    const TRefusal refusing = m.refusing;
    if (refusing != TRefusal::None) Refuse(refusing);
    const bool wasPlanted = m.planted;
    pid = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, args, root + "run", home, orvantaRoot, Run("out.txt"),
                                       Environment(shown));
    if (pid <= 0) return "no start";
    // Hidden, the program answers the question itself, with its default:
    // Yes, but Cancel over a file replaced since the changes were made.
    if (!shown) answer = m.kept && m.keptReplaced ? TAnswer::Cancel : TAnswer::Yes;
    // A crash's marker is cleared by the start, which then opens the project
    // as saved and says nothing: its folder held only the file's copy (the
    // last save's, or the open's), or went with the boot.
    const bool afterPowerCut = m.bootEnded;
    const bool crashed = m.crashLeft;
    if (m.bootEnded) m.crashLeft = m.bootEnded = false;
    const bool asks = m.kept.has_value();
    MessageId expected = 0;
    if (asks && answer == TAnswer::Cancel) expected = 35085;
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
      // Yes by its key, whatever the default: the replaced file's question
      // has Cancel on Return.
      const char* key = answer == TAnswer::Yes ? "alt+y" : answer == TAnswer::No ? "alt+n" : "Escape";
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
    std::ofstream(control, std::ios::trunc);
    if (refusing != TRefusal::None) Refuse(refusing);
    if (loaded != "loaded " + std::to_string(expected))
      return "expected loaded " + std::to_string(expected) + ", got " + loaded + ": " + FileBytes(Run("out.txt"));
    const std::string said = FileBytes(Run("out.txt"));
    if (afterPowerCut && (said.find("were lost") != std::string::npos || said.find("is not here") != std::string::npos))
      return "a loss said after a power cut that lost nothing: " + said;
    if (crashed && said.find("was not closed") != std::string::npos)
      return "a crash's copy of the file offered as changes: " + said;
    // Nothing another user planted, nor a folder that stopped taking writes,
    // makes a start say the changes are lost or another's.
    if ((asks || crashed) && (wasPlanted || refusing != TRefusal::None))
      for (const char* untrue : {"were lost", "is not here", "left as it is", "belongs to another user", "is a link"})
        if (said.find(untrue) != std::string::npos) return std::string("said '") + untrue + "': " + said;
    // What the question said: the folder moved, the file replaced since.
    if (asks && !shown) {
      if (m.moved && said.find("moved or renamed") == std::string::npos) return "no word of the move: " + said;
      if (m.kept && m.keptReplaced && said.find("replaced since") == std::string::npos)
        return "no word of the replaced file: " + said;
    }
    if (expected != 0) {
      // Asked and answered Cancel, the start has still pointed the marker
      // at the copy in the state folder of changes whose working folder a
      // restart took: no marker names that folder's name any more.
      if (m.keptThroughNote && GoneWorkFolder().rfind(home + "/.local/state/orvanta/kept-changes/", 0) == 0)
        m.keptThroughNote = false;
      kill(pid, SIGTERM);
      const int exit = AwaitEnd(nullptr);
      return exit == 0 ? std::string() : "the refused start ended with " + std::to_string(exit);
    }
    m.running = true;
    m.shown = shown;
    m.readOnly = takesNoMarker || refusing != TRefusal::None;
    m.refusedNow = false;
    m.planted = false;
    m.movedWhileRunning = false;
    m.replacedSinceOpen = false;
    m.markerGone = false;
    if (m.kept && answer != TAnswer::No) {
      m.memory = *m.kept;
      m.durable = m.kept;
    } else {
      m.memory = m.saved;
      m.durable.reset();
    }
    m.kept.reset();
    m.crashLeft = false;
    m.moved = false;
    m.keptReplaced = false;
    m.keptInWork = false;
    m.keptThroughNote = false;
    m.keptByRefusal = false;
    return {};
  }
  // One command to the running script; its answer, or "held <step>" when
  // the program holds at a step of it first.
  std::string Command(const std::string& what) {
    const int n = ++commands;
    // Whole or not at all: the script polls for the name, and would read a
    // file caught between its creation and its line as no command.
    const std::string file = Run("cmd") + std::to_string(n);
    std::ofstream(file + ".part") << what << "\n";
    fs::rename(file + ".part", file);
    return Answer(n);
  }
  // The answer to the command `n`, or "held <step>" for a hold not yet
  // dealt with.
  std::string Answer(int n) {
    const std::string line = std::to_string(n) + " ";
    std::string answer;
    mainwindowtest::UntilOrExit(
        [&] {
          if (std::string step; NewHold(step)) {
            answer = "held " + step;
            return true;
          }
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
  // A step the program holds at that the test has not dealt with yet.
  bool NewHold(std::string& step) {
    std::istringstream lines(FileBytes(Run("held")));
    std::vector<std::string> held;
    for (std::string l; std::getline(lines, l);) held.push_back(l);
    if (held.size() <= heldDone) return false;
    step = held[heldDone];
    return true;
  }
  // Lets the held step go on: by an ending signal, or by the test's word.
  void LetGo(int signal) {
    std::string step;
    NewHold(step);
    ++heldDone;
    if (signal)
      kill(pid, signal);
    else
      std::ofstream{Run("held." + step + ".go")};
  }
  // Waits for the program to end. Held at a step of its end, it gets a
  // second ending signal there, or is let go on. Its exit code.
  int AwaitEnd(std::mt19937* random) {
    if (pid <= 0) return -3;
    // Drawn whether the end holds or not (the display's loss may end the
    // program before any step): a sequence replays by its seed.
    const int endings[] = {SIGTERM, SIGINT, SIGHUP, 0};
    int second = random ? endings[(*random)() % 4] : 0;
    if (forcedSecond) second = *forcedSecond;
    std::string step;
    mainwindowtest::UntilOrExit([&] { return NewHold(step); }, pid, kStartLimit);
    if (NewHold(step)) {
      met.insert(std::string("exiting x ") + (second ? "a second ending signal" : "its own end going on"));
      LetGo(second);
    }
    const int exit = mainwindowtest::AwaitExit(pid, kEndLimit);
    pid = -1;
    return exit;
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
  // The communication server with its device, and the environment pointed
  // at it; false when there is none to start.
  std::string EnsureDevice() {
    if (commServer > 0) return {};
    int port = 0;
    commServer = mainwindowtest::StartCommServer(root + "run", orvantaRoot, Run("server.log"), port,
                                                 "[device]\naddress=255\ntransfer_buffer=64\n");
    if (commServer <= 0) return "no communication server: " + FileBytes(Run("server.log"));
    return mainwindowtest::LayOutEnvironmentFor(root + "run", orvantaRoot, port);
  }
  // Moves the project's folder to a new name: renamed, or copied with all its
  // files and the original deleted.
  void MoveFolder(bool copied) {
    const std::string from = root + "proj" + std::to_string(folders), to = root + "proj" + std::to_string(++folders);
    if (copied) {
      // As cp -a copies: the files' times kept.
      fs::copy(from, to, fs::copy_options::recursive);
      for (const auto& f : fs::directory_iterator(from))
        fs::last_write_time(to + "/" + f.path().filename().string(), fs::last_write_time(f.path()));
      fs::remove_all(from);
    } else {
      fs::rename(from, to);
    }
    project = to + "/Plant.dpk";
  }
  // The project file replaced by a later version of itself (a restore, a
  // pull): its bytes, another time of change.
  void ReplaceFile() {
    const std::string aside = root + "aside.dpk";
    fs::copy_file(project, aside, fs::copy_options::overwrite_existing);
    fs::last_write_time(aside, fs::last_write_time(project) + std::chrono::hours(24 * ++replacements));
    fs::rename(aside, project);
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
  static std::string Line(const std::string& file) {
    std::string line = FileBytes(file);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  }
  // The folder the next start reads for a marker naming `folder`: that one,
  // or, when a restart took it, the copy in the state folder of the
  // recovered changes it held, which the note of its run names.
  std::string KeptCopyFor(const std::string& folder) {
    std::error_code ec;
    if (folder.empty() || OwnWorkFolder(folder)) return folder;
    for (const auto& e : fs::directory_iterator(home + "/.local/state/orvanta/running", ec)) {
      std::istringstream note(FileBytes(e.path().string()));
      std::vector<std::string> lines;
      for (std::string l; std::getline(note, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
      }
      if (lines.size() > 4 && lines[0] == folder && !lines[4].empty()) return lines[4];
    }
    return folder;
  }
  // Whether `folder` is a working folder of the user's own: a folder (no
  // link) of theirs with the program's mark; what another user or the user
  // put at a gone one's name is not.
  static bool OwnWorkFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           fs::exists(folder + "/working-folder.mark");
  }
  // Whether a run recorded `folder` as settled: the marker that names it
  // leads to nothing.
  bool Settled(std::string folder) const {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return fs::exists(home + "/.local/state/orvanta/settled/" + fs::path(folder).filename().string());
  }
  // The working folder the next start reads for the project: the marker
  // beside it, else the state folder's marker whose folder was made for it;
  // "" without one.
  // A moved project's folder was made for the project at its old path; of
  // those the state folder names, only kept changes lead there.
  std::string Marked(bool moved = false) {
    if (fs::exists(Marker()) && !Settled(Line(Marker()))) return KeptCopyFor(Line(Marker()));
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home + "/.local/state/orvanta/markers", ec)) {
      const std::string folder = KeptCopyFor(Line(e.path().string()));
      std::istringstream mark(FileBytes(folder + "working-folder.mark"));
      std::string line, of;
      std::getline(mark, line);
      std::getline(mark, of);
      if (of == project || (moved && !of.empty() && !fs::exists(of) && fs::exists(folder + "kept-changes.note")))
        return folder;
    }
    return {};
  }
  // What is wrong with the files against the model; "" when nothing is.
  std::string Check(const TModel& m) {
    std::ostringstream wrong;
    if (const std::size_t in = TypesIn(Live()); in != m.saved)
      wrong << "the project file holds " << in << " added types, the user saved " << m.saved << "; ";
    const std::string folder = Marked(m.moved);
    const auto noted = [&] { return !folder.empty() && fs::exists(folder + "kept-changes.note"); };
    const std::optional<std::size_t> offered = m.running ? m.durable : m.kept;
    if (m.running && m.markerGone) {
      if (fs::exists(Marker())) wrong << "a marker came back by itself; ";
    } else if (offered) {
      if (!noted())
        wrong << "nothing noted where the marker points (" << folder << "); ";
      else if (const std::size_t in = TypesIn(folder + "Plant.dpk"); in != *offered)
        wrong << "the kept copy holds " << in << ", the user's changes are " << *offered << "; ";
    } else if (m.running || m.crashLeft) {
      // A state folder's marker is told by its folder's mark, which a boot
      // took with the folder: the next start clears what is left.
      if (folder.empty() && !m.bootEnded) wrong << "no marker; ";
      else if (noted()) wrong << "changes noted that were saved or let go; ";
    } else if (!folder.empty()) {
      wrong << "a marker of a closed project; ";
    }
    // Changes saved or let go leave no copy in the state folder, and kept
    // ones one at most: a later start would find it, or nothing ever would.
    std::size_t copies = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home + "/.local/state/orvanta/kept-changes", ec)) {
      std::istringstream mark(FileBytes(e.path().string() + "/working-folder.mark"));
      std::string line, of;
      std::getline(mark, line);
      std::getline(mark, of);
      if (of == project && fs::exists(e.path() / "kept-changes.note")) ++copies;
    }
    if (!m.copyLeftByHand && copies > (offered ? 1u : 0u)) wrong << copies << " copies of changes in the state folder; ";
    return wrong.str();
  }

  std::string project, control, display, hold = "closing";
  std::string aside;                  // where the project's folder is while a file stands at its name
  std::vector<std::string> planted;   // what was planted at gone working folders' names
  ItemId typesId = 0;
  std::size_t base = 0;
  pid_t pid = -1, server = -1, commServer = 0;
  int commands = 0, folders = 0, replacements = 0, secondPrograms = 0;
  int boots = 0;  // the restarts so far: each a boot of its own
  std::size_t heldDone = 0;
  xcb_window_t main = 0;
  std::unique_ptr<TXSession> x;
  std::set<std::string> met;  // the rows of the table the sequences met
  // A sequence on its way to a row: the held build's or download's ending,
  // and the second signal of the program's end (0: let go), as it needs them.
  bool forcedHeldEnding = false;
  std::optional<int> forcedSecond;
};

TEST_P(EndingsStateMachineTest, RandomSequencesKeepEveryChangeNobodyDiscarded) {
  const int shard = GetParam();
  const std::string noX = orvtest::Missing(orvtest::TFacility::XServer);
  const bool shownToo = mainwindowtest::HasXdotool() && noX.empty();
  if (!shownToo) std::printf("the window shown: left out, %s\n", noX.empty() ? "no xdotool" : noX.c_str());
  // A second machine is a mount namespace of its own, which a container's
  // root or a chroot may not make.
  const std::string noOtherMachine = orvtest::Missing(orvtest::TFacility::MountNamespace);
  const bool otherMachine = noOtherMachine.empty();
  if (!otherMachine) std::printf("another machine: left out, %s\n", noOtherMachine.c_str());
  int sequences = kSequencesPerShard;
  const bool byHand = std::getenv("ORV_ENDING_SEQUENCES") || std::getenv("ORV_ENDING_SEED");
  if (byHand && shard != 0) GTEST_SKIP() << "a run by hand takes the first case only";
  if (const char* n = std::getenv("ORV_ENDING_SEQUENCES")) sequences = std::max(1, std::atoi(n));
  std::uint32_t first = 1 + static_cast<std::uint32_t>(shard * kSequencesPerShard);
  if (const char* s = std::getenv("ORV_ENDING_SEED")) {
    first = static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
    if (!std::getenv("ORV_ENDING_SEQUENCES")) sequences = 1;
  }
  TModel m;
  std::string history;
  // Another user's folder and link need the right to be another user; a
  // mode denies nothing to root.
  const std::string noOtherUser = orvtest::Missing(orvtest::TFacility::OtherUser);
  const std::string noModes = orvtest::Missing(orvtest::TFacility::ModesDeny);
  const auto unavailable = [&](TEvent e) -> std::string {
    if (e == TEvent::PlantOthersFolder || e == TEvent::PlantOthersLink) return noOtherUser;
    if (e == TEvent::Refuses0555) return noModes;
    return {};
  };
  for (const TEvent e : {TEvent::PlantOthersFolder, TEvent::Refuses0555})
    if (!unavailable(e).empty()) std::printf("%s: left out, %s\n", kEventNames[static_cast<int>(e)], unavailable(e).c_str());
  const auto fresh = [&] {
    Mend(m.refusing);
    if (m.refusing == TRefusal::None) Mend(TRefusal::ReplacedByAFile);
    for (const std::string& at : planted) {
      std::error_code ec;
      fs::remove_all(at, ec);
    }
    planted.clear();
    for (int f = 0; f <= folders; ++f) fs::remove_all(root + "proj" + std::to_string(f));
    // What the state folder keeps of the last sequence's project, at the same path.
    for (const char* kept : {"markers", "kept-changes", "running", "settled"}) fs::remove_all(home + "/.local/state/orvanta/" + kept);
    folders = 0;
    project = root + "proj0/Plant.dpk";
    fs::create_directories(root + "proj0");
    fs::copy_file(Example(), project, fs::copy_options::overwrite_existing);
    m = TModel{};
    history.clear();
  };
  // One event, the program's and the model's, then the invariant.
  const auto event = [&](TEvent e, TAnswer answer, std::mt19937& random) {
    hold = kExitSteps[random() % std::size(kExitSteps)];
    met.insert(RowOf(m, e));
    history += std::string(kEventNames[static_cast<int>(e)]) +
               (e == TEvent::StartShown ? std::string(answer == TAnswer::Yes ? " (Yes)" : answer == TAnswer::No ? " (No)" : " (Cancel)") : std::string()) +
               "; ";
    SCOPED_TRACE(history);
    const bool unsaved = m.Unsaved();
    // A run's end: the folder that stopped taking writes under it still
    // refuses at the next start (a file where it was is put back first, for
    // the project to be there); one that refused since before the run's
    // open is mended.
    const auto endRefusal = [&] {
      if (m.refusing == TRefusal::ReplacedByAFile || (m.refusing != TRefusal::None && !m.refusedNow)) {
        Mend(m.refusing);
        m.refusing = TRefusal::None;
      }
      m.refusedNow = false;
    };
    const auto ended = [&](int status) {
      // As the run stands when it ends (a build saved on the way).
      const bool unsavedNow = m.Unsaved();
      m.running = false;
      // An ending moves what it keeps, or what the folder kept, to the state folder.
      m.keptInWork = false;
      m.keptThroughNote = false;
      m.keptByRefusal = false;
      m.moved = false;
      m.keptReplaced = false;
      if (!unsavedNow) {
        m.kept.reset();
        m.crashLeft = false;
      } else if (status == 0 || status == kDisplayLostStatus) {
        m.kept = m.memory;
        m.crashLeft = false;
        // Kept over the version this run last read or wrote.
        m.keptReplaced = m.replacedSinceOpen;
      } else {
        // Nothing was kept, and nothing deleted: what the disk held stays,
        // where a marker still leads.
        m.kept = m.markerGone ? std::nullopt : m.durable;
        m.crashLeft = !m.markerGone && !m.durable;
        m.keptByRefusal = m.kept.has_value();
        // Recovered over the version this run opened.
        m.keptReplaced = m.kept.has_value() && m.replacedSinceOpen;
      }
      // What stays for the next start was made for the folder's old place.
      m.moved = m.movedWhileRunning && (m.kept || m.crashLeft);
      m.movedWhileRunning = false;
      m.durable.reset();
      endRefusal();
    };
    // An ending whose project's folder stopped taking writes says where it
    // kept the changes: in the state folder.
    const auto sayWhereKept = [&] {
      if (!m.refusedNow || m.refusing == TRefusal::ReplacedByAFile || !m.Unsaved()) return;
      const std::string said = FileBytes(Run("out.txt"));
      EXPECT_NE(said.find("takes no writes any more"), std::string::npos) << said;
      EXPECT_NE(said.find(home + "/.local/state/orvanta/kept-changes/TAD"), std::string::npos) << said;
    };
    const auto killed = [&] {
      m.running = false;
      endRefusal();
      const bool movedMeanwhile = m.movedWhileRunning;
      m.movedWhileRunning = false;
      // A marker deleted by hand let the run's folder go with it.
      m.kept = m.markerGone ? std::nullopt : m.durable;
      m.crashLeft = !m.markerGone && !m.durable;
      // Recovered over the version this run opened, which someone else may
      // have written over since.
      m.keptReplaced = m.kept.has_value() && m.replacedSinceOpen;
      // No ending moved them to the state folder.
      m.keptInWork = m.kept.has_value();
      m.keptThroughNote = false;
      m.moved = movedMeanwhile && (m.kept || m.crashLeft);
      m.durable.reset();
    };
    switch (e) {
      case TEvent::StartHidden:
      case TEvent::StartShown:
      case TEvent::StartReadOnly: {
        const std::string wrong = Start(m, e == TEvent::StartShown, answer, e == TEvent::StartReadOnly);
        ASSERT_EQ(wrong, "");
        break;
      }
      case TEvent::Add:
        ASSERT_EQ(Command("add"), "0") << FileBytes(Run("out.txt"));
        ++m.memory;
        break;
      case TEvent::Save: {
        // A read-only project offers another folder, and a file someone
        // else wrote since is asked about: hidden, both answer No.
        // So is a save into a folder that takes no write since the open
        // (one the run holds, put aside under a file, takes them).
        const bool refusing = m.refusedNow && m.refusing != TRefusal::ReplacedByAFile;
        const bool refused = (m.readOnly || m.replacedSinceOpen || refusing) && m.Unsaved();
        const std::string answered = Command("save");
        if (refused) {
          EXPECT_NE(answered, "0") << FileBytes(Run("out.txt"));
          break;
        }
        if (refusing) break;
        ASSERT_EQ(answered, "0") << FileBytes(Run("out.txt"));
        if (m.Unsaved()) m.replacedSinceOpen = false;
        m.saved = m.memory;
        m.durable.reset();
        break;
      }
      case TEvent::EndSignal: {
        const int endings[] = {SIGTERM, SIGINT, SIGHUP};
        kill(pid, endings[random() % 3]);
        const int exit = AwaitEnd(&random);
        ASSERT_EQ(exit, 0) << FileBytes(Run("out.txt"));
        sayWhereKept();
        ended(0);
        break;
      }
      case TEvent::CloseApp: {
        const std::string closing = Command("close");
        ASSERT_TRUE(closing == "closing" || closing.rfind("held ", 0) == 0) << closing;
        const int exit = AwaitEnd(&random);
        ASSERT_EQ(exit, 0) << FileBytes(Run("out.txt"));
        if (unsaved) {
          EXPECT_NE(FileBytes(Run("out.txt")).find("they were kept for recovery at the next open"), std::string::npos)
              << FileBytes(Run("out.txt"));
        }
        sayWhereKept();
        ended(0);
        break;
      }
      case TEvent::Kill9:
        EndProgram(SIGKILL);
        killed();
        break;
      case TEvent::DiskFullEnd: {
        orvtest::InjectWriteFailure(control, ENOSPC, home + "/tmp/");
        kill(pid, SIGTERM);
        const int exit = AwaitEnd(&random);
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
        const int exit = AwaitEnd(&random);
        waitpid(server, nullptr, 0);
        server = -1;
        x.reset();
        ASSERT_EQ(exit, kDisplayLostStatus) << FileBytes(Run("out.txt"));
        const std::string said = FileBytes(Run("out.txt"));
        EXPECT_NE(said.find(unsaved ? "the unsaved changes are kept" : "nothing was left unsaved"),
                  std::string::npos)
            << said;
        ended(kDisplayLostStatus);
        break;
      }
      case TEvent::Second: {
        // From another login (a home and temporary folder of its own), or
        // of the same user: either finds the run by its marker; only the
        // same user's finds one whose marker is in the state folder, or
        // was deleted by hand. The same user's may have a TMPDIR of its own
        // (another terminal's): always so once the marker is gone, where
        // nothing in its own temporary folder could tell it.
        const bool sameUser = m.readOnly || m.markerGone || random() % 2;
        const std::string other = sameUser ? home : root + "second";
        std::vector<std::string> env;
        if (sameUser && (m.markerGone || ++secondPrograms % 2 == 0)) {
          fs::create_directories(root + "second-tmp");
          env.push_back("TMPDIR=" + root + "second-tmp");
        }
        const pid_t second = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, {"-g", project}, root + "run", other,
                                                          orvantaRoot, Run("second.txt"), env);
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
        for (const auto& f : fs::directory_iterator(fs::path(project).parent_path()))
          fs::copy(f.path(), copy + f.path().filename().string());
        const pid_t other = mainwindowtest::SpawnPrivate(
            ORV_ORVANTA_EXE, {"-g", "-X", "MaLoadProject:" + copy + "Plant.dpk;"}, root + "run", home, orvantaRoot,
            Run("copy.txt"));
        ASSERT_GT(other, 0);
        EXPECT_EQ(mainwindowtest::AwaitExit(other, kStartLimit), 0) << FileBytes(Run("copy.txt"));
        if ((m.kept || m.crashLeft) && fs::exists(Marker())) {
          EXPECT_NE(FileBytes(Run("copy.txt")).find("a copy of its folder?"), std::string::npos)
              << FileBytes(Run("copy.txt"));
        }
        EXPECT_EQ(TypesIn(copy + "Plant.dpk"), m.saved);
        break;
      }
      case TEvent::DeleteMarker:
        m.copyLeftByHand = m.copyLeftByHand || m.kept.has_value();
        fs::remove(Marker());
        m.keptInWork = false;
        m.kept.reset();
        m.crashLeft = false;
        m.moved = false;
        break;
      case TEvent::MovedFolder:
      case TEvent::CopiedAndDeleted:
        MoveFolder(e == TEvent::CopiedAndDeleted);
        if (fs::exists(Marker())) {
          m.moved = m.kept || m.crashLeft;
        } else if (m.kept && !m.keptReplaced) {
          // A state folder's marker stays with the old path; the moved
          // project finds it by the very version of its file.
          m.moved = true;
        } else {
          // Left where nothing leads from this path (moved back, it is
          // found again).
          m.kept.reset();
          m.crashLeft = false;
          m.moved = false;
        }
        break;
      case TEvent::Replaced:
        ReplaceFile();
        if (m.kept) m.keptReplaced = true;
        // A moved project finds its old path's state folder marker only by
        // the very version of its file the changes were made over: replaced
        // since, nothing leads to them from here (moved back and restored,
        // they are found again).
        if (m.kept && m.moved && !fs::exists(Marker())) {
          m.copyLeftByHand = true;
          m.kept.reset();
          m.moved = m.keptReplaced = m.keptInWork = m.keptThroughNote = m.keptByRefusal = m.planted = false;
        }
        break;
      case TEvent::Restart: {
        // A shutdown's SIGTERM came first; the boot empties the temporary
        // folder, and kept changes wait where it does not reach.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(home + "/tmp", ec)) fs::remove_all(entry.path(), ec);
        ++boots;
        // A crash's folder held only a copy of the project's file: nothing
        // was lost, and the next start clears its marker.
        m.bootEnded = m.crashLeft;
        // Recovered changes a killed run left wait in their copy in the
        // state folder.
        m.keptThroughNote = m.keptThroughNote || (m.keptInWork && m.kept.has_value());
        m.keptInWork = false;
        break;
      }
      case TEvent::OtherMachine: {
        // Another machine on the shared project folder: a HOME and a TMPDIR
        // of its own, and this machine's home not there (a file system over
        // it, in a mount namespace of its own). It opens the project and
        // closes it; what this user's next start reads stays as it was.
        const std::string marker = FileBytes(Marker());
        // Hidden under the other machine's mount, there before any run of this one.
        fs::create_directories(home);
        const pid_t machine = mainwindowtest::SpawnPrivate(
            "/usr/bin/unshare",
            {"-m", "sh", "-c", "mount -t tmpfs tmpfs \"$1\" && exec \"$0\" -g -X \"$2\"", ORV_ORVANTA_EXE, home,
             "MaLoadProject:" + project + ";MaCloseProject"},
            root + "run", root + "machine", orvantaRoot, Run("machine.txt"));
        ASSERT_GT(machine, 0);
        EXPECT_EQ(mainwindowtest::AwaitExit(machine, kStartLimit), 0) << FileBytes(Run("machine.txt"));
        if (!marker.empty()) {
          EXPECT_EQ(FileBytes(Marker()), marker) << FileBytes(Run("machine.txt"));
          EXPECT_NE(FileBytes(Run("machine.txt")).find("are left as they are"), std::string::npos)
              << FileBytes(Run("machine.txt"));
        }
        break;
      }
      case TEvent::DeleteMarkerRunning:
        // Recovered changes keep their copy, which a kill then leaves unoffered.
        m.copyLeftByHand = m.copyLeftByHand || m.durable.has_value();
        fs::remove(Marker());
        m.markerGone = true;
        break;
      case TEvent::MovedRunning:
        // The run works on in the folder it holds, wherever that is now.
        MoveFolder(false);
        m.movedWhileRunning = true;
        break;
      case TEvent::ReplacedRunning:
        ReplaceFile();
        m.replacedSinceOpen = true;
        break;
      case TEvent::PlantOthersFolder:
      case TEvent::PlantOthersLink:
      case TEvent::PlantOwnFolder:
        Plant(e);
        if (HasFatalFailure()) return;
        m.planted = true;
        break;
      case TEvent::RefusesReadOnly:
      case TEvent::RefusesFull:
      case TEvent::Refuses0555:
      case TEvent::RefusesReplaced:
        m.refusing = e == TEvent::RefusesReadOnly ? TRefusal::ReadOnly
                     : e == TEvent::RefusesFull   ? TRefusal::Full
                     : e == TEvent::Refuses0555   ? TRefusal::Mode0555
                                                  : TRefusal::ReplacedByAFile;
        m.refusedNow = true;
        Refuse(m.refusing);
        break;
      case TEvent::Build:
      case TEvent::Download: {
        // A build saves a modified project first, as a hidden save does.
        const bool saves = m.Unsaved() && !m.readOnly && !m.replacedSinceOpen;
        std::string heldRow;
        std::string answered = Command(e == TEvent::Build ? "build" : "download");
        // A download's build goes on to the transfer.
        if (e == TEvent::Download && answered == "held building") {
          LetGo(0);
          answered = Answer(commands);
        }
        if (answered.rfind("held ", 0) != 0) {
          // Done before the held moment (refused, no tool chain): done.
          if (saves && TypesIn(project) == m.memory) {
            m.saved = m.memory;
            m.durable.reset();
          }
          break;
        }
        if (saves) {
          m.saved = m.memory;
          m.durable.reset();
        }
        heldRow = answered.substr(5) + " x end by a signal";
        // At the held moment: an ending, kill -9, or on to the end.
        const int what = forcedHeldEnding ? 0 : static_cast<int>(random() % 3);
        if (what == 0) {
          met.insert(heldRow);
        }
        if (what == 2) {
          // On to its end; a second held moment (the download's, after its
          // build's) is let go too.
          LetGo(0);
          const std::string after = Answer(commands);
          EXPECT_TRUE(after != "" && after.rfind("held ", 0) != 0) << after << FileBytes(Run("out.txt"));
          break;
        }
        if (what == 1) {
          EndProgram(SIGKILL);
          killed();
          break;
        }
        const int logouts[] = {SIGTERM, SIGINT, SIGHUP};
        LetGo(logouts[random() % 3]);
        const int exit = AwaitEnd(&random);
        ASSERT_EQ(exit, 0) << FileBytes(Run("out.txt"));
        ended(0);
        break;
      }
    }
    ASSERT_EQ(Check(m), "");
  };
  // The events a state can meet here.
  const auto possibleIn = [&](const TModel& at) {
    std::vector<TEvent> possible;
    // Something planted at the name of a working folder a restart took.
    const auto plants = [&] {
      if (at.planted || !(at.bootEnded || (at.kept && at.keptThroughNote))) return;
      for (const TEvent e : {TEvent::PlantOthersFolder, TEvent::PlantOthersLink, TEvent::PlantOwnFolder})
        if (unavailable(e).empty()) possible.push_back(e);
    };
    if (!at.running && at.refusing != TRefusal::None) {
      // The folder still refusing writes: the next start, or a restart first.
      possible = {TEvent::StartHidden, TEvent::StartHidden, TEvent::Restart};
    } else if (!at.running && at.bootEnded) {
      // What the start after the power cut does with the marker left.
      possible = {TEvent::StartHidden, TEvent::StartReadOnly};
      if (shownToo) possible.push_back(TEvent::StartShown);
      plants();
    } else if (!at.running) {
      possible = {TEvent::StartHidden, TEvent::StartHidden, TEvent::StartReadOnly, TEvent::MovedFolder,
                  TEvent::CopiedAndDeleted, TEvent::Replaced};
      if (!at.moved) possible.push_back(TEvent::CopiedFolder);
      if (shownToo) possible.insert(possible.end(), {TEvent::StartShown, TEvent::StartShown});
      if (fs::exists(Marker())) possible.push_back(TEvent::DeleteMarker);
      // A crash's copy lives in the temporary folder, which a restart takes
      // with it: it held only the last save's copy, and its marker goes,
      // also beside a folder moved since. A killed run's recovered changes
      // that no save reached outlive it in the state folder, found from a
      // folder moved since too.
      possible.push_back(TEvent::Restart);
      if (otherMachine) possible.push_back(TEvent::OtherMachine);
      plants();
    } else if (at.shown) {
      // In the window on a screen, the commands' own questions would wait
      // for a user: the shown runs take what the recovery gave them.
      possible = {TEvent::EndSignal, TEvent::Kill9, TEvent::DiskFullEnd, TEvent::Second, TEvent::DisplayLost,
                  TEvent::DisplayLost};
    } else if (at.refusing != TRefusal::None) {
      // A folder that takes no write: the changes, a save, the endings (a
      // second program finds the run where its folder still lies).
      possible = {TEvent::Add, TEvent::Add, TEvent::Save, TEvent::EndSignal, TEvent::Kill9, TEvent::CloseApp};
      if (at.refusing != TRefusal::ReplacedByAFile) possible.push_back(TEvent::Second);
    } else {
      possible = {TEvent::Add, TEvent::Add, TEvent::Add, TEvent::Save, TEvent::EndSignal, TEvent::Kill9,
                  TEvent::DiskFullEnd, TEvent::Second, TEvent::CloseApp, TEvent::ReplacedRunning, TEvent::Build,
                  TEvent::Download};
      if (!at.readOnly && !at.markerGone) possible.push_back(TEvent::DeleteMarkerRunning);
      if (!at.readOnly) possible.push_back(TEvent::MovedRunning);
      if (!at.readOnly && !at.markerGone && !at.movedWhileRunning)
        for (const TEvent e : {TEvent::RefusesReadOnly, TEvent::RefusesFull, TEvent::Refuses0555, TEvent::RefusesReplaced})
          if (unavailable(e).empty()) possible.push_back(e);
    }
    return possible;
  };

  for (std::uint32_t seed = first; seed < first + static_cast<std::uint32_t>(sequences); ++seed) {
    SCOPED_TRACE("ORV_ENDING_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    fresh();
    for (int step = 0; step < 24; ++step) {
      const std::vector<TEvent> possible = possibleIn(m);
      const TEvent e = possible[random() % possible.size()];
      const TAnswer answer = static_cast<TAnswer>(random() % 3);
      event(e, answer, random);
      if (HasFatalFailure()) return;
    }
    EndProgram(SIGKILL);
  }
  if (byHand) return;

  // Every row of this case's share that its sequences did not meet, reached
  // on purpose: the state by the shortest way from a closed project, then
  // the event.
  for (std::size_t i = static_cast<std::size_t>(shard); i < std::size(kRequired); i += kShards) {
    const std::string row = kRequired[i];
    if (met.count(row)) continue;
    const std::string state = row.substr(0, row.find(" x ")), what = row.substr(row.find(" x ") + 3);
    if (!shownToo && (what == "start shown" || what == "the display lost")) continue;
    if (!otherMachine && what == kEventNames[static_cast<int>(TEvent::OtherMachine)]) continue;
    bool leftOut = false;
    for (int e = 0; e <= kLastEvent; ++e)
      leftOut = leftOut || (what == kEventNames[e] && !unavailable(static_cast<TEvent>(e)).empty());
    if (leftOut) continue;
    SCOPED_TRACE("the row " + row);
    std::mt19937 random(static_cast<std::uint32_t>(std::hash<std::string>{}(row)));
    fresh();
    const std::map<std::string, std::vector<TEvent>> ways = {
        {"closed", {}},
        {"clean", {TEvent::StartHidden}},
        {"modified", {TEvent::StartHidden, TEvent::Add}},
        {"read-only", {TEvent::StartReadOnly, TEvent::Add}},
        {"replaced (a run)", {TEvent::StartHidden, TEvent::Add, TEvent::ReplacedRunning}},
        {"modified, moved, its marker deleted",
         {TEvent::StartHidden, TEvent::Add, TEvent::MovedRunning, TEvent::DeleteMarkerRunning}},
        {"recovered, moved, its marker deleted",
         {TEvent::StartHidden, TEvent::Add, TEvent::EndSignal, TEvent::StartHidden, TEvent::MovedRunning,
          TEvent::DeleteMarkerRunning}},
        {"kept", {TEvent::StartHidden, TEvent::Add, TEvent::EndSignal}},
        {"kept, moved", {TEvent::StartHidden, TEvent::Add, TEvent::EndSignal, TEvent::MovedFolder}},
        {"kept, replaced", {TEvent::StartHidden, TEvent::Add, TEvent::EndSignal, TEvent::Replaced}},
        // Recovered, then an ending into a full temporary folder: what that
        // folder held must outlive the restart.
        {"kept, by a refused ending",
         {TEvent::StartHidden, TEvent::Add, TEvent::EndSignal, TEvent::StartHidden, TEvent::DiskFullEnd}},
        // Recovered, then killed before a save: the working folder lies in
        // the temporary folder, the copy the recovery took from outlives it.
        {"kept, by a killed run", {TEvent::StartHidden, TEvent::Add, TEvent::EndSignal, TEvent::StartHidden, TEvent::Kill9}},
        {"kept, by a killed run, restarted",
         {TEvent::StartHidden, TEvent::Add, TEvent::EndSignal, TEvent::StartHidden, TEvent::Kill9, TEvent::Restart}},
        {"kept, by a killed run, moved",
         {TEvent::StartHidden, TEvent::Add, TEvent::EndSignal, TEvent::StartHidden, TEvent::Kill9, TEvent::MovedFolder}},
        {"crash-left", {TEvent::StartHidden, TEvent::Kill9}},
        {"crash-left, moved", {TEvent::StartHidden, TEvent::Kill9, TEvent::MovedFolder}},
        {"crash-left, restarted", {TEvent::StartHidden, TEvent::Add, TEvent::Save, TEvent::Kill9, TEvent::Restart}},
        {"crash-left, restarted, moved",
         {TEvent::StartHidden, TEvent::Add, TEvent::Save, TEvent::Kill9, TEvent::MovedFolder, TEvent::Restart}},
        {"crash-left, restarted, its working folder's name taken",
         {TEvent::StartHidden, TEvent::Add, TEvent::Save, TEvent::Kill9, TEvent::Restart, TEvent::PlantOwnFolder}},
        {"kept, by a killed run, restarted, its working folder's name taken",
         {TEvent::StartHidden, TEvent::Add, TEvent::EndSignal, TEvent::StartHidden, TEvent::Kill9, TEvent::Restart,
          noOtherUser.empty() ? TEvent::PlantOthersFolder : TEvent::PlantOwnFolder}},
        {"modified, its folder refusing writes", {TEvent::StartHidden, TEvent::Add, TEvent::RefusesFull}},
        {"kept, its folder refusing writes",
         {TEvent::StartHidden, TEvent::Add, TEvent::RefusesReadOnly, TEvent::EndSignal, TEvent::Restart}},
        // A project with an added type builds nothing: the type has no base type.
        {"building", {TEvent::StartHidden, TEvent::Build}},
        {"downloading", {TEvent::StartHidden, TEvent::Download}},
        {"exiting", {TEvent::StartHidden, TEvent::Add, TEvent::EndSignal}},
    };
    std::vector<TEvent> way = ways.count(state) ? ways.at(state) : std::vector<TEvent>{};
    if (state == "read-only" && what == "add") way.pop_back();
    // The display is lost under a window: the run is a shown one.
    if (what == "the display lost") {
      way = state == "clean" ? std::vector<TEvent>{TEvent::StartShown}
                             : std::vector<TEvent>{TEvent::StartHidden, TEvent::Add, TEvent::EndSignal, TEvent::StartShown};
    }
    forcedHeldEnding = state == "building" || state == "downloading";
    if (state == "exiting") forcedSecond = what == "a second ending signal" ? SIGTERM : 0;
    if (state != "building" && state != "downloading" && state != "exiting") {
      TEvent last = TEvent::Add;
      bool found = false;
      for (int e = 0; e <= kLastEvent; ++e)
        if (what == kEventNames[e]) {
          last = static_cast<TEvent>(e);
          found = true;
        }
      ASSERT_TRUE(found) << row;
      way.push_back(last);
    }
    for (const TEvent e : way) {
      event(e, TAnswer::Yes, random);
      if (HasFatalFailure()) return;
    }
    forcedHeldEnding = false;
    forcedSecond.reset();
    EndProgram(SIGKILL);
    EXPECT_TRUE(met.count(row)) << "the row " << row << " was not met on the way to it";
  }
}

INSTANTIATE_TEST_SUITE_P(Shares, EndingsStateMachineTest, ::testing::Range(0, kShards));

}  // namespace endingsmodel
