// Every command a script fires that writes a file for the user, run hidden
// as a CI job runs them, where the disk says no: full, read-only, or the
// folder named gone. Each answers a failure (never 0), names the file and
// the reason on the console, and leaves nothing behind: no part of a file,
// no temporary, and the files that were there as they were.
#include "ProgramRunSupport.h"

#include "core/ProjectOpenFiles.h"

#include "FileTestSupport.h"
#include "sys/WinMessages.h"

#include <cerrno>
#include <map>
#include <set>

namespace writingcommands {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;
using mainwindowtest::SpawnPrivate;
using mainwindowtest::StopWithin;
using mainwindowtest::UntilOrExit;

class WritingCommandsRunTest : public mainwindowtest::TProgramRunFixture {
 protected:
  // Every file below `folder` and its bytes, but the filler of a full disk.
  static std::map<std::string, std::string> Files(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file() && it->path().filename() != "fill")
        files[fs::relative(it->path(), folder).string()] = FileBytes(it->path().string());
    return files;
  }
};

TEST_F(WritingCommandsRunTest, EveryWritingCommandNamesTheFileAndTheReasonAndLeavesNothingPartial) {
  const struct {
    const char* name;
    int error;         // 0: the folder named does not exist
    const char* reason;
  } disks[] = {
      {"full disk", ENOSPC, "no space left on the device"},
      {"read-only disk", EROFS, "read-only file system"},
      {"missing folder", 0, "the folder does not exist"},
  };
  const auto typesId = ExampleDataTypes().first;
  ASSERT_NE(typesId, 0u);
  int round = 0;
  for (const auto& d : disks) {
    SCOPED_TRACE(d.name);
    ++round;
    const std::string folder = root + "disk" + std::to_string(round);
    // A refusing disk only where one is asked for; the missing folder is a
    // name below a folder that takes writes.
    std::unique_ptr<orvtest::TRefusingDisk> disk;
    if (d.error != 0)
      disk = std::make_unique<orvtest::TRefusingDisk>(folder, d.error, root + "refusal" + std::to_string(round));
    else
      fs::create_directories(folder);
    const std::string target = d.error != 0 ? folder : folder + "/none";
    const std::string project = folder + "/Plant.dpk";
    fs::copy_file(Example(), project);
    fs::create_directories(folder + "/packed");
    fs::create_directories(folder + "/unpacked");
    fs::copy_file(Example(), folder + "/packed/Plant.dpk");
    fs::copy_file(Example(), folder + "/unpacked/Plant.dpk");

    // The command, its parameter (a file to write, or none), the file it must
    // name (a folder's path ending in '/' when any file in it), and whether
    // it writes in the folder a missing one stands for.
    struct TRow {
      const char* command;
      std::string param, named;
      bool namesAFile;
    };
    const std::vector<TRow> rows = {
        {"MaSaveProject", "", project, false},
        {"MaSaveAsProject", target + "/Other.dpk", target + "/Other.dpk", true},
        {"MaMDBMonExport", target + "/Panels.dmf", target + "/Panels.dmf", true},
        {"MaDumpTree", "", folder + "/orvanta_prj_tree.txt", false},
        {"MaPackProject", folder + "/unpacked/Plant.lsp", folder + "/unpacked/", false},
        {"MaUnpackProject", folder + "/packed/Plant.dpk", folder + "/packed/", false},
    };

    const std::string results = root + "run/results" + std::to_string(round) + ".txt";
    const std::string go = root + "run/go" + std::to_string(round);
    std::ostringstream script;
    script << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
           << "local function say(k, v) out:write(k, \" \", tostring(v), \"\\n\") out:flush() end\n"
           << "say(\"unpacked\", orv.fireCommandString(\"MaUnpackProject\", \"" << folder
           << "/unpacked/Plant.dpk\"))\n"
           << "say(\"load\", orv.fireCommandString(\"MaLoadProject\", \"" << project << "\"))\n"
           << "say(\"added\", orv.sendMessage(" << WM_ADD_ITEM << ", " << typesId << ", " << kNewDataTypeType << "))\n"
           << "say(\"panel\", orv.fireCommand(\"MaMDBMonNew\"))\n"
           << "say(\"ready\", 0)\n"
           << "while not io.open(\"" << go << "\") do sleep(20) end\n";
    for (const TRow& r : rows) {
      if (d.error == 0 && !r.namesAFile) continue;
      script << "say(\"" << r.command << "\", "
             << (r.param.empty() ? "orv.fireCommand(\"" + std::string(r.command) + "\")"
                                 : "orv.fireCommandString(\"" + std::string(r.command) + "\", \"" + r.param + "\")")
             << ")\n";
    }
    script << "out:write(\"done\\n\") out:close()\n";
    const std::string lua = root + "run/writing" + std::to_string(round) + ".lua";
    std::ofstream(lua) << script.str();
    const std::string output = root + "run/out" + std::to_string(round) + ".txt";
    const pid_t pid = SpawnPrivate(ORV_ORVANTA_EXE, {"-g", "-S", lua}, root + "run", home, orvantaRoot, output,
                                   {disk ? disk->Environment() : std::string("ORV_NOTHING=")});
    ASSERT_GT(pid, 0);
    mainwindowtest::TStopAtEnd stop{pid};
    ASSERT_TRUE(UntilOrExit([&] { return FileBytes(results).find("ready 0\n") != std::string::npos; }, pid,
                            kStartLimit))
        << FileBytes(results) << FileBytes(output);
    for (const char* line : {"unpacked 0\n", "load 0\n", "added 0\n", "panel 0\n"})
      ASSERT_NE(FileBytes(results).find(line), std::string::npos) << FileBytes(results) << FileBytes(output);
    const auto before = Files(folder);
    if (disk) disk->Break();
    std::ofstream{go};
    const bool done = mainwindowtest::AwaitScriptDone(results, pid, kStartLimit);
    const int ended = StopWithin(pid, kEndLimit);
    stop.pid = 0;
    if (disk) disk->Mend();
    const std::string told = FileBytes(results), said = FileBytes(output);
    EXPECT_EQ(ended, 0) << said;
    ASSERT_TRUE(done) << told << said;

    for (const TRow& r : rows) {
      if (d.error == 0 && !r.namesAFile) continue;
      SCOPED_TRACE(r.command);
      const std::string key = std::string(r.command) + " ";
      const std::size_t at = told.find("\n" + key);
      ASSERT_NE(at, std::string::npos) << told;
      const std::string answer = told.substr(at + 1 + key.size(), told.find('\n', at + 1) - at - 1 - key.size());
      EXPECT_NE(answer, "0") << "a refused write answered success";
      // A project saved under a name in no folder is said as the project's
      // own failure, before anything is written.
      if (d.error == 0 && std::string(r.command) == "MaSaveAsProject") {
        EXPECT_NE(said.find("The project was not saved: the folder " + target + ", in which " + r.named +
                            " would be written, does not exist. The project stays open as it was"),
                  std::string::npos)
            << said;
        continue;
      }
      // The console names the file and the reason.
      const std::string named = "Fail to write the file " + r.named;
      bool found = false;
      for (std::size_t p = said.find(named); p != std::string::npos && !found; p = said.find(named, p + 1)) {
        const std::string line = said.substr(p, said.find('\n', p) - p);
        // Said on the console, or in the box a hidden run answers itself;
        // a folder's row takes any file directly in it.
        const std::string why = std::string(": ") + d.reason;
        std::string file = line.substr(named.size());
        for (const std::string& end : {why, why + " -> OK"})
          if (file.size() >= end.size() && file.compare(file.size() - end.size(), end.size(), end) == 0)
            file.resize(file.size() - end.size());
        found = file.size() < line.size() - named.size() && file.find('/') == std::string::npos &&
                (r.named.back() == '/' ? !file.empty() : file.empty());
      }
      EXPECT_TRUE(found) << named << ": " << d.reason << "\n" << said;
    }
    EXPECT_EQ(said.find("Write file fail"), std::string::npos) << said;
    EXPECT_EQ(said.find("Falha"), std::string::npos) << said;
    // Nothing new, nothing cut: the folder holds what it held before. But
    // the ending on a disk that took no marker naming the kept changes
    // keeps them through the state folder's marker, and the marker beside
    // (naming the working folder), with its backup, goes where it can.
    const auto after = Files(folder);
    std::set<std::string> beforeNames, afterNames;
    for (const auto& [name, bytes] : before) beforeNames.insert(name);
    for (const auto& [name, bytes] : after) afterNames.insert(name);
    if (!after.count("Plant.tmp")) {
      std::string kept = FileBytes(home + "/.local/state/orvanta/markers/" +
                                   fs::path(StateMarkerFile(project)).filename().string());
      while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r')) kept.pop_back();
      EXPECT_TRUE(!kept.empty() && fs::exists(kept + "kept-changes.note")) << "the kept changes named by no marker";
      for (const char* name : {"Plant.tmp", "BKP_Plant.dpk"}) beforeNames.erase(name);
    }
    EXPECT_EQ(beforeNames, afterNames);
    for (const auto& [name, bytes] : before) {
      if (!after.count(name)) continue;
      // The ending that stops the program keeps the unsaved changes where a
      // restart leaves them, and the marker names that folder now.
      if (name == "Plant.tmp" && after.at(name) != bytes) {
        std::string kept = after.at(name);
        while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r')) kept.pop_back();
        EXPECT_TRUE(fs::exists(kept + "kept-changes.note")) << kept;
        continue;
      }
      EXPECT_TRUE(after.at(name) == bytes) << name << " changed";
    }
    EXPECT_FALSE(fs::exists(folder + "/none"));
  }
}

}  // namespace writingcommands
