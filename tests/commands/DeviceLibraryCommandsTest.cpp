#include "commands/CommandClasses.h"
#include "core/AppActions.h"
#include "core/AppCommandTable.h"
#include "model/AppItemServices.h"
#include "ui/framework/QtTestApp.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct DeviceCommandServices : IAppItemServices {
  std::vector<int> reported;
  void ReportMessage(int messageId, int) override { reported.push_back(messageId); }
};

class DeviceLibraryCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterAppCommandClasses(); }
  void SetUp() override { SetAppItemServices(&services); }
  void TearDown() override { SetAppItemServices(nullptr); }
  static int Run(const char* name) {
    std::unique_ptr<ICommand> command(GetAppActions()->CreateCommand(FindAppCommandId(name), ""));
    return command ? command->Execute() : -2;
  }
  DeviceCommandServices services;
};

TEST_F(DeviceLibraryCommands, ReportWhatTheLibraryAnswers) {
  // No run information: nothing was read, said in the info panel and answered.
  EXPECT_EQ(Run("MaRefreshModules"), 35114);
  // No data folder with plain library files: the pack's failure, not the stand-in.
  const int packed = Run("MaPackDeviceSpec");
  EXPECT_NE(packed, 0);
  EXPECT_NE(packed, 38351);
  EXPECT_EQ(services.reported, (std::vector<int>{35114, packed}));
}

// And says so: "done" would be taken for the module's information read.
TEST_F(DeviceLibraryCommands, RefreshModuleWithoutASelectedModuleReadsNothing) {
  EXPECT_EQ(Run("MaRefreshModule"), 35069);
  EXPECT_EQ(services.reported, (std::vector<int>{35069}));
}

TEST_F(DeviceLibraryCommands, GenFirmwareShowsTheGeneratorModally) {
  EnsureQtApplication();
  AnsiString shown;
  SetModalFormHook([&](TForm* form) {
    shown = form->Name();
    dynamic_cast<TButton*>(form->FindComponent("btClose"))->Click();
  });
  EXPECT_EQ(Run("MaGenFirmware"), 0);
  SetModalFormHook(nullptr);
  EXPECT_EQ(shown, "fmGenFirmware");
}

}  // namespace
