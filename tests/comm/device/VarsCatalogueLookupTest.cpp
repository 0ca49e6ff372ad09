/*
 * Tests how the catalogue splits a path, qualifies it, finds the container that holds it and turns
 * it into an address or a list of entries. The fixture declares a small project, and a test calls
 * Rebuild() before it looks anything up, because the catalogue holds the project as it stood at
 * the last rebuild. Declarations go in through the project model and symbols through the symbol
 * cache; the results come back from GetVarsInfo(). Error codes and the state of the output
 * arguments after a failure are checked along with the values.
 */
#include "VarsCatalogueTestSupport.h"

#include "code_items/Hardware.h"
#include "code_items/IECResource.h"
#include "code_items/IOMapping.h"
#include "project/POUElement.h"

#include <tuple>

using namespace cattest;

namespace {

class VarsCatalogueLookupTest : public CatalogueTest {
 public:
  TPOUElement* main = nullptr;
  void SetUp() override {
    CatalogueTest::SetUp();
    Global("Speed", INT_);
    Global("Table", DINT_, "0..9");
    Global("Flag", BOOL_, "", "", 0, "%MX0.1");
    Global("Level", WORD_, "", "", 0, "%MW10");
    // The attribute 0x1 makes Limit a constant, which the address and symbol tests below rely on.
    Global("Limit", INT_, "", "", 0x1);
    Struct("POINT_T", {{"x", "INT", "", "", "", ""}, {"y", "INT", "", "", "", ""}});
    Global("Pos", USER, "", "POINT_T");
    main = Pou(kProgramType, "Main");
    Var(main, "Counter", kLocal, INT_);
    // Pos and Speed are externals of the same names as RES1's globals, so their entries refer to
    // those globals. Counter is the program's one local variable.
    Var(main, "Pos", kExternal, USER, "", "POINT_T");
    Var(main, "Speed", kExternal, INT_);
    Symbol("__MAIN", kBase + 0x200);
  }
  // The current mapping belongs to a device, so the first child of the hardware is made the
  // current device before the mapping is asked for. The hardware therefore needs at least one
  // child.
  TIOMapping* Mapping() {
    THardware* hardware = THardware::GetCurrent();
    hardware->CurrentDevice = hardware->GetChild(0)->Id;
    return TIOMapping::GetCurrent();
  }
};

// The base name is what follows the last dot, without its array index; the parent is the part
// before it, with its index kept. "Main.Table[3].Speed" thus gives "Speed" and "Table[3]". One
// trailing dot is ignored, and a dot inside brackets splits like any other, so "Table[1.5]" gives
// "5]" and "Table[1".
TEST_F(VarsCatalogueLookupTest, PathTexts) {
  struct Case {
    const char* path;
    const char* base;
    const char* parent;
  } cases[] = {{"", "", ""},
               {"Speed", "Speed", ""},
               {"Main.Motor.Speed", "Speed", "Motor"},
               {"Main.Table[3].Speed", "Speed", "Table[3]"},
               {"Grid[1][2]", "Grid", ""},
               {"Main.Motor.", "Motor", "Main"},
               {".Speed", "Speed", ""},
               {"Main.[3]", "", "Main"},
               {"Table[1.5]", "5]", "Table[1"}};
  for (const Case& c : cases) {
    EXPECT_EQ(TGetVarsInfo::ExtractBaseName(c.path), c.base) << c.path;
    EXPECT_EQ(TGetVarsInfo::ExtractParentName(c.path), c.parent) << c.path;
  }
  EXPECT_EQ(TGetVarsInfo::FirstPathPart("Table[2].x"), "Table[2]");
  EXPECT_EQ(TGetVarsInfo::FirstPathPart(".x"), "");
  EXPECT_EQ(TGetVarsInfo::StripArrayIndex("Counter[1][3]"), "Counter");
  EXPECT_EQ(TGetVarsInfo::StripArrayIndex("[3]"), "");
  // Only the text before the first dot is replaced. The empty part in "a..b" survives, while the
  // trailing dot of "a." is dropped.
  EXPECT_EQ(TGetVarsInfo::ReplacePathHead("a..b", "P"), "P..b");
  EXPECT_EQ(TGetVarsInfo::ReplacePathHead("a.", "P"), "P");
}

TEST_F(VarsCatalogueLookupTest, QualifyNameAndContainers) {
  Rebuild();
  TGetVarsInfo* info = GetVarsInfo();
  // A bare name gets the current resource in front; its own case is kept unless the second
  // argument asks for upper case.
  EXPECT_EQ(info->QualifyName("speed", false), "RES1.speed");
  EXPECT_EQ(info->QualifyName("speed", true), "RES1.SPEED");
  // A head followed by a dot is put in upper case even though no PROG1 is declared here, and the
  // rest of the path is left alone. Direct addresses and paths with an empty head come back as
  // they were.
  EXPECT_EQ(info->QualifyName("prog1.Counter.x", false), "PROG1.Counter.x");
  EXPECT_EQ(info->QualifyName("%MW10", false), "%MW10");
  EXPECT_EQ(info->QualifyName(".x", false), ".x");
  EXPECT_EQ(info->QualifyName("res1.", false), "RES1");

  // A result of 0 does not by itself mean that a container was found: "res1." gives 0 with an
  // empty container and base 0. An unknown name gives 35228. "%MX0.1" is split at its dot, so its
  // container reads "%MX0" and the result is -1, whereas "%MW10" has no dot and falls to the
  // resource.
  struct Case {
    const char* path;
    int result;
    const char* container;
    std::uint32_t base;
  } cases[] = {{"res1.speed", 0, "RES1", kBase}, {"Res1", 0, "Res1", kBase},    {"SPEED", 0, "RES1", kBase},
               {"TABLE[3]", 0, "RES1", kBase},   {"%MW10", 0, "RES1", kBase},  {"%MX0.1", -1, "%MX0", 0},
               {"main.Counter", 0, "MAIN", kBase + 0x200}, {"res1.", 0, "", 0}, {"", -1, "", 0},
               {"nothing", 35228, "", 0},        {"%", 35228, "", 0},         {"[3]", 35228, "", 0}};
  for (const Case& c : cases) {
    AnsiString container;
    std::uint32_t base = 0;
    EXPECT_EQ(info->FindContainer(c.path, container, base), c.result) << c.path;
    EXPECT_EQ(container, c.container) << c.path;
    EXPECT_EQ(base, c.base) << c.path;
  }
  TPOUElement* fb = Pou(kFunctionBlockType, "FB1");
  Var(fb, "X", kLocal, INT_);
  Rebuild();
  AnsiString container;
  std::uint32_t base = 0;
  // The name of a function block is still handed back as the container, although the call returns
  // -1.
  EXPECT_EQ(info->FindContainer("FB1.X", container, base), -1);
  EXPECT_EQ(container, "FB1");
  GetAppSupport()->SetCurrentResource("");
  // The old text must not survive a failed call: without a current resource the container is
  // emptied.
  container = "kept";
  EXPECT_EQ(info->FindContainer("RES1.Speed", container, base), -1);
  EXPECT_EQ(container, "");
}

TEST_F(VarsCatalogueLookupTest, AddressesOfPaths) {
  Rebuild();
  TGetVarsInfo* info = GetVarsInfo();
  // The outputs start at 7, a value no lookup here yields, so an output left unwritten would show.
  std::uint32_t a = 7, b = 7;
  EXPECT_EQ(info->GetAddress("res1.speed", a), 0);
  EXPECT_EQ(info->GetAddress("SPEED", b), 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, kBase);
  // A constant has no storage; an external reads the global it names.
  std::uint32_t address = 7;
  EXPECT_EQ(info->GetAddress("RES1.Limit", address), 0);
  EXPECT_EQ(address, 0u);
  EXPECT_EQ(info->GetAddress("Main.Speed", address), 0);
  EXPECT_EQ(address, kBase);
  EXPECT_EQ(info->GetAddress("Main.Pos.y", address), 0);
  EXPECT_EQ(address, Entry("RES1.Pos.y")->address);
  // Declared after the update: not in the catalogue, the address untouched.
  Global("Late", INT_);
  address = 7;
  EXPECT_EQ(info->GetAddress("RES1.Late", address), -1);
  EXPECT_EQ(address, 7u);
}

TEST_F(VarsCatalogueLookupTest, EntriesOfAWatchPath) {
  Rebuild();
  TGetVarsInfo* info = GetVarsInfo();
  // Two outcomes have to be told apart: a null list for a path with an empty part or no name, and
  // an empty list for a well-formed path that finds nothing. Callers must test for null before
  // they ask for the count. Table gives 11 entries, the array itself and its elements 0 to 9; Pos
  // gives 3, the structure and its two members.
  struct Case {
    const char* path;
    int count;  // -1: no list at all
  } cases[] = {{"res1.table", 11}, {"Table", 11},   {"RES1.POS", 3}, {"%mw10", 1},   {"RES1.Nothing", 0},
               {"", -1},           {".", -1},       {".x", -1},      {"res1.", -1},  {"Table[", 0},
               {"[3]", -1},        {"a..b", -1}};
  for (const Case& c : cases) {
    std::unique_ptr<TVarsSpecInfoList> list(info->GetVarSpecs(c.path));
    if (c.count < 0) {
      EXPECT_EQ(list, nullptr) << c.path;
      continue;
    }
    ASSERT_NE(list, nullptr) << c.path;
    EXPECT_EQ(list->Count(), c.count) << c.path;
  }
  std::unique_ptr<TVarsSpecInfoList> table(info->GetVarSpecs("res1.table"));
  EXPECT_EQ(table->Get(10)->path, "RES1.Table[9]");
  // Speed is a 2-byte INT at offset 0, and the DINT array after it is aligned to offset 4. Element
  // 9 lies 9 * 4 = 36 bytes further on, at offset 40. Its list index is 10 because index 0 is the
  // array itself.
  EXPECT_EQ(table->Get(10)->address, kBase + 4 + 36);
  EXPECT_EQ(table->Get(10)->error, 0);

  // The bare PROGRAM name: every entry, the externals followed to the globals.
  std::unique_ptr<TVarsSpecInfoList> all(info->GetVarSpecs("main"));
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(Paths(*all), (std::vector<AnsiString>{"MAIN.Counter", "MAIN.Pos", "MAIN.Pos.x", "MAIN.Pos.y",
                                                  "MAIN.Speed"}));
  // The external has the address of the global and no storage of its own; its members follow
  // member by member through ref_path.
  EXPECT_EQ(all->Get(1)->address, Entry("RES1.Pos")->address);
  EXPECT_EQ(all->Get(3)->ref_path, "RES1.Pos.y");
  EXPECT_EQ(all->Get(3)->address, Entry("RES1.Pos.y")->address);
  EXPECT_EQ(all->Get(4)->address, kBase);

  // A long run of dots and brackets neither crashes nor finds anything.
  std::unique_ptr<TVarsSpecInfoList> noise(info->GetVarSpecs(AnsiString(150, '.') + AnsiString(150, '[')));
  EXPECT_TRUE(!noise || noise->Count() == 0);
}

TEST_F(VarsCatalogueLookupTest, SharedEntriesAreTheCopiesAndKeepWhatTheyWere) {
  Rebuild();
  TGetVarsInfo* info = GetVarsInfo();
  // The externals of "main" are expanded, "RES1.Nothing" finds nothing.
  for (const char* path : {"res1.table", "main", "RES1.POS", "%mw10", "RES1.Nothing"}) {
    // Both calls hand over a list that the caller owns. The shared form has to list the same
    // entries in the same order as the copying one, expanded externals and empty results included.
    std::unique_ptr<TVarsSpecInfoList> copied(info->GetVarSpecs(path));
    std::unique_ptr<TVarsSpecInfoList> shared(info->GetVarSpecsShared(path));
    ASSERT_NE(copied, nullptr) << path;
    ASSERT_NE(shared, nullptr) << path;
    ASSERT_EQ(shared->Count(), copied->Count()) << path;
    for (int i = 0; i < copied->Count(); ++i) {
      const ::VarSpec& c = *copied->Get(i);
      const ::VarSpec& s = *shared->Get(i);
      EXPECT_EQ(std::tie(s.path, s.ref_path, s.address, s.error, s.is_reference),
                std::tie(c.path, c.ref_path, c.address, c.error, c.is_reference))
          << path << " " << i;
    }
  }

  // Storing an entry a watch shares leaves the watch's entry as it was given.
  std::unique_ptr<TVarsSpecInfoList> watched(info->GetVarSpecsShared("res1.table"));
  // Holding the shared pointer keeps this entry alive whatever the catalogue does with its own
  // list afterwards.
  const std::shared_ptr<::VarSpec> element = watched->Share(10);
  ASSERT_EQ(element->path, "RES1.Table[9]");
  ::VarSpec moved = *element;
  moved.address = 0x1234;
  // The catalogue must put a new entry in place of the shared one and not write into it. The watch
  // therefore still sees offset 40, while a fresh lookup gets 0x1234.
  ASSERT_EQ(info->StoreSpec(&moved), 0);
  EXPECT_EQ(element->address, kBase + 4 + 36);
  std::uint32_t address = 0;
  EXPECT_EQ(info->GetAddress("res1.table[9]", address), 0);
  EXPECT_EQ(address, 0x1234u);
}

TEST_F(VarsCatalogueLookupTest, ReferenceChainsThatLoopEnd) {
  // A resource whose global names itself through a program's external.
  TPOUElement* loop = Pou(kProgramType, "Loop");
  Var(loop, "Self", kExternal, INT_);
  Symbol("__LOOP", kBase + 0x300);
  Rebuild();
  ItemStructVars* item = GetVarsInfo()->Items.FindItem("Loop");
  ASSERT_NE(item, nullptr);
  // Point the external back at itself, as a broken declaration would.
  item->specs->Get(0)->ref_path = "LOOP.Self";
  std::uint32_t address = 7;
  // Following ref_path has to stop when it comes back to an entry already on the way; otherwise
  // this call would never return. The address fails with -1, but the list below still holds the
  // entry itself.
  EXPECT_EQ(GetVarsInfo()->GetAddress("Loop.Self", address), -1);
  std::unique_ptr<TVarsSpecInfoList> list(GetVarsInfo()->GetVarSpecs("Loop.Self"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count(), 1);
}

TEST_F(VarsCatalogueLookupTest, IOMappingEntries) {
  TIOMapping* mapping = Mapping();
  ASSERT_NE(mapping, nullptr);
  // Points that the mapping already has would shift the indexes checked below, so the records are
  // emptied first.
  TVarsMan::Clear(&mapping->Vars->Records);
  Declare(*mapping->Vars, {"DI1", 0, BOOL_, "", "", "", 0, "%IX0.0"});
  Declare(*mapping->Vars, {"AO1", 0, WORD_, "", "", "", 0, "%QW2"});
  Declare(*mapping->Vars, {"Motor", 0, BOOL_, "", "", "", 0, "%QX0.1"});
  TGetVarsInfo* info = GetVarsInfo();
  // A name the user gave a point in mixed case is found in any case, as IEC names are.
  for (const char* name : {"DI1", "di1", "%IX0.0", "%ix0.0", "Motor", "MOTOR", "motor"})
    EXPECT_TRUE(info->IsIOVariable(name)) << name;
  // The I/O names belong to no resource, so a resource prefix makes the name unknown.
  for (const char* name : {"DI2", "RES1.DI1"}) EXPECT_FALSE(info->IsIOVariable(name)) << name;

  // Addresses are decimal texts. Motor is left out on purpose, and AO1 has address 0, which makes
  // two different errors: 35228 for a point without a symbol and 35231 for one whose symbol gives
  // no address.
  SymbolCacheMan::Instance()->IoRefSymbols = {{"DI1", "BOOL", "536872000"}, {"AO1", "WORD", "0"}};
  Rebuild();
  const TVarsSpecInfoList* io = List(mapping->Name.c_str());
  ASSERT_NE(io, nullptr);
  ASSERT_EQ(io->Count(), 3);
  EXPECT_EQ(io->Get(0)->path, "DI1");
  EXPECT_TRUE(io->Get(0)->is_io);
  EXPECT_EQ(io->Get(0)->address, 536872000u);
  EXPECT_EQ(io->Get(0)->error, 0);
  EXPECT_EQ(io->Get(1)->direct_address, "%QW2");
  EXPECT_EQ(io->Get(1)->error, 35231);
  EXPECT_EQ(io->Get(2)->error, 35228);
  std::uint32_t address = 7;
  EXPECT_EQ(info->GetAddress("DI1", address), 0);
  EXPECT_EQ(address, 536872000u);
  address = 7;
  // The error stored in the entry comes back as the result, and the output keeps its 7.
  EXPECT_EQ(info->GetAddress("Motor", address), 35228);
  EXPECT_EQ(address, 7u);
}

TEST_F(VarsCatalogueLookupTest, ConstantsFindTheirSymbolWhateverItsCase) {
  Struct("MOTOR", {{"MaxSpeed", "INT", "", "100", "const", ""}, {"v", "INT", "", "", "", ""}});
  Global("Drive", USER, "", "MOTOR");
  // A symbol name is an underscore, the owner, an underscore and the constant's name. For a
  // structure member the owner is the type and not the variable: RES1.Drive.MaxSpeed is found
  // under _MOTOR_MAXSPEED.
  SymbolCacheMan::Instance()->ConstSymbols = {{"_Res1_Limit", "INT", "42"}, {"_MOTOR_MAXSPEED", "INT", "100"}};
  Rebuild();
  const ::VarSpec* limit = Entry("RES1.Limit");
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->error, 0);
  EXPECT_EQ(limit->symbol_text, "42");
  const ::VarSpec* max = Entry("RES1.Drive.MaxSpeed");
  ASSERT_NE(max, nullptr);
  EXPECT_TRUE(max->is_constant);
  EXPECT_EQ(max->symbol_text, "100");
  // The constant member takes no room in the structure.
  EXPECT_EQ(Entry("RES1.Drive.v")->address, Entry("RES1.Drive")->address);
}

TEST_F(VarsCatalogueLookupTest, EntriesCarryTheirOwnerAndParent) {
  Rebuild();
  const ::VarSpec* counter = Entry("MAIN.Counter");
  ASSERT_NE(counter, nullptr);
  EXPECT_TRUE(counter->in_pou);
  EXPECT_EQ(counter->container, "MAIN");
  // For a variable directly in a container the parent is the container; for a member, as below, it
  // is the variable that holds it.
  EXPECT_EQ(counter->parent_name, "MAIN");
  const ::VarSpec* y = Entry("RES1.Pos.y");
  EXPECT_TRUE(y->in_resource);
  EXPECT_EQ(y->parent_name, "Pos");
  // A member of an external is marked as a reference like the external itself, and its ref_path
  // names the same member of the global.
  EXPECT_TRUE(Entry("MAIN.Pos.y")->in_reference);
  EXPECT_EQ(Entry("MAIN.Pos.y")->ref_path, "RES1.Pos.y");
}

}  // namespace
