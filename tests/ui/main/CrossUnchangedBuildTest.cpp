// The build command in the running window, run again with nothing changed:
// the window's own way to it (the open editors saved, the pages of the last
// build closed, the project saved) changes nothing the build reads, so the
// build says it is up to date and writes nothing; an edit builds again.
#include "MainWindowSupport.h"

#include <QApplication>
#include <QMainWindow>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "code_items/STCode.h"
#include "compiler/target/BuildProcess.h"
#include "core/AppCommandTable.h"
#include "core/AppPaths.h"
#include "core/AppSupportBatch.h"
#include "core/CommandQueue.h"
#include "devices/AppCodeFile.h"
#include "editors/source/CompileMessages.h"
#include "formats/SymbolFiles.h"
#include "panels/work/InfoPanels.h"
#include "panels/work/PanelTables.h"
#include "project/POUElement.h"
#include "sys/Encoding.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "ui/main/InfoViewer.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

namespace {

namespace fs = std::filesystem;
using mainwindowtest::PumpAll;

constexpr int kUpToDate = 42600;

class CrossUnchangedBuildTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void TearDown() override {
    SetBatchInterpreterPath("");
    SetSymbolMapToolPath("");
    TMainWindowFixture::TearDown();
  }
  static bool PumpUntil(const std::function<bool()>& done, int seconds = 120) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      PumpAll(1);
    }
    return true;
  }
  // The compile messages the page shows, by message id.
  std::vector<std::int32_t> ShownMessageIds() {
    TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
    auto* page = resource ? dynamic_cast<TPnErrorPanel*>(form->GetInfoViewer()->FindPage(1101, resource->Id)) : nullptr;
    return page && page->Frame() ? page->Frame()->RowMessageIds : std::vector<std::int32_t>();
  }
  // The build command (or another of the menu's) as the menu runs it,
  // waited for until its end.
  ::testing::AssertionResult Compile(const char* command = "MaCompileApp") {
    int answer = -2;
    const int id = GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId(command), "");
    if (!PumpUntil([&] { return GetCommandQueue()->Queue->WaitResult(id, 1, answer) == 0; }))
      return ::testing::AssertionFailure() << command << " did not end";
    PumpAll();
    if (answer != 0) {
      ::testing::AssertionResult failed = ::testing::AssertionFailure() << command << " answered " << answer << ":";
      for (const std::int32_t message : ShownMessageIds()) failed << " " << message;
      return failed;
    }
    return ::testing::AssertionSuccess();
  }
  // A new project of one program whose body counts, with the staged
  // firmware, run-time library and tools; the program's body, or null.
  TSTCode* StartProject() {
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    InstallWorkPanelLookup();
    Create();
    form->Show();
    form->Window()->activateWindow();
    TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, root + "proj/Again.dpk");
    PumpAll();
    if (!GetProjectFileManager()->ProjectOpen) return nullptr;
    // The firmware, the run-time library and the tools of the staged program,
    // as a first start of the program puts them in the data folder.
    const fs::path staged = fs::path(ORV_ORVANTA_EXE).parent_path();
    mainwindowtest::UseShippedOrvsimFirmware(staged / "firmwares/ORVSIM");
    if (::testing::Test::HasFatalFailure()) return nullptr;
    int err = 0;
    const AnsiString library = GetAppPaths()->GetAppDataSubfolder("cdef/", err, true);
    if (err != 0) return nullptr;
    fs::copy(staged / "cdef", ToOsPath(library), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    SetBatchInterpreterPath(FromOsPath((staged / "orvcmd").string()));
    SetSymbolMapToolPath(FromOsPath((staged / "orv-symmap").string()));
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    if (!programs || programs->GetChildCount() == 0) return nullptr;
    auto* main = dynamic_cast<TPOUElement*>(programs->GetChild(0));
    if (!main) return nullptr;
    auto* body = dynamic_cast<TSTCode*>(main->GetCodeImplem());
    auto* vars = dynamic_cast<TCustomVariables*>(main->GetVariables());
    if (!body || !vars || !vars->Vars) return nullptr;
    vars->Vars->AddVar("count", "", "", 0, VarScope::Local, TIECDataDef::TypeCode("DINT"), "", "", "");
    vars->SetModified(true);
    body->SetCodeText("count := count + 1;\r\n");
    return body;
  }
  // The project saved, closed and opened again from its file, as the next morning.
  ::testing::AssertionResult Reopen() {
    const AnsiString project = GetProjectFileManager()->ProjectFileName;
    SendMessage(form->Handle(), WM_PROJECT_SAVE, 4, 0);
    form->FSaveAnswer = 2;
    SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    form->FSaveAnswer = 0;
    PumpAll();
    if (GetProjectFileManager()->ProjectOpen) return ::testing::AssertionFailure() << "the project stayed open";
    if (const auto opened = TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, project))
      return ::testing::AssertionFailure() << "the open answered " << opened;
    PumpAll();
    if (!GetProjectFileManager()->ProjectOpen) return ::testing::AssertionFailure() << "the project is not open";
    return ::testing::AssertionSuccess();
  }
  static TSTCode* MainBody() {
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    return programs ? dynamic_cast<TSTCode*>(programs->FindDescendantOfType(kSTCodeType)) : nullptr;
  }
};

TEST_F(CrossUnchangedBuildTest, TheBuildCommandAgainWithNothingChangedIsUpToDateAndAnEditBuildsAgain) {
  TSTCode* body = StartProject();
  ASSERT_NE(body, nullptr);

  ASSERT_TRUE(Compile());
  const fs::path codeFile = ToOsPath(GetBuiltAppCodeFileName(AnsiString()));
  ASSERT_TRUE(fs::exists(codeFile)) << codeFile;
  const std::vector<std::int32_t> first = ShownMessageIds();
  EXPECT_EQ(std::count(first.begin(), first.end(), kUpToDate), 0);
  const auto written = fs::last_write_time(codeFile);

  ASSERT_TRUE(Compile());
  std::vector<std::int32_t> again = ShownMessageIds();
  EXPECT_EQ(std::count(again.begin(), again.end(), kUpToDate), 1) << "the build was made again";
  EXPECT_EQ(fs::last_write_time(codeFile), written);
  // The same words as the build that made the code file, and that it is up to date.
  again.erase(std::remove(again.begin(), again.end(), kUpToDate), again.end());
  EXPECT_EQ(again, first);

  // Edited as the editor does, so that the save writes it.
  body->SetCodeText("count := count + 2;\r\n");
  body->SetModified(true);
  ASSERT_TRUE(Compile());
  const std::vector<std::int32_t> edited = ShownMessageIds();
  EXPECT_EQ(std::count(edited.begin(), edited.end(), kUpToDate), 0);
  EXPECT_NE(fs::last_write_time(codeFile), written);
}

// Load code file asks for the build's code file name, which a device
// without a family cannot give: the reason is recorded where builds record
// theirs. The family set afterwards, the check and the build find nothing
// wrong: what a look-up recorded before them is none of their failures.
TEST_F(CrossUnchangedBuildTest, ABuildOrCheckCountsNothingALookUpBeforeItRecorded) {
  ASSERT_NE(StartProject(), nullptr);
  THardwareDevice* device = THardwareDevice::GetCurrent();
  ASSERT_NE(device, nullptr);
  const AnsiString family = device->Data.DeviceFamily;
  for (const char* run : {"MaPrjValidate", "MaCompileApp"}) {
    SCOPED_TRACE(run);
    device->Data.DeviceFamily.clear();
    // The dialog cancelled: the scripted user picks no file.
    EXPECT_FALSE(Compile("MaLoadCodeFile"));
    device->Data.DeviceFamily = family;
    EXPECT_TRUE(Compile(run));
  }
}

// The last build outlives the opening: the project opened again as its file
// stands is up to date at once, with that build's words; the file put back
// by another program as it was before an edit builds again.
TEST_F(CrossUnchangedBuildTest, AProjectOpenedAgainIsUpToDateUntilItsFileIsChangedElsewhere) {
  ASSERT_NE(StartProject(), nullptr);
  ASSERT_TRUE(Compile());
  const fs::path codeFile = ToOsPath(GetBuiltAppCodeFileName(AnsiString()));
  const fs::path projectFile = ToOsPath(GetProjectFileManager()->ProjectFileName);
  const std::vector<std::int32_t> first = ShownMessageIds();
  ASSERT_EQ(std::count(first.begin(), first.end(), kUpToDate), 0);
  const auto written = fs::last_write_time(codeFile);
  std::string before;
  {
    std::ifstream in(projectFile, std::ios::binary);
    before.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_FALSE(before.empty());

  ASSERT_TRUE(Reopen());
  ASSERT_TRUE(Compile());
  std::vector<std::int32_t> again = ShownMessageIds();
  EXPECT_EQ(std::count(again.begin(), again.end(), kUpToDate), 1) << "the reopened project was built again";
  EXPECT_EQ(fs::last_write_time(codeFile), written);
  again.erase(std::remove(again.begin(), again.end(), kUpToDate), again.end());
  EXPECT_EQ(again, first);

  TSTCode* body = MainBody();
  ASSERT_NE(body, nullptr);
  body->SetCodeText("count := count + 2;\r\n");
  ASSERT_TRUE(Compile());
  const std::vector<std::int32_t> edited = ShownMessageIds();
  ASSERT_EQ(std::count(edited.begin(), edited.end(), kUpToDate), 0);
  const auto editedWritten = fs::last_write_time(codeFile);
  ASSERT_TRUE(Reopen());
  ASSERT_TRUE(Compile());
  const std::vector<std::int32_t> reopened = ShownMessageIds();
  EXPECT_EQ(std::count(reopened.begin(), reopened.end(), kUpToDate), 1) << "the edited project was built again";

  // Another program puts the file back as it stood before the edit.
  form->FSaveAnswer = 2;
  SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
  form->FSaveAnswer = 0;
  PumpAll();
  {
    std::ofstream out(projectFile, std::ios::binary | std::ios::trunc);
    out << before;
  }
  ASSERT_EQ(TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0,
                                            FromOsPath(projectFile.string())), 0);
  PumpAll();
  ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
  ASSERT_TRUE(Compile());
  const std::vector<std::int32_t> restored = ShownMessageIds();
  EXPECT_EQ(std::count(restored.begin(), restored.end(), kUpToDate), 0) << "the file put back was said up to date";
  EXPECT_NE(fs::last_write_time(codeFile), editedWritten);
}

}  // namespace
