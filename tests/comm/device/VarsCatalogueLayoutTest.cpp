/*
 * Checks the addresses the catalogue computes for globals and program variables, and what it does
 * with declarations it cannot expand. Tests declare variables, rebuild, and compare offsets from
 * the globals' base or from a program's own block symbol. A running address passes from one entry
 * to the next, so a mistake in padding or in the room of one variable shows in those after it;
 * many cases therefore end with a small variable whose place is the real check. The last tests
 * cover the update itself: its containers, repeated builds and its report.
 */
#include "VarsCatalogueTestSupport.h"

#include "project/POUElement.h"

using namespace cattest;

namespace {

using VarsCatalogueLayoutTest = CatalogueTest;

TEST_F(VarsCatalogueLayoutTest, GlobalsAreLaidOutAsTheGeneratorDeclaresThem) {
  struct Case {
    const char* name;
    // Takes the fixture as an argument, so that the table can be built once and each row can
    // declare into the running test.
    std::function<void(VarsCatalogueLayoutTest&)> declare;
    std::vector<std::pair<const char*, std::int64_t>> offsets;
  };
  const std::vector<Case> cases = {
      {"each at its own alignment",
       [](auto& t) {
         t.Global("A", INT_);
         t.Global("B", BYTE_);
         t.Global("C", DINT_);
       },
       {{"RES1.A", 0}, {"RES1.B", 2}, {"RES1.C", 4}}},
      {"a structure ends padded to its alignment",
       [](auto& t) {
         // The members end at 3, but the structure is padded to its alignment of 2, so even a
         // single byte after it starts at 4.
         t.Struct("S_T", {{"Y", "INT", "", "", "", ""}, {"X", "BYTE", "", "", "", ""}});
         t.Global("S", USER, "", "S_T");
         t.Global("Z", BYTE_);
       },
       {{"RES1.S", 0}, {"RES1.S.Y", 0}, {"RES1.S.X", 2}, {"RES1.Z", 4}}},
      {"an array header at the running address, its elements aligned",
       [](auto& t) {
         t.Global("B", BYTE_);
         t.Global("T", INT_, "1..3");
         t.Global("N", BYTE_);
       },
       {{"RES1.B", 0}, {"RES1.T", 1}, {"RES1.T[0]", 2}, {"RES1.T[1]", 4}, {"RES1.T[2]", 6}, {"RES1.N", 8}}},
      {"a constant takes no room",
       [](auto& t) {
         // The last argument, 0x1, marks a constant. If K took room it would stand at 4 and push B
         // to 8.
         t.Global("A", BYTE_);
         t.Global("K", DINT_, "", "", 0x1);
         t.Global("B", BYTE_);
       },
       {{"RES1.A", 0}, {"RES1.B", 1}}},
      {"a constant after a structure does not hide its end",
       [](auto& t) {
         // S ends at 5 and is padded to 8. The constant stands between S and Z in the list, so the
         // padding owed by S must survive an entry that takes no room; otherwise Z would land at
         // 5.
         t.Struct("S_T", {{"Y", "DINT", "", "", "", ""}, {"X", "BYTE", "", "", "", ""}});
         t.Global("S", USER, "", "S_T");
         t.Global("K", INT_, "", "", 0x1);
         t.Global("Z", BYTE_);
       },
       {{"RES1.S.X", 4}, {"RES1.Z", 8}}},
      {"STRING(n) is char[n + 1] at any byte",
       [](auto& t) {
         // The text takes 21 bytes from address 1, so W finds 22 already even and needs no gap.
         t.Global("A", BYTE_);
         t.Global("S", STRING_, ":20");
         t.Global("W", INT_);
       },
       {{"RES1.A", 0}, {"RES1.S", 1}, {"RES1.W", 22}}},
      {"an array of structures pads every element and its end",
       [](auto& t) {
         // One element has 3 bytes of members and is padded to 4, so the second starts at 6 and
         // the whole array ends at 10.
         t.Struct("P_T", {{"X", "INT", "", "", "", ""}, {"Y", "BYTE", "", "", "", ""}});
         t.Global("A", BYTE_);
         t.Global("PS", USER, "0..1", "P_T");
         t.Global("Z", BYTE_);
       },
       {{"RES1.PS.X[0]", 2}, {"RES1.PS.Y[0]", 4}, {"RES1.PS.X[1]", 6}, {"RES1.PS.Y[1]", 8}, {"RES1.Z", 10}}},
      {"a nested structure pads to its own type, not its owner's",
       [](auto& t) {
         // P ends at 11 and is padded to 12 by the alignment of 2 of IN_T. Using the 8 of OUT_T
         // would put B at 16.
         t.Struct("IN_T", {{"X", "INT", "", "", "", ""}, {"Y", "BYTE", "", "", "", ""}});
         t.Struct("OUT_T", {{"L", "LINT", "", "", "", ""}, {"P", "IN_T", "", "", "", ""}, {"B", "BYTE", "", "", "", ""}});
         t.Global("O", USER, "", "OUT_T");
       },
       {{"RES1.O.L", 0}, {"RES1.O.P.X", 8}, {"RES1.O.P.Y", 10}, {"RES1.O.B", 12}}},
      {"a member after a structure inside a later element is padded too",
       [](auto& t) {
         // IN_T fills 4 bytes, B comes at 4, and the element is padded to 6. Element 1 repeats
         // this from 6, so its B is at 6 + 4 = 10. In the path the index follows the member of the
         // outer structure.
         t.Struct("IN_T", {{"X", "INT", "", "", "", ""}, {"Y", "BYTE", "", "", "", ""}});
         t.Struct("R_T", {{"P", "IN_T", "", "", "", ""}, {"B", "BYTE", "", "", "", ""}});
         t.Global("RS", USER, "0..1", "R_T");
       },
       {{"RES1.RS.B[0]", 4}, {"RES1.RS.P[1].X", 6}, {"RES1.RS.B[1]", 10}}},
      {"an array of several ranges is one vector of their product",
       [](auto& t) {
         // The last range runs fastest: [1][2] is element 1 * 3 + 2 = 5, at byte 10.
         t.Global("M", INT_, "0..1,0..2");
         t.Global("Z", INT_);
       },
       {{"RES1.M[0][0]", 0}, {"RES1.M[1][2]", 10}, {"RES1.Z", 12}}},
      {"an array too long to list still takes its room",
       [](auto& t) {
         t.Global("BIG", BYTE_, "0..65535");
         t.Global("Z", BYTE_);
       },
       {{"RES1.BIG", 0}, {"RES1.Z", 65536}}},
      {"a member named like the resource is expanded with the rest",
       [](auto& t) {
         // The path RES1.S.RES1 contains the resource name twice, so a member must not be mistaken
         // for the container by its name alone.
         t.Struct("S_T", {{"A", "INT", "", "", "", ""}, {"RES1", "INT", "", "", "", ""}, {"C", "DINT", "", "", "", ""}});
         t.Global("S", USER, "", "S_T");
         t.Global("Z", BYTE_);
       },
       {{"RES1.S.RES1", 2}, {"RES1.S.C", 4}, {"RES1.Z", 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from empty declarations, since a leftover global would shift all offsets.
    // The loop over the types ends only because deleting a type also takes it out of its parent.
    TVarsMan::Clear(&globals->Records);
    while (types->GetChildCount()) delete types->GetChild(0);
    c.declare(*this);
    Rebuild();
    for (const auto& [path, offset] : c.offsets) EXPECT_EQ(Offset(path), offset) << path;
  }
}

// An array that is too long, has unreadable bounds or has reversed bounds keeps its header, with
// an error and a length of 0, and gets no elements. A fault in one variable does not stop the
// others from being listed.
TEST_F(VarsCatalogueLayoutTest, ArrayElementsAndRangeFaults) {
  Global("M", INT_, "0..1,0..2");
  Global("BIG", BYTE_, "0..65535");
  Global("BAD", INT_, "a..b");
  Global("REV", INT_, "5..1");
  // An array type of more structures than are listed: its header holds them all.
  Struct("PAIR_T", {{"a", "INT", "", "", "", ""}, {"b", "INT", "", "", "", ""}});
  TDataType* huge = Type("HUGE_T", 3);
  huge->Def.dt_array_type = "PAIR_T";
  huge->Def.dt_array_dim = "0..65535";
  Global("HUGE", USER, "", "HUGE_T");
  Global("AFTER", INT_);
  Rebuild();
  const ::VarSpec* m = Entry("RES1.M");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->is_array);
  EXPECT_EQ(m->length_array, 6u);
  EXPECT_EQ(Entry("RES1.M[1][2]")->pos_array, 5);
  for (const char* path : {"RES1.BIG", "RES1.BAD", "RES1.REV", "RES1.HUGE"}) {
    SCOPED_TRACE(path);
    ASSERT_NE(Entry(path), nullptr);
    EXPECT_EQ(Entry(path)->error, 38580);
    EXPECT_EQ(Entry(path)->length_array, 0u);
  }
  EXPECT_EQ(Entry("RES1.BIG[0]"), nullptr);
  EXPECT_EQ(Entry("RES1.HUGE.a[0]"), nullptr);
  // PAIR_T takes 4 bytes, so the unlisted array still moves the next variable by 262144.
  EXPECT_EQ(Offset("RES1.AFTER") - Offset("RES1.HUGE"), 65536 * 4);
}

TEST_F(VarsCatalogueLayoutTest, ReferencesInOutAndGenericParameters) {
  TPOUElement* fb = Pou(kFunctionBlockType, "MyFB");
  Var(fb, "IO", kInOut, INT_);
  Var(fb, "ARR", kInOut, INT_, "0..3");
  Var(fb, "G", kInput, ANY_);
  Var(fb, "B", kLocal, BYTE_);
  Global("SPEED", DINT_);
  TPOUElement* main = Pou(kProgramType, "Main");
  Var(main, "Speed", kExternal, DINT_);
  Var(main, "A", kLocal, BYTE_);
  Var(main, "F", kLocal, USER, "", "MyFB");
  Var(main, "K", kLocal, INT_, "", "", 0x1);
  Var(main, "T", kTemp, LINT_);
  // The program's block is set apart from the globals, so an address taken from the wrong base
  // shows up.
  Symbol("__MAIN", kBase + 0x100);
  Rebuild();
  const std::uint32_t base = kBase + 0x100;
  const ::VarSpec* ext = Entry("MAIN.Speed");
  ASSERT_NE(ext, nullptr);
  EXPECT_TRUE(ext->is_reference);
  // The path of the reference keeps the spelling of the external declaration, although the global
  // is named SPEED; names are matched without regard to case.
  EXPECT_EQ(ext->ref_path, "RES1.Speed");
  EXPECT_EQ(ext->address, 0u);
  // The external variable before A takes no room in the program's block.
  EXPECT_EQ(Offset("MAIN.A", base), 0);
  const ::VarSpec* io = Entry("MAIN.F.IO");
  ASSERT_NE(io, nullptr);
  EXPECT_TRUE(io->by_reference);
  EXPECT_FALSE(io->address_set);
  // A parameter passed by reference takes a pointer of 4 bytes, while its alignment field still
  // gives that of INT. The pointer itself is placed on a multiple of 4, hence 4 after the single
  // byte A.
  EXPECT_EQ(io->size, 4u);
  EXPECT_EQ(io->alignment, 2u);
  EXPECT_EQ(Offset("MAIN.F.IO", base), 4);
  // The elements of an array passed by reference all stand at its pointer.
  EXPECT_EQ(Offset("MAIN.F.ARR[0]", base), 8);
  EXPECT_EQ(Offset("MAIN.F.ARR[3]", base), 8);
  const ::VarSpec* g = Entry("MAIN.F.G");
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->is_generic);
  // A generic parameter takes 8 bytes but is aligned to 4, so it fits at 12 and B follows at 20.
  EXPECT_EQ(g->size, 8u);
  EXPECT_EQ(Offset("MAIN.F.G", base), 12);
  EXPECT_EQ(Offset("MAIN.F.B", base), 20);
  // Temporary variables get no entry at all, whereas a constant gets one with address 0.
  EXPECT_EQ(Entry("MAIN.T"), nullptr);
  EXPECT_TRUE(Entry("MAIN.K")->is_constant);
  EXPECT_EQ(Entry("MAIN.K")->address, 0u);
  std::uint32_t address = 0;
  // GetAddress follows the reference to the global, whose own address is the base of the globals.
  EXPECT_EQ(GetVarsInfo()->GetAddress("MAIN.Speed", address), 0);
  EXPECT_EQ(address, kBase);
}

TEST_F(VarsCatalogueLayoutTest, AlignmentOfTypes) {
  Struct("SMALL", {{"A", "BOOL", "", "", "", ""}, {"B", "BYTE", "", "", "", ""}});
  Struct("MIXED", {{"A", "BYTE", "", "", "", ""}, {"B", "INT", "", "", "", ""}, {"C", "DINT", "", "", "", ""}});
  Struct("NESTED", {{"A", "BYTE", "", "", "", ""}, {"M", "MIXED", "", "", "", ""}});
  Struct("WIDE", {{"A", "BYTE", "", "", "", ""}, {"L", "LINT", "", "", "", ""}});
  Struct("HOLDS_WIDE", {{"W", "WIDE", "", "", "", ""}});
  TPOUElement* io = Pou(kFunctionBlockType, "FB_IO");
  Var(io, "P", kInOut, BYTE_);
  Var(io, "B", kLocal, BYTE_);
  TPOUElement* str = Pou(kFunctionBlockType, "FB_STR");
  Var(str, "S", kLocal, STRING_, ":10");
  Var(str, "B", kLocal, BYTE_);
  Var(str, "K", kLocal, DINT_, "", "", 0x1);
  Var(str, "T", kTemp, LINT_);
  TPOUElement* any = Pou(kFunctionBlockType, "FB_ANY");
  Var(any, "G", kInput, ANY_);
  Var(any, "B", kLocal, BYTE_);
  Rebuild();
  struct Case {
    const char* type;
    // TypeAlignment raises the value it is given and never lowers it in these cases: SMALL needs 1
    // but leaves 4 as it is. An unknown type changes nothing and still returns 0. FB_IO comes to 4
    // through its pointer, and FB_STR stays at 1 because its constant and its temporary variable
    // do not count.
    std::uint16_t start, expected;
  } cases[] = {{"SMALL", 0, 1},  {"MIXED", 0, 4},  {"NESTED", 0, 4}, {"HOLDS_WIDE", 0, 8}, {"FB_IO", 0, 4},
               {"FB_STR", 0, 1}, {"FB_ANY", 0, 4}, {"NOTHING", 8, 8},  {"NOTHING", 0, 0},    {"SMALL", 4, 4}};
  for (const Case& c : cases) {
    std::uint16_t alignment = c.start;
    EXPECT_EQ(GetVarsInfo()->TypeAlignment(c.type, alignment), 0);
    EXPECT_EQ(alignment, c.expected) << c.type << " from " << c.start;
  }
  EXPECT_EQ(TGetVarsInfo::AlignUp(13, 4), 16u);
  // An address already on the boundary stays where it is instead of moving to the next one.
  EXPECT_EQ(TGetVarsInfo::AlignUp(16, 4), 16u);
  EXPECT_EQ(TGetVarsInfo::AlignUp(0, 8), 0u);
  EXPECT_EQ(TGetVarsInfo::AlignUp(7, 1), 7u);
}

// The type being expanded is compared with those it lies in. A_T holds B_T, which holds A_T again,
// so that second A_T gets an error and no members, while expansion goes on with its sibling Y and
// with the later globals.
TEST_F(VarsCatalogueLayoutTest, TypesThatContainThemselvesEnd) {
  Struct("A_T", {{"X", "INT", "", "", "", ""}, {"B", "B_T", "", "", "", ""}});
  Struct("B_T", {{"A", "A_T", "", "", "", ""}, {"Y", "INT", "", "", "", ""}});
  TPOUElement* fb = Pou(kFunctionBlockType, "LOOPFB");
  Var(fb, "Me", kLocal, USER, "", "LOOPFB");
  Global("V", USER, "", "A_T");
  Global("F", USER, "", "LOOPFB");
  Global("Z", INT_);
  Rebuild();
  ASSERT_NE(Entry("RES1.V.B.A"), nullptr);
  EXPECT_EQ(Entry("RES1.V.B.A")->error, 38581);
  EXPECT_EQ(Entry("RES1.V.B.A.X"), nullptr);
  EXPECT_NE(Entry("RES1.V.B.Y"), nullptr);
  EXPECT_EQ(Entry("RES1.F.Me")->error, 38581);
  EXPECT_NE(Entry("RES1.Z"), nullptr);
}

TEST_F(VarsCatalogueLayoutTest, UpdateBuildsOneContainerPerProgramAndIsRepeatable) {
  Global("A", INT_);
  TPOUElement* main = Pou(kProgramType, "Main");
  Var(main, "X", kLocal, INT_);
  TPOUElement* fb = Pou(kFunctionBlockType, "Fb1");
  Var(fb, "Y", kLocal, INT_);
  Pou(kFunctionType, "Fn1");
  TGetVarsInfo* info = Rebuild();
  // __MAIN is not in the symbol cache: its entries carry the error, laid out from 0.
  std::vector<AnsiString> names;
  // The resource's container comes first and the program's after it. Blocks and functions have no
  // container of their own, as their variables are listed under the instances.
  for (int i = 0; i < info->Items.Count(); ++i) names.push_back(info->Items.Get(i)->name);
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names.front(), "RES1");
  EXPECT_EQ(names.back(), "Main");
  EXPECT_EQ(info->Items.FindItem("Fb1"), nullptr);
  EXPECT_EQ(info->Items.FindItem("Fn1"), nullptr);
  EXPECT_EQ(Entry("MAIN.X")->error, 35228);
  EXPECT_EQ(Entry("MAIN.X")->address, 0u);

  ::VarSpec moved = *Entry("RES1.A");
  // Storing an entry replaces its address for later lookups, also when the path is written in
  // lower case. The next build computes the address anew.
  moved.address = 0x1234;
  EXPECT_EQ(info->StoreSpec(&moved), 0);
  std::uint32_t address = 0;
  EXPECT_EQ(info->GetAddress("res1.a", address), 0);
  EXPECT_EQ(address, 0x1234u);
  // Kept to show that a second build replaces the entries instead of adding to them.
  const std::vector<AnsiString> before = Paths(*List("RES1"));
  Rebuild();
  EXPECT_EQ(Paths(*List("RES1")), before);
  EXPECT_EQ(Entry("RES1.A")->address, kBase);
}

TEST_F(VarsCatalogueLayoutTest, NoCurrentResourceGivesAnEmptyCatalogue) {
  Global("A", INT_);
  GetAppSupport()->SetCurrentResource("");
  // Starts at a value that the expected success of 0 cannot be confused with.
  int result = -2;
  TGetVarsInfo* info = Rebuild(&result);
  EXPECT_EQ(result, 0);
  // Having no resource counts as success with nothing listed, so callers must expect a null list.
  EXPECT_EQ(info->Items.Count(), 0);
  EXPECT_EQ(info->GetVarSpecs("A"), nullptr);
}

}  // namespace

namespace {

// The callbacks below capture nothing, so what they collect is kept here and reset before use.
std::vector<AnsiString> g_echoed;
int g_changes = 0;

TEST_F(VarsCatalogueLayoutTest, UpdateDebugInfoReportsTheCountAndMissingBlocks) {
  Global("A", INT_);
  Global("B", INT_, "0..1");
  TLibsCache::EmptyMaps();
  TLibsCache::Build();
  g_echoed.clear();
  g_changes = 0;
  SetCatalogueChangedHook([] { ++g_changes; });
  // No build has left an image here: the reload empties the symbols.
  UpdateDebugInfo([](const AnsiString& line) { g_echoed.push_back(line); });
  // The hook is taken out before the first assertion that can leave the test, so that it cannot
  // stay set for later tests.
  SetCatalogueChangedHook(nullptr);
  ASSERT_EQ(g_echoed.size(), 2u);
  // Four entries are counted: A, the header of B and its two elements. The count must have
  // replaced the placeholder in the message.
  EXPECT_NE(g_echoed[0].find("4"), AnsiString::npos) << g_echoed[0];
  EXPECT_EQ(g_echoed[0].find("@0@"), AnsiString::npos);
  EXPECT_NE(g_echoed[1].find("__RES1"), AnsiString::npos) << g_echoed[1];
  EXPECT_EQ(g_changes, 1);
  EXPECT_EQ(Entry("RES1.A")->error, 35228);
}

}  // namespace
