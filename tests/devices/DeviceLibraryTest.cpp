// The device library: its items as the family files store them, the queries
// over the loaded trees, the firmware id, the start-up check and the files a
// fresh machine is seeded with.
#include "DevicesTestSupport.h"
#include "FileTestSupport.h"

#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/ContentDigest.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryFiles.h"
#include "devices/DeviceLibraryItems.h"
#include "items/ItemToXml.h"
#include "items/LoadedItems.h"
#include "items/XmlWrapper.h"
#include "model/DeviceLibraryHooks.h"
#include "model/DeviceLibraryLookup.h"
#include "project/AppProfile.h"
#include "items/ItemHooks.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"
#include "support/Facilities.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libxml/parser.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace {

namespace fs = std::filesystem;

// The folder is a compile-time definition, so the tests read the device files from a place fixed
// when they are built.
const fs::path kShippedDir = fs::path(ORV_DEVICE_FILES_DIR);

// Base of the library tests. LoadTree registers a small tree written in the test, LoadShipped the
// real files; the free query functions then search whatever is registered, so a test that loads
// nothing sees the behaviour without a library.
class DeviceLibraryTest : public devtest::DevicesTest {
 protected:
  void TearDown() override {
    // The mode lives in an object shared by the whole process. A test that leaves it at 1 would
    // change which families later tests see in production.
    GetAppSupport()->Mode = -1;
    devtest::DevicesTest::TearDown();
  }

  // Creates the item tree of `xml` and adds it to the loaded items.
  TCustomXItem* LoadTree(const std::string& xml, int mask = -1) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", 0);
    EXPECT_NE(doc, nullptr) << xml;
    if (!doc) return nullptr;
    // Starting from -1 makes the later check for 0 prove that the call reported success itself.
    int messageId = -1;
    TCustomXItem* item = CreateItemFromXml(xmlDocGetRootElement(doc), mask, messageId, 0);
    // The document goes away before the item is used, so the items must hold their own copies of
    // what they read.
    xmlFreeDoc(doc);
    EXPECT_EQ(messageId, 0);
    // Registering the id is what makes the tree visible to the queries. An item that was created
    // but not added would be found by none of them.
    if (item) LoadedItems().Add(item->Id);
    return item;
  }

  void LoadShipped() {
    // An ASSERT in a helper ends the helper alone, not the test that called it; such a test goes
    // on with an incomplete library and fails again further down.
    for (const char* file : {"Orvanta.fil", "Orvanta.wul"})
      ASSERT_EQ(GetProjectFileManager()->AddItemFile(FromOsPath((kShippedDir / file).string()), false, -1), 0) << file;
  }

  // Copies the list into a vector in its own order, so one comparison covers count, order and
  // content, and a failure prints both lists.
  static std::vector<AnsiString> Lines(const TStringList& list) {
    std::vector<AnsiString> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
    return out;
  }
};

// 6.401's table: generation AB = 2, class CDE = 5, core 3 with sid s1, suffix x.
const char* kFirmwareLibrary =
    "<TSoftwareSpec name='S' type='50000' id='0'>"
    "<TDevicesFamilies name='F' type='50100' id='0'><PrivateData>"
    "<CORE_MODEL_0 core_name='C3' core_sid='s1' core_sufix='x' firmware_name='FW' core_id='3'/>"
    "<CORE_MODEL_1 core_name='C3b' core_sid='s1' core_sufix='x' firmware_name='FW2' core_id='4'/>"
    "<CORE_MODEL_2 core_name='C40' core_sid='s9' core_sufix='z' core_id='40'/>"
    "</PrivateData></TDevicesFamilies>"
    "<TDeviceFirmwaresSpec name='FS' type='50900' id='0'><PrivateData>"
    "<FIRM_GEN_0 gen_id='2' gen_name='AB'/><FIRM_GEN_1 gen_id='9' gen_name='AB'/><FIRM_GEN_2 gen_id='33' gen_name='XY'/>"
    "<FCLASS_0 fclass_id='5' fclass_name='CDE'/><FCLASS_1 fclass_id='64' fclass_name='BIG'/>"
    "</PrivateData></TDeviceFirmwaresSpec></TSoftwareSpec>";

// A firmware id packs three numbers: the generation from bit 11 up, the class in bits 5 to 10 and
// the core in bits 0 to 4. The id used throughout is 2 * 2048 + 5 * 32 + 3 = 4259.
TEST_F(DeviceLibraryTest, FirmwareIdTextAndBack) {
  // Without a library every part is unknown and every text of three items is 0.
  EXPECT_EQ(LibraryFirmwareIdToName(4259, "_"), "??_?_?");
  // Three items are enough for the text to be accepted; with no table to match, each part counts
  // as 0.
  EXPECT_EQ(FirmwareNameToId("ABCDE_s1_x", "_"), 0);

  LoadTree(kFirmwareLibrary);
  // Generation and class names are joined without a separator; it stands just before the core's
  // sid and before its suffix, which is why an empty one gives ABCDEs1x.
  EXPECT_EQ(LibraryFirmwareIdToName(4259, "_"), "ABCDE_s1_x");
  EXPECT_EQ(LibraryFirmwareIdToName(4259, "."), "ABCDE.s1.x");
  EXPECT_EQ(LibraryFirmwareIdToName(4259, ""), "ABCDEs1x");
  // Generation 7 is not in the table, so a question mark takes its place while the known parts
  // keep their names.
  EXPECT_EQ(LibraryFirmwareIdToName(7 << 11 | 5 << 5 | 3, "_"), "?CDE_s1_x");

  struct Case {
    const char* text;
    const char* separator;
    int rc;
    int id;
  };
  // The text is cut at the separator and at blanks. The first two characters of the first item
  // name the generation, the rest the class, and items after the third are ignored. A part that
  // matches nothing is no failure: it counts as 0, so ABCDE__x gives 4096 + 160 = 4256 without a
  // core. Refused with -1 are fewer than three items, an empty separator and a quote left open.
  // With the separator "__" the core is not found either.
  const Case cases[] = {
      {"ABCDE_s1_x", "_", 0, 4259},      {"  ABCDE s1 x ", "_", 0, 4259},   {"ABCDE_s1_x_y", "_", 0, 4259},
      {"ABCDE__x", "_", 0, 4256},        {"ABCDE.s1.x", ".", 0, 4259},      {"AB\"CDE\"_s1_x", "_", 0, 4096 + 3},
      {"ABCDEFGHIJKLM_s1_x", "_", 0, 4099},  // an 11-character class matches none
      {"ABCDE_s1", "_", -1, 0},          {"", "_", -1, 0},                  {"   ", "_", -1, 0},
      {"ABCDE_s1_x", "", -1, 0},         {"\"ABCDE_s1_x", "_", -1, 0},
      {"ABCDE\xFFs1\xFFx", "\xFF", 0, 4259},  {"ABCDE__s1__x", "__", 0, 4256},
  };
  for (const Case& c : cases) {
    // The value 77 can come from no row, so a refused text must have set the id to 0 rather than
    // left it alone.
    std::uint16_t id = 77;
    EXPECT_EQ(TryFirmwareNameToId(c.text, c.separator, id), c.rc) << c.text;
    EXPECT_EQ(id, c.id) << c.text;
  }
  // Duplicates: the first entry by name and by id; ids beyond the field keep their low bits.
  EXPECT_EQ(GetFirmwareGenerationId("AB"), 2);
  // Generation 33 keeps its low five bits, 1, class 64 its low six bits, 0, and core 40 its low
  // five bits, 8: 1 * 2048 + 0 + 8 = 2056.
  EXPECT_EQ(ComposeFirmwareId("XY", "BIG", "s9", "z"), 2056);
  EXPECT_EQ(ComposeFirmwareId("AB", "CDE", "s1", "x"), 4259);  // the second core of the same sid never wins
  // This lookup compares the full id of the table entry. So 33 is found, while 1, the value that
  // 33 shrinks to inside a firmware id, is not.
  EXPECT_EQ(GetGenNameById(33), "XY");
  EXPECT_EQ(GetGenNameById(1), "?");
  // 64 KiB of text, NUL inside, blanks only: answers, never raises.
  std::uint16_t id = 0;
  // One unbroken run of letters is a single item, whatever its length.
  EXPECT_EQ(TryFirmwareNameToId(std::string(65536, 'A'), "_", id), -1);
  // The explicit length of 8 keeps the NUL and what follows it in the string; without it the text
  // would end after AB.
  EXPECT_EQ(TryFirmwareNameToId(std::string("AB\0_s1_x", 8), "_", id), -1);
}

TEST_F(DeviceLibraryTest, FirmwareIdThroughTheRegisteredLookup) {
  LoadTree(kFirmwareLibrary);
  AnsiString text;
  // The library is loaded here but not registered as the lookup, so the parts come out as bare
  // numbers. Loading and registering are two separate steps.
  FirmwareIdToName(4259, "_", text);
  EXPECT_EQ(text, "2_5_3");  // the stand-in until the library registers
  InstallDeviceLibraryLookup();
  FirmwareIdToName(4259, "_", text);
  EXPECT_EQ(text, "ABCDE_s1_x");
  // With all 16 bits set, the generation is 31, the class 63 and the core 31. None of them is in
  // the table.
  FirmwareIdToName(65535, ".", text);
  EXPECT_EQ(text, "??.?.?");
}

// The tree holds the awkward cases on purpose: two families sharing id 10, a model id of 300 that
// does not fit in the low byte of a device id, and two families of the same name that differ in
// prod_state.
const char* kFamilies =
    "<TSoftwareSpec name='S' type='50000' id='0'>"
    "<TDevicesFamilies name='F' type='50100' id='0'>"
    "<TDevicesFamily name='A' type='50200' id='0' family_name='ACME' family_id='10' prod_state='PROD' dev_type='PLC'>"
    "<TDeviceModel name='M5' type='50300' id='0' model_name='M5' model_id='5'/>"
    "<TDeviceModel name='M300' type='50300' id='0' model_name='BIG' model_id='300'/>"
    "</TDevicesFamily>"
    "<TDevicesFamily name='A2' type='50200' id='0' family_name='SECOND' family_id='10'>"
    "<TDeviceModel name='M6' type='50300' id='0' model_name='M6' model_id='6'/></TDevicesFamily>"
    "<TDevicesFamily name='R' type='50200' id='0' family_name='ORVSIM' family_id='32' prod_state='PROD' dev_type='PLC'/>"
    "<TDevicesFamily name='R2' type='50200' id='0' family_name='ORVSIM' family_id='33' prod_state='DEV' dev_type='PLC'/>"
    "</TDevicesFamilies></TSoftwareSpec>";

// A device id holds the family in its high byte and the model in its low byte: 0x0A05 is model 5
// of family 10.
TEST_F(DeviceLibraryTest, DeviceIdsNameFamiliesAndModels) {
  AnsiString family = "keep", model = "keep";
  // Without a library both functions return 35109, but they treat the caller's texts differently:
  // the family lookup leaves its text alone, while the one for both names empties it.
  EXPECT_EQ(LibraryFamilyNameById(0x0A05, family), 35109);
  EXPECT_EQ(family, "keep");
  EXPECT_EQ(LibraryDeviceNames(0x0A05, family, model), 35109);
  EXPECT_EQ(family, "");

  LoadTree(kFamilies);
  EXPECT_EQ(LibraryDeviceNames(0x0A05, family, model), 0);
  EXPECT_EQ(family, "ACME");
  EXPECT_EQ(model, "M5");
  // The second family of id 10 is never looked at; model 300 is never found.
  EXPECT_EQ(LibraryDeviceNames(0x0A06, family, model), 0);
  EXPECT_EQ(model, "");
  // 300 & 0xFF is 44, so the id asks for model 44. The stored id is compared whole and does not
  // match.
  EXPECT_EQ(LibraryDeviceNames(0x0A00 | (300 & 0xFF), family, model), 0);
  EXPECT_EQ(model, "");
  family = "keep";
  // Family 11 is missing from a library that is loaded, which has a code of its own, 35110, apart
  // from 35109 for no library at all.
  EXPECT_EQ(LibraryFamilyNameById(0x0B00, family), 35110);
  EXPECT_EQ(family, "keep");
  EXPECT_EQ(LibraryDeviceNames(0x0B00, family, model), 35110);
  // By name the model with id 300 is within reach; the byte limit applies to device ids alone.
  EXPECT_EQ(FindDeviceModel("ACME", "BIG")->Data.model_id, 300u);
  // Family names are compared with their case.
  EXPECT_EQ(FindDevicesFamily("acme"), nullptr);
}

TEST_F(DeviceLibraryTest, ProductionFamiliesAreTheReleaseFamilyByMode) {
  LoadTree(kFamilies);
  // In mode -1 the family in state DEV is left out; in modes 0 and 1 it is listed too, and its
  // equal name is not merged with the first. ACME is missing from the result in each mode although
  // its state is PROD.
  for (int mode : {-1, 0, 1}) {
    GetAppSupport()->Mode = mode;
    TStringList list;
    // The entry added first shows that the function appends to the list and does not clear it.
    list.Add("kept");
    GetProductionFamilyNames(&list);
    const std::vector<AnsiString> expected =
        mode == -1 ? std::vector<AnsiString>{"kept", "ORVSIM"} : std::vector<AnsiString>{"kept", "ORVSIM", "ORVSIM"};
    EXPECT_EQ(Lines(list), expected) << mode;
  }
}

// Classes A, B, C of 6.505's layout example, with modules for the queries.
const char* kHardware =
    "<THardwareSpec name='H' type='51000' id='0'>"
    "<TDevicesModules name='DM' type='51100' id='0'>"
    "<TDeviceModule name='X1' type='51200' id='0' module_name='X' mid='7' linked_families_0='OTHER'/>"
    "<TDeviceModule name='X2' type='51200' id='0' module_name='Y' mid='7' linked_families_1='ORVSIM' linked_families_4='ACME'>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='TA'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='TA'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='TA'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='TB'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='TB'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='TC'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='NONE'/>"
    "</TDeviceModule></TDevicesModules>"
    "<TChannelClasses name='CC' type='51400' id='0'>"
    "<TChannelClass name='A' type='51500' id='0' dir='1' io_dim='1' io_base='1'/>"
    "<TChannelClass name='Z' type='51500' id='0' dir='1' io_dim='9' io_base='0'/>"
    "<TChannelClass name='B' type='51500' id='0' dir='0' io_dim='2' io_base='2'/>"
    "<TChannelClass name='C' type='51500' id='0' dir='2' io_dim='1' io_base='1'/>"
    "</TChannelClasses>"
    "<TChannelTypes name='CT' type='52000' id='0'>"
    "<TChannelType name='TA' type='52100' id='0' class_channel='A'/>"
    "<TChannelType name='TB' type='52100' id='0' class_channel='B'/>"
    "<TChannelType name='TC' type='52100' id='0' class_channel='C'/>"
    "</TChannelTypes></THardwareSpec>";

TEST_F(DeviceLibraryTest, ModuleLayoutAndLookups) {
  // Without a hardware root every container is null and nothing dereferences one.
  EXPECT_EQ(GetDevicesModules(), nullptr);
  // Code that runs before a library is loaded relies on these null answers instead of checking for
  // the root itself.
  EXPECT_EQ(GetChannelTypes(), nullptr);
  EXPECT_EQ(FindChannelClass("A"), nullptr);
  EXPECT_EQ(FindModuleSpecById("ACME", 7), nullptr);

  LoadTree(kHardware);
  // The leading REM_ is dropped before the search, so the remote name leads to the same module as
  // the plain one.
  TDeviceModule* y = FindModuleSpec("REM_Y");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(FindModuleSpecById("ACME", 7), y);  // the unlinked first module is passed over
  // Module X exists, but its one linked family is OTHER. For ACME that is the same as no module at
  // all.
  EXPECT_EQ(FindFamilyModule("ACME", "X"), nullptr);
  EXPECT_EQ(GetDevicesModules()->FindModuleId("Y"), 7);
  // An unknown name gives 0, so 0 cannot serve as the id of a real module.
  EXPECT_EQ(GetDevicesModules()->FindModuleId("nope"), 0);
  // Despite the method's name the argument is a class, not a channel type: the three TA channels
  // count because their type belongs to class A.
  EXPECT_EQ(y->CountChannelsOfType("A"), 3);
  EXPECT_EQ(y->CountChannelsOfType(""), 1);  // the channel of an unknown type
  EXPECT_EQ(y->CalcIoOffset("A"), 0);
  // Classes are laid out in the order of the class list. The three channels of A take one byte
  // each, so B begins at 3.
  EXPECT_EQ(y->CalcIoOffset("B"), 3);
  EXPECT_EQ(y->CalcIoOffset("C"), 8);
  // Z is a known class but no channel of the module uses it. That gives -1 rather than the offset
  // it would have had.
  EXPECT_EQ(y->CalcIoOffset("Z"), -1);
  // Type names are compared with their case too, and an unknown type has an empty class. This is
  // how the channel of type NONE comes to be counted under the empty name above.
  EXPECT_EQ(GetChannelTypes()->GetClassOfType("ta"), "");

  InstallDeviceLibraryLookup();
  TFamilyModuleSpec spec;
  ASSERT_TRUE(FindFamilyModuleById("ACME", 7, spec));
  EXPECT_EQ(spec.ModuleName, "Y");
  // The specification lists one entry per channel, repeated types and the unresolved one included:
  // 3 + 2 + 1 + 1 = 7.
  EXPECT_EQ(spec.ChannelTypes.size(), 7u);
}

TEST_F(DeviceLibraryTest, PinoutPicture) {
  // The channels alternate between inputs and outputs, so the picture has to sort them into its
  // two columns. Class TC_DI has dir 1 and TC_DO leaves dir at its default; the type GONE is in no
  // table.
  LoadTree(
      "<THardwareSpec name='H' type='51000' id='0'>"
      "<TDevicesModules name='DM' type='51100' id='0'>"
      "<TDeviceModule name='E' type='51200' id='0' module_name='EXAMPLE'>"
      "<TDeviceChannel name='a' type='51300' id='0' channel_type='IN' chan_id='I0' c_pin='1'/>"
      "<TDeviceChannel name='b' type='51300' id='0' channel_type='OUT' chan_id='Q0' c_pin='11'/>"
      "<TDeviceChannel name='c' type='51300' id='0' channel_type='IN' chan_id='I1' c_pin='2'/>"
      "<TDeviceChannel name='d' type='51300' id='0' channel_type='OUT' chan_id='Q1' c_pin='12'/>"
      "<TDeviceChannel name='e' type='51300' id='0' channel_type='OUT' chan_id='Q2' c_pin='13'/>"
      "<TDeviceChannel name='f' type='51300' id='0' channel_type='AIN' chan_id='A0' c_pin='4'/>"
      "<TDeviceChannel name='g' type='51300' id='0' channel_type='GONE' chan_id='G0' c_pin='9'/>"
      "</TDeviceModule></TDevicesModules>"
      "<TChannelClasses name='CC' type='51400' id='0'>"
      "<TChannelClass name='TC_DI' type='51500' id='0' dir='1'/><TChannelClass name='TC_DO' type='51500' id='0'/>"
      "</TChannelClasses><TChannelTypes name='CT' type='52000' id='0'>"
      "<TChannelType name='IN' type='52100' id='0' class_channel='TC_DI'/>"
      "<TChannelType name='AIN' type='52100' id='0' class_channel='TC_DI'/>"
      "<TChannelType name='OUT' type='52100' id='0' class_channel='TC_DO'/>"
      "</TChannelTypes></THardwareSpec>");
  // Inputs stand on the left and outputs on the right, both in channel order. A0 is not moved up
  // into the blank beside Q2, and G0 is left out because its type is unknown. Lines end in CR LF,
  // and the right column is padded, so trailing blanks count in the comparison.
  const std::string expected =
      "                               EXAMPLE\r\n"
      "                  +------------------------------+\r\n"
      "             1 ---| I0                        Q0 |--- 11          \r\n"
      "             2 ---| I1                        Q1 |--- 12          \r\n"
      "                  |                           Q2 |--- 13          \r\n"
      "             4 ---| A0                           |                \r\n"
      "                  +------------------------------+\r\n";
  EXPECT_EQ(FindModuleSpec("EXAMPLE")->GetPinoutText(2), expected);
}

// A model whose slot rules the validation and the slot list read.
std::string SlotLibrary(const std::string& rules, const std::string& secondModel = "") {
  // The model has two device slots and one virtual slot, numbered on from each other as 0, 1 and
  // 2. The rules go inside the model, behind its available modules, and the second model beside it
  // in the same family. Of the modules offered, GONE is in no hardware tree.
  return "<TSoftwareSpec name='S' type='50000' id='0'><TDevicesFamilies name='F' type='50100' id='0'>"
         "<TDevicesFamily name='R' type='50200' id='0' family_name='ORVSIM' family_id='32' prod_state='PROD' "
         "dev_type='PLC'>"
         "<TDeviceModel name='M' type='50300' id='0' model_name='M1' device_slots='2' virtual_slots='1'>"
         "<TAvailableModules name='AM' type='50401' id='0'><PrivateData>"
         "<AVAIL_MODULE_0 show_name='Y' mod_name='Y' mod_type='local'/>"
         "<AVAIL_MODULE_1 show_name='X' mod_name='X' mod_type='local'/>"
         "<AVAIL_MODULE_2 show_name='GONE' mod_name='GONE' mod_type='local'/>"
         "<AVAIL_MODULE_3 show_name='RY' mod_name='Y' mod_type='remote'/>"
         "</PrivateData></TAvailableModules>" +
         rules + "</TDeviceModel>" + secondModel + "</TDevicesFamily></TDevicesFamilies></TSoftwareSpec>";
}

TEST_F(DeviceLibraryTest, ValidationFindsTheFirstBadIncludeRule) {
  // The hardware tree is loaded once and stays for all the cases; the loop below swaps the
  // software tree alone.
  LoadTree(kHardware);
  struct Case {
    std::string rules, second;
    int rc;
    const char* parameter;
  };
  // This opens a slot element and leaves it open, so a rule text that uses it has to close it.
  const std::string slot = "<TSlotReference name='S0' type='50402' id='0' slot_number='0'>";
  // A rule fails if its module is unknown or not linked to the family. REM_Y passes because the
  // marker is dropped and Y is linked to ORVSIM. X exists but is linked to OTHER, so the second
  // case already stops there and MISSING is not reported.
  const Case cases[] = {
      {slot + "<TIncludeModule name='IncludeModule' type='50501' id='0' ModulesName='REM_Y'/></TSlotReference>", "",
       0, nullptr},
      {slot + "<TIncludeModule name='IncludeModule' type='50501' id='0' ModulesName='X'/>"
              "<TIncludeModule name='IncludeModule' type='50501' id='0' ModulesName='MISSING'/></TSlotReference>",
       "", 35117, "family: ORVSIM module: X"},
      // A renamed include rule is still a rule; an exclude rule named like one is not.
      {slot + "<TExcludeModule name='IncludeModule' type='50502' id='0' ModulesName='MISSING'/>"
              "<TIncludeModule name='Renamed' type='50501' id='0' ModulesName='MISSING'/></TSlotReference>",
       "", 35117, "family: ORVSIM module: MISSING"},
      // The second model of the same name is checked too.
      {"", "<TDeviceModel name='M' type='50300' id='0' model_name='M1'>" + slot +
               "<TIncludeModule name='IncludeModule' type='50501' id='0' ModulesName='REM_GONE'/></TSlotReference>"
               "</TDeviceModel>",
       35117, "family: ORVSIM module: REM_GONE"},
  };
  for (const Case& c : cases) {
    TCustomXItem* software = LoadTree(SlotLibrary(c.rules, c.second));
    // The message parameter is shared state. A known text in it shows that a successful check
    // leaves it alone and that a failing one puts its own in.
    SetMessageParam(0, "untouched", true);
    EXPECT_EQ(CheckDeviceLibrary(), c.rc) << c.rules << c.second;
    const AnsiString text = GetMessageText(35117);
    if (c.parameter)
      EXPECT_EQ(text, std::string("Failed products library load (") + c.parameter + ")");
    else
      EXPECT_EQ(text, "Failed products library load (untouched)");
    // Taking the tree out of the loaded items does not free it, so it is deleted by hand. Left
    // registered, it would be checked again together with the tree of the next case.
    LoadedItems().RemoveType(50000);
    delete software;
  }
  // The hardware is still loaded here, but without a software root the check reports 35119 and not
  // the code for a bad rule.
  EXPECT_EQ(CheckDeviceLibrary(), 35119);
}

TEST_F(DeviceLibraryTest, SlotModuleNamesApplyRulesInChildOrder) {
  LoadTree(kHardware);
  // Two references carry the slot number 0, and the rules of both apply. The model offers Y, X and
  // GONE locally; leaving out X and then including Y ends with a single Y.
  const std::string slot0 = "<TSlotReference name='S0' type='50402' id='0' slot_number='0'>";
  LoadTree(SlotLibrary(slot0 + "<TExcludeModule name='E' type='50502' id='0' ModulesName='X'/></TSlotReference>" +
                       slot0 + "<TIncludeModule name='I' type='50501' id='0' ModulesName='Y'/></TSlotReference>"));
  const TDeviceModel* model = FindDeviceModel("ORVSIM", "M1");
  ASSERT_NE(model, nullptr);
  TStringList slot0List, slot1List, virtualList, beyond;
  GetSlotModuleNames(model, 0, &slot0List);
  GetSlotModuleNames(model, 1, &slot1List);
  // Slot 2 comes after the two device slots, so it is the virtual one. Slot 3 lies beyond both
  // kinds and gives an empty list.
  GetSlotModuleNames(model, 2, &virtualList);
  GetSlotModuleNames(model, 3, &beyond);
  EXPECT_EQ(beyond.Count(), 0);
  EXPECT_EQ(Lines(slot0List), (std::vector<AnsiString>{"Y"}));
  EXPECT_EQ(Lines(slot1List), (std::vector<AnsiString>{"Y", "X"}));  // GONE names no module
  // The virtual slot takes the remote entry and shows it by its show_name, RY, not by the module
  // name Y behind it.
  EXPECT_EQ(Lines(virtualList), (std::vector<AnsiString>{"RY"}));
}

TEST_F(DeviceLibraryTest, DocumentationLinksAreOnlyWebAddresses) {
  for (const char* ok : {"http://example.com/doc", "https://example.com/a?b=c"}) EXPECT_TRUE(IsDocumentationLink(ok));
  for (const char* bad : {"", "file:///etc/passwd", "/usr/bin/xterm", "calc.exe", "https://", "http://a b",
                          "https://a\tb", "javascript:alert(1)", " https://example.com", "HTTPS://example.com"})
    EXPECT_FALSE(IsDocumentationLink(bad)) << bad;
}

TEST_F(DeviceLibraryTest, OnlyALeadingMarkerNamesARemoteModule) {
  // Behind the marker stand 106 letters, and the result holds 100 of them: the name is also cut to
  // that length.
  const std::string longName = "REM_" + std::string(106, 'M');
  const std::pair<AnsiString, AnsiString> rows[] = {
      {"REM_DI8", "DI8"}, {"REM_", ""}, {"rem_DI8", "rem_DI8"}, {"AB_REM_X", "AB_REM_X"},
      {"X_REM_Y", "X_REM_Y"}, {longName, std::string(100, 'M')}};
  // The marker counts at the very start and in capitals. Alone it leaves an empty name, and
  // further inside a name it is ordinary text.
  for (const auto& [name, lookup] : rows) EXPECT_EQ(StripRemPrefix(name), lookup) << name;
}

TEST_F(DeviceLibraryTest, ItemsReadAndWriteTheirRecords) {
  // A new firmware specification: 18 attributes and an empty type list.
  std::unique_ptr<TCustomXItem> fresh(CreateXItem(50910, "F", 0));
  auto* spec = dynamic_cast<TDeviceFirmwareSpec*>(fresh.get());
  ASSERT_NE(spec, nullptr);
  // Mask 0x11 writes the attributes as well as PrivateData. Nothing sets the ids to zero here, so
  // the expected text takes the item's own. Tasks and priorities start at 1, the other numbers at
  // 0.
  EXPECT_EQ(Saved(spec, 0x11),
            "<TDeviceFirmwareSpec name=\"F\" type=\"50910\" id=\"" + std::to_string(spec->Id) +
                "\" firmware_name=\"\" processor=\"\" arm=\"\" dual_prog_area=\"0\" max_array_size=\"0\" "
                "max_array_dim=\"0\" app_tasks=\"1\" task_priorities=\"1\" sector=\"0\" flash_start_addr=\"0\" "
                "flash_len=\"0\" firmw_load_iaddr=\"0\" flash_reserved_area=\"0\" ram_start_addr=\"0\" ram_len=\"0\" "
                "ld_fname=\"\" CFLAGS=\"\" LDFLAGS=\"\"><PrivateData><DATA_TYPES/></PrivateData></TDeviceFirmwareSpec>");
  // With no types listed the widest one is 0, which is no valid type code.
  EXPECT_EQ(spec->GetWidestSignedIntType(), 0);
  // The valid codes run from 1 to 21, so these are the neighbours on both sides and the limits of
  // a byte. They are answered with false instead of reading past the set.
  for (int code : {-1, 0, 22, 255}) EXPECT_FALSE(spec->SupportsType(code)) << code;

  // The address 3221225472 is 0xC0000000 and needs the full unsigned range, while 4294967296 is
  // one more than 32 bits hold. The type list has a lower-case name and stray text, which are both
  // skipped.
  ASSERT_EQ(LoadInto(spec,
                     "<TDeviceFirmwareSpec name='F' type='50910' id='0' flash_start_addr='3221225472' sector='abc' "
                     "app_tasks='4294967296' ram_len='12345678901234567890'><PrivateData><DATA_TYPES>"
                     "<REAL/><int/><LINT/><DINT/>x</DATA_TYPES></PrivateData></TDeviceFirmwareSpec>",
                     -1),
            0);
  EXPECT_EQ(spec->Data.flash_start_addr, 3221225472u);
  EXPECT_EQ(spec->Data.sector, 0u);     // unreadable: kept and logged, the load goes on
  EXPECT_EQ(spec->Data.app_tasks, 1u);  // out of range: kept
  EXPECT_EQ(spec->Data.ram_len, 0u);
  // DINT and LINT are both present and the wider, LINT, is reported as code 5. No unsigned type
  // was read, hence 0 below.
  EXPECT_EQ(spec->GetWidestSignedIntType(), 5);
  EXPECT_EQ(spec->GetWidestUnsignedIntType(), 0);
  EXPECT_EQ(spec->GetWidestRealType(), 10);
  EXPECT_TRUE(Has(Saved(spec, 0x11), "flash_start_addr=\"3221225472\""));
  // Types are saved in a fixed order, not as they were read: REAL came first in the input and
  // comes last here.
  EXPECT_TRUE(Has(Saved(spec, 0x11), "<DATA_TYPES><DINT/><LINT/><REAL/></DATA_TYPES>"));

  // Tables end at the first gap, and a save writes only what was read.
  std::unique_ptr<TCustomXItem> model(CreateXItem(50300, "M", 0));
  ASSERT_EQ(LoadInto(model.get(),
                     "<TDeviceModel name='M' type='50300' id='0' model_id='300' device_slots='9'><PrivateData>"
                     "<CHAN_SPEC_0 chan_name='ETH'/><CHAN_SPEC_1/><CHAN_SPEC_3 chan_name='LOST'/></PrivateData>"
                     "</TDeviceModel>",
                     -1),
            0);
  // This is a reference into the live item, so the checks after the reset further down see the new
  // state without fetching it again.
  const auto& data = dynamic_cast<TDeviceModel*>(model.get())->Data;
  // Entry 1 has no name but does exist, so it is kept as an empty one. Entry 2 is missing, which
  // ends the table before entry 3.
  EXPECT_EQ(data.channelNames, (std::vector<AnsiString>{"ETH", ""}));
  EXPECT_EQ(data.model_id, 300u);
  const std::string saved = Saved(model.get(), -1);
  EXPECT_TRUE(Has(saved, "<CHAN_SPEC_0 chan_name=\"ETH\"/><CHAN_SPEC_1 chan_name=\"\"/></PrivateData>")) << saved;
  model->ResetDefaults(-1);
  EXPECT_EQ(data.device_slots, 0u);
  // A reset puts the slot count back to 0 but leaves the model's id, so the model can still be
  // found by it.
  EXPECT_EQ(data.model_id, 300u);

  // Family defaults, an odd code_swap, the device id base.
  std::unique_ptr<TCustomXItem> familyItem(CreateXItem(50200, "F", 0));
  auto* family = dynamic_cast<TDevicesFamily*>(familyItem.get());
  ASSERT_EQ(LoadInto(family, "<TDevicesFamily name='F' type='50200' id='0' family_name='N' code_swap='7' "
                             "max_array_size='x' family_id='3'/>", -1),
            0);
  // The unreadable size falls back on the family's default of 1024.
  EXPECT_EQ(family->Data.max_array_size, 1024);
  // Whatever number other than 0 is read counts as true. The save writes 1, so the 7 is not kept.
  EXPECT_TRUE(family->Data.code_swap);
  EXPECT_TRUE(Has(Saved(family, 1), "code_swap=\"1\""));
  // The base is the family id moved into the high byte of a 16-bit number: 3 * 256 = 768. An id of
  // 256 loses its one bit and gives 0, and -1 has the same low byte as 255.
  for (auto [id, base] : {std::pair{3, 768}, {256, 0}, {255, 65280}, {-1, 65280}}) {
    family->Data.family_id = id;
    EXPECT_EQ(family->GetDeviceIdBase(), base) << id;
  }

  // A new slot reference and rule; class codes.
  std::unique_ptr<TCustomXItem> ref(CreateXItem(50402, "S", 0));
  // A new reference points at no slot, since slots are numbered from 0.
  EXPECT_TRUE(Has(Saved(ref.get(), 1), "slot_number=\"-1\""));
  std::unique_ptr<TCustomXItem> modules(CreateXItem(51100, "DM", 0));
  EXPECT_EQ(dynamic_cast<TDevicesModules*>(modules.get())->version, "1.0.00");
  // The code 9 stands for a name without a code of its own. TC_LC gets it just like an empty or
  // lower-case name, so 9 alone does not tell that the class is unknown.
  for (auto [name, code] : {std::pair{"TC_LED", 8}, {"TC_DI", 0}, {"TC_LC", 9}, {"", 9}, {"tc_di", 9}})
    EXPECT_EQ(ChannelClassIndex(name), code) << name;
}

TEST_F(DeviceLibraryTest, ShippedLibraryIsComplete) {
  LoadShipped();
  // This is the same check the start runs, so a shipped rule that names a module the hardware file
  // lacks fails here first.
  EXPECT_EQ(CheckDeviceLibrary(), 0);
  TStringList families;
  GetProductionFamilyNames(&families);
  EXPECT_EQ(Lines(families), (std::vector<AnsiString>{"ORVSIM"}));

  AnsiString family, model;
  // 0x2001 is family 32, model 1.
  EXPECT_EQ(LibraryDeviceNames(0x2001, family, model), 0);
  EXPECT_EQ(family, "ORVSIM");
  EXPECT_EQ(model, "ORVSIM-1");
  // 2081 is 2048 + 32 + 1: generation, class and core are each number 1.
  EXPECT_EQ(LibraryFirmwareIdToName(2081, "_"), "G1STD_M4_F");
  EXPECT_EQ(FirmwareNameToId("G1STD_M4_F", "_"), 2081);

  // Every channel resolves to a known class and signals the I/O mapping takes.
  const TDevicesModules* modules = GetDevicesModules();
  ASSERT_NE(modules, nullptr);
  // Adding or removing a module in the shipped file means changing this count as well.
  ASSERT_EQ(modules->GetChildCount(), 9);
  for (int m = 0; m < modules->GetChildCount(); ++m) {
    const TCustomXItem* module = modules->GetChild(m);
    for (int c = 0; c < module->GetChildCount(); ++c) {
      const auto* channel = dynamic_cast<const TDeviceChannel*>(module->GetChild(c));
      ASSERT_NE(channel, nullptr);
      const TChannelType* type = FindChannelType(channel->Data.channel_type);
      ASSERT_NE(type, nullptr);
      // Load cells have no class code of the I/O mapping; every other class has one.
      if (type->Data.class_channel != "TC_LC") {
        EXPECT_LT(ChannelClassIndex(type->Data.class_channel), 9);
      }
      ASSERT_NE(FindChannelClass(type->Data.class_channel), nullptr);
      // A channel type without signals would leave its channels with nothing to map.
      ASSERT_GT(type->GetChildCount(), 0);
      for (int s = 0; s < type->GetChildCount(); ++s) {
        const AnsiString iec = dynamic_cast<const TChannelSignal*>(type->GetChild(s))->Data.iecvar;
        EXPECT_TRUE(iec == "BOOL" || iec == "WORD" || iec == "DWORD") << iec;
      }
    }
  }
  const TDeviceModel* orvsim = FindDeviceModel("ORVSIM", "ORVSIM-1");
  ASSERT_NE(orvsim, nullptr);
  for (int i = 0; i < orvsim->GetChildCount(); ++i)
    if (const auto* available = dynamic_cast<const TAvailableModules*>(orvsim->GetChild(i))) {
      // The model must not offer a module that the family cannot resolve. The slot list would drop
      // such a name silently, so the mistake is caught here.
      for (const TAvailModuleEntry& e : available->Entries) EXPECT_NE(FindFamilyModule("ORVSIM", e.mod_name), nullptr);
    }
  const TDevicesFamily* orvsimFamily = FindDevicesFamily("ORVSIM");
  // The default core of the family leads to the firmware in three steps: the core's name gives its
  // id, the id the firmware's name, and the name the specification. A break in one step shows up
  // as the null check below.
  const TDeviceFirmwareSpec* spec = FindFirmwareSpec(GetCoreFirmwareName(GetCoreIdByName(orvsimFamily->Data.def_core)));
  ASSERT_NE(spec, nullptr);
  EXPECT_NE(spec->Data.sector, 0u);
  // These are the codes 1 to 21 in full, so the shipped firmware has to support each data type
  // there is.
  for (int code = 1; code <= 21; ++code) EXPECT_TRUE(spec->SupportsType(code)) << code;

  InstallDeviceLibraryLookup();
  std::int32_t tasks = 0, levels = 0;
  ASSERT_TRUE(DeviceLibraryLookup().FirmwareTaskLimits("ORVSIM", tasks, levels));
  EXPECT_EQ(tasks, 4);
  EXPECT_EQ(levels, 8);
  std::vector<AnsiString> classes;
  ASSERT_TRUE(DeviceLibraryLookup().ChannelClassNames(classes));
  // The names come in the order of the class list, which also decides the offsets in a module's
  // image.
  EXPECT_EQ(classes, (std::vector<AnsiString>{"TC_DI", "TC_DO", "TC_AI", "TC_AO", "TC_FCT", "TC_PWM", "TC_LC", "TC_TP"}));
}

// The diagnostic pages find a module by the id it reports and read each kind of
// channel at the image offset its classes give; the module tables are keyed by
// these ids, and the image must fit the 100 bytes a module shows.
TEST_F(DeviceLibraryTest, ShippedModulesGiveTheDiagnosticLayout) {
  LoadShipped();
  struct Row {
    std::int32_t mid;
    const char* name;
    std::vector<std::tuple<const char*, int, int>> kinds;  // class, count, image offset
  };
  // The offsets follow from the counts: in ORV-MIX eight channels of TC_DI put TC_DO at 8, and its
  // four put TC_AI at 12.
  const std::vector<Row> rows = {
      {144, "ORV-MIX", {{"TC_DI", 8, 0}, {"TC_DO", 4, 8}, {"TC_AI", 2, 12}, {"TC_FCT", 3, 16}, {"TC_PWM", 1, 34}}},
      {145, "ORV-AI4AO2", {{"TC_AI", 4, 0}, {"TC_AO", 2, 8}}},
      {148, "ORV-TP4", {{"TC_TP", 4, 0}}},
      {140, "ORV-LC2", {{"TC_LC", 2, 0}}},
      {159, "ORV-AI4V", {{"TC_AI", 4, 0}}},
      {209, "ORV-AI4AO4", {{"TC_AI", 4, 0}, {"TC_AO", 4, 8}}},
  };
  const TDeviceModel* orvsim = FindDeviceModel("ORVSIM", "ORVSIM-1");
  ASSERT_NE(orvsim, nullptr);
  TStringList slot0;
  GetSlotModuleNames(orvsim, 0, &slot0);
  for (const Row& row : rows) {
    const TDeviceModule* module = FindModuleSpecById("ORVSIM", row.mid);
    ASSERT_NE(module, nullptr) << row.mid;
    EXPECT_EQ(module->Data.module_name, row.name);
    EXPECT_EQ(GetDevicesModules()->FindModuleId(row.name), row.mid);
    // A module that is described but not offered in slot 0 could not be placed there by the user.
    EXPECT_GE(slot0.IndexOf(row.name), 0) << row.name;
    int bytes = 0;
    for (const auto& [cls, count, offset] : row.kinds) {
      EXPECT_EQ(module->CountChannelsOfType(cls), count) << row.name << " " << cls;
      EXPECT_EQ(module->CalcIoOffset(cls), offset) << row.name << " " << cls;
      // The end of a class is its offset plus count times size, and the largest end is the size of
      // the image: ORV-AI4AO2 has four inputs from 0 and two outputs from 8.
      bytes = std::max(bytes, offset + count * static_cast<int>(FindChannelClass(cls)->Data.io_dim));
    }
    EXPECT_LE(bytes, 100) << row.name;
    EXPECT_EQ(module->CalcIoOffset("TC_LED"), -1);
  }
}

TEST_F(DeviceLibraryTest, ShippedFilesSaveAsTheyLoad) {
  // The process id keeps test runs that go on at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("orv_devlib_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (auto [file, cls] : {std::pair{"Orvanta.fil", 0}, {"Orvanta.wul", 1}}) {
    std::string previous;
    fs::path source = kShippedDir / file;
    // Round 0 loads the shipped file and saves it, round 1 loads that result and saves it again.
    // The two results are compared with each other and not with the shipped file, whose layout may
    // differ from what the writer produces.
    for (int round = 0; round < 2; ++round) {
      MessageId rc = -1;
      std::unique_ptr<TCustomXItem> root(GetProjectFileManager()->LoadItemFile(FromOsPath(source.string()), false, -1, rc));
      ASSERT_EQ(rc, 0) << file;
      const fs::path out = dir / (std::to_string(round) + file);
      // Items get ids of their own when they are loaded, which would make the two saves differ.
      // The switch is global, so it is turned off again directly after the save and before the
      // check that may leave the test.
      SetZeroIds(true);
      rc = GetProjectFileManager()->SaveItemFile(FromOsPath(out.string()), cls, root.get(), false, -1);
      SetZeroIds(false);
      ASSERT_EQ(rc, 0);
      const std::string text = orvtest::ReadAll(out);
      if (round == 1) {
        EXPECT_EQ(text, previous) << file;
      }
      previous = text;
      source = out;
    }
  }
  fs::remove_all(dir);
}

// Adds a folder tree to the library tests: "staged" stands for what the installation brings,
// "data/Devices" for the user's copy.
class DeviceLibraryFolderTest : public DeviceLibraryTest {
 protected:
  fs::path dir = fs::temp_directory_path() / ("orv_devseed_" + std::to_string(::getpid()));
  void SetUp() override {
    DeviceLibraryTest::SetUp();
    // A run that broke off may have left a folder under the same process id, and old files in it
    // would change what the seeding finds missing.
    fs::remove_all(dir);
    fs::create_directories(dir / "staged");
    fs::create_directories(dir / "data" / "Devices");
    // The shipped files are put under the name and the extensions the program looks for: .fip for
    // the families and .wux for the hardware.
    fs::copy_file(kShippedDir / "Orvanta.fil", dir / "staged" / (Product() + ".fip"));
    fs::copy_file(kShippedDir / "Orvanta.wul", dir / "staged" / (Product() + ".wux"));
  }
  void TearDown() override {
    fs::remove_all(dir);
    DeviceLibraryTest::TearDown();
  }
  // Static, so the derived class can also use it while its members are initialised.
  static std::string Product() { return GetAppInfo()->ProductName; }
};

TEST_F(DeviceLibraryFolderTest, SeedingCopiesMissingFilesOnly) {
  const fs::path target = dir / "data" / "Devices";
  {
    // The inner block closes the stream, so the text is on disk before the seeding looks at the
    // file.
    std::ofstream edited(target / (Product() + ".fip"));
    edited << "edited";
  }
  ASSERT_EQ(SeedDeviceLibraryFiles(FromOsPath((dir / "staged").string()), FromOsPath(target.string())), 0);
  EXPECT_EQ(orvtest::ReadAll(target / (Product() + ".fip")), "edited");
  EXPECT_EQ(orvtest::ReadAll(target / (Product() + ".wux")), orvtest::ReadAll(kShippedDir / "Orvanta.wul"));
  // The copy is made under a temporary name first; nothing of it may stay behind after a success.
  EXPECT_FALSE(fs::exists(target / (Product() + ".wux.tmp")));

  fs::remove(target / (Product() + ".fip"));
  fs::remove(dir / "staged" / (Product() + ".fip"));
  // With the family file missing in both folders there is nothing to copy and nothing to load,
  // which is reported as 35119.
  EXPECT_EQ(SeedDeviceLibraryFiles(FromOsPath((dir / "staged").string()), FromOsPath(target.string())), 35119);
}

TEST_F(DeviceLibraryFolderTest, SeededFilesLoadPlainOrPackedAndPack) {
  const fs::path target = dir / "data" / "Devices";
  ASSERT_EQ(SeedDeviceLibraryFiles(FromOsPath((dir / "staged").string()), FromOsPath(target.string())), 0);
  ASSERT_EQ(LoadDeviceLibraryFiles(FromOsPath(target.string())), 0);
  EXPECT_EQ(CheckDeviceLibrary(), 0);
  // The items have to go before the packed files are loaded, or the second check could be answered
  // by the plain ones.
  FreeLoadedItems();

  // The pack command: .fil/.wul beside, packed .fip/.wux written with ids 0.
  ASSERT_EQ(GetAppPaths()->SetAppDataFolder(FromOsPath((dir / "data").string()) + "/"), 0);
  // The pack command takes .fil and .wul as its input and writes .fip and .wux. Renaming leaves no
  // file under the output names, so the ones read below must come from the command.
  fs::rename(target / (Product() + ".fip"), target / (Product() + ".fil"));
  fs::rename(target / (Product() + ".wux"), target / (Product() + ".wul"));
  ASSERT_EQ(PackDeviceSpecFiles(), 0);
  const std::string packed = orvtest::ReadAll(target / (Product() + ".fip"));
  ASSERT_FALSE(packed.empty());
  // Plain XML would begin with this character, so its absence shows that the packing took place.
  EXPECT_NE(packed[0], '<');
  ASSERT_EQ(LoadDeviceLibraryFiles(FromOsPath(target.string())), 0);
  EXPECT_EQ(CheckDeviceLibrary(), 0);
  TDevicesFamilies* families = GetDevicesFamilies();
  ASSERT_NE(families, nullptr);

  // A missing plain family file writes nothing, not even the hardware file.
  fs::remove(target / (Product() + ".fil"));
  fs::remove(target / (Product() + ".fip"));
  fs::remove(target / (Product() + ".wux"));
  EXPECT_NE(PackDeviceSpecFiles(), 0);
  EXPECT_FALSE(fs::exists(target / (Product() + ".fip")));
  // The hardware input is still there. Its output is missing because the command stops at the
  // family file before it writes anything.
  EXPECT_FALSE(fs::exists(target / (Product() + ".wux")));
  // The data folder was set in a shared object, so it is given back before another test asks for
  // paths.
  ReleaseAppPaths();
}

// A library whose texts a build would refuse still loads, and says so while
// the user can still replace it; the shipped one says nothing.
TEST_F(DeviceLibraryFolderTest, StartingTheLibraryWarnsOfTextsABuildWouldRefuse) {
  const fs::path target = dir / "data" / "Devices";
  ASSERT_EQ(GetAppPaths()->SetAppDataFolder(FromOsPath((dir / "data").string()) + "/"), 0);
  ASSERT_EQ(SeedDeviceLibraryFiles(FromOsPath((dir / "staged").string()), FromOsPath(target.string())), 0);
  EXPECT_EQ(StartDeviceLibrary(), 0);
  // This is the baseline: the shipped texts give no report, so the reports further down come from
  // the two edits alone.
  EXPECT_EQ(services.Reports, std::vector<AnsiString>{});
  FreeLoadedItems();

  std::string text = orvtest::ReadAll(target / (Product() + ".fip"));
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"ld_fname=\"orvsim.ld\"", "ld_fname=\"../x.ld\""},
                                 {"-Wall\"", "-Wall -fplugin=evil.so\""}}) {
    // A text that is not found would make the replace below throw, so a changed shipped file is
    // reported here by name.
    ASSERT_NE(text.find(from), std::string::npos) << from;
    text.replace(text.find(from), from.size(), to);
  }
  // The stream is a temporary that closes at the end of the statement, before the library is read
  // again.
  std::ofstream(target / (Product() + ".fip"), std::ios::binary) << text;
  EXPECT_EQ(StartDeviceLibrary(), 0);
  // One report is given for each refused text, naming the item and the attribute. The linker file
  // name comes before the compiler options.
  EXPECT_EQ(services.Reports,
            (std::vector<AnsiString>{
                "File name not allowed in the device library: \"../x.ld\" (DeviceFirmwareSpec \"ORVSIM\", ld_fname)",
                "Tool option not allowed in the device library: \"-fplugin=evil.so\" (DeviceFirmwareSpec \"ORVSIM\", "
                "CFLAGS)"}));
  ReleaseAppPaths();
}


// An installation laid out as the program's folder holds it, the earlier
// one's versions of every file it seeds listed beside it: an update reaches
// each copy the user never changed, with or without the record of what was
// laid out, and leaves the one the user changed, which is then named.
class SeededUpdateTest : public DeviceLibraryFolderTest {
 protected:
  // The folder differs from the "data" of the base class, so it starts empty and the seeding has
  // to create what it needs.
  fs::path install = dir / "install", data = dir / "userdata";
  // Replaces the whole file and creates missing folders, so one call serves for new files as well
  // as for changed ones.
  void Lay(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Version `v` of a file of the installation: the device library's are
  // the shipped ones with a comment that tells them apart.
  std::string Version(const std::string& name, int v) {
    if (name.rfind("Devices/", 0) == 0) {
      const fs::path shipped = kShippedDir / (name.find(".fip") != std::string::npos ? "Orvanta.fil" : "Orvanta.wul");
      return orvtest::ReadAll(shipped) + "<!-- v" + std::to_string(v) + " -->\n";
    }
    // Name and version are part of the text, so two files, or two versions of one, never have the
    // same digest by accident of equal content.
    return "/* " + name + " v" + std::to_string(v) + " */\n";
  }
  // The order matters: it is the order in which the installation lists its files, and one test
  // compares the two directly.
  const std::vector<std::string> names = {"Devices/" + Product() + ".fip", "Devices/" + Product() + ".wux",
                                          "firmwares/ORVSIM/ORVSIM-1-G1STD_M4_F-0001.dff", "cdef/orvanta_lib.c",
                                          "cdef/orvanta_lib.h"};
  // The installation of version `v`, listing the digests of versions 1..v-1.
  void Install(int v) {
    // Starting from an empty folder keeps a file of the previous version from passing as one of
    // the new.
    fs::remove_all(install);
    std::string earlier;
    for (const std::string& name : names) {
      Lay(install / name, Version(name, v));
      // Each line holds a name, a blank and a digest. For version 1 the list is empty, for version
      // 2 it has one line per file, so version 1 is recognised even where no record was kept.
      for (int e = 1; e < v; ++e) earlier += name + " " + std::string(DigestHex(ContentDigest(Version(name, e)))) + "\n";
    }
    Lay(install / "earlier-digests.txt", earlier);
  }
  // The same name without an argument only gives the folder, with a trailing slash; with a number
  // it lays out that version anew.
  AnsiString Install() const { return FromOsPath(install.string()) + "/"; }
  AnsiString Data() const { return FromOsPath(data.string()) + "/"; }
};

TEST_F(SeededUpdateTest, AnUpdateReachesEveryCopyTheUserNeverChangedAndNamesTheOneTheyChanged) {
  Install(2);
  const std::vector<TSeededFile> listed = SeededFiles(Install(), Data());
  std::vector<std::string> listedNames;
  for (const TSeededFile& file : listed) listedNames.push_back(file.Name);
  std::vector<std::string> sorted = names;
  EXPECT_EQ(listedNames, sorted);

  struct Case {
    const char* what;
    std::function<void()> before;   // the data folder as the earlier program left it
    bool follows;                   // the copy is the installation's after the update
  };
  // Seeding from version 1 leaves the copies and the record of their digests, as a real earlier
  // start would.
  const auto seededByEarlier = [&] {
    Install(1);
    ASSERT_EQ(SeedSeededFiles(Install(), Data()), 0);
  };
  // The rows cross two questions: whether a record exists, and whether the copy still equals
  // something the installation once shipped. The second alone decides; the record is one way to
  // know it and the list of digests the other.
  const std::vector<Case> cases = {
      {"seeded with a record, unchanged", seededByEarlier, true},
      {"seeded before any record, equal to a shipped version",
       [&] {
         for (const std::string& name : names) Lay(data / name, Version(name, 1));
       },
       true},
      {"seeded with a record, changed by the user",
       [&] {
         seededByEarlier();
         for (const std::string& name : names) Lay(data / name, Version(name, 1) + "<!-- mine -->\n");
       },
       false},
      {"no record and no shipped version",
       [&] {
         for (const std::string& name : names) Lay(data / name, Version(name, 1) + "<!-- mine -->\n");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data);
    c.before();
    std::map<std::string, std::string> was;
    for (const std::string& name : names) was[name] = orvtest::ReadAll(data / name);
    // The preparation may have laid out version 1, so the new version has to come after it.
    Install(2);
    ASSERT_EQ(SeedSeededFiles(Install(), Data()), 0);
    const std::vector<TSeededFile> changed = ChangedSeededFiles(SeededFiles(Install(), Data()));
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      EXPECT_EQ(orvtest::ReadAll(data / name), c.follows ? Version(name, 2) : was[name]);
      // The report must carry the right paths too, as they tell the user which copy to compare
      // with which file.
      const bool said = std::any_of(changed.begin(), changed.end(), [&](const TSeededFile& f) {
        return f.Name == name && f.Copy == FromOsPath((data / name).string()) &&
               f.Installed == FromOsPath((install / name).string());
      });
      EXPECT_EQ(said, !c.follows);
    }
    EXPECT_EQ(changed.size(), c.follows ? 0u : names.size());
    // The next start changes nothing more: a copy the user changed stays
    // theirs, one updated is the installation's.
    ASSERT_EQ(SeedSeededFiles(Install(), Data()), 0);
    for (const std::string& name : names)
      EXPECT_EQ(orvtest::ReadAll(data / name), c.follows ? Version(name, 2) : was[name]) << name;
  }
}

// A copy the user changed back to what was laid out follows the next
// update again, and a copy the user deleted is laid out anew.
TEST_F(SeededUpdateTest, ACopyPutBackOrDeletedFollowsTheInstallationAgain) {
  Install(1);
  ASSERT_EQ(SeedSeededFiles(Install(), Data()), 0);
  const fs::path library = data / "cdef/orvanta_lib.h", family = data / names[0];
  // The change comes before the update, so the first run under version 2 has to leave this file
  // alone.
  Lay(library, "mine");
  Install(2);
  ASSERT_EQ(SeedSeededFiles(Install(), Data()), 0);
  EXPECT_EQ(orvtest::ReadAll(library), "mine");
  // This content is version 1 again, which the list of version 2 holds, so the copy counts as
  // unchanged although it was once the user's.
  Lay(library, Version("cdef/orvanta_lib.h", 1));
  fs::remove(family);
  ASSERT_EQ(SeedSeededFiles(Install(), Data()), 0);
  EXPECT_EQ(orvtest::ReadAll(library), Version("cdef/orvanta_lib.h", 2));
  EXPECT_EQ(orvtest::ReadAll(family), Version(names[0], 2));
  EXPECT_TRUE(ChangedSeededFiles(SeededFiles(Install(), Data())).empty());
}

// The installation's list of earlier versions names only files it seeds,
// and holds the version it ships: a copy it laid out before the record
// existed is known as its own.
TEST_F(DeviceLibraryFolderTest, TheShippedListNamesTheFilesTheInstallationSeedsAndTheirVersionsNow) {
  const fs::path stage = fs::path(ORV_STAGE_DIR);
  std::map<std::string, std::set<std::string>> listed;
  std::ifstream in(stage / "earlier-digests.txt");
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') listed[line.substr(0, line.rfind(' '))].insert(line.substr(line.rfind(' ') + 1));
  ASSERT_FALSE(listed.empty());
  std::set<std::string> seeded;
  // The data folder does not exist. The names and the installed paths are all that is needed here,
  // so nothing is copied.
  std::vector<TSeededFile> files = SeededFiles(FromOsPath(stage.string()), "/nowhere/");
  ASSERT_TRUE(std::any_of(files.begin(), files.end(), [](const TSeededFile& f) { return f.Kind == kSeededFirmwareImage; }));
  for (const TSeededFile& library :
       ShippedLibraryFiles(FromOsPath((stage / "libraries").string()), "/nowhere/libraries", ".slb"))
    files.push_back(library);
  // The standard library must be among the files compared, or the loop below would pass without
  // having looked at it.
  ASSERT_EQ(files.back().Name, "libraries/IEC_Standard.slb");
  for (const TSeededFile& file : files) {
    // The tests' product is another; the installation's files bear its own.
    const std::string installed = file.Kind == kSeededDeviceLibrary
                                      ? (stage / "Devices" / ("Orvanta" + std::string(ExtractFileExt(file.Name)))).string()
                                      : std::string(ToOsPath(file.Installed));
    const std::string name = file.Kind == kSeededDeviceLibrary ? "Devices/Orvanta" + std::string(ExtractFileExt(file.Name))
                                                               : std::string(file.Name);
    seeded.insert(name);
    SCOPED_TRACE(name);
    // An image the build makes is known by its content, whatever moment its making names.
    const std::string bytes = orvtest::ReadAll(installed);
    // A file that is not listed gives an empty set, so the count is 0 and the test fails for it.
    // An old digest is not enough: the one of the present content has to be there.
    EXPECT_EQ(listed[name].count(file.Kind == kSeededFirmwareImage ? FirmwareImageContentDigest(bytes)
                                                                   : std::string(DigestHex(ContentDigest(bytes)))),
              1u);
  }
  // The other direction: a name left in the list after its file was dropped from the installation
  // is reported as well.
  for (const auto& [name, digests] : listed) EXPECT_EQ(seeded.count(name), 1u) << name;
}

// What cannot be matched by a digest of its bytes: an image the build made
// at another moment than the installation's, and a record cut short. Both
// are the installation's own, which an update replaces, not the user's.
TEST_F(SeededUpdateTest, AnImageMadeAtAnotherMomentAndARecordCutShortFollowTheInstallation) {
  const std::string image = "firmwares/ORVSIM/ORVSIM-1-G1STD_M4_F-0001.dff";
  const std::string writer = "app_name=\"orVanta\" app_version=\"19000\"";
  // Builds a packed firmware image from the three things that vary: the moment, the hex text and
  // the root's attributes. An empty header stands for the usual writer.
  const auto Image = [&](const std::string& made, const std::string& hex, const std::string& header = "") {
    const std::string doc = "<?xml version=\"1.0\"?>\n<ORVANTA " + (header.empty() ? writer : header) +
                            " file_class=\"FC.dff\"><TFirmDeviceCode name=\"FirmwareItem\" app_version=\"0\" "
                            "generatedTime=\"" + made + "\" used_blocks=\"1\"><HEX_BLOCK>" + hex +
                            "</HEX_BLOCK></TFirmDeviceCode></ORVANTA>\n";
    return PackXmlBytes(doc.data(), doc.size());
  };
  // The header the tool that made the images wrote before it named the program.
  const std::string nameless = "app_name=\"Process executed successfully\" app_version=\"0\"";
  struct Case {
    const char* what;
    std::string copy;
    bool follows;
  };
  // Moment and writer do not matter, the hex text does. A copy that is no image has no content to
  // compare and stays the user's.
  const std::vector<Case> cases = {
      {"the same image, made earlier", Image("46389.8793208565", ":00000001FF"), true},
      {"the same image, its header naming no writer", Image("46389.8793208565", ":00000001FF", nameless), true},
      {"another image", Image("46389.8793208565", ":020000040800F2"), false},
      {"another image, its header naming no writer", Image("46389.8793208565", ":020000040800F2", nameless), false},
      {"not an image", "mine", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data);
    Install(2);
    Lay(install / image, Image("46389.8801987037", ":00000001FF"));
    // No record exists and the list does not hold this copy's digest, so it can be recognised by
    // the image's content alone.
    Lay(data / image, c.copy);
    ASSERT_EQ(SeedSeededFiles(Install(), Data()), 0);
    EXPECT_EQ(orvtest::ReadAll(data / image), c.follows ? orvtest::ReadAll(install / image) : c.copy);
  }

  fs::remove_all(data);
  Install(1);
  ASSERT_EQ(SeedSeededFiles(Install(), Data()), 0);
  const fs::path record = data / "seeded-files";
  std::string cut;
  std::istringstream lines(orvtest::ReadAll(record));
  // Each line keeps its name, the blank and the first eight characters of the digest: the cut
  // falls at the position of the last blank plus 9.
  for (std::string line; std::getline(lines, line);) cut += line.substr(0, line.rfind(' ') + 9) + "\n";
  Lay(record, cut);
  Install(2);
  // The shortened digests match nothing, but the copies are version 1, which the list of version 2
  // names. A broken record must not turn them into the user's files.
  ASSERT_EQ(SeedSeededFiles(Install(), Data()), 0);
  for (const std::string& name : names) EXPECT_EQ(orvtest::ReadAll(data / name), Version(name, 2)) << name;
}

// What a first start lays out (the device library, the firmware image, the
// C definitions every build compiles, the shipped libraries and the record
// of what was seeded) is written by the user alone whatever the umask, and
// stays so when an update replaces it: under 000 another user could change
// what the user's builds take in.
TEST_F(SeededUpdateTest, TheFilesAFirstStartLaysOutAreTheUsersAloneWhateverTheUmask) {
  const fs::path repository = dir / "repository";
  for (const mode_t mask : {mode_t{0}, mode_t{02}, mode_t{022}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    fs::remove_all(data);
    fs::remove_all(repository);
    std::size_t seen = 0;
    // The first pass creates the files, the second replaces them. Both ways of writing have to end
    // with the same rights.
    for (int v : {1, 2}) {
      Install(v);
      Lay(install / "libraries" / "IEC_Standard.slb", "<library v" + std::to_string(v) + "/>");
      // The data folder as the start makes it, under the umask the user runs with.
      const mode_t was = ::umask(mask);
      EXPECT_TRUE(ForceDirectories(Data()));
      EXPECT_EQ(SeedSeededFiles(Install(), Data()), 0);
      SeedListedFiles(ShippedLibraryFiles(FromOsPath((install / "libraries").string()),
                                          FromOsPath(repository.string()), ".slb"),
                      Data(), Install());
      ::umask(was);
      // Counting starts again in each pass, so the total below is that of the last one and not the
      // sum of two.
      seen = 0;
      for (const fs::path& top : {data, repository})
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(top)) {
          if (!e.is_regular_file()) continue;
          ++seen;
          SCOPED_TRACE(e.path().string());
          const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
          struct stat st {};
          ASSERT_EQ(::fstat(fd, &st), 0);
          EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
          EXPECT_FALSE(OthersMayWriteInto(fd, st)) << std::oct << (st.st_mode & 07777);
          // None of the three masks takes away a read bit, so the files stay readable for
          // everyone: 0444 in each case.
          EXPECT_EQ(st.st_mode & 0444, 0444u & ~mask);
          ::close(fd);
        }
    }
    // Each of the files, the library and the record.
    EXPECT_EQ(seen, names.size() + 2);
  }
}

// The libraries the installation ships (the standard library among them)
// are laid out in the library repository and follow an update as the data
// folder's files do; a library the user changed stays and is named.
TEST_F(SeededUpdateTest, TheShippedLibrariesFollowAnUpdateUnlessTheUserChangedThem) {
  const fs::path shipped = install / "libraries", repository = dir / "repository";
  const auto Ship = [&](const std::string& v) {
    Lay(shipped / "IEC_Standard.slb", "<library " + v + "/>");
    // A file with another extension lies beside the library and must be neither listed nor copied.
    Lay(shipped / "notes.txt", "not a library");
  };
  const auto Files = [&] {
    return ShippedLibraryFiles(FromOsPath(shipped.string()), FromOsPath(repository.string()), ".slb");
  };
  fs::create_directories(data);
  Ship("v1");
  ASSERT_EQ(Files().size(), 1u);
  EXPECT_EQ(Files()[0].Name, "libraries/IEC_Standard.slb");
  // The result is 1 for a copy laid out for the first time; replacing an existing one gives 0, and
  // so does leaving one alone.
  EXPECT_EQ(SeedListedFiles(Files(), Data(), Install()), 1);
  Ship("v2");
  EXPECT_EQ(SeedListedFiles(Files(), Data(), Install()), 0);
  EXPECT_EQ(orvtest::ReadAll(repository / "IEC_Standard.slb"), "<library v2/>");
  EXPECT_FALSE(fs::exists(repository / "notes.txt"));
  EXPECT_TRUE(ChangedSeededFiles(Files()).empty());
  Lay(repository / "IEC_Standard.slb", "<library mine/>");
  Ship("v3");
  EXPECT_EQ(SeedListedFiles(Files(), Data(), Install()), 0);
  EXPECT_EQ(orvtest::ReadAll(repository / "IEC_Standard.slb"), "<library mine/>");
  // The user's library stays in place, and naming it is how they learn that a newer one was
  // shipped.
  ASSERT_EQ(ChangedSeededFiles(Files()).size(), 1u);
}
// A library is known by what it holds, whatever its writer made of the
// form: an earlier installation's standard library, packed or plain, its
// attributes in another order, its texts as CDATA or escaped, laid out with
// blanks between elements, CR LF or LF, its root naming another writer and
// its items other ids, is the installation's own and follows the update; a
// library whose content the user changed stays theirs and is named.
TEST_F(SeededUpdateTest, ALibraryIsKnownByItsContentWhateverItsWriterMadeOfTheForm) {
  // Writes one library in different forms. The gap goes between elements and not into the
  // description or the code, where it would become part of the text. The body is inserted without
  // escaping when CDATA is off, so it must not contain markup characters.
  const auto Doc = [](const std::string& root, const std::string& init, const std::string& body, bool cdata,
                      const std::string& gap) {
    const std::string text = cdata ? "<![CDATA[" + body + "]]>" : body;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + gap + "<ORVANTA " + root + " file_class=\"FC.slb\">" + gap +
           "<TPOULib name=\"IEC_Standard\" type=\"11100\" id=\"0\" help_url=\"\" author=\"Orvanta\">" + gap +
           "<PrivateData><lib_desc>" + (cdata ? "<![CDATA[F & T]]>" : "F &amp; T") + "</lib_desc></PrivateData>" +
           gap + "<TFBlock name=\"F_TRIG\" type=\"11600\" id=\"0\"><VAR v_name=\"M\" v_type=\"BOOL\" initial_value=\"" +
           init + "\"/><TSTCode name=\"F_TRIG\"><PrivateData><st_code>" + text +
           "</st_code></PrivateData></TSTCode></TFBlock>" + gap + "</TPOULib>" + gap + "</ORVANTA>\n";
  };
  const std::string writer = "app_name=\"orVanta\" app_version=\"19000\" file_version=\"1000\"";
  const std::string body = "Q := NOT CLK AND NOT M;\r\nM := NOT CLK;\r\n";
  const auto Packed = [](const std::string& doc) { return PackXmlBytes(doc.data(), doc.size()); };
  const std::string earlier = Packed(Doc(writer, "TRUE", body, true, ""));
  // The two versions differ in one thing, the start value of M: TRUE before, none today.
  const std::string today = Packed(Doc(writer, "", body, true, ""));
  // The same content as the earlier version in a form that differs wherever it may: another root,
  // LF instead of CR LF, escaped text and blanks between the elements.
  std::string reordered = Doc("file_version=\"1000\" app_version=\"0\" app_name=\"Process executed successfully\"",
                              "TRUE", "Q := NOT CLK AND NOT M;\nM := NOT CLK;\n", false, "\n  ");
  // Then the attributes change places, the id becomes 7 and the empty element gets an end tag. A
  // text that is not found would make the replace throw, so the test cannot go on with an
  // unchanged form.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{
                                     "name=\"IEC_Standard\" type=\"11100\" id=\"0\" help_url=\"\" author=\"Orvanta\"",
                                     "author=\"Orvanta\" id=\"7\" type=\"11100\" name=\"IEC_Standard\""},
                                 {"<VAR v_name=\"M\" v_type=\"BOOL\" initial_value=\"TRUE\"/>",
                                  "<VAR initial_value=\"TRUE\" v_type=\"BOOL\" v_name=\"M\"></VAR>"}})
    reordered.replace(reordered.find(from), from.size(), to);
  const struct {
    const char* What;
    std::string Copy;
    bool Follows;
  } rows[] = {
      {"as the earlier installation wrote it", earlier, true},
      {"plain", Doc(writer, "TRUE", body, true, ""), true},
      {"another writer's form", reordered, true},
      {"another writer's form, packed", Packed(reordered), true},
      {"today's content in another form", Packed(Doc(writer, "", body, false, "\r\n")), true},
      {"its start value changed by the user", Packed(Doc(writer, "FALSE", body, true, "")), false},
      {"its body changed by the user", Packed(Doc(writer, "TRUE", body + "Q := TRUE;\r\n", true, "")), false},
      {"no document", "mine", false},
  };
  EXPECT_EQ(LibraryContentDigest(earlier), LibraryContentDigest(reordered));
  // Without this difference the old copy would count as today's, and the rows below could not show
  // an update.
  EXPECT_NE(LibraryContentDigest(earlier), LibraryContentDigest(today));
  // What is no XML document has an empty digest, which must not be taken for a match.
  EXPECT_EQ(LibraryContentDigest("mine"), "");

  const fs::path shipped = install / "libraries", repository = dir / "chosen repository";
  const auto Files = [&] {
    return ShippedLibraryFiles(FromOsPath(shipped.string()), FromOsPath(repository.string()), ".slb");
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    fs::remove_all(data);
    fs::remove_all(repository);
    fs::create_directories(data);
    Install(2);
    // The installed file is written after Install, which clears the folder first.
    Lay(shipped / "IEC_Standard.slb", today);
    // The earlier installation is listed by its content alone.
    Lay(install / "earlier-digests.txt", "libraries/IEC_Standard.slb " + LibraryContentDigest(earlier) + "\n");
    Lay(repository / "IEC_Standard.slb", row.Copy);
    EXPECT_EQ(SeedListedFiles(Files(), Data(), Install()), 0);
    // A copy that holds today's content in another form is replaced too, so it ends with the same
    // bytes as the installed one.
    EXPECT_EQ(orvtest::ReadAll(repository / "IEC_Standard.slb"), row.Follows ? today : row.Copy);
    EXPECT_EQ(ChangedSeededFiles(Files()).size(), row.Follows ? 0u : 1u);
  }
}

// Every seeded file, in every place a copy can stand, after an update from
// an earlier installation that laid it out (with its record, or before
// records were kept): the copy becomes the installation's, or stays for a
// reason the build then gives as it is. A link is the user's change; a copy
// the update cannot write is never said to be the user's own.
TEST_F(SeededUpdateTest, EveryCopyFollowsTheUpdateOrTheBuildSaysTheTrueReason) {
  const fs::path repository = dir / "chosen repository";
  const std::string library = "libraries/IEC_Standard.slb";
  const auto Files = [&] {
    std::vector<TSeededFile> files = SeededFiles(Install(), Data());
    for (TSeededFile& f : ShippedLibraryFiles(FromOsPath((install / "libraries").string()),
                                              FromOsPath(repository.string()), ".slb")) {
      // The repository lies outside the data folder, while the record of what was seeded is kept
      // inside it, so the list has to be told where to look.
      f.RecordFolder = Data();
      files.push_back(f);
    }
    return files;
  };
  // Extends the installation by the library. Install writes the list of digests anew, so the
  // library's lines are added to it afterwards.
  const auto Lay2 = [&](int v) {
    Install(v);
    Lay(install / library, Version(library, v));
    std::string earlier = orvtest::ReadAll(install / "earlier-digests.txt");
    for (int e = 1; e < v; ++e) earlier += library + " " + std::string(DigestHex(ContentDigest(Version(library, e)))) + "\n";
    Lay(install / "earlier-digests.txt", earlier);
  };
  const auto CopyOf = [&](const std::string& name) { return name == library ? repository / "IEC_Standard.slb" : data / name; };
  Lay2(2);
  std::vector<std::string> all;
  for (const TSeededFile& f : Files()) all.push_back(f.Name);
  ASSERT_EQ(all.size(), names.size() + 1);

  // A process with the rights of root writes in spite of the mode bits. The rows that need a
  // refused write are skipped there, as they would fail for no fault of the code.
  const bool modesDeny = orvtest::Have(orvtest::TFacility::ModesDeny);
  // Every folder of the data folder and the repository writable again, for the next row and the end.
  const auto Writable = [&] {
    for (const fs::path& top : {data, repository}) {
      std::error_code ec;
      fs::permissions(top, fs::perms(0755), ec);
      // Links are left out because a change of mode would reach what they point to. Errors go to
      // the code and end the walk, so a folder that is missing does no harm.
      for (auto e = fs::recursive_directory_iterator(top, ec); !ec && e != fs::recursive_directory_iterator(); e.increment(ec))
        if (e->is_directory(ec) && !fs::is_symlink(e->path(), ec)) fs::permissions(e->path(), fs::perms(0755), ec);
    }
  };
  struct TAtEnd {
    std::function<void()> run;
    // The destructor runs however the test ends, also when an ASSERT leaves it early. Otherwise a
    // read-only folder would stay and could not be removed with its content.
    ~TAtEnd() { run(); }
  } atEnd{Writable};
  // The two outcomes for a refused folder differ in what the user has: an earlier copy that still
  // works, or none at all.
  enum Outcome { kFollows, kUsersOwn, kReadOnly, kFolderUnwritable, kMissingFolderUnwritable };
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;   // the copy as the user left it after the earlier start
    Outcome outcome;
    bool needsModes;
  };
  // Each row changes the copy between the two versions. A read-only file stays as it is because of
  // its mode bits, even where they would stop nobody, so that row runs under every user; the
  // read-only folders need a write that is really refused.
  const std::vector<Case> cases = {
      {"unchanged", [](const fs::path&) {}, kFollows, false},
      {"changed", [&](const fs::path& c) { Lay(c, "mine"); }, kUsersOwn, false},
      {"deleted", [](const fs::path& c) { fs::remove(c); }, kFollows, false},
      {"read-only", [](const fs::path& c) { fs::permissions(c, fs::perms(0444)); }, kReadOnly, false},
      {"its folder read-only",
       [](const fs::path& c) { fs::permissions(c.parent_path(), fs::perms(0555)); }, kFolderUnwritable, true},
      {"deleted, its folder read-only",
       [](const fs::path& c) {
         fs::remove(c);
         fs::permissions(c.parent_path(), fs::perms(0555));
       },
       kMissingFolderUnwritable, true},
      {"a link to an earlier version",
       [&](const fs::path& c) {
         fs::rename(c, dir / "kept");
         fs::create_symlink(dir / "kept", c);
       },
       kUsersOwn, false},
      // The user's link still, though the build can read nothing through it.
      {"a link that reaches nothing",
       [&](const fs::path& c) {
         fs::remove(c);
         fs::create_symlink(dir / "kept", c);
       },
       kUsersOwn, false},
  };
  // Six files, with and without a record, in eight states make 96 combinations; the trace names
  // the one that failed.
  for (const std::string& name : all)
    for (const bool recorded : {true, false})
      for (const Case& c : cases) {
        SCOPED_TRACE(name + ", " + c.what + (recorded ? ", recorded" : ", laid out before any record"));
        if (c.needsModes && !modesDeny) continue;
        // The row before may have left a read-only folder, in which nothing could be deleted.
        Writable();
        fs::remove_all(data);
        fs::remove_all(repository);
        fs::remove_all(dir / "kept");
        Lay2(1);
        fs::create_directories(repository);
        ASSERT_EQ(SeedSeededFiles(Install(), Data()), 0);
        SeedListedFiles(ShippedLibraryFiles(FromOsPath((install / "libraries").string()),
                                            FromOsPath(repository.string()), ".slb"),
                        Data(), Install());
        // With the record gone, the digests listed by version 2 are what is left to recognise the
        // copy.
        if (!recorded) fs::remove(data / "seeded-files");
        const fs::path copy = CopyOf(name);
        ASSERT_EQ(orvtest::ReadAll(copy), Version(name, 1));
        c.make(copy);
        // Taken before the update and compared after it: a link must not be replaced by a file,
        // nor a file by a link.
        const bool link = fs::is_symlink(copy);
        // A link to nothing does not count as existing, so its content is taken as empty, the same
        // as reading it gives later.
        const std::string was = fs::exists(copy) ? orvtest::ReadAll(copy) : std::string();

        Lay2(2);
        // Without its device library the start ends, naming the file it cannot write.
        const bool deviceLibrary = name.rfind("Devices/", 0) == 0;
        ASSERT_EQ(SeedSeededFiles(Install(), Data()), deviceLibrary && c.outcome == kMissingFolderUnwritable ? 39200 : 0);
        SeedListedFiles(ShippedLibraryFiles(FromOsPath((install / "libraries").string()),
                                            FromOsPath(repository.string()), ".slb"),
                        Data(), Install());
        const std::vector<TSeededFile> files = Files();
        std::vector<TSeededFile> changed = ChangedSeededFiles(files);
        std::vector<TSeededCopyLeftBehind> left = SeededCopiesLeftBehind(files);
        // One search serves both lists, whose entries differ: the changed ones are the files
        // themselves, the ones left behind hold the file as a member.
        const auto said = [&](const auto& list) {
          return std::find_if(list.begin(), list.end(), [&](const auto& f) {
            if constexpr (std::is_same_v<std::decay_t<decltype(f)>, TSeededFile>) return f.Name == name;
            else return f.File.Name == name;
          });
        };
        const auto leftAt = said(left);
        EXPECT_EQ(fs::is_symlink(copy), link);
        switch (c.outcome) {
          case kFollows:
            EXPECT_EQ(orvtest::ReadAll(copy), Version(name, 2));
            // A copy that follows appears in neither list, so the build has nothing to say about
            // it.
            EXPECT_EQ(said(changed), changed.end());
            EXPECT_EQ(leftAt, left.end());
            break;
          case kUsersOwn:
            EXPECT_EQ(orvtest::ReadAll(copy), was);
            EXPECT_NE(said(changed), changed.end());
            // The lists exclude each other: a copy is the user's own or could not be updated,
            // never both.
            EXPECT_EQ(leftAt, left.end());
            break;
          case kReadOnly:
          case kFolderUnwritable:
            EXPECT_EQ(orvtest::ReadAll(copy), Version(name, 1));
            EXPECT_EQ(said(changed), changed.end()) << "an earlier version the user never changed is not theirs";
            ASSERT_NE(leftAt, left.end());
            EXPECT_FALSE(leftAt->Missing);
            // The message tells the two reasons apart, since the user has to change the mode of
            // the file in one case and of its folder in the other.
            EXPECT_EQ(leftAt->Message, c.outcome == kReadOnly ? 43740 : 43741);
            if (c.outcome == kFolderUnwritable) {
              // The reason has to name the folder, because the copy itself looks writable.
              EXPECT_NE(leftAt->Reason.find(ExtractFilePath(FromOsPath(copy.string()))), AnsiString::npos)
                  << leftAt->Reason;
            }
            break;
          case kMissingFolderUnwritable:
            EXPECT_FALSE(fs::exists(copy));
            ASSERT_NE(leftAt, left.end());
            EXPECT_TRUE(leftAt->Missing);
            // A missing copy has its own number: here the build goes without the file and not with
            // an older one.
            EXPECT_EQ(leftAt->Message, 43743);
            break;
        }
      }
}

// The repository the update reaches is the one in use: the folder the user
// chose, where Select repository moved the libraries, or the default one.
TEST_F(SeededUpdateTest, TheLibrariesAreUpdatedInTheRepositoryInUse) {
  fs::create_directories(dir / "user");
  ASSERT_EQ(GetAppPaths()->SetUserDataFolder(FromOsPath((dir / "user").string()) + "/"), 0);
  TAppProfile* profile = dynamic_cast<TAppProfile*>(CreateXItem(kAppProfileType, "Env", 0));
  ASSERT_NE(profile, nullptr);
  // The setting is read through the loaded items, so the profile has to be among them.
  LoadedItems().Add(profile->Id);
  // No folder is chosen yet, so this is the default one.
  const AnsiString byDefault = SeededLibraryRepository(true);
  EXPECT_NE(byDefault.find("libraries"), AnsiString::npos) << byDefault;
  fs::create_directories(dir / "chosen");
  profile->texts.external_library_folder = FromOsPath((dir / "chosen").string());
  // The chosen folder is given back with a trailing slash, so a file name can be added directly.
  EXPECT_EQ(SeededLibraryRepository(true), FromOsPath((dir / "chosen").string()) + "/");
  profile->texts.external_library_folder = FromOsPath((dir / "gone").string());
  // A chosen folder that does not exist gives an empty path and not the default one. The update
  // then has no place to write to, instead of filling a repository the user has turned away from.
  EXPECT_EQ(SeededLibraryRepository(true), "");
  ReleaseAppPaths();
}
}  // namespace
