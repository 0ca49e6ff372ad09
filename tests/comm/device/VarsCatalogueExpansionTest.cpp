/*
 * Checks how one declared variable becomes a run of catalogue entries: a header, then its members
 * or elements, nested as deep as the types go. Each test declares types and variables, defines a
 * block symbol where a program is listed, rebuilds the catalogue, and then compares entries by
 * path. The order of the list matters as much as its content, because some flags of an entry
 * describe what came just before it. Offsets at the end of each test tie the flags to the
 * resulting layout.
 */
#include "VarsCatalogueTestSupport.h"

#include "project/POUElement.h"

using namespace cattest;

namespace {

using VarsCatalogueExpansionTest = CatalogueTest;

// One expected row. The position is the element's index counted from zero, or -1 for an entry that
// is not an element.
struct Expect {
  const char* path;
  std::uint32_t level;
  std::int32_t pos;
  bool prevCompound, firstCompoundElement, compound, array;
};

void CheckEntries(const TVarsSpecInfoList& list, const std::vector<Expect>& expected) {
  // A wrong count leaves this helper at once, so the loop never indexes past the expected rows.
  // The calling test still goes on to its own checks.
  ASSERT_EQ(list.Count(), static_cast<int>(expected.size()));
  for (int i = 0; i < list.Count(); ++i) {
    const ::VarSpec& e = *list.Get(i);
    const Expect& x = expected[static_cast<std::size_t>(i)];
    SCOPED_TRACE(x.path);
    EXPECT_EQ(e.path, x.path);
    EXPECT_EQ(e.level, x.level);
    EXPECT_EQ(e.pos_array, x.pos);
    EXPECT_EQ(e.prev_is_compound, x.prevCompound);
    EXPECT_EQ(e.first_compound_array_element, x.firstCompoundElement);
    EXPECT_EQ(e.is_compound, x.compound);
    EXPECT_EQ(e.is_array, x.array);
  }
}

// Indexes in paths start at zero whatever the declared range, so buf, declared 1..3, has elements
// 0 to 2. In an array of structures the index follows the member, as in pts.x[1], and the entries
// run through all members of one element before the next.
TEST_F(VarsCatalogueExpansionTest, StructureMembersArraysAndNestedStructures) {
  Struct("POINT_T", {{"x", "INT", "", "", "", ""}, {"y", "INT", "", "", "", ""}});
  Struct("DATA_T", {{"id", "DINT", "", "", "", ""},
                    {"pos", "POINT_T", "", "", "", ""},
                    {"buf", "BYTE", "1..3", "", "", ""},
                    {"pts", "POINT_T", "0..1", "", "", ""}});
  TPOUElement* main = Pou(kProgramType, "Main");
  Var(main, "d", kLocal, USER, "", "DATA_T");
  Symbol("__MAIN", kBase);
  Rebuild();
  CheckEntries(*List("Main"), {{"MAIN.d", 1, -1, false, false, true, false},
                               {"MAIN.d.id", 2, -1, false, false, false, false},
                               {"MAIN.d.pos", 2, -1, false, false, true, false},
                               {"MAIN.d.pos.x", 3, -1, false, false, false, false},
                               {"MAIN.d.pos.y", 3, -1, false, false, false, false},
                               {"MAIN.d.buf", 2, -1, true, false, false, true},
                               {"MAIN.d.buf[0]", 3, 0, true, false, false, false},
                               {"MAIN.d.buf[1]", 3, 1, false, false, false, false},
                               {"MAIN.d.buf[2]", 3, 2, false, false, false, false},
                               {"MAIN.d.pts", 2, -1, false, false, true, false},
                               {"MAIN.d.pts.x[0]", 3, 0, true, false, false, false},
                               {"MAIN.d.pts.y[0]", 3, 0, false, false, false, false},
                               {"MAIN.d.pts.x[1]", 3, 1, false, true, false, false},
                               {"MAIN.d.pts.y[1]", 3, 1, false, false, false, false}});
  EXPECT_EQ(Entry("MAIN.d.pos")->type_name, "POINT_T");
  // This goes with the flag that the previous entry was compound: the type named is that of pos,
  // the structure that ends just before buf, and not DATA_T, which declares buf.
  EXPECT_EQ(Entry("MAIN.d.buf")->parent_type, "POINT_T");
  EXPECT_TRUE(Entry("MAIN.d.pts")->is_compound_array);
  EXPECT_EQ(Entry("MAIN.d.pts")->length_array, 2u);
  EXPECT_EQ(Entry("MAIN.d.buf")->length_array, 3u);
  // id takes 0 to 3, pos 4 to 7 and buf 8 to 10; pts is aligned to 12 and has 4 bytes per element,
  // so y of element 1 stands at 12 + 4 + 2 = 18.
  EXPECT_EQ(Offset("MAIN.d.pts.y[1]"), 18);
}

TEST_F(VarsCatalogueExpansionTest, BlockInstancesAndTheirArrays) {
  TPOUElement* fb = Pou(kFunctionBlockType, "MyFB");
  Var(fb, "In1", kInput, BOOL_);
  Var(fb, "Count", kLocal, DINT_);
  TPOUElement* main = Pou(kProgramType, "Main");
  Var(main, "Speed", kLocal, INT_);
  Var(main, "Tab", kLocal, INT_, "0..2");
  Var(main, "Fb", kLocal, USER, "", "MyFB");
  Var(main, "Fbs", kLocal, USER, "0..1", "MyFB");
  Var(main, "After", kLocal, BYTE_);
  Symbol("__MAIN", kBase);
  Rebuild();
  // Block instances set the flags differently from structures: the first member of Fb follows a
  // compound entry, while the first member of a plain structure does not. The second element of
  // Fbs has both that flag and the first-element flag, where a structure array has just the
  // latter.
  CheckEntries(*List("Main"), {{"MAIN.Speed", 1, -1, false, false, false, false},
                               {"MAIN.Tab", 1, -1, false, false, false, true},
                               {"MAIN.Tab[0]", 2, 0, false, false, false, false},
                               {"MAIN.Tab[1]", 2, 1, false, false, false, false},
                               {"MAIN.Tab[2]", 2, 2, false, false, false, false},
                               {"MAIN.Fb", 1, -1, false, false, true, false},
                               {"MAIN.Fb.In1", 2, -1, true, false, false, false},
                               {"MAIN.Fb.Count", 2, -1, false, false, false, false},
                               {"MAIN.Fbs", 1, -1, true, false, true, false},
                               {"MAIN.Fbs.In1[0]", 2, 0, true, false, false, false},
                               {"MAIN.Fbs.Count[0]", 2, 0, false, false, false, false},
                               {"MAIN.Fbs.In1[1]", 2, 1, true, true, false, false},
                               {"MAIN.Fbs.Count[1]", 2, 1, false, false, false, false},
                               {"MAIN.After", 1, -1, true, false, false, false}});
  EXPECT_TRUE(Entry("MAIN.Fb.In1")->is_parameter);
  // Tab ends at 8, where Fb starts. The BOOL takes one byte, but the DINT after it needs a
  // multiple of 4, so an instance takes 8 bytes: Fbs runs from 16 to 32, and After follows
  // directly.
  struct Off {
    const char* path;
    std::int64_t offset;
  } offsets[] = {{"MAIN.Speed", 0},         {"MAIN.Tab[2]", 6},       {"MAIN.Fb.In1", 8},
                 {"MAIN.Fb.Count", 12},     {"MAIN.Fbs.In1[0]", 16},  {"MAIN.Fbs.Count[0]", 20},
                 {"MAIN.Fbs.In1[1]", 24},   {"MAIN.Fbs.Count[1]", 28}, {"MAIN.After", 32}};
  for (const Off& o : offsets) EXPECT_EQ(Offset(o.path), o.offset) << o.path;
}

TEST_F(VarsCatalogueExpansionTest, DerivedTypesCompleteTheirVariable) {
  TDataType* myint = Type("MYINT", 0);
  // A type made with 0 stands for another elementary type, and one made with 3 is an array
  // described by its element type and its ranges.
  myint->Def.dt_direct_iec = "DINT";
  TDataType* arr = Type("ARR4", 3);
  arr->Def.dt_array_type = "INT";
  arr->Def.dt_array_dim = "1..4";
  TDataType* grid = Type("GRID", 3);
  grid->Def.dt_array_type = "INT";
  grid->Def.dt_array_dim = "0..1,0..2";
  Global("X", USER, "", "MYINT");
  Global("XS", USER, "0..2", "MYINT");
  Global("Y", USER, "", "ARR4");
  Global("Z", USER, "0..1", "ARR4");
  Global("G", USER, "", "GRID");
  Global("S", STRING_, ":20");
  Global("NONE", USER, "", "NO_SUCH_TYPE");
  Rebuild();
  const ::VarSpec* x = Entry("RES1.X");
  EXPECT_FALSE(x->is_compound);
  EXPECT_EQ(x->size, 4u);
  // The entry keeps both names: the elementary type that gives its size, and the type it was
  // declared with.
  EXPECT_EQ(x->iec_type, "DINT");
  EXPECT_EQ(x->type_name, "MYINT");
  EXPECT_TRUE(Entry("RES1.XS")->is_array);
  EXPECT_EQ(Entry("RES1.XS[2]")->size, 4u);
  EXPECT_EQ(Entry("RES1.Y")->length_array, 4u);
  EXPECT_NE(Entry("RES1.Y[3]"), nullptr);
  // An array of an array type has two spans. The variable's own range is the extra one and comes
  // first in the path, so [1][3] is element 1 of Z and element 3 of ARR4.
  EXPECT_TRUE(Entry("RES1.Z")->has_extra_span);
  EXPECT_EQ(Entry("RES1.Z")->extra_count, 2u);
  EXPECT_NE(Entry("RES1.Z[1][3]"), nullptr);
  // The caller owns the list this returns. It holds the header and 2 * 4 = 8 elements.
  std::unique_ptr<TVarsSpecInfoList> z(GetVarsInfo()->GetVarSpecs("RES1.Z"));
  EXPECT_EQ(z->Count(), 9);
  EXPECT_NE(Entry("RES1.G[1][2]"), nullptr);
  EXPECT_EQ(Entry("RES1.S")->size, 21u);
  EXPECT_EQ(Entry("RES1.S")->alignment, 1u);
  // An unknown type name does not stop the build; the variable stays listed as a compound.
  EXPECT_TRUE(Entry("RES1.NONE")->is_compound);
  // Every entry ends inside the block the globals span.
  EXPECT_EQ(Offset("RES1.X"), 0);
  // Each start is the sum of the sizes before it: XS takes 3 * 4 = 12 bytes, Y 4 * 2 = 8, Z 8 * 2
  // = 16 and G 6 * 2 = 12, which brings S to 52.
  EXPECT_EQ(Offset("RES1.XS[0]"), 4);
  EXPECT_EQ(Offset("RES1.Y[0]"), 16);
  EXPECT_EQ(Offset("RES1.Z[0][0]"), 24);
  EXPECT_EQ(Offset("RES1.G[0][0]"), 40);
  EXPECT_EQ(Offset("RES1.S"), 52);
}

}  // namespace
