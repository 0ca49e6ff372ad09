// A save of recovered changes, or of a run's own first change, killed (kill
// -9) at each of its renames and at its other calls that change a file (an
// unlink, a sync), with and without a restart after it: the next start
// offers the changes the run had kept, or the file holds them, never an
// older copy over it, and it says nothing that is not so. The kill comes as
// the chosen call begins, counted over the save's calls that a first run of
// the same save listed, so that every moment is met on every machine however
// loaded.
#include "ProgramRunSupport.h"

#include "core/ProjectOpenFiles.h"
#include "sys/WinMessages.h"

#include <algorithm>
#include <csignal>
#include <map>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;
#ifdef ORV_KILL_AT_FILE_CALL_LIB
constexpr const char* kKillerLibrary = ORV_KILL_AT_FILE_CALL_LIB;
#else
// A sanitized program takes no library before its run-time.
constexpr const char* kKillerLibrary = "";
#endif
using mainwindowtest::SpawnPrivate;


class SaveKilledRunTest : public mainwindowtest::TProgramRunFixture {
 protected:
  void SetUp() override {
    TProgramRunFixture::SetUp();
    const auto opened = ExampleDataTypes();
    typesId = opened.first;
    base = opened.second;
  }
  std::string Run(const std::string& name) const { return root + "run/" + name; }
  std::vector<std::string> Environment() const { return {"ORVANTA_BOOT_ID=boot-" + std::to_string(boots)}; }
  // A hidden run of `lines` on the project, held once they are done; `kill`
  // adds the environment of the preloaded killer.
  pid_t Start(const std::vector<std::string>& lines, const std::string& output,
              const std::vector<std::string>& kill = {}) {
    fs::remove(Run("results.txt"));
    std::ofstream script(Run("run.lua"));
    script << "local out = assert(io.open(\"" << Run("results.txt") << "\", \"w\"))\n"
           << "out:write(\"loaded \", tostring(orv.fireCommandString(\"MaLoadProject\", \"" << project
           << "\")), \"\\n\") out:flush()\n";
    for (const std::string& l : lines) script << l << "\n";
    script << "out:write(\"done\\n\") out:close()\nwhile true do sleep(20) end\n";
    script.close();
    std::vector<std::string> env = Environment();
    env.insert(env.end(), kill.begin(), kill.end());
    return SpawnPrivate(ORV_ORVANTA_EXE, {"-g", "-S", Run("run.lua")}, root + "run", home, orvantaRoot, Run(output),
                        env);
  }
  // The killer's environment: armed by the script's rename to `arm`
  // ("save-begins" by default), disarmed by its rename to "save-ends".
  std::vector<std::string> Killer(int at, const std::string& log = {}, const std::string& arm = "save-begins") const {
    std::vector<std::string> env{mainwindowtest::PreloadEntry(kKillerLibrary, root + "preload"), "ORV_TEST_KILL_ARM=" + arm,
                                 "ORV_TEST_KILL_DISARM=save-ends", "ORV_TEST_KILL_AT=" + std::to_string(at)};
    if (!log.empty()) env.push_back("ORV_TEST_KILL_LOG=" + log);
    return env;
  }
  bool Done(pid_t pid) { return mainwindowtest::AwaitScriptDone(Run("results.txt"), pid, kStartLimit); }
  void Kill(pid_t pid) {
    kill(pid, SIGKILL);
    mainwindowtest::AwaitExit(pid, kEndLimit);
  }
  void Restart() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home + "/tmp", ec)) fs::remove_all(entry.path(), ec);
    ++boots;
  }
  std::size_t TypesIn(const std::string& file) {
    const std::string copy = root + "check/Copy.dpk";
    fs::create_directories(root + "check");
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    return OpenedDataTypes(copy).second - base;
  }
  static std::string Line(const std::string& file) {
    std::string line = FileBytes(file);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  }
  std::string AddLine() const {
    return "out:write(\"added \", tostring(orv.sendMessage(" + std::to_string(WM_ADD_ITEM) + ", " +
           std::to_string(typesId) + ", " + std::to_string(kNewDataTypeType) + ")), \"\\n\") out:flush()";
  }
  // The save, between two renames of the script's own that mark it in the
  // trace.
  std::vector<std::string> SaveLines() const {
    return {AddLine(), "io.open(\"" + Run("begin-a") + "\", \"w\"):close()",
            "os.rename(\"" + Run("begin-a") + "\", \"" + Run("save-begins") + "\")",
            "out:write(\"saving\\n\") out:flush()",
            "local saved = orv.fireCommand(\"MaSaveProject\")",
            "os.rename(\"" + Run("save-begins") + "\", \"" + Run("save-ends") + "\")",
            "out:write(\"saved \", tostring(saved), \"\\n\") out:flush()"};
  }
  // A project as copied, with nothing kept: its first run makes the first
  // change, and its working folder holds only a copy of the file.
  std::string Fresh() {
    fs::remove_all(root + "proj");
    fs::remove_all(home + "/.local/state/orvanta");
    fs::create_directories(root + "proj");
    project = root + "proj/Plant.dpk";
    fs::copy_file(Example(), project, fs::copy_options::overwrite_existing);
    return {};
  }
  // A project with one change kept by a SIGTERM, recovered by a start that
  // then adds a second one: the run whose save is killed.
  std::string KeepOne() {
    Fresh();
    const pid_t pid = Start({AddLine()}, "kept.txt");
    if (pid <= 0 || !Done(pid)) return "the first run did not add its change: " + FileBytes(Run("kept.txt"));
    if (mainwindowtest::StopWithin(pid, kEndLimit) != 0) return "the first run's ending failed";
    return {};
  }

  // The lines of a run that adds a second change to the recovered one and
  // arms the killer for the ending a SIGTERM then starts.
  std::vector<std::string> EndingLines() const {
    return {AddLine(), "io.open(\"" + Run("begin-a") + "\", \"w\"):close()",
            "os.rename(\"" + Run("begin-a") + "\", \"" + Run("ending-begins") + "\")"};
  }
  // The calls that change a file, a line each, as a killer's log lists them.
  static std::vector<std::string> Calls(const std::string& log) {
    std::vector<std::string> calls;
    std::istringstream in(FileBytes(log));
    for (std::string l; std::getline(in, l);) calls.push_back(l);
    return calls;
  }
  // The most changes any whole copy of the project holds (its note beside
  // it), in the temporary folder or the state folder's kept changes.
  std::size_t NewestWholeCopy() {
    std::size_t newest = 0;
    for (const std::string& where : {home + "/tmp", home + "/.local/state/orvanta/kept-changes"}) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(where, ec))
        if (fs::exists(entry.path() / "kept-changes.note") && fs::exists(entry.path() / "Plant.dpk"))
          newest = std::max(newest, TypesIn((entry.path() / "Plant.dpk").string()));
    }
    return newest;
  }
  std::size_t KeptFolders() const {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home + "/.local/state/orvanta/kept-changes", ec)) {
      (void)entry;
      ++n;
    }
    return n;
  }

  ItemId typesId = 0;
  std::size_t base = 0;
  int boots = 0;
  std::string project;
};

TEST_F(SaveKilledRunTest, EveryMomentOfASaveLeavesTheChangesOfferedOrInTheFile) {
  if (!*kKillerLibrary) GTEST_SKIP() << "a sanitized program takes no preloaded library";
  for (const bool recovered : {true, false}) {
    SCOPED_TRACE(recovered ? "a save of recovered changes" : "a save of the run's own first change");
    const auto prepare = [&] { return recovered ? KeepOne() : Fresh(); };
    ASSERT_EQ(prepare(), "");
    // A first run lists the save's calls.
    const std::string log = Run(recovered ? "calls.txt" : "first-save-calls.txt");
    pid_t pid = Start(SaveLines(), "listed.txt", Killer(0, log));
    ASSERT_GT(pid, 0);
    const bool listed = Done(pid);
    Kill(pid);
    ASSERT_TRUE(listed) << FileBytes(Run("listed.txt"));
    ASSERT_NE(FileBytes(Run("results.txt")).find("saved 0"), std::string::npos) << FileBytes(Run("results.txt"));
    std::vector<std::string> calls;
    std::vector<int> renames;
    {
      std::istringstream in(FileBytes(log));
      for (std::string l; std::getline(in, l);) {
        if (l.rfind("rename", 0) == 0) renames.push_back(static_cast<int>(calls.size()) + 1);
        calls.push_back(l);
      }
    }
    ASSERT_FALSE(renames.empty()) << FileBytes(log);
    std::printf("the save makes %zu calls that change a file, %zu of them renames\n", calls.size(), renames.size());

    // Of recovered changes: every rename, with and without a restart after
    // it, then calls at random. Of the run's own: every call once, a
    // restart after every other one.
    std::vector<std::pair<int, bool>> moments;
    std::mt19937 random(20270101);
    for (int round = 0; recovered && round < 20; ++round) {
      const bool everyRename = round < static_cast<int>(renames.size()) * 2;
      const int at = everyRename ? renames[static_cast<std::size_t>(round / 2)]
                                 : 1 + static_cast<int>(random() % calls.size());
      moments.emplace_back(at, everyRename ? round % 2 == 1 : random() % 2 == 1);
    }
    for (int at = 1; !recovered && at <= static_cast<int>(calls.size()); ++at) moments.emplace_back(at, at % 2 == 0);
    for (std::size_t round = 0; round < moments.size(); ++round) {
      const auto [at, restarted] = moments[round];
      SCOPED_TRACE("round " + std::to_string(round) + ", killed at " + calls[static_cast<std::size_t>(at - 1)] +
                   (restarted ? ", then a restart" : ""));
      ASSERT_EQ(prepare(), "");
      pid = Start(SaveLines(), "killed.txt", Killer(at));
      ASSERT_GT(pid, 0);
      mainwindowtest::AwaitExit(pid, kStartLimit);
      const std::string results = FileBytes(Run("results.txt"));
      // Killed during the save, not before it nor after it: else the count
      // met another call than the listed run's.
      if (results.find("saving") == std::string::npos || results.find("saved") != std::string::npos) {
        ADD_FAILURE() << "the kill did not come during the save: " << results << FileBytes(Run("killed.txt"));
        continue;
      }
      if (restarted) Restart();
      const std::size_t inFile = TypesIn(project);
      pid = Start({}, "next.txt");
      ASSERT_GT(pid, 0);
      const bool opened = Done(pid);
      const std::string said = FileBytes(Run("next.txt")), loaded = FileBytes(Run("results.txt"));
      std::size_t offered = 0;
      const bool asked = said.find("Recover them?") != std::string::npos;
      if (asked && loaded.find("loaded 0") != std::string::npos) {
        const std::string folder = Line(ProjectFileNames(project).Marker);
        offered = TypesIn(folder + "Plant.dpk");
      }
      mainwindowtest::StopWithin(pid, kEndLimit);
      ASSERT_TRUE(opened) << said;
      // The hidden start opens the project: a working copy that holds
      // nothing the file does not is no crash's leftover to refuse over.
      EXPECT_NE(loaded.find("loaded 0"), std::string::npos) << loaded << said;
      // The change the run had kept is in the file or offered; the one it
      // made after the recovery (or before its first save) went with the
      // kill unless the save reached it.
      if (recovered) {
        EXPECT_GE(std::max(inFile, offered), 1u) << said;
      }
      // Nothing older than the file is offered over it, and nothing is said
      // lost, replaced by someone else or held only by the copy.
      if (asked) {
        EXPECT_GT(offered, inFile) << said;
      }
      for (const char* untrue : {"were lost", "is not here", "replaced since", "holds changes the project's file does not"})
        EXPECT_EQ(said.find(untrue), std::string::npos) << untrue << ": " << said;
    }
  }
}

// A save killed right after its bytes reached the file, and the file then
// replaced by someone else (a pull, a restore) within the minute: the file
// holds none of the kept changes, so the next start offers them.
TEST_F(SaveKilledRunTest, ASaveLandedAndThenReplacedByAnotherLeavesTheChangesOffered) {
  if (!*kKillerLibrary) GTEST_SKIP() << "a sanitized program takes no preloaded library";
  ASSERT_EQ(KeepOne(), "");
  const std::string log = Run("calls.txt");
  pid_t pid = Start(SaveLines(), "listed.txt", Killer(0, log));
  ASSERT_GT(pid, 0);
  const bool listed = Done(pid);
  Kill(pid);
  ASSERT_TRUE(listed) << FileBytes(Run("listed.txt"));
  int landed = 0, count = 0;
  {
    std::istringstream in(FileBytes(log));
    for (std::string l; std::getline(in, l);) {
      ++count;
      // The first rename onto the project's name is the save's own.
      if (landed == 0 && l.rfind("rename", 0) == 0 && l.size() >= 10 &&
          (l.compare(l.size() - 10, 10, "/Plant.dpk") == 0 || l.compare(l.size() - 10, 10, " Plant.dpk") == 0))
        landed = count;
    }
  }
  ASSERT_GT(landed, 0) << FileBytes(log);
  ASSERT_LT(landed, count) << FileBytes(log);
  ASSERT_EQ(KeepOne(), "");
  pid = Start(SaveLines(), "killed.txt", Killer(landed + 1));
  ASSERT_GT(pid, 0);
  mainwindowtest::AwaitExit(pid, kStartLimit);
  ASSERT_GT(TypesIn(project), 0u) << "the save's bytes did not reach the file";
  fs::copy_file(Example(), project, fs::copy_options::overwrite_existing);
  pid = Start({}, "next.txt");
  ASSERT_GT(pid, 0);
  const bool opened = Done(pid);
  const std::string said = FileBytes(Run("next.txt"));
  mainwindowtest::StopWithin(pid, kEndLimit);
  ASSERT_TRUE(opened) << said;
  EXPECT_NE(said.find("Recover them?"), std::string::npos) << said;
}

}  // namespace

namespace {

// An ending killed (kill -9) at each of its calls that change a file, with
// and without a restart after it: of a run that recovered changes and made
// more, at every call; of a run that made its first changes, from where its
// copy in the state folder is whole (before, a restart takes them with the
// temporary folder, which the start then says). The next start offers the newest copy
// that is whole, never an older one beside it, says that the edits since
// were lost when that copy is older than what the ending had begun to keep
// (a restart took the working folder that held them) and nothing is lost
// otherwise, and once it has taken them no second copy stays in the state
// folder.
TEST_F(SaveKilledRunTest, EveryMomentOfAnEndingLeavesTheNewestWholeCopyOffered) {
  if (!*kKillerLibrary) GTEST_SKIP() << "a sanitized program takes no preloaded library";
  for (const bool recovered : {true, false}) {
    SCOPED_TRACE(recovered ? "the run had recovered changes" : "the run's first changes");
    const auto prepare = [&] { return recovered ? KeepOne() : Fresh(); };
    ASSERT_EQ(prepare(), "");
    const std::string log = Run(recovered ? "ending-calls.txt" : "first-ending-calls.txt");
    pid_t pid = Start(EndingLines(), "listed.txt", Killer(0, log, "ending-begins"));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(Done(pid)) << FileBytes(Run("listed.txt"));
    ASSERT_EQ(mainwindowtest::StopWithin(pid, kEndLimit), 0) << FileBytes(Run("listed.txt"));
    const std::vector<std::string> calls = Calls(log);
    ASSERT_FALSE(calls.empty());
    std::printf("the ending makes %zu calls that change a file\n", calls.size());
    // Every call once, a restart after every other one; then, the other
    // way, the calls from where the newer copy is whole (its note's rename)
    // until the older one is being removed: the moments a marker may still
    // name the older copy, or name the newer one beside it.
    int whole = 0;
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].rfind("renameat kept-changes.note", 0) == 0) whole = static_cast<int>(i) + 1;
    ASSERT_GT(whole, 0) << FileBytes(log);
    std::vector<std::pair<int, bool>> moments;
    // The kill comes as the call begins: a first run's copy is whole once
    // its note's rename is past, and only then does a restart leave it.
    for (int at = recovered ? 1 : whole + 1; at <= static_cast<int>(calls.size()); ++at)
      moments.emplace_back(at, at % 2 == 0);
    for (int at = recovered ? whole : whole + 1; at <= std::min<int>(whole + 4, static_cast<int>(calls.size())); ++at)
      moments.emplace_back(at, at % 2 == 1);
    for (std::size_t round = 0; round < moments.size(); ++round) {
      const auto [at, restarted] = moments[round];
      SCOPED_TRACE("round " + std::to_string(round) + ", killed at " + calls[static_cast<std::size_t>(at - 1)] +
                   (restarted ? ", then a restart" : ""));
      ASSERT_EQ(prepare(), "");
      pid = Start(EndingLines(), "killed.txt", Killer(at, {}, "ending-begins"));
      ASSERT_GT(pid, 0);
      ASSERT_TRUE(Done(pid)) << FileBytes(Run("killed.txt"));
      if (mainwindowtest::StopWithin(pid, kEndLimit) != -1) {
        ADD_FAILURE() << "the kill did not come during the ending: " << FileBytes(Run("killed.txt"));
        continue;
      }
      // Whether the ending got as far as noting the changes it keeps (two:
      // the recovered one and the one added since): a copy older than they
      // are is then said to be so.
      bool keeping = false;
      {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(home + "/.local/state/orvanta/running", ec)) {
          // A note's write the kill cut short is no note.
          if (e.path().string().back() == '~') continue;
          std::istringstream note(FileBytes(e.path().string()));
          std::vector<std::string> lines;
          for (std::string l; std::getline(note, l);) lines.push_back(l.substr(0, l.find('\r')));
          keeping = keeping || (lines.size() > 6 && lines[3] == "keeping" && !lines[6].empty());
        }
      }
      if (restarted) Restart();
      const std::size_t newest = NewestWholeCopy();
      pid = Start({}, "next.txt");
      ASSERT_GT(pid, 0);
      const bool opened = Done(pid);
      const std::string said = FileBytes(Run("next.txt")), loaded = FileBytes(Run("results.txt"));
      std::size_t offered = 0, keptAfter = 0;
      if (said.find("Recover them?") != std::string::npos && loaded.find("loaded 0") != std::string::npos)
        offered = TypesIn(Line(ProjectFileNames(project).Marker) + "Plant.dpk");
      if (opened) keptAfter = KeptFolders();
      mainwindowtest::StopWithin(pid, kEndLimit);
      ASSERT_TRUE(opened) << said;
      EXPECT_GE(newest, 1u);
      EXPECT_EQ(offered, newest) << said;
      const bool saidOlder = said.find("the edits made after the changes offered below were kept were lost") !=
                             std::string::npos;
      const std::size_t held = recovered ? 2 : 1;
      if (saidOlder) {
        EXPECT_LT(offered, held) << "the newest changes offered as older ones: " << said;
      } else {
        EXPECT_FALSE(keeping && offered < held) << "older changes offered as the newest: " << said;
      }
      for (const char* untrue : {"is not here", "replaced since", "holds changes the project's file does not"})
        EXPECT_EQ(said.find(untrue), std::string::npos) << untrue << ": " << said;
      if (!saidOlder) {
        EXPECT_EQ(said.find("were lost"), std::string::npos) << said;
      }
      // The recovery's own copy, and no other.
      EXPECT_EQ(keptAfter, 1u);
    }
  }
}

}  // namespace

namespace {

// A recovery killed (kill -9) at each of its calls that change a file, with
// and without a restart after it: the next start offers the changes the
// left run kept, says nothing that is not so, and leaves one copy of them
// at most in the state folder.
TEST_F(SaveKilledRunTest, EveryMomentOfARecoveryLeavesTheChangesOffered) {
  if (!*kKillerLibrary) GTEST_SKIP() << "a sanitized program takes no preloaded library";
  // The recovery armed before the open that makes it, disarmed after it.
  const auto recovery = [&](const std::string& output, const std::vector<std::string>& kill) {
    fs::remove(Run("results.txt"));
    std::ofstream script(Run("recover.lua"));
    script << "local out = assert(io.open(\"" << Run("results.txt") << "\", \"w\"))\n"
           << "io.open(\"" << Run("begin-a") << "\", \"w\"):close()\n"
           << "os.rename(\"" << Run("begin-a") << "\", \"" << Run("save-begins") << "\")\n"
           << "out:write(\"loaded \", tostring(orv.fireCommandString(\"MaLoadProject\", \"" << project
           << "\")), \"\\n\") out:flush()\n"
           << "os.rename(\"" << Run("save-begins") << "\", \"" << Run("save-ends") << "\")\n"
           << "out:write(\"done\\n\") out:close()\nwhile true do sleep(20) end\n";
    script.close();
    std::vector<std::string> env = Environment();
    env.insert(env.end(), kill.begin(), kill.end());
    return SpawnPrivate(ORV_ORVANTA_EXE, {"-g", "-S", Run("recover.lua")}, root + "run", home, orvantaRoot, Run(output),
                        env);
  };
  ASSERT_EQ(KeepOne(), "");
  const std::string log = Run("recovery-calls.txt");
  pid_t pid = recovery("listed.txt", Killer(0, log));
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(Done(pid)) << FileBytes(Run("listed.txt"));
  Kill(pid);
  const std::vector<std::string> calls = Calls(log);
  ASSERT_FALSE(calls.empty());
  std::printf("the recovery makes %zu calls that change a file\n", calls.size());
  for (int at = 1; at <= static_cast<int>(calls.size()); ++at) {
    for (const bool restarted : {false, true}) {
      SCOPED_TRACE("killed at " + calls[static_cast<std::size_t>(at - 1)] + " (call " + std::to_string(at) + ")" +
                   (restarted ? ", then a restart" : ""));
      ASSERT_EQ(KeepOne(), "");
      pid = recovery("killed.txt", Killer(at));
      ASSERT_GT(pid, 0);
      if (mainwindowtest::AwaitExit(pid, kStartLimit) != -1) {
        ADD_FAILURE() << "the kill did not come during the recovery: " << FileBytes(Run("killed.txt"));
        continue;
      }
      if (restarted) Restart();
      pid = Start({}, "next.txt");
      ASSERT_GT(pid, 0);
      const bool opened = Done(pid);
      const std::string said = FileBytes(Run("next.txt")), loaded = FileBytes(Run("results.txt"));
      std::size_t offered = 0;
      if (said.find("Recover them?") != std::string::npos && loaded.find("loaded 0") != std::string::npos)
        offered = TypesIn(Line(ProjectFileNames(project).Marker) + "Plant.dpk");
      const std::size_t kept = opened ? KeptFolders() : 0;
      mainwindowtest::StopWithin(pid, kEndLimit);
      ASSERT_TRUE(opened) << said;
      EXPECT_EQ(offered, 1u) << said;
      for (const char* untrue : {"were lost", "is not here", "replaced since", "holds changes the project's file does not",
                                 "was not closed", "left as it is"})
        EXPECT_EQ(said.find(untrue), std::string::npos) << untrue << ": " << said;
      EXPECT_EQ(kept, 1u) << "the copy the recovery holds, and no other";
    }
  }
}

}  // namespace
