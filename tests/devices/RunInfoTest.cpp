/*
 * Stores hand-built device records and checks the run information tree, the decoded values and the
 * device traffic that come out of them. Many tests fill a DeviceRead at fixed byte offsets, hand
 * it to StoreDeviceRunInfo through Store and look at the item GetDeviceRunInfo then returns;
 * others apply records straight to an item they construct. The fixture installs a small library
 * table first, because Store refuses to build a tree without one. The refresh and step mode test
 * puts a recording exchange in the device's place, so it can compare the calls made as well as
 * their results.
 */
#include "DevicesTestSupport.h"

#include "devices/DeviceExchange.h"
#include "devices/DeviceRunInfo.h"
#include "devices/DeviceStatusInfo.h"
#include "devices/ModulesRunInfo.h"
#include "items/LoadedItems.h"
#include "sys/StringList.h"

#include <cstring>
#include <tuple>

namespace {

using devtest::DevicesTest;

// One complete read of a device: the three records StoreDeviceRunInfo takes together. Tests start
// from N7Device and overwrite the fields they are about.
struct DeviceRead {
  DeviceIdentRecord ident;
  StatusReply status;
  ModuleTableRecord modules;
};

// A device of family 0x12 ("N7"), model 1, with status and no modules.
DeviceRead N7Device(std::uint32_t serial = 100) {
  DeviceRead r;
  // Words are stored low byte first: 0x1201 puts model 1 at offset 28 and family 0x12 at offset
  // 29, so a test can change the family by writing byte 29 alone.
  devrec::Put16(r.ident.data(), 28, 0x1201);
  devrec::Put16(r.ident.data(), 30, 0x0843);
  // Versions decode as thousands, hundreds and a two-digit rest: 1203 gives 1.2.03, and the 25 at
  // offset 74 gives 0.0.25 for the bootloader.
  devrec::Put16(r.ident.data(), 32, 1203);
  devrec::Put16(r.ident.data(), 34, 7);
  // The serial number tells devices apart: storing the same one again refreshes the tree in place,
  // another one replaces the tree.
  devrec::Put32(r.ident.data(), 36, serial);
  devrec::Put16(r.ident.data(), 40, 9);
  devrec::Put16(r.ident.data(), 74, 25);
  // A nonzero first byte marks the status as present; with 0 the tree gets no status item.
  r.status.bytes[0] = 1;
  return r;
}

// Writes one entry of the module table. Entries are four bytes long and follow an eight-byte
// header, so index 3 lands on offsets 20 and 21. An entry counts only if its bit is set in the
// mask at offset 4, and the slot it names may differ from its index.
void PutModule(DeviceRead& r, int index, std::uint8_t moduleId, std::uint8_t slot) {
  r.modules.bytes[8 + 4 * index] = moduleId;
  r.modules.bytes[8 + 4 * index + 1] = slot;
}

// Gives each test a library of two families. The run information is state shared through Store and
// Current, so a test that needs a fresh tree must release the old one or store another serial
// number.
class RunInfoTest : public DevicesTest {
 protected:
  void SetUp() override {
    DevicesTest::SetUp();
    // Model 1 and modules 7 and 8 are known here; module 9 is not, and serves as the unknown
    // module in the tests.
    library.families[0x12] = {"N7", {{1, "N7-CPU"}}, {{7, "DI16"}, {8, "DO16"}}};
    // This family has a name but no models or modules, so a lookup below the family finds nothing.
    library.families[0x20] = {"X", {}, {}};
    SetDeviceLibraryLookup(&library);
  }
  void TearDown() override {
    // The exchange is a local object of the test that installed it, so the pointer must not last
    // into the next test.
    SetDeviceExchange(nullptr);
    DevicesTest::TearDown();
  }
  static int Store(const DeviceRead& r, int address = 5) {
    return StoreDeviceRunInfo(address, r.ident, r.status, r.modules);
  }
  // Drops the error code, so null is the only sign of failure. The pointer holds only until
  // another device is stored or the information is released, since both do away with the tree.
  static TDeviceRunInfo* Current() {
    int error = 0;
    return GetDeviceRunInfo(error);
  }
  // A null item gives an empty list, just like an item without children, so callers that must tell
  // them apart check the pointer first.
  static std::vector<AnsiString> ChildNames(TCustomXItem* item) {
    std::vector<AnsiString> names;
    for (int i = 0; item && i < item->GetChildCount(); ++i) names.push_back(item->GetChild(i)->Name);
    return names;
  }

  devtest::TTableDeviceLibrary library;
};

TEST_F(RunInfoTest, TreeFollowsTheRecords) {
  NewProjectWithCurrentResource();
  DeviceRead r = N7Device();
  // With this byte and the first word of the module table both 0, the root item is built without
  // either child.
  r.status.bytes[0] = 0;
  ASSERT_EQ(Store(r), 0);
  TDeviceRunInfo* info = Current();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Name, "Equipamento [ N7 ]");
  EXPECT_EQ(info->GetStatusInfo(), nullptr);
  EXPECT_EQ(info->GetModulesInfo(), nullptr);
  EXPECT_EQ(info->accessAddress, 5);

  // Both module entries are written in each case, so the mask alone decides: 0 gives a modules
  // item without children, 0b1010 picks entries 1 and 3. Module 9 is not in the library and gets a
  // name made from its id.
  struct Case {
    std::uint16_t highest;
    std::uint32_t mask;
    std::vector<AnsiString> names;
  } cases[] = {
      {3, 0, {}},
      {3, 0b1010, {"DI16 [slot 1]", "?(Mid-9) [slot 3]"}},
  };
  for (const Case& c : cases) {
    // Adding the mask gives the serial numbers 200 and 210; equal ones would refresh the tree of
    // the case before.
    DeviceRead m = N7Device(200 + c.mask);  // another device: a new tree
    devrec::Put16(m.modules.data(), 0, 1);
    devrec::Put16(m.modules.data(), 2, c.highest);
    devrec::Put32(m.modules.data(), 4, c.mask);
    PutModule(m, 1, 7, 1);
    PutModule(m, 3, 9, 3);
    ASSERT_EQ(Store(m), 0);
    TCustomModulesRunInfo* modules = Current()->GetModulesInfo();
    ASSERT_NE(modules, nullptr);
    EXPECT_EQ(modules->Name, "N7-CPU");
    EXPECT_EQ(ChildNames(modules), c.names);
  }
}

TEST_F(RunInfoTest, OnlyTheFirst24SlotsAndOneChildPerName) {
  DeviceRead r = N7Device();
  devrec::Put16(r.modules.data(), 0, 1);
  // Neither a highest index of 255 nor 32 set mask bits lifts the limit of 24 entries.
  devrec::Put16(r.modules.data(), 2, 255);
  devrec::Put32(r.modules.data(), 4, 0xFFFFFFFF);
  // The 24 entries walked name the slots 4, 4, 2, 3, 4, 5 and so on to 23, which makes 22
  // different names. A repeated name adds no child, but moduleCount still counts its entry.
  for (int i = 0; i < kModuleSlots; ++i) PutModule(r, i, 8, static_cast<std::uint8_t>(i < 2 ? 4 : i));
  ASSERT_EQ(Store(r), 0);  // no project: a loaded root
  TCustomModulesRunInfo* modules = Current()->GetModulesInfo();
  ASSERT_NE(modules, nullptr);
  // Slots 0 and 1 both claim slot 4, and slot 4 itself too: one child of that name.
  EXPECT_EQ(modules->GetChildCount(), 22);
  EXPECT_EQ(modules->moduleCount, 24);
  EXPECT_EQ(modules->GetChild(0)->Name, "DO16 [slot 4]");
}

TEST_F(RunInfoTest, UnknownFamilyModelAndModuleNames) {
  DeviceRead r = N7Device();
  // Family 0x20, model 5: the library can name the family but not the model.
  devrec::Put16(r.ident.data(), 28, 0x2005);
  devrec::Put16(r.modules.data(), 0, 1);
  devrec::Put16(r.modules.data(), 2, 5);
  devrec::Put32(r.modules.data(), 4, 1u << 2);
  // Module 7 is DI16 in family 0x12 but unknown here, as module names are looked up within the
  // device's own family.
  PutModule(r, 2, 7, 2);
  SetMessageLanguage(0);
  ASSERT_EQ(Store(r), 0);
  TDeviceRunInfo* info = Current();
  EXPECT_EQ(info->Name, "Equipamento [ X ]");
  EXPECT_EQ(info->GetModulesInfo()->Name, "Sem Modelo");
  EXPECT_EQ(ChildNames(info->GetModulesInfo()), std::vector<AnsiString>{"?(Mid-7) [slot 2]"});
  // The serial number stays the same, so without this release the next Store would refresh the
  // existing tree instead of building one in the new language.
  ReleaseDeviceRunInfo();
  SetMessageLanguage(1);
  ASSERT_EQ(Store(r), 0);
  EXPECT_EQ(Current()->GetModulesInfo()->Name, "None Model");

  // The walk goes on past a module the library does not know.
  DeviceRead two = N7Device(300);
  devrec::Put16(two.modules.data(), 0, 1);
  devrec::Put16(two.modules.data(), 2, 5);
  devrec::Put32(two.modules.data(), 4, 0b101);
  PutModule(two, 0, 9, 0);
  PutModule(two, 2, 7, 2);
  ASSERT_EQ(Store(two), 0);
  TDeviceRunInfo* walked = Current();
  walked->ResetModuleIterator();
  // Start values that no module has, so an output left unwritten would show. For the unknown
  // module the walk gives slot 0 and an empty name, not the "?(Mid-9)" form used in the tree.
  std::uint16_t slot = 99;
  AnsiString name = "x";
  std::vector<std::pair<AnsiString, int>> seen;
  while (walked->NextModuleName(slot, name)) seen.push_back({name, slot});
  EXPECT_EQ(seen, (std::vector<std::pair<AnsiString, int>>{{"", 0}, {"DI16", 2}}));

  // Without a library nothing is built.
  SetDeviceLibraryLookup(nullptr);
  // The refusal leaves the stored tree alone, so device 300 stays the current one.
  EXPECT_EQ(Store(N7Device(400)), 35109);
  EXPECT_EQ(Current()->Data.serialNumber, 300u);
}

TEST_F(RunInfoTest, DecodesTheIdentification) {
  // The text is the family in three decimal digits, a dot and the serial number padded to five. A
  // longer number is not cut, and it is unsigned: 0x80000001 reads 2147483649.
  struct Case {
    std::uint8_t family;
    std::uint32_t serial;
    const char* text;
  } serials[] = {{5, 123, "005.00123"}, {12, 123456, "012.123456"}, {0, 7, "000.00007"},
                 {0, 0x80000001u, "000.2147483649"}};
  for (const Case& c : serials) {
    DeviceRead r = N7Device(c.serial);
    r.ident.bytes[29] = c.family;
    // An item can be filled without a tree around it. Families 5, 12 and 0 are not in the library,
    // and the records still apply.
    TDeviceRunInfo item("I", kDeviceRunInfoType, 11);
    ASSERT_EQ(item.ApplyDeviceRecords(r.ident, r.status, r.modules), 0);
    EXPECT_EQ(item.Data.serialNumberText, c.text);
  }
  DeviceRead r = N7Device();
  TDeviceRunInfo item("I", kDeviceRunInfoType, 11);
  ASSERT_EQ(item.ApplyDeviceRecords(r.ident, r.status, r.modules), 0);
  EXPECT_EQ(item.Data.firmwareVersionText, "1.2.03");
  EXPECT_EQ(item.Data.bootloaderVersionText, "0.0.25");
  EXPECT_EQ(item.Data.familyName, "N7");
  EXPECT_EQ(item.Data.modelName, "N7-CPU");
  EXPECT_EQ(item.Data.deviceAddress, 7);
  EXPECT_EQ(item.Data.bootloaderActive, 0);

  // The top bit of the first byte says that the bootloader is active. The firmware word is then
  // not decoded: 1500 would read 1.5.00, but the text of the previous call stays.
  r.ident.bytes[0] = 0x80;
  devrec::Put16(r.ident.data(), 32, 1500);
  ASSERT_EQ(item.ApplyDeviceRecords(r.ident, r.status, r.modules), 0);
  EXPECT_EQ(item.Data.bootloaderActive, 1);
  EXPECT_EQ(item.Data.firmwareVersionText, "1.2.03");
  item.BeginPropertyTable();
  item.BuildPropertyRows(nullptr);
  int count = 0;
  item.GetPropertyTable(count);
  EXPECT_EQ(count, 9);
  EXPECT_EQ(*item.FindProperty(31134)->TrueText, "Active");
  EXPECT_TRUE(*static_cast<bool*>(item.FindProperty(31134)->Variable));
}

TEST_F(RunInfoTest, InsertionKeepsTheProjectModifiedStateAndReplacesThePrevious) {
  NewProjectWithCurrentResource();
  // Storing a read is no edit of the project, so the modified flag must come out as it went in:
  // false here, true further down.
  project->SetModified(false);
  ASSERT_EQ(Store(N7Device(1)), 0);
  EXPECT_FALSE(project->IsModified());
  TDeviceRunInfo* first = Current();
  // The id is kept because the item behind the pointer is gone once another device is stored; an
  // id can still be looked up.
  const ItemId firstId = first->Id;

  // The same device read at another address: refreshed in place, reached there from now on.
  DeviceRead again = N7Device(1);
  devrec::Put16(again.ident.data(), 32, 1300);
  ASSERT_EQ(Store(again, 9), 0);
  EXPECT_EQ(Current()->Id, firstId);
  EXPECT_EQ(Current()->accessAddress, 9);
  EXPECT_EQ(Current()->Data.firmwareVersionText, "1.3.00");

  project->SetModified(true);
  ASSERT_EQ(Store(N7Device(2)), 0);  // another device: a new tree
  EXPECT_NE(Current()->Id, firstId);
  EXPECT_EQ(FindItemById(firstId), nullptr);
  EXPECT_TRUE(project->IsModified());

  // A resource without run information ignores a loaded root one.
  ReleaseDeviceRunInfo();
  // A root item outside the current resource. The search stays within that resource, so it reports
  // 35114 although an item of this type is loaded.
  auto* loose = CreateXItem(kDeviceRunInfoType, "Loose", 11);
  LoadedItems().Add(loose->Id);
  int error = 0;
  EXPECT_EQ(GetDeviceRunInfo(error), nullptr);
  EXPECT_EQ(error, 35114);
  ASSERT_EQ(Store(N7Device(3)), 0);
  ReleaseDeviceRunInfo();  // both go
  EXPECT_EQ(LoadedItems().FindRootIdOfType(kDeviceRunInfoType), 0);
  EXPECT_EQ(GetAppSupport()->GetCurrentResource()->FindDescendantOfType(kDeviceRunInfoType), nullptr);
}

TEST_F(RunInfoTest, RefusedInsertionFreesTheNewTree) {
  TIECResource* resource = NewProjectWithCurrentResource();
  // The blocker holds the name the new tree would take, so the insertion fails with 15442. Its
  // type differs, so the lookup afterwards cannot mistake it for run information.
  TCustomXItem* blocker = CreateXItem(kModulesRunInfoType, "Equipamento [ N7 ]", 11);
  ASSERT_EQ(resource->AddItem(blocker), 0);
  EXPECT_EQ(Store(N7Device()), 15442);
  int error = 0;
  EXPECT_EQ(GetDeviceRunInfo(error), nullptr);
}

// ---- the status item

TEST_F(RunInfoTest, StatusListsFollowTheLanguageOfConstruction) {
  for (int language : {1, 0}) {
    // The item picks its texts when it is constructed, so the language must be set before that.
    SetMessageLanguage(language);
    TDeviceStatusInfo s("Status geral", kDeviceStatusInfoType, 11);
    const bool en = language == 1;
    EXPECT_EQ(s.ConditionTexts->Strings(0), en ? "No program" : "Sem Programa");
    EXPECT_EQ(s.RestartModeTexts->Strings(3), "Hot restart");
    EXPECT_EQ(s.BatteryTexts->Strings(2), en ? "Weack" : "Fraca");
    EXPECT_EQ(s.TimeZoneTexts->Strings(3), en ? "-9:00" : "-9:00 (Anchorage)");
    EXPECT_EQ(s.TimeZoneTexts->Strings(12), en ? "0:00 (London)" : "0:00 (Londres)");
    EXPECT_EQ(s.Faults.SyncClockCaption, en ? "Synchronize clock" : "Sincroniza relogio");
  }
  // The index is minutes / 60 + 12: -660 gives 1, 0 gives 12, 840 gives 26. One minute beyond
  // either end gives 0, the invalid entry.
  for (auto [minutes, index] : std::vector<std::pair<int, int>>{{-660, 1}, {0, 12}, {840, 26}, {-661, 0}, {841, 0},
                                                               {-32768, 0}, {32767, 0}})
    EXPECT_EQ(TimeZoneIndexOfMinutes(minutes), index) << minutes;
}

TEST_F(RunInfoTest, ClockTextNamesTheDayOrSaysItIsInvalid) {
  struct Case {
    int language, year, weekday;
    const char* text;
  };
  // Days run from 0 for Sunday to 6 for Saturday, which leaves 7 as the one three-bit value
  // without a name. Month and day are padded to two digits, the year is not.
  const Case cases[] = {
      {1, 2024, 2, "2024/03/05, 07:08:09 [Tuesday]"},
      {1, 2024, 0, "2024/03/05, 07:08:09 [Sunday]"},
      {1, 2024, 6, "2024/03/05, 07:08:09 [Saturday]"},
      {1, 2024, 7, "2024/03/05, 07:08:09 [Invalid]"},
      {0, 2024, 7, "2024/03/05, 07:08:09 [Inv\341lido]"},
      {0, 2024, 2, "2024/03/05, 07:08:09 [Ter\347a]"},
      // Bits above the three of the day are not part of it.
      {1, 2024, 0xF9, "2024/03/05, 07:08:09 [Monday]"},
      {1, 5, 1, "5/03/05, 07:08:09 [Monday]"},
  };
  for (const Case& c : cases) {
    SetMessageLanguage(c.language);
    TDeviceStatusInfo s("Status geral", kDeviceStatusInfoType, 11);
    StatusReply r;
    r.bytes[4] = static_cast<std::uint8_t>(c.weekday);
    // The clock bytes run from the smallest unit up: second, minute, hour, day, month, then the
    // year as a word at offset 10.
    r.bytes[5] = 9, r.bytes[6] = 8, r.bytes[7] = 7, r.bytes[8] = 5, r.bytes[9] = 3;
    devrec::Put16(r.data(), 10, static_cast<std::uint16_t>(c.year));
    ASSERT_EQ(s.ApplyStatusReply(DeviceIdentRecord{}, r), 0);
    EXPECT_EQ(s.Status.ClockText, c.text) << c.language << " " << c.weekday;
  }
}

TEST_F(RunInfoTest, StatusReplyDecodesIntoTheStatusRows) {
  TDeviceStatusInfo s("Status geral", kDeviceStatusInfoType, 11);
  // Builds the rows anew and reduces each to caption, flags and kind, so that whole tables compare
  // by value. The flags are set during the build, so a change of state shows in the next one.
  const auto build = [&s] {
    s.BeginPropertyTable();
    s.BuildPropertyRows(nullptr);
    int count = 0;
    PropertyRow* rows = s.GetPropertyTable(count);
    std::vector<std::tuple<int, DWORD, int>> table;
    for (int i = 0; i < count; ++i) table.push_back({rows[i].CaptionId, rows[i].Flags, rows[i].Kind});
    return table;
  };
  const auto fresh = build();
  ASSERT_EQ(fresh.size(), 41u);
  // The row that says the values are of the last connection shows only
  // while the device is not connected.
  EXPECT_EQ(std::get<0>(fresh[1]), dscReadAt);
  EXPECT_EQ(std::get<1>(fresh[1]), pfHidden | pfReadOnly);
  EXPECT_EQ(std::get<1>(fresh[3]), pfHidden | pfReadOnly);
  EXPECT_EQ(std::get<0>(fresh[35]), 31213);
  EXPECT_EQ(std::get<0>(fresh[36]), 31214);
  EXPECT_EQ(std::get<0>(fresh[40]), 31218);
  s.SetStale(true);
  EXPECT_EQ(std::get<1>(build()[1]), pfReadOnly);
  EXPECT_EQ(s.StaleNote, GetMessageText(39769));
  s.SetStale(false);
  EXPECT_TRUE(s.StaleNote.empty());
  // Collects the rows that are neither read-only nor group headings; just two remain.
  std::vector<int> acting;
  for (auto [caption, flags, kind] : fresh)
    if (!(flags & pfReadOnly) && kind != pkGroup) acting.push_back(caption);
  EXPECT_EQ(acting, (std::vector<int>{31193, 31194}));
  EXPECT_EQ(build(), fresh);

  StatusReply r;
  r.bytes[0] = 1;
  // -180 minutes is -3 hours, and -3 + 12 gives index 9.
  devrec::Put16(r.data(), 2, static_cast<std::uint16_t>(-180));
  // 6 May 2024 was a Monday, yet day 3 is what the text shows: the name comes from this byte and
  // is not worked out from the date.
  r.bytes[4] = 3;
  r.bytes[5] = 9, r.bytes[6] = 8, r.bytes[7] = 7, r.bytes[8] = 6, r.bytes[9] = 5;
  devrec::Put16(r.data(), 10, 2024);
  devrec::Put32(r.data(), 12, 3 * 3600 + 4 * 60 + 5);
  // The low two bits carry the condition, here 2, and the bits from 20 up the battery state. The 7
  // is kept as read although no battery text belongs to it.
  devrec::Put32(r.data(), 20, 2u | 1u << 2 | 1u << 9 | 7u << 20);
  devrec::Put32(r.data(), 24, 1u << 4);
  devrec::Put16(r.data(), 40, 0);
  ASSERT_EQ(s.ApplyStatusReply(DeviceIdentRecord{}, r), 0);
  EXPECT_EQ(s.Status.ClockText, "2024/05/06, 07:08:09 [Wendday]");
  EXPECT_EQ(s.Status.TimeZoneIndex, 9);
  EXPECT_EQ(s.Status.UptimeText, "3:04:05 s");
  EXPECT_EQ(s.Status.Condition, 2);
  EXPECT_EQ(s.Status.RestartMode, 2);
  EXPECT_EQ(s.Status.WarmupCompleted, 1);
  EXPECT_EQ(s.Status.BatteryState, 7);
  EXPECT_EQ(s.Status.FatalErrorText, "No fails");
  EXPECT_EQ(s.Faults.UnauthorizedFirmwareFault, 1);
  EXPECT_EQ(s.Faults.ProgramExecutionFault, 0);
  const auto running = build();
  EXPECT_EQ(std::get<1>(running[2]), DWORD{pfReadOnly});
  EXPECT_TRUE(*static_cast<bool*>(s.FindProperty(31214)->Variable));
  EXPECT_EQ(*s.FindProperty(31214)->TrueText, "Yes");

  // Bit 4 of the second word is the program execution fault, not row 36's.
  devrec::Put32(r.data(), 24, 0);
  devrec::Put32(r.data(), 28, 1u << 4);
  s.ApplyStatusReply(DeviceIdentRecord{}, r);
  EXPECT_FALSE(*static_cast<bool*>(s.FindProperty(31214)->Variable));
  EXPECT_EQ(s.Faults.ProgramExecutionFault, 1);
}

// ---- refresh and step mode over a recording device

class TRecordingExchange : public IDeviceExchange {
 public:
  // One text per call with its arguments, in order of arrival, so a test can also prove that no
  // call was made.
  std::vector<AnsiString> calls;
  // Any value but 0 makes each call fail with that code, after the call has been noted.
  int result = 0;
  DeviceRead device = N7Device();
  ProgramInfoBlock program;

  int ReadRunInfoRecords(int address, DeviceIdentRecord& ident, ModuleTableRecord& modules,
                         StatusReply& status) override {
    calls.push_back("read " + std::to_string(address));
    ident.bytes.fill(0xEE);  // what a read that fails half-way leaves
    if (result) return result;
    ident = device.ident, modules = device.modules, status = device.status;
    return 0;
  }
  int ReadVirtualMemory(int address, std::uint32_t va, std::uint32_t, std::uint8_t* buffer,
                        std::uint32_t length) override {
    calls.push_back("memory " + std::to_string(address) + " " + std::to_string(va) + " " + std::to_string(length));
    if (result) return result;
    // Copies from the start of the block whatever address is asked for, so the length must not
    // exceed the block's 72 bytes.
    std::memcpy(buffer, program.data(), length);
    return 0;
  }
  int SetStepMode(int address, bool on) override {
    calls.push_back("step " + std::to_string(address) + (on ? " on" : " off"));
    return result;
  }
  int StepCycle(int address) override {
    calls.push_back("cycle " + std::to_string(address));
    return result;
  }
};

TEST_F(RunInfoTest, RefreshAndStepModeGoThroughTheExchange) {
  TRecordingExchange exchange;
  SetDeviceExchange(&exchange);
  // Nothing is stored yet, so both calls answer 35114 before they reach the device.
  EXPECT_EQ(RefreshDeviceRunInfo(5), 35114);
  EXPECT_EQ(RefreshProgramInfo(5), 35114);
  EXPECT_TRUE(exchange.calls.empty());

  ASSERT_EQ(Store(exchange.device), 0);
  TDeviceRunInfo* info = Current();
  exchange.result = 20606;
  // The new address is taken over even though the read fails. The records are not: the 0xEE bytes
  // of the broken read must not reach the item.
  EXPECT_EQ(RefreshDeviceRunInfo(12), 20606);
  EXPECT_EQ(info->accessAddress, 12);
  EXPECT_EQ(info->lastIdentRecord.bytes[0], 0);  // the failed read left nothing behind

  exchange.result = 0;
  devrec::Put32(exchange.device.status.data(), 20, 2);
  // This word is the application id, which RefreshProgramInfo compares with the program id the
  // status item already has.
  devrec::Put16(exchange.device.status.data(), 64, 77);
  ASSERT_EQ(RefreshDeviceRunInfo(12), 0);
  EXPECT_EQ(info->Data.applicationId, 77u);

  // A name without a zero byte runs to the block's end.
  ProgramInfoBlock unterminated;
  // The name starts at offset 4, so 68 bytes fill the block to its end at 72.
  std::memset(unterminated.data() + 4, 'A', 68);
  EXPECT_EQ(unterminated.programName(), AnsiString(68, 'A'));
  // Five bytes, so that the ending zero is copied too.
  std::memcpy(exchange.program.data() + 4, "MAIN", 5);
  devrec::Put16(exchange.program.data(), 54, 3);
  devrec::Put32(exchange.program.data(), 56, 77);
  devrec::Put32(exchange.program.data(), 60, 0xBEEF);
  exchange.calls.clear();
  ASSERT_EQ(RefreshProgramInfo(12), 0);
  EXPECT_EQ(exchange.calls, std::vector<AnsiString>{"memory 12 35072 72"});
  const DeviceStatusRecord& s = info->GetStatusInfo()->Status;
  EXPECT_EQ(s.ProgramName, "MAIN");
  EXPECT_EQ(s.ProgramId, 77);
  EXPECT_EQ(s.ProgramCrc, 0xBEEF);
  EXPECT_EQ(s.ProgramVersion, 3);

  // Current program information, or no program: no traffic.
  info->GetStatusInfo()->Status = DeviceStatusRecord{};
  // This id equals the application id of the last read, which is enough to count as current
  // although the other fields are empty.
  info->GetStatusInfo()->Status.ProgramId = 77;
  exchange.calls.clear();
  EXPECT_EQ(RefreshProgramInfo(12), 0);
  info->lastStatusRecord.setStateWord(0);
  EXPECT_EQ(RefreshProgramInfo(12), 0);
  EXPECT_TRUE(exchange.calls.empty());

  // Step mode replaces the low two bits of the kept state, 3 for on and 2 for off, and leaves the
  // others: 0xF0 becomes 0xF3, then 0xF2. The device is not read again for it.
  info->lastStatusRecord.setStateWord(0xF0);
  EXPECT_EQ(info->SetStepMode(true), 0);
  EXPECT_EQ(info->lastStatusRecord.stateWord(), 0xF3u);
  EXPECT_EQ(info->SetStepMode(false), 0);
  EXPECT_EQ(info->lastStatusRecord.stateWord(), 0xF2u);
  EXPECT_EQ(info->ExecuteStepCycle(), 0);
  EXPECT_EQ(exchange.calls, (std::vector<AnsiString>{"step 12 on", "step 12 off", "cycle 12"}));

  // Never read from a device: address 0 would reach every device on the line.
  exchange.calls.clear();
  for (int address : {0, -1, 1024}) {
    info->accessAddress = address;
    EXPECT_EQ(info->SetStepMode(true), 35022);
    EXPECT_EQ(info->ExecuteStepCycle(), 35022);
  }
  EXPECT_TRUE(exchange.calls.empty());
}

}  // namespace

namespace {

TEST_F(RunInfoTest, OpeningAFirmwareTypeMessageShowsTheItem) {
  ASSERT_EQ(Store(N7Device()), 0);
  TDeviceRunInfo* info = Current();
  // Counts the show notices that carry this item's id and passes over those for other items.
  const auto shown = [this, info] {
    int n = 0;
    for (const ptest::Notice& notice : Notices())
      if (notice.Msg == WM_SHOW_ITEM && notice.L == static_cast<LPARAM>(info->Id)) ++n;
    return n;
  };
  TItemEvent other;
  other.Id = info->Id;
  other.Value1 = 35157;
  info->OpenInWorkPanel(&other);
  EXPECT_EQ(shown(), 0);
  // The two events differ in Value1 alone, so that value decides whether the item is shown.
  TItemEvent firmware = other;
  firmware.Value1 = 35158;
  info->OpenInWorkPanel(&firmware);
  EXPECT_EQ(shown(), 1);
}

// A download decides by the last read's state (stop a running application,
// pick the free program area): every read of the device replaces it, of a
// new device as of the same one read again.
TEST_F(RunInfoTest, EachReadKeepsItsRecordsForWhatFollows) {
  NewProjectWithCurrentResource();
  DeviceRead r = N7Device();
  devrec::Put32(r.status.data(), 20, 1);  // application stopped
  ASSERT_EQ(Store(r), 0);
  EXPECT_EQ(Current()->lastStatusRecord.stateWord(), 1u);
  EXPECT_EQ(Current()->lastIdentRecord.serialNumber(), 100u);
  devrec::Put32(r.status.data(), 20, 2);  // the same device, now running
  devrec::Put16(r.status.data(), 68, 4);  // its program sequence
  // The serial number is unchanged, so this store refreshes the tree in place and must still
  // replace the kept status record.
  ASSERT_EQ(Store(r), 0);
  EXPECT_EQ(Current()->lastStatusRecord.stateWord(), 2u);
  EXPECT_EQ(devrec::U16(Current()->lastStatusRecord.data(), 68), 4);
}

}  // namespace
