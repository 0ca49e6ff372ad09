// The program started hidden with commands on its command line, as a build
// server runs it: `orvanta -g -X "MaLoadProject:<file>;" -X MaCompileApp`.
// The commands must find the environment complete: the library repository
// loaded (the standard library's function blocks resolve) and the start over.
#include "MainWindowSupport.h"
#include "SpawnSupport.h"

#include "code_items/HardwareDevice.h"
#include "code_items/STCode.h"
#include "project/POUElement.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>


namespace {

namespace fs = std::filesystem;
using mainwindowtest::PumpAll;

// The program as staged beside the build, started hidden in `folder` with a
// private folder tree; the process id, or -1.
pid_t StartHidden(const std::string& folder, const std::string& orvantaRoot, const std::vector<std::string>& args) {
  std::vector<std::string> all{"-g"};
  all.insert(all.end(), args.begin(), args.end());
  return mainwindowtest::SpawnWithRoot(ORV_ORVANTA_EXE, all, folder, orvantaRoot, folder + "/out.txt");
}

// Waits while the process runs, at most `limit`, for a file of `folder`
// whose name ends in `ending`; its name, or empty.
std::string AwaitFile(const std::string& folder, const std::string& ending, pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
        return name;
    }
    if (mainwindowtest::SpawnedEnded(pid)) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

// SIGTERM, then the exit status (-1 when it did not end normally).
int Terminate(pid_t pid) { return mainwindowtest::StopSpawned(pid); }

// Waits while the process runs, at most `limit`, for `text` in the file;
// whether it came.
bool AwaitText(const std::string& file, const std::string& text, pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (mainwindowtest::FileBytes(file).find(text) != std::string::npos) return true;
    if (mainwindowtest::SpawnedEnded(pid)) return mainwindowtest::FileBytes(file).find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class CrossHeadlessStartTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  // A project as a user makes it (File > New), whose program runs a TON of
  // the standard library the repository holds, for the simulated device the
  // program ships with its firmware; saved and closed, the window gone.
  void MakePlantProject(const std::string& plant) {
    Create();
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, plant);
    PumpAll();
    ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    ASSERT_TRUE(programs && programs->GetChildCount() > 0);
    auto* main = dynamic_cast<TPOUElement*>(programs->GetChild(0));
    ASSERT_NE(main, nullptr);
    auto* body = dynamic_cast<TSTCode*>(main->GetCodeImplem());
    auto* vars = dynamic_cast<TCustomVariables*>(main->GetVariables());
    ASSERT_TRUE(body && vars && vars->Vars);
    vars->Vars->AddVar("delay", "", "", 0, VarScope::Local, kUserTypeCode, "TON", "", "");
    vars->Vars->AddVar("done", "", "", 0, VarScope::Local, TIECDataDef::TypeCode("BOOL"), "", "", "");
    vars->Vars->AddVar("count", "", "", 0, VarScope::Local, TIECDataDef::TypeCode("DINT"), "", "", "");
    body->SetCodeText("delay(IN := TRUE, PT := T#1s);\r\ndone := delay.Q;\r\ncount := count + 1;\r\n");
    THardwareDevice* device = THardwareDevice::GetCurrent();
    ASSERT_NE(device, nullptr);
    device->Data.DeviceFamily = "ORVSIM";
    device->Data.DeviceModel = "ORVSIM-1";
    const fs::path firmware = fs::path(ORV_ORVANTA_EXE).parent_path() / "firmwares/ORVSIM/ORVSIM-1-G1STD_M4_F-0001.dff";
    device->Data.FirmwareFile = FromOsPath(firmware.string());
    device->SetModified(true);
    ASSERT_NO_FATAL_FAILURE(SaveCloseAndDropWindow());
  }
};

TEST_F(CrossHeadlessStartTest, CommandLineCommandsRunOnceTheLibraryRepositoryIsLoaded) {
  const std::string plant = root + "proj/Plant.dpk";
  ASSERT_NO_FATAL_FAILURE(MakePlantProject(plant));

  // Built hidden in a fresh folder tree. A successful build ends with the
  // code file beside the project; the tree dump between the two shows what
  // the build saw.
  const std::string folder = root + "run";
  fs::create_directories(folder);
  const pid_t pid = StartHidden(folder, root + "orvanta",
                                {"-X", "MaLoadProject:" + plant + ";", "-X", "MaDumpTree", "-X", "MaCompileApp"});
  ASSERT_GT(pid, 0);
  const std::string codeFile = AwaitFile(root + "proj", ".dbc", pid, std::chrono::seconds(120));
  const int status = Terminate(pid);
  const std::string output = mainwindowtest::FileBytes(folder + "/out.txt");
  // Beside the project, not in the folder the program runs in.
  const std::string dump = mainwindowtest::FileBytes(root + "proj/orvanta_prj_tree.txt");
  EXPECT_FALSE(fs::exists(folder + "/orvanta_prj_tree.txt"));
  EXPECT_NE(output.find("Item tree written to " + root + "proj/orvanta_prj_tree.txt"), std::string::npos) << output;
  EXPECT_NE(dump.find("- IEC_Standard [tp: 11100]"), std::string::npos) << dump;
  EXPECT_NE(dump.find("[ Project ]"), std::string::npos) << dump;
  EXPECT_FALSE(codeFile.empty()) << output;
  EXPECT_EQ(status, 0) << output;
}

// One switch carries the whole job, in order, on a project whose name holds
// letters outside ASCII as the shell passes them (UTF-8): the program builds
// it and ends by itself once the last command has closed it.
TEST_F(CrossHeadlessStartTest, OneSwitchCarriesAListOfCommandsOnAProjectNamedOutsideAscii) {
  const std::string folder = root + "Usina a\xc3\xa7\xc3\xa3o/";
  fs::create_directories(folder);
  const std::string plant = folder + "Usina a\xc3\xa7\xc3\xa3o.dpk";
  fs::copy_file(ORV_EXAMPLE_PROJECT, plant);
  const std::string run = root + "run";
  fs::create_directories(run);
  const pid_t pid =
      StartHidden(run, root + "orvanta", {"-X", "MaLoadProject:" + plant + ";MaCompileApp;MaCloseApp;"});
  ASSERT_GT(pid, 0);
  const int status = mainwindowtest::AwaitExit(pid, std::chrono::seconds(300));
  const std::string output = mainwindowtest::FileBytes(run + "/out.txt");
  EXPECT_EQ(status, 0) << output;
  bool built = false;
  for (const auto& entry : fs::directory_iterator(folder)) built = built || entry.path().extension() == ".dbc";
  EXPECT_TRUE(built) << output;
}

// A build server refreshes the catalogue of watchable variables after the
// build: the summary reaches standard output while the window is hidden,
// with every container found in the new image, even though the build lets
// other commands run while it waits for the compiler. Without a build the
// program's container is reported missing, and the run fails by itself,
// saying that nothing was built yet and nothing that it was updated.
TEST_F(CrossHeadlessStartTest, DebugInformationFollowsTheBuildOnStandardOutput) {
  const std::string plant = root + "proj/Plant.dpk";
  ASSERT_NO_FATAL_FAILURE(MakePlantProject(plant));
  const std::string summary = "Debug information updated: ";

  const std::string bare = root + "bare";
  fs::create_directories(bare);
  pid_t pid = StartHidden(bare, root + "orvanta", {"-X", "MaLoadProject:" + plant + ";", "-X", "MaUpdateDebugInfo"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(mainwindowtest::AwaitExit(pid, std::chrono::seconds(60)), 1);
  std::string output = mainwindowtest::FileBytes(bare + "/out.txt");
  EXPECT_EQ(output.find(summary), std::string::npos) << output;
  EXPECT_NE(output.find("PROGRAM_01: __PROGRAM_01 - Symbol not found"), std::string::npos) << output;
  EXPECT_NE(output.find("has not been built yet"), std::string::npos) << output;

  const std::string built = root + "built";
  fs::create_directories(built);
  pid = StartHidden(built, root + "orvanta",
                    {"-X", "MaLoadProject:" + plant + ";", "-X", "MaCompileApp", "-X", "MaUpdateDebugInfo"});
  ASSERT_GT(pid, 0);
  const bool reportedBuilt = AwaitText(built + "/out.txt", summary, pid, std::chrono::seconds(180));
  EXPECT_EQ(Terminate(pid), 0);
  output = mainwindowtest::FileBytes(built + "/out.txt");
  ASSERT_TRUE(reportedBuilt) << output;
  const std::size_t at = output.find(summary) + summary.size();
  EXPECT_GT(std::atoi(output.c_str() + at), 3) << output;
  EXPECT_EQ(output.find("Symbol not found"), std::string::npos) << output;
}

}  // namespace
