/*
 * Fills a 256-byte application image header from a project, a device and the data of a run, and
 * checks the result field by field and byte by byte. The fixture builds the project from its
 * template and loads two small XML libraries, which give the device model and the modules their
 * numbers. A test then changes the project or the module slots, calls Init and looks at the return
 * code as well as at what the header holds after a refusal. The checksum is tested last, since it
 * must be computed after every other field is set.
 */
#include "compiler/target/TargetTestSupport.h"

#include "code_items/Hardware.h"
#include "code_items/HardwareDevice.h"
#include "code_items/IECConfiguration.h"
#include "code_items/IECResource.h"
#include "compiler/target/BuildSources.h"
#include "core/AppSupport.h"
#include "devices/DeviceRunInfo.h"
#include "core/MessageTexts.h"
#include "formats/AppImageHeader.h"
#include "sys/Encoding.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace targettest;

namespace {

// The slot count 65540 is 0x10004, wider than the 16 bits the header keeps, so the expected
// deviceSlots is 4.
const char* const kHeaderTestLibrary =
    "<TSoftwareSpec name='S' type='50000' id='0'><TDevicesFamilies name='F' type='50100' id='0'>"
    "<TDevicesFamily name='A' type='50200' id='0' family_name='FAM' family_id='3'>"
    "<TDeviceModel name='M' type='50300' id='0' model_name='M1' model_id='2' device_slots='65540'/>"
    "</TDevicesFamily></TDevicesFamilies></TSoftwareSpec>";
// CPU and DIO both belong to FAM, but DIO is linked through index 2 with indexes 0 and 1 absent,
// so a lookup that stops at the first gap would lose it. ALIEN is linked only to OTHER and serves
// as the module the family does not have. The number 4660 is 0x1234, of which the image entry
// takes the low byte 0x34.
const char* const kHeaderTestModules =
    "<THardwareSpec name='H' type='51000' id='0'><TDevicesModules name='DM' type='51100' id='0'>"
    "<TDeviceModule name='C' type='51200' id='0' module_name='CPU' mid='17' linked_families_0='FAM'/>"
    "<TDeviceModule name='D' type='51200' id='0' module_name='DIO' mid='4660' linked_families_2='FAM'/>"
    "<TDeviceModule name='O' type='51200' id='0' module_name='ALIEN' mid='9' linked_families_0='OTHER'/>"
    "</TDevicesModules></THardwareSpec>";

// Holds the arguments InitImageHeader needs, so that a test changes only the part it is about. The
// configuration, resource and device pointers refer to objects of the project model and are looked
// up again for each test.
class AppImageHeaderTest : public TargetModelTest {
 protected:
  TCustomXItem* configuration = nullptr;
  TIECResource* resource = nullptr;
  THardwareDevice* device = nullptr;
  DeviceRunData run;
  AppImageHeader header{};

  void SetUp() override {
    TargetModelTest::SetUp();
    TCustomXItem* project = NewRoot(10000, "P");
    resource = dynamic_cast<TIECResource*>(project->FindDescendantOfType(10600));
    ASSERT_NE(resource, nullptr);
    // The configuration is asked for only after the current resource has been set.
    GetAppSupport()->SetCurrentResource(resource->Name);
    configuration = GetAppSupport()->GetConfiguration();
    THardware* hardware = THardware::GetCurrent();
    // Without a hardware device in the template there is nothing to fill the device fields from,
    // so the tests are skipped and do not fail.
    if (!hardware || hardware->GetChildCount() == 0) GTEST_SKIP() << "the project template has no hardware device";
    hardware->CurrentDevice = hardware->GetChild(0)->Id;
    device = THardwareDevice::GetCurrent();
    ASSERT_NE(device, nullptr);
    ASSERT_NE(LoadXmlTree(kHeaderTestLibrary), nullptr);
    ASSERT_NE(LoadXmlTree(kHeaderTestModules), nullptr);
    device->Data.DeviceFamily = "FAM";
    device->Data.DeviceModel = "M1";
    // Slots the template may have filled are emptied, so a test sees only the modules it puts in
    // itself.
    for (TModuleSlot& slot : device->Data.Modules) slot = TModuleSlot{};
    run.deviceId = 0x0302;
    run.firmwareId = 2081;
    // The firmware version and the vendor number are deliberately wider than 16 bits: 0x10203 must
    // arrive as 0x0203 and 0x10009 as 9.
    run.firmwareVersion = 0x10203;
    run.vendorId = 0x10009;
    // Whatever the caller's header held is overwritten.
    std::memset(header.Bytes(), 0xAA, sizeof header);
  }
  // The parameters follow the order of the bytes in the image entry, slot number before channel,
  // whereas TModuleSlot takes the channel first. Swapping them here would swap the second and
  // third byte of every expected entry.
  void Slot(int index, const char* module, int slotNumber = 0, int channel = 0, int address = 0) {
    device->Data.Modules[static_cast<std::size_t>(index)] = TModuleSlot{module, channel, slotNumber, address};
  }
  int Init() { return InitImageHeader(header, run, configuration, resource, device); }
  // The range is half open: the byte at `to` is not looked at, so 256 as the end covers the whole
  // header.
  static bool ZeroFrom(const AppImageHeader& h, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (h.Bytes()[i] != 0) return false;
    return true;
  }
};

TEST_F(AppImageHeaderTest, IdentityDeviceAndModulesFillTheirBytes) {
  // A negative pin is stored as its 32-bit two's complement, so -2 is read back as 0xFFFFFFFE.
  dynamic_cast<TCustomIECConfiguration*>(configuration)->Data.ProjectPin = -2;
  resource->Data.ProgramName = "A234567890123456789012345678901";  // the most it holds
  resource->Data.DevicePassword = "PASSWORD12345";                   // exactly 13
  resource->Data.ProgramVersion = 0x12345;
  // Each number exceeds one byte, and the entry keeps the low byte: 0x101, 0x102 and 0x1FF become
  // 0x01, 0x02 and 0xFF.
  Slot(0, "CPU", 0x101, 0x102, 0x1FF);
  // Slot 1 stays empty on purpose. The REM_ prefix is not part of the library name: the module is
  // found as DIO.
  Slot(2, "REM_DIO", 2, 1, 7);
  ASSERT_EQ(Init(), 0);

  EXPECT_EQ(header.appName.View(), "A234567890123456789012345678901");
  // The name starts at byte 8 and its 31 characters end at byte 38, so byte 39 is the terminating
  // zero. The password fills bytes 40 to 52 in the same way and ends at 53.
  EXPECT_EQ(header.Bytes()[39], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.Bytes()) + 40, 13), "PASSWORD12345");
  EXPECT_EQ(header.Bytes()[53], 0);
  EXPECT_EQ(header.headerVersion, 2);
  EXPECT_EQ(header.appVersion.get(), 0x2345);
  EXPECT_EQ(header.programId.get(), 0xFFFFFFFEu);
  EXPECT_EQ(header.deviceId.get(), 0x0302);
  EXPECT_EQ(header.firmwareId.get(), 2081);
  EXPECT_EQ(header.firmwareVersion.get(), 0x0203);
  EXPECT_EQ(header.vendorId.get(), 9);
  EXPECT_EQ(header.deviceSlots.get(), 4);
  // The count reaches up to the last used slot and includes empty ones before it: slots 0 and 2
  // give 3. The empty slot 1 is written as 0xFF followed by three zeros.
  EXPECT_EQ(header.moduleCount.get(), 3);
  const std::uint8_t expectedModules[12] = {17, 0x01, 0x02, 0xFF, 0xFF, 0, 0, 0, 0x34, 2, 1, 7};
  EXPECT_EQ(std::memcmp(header.modules, expectedModules, sizeof expectedModules), 0);
  // The link's fields, the checksum and every unassigned byte stay zero.
  EXPECT_TRUE(ZeroFrom(header, 0, 4));
  EXPECT_TRUE(ZeroFrom(header, 5, 8));
  EXPECT_TRUE(ZeroFrom(header, 64, 68));
  EXPECT_TRUE(ZeroFrom(header, 76, 152));
  // The module entries begin at byte 156 with four bytes each, so three of them end at 168.
  EXPECT_TRUE(ZeroFrom(header, 156 + 12, 256));
}

TEST_F(AppImageHeaderTest, MissingProjectPartsAndUnknownModulesAreRefused) {
  // The header is cleared even when the call is refused for lack of a configuration: the 0xAA fill
  // from SetUp is gone afterwards.
  EXPECT_EQ(InitImageHeader(header, run, nullptr, resource, device), 35177);
  EXPECT_TRUE(ZeroFrom(header, 0, 256));
  EXPECT_EQ(InitImageHeader(header, run, configuration, resource, nullptr), 35178);
  EXPECT_EQ(InitImageHeader(header, run, configuration, nullptr, device), 35178);
  // The version is still 0 after these refusals, which shows they come before any identity field
  // is written; the module refusals further down leave it at 2.
  EXPECT_EQ(header.headerVersion, 0);
  device->Data.DeviceModel = "M9";
  EXPECT_EQ(Init(), 35179);
  EXPECT_EQ(header.headerVersion, 0);
  device->Data.DeviceModel = "M1";

  // All slots empty: no module, no complaint.
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(header.moduleCount.get(), 0);
  EXPECT_TRUE(ZeroFrom(header, 156, 252));

  // A used slot after an empty slot 0: no processor module.
  Slot(1, "DIO");
  EXPECT_EQ(Init(), 35161);
  EXPECT_EQ(header.headerVersion, 2);

  // A module the family does not list ends the entries there.
  Slot(0, "CPU", 1, 2, 3);
  Slot(1, "ALIEN");
  Slot(2, "DIO");
  EXPECT_EQ(Init(), 35160);
  EXPECT_EQ(header.headerVersion, 2);
  // The count is settled before the entries are written, so it stays 3 although the entries stop
  // at slot 1. DIO in slot 2 is not written either, hence the zeros from byte 160 on.
  EXPECT_EQ(header.moduleCount.get(), 3);
  const std::uint8_t first[4] = {17, 1, 2, 3};
  EXPECT_EQ(std::memcmp(&header.modules[0], first, 4), 0);
  EXPECT_TRUE(ZeroFrom(header, 160, 252));
}

// The device reads the name and the password as they stand: one character
// past either field, or a letter outside Windows-1252, is refused naming the
// resource and the field, never cut into the image.
TEST_F(AppImageHeaderTest, ANameOrPasswordTheDeviceCannotHoldIsRefusedNotCut) {
  Slot(0, "CPU");
  AnsiString cyrillic;
  // The two bytes are the UTF-8 form of a single Cyrillic letter, which has no place in
  // Windows-1252.
  AppendUtf8KeepingCharacters(cyrillic, "\xD0\x96", 2);
  struct Case {
    AnsiString name, password;
    const char* field;
  } cases[] = {
      {AnsiString(32, 'n'), "", "Program name"},
      {"app1", AnsiString(14, 'p'), "Device password"},
      {"app1", "pass" + cyrillic, "Device password"},
  };
  // The field names are compared in the wording of language 1, so that language is chosen for the
  // loop and 0 is set again after it.
  SetMessageLanguage(1);
  for (const Case& c : cases) {
    resource->Data.ProgramName = c.name;
    resource->Data.DevicePassword = c.password;
    ASSERT_EQ(Init(), kRefusalAsParameter) << c.field;
    // The return code is the same for each of these refusals; which resource and field are meant
    // is found only in the text fetched through it after the call.
    const AnsiString said = GetMessageText(kRefusalAsParameter);
    EXPECT_NE(said.find(c.field), AnsiString::npos) << said;
    EXPECT_NE(said.find(resource->Name), AnsiString::npos) << said;
  }
  SetMessageLanguage(0);
}

TEST_F(AppImageHeaderTest, ChecksumMakesTheBytesSumToFFFF) {
  resource->Data.ProgramName = "app1";
  Slot(0, "CPU");
  ASSERT_EQ(Init(), 0);
  // A field changed after Init makes the checksum stale, so UpdateChecksum has to follow the last
  // change.
  header.programCrc = 0xBEEF;
  header.UpdateChecksum();
  // The stored checksum enters as one 16-bit number and the bytes from offset 2 on are added
  // singly, because the first two bytes are the checksum itself. For a byte sum of 0x1234 it would
  // have to be 0xEDCB.
  std::uint32_t sum = header.headerChecksum.get();
  for (std::size_t i = 2; i < 256; ++i) sum += header.Bytes()[i];
  EXPECT_EQ(sum & 0xFFFF, 0xFFFFu);
  EXPECT_TRUE(header.ChecksumValid());
  // Flipping the lowest bit of the last byte changes the sum by one, which also shows that the
  // check reaches the end of the header.
  header.Bytes()[255] ^= 1;
  EXPECT_FALSE(header.ChecksumValid());
}

}  // namespace
