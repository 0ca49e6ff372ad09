// The build command in the running window, run again with nothing changed:
// the window's own way to it (the open editors saved, the pages of the last
// build closed, the project saved) changes nothing the build reads, so the
// build says it is up to date and writes nothing; an edit builds again.
#include "MainWindowSupport.h"

#include <QApplication>
#include <QMainWindow>

#include <chrono>
#include <filesystem>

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
  // The build command as the menu runs it, waited for until its end.
  ::testing::AssertionResult Compile() {
    int answer = -2;
    const int id = GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaCompileApp"), "");
    if (!PumpUntil([&] { return GetCommandQueue()->Queue->WaitResult(id, 1, answer) == 0; }))
      return ::testing::AssertionFailure() << "the build did not end";
    PumpAll();
    if (answer != 0) {
      ::testing::AssertionResult failed = ::testing::AssertionFailure() << "the build answered " << answer << ":";
      for (const std::int32_t message : ShownMessageIds()) failed << " " << message;
      return failed;
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(CrossUnchangedBuildTest, TheBuildCommandAgainWithNothingChangedIsUpToDateAndAnEditBuildsAgain) {
  GetAppInfo()->PackedProjects = true;
  GetAppInfo()->UseWorkFolder = true;
  InstallWorkPanelLookup();
  Create();
  form->Show();
  form->Window()->activateWindow();
  TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, root + "proj/Again.dpk");
  PumpAll();
  ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
  // The firmware, the run-time library and the tools of the staged program,
  // as a first start of the program puts them in the data folder.
  const fs::path staged = fs::path(ORV_ORVANTA_EXE).parent_path();
  ASSERT_NO_FATAL_FAILURE(mainwindowtest::UseShippedOrvsimFirmware(staged / "firmwares/ORVSIM"));
  int err = 0;
  const AnsiString library = GetAppPaths()->GetAppDataSubfolder("cdef/", err, true);
  ASSERT_EQ(err, 0);
  fs::copy(staged / "cdef", ToOsPath(library), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  SetBatchInterpreterPath(FromOsPath((staged / "orvcmd").string()));
  SetSymbolMapToolPath(FromOsPath((staged / "orv-symmap").string()));
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  ASSERT_TRUE(programs && programs->GetChildCount() > 0);
  auto* main = dynamic_cast<TPOUElement*>(programs->GetChild(0));
  ASSERT_NE(main, nullptr);
  auto* body = dynamic_cast<TSTCode*>(main->GetCodeImplem());
  auto* vars = dynamic_cast<TCustomVariables*>(main->GetVariables());
  ASSERT_TRUE(body && vars && vars->Vars);
  vars->Vars->AddVar("count", "", "", 0, VarScope::Local, TIECDataDef::TypeCode("DINT"), "", "", "");
  vars->SetModified(true);
  body->SetCodeText("count := count + 1;\r\n");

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

  body->SetCodeText("count := count + 2;\r\n");
  ASSERT_TRUE(Compile());
  const std::vector<std::int32_t> edited = ShownMessageIds();
  EXPECT_EQ(std::count(edited.begin(), edited.end(), kUpToDate), 0);
  EXPECT_NE(fs::last_write_time(codeFile), written);
}

}  // namespace
