// The program as a user runs it, hidden, where the disk says no: a project
// in a folder the user cannot write opens read-only, builds into its working
// folder and offers Save As; and a full disk under the build, an unpack or a
// first start is named with the file and the reason, so that the user knows
// to free space.
#include "ProgramRunSupport.h"

#include "FileTestSupport.h"
#include "sys/WinMessages.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace refuseddisk {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;
using mainwindowtest::SpawnPrivate;
using mainwindowtest::StopWithin;
using mainwindowtest::UntilOrExit;


const char* Reason(int error) { return error == EROFS ? "read-only file system" : "no permission to write"; }

class CrossRefusedDiskRunTest : public mainwindowtest::TProgramRunFixture {
 protected:
  pid_t Start(const std::vector<std::string>& args, const std::string& output, const std::string& hook,
              const std::string& orvanta = std::string()) {
    return SpawnPrivate(ORV_ORVANTA_EXE, args, root + "run", home, orvanta.empty() ? orvantaRoot : orvanta,
                        root + "run/" + output, {hook});
  }
};

// Opened, browsed and built, the project's folder untouched; the build's
// code file and the tree dump go to the working folder; the save says the
// folder cannot be written and offers Save As (taken, and given up, unseen:
// no dialog shows), and the project stays as it was.
TEST_F(CrossRefusedDiskRunTest, AProjectInAReadOnlyFolderOpensBuildsAndOffersSaveAs) {
  const ItemId typesId = ExampleDataTypes().first;
  ASSERT_NE(typesId, 0u);
  const std::string folder = root + "readonly", project = folder + "/Plant.dpk";
  fs::create_directories(folder);
  fs::copy_file(Example(), project);
  const std::string saved = FileBytes(project);
  const orvtest::TReadOnlyFolder readOnly(folder, root + "refusal");
  const std::string results = root + "run/results.txt";
  std::ofstream(root + "run/readonly.lua")
      << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
      << "local function say(k, v) out:write(k, \" \", tostring(v), \"\\n\") out:flush() end\n"
      << "say(\"MaLoadProject\", orv.fireCommandString(\"MaLoadProject\", \"" << project << "\"))\n"
      << "say(\"MaCompileApp\", orv.fireCommand(\"MaCompileApp\"))\n"
      << "say(\"MaDumpTree\", orv.fireCommand(\"MaDumpTree\"))\n"
      << "say(\"added\", orv.sendMessage(" << WM_ADD_ITEM << ", " << typesId << ", " << kNewDataTypeType << "))\n"
      << "say(\"MaSaveProject\", orv.fireCommand(\"MaSaveProject\"))\n"
      << "out:write(\"done\\n\") out:close()\n";
  const pid_t pid = Start({"-g", "-S", root + "run/readonly.lua"}, "out.txt", readOnly.Environment());
  ASSERT_GT(pid, 0);
  mainwindowtest::TStopAtEnd stop{pid};
  const bool done = mainwindowtest::AwaitScriptDone(results, pid, kStartLimit);
  stop.pid = 0;
  EXPECT_EQ(StopWithin(pid, kEndLimit), 0);
  const std::string told = FileBytes(results), output = FileBytes(root + "run/out.txt");
  ASSERT_TRUE(done) << told << output;
  for (const char* line : {"MaLoadProject 0", "MaCompileApp 0", "MaDumpTree 0", "added 0", "MaSaveProject -3"})
    EXPECT_NE(told.find(std::string(line) + "\n"), std::string::npos) << told << output;
  const std::string reason = Reason(readOnly.Error());
  EXPECT_NE(output.find("The project " + project + " is open read-only: its folder cannot be written (" + reason +
                        ")"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("The project's folder " + folder + " cannot be written (" + reason +
                        "): the project cannot be saved there. Save it in another folder (Save As)? -> Yes"),
            std::string::npos)
      << output;
  // The dump names where it went: the working folder, with the code file.
  const std::string dumped = "Item tree written to ";
  const std::size_t at = output.find(dumped);
  ASSERT_NE(at, std::string::npos) << output;
  const fs::path dump = output.substr(at + dumped.size(), output.find('\n', at) - at - dumped.size());
  EXPECT_NE(dump.parent_path(), fs::path(folder));
  EXPECT_TRUE(fs::exists(dump.parent_path() / "APP1000DEV_1_F0001.dbc")) << dump;
  EXPECT_TRUE(FileBytes(project) == saved);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Plant.dpk"});
}

// A full disk under each path that writes for the user: the build (the
// working folder under TMPDIR), the unpack and the pack (the project's
// folder) and the first start (the environment's folders). Each names the file it could
// not write and says the disk is full, instead of "Write file fail", a
// process that did not run, or nothing.
TEST_F(CrossRefusedDiskRunTest, AFullDiskIsNamedOnTheBuildPackAndStartPaths) {
  // The build: the project opens, then its working folder's disk fills.
  // This row and the start's need a disk that fills: the write hook fails
  // the creation of a folder too, as a disk full to its last inode does,
  // before any file is there to be named.
  const std::string noDisk = orvtest::Missing(orvtest::TFacility::Mount);
  if (!noDisk.empty()) {
    std::printf("build: left out, %s\n", noDisk.c_str());
  } else {
    SCOPED_TRACE("build");
    const orvtest::TRefusingDisk disk(home + "/tmp", ENOSPC, root + "full-tmp");
    const std::string project = root + "run/Plant.dpk", results = root + "run/build.txt", go = root + "run/go";
    fs::copy_file(Example(), project, fs::copy_options::overwrite_existing);
    std::ofstream(root + "run/build.lua")
        << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
        << "out:write(\"MaLoadProject \", tostring(orv.fireCommandString(\"MaLoadProject\", \"" << project
        << "\")), \"\\n\") out:flush()\n"
        << "while not io.open(\"" << go << "\") do sleep(20) end\n"
        << "out:write(\"MaCompileApp \", tostring(orv.fireCommand(\"MaCompileApp\")), \"\\n\")\n"
        << "out:write(\"done\\n\") out:close()\n";
    const pid_t pid = Start({"-g", "-S", root + "run/build.lua"}, "build-out.txt", disk.Environment());
    ASSERT_GT(pid, 0);
    mainwindowtest::TStopAtEnd stop{pid};
    ASSERT_TRUE(UntilOrExit([&] { return FileBytes(results).find("MaLoadProject 0\n") != std::string::npos; }, pid,
                            kStartLimit))
        << FileBytes(results) << FileBytes(root + "run/build-out.txt");
    disk.Break();
    std::ofstream{go};
    const bool done = mainwindowtest::AwaitScriptDone(results, pid, kStartLimit);
    stop.pid = 0;
    EXPECT_EQ(StopWithin(pid, kEndLimit), 0);
    disk.Mend();
    const std::string output = FileBytes(root + "run/build-out.txt");
    ASSERT_TRUE(done) << FileBytes(results) << output;
    EXPECT_EQ(FileBytes(results).find("MaCompileApp 0\n"), std::string::npos) << FileBytes(results);
    const std::string named = "Error: Fail to write the file " + home + "/tmp/";
    const std::size_t at = output.find(named);
    ASSERT_NE(at, std::string::npos) << output;
    const std::string line = output.substr(at, output.find('\n', at) - at);
    EXPECT_NE(line.find("/gtmp/"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - std::string(": no space left on the device").size()),
              ": no space left on the device")
        << line;
    EXPECT_EQ(output.find("Write file fail"), std::string::npos) << output;
    EXPECT_EQ(output.find("Fail to execute external process"), std::string::npos) << output;
  }

  // The unpack into a folder whose disk is full, then, the disk mended and
  // the project unpacked, the pack once it is full again.
  {
    SCOPED_TRACE("unpack and pack");
    const std::string folder = root + "unpack", results = root + "run/pack.txt", go = root + "run/pack-go";
    const orvtest::TRefusingDisk disk(folder, ENOSPC, root + "full-unpack");
    fs::copy_file(Example(), folder + "/Plant.dpk");
    auto step = [&](int n) { return "while not io.open(\"" + go + std::to_string(n) + "\") do sleep(20) end\n"; };
    auto fire = [&](const char* command, const std::string& file) {
      return std::string("out:write(\"") + command + " \", tostring(orv.fireCommandString(\"" + command + "\", \"" +
             folder + "/" + file + "\")), \"\\n\") out:flush()\n";
    };
    std::ofstream(root + "run/pack.lua") << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
                                         << step(1) << fire("MaUnpackProject", "Plant.dpk") << step(2)
                                         << fire("MaUnpackProject", "Plant.dpk") << step(3)
                                         << fire("MaPackProject", "Plant.lsp") << "out:write(\"done\\n\") out:close()\n";
    const pid_t pid = Start({"-g", "-S", root + "run/pack.lua"}, "pack-out.txt", disk.Environment());
    ASSERT_GT(pid, 0);
    mainwindowtest::TStopAtEnd stop{pid};
    const auto await = [&](const std::string& line) {
      return UntilOrExit([&] { return FileBytes(results).find(line) != std::string::npos; }, pid, kStartLimit);
    };
    disk.Break();
    std::ofstream{go + "1"};
    ASSERT_TRUE(await("MaUnpackProject ")) << FileBytes(root + "run/pack-out.txt");
    disk.Mend();
    std::ofstream{go + "2"};
    ASSERT_TRUE(await("MaUnpackProject 0\n")) << FileBytes(results) << FileBytes(root + "run/pack-out.txt");
    disk.Break();
    std::ofstream{go + "3"};
    const bool done = mainwindowtest::AwaitScriptDone(results, pid, kStartLimit);
    stop.pid = 0;
    EXPECT_EQ(StopWithin(pid, kEndLimit), 0);
    disk.Mend();
    const std::string output = FileBytes(root + "run/pack-out.txt");
    ASSERT_TRUE(done) << FileBytes(results) << output;
    EXPECT_EQ(FileBytes(results).find("MaPackProject 0"), std::string::npos) << FileBytes(results);
    const std::string named = "Fail to write the file " + folder + "/";
    std::size_t count = 0;
    for (std::size_t at = output.find(named); at != std::string::npos; at = output.find(named, at + 1)) {
      const std::string line = output.substr(at, output.find('\n', at) - at);
      EXPECT_NE(line.find(": no space left on the device"), std::string::npos) << line;
      ++count;
    }
    EXPECT_EQ(count, 2u) << output;
  }
  // The first start, on an environment whose disk is full.
  if (!noDisk.empty()) {
    std::printf("start: left out, %s\n", noDisk.c_str());
  } else {
    SCOPED_TRACE("start");
    const std::string fresh = root + "fresh";
    const orvtest::TRefusingDisk disk(fresh, ENOSPC, root + "full-start");
    disk.Break();
    const pid_t pid = Start({"-g"}, "start-out.txt", disk.Environment(), fresh);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(mainwindowtest::AwaitExit(pid, kStartLimit), 1);
    const std::string output = FileBytes(root + "run/start-out.txt");
    const std::string named = "Fail to write the file " + fresh + "/";
    const std::size_t at = output.find(named);
    ASSERT_NE(at, std::string::npos) << output;
    const std::string line = output.substr(at, output.find('\n', at) - at);
    EXPECT_NE(line.find(": no space left on the device"), std::string::npos) << line;
    disk.Mend();
  }
}

}  // namespace refuseddisk
