/*
 * Exercises a hardware device's module slots, stored XML, firmware choice and validation, and the
 * hardware item that holds the devices and points at the current one. The slot and firmware tests
 * work on a lone device owned by the fixture, while the current-device and validation tests build
 * a whole project. Save and load calls take a bit mask in which 0x10 covers the stored data and
 * 0x20 the view state. Report and firmware hooks refer to local variables, so they are cleared at
 * the end of the test that sets them.
 */
#include "code_items/CodeItemsTestSupport.h"

#include "core/AppPaths.h"
#include "model/ErrorMsgsMan.h"
#include "sys/Encoding.h"

#include <unistd.h>

#include <filesystem>

using namespace citest;

namespace {

class HardwareTest : public CodeItemsTest {
 protected:
  // The fixture owns one device at a time: a second call deletes the device of the first, so a
  // pointer from an earlier call must not be used after it.
  THardwareDevice* Device(const AnsiString& family = "F1", const AnsiString& model = "M1") {
    auto* d = new THardwareDevice("DEV", kHardwareDeviceType, 3);
    owned_.reset(d);
    d->Data.DeviceFamily = family;
    d->Data.DeviceModel = model;
    return d;
  }
  std::unique_ptr<THardwareDevice> owned_;
};

TEST_F(HardwareTest, ModuleSlotsSaveUpToTheHighestUsedSlot) {
  THardwareDevice* d = Device();
  EXPECT_EQ(d->GetModuleCount(), 0);
  EXPECT_TRUE(Has(Saved(d, 0x10), "<PrivateData><MODULES/></PrivateData>"));
  ASSERT_EQ(d->SetModule(0, "CPU"), 0);
  ASSERT_EQ(d->SetModule(3, "DI16"), 0);
  // The count is the index of the highest used slot plus one, so slots 0 and 3 give 4. Slots 1 and
  // 2 are still written, with empty names, because a gap in the element numbers would end a later
  // load.
  EXPECT_EQ(d->GetModuleCount(), 4);
  const std::string xml = Saved(d, 0x10);
  EXPECT_TRUE(Has(xml, "<MOD0 mod_name=\"CPU\" mod_chan=\"1\" slot_num=\"1\" dev_addr=\"1\"/>"));
  EXPECT_TRUE(Has(xml, "<MOD1 mod_name=\"\""));
  EXPECT_TRUE(Has(xml, "<MOD3 mod_name=\"DI16\""));
  EXPECT_FALSE(Has(xml, "MOD4"));
  EXPECT_FALSE(Has(xml, "opened="));
  EXPECT_TRUE(Has(xml, "device_type=\"PLC\""));
  // Without the data bit: no data attributes, no modules.
  const std::string view = Saved(d, 0x20);
  EXPECT_TRUE(Has(view, "opened=\"0\""));
  EXPECT_FALSE(Has(view, "device_family"));
  EXPECT_FALSE(Has(view, "MODULES"));
  ASSERT_EQ(d->SetModule(23, "AO4"), 0);
  EXPECT_EQ(d->GetModuleCount(), 24);
}

TEST_F(HardwareTest, SetModuleAndClearDeviceRefusals) {
  EXPECT_EQ(Device("F1", "")->SetModule(0, "CPU"), -1);
  EXPECT_EQ(Device("", "M1")->SetModule(0, "CPU"), -1);
  THardwareDevice* d = Device();
  // Slots run from 0 to 23, so 24 is the first index past the end.
  for (int bad : {24, -1}) EXPECT_EQ(d->SetModule(bad, "X"), -1) << bad;
  d->SetModule(2, "X");
  d->Data.Defines = "A,B";
  d->Data.FirmwareFile = "/fw/a.dff";
  // Clearing empties the family, the model and the module slots; the device type, the defines and
  // the firmware file survive it.
  d->ClearDevice();
  EXPECT_EQ(d->Data.DeviceFamily, "");
  EXPECT_EQ(d->Data.DeviceModel, "");
  EXPECT_EQ(d->GetModuleCount(), 0);
  EXPECT_EQ(d->Data.DeviceType, "PLC");
  EXPECT_EQ(d->Data.Defines, "A,B");
  EXPECT_EQ(d->Data.FirmwareFile, "/fw/a.dff");
}

TEST_F(HardwareTest, ModuleElementsLoadUntilTheFirstGapAndNeverPastTheLastSlot) {
  THardwareDevice* d = Device();
  d->Data.Modules[2].ModuleName = "KEEP";
  const std::string head = "<THardwareDevice name=\"DEV\" type=\"10210\" id=\"0\"><PrivateData><MODULES>";
  const std::string tail = "</MODULES></PrivateData></THardwareDevice>";
  // MOD1 is absent, so reading ends after MOD0 and MOD2 is not taken. The slot number 7 is kept as
  // stored, not worked out from the index 0.
  ASSERT_EQ(LoadInto(d, head + "<MOD0 mod_name=\"CPU\" slot_num=\"7\"/><MOD2 mod_name=\"LOST\"/>" + tail, 0x10), 0);
  EXPECT_EQ(d->Data.Modules[0].ModuleName, "CPU");
  EXPECT_EQ(d->Data.Modules[0].SlotNumber, 7);
  // The load reset the slots first, so the stored gap leaves slot 2 empty, not "LOST".
  EXPECT_EQ(d->Data.Modules[2].ModuleName, "");

  std::string many;
  // Thirty elements meet 24 slots: M0 to M23 are stored, and the 6 left over are counted in a
  // single log line.
  for (int i = 0; i < 30; ++i) many += "<MOD" + std::to_string(i) + " mod_name=\"M" + std::to_string(i) + "\"/>";
  services.Log.clear();
  ASSERT_EQ(LoadInto(d, head + many + tail, 0x10), 0);
  EXPECT_EQ(d->Data.Modules[23].ModuleName, "M23");
  EXPECT_EQ(d->GetModuleCount(), 24);
  ASSERT_EQ(services.Log.size(), 1u);
  EXPECT_TRUE(Has(services.Log[0], "6 module element(s)"));
}

TEST_F(HardwareTest, CurrentDeviceRowAndLibrariesCache) {
  TIECResource* resource = NewProjectWithCurrentResource();
  THardware* hardware = THardware::GetCurrent();
  ASSERT_NE(hardware, nullptr);
  EXPECT_EQ(hardware->Parent, resource);
  TCustomXItem* first = hardware->GetChild(0);
  TCustomXItem* second = hardware->CreateChild("DEV2", kHardwareDeviceType, 0);
  ASSERT_NE(second, nullptr);
  // Two devices exist but none is selected, and the lookup does not fall back on the first one.
  EXPECT_EQ(THardwareDevice::GetCurrent(), nullptr);
  hardware->CurrentDevice = 999999;  // names no item: reset when the rows are built
  hardware->BeginPropertyTable();
  hardware->BuildPropertyRows(nullptr);
  EXPECT_EQ(hardware->CurrentDevice, 0);
  // "None" comes first and the devices follow in child order, so two devices give three entries
  // and DEV2 sits at index 2.
  ASSERT_EQ(hardware->DeviceNames->Count(), 3);
  EXPECT_EQ(hardware->DeviceNames->Strings(0), "None");
  EXPECT_EQ(hardware->DeviceNames->Strings(1), first->Name);
  EXPECT_EQ(hardware->DeviceNames->Strings(2), "DEV2");
  EXPECT_EQ(NameListId(*hardware->DeviceNames, 2), second->Id);
  hardware->CurrentDevice = second->Id;
  DWORD response = 0;
  hardware->UpdatePropertyStates(hwcCurrentDevice, response, nullptr);
  // This is the total so far: resetting the unknown id while the rows were built counted no
  // discard of its own.
  EXPECT_EQ(services.Discards, 1);
  EXPECT_EQ(THardwareDevice::GetCurrent(), second);
  EXPECT_EQ(Saved(hardware, 0x20).find("cur_device"), std::string::npos);
}

TEST_F(HardwareTest, FirmwareSelection) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test runs at the same time out of each other's folder.
  const fs::path data = fs::temp_directory_path() / ("orv_fw_" + std::to_string(::getpid()));
  fs::create_directories(data / "firmwares");
  ASSERT_EQ(GetAppPaths()->SetAppDataFolder(FromOsPath(data.string() + "/")), 0);
  THardwareDevice* d = Device("", "");
  DWORD response = 0;
  SetAppItemServices(nullptr);  // reports reach the support object's route
  std::vector<AnsiString> lines;
  SetInfoReportHook([&](int, const AnsiString& text, bool, bool) { lines.push_back(text); });
  std::vector<AnsiString> folders;
  AnsiString answer;
  int result = 35085;
  // The answer and the result are captured by reference, so each activation gets what the test set
  // last. The file is written even when the result is an error.
  SetSelectFirmwareHook([&](const AnsiString& family, const AnsiString&, const AnsiString& folder, AnsiString& file) {
    EXPECT_EQ(family, "F1");
    folders.push_back(folder);
    file = answer;
    return result;
  });
  // With an empty family the activation ends in message 35286 before the hook is asked.
  d->PropertyActivated(hdcSelectFirmware, response, nullptr);
  EXPECT_TRUE(folders.empty());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], GetMessageText(35286));

  d->Data.DeviceFamily = "F1";
  d->Data.FirmwareFile = "old.dff";
  lines.clear();
  d->PropertyActivated(hdcSelectFirmware, response, nullptr);
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0], FromOsPath(data.string() + "/") + "firmwares\\F1\\");
  // The hook handed back an empty file name together with error 35085, yet the old name stays: an
  // answer counts only with result 0.
  EXPECT_EQ(d->Data.FirmwareFile, "old.dff");
  EXPECT_EQ(response, 0u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], GetMessageText(35085));

  answer = "/fw/F1/app.dff";
  result = 0;
  d->PropertyActivated(hdcSelectFirmware, response, nullptr);
  EXPECT_EQ(d->Data.FirmwareFile, "/fw/F1/app.dff");
  EXPECT_EQ(response, 1u);
  EXPECT_TRUE(d->IsModified());

  // Without the firmware folder its error is reported and nothing is asked.
  fs::remove_all(data);
  ReleaseAppPaths();
  lines.clear();
  EXPECT_NE(d->SelectFirmware(), 0);
  // Still the two calls made above, so the hook was not reached this time.
  EXPECT_EQ(folders.size(), 2u);
  EXPECT_EQ(lines.size(), 1u);
  SetSelectFirmwareHook(nullptr);
  SetInfoReportHook(nullptr);
}

TEST_F(HardwareTest, ValidationReportsMissingDeviceFamilyAndModelAsCompileRecords) {
  NewProjectWithCurrentResource();
  THardware* hardware = THardware::GetCurrent();
  auto* device = dynamic_cast<THardwareDevice*>(hardware->GetChild(0));
  ASSERT_NE(device, nullptr);
  // The new project's task and program instance check themselves too.
  project->FindDescendantOfType(11800)->DeleteAllChildren();
  SetAppItemServices(nullptr);  // the default hands compile messages to the list
  // Dropping the list first makes the count below cover this walk alone.
  TErrorMsgsMan::FreeInstance();
  project->PropagatePath("");
  TErrorMsgsMan* list = TErrorMsgsMan::Instance();
  ASSERT_EQ(list->Messages->Count(), 3);
  const AnsiString sep = "@!";
  const AnsiString id = [](TCustomXItem* i) { return std::to_string(static_cast<std::uint32_t>(i->Id)); }(device);
  // A record joins its fields with "@!" and also ends with it. Between the "0" and the code 38055
  // lie two empty fields, hence three separators in a row. The id is written as an unsigned
  // number.
  EXPECT_EQ(list->Messages->Strings(0), id + sep + device->Name + sep + "DEV" + sep + "0" + sep + sep + sep + "38055" + sep);
  // The separators on both sides make this match a whole field, not digits inside a longer number.
  EXPECT_TRUE(Has(list->Messages->Strings(1), "@!38056@!"));
  EXPECT_TRUE(Has(list->Messages->Strings(2), "@!35285@!"));
  EXPECT_TRUE(Has(list->Messages->Strings(2), hardware->Name));
  EXPECT_EQ(list->GetErrorCount(), 3);

  // With a current device of family and model nothing is reported.
  TErrorMsgsMan::FreeInstance();
  hardware->CurrentDevice = device->Id;
  device->Data.DeviceFamily = "F1";
  device->Data.DeviceModel = "M1";
  project->PropagatePath("");
  EXPECT_EQ(TErrorMsgsMan::Instance()->Messages->Count(), 0);
  // The list is a single shared instance, so it is freed here to leave no state for later tests.
  TErrorMsgsMan::FreeInstance();
}

}  // namespace
