// The compile and validation commands around a scripted build: what reaches
// the info page, the compile-messages page and the menus, on every way out.
#include "commands/BuildCommandSupport.h"
#include "commands/CommandClasses.h"
#include "comm/device/DeviceAccess.h"
#include "comm/device/FlashTransfer.h"
#include "compiler/target/BuildProcess.h"
#include "core/AppActionRegistry.h"
#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/MessageTexts.h"
#include "model/ErrorMsgsMan.h"
#include "project/ProjectTestSupport.h"
#include "sys/Messages.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"

#include <functional>
#include <stdexcept>
#include <utility>

namespace {

using namespace ptest;

struct cr_RecordedCommand : ICommand {
  cr_RecordedCommand(int code, AnsiString params, std::vector<std::pair<int, AnsiString>>& log)
      : ICommand(code, params, false, false) {
    log.push_back({code, params});
  }
  int Execute() override { return 0; }
};

// A record the scripted build leaves: kind and text.
struct cr_Record {
  int kind;
  const char* text;
};

class CompileCommandsTest : public ModelTest {
 protected:
  TWindowTarget queueWindow{[this](UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (!TCommandQueue::HandleMessage(m, w, l)) notices.push_back({m, w, l});
    return 0;
  }};
  TCommandQueue queue;
  std::vector<std::pair<int, AnsiString>> posted;  // the commands queued: (id, parameter text)
  std::vector<AnsiString> reports;
  ItemId resourceId = 0;
  TCommandQueue* actions = nullptr;  // the application actions' own queue
  const int compileApp = FindAppCommandId("MaCompileApp");
  const int validate = FindAppCommandId("MaPrjValidate");
  const std::vector<int> buildActions = {FindAppCommandId("MaCompileApp"),     FindAppCommandId("MaCompileAll"),
                                         FindAppCommandId("MaCompileLoadApp"), FindAppCommandId("MaPrjValidate"),
                                         FindAppCommandId("MaUpdateFirmware"), FindAppCommandId("MaUpdateBootloader"),
                                         FindAppCommandId("MaLoadApp"),        FindAppCommandId("MaMdbAsciiTerminal")};

  void SetUp() override {
    ModelTest::SetUp();
    SetItemNoticeWindow(queueWindow.Handle());
    services.Window = queueWindow.Handle();
    TCustomXItem* project = NewRoot(10000, "P");
    TCustomXItem* resource = project->GetChild(0)->GetChild(0);
    resource->SetName("R1");
    resourceId = resource->Id;
    GetAppSupport()->SetCurrentResource("R1");
    GetCommandQueue()->Queue = &queue;
    queue.Factory = [this](int code, const AnsiString& params) -> ICommand* {
      return new cr_RecordedCommand(code, params, posted);
    };
    SetInfoReportHook([this](int, const AnsiString& text, bool, bool) { reports.push_back(text); });
    actions = GetAppActionRegistry()->RegisterGroup(AppCommandTable);
    for (int id : buildActions) GetAppActionRegistry()->SetEnabled(id, true);
    TErrorMsgsMan::FreeInstance();
  }
  void TearDown() override {
    SetBuildRunHooks({}, {});
    SetInfoReportHook({});
    GetAppActionRegistry()->UnregisterGroup(actions);
    while (HasPendingMessages()) ProcessMessages();
    GetCommandQueue()->Queue = nullptr;
    TErrorMsgsMan::FreeInstance();
    GetAppSupport()->SetCurrentResource("");
    ModelTest::TearDown();
  }

  // A build or validation that leaves these records and answers `result`.
  static std::function<int()> Scripted(std::vector<cr_Record> records, int result) {
    return [records, result] {
      for (const cr_Record& r : records) TErrorMsgsMan::Instance()->AddMessage(0, 0, "", "", r.text, r.kind);
      return result;
    };
  }
  int Run(int id) {
    notices.clear();
    posted.clear();
    reports.clear();
    int result;
    if (id == compileApp) {
      TCmdMaCompileApp command(id, "");
      result = command.Execute();
    } else {
      TCmdMaPrjValidate command(id, "");
      result = command.Execute();
    }
    while (HasPendingMessages()) ProcessMessages();
    return result;
  }
  int Count(UINT msg, WPARAM w) const {
    int n = 0;
    for (const Notice& x : notices) n += x.Msg == msg && x.W == w;
    return n;
  }
  bool StopPosted() const {
    for (const auto& p : posted)
      if (p.second == "Astop;") return true;
    return false;
  }
  std::vector<int> DisabledActions() const {
    std::vector<int> off;
    for (int id : buildActions)
      if (!GetAppActionRegistry()->IsEnabled(id)) off.push_back(id);
    return off;
  }
  static AnsiString Text(int id) { return GetMessageText(id, -1); }
};

TEST_F(CompileCommandsTest, CompileHandsOnWhatTheBuildLeft) {
  struct Case {
    const char* name;
    std::vector<cr_Record> records;
    int result;
    std::vector<AnsiString> reports;
    bool pageClosedAfter;
  };
  const AnsiString summary = "Compilation finished with 3 warning(s); see the error panel for details";
  const Case cases[] = {
      {"clean, no records", {}, 0, {Text(0)}, true},
      {"clean with warnings and a note",
       {{1, "w1"}, {1, "w2"}, {1, "w2"}, {2, "Note A"}},
       0,
       {summary, "Note A", Text(0)},
       false},
      {"failed, its notes stay on the page", {{0, "broken"}, {1, "w1"}, {2, "Note A"}}, 35135, {Text(35135)}, false},
      {"failed without records", {}, 35167, {Text(35167)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> offDuringBuild;
    SetBuildRunHooks(
        [&] {
          offDuringBuild = DisabledActions();
          return Scripted(c.records, c.result)();
        },
        {});
    GetAppActionRegistry()->SetChecked(FindAppCommandId("MaDebuggerMode"), true);
    EXPECT_EQ(Run(compileApp), c.result);
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(offDuringBuild, buildActions);
    EXPECT_TRUE(DisabledActions().empty());
    EXPECT_FALSE(GetAppActionRegistry()->IsChecked(FindAppCommandId("MaDebuggerMode")));
    // The page of the run before goes first; an empty run's page goes too.
    EXPECT_EQ(Count(WM_CLOSE_PAGE, kCompileMessagesPage), c.pageClosedAfter ? 2 : 1);
    EXPECT_EQ(StopPosted(), !c.pageClosedAfter);
    EXPECT_EQ(Count(WM_BUILD_SUCCEEDED, 0), c.result == 0 ? 1 : 0);
    EXPECT_EQ(TErrorMsgsMan::Instance()->Messages->Count(), 0);
  }
}

TEST_F(CompileCommandsTest, ABuildThatThrowsReleasesTheMenusAndTheList) {
  GetAppActionRegistry()->SetEnabled(FindAppCommandId("MaLoadApp"), false);
  SetBuildRunHooks(
      [] {
        TErrorMsgsMan::Instance()->AddMessage(0, 0, "", "", "half", 0);
        throw std::runtime_error("lost");
        return 0;
      },
      {});
  EXPECT_THROW(Run(compileApp), std::runtime_error);
  while (HasPendingMessages()) ProcessMessages();
  // Only what was on before comes back on.
  EXPECT_EQ(DisabledActions(), std::vector<int>{FindAppCommandId("MaLoadApp")});
  EXPECT_EQ(Count(WM_BUSY_STATE, 1), Count(WM_BUSY_STATE, 0));
  EXPECT_EQ(Count(WM_OPERATION_STATE, 2), 1);
  EXPECT_EQ(Count(WM_BUILD_SUCCEEDED, 0), 0);
  EXPECT_EQ(TErrorMsgsMan::Instance()->Messages->Count(), 0);
}

TEST_F(CompileCommandsTest, ValidationLeavesFindingsOnThePageAndTheMenusAsTheyWere) {
  struct Case {
    const char* name;
    std::vector<cr_Record> records;
    int result;
    bool pageClosedAfter;
  };
  const Case cases[] = {
      {"no findings", {}, 0, true},
      {"findings", {{0, "no program"}}, 35159, false},
      {"a failed save before the walk", {}, 15216, true},
  };
  const std::vector<int> held = {compileApp, FindAppCommandId("MaCompileAll"), FindAppCommandId("MaCompileLoadApp"),
                                 validate};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> offDuringRun;
    SetBuildRunHooks({}, [&] {
      offDuringRun = DisabledActions();
      return Scripted(c.records, c.result)();
    });
    EXPECT_EQ(Run(validate), c.result);
    EXPECT_EQ(reports, std::vector<AnsiString>{Text(c.result)});
    EXPECT_EQ(offDuringRun, held);
    EXPECT_TRUE(DisabledActions().empty());
    EXPECT_EQ(Count(WM_CLOSE_PAGE, kCompileMessagesPage), c.pageClosedAfter ? 2 : 1);
    EXPECT_EQ(StopPosted(), !c.pageClosedAfter);
    EXPECT_EQ(Count(WM_BUSY_STATE, 1), 1);
    EXPECT_EQ(Count(WM_BUSY_STATE, 0), 1);
    EXPECT_EQ(TErrorMsgsMan::Instance()->Messages->Count(), 0);
  }

  // A validation that throws still gives the menus back.
  SetBuildRunHooks({}, []() -> int { throw std::runtime_error("lost"); });
  EXPECT_THROW(Run(validate), std::runtime_error);
  EXPECT_TRUE(DisabledActions().empty());
}

// A command a script fires while a build or a transfer into a device's
// flash runs waits for its end, but for the progress and the save the build
// itself asks for; the window's own commands wait for a build alone; with
// neither running nothing waits.
TEST_F(CompileCommandsTest, CommandsWaitForARunningBuildOrTransfer) {
  std::vector<std::pair<int, AnsiString>> log;
  struct Row {
    const char* name;
    int command;
    bool scripted;
    bool heldInBuild, heldInTransfer;
  };
  const Row rows[] = {
      {"another build", compileApp, true, true, true},
      {"a close", FindAppCommandId("MaCloseProject"), true, true, true},
      {"a download", FindAppCommandId("MaLoadApp"), true, true, true},
      {"the window's clock set", FindAppCommandId("MaDeviceSetClock"), false, true, false},
      {"the build's progress", kMsgErrorPanelCommand, false, false, false},
      {"the build's save", kMsgSaveProjectCommand, false, false, false},
      {"the transfer's progress", progress::PanelCommand, false, false, false},
  };
  const auto holds = [&](const Row& row) {
    cr_RecordedCommand command(row.command, "", log);
    command.Scripted = row.scripted;
    return HoldsBesideBuild(command);
  };
  // Nothing runs: nothing waits.
  for (const Row& row : rows) EXPECT_FALSE(holds(row)) << row.name;
  // During a build, as its run asks.
  std::vector<bool> inBuild;
  SetBuildRunHooks({}, [&] {
    for (const Row& row : rows) inBuild.push_back(holds(row));
    return 0;
  });
  Run(validate);
  // During a transfer, as its device is asked for the buffer's room.
  struct Device : IFlashDevice {
    std::function<void()> during;
    int Request(std::uint8_t, const std::uint8_t*, int, std::uint8_t* reply, int& replyLength) override {
      if (during) std::exchange(during, nullptr)();
      reply[0] = 0xFF;
      reply[1] = 0;
      replyLength = 2;
      return 0;
    }
    int ShortCommand(std::uint8_t, int) override { return 0; }
    int ReadStatusWord(std::uint16_t& status) override {
      status = 0;
      return 0;
    }
    int SwitchToBootloader() override { return 0; }
    int BootloaderCommand(std::uint16_t) override { return 0; }
    void Wait(int) override {}
  } device;
  std::vector<bool> inTransfer;
  device.during = [&] {
    for (const Row& row : rows) inTransfer.push_back(holds(row));
  };
  const std::uint8_t image[16] = {};
  EXPECT_EQ(DownloadCodeBlock(device, image, TransferBlock{transfer::ApplicationCode, 0, sizeof image}, nullptr, nullptr), 0);
  ASSERT_EQ(inBuild.size(), std::size(rows));
  ASSERT_EQ(inTransfer.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(inBuild[i], rows[i].heldInBuild) << rows[i].name;
    EXPECT_EQ(inTransfer[i], rows[i].heldInTransfer) << rows[i].name;
  }
  EXPECT_FALSE(FlashTransferRunning());
  EXPECT_FALSE(holds(rows[0]));
}

}  // namespace
