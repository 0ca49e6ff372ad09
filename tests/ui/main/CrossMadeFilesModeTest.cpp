// What is made from a project is no more open than the project's file: a
// private project (0600) in a folder others may enter, as a sticky shared
// one is, leaves nothing of it that they may read. The program runs hidden,
// as a user runs it, and makes each file a project gives: its backup while
// it is open, the build's code file and everything in the temporary folder
// the build works in, the tree dump, a panel's export, a Save As copy, the
// members an unpack writes and the copies and packed file a pack writes
// beside them. A project that all may read makes them as before.
#include "ProgramRunSupport.h"

#include "sys/FileUtils.h"
#include "vars/DataType.h"
#include "vars/VarGridRules.h"
#include "vars/VarsMan.h"
#include "compiler/iec/IECDataDef.h"
#include "sys/WinMessages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace madefilesmode {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;
using mainwindowtest::SpawnPrivate;
using mainwindowtest::StopWithin;

class CrossMadeFilesModeTest : public mainwindowtest::TProgramRunFixture {
 protected:
  void SetUp() override {
    TProgramRunFixture::SetUp();
    // The modes below are what this umask gives a file of no project.
    umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(umask_);
    TProgramRunFixture::TearDown();
  }
  mode_t umask_ = 022;
};

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A first start, run as a user runs it under a lax umask, lays out its data
// folder and writes the preferences, the logs and its state: nothing it
// makes there or in the user's folders may be written by anyone else, or
// another user's change to the preferences (the editor it runs) or to the
// C definitions every build compiles would be taken for the user's.
TEST_F(CrossMadeFilesModeTest, WhatAFirstStartMakesIsWrittenByTheUserAloneWhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{02}, mode_t{022}}) {
    char label[8];
    std::snprintf(label, sizeof label, "%03o", static_cast<unsigned>(mask));
    SCOPED_TRACE(std::string("umask ") + label);
    const std::string base = root + "start" + label + "/", data = base + "orvanta", runHome = base + "home";
    const std::string results = base + "results.txt";
    mainwindowtest::PrepareScriptRoot(data, ORV_ORVANTA_EXE);
    std::ofstream(base + "road.lua") << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
                                     << "out:write(\"done\\n\") out:close()\n";
    ::umask(mask);
    const pid_t pid = SpawnPrivate(ORV_ORVANTA_EXE, {"-g", "-S", base + "road.lua"}, root + "run", runHome, data,
                                   base + "out.txt");
    ::umask(022);
    mainwindowtest::TStopAtEnd stop{pid};
    ASSERT_TRUE(pid > 0 && mainwindowtest::AwaitScriptDone(results, pid, kStartLimit)) << FileBytes(base + "out.txt");
    stop.pid = 0;
    EXPECT_EQ(StopWithin(pid, kEndLimit), 0) << FileBytes(base + "out.txt");
    std::set<std::string> names;
    for (const std::string& top : {data, runHome})
      for (const fs::directory_entry& e : fs::recursive_directory_iterator(top)) {
        if (!e.is_regular_file() || e.is_symlink()) continue;
        names.insert(e.path().filename().string());
        SCOPED_TRACE(e.path().string());
        const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
        EXPECT_FALSE(OthersMayWriteInto(fd, st)) << std::oct << (st.st_mode & 07777);
        ::close(fd);
      }
    // The preferences, the log, the C definitions and the record of what was seeded among them.
    for (const char* made : {"Orvanta.apf", "Orvanta.log", "orvanta_lib.h", "seeded-files"})
      EXPECT_TRUE(names.count(made)) << made;
  }
}

TEST_F(CrossMadeFilesModeTest, WhatIsMadeFromAProjectIsNoMoreOpenThanItsFile) {
  const struct {
    unsigned project;  // the project file's mode
    unsigned made;     // what each file made from it has
  } rows[] = {{0600, 0600}, {0640, 0640}, {0644, 0644}};
  for (const auto& row : rows) {
    char label[16];
    std::snprintf(label, sizeof label, "%04o", row.project);
    SCOPED_TRACE(std::string("a project of mode ") + label);
    const std::string base = root + label + "/", share = base + "share/", results = base + "results.txt";
    const std::string runHome = base + "home", temp = runHome + "/tmp";
    fs::create_directories(share);
    ASSERT_EQ(::chmod(share.c_str(), 01777), 0);
    fs::copy_file(Example(), share + "Plant.dpk");
    ASSERT_EQ(::chmod((share + "Plant.dpk").c_str(), row.project), 0);
    // While the project is open: what the build left in the temporary
    // folder and the backup, as the run sees them (both go at the close).
    std::ofstream(base + "road.lua")
        << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
        << "local function say(k, v) out:write(k, \" \", tostring(v), \"\\n\") out:flush() end\n"
        << "local s = \"" << share << "\"\n"
        << "say(\"MaLoadProject\", orv.fireCommandString(\"MaLoadProject\", s .. \"Plant.dpk\"))\n"
        << "say(\"MaCompileApp\", orv.fireCommand(\"MaCompileApp\"))\n"
        << "os.execute(\"find '" << temp << "'/* '" << share << "BKP_Plant.dpk' -printf '%y %m %p\\\\n' > '"
        << base << "open.txt'\")\n"
        << "say(\"MaDumpTree\", orv.fireCommand(\"MaDumpTree\"))\n"
        << "say(\"MaMDBMonNew\", orv.fireCommand(\"MaMDBMonNew\"))\n"
        << "say(\"MaMDBMonExport\", orv.fireCommandString(\"MaMDBMonExport\", s .. \"Panels.dmf\"))\n"
        << "say(\"MaSaveAsProject\", orv.fireCommandString(\"MaSaveAsProject\", s .. \"Copy.dpk\"))\n"
        << "say(\"MaCloseProject\", orv.fireCommand(\"MaCloseProject\"))\n"
        << "say(\"MaUnpackProject\", orv.fireCommandString(\"MaUnpackProject\", s .. \"Plant.dpk\"))\n"
        // The members go again as the pack takes them in.
        << "os.execute(\"find '" << share << "' -name 'Plant.*' -printf '%y %m %p\\\\n' > '" << base << "unpacked.txt'\")\n"
        << "say(\"MaPackProject\", orv.fireCommandString(\"MaPackProject\", s .. \"Plant.lsp\"))\n"
        << "out:write(\"done\\n\") out:close()\n";
    const pid_t pid = SpawnPrivate(ORV_ORVANTA_EXE, {"-g", "-S", base + "road.lua"}, root + "run", runHome,
                                   orvantaRoot, base + "out.txt");
    mainwindowtest::TStopAtEnd stop{pid};
    ASSERT_TRUE(pid > 0 && mainwindowtest::AwaitScriptDone(results, pid, kStartLimit)) << FileBytes(base + "out.txt");
    stop.pid = 0;
    EXPECT_EQ(StopWithin(pid, kEndLimit), 0) << FileBytes(base + "out.txt");
    const auto answers = mainwindowtest::ScriptResults(FileBytes(results));
    for (const char* command : {"MaLoadProject", "MaCompileApp", "MaDumpTree", "MaMDBMonNew", "MaMDBMonExport",
                                "MaSaveAsProject", "MaCloseProject", "MaUnpackProject", "MaPackProject"})
      EXPECT_EQ(answers.count(command) ? answers.at(command) : -1, 0) << command << "\n" << FileBytes(base + "out.txt");

    // A folder made from the project may be entered by whoever may read the project.
    const unsigned folders = row.made | ((row.made & 0444) >> 2);
    std::map<std::string, unsigned> seen;
    std::istringstream open(FileBytes(base + "open.txt"));
    for (std::string line; std::getline(open, line);) {
      std::istringstream fields(line);
      std::string kind, mode, path;
      fields >> kind >> mode >> path;
      const unsigned bits = static_cast<unsigned>(std::stoul(mode, nullptr, 8));
      seen[path] = bits;
      EXPECT_EQ(bits & ~(kind == "d" ? folders : row.made), 0u) << line;
    }
    ASSERT_TRUE(seen.count(share + "BKP_Plant.dpk")) << FileBytes(base + "open.txt");
    EXPECT_EQ(seen[share + "BKP_Plant.dpk"], row.made);
    for (const char* made : {"APP1000DEV_1_F0001.dbc", "orvanta_prj_tree.txt", "Panels.dmf", "Copy.dpk",
                             "Plant.lspUPK", "Plant.jpfUPK", "Plant.dpk"})
      EXPECT_EQ(ModeOf(share + made), row.made) << made;
    const std::string unpacked = FileBytes(base + "unpacked.txt");
    for (const char* member : {"Plant.lsp", "Plant.jpf"}) {
      char line[64];
      std::snprintf(line, sizeof line, "f %o ", row.made);
      EXPECT_NE(unpacked.find(line + share + member + "\n"), std::string::npos) << member << "\n" << unpacked;
    }

    // What the window exports while the project is open is made from it too.
    ASSERT_EQ(0, TModelHandlers::SendProjectPath(form ? form->Handle() : (Create(), form->Handle()), WM_PROJECT_LOAD,
                                                 0, share + "Copy.dpk"));
    mainwindowtest::PumpAll();
    TVarsMan vars;
    vars.AddVar("level", "", "", 0, VarScope::Local, TIECDataDef::TypeCode("INT"), "", "", "");
    EXPECT_EQ(vargrid::WriteCsvFile(share + "vars.csv", vars), 0);
    TDataType type("POINT", 10410, 0);
    type.Def.dt_derivation = 4;
    type.Def.Members.push_back({});
    type.Def.Members.back().Name = "x";
    type.Def.Members.back().Type = "INT";
    EXPECT_EQ(type.ExportCsv(share + "type.csv"), 0);
    SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    mainwindowtest::PumpAll();
    EXPECT_EQ(ModeOf(share + "vars.csv"), row.made);
    EXPECT_EQ(ModeOf(share + "type.csv"), row.made);
  }
}

}  // namespace madefilesmode
