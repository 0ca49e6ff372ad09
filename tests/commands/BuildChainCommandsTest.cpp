#include "code_items/Hardware.h"
#include "code_items/HardwareDevice.h"
#include "commands/CommandClasses.h"
#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/MessageTexts.h"
#include "model/ErrorMsgsMan.h"
#include "project/ProjectTestSupport.h"

#include <algorithm>
#include <functional>
#include <map>

namespace {

using namespace ptest;

// Stands in for the single-device commands: each run calls the test's hook.
struct TScriptedCommand : ICommand {
  TScriptedCommand(int code, AnsiString params, std::function<int(int)> run)
      : ICommand(code, std::move(params), false, false), run_(std::move(run)) {}
  int Execute() override { return run_(CommandId()); }
  std::function<int(int)> run_;
};

class BuildChainCommandsTest : public ModelTest {
 protected:
  TWindowTarget queueWindow{[this](UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (!TCommandQueue::HandleMessage(m, w, l)) notices.push_back({m, w, l});
    return 0;
  }};
  TCommandQueue queue;
  THardware* hardware = nullptr;
  std::vector<std::string> ran;  // "compile:<device name>" or the command's name
  std::map<std::string, int> results;
  int compileApp = FindAppCommandId("MaCompileApp");

  void SetUp() override {
    ModelTest::SetUp();
    SetItemNoticeWindow(queueWindow.Handle());
    services.Window = queueWindow.Handle();
    TCustomXItem* project = NewRoot(10000, "P");
    TCustomXItem* resource = project->GetChild(0)->GetChild(0);
    resource->SetName("R1");
    GetAppSupport()->SetCurrentResource("R1");
    hardware = THardware::GetCurrent();
    ASSERT_NE(nullptr, hardware);
    GetCommandQueue()->Queue = &queue;
    queue.Factory = [this](int code, const AnsiString& params) -> ICommand* {
      return new TScriptedCommand(code, params, [this](int id) {
        std::string name = id == compileApp ? "compile:" + FindItemById(hardware->CurrentDevice)->Name
                                            : std::string(AppCommandTable[id - AppCommandIdBase].CommandName);
        ran.push_back(name);
        return results.count(name) ? results[name] : 0;
      });
    };
    TErrorMsgsMan::FreeInstance();
  }
  void TearDown() override {
    while (HasPendingMessages()) ProcessMessages();
    GetCommandQueue()->Queue = nullptr;
    TErrorMsgsMan::FreeInstance();
    GetAppSupport()->SetCurrentResource("");
    ModelTest::TearDown();
  }
  std::vector<ItemId> Devices(int n) {
    while (hardware->GetChildCount() > 0) LoadedItems().DeleteItem(hardware->GetChild(0)->Id);
    std::vector<ItemId> ids;
    for (int i = 0; i < n; ++i) {
      TCustomXItem* d = hardware->CreateChild("D" + std::to_string(i + 1), kHardwareDeviceType, 0);
      ids.push_back(d->Id);
    }
    return ids;
  }
  int CompileAll() {
    TCmdMaCompileAll command(FindAppCommandId("MaCompileAll"), "");
    return command.Execute();
  }
  int CompileLoad() {
    TCmdMaCompileLoadApp command(FindAppCommandId("MaCompileLoadApp"), "");
    return command.Execute();
  }
};

TEST_F(BuildChainCommandsTest, CompileAllBuildsEachDeviceAndStopsAtTheFirstFailure) {
  const std::vector<ItemId> ids = Devices(3);
  hardware->CurrentDevice = ids[2];
  EXPECT_EQ(0, CompileAll());
  EXPECT_EQ((std::vector<std::string>{"compile:D1", "compile:D2", "compile:D3"}), ran);
  EXPECT_EQ(ids[2], hardware->CurrentDevice);

  // The failed device is not left selected: the user's choice comes back.
  // The console names it.
  std::vector<AnsiString> said;
  SetInfoReportHook([&](int, const AnsiString& text, bool, bool) { said.push_back(text); });
  ran.clear();
  results["compile:D2"] = 777;
  EXPECT_EQ(777, CompileAll());
  SetInfoReportHook(nullptr);
  EXPECT_EQ((std::vector<std::string>{"compile:D1", "compile:D2"}), ran);
  EXPECT_EQ(ids[2], hardware->CurrentDevice);
  const AnsiString named = MessageTextWith(39764, {"D2"});
  EXPECT_EQ(std::count_if(said.begin(), said.end(), [&](const AnsiString& t) { return t.find(named) != AnsiString::npos; }),
            1)
      << named;

  // A clean result with failures on record counts as a failure.
  ran.clear();
  results.clear();
  TErrorMsgsMan::Instance()->AddMessage(0, 0, "", "", "broken", 0);
  EXPECT_EQ(35135, CompileAll());
  EXPECT_EQ((std::vector<std::string>{"compile:D1"}), ran);
}

TEST_F(BuildChainCommandsTest, CompileAllWithoutDevicesOrHardwareDoesNothing) {
  Devices(0);
  EXPECT_EQ(0, CompileAll());
  GetAppSupport()->SetCurrentResource("");
  EXPECT_EQ(0, CompileAll());
  EXPECT_TRUE(ran.empty());
}

TEST_F(BuildChainCommandsTest, CompileAndLoadDownloadsOnlyACleanBuild) {
  hardware->CurrentDevice = Devices(1)[0];
  EXPECT_EQ(0, CompileLoad());
  EXPECT_EQ((std::vector<std::string>{"compile:D1", "MaLoadApp"}), ran);

  ran.clear();
  results["MaLoadApp"] = 35200;
  EXPECT_EQ(35200, CompileLoad());

  ran.clear();
  results["compile:D1"] = 35105;
  EXPECT_EQ(35105, CompileLoad());
  EXPECT_EQ((std::vector<std::string>{"compile:D1"}), ran);

  ran.clear();
  results.clear();
  // A build that answered 0 but recorded failures made nothing to load:
  // nothing loaded is no success (a script waiting for the load learns so).
  TErrorMsgsMan::Instance()->AddMessage(0, 0, "", "", "broken", 0);
  EXPECT_EQ(35135, CompileLoad());
  EXPECT_EQ((std::vector<std::string>{"compile:D1"}), ran);
}

TEST_F(BuildChainCommandsTest, AFailedBuildReleasesTheMenusAndAnnouncesNoSuccess) {
  ASSERT_NE(nullptr, GetAppSupport()->GetConfiguration());
  notices.clear();
  TCmdMaCompileApp command(compileApp, "");
  EXPECT_NE(0, command.Execute());  // the test project has no firmware to build for
  while (HasPendingMessages()) ProcessMessages();
  std::vector<std::pair<UINT, WPARAM>> seen;
  for (const Notice& n : notices)
    if (n.Msg == WM_OPERATION_STATE || n.Msg == WM_BUSY_STATE || n.Msg == WM_BUILD_SUCCEEDED)
      seen.push_back({n.Msg, n.W});
  EXPECT_EQ(seen, (std::vector<std::pair<UINT, WPARAM>>{
                      {WM_OPERATION_STATE, 1}, {WM_BUSY_STATE, 1}, {WM_OPERATION_STATE, 0}, {WM_BUSY_STATE, 0},
                      {WM_OPERATION_STATE, 2}}));
}

}  // namespace

namespace {

TEST(CompileCommand, WithoutAProjectSaysSo) {
  TCmdMaCompileApp command(FindAppCommandId("MaCompileApp"), "");
  EXPECT_EQ(35064, command.Execute());
}

}  // namespace
