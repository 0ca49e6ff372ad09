// Another local user who can write a folder of the user's (a shared project
// folder, a lax Logs folder) plants a link at a name the program or one of
// its tools is about to write: a symbolic link, or a second name of their own
// set-uid program. Every writer and every append replaces the link with a file
// of the user's and never writes through it: the linked file stays byte for
// byte, with its mode and owner. One table over the writers, as a user runs
// them: the program started hidden with a script (its log and the script
// log, the environment context, the project's file and backup, the tree dump,
// the build's code file), the communication server's state file, and the
// exports to CSV.
#include "support/Facilities.h"
#include "ProgramRunSupport.h"

#include "compiler/iec/IECDataDef.h"
#include "sys/FileUtils.h"
#include "sys/WinMessages.h"
#include "vars/DataType.h"
#include "vars/VarGridRules.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace linkednames {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;
using mainwindowtest::SpawnPrivate;
using mainwindowtest::StopWithin;


// A file of someone else's (nobody's, when the test may give it away), set-uid.
struct TVictim {
  std::string path, bytes;
  static TVictim Make(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    if (orvtest::Have(orvtest::TFacility::OtherUser)) {
      EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(::chmod(path.c_str(), 04755), 0);
    return {path, bytes};
  }
  void ExpectUnchanged(const std::string& row) const {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << row;
    EXPECT_TRUE(FileBytes(path) == bytes) << row << ": the linked file was written";
    EXPECT_EQ(st.st_mode & 07777, 04755u) << row;
    EXPECT_EQ(st.st_uid, orvtest::Have(orvtest::TFacility::OtherUser) ? 65534u : ::geteuid()) << row;
  }
};

enum class TLink { Symbolic, Hard };

void Plant(TLink kind, const std::string& target, const std::string& name) {
  fs::create_directories(fs::path(name).parent_path());
  fs::remove(name);
  const int r = kind == TLink::Symbolic ? ::symlink(target.c_str(), name.c_str()) : ::link(target.c_str(), name.c_str());
  ASSERT_EQ(r, 0) << name << ": " << std::strerror(errno);
}

// Written: the name is a regular file of the user's, of one name, or gone
// (a backup is removed as its project closes), never the link. A row whose
// file the run may leave alone may also find the link as it was planted.
void ExpectOwnFile(const std::string& name, const std::string& row, const std::string& untouched = std::string()) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return;
  if (!untouched.empty()) {
    struct stat victim {};
    if (::stat(untouched.c_str(), &victim) == 0 && (S_ISLNK(st.st_mode) || st.st_ino == victim.st_ino)) return;
  }
  EXPECT_TRUE(S_ISREG(st.st_mode)) << row;
  EXPECT_EQ(st.st_nlink, 1u) << row;
  EXPECT_EQ(st.st_uid, ::geteuid()) << row;
}

std::string FindBelow(const std::string& folder, const std::string& name) {
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().filename() == name) return e.path().string();
  return {};
}

class CrossLinkedNamesTest : public mainwindowtest::TProgramRunFixture {};

TEST_F(CrossLinkedNamesTest, NoWriterWritesThroughALinkAtItsName) {
  const std::string example = Example();
  const ItemId typesId = ExampleDataTypes().first;
  ASSERT_NE(typesId, 0u);
  for (const TLink kind : {TLink::Symbolic, TLink::Hard}) {
    const std::string k = kind == TLink::Symbolic ? "symbolic" : "hard";
    SCOPED_TRACE(k + " links");
    const std::string base = root + k + "/", runHome = base + "home", runRoot = base + "orvanta";
    fs::create_directories(base + "theirs");
    // One linked file a row, so that each row tells of its own writer.
    int victims = 0;
    const auto victim = [&](const std::string& bytes = "their set-uid program") {
      return TVictim::Make(base + "theirs/" + std::to_string(victims++), bytes);
    };

    // A first start lays out the environment, as the user's first run does.
    const std::string results = base + "results.txt", output = base + "out.txt";
    const auto run = [&](const std::string& script) {
      fs::remove(results);
      const pid_t pid = SpawnPrivate(ORV_ORVANTA_EXE, {"-g", "-S", script}, root + "run", runHome, runRoot, output);
      mainwindowtest::TStopAtEnd stop{pid};
      const bool done = pid > 0 && mainwindowtest::AwaitScriptDone(results, pid, kStartLimit);
      stop.pid = 0;
      return StopWithin(pid, kEndLimit) == 0 && done;
    };
    std::ofstream(base + "first.lua") << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
                                      << "out:write(\"done\\n\") out:close()\n";
    ASSERT_TRUE(run(base + "first.lua")) << FileBytes(output);
    const std::string log = FindBelow(runRoot, "Orvanta.log"), context = FindBelow(runRoot, "Orvanta.apf");
    ASSERT_FALSE(log.empty());
    ASSERT_FALSE(context.empty());
    // What the program reads through a link (the context; the project only
    // through a second name) is a file of its own kind: it is read, and
    // written again.
    const std::string folder = base + "proj/", file = folder + "Plant.dpk";
    // A scripted run records no start project, so it may not write the
    // environment's context at all; what writes it replaces the link.
    const struct {
      const char* row;
      std::string name;
      TVictim target;
      bool mayStay;
    } planted[] = {
        {"program log", log, victim(), false},
        {"script log", fs::path(log).replace_filename("Lua.log").string(), victim(), false},
        {"environment context", context, victim(FileBytes(context)), true},
        {"project file", file, victim(FileBytes(example)), false},
        {"project backup", folder + "BKP_Plant.dpk", victim(), false},
        {"tree dump", folder + "orvanta_prj_tree.txt", victim(), false},
        {"build's code file", folder + "APP1000DEV_1_F0001.dbc", victim(), false},
    };
    for (const auto& p : planted) Plant(kind, p.target.path, p.name);
    if (kind == TLink::Symbolic) {
      // A project file that is a link in its held folder is not opened at
      // all: what it points to is not read, and nothing is written there.
      std::ofstream(base + "linked.lua") << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
                                         << "out:write(\"MaLoadProject \", tostring(orv.fireCommandString(\"MaLoadProject\", \""
                                         << file << "\")), \"\\n\")\n"
                                         << "out:write(\"done\\n\") out:close()\n";
      ASSERT_TRUE(run(base + "linked.lua")) << FileBytes(output);
      EXPECT_EQ(FileBytes(results).find("MaLoadProject 0\n"), std::string::npos) << FileBytes(results);
      // The rest of the table needs the project open: its file becomes the user's own.
      fs::remove(file);
      fs::copy_file(example, file);
    }

    std::ofstream(base + "second.lua")
        << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
        << "local function say(k, v) out:write(k, \" \", tostring(v), \"\\n\") out:flush() end\n"
        << "say(\"MaLoadProject\", orv.fireCommandString(\"MaLoadProject\", \"" << file << "\"))\n"
        << "say(\"MaCompileApp\", orv.fireCommand(\"MaCompileApp\"))\n"
        << "say(\"MaDumpTree\", orv.fireCommand(\"MaDumpTree\"))\n"
        << "say(\"added\", orv.sendMessage(" << WM_ADD_ITEM << ", " << typesId << ", " << kNewDataTypeType << "))\n"
        << "say(\"MaSaveProject\", orv.fireCommand(\"MaSaveProject\"))\n"
        << "out:write(\"done\\n\") out:close()\n";
    ASSERT_TRUE(run(base + "second.lua")) << FileBytes(output);
    const std::string told = FileBytes(results);
    for (const char* line : {"MaLoadProject 0", "MaCompileApp 0", "MaDumpTree 0", "MaSaveProject 0"})
      EXPECT_NE(told.find(std::string(line) + "\n"), std::string::npos) << told << FileBytes(output);
    for (const auto& p : planted) {
      p.target.ExpectUnchanged(p.row);
      ExpectOwnFile(p.name, p.row, p.mayStay ? p.target.path : std::string());
    }

    // The communication server's state, at its name and at the name its
    // writer once used beside it.
    const std::string state = base + "state/", control = base + "control";
    fs::create_directories(state);
    std::ofstream(base + "devices") << "[device]\naddress=7\n";
    const TVictim stateVictim = victim(), beside = victim();
    Plant(kind, stateVictim.path, state + "device-7.state");
    Plant(kind, beside.path, state + "device-7.state.tmp");
    const pid_t server = SpawnPrivate(ORV_COMMSERVER_EXE,
                                      {"--port", "0", "--udp-port", "0", "--device-file", base + "devices", "--control",
                                       control, "--state-dir", state},
                                      root + "run", runHome, runRoot, base + "server.txt");
    ASSERT_GT(server, 0);
    mainwindowtest::TStopAtEnd stopServer{server};
    ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return fs::exists(control); }, server, kStartLimit))
        << FileBytes(base + "server.txt");
    std::string answer;
    ASSERT_TRUE(mainwindowtest::UntilOrExit(
        [&] { return (answer = mainwindowtest::ControlLine(control, "hreg 7 1 4660")) == "ok"; }, server, kStartLimit))
        << answer;
    stopServer.pid = 0;
    EXPECT_EQ(StopWithin(server, kEndLimit), 0) << FileBytes(base + "server.txt");
    stateVictim.ExpectUnchanged("server state");
    beside.ExpectUnchanged("server state, beside");
    ExpectOwnFile(state + "device-7.state", "server state");

    // The exports of a variable list and of a structure to CSV.
    TVarsMan vars;
    vars.AddVar("level", "", "", 0, VarScope::Local, TIECDataDef::TypeCode("INT"), "", "", "");
    const TVictim varsVictim = victim(), typeVictim = victim();
    Plant(kind, varsVictim.path, base + "vars.csv");
    EXPECT_EQ(vargrid::WriteCsvFile(base + "vars.csv", vars), 0);
    varsVictim.ExpectUnchanged("variables to CSV");
    ExpectOwnFile(base + "vars.csv", "variables to CSV");
    TDataType type("POINT", 10410, 0);
    type.Def.dt_derivation = 4;
    type.Def.Members.push_back({});
    type.Def.Members.back().Name = "x";
    type.Def.Members.back().Type = "INT";
    Plant(kind, typeVictim.path, base + "type.csv");
    EXPECT_EQ(type.ExportCsv(base + "type.csv"), 0);
    typeVictim.ExpectUnchanged("structure to CSV");
    ExpectOwnFile(base + "type.csv", "structure to CSV");
  }
}

}  // namespace linkednames
