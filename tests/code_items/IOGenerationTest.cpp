/*
 * Checks how a list of module names, one per slot, becomes I/O variables with names, addresses and
 * offsets, and how those variables are listed again by slot and kind. A table-backed library
 * stands in for the device library, and each test adds the modules, types and classes it needs
 * before it calls Generate. The fixture selects a current device first, because the mapping under
 * test is found through it. The later tests cover regeneration that keeps user edits, failures
 * that must change nothing, opening the mapping in the work panel, and the validation walk.
 */
#include "code_items/CodeItemsTestSupport.h"

#include "code_items/IOMapping.h"
#include "model/DeviceLibraryLookup.h"
#include "sys/StringList.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <map>
#include <vector>

using namespace citest;

namespace {

// A device library of tables: families by name, modules by (stripped) name,
// channel types and classes by name.
class TTableLibrary : public IDeviceLibraryLookup {
 public:
  // The number is the span of one slot in the variable offsets: with 8, the channels of slot 1
  // start at offset 8.
  std::map<AnsiString, std::int32_t> Families{{"FAM", 8}};
  std::map<AnsiString, TFamilyModuleSpec> Modules;
  std::map<AnsiString, TChannelTypeSpec> Types;
  // The first number is the direction, 1 for inputs and 2 for outputs; the second is the step in
  // bytes from one channel to the next. TC_AO with 4 puts a second output at offset 4. TC_X is
  // listed here although the generator refuses it.
  std::map<AnsiString, TChannelClassSpec> Classes{{"TC_DI", {1, 1}}, {"TC_AI", {1, 2}}, {"TC_DO", {2, 1}},
                                                   {"TC_AO", {2, 4}}, {"TC_X", {1, 1}}};

  TTableLibrary() {
    // A description holds two language texts split by "||", and the tests expect the second. The
    // inner list has one entry per variable of a channel; its first text, when not empty, becomes
    // a name suffix, as in AI00_VAL.
    Types["DIN"] = {"TC_DI", "DI", "Entrada||Input", {{"", "BOOL", "BOOL", "", "IX"}}};
    Types["AIN"] = {"TC_AI", "AI", "", {{"VAL", "WORD", "WORD", "Valor||Value", "IW"}}};
    Types["AOUT"] = {"TC_AO", "AO", "", {{"", "DWORD", "DWORD", "", "QD"}}};
    Modules["A"] = {"A", {"DIN", "DIN"}};
    Modules["B"] = {"B", {"DIN", "AIN"}};
  }
  bool FindDevicesFamily(const AnsiString& family, std::int32_t& size) override {
    auto it = Families.find(family);
    if (it == Families.end()) return false;
    size = it->second;
    return true;
  }
  // Every known family has the one model "M", so a test can miss on the family or on the model
  // separately.
  bool FindDeviceModel(const AnsiString& family, const AnsiString& model) override {
    return Families.count(family) && model == "M";
  }
  bool FindFamilyModule(const AnsiString&, const AnsiString& module, TFamilyModuleSpec& spec) override {
    // The table is keyed by the bare name, so "REM_A" and "A" find the same module. The family
    // plays no part in this lookup.
    auto it = Modules.find(StripRemPrefix(module));
    if (it == Modules.end()) return false;
    spec = it->second;
    return true;
  }
  bool FindChannelType(const AnsiString& name, TChannelTypeSpec& spec) override {
    auto it = Types.find(name);
    if (it == Types.end()) return false;
    spec = it->second;
    return true;
  }
  bool FindChannelClass(const AnsiString& name, TChannelClassSpec& spec) override {
    auto it = Classes.find(name);
    if (it == Classes.end()) return false;
    spec = it->second;
    return true;
  }
};

class IOGenerationTest : public CodeItemsTest {
 protected:
  // The order matters: the library is in place before the project is built, and a device is made
  // current before the mapping is fetched, since GetCurrent gives null without one.
  void SetUp() override {
    CodeItemsTest::SetUp();
    SetDeviceLibraryLookup(&library);
    NewProjectWithCurrentResource();
    THardware* hardware = THardware::GetCurrent();
    hardware->CurrentDevice = hardware->GetChild(0)->Id;
    mapping = TIOMapping::GetCurrent();
    ASSERT_NE(mapping, nullptr);
  }
  // The lookup holds a pointer to a member of this fixture, so it is withdrawn before the fixture
  // goes away.
  void TearDown() override {
    SetDeviceLibraryLookup(nullptr);
    CodeItemsTest::TearDown();
  }

  // The position of an entry is its slot number, and an empty text stands for an empty slot. The
  // recorded parameters are cleared so that the last one belongs to this call.
  int Generate(const std::vector<AnsiString>& entries) {
    TStringList list;
    for (const AnsiString& e : entries) list.Add(e);
    services.Params.clear();
    return mapping->GenerateModuleVars("FAM", "M", list);
  }

  TVarRecord* Var(int i) { return mapping->Vars->GetVar(i); }
  int VarCount() { return mapping->Vars->Count(); }
  std::vector<AnsiString> Names() {
    std::vector<AnsiString> out;
    for (int i = 0; i < VarCount(); ++i) out.push_back(Var(i)->GetName());
    return out;
  }

  TTableLibrary library;
  TIOMapping* mapping = nullptr;
};

TEST_F(IOGenerationTest, WorkedExampleGivesNamesAddressesAndPlacement) {
  // The digits after the leading 1 in an address are two for the slot and two for the unit within
  // it. Take DI02: slot 1, channel 0, and two digital inputs in slot 0, so its start is 2, its
  // name number 2 + 0 and its offset 1 * 8 + 0 = 8. AI00_VAL follows one byte later at 9.
  ASSERT_EQ(Generate({"A", "B"}), 0);
  struct Row {
    const char* name;
    const char* address;
    // The channel counts within one class in the slot, channelMod counts over the whole module.
    // The analog input of B is therefore channel 0 but channelMod 1.
    int slot, channel, channelMod, start, offset, ioType, type;
  } rows[] = {{"DI00", "%IX10000", 0, 0, 0, 0, 0, 1, 1},
              {"DI01", "%IX10001", 0, 1, 1, 0, 1, 1, 1},
              {"DI02", "%IX10100", 1, 0, 0, 2, 8, 1, 1},
              {"AI00_VAL", "%IW10100", 1, 0, 1, 0, 9, 18, 18}};
  ASSERT_EQ(VarCount(), 4);
  for (int i = 0; i < 4; ++i) {
    const Row& r = rows[i];
    TVarRecord* v = Var(i);
    EXPECT_EQ(v->GetName(), r.name);
    EXPECT_EQ(v->GetAddress(), r.address);
    EXPECT_EQ(v->GetSlot(), r.slot) << r.name;
    EXPECT_EQ(v->GetChannel(), r.channel) << r.name;
    EXPECT_EQ(v->GetChannelMod(), r.channelMod) << r.name;
    EXPECT_EQ(v->GetStartChannel(), r.start) << r.name;
    EXPECT_EQ(v->GetOffset(), r.offset) << r.name;
    EXPECT_EQ(v->GetIOType(), static_cast<std::uint32_t>(r.ioType)) << r.name;
    EXPECT_EQ(v->GetTypeCode(), r.type) << r.name;
    EXPECT_EQ(v->ScopeFlags, 0xC1) << r.name;
    EXPECT_EQ(v->AttributeFlags, 0x8) << r.name;
  }
  EXPECT_EQ(Var(0)->GetDesc(), "Input");
  EXPECT_EQ(Var(3)->GetDesc(), "Value");
  EXPECT_EQ(Var(2)->GetModule(), "B");
  EXPECT_EQ(mapping->Target.ModuleNames[1], "B");
  EXPECT_TRUE(mapping->IsModified());
}

TEST_F(IOGenerationTest, UnchangedSlotsKeepTheUsersNamesByAddress) {
  ASSERT_EQ(Generate({"A", "B"}), 0);
  Var(0)->SetName("EStop");
  Var(0)->SetDesc("Emergency stop");
  Var(2)->SetName("Door");
  // A variable added by hand in slot 0, before the generated ones.
  TVarRecord* extra = TVarsMan::NewVar("Mine", "", "%IX10050", 0x8, 0xC1, 1, "", "", "");
  // The extra record goes in front, so every generated one moves up a place. Matching old and new
  // variables by position would now give wrong names; matching by address does not.
  extra->SetSlot(0);
  mapping->Vars->Records.insert(mapping->Vars->Records.begin(), extra);
  ASSERT_EQ(Generate({"A", "B"}), 0);
  // "Mine" is gone because no channel of the module has its address, %IX10050.
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"EStop", "DI01", "Door", "AI00_VAL"}));
  EXPECT_EQ(Var(0)->GetDesc(), "Emergency stop");

  // A "REM_" entry names the same module: the slot still counts as unchanged.
  ASSERT_EQ(Generate({"REM_A", "B"}), 0);
  // The name has to survive both the step from "A" to "REM_A" and a repeat with "REM_A" on both
  // sides.
  ASSERT_EQ(Generate({"REM_A", "B"}), 0);
  EXPECT_EQ(Var(0)->GetName(), "EStop");

  // A module put into an empty slot stops every later slot from keeping.
  ASSERT_EQ(Generate({"", "A"}), 0);
  // Slot 0 is empty here, so the first variable belongs to module A in slot 1.
  Var(0)->SetName("Kept");
  ASSERT_EQ(Generate({"B", "A"}), 0);
  // Slot 1 still holds A, but "Kept" is lost: the digital input of B takes DI00, and the inputs of
  // A move on to DI01 and DI02.
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"DI00", "AI00_VAL", "DI01", "DI02"}));
}

TEST_F(IOGenerationTest, NumberingAcrossSlotsAndWidths) {
  library.Modules["D8"] = {"D8", std::vector<AnsiString>(8, "DIN")};
  ASSERT_EQ(Generate({"D8", "D8"}), 0);
  ASSERT_EQ(VarCount(), 16);
  // The name number is the start plus the channel: slot 1 starts at 8, so its channel 0 is DI08
  // and its channel 7 is DI15.
  EXPECT_EQ(Var(8)->GetName(), "DI08");
  EXPECT_EQ(Var(15)->GetName(), "DI15");
  EXPECT_EQ(Var(8)->GetStartChannel(), 8);
  EXPECT_EQ(Var(8)->GetChannel(), 0);

  // An empty entry keeps the slot's place in the address; io_dim 0 uses nothing.
  library.Types["NONE"] = {"TC_TP", "NX", "", {{"", "INT", "INT", "", "IX"}}};
  // The step of 0 means that a channel of this class gets no variable and uses up no address.
  library.Classes["TC_TP"] = {1, 0};
  library.Modules["N"] = {"N", {"NONE", "DIN"}};
  ASSERT_EQ(Generate({"", "", "N"}), 0);
  ASSERT_EQ(VarCount(), 1);
  EXPECT_EQ(Var(0)->GetAddress(), "%IX10200");
  // The skipped channel still counts within the module, so the digital input after it is number 1
  // although its address unit is 00.
  EXPECT_EQ(Var(0)->GetChannelMod(), 1);

  // Double words: two address units and four bytes apart.
  library.Modules["O"] = {"O", {"AOUT", "AOUT"}};
  ASSERT_EQ(Generate({"O"}), 0);
  EXPECT_EQ(Var(0)->GetAddress(), "%QD10000");
  EXPECT_EQ(Var(1)->GetAddress(), "%QD10002");
  EXPECT_EQ(Var(1)->GetOffset(), 4);
  EXPECT_EQ(Var(1)->ScopeFlags, 0xC2);

  library.Modules["D"] = {"D", std::vector<AnsiString>(101, "DIN")};
  library.Families["FAM"] = 200;
  ASSERT_EQ(Generate({"D"}), 0);
  // Two digits are a minimum width, not a limit: the 101st input becomes DI100.
  EXPECT_EQ(Var(100)->GetName(), "DI100");
}

TEST_F(IOGenerationTest, FailuresReportAndLeaveTheMappingAsItWas) {
  ASSERT_EQ(Generate({"A", "B"}), 0);
  Var(0)->SetName("EStop");
  // The flag is cleared after the rename so that a failing call which marks the mapping as changed
  // would show up.
  mapping->SetModified(false);
  library.Types["INTIN"] = {"TC_DI", "II", "", {{"", "INT", "INT", "", "IW"}}};
  library.Types["EMPTY"] = {"TC_DI", "E", "", {}};
  library.Types["ODD"] = {"TC_NONE", "O", "", {{"", "BOOL", "BOOL", "", "IX"}}};
  library.Types["C9"] = {"TC_X", "O", "", {{"", "BOOL", "BOOL", "", "IX"}}};
  library.Modules["I"] = {"I", {"INTIN"}};
  library.Modules["E"] = {"E", {"EMPTY"}};
  library.Modules["U"] = {"U", {"GONE"}};
  library.Modules["K"] = {"K", {"ODD"}};
  library.Modules["K9"] = {"K9", {"C9"}};
  // Index 24 is one past the last slot, 23. The empty entries before it are accepted, so the
  // refusal comes from the position of "A", not from its name.
  std::vector<AnsiString> tooLong(25);
  tooLong[24] = "A";
  // Each case pairs a list with the message number and the parameter that names the culprit. In
  // the first case three good slots precede the unknown module, so work already done must be
  // dropped as well. TC_NONE is missing from the library and TC_X is in it, yet both end in 35273.
  struct Case {
    std::vector<AnsiString> entries;
    int id;
    const char* param;
  } cases[] = {{{"A", "B", "A", "Nope"}, 35270, "Nope"},
               {{"A", "I"}, 35275, "INT"},
               {{"E"}, 35274, "EMPTY"},
               {{"U"}, 35272, "GONE"},
               {{"K"}, 35273, "TC_NONE"},
               {{"K9"}, 35273, "TC_X"},
               {tooLong, 35270, "A"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Generate(c.entries), c.id) << c.param;
    ASSERT_FALSE(services.Params.empty());
    EXPECT_EQ(services.Params.back(), c.param);
    // Names, module list and modified flag are compared after every failure, which shows that
    // nothing is taken over until the whole list has passed.
    EXPECT_EQ(Names(), (std::vector<AnsiString>{"EStop", "DI01", "DI02", "AI00_VAL"})) << c.param;
    EXPECT_EQ(mapping->Target.ModuleNames[1], "B");
    EXPECT_FALSE(mapping->IsModified());
  }
  TStringList list;
  list.Add("A");
  // An unknown family and an unknown model share one message number; the parameter joins the two
  // names with a colon.
  EXPECT_EQ(mapping->GenerateModuleVars("NOFAM", "M", list), 35269);
  EXPECT_EQ(mapping->GenerateModuleVars("FAM", "X", list), 35269);
  EXPECT_EQ(services.Params.back(), "FAM:X");

  // An offset past one byte would address another slot's I/O.
  library.Families["FAM"] = 16;
  std::vector<AnsiString> slot20(21);
  slot20[20] = "A";
  // Slot 20 with a span of 16 starts at 20 * 16 = 320, above the 255 that a byte can hold.
  EXPECT_EQ(Generate(slot20), 38440);
  EXPECT_EQ(services.Params.back(), "320");
  EXPECT_EQ(VarCount(), 4);
  // A span of 0 is refused, even for slot 0, where the offset would be 0 anyway.
  library.Families["FAM"] = 0;
  EXPECT_EQ(Generate({"A"}), 35267);
}

// Each line holds the name in capitals, the channel, the start plus the channel, and the
// description. Lamp, with channel 2 and start 8, gives "LAMP,2,10,Hall light". Lines keep the
// order of the declarations.
TEST_F(IOGenerationTest, SlotChannelLinesByKind) {
  TVarsMan& vars = *mapping->Vars;
  auto add = [&](const char* name, int type, std::uint8_t scope, int slot, int channel, int start, const char* desc) {
    TVarRecord* v = vars.AddVar(name, desc, "", 0x8, scope, type, "", "", "");
    v->SetSlot(static_cast<std::uint8_t>(slot));
    v->SetChannel(static_cast<std::uint8_t>(channel));
    v->SetStartChannel(static_cast<std::uint16_t>(start));
  };
  add("Lamp", 1, 0xC2, 2, 2, 8, "Hall light");
  add("In1", 1, 0xC1, 2, 0, 0, "");
  add("In2", 1, 0xC1, 2, 1, 0, "");
  add("In3", 1, 0xC1, 2, 2, 0, "");
  add("Out2", 1, 0xC2, 2, 3, 8, "x");
  // The low two bits of the scope tell the direction: 1 for input, 2 for output. This record has
  // both set and is listed among the outputs, while the next one has neither and comes under kind
  // 4.
  add("Both", 1, 0xC3, 3, 0, 0, "");
  add("None", 1, 0xC0, 3, 1, 0, "");
  add("Word", 18, 0xC1, 3, 0, 0, "");
  add("Int", 2, 0xC1, 4, 0, 0, "");
  add("After", 1, 0xC1, 4, 0, 0, "");

  // In slot 4 the variable of type 2 ends the call with 35277, and the valid one after it is not
  // listed. Slots 256 and -1 do not fit the byte a record stores; they give an empty list with
  // result 0, not an error.
  struct Case { int kind, slot, result; std::vector<AnsiString> lines; } cases[] = {
      {0, 2, 0, {"IN1,0,0,", "IN2,1,1,", "IN3,2,2,"}},
      {1, 2, 0, {"LAMP,2,10,Hall light", "OUT2,3,11,x"}},
      {1, 3, 0, {"BOTH,0,0,"}},
      {4, 3, 0, {"NONE,1,1,"}},
      {2, 3, 0, {"WORD,0,0,"}},
      {0, 4, 35277, {}},
      {0, 256, 0, {}},
      {0, -1, 0, {}}};
  for (const Case& c : cases) {
    TStringList list;
    EXPECT_EQ(TIOMapping::GetSlotChannelVars(&list, c.kind, c.slot), c.result) << c.kind << " " << c.slot;
    std::vector<AnsiString> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
    EXPECT_EQ(lines, c.lines) << c.kind << " " << c.slot;
  }

  // Without a current device there is no mapping to read, so the call returns its own error and
  // adds no line.
  THardware::GetCurrent()->CurrentDevice = 0;
  TStringList list;
  EXPECT_EQ(TIOMapping::GetCurrent(), nullptr);
  EXPECT_EQ(TIOMapping::GetSlotChannelVars(&list, 0, 2), 35167);
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace

namespace {

// Records each page request and a copy of its event, then reports success, so a test can inspect
// both afterwards.
class TPageRecordingServices : public TFakeServices {
 public:
  std::vector<std::pair<int, ItemId>> GoTos;
  std::vector<TItemEvent> Events;
  bool GoToPageMessage(int panel, ItemId key, const TItemEvent& event) override {
    GoTos.push_back({panel, key});
    Events.push_back(event);
    return true;
  }
};

TEST_F(IOGenerationTest, ActivatingAMessageOpensTheDevicesProductSelector) {
  TPageRecordingServices pages;
  // The fixture's window is passed on so that the notices still arrive where the test reads them.
  pages.Window = services.Window;
  SetAppItemServices(&pages);
  TItemEvent event{"DI00", "x", mapping->Id, 0, 0, 38055};
  // Without a work viewer one notice is sent and no page is requested. With one, a second notice
  // and a page request follow, both carrying page 2102 and the id of the mapping's parent, not of
  // the mapping itself.
  for (bool viewer : {false, true}) {
    pages.WorkViewer = viewer;
    Notices().clear();
    mapping->OpenInWorkPanel(&event);
    std::vector<UINT> sent;
    for (const Notice& n : Notices()) sent.push_back(n.Msg);
    if (!viewer) {
      EXPECT_EQ(sent, (std::vector<UINT>{51359}));
      EXPECT_TRUE(pages.GoTos.empty());
      continue;
    }
    ASSERT_EQ(sent, (std::vector<UINT>{51359, 51388}));
    EXPECT_EQ(Notices()[1].W, 2102u);
    EXPECT_EQ(static_cast<ItemId>(Notices()[1].L), mapping->Parent->Id);
    ASSERT_EQ(pages.GoTos.size(), 1u);
    EXPECT_EQ(pages.GoTos[0], std::make_pair(2102, mapping->Parent->Id));
    EXPECT_EQ(pages.Events[0].Value3, 38055);
    EXPECT_EQ(pages.Events[0].Text1, "DI00");
  }
  // The recording object is local, so the fixture's services are put back before it is destroyed.
  SetAppItemServices(&services);
}

TEST_F(IOGenerationTest, ValidationWalkChecksTheDeclarations) {
  services.Compile.clear();
  mapping->PropagatePath("");
  EXPECT_TRUE(services.Compile.empty());
  ASSERT_EQ(Generate({"A"}), 0);
  // The name was DI01, so the list now holds DI00 twice; before that, a mapping without variables
  // passed with no message.
  Var(1)->SetName("DI00");  // two variables of one name
  mapping->PropagatePath("");
  ASSERT_FALSE(services.Compile.empty());
  // Messages about a variable carry the id of the mapping that declares it.
  for (const CompileMessage& m : services.Compile) EXPECT_EQ(m.Item, mapping->Id);
}

}  // namespace
