// The property pages of the run information and of the device status, shown
// by the property grid as the property panel shows them.
#include "devices/DevicesTestSupport.h"

#include "devices/DeviceRunInfo.h"
#include "devices/DeviceStatusInfo.h"
#include "ui/framework/DynamicPViewEditor.h"
#include "ui/framework/PropertyGridSupport.h"

namespace {

// Shows an item in a real property grid and reads the rows back by caption id, so the tests check
// the displayed text and visibility rather than the item's fields.
class DevicePagesTest : public devtest::DevicesTest {
 protected:
  // The rows are built before the grid receives the item, and calling this again after new data
  // rebuilds them.
  void Show(TPropertyXItem& item) {
    item.BeginPropertyTable();
    item.BuildPropertyRows(host.grid);
    host.grid->SetItem(&item);
  }
  TPropEditorField* Field(int caption) {
    int index = 0;
    return host.grid->FindField(caption, index);
  }
  // A missing row gets a text of its own, because an empty text is a valid result for a row that
  // exists.
  AnsiString Shown(int caption) {
    TPropEditorField* f = Field(caption);
    return f ? f->GetDisplayText() : "<no row>";
  }

  gridtest::TGridHost<TDynamicPViewEditor> host;
};

TEST_F(DevicePagesTest, StatusPageShowsTheDecodedValues) {
  TDeviceStatusInfo status("Status geral", kDeviceStatusInfoType, 11);
  Show(status);
  EXPECT_EQ(Shown(dscCondition), "No program");
  // The row exists but is hidden, as no program is loaded.
  EXPECT_FALSE(Field(dscProgramName)->IsVisible());
  EXPECT_EQ(Shown(dscRestartMode), "Undefined restart");
  EXPECT_EQ(Shown(dscBattery), "Not detected");
  EXPECT_EQ(Shown(dscTimeZone), "Invalid");
  EXPECT_EQ(Shown(31188), "Executing");
  EXPECT_EQ(Shown(dscUnauthorizedFirmware), "No");

  StatusReply reply;
  // Condition 2 is a running program; battery state 7 has no text and must show as empty.
  reply.setStateWord(2u | 7u << 20);
  devrec::Put32(reply.data(), 24, 1u << 4);
  devrec::Put16(reply.data(), 2, 0);
  status.ApplyStatusReply(DeviceIdentRecord{}, reply);
  Show(status);
  EXPECT_EQ(Shown(dscCondition), "Program running");
  EXPECT_TRUE(Field(dscProgramName)->IsVisible());
  EXPECT_EQ(Shown(dscBattery), "");  // beyond the five battery texts
  EXPECT_EQ(Shown(dscTimeZone), "0:00 (London)");
  EXPECT_EQ(Shown(dscUnauthorizedFirmware), "Yes");

  // The page stays open while the device loses its program and gets one
  // again: its program rows follow each read.
  for (const std::uint32_t state : {0u, 2u}) {
    reply.setStateWord(state);
    status.ApplyStatusReply(DeviceIdentRecord{}, reply);
    // Reloading alone must update the visibility, without another call to Show.
    host.grid->ReloadItem();
    EXPECT_EQ(Field(dscProgramName)->IsVisible(), state != 0) << state;
    EXPECT_EQ(Field(dscProgramCrc)->IsVisible(), state != 0) << state;
  }
}

TEST_F(DevicePagesTest, RunInformationPageShowsTheIdentification) {
  devtest::TTableDeviceLibrary library;
  library.families[0x12] = {"N7", {{1, "N7-CPU"}}, {}};
  // The library must be in place before the records are applied, since that step looks up the
  // family and model names.
  SetDeviceLibraryLookup(&library);
  TDeviceRunInfo info("Equipamento [ N7 ]", kDeviceRunInfoType, 11);
  DeviceIdentRecord ident;
  ident.bytes[0] = 0x80;
  devrec::Put16(ident.data(), 28, 0x1201);
  // Family 0x12 is 18 in decimal, so the serial number reads 018.00123.
  devrec::Put32(ident.data(), 36, 123);
  devrec::Put16(ident.data(), 34, 700);
  ASSERT_EQ(info.ApplyDeviceRecords(ident, StatusReply{}, ModuleTableRecord{}), 0);
  Show(info);
  EXPECT_EQ(Shown(31128), "N7");
  EXPECT_EQ(Shown(31129), "N7-CPU");
  EXPECT_EQ(Shown(31132), "018.00123");
  EXPECT_EQ(Shown(31133), "700");
  EXPECT_EQ(Shown(31134), "Active");
}

}  // namespace
