#include "AppNoticesSupport.h"

#include "devices/DeviceRunInfo.h"

#include <set>

namespace {

using appnotices::TAppNoticesFixture;
using namespace cmd_ids;

class CommandAvailabilityTest : public TAppNoticesFixture {
 protected:
  std::set<int> EnabledOfTable() {
    std::set<int> on;
    int count = 0;
    const int* ids = AvailabilityCommandIds(count);
    for (int i = 0; i < count; ++i)
      if (Enabled(ids[i])) on.insert(ids[i]);
    return on;
  }
  void Refresh(WPARAM kind = 0) {
    form->Perform(WM_UPDATE_COMMANDS, kind, 0);
  }
  // A device read in loader mode or in application mode, kept under the
  // current resource.
  void AddDevice(bool loader = true) {
    TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
    ASSERT_NE(resource, nullptr);
    auto* info = dynamic_cast<TDeviceRunInfo*>(Place(kDeviceRunInfoType, "Device", resource));
    ASSERT_NE(info, nullptr);
    info->Data.bootloaderActive = loader ? 1 : 0;
    int error = 0;
    ASSERT_EQ(GetDeviceRunInfo(error), info);
  }
};

TEST_F(CommandAvailabilityTest, WithoutProjectOrDeviceOnlyTheFreeCommandsAndTheHistory) {
  int count = 0;
  AvailabilityCommandIds(count);
  EXPECT_EQ(count, 44);
  form->CanGoBack = true;
  Refresh();
  EXPECT_EQ(EnabledOfTable(), (std::set<int>{MaSearchDevicePanel, MaComputerConfig, MaLinkToDevice, MaImportProject,
                                             MaMDBMonImport, MaBackwardNav}));
  form->CanGoBack = false;
  form->CanGoForward = true;
  Refresh();
  EXPECT_TRUE(Enabled(MaForwardNav));
  EXPECT_FALSE(Enabled(MaBackwardNav));
}

TEST_F(CommandAvailabilityTest, ProjectWithALoaderDeviceTurnsOnTheLoaderRowsOnly) {
  CreateProject();
  AddDevice();
  Refresh();
  const std::set<int> expected{
      // always, P, and the loader's own rows
      MaSearchDevicePanel, MaComputerConfig, MaLinkToDevice, MaPrjValidate, MaCompileApp, MaCompileAll,
      MaGlobalVarEditor, MaProductSelector, MaMDBMonNew, MaSetLoaderMode, MaLoaderCmds, MaSetAppMode,
      MaBLCForceColdWarmup, MaBLCCommDef, MaBLCDelApp,
      // D and D with P
      MaUpdateFirmware, MaDevCommSetupPanel, MaCommTest, MaResetStatistics, MaResetDevice, MaForceColdWarmup,
      MaCompileLoadApp};
  EXPECT_EQ(EnabledOfTable(), expected);
  for (int notL : {MaLoadApp, MaDebuggerMode, MaStepMode, MaDataVisualizer, MaMdbAsciiTerminal})
    EXPECT_FALSE(Enabled(notL)) << std::hex << notL;
}

TEST_F(CommandAvailabilityTest, LockHoldsThroughRefreshesAndTheEndOfADeviceOperation) {
  Refresh(1);
  EXPECT_TRUE(EnabledOfTable().empty());
  Refresh();
  Refresh();
  EXPECT_TRUE(EnabledOfTable().empty());
  form->Perform(WM_SET_BUSY, 1, 0);
  form->Perform(WM_SET_BUSY, 0, 0);
  EXPECT_TRUE(EnabledOfTable().empty());
  EXPECT_TRUE(Enabled(MaConnect));  // not one of the table's
  Refresh(2);
  EXPECT_TRUE(Enabled(MaSearchDevicePanel));
  EXPECT_TRUE(Enabled(MaImportProject));
}

TEST_F(CommandAvailabilityTest, NestedDeviceOperationsKeepTheirCommandsOffUntilTheLastEnds) {
  CreateProject();
  AddDevice(false);
  Refresh();
  const std::initializer_list<int> overlapping{MaConnect, MaCompileApp, MaLoadApp, MaStepCycle, MaSearchDevicePanel};
  form->Perform(WM_SET_BUSY, 1, 0);
  form->Perform(WM_SET_BUSY, 1, 0);
  form->Perform(WM_SET_BUSY, 0, 0);
  EXPECT_EQ(form->FBusyCount, 1);
  // A refresh while one still runs, as selecting in the tree brings, keeps
  // them off; the rest follow the table.
  Refresh();
  for (int id : overlapping) EXPECT_FALSE(Enabled(id)) << std::hex << id;
  EXPECT_TRUE(Enabled(MaPrjValidate));
  EXPECT_TRUE(Enabled(MaComputerConfig));
  form->Perform(WM_SET_BUSY, 0, 0);
  for (int id : overlapping) EXPECT_TRUE(Enabled(id)) << std::hex << id;
  // The way into the boot loader is the firmware's, offered once idle.
  EXPECT_TRUE(Enabled(MaSetLoaderMode));
  EXPECT_FALSE(Enabled(MaSetAppMode));
  // Ended, they follow the device: in loader mode its application entries stay off.
  form->Perform(WM_SET_BUSY, 1, 0);
  int error = 0;
  GetDeviceRunInfo(error)->Data.bootloaderActive = 1;
  form->Perform(WM_SET_BUSY, 0, 0);
  EXPECT_FALSE(Enabled(MaLoadApp));
  EXPECT_TRUE(Enabled(MaSetAppMode));
  // More ends than beginnings leave the count at nothing running.
  form->Perform(WM_SET_BUSY, 0, 0);
  EXPECT_EQ(form->FBusyCount, 0);
  form->Perform(WM_SET_BUSY, 1, 0);
  EXPECT_FALSE(Enabled(MaConnect));
}

TEST_F(CommandAvailabilityTest, SelectedDataTypeEnablesItsManager) {
  CreateProject();
  TCustomXItem* folder = Find(10400);
  ASSERT_NE(folder, nullptr);
  int error = 0;
  const ItemId typeId = LoadedItems().CreateChild(folder->Id, 10410, folder->IdClass, error);
  ASSERT_EQ(error, 0);
  Select(FindItemById(typeId));
  EXPECT_TRUE(Enabled(MaDataTypeManager));
  Select(Find(11510));
  EXPECT_FALSE(Enabled(MaDataTypeManager));
}

}  // namespace
