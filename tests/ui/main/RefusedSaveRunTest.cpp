// The program as a user runs it, with its project on a disk that stops
// taking writes while the project is open (it fills up, or turns read-only):
// the save says which file and why, the user's file stays as it was, and the
// project stays modified, so the close asks, the next save once the disk is
// mended writes it, and a signal keeps the changes for the next start.
#include "ProgramRunSupport.h"

#include "FileTestSupport.h"
#include "core/ProjectOpenFiles.h"
#include "sys/WinMessages.h"

#include <cerrno>
#include <chrono>

namespace refusedsave {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;
using mainwindowtest::SpawnPrivate;
using mainwindowtest::StopWithin;
using mainwindowtest::UntilOrExit;


class RefusedSaveRunTest : public mainwindowtest::TProgramRunFixture {
 protected:
  pid_t Start(const std::vector<std::string>& args, const std::string& output, const std::string& hook) {
    return SpawnPrivate(ORV_ORVANTA_EXE, args, root + "run", home, orvantaRoot, root + "run/" + output, {hook});
  }
  // Waits, bounded, for the script's `line`.
  bool AwaitLine(const std::string& results, const std::string& line, pid_t pid) {
    return UntilOrExit([&] { return FileBytes(results).find(line + "\n") != std::string::npos; }, pid, kStartLimit);
  }
};

TEST_F(RefusedSaveRunTest, ASaveTheDiskRefusedLeavesEveryChangeToSaveOrKeep) {
  const struct {
    const char* name;
    int error;
    const char* reason;
  } disks[] = {
      {"full disk", ENOSPC, "no space left on the device"},
      {"read-only disk", EROFS, "read-only file system"},
  };
  int round = 0;
  for (const auto& d : disks) {
    SCOPED_TRACE(d.name);
    const std::string folder = root + "disk" + std::to_string(round++);
    orvtest::TRefusingDisk disk(folder, d.error, root + "refusal" + std::to_string(round));
    const std::string project = folder + "/Plant.dpk";
    fs::copy_file(Example(), project);
    const auto [typesId, typesBefore] = OpenedDataTypes(project);
    ASSERT_NE(typesId, 0u);

    // The script waits at each "go" file for the test to break or mend the disk.
    const std::string results = root + "run/results.txt", go = root + "run/go";
    fs::remove(results);
    const std::string add = "orv.sendMessage(" + std::to_string(WM_ADD_ITEM) + ", " + std::to_string(typesId) + ", " +
                            std::to_string(kNewDataTypeType) + ")";
    auto step = [&](int n) {
      return "while not io.open(\"" + go + std::to_string(n) + "\") do sleep(20) end\n";
    };
    std::ofstream(root + "run/refused.lua")
        << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
        << "local function say(k, v) out:write(k, \" \", tostring(v), \"\\n\") out:flush() end\n"
        << "say(\"load\", orv.fireCommandString(\"MaLoadProject\", \"" << project << "\"))\n"
        << "say(\"added\", " << add << ")\n"
        << step(1) << "say(\"save\", orv.fireCommand(\"MaSaveProject\"))\n"
        << "say(\"close\", orv.fireCommand(\"MaCloseProject\"))\n"
        << step(2) << "say(\"mended\", orv.fireCommand(\"MaSaveProject\"))\n"
        << "say(\"added again\", " << add << ")\n"
        << step(3) << "say(\"again\", orv.fireCommand(\"MaSaveProject\"))\n"
        << "out:write(\"done\\n\") out:close()\n";
    for (int n = 1; n <= 3; ++n) fs::remove(go + std::to_string(n));
    const std::string saved = FileBytes(project);
    pid_t pid = Start({"-g", "-S", root + "run/refused.lua"}, "first.txt", disk.Environment());
    ASSERT_GT(pid, 0);
    mainwindowtest::TStopAtEnd stop{pid};
    ASSERT_TRUE(AwaitLine(results, "added 0", pid)) << FileBytes(results) << FileBytes(root + "run/first.txt");

    // Refused: the file and the reason named, the file as it was, and the
    // close asks (the hidden program takes the question's default, Cancel).
    disk.Break();
    std::ofstream(go + "1");
    ASSERT_TRUE(AwaitLine(results, "close 15010", pid)) << FileBytes(results) << FileBytes(root + "run/first.txt");
    std::string output = FileBytes(root + "run/first.txt");
    EXPECT_NE(FileBytes(results).find("save 39200\n"), std::string::npos) << FileBytes(results);
    EXPECT_NE(output.find("Fail to write the file " + project + ": " + d.reason), std::string::npos) << output;
    EXPECT_NE(output.find("Current project was modified. Save it ? -> Cancel"), std::string::npos) << output;
    EXPECT_TRUE(FileBytes(project) == saved) << "the refused save changed the user's file";

    // Mended: the next save writes what the refused one could not.
    disk.Mend();
    std::ofstream(go + "2");
    ASSERT_TRUE(AwaitLine(results, "added again 0", pid)) << FileBytes(results);
    EXPECT_NE(FileBytes(results).find("mended 0\n"), std::string::npos) << FileBytes(results);
    const std::string mended = FileBytes(project);
    EXPECT_FALSE(mended == saved) << "the save after the mend wrote nothing";

    // Refused again, then a signal: the working copy keeps the change.
    disk.Break();
    std::ofstream(go + "3");
    ASSERT_TRUE(mainwindowtest::AwaitScriptDone(results, pid, kStartLimit)) << FileBytes(results);
    EXPECT_NE(FileBytes(results).find("again 39200\n"), std::string::npos) << FileBytes(results);
    EXPECT_EQ(StopWithin(pid, kEndLimit), 0);
    stop.pid = 0;
    EXPECT_TRUE(FileBytes(project) == mended) << "the signal wrote over the user's file";
    // The project's folder took no marker naming the kept copy: the state
    // folder's names it, and the ending said where the changes are.
    output = FileBytes(root + "run/first.txt");
    EXPECT_NE(output.find("takes no writes any more"), std::string::npos) << output;
    EXPECT_NE(output.find(home + "/.local/state/orvanta/kept-changes/TAD"), std::string::npos) << output;
    disk.Mend();

    // The next start offers the kept change back; Yes (its default, taken
    // unseen) brings it back unsaved, and the signal that ends that run
    // keeps it again: the file is still the last save's.
    const auto names = ProjectFileNames(project);
    const std::string marker = fs::exists(names.Marker) ? FileBytes(names.Marker) : std::string();
    pid = Start({project}, "second.txt", disk.Environment());
    ASSERT_GT(pid, 0);
    stop.pid = pid;
    const bool asked = UntilOrExit(
        [&] {
          return FileBytes(root + "run/second.txt").find("were kept when the program was ended") != std::string::npos &&
                 fs::exists(names.Marker) && FileBytes(names.Marker) != marker;
        },
        pid, kStartLimit);
    EXPECT_EQ(StopWithin(pid, kEndLimit), 0);
    stop.pid = 0;
    ASSERT_TRUE(asked) << FileBytes(root + "run/second.txt");
    EXPECT_TRUE(FileBytes(project) == mended) << "the recovery wrote over the user's file";
    // Kept beside the working copy the marker names (a folder of that
    // program's own temporary folder, which this test's is not).
    std::string keptIn = FileBytes(names.Marker);
    while (!keptIn.empty() && (keptIn.back() == '\n' || keptIn.back() == '\r')) keptIn.pop_back();
    EXPECT_TRUE(fs::exists(keptIn + "kept-changes.note")) << keptIn;
  }
}

}  // namespace refusedsave

namespace refusedsave {

// The working folder's disk refuses the keeping of the changes at the end,
// whichever way the program is ended: it says on stderr which folder and
// why, ends with status 1, and leaves the user's file as it was saved.
TEST_F(RefusedSaveRunTest, AnEndingThatCannotKeepTheChangesSaysWhereAndWhy) {
  const struct {
    const char* name;
    bool window;
    const char* close;  // the script's own close, else SIGTERM
  } endings[] = {
      {"hidden, SIGTERM", false, nullptr},
      {"in the window, SIGTERM", true, nullptr},
      {"hidden, MaCloseApp", false, "MaCloseApp"},
  };
  const auto [typesId, typesBefore] = ExampleDataTypes();
  ASSERT_NE(typesId, 0u);
  int round = 0;
  for (const auto& e : endings) {
    SCOPED_TRACE(e.name);
    const std::string project = root + "proj/Kept" + std::to_string(++round) + ".dpk";
    fs::copy_file(Example(), project);
    const std::string saved = FileBytes(project);
    const std::string results = root + "run/results.txt", go = root + "run/go", control = root + "refusal";
    fs::remove(results);
    fs::remove(go);
    std::ofstream(control, std::ios::binary | std::ios::trunc);
    std::ofstream(root + "run/kept.lua")
        << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
        << "out:write(\"load \", orv.fireCommandString(\"MaLoadProject\", \"" << project << "\"), \"\\n\")\n"
        << "out:write(\"added \", orv.sendMessage(" << WM_ADD_ITEM << ", " << typesId << ", " << kNewDataTypeType
        << "), \"\\n\") out:write(\"done\\n\") out:close()\n"
        << "while not io.open(\"" << go << "\") do sleep(20) end\n"
        << (e.close ? std::string("orv.fireCommand(\"") + e.close + "\")\n" : std::string())
        << "while true do sleep(20) end\n";
    std::vector<std::string> args{"-S", root + "run/kept.lua"};
    if (!e.window) args.insert(args.begin(), "-g");
    const pid_t pid = Start(args, "out.txt", orvtest::WriteFailureHook(control));
    ASSERT_GT(pid, 0);
    mainwindowtest::TStopAtEnd stop{pid};
    ASSERT_TRUE(mainwindowtest::AwaitScriptDone(results, pid, kStartLimit)) << FileBytes(root + "run/out.txt");
    ASSERT_NE(FileBytes(results).find("added 0"), std::string::npos) << FileBytes(results);
    // The working folders' disk fills up.
    orvtest::InjectWriteFailure(control, ENOSPC, home + "/tmp/");
    if (e.close)
      std::ofstream{go};
    else
      kill(pid, SIGTERM);
    const int exit = mainwindowtest::AwaitExit(pid, kEndLimit);
    stop.pid = 0;
    const std::string output = FileBytes(root + "run/out.txt");
    EXPECT_EQ(exit, 1) << output;
    EXPECT_NE(output.find("could not be kept for recovery in " + home + "/tmp/TAD"), std::string::npos) << output;
    EXPECT_NE(output.find("no space left on the device"), std::string::npos) << output;
    EXPECT_TRUE(FileBytes(project) == saved) << "the ending wrote over the user's file";
  }
}

}  // namespace refusedsave
