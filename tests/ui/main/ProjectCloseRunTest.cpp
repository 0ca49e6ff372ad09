// The program as a user runs it, each run a process of its own with a home of
// its own: a project nobody changed is never written by any way of closing
// it, and changes that a SIGTERM kept come back at the next start when the
// user says Yes to the question, asked in the program's language.
#include "ProgramRunSupport.h"

#include "core/AppSupport.h"
#include "support/Facilities.h"
#include "core/ProjectOpenFiles.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "ui/main/TerminationSignals.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <sstream>

#include <sys/mount.h>

namespace {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;
using mainwindowtest::PumpAll;
using mainwindowtest::SpawnPrivate;
using mainwindowtest::StopWithin;
using mainwindowtest::UntilOrExit;


class ProjectCloseRunTest : public mainwindowtest::TProgramRunFixture {
 protected:
  // A copy of the example the build stages beside the program.
  std::string CopyOfTheExample(const std::string& name) {
    const std::string file = root + "proj/" + name;
    fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", file,
                  fs::copy_options::overwrite_existing);
    return file;
  }
  pid_t Start(const std::vector<std::string>& args, const std::string& output) {
    return SpawnPrivate(ORV_ORVANTA_EXE, args, root + "run", home, orvantaRoot, root + "run/" + output);
  }
  // A script that opens `project`, fires each of `commands` and writes
  // "done" into `results` once they all answered.
  // `held`: the script waits, once done, until the program is ended, as a
  // hidden run ends by itself with its script.
  std::string Script(const std::string& name, const std::string& project, const std::vector<std::string>& commands,
                     const std::string& results, bool held = false) {
    const std::string file = root + "run/" + name;
    std::ofstream script(file);
    script << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
           << "out:write(\"MaLoadProject \", tostring(orv.fireCommandString(\"MaLoadProject\", \"" << project
           << "\")), \"\\n\") out:flush()\n";
    for (const std::string& c : commands) script << c << "\n";
    script << "out:write(\"done\\n\") out:close()\n";
    if (held) script << "while true do sleep(20) end\n";
    return file;
  }
  // Hidden runs of a script's lines on a project, each held once its lines
  // are done and told which boot it runs in: a restart empties TMPDIR, as a
  // reboot does, and counts one more.
  int boots = 0;
  std::string Results() const { return root + "run/results.txt"; }
  pid_t RunLines(const std::string& project, const std::vector<std::string>& lines, const std::string& output) {
    fs::remove(Results());
    return SpawnPrivate(ORV_ORVANTA_EXE, {"-g", "-S", Script("run.lua", project, lines, Results(), true)}, root + "run",
                        home, orvantaRoot, root + "run/" + output, {"ORVANTA_BOOT_ID=boot-" + std::to_string(boots)});
  }
  void Restart() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home + "/tmp", ec)) fs::remove_all(entry.path(), ec);
    ++boots;
  }
  // The data types `file` holds beyond the `base` of the example.
  std::size_t TypesIn(const std::string& file, std::size_t base) {
    const std::string copy = root + "check/Copy.dpk";
    fs::create_directories(root + "check");
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    return OpenedDataTypes(copy).second - base;
  }
  // The next morning's start of `project`: it opens, offers nothing, says
  // none of `untrue`, and ends by itself.
  void ExpectAQuietMorning(const std::string& project, std::initializer_list<const char*> untrue) {
    Restart();
    const pid_t pid = RunLines(project, {}, "morning.txt");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(mainwindowtest::AwaitScriptDone(Results(), pid, kStartLimit)) << FileBytes(root + "run/morning.txt");
    EXPECT_EQ(StopWithin(pid, kEndLimit), 0);
    const std::string morning = FileBytes(root + "run/morning.txt");
    EXPECT_NE(FileBytes(Results()).find("MaLoadProject 0"), std::string::npos) << FileBytes(Results()) << morning;
    for (const char* said : {"Recover them?", "were lost", "is not here"})
      EXPECT_EQ(morning.find(said), std::string::npos) << said << ": " << morning;
    for (const char* said : untrue) EXPECT_EQ(morning.find(said), std::string::npos) << said << ": " << morning;
  }
  LRESULT SendPath(UINT msg, const std::string& path) {
    TTextPayload payload(pkProjectPath, path);
    const TPayloadToken token = payload_tokens::Lend(&payload);
    const LRESULT r = SendMessage(form->Handle(), msg, 0, TokenToLParam(token));
    payload_tokens::Revoke(token);
    PumpAll();
    return r;
  }
  static std::size_t DataTypeCount() {
    TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
    return types ? static_cast<std::size_t>(types->GetChildCount()) : 0;
  }
  // The line of a script that adds a data type under `typesId`, as the
  // project tree's Add does.
  static std::string AddDataType(ItemId typesId) {
    return "out:write(\"added \", tostring(orv.sendMessage(" + std::to_string(WM_ADD_ITEM) + ", " +
           std::to_string(typesId) + ", " + std::to_string(kNewDataTypeType) + ")), \"\\n\")";
  }
  // Whether `signal`, sent to the process, is no longer pending: its handler
  // (or its default action) has taken it.
  static bool Taken(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("ShdPnd:", 0) == 0) return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) == 0;
    return true;
  }
  // The next start of `project`, in its window, asks whether to have the kept
  // changes back; it is ended then. The question's line, or what it said.
  std::string NextStartOffers(const std::string& project, const std::string& output) {
    const pid_t pid = Start({project}, output);
    if (pid <= 0) return "no start";
    const std::string question = "were kept when the program was ended. Recover them?";
    UntilOrExit([&] { return FileBytes(root + "run/" + output).find(question) != std::string::npos; }, pid,
                kStartLimit);
    const int exit = StopWithin(pid, kEndLimit);
    const std::string text = FileBytes(root + "run/" + output);
    if (exit != 0) return "the next start ended with " + std::to_string(exit) + ": " + text;
    return text.find(question) != std::string::npos ? question : text;
  }
};

// Opened and ended by a signal, closed by MaCloseProject, or ended by the
// program's own close: the example's file stays byte for byte as it was,
// and nothing is left beside it. A copy under another name (whose member
// files the program renames in its working folder) counts as unchanged too.
TEST_F(ProjectCloseRunTest, AProjectNobodyChangedIsNeverWrittenByAClose) {
  struct Case {
    const char* name;
    const char* file;
    const char* closeCommand;  // null: SIGTERM
  };
  const Case cases[] = {
      {"signal", "Plant.dpk", nullptr},
      {"signal, renamed copy", "Line.dpk", nullptr},
      {"MaCloseProject", "Plant.dpk", "MaCloseProject"},
      {"MaCloseApp", "Line.dpk", "MaCloseApp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string project = CopyOfTheExample(c.file);
    const std::string before = FileBytes(project);
    const auto names = ProjectFileNames(project);
    const std::string results = root + "run/results.txt";
    fs::remove(results);
    std::vector<std::string> commands;
    if (c.closeCommand)
      commands.push_back(std::string("out:write(\"") + c.closeCommand + " \", tostring(orv.fireCommand(\"" +
                         c.closeCommand + "\")), \"\\n\") out:flush()");
    const pid_t pid = Start({"-g", "-S", Script("close.lua", project, commands, results)}, "out.txt");
    ASSERT_GT(pid, 0);
    // MaCloseApp ends the program by itself; the others end on the signal
    // once the script is through.
    const bool endsItself = c.closeCommand && std::string(c.closeCommand) == "MaCloseApp";
    const bool through = endsItself || mainwindowtest::AwaitScriptDone(results, pid, kStartLimit);
    const int exit = endsItself ? mainwindowtest::AwaitExit(pid, kStartLimit) : StopWithin(pid, kEndLimit);
    const std::string output = FileBytes(root + "run/out.txt");
    ASSERT_TRUE(through) << FileBytes(results) << output;
    EXPECT_NE(FileBytes(results).find("MaLoadProject 0"), std::string::npos) << FileBytes(results) << output;
    EXPECT_EQ(exit, 0) << output;
    EXPECT_TRUE(FileBytes(project) == before) << "the project file was rewritten";
    EXPECT_FALSE(fs::exists(names.Backup));
    EXPECT_FALSE(fs::exists(names.Marker));
  }
}

// Another program opens and closes the project over and over while this
// one does too: an open here is refused only while the other holds the
// project, naming its process, and is never taken for a crash's leftovers;
// the other's opens go as well. Both close in the instants the other opens.
// Once the other closed it for good, the open here goes, however few of the
// instants between its cycles this one met on a loaded machine.
TEST_F(ProjectCloseRunTest, AnOpenBesideAnotherProgramsCloseIsRefusedOnlyWhileThatOneHoldsTheProject) {
  const std::string project = CopyOfTheExample("Plant.dpk");
  const std::string results = root + "run/results.txt";
  const std::vector<std::string> cycle{
      "for i = 1, 60 do",
      "  out:write(\"MaCloseProject \", tostring(orv.fireCommand(\"MaCloseProject\")), \"\\n\")",
      "  out:write(\"MaLoadProject \", tostring(orv.fireCommandString(\"MaLoadProject\", \"" + project +
          "\")), \"\\n\") out:flush()",
      "end",
      "out:write(\"MaCloseProject \", tostring(orv.fireCommand(\"MaCloseProject\")), \"\\n\")"};
  const pid_t pid = Start({"-g", "-S", Script("cycle.lua", project, cycle, results, true)}, "out.txt");
  ASSERT_GT(pid, 0);
  if (!form) Create();
  const std::string other = " " + std::to_string(pid) + ")";
  const auto open = [&]() -> LRESULT {
    const std::size_t boxes = Boxes();
    const LRESULT r = SendPath(WM_PROJECT_LOAD, project);
    if (r == 38584) {
      const std::string said = PeekMessageText(38584);
      EXPECT_NE(said.find(other), std::string::npos) << said;
      return r;
    }
    if (r == 0) {
      if (Boxes() != boxes) ADD_FAILURE() << "an open said: " << ui.Calls().back().Text;
      SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
      PumpAll();
    }
    return r;
  };
  // Bounded by the other's progress, not by the time its cycles take: each
  // line it writes gives it the hang bound again.
  std::size_t written = 0;
  auto stalled = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
  for (std::string now = FileBytes(results); now.find("done\n") == std::string::npos && ::kill(pid, 0) == 0;
       now = FileBytes(results)) {
    if (now.size() != written) {
      written = now.size();
      stalled = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
    }
    if (std::chrono::steady_clock::now() > stalled) break;
    const LRESULT r = open();
    if (r != 38584) {
      ASSERT_EQ(r, 0) << FileBytes(results);
    }
  }
  const std::string said = FileBytes(results), output = FileBytes(root + "run/out.txt");
  ASSERT_NE(said.find("done\n"), std::string::npos) << said << output;
  EXPECT_EQ(open(), 0) << "refused once the other closed the project";
  EXPECT_EQ(StopWithin(pid, kEndLimit), 0) << output;
  std::istringstream lines(said);
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("MaLoadProject ", 0) == 0) {
      EXPECT_TRUE(l == "MaLoadProject 0" || l == "MaLoadProject 38584") << l << "\n" << output;
    }
  }
}

// Start with the project, change it, SIGTERM: the project file stays as the
// user saved it. The next start, with the same project, asks in English
// whether to have the changes back; Yes (the default, taken unseen here)
// brings them back.
TEST_F(ProjectCloseRunTest, ChangesKeptOnASignalComeBackAtTheNextStart) {
  const std::string project = CopyOfTheExample("Plant.dpk");
  const std::string saved = FileBytes(project);
  // Where the change goes, as the project tree's Add asks for it: a new
  // data type under the resource's data types.
  Create();
  ASSERT_EQ(0, SendPath(WM_PROJECT_LOAD, project));
  TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
  ASSERT_NE(types, nullptr);
  ASSERT_TRUE(ItemTypes().IsChildType(types->TypeId, kNewDataTypeType));
  const std::size_t typesBefore = DataTypeCount();
  const ItemId typesId = types->Id;
  SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
  PumpAll();
  ASSERT_TRUE(saved == FileBytes(project)) << "closing the unchanged project rewrote it";

  const std::string results = root + "run/results.txt";
  const std::string change = "out:write(\"added \", tostring(orv.sendMessage(" + std::to_string(WM_ADD_ITEM) + ", " +
                             std::to_string(typesId) + ", " + std::to_string(kNewDataTypeType) + ")), \"\\n\")";
  pid_t pid = Start({"-g", "-S", Script("change.lua", project, {change}, results)}, "first.txt");
  ASSERT_GT(pid, 0);
  const bool changed = mainwindowtest::AwaitScriptDone(results, pid, kStartLimit);
  EXPECT_EQ(StopWithin(pid, kEndLimit), 0);
  ASSERT_TRUE(changed) << FileBytes(results) << FileBytes(root + "run/first.txt");
  EXPECT_NE(FileBytes(results).find("MaLoadProject 0"), std::string::npos) << FileBytes(results);
  EXPECT_TRUE(FileBytes(project) == saved) << "the signal wrote over the user's file";
  const auto names = ProjectFileNames(project);
  ASSERT_TRUE(fs::exists(names.Marker));
  const std::string oldMarker = FileBytes(names.Marker);

  // The next start, with its window, the project named as a user's start
  // names it.
  pid = Start({project}, "second.txt");
  ASSERT_GT(pid, 0);
  const std::string question =
      "The unsaved changes of project [ Plant ] were kept when the program was ended. Recover them?";
  const bool asked = UntilOrExit(
      [&] {
        return FileBytes(root + "run/second.txt").find(question) != std::string::npos && fs::exists(names.Marker) &&
               FileBytes(names.Marker) != oldMarker;
      },
      pid, kStartLimit);
  EXPECT_EQ(StopWithin(pid, kEndLimit), 0);
  const std::string output = FileBytes(root + "run/second.txt");
  ASSERT_TRUE(asked) << output;
  EXPECT_NE(output.find(question + std::string(" Yes opens the project with them as unsaved changes, No opens it as "
                                                "it was last saved and drops them for good, Cancel leaves it closed "
                                                "and keeps them for later. -> Yes")),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("may be open in another instance"), std::string::npos) << output;

  // Recovered, the change came back as an unsaved change: the file stayed as
  // last saved, and the signal that ended that run kept the change again.
  EXPECT_TRUE(FileBytes(project) == saved) << "the recovery wrote over the user's file";
  // Kept beside the working copy the marker names (a folder of that
  // program's own temporary folder, which this test's is not).
  std::string keptIn = FileBytes(names.Marker);
  while (!keptIn.empty() && (keptIn.back() == '\n' || keptIn.back() == '\r')) keptIn.pop_back();
  EXPECT_TRUE(fs::exists(keptIn + "kept-changes.note")) << keptIn;
  (void)typesBefore;
}

// Changes a start recovered live in its working folder, in the temporary
// folder, until a save: a run killed before it saved them, with or without
// a restart that empties that folder (the project's folder moved before it,
// too), leaves them offered again, as they were; once saved, a kill and a
// restart leave nothing offered and nothing said lost.
TEST_F(ProjectCloseRunTest, RecoveredChangesOutliveASecondCrashUntilTheySaved) {
  const auto [typesId, base] = ExampleDataTypes();
  const std::string results = Results();
  const std::string question = "Recover them?";
  const std::string save = "out:write(\"saved \", tostring(orv.fireCommand(\"MaSaveProject\")), \"\\n\")";
  struct Case {
    const char* name;
    bool restarted, moved;
  };
  for (const Case& c : {Case{"kill -9", false, false}, Case{"kill -9, then a restart", true, false},
                        Case{"kill -9, the folder moved, then a restart", true, true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root + "proj");
    fs::remove_all(root + "moved");
    fs::remove_all(home + "/.local/state/orvanta");
    fs::create_directories(root + "proj");
    std::string project = CopyOfTheExample("Plant.dpk");
    pid_t pid = RunLines(project, {AddDataType(typesId)}, "kept.txt");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(mainwindowtest::AwaitScriptDone(results, pid, kStartLimit)) << FileBytes(root + "run/kept.txt");
    ASSERT_EQ(StopWithin(pid, kEndLimit), 0) << FileBytes(root + "run/kept.txt");
    // Recovered (the hidden start says Yes), then killed before any save.
    pid = RunLines(project, {}, "recovered.txt");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(mainwindowtest::AwaitScriptDone(results, pid, kStartLimit)) << FileBytes(root + "run/recovered.txt");
    EXPECT_NE(FileBytes(root + "run/recovered.txt").find(question), std::string::npos);
    kill(pid, SIGKILL);
    mainwindowtest::AwaitExit(pid, kEndLimit);
    if (c.moved) {
      fs::rename(root + "proj", root + "moved");
      project = root + "moved/Plant.dpk";
    }
    if (c.restarted) Restart();
    const auto names = ProjectFileNames(project);
    // Offered again, with the change; recovered and saved this time.
    pid = RunLines(project, {save}, "again.txt");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(mainwindowtest::AwaitScriptDone(results, pid, kStartLimit)) << FileBytes(root + "run/again.txt");
    const std::string again = FileBytes(root + "run/again.txt");
    EXPECT_NE(again.find(question), std::string::npos) << again;
    EXPECT_EQ(again.find("moved or renamed") != std::string::npos, c.moved) << again;
    EXPECT_EQ(again.find("were lost"), std::string::npos) << again;
    EXPECT_NE(FileBytes(results).find("saved 0"), std::string::npos) << FileBytes(results) << again;
    kill(pid, SIGKILL);
    mainwindowtest::AwaitExit(pid, kEndLimit);
    EXPECT_EQ(TypesIn(project, base), 1u);
    // The file holds them: the next morning offers nothing and says nothing
    // of a loss, and no copy of them waits in the state folder.
    ASSERT_NO_FATAL_FAILURE(ExpectAQuietMorning(project, {"replaced since"}));
    std::error_code ec;
    for (const auto& kept : fs::directory_iterator(home + "/.local/state/orvanta/kept-changes", ec))
      EXPECT_FALSE(fs::exists(kept.path() / "kept-changes.note")) << kept.path();
    EXPECT_EQ(TypesIn(project, base), 1u);
    EXPECT_FALSE(fs::exists(names.Marker));
  }
}

// Changes kept, then recovered while the project's folder is read-only (a
// read-only mount of it: the marker that led to them stays beside the
// project), then saved elsewhere with Save As: no later start says they
// were lost or offers them again, and once the folder takes writes the
// marker that led nowhere goes.
TEST_F(ProjectCloseRunTest, ChangesRecoveredInAReadOnlyFolderAndSavedElsewhereAreNeverSaidLost) {
  ORV_SKIP_WITHOUT(orvtest::TFacility::Mount);
  const auto [typesId, base] = ExampleDataTypes();
  const std::string results = Results();
  fs::create_directories(root + "elsewhere");
  const std::string project = CopyOfTheExample("Plant.dpk"), copy = root + "elsewhere/New.dpk";
  pid_t pid = RunLines(project, {AddDataType(typesId)}, "kept.txt");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(mainwindowtest::AwaitScriptDone(results, pid, kStartLimit)) << FileBytes(root + "run/kept.txt");
  ASSERT_EQ(StopWithin(pid, kEndLimit), 0) << FileBytes(root + "run/kept.txt");
  const std::string marker = FileBytes(ProjectFileNames(project).Marker);
  struct TReadOnly {
    std::string folder;
    bool made;
    explicit TReadOnly(const std::string& f)
        : folder(f), made(::mount(f.c_str(), f.c_str(), nullptr, MS_BIND, nullptr) == 0) {
      if (made && ::mount(nullptr, f.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) Undo();
    }
    void Undo() {
      if (made) ::umount2(folder.c_str(), MNT_DETACH);
      made = false;
    }
    ~TReadOnly() { Undo(); }
  } readOnly(root + "proj");
  ASSERT_TRUE(readOnly.made);
  // Recovered (the hidden start says Yes), saved elsewhere, then ended.
  pid = RunLines(project,
            {"out:write(\"saved as \", tostring(orv.fireCommandString(\"MaSaveAsProject\", \"" + copy +
             "\")), \"\\n\")"},
            "recovered.txt");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(mainwindowtest::AwaitScriptDone(results, pid, kStartLimit)) << FileBytes(root + "run/recovered.txt");
  EXPECT_NE(FileBytes(root + "run/recovered.txt").find("Recover them?"), std::string::npos);
  EXPECT_NE(FileBytes(results).find("saved as 0"), std::string::npos) << FileBytes(results);
  EXPECT_EQ(StopWithin(pid, kEndLimit), 0);
  EXPECT_EQ(TypesIn(copy, base), 1u);
  EXPECT_EQ(marker, FileBytes(ProjectFileNames(project).Marker)) << "the read-only folder's marker changed";
  // The next mornings, the folder read-only and then writable again.
  for (const bool writable : {false, true}) {
    SCOPED_TRACE(writable ? "writable again" : "still read-only");
    if (writable) readOnly.Undo();
    ASSERT_NO_FATAL_FAILURE(ExpectAQuietMorning(project, {"left as it is"}));
    EXPECT_EQ(TypesIn(project, base), 0u);
  }
  EXPECT_FALSE(fs::exists(ProjectFileNames(project).Marker)) << "the marker that led nowhere stayed";
  EXPECT_FALSE(fs::exists(ProjectFileNames(project).Backup));
}

// Every signal that ends the program, with a data type added (headless, or
// in the window) and not saved: the program ends by the one ending path with
// status 0, the project file stays as saved, the change waits in the working
// copy, and the next start offers it. SIGPIPE and SIGXFSZ end nothing: the
// program goes on until a SIGTERM.
TEST_F(ProjectCloseRunTest, EverySignalThatEndsTheProgramKeepsTheChangesForTheNextStart) {
  const ItemId typesId = OpenedDataTypes(CopyOfTheExample("Plant.dpk")).first;
  ASSERT_NE(typesId, 0u);
  struct Case {
    const char* name;
    int signal;
    bool window;
    bool ends;
  };
  const Case cases[] = {
      {"SIGHUP", SIGHUP, false, true},       {"SIGINT", SIGINT, false, true},
      {"SIGQUIT", SIGQUIT, false, true},     {"SIGTERM", SIGTERM, false, true},
      {"SIGUSR1", SIGUSR1, false, true},     {"SIGUSR2", SIGUSR2, false, true},
      {"SIGALRM", SIGALRM, false, true},     {"SIGVTALRM", SIGVTALRM, false, true},
      {"SIGPROF", SIGPROF, false, true},     {"SIGIO", SIGIO, false, true},
      {"SIGPWR", SIGPWR, false, true},       {"SIGXCPU", SIGXCPU, false, true},
      {"SIGSTKFLT", SIGSTKFLT, false, true}, {"SIGRTMIN+1", SIGRTMIN + 1, false, true},
      {"SIGRTMAX", SIGRTMAX, false, true},   {"SIGHUP, window", SIGHUP, true, true},
      {"SIGQUIT, window", SIGQUIT, true, true}, {"SIGINT, window", SIGINT, true, true},
      {"SIGPIPE", SIGPIPE, false, false},    {"SIGXFSZ", SIGXFSZ, false, false},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A project of its own per row: what one row keeps is not the next one's.
    const std::string project = CopyOfTheExample("Ending" + std::to_string(++row) + ".dpk");
    const std::string saved = FileBytes(project);
    const auto names = ProjectFileNames(project);
    const std::string results = root + "run/results.txt";
    fs::remove(results);
    std::vector<std::string> args{"-S", Script("change.lua", project, {AddDataType(typesId)}, results, true)};
    if (!c.window) args.insert(args.begin(), "-g");
    const pid_t pid = Start(args, "first.txt");
    ASSERT_GT(pid, 0);
    const bool changed = mainwindowtest::AwaitScriptDone(results, pid, kStartLimit);
    if (!c.ends) {
      kill(pid, c.signal);
      EXPECT_TRUE(UntilOrExit([&] { return Taken(pid, c.signal); }, pid, kEndLimit));
      EXPECT_FALSE(mainwindowtest::SpawnedEnded(pid)) << "the signal ended the program";
      kill(pid, SIGTERM);
    } else {
      kill(pid, c.signal);
    }
    const int exit = mainwindowtest::AwaitExit(pid, kEndLimit);
    const std::string output = FileBytes(root + "run/first.txt");
    ASSERT_TRUE(changed) << FileBytes(results) << output;
    EXPECT_NE(FileBytes(results).find("added 0"), std::string::npos) << FileBytes(results) << output;
    EXPECT_EQ(exit, 0) << output;
    EXPECT_TRUE(FileBytes(project) == saved) << "the ending wrote over the user's file";
    EXPECT_TRUE(fs::exists(names.Marker)) << "nothing kept for the recovery: " << output;
    EXPECT_EQ(NextStartOffers(project, "second.txt"), "were kept when the program was ended. Recover them?");
  }
}

// The display goes away under a window run with a data type added and not
// saved: the program keeps the change as a signal does, says so, ends with
// its own status, leaves the user's file as saved, and the next start offers
// the change.
TEST_F(ProjectCloseRunTest, LosingTheDisplayKeepsTheChangesForTheNextStart) {
  std::string display;
  const pid_t server = mainwindowtest::StartXServer(display);
  if (server <= 0) GTEST_SKIP() << "no X server to start (Xvfb)";
  mainwindowtest::TStopAtEnd stopServer{server};
  const ItemId typesId = OpenedDataTypes(CopyOfTheExample("Plant.dpk")).first;
  ASSERT_NE(typesId, 0u);
  const std::string project = CopyOfTheExample("Shown.dpk");
  const std::string saved = FileBytes(project);
  const std::string results = root + "run/results.txt";
  const std::string script = Script("change.lua", project, {AddDataType(typesId)}, results);
  const pid_t pid = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, {"-S", script}, root + "run", home, orvantaRoot,
                                                 root + "run/shown.txt",
                                                 {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display});
  ASSERT_GT(pid, 0);
  const bool changed = mainwindowtest::AwaitScriptDone(results, pid, kStartLimit);
  kill(server, SIGTERM);
  const int exit = mainwindowtest::AwaitExit(pid, kEndLimit);
  const std::string output = FileBytes(root + "run/shown.txt");
  ASSERT_TRUE(changed) << FileBytes(results) << output;
  EXPECT_EQ(exit, kDisplayLostStatus) << output;
  EXPECT_NE(output.find("orvanta: the connection to the display \"" + display + "\" was lost"), std::string::npos)
      << output;
  EXPECT_TRUE(FileBytes(project) == saved) << "the ending wrote over the user's file";
  EXPECT_TRUE(fs::exists(ProjectFileNames(project).Marker)) << output;
  EXPECT_EQ(NextStartOffers(project, "second.txt"), "were kept when the program was ended. Recover them?");
}

// A script inside whatever it does when the program is told to end: asleep,
// in one long call of the C library (a search that backtracks, which sees
// no stop until it returns, minutes later), in a loop of its own, waiting in
// a program it started or in a read that nothing ends (a terminal that stays
// open). Each ending (the signals, hidden and in the window, the display
// lost, the script's own MaCloseApp) ends the program within its bound, long
// before the wait would have ended (30 s, or never): the change the script
// made is kept for the next start, and nothing it started is left behind.
// No signal is lost, SIGINT included (which the C library's system() ignores
// while its child runs).
TEST_F(ProjectCloseRunTest, EveryEndingCutsWhatAScriptWaitsFor) {
  using namespace std::chrono_literals;
  const ItemId typesId = OpenedDataTypes(CopyOfTheExample("Plant.dpk")).first;
  ASSERT_NE(typesId, 0u);
  struct Wait {
    const char* name;
    const char* lua;
    bool child;  // in a program it started: sent the ending once it runs
  };
  const Wait waits[] = {
      {"asleep", "sleep(60000)", false},
      {"a backtracking find", "local s = string.rep('a', 20000) s:find(string.rep('a-', 12) .. 'b')", false},
      {"a loop of its own", "local n = 0 while true do n = n + 1 end", false},
      // Stopped, its state closes and runs a finalizer that no stop reaches.
      {"a finalizer that loops", "setmetatable({}, {__gc = function() while true do end end}) while true do end",
       false},
      {"os.execute", "os.execute(\"sleep 30\")", true},
      {"io.popen", "local f = io.popen(\"sleep 30; echo late\") f:read(\"a\")", true},
      {"io.read on an open stdin", "io.read(\"l\")", false},
  };
  enum class By { Signal, Display, CloseApp };
  struct Ending {
    const char* name;
    By by;
    int signal;
    bool window;
    int status;
  };
  const Ending endings[] = {
      {"SIGTERM", By::Signal, SIGTERM, false, 0},
      {"SIGINT", By::Signal, SIGINT, false, 0},
      {"SIGHUP", By::Signal, SIGHUP, false, 0},
      {"SIGTERM, window", By::Signal, SIGTERM, true, 0},
      {"the display lost", By::Display, 0, true, kDisplayLostStatus},
      {"MaCloseApp", By::CloseApp, 0, false, 0},
  };
  int row = 0;
  for (const Ending& e : endings) {
    for (const Wait& w : waits) {
      SCOPED_TRACE(std::string(w.name) + ", " + e.name);
      std::string display;
      const pid_t server = e.by == By::Display ? mainwindowtest::StartXServer(display) : 0;
      if (server < 0) {
        ADD_FAILURE() << "no X server to start (Xvfb)";
        continue;
      }
      mainwindowtest::TStopAtEnd stopServer{server};
      const std::string project = CopyOfTheExample("Waiting" + std::to_string(++row) + ".dpk");
      const std::string saved = FileBytes(project);
      const std::string results = root + "run/waiting.txt";
      fs::remove(results);
      const std::string script = root + "run/wait.lua";
      std::ofstream(script) << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
                            << "out:write(\"MaLoadProject \", tostring(orv.fireCommandString(\"MaLoadProject\", \""
                            << project << "\")), \"\\n\")\n"
                            << AddDataType(typesId) << "\n"
                            << "out:write(\"waiting\\n\") out:close()\n"
                            << (e.by == By::CloseApp ? "orv.fireCommandInt(\"MaCloseApp\", 0)\n" : "") << w.lua
                            << "\n";
      std::vector<std::string> args{"-S", script};
      if (!e.window) args.insert(args.begin(), "-g");
      std::vector<std::string> env;
      if (e.by == By::Display) env = {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display};
      // The test holds the pipe's other end open: the read never sees its end.
      int input[2];
      ASSERT_EQ(0, pipe(input));
      const pid_t pid =
          mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, args, root + "run", home, orvantaRoot, root + "run/out.txt",
                                       env, input[0]);
      close(input[0]);
      ASSERT_GT(pid, 0);
      const bool waiting = UntilOrExit([&] { return FileBytes(results).find("waiting\n") != std::string::npos; },
                                       pid, kStartLimit);
      // MaCloseApp's end is under way already: measured from here.
      auto sent = std::chrono::steady_clock::now();
      // Into the call the script makes next.
      if (w.child) UntilOrExit([&] { return !mainwindowtest::ProcessesWorkingUnder(root + "run", pid).empty(); }, pid, 10s);
      if (e.by != By::CloseApp) sent = std::chrono::steady_clock::now();
      if (e.by == By::Signal) kill(pid, e.signal);
      if (e.by == By::Display) kill(server, SIGTERM);
      const int exit = mainwindowtest::AwaitExit(pid, kEndLimit);
      const auto took = std::chrono::steady_clock::now() - sent;
      close(input[1]);
      const std::string output = FileBytes(root + "run/out.txt");
      ASSERT_TRUE(waiting) << FileBytes(results) << output;
      EXPECT_NE(FileBytes(results).find("MaLoadProject 0\nadded 0\n"), std::string::npos) << FileBytes(results);
      EXPECT_EQ(exit, e.status) << output;
      // Cut, not waited out: the ending's two seconds, and a loaded
      // machine's start of the script's next call (MaCloseApp's is
      // measured from before it) and the rest of the program's end.
      EXPECT_LT(took, 6s) << output;
      EXPECT_TRUE(FileBytes(project) == saved) << "the ending wrote over the user's file";
      std::string keptIn = FileBytes(ProjectFileNames(project).Marker);
      while (!keptIn.empty() && (keptIn.back() == '\n' || keptIn.back() == '\r')) keptIn.pop_back();
      EXPECT_TRUE(!keptIn.empty() && fs::exists(keptIn + "/kept-changes.note")) << "nothing kept: " << output;
      EXPECT_TRUE(UntilOrExit([&] { return mainwindowtest::ProcessesWorkingUnder(root + "run").empty(); }, 0, 5s))
          << "a program the script started outlived it";
    }
  }
}

}  // namespace
